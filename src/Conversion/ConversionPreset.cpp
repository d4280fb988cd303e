/*
 * Keeps conversion options as JSON documents, in a folder and in a registry that maps a key to the
 * document's text. MakeConversionPreset and SetConversionPresetOptions turn options into a
 * document, and ApplyConversionPreset goes the other way, changing just what the document states.
 * The store joins the two sides: Reload fills the registry from the folder, Create and Save write
 * to both, and Load reads the file again. The registry has no lock of its own, so callers on
 * several threads must keep their calls apart.
 */
#include "Conversion/ConversionPreset.h"

#include <list>
#include <memory>
#include <utility>

#include "Composition/CompositionFolder.h"
#include "Conversion/ConversionFormats.h"
#include "Qel/Text/Validators.h"
#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelCore/SystemUtilities.h"

namespace dravolith {

namespace {

// A preset document is a few hundred bytes; a folder entry larger than this is no preset.
constexpr int64_t kMaxPresetFileBytes = 1 << 20;

Json::Value DateObject(const ConversionPresetClock& c) {
  Json::Value date(Json::objectValue);
  date["year"] = Json::UInt(c.year);
  date["month"] = Json::UInt(c.month);
  date["day"] = Json::UInt(c.day);
  return date;
}

Json::Value TimeObject(const ConversionPresetClock& c) {
  Json::Value time(Json::objectValue);
  time["hour"] = Json::UInt(c.hour);
  time["minute"] = Json::UInt(c.minute);
  time["second"] = Json::UInt(c.second);
  return time;
}

// Strict about the kind: a number is no bool, so "use_gpu": 1 leaves the option at the value it
// had.
void ApplyBool(const Json::Value& preset, const char* key, bool* value) {
  if (preset.isMember(key) && preset[key].isBool()) *value = preset[key].asBool();
}

void ApplyString(const Json::Value& preset, const char* key, std::string* value) {
  if (preset.isMember(key) && preset[key].isString()) *value = preset[key].asString();
}

// Compares with case, unlike the tool's own filter lookup. An empty or unknown name falls through
// to -1, which RunConversionJob refuses as no choice.
int FindFilterIndex(const std::string& name) {
  for (int i = 0; i < kConversionFilterCount; ++i)
    if (name == ConversionFilterNames[i]) return i;
  return -1;
}

}  // namespace

ConversionPresetClock ReadConversionPresetClock() {
  ConversionPresetClock c;
  int microseconds = 0;
  // The call fills in microseconds as well; they are dropped, as a preset keeps whole seconds.
  qel::GetLocalTimeFields(&c.year, &c.month, &c.day, &c.hour, &c.minute, &c.second, &microseconds);
  return c;
}

// An empty text does not survive a round trip: it is stored as 1, and applying the preset then
// sets the text "1".
int64_t ConversionPresetMipCount(const std::string& text) {
  return text.empty() ? 1 : qel::DecimalStringToInt64(text);
}

Json::Value MakeConversionPreset(const std::string& name, const std::string& id, const ConversionPresetClock& clock,
                                 const ConversionJobInput& options) {
  Json::Value document(Json::objectValue);
  document["name"] = name;
  document["version"] = Json::UInt(1);
  document["srgb"] = true;
  document["signature"] = "signature";
  document["lock"] = false;
  document["author"] = kConversionPresetAuthor;
  document["id"] = id;
  // Created and modified times come from the same reading, so they are equal until Save replaces
  // the modified pair.
  document["day_created"] = DateObject(clock);
  document["time_created"] = TimeObject(clock);
  document["day_modified"] = DateObject(clock);
  document["time_modified"] = TimeObject(clock);
  SetConversionPresetOptions(&document, options);
  return document;
}

void SetConversionPresetOptions(Json::Value* document, const ConversionJobInput& o) {
  Json::Value preset(Json::objectValue);
  // No format or filter chosen is kept as an empty name, which reads back as no choice.
  preset["format"] = GetConversionFormatName(o.format_index);
  preset["filter"] = GetConversionFilterName(o.filter_index);
  // One enum value is spread over four bools, so exactly one of them is true in a document written
  // here. The address mode has two bools, and clamp is the case where both are false.
  preset["srgb_none"] = o.srgb == ConversionSrgbMode::kNone;
  preset["srgb_input"] = o.srgb == ConversionSrgbMode::kInput;
  preset["srgb_output"] = o.srgb == ConversionSrgbMode::kOutput;
  preset["srgb_input_output"] = o.srgb == ConversionSrgbMode::kInputOutput;
  preset["uv_warp"] = o.address == ConversionAddressMode::kWrap;
  preset["uv_mirror"] = o.address == ConversionAddressMode::kMirror;
  preset["separate_alpha"] = o.separate_alpha;
  preset["pre_multiplied_alpha"] = o.premultiplied_alpha;
  preset["use_dx110_header"] = o.dx10_header;
  preset["use_gpu"] = o.use_gpu;
  preset["horizontal_flip"] = o.horizontal_flip;
  preset["vertical_flip"] = o.vertical_flip;
  preset["filename_prefix"] = o.prefix;
  preset["filename_suffix"] = o.suffix;
  preset["no_overwrite_existing_suffix"] = o.preserve_existing;
  preset["output_folder_path"] = o.output_folder;
  // Stored as a number, not as the typed text: "08" becomes 8 and is shown as "8" when the preset
  // is applied.
  preset["num_mipmaps"] = Json::Int64(ConversionPresetMipCount(o.mipmaps));
  (*document)["preset"] = preset;
}

// The one refusal comes before the first change, so false means the options are untouched. The
// item fields are not set here, which lets a preset be applied to options that already hold an
// item.
bool ApplyConversionPreset(const Json::Value& document, ConversionJobInput* o) {
  if (!document.isObject() || !document.isMember("preset") || !document["preset"].isObject()) return false;
  const Json::Value& preset = document["preset"];
  if (preset.isMember("format") && preset["format"].isString()) {
    const int index = FindConversionFormatIndex(preset["format"].asString());
    // An index at or past the end of the table is turned into -1, so that it cannot reach a table
    // lookup as a valid row.
    o->format_index = index < kConversionFormatCount ? index : -1;
  }
  if (preset.isMember("filter") && preset["filter"].isString())
    o->filter_index = FindFilterIndex(preset["filter"].asString());
  // The four sRGB members stand for one radio group: the first one set wins.
  static constexpr std::pair<const char*, ConversionSrgbMode> kSrgb[] = {
      {"srgb_none", ConversionSrgbMode::kNone},
      {"srgb_input", ConversionSrgbMode::kInput},
      {"srgb_output", ConversionSrgbMode::kOutput},
      {"srgb_input_output", ConversionSrgbMode::kInputOutput}};
  for (const auto& [key, mode] : kSrgb) {
    // Starts as false for each key, so a missing member counts as not set. When none of the four
    // is true, the mode the options came with stays.
    bool on = false;
    ApplyBool(preset, key, &on);
    if (on) {
      o->srgb = mode;
      break;
    }
  }
  bool wrap = false, mirror = false;
  ApplyBool(preset, "uv_warp", &wrap);
  ApplyBool(preset, "uv_mirror", &mirror);
  // The mode changes when at least one of the two members is there. With both true wrap wins, and
  // with "uv_warp": false alone the result is clamp, whatever the mode was before.
  if (preset.isMember("uv_warp") || preset.isMember("uv_mirror"))
    o->address = wrap ? ConversionAddressMode::kWrap : mirror ? ConversionAddressMode::kMirror : ConversionAddressMode::kClamp;
  ApplyBool(preset, "separate_alpha", &o->separate_alpha);
  ApplyBool(preset, "pre_multiplied_alpha", &o->premultiplied_alpha);
  ApplyBool(preset, "use_dx110_header", &o->dx10_header);
  ApplyBool(preset, "use_gpu", &o->use_gpu);
  ApplyBool(preset, "horizontal_flip", &o->horizontal_flip);
  ApplyBool(preset, "vertical_flip", &o->vertical_flip);
  ApplyString(preset, "filename_prefix", &o->prefix);
  ApplyString(preset, "filename_suffix", &o->suffix);
  ApplyBool(preset, "no_overwrite_existing_suffix", &o->preserve_existing);
  ApplyString(preset, "output_folder_path", &o->output_folder);
  if (preset.isMember("num_mipmaps") && preset["num_mipmaps"].isInt64())
    o->mipmaps = std::to_string(preset["num_mipmaps"].asInt64());
  return true;
}

std::string ConversionPresetText(const Json::Value& document) { return Json::StyledWriter().write(document); }

bool ParseConversionPreset(const std::string& text, Json::Value* document) {
  // One reader per thread: a folder of presets is parsed file after file, and making the reader costs
  // about as much as parsing a small document.
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    // Text after the closing brace makes the parse fail instead of being ignored.
    builder["failIfExtra"] = true;
    // Nesting deeper than this makes the reader throw rather than return false, which is why the
    // parse below sits in a try block.
    builder["stackLimit"] = 64;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
  std::string errors;
  Json::Value parsed;
  try {
    // Parsing goes into a local value, so the caller's document keeps its content when the text is
    // refused.
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors) || !parsed.isObject()) return false;
  } catch (const std::exception&) {
    return false;
  }
  *document = std::move(parsed);
  return true;
}

std::string ConversionPresetKey(const Json::Value& document) {
  // The object test has to come first, as looking up a member by name is an error on an array or a
  // plain value. A missing member reads as null, which is no string, and gives the empty key.
  if (!document.isObject() || !document["name"].isString() || !document["id"].isString()) return "";
  // A key cannot be split back into its parts: name "a-b" with id "c" and name "a" with id "b-c"
  // both give "a-b-c".
  return document["name"].asString() + "-" + document["id"].asString();
}

bool IsValidConversionPresetName(const std::string& name) {
  // The whole file name ("-", a 36-character id and the extension follow the name) must fit as well.
  // A leading dot would hide the file, and hidden entries are never listed.
  const size_t rest = 1 + 36 + std::char_traits<char>::length(kCompositionDotExtension);
  // Lengths are in bytes, so a name in a multi-byte encoding reaches the limit with fewer
  // characters than the limit says.
  return !name.starts_with('.') && qel::FileNameValidator().Validate(name) == qel::Validator::kAccepted &&
         name.size() + rest <= qel::FileNameValidator::kMaxNameBytes;
}

ConversionPresetStore::ConversionPresetStore(std::string folder) : folder_(std::move(folder)) {
  // An empty folder gives a store that lives in memory: Reload finds nothing and WriteText returns
  // false, while Register and Create still fill the registry.
  if (folder_.empty()) return;
  auto& files = qel::GetFileManager();
  if (!files.IsDirectory(folder_) && !files.MakeDirectory(folder_, true))
    qel::LogPrintf(0, "[TexureConversionApp::TexureConversionApp] Cannot create prset folder");
}

std::string ConversionPresetStore::GetPath(const std::string& key) const {
  return folder_ + "/" + key + kCompositionDotExtension;
}

bool ConversionPresetStore::Register(const Json::Value& document, ConversionPresetEntry* added) {
  return Register(document, ConversionPresetText(document), added);
}

bool ConversionPresetStore::Register(const Json::Value& document, std::string text, ConversionPresetEntry* added) {
  const std::string key = ConversionPresetKey(document);
  // The first document under a key stays. When two files in the folder carry the same name and id,
  // the one listed later is left out of Reload's result.
  if (key.empty() || registry_.count(key)) return false;
  registry_[key] = std::move(text);
  if (added) *added = {document["name"].asString(), key};
  return true;
}

std::string ConversionPresetStore::GetText(const std::string& key) const {
  const auto found = registry_.find(key);
  return found == registry_.end() ? std::string() : found->second;
}

std::vector<ConversionPresetEntry> ConversionPresetStore::Reload() {
  std::vector<ConversionPresetEntry> added;
  // Emptied before the folder is looked at, so presets whose file could not be written are gone
  // after a reload.
  registry_.clear();
  if (folder_.empty()) return added;
  auto& files = qel::GetFileManager();
  std::list<std::string> names;
  files.ListDirectory(&names, folder_);
  for (const std::string& name : names) {
    // Folders and other entries that are no regular file are refused as the file is opened; what is
    // registered is the text as read.
    std::string text;
    Json::Value document;
    ConversionPresetEntry entry;
    // The order of the three tests matters: the text is parsed first and moved into the registry
    // last. An empty file gives 0 bytes and is passed over like one that cannot be read.
    if (qel::LoadFileToString(&text, folder_ + "/" + name, kMaxPresetFileBytes) > 0 &&
        ParseConversionPreset(text, &document) && Register(document, std::move(text), &entry)) {
      added.push_back(std::move(entry));
    }
  }
  return added;
}

// Goes to the file and not to the registry, so it sees a change made on disk since the last
// Reload, which GetText does not.
bool ConversionPresetStore::Load(const std::string& key, Json::Value* document) const {
  std::string text;
  return qel::LoadFileToString(&text, GetPath(key), kMaxPresetFileBytes) > 0 && ParseConversionPreset(text, document);
}

bool ConversionPresetStore::Write(const Json::Value& document) const {
  return WriteText(document, ConversionPresetText(document));
}

bool ConversionPresetStore::WriteText(const Json::Value& document, const std::string& text) const {
  const std::string key = ConversionPresetKey(document);
  // Without this test a document with no key would be written to a file whose name is the bare
  // extension.
  if (key.empty() || folder_.empty()) return false;
  return qel::SaveStringToFile(text, GetPath(key));
}

std::string ConversionPresetStore::Create(const std::string& name, const ConversionJobInput& options,
                                          const std::string& id, const ConversionPresetClock& clock,
                                          std::string* error) {
  // The name is checked before anything is built, as it becomes part of a file path. This is the
  // one case that sets the error text and returns an empty key.
  if (!IsValidConversionPresetName(name)) {
    if (error) *error = kInvalidPresetName;
    return "";
  }
  const Json::Value document = MakeConversionPreset(name, id, clock, options);
  std::string text = ConversionPresetText(document);
  if (!WriteText(document, text))
    qel::LogPrintf(0, "[ConversionPresetStore::Create] The preset file could not be written: %s",
                   GetPath(ConversionPresetKey(document)).c_str());
  Register(document, std::move(text));
  return ConversionPresetKey(document);
}

bool ConversionPresetStore::Save(const std::string& key, const ConversionJobInput& options,
                                 const ConversionPresetClock& clock) {
  Json::Value document;
  // Works on the registered text, not on the file. Top-level members this code does not know are
  // carried over, while "preset" is replaced as a whole, with whatever else it held.
  if (!Has(key) || !ParseConversionPreset(GetText(key), &document)) return false;
  SetConversionPresetOptions(&document, options);
  document["day_modified"] = DateObject(clock);
  document["time_modified"] = TimeObject(clock);
  // The registry takes the new text before the file is written, so after a false result the two
  // differ: memory has the new options, the disk still the old ones.
  registry_[key] = ConversionPresetText(document);
  if (WriteText(document, registry_[key])) return true;
  qel::LogPrintf(0, "[ConversionPresetStore::Save] The preset file could not be written: %s", GetPath(key).c_str());
  return false;
}

bool ConversionPresetStore::Delete(const std::string& key) {
  if (!Has(key)) return false;
  // The entry goes first and stays gone even if the file cannot be removed; such a file is listed
  // again by the next Reload. A file that is already missing counts as deleted.
  registry_.erase(key);
  auto& files = qel::GetFileManager();
  const std::string path = GetPath(key);
  if (!files.FileExists(path) || files.Delete(path, false)) return true;
  qel::LogPrintf(0, "[ConversionPresetStore::Delete] The preset file could not be removed: %s", path.c_str());
  return false;
}

}  // namespace dravolith
