/*
 * Resizes each item of an image by loading level 0 as floats, filtering it and writing it into a
 * new single-level image of the same format. LoadBlock and StoreBlock treat a volume as one block
 * holding all its slices, and anything else as one surface per item. The float buffers are carried
 * from item to item so that their memory is reused. The weight choice must be the same for load
 * and store, as one multiplies by alpha and the other divides.
 */
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/Resample.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

namespace detail {

bool LoadBlock(const ScratchImage& image, uint64_t item, uint64_t level, bool decode_srgb, bool weight,
               std::vector<Float4>* texels, Result* r) {
  const TextureDescription& d = image.GetDescription();
  // Depth halves per level and stops at 1, so 5 slices become 2 at level 1. For volumes item is
  // ignored.
  const uint64_t slices = d.IsVolume() ? std::max<uint64_t>(d.depth >> level, 1) : 1;
  const Surface* first = d.IsVolume() ? image.GetImage(level, 0, 0) : image.GetImage(level, item, 0);
  const uint64_t per_slice = first->width * first->height;
  if (!AllocateTexels(SatMul(per_slice, slices), texels, r)) return false;
  for (uint64_t s = 0; s < slices; ++s) {
    const Surface* surface = d.IsVolume() ? image.GetImage(level, 0, s) : first;
    if (!LoadSurface(*surface, texels->data() + s * per_slice, decode_srgb)) {
      *r = Result::Fail(Status::kUnsupported, "Cannot read the format");
      return false;
    }
  }
  // Weighting waits until the slices are loaded, so it works on colours after any sRGB decoding.
  if (weight) MultiplyColourByAlpha(*texels);
  return true;
}

bool StoreBlock(const std::vector<Float4>& texels, const ScratchImage& image, uint64_t item, uint64_t level,
                bool weighted, const StoreOptions& options, std::vector<Float4>* scratch) {
  const TextureDescription& d = image.GetDescription();
  const uint64_t slices = d.IsVolume() ? std::max<uint64_t>(d.depth >> level, 1) : 1;
  *scratch = texels;
  // The division works in place on the copy, so scratch must be another vector than texels if the
  // caller is to use the block again.
  if (weighted) DivideColourByAlpha(*scratch);
  const Surface* first = d.IsVolume() ? image.GetImage(level, 0, 0) : image.GetImage(level, item, 0);
  const uint64_t per_slice = first->width * first->height;
  for (uint64_t s = 0; s < slices; ++s) {
    const Surface* surface = d.IsVolume() ? image.GetImage(level, 0, s) : first;
    if (!StoreSurface(scratch->data() + s * per_slice, *surface, options)) return false;
  }
  return true;
}

}  // namespace detail

Result Resize(const ScratchImage& source, uint64_t width, uint64_t height, uint32_t filter_flags, ScratchImage* result) {
  // The target is cleared before source is examined, so the two must be different images.
  result->Release();
  Result r = CheckSource(source, "Resize");
  if (!r.IsOk()) return r;
  if ((filter_flags & kFilterWrap) && (filter_flags & kFilterMirror))
    return Result::Fail(Status::kInvalidArgument, "Resize: wrap and mirror together");
  if (width == 0 || height == 0) return Result::Fail(Status::kInvalidArgument, "Resize: zero target size");
  TextureDescription d = source.GetDescription();
  if (!CanStore(d.format))
    return Result::Fail(Status::kUnsupported, std::string("Resize: cannot write ") + FormatName(d.format));
  // Depth and array size stay as they are, so ResampleBlock gets equal old and new depths and runs
  // no z pass.
  d.width = width;
  d.height = height;
  d.mip_levels = 1;
  if (!(r = result->Initialize(d)).IsOk()) return r;

  const SrgbTransfer transfer = ChooseSrgbTransfer(d.format, d.format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, filter_flags);
  const bool weight = WeightsColourByAlpha(source, filter_flags);
  const TextureDescription& s = source.GetDescription();
  const uint64_t depth = s.IsVolume() ? s.depth : 1;
  std::vector<Float4> block, resized, scratch;
  for (uint64_t item = 0; item < (s.IsVolume() ? 1 : s.array_size); ++item) {
    if (!LoadBlock(source, item, 0, transfer.decode, weight, &block, &r)) {
      // A failure part way drops the items already written, so the caller does not receive a
      // half-filled image.
      result->Release();
      return r;
    }
    ResampleBlock(block, s.width, s.height, depth, &resized, width, height, depth, filter_flags, &scratch);
    if (!StoreBlock(resized, *result, item, 0, weight, options, &scratch)) {
      result->Release();
      return Result::Fail(Status::kUnsupported, "Resize: cannot write the format");
    }
  }
  return Result::Ok();
}

}  // namespace texkit
