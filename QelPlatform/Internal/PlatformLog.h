#pragma once
// Failure reports of the platform layer: one line on stderr, starting with the function in square brackets.

namespace qel::platform {

// Formats like printf and writes the line with a trailing newline.
void LogPlatformError(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace qel::platform
