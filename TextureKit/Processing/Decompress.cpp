/*
 * Decodes a block-compressed image into a plain one of the same layout, surface by surface. The
 * format table chooses the target format, a concrete decoder format is settled next, and only then
 * is the result laid out and filled.
 */
#include <string>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/Processing/FormatTable.h"

namespace texkit {

using namespace detail;

Result Decompress(const ScratchImage& source, ScratchImage* result) {
  result->Release();
  if (source.IsEmpty()) return Result::Fail(Status::kInvalidArgument, "Decompress: empty image");
  const DxgiFormat format = source.GetDescription().format;
  const DxgiFormat target = DecompressedFormat(format);
  if (target == DxgiFormat::UNKNOWN)
    return Result::Fail(Status::kInvalidArgument, std::string("Decompress: ") + FormatName(format) + " is not block-compressed");
  // Typeless blocks decode as their UNORM (BC6H: unsigned) form.
  DxgiFormat concrete = MakeTypelessUnorm(format);
  // The UNORM lookup gives UNKNOWN for BC6H_TYPELESS, so this second lookup turns it into
  // BC6H_UF16. Concrete formats pass through the first lookup unchanged.
  if (concrete == DxgiFormat::UNKNOWN) concrete = MakeTypelessFloat(format);
  Format decoder;
  if (!FormatFromDxgi(static_cast<uint32_t>(concrete), &decoder))
    return Result::Fail(Status::kUnsupported, std::string("Decompress: no decoder for ") + FormatName(format));
  TextureDescription d = source.GetDescription();
  d.format = target;
  Result r = result->Initialize(d);
  if (!r.IsOk()) return r;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    // Index i names the same surface on both sides because only the format differs between the
    // descriptions.
    const Surface& to = result->GetImages()[i];
    if (!DecodeSurface(decoder, from.pixels, from.slice_pitch, static_cast<uint32_t>(from.width),
                       static_cast<uint32_t>(from.height), to.pixels, to.row_pitch, Layout::Native, from.row_pitch)) {
      result->Release();
      return Result::Fail(Status::kInvalidData, "Decompress: the blocks do not fill the image");
    }
  }
  return Result::Ok();
}

}  // namespace texkit
