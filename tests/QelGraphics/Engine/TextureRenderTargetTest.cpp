// The render-target helper on the window's OpenGL device: regions of a texture land where they came from
// and right side up, whole textures stretch, one frame buffer serves targets of every size, and the
// window becomes the target again with its inset.
#include "GlEngineFixture.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/TextureRenderTarget.h"

namespace qel {
namespace {

using test::Near;
using test::Rgba;

const Color kTargetRed(1.0f, 0.0f, 0.0f, 1.0f);
const Color kTargetGreen(0.0f, 1.0f, 0.0f, 1.0f);
const Color kTargetBlue(0.0f, 0.0f, 1.0f, 1.0f);
const Color kTargetYellow(1.0f, 1.0f, 0.0f, 1.0f);
const Rgba kRedTexel{1, 0, 0, 1}, kGreenTexel{0, 1, 0, 1}, kBlueTexel{0, 0, 1, 1}, kYellowTexel{1, 1, 0, 1};
const Rgba kNothing{0, 0, 0, 0};

// Holds one render-target helper for a whole test, so the switches between targets act on the same
// object. Tests pick a target with BeginOn, draw through the engine or the helper, and read texels
// back with At.
class TextureRenderTargetTest : public test::GlEngineTest {
 protected:
  void SetUp() override {
    GlEngineTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check Init
    // would go on with an engine or device that may not be there.
    if (HasFatalFailure()) return;
    target_helper_.Init(engine_, device_);
  }
  ObjectRef<IOpenGLTexture2D> MakeTexture(int32_t width, int32_t height) {
    return device_->CreateTexture2D(width, height, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
  }
  // Makes the texture the target, cleared to transparent black.
  void BeginOn(const ObjectRef<IOpenGLTexture2D>& texture) {
    // Begin works on the texture set just before it, and Clear acts on the target that Begin made
    // current. In another order the clear would hit the previous target.
    target_helper_.SetTexture(texture);
    target_helper_.Begin();
    device_->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
  }
  // The four quarters of the rectangle in red, green (top right), blue (bottom left) and yellow.
  void DrawQuarters(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Factors ONE and ZERO store the source colour as it is, so the quarters don't mix with what
    // the target held.
    AlphaBlendScope opaque(*engine_, false, BLEND_ONE, BLEND_ZERO);
    // Integer halves cover the rectangle only when both sides are even: 100 by 50 gives quarters
    // of 50 by 25, while an odd side would leave its last column or row undrawn.
    engine_->DrawColorQuad(x, y, width / 2, height / 2, kTargetRed);
    engine_->DrawColorQuad(x + width / 2, y, width / 2, height / 2, kTargetGreen);
    engine_->DrawColorQuad(x, y + height / 2, width / 2, height / 2, kTargetBlue);
    engine_->DrawColorQuad(x + width / 2, y + height / 2, width / 2, height / 2, kTargetYellow);
  }
  // The height is asked for on each call, so the read follows the target chosen last.
  Rgba At(int32_t x, int32_t y) { return test::ReadTargetPixel(x, y, target_helper_.GetHeight()); }

  TextureRenderTarget target_helper_;
};

TEST_F(TextureRenderTargetTest, ARegionLandsWhereItCameFromRightSideUp) {
  ObjectRef<IOpenGLTexture2D> source = MakeTexture(800, 600);
  BeginOn(source);
  DrawQuarters(10, 20, 100, 50);
  const ObjectRef<IOpenGLFrameBufferObject> frame_buffer = target_helper_.GetFrameBuffer();
  ASSERT_TRUE(frame_buffer);

  // Another size: the same frame buffer, re-sized.
  ObjectRef<IOpenGLTexture2D> target = MakeTexture(400, 300);
  BeginOn(target);
  EXPECT_EQ(target_helper_.GetFrameBuffer().Get(), frame_buffer.Get());
  EXPECT_EQ(frame_buffer->GetWidth(), 400);
  EXPECT_EQ(frame_buffer->GetHeight(), 300);
  EXPECT_EQ(target_helper_.GetWidth(), 400);

  // The coordinates divide by the source's 800 by 600, not by the target's 400 by 300. The
  // region's right edge is (10 + 100) / 800 = 0.1375, and v falls from 1 - 20/600 at the top to 1
  // - 70/600 at the bottom.
  TexCoordTransform coords = target_helper_.RegionTransform(*source, 10, 20, 100, 50, true);
  ComputeTexCoords(100, 50, source.Get(), coords);
  EXPECT_FLOAT_EQ(coords.u0, 10.0f / 800);
  EXPECT_FLOAT_EQ(coords.u1, 110.0f / 800);
  EXPECT_FLOAT_EQ(coords.v0, 1.0f - 20.0f / 600);
  EXPECT_FLOAT_EQ(coords.v1, 1.0f - 70.0f / 600);

  {
    AlphaBlendScope opaque(*engine_, false, BLEND_ONE, BLEND_ZERO);
    target_helper_.DrawTexture(source, 10, 20, 100, 50, 1.0f, true);
  }
  // The region covers columns 10 to 109 and rows 20 to 69. Each sample lies two texels inside a
  // corner, and the last two lie just outside. An upside-down draw would swap red with blue.
  EXPECT_TRUE(Near(At(12, 22), kRedTexel));
  EXPECT_TRUE(Near(At(107, 22), kGreenTexel));
  EXPECT_TRUE(Near(At(12, 67), kBlueTexel));
  EXPECT_TRUE(Near(At(107, 67), kYellowTexel));
  EXPECT_TRUE(Near(At(8, 18), kNothing));
  EXPECT_TRUE(Near(At(112, 72), kNothing));
}

TEST_F(TextureRenderTargetTest, AWholeTextureStretchesAndAlphaScalesEveryChannel) {
  ObjectRef<IOpenGLTexture2D> source = MakeTexture(64, 32);
  BeginOn(source);
  DrawQuarters(0, 0, 64, 32);
  ObjectRef<IOpenGLTexture2D> target = MakeTexture(200, 100);
  BeginOn(target);
  AlphaBlendScope opaque(*engine_, false, BLEND_ONE, BLEND_ZERO);
  // With false the whole 64 by 32 source fills the rectangle, so each quarter grows to 80 by 40
  // and the picture spans columns 20 to 179 and rows 10 to 89.
  target_helper_.DrawTexture(source, 20, 10, 160, 80, 1.0f, false);
  EXPECT_TRUE(Near(At(22, 12), kRedTexel));
  EXPECT_TRUE(Near(At(177, 12), kGreenTexel));
  EXPECT_TRUE(Near(At(22, 87), kBlueTexel));
  EXPECT_TRUE(Near(At(177, 87), kYellowTexel));
  EXPECT_TRUE(Near(At(18, 8), kNothing));

  // Blending still replaces, so the stored texel is the product itself: (1, 0, 0, 1) times 0.5.
  // The red quarter covers the first 5 by 5 texels here.
  target_helper_.DrawTexture(source, 0, 0, 10, 10, 0.5f, false);
  EXPECT_TRUE(Near(At(2, 2), Rgba{0.5f, 0, 0, 0.5f}));
  // Nothing to draw: the pixels stay.
  target_helper_.DrawTexture(nullptr, 0, 0, 200, 100, 1.0f, false);
  EXPECT_TRUE(Near(At(2, 2), Rgba{0.5f, 0, 0, 0.5f}));
  // This helper never gets Init or a texture. Had it drawn, its 200 by 100 rectangle would have
  // turned the still empty texel at (18, 8) red.
  TextureRenderTarget unset;
  unset.DrawTexture(source, 0, 0, 200, 100, 1.0f, false);
  EXPECT_TRUE(Near(At(18, 8), kNothing));
}

TEST_F(TextureRenderTargetTest, WithoutATextureTheWindowIsTheTargetAgain) {
  BeginOn(MakeTexture(300, 200));
  EXPECT_TRUE(device_->GetCurrentFrameBufferObject());
  target_helper_.SetTexture(nullptr);
  target_helper_.Begin();
  EXPECT_FALSE(device_->GetCurrentFrameBufferObject());
  // No binding is -1, so the 0 expected below, OpenGL's name for the window's own frame buffer,
  // must come from the query.
  GLint binding = -1;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
  EXPECT_EQ(binding, 0);
  EXPECT_EQ(target_helper_.GetWidth(), kWindowWidth);
  EXPECT_EQ(target_helper_.GetHeight(), kWindowHeight);
  const GpuRect viewport = engine_->GetViewportRect();
  EXPECT_EQ(viewport.x, display_->GetClientOffsetX());
  EXPECT_EQ(viewport.y, display_->GetClientOffsetY());
  EXPECT_EQ(viewport.width, kWindowWidth);
  EXPECT_EQ(viewport.height, kWindowHeight);
  const GpuRect clip = engine_->GetClippingRectangle();
  EXPECT_EQ(clip.width, kWindowWidth);
  EXPECT_EQ(clip.height, kWindowHeight);
}

}  // namespace
}  // namespace qel
