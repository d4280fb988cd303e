#pragma once
// Provisional: the process log front end. Replaced by the full log devices and redirector.
namespace qel {
// Severities select the console colour; 0 is the common error severity.
void LogPrintf(int severity, const char* format, ...) __attribute__((format(printf, 2, 3)));
}  // namespace qel
