#include "QelCore/OutputDevice.h"

#include <cstdarg>
#include <cstdio>

namespace qel {
void LogPrintf(int severity, const char* format, ...) {
  if (!format) return;
  va_list args;
  va_start(args, format);
  std::fputs("Qel: ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputs("\r\n", stderr);
  va_end(args);
}
}  // namespace qel
