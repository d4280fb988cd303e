/*
 * Builds mip chains for 2D images and volumes, and can copy out just the top level. The public
 * generators share GenerateChain, which checks the source, lays out the result, copies level 0 and
 * fixes the colour handling once for the whole chain. 2D items are then filtered row by row
 * through two alternating float buffers, while a volume is held in memory as a block. Filtering
 * works on linear, possibly alpha-weighted floats; the weighting is undone only on the way to
 * storage.
 */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/PixelValues.h"
#include "TextureKit/Processing/Resample.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

namespace {

// The chain of one 2D item, level by level in bands of rows: level 1 reads the stored texels row by
// row, each later level the previous one's filtered floats (never its stored, rounded texels). Rows
// are stored as they are made unless a dither needs the whole level.
Result GenerateChain2D(const ScratchImage& source, uint64_t item, uint32_t filter_flags, const SrgbTransfer& transfer,
                       const StoreOptions& options, bool weight, const ScratchImage& result, Float4* buffers[2]) {
  const TextureDescription& out = result.GetDescription();
  const Surface& top = *source.GetImage(0, item, 0);
  const DxgiFormat format = out.format;
  // Dithering runs over a finished level, so the row sink below does nothing and the level is
  // stored after filtering.
  const bool whole_levels = options.dither != 0;
  std::vector<Float4> dither_scratch;
  const Float4* previous = nullptr;
  uint64_t w = out.width, h = out.height;
  for (uint64_t level = 1; level < out.mip_levels; ++level) {
    const uint64_t nw = std::max<uint64_t>(w >> 1, 1), nh = std::max<uint64_t>(h >> 1, 1);
    const uint64_t pw = w;
    // Level 1 fills buffer from the stored row, while later levels hand back a pointer straight
    // into the previous level. Those floats are already linear and weighted, so converting them
    // again would apply both steps twice.
    RowSource rows = [&](uint64_t y, Float4* buffer) -> const Float4* {
      if (previous) return previous + y * pw;
      if (!LoadRow(format, top.Row(y), pw, buffer)) return nullptr;
      if (transfer.decode)
        for (uint64_t x = 0; x < pw; ++x)
          buffer[x] = {SrgbToLinear(buffer[x].r), SrgbToLinear(buffer[x].g), SrgbToLinear(buffer[x].b), buffer[x].a};
      // Weighting follows the sRGB decode because the product with alpha has to be taken in linear
      // light.
      if (weight)
        for (uint64_t x = 0; x < pw; ++x) buffer[x].r *= buffer[x].a, buffer[x].g *= buffer[x].a, buffer[x].b *= buffer[x].a;
      return buffer;
    };
    const Surface& target = *result.GetImage(level, item, 0);
    RowSink store = [&](uint64_t y, const Float4* row, Float4* spare) {
      if (whole_levels) return true;
      // The row belongs to the level that the next pass reads, so the division and preparation
      // work on a copy.
      std::memcpy(spare, row, nw * sizeof(Float4));
      if (weight) DivideColourByAlpha(spare, nw);
      PrepareTexels(spare, nw, format, options);
      return StoreRow(format, spare, nw, target.Row(y));
    };
    // Level 1 uses buffer 0, level 2 buffer 1, level 3 buffer 0 again. The level being read is
    // therefore never the one being written, and a later level fits because it is no larger than
    // the first one in that buffer.
    Float4* next = buffers[(level - 1) & 1];
    if (!ResampleLevel2D(rows, w, h, next, nw, nh, filter_flags, store))
      return Result::Fail(Status::kUnsupported, "GenerateMipMaps: cannot read or write the format");
    if (whole_levels) {
      // Copied for the same reason as in the row sink: next must keep its weighted, undithered
      // values for the following level.
      dither_scratch.assign(next, next + nw * nh);
      if (weight) DivideColourByAlpha(dither_scratch);
      if (!StoreSurface(dither_scratch.data(), target, options))
        return Result::Fail(Status::kUnsupported, "GenerateMipMaps: cannot write the format");
    }
    previous = next;
    w = nw, h = nh;
  }
  return Result::Ok();
}

// Each level comes from the previous one's filtered floats, never from its stored (rounded) texels.
Result GenerateChain(const ScratchImage& source, uint32_t filter_flags, uint64_t levels, bool volume,
                     ScratchImage* result) {
  result->Release();
  Result r = CheckSource(source, volume ? "GenerateMipMaps3D" : "GenerateMipMaps");
  if (!r.IsOk()) return r;
  const TextureDescription& s = source.GetDescription();
  if (s.IsVolume() != volume)
    return Result::Fail(Status::kInvalidArgument,
                        volume ? "GenerateMipMaps3D: not a volume" : "GenerateMipMaps: volumes need the 3D generator");
  if ((filter_flags & kFilterWrap) && (filter_flags & kFilterMirror))
    return Result::Fail(Status::kInvalidArgument, "GenerateMipMaps: wrap and mirror together");
  if (!CanStore(s.format))
    return Result::Fail(Status::kUnsupported, std::string("GenerateMipMaps: cannot write ") + FormatName(s.format));
  TextureDescription d = s;
  d.mip_levels = levels;
  // From here on the level count is read from the result's description and not from the argument.
  if (!(r = result->Initialize(d)).IsOk()) return r;  // refuses a count beyond the chain
  CopyLevelZero(source, *result);

  const TextureDescription& out = result->GetDescription();
  const SrgbTransfer transfer = ChooseSrgbTransfer(s.format, s.format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, filter_flags);
  // Weighting keeps the colour of transparent texels from bleeding into visible neighbours when
  // they are averaged.
  const bool weight = WeightsColourByAlpha(source, filter_flags);
  if (!volume) {
    // Two buffers, levels 1, 3, 5... in the first and 2, 4... in the second, kept for every item.
    std::unique_ptr<Float4[]> first, second;
    // For a 256 x 256 source the buffers hold 128 x 128 and 64 x 64 texels. A chain too short to
    // need a buffer leaves it null, and no level then touches it.
    if (out.mip_levels > 1 && !AllocateTexels(std::max<uint64_t>(s.width >> 1, 1) * std::max<uint64_t>(s.height >> 1, 1),
                                              &first, &r)) {
      result->Release();
      return r;
    }
    if (out.mip_levels > 2 && !AllocateTexels(std::max<uint64_t>(s.width >> 2, 1) * std::max<uint64_t>(s.height >> 2, 1),
                                              &second, &r)) {
      result->Release();
      return r;
    }
    Float4* buffers[2] = {first.get(), second.get()};
    for (uint64_t item = 0; item < s.array_size; ++item) {
      if (!(r = GenerateChain2D(source, item, filter_flags, transfer, options, weight, *result, buffers)).IsOk()) {
        // One failing item drops the whole result, including items already finished, so callers
        // never see a partial chain.
        result->Release();
        return r;
      }
    }
    return Result::Ok();
  }
  std::vector<Float4> current, next, scratch;
  // The volume's level 0 is loaded whole, decoded and weighted once, because filtering in depth
  // needs several slices together.
  if (!LoadBlock(source, 0, 0, transfer.decode, weight, &current, &r)) {
    result->Release();
    return r;
  }
  uint64_t w = s.width, h = s.height, dz = s.depth;
  for (uint64_t level = 1; level < out.mip_levels; ++level) {
    const uint64_t nw = std::max<uint64_t>(w >> 1, 1), nh = std::max<uint64_t>(h >> 1, 1),
                   nd = std::max<uint64_t>(dz >> 1, 1);
    ResampleBlock(current, w, h, dz, &next, nw, nh, nd, filter_flags, &scratch);
    if (!StoreBlock(next, *result, 0, level, weight, options, &scratch)) {
      result->Release();
      return Result::Fail(Status::kUnsupported, "GenerateMipMaps: cannot write the format");
    }
    // The new level becomes the source without a copy, and the old source's storage is reused for
    // the next output.
    current.swap(next);
    w = nw, h = nh, dz = nd;
  }
  return Result::Ok();
}

}  // namespace

Result GenerateMipMaps(const ScratchImage& source, uint32_t filter_flags, uint64_t levels, ScratchImage* result) {
  return GenerateChain(source, filter_flags, levels, false, result);
}

Result GenerateMipMaps3D(const ScratchImage& source, uint32_t filter_flags, uint64_t levels, ScratchImage* result) {
  return GenerateChain(source, filter_flags, levels, true, result);
}

// Keeps array items and depth and changes only the level count, with no filtering or format
// conversion.
Result CopyTopLevel(const ScratchImage& source, ScratchImage* result) {
  result->Release();
  if (source.IsEmpty()) return Result::Fail(Status::kInvalidArgument, "CopyTopLevel: empty image");
  TextureDescription d = source.GetDescription();
  d.mip_levels = 1;
  Result r = result->Initialize(d);
  if (!r.IsOk()) return r;
  CopyLevelZero(source, *result);
  return Result::Ok();
}

}  // namespace texkit
