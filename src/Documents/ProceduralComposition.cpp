// The composition file of a procedural item: reading it, writing it, and the two edits that save at once.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <json/json.h>

#include "Common/PathText.h"
#include "Composition/CompositionFolder.h"
#include "Composition/DravContext.h"
#include "Documents/ImageController.h"
#include "Documents/ProceduralImageItem.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileDialogs.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {

namespace fs = std::filesystem;

namespace {

// The picker that asks where a composition without a folder goes; it reopens where it was last used.
constexpr qel::GuidBytes kSaveFolderGuid = {0x56, 0x73, 0xAA, 0x42, 0xAF, 0xEB, 0x44, 0xAD,
                                            0xBB, 0x63, 0x63, 0x9D, 0xFB, 0xEA, 0xBD, 0x70};

// The folder the user picks over the window thread's window (none for a controller used on its own);
// empty when the picker was cancelled or failed.
std::string PickSaveFolder() {
  qel::FileDialog dialog(qel::FileDialog::kKindFolderPicker);
  dialog.AddFilter("All files", "*.*");
  dialog.SetClientGuid(kSaveFolderGuid);
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  const bool chosen = thread && thread->HasGraphicsDisplay() ? thread->GetGraphicsDisplay()->ShowFolderDialog(dialog)
                                                             : qel::RunFolderDialog(nullptr, dialog);
  // A cancel and a failure look alike to the caller, which takes the empty string as no save.
  return chosen ? dialog.GetPath() : std::string();
}

// An int member; 0 when absent or of another kind.
int32_t Int(const Json::Value& value, const char* key) {
  const Json::Value* member = JsonMember(value, key);
  // isInt is false for fractions and for numbers outside the int range, so asInt cannot throw
  // here.
  return member && member->isInt() ? member->asInt() : 0;
}

// Problems met while reading go to the log alone, whereas ReportWriteFailures also shows them in
// the window.
void LogRead(const std::string& path, const std::string& why) {
  qel::LogPrintf(1, "[ProceduralImageItem::LoadComposition] \"%s\": %s.", ToDisplayText(path).c_str(), why.c_str());
}

// A record's input k; null when it has none.
const Json::Value* InputRecord(const Json::Value& record, int32_t k) {
  const Json::Value* inputs = JsonMember(record, "inputs");
  // A record may list fewer inputs than there are slots; the slots beyond its end simply stay
  // unset.
  if (!inputs || !inputs->isArray() || k >= static_cast<int32_t>(inputs->size())) return nullptr;
  const Json::Value& input = (*inputs)[static_cast<Json::ArrayIndex>(k)];
  // The pointer leads into the parsed document, so it is good only as long as the document lives.
  return input.isObject() ? &input : nullptr;
}

// Gives a null reference when the file does not load or has format 0. The caller keeps the file
// name in the slot either way, so the input is not forgotten by the next save.
qel::ObjectRef<qel::BaseTexture> ReadTexture(const std::string& path) {
  std::unique_ptr<qel::ImageInterface> image = qel::LoadBitmapFromFile(path, ImageController::kImageLoadOption);
  if (!image || image->GetFormat() == 0) return {};
  return qel::CreateTextureFromBitmapData(std::move(image), __FILE__, __LINE__);
}

}  // namespace

// Opens the composition at composition_path when that is an existing file; otherwise it starts a
// new one from info and saves it at once if a folder is given.
ProceduralImageItem::ProceduralImageItem(const NewCompositionInfo& info, ImageController* controller,
                                         const std::string& composition_path)
    : ProceduralImageItem(controller, nullptr, true) {
  composition_name_ = info.name;
  composition_description_ = info.description;
  composition_author_ = info.author;
  std::error_code error;
  // The error_code form does not throw; a path that cannot be examined counts as no file, and the
  // new-composition branch runs.
  if (!composition_path.empty() && fs::is_regular_file(composition_path, error)) {
    SetFilePath(composition_path);
    // Name, description and author from the document's header replace those just taken from info.
    LoadComposition(composition_path);
    passes_pending_ = false;
    save_suppressed_ = false;
    return;
  }
  // SaveComposition writes nothing while this flag is set, so it must be cleared before the save
  // below.
  save_suppressed_ = false;
  // Without a folder the first save asks for one.
  if (info.folder.empty()) return;
  // A new composition gets a folder of its own: folder "work" and name "Fog" give "work/Fog", with
  // the document "Fog" plus the extension inside it.
  composition_folder_ = (fs::path(info.folder) / info.name).string();
  composition_path_ = (fs::path(composition_folder_) / (info.name + kCompositionDotExtension)).string();
  SetFilePath(composition_path_);
  SaveComposition();
}

// Reads the header, then each pass with its source and textures, then the links between passes. It
// returns false only when the document itself cannot be read; a bad pass is logged and left out,
// and the rest still loads. It does not empty passes_ first, which is why RebuildComposition does
// so before calling it.
bool ProceduralImageItem::LoadComposition(const std::string& path) {
  composition_path_ = path;
  composition_folder_ = fs::path(path).parent_path().string();
  // While this is set, SaveComposition and WriteComposition return without writing, so a half-read
  // composition cannot replace its own file. Each way out of this method has to clear it again.
  composition_reading_ = true;
  Json::Value root;
  if (const std::string why = ReadCompositionDocument(path, &root); !why.empty()) {
    LogRead(path, why);
    composition_reading_ = false;
    return false;
  }
  if (const Json::Value* object = JsonMember(root, "object")) object_version_ = JsonText(*object, "version");
  if (const Json::Value* header = JsonMember(root, "header")) {
    composition_name_ = JsonText(*header, "name");
    composition_description_ = JsonText(*header, "description");
    composition_version_ = JsonText(*header, "version");
    composition_author_ = JsonText(*header, "author");
    buffer_width_ = Int(*header, "buffer_width");
    buffer_height_ = Int(*header, "buffer_height");
    // One side over the limit resets both, so a width from the document is not paired with a
    // height that was refused.
    if (buffer_width_ > kMaxBufferSide || buffer_height_ > kMaxBufferSide) {
      LogRead(path, "the buffer size is beyond " + std::to_string(kMaxBufferSide) + ": the canvas size is used");
      buffer_width_ = buffer_height_ = 0;
    }
  }

  const std::string& folder = composition_folder_;
  // Each pass is kept with its own record, because records left out would make the positions in
  // the two lists differ. The record pointers lead into root, which lives until the method
  // returns.
  std::vector<std::pair<std::shared_ptr<ShaderPass>, const Json::Value*>> read;
  const Json::Value* array = JsonMember(root, "array");
  for (Json::ArrayIndex i = 0; array && i < array->size(); ++i) {
    const Json::Value& record = (*array)[i];
    const std::string record_name = "pass " + std::to_string(i);
    if (!record.isObject()) {
      LogRead(path, record_name + " is not an object: left out");
      continue;
    }
    const std::string name = JsonText(record, "name");
    std::string why;
    // The name is also the pass's folder name when the composition is saved, so one that cannot
    // serve there is refused on reading.
    if (!IsCompositionName(name, &why)) {
      LogRead(path, record_name + " \"" + name + "\" is left out: " + why);
      continue;
    }
    // A record with no inputs at all is accepted and leaves the slots unset; only a member of the
    // wrong kind drops the pass.
    if (const Json::Value* inputs = JsonMember(record, "inputs"); inputs && !inputs->isArray()) {
      LogRead(path, "pass \"" + name + "\" is left out: \"inputs\" is not an array");
      continue;
    }
    const std::string filename = JsonText(record, "filename");
    // An empty result means refused, with the reason left in why.
    const std::string full = ResolveInFolder(folder, filename, &why);
    if (full.empty()) {
      LogRead(path, "pass \"" + name + "\" is left out: its file \"" + filename + "\" is refused: " + why);
      continue;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(full, error);
    std::string text;
    // The size is tested before loading, so an oversized file is never brought into memory.
    // Missing, unreadable and oversized files all leave text empty, and the test below catches
    // them together.
    if (!error && size <= kMaxPassSourceBytes) qel::LoadFileToString(&text, full);
    auto context = std::make_shared<DravContext>();
    context->SetTraceSink([](std::string_view) {});
    // The order matters: the source must be set before dvxparse runs on the context. A zero return
    // is not enough, as the context must also report no error line and a finished definition.
    if (text.empty() || !context->SetSource(name, full, text) || dvxparse(context.get()) != 0 ||
        context->GetErrorLine() != -1 || !context->HasDefinitionEnd()) {
      LogRead(path, "pass \"" + name + "\" is left out: its source is missing, too large or does not parse");
      continue;
    }
    std::shared_ptr<ShaderPass> pass = CompileShaderPass(std::move(context));
    // A record without an id leaves the pass the one it already has. The link step below compares
    // these ids.
    if (const std::string id = JsonText(record, "id"); !id.empty()) pass->id_ = id;
    pass->name_ = name;
    pass_name_ = name;
    // Only the file part is kept: "Glow\a.txt" becomes "a.txt". On saving, the folder is built
    // again from the pass name, so a rename needs no change here.
    pass->file_path_ = FilePartOf(filename);
    for (int32_t k = 0; k < ShaderPass::kInputSlots; ++k) {
      const Json::Value* input = InputRecord(record, k);
      if (!input) continue;
      const std::string type = JsonText(*input, "type");
      ShaderPassInput& slot = pass->inputs_[static_cast<size_t>(k)];
      // Inputs of type "pass" are passed over here and joined up in the second loop, once all the
      // passes exist.
      if (type == "keymap") {
        pass->keymap_inputs_[static_cast<size_t>(k)] = true;
      } else if (type == "texture" && !JsonText(*input, "name").empty()) {
        const std::string texture_name = JsonText(*input, "name");
        const std::string texture_path = ResolveInFolder(folder, texture_name, &why);
        if (texture_path.empty()) {
          LogRead(path, "pass \"" + name + "\": texture \"" + texture_name + "\" is refused: " + why);
          // This skips the one slot; the pass itself stays.
          continue;
        }
        slot.file_name_ = texture_path;
        slot.texture_ = ReadTexture(texture_path);
      }
    }
    read.emplace_back(std::move(pass), &record);
  }
  // Links last: a record may name a pass that comes after it.
  for (auto& [pass, record] : read) {
    for (int32_t k = 0; k < ShaderPass::kInputSlots; ++k) {
      const Json::Value* input = InputRecord(*record, k);
      if (!input || JsonText(*input, "type") != "pass") continue;
      const std::string id = JsonText(*input, "id");
      // An empty id matches nothing, an unknown id leaves the slot unlinked, and of several passes
      // with the same id the first one wins.
      for (const std::shared_ptr<ShaderPass>& source : passes_) {
        if (!id.empty() && source->id_ == id) {
          pass->input_passes_[static_cast<size_t>(k)] = source;
          break;
        }
      }
    }
  }
  // Cleared before the signal, or a listener that saves would be told true with nothing written.
  composition_reading_ = false;
  passes_changed.emit();
  return true;
}

// Drops all passes and reads the composition file again, so pass edits that were not saved are
// lost.
bool ProceduralImageItem::RebuildComposition() {
  // Links are shared pointers, so passes that feed each other in a ring, or a pass that feeds
  // itself, would keep each other alive after the list is cleared. Cutting the links first lets
  // them go.
  for (const std::shared_ptr<ShaderPass>& pass : passes_) pass->input_passes_ = {};
  passes_.clear();
  current_pass_.reset();
  next_layer_number_ = 0;
  if (composition_path_.empty()) return false;
  const bool read = LoadComposition(composition_path_);
  // The clock restarts whether or not the read succeeded.
  RestartClock();
  return read;
}

bool ProceduralImageItem::SaveComposition() {
  // True here means there was nothing to do, not that a file was written.
  if (save_suppressed_ || composition_reading_) return true;
  if (!composition_folder_.empty()) return WriteComposition(composition_folder_);
  return SaveCompositionToPickedFolder();
}

// Checks the picked folder, adopts it as the composition's own, writes, and takes the change back
// if the write fails.
bool ProceduralImageItem::SaveCompositionToPickedFolder() {
  const std::string folder = PickSaveFolder();
  if (folder.empty()) {
    qel::LogPrintf(1, "[ProceduralImageItem::SaveComposition] No folder was chosen: the composition is not saved.");
    return false;
  }
  // A composition without a name takes its folder's, so that its document can be written and opened again.
  const std::string name = composition_name_.empty() ? fs::path(folder).filename().string() : composition_name_;
  // The document goes straight into the picked folder, with no folder added for it: an unnamed
  // composition saved to "art/Fog" gets the document "Fog" plus the extension in there.
  const fs::path target = fs::path(folder) / (name + kCompositionDotExtension);
  std::string why;
  std::error_code error;
  // The folder is tested first, then the name, then the target, and the first refusal is the one
  // reported. The last test uses symlink_status, which does not follow links, so a link that leads
  // nowhere also counts as a taken name.
  if (!fs::path(folder).is_absolute() || !fs::is_directory(folder, error)) {
    why = "the folder \"" + ToDisplayText(folder) + "\" does not exist";
  } else if (!IsCompositionName(name, &why)) {
    why = "the composition name \"" + name + "\" is refused: " + why;
  } else if (fs::exists(fs::symlink_status(target, error))) {
    // Another composition's document, or whatever holds that name, is never written over.
    why = "\"" + ToDisplayText(target.string()) + "\" already exists";
  }
  if (!why.empty()) {
    qel::LogPrintf(1, "[ProceduralImageItem::SaveComposition] %s.", why.c_str());
    if (controller_) controller_->ShowMessage("The composition was not saved: " + why + ".");
    return false;
  }
  // The fields are set before the write because WriteComposition takes the target path and the
  // header's name from them. The old name is kept for the way back.
  const std::string old_name = composition_name_;
  composition_name_ = name;
  composition_folder_ = folder;
  composition_path_ = target.string();
  if (WriteComposition(folder)) {
    SetFilePath(composition_path_);
    return true;
  }
  // The next save asks again: the picked folder may be the reason it failed.
  composition_name_ = old_name;
  composition_folder_.clear();
  composition_path_.clear();
  return false;
}

// Writes the pass sources and texture copies first and the document last. Failures are gathered
// instead of ending the loop, so one message names them all. After a failure the document on disk
// is left as it was, though sources and copies already written stay.
bool ProceduralImageItem::WriteComposition(const std::string& folder) {
  if (composition_reading_) return true;
  std::vector<std::string> failures;
  // Saves go to the composition's own file; the header's name is only content, and names a file only for
  // a composition that has none yet.
  std::string target = composition_path_;
  if (target.empty() && !composition_name_.empty()) {
    std::string why;
    if (!IsCompositionName(composition_name_, &why)) {
      failures.push_back("the composition name \"" + composition_name_ + "\" is refused: " + why);
      return ReportWriteFailures(failures);
    }
    target = (fs::path(folder) / (composition_name_ + kCompositionDotExtension)).string();
  }
  std::error_code error;
  fs::create_directories(folder, error);
  // create_directories also returns false for a folder that is already there, so its result says
  // little; whether the folder exists afterwards is what counts.
  const bool folder_made = fs::is_directory(folder, error);
  if (!folder_made) {
    failures.push_back("the folder \"" + ToDisplayText(folder) + "\" cannot be made");
    return ReportWriteFailures(failures);
  }

  Json::Value root(Json::objectValue);
  Json::Value& object = root["object"];
  object["tag"] = kCompositionTag;
  object["version"] = kCompositionVersion;
  Json::Value& header = root["header"];
  header["name"] = composition_name_;
  header["description"] = composition_description_;
  header["author"] = composition_author_;
  header["version"] = kCompositionVersion;
  header["buffer_width"] = buffer_width_;
  header["buffer_height"] = buffer_height_;
  // Given the array type at once, so that a composition without passes writes an empty array and
  // not null.
  Json::Value& array = root["array"] = Json::Value(Json::arrayValue);

  for (size_t p = 0; p < passes_.size(); ++p) {
    ShaderPass& pass = *passes_[p];
    if (pass.file_path_.empty()) {
      // The counter goes up before use: from 0, the first unnamed file gets number 1. The name
      // stays on the pass, so later saves write to the same file.
      pass.file_path_ = std::string(kPassFilePrefix) + " " + std::to_string(++next_layer_number_) +
                        kPassSourceDotExtension;
    }
    const std::string file = FilePartOf(pass.file_path_);
    std::string why;
    const std::string pass_folder = PassFolderPath(folder, pass.name_, &why);
    if (pass_folder.empty()) {
      failures.push_back(why + ": the pass is not written");
      // Leaving a record out is harmless here, as the recorded failure keeps the document from
      // being written.
      continue;
    }
    if (!IsCompositionName(file, &why)) {
      failures.push_back("pass \"" + pass.name_ + "\": file \"" + file + "\": " + why);
      continue;
    }
    // The result is not tested: the folder usually exists already, and one that could not be made
    // shows up as a failed write just below.
    fs::create_directory(pass_folder, error);
    const std::string source_path = (fs::path(pass_folder) / file).string();
    // What reaches the disk is source_, not the context's text, so an edit made through the
    // context must be copied to source_ before a save.
    if (!WriteFileInFolder(folder, source_path, pass.source_, &why)) {
      failures.push_back("\"" + ToDisplayText(source_path) + "\": " + why);
      continue;
    }
    Json::Value record(Json::objectValue);
    record["id"] = pass.id_;
    record["name"] = pass.name_;
    // The separator is a backslash on purpose of the format, and texture names below use the same
    // form: pass "Glow" with file "a.txt" is recorded as "Glow\a.txt".
    record["filename"] = pass.name_ + "\\" + file;
    Json::Value& inputs = record["inputs"] = Json::Value(Json::arrayValue);
    // Each slot gets an entry, even an unused one, because LoadComposition finds inputs by
    // position. An unused slot becomes a texture without a name, which the reader passes over.
    for (size_t k = 0; k < ShaderPass::kInputSlots; ++k) {
      Json::Value input(Json::objectValue);
      // A linked pass goes before a keymap, and a keymap before a texture, when a slot holds more
      // than one.
      if (const std::shared_ptr<ShaderPass>& source = pass.input_passes_[k]) {
        input["type"] = "pass";
        // The id is what LoadComposition links by; the name beside it is not read back.
        input["id"] = source->id_;
        input["name"] = source->name_;
      } else if (pass.keymap_inputs_[k]) {
        input["type"] = "keymap";
      } else {
        input["type"] = "texture";
        ShaderPassInput& slot = pass.inputs_[k];
        const std::string texture_file = FilePartOf(slot.file_name_);
        if (!slot.file_name_.empty() && IsCompositionName(texture_file)) {
          const std::string copy = (fs::path(pass_folder) / texture_file).string();
          if (CopyFileInFolder(folder, slot.file_name_, copy, &why)) {
            // The slot reads the copy from now on: a later rename moves the copy, and the original may go.
            slot.file_name_ = copy;
          } else {
            failures.push_back("texture \"" + ToDisplayText(slot.file_name_) + "\": " + why);
          }
          input["name"] = pass.name_ + "\\" + texture_file;
        }
      }
      inputs.append(input);
    }
    array.append(record);
  }

  // A document written without the records that failed would drop those passes when it is read again.
  if (failures.empty() && !target.empty()) {
    std::string why;
    if (!WriteFileInFolder(folder, target, Json::StyledWriter().write(root), &why)) {
      failures.push_back("\"" + ToDisplayText(target) + "\": " + why);
    }
  }
  if (!failures.empty()) return ReportWriteFailures(failures);
  // Reached only when nothing failed, so after a failed save the item keeps its unsaved mark.
  unsaved_ = false;
  if (controller_) controller_->item_unsaved_changed.emit(GetImageInfo(), false);
  return true;
}

// Logs each failure on its own line and shows them together in one message. It returns false in
// every case, so a caller can return its result directly.
bool ProceduralImageItem::ReportWriteFailures(const std::vector<std::string>& failures) {
  std::string message = "The composition was not saved:";
  for (const std::string& failure : failures) {
    qel::LogPrintf(1, "[ProceduralImageItem::WriteComposition] %s.", failure.c_str());
    message += "\n" + failure;
  }
  if (controller_) controller_->ShowMessage(message);
  return false;
}

bool ProceduralImageItem::SetCompositionInfo(const std::string& description, const std::string& author) {
  if (description == composition_description_ && author == composition_author_) return true;
  composition_description_ = description;
  composition_author_ = author;
  // Set before the save, so the item stays marked as unsaved if the save fails or is cancelled;
  // the new texts are kept either way.
  unsaved_ = true;
  return SaveComposition();
}

// Changes the current pass's name and description in its source text and its fields, saves, and
// after a rename removes the folder of the old name if nothing needs it. The result tells whether
// the save went through; an old folder that stays behind does not make it false.
bool ProceduralImageItem::SetShaderPassInfo(const std::string& description, const std::string& name) {
  // A shared copy keeps the pass alive to the end, even if a listener called during the save
  // changes the current pass.
  const std::shared_ptr<ShaderPass> pass = current_pass_;
  if (!pass) return false;
  const bool rename = name != pass->name_;
  const bool describe = description != pass->description_;
  std::string why;
  // Tested before anything is changed, so a refused name also leaves the description as it was.
  if (rename && !IsCompositionName(name, &why)) {
    qel::LogPrintf(1, "[ProceduralImageItem::SetShaderPassInfo] \"%s\" is refused: %s.", name.c_str(), why.c_str());
    if (controller_) controller_->ShowMessage("The pass name \"" + name + "\" is refused: " + why + ".");
    return false;
  }
  if (!rename && !describe) return true;
  if ((rename && pass->context_ && !pass->context_->SetNameLine(name)) ||
      (describe && pass->context_ && !pass->context_->SetDescriptionLine(description))) {
    qel::LogPrintf(1, "[ProceduralImageItem::SetShaderPassInfo] The text is too long for the pass source.");
    return false;
  }
  const std::string old_name = pass->name_;
  if (rename) pass->name_ = pass_name_ = name;
  if (describe) pass->description_ = pass_description_ = description;
  // The name and description are lines of the source text, so the edited text is taken over before
  // the save writes it.
  if (pass->context_) pass->source_ = pass->context_->GetSource();
  unsaved_ = true;
  const bool saved = SaveComposition();
  // Without a composition folder there is no old pass folder to look for.
  if (!rename || composition_folder_.empty()) return saved;

  // The old folder goes only once the new one is written, and only when nothing else lives in it.
  const fs::path old_folder = fs::path(composition_folder_) / old_name;
  std::error_code error;
  // After a first save into a newly picked folder, the old name never had a folder there, and the
  // work ends here.
  if (!fs::exists(fs::symlink_status(old_folder, error))) return saved;
  if (!saved) {
    why = "the pass was not saved under its new name";
  } else {
    for (const std::shared_ptr<ShaderPass>& other : passes_) {
      // Passes with the same name share a folder: with two passes called "Blur", renaming one to
      // "Glow" must leave "Blur" for the other.
      if (other != pass && other->name_ == old_name) why = "another pass still uses it";
    }
    // Only why is looked at afterwards: any text in it keeps the folder.
    if (why.empty()) IsRemovablePassFolder(composition_folder_, old_name, &why);
  }
  if (!why.empty()) {
    qel::LogPrintf(1, "[ProceduralImageItem::SetShaderPassInfo] The old folder \"%s\" is kept: %s.",
                   ToDisplayText(old_folder.string()).c_str(), why.c_str());
    return saved;
  }
  // The texture slots written by the save already point at copies in the new folder, so they no
  // longer read from this one. A removal that fails is only logged, since the composition is
  // already saved under the new name.
  fs::remove_all(old_folder, error);
  if (error) {
    qel::LogPrintf(1, "[ProceduralImageItem::SetShaderPassInfo] The old folder \"%s\" could not be removed: %s.",
                   ToDisplayText(old_folder.string()).c_str(), error.message().c_str());
  }
  return saved;
}

}  // namespace dravolith
