// Arbitrary command lines and input files for the conversion tool, run in a scratch folder with the output
// folder fixed inside it: the tool never crashes, and nothing is written outside the scratch folder (a
// sentinel beside it stays as it was).
//
// Bytes: the first picks the input file's extension; then argument lines up to a NUL byte; the rest is
// the input file. Lines holding a folder separator or ".." are dropped, so that only the fixed output
// folder and the input name point anywhere (other names are only read, from the working folder); so are
// lines with five digits in a row (huge sizes only cost time). The tool's own output folder option goes
// first, so that a second one is a usage error.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Conversion/ConversionTool.h"

namespace {

namespace fs = std::filesystem;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

struct Scratch {
  fs::path top, work, out, sentinel;
  Scratch() {
    char name[] = "/tmp/drav-fuzz-convert-XXXXXX";
    Check(mkdtemp(name) != nullptr);
    top = name;
    work = top / "work";
    out = work / "out";
    sentinel = top / "sentinel";
    fs::create_directories(out);
    std::ofstream(sentinel) << "keep";
  }
  ~Scratch() {
    std::error_code error;
    fs::remove_all(top, error);
  }
};

bool Kept(const std::string& line) {
  if (line.find_first_of("/\\") != std::string::npos || line.find("..") != std::string::npos) return false;
  int digits = 0;
  for (char c : line) {
    digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
    if (digits >= 5) return false;
  }
  return line.size() <= 256;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Scratch scratch;
  static const char* kExtensions[] = {"dds", "tga", "png", "bmp", "jpg", "tif", "hdr", "txt"};
  if (size == 0 || size > 256 * 1024) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const size_t end = std::min(bytes.find('\0'), bytes.size());
  const fs::path input = scratch.work / (std::string("in.") + kExtensions[data[0] % 8]);
  {
    std::ofstream file(input, std::ios::binary | std::ios::trunc);
    if (end < bytes.size()) file << bytes.substr(end + 1);
  }
  std::vector<std::string> arguments = {"dravolith-convert", "-o", scratch.out.string()};
  size_t from = 0;
  while (from < end) {
    const size_t stop = std::min(bytes.find('\n', from), end);
    const std::string line = bytes.substr(from, stop - from);
    if (Kept(line)) arguments.push_back(line);
    from = stop + 1;
  }
  arguments.push_back(input.string());

  std::string transcript;
  dravolith::ConversionOutput output(&transcript);
  dravolith::ConversionImageSlot slot;
  dravolith::RunConversionTool(arguments, &slot, output);

  std::ifstream sentinel(scratch.sentinel);
  std::string text;
  std::getline(sentinel, text);
  Check(text == "keep");
  // Only the work folder and the sentinel live in the scratch folder, and the work folder holds only the
  // input and the output folder.
  for (const auto& entry : fs::directory_iterator(scratch.top))
    Check(entry.path() == scratch.work || entry.path() == scratch.sentinel);
  for (const auto& entry : fs::directory_iterator(scratch.work))
    Check(entry.path() == scratch.out || entry.path() == input);
  std::error_code error;
  fs::remove(input, error);
  for (const auto& entry : fs::directory_iterator(scratch.out)) fs::remove_all(entry.path(), error);
  return 0;
}
