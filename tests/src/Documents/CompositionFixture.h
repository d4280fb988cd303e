#pragma once
// A composition folder in a scratch folder, with a sentinel file beside it and one above it, and the ways
// the composition tests make items, passes and documents in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Composition/CompositionFolder.h"
#include "Composition/PassSource.h"
#include "Documents/ImageController.h"
#include "Documents/ProceduralImageItem.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"

namespace dravolith::test {

inline const char* const kCompositionGradient = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    fragColor = vec4(fragCoord / iResolution.xy, 0.0, 1.0);
}
)";

// A pass source whose block names the pass.
inline std::string NamedPassSource(const std::string& name) {
  return "imgprocstart\nname: \"" + name + "\";\nimgprocend\n" + kCompositionGradient;
}

// The messages the controller would show.
class MessageController : public ImageController {
 public:
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  std::vector<std::string> messages;
};

// Lines logged by a method, named by its "[Class::Method]".
inline int CountLogLines(const qel::test::LogRecorder& log, const std::string& method) {
  int count = 0;
  for (const auto& line : log.lines()) count += line.text.rfind("[" + method + "]", 0) == 0 ? 1 : 0;
  return count;
}

struct CompositionScratch {
  qel::test::ScratchDir scratch;
  std::string top = scratch.Path("top");
  std::string folder = top + "/comp";
  std::string path = folder + "/comp.vrlcompositor";

  CompositionScratch() {
    std::filesystem::create_directories(folder);
    scratch.WriteFile("top/beside.txt", std::string_view("beside"));
    scratch.WriteFile("above.txt", std::string_view("above"));
  }

  std::string Write(const std::string& relative, const std::string& text) const {
    return scratch.WriteFile("top/comp/" + relative, std::string_view(text));
  }
  std::string Read(const std::string& relative) const {
    std::ifstream in(folder + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Exists(const std::string& relative) const {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + relative, error));
  }
  // Every file outside the composition folder, with its size: what a case must leave as it was.
  std::vector<std::string> Outside() const {
    std::vector<std::string> files;
    for (auto it = std::filesystem::recursive_directory_iterator(scratch.Root()); it != decltype(it)(); ++it) {
      if (it->path() == folder) {
        it.disable_recursion_pending();
        continue;
      }
      std::error_code error;
      files.push_back(it->path().string() + " " + std::to_string(it->is_regular_file() ? it->file_size(error) : 0));
    }
    std::sort(files.begin(), files.end());
    return files;
  }
  bool SentinelsKept() const {
    std::ifstream beside(top + "/beside.txt"), above(scratch.Path("above.txt"));
    std::string a, b;
    beside >> a;
    above >> b;
    return a == "beside" && b == "above";
  }

  // A new composition item in the folder, saving on every change, with no passes.
  std::shared_ptr<ProceduralImageItem> NewItem(ImageController* controller = nullptr) const {
    auto item = std::make_shared<ProceduralImageItem>(controller, nullptr, false);
    item->composition_folder_ = folder;
    item->composition_path_ = path;
    item->composition_name_ = "comp";
    item->save_suppressed_ = false;
    return item;
  }
  // The composition file opened as the controller opens one.
  std::shared_ptr<ProceduralImageItem> Open(ImageController* controller = nullptr) const {
    return std::make_shared<ProceduralImageItem>(NewCompositionInfo{}, controller, path);
  }
};

// A pass never saved, named by its block.
inline std::shared_ptr<ShaderPass> AddNamedPass(ProceduralImageItem& item, const std::string& name) {
  std::shared_ptr<DravContext> context = ParseWrappedPassSource(name, "", NamedPassSource(name));
  EXPECT_TRUE(context) << name;
  return item.CompileShaderPass(std::move(context));
}

// A document around the records (JSON text of the array's members).
inline std::string CompositionDocument(const std::string& records, const std::string& header = "{}") {
  return "{\"object\": {\"tag\": \"dravolith-shader-composition\", \"version\": \"0.0.1\"}, \"header\": " + header +
         ", \"array\": [" + records + "]}";
}

// A pass record; inputs is the JSON text of its "inputs" member.
inline std::string PassRecord(const std::string& id, const std::string& name, const std::string& filename,
                              const std::string& inputs = "[]") {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"filename\": \"" + filename +
         "\", \"inputs\": " + inputs + "}";
}

}  // namespace dravolith::test
