/*
 * Formats an error into one line of any length and passes it to OutputDebugString.
 */
#include "QelPlatform/Internal/PlatformLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "QelPlatform/Debug.h"

namespace qel::platform {

void LogPlatformError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length >= 0) {
    std::string line(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(line.data(), line.size(), format, again);
    // Replaces the terminator vsnprintf wrote: "ab\0" becomes "ab\n".
    line.back() = '\n';
    OutputDebugString(line.c_str());
  }
  va_end(again);
}

}  // namespace qel::platform
