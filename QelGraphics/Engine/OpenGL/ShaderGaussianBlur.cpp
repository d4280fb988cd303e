/*
 * Draws one direction of a separable blur as a textured quad. The horizontal and vertical classes
 * differ only in their name and in the flag that BuildProgram turns into a shader define. Render
 * creates the program, vertex array and ring on first use, then fills the pixel block, writes four
 * vertices into the ring and draws them. The block stays in the object between draws, so its
 * weights are recomputed only when the sigma or tap count changes.
 */
#include "QelGraphics/Engine/OpenGL/ShaderGaussianBlur.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"

namespace qel {
namespace {

struct BlurVertex {
  float x, y, z, w;
  float s, t, r, q;
};

}  // namespace

ShaderQuadGaussianBlur::ShaderQuadGaussianBlur(GraphicsEngineOpenGL& engine, std::string name, bool vertical)
    : ShaderQuad(engine, std::move(name)), vertical_(vertical) {}

ShaderQuadGaussianBlur::~ShaderQuadGaussianBlur() = default;

ShaderQuadGaussianBlurHorizontal::ShaderQuadGaussianBlurHorizontal(GraphicsEngineOpenGL& engine)
    : ShaderQuadGaussianBlur(engine, "gaussian blur separable horizontal shader", false) {}

ShaderQuadGaussianBlurVertical::ShaderQuadGaussianBlurVertical(GraphicsEngineOpenGL& engine)
    : ShaderQuadGaussianBlur(engine, "gaussian blur separable vertical shader", true) {}

float ShaderQuadGaussianBlur::ClampSigma(float sigma) {
  // NaN needs its own test: it compares false with everything, so it would pass through std::min
  // and reach the integer cast in GetTapCount.
  if (std::isnan(sigma) || sigma < kMinSigma) return kMinSigma;
  return std::min(sigma, kMaxSigma);
}

int32_t ShaderQuadGaussianBlur::GetTapCount(float sigma) {
  const float clamped = ClampSigma(sigma);
  // A sigma of 0.5 gives 7 taps and 2.7 gives 6 * 2 + 1 = 13. The largest, 100, gives 601, which
  // still fits the 604 weights of the block.
  const int32_t n = clamped < 1.0f ? 1 : static_cast<int32_t>(clamped);
  return kKernelSizeFactor * n + 1;
}

void ShaderQuadGaussianBlur::BuildProgram() {
  const std::string definitions = vertical_ ? "#define BLUR_VERTICAL 1" : "#define BLUR_VERTICAL 0";
  program_ = BuildQuadProgram("QuadTextured.vert", "GaussianBlur.frag", definitions, {"vertex", "texcoord0"});
  vertex_array_ = CreateVertexArray();
  ring_ = CreateRing(sizeof(BlurVertex));
}

void ShaderQuadGaussianBlur::Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                    TexCoordTransform transform, float sigma) {
  if (!texture || !texture->IsA(IOpenGLTexture2D::kTypeInfo)) return;
  if (!program_.program) BuildProgram();
  if (!program_.IsDrawable()) return;
  ComputeTexCoords(width, height, texture.Get(), transform);

  const float clamped = ClampSigma(sigma);
  const int32_t taps = GetTapCount(sigma);
  // The starting weights_sigma_ of -1 can never equal a clamped sigma, so the first draw always
  // computes the weights.
  if (clamped != weights_sigma_ || static_cast<int32_t>(block_.num_samples) != taps) {
    const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(clamped, taps);
    std::copy(weights.begin(), weights.end(), block_.weights);
    block_.num_samples = static_cast<uint32_t>(taps);
    weights_sigma_ = clamped;
  }
  // This is the size of the quad, not of the texture, which is what sets the taps one quad pixel
  // apart.
  block_.tex_size[0] = static_cast<float>(width);
  block_.tex_size[1] = static_cast<float>(height);
  block_.b_ui_disabled = 0;

  int32_t first = 0;
  auto* vertices = static_cast<BlurVertex*>(ReserveQuad(vertex_array_, ring_.Get(), &first));
  if (!vertices) return;
  const QuadPlacement placement = PlaceQuad();
  float corners[4][4];
  QuadCorners(placement, x, y, width, height, corners);
  // Listed in the same order as the corners from QuadCorners, since the loop pairs them by index.
  const float texcoords[4][2] = {{transform.u0, transform.v0}, {transform.u0, transform.v1},
                                 {transform.u1, transform.v1}, {transform.u1, transform.v0}};
  for (int i = 0; i < 4; ++i) {
    vertices[i] = {corners[i][0], corners[i][1], corners[i][2], corners[i][3], texcoords[i][0], texcoords[i][1],
                   0.0f,          0.0f};
  }
  PointInputs(vertex_array_, *ring_, program_, sizeof(BlurVertex));
  program_.program->Begin();
  engine_.SetTexture(GL_TEXTURE0, texture);
  DrawQuad(placement, &block_, sizeof(block_), first);
  program_.program->End();
  vertex_array_.array->Unbind();
}

}  // namespace qel
