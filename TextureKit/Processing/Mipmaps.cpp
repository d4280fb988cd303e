#include <cstring>
#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/Resample.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

namespace {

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
  if (!(r = result->Initialize(d)).IsOk()) return r;  // refuses a count beyond the chain
  CopyLevelZero(source, *result);

  const TextureDescription& out = result->GetDescription();
  const SrgbTransfer transfer = ChooseSrgbTransfer(s.format, s.format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, filter_flags);
  const bool weight = WeightsColourByAlpha(source, filter_flags);
  std::vector<Float4> current, next, scratch;
  for (uint64_t item = 0; item < (volume ? 1 : s.array_size); ++item) {
    if (!LoadBlock(source, item, 0, transfer.decode, weight, &current, &r)) {
      result->Release();
      return r;
    }
    uint64_t w = s.width, h = s.height, dz = volume ? s.depth : 1;
    for (uint64_t level = 1; level < out.mip_levels; ++level) {
      const uint64_t nw = std::max<uint64_t>(w >> 1, 1), nh = std::max<uint64_t>(h >> 1, 1),
                     nd = std::max<uint64_t>(dz >> 1, 1);
      ResampleBlock(current, w, h, dz, &next, nw, nh, nd, filter_flags, &scratch);
      if (!StoreBlock(next, *result, item, level, weight, options, &scratch)) {
        result->Release();
        return Result::Fail(Status::kUnsupported, "GenerateMipMaps: cannot write the format");
      }
      current.swap(next);
      w = nw, h = nh, dz = nd;
    }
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
