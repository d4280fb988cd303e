/*
 * Converts every surface of an image to another format while keeping the rest of its description.
 * Convert validates the request and allocates the result, then tries a table-driven shortcut for
 * RGBA8 sources. When the shortcut declines, each surface goes through a float buffer: load,
 * optional sRGB decode, store with the chosen options.
 */
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/PixelValues.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

namespace {

// RGBA8 to the two wider formats it is most often converted to, through per-byte tables built from
// the same value rules as the general path: the same results without a float per channel.
bool ConvertRgba8Directly(const ScratchImage& source, DxgiFormat format, uint32_t filter_flags, ScratchImage* result) {
  // The tables map a byte to one fixed output, so sRGB handling and dithering, which need more
  // than that, are left to the general path.
  if (source.GetDescription().format != DxgiFormat::R8G8B8A8_UNORM ||
      (filter_flags & (kFilterSrgb | kFilterDither | kFilterDitherDiffusion)))
    return false;
  if (format == DxgiFormat::R10G10B10A2_UNORM) {
    uint32_t colour[256], alpha[256];
    for (uint32_t v = 0; v < 256; ++v) {
      colour[v] = FloatToUnorm(UnormToFloat(v, 0xFF), 0x3FF);
      // Alpha is shifted into place in the table, so the texel loop only has to OR it in: 255
      // becomes 3 << 30, or 0xC0000000.
      alpha[v] = FloatToUnorm(UnormToFloat(v, 0xFF), 3) << 30;
    }
    for (size_t i = 0; i < source.GetImages().size(); ++i) {
      const Surface& from = source.GetImages()[i];
      const uint8_t* in = from.pixels;
      uint32_t* out = reinterpret_cast<uint32_t*>(result->GetImages()[i].pixels);
      // Texels are walked as a single run without a row pitch, so both surfaces must be tightly
      // packed.
      for (uint64_t t = 0; t < from.width * from.height; ++t, in += 4)
        out[t] = colour[in[0]] | colour[in[1]] << 10 | colour[in[2]] << 20 | alpha[in[3]];
    }
    return true;
  }
  if (format == DxgiFormat::R16G16B16A16_FLOAT) {
    uint16_t half[256];
    // Rounds to nearest, unlike FloatToHalf, which rounds toward zero.
    for (uint32_t v = 0; v < 256; ++v) half[v] = FloatToHalfNearest(UnormToFloat(v, 0xFF));
    for (size_t i = 0; i < source.GetImages().size(); ++i) {
      const Surface& from = source.GetImages()[i];
      const uint8_t* in = from.pixels;
      uint16_t* out = reinterpret_cast<uint16_t*>(result->GetImages()[i].pixels);
      for (uint64_t n = from.width * from.height * 4, c = 0; c < n; ++c) out[c] = half[in[c]];
    }
    return true;
  }
  // Every false return comes before any write to the result, so the caller can go on to fill it by
  // the general path.
  return false;
}

}  // namespace

Result Convert(const ScratchImage& source, DxgiFormat format, uint32_t filter_flags, float alpha_threshold,
               ScratchImage* result) {
  result->Release();
  Result r = CheckSource(source, "Convert");
  if (!r.IsOk()) return r;
  if (IsTypeless(format)) return Result::Fail(Status::kTypeless, std::string("Convert: typeless target ") + FormatName(format));
  if (!CanStore(format))
    return Result::Fail(Status::kUnsupported, std::string("Convert: cannot write ") + FormatName(format));
  TextureDescription d = source.GetDescription();
  d.format = format;
  if (!(r = result->Initialize(d)).IsOk()) return r;
  // Has to follow Initialize, because the shortcut writes straight into the result's pixels.
  if (ConvertRgba8Directly(source, format, filter_flags, result)) return Result::Ok();

  const SrgbTransfer transfer = ChooseSrgbTransfer(source.GetDescription().format, format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, filter_flags, alpha_threshold);
  std::vector<Float4> texels;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    const Surface& to = result->GetImages()[i];
    // Short-circuiting keeps the order allocate, load, store. Only the allocation receives r, so a
    // failed load or store leaves it OK and the error is made below.
    if (!AllocateTexels(from.width * from.height, &texels, &r) || !LoadSurface(from, texels.data(), transfer.decode) ||
        !StoreSurface(texels.data(), to, options)) {
      result->Release();
      return r.IsOk() ? Result::Fail(Status::kUnsupported, "Convert: format pair not handled") : r;
    }
  }
  return Result::Ok();
}

}  // namespace texkit
