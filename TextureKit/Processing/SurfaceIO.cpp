/*
 * Moves whole surfaces between their stored format and a tightly packed buffer of RGBA floats.
 * LoadSurface decodes a surface and can turn sRGB into linear light; StoreSurface reverses this by
 * encoding, thresholding alpha, dithering and then writing, and it changes the caller's buffer on
 * the way. ChooseSrgbTransfer and MakeStoreOptions turn formats and filter flags into the settings
 * for both. CheckSource and AllocateTexels cover the checks and memory an operation needs
 * beforehand. Most passes are shared out by rows through ForEachRows, but dithering runs in
 * sequence.
 */
#include "TextureKit/Processing/SurfaceIO.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/Parallel.h"
#include "TextureKit/Processing/PixelValues.h"

namespace texkit::detail {
namespace {

// The largest code of each channel a dither quantises to; 0 leaves the channel alone (floats,
// integers, 1-bit alpha, which the threshold decides).
bool DitherSteps(DxgiFormat format, float steps[4]) {
  using F = DxgiFormat;
  // Returns true so that each case can fill the steps and report success in one statement.
  auto set = [&](float r, float g, float b, float a) {
    steps[0] = r, steps[1] = g, steps[2] = b, steps[3] = a;
    return true;
  };
  switch (format) {
    case F::R8G8B8A8_UNORM: case F::R8G8B8A8_UNORM_SRGB: case F::B8G8R8A8_UNORM: case F::B8G8R8A8_UNORM_SRGB:
      return set(255, 255, 255, 255);
    case F::B8G8R8X8_UNORM: case F::B8G8R8X8_UNORM_SRGB: return set(255, 255, 255, 0);
    case F::R8G8_UNORM: return set(255, 255, 0, 0);
    case F::R8_UNORM: return set(255, 0, 0, 0);
    case F::A8_UNORM: return set(0, 0, 0, 255);
    case F::B5G6R5_UNORM: return set(31, 63, 31, 0);
    case F::B5G5R5A1_UNORM: return set(31, 31, 31, 0);
    case F::B4G4R4A4_UNORM: return set(15, 15, 15, 15);
    case F::R10G10B10A2_UNORM: return set(1023, 1023, 1023, 3);
    case F::R16G16B16A16_UNORM: return set(65535, 65535, 65535, 65535);
    case F::R16G16_UNORM: return set(65535, 65535, 0, 0);
    case F::R16_UNORM: return set(65535, 0, 0, 0);
    default: return false;
  }
}

// The 4 x 4 Bayer matrix: thresholds (m + 0.5) / 16 spread evenly over one step.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

float& Channel(Float4& t, int i) { return i == 0 ? t.r : i == 1 ? t.g : i == 2 ? t.b : t.a; }

// Adds a position-dependent threshold before rounding down. At 0.5 with 255 steps the value is
// 127.5: Bayer entry 0 adds 0.03125 and gives 127, entry 15 adds 0.96875 and gives 128.
void OrderedDither(Float4* texels, uint64_t width, uint64_t height, const float steps[4]) {
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      Float4& t = texels[y * width + x];
      const float threshold = (kBayer[y & 3][x & 3] + 0.5f) / 16.0f;
      for (int i = 0; i < 4; ++i) {
        const float max = steps[i];
        float& v = Channel(t, i);
        // v == v is false only for NaN, which is left as it is.
        if (max == 0.0f || !(v == v)) continue;
        // Dividing by max again leaves the value on an exact code, so the later rounding in
        // StoreRow should land on that same code.
        v = std::clamp(std::floor(v * max + threshold), 0.0f, max) / max;
      }
    }
  }
}

// Floyd-Steinberg: each texel's rounding error goes 7/16 right, 3/16 down-left, 5/16 down, 1/16 down-right.
void DiffusionDither(Float4* texels, uint64_t width, uint64_t height, const float steps[4]) {
  // Slot x + 1 belongs to texel x. The spare slot at each end takes the error that falls outside
  // the row, so the loop needs no edge tests.
  std::vector<Float4> current(width + 2, Float4{0, 0, 0, 0}), next(width + 2, Float4{0, 0, 0, 0});
  // Rows must run in order, as each needs the errors of the one above; this loop cannot be split
  // with ForEachRows.
  for (uint64_t y = 0; y < height; ++y) {
    std::fill(next.begin(), next.end(), Float4{0, 0, 0, 0});
    for (uint64_t x = 0; x < width; ++x) {
      Float4& t = texels[y * width + x];
      for (int i = 0; i < 4; ++i) {
        const float max = steps[i];
        float& v = Channel(t, i);
        if (max == 0.0f || !(v == v)) continue;
        const float wanted = v + Channel(current[x + 1], i);
        // With 15 steps, 0.5 becomes 8/15 and leaves an error of -0.0333. The right neighbour gets
        // 7/16 of it, so another 0.5 there wants 0.4854 and rounds to 7/15.
        const float q = std::clamp(std::floor(wanted * max + 0.5f), 0.0f, max) / max;
        const float error = wanted - q;
        v = q;
        Channel(current[x + 2], i) += error * (7.0f / 16.0f);
        Channel(next[x], i) += error * (3.0f / 16.0f);
        Channel(next[x + 1], i) += error * (5.0f / 16.0f);
        Channel(next[x + 2], i) += error * (1.0f / 16.0f);
      }
    }
    std::swap(current, next);
  }
}

bool HasOneBitAlpha(DxgiFormat format) { return format == DxgiFormat::B5G5R5A1_UNORM; }

}  // namespace

// Either the format or a flag is enough to turn on each side of the conversion.
SrgbTransfer ChooseSrgbTransfer(DxgiFormat source, DxgiFormat target, uint32_t filter_flags) {
  // Both at once is not a no-op: filtering and premultiplying between them run in linear light.
  return {IsSrgb(source) || (filter_flags & kFilterSrgbIn) != 0, IsSrgb(target) || (filter_flags & kFilterSrgbOut) != 0};
}

StoreOptions MakeStoreOptions(const SrgbTransfer& transfer, uint32_t filter_flags, float alpha_threshold) {
  StoreOptions o;
  o.encode_srgb = transfer.encode;
  o.dither = filter_flags & (kFilterDither | kFilterDitherDiffusion);
  o.alpha_threshold = alpha_threshold;
  return o;
}

// Copies the top level of each item, or each slice of a volume. The result must already have the
// same size, format and item count: its images are not tested for null, and the source's pitch is
// used for both sides. It can be const because only the pixels behind its views change.
void CopyLevelZero(const ScratchImage& source, const ScratchImage& result) {
  const TextureDescription& d = source.GetDescription();
  const uint64_t items = d.IsVolume() ? d.depth : d.array_size;
  for (uint64_t i = 0; i < items; ++i) {
    const Surface* from = d.IsVolume() ? source.GetImage(0, 0, i) : source.GetImage(0, i, 0);
    const Surface* to = d.IsVolume() ? result.GetImage(0, 0, i) : result.GetImage(0, i, 0);
    // Whole rows of blocks per chunk, so the copy shares out like any other pass.
    const uint64_t pitch = from->row_pitch, rows = pitch ? from->slice_pitch / pitch : 0;
    // When the slice is not a whole number of rows, it is copied in one piece so that no remainder
    // is lost.
    if (rows * pitch != from->slice_pitch) {
      std::memcpy(to->pixels, from->pixels, from->slice_pitch);
      continue;
    }
    ForEachRows(rows, pitch / 16 + 1, [&](uint64_t first, uint64_t last) {
      std::memcpy(to->pixels + first * pitch, from->pixels + first * pitch, (last - first) * pitch);
    });
  }
}

// out must hold width * height texels and has no row padding, whatever the surface's pitch. Block
// formats are decoded as a whole because one row of blocks covers four rows of texels. Alpha is
// linear and skips the sRGB step.
bool LoadSurface(const Surface& surface, Float4* out, bool decode_srgb) {
  const uint64_t width = surface.width;
  if (HasFlag(surface.format, kBc)) {
    if (!LoadBlocks(surface.format, surface.pixels, surface.row_pitch, width, surface.height, out)) return false;
    if (decode_srgb)
      for (uint64_t i = 0; i < width * surface.height; ++i)
        out[i].r = SrgbToLinear(out[i].r), out[i].g = SrgbToLinear(out[i].g), out[i].b = SrgbToLinear(out[i].b);
    return true;
  }
  // Atomic because chunks may fail on different threads. It only ever changes to false, and a
  // failing chunk does not stop the others.
  std::atomic<bool> ok{true};
  ForEachRows(surface.height, width * (decode_srgb ? 4 : 1), [&](uint64_t first, uint64_t last) {
    for (uint64_t y = first; y < last; ++y) {
      Float4* row = out + y * width;
      if (!LoadRow(surface.format, surface.Row(y), width, row)) {
        ok = false;
        return;
      }
      if (decode_srgb)
        for (uint64_t x = 0; x < width; ++x)
          row[x].r = SrgbToLinear(row[x].r), row[x].g = SrgbToLinear(row[x].g), row[x].b = SrgbToLinear(row[x].b);
    }
  });
  return ok;
}

void PrepareTexels(Float4* texels, uint64_t count, DxgiFormat format, const StoreOptions& options) {
  const bool one_bit_alpha = HasOneBitAlpha(format);
  if (!options.encode_srgb && !one_bit_alpha) return;
  for (uint64_t i = 0; i < count; ++i) {
    Float4& t = texels[i];
    if (options.encode_srgb) t.r = LinearToSrgb(t.r), t.g = LinearToSrgb(t.g), t.b = LinearToSrgb(t.b);
    // A value equal to the threshold counts as opaque; NaN fails the comparison and becomes 0.
    if (one_bit_alpha) t.a = t.a >= options.alpha_threshold ? 1.0f : 0.0f;
  }
}

// Works in place, so texels hold encoded and possibly dithered values afterwards, and a second
// call with encode_srgb would encode twice. Encoding comes before dithering because the dither
// steps are even in stored codes, not in linear light.
bool StoreSurface(Float4* texels, const Surface& surface, const StoreOptions& options) {
  if (!CanStore(surface.format)) return false;
  const uint64_t width = surface.width;
  ForEachRows(surface.height, width * (options.encode_srgb ? 4 : 1), [&](uint64_t first, uint64_t last) {
    PrepareTexels(texels + first * width, (last - first) * width, surface.format, options);
  });
  float steps[4];
  if (options.dither && DitherSteps(surface.format, steps)) {
    // Diffusion wins when both dither flags are set.
    if (options.dither & kFilterDitherDiffusion) DiffusionDither(texels, width, surface.height, steps);
    else OrderedDither(texels, width, surface.height, steps);
  }
  if (HasFlag(surface.format, kBc))
    return StoreBlocks(surface.format, texels, width, surface.height, surface.pixels, surface.row_pitch,
                       options.alpha_threshold);
  std::atomic<bool> ok{true};
  ForEachRows(surface.height, width, [&](uint64_t first, uint64_t last) {
    for (uint64_t y = first; y < last; ++y)
      if (!StoreRow(surface.format, texels + y * width, width, surface.Row(y))) {
        ok = false;
        return;
      }
  });
  return ok;
}

// Checks the byte count against the limit before allocating, and fills the buffer with zeros.
// *result is written only on failure.
bool AllocateTexels(uint64_t count, std::vector<Float4>* buffer, Result* result) {
  if (SatMul(count, sizeof(Float4)) > kMaxImageBytes) {
    *result = Result::Fail(Status::kTooLarge, "Image bytes beyond the limit");
    return false;
  }
  try {
    buffer->assign(count, Float4{0, 0, 0, 0});
  } catch (const std::bad_alloc&) {
    *result = Result::Fail(Status::kOutOfMemory, "Memory allocation failed");
    return false;
  }
  return true;
}

// Unlike the vector version this asks for no fill, so write each texel before reading it. On
// allocation failure the old buffer is already gone.
bool AllocateTexels(uint64_t count, std::unique_ptr<Float4[]>* buffer, Result* result) {
  if (SatMul(count, sizeof(Float4)) > kMaxImageBytes) {
    *result = Result::Fail(Status::kTooLarge, "Image bytes beyond the limit");
    return false;
  }
  buffer->reset(new (std::nothrow) Float4[count]);
  if (!*buffer) {
    *result = Result::Fail(Status::kOutOfMemory, "Memory allocation failed");
    return false;
  }
  return true;
}

Result CheckSource(const ScratchImage& source, const char* operation) {
  const DxgiFormat format = source.GetDescription().format;
  if (source.IsEmpty()) return Result::Fail(Status::kInvalidArgument, std::string(operation) + ": empty image");
  // Tested before CanLoad, which also refuses typeless formats, so that the caller gets the more
  // specific status.
  if (IsTypeless(format))
    return Result::Fail(Status::kTypeless, std::string(operation) + ": typeless format " + FormatName(format));
  if (IsCompressed(format) || IsPlanar(format) || !CanLoad(format))
    return Result::Fail(Status::kUnsupported,
                        std::string(operation) + ": format " + FormatName(format) + " cannot be read directly");
  return Result::Ok();
}

}  // namespace texkit::detail
