// Arbitrary bytes as a composition document in a scratch folder that holds two pass sources: opening it
// never crashes, and nothing is written outside the folder (a sentinel beside it stays as it was).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Composition/CompositionFolder.h"
#include "Documents/ProceduralImageItem.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Scratch {
  fs::path top, folder, sentinel;
  Scratch() {
    char name[] = "/tmp/drav-fuzz-composition-XXXXXX";
    Check(mkdtemp(name) != nullptr);
    top = name;
    folder = top / "F";
    sentinel = top / "sentinel";
    Write(sentinel, "keep");
    Write(folder / "A" / "a.dvw", dravolith::kTestPassSource);
    Write(folder / "B" / "b.dvw", dravolith::kTestPassSource);
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(top, error);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  const fs::path document = scratch.folder / (std::string("c") + dravolith::kCompositionDotExtension);
  Write(document, std::string(reinterpret_cast<const char*>(data), size));
  {
    auto item = std::make_shared<dravolith::ProceduralImageItem>(dravolith::NewCompositionInfo{}, nullptr,
                                                                  document.string());
  }
  std::ifstream sentinel(scratch.sentinel);
  std::string text;
  std::getline(sentinel, text);
  Check(text == "keep");
  // Only F and the sentinel live in the scratch folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.top)) ++entries;
  Check(entries == 2);
  return 0;
}
