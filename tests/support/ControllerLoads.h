// Waiting for a controller's loads from a test's thread.
#pragma once

#include <memory>

#include "Documents/ImageController.h"
#include "support/WindowThreadHarness.h"

namespace dravolith::test {

// Waits until no load of the controller runs (the controller lives on the harness's window thread).
inline bool WaitUntilLoaded(qel::test::WindowThreadHarness& harness, const std::unique_ptr<ImageController>& controller) {
  return qel::test::WaitFor(
      [&] {
        bool busy = true;
        harness.Call([&] { busy = controller->IsLoadingFiles(); });
        return !busy;
      },
      120000);
}

}  // namespace dravolith::test
