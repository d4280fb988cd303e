// Arbitrary bytes as the settings file: Load never crashes, a damaged file goes aside whole (the file is
// either as it was or gone), and the document the store would write is always a JSON object holding the
// registered settings and nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <json/reader.h>

#include "Settings/DravolithConfig.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const std::string& Folder() {
  // Never destroyed, so that the exit handler below can still name it.
  static const std::string& folder = *new std::string([] {
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-fuzz-settings-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(Folder(), ec);
    });
    return pattern;
  }());
  return folder;
}

// Sections and keys of a document, to hold the loaded store's against one that loaded nothing.
std::string Shape(const std::string& text) {
  Json::Value root;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  Check(reader->parse(text.data(), text.data() + text.size(), &root, &errors) && root.isObject());
  std::string shape;
  for (const std::string& section : root.getMemberNames()) {
    Check(root[section].isObject());
    for (const std::string& key : root[section].getMemberNames()) shape += section + "/" + key + "\n";
  }
  return shape;
}

const std::string& RegisteredShape() {
  static const std::string shape = [] {
    dravolith::ConfigJson store;
    dravolith::RegisterApplicationSettings(&store);
    return Shape(store.GetDocumentText());
  }();
  return shape;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = Folder();
  const std::string path = folder + "/dravolith.json";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  dravolith::ConfigJson store;
  store.SetFilePath(path);
  dravolith::RegisterApplicationSettings(&store);
  store.Load();

  std::error_code ec;
  if (std::filesystem::exists(path, ec)) {
    std::ifstream in(path, std::ios::binary);
    Check(std::string(std::istreambuf_iterator<char>(in), {}) == bytes);
  }
  const std::string shape = Shape(store.GetDocumentText());
  Check(!shape.empty() && shape == RegisteredShape());

  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) std::filesystem::remove(entry.path(), ec);
  return 0;
}
