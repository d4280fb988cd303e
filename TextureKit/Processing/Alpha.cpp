/*
 * Multiplies colour by alpha across an image, and works out which alpha mode describes an image's
 * contents. PremultiplyAlpha writes a new image in the source's format, one surface at a time
 * through a shared float buffer. ChooseAlphaMode relies on IsAlphaAllOpaque, which scans rows and
 * stops at the first texel that is not opaque.
 */
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

Result PremultiplyAlpha(const ScratchImage& source, uint32_t filter_flags, ScratchImage* result) {
  // The result is released before the source is even checked, so the two must be different
  // objects.
  result->Release();
  Result r = CheckSource(source, "PremultiplyAlpha");
  if (!r.IsOk()) return r;
  const DxgiFormat format = source.GetDescription().format;
  if (!HasAlpha(format)) return Result::Fail(Status::kInvalidArgument, std::string("PremultiplyAlpha: ") + FormatName(format) + " has no alpha");
  if (!CanStore(format))
    return Result::Fail(Status::kUnsupported, std::string("PremultiplyAlpha: cannot write ") + FormatName(format));
  if (!(r = result->Initialize(source.GetDescription())).IsOk()) return r;
  const SrgbTransfer transfer = ChooseSrgbTransfer(format, format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, 0);
  std::vector<Float4> texels;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    if (!AllocateTexels(from.width * from.height, &texels, &r)) {
      result->Release();
      return r;
    }
    (void)LoadSurface(from, texels.data(), transfer.decode);
    for (Float4& t : texels) t.r *= t.a, t.g *= t.a, t.b *= t.a;
    (void)StoreSurface(texels.data(), result->GetImages()[i], options);
  }
  // The result was initialised from the source's description, so the mode is set here to match the
  // multiplied texels.
  result->SetAlphaMode(AlphaMode::kPremultiplied);
  return Result::Ok();
}

bool IsAlphaAllOpaque(const ScratchImage& image) {
  const DxgiFormat format = image.GetDescription().format;
  if (image.IsEmpty() || !HasAlpha(format)) return true;
  if (IsCompressed(format)) {
    ScratchImage decoded;
    // The scan reads uncompressed rows, so blocks are decoded first; a failed decode counts as not
    // opaque.
    return Decompress(image, &decoded).IsOk() && IsAlphaAllOpaque(decoded);
  }
  std::vector<Float4> row;
  for (const Surface& s : image.GetImages()) {
    row.resize(s.width);
    for (uint64_t y = 0; y < s.height; ++y) {
      if (!LoadRow(format, s.Row(y), s.width, row.data())) return false;
      // The negated comparison also rejects a NaN alpha, which t.a < 1.0f would let through.
      for (const Float4& t : row)
        if (!(t.a >= 1.0f)) return false;
    }
  }
  return true;
}

AlphaMode ChooseAlphaMode(const ScratchImage& image, bool separate_alpha) {
  const DxgiFormat format = image.GetDescription().format;
  if (!HasAlpha(format) || format == DxgiFormat::A8_UNORM) return AlphaMode::kUnknown;
  // Tested before the premultiplied mode, so an opaque image reports kOpaque even if it is marked
  // premultiplied.
  if (IsAlphaAllOpaque(image)) return AlphaMode::kOpaque;
  if (image.GetDescription().alpha_mode == AlphaMode::kPremultiplied) return AlphaMode::kPremultiplied;
  return separate_alpha ? AlphaMode::kCustom : AlphaMode::kStraight;
}

}  // namespace texkit
