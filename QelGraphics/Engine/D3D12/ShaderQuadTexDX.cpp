/*
 * Draws textured quads and triangle lists tinted by vertex colour. The public methods first check
 * the texture; the two quad methods then share DrawQuad and differ only in the pixel shader entry
 * they name. A draw selects the pipeline, then the sampler, streams its vertices, fills the pixel
 * constants and hands over to DrawTextured, which relies on the sampler set just before. A step
 * that fails ends the call without that draw.
 */
#include "QelGraphics/Engine/D3D12/ShaderQuadTexDX.h"

#include <algorithm>

#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

ShaderQuadTexDX::ShaderQuadTexDX(GraphicsEngine* engine) : ShaderQuadDX(engine) {
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  CreateRings();
}

ShaderQuadTexDX::~ShaderQuadTexDX() = default;

void ShaderQuadTexDX::CreateInputLayout() {
  // The offsets follow TexturedVertex: position at 0, texture coordinates at 16, colour at 32,
  // four floats each.
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

uint32_t ShaderQuadTexDX::DisabledFlag() const {
  // The flag is 1 only while the disabled count is above 0 and the engine is not told to ignore
  // it. Without an engine it is 0.
  return engine_ && engine_->GetUIDisabledCount() > 0 && !engine_->IsUIDisabledIgnored() ? 1u : 0u;
}

void ShaderQuadTexDX::DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const DeviceTextureRef& texture,
                               TexCoordTransform& transform, const Color& colour, bool premultiply,
                               const char* pixel_entry) {
  if (!SetPipeline(PRIMITIVE_TRIANGLE_STRIP, "VSMain", pixel_entry)) return;
  // This has to run before the coordinates are read below. It works on the caller's transform by
  // reference, which here is the by-value parameter of the public method, so the user's record is
  // untouched.
  ComputeTexCoords(width, height, texture.Get(), transform);
  // The transform's wraps and filters are what this quad samples with.
  if (!SetSamplerFromTexCoords(transform)) return;
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // The 64-bit sum keeps x + width from overflowing, and a negative size collapses the quad onto
  // its left or top edge.
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  const float u0 = transform.u0, v0 = transform.v0, u1 = transform.u1, v1 = transform.v1;
  const Color& c = colour;
  // Strip order: bottom left, bottom right, top left, top right. The top edge takes v0 and the
  // bottom edge v1, and the four corners share one colour.
  const TexturedVertex vertices[4] = {
      {left, bottom, 0.0f, 1.0f, u0, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, bottom, 0.0f, 1.0f, u1, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {left, top, 0.0f, 1.0f, u0, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, top, 0.0f, 1.0f, u1, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
  };
  if (!UploadVertices(vertices, sizeof(vertices), sizeof(TexturedVertex), 4)) return;
  // The constants are set anew for each draw, so a change of the disabled state shows from the
  // next quad on.
  pixel_ = {premultiply ? 1u : 0u, 0.0f, DisabledFlag()};
  DrawTextured(*texture, &pixel_, sizeof(pixel_));
}

void ShaderQuadTexDX::DrawTexturedQuad(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                       TexCoordTransform transform, const Color& colour, bool premultiply) {
  // The check has to come before DrawQuad, which dereferences the texture without testing it.
  if (!CheckTexture(texture, "ShaderQuadTexDX::DrawTexturedQuad")) return;
  DrawQuad(x, y, width, height, texture, transform, colour, premultiply, "PSMain");
}

void ShaderQuadTexDX::DrawColorModTexAlphaQuad(int32_t x, int32_t y, int32_t width, int32_t height,
                                               DeviceTextureRef texture, TexCoordTransform transform,
                                               const Color& colour, bool premultiply) {
  if (!CheckTexture(texture, "ShaderQuadTexDX::DrawColorModTexAlphaQuad")) return;
  DrawQuad(x, y, width, height, texture, transform, colour, premultiply, "ColorModTexAlpha");
}

void ShaderQuadTexDX::DrawTexturedTriangles(const uint8_t* vertices, int32_t triangle_count, DeviceTextureRef texture,
                                            bool premultiply) {
  // Null vertices or a count below 1 return silently. The texture is tested last, so only a call
  // with something to draw can log.
  if (!vertices || triangle_count < 1 || !CheckTexture(texture, "ShaderQuadTexDX::DrawTexturedTriangles")) return;
  // Long lists are split into several draws. If the limit were 1000, 2500 triangles would go out
  // as 1000, 1000 and 500. A failure ends the loop, but batches already drawn stay drawn.
  for (int32_t done = 0; done < triangle_count;) {
    const int32_t batch = std::min(triangle_count - done, kMaxTrianglesPerDraw);
    if (!SetPipeline(PRIMITIVE_TRIANGLE_LIST, "VSMain", "PSMain")) return;
    // The coordinates are used as they are, with a default record's sampler.
    if (!SetSamplerFromTexCoords(TexCoordTransform())) return;
    const uint32_t count = 3u * static_cast<uint32_t>(batch);
    // The input is raw bytes that must be laid out as TexturedVertex. The offset is computed in
    // size_t: with 48-byte vertices, 10 finished triangles skip 3 x 48 x 10 = 1440 bytes.
    const uint8_t* first = vertices + size_t{3} * sizeof(TexturedVertex) * static_cast<size_t>(done);
    if (!UploadVertices(first, count * static_cast<uint32_t>(sizeof(TexturedVertex)), sizeof(TexturedVertex), count)) {
      return;
    }
    pixel_ = {premultiply ? 1u : 0u, 0.0f, DisabledFlag()};
    if (!DrawTextured(*texture, &pixel_, sizeof(pixel_))) return;
    // Progress counts only after a successful draw. Each batch holds at least one triangle as long
    // as the limit is positive, so the loop ends.
    done += batch;
  }
}

}  // namespace qel
