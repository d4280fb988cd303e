#include <cstring>
#include <string>

#include "TextureKit/Processing/FormatTable.h"

namespace texkit {

using namespace detail;

namespace {

using F = DxgiFormat;

uint32_t Sample(const uint8_t* p, uint32_t bytes) { return bytes == 1 ? p[0] : uint32_t(p[0] | p[1] << 8); }
void PutSample(uint8_t* p, uint32_t bytes, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  if (bytes == 2) p[1] = static_cast<uint8_t>(v >> 8);
}

// Where the chroma of texel (x, y) lies: luma plane rows first, then the chroma rows at the same
// pitch. NV12, P010, P016 and 420_OPAQUE: interleaved U V per 2 x 2 texels; NV11: per 4 x 1;
// P208: per 2 x 1; V208: separate U and V planes per 1 x 2; V408: separate full planes.
void ChromaAt(F format, const Surface& s, uint32_t bytes, uint64_t x, uint64_t y, uint32_t* u, uint32_t* v) {
  const uint8_t* chroma = s.pixels + s.height * s.row_pitch;
  switch (format) {
    case F::NV11: {
      const uint8_t* p = chroma + y * s.row_pitch + (x / 4) * 2 * bytes;
      *u = Sample(p, bytes), *v = Sample(p + bytes, bytes);
      return;
    }
    case F::P208: {
      const uint8_t* p = chroma + y * s.row_pitch + (x / 2) * 2 * bytes;
      *u = Sample(p, bytes), *v = Sample(p + bytes, bytes);
      return;
    }
    case F::V208: {
      *u = chroma[(y / 2) * s.row_pitch + x];
      *v = chroma[(s.height / 2 + y / 2) * s.row_pitch + x];
      return;
    }
    case F::V408: {
      *u = chroma[y * s.row_pitch + x];
      *v = chroma[(s.height + y) * s.row_pitch + x];
      return;
    }
    default: {
      const uint8_t* p = chroma + (y / 2) * s.row_pitch + (x / 2) * 2 * bytes;
      *u = Sample(p, bytes), *v = Sample(p + bytes, bytes);
      return;
    }
  }
}

}  // namespace

Result ConvertToSinglePlane(const ScratchImage& source, ScratchImage* result) {
  result->Release();
  if (source.IsEmpty()) return Result::Fail(Status::kInvalidArgument, "ConvertToSinglePlane: empty image");
  const F format = source.GetDescription().format;
  const F target = SinglePlaneFormat(format);
  if (target == F::UNKNOWN)
    return Result::Fail(Status::kInvalidArgument, std::string("ConvertToSinglePlane: ") + FormatName(format) + " is not planar");
  TextureDescription d = source.GetDescription();
  d.format = target;
  Result r = result->Initialize(d);
  if (!r.IsOk()) return r;
  const uint32_t bytes = FindFormat(format)->block_bytes;
  for (size_t i = 0; i < source.GetImages().size(); ++i) {
    const Surface& from = source.GetImages()[i];
    const Surface& to = result->GetImages()[i];
    for (uint64_t y = 0; y < from.height; ++y) {
      const uint8_t* luma = from.Row(y);
      uint8_t* out = to.Row(y);
      if (target == F::AYUV) {  // V U Y A
        for (uint64_t x = 0; x < from.width; ++x) {
          uint32_t u, v;
          ChromaAt(format, from, bytes, x, y, &u, &v);
          uint8_t* p = out + 4 * x;
          p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(u), p[2] = luma[x], p[3] = 0xFF;
        }
        continue;
      }
      // YUY2, Y210, Y216: Y0 U Y1 V per pair; the 10-bit samples keep their place in the high bits.
      for (uint64_t x = 0; x < from.width; x += 2) {
        uint32_t u, v;
        ChromaAt(format, from, bytes, x, y, &u, &v);
        uint8_t* p = out + 4 * bytes * (x / 2);
        PutSample(p, bytes, Sample(luma + x * bytes, bytes));
        PutSample(p + bytes, bytes, u);
        PutSample(p + 2 * bytes, bytes, Sample(luma + (x + 1) * bytes, bytes));
        PutSample(p + 3 * bytes, bytes, v);
      }
    }
  }
  return Result::Ok();
}

}  // namespace texkit
