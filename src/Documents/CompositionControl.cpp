// The image controller's compositions: opening a composition file and making a new composition.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <json/json.h>

#include "Common/PathText.h"
#include "Composition/CompositionFolder.h"
#include "Documents/ImageController.h"
#include "Documents/ProceduralImageItem.h"
#include "QelCore/OutputDevice.h"

namespace dravolith {

// Returns null, with only a log entry, when the file cannot be read as a composition; telling the
// user is left to the caller.
std::shared_ptr<ProceduralImageItem> ImageController::OpenComposition(const std::string& path, ShaderPassTarget) {
  Json::Value root;
  if (const std::string why = ReadCompositionDocument(path, &root); !why.empty()) {
    qel::LogPrintf(1, "[ImageController::OpenComposition] \"%s\": %s.", ToDisplayText(path).c_str(), why.c_str());
    return nullptr;
  }
  NewCompositionInfo info;
  // The header is optional: without it the name, description and author keep their defaults.
  if (const Json::Value* header = JsonMember(root, "header")) {
    info.name = JsonText(*header, "name");
    info.description = JsonText(*header, "description");
    info.author = JsonText(*header, "author");
  }
  // Taken from where the file lies now, not from anything stored in it.
  info.folder = std::filesystem::path(path).parent_path().string();
  auto item = std::make_shared<ProceduralImageItem>(info, this, path);
  // A composition whose passes all failed keeps its file as it is: the test pass would be saved over it.
  const Json::Value* array = JsonMember(root, "array");
  // An "array" of three passes that all fail also gives a count of 0, but it is not empty, so no
  // test pass is added; a missing or empty one gets it.
  if (item->GetShaderPassCount() == 0 && (!array || array->empty())) {
    CompileShaderSource(item, kTestPassName, kTestPassSource, kTestPassPath, ShaderPassTarget::AddToItem);
  }
  return item;
}

bool ImageController::AddCompositionRequest(ImageLoadRequest& request) {
  std::shared_ptr<ProceduralImageItem> item =
      OpenComposition(request.path, static_cast<ShaderPassTarget>(request.sub_kind));
  if (!item) {
    // Only a failed open is recorded here; when ShowNewItem refuses the item, this function
    // returns false without adding an entry.
    unshown_failures_.push_back({request.path, "it is not a composition"});
    return false;
  }
  if (!ShowNewItem(item, true)) return false;
  item->unsaved_ = false;
  return true;
}

bool ImageController::CreateComposition(const NewCompositionInfo& info) {
  std::string why;
  std::error_code error;
  // The first check that fails fills why, and an empty why means go ahead. The name comes first
  // because the last check builds a path from it: folder "work" and name "glow" look for
  // "work/glow/glow" plus the extension.
  if (!IsCompositionName(info.name, &why)) {
    why = "the name \"" + info.name + "\" is refused: " + why;
  } else if (info.folder.empty() || !std::filesystem::is_directory(info.folder, error)) {
    why = "the folder \"" + ToDisplayText(info.folder) + "\" does not exist";
  } else if (std::filesystem::exists(std::filesystem::path(info.folder) / info.name / (info.name + kCompositionDotExtension),
                                     error)) {
    // A new composition would be written over it.
    why = "\"" + info.name + "\" already holds a composition";
  }
  if (!why.empty()) {
    qel::LogPrintf(1, "[ImageController::CreateComposition] %s.", why.c_str());
    ShowMessage("The composition was not created: " + why + ".");
    return false;
  }
  auto item = std::make_shared<ProceduralImageItem>(info, this, std::string());
  if (item->GetShaderPassCount() == 0 && info.empty_composition != 1) {
    CompileShaderSource(item, kTestPassName, kTestPassSource, kTestPassPath, ShaderPassTarget::AddToItem);
  }
  if (!ShowNewItem(item, true, false)) return false;
  // Set after showing, the reverse of an opened composition: no source name, and counted as
  // unsaved.
  item->source_name_.clear();
  item->unsaved_ = true;
  return true;
}

}  // namespace dravolith
