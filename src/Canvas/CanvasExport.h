#pragma once
// The view export: the picture of view 1, read back from its target as 8-bit RGBA at the item's mip
// size (the drawable size for the cube cross and the 3D cube) and handed to the image writer.
#include <cstdint>
#include <string>
#include <vector>

#include "Documents/ExportSettings.h"
#include "QelPlatform/WicImageWriter.h"

namespace qel {
class GraphicsEngine;
class IOpenGLBaseTexture;
}  // namespace qel

namespace dravolith {

inline constexpr const char* kNothingToExportMessage = "nothing to export yet";

struct ViewExportResult {
  bool ok = false;
  std::string path;
  std::string reason;  // empty on success
  int32_t width = 0;
  int32_t height = 0;
};

// The writer's quality for a quality index: 1.0, 0.85, 0.45 and 0.1 for 0 to 3, 0.9 for any other.
float ExportQuality(int32_t index);
// The writer's options for a request; false for a container that names no export format.
bool MakeExportWriteOptions(const ExportSettings& settings, qel::platform::WICWriteOptions* options);
// The popup's text for a failed export.
std::string ExportFailureMessage(const ViewExportResult& result);

// Reads the region (0, 0, w, h) of level 0 of the target as 8-bit RGBA, the picture's top row first;
// values outside 0 to 1 are clamped. Needs no more memory than the picture's 8-bit rows (plus a band of
// rows in the target's own format on Vulkan). False, with the reason, when it cannot.
bool ReadViewPicture(qel::GraphicsEngine& engine, qel::IOpenGLBaseTexture& target, int32_t w, int32_t h,
                     std::vector<uint8_t>* rows, std::string* reason);

}  // namespace dravolith
