// The main layout's depth-stencil target: a window whose views test no depth makes none, and a view that asks
// for one gets it attached and cleared at once and kept, cleared again, in the frames after.
#include "DrawingFixtures.h"
#include "support/TargetPixels.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::DrawingWindow;
using test::Place;
using test::Rgb;

const Color kPassed(0.0f, 1.0f, 0.0f, 1.0f);
const Color kBlocked(1.0f, 0.0f, 0.0f, 1.0f);

// Asks for the depth target and draws twice with the depth test on: first over the cleared depth (where the
// quad must land), then after clearing the depth to 0, where nothing may pass. Without a depth target the
// second quad covers the first; with one left as made (zero) neither shows.
class DepthTestingView : public View {
 public:
  void Draw(GraphicsEngine& engine, bool) override {
    WindowCompositor* compositor = GetWindowCompositor();
    const bool had_depth = compositor && compositor->GetMainDepthTexture();
    depth = compositor ? compositor->UseMainDepthTexture().Get() : nullptr;
    bound = engine.GetGpuDevice()->GetCurrentDepthAttachment().Get();
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    GpuRS* states = engine.GetGpuDevice()->GetRenderStates();
    states->SetDepthTestEnable(true);
    const Geometry g = GetGeometry();
    engine.DrawColorQuad(0, 0, g.width, g.height, passed);
    // Read in the frame that made the target: the window shows only the frames after it.
    if (!had_depth && depth) {
      // The layout's rows start at the target's OpenGL origin.
      const int32_t height = compositor->GetMainColorTexture()->GetHeight();
      made_frame_pixel = test::ReadTargetPixel(g.width / 2, height - 1 - g.height / 2, height);
    }
    engine.GetGpuDevice()->Clear(Color(), 0.0f, 0, false, true, false);
    engine.DrawColorQuad(0, 0, g.width, g.height, kBlocked);
    states->SetDepthTestEnable(false);
  }
  Color passed = kPassed;
  test::Rgba made_frame_pixel{-1.0f, -1.0f, -1.0f, -1.0f};
  const void* depth = nullptr;
  const void* bound = nullptr;
};

class CompositorDepth : public DrawingWindow {
 protected:
  const void* MainDepth() {
    const void* texture = nullptr;
    On([&] { texture = compositor()->GetMainDepthTexture().Get(); });
    return texture;
  }
};

TEST_F(CompositorDepth, AWindowWhoseViewsTestNoDepthMakesNoDepthTarget) {
  Start("no depth", [](WindowThread&, Layout* layout) {
    Place(layout, new ColourView(Color(0.0f, 0.0f, 1.0f, 1.0f)), 0, 0, kWidth, kHeight);
  });
  EXPECT_EQ(MainDepth(), nullptr);
  On([&] { EXPECT_FALSE(compositor()->GetMainFrameBuffer()->GetDepthTextureAttachment()); });
  // A full frame and a larger window make none either.
  Render(true);
  On([&] { thread()->GetGraphicsDisplay()->SetWindowSize(kWidth + 300, kHeight + 300); });
  ASSERT_TRUE(test::WaitFor([&] {
    const void* colour = nullptr;
    On([&] {
      const auto& texture = compositor()->GetMainColorTexture();
      if (texture && texture->GetWidth() >= WindowCompositor::MainTargetSideFor(kWidth + 300)) colour = texture.Get();
    });
    return colour != nullptr;
  }));
  Render(true);
  EXPECT_EQ(MainDepth(), nullptr);
  EXPECT_EQ(At(kWidth / 2, kHeight / 2), 0x0000FFu);
}

TEST_F(CompositorDepth, AViewThatTestsDepthGetsTheTargetClearedInThatFrameAndEveryOneAfter) {
  DepthTestingView* view = nullptr;
  Start("depth", [&](WindowThread&, Layout* layout) {
    view = new DepthTestingView;
    Place(layout, view, 0, 0, kWidth, kHeight);
  });
  const void* made = MainDepth();
  ASSERT_NE(made, nullptr);
  On([&] {
    const auto& colour = compositor()->GetMainColorTexture();
    const auto& depth = compositor()->GetMainDepthTexture();
    EXPECT_EQ(depth->GetWidth(), colour->GetWidth());
    EXPECT_EQ(depth->GetHeight(), colour->GetHeight());
    EXPECT_EQ(view->depth, made);
    EXPECT_EQ(view->bound, made);
    EXPECT_TRUE(test::Near(view->made_frame_pixel, {0.0f, 1.0f, 0.0f, 1.0f})) << "a new target must start cleared";
  });
  test::WaitFor([&] { return At(kWidth / 2, kHeight / 2) == Rgb(kPassed); }, 5000);
  EXPECT_EQ(At(kWidth / 2, kHeight / 2), Rgb(kPassed));
  // The next frames keep the same target and start it afresh: the view's clear to 0 does not carry over
  // (each frame's colour differs, since the main colour keeps the last frame's pixels).
  const Color next[] = {Color(0.0f, 0.0f, 1.0f, 1.0f), Color(1.0f, 1.0f, 0.0f, 1.0f)};
  for (const Color& colour : next) {
    On([&] { view->passed = colour; });
    Render(true);
    EXPECT_EQ(MainDepth(), made);
    On([&] { EXPECT_EQ(view->bound, made); });
    EXPECT_EQ(At(kWidth / 2, kHeight / 2), Rgb(colour));
  }
}

}  // namespace
}  // namespace qel
