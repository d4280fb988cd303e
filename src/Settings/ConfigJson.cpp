/*
 * Keeps registered settings in a map and mirrors them in one JSON file. Registration comes before
 * Load, because a member of the file without a matching entry is skipped. A setter that finds its
 * entry marks it as changed and saves at once: the save reads the file again, merges it with
 * memory setting by setting and replaces the file if the text differs. Find, ReadFile,
 * BuildDocument and SaveLocked expect the mutex to be held by their caller; where the lock file is
 * needed too, it is taken after the mutex. A damaged file is moved aside, and if that fails the
 * store stops writing.
 */
#include "Settings/ConfigJson.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <exception>

#include <json/reader.h>
#include <json/writer.h>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/AtomicFile.h"
#include "QelPlatform/FileSystem.h"
#include "QelPlatform/Time.h"

namespace dravolith {

namespace platform = qel::platform;

namespace {

// The settings file is three levels deep; the limit keeps a hostile nesting from exhausting the stack.
constexpr int kMaxNesting = 64;

// The map's key: section "ui" and key "theme" give "ui_theme".
std::string EntryKey(const std::string& section, const std::string& key) { return section + "_" + key; }

// A pair element: a number within the 32-bit range (a fraction cut toward zero), true as 1, false and null as 0.
bool PairElement(const Json::Value& value, int32_t* out) {
  if (value.isBool()) {
    *out = value.asBool() ? 1 : 0;
    return true;
  }
  if (value.isNull()) {
    *out = 0;
    return true;
  }
  if (!value.isDouble()) return false;  // any number answers isDouble
  if (value.isInt()) {
    *out = value.asInt();
    return true;
  }
  const double number = value.asDouble();
  // The open bounds admit what truncation brings back into range: -2147483648.5 becomes
  // -2147483648, while 2147483648.0 is refused. NaN fails the comparisons and is refused as well.
  // The test has to precede the cast, which is undefined for a value that does not fit.
  if (!(number > -2147483649.0 && number < 2147483648.0)) return false;
  *out = static_cast<int32_t>(std::trunc(number));
  return true;
}

// Puts a value from the file into the entry when its JSON kind fits the entry's type.
bool ApplyJson(ConfigEntry* entry, const Json::Value& value) {
  // Each case checks the kind before it writes, so a misfit returns false and leaves the entry as
  // it was. ApplyDocument relies on this, as it ignores the result. Nothing is converted between
  // kinds: the string "1" does not set an Int, nor does the number 1 set a Bool.
  switch (entry->type) {
    case ConfigValueType::String:
      if (!value.isString()) return false;
      entry->text_value = value.asString();
      return true;
    case ConfigValueType::Bool:
      if (!value.isBool()) return false;
      entry->bool_value = value.asBool();
      return true;
    case ConfigValueType::Int:
      // isInt also holds for a real without fraction in range, so 2001.0 gives 2001.
      if (!value.isInt()) return false;
      entry->int_value = value.asInt();
      return true;
    case ConfigValueType::UInt:
      if (!value.isUInt()) return false;
      entry->uint_value = value.asUInt();
      return true;
    case ConfigValueType::Float: {
      if (!value.isDouble()) return false;
      const double number = value.asDouble();
      // A double can hold 1e39 but a float ends near 3.4e38, so such a value is refused before the
      // cast.
      if (!std::isfinite(number) || std::fabs(number) > FLT_MAX) return false;
      entry->float_value = static_cast<float>(number);
      return true;
    }
    case ConfigValueType::IntPair: {
      // Filled on the side first, so that [800, "x"] does not leave the entry with a new first
      // half and an old second one.
      ConfigIntPair pair;
      if (!value.isArray() || value.size() != 2 || !PairElement(value[0], &pair.first) ||
          !PairElement(value[1], &pair.second)) {
        return false;
      }
      entry->pair_value = pair;
      return true;
    }
  }
  return false;
}

Json::Value ToJson(const ConfigEntry& entry) {
  switch (entry.type) {
    case ConfigValueType::String: return Json::Value(entry.text_value);
    case ConfigValueType::Bool: return Json::Value(entry.bool_value);
    case ConfigValueType::Int: return Json::Value(static_cast<Json::Int>(entry.int_value));
    case ConfigValueType::UInt: return Json::Value(static_cast<Json::UInt>(entry.uint_value));
    // The widening is exact, so a float without a short decimal form shows its true digits in the
    // file: 0.1f appears as about 0.10000000149.
    case ConfigValueType::Float: return Json::Value(static_cast<double>(entry.float_value));
    case ConfigValueType::IntPair: {
      Json::Value pair(Json::arrayValue);
      pair.append(static_cast<Json::Int>(entry.pair_value.first));
      pair.append(static_cast<Json::Int>(entry.pair_value.second));
      return pair;
    }
  }
  return Json::Value();
}

// jsoncpp's styled writer: one member per line, nested members indented, short arrays (a pair) on one line.
// The stream writer, its successor, would spread a pair over four lines.
std::string Serialize(const Json::Value& root) { return Json::StyledWriter().write(root); }

bool ParseObject(const std::string& text, Json::Value* root) {
  Json::CharReaderBuilder builder;
  builder["allowComments"] = true;
  builder["collectComments"] = true;
  // Text after the root value makes the parse fail, so an object followed by stray characters
  // counts as damaged. The isObject test below also turns away a file that holds only an array or
  // a number.
  builder["failIfExtra"] = true;
  builder["stackLimit"] = kMaxNesting;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    return reader->parse(text.data(), text.data() + text.size(), root, &errors) && root->isObject();
  } catch (const std::exception&) {
    // jsoncpp throws when the nesting passes its stack limit.
    return false;
  }
}

std::string DateTimeStamp() {
  const platform::CalendarTime now = platform::GetLocalTime();
  char stamp[32];
  // Fixed widths with leading zeros, so 9:05:01 gives 090501 and the names made from the stamp
  // sort by time.
  std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d-%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  return stamp;
}

ConfigEntry MakeEntry(ConfigValueType type, std::string section, std::string key, std::string comment) {
  ConfigEntry entry;
  entry.type = type;
  entry.section = std::move(section);
  entry.key = std::move(key);
  entry.comment = std::move(comment);
  return entry;
}

}  // namespace

// What one look at the settings file found. The kind decides which other fields count: root and
// text for kObject, error for kUnreadable, and too_large for kDamaged, where it tells an oversized
// file from one that does not parse as an object.
struct ConfigJson::FileRead {
  enum Kind { kMissing, kEmpty, kObject, kDamaged, kUnreadable };
  Kind kind = kMissing;
  Json::Value root;
  // The bytes as read, kept for an object so that a save can tell whether it would change anything.
  std::string text;
  int error = 0;
  bool too_large = false;
};

ConfigJson::ConfigJson() = default;
ConfigJson::~ConfigJson() = default;

// The typed Add methods all end here, and this is where the mutex is taken for them. The first
// registration of a key stands: a later one is dropped with its value, its default and its
// comment.
void ConfigJson::Add(ConfigEntry entry) {
  if (entry.section.empty() || entry.key.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Built before the entry is moved into the map, since the move may empty its strings.
  std::string key = EntryKey(entry.section, entry.key);
  if (entries_.count(key)) return;
  entries_.emplace(std::move(key), std::make_unique<ConfigEntry>(std::move(entry)));
}

void ConfigJson::AddBool(std::string section, std::string key, bool value, bool default_value, std::string comment) {
  ConfigEntry entry = MakeEntry(ConfigValueType::Bool, std::move(section), std::move(key), std::move(comment));
  entry.bool_value = value;
  entry.bool_default = default_value;
  Add(std::move(entry));
}

void ConfigJson::AddInt(std::string section, std::string key, int32_t value, int32_t default_value,
                        std::string comment) {
  ConfigEntry entry = MakeEntry(ConfigValueType::Int, std::move(section), std::move(key), std::move(comment));
  entry.int_value = value;
  entry.int_default = default_value;
  Add(std::move(entry));
}

void ConfigJson::AddIntPair(std::string section, std::string key, ConfigIntPair value, ConfigIntPair default_value,
                            std::string comment) {
  ConfigEntry entry = MakeEntry(ConfigValueType::IntPair, std::move(section), std::move(key), std::move(comment));
  entry.pair_value = value;
  entry.pair_default = default_value;
  Add(std::move(entry));
}

void ConfigJson::AddString(std::string section, std::string key, std::string value, std::string default_value,
                           std::string comment) {
  ConfigEntry entry = MakeEntry(ConfigValueType::String, std::move(section), std::move(key), std::move(comment));
  entry.text_value = std::move(value);
  entry.text_default = std::move(default_value);
  Add(std::move(entry));
}

// The caller holds mutex_ and keeps holding it while it uses the pointer. An entry registered with
// another type counts as not found, so TryGetInt on a string setting fails instead of handing out
// the unused zero in int_value.
const ConfigEntry* ConfigJson::Find(const std::string& section, const std::string& key, ConfigValueType type) const {
  if (section.empty() || key.empty()) return nullptr;
  auto it = entries_.find(EntryKey(section, key));
  return it != entries_.end() && it->second->type == type ? it->second.get() : nullptr;
}

ConfigEntry* ConfigJson::Find(const std::string& section, const std::string& key, ConfigValueType type) {
  // as_const selects the const overload; without it this method would call itself without end.
  // Casting the const away is allowed because the map holds non-const entries.
  return const_cast<ConfigEntry*>(std::as_const(*this).Find(section, key, type));
}

bool ConfigJson::HasSetting(std::string section, std::string key) const {
  if (section.empty() || key.empty()) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.count(EntryKey(section, key)) != 0;
}

bool ConfigJson::IsBoolSetting(std::string section, std::string key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Find(section, key, ConfigValueType::Bool) != nullptr;
}

bool ConfigJson::IsIntPairSetting(std::string section, std::string key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Find(section, key, ConfigValueType::IntPair) != nullptr;
}

bool ConfigJson::IsStringSetting(std::string section, std::string key) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Find(section, key, ConfigValueType::String) != nullptr;
}

bool ConfigJson::TryGetBool(std::string section, std::string key, bool* value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigEntry* entry = Find(section, key, ConfigValueType::Bool);
  if (!entry) return false;
  *value = entry->bool_value;
  return true;
}

bool ConfigJson::TryGetInt(std::string section, std::string key, int32_t* value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigEntry* entry = Find(section, key, ConfigValueType::Int);
  if (!entry) return false;
  *value = entry->int_value;
  return true;
}

bool ConfigJson::GetBool(std::string section, std::string key) const {
  bool value = false;
  // An unregistered setting and a stored false give the same answer here; TryGetBool tells them
  // apart.
  return TryGetBool(std::move(section), std::move(key), &value) && value;
}

bool ConfigJson::TryGetIntPair(std::string section, std::string key, ConfigIntPair* value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigEntry* entry = Find(section, key, ConfigValueType::IntPair);
  if (!entry) return false;
  *value = entry->pair_value;
  return true;
}

bool ConfigJson::TryGetString(std::string section, std::string key, std::string* value) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const ConfigEntry* entry = Find(section, key, ConfigValueType::String);
  if (!entry) return false;
  *value = entry->text_value;
  return true;
}

std::string ConfigJson::GetString(std::string section, std::string key) const {
  std::string value;
  TryGetString(std::move(section), std::move(key), &value);
  return value;
}

bool ConfigJson::SetBool(std::string section, std::string key, bool value) {
  return SetBool(std::move(section), std::move(key), value, nullptr);
}

bool ConfigJson::SetBool(std::string section, std::string key, bool value, bool* saved) {
  std::lock_guard<std::mutex> lock(mutex_);
  ConfigEntry* entry = Find(section, key, ConfigValueType::Bool);
  if (!entry) return false;
  entry->bool_value = value;
  // The mark has to be set before the save, because BuildDocument prefers the file's value for an
  // unmarked entry and would write the old one back. A failed save takes back neither the value
  // nor the mark, so the next save tries again.
  entry->changed = true;
  const bool written = SaveLocked();
  if (saved) *saved = written;
  return true;
}

bool ConfigJson::SetIntPair(std::string section, std::string key, ConfigIntPair value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ConfigEntry* entry = Find(section, key, ConfigValueType::IntPair);
  if (!entry) return false;
  entry->pair_value = value;
  entry->changed = true;
  SaveLocked();
  return true;
}

bool ConfigJson::SetString(std::string section, std::string key, std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  ConfigEntry* entry = Find(section, key, ConfigValueType::String);
  if (!entry) return false;
  entry->text_value = std::move(value);
  entry->changed = true;
  SaveLocked();
  return true;
}

void ConfigJson::SetFolderPath(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  folder_path_ = std::move(path);
}

void ConfigJson::SetFilePath(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only stores the path; the file is first touched by Load or a save. LockPath is built from the
  // same string, so the lock moves along with the file.
  file_path_ = std::move(path);
}

std::string ConfigJson::GetFilePath() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_path_;
}

void ConfigJson::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}

bool ConfigJson::IsReadOnly() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

ConfigJson::FileRead ConfigJson::ReadFile() const {
  FileRead read;
  platform::PathInfo info;
  if (file_path_.empty() || !platform::QueryPath(file_path_, &info)) return read;  // missing
  // The path exists from here on, so an early return must not look like a missing file, which a
  // save would simply replace.
  read.kind = FileRead::kUnreadable;
  // The size decides before anything is read, so a huge file costs nothing.
  if (info.is_regular && info.size > kMaxFileSize) {
    read.kind = FileRead::kDamaged;
    read.too_large = true;
    return read;
  }
  int file = platform::OpenFileForReading(file_path_);
  if (file == platform::kInvalidFile) {
    read.error = platform::GetLastFileError();
    return read;
  }
  // The position and the room left both follow from the text so far. With 1048576 bytes read, the
  // next request is for 1 byte: if it arrives, the text is 1048577 bytes long and too large; if
  // the file ends there, it is just within the limit.
  std::string text;
  char chunk[16384];
  int64_t got = 0;
  // The file may have grown since it was examined: never more than one byte past the limit is read.
  while ((got = platform::ReadFileAt(file, chunk,
                                     std::min<int64_t>(sizeof(chunk), kMaxFileSize + 1 - int64_t(text.size())),
                                     int64_t(text.size()))) > 0) {
    text.append(chunk, static_cast<size_t>(got));
    if (int64_t(text.size()) > kMaxFileSize) break;
  }
  // Fetched before CloseFile, which may replace the last error.
  if (got < 0) read.error = platform::GetLastFileError();
  platform::CloseFile(file);
  if (got < 0) return read;
  if (int64_t(text.size()) > kMaxFileSize) {
    read.kind = FileRead::kDamaged;
    read.too_large = true;
  } else if (text.empty()) {
    read.kind = FileRead::kEmpty;
  } else {
    // jsoncpp takes a zero byte for the end of the text, so one would hide whatever follows it.
    const bool has_zero = text.find('\0') != std::string::npos;
    read.kind = !has_zero && ParseObject(text, &read.root) ? FileRead::kObject : FileRead::kDamaged;
    if (read.kind == FileRead::kObject) read.text = std::move(text);
  }
  return read;
}

// Puts the file's values into the entries without marking them as changed, so at a later save a
// newer value in the file still wins over them. A section that is not an object, a member nobody
// registered or a value of the wrong kind is passed over on its own, and the rest still applies.
void ConfigJson::ApplyDocument(const Json::Value& root) {
  for (auto section = root.begin(); section != root.end(); ++section) {
    if (!section->isObject()) continue;
    const std::string section_name = section.name();
    for (auto member = section->begin(); member != section->end(); ++member) {
      const std::string key = member.name();
      if (section_name.empty() || key.empty()) continue;
      auto entry = entries_.find(EntryKey(section_name, key));
      if (entry != entries_.end()) ApplyJson(entry->second.get(), *member);
    }
  }
}

// Decides for each setting whether memory or the file supplies the value. Suppose this process set
// "a" and another instance has since rewritten "b": "a" is marked and comes from memory, "b" is
// not and comes from `current`. Memory keeps its old "b" until the next Load, as this method
// changes no entry. The walk goes over the registered entries, so other members of the file do not
// reach the result.
Json::Value ConfigJson::BuildDocument(const Json::Value* current) const {
  Json::Value root(Json::objectValue);
  for (const auto& [entry_key, entry] : entries_) {
    const ConfigEntry* source = entry.get();
    ConfigEntry theirs;
    if (!entry->changed && current) {
      const Json::Value* section = current->find(entry->section.data(), entry->section.data() + entry->section.size());
      const Json::Value* member =
          section && section->isObject() ? section->find(entry->key.data(), entry->key.data() + entry->key.size())
                                         : nullptr;
      if (member) {
        // The file's value goes into a copy, which leaves the entry in memory alone. If its kind
        // does not fit, source still points at that entry and the value in memory is written.
        theirs = *entry;
        if (ApplyJson(&theirs, *member)) source = &theirs;
      }
    }
    Json::Value& slot = root[entry->section][entry->key];
    slot = ToJson(*source);
    // Set after the assignment above, which would replace the slot's comments with those of the
    // assigned value. The test is there because jsoncpp accepts only text that is already written
    // as a comment.
    if (entry->comment.size() >= 2 && entry->comment.compare(0, 2, "//") == 0) {
      slot.setComment(entry->comment, Json::commentBefore);
    }
  }
  return root;
}

std::string ConfigJson::GetDocumentText() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return Serialize(BuildDocument(nullptr));
}

// Ends in one of three ways: the file is renamed and its path is free for a new one, the rename
// fails and read_only_ is set, or the store was read-only already and the file stays. The caller
// holds the mutex, and SaveLocked looks at read_only_ afterwards to learn whether it may write.
void ConfigJson::KeepDamagedFileAside(const FileRead& read, const char* method, const char* outcome) {
  const std::string why = read.kind == FileRead::kUnreadable ? "it cannot be read: " + platform::GetFileErrorText(read.error)
                          : read.too_large                    ? std::string("larger than 1 MiB")
                                                              : std::string("not a JSON object");
  if (read_only_) {
    qel::LogPrintf(0, "[%s] The settings file \"%s\" is damaged (%s) and is left as it is; %s.", method,
                   file_path_.c_str(), why.c_str(), outcome);
    return;
  }
  // A link (dotfiles kept in a repository) stays; the file it leads to goes aside in its own folder.
  std::string damaged = platform::FollowFileLinks(file_path_);
  if (damaged.empty()) damaged = file_path_;
  const std::string base = damaged + ".corrupt-" + DateTimeStamp();
  std::string aside = base;
  platform::PathInfo info;
  // A second file put aside within the same second gets the ending "-2", a third "-3". The bound
  // on n makes the search end.
  for (int n = 2; platform::QueryPath(aside, &info, false) && n < 1000; ++n) aside = base + "-" + std::to_string(n);
  if (platform::RenamePath(damaged, aside, false)) {
    qel::LogPrintf(0, "[%s] The settings file \"%s\" is damaged (%s); it is kept as \"%s\" and %s.", method,
                   file_path_.c_str(), why.c_str(), aside.c_str(), outcome);
    return;
  }
  const std::string error = platform::GetFileErrorText(platform::GetLastFileError());
  read_only_ = true;
  qel::LogPrintf(0,
                 "[%s] The settings file \"%s\" is damaged (%s) and cannot be renamed aside (%s); it is left as it "
                 "is and settings are not saved in this run.",
                 method, file_path_.c_str(), why.c_str(), error.c_str());
}

void ConfigJson::Load() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Under the writers' lock, so that a damaged file is never confused with another instance's write.
  std::unique_ptr<platform::FileLock> file_lock;
  // A read-only store creates no files, so it takes no lock. The pointer lives until the method
  // returns, which keeps the lock over the rename of a damaged file as well as over the read.
  if (!read_only_) file_lock = std::make_unique<platform::FileLock>(LockPath());
  const FileRead read = ReadFile();
  switch (read.kind) {
    case FileRead::kObject: ApplyDocument(read.root); break;
    // A file that cannot be read is not overwritten with the defaults either: it may hold the user's settings.
    case FileRead::kDamaged:
    case FileRead::kUnreadable: KeepDamagedFileAside(read, "ConfigJson::Load", "the default settings are used"); break;
    // There is nothing to apply, so the registered values stand and the next save writes them out.
    case FileRead::kMissing:
    case FileRead::kEmpty: break;
  }
}

void ConfigJson::Save() {
  std::lock_guard<std::mutex> lock(mutex_);
  SaveLocked();
}

// Save and the setters share this body. They hold mutex_ when they call it, and as a std::mutex
// cannot be locked twice by one thread, it must not call a public method that takes it.
bool ConfigJson::SaveLocked() {
  if (read_only_) return false;
  // Taken before the read and kept until the method returns. With a lock around the write alone,
  // another instance could save between the two steps and its change would be overwritten.
  platform::FileLock file_lock(LockPath());
  // Another instance may have written since: its changes stay wherever this one changed nothing.
  const FileRead current = ReadFile();
  if (current.kind == FileRead::kDamaged || current.kind == FileRead::kUnreadable) {
    KeepDamagedFileAside(current, "ConfigJson::Save", "the settings in memory are written in its place");
    // The store was writable at the top and the mutex has been held since, so read-only now means
    // that the rename failed and the damaged file is still in place.
    if (read_only_) return false;
  }
  // Only a file that parsed has values to merge; for a missing, empty or damaged one, memory
  // supplies everything.
  root_ = BuildDocument(current.kind == FileRead::kObject ? &current.root : nullptr);
  const std::string text = Serialize(root_);
  // The file already says exactly this (every start saves once): a write would only cost two syncs.
  if (current.kind == FileRead::kObject && current.text == text) {
    // Counts as a clean save, so if the earlier failure comes back it is logged again.
    last_failure_.clear();
    return true;
  }
  const platform::AtomicWriteResult result = platform::WriteFileAtomically(file_path_, text.data(), text.size());
  std::string failure;
  if (!result.ok) {
    failure = "Cannot write the settings file \"" + file_path_ + "\" (" + result.step +
              " failed: " + platform::GetFileErrorText(result.error) + "); the settings are kept in memory.";
  } else if (!file_lock.IsHeld()) {
    failure = "Wrote the settings file without its lock \"" + LockPath() + "\" (" +
              platform::GetFileErrorText(file_lock.GetError()) + "); another instance's change may be lost.";
  }
  // A full disk gives one line, not one per change; the next success re-arms the report.
  if (!failure.empty() && failure != last_failure_) qel::LogPrintf(0, "[ConfigJson::Save] %s", failure.c_str());
  last_failure_ = failure;
  // A write made without the lock is logged above but still counts as saved, because the file does
  // hold the text. SetBool passes this result on through `saved`.
  return result.ok;
}

void ConfigJson::RemoveStaleTemporaryFiles() {
  std::lock_guard<std::mutex> lock(mutex_);
  // A read-only store removes nothing, and without a path there is nothing to look for.
  if (read_only_ || file_path_.empty()) return;
  // Another instance may be in the middle of a write, and its temporary file is still in use until
  // that write ends.
  platform::FileLock file_lock(LockPath());
  platform::RemoveStaleTemporaryFiles(file_path_);
}

}  // namespace dravolith
