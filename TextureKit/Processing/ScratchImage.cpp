/*
 * Owns the memory of a whole texture, with its array items, mip levels and volume slices, as one
 * pixel block plus a table of Surface views into it. The Initialize variants fill a description
 * and pass it to Initialize, which checks it, adds up the sizes, allocates, and lays out the
 * views. ImageIndex defines the order of that table, and GetImage relies on Initialize filling it
 * in the same order. The views hold raw pointers, so they are valid only until the next Initialize
 * or Release.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/Parallel.h"
#include "TextureKit/TextureProcessing.h"

namespace texkit {

using namespace detail;

// Array images are ordered item by item with the mips inside: with 4 mips, item 2 mip 1 is 2 * 4 +
// 1 = 9. Volumes are ordered mip by mip with the slices inside. UINT64_MAX marks a position
// outside the texture.
uint64_t TextureDescription::ImageIndex(uint64_t mip, uint64_t item, uint64_t slice) const {
  if (mip >= mip_levels) return UINT64_MAX;
  if (IsVolume()) {
    if (item != 0) return UINT64_MAX;
    uint64_t index = 0;
    uint64_t d = depth;
    // Adds up the slices of the larger levels, halving the depth but never below 1. Depth 5 gives
    // 5, 2 and 1 slices, so mip 2 starts at index 7.
    for (uint64_t l = 0; l < mip; ++l) {
      index += d;
      d = d > 1 ? d >> 1 : 1;
    }
    return slice < d ? index + slice : UINT64_MAX;
  }
  if (slice != 0 || item >= array_size) return UINT64_MAX;
  return item * mip_levels + mip;
}

Result ScratchImage::Initialize2D(DxgiFormat format, uint64_t width, uint64_t height, uint64_t array_size,
                                  uint64_t mips) {
  TextureDescription d;
  d.format = format;
  d.width = width;
  d.height = height;
  d.array_size = array_size;
  d.mip_levels = mips;
  return Initialize(d);
}

Result ScratchImage::InitializeCube(DxgiFormat format, uint64_t width, uint64_t height, uint64_t cubes,
                                    uint64_t mips) {
  // Dividing the limit keeps cubes * 6 below from overflowing.
  if (cubes == 0 || cubes > kMaxArraySize / 6) return Result::Fail(Status::kInvalidArgument, "Invalid cube count");
  TextureDescription d;
  d.format = format;
  d.width = width;
  d.height = height;
  d.array_size = cubes * 6;
  d.mip_levels = mips;
  d.cube = true;
  return Initialize(d);
}

Result ScratchImage::Initialize3D(DxgiFormat format, uint64_t width, uint64_t height, uint64_t depth,
                                  uint64_t mips) {
  TextureDescription d;
  d.format = format;
  d.width = width;
  d.height = height;
  d.depth = depth;
  d.mip_levels = mips;
  d.dimension = Dimension::kTexture3D;
  return Initialize(d);
}

Result ScratchImage::Initialize(const TextureDescription& description) {
  // Dropping the old contents first means that each failure below leaves an empty image.
  Release();
  TextureDescription d = description;
  if (!FindFormat(d.format)) return Result::Fail(Status::kUnsupported, "Unknown format");
  if (d.width == 0 || d.height == 0 || d.depth == 0 || d.array_size == 0)
    return Result::Fail(Status::kInvalidArgument, "Zero image size");
  if (d.width > kMaxDimension || d.height > kMaxDimension || d.depth > kMaxDimension)
    return Result::Fail(Status::kTooLarge, "Image size beyond the limit");
  if (d.array_size > kMaxArraySize) return Result::Fail(Status::kTooLarge, "Array size beyond the limit");
  if (d.IsVolume() && (d.array_size != 1 || d.cube))
    return Result::Fail(Status::kInvalidArgument, "A volume has one item and no faces");
  // A 2D image may arrive with a stray depth, which must not reach the mip count below or the
  // stored description.
  if (!d.IsVolume()) d.depth = 1;
  if (d.cube && d.array_size % 6 != 0) return Result::Fail(Status::kInvalidArgument, "Cube arrays need six faces each");
  if (IsPlanar(d.format) && (d.IsVolume() || d.cube))
    return Result::Fail(Status::kUnsupported, "Planar formats are 2D only");
  const uint64_t chain = CountMipLevels(d.width, d.height, d.depth);
  // Zero asks for the full chain.
  if (d.mip_levels == 0) d.mip_levels = chain;
  if (d.mip_levels > chain)
    return Result::Fail(Status::kInvalidArgument, "Mip count " + std::to_string(d.mip_levels) +
                                                      " is beyond the chain of " + std::to_string(chain));

  // Sizes first, all in 64 bits, against the limit: nothing is allocated before the total is known.
  uint64_t total = 0;
  uint64_t count = 0;
  const uint64_t items = d.IsVolume() ? 1 : d.array_size;
  for (uint64_t l = 0; l < d.mip_levels; ++l) {
    const uint64_t w = std::max<uint64_t>(d.width >> l, 1), h = std::max<uint64_t>(d.height >> l, 1);
    uint64_t row = 0, slice = 0;
    Result r = ComputePitch(d.format, w, h, &row, &slice);
    if (!r.IsOk()) return r;
    const uint64_t slices = d.IsVolume() ? std::max<uint64_t>(d.depth >> l, 1) : 1;
    // Saturating arithmetic keeps an overflowing total from wrapping to a small number that would
    // pass the limit below.
    total = SatAdd(total, SatMul(SatMul(slice, slices), items));
    count += slices * items;
  }
  if (total > kMaxImageBytes) return Result::Fail(Status::kTooLarge, "Image bytes beyond the limit");

  pixels_.reset(new (std::nothrow) uint8_t[total]);
  images_.reset(new (std::nothrow) Surface[count]);
  if (!pixels_ || !images_) {
    Release();
    return Result::Fail(Status::kOutOfMemory, "Memory allocation failed");
  }
  // Zeroed over the processors: for a large image the first touch of each fresh page is most of
  // the cost, and pages fault in side by side.
  constexpr uint64_t kRun = uint64_t{1} << 16;
  ForEachRows((total + kRun - 1) / kRun, kRun / 16, [&](uint64_t first, uint64_t last) {
    // The last run is cut at the end of the block: for 100000 bytes there are two runs, and the
    // second clears 34464 bytes.
    std::memset(pixels_.get() + first * kRun, 0, std::min(total, last * kRun) - first * kRun);
  });
  pixels_size_ = total;
  image_count_ = count;
  description_ = d;

  uint64_t offset = 0;
  // Each call takes the next slice_pitch bytes, so the calls must come in ImageIndex order. The
  // sizes repeat those of the counting loop, so offset ends at total.
  auto add = [&](uint64_t index, uint64_t level) {
    Surface& s = images_[index];
    s.width = std::max<uint64_t>(d.width >> level, 1);
    s.height = std::max<uint64_t>(d.height >> level, 1);
    s.format = d.format;
    (void)ComputePitch(d.format, s.width, s.height, &s.row_pitch, &s.slice_pitch);
    s.pixels = pixels_.get() + offset;
    offset += s.slice_pitch;
  };
  uint64_t index = 0;
  if (d.IsVolume()) {
    for (uint64_t l = 0; l < d.mip_levels; ++l)
      for (uint64_t s = 0; s < std::max<uint64_t>(d.depth >> l, 1); ++s) add(index++, l);
  } else {
    for (uint64_t i = 0; i < d.array_size; ++i)
      for (uint64_t l = 0; l < d.mip_levels; ++l) add(index++, l);
  }
  return Result::Ok();
}

void ScratchImage::Release() {
  pixels_.reset();
  images_.reset();
  pixels_size_ = 0;
  image_count_ = 0;
  description_ = {};
}

// An empty image gives null, and so does a position outside the texture, because UINT64_MAX fails
// the count test.
const Surface* ScratchImage::GetImage(uint64_t mip, uint64_t item, uint64_t slice) const {
  if (!images_) return nullptr;
  const uint64_t index = description_.ImageIndex(mip, item, slice);
  return index < image_count_ ? &images_[index] : nullptr;
}

// Relabels the pixels without converting them, for example from R8G8B8A8_UNORM to its sRGB
// variant. Block size and bytes must agree, as must the planar and block-compression flags, since
// the pitches are not recomputed.
bool ScratchImage::OverrideFormat(DxgiFormat format) {
  const FormatRow* from = FindFormat(description_.format);
  const FormatRow* to = FindFormat(format);
  if (!images_ || !from || !to) return false;
  if (from->block_width != to->block_width || from->block_height != to->block_height ||
      from->block_bytes != to->block_bytes || ((from->flags ^ to->flags) & (kPlanar | kBc)))
    return false;
  description_.format = format;
  // Each view carries its own copy of the format, so all of them must change along with the
  // description.
  for (size_t i = 0; i < image_count_; ++i) images_[i].format = format;
  return true;
}

}  // namespace texkit
