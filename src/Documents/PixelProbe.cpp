/*
 * Answers one pointer move by finding the texel under it and firing the controller signals that
 * carry its position and values. ProbePixel picks the item or its current layer, asks
 * FindProbedSurface for the surface on show and maps the pointer back with MapToUnrotatedLevel.
 * The texel then comes from the bitmap, or from DeviceTexelCache when the bitmap has no data.
 * ComputeProbeValues turns it into a ProbeValues, whose signal field selects which value signal
 * fires. The cache is the one state kept between moves, and it is made on first need.
 */
#include "Documents/PixelProbe.h"

#include <algorithm>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/TexelValues.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {
namespace {

// The bits add up to 4 + 8 + 16 = 28, and alpha's 2 makes 30 for kRGBA.
constexpr int32_t kRGB = kProbeChannelRed | kProbeChannelGreen | kProbeChannelBlue;
constexpr int32_t kRGBA = kRGB | kProbeChannelAlpha;
constexpr int32_t kAllModes = kPixelModeFraction | kPixelModeHexadecimal | kPixelModeInteger;

// Gives the stored number unscaled, so an 8-bit channel reads 0 to 255. A channel the texel lacks
// reads 0, which lets callers ask for any index from 0 up.
float Channel(const qel::AbstractTexelValue& value, int32_t index) {
  if (index >= value.GetChannelCount()) return 0.0f;
  const qel::TexelChannel& channel = value.GetChannel(index);
  // Most probed texels are 8-bit: read without the call, the same value.
  if (channel.type == qel::TexelValueType::kUnsigned8) return static_cast<float>(channel.value.u8);
  return static_cast<float>(channel.GetValue());
}

// Integer channels as fractions of their full value, in single precision.
ProbeValues Unorm(float r, float g, float b, float a, int32_t channels, float full, int32_t maximum) {
  ProbeValues values;
  values.signal = ProbeSignal::kUnorm;
  // A channel that must read as opaque is passed as full itself: 255 / 255 is 1, while a stored
  // 128 gives about 0.502.
  values.fractions = {r / full, g / full, b / full, a / full};
  values.channels = channels;
  values.modes = kAllModes;
  values.maximum = maximum;
  return values;
}

// Float texels are passed on undivided, so values below 0 or above 1 survive. Channels from count
// up stay 0, and count may be at most 4, the size of fractions.
ProbeValues Float(const qel::AbstractTexelValue& value, int32_t count, int32_t channels) {
  ProbeValues values;
  values.signal = ProbeSignal::kFloat;
  for (int32_t i = 0; i < count; ++i) values.fractions[static_cast<size_t>(i)] = Channel(value, i);
  values.channels = channels;
  values.modes = kPixelModeFraction;
  return values;
}

}  // namespace

ProbeValues ComputeProbeValues(const qel::AbstractTexelValue& value) {
  const auto c = [&value](int32_t index) { return Channel(value, index); };
  switch (value.GetKind()) {
    case qel::kTexelValueRGBA8: return Unorm(c(0), c(1), c(2), c(3), kRGBA, 255.0f, 1);
    case qel::kTexelValueRGB8: return Unorm(c(0), c(1), c(2), 0.0f, kRGB, 255.0f, 1);
    // A red-only texel still reports all three colour bits, with green and blue at 0, unlike the
    // R16F case, which reports red alone.
    case qel::kTexelValueR8: return Unorm(c(0), 0.0f, 0.0f, 0.0f, kRGB, 255.0f, 1);
    case qel::kTexelValueA8: return Unorm(0.0f, 0.0f, 0.0f, c(0), kRGBA, 255.0f, 1);
    // Luminance is grey: the same value in each colour channel, fully opaque.
    case qel::kTexelValueL8: return Unorm(c(0), c(0), c(0), 255.0f, kRGB, 255.0f, 1);
    // Alpha is given as 65535 to come out as 1 after the division, but its bit is not among the
    // channels.
    case qel::kTexelValueL16: return Unorm(c(0), c(0), c(0), 65535.0f, kRGB, 65535.0f, 65535);
    case qel::kTexelValueR16F: return Float(value, 1, kProbeChannelRed);
    case qel::kTexelValueRG16F: return Float(value, 2, kProbeChannelRed | kProbeChannelGreen);
    case qel::kTexelValueRGB16F:
    case qel::kTexelValueRGB32F: return Float(value, 3, kRGB);
    case qel::kTexelValueRGBA16F:
    case qel::kTexelValueRGBA32F: return Float(value, 4, kRGBA);
    case qel::kTexelValueRGBA16UI: {
      ProbeValues values;
      values.signal = ProbeSignal::kUint;
      // The values pass through float on the way. A float holds every integer up to 65535 exactly,
      // so the cast gives back the stored number.
      for (int32_t i = 0; i < 4; ++i) values.integers[static_cast<size_t>(i)] = static_cast<int32_t>(c(i));
      values.channels = kRGBA;
      values.modes = kAllModes;
      values.maximum = 65535;
      return values;
    }
    default: return {};
  }
}

// w and h are the sizes before rotation. For a level 4 wide and 3 high in orientation 2, the
// display is 3 wide and 4 high: (0, 0) maps to (3, 0) and (2, 3) to (0, 2). Positions are not
// checked here, so the caller tests them against the displayed size first.
std::array<int32_t, 2> MapToUnrotatedLevel(int32_t orientation, int32_t x, int32_t y, int32_t w, int32_t h) {
  switch (orientation) {
    case 2: return {w - 1 - y, x};
    case 3: return {y, h - 1 - x};
    case 4: return {w - 1 - x, h - 1 - y};
    default: return {x, y};
  }
}

ProbedSurface FindProbedSurface(ImageItem& item) {
  const qel::BaseTexture* texture = item.PeekTexture();
  if (!texture) return {};
  const qel::ImageInterface* image = texture->GetImage();
  if (!image) return {};
  // The exact class decides, as it decides the item's class.
  const qel::ObjectTypeInfo* type = &texture->GetTypeInfo();
  const int32_t level = item.GetMipLevel();
  if (type == &qel::Texture2D::kTypeInfo) return {&image->GetSurface(0, level), level, 0};
  if ((type == &qel::TextureVolume::kTypeInfo && item.GetViewMode() == kViewModeVolume) ||
      (type == &qel::TextureCube::kTypeInfo && item.GetViewMode() == kViewModeCubeFace)) {
    const int32_t element = item.GetLayerIndex();
    return {&image->GetSurface(element, level), level, element};
  }
  return {};
}

qel::TexelValueList DeviceTexelCache::Read(const qel::BaseTexture& texture, int32_t level, int32_t element, int32_t x,
                                           int32_t y) {
  qel::IOpenGLBaseTexture* device = texture.GetPixelHolder().Get();
  if (!device || x < 0 || y < 0) return {};
  const qel::PixelFormatInfo& info = qel::GetPixelFormatInfo(device->GetPixelFormat());
  // At least 1, because the block sizes are divisors below.
  const int32_t bw = std::max(info.block_width, 1);
  const int32_t bh = std::max(info.block_height, 1);
  // Rounds up to whole blocks: a block width of 4 keeps 64, a width of 5 gives 68 / 5 * 5 = 65.
  const int32_t side_x = (kTileSide + bw - 1) / bw * bw;
  const int32_t side_y = (kTileSide + bh - 1) / bh * bh;
  const int32_t tile_x = x / side_x * side_x;
  const int32_t tile_y = y / side_y * side_y;
  const int32_t resource = texture.GetResourceIndex();
  Tile* found = nullptr;
  for (Tile& tile : tiles_) {
    // The key says nothing about content: pixels changed under the same device object still match
    // until Clear is called.
    if (tile.resource == resource && tile.device == device && tile.level == level && tile.element == element &&
        tile.x == tile_x && tile.y == tile_y) {
      found = &tile;
      break;
    }
  }
  if (!found) {
    // Tiles never filled have used at 0, so they are taken before any filled one is read over.
    found = &*std::min_element(tiles_.begin(), tiles_.end(),
                               [](const Tile& a, const Tile& b) { return a.used < b.used; });
    const int32_t level_w = qel::GetMipLevelDimension(device->GetWidth(), level);
    const int32_t level_h = qel::GetMipLevelDimension(device->GetHeight(), level);
    // Tested before a tile is given up, so a position outside the level costs no cached texels.
    if (x >= level_w || y >= level_h) return {};
    ++reads_;
    // Marked empty before the read: if it fails, the old key must not vouch for texels that may be
    // partly overwritten.
    found->resource = -1;
    // The tile is cut at the level's edge: in a level 100 wide, the tile at 64 is 36 texels wide.
    if (!device->ReadRegion(level, element, tile_x, tile_y, std::min(side_x, level_w - tile_x),
                            std::min(side_y, level_h - tile_y), &found->texels)) {
      return {};
    }
    found->resource = resource;
    found->device = device;
    found->level = level;
    found->element = element;
    found->x = tile_x;
    found->y = tile_y;
  }
  // Hits renew the stamp too, which makes the order least recently used and not oldest read.
  found->used = ++clock_;
  return qel::GetTexelValues(found->texels, x - tile_x, y - tile_y);
}

void DeviceTexelCache::Clear() {
  for (Tile& tile : tiles_) tile.resource = -1;
}

void ImageController::ProbePixel(int32_t x, int32_t y) {
  if (!current_item_) return;
  ImageItem* item = current_item_.get();
  // A multi-layer item shows its current layer: that layer's bitmap, level and orientation are probed.
  if (item->IsMultiLayer()) {
    item = static_cast<MultiLayerImageItem*>(item)->GetCurrentLayerItem();
    if (!item) return;
  }
  const ProbedSurface probed = FindProbedSurface(*item);
  const qel::ImageSurface* surface = probed.surface;
  // The probed surface is the shown level, so its sizes are the level's; without one the item answers.
  const int32_t level_w = surface ? surface->GetWidth() : item->GetLevelWidth();
  const int32_t level_h = surface ? surface->GetHeight() : item->GetLevelHeight();
  const bool swap = item->GetSwapAxes();
  // With swapped axes the displayed width is the level's height, so x is tested against level_h
  // and y against level_w.
  if (x < 0 || y < 0 || x >= (swap ? level_h : level_w) || y >= (swap ? level_w : level_h)) {
    // The views would otherwise go on showing the last texel the pointer was over.
    pixel_position_cleared.Fire();
    return;
  }
  const auto [level_x, level_y] = MapToUnrotatedLevel(item->GetOrientation(), x, y, level_w, level_h);
  // A position outside the surface gives an empty list. A bitmap that let go of its pixels is read on the
  // device that holds them.
  qel::TexelValueList texels;
  if (surface && surface->GetData()) {
    texels = qel::GetTexelValues(*surface, level_x, level_y);
  } else if (surface && level_x < level_w && level_y < level_h) {
    if (!texel_cache_) texel_cache_ = std::make_unique<DeviceTexelCache>();
    texels = texel_cache_->Read(*item->PeekTexture(), probed.level, probed.element, level_x, level_y);
  }
  // Fired even when no texel could be read; the position then changes and no value signal follows.
  pixel_position_changed.Fire(level_x, level_y);
  if (texels.empty()) return;
  const ProbeValues v = ComputeProbeValues(*texels.front());
  const auto& f = v.fractions;
  const auto& i = v.integers;
  switch (v.signal) {
    case ProbeSignal::kUnorm: pixel_unorm_changed.Fire(f[0], f[1], f[2], f[3], v.channels, v.modes, v.maximum); break;
    case ProbeSignal::kFloat: pixel_float_changed.Fire(f[0], f[1], f[2], f[3], v.channels, v.modes, v.maximum); break;
    case ProbeSignal::kUint: pixel_uint_changed.Fire(i[0], i[1], i[2], i[3], v.channels, v.modes, v.maximum); break;
    case ProbeSignal::kNone: break;
  }
}

}  // namespace dravolith
