/*
 * Turns the raw arguments into a CommandLine and holds the small helpers that answer it: texts,
 * the version file and the first window size. Nothing here keeps state, so each function can be
 * called by itself.
 */
#include "Startup/CommandLine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dravolith {
namespace {

// A lone "-" counts as an option, and an empty argument does not, so the latter ends up among the
// files.
bool BeginsWithDash(const std::string& argument) { return !argument.empty() && argument[0] == '-'; }

std::string ToLowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The lower bound is applied last and wins: with a work area of 80 the side is still 100.
int32_t ClampSide(int32_t value, int32_t work) {
  if (work > 0) value = std::min(value, work);
  return std::max(value, 100);
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  const size_t count = arguments.size();
  // An option's value is accepted only when one follows that is no option itself.
  auto has_value = [&](size_t i) { return i + 1 < count && !BeginsWithDash(arguments[i + 1]); };
  for (size_t i = 1; i < count; ++i) {
    const std::string& argument = arguments[i];
    if (argument == "-h" || argument == "--help") {
      line.action = StartupAction::kShowUsage;
      return line;
    }
    if (argument == "-v" || argument == "--version") {
      line.action = StartupAction::kShowVersion;
      return line;
    }
    if (argument == "--write-version-to-file") {
      // Without a value the option is dropped and the walk goes on; the next argument is then read
      // in its own right.
      if (!has_value(i)) continue;
      line.action = StartupAction::kWriteVersionFile;
      line.version_file_path = arguments[i + 1];
      return line;
    }
    if (argument == "-gfx") {
      if (!has_value(i)) continue;
      // The increment consumes the value, so it is not taken for a file. An unknown name leaves
      // the interface as it was.
      const std::string name = ToLowerAscii(arguments[++i]);
      if (name == "opengl") line.graphics_api = 1;
      if (name == "d3d12") line.graphics_api = 0;
      if (name == "vulkan") line.graphics_api = 2;
      continue;
    }
    if (argument == "-newinstance") {
      line.new_instance = true;
      continue;
    }
    // This test must stay below the known options, which begin with a dash too. Files collected
    // before it are kept.
    if (BeginsWithDash(argument)) {
      line.ignored_option = argument;
      return line;
    }
    line.files.push_back(argument);
  }
  return line;
}

std::string GetProgramFileName(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string BuildUsageText(const std::string& program_file_name) {
  return "Usage  : " + program_file_name + " [options]\n" + "options:\n" +
         "  -h   |  --help                            Print this usage message\n" +
         "  -v   |  --version                         Print Dravolith version\n" + "\n";
}

std::string FormatVersionLine(int major, int minor, int build, int revision) {
  // Eight numbers of at most 11 characters, six dots, a space, the line end and the terminator
  // make 97, so the buffer cannot cut the line.
  char line[128];
  std::snprintf(line, sizeof(line), "%d.%d.%d.%d %02d.%02d.%02d.%02d\n", major, minor, build, revision, major, minor,
                build, revision);
  return line;
}

bool WriteVersionFile(const std::string& path, const std::string& line, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    *error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size();
  // Closing may change errno, so the write's reason is kept first.
  const int saved_errno = errno;
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here after a
  // write that seemed complete.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) *error = std::strerror(written ? errno : saved_errno);
  return written && closed;
}

WindowSize ComputeStartupWindowSize(float ui_scale, bool restore_size, const ConfigIntPair* stored, int32_t work_width,
                                    int32_t work_height) {
  // Only the width decides: a stored 1280 x 40 is restored with its height raised to 100.
  if (restore_size && stored && stored->first > 160) {
    return {ClampSide(stored->first, work_width), ClampSide(stored->second, work_height)};
  }
  // This size is not held to the work area. Fractions are dropped: a scale of 1.25 gives 1000 x
  // 993.
  return {static_cast<int32_t>(800 * ui_scale), static_cast<int32_t>(795 * ui_scale)};
}

}  // namespace dravolith
