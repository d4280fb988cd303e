/*
 * Makes a uniquely named directory on construction and deletes its whole tree on destruction.
 * Files are written by names relative to it, with the typed WriteFile forms passing through the
 * one that takes a pointer and a size, while the static readers take a full path such as WriteFile
 * returns.
 */
#pragma once
// A private temporary folder for one test, removed with everything in it when the test ends.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <stdlib.h>

namespace qel::test {

class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "drav-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real name only after
    // the call; on failure path_ stays empty and the destructor removes nothing.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Root() const { return path_; }
  std::string Path(std::string_view name) const { return (path_ / name).string(); }

  std::string WriteFile(std::string_view name, const void* data, size_t size) const {
    std::string p = Path(name);
    // ofstream creates files but not folders, so a name like "a/b.bin" needs "a" made first.
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    return p;
  }
  std::string WriteFile(std::string_view name, const std::vector<uint8_t>& bytes) const {
    return WriteFile(name, bytes.data(), bytes.size());
  }
  std::string WriteFile(std::string_view name, std::string_view text) const {
    return WriteFile(name, text.data(), text.size());
  }
  static std::vector<uint8_t> ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  static std::string ReadText(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qel::test
