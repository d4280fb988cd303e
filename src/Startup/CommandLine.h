#pragma once
// The command line of the viewer and the answers that end the process before any window or settings file:
// the usage text, the version line and the version file. Arguments are bytes: paths are kept exactly as
// given and converted only where they are shown.
#include <cstdint>
#include <string>
#include <vector>

#include "Settings/ConfigJson.h"

namespace dravolith {

enum class StartupAction {
  kRun = 0,
  kShowUsage = 1,
  kShowVersion = 2,
  kWriteVersionFile = 3,
};

struct CommandLine {
  StartupAction action = StartupAction::kRun;
  int graphics_api = 1;  // 0 Direct3D 12, 1 OpenGL, 2 Vulkan
  bool new_instance = false;
  std::vector<std::string> files;
  std::string version_file_path;
  // The option that ended the parsing (it and everything after it are ignored); empty when none did.
  std::string ignored_option;
};

// arguments[0] is the program path. The walk stops at the first option that ends the process, and at
// any other argument beginning with "-" that is no option of ours.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The part after the last "/" or "\", whichever comes later; the whole path without either.
std::string GetProgramFileName(const std::string& path);
std::string BuildUsageText(const std::string& program_file_name);
// "1.4.0.7 01.04.00.07" and a line end.
std::string FormatVersionLine(int major, int minor, int build, int revision);
// Writes the text as the whole file; false with the reason in *error when it cannot be written completely.
bool WriteVersionFile(const std::string& path, const std::string& line, std::string* error);

struct WindowSize {
  int32_t width = 0;
  int32_t height = 0;
};

// The main window's first size: 800 x 795 times the interface scale, or the stored size when restoring is
// on and the stored width is above 160. A stored size is kept inside [100, work area] on each side (a work
// area side of 0 or less sets no upper bound).
WindowSize ComputeStartupWindowSize(float ui_scale, bool restore_size, const ConfigIntPair* stored, int32_t work_width,
                                    int32_t work_height);

}  // namespace dravolith
