#pragma once
// The texel under the pointer, read from the current item's bitmap as stored (before any display
// processing) and turned into the values the status bar's colour view shows. ImageController::ProbePixel
// runs it on every pointer move over the image.
#include <array>
#include <cstdint>

namespace qel {
class AbstractTexelValue;
class ImageSurface;
}  // namespace qel

namespace dravolith {

class ImageItem;

// Which channels a probed texel has, as the pixel-format table's channel bits.
enum : int32_t {
  kProbeChannelAlpha = 2,
  kProbeChannelRed = 4,
  kProbeChannelGreen = 8,
  kProbeChannelBlue = 16,
};

// The representations the colour view may offer for the probed values, as bits.
enum : int32_t {
  kPixelModeFraction = 1,
  kPixelModeHexadecimal = 2,
  kPixelModeInteger = 4,
};

// Which of the controller's value signals carries a texel.
enum class ProbeSignal : int32_t { kNone, kUnorm, kFloat, kUint };

// One texel's values as the controller's value signals carry them: floats for the unorm and float
// signals, ints for the uint signal.
struct ProbeValues {
  ProbeSignal signal = ProbeSignal::kNone;
  std::array<float, 4> fractions = {0.0f, 0.0f, 0.0f, 0.0f};  // r, g, b, a
  std::array<int32_t, 4> integers = {0, 0, 0, 0};
  int32_t channels = 0;
  int32_t modes = 0;
  int32_t maximum = 1;
};

// The values of a texel-value record by its kind; kNone for kinds the colour view does not show.
ProbeValues ComputeProbeValues(const qel::AbstractTexelValue& value);

// Displayed coordinates (x, y) of an item in orientation 1 to 4 mapped to the unrotated level of width w
// and height h. Any other orientation leaves them as they are.
std::array<int32_t, 2> MapToUnrotatedLevel(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h);

// The surface the canvas shows of the item: the level of a 2D texture, the slice of a volume in the volume
// view, the face of a cube map shown one face at a time. Null for every other texture class or view, and
// for an item without a bitmap.
const qel::ImageSurface* FindProbedSurface(ImageItem& item);

}  // namespace dravolith
