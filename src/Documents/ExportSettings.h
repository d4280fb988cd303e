#pragma once
// The export request the export dialog writes on its own thread and the main window thread reads when it
// handles the controller's export event.
#include <cstdint>
#include <string>

namespace dravolith {

struct ExportSettings {
  uint8_t interlace = 0;  // PNG interlacing
  int32_t quality = 0;    // 0 Best, 1 High, 2 Medium, 3 Low
  std::string path;       // UTF-8
  int32_t container = 0;  // 0 PNG, 1 JPEG
};

}  // namespace dravolith
