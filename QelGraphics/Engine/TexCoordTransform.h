#pragma once
// Which part of a texture a textured quad shows: the record every textured draw carries, and the
// computation that turns it into the quad's corner coordinates for one device texture and hands the
// record's wrap and filter modes to that texture.
#include <cstdint>

#include "QelGraphics/Device/SamplerState.h"

namespace qel {

class IOpenGLBaseTexture;

enum class TexCoordMode : int32_t {
  OffsetScale = 0,  // the window starts at the offset and spans the scale
  Offset = 1,       // one texel per pixel from the offset
  Normalized = 2,   // u0..v1 given normalised, used as they are
  Texels = 3,       // u0..v1 given in texels
  Fixed = 4,        // u0..v1 used as they are
  Centered = 5,     // one texel per pixel, centred on the texture
  AlignU0V0 = 6,    // one texel per pixel from the corner u 0, v 0
  AlignU1V0 = 7,
  AlignU0V1 = 8,
  AlignU1V1 = 9,
};

struct TexCoordTransform {
  // Corner (u0, v0) and the opposite corner (u1, v1): input of some modes, output of ComputeTexCoords.
  float u0 = 0.0f, v0 = 0.0f, u1 = 0.0f, v1 = 0.0f;
  float u_scale = 1.0f, v_scale = 1.0f;
  float u_offset = 0.0f, v_offset = 0.0f;
  WrapMode wrap_u = WRAP_REPEAT, wrap_v = WRAP_REPEAT, wrap_w = WRAP_REPEAT;
  TextureFilter min_filter = FILTER_NEAREST, mag_filter = FILTER_NEAREST;
  uint8_t flip_u = 0, flip_v = 0;
  TexCoordMode mode = TexCoordMode::OffsetScale;

  void SetMode(TexCoordMode new_mode) { mode = new_mode; }
  void SetScale(float u, float v) {
    u_scale = u;
    v_scale = v;
  }
  void SetOffset(float u, float v) {
    u_offset = u;
    v_offset = v;
  }
  void SetTexCoords(float new_u0, float new_v0, float new_u1, float new_v1) {
    u0 = new_u0;
    v0 = new_v0;
    u1 = new_u1;
    v1 = new_v1;
  }
  void SetWrap(WrapMode u, WrapMode v, WrapMode w) {
    wrap_u = u;
    wrap_v = v;
    wrap_w = w;
  }
  void SetFiltering(TextureFilter min, TextureFilter mag) {
    min_filter = min;
    mag_filter = mag;
  }
  void FlipV() { flip_v = 1; }
  void ClearFlips() {
    flip_u = 0;
    flip_v = 0;
  }
};

// Fills u0..v1 for a quad of width x height pixels showing the texture: normalised coordinates for the
// 2D, volume, cube and array kinds, texel coordinates for rectangle textures, the record's own for any
// other kind. Flips mirror within the texture (1 - u, or W - u in texels). A rectangle texture always
// ends with clamped wraps. The texture then receives the wraps (the third always clamped) and filters.
// A null texture changes nothing; one of zero size keeps the record's coordinates.
void ComputeTexCoords(int32_t width, int32_t height, IOpenGLBaseTexture* texture, TexCoordTransform& transform);

}  // namespace qel
