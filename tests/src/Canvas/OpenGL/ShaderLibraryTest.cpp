// The shared GLSL library on the GPU against its CPU twins: a probe pass evaluates one library function
// per row of an RGBA32F target on a row of input colours, and each result is compared with the twin of
// the same name. Constants typed twice (the matrices) and the branches of the piecewise curves are both
// covered.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Canvas/OpenGL/QuadRenderer.h"
#include "Canvas/OpenGL/ShaderLibrary.h"
#include "Canvas/ShaderMath.h"
#include "QuadPassFixture.h"
#include "support/TestWindow.h"

namespace dravolith {
namespace {

// Draws a one-row RGBA32F target once per library function: a number in a uniform block picks the
// case of the fragment shader's switch, and the row read back is checked against a list of CPU
// lambdas. That number is also the index into the list, so cases and lambdas must stay in the same
// order and grow together. Column i of the target holds the result for input i. The frame buffer
// and viewport are set up once, before the first draw, and serve every probe.
DRAV_USE_PRIVATE_X_SERVER();

// One library function per probe number, applied to the input texel's rgb.
const char kProbeMain[] = R"(
layout(std140, binding = 1) uniform cbObject { int probe; };

vec3 Probe(vec3 v) {
  switch (probe) {
    case 0: return mul(AP0_2_AP1_MAT, v);
    case 1: return mul(AP1_2_AP0_MAT, v);
    case 2: return mul(AP1_2_sRGB, v);
    case 3: return mulinv(v, AP0_2_AP1_MAT);
    case 4: return log10(v);
    case 5: return sRGB_2_Linear(v);
    case 6: return ACES_to_ACEScc(v);
    case 7: return ACEScc_to_ACES(v);
    case 8: return ACES_to_ACEScg(v);
    case 9: return mul(AP0_2_XYZ_MAT, v);
    case 10: return mul(XYZ_2_AP0_MAT, v);
    case 11: return mul(AP1_2_XYZ_MAT, v);
    case 12: return mul(XYZ_2_AP1_MAT, v);
    case 13: return vec3(rgb_2_saturation(v), rgb_2_hue(v), rgb_2_yc(v));
    case 14: return XYZ_2_xyY(v);
    case 15: return xyY_2_XYZ(v);
    case 16: return alter_surround(v, 0.9811);
    case 17: return mul(calc_sat_adjust_matrix(0.93, AP1_RGB2Y), v);
    case 18: return moncurve_r_f3(v, 2.4, 0.055);
    case 19: return pq_r_f3(v * 1000.0);
    case 20: return vec3(Y_2_linCV(v.x, 48.0, 0.02), linCV_2_Y(v.y, 48.0, 0.02), atan2(v.z, v.x - 0.1));
    case 21: return vec3(dot(AP1_RGB2Y, v), TINY * 1e10, M_PI);
  }
  return vec3(0.0);
}

void main() { frag_color = vec4(Probe(texelFetch(texInput, ivec2(gl_FragCoord.x, 0), 0).rgb), 1.0); }
)";

class LibraryProbePass : public QuadRenderer {
 public:
  using QuadRenderer::QuadRenderer;
  // Set before each Render, since UpdateUniforms copies it into the block. A number without a case
  // draws black.
  int32_t probe = 0;

 protected:
  // The shader fetches with an ivec2 coordinate, which needs a plain 2D sampler.
  bool TakesProgramIndex(int32_t index) const override { return index == QuadKinds::kKind2D; }
  void BuildFragmentShader(int32_t, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override {
    // kProbeMain declares neither texInput, frag_color nor the library functions, so it cannot
    // compile without the source assembled around it.
    AddPixelShader(program, AssemblePassSource(kProbeMain));
  }
  void UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) override {
    BindInputTexture(texture);
    // std140 rounds the block up to 16 bytes, so the single int is followed by three of padding.
    const int32_t block[4] = {probe, 0, 0, 0};
    UploadPixelBlock(program, "cbObject", block, sizeof(block));
  }
};

Float3 Each(const Float3& v, const std::function<float(float)>& f) { return {f(v[0]), f(v[1]), f(v[2])}; }

class ShaderLibraryTest : public test::QuadPassTest {};

TEST_F(ShaderLibraryTest, EveryFunctionMatchesItsTwin) {
  // Inputs on both sides of every branch: no light, the ACEScc toe, mid grey, highlights, a saturated
  // colour, the sRGB linear segment.
  const std::vector<Float3> inputs = {{0.0f, 0.0f, 0.0f},       {1e-5f, 2e-5f, 4e-5f}, {0.18f, 0.18f, 0.18f},
                                      {0.5f, 0.25f, 0.125f},    {2.0f, 0.7f, 0.05f},   {0.02f, 0.9f, 0.4f},
                                      {0.003f, 0.04f, 0.0405f}, {300.0f, 1.0f, 0.3f},  {0.3f, 0.6f, 0.1f}};
  // Twin of the shader's dot product. The last lambda captures it by reference, so it must outlive
  // the list.
  const auto ap1_y = [](const Float3& v) {
    return aces::AP1_RGB2Y[0] * v[0] + aces::AP1_RGB2Y[1] * v[1] + aces::AP1_RGB2Y[2] * v[2];
  };
  using Twin = std::function<Float3(const Float3&)>;
  // Entry n answers case n, from 0 to 21. The loop below runs over this list, so a case added only
  // to the shader would go untested.
  const std::vector<Twin> twins = {
      [](const Float3& v) { return mul(aces::AP0_2_AP1_MAT, v); },
      [](const Float3& v) { return mul(aces::AP1_2_AP0_MAT, v); },
      [](const Float3& v) { return mul(AP1_2_sRGB, v); },
      [](const Float3& v) { return mulinv(v, aces::AP0_2_AP1_MAT); },
      [](const Float3& v) { return Each(v, Log10); },
      [](const Float3& v) { return sRGB_2_Linear(v); },
      [](const Float3& v) { return ACES_to_ACEScc(v); },
      [](const Float3& v) { return ACEScc_to_ACES(v); },
      [](const Float3& v) { return ACES_to_ACEScg(v); },
      [](const Float3& v) { return mul(aces::AP0_2_XYZ_MAT, v); },
      [](const Float3& v) { return mul(aces::XYZ_2_AP0_MAT, v); },
      [](const Float3& v) { return mul(aces::AP1_2_XYZ_MAT, v); },
      [](const Float3& v) { return mul(aces::XYZ_2_AP1_MAT, v); },
      [](const Float3& v) {
        // Three scalar functions share one probe; the channel in a failure message tells which one
        // is off.
        return Float3{aces::rgb_2_saturation(v), aces::rgb_2_hue(v), aces::rgb_2_yc(v)};
      },
      [](const Float3& v) { return aces::XYZ_2_xyY(v); },
      [](const Float3& v) { return aces::xyY_2_XYZ(v); },
      [](const Float3& v) { return aces::alter_surround(v, 0.9811f); },
      [&](const Float3& v) { return mul(aces::calc_sat_adjust_matrix(0.93f, aces::AP1_RGB2Y), v); },
      [](const Float3& v) { return moncurve_r_f3(v, 2.4f, 0.055f); },
      [](const Float3& v) {
        // The scale matches the shader's and takes the brightest input to 300000, well past the
        // 10000 peak of PQ.
        return pq_r_f3({v[0] * 1000.0f, v[1] * 1000.0f, v[2] * 1000.0f});
      },
      [](const Float3& v) {
        // Subtracting 0.1 makes x negative for dark reds (0.02 gives -0.08) and positive for
        // others, so atan2 is tried in more than one quadrant.
        return Float3{aces::Y_2_linCV(v[0], 48.0f, 0.02f), aces::linCV_2_Y(v[1], 48.0f, 0.02f),
                      std::atan2(v[2], v[0] - 0.1f)};
      },
      [&](const Float3& v) {
        // Scaled up because the absolute 1e-6 of the tolerance would hide an error in a very small
        // constant.
        return Float3{ap1_y(v), aces::TINY * 1e10f, 3.1415927f};
      },
  };

  const int32_t width = static_cast<int32_t>(inputs.size());
  std::vector<float> texels;
  // Alpha is only filler, as the shader reads rgb.
  for (const Float3& v : inputs) texels.insert(texels.end(), {v[0], v[1], v[2], 1.0f});
  const auto input = FloatTexture(width, 1, texels);

  // Full float precision: a target of RGBA32F.
  qel::ObjectRef<qel::IOpenGLTexture2D> target =
      device_->CreateTexture2D(width, 1, 1, qel::RGBA32_FLOAT, qel::kTextureRenderTarget, "", 0);
  ASSERT_TRUE(target);
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer = device_->CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(width, 1, qel::RGBA32_FLOAT);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, target, 0), 1);
  frame_buffer->Activate(false);
  // One pixel per input: gl_FragCoord.x runs from 0.5 to 8.5 and truncates to texels 0 to 8.
  engine_->SetViewport(0, 0, width, 1);
  engine_->SetOrthographicProjection(width, 1);
  engine_->ResetModelViewStack();
  engine_->EnableScissoring(false);

  LibraryProbePass pass(engine_);
  for (size_t probe = 0; probe < twins.size(); ++probe) {
    pass.probe = static_cast<int32_t>(probe);
    qel::TexCoordTransform transform;
    ASSERT_TRUE(pass.Render(0, 0, width, 1, input, transform, qel::Color(1, 1, 1, 1), 0, 0.0f)) << probe;
    // Read before the next probe draws over the same target.
    const std::vector<test::Rgba> pixels = qel::test::ReadTargetPixels(width, 1);
    for (int32_t i = 0; i < width; ++i) {
      const Float3 expected = twins[probe](inputs[i]);
      for (int c = 0; c < 3; ++c) {
        // Mostly relative: 0.18 allows 3.7e-5 and 300 about 0.06, while the absolute part keeps an
        // expected zero from demanding an exact match.
        const float tolerance = 1e-6f + 2e-4f * std::fabs(expected[c]);
        // An infinite expectation makes the tolerance infinite too, and EXPECT_NEAR would then
        // accept any finite pixel.
        if (std::isinf(expected[c])) {
          EXPECT_EQ(pixels[i][c], expected[c]) << "probe " << probe << " input " << i << " channel " << c;
        } else {
          EXPECT_NEAR(pixels[i][c], expected[c], tolerance) << "probe " << probe << " input " << i << " channel " << c;
        }
      }
    }
  }
  frame_buffer->Deactivate();
}

}  // namespace
}  // namespace dravolith
