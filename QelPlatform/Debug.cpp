#include "QelPlatform/Debug.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace qel::platform {
namespace {

std::atomic<bool> debug_output_enabled{true};

}  // namespace

void SetDebugOutputEnabled(bool enabled) { debug_output_enabled.store(enabled, std::memory_order_relaxed); }

void OutputDebugString(const char* text) {
  if (!text || !debug_output_enabled.load(std::memory_order_relaxed)) return;
  size_t left = strlen(text);
  // One write keeps a line whole against other threads; the loop only finishes a short write.
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

std::string ConsoleColorEscape(int attribute) {
  if ((attribute & 0xFF) == 0x07) return "\x1b[0m";
  // Windows bits are blue 1, green 2, red 4, intensity 8; ANSI colour numbers are red 1, green 2, blue 4.
  auto ansi = [](int bits) { return ((bits & 4) ? 1 : 0) | (bits & 2) | ((bits & 1) ? 4 : 0); };
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x0F;
  std::string text = "\x1b[0;";
  text += std::to_string(((foreground & 8) ? 90 : 30) + ansi(foreground));
  // Black is the Windows console's own background, so it stays the terminal's default background here.
  if (background != 0) text += ';' + std::to_string(((background & 8) ? 100 : 40) + ansi(background));
  text += 'm';
  return text;
}

void SetConsoleColor(int attribute) {
  if (!isatty(STDOUT_FILENO)) return;
  std::string escape = ConsoleColorEscape(attribute);
  // Through stdio: the console device prints its lines with printf, and the colour must stay in order with them.
  fputs(escape.c_str(), stdout);
}

}  // namespace qel::platform
