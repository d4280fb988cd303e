/*
 * Mirrors every surface of an image left to right, top to bottom or both, writing into a new image
 * of the same description. The format's block shape picks the path: whole rows, single texels as
 * bytes, or decoded floats for formats that pack two texels together.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

Result Flip(const ScratchImage& source, uint32_t flip_flags, ScratchImage* result) {
  result->Release();
  if (source.IsEmpty()) return Result::Fail(Status::kInvalidArgument, "Flip: empty image");
  if (flip_flags == 0 || (flip_flags & ~uint32_t(kFlipHorizontal | kFlipVertical)))
    return Result::Fail(Status::kInvalidArgument, "Flip: no direction given");
  const DxgiFormat format = source.GetDescription().format;
  const FormatRow* row = FindFormat(format);
  if (IsCompressed(format) || IsPlanar(format) || !row || row->block_height != 1)
    return Result::Fail(Status::kUnsupported, std::string("Flip: format ") + FormatName(format) + " cannot be flipped");
  Result r = result->Initialize(source.GetDescription());
  if (!r.IsOk()) return r;
  // Texels of one block each are moved as bytes; the pairs of the 2 x 1 formats go through floats.
  const bool pairs = row->block_width != 1;
  std::vector<Float4> line;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    const Surface& to = result->GetImages()[i];
    if (pairs && !AllocateTexels(from.width, &line, &r)) {
      result->Release();
      return r;
    }
    for (uint64_t y = 0; y < from.height; ++y) {
      const uint8_t* in = from.Row(y);
      // With height 4, row 0 lands in row 3 and row 3 in row 0.
      uint8_t* out = to.Row((flip_flags & kFlipVertical) ? from.height - 1 - y : y);
      if (!(flip_flags & kFlipHorizontal)) {
        std::memcpy(out, in, from.row_pitch);
      } else if (!pairs) {
        const uint64_t bytes = row->block_bytes;
        // With width 4 and 4-byte texels, x = 0 is written at byte offset 12.
        for (uint64_t x = 0; x < from.width; ++x) std::memcpy(out + (from.width - 1 - x) * bytes, in + x * bytes, bytes);
      } else {
        (void)LoadRow(format, in, from.width, line.data());
        // Swapping whole blocks would leave the two texels inside each block in their old order,
        // so single texels are reversed. This needs line to hold exactly one row.
        std::reverse(line.begin(), line.end());
        (void)StoreRow(format, line.data(), from.width, out);
      }
    }
  }
  return Result::Ok();
}

}  // namespace texkit
