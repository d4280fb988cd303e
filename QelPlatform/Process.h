#pragma once
// Starting programs with an argument vector (never through a shell), at normal priority, inheriting only
// stdin, stdout and stderr. A program that cannot be started answers false with errno telling why.
#include <string>
#include <vector>

namespace qel::platform {

// Runs argv[0] (searched in PATH) with argv; with wait, blocks until it ends and stores its exit code
// (128 + signal when killed). False when it cannot be started.
bool SpawnProcess(const std::vector<std::string>& argv, bool wait, int* exit_code);
// Runs argv, collects its stdout and waits for it; false when it cannot be started.
bool SpawnProcessCaptureOutput(const std::vector<std::string>& argv, std::string* output, int* exit_code);
// Opens a document, folder or URL with the desktop's handler (xdg-open); false when that cannot be started.
bool OpenDocument(const std::string& path);
// Ends the process with code once C's buffered output is written: no exit handlers, static destructors or
// library finalisers run. Only for a process that has nothing left to save or tidy.
[[noreturn]] void EndProcessNow(int code);

}  // namespace qel::platform
