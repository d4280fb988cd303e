#pragma once
// The controller's side of the view export: the request the export dialog stores and the event through
// which it reaches the window thread that made the controller.
#include <memory>
#include <mutex>

#include "Documents/ImageController.h"

namespace qel {
class Win32ThreadEvent;
}

namespace dravolith {

struct ImageController::ExportChannel {
  ~ExportChannel();
  mutable std::mutex mutex;
  ExportSettings settings;
  qel::Win32ThreadEvent* event = nullptr;
};

}  // namespace dravolith
