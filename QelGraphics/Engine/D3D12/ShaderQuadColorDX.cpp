/*
 * Turns rectangles, triangles, lines and rectangle outlines into short arrays of coloured vertices
 * and draws them through Render. The constructor builds the root signature, shaders, input layout
 * and rings, and stops at once when the base is not ready. The shape methods work out corners in
 * the caller's coordinates and leave placement to the matrix, which Render takes afresh from the
 * engine. Render streams vertices and matrix before it records any binding, so a ring without room
 * ends the draw early.
 */
#include "QelGraphics/Engine/D3D12/ShaderQuadColorDX.h"

#include <algorithm>

#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Engine/QuadGeometry.h"

namespace qel {
namespace {

// Depth 0 puts the shape in the z = 0 plane, and w = 1 lets the translation part of the matrix act
// on it.
ShaderQuadColorDX::ColourVertex At(float x, float y, const Color& c) {
  return {x, y, 0.0f, 1.0f, c.red, c.green, c.blue, c.alpha};
}

// See DrawLine.
constexpr float kLineNudge = 1.0f / 16.0f;

}  // namespace

ShaderQuadColorDX::ShaderQuadColorDX(GraphicsEngine* engine) : ShaderQuadDX(engine) {
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  CreateRings();
}

ShaderQuadColorDX::~ShaderQuadColorDX() = default;

bool ShaderQuadColorDX::CreateRootSignature() {
  return IsReady() && CreateOneBlockRootSignature();
}

void ShaderQuadColorDX::CreateInputLayout() {
  // The colour starts at byte 16, behind the four position floats. Both offsets must follow
  // ColourVertex, whose 32 bytes are the stride that Render passes.
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

void ShaderQuadColorDX::Render(int32_t primitive_type, const ColourVertex* vertices, uint32_t count) {
  if (!SetPipeline(primitive_type, "VSMain", "PSMain")) return;
  const auto bytes = static_cast<uint32_t>(count * sizeof(ColourVertex));
  if (!UploadVertices(vertices, bytes, sizeof(ColourVertex), count)) return;
  const D3D12_GPU_VIRTUAL_ADDRESS matrix = StreamMatrix();
  // Address 0 means that a ring had no range left. The shape is dropped, although its vertices are
  // already streamed.
  if (matrix == 0) return;
  list_->SetGraphicsRootSignature(root_signature_);
  ID3D12DescriptorHeap* heap = device_->GetHeap(GpuDeviceD3D::kCbvSrvUavHeap);
  list_->SetDescriptorHeaps(1, &heap);
  list_->SetGraphicsRootConstantBufferView(0, matrix);
  Draw();
}

void ShaderQuadColorDX::DrawQuad(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0,
                                 const Color& c1, const Color& c2, const Color& c3, bool /*premultiply*/) {
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // The sum is made in 64 bits because x + width can leave the int32 range: 2147483647 + 10 would
  // overflow. A negative size counts as 0, so the right edge falls on the left one and the quad
  // has no area.
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  // The strip runs bottom left, bottom right, top left, top right, giving two triangles that share
  // the diagonal from bottom right to top left. The colours go round the rectangle instead: c0 top
  // left, c1 bottom left, c2 bottom right, c3 top right.
  const ColourVertex vertices[4] = {At(left, bottom, c1), At(right, bottom, c2), At(left, top, c0),
                                    At(right, top, c3)};
  Render(PRIMITIVE_TRIANGLE_STRIP, vertices, 4);
}

void ShaderQuadColorDX::DrawTriangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                     const Color& c0, const Color& c1, const Color& c2, bool /*premultiply*/) {
  const ColourVertex vertices[3] = {At(static_cast<float>(x0), static_cast<float>(y0), c0),
                                    At(static_cast<float>(x1), static_cast<float>(y1), c1),
                                    At(static_cast<float>(x2), static_cast<float>(y2), c2)};
  Render(PRIMITIVE_TRIANGLE_LIST, vertices, 3);
}

void ShaderQuadColorDX::DrawLine(float x0, float y0, float x1, float y1, const Color& c0, const Color& c1,
                                 bool /*premultiply*/) {
  // A line along a pixel edge has pixel centres on both of its sides; the rasterizer's rule takes the row
  // above, OpenGL's the row below. A sixteenth of a pixel down makes the choice the same everywhere and
  // moves no other line off the pixels it covers.
  const ColourVertex vertices[2] = {At(x0, y0 + kLineNudge, c0), At(x1, y1 + kLineNudge, c1)};
  Render(PRIMITIVE_LINE_LIST, vertices, 2);
}

void ShaderQuadColorDX::DrawQuadOutline(float x, float y, float width, float height, const Color& c0,
                                        const Color& c1, const Color& c2, const Color& c3, bool /*premultiply*/) {
  TexturedVertex lines[8];
  if (!BuildQuadOutlineVertices(x, y, width, height, c0, c1, c2, c3, lines)) return;
  ColourVertex vertices[8];
  for (int i = 0; i < 8; ++i) {
    // The outline builder fills the textured vertex type, so position and colour are copied over
    // and the texture coordinates dropped. The eight vertices are four edges of two ends, as a
    // line list needs them.
    vertices[i] = {lines[i].x, lines[i].y, 0.0f, 1.0f, lines[i].red, lines[i].green, lines[i].blue, lines[i].alpha};
  }
  Render(PRIMITIVE_LINE_LIST, vertices, 8);
}

}  // namespace qel
