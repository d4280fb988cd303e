// The engine on a real OpenGL display: made with the display, its clipping and scopes read back from
// the driver, and the resource cache it took over (device copies made in it, flushed with it).
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <array>

#include "EngineFakes.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

std::array<int32_t, 4> GetIntegers(GLenum name) {
  // Four slots because the viewport and the scissor box each answer four integers. A query with
  // one value fills the first slot and leaves the rest 0, which is what GetInteger relies on.
  // Names that answer more than four values must not be passed.
  std::array<int32_t, 4> values{};
  glGetIntegerv(name, values.data());
  return values;
}

int32_t GetInteger(GLenum name) { return GetIntegers(name)[0]; }

std::array<bool, 4> GetColourMask() {
  // The driver answers one boolean each for red, green, blue and alpha, in that order.
  GLboolean mask[4] = {};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  return {mask[0] != 0, mask[1] != 0, mask[2] != 0, mask[3] != 0};
}

class EngineOpenGLTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so the tests may use display_
  // unchecked. The context is made current last, because the direct gl queries answer for
  // whichever context is current on the thread.
  void SetUp() override {
    ASSERT_TRUE(test::StartToolkit());
    display_ = GetDisplayAccessController().CreateGraphicsDisplayOpenGL("EngineOpenGLTest", 800, 600, 0, nullptr);
    ASSERT_NE(display_, nullptr);
    ASSERT_NE(display_->GetGpuDevice(), nullptr);
    display_->MakeContextCurrent();
  }
  // Deleting a null pointer does nothing, so this also serves a set-up that failed early and the
  // tests that delete the display themselves and clear the pointer.
  void TearDown() override { delete display_; }

  GraphicsDisplay* display_ = nullptr;
};

TEST_F(EngineOpenGLTest, DisplayMakesItsEngineAndDeletesIt) {
  GraphicsEngine* engine = display_->GetGraphicsEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetGraphicsAPI(), kGraphicsApiOpenGL);
  EXPECT_EQ(engine->GetGpuDevice(), display_->GetGpuDevice());
  EXPECT_EQ(engine->GetDisplay(), display_);
  // The engine is also registered for the thread that made the display; deleting the display must
  // clear that entry, as the last line checks.
  EXPECT_EQ(GetThreadEngineServices(), engine);
  // The display's viewport size reaches the engine.
  display_->SetViewportSize(0, 0, 640, 480);
  EXPECT_EQ(engine->GetViewportRect(), (GpuRect{0, 0, 640, 480}));
  EXPECT_EQ(GetIntegers(GL_VIEWPORT), (std::array<int32_t, 4>{0, 0, 640, 480}));
  delete display_;
  // Cleared so that TearDown does not delete the display a second time.
  display_ = nullptr;
  EXPECT_EQ(GetThreadEngineServices(), nullptr);
}

TEST_F(EngineOpenGLTest, ClippingReachesTheDriverFlipped) {
  GraphicsEngine& engine = *display_->GetGraphicsEngine();
  engine.SetViewport(0, 0, 800, 600);
  // Turned off first so that the next check proves the push itself switches the scissor test on.
  engine.EnableScissoring(false);
  ASSERT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  engine.PushClippingRectangle({10, 20, 30, 40});
  EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
  // The engine counts y from the top and OpenGL from the bottom, so the box starts at 600 - 20 -
  // 40 = 540; x, width and height are unchanged.
  EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX), (std::array<int32_t, 4>{10, 540, 30, 40}));
  engine.PushClippingRectangle({500, 500, 10, 10});
  // The pushed rectangle is intersected with the one beneath it. That one spans x 10 to 40 and y
  // 20 to 60, so nothing is left and the box becomes all zeros, not a flipped empty box.
  EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX), (std::array<int32_t, 4>{0, 0, 0, 0}));
  engine.PopClippingRectangle();
  EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX), (std::array<int32_t, 4>{10, 540, 30, 40}));
  engine.PopClippingRectangle();
  // With no rectangle left the box covers the whole viewport again.
  EXPECT_EQ(GetIntegers(GL_SCISSOR_BOX), (std::array<int32_t, 4>{0, 0, 800, 600}));
}

TEST_F(EngineOpenGLTest, ScopesRestoreTheDriversState) {
  GraphicsEngine& engine = *display_->GetGraphicsEngine();
  GpuRS& states = *engine.GetRenderStates();
  // The outer state differs from what the scopes set, in both factors and in every mask channel
  // but alpha, so a scope that failed to restore would be noticed.
  states.SetAlphaBlend(true, BLEND_SRC_COLOR, BLEND_DST_COLOR, 0, true);
  states.SetColorMask(1, 0, 1, 1);
  {
    AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    ColorMaskScope mask(engine, false, true, false, true);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_ALPHA), GL_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GetInteger(GL_BLEND_DST_ALPHA), GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(GetColourMask(), (std::array<bool, 4>{false, true, false, true}));
    {
      // Nested to show that a scope returns to the state just outside it, the source-alpha blend,
      // and not to the state from before both scopes.
      AlphaBlendScope off(engine, false, BLEND_ONE, BLEND_ZERO);
      EXPECT_FALSE(glIsEnabled(GL_BLEND));
    }
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_ALPHA);
  }
  EXPECT_TRUE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(GetInteger(GL_BLEND_SRC_RGB), GL_SRC_COLOR);
  EXPECT_EQ(GetInteger(GL_BLEND_DST_RGB), GL_DST_COLOR);
  EXPECT_EQ(GetColourMask(), (std::array<bool, 4>{true, false, true, true}));
}

TEST_F(EngineOpenGLTest, TexturesDrawnThroughAnEngineAreCopiedInItsCacheAndFlushedWithIt) {
  Image2D bitmap(RGBA8_UNORM, 4, 4, 1);
  auto resource = ObjectRef<Texture2D>::Adopt(new Texture2D(bitmap, __FILE__, __LINE__));
  GraphicsEngine& display_engine = *display_->GetGraphicsEngine();

  // A weak reference does not keep the cached copy alive, so it turns null when the owning cache
  // drops the copy. It is declared outside the block so that it can still be read after the engine
  // is gone.
  ObjectWeakRef<CachedResourceData> copy;
  {
    // Uses the display's real device, so the copies are real textures, while the draws end in the
    // log. Constructing it also makes it the engine that serves this thread, which
    // GetDeviceTexture below depends on, as that call names no engine.
    test::RecordingEngine engine(display_->GetGpuDevice(), kGraphicsApiOpenGL);
    engine.SetTextureFromResource(GL_TEXTURE0, resource.Get());
    ASSERT_TRUE(engine.GetResourceCache().IsCached(resource.Get()));
    EXPECT_FALSE(display_engine.GetResourceCache().IsCached(resource.Get()));
    copy = engine.GetCachedResource(resource.Get()).Get();
    // A draw of the resource's device texture goes through the same copy.
    DeviceTextureRef texture = BaseTexture::GetDeviceTexture(resource.Get());
    ASSERT_TRUE(texture);
    EXPECT_EQ(texture.Get(), engine.bound_texture());
    // Drops the line left by the SetTexture call, so the count after the draw covers the draw
    // alone.
    engine.log().Take();
    engine.DrawTexturedQuad(0, 0, 4, 4, texture, TexCoordTransform(), Color(1, 1, 1, 1));
    EXPECT_EQ(engine.log().Take().size(), 1u);
    // Units outside the 32 bind nothing.
    engine.SetTextureFromResource(GL_TEXTURE0 + 32, resource.Get());
    EXPECT_TRUE(engine.log().Take().empty());
    ASSERT_TRUE(copy.Get());
  }
  // Destroying the engine flushed its copy; the display's engine serves the thread again.
  EXPECT_EQ(copy.Get(), nullptr);
  EXPECT_EQ(GetThreadEngineServices(), &display_engine);
  // The same call as in the block now makes a new copy in the display engine's cache. The resource
  // outlives both engines; only the copies end with their caches.
  EXPECT_TRUE(BaseTexture::GetDeviceTexture(resource.Get()));
  EXPECT_TRUE(display_engine.GetResourceCache().IsCached(resource.Get()));
  copy = display_engine.GetCachedResource(resource.Get()).Get();
  delete display_;
  display_ = nullptr;
  EXPECT_EQ(copy.Get(), nullptr);
}

}  // namespace
}  // namespace qel
