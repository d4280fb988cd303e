#pragma once
// What the window benchmarks share: the process's resident memory, and closing a child window thread
// opened from a harness window and waiting until it has ended.
#include <fstream>
#include <string>

#include "Qel/Windows/ChildWindowLauncher.h"
#include "support/WindowThreadHarness.h"

namespace qel::bench {

// Resident set size of the process, in KiB.
inline double ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6));
  }
  return 0;
}

inline void CloseChild(test::WindowThreadHarness& parent, ChildWindowLauncher& launcher) {
  parent.Call([&] { launcher.Close(); });
  test::WaitFor([&] {
    bool running = true;
    parent.Call([&] { running = launcher.IsRunning(); });
    return !running;
  });
}

}  // namespace qel::bench
