#pragma once
// The toolkit started once per process for tests and benchmarks, with message boxes answered at once
// (their fallback answer) instead of shown, unless a test scripts its own. Uses only library headers,
// so benchmarks can include it too.
#include <cstdint>
#include <string>

#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/MessageBox.h"
#include "QelPlatform/Window.h"

namespace qel::test {

// Message boxes answered at once with their fallback answer: a test must never wait for a dialog that
// nobody will close (a window that cannot be made on a loaded server says so in one).
inline void AnswerMessageBoxesAtOnce() {
  platform::SetMessageBoxHandlerForTesting([](const std::string&, const std::string&, uint32_t style) {
    return platform::GetMessageBoxFallbackAnswer(style);
  });
}

// The windowing layer alone, for tests of the platform layer.
inline bool StartWindowing() {
  static const bool started = [] {
    if (!platform::InitializeWindowing()) return false;
    AnswerMessageBoxesAtOnce();
    return true;
  }();
  return started;
}

// Core and graphics globals, then the windowing layer.
inline bool StartToolkit() {
  static const bool started = [] {
    InitializeCore();
    InitializeGraphics();
    return StartWindowing();
  }();
  return started;
}

}  // namespace qel::test
