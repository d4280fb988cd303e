#include <string>
#include <vector>

#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/SurfaceIO.h"

namespace texkit {

using namespace detail;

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

  const SrgbTransfer transfer = ChooseSrgbTransfer(source.GetDescription().format, format, filter_flags);
  const StoreOptions options = MakeStoreOptions(transfer, filter_flags, alpha_threshold);
  std::vector<Float4> texels;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    const Surface& to = result->GetImages()[i];
    if (!AllocateTexels(from.width * from.height, &texels, &r) || !LoadSurface(from, texels.data(), transfer.decode) ||
        !StoreSurface(texels.data(), to, options)) {
      result->Release();
      return r.IsOk() ? Result::Fail(Status::kUnsupported, "Convert: format pair not handled") : r;
    }
  }
  return Result::Ok();
}

}  // namespace texkit
