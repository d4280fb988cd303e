#pragma once
// The texel under the pointer, read as stored (before any display processing) and turned into the values
// the status bar's colour view shows. ImageController::ProbePixel runs it on every pointer move over the
// image. It reads the item's bitmap, or, once the bitmap has let go of its pixels after the upload, the
// device texture that holds them, a small tile at a time.
#include <array>
#include <cstdint>

#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Bitmap/TexelValues.h"

namespace qel {
class AbstractTexelValue;
class BaseTexture;
class IOpenGLBaseTexture;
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

// The surface the canvas shows of the item, with its level and element (the slice or face): the level of
// a 2D texture, the slice of a volume in the volume view, the face of a cube map shown one face at a time.
// A null surface for every other texture class or view, and for an item without a bitmap. The surface
// holds no data once the bitmap let go of its pixels; its sizes stay.
struct ProbedSurface {
  const qel::ImageSurface* surface = nullptr;
  int32_t level = 0;
  int32_t element = 0;
};
ProbedSurface FindProbedSurface(ImageItem& item);

// Texels of device textures, read back a tile at a time and kept for the next pointer moves, which mostly
// stay in the same tile: a move then costs no read from the device. A few tiles are kept, the least
// recently used one is read over.
class DeviceTexelCache {
 public:
  // Tiles are this many texels square (rounded up to whole blocks), aligned to their size.
  static constexpr int32_t kTileSide = 64;
  static constexpr int32_t kTileCount = 4;

  // The values of texel (x, y) of the level and element of the texture whose pixels live on the device;
  // empty when the device cannot give them.
  qel::TexelValueList Read(const qel::BaseTexture& texture, int32_t level, int32_t element, int32_t x, int32_t y);
  // Forgets every tile (the next read goes to the device).
  void Clear();
  // Device reads so far, for tests and benchmarks.
  int64_t GetReadCount() const { return reads_; }

 private:
  struct Tile {
    int32_t resource = -1;  // the texture resource's index; -1: empty
    const qel::IOpenGLBaseTexture* device = nullptr;
    int32_t level = 0, element = 0, x = 0, y = 0;
    uint64_t used = 0;
    qel::ImageSurface texels;
  };

  std::array<Tile, kTileCount> tiles_;
  uint64_t clock_ = 0;
  int64_t reads_ = 0;
};

}  // namespace dravolith
