#pragma once
// Debugger output and console colours.
#include <string>

namespace qel::platform {

// Writes text unchanged to stderr in one write, so lines from different threads do not interleave.
void OutputDebugString(const char* text);
// Off, the output drops what it is given: a fuzz target, whose inputs are mostly refused and logged, stays quiet.
void SetDebugOutputEnabled(bool enabled);
// Selects a Windows console attribute (foreground bits 0-3, background 4-7) on stdout when it is a terminal.
void SetConsoleColor(int attribute);
// The ANSI escape sequence for a Windows console attribute; 0x07 gives the reset sequence.
std::string ConsoleColorEscape(int attribute);

}  // namespace qel::platform
