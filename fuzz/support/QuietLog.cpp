// Linked into every fuzz target: the project's log stays quiet. Most inputs are refused and each refusal is
// logged, so a target would write thousands of lines a second and bury the fuzzer's own report; a failing input
// is run again by hand to see what the code said.
#include "QelCore/OutputDevice.h"
#include "QelPlatform/Debug.h"

namespace {

// After the core globals: the counter included with the header builds them before this file's statics.
[[maybe_unused]] const bool quiet_log = [] {
  qel::LogOutputRedirector& redirector = qel::GetLogOutputRedirector();
  redirector.RemoveOutputDevice(&qel::GetVisualOutputConsole());
  redirector.RemoveOutputDevice(&qel::GetPrintfOutputConsole());
  redirector.RemoveOutputDevice(&qel::GetLogFileOutput());
  qel::platform::SetDebugOutputEnabled(false);
  return true;
}();

}  // namespace
