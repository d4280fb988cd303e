/*
 * Works out which part of a texture a quad shows, as corner coordinates in 0..1 or in texels
 * depending on the texture's kind. ComputeTexCoords sorts the texture by kind, hands both sizes as
 * floats to one of two per-mode switches, mirrors the result in the same unit, then passes the
 * wraps and filters on to the texture. The record is input and output at once: some modes read the
 * u0..v1 that they overwrite, so a record that goes through twice in such a mode is converted
 * twice.
 */
#include "QelGraphics/Engine/TexCoordTransform.h"

#include <cmath>

#include "QelGraphics/Device/IOpenGLTexture.h"

namespace qel {
namespace {

enum class Addressing { kNormalized, kTexels, kOther };

// A kind that matches neither test gets kOther: no switch runs for it, but the flips still apply
// to the record's coordinates with an extent of 1.
Addressing AddressingOf(const IOpenGLBaseTexture& texture) {
  if (texture.IsA(IOpenGLTexture2D::kTypeInfo) || texture.IsA(IOpenGLVolumeTexture::kTypeInfo) ||
      texture.IsA(IOpenGLCubeTexture::kTypeInfo) || texture.IsA(IOpenGLTexture2DArray::kTypeInfo) ||
      texture.IsA(IOpenGLTextureCubeArray::kTypeInfo)) {
    return Addressing::kNormalized;
  }
  if (texture.IsA(IOpenGLRectangleTexture::kTypeInfo)) return Addressing::kTexels;
  return Addressing::kOther;
}

// The expressions keep the order in which they are written, so that results match to the last bit.
void ComputeNormalized(float W, float H, float w, float h, TexCoordTransform& t) {
  switch (t.mode) {
    case TexCoordMode::OffsetScale:
      // The quad's size cancels out, so only offset and scale matter: offset 0.25 and scale 0.5 on
      // a 256 wide texture give 0.25 to 0.75 for a quad of any width.
      t.u0 = t.u_offset;
      t.v0 = t.v_offset;
      // The long form divides by the quad size, which a quad narrower than a pixel does not have.
      t.u1 = w != 0.0f ? t.u0 + ((W / w) * t.u_scale * w) / W : t.u0 + t.u_scale;
      t.v1 = h != 0.0f ? t.v0 + ((H / h) * t.v_scale * h) / H : t.v0 + t.v_scale;
      break;
    case TexCoordMode::Offset:
      t.u0 = t.u_offset;
      t.v0 = t.v_offset;
      t.u1 = t.u0 + w / W;
      t.v1 = t.v0 + h / H;
      break;
    case TexCoordMode::Texels:
      // Converts in place: texel 64 of a 256 wide texture becomes 0.25.
      t.u0 = t.u0 / W;
      t.v0 = t.v0 / H;
      t.u1 = t.u1 / W;
      t.v1 = t.v1 / H;
      break;
    case TexCoordMode::Centered:
      // Truncation puts the start on a whole texel, so texels and pixels line up. W 256 and w 101
      // leave 155, half is 77.5, cut to 77: u runs from 77/256 to 178/256.
      t.u0 = std::trunc((W - w) * 0.5f / W * W) / W;
      t.v0 = std::trunc((H - h) * 0.5f / H * H) / H;
      t.u1 = t.u0 + w / W;
      t.v1 = t.v0 + h / H;
      break;
    case TexCoordMode::AlignU0V0:
      t.u0 = 0.0f;
      t.v0 = 0.0f;
      t.u1 = w / W;
      t.v1 = h / H;
      break;
    case TexCoordMode::AlignU1V0:
      // The window ends at the far edge: W 256 and w 100 start at 156/256. A quad wider than the
      // texture starts below 0, where the wrap mode decides what shows.
      t.u0 = std::trunc((W - w) / W * W) / W;
      t.v0 = 0.0f;
      t.u1 = 1.0f;
      t.v1 = h / H;
      break;
    case TexCoordMode::AlignU0V1:
      t.u0 = 0.0f;
      t.v0 = std::trunc((H - h) / H * H) / H;
      t.u1 = w / W;
      t.v1 = 1.0f;
      break;
    case TexCoordMode::AlignU1V1:
      t.u0 = std::trunc((W - w) / W * W) / W;
      t.v0 = std::trunc((H - h) / H * H) / H;
      t.u1 = 1.0f;
      t.v1 = 1.0f;
      break;
    default: break;  // Normalized, Fixed and unknown modes keep the record's coordinates
  }
}

void ComputeTexels(float W, float H, float w, float h, TexCoordTransform& t) {
  switch (t.mode) {
    case TexCoordMode::OffsetScale:
      // The truncated start also enters the end, so the span stays W * u_scale: W 200, offset
      // 0.333 and scale 0.5 give 66 to 166.
      t.u0 = std::trunc(W * t.u_offset);
      t.v0 = std::trunc(H * t.v_offset);
      t.u1 = W * t.u_scale + t.u0;
      t.v1 = H * t.v_scale + t.v0;
      break;
    case TexCoordMode::Offset:
      // The offset counts in texels here, while ComputeNormalized takes it as a fraction of the
      // texture.
      t.u0 = t.u_offset;
      t.v0 = t.v_offset;
      t.u1 = t.u0 + w;
      t.v1 = t.v0 + h;
      break;
    case TexCoordMode::Normalized:
      t.u0 = t.u0 * W;
      t.v0 = t.v0 * H;
      t.u1 = t.u1 * W;
      t.v1 = t.v1 * H;
      break;
    case TexCoordMode::Centered:
      t.u0 = std::trunc((W - w) * 0.5f);
      t.v0 = std::trunc((H - h) * 0.5f);
      t.u1 = t.u0 + w;
      t.v1 = t.v0 + h;
      break;
    case TexCoordMode::AlignU0V0:
      t.u0 = 0.0f;
      t.v0 = 0.0f;
      t.u1 = w;
      t.v1 = h;
      break;
    case TexCoordMode::AlignU1V0:
      // For whole sizes the product is whole too: W 200 and w 50 give 30000 / 200 = 150.
      t.u0 = std::trunc((W - w) * W) / W;
      t.v0 = 0.0f;
      t.u1 = W;
      t.v1 = h;
      break;
    case TexCoordMode::AlignU0V1:
      t.u0 = 0.0f;
      t.v0 = std::trunc((H - h) * H) / H;
      t.u1 = w;
      t.v1 = H;
      break;
    case TexCoordMode::AlignU1V1:
      t.u0 = std::trunc((W - w) * W) / W;
      t.v0 = std::trunc((H - h) * H) / H;
      t.u1 = W;
      t.v1 = H;
      break;
    default: break;  // Texels, Fixed and unknown modes keep the record's coordinates
  }
}

}  // namespace

void ComputeTexCoords(int32_t width, int32_t height, IOpenGLBaseTexture* texture, TexCoordTransform& t) {
  if (!texture) return;
  const Addressing addressing = AddressingOf(*texture);
  const float W = static_cast<float>(texture->GetWidth());
  const float H = static_cast<float>(texture->GetHeight());
  // The switches divide by W and H, so an empty texture skips them and the flips; its wraps and
  // filters are still set below.
  if (W > 0.0f && H > 0.0f) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    if (addressing == Addressing::kNormalized) ComputeNormalized(W, H, w, h, t);
    if (addressing == Addressing::kTexels) ComputeTexels(W, H, w, h, t);
    // Texel coordinates mirror within the texture's own extent.
    const float u_extent = addressing == Addressing::kTexels ? W : 1.0f;
    const float v_extent = addressing == Addressing::kTexels ? H : 1.0f;
    // Both ends are mirrored, which reverses their order: 0.1 to 0.4 becomes 0.9 to 0.6. This has
    // to follow the switches, as they overwrite the corners.
    if (t.flip_u) {
      t.u0 = u_extent - t.u0;
      t.u1 = u_extent - t.u1;
    }
    if (t.flip_v) {
      t.v0 = v_extent - t.v0;
      t.v1 = v_extent - t.v1;
    }
  }
  // OpenGL rectangle textures do not accept repeating wraps, and the record's default is
  // WRAP_REPEAT. The test stands outside the size check so that it holds for empty textures too.
  if (addressing == Addressing::kTexels) {
    t.wrap_u = WRAP_CLAMP_TO_EDGE;
    t.wrap_v = WRAP_CLAMP_TO_EDGE;
  }
  texture->SetWrap(t.wrap_u, t.wrap_v, WRAP_CLAMP_TO_EDGE);
  texture->SetFiltering(t.min_filter, t.mag_filter);
}

}  // namespace qel
