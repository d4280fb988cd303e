// A view that renders into its own texture, on the window's OpenGL device: what it draws lands at the
// texture's origin, its background copy holds the window content behind it, an untouched frame only hands
// the old texture on, and a view larger than any texture draws without one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "AreaFixtures.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Engine/EngineScopes.h"

namespace qel {
namespace {

using test::Make;
using test::RecordingView;

constexpr Color kRed(1.0f, 0.0f, 0.0f, 1.0f);
constexpr Color kBlue(0.0f, 0.0f, 1.0f, 1.0f);
constexpr Color kGreen(0.0f, 1.0f, 0.0f, 1.0f);
constexpr Color kYellow(1.0f, 1.0f, 0.0f, 1.0f);

// Marks its own top-left 2 x 2 pixels.
class MarkView : public RecordingView {
 public:
  void Draw(GraphicsEngine& engine, bool force) override {
    RecordingView::Draw(engine, force);
    engine.DrawColorQuad(0, 0, 2, 2, kYellow);
  }
};

// The texture's pixels as 0xRRGGBBAA, addressed with y down from the top row as drawn.
struct Pixels {
  explicit Pixels(IOpenGLBaseTexture* texture) {
    if (texture) data = texture->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
  }
  uint32_t At(int32_t x, int32_t y) const {
    // OpenGL keeps the rows of a frame buffer bottom up.
    const uint8_t* p = data.get() + static_cast<size_t>(height - 1 - y) * stride + 4 * x;
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
  }
  std::unique_ptr<uint8_t[]> data;
  int32_t width = 0, height = 0, stride = 0;
};

constexpr uint32_t kRedPixel = 0xFF0000FF, kBluePixel = 0x0000FFFF, kGreenPixel = 0x00FF00FF;
constexpr uint32_t kYellowPixel = 0xFFFF00FF, kClear = 0;

class RenderToTexture : public test::WindowThreadFixture {
 protected:
  void SetUp() override {
    WindowThreadFixture::SetUp();
    if (HasFatalFailure()) return;
    device_ = engine().GetGpuDevice();
    ASSERT_NE(device_, nullptr);
    // The window's target as the compositor binds it while views draw: green top rows over a red left
    // and a blue right half.
    window_colour_ = device_->CreateTexture2D(64, 48, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 1);
    window_ = device_->CreateFrameBufferObject();
    window_->SetSizeAndFormat(64, 48, RGBA8_UNORM);
    ASSERT_EQ(window_->SetTextureAttachment(0, window_colour_, 0), 1);
    window_->Activate(true);
    GraphicsEngine& e = engine();
    e.SetOrthographicProjection(64, 48);
    e.ResetModelViewStack();
    AlphaBlendScope opaque(e, false, BLEND_ONE, BLEND_ZERO);
    e.DrawColorQuad(0, 0, 32, 48, kRed);
    e.DrawColorQuad(32, 0, 32, 48, kBlue);
    e.DrawColorQuad(0, 0, 64, 4, kGreen);
  }
  void TearDown() override {
    if (window_) window_->Deactivate();
    window_ = nullptr;
    window_colour_ = nullptr;
    WindowThreadFixture::TearDown();
  }

  const std::vector<RenderTextureRecord>& Records() { return thread_->GetWindowCompositor()->GetRenderTextureRecords(); }

  GpuDevice* device_ = nullptr;
  ObjectRef<IOpenGLTexture2D> window_colour_;
  ObjectRef<IOpenGLFrameBufferObject> window_;
};

TEST_F(RenderToTexture, TheViewDrawsIntoItsTextureOverACopyOfWhatLiesBehindIt) {
  GraphicsEngine& e = engine();
  ObjectRef<MarkView> view = Make(new MarkView);
  view->SetGeometry(8, 2, 16, 8);
  view->EnableRenderToTexture();
  // Its parent's origin lies at (20, 0): the view covers window pixels 28..43 x 2..9.
  e.PushModelViewTranslation(20.0f, 0.0f, 0.0f);
  view->DrawIfNeeded(e, false);

  EXPECT_EQ(view->calls, (std::vector<std::string>{"Draw", "PaintContent"}));
  EXPECT_EQ(device_->GetCurrentFrameBufferObject().Get(), window_.Get()) << "the window's target is bound again";
  EXPECT_EQ(e.GetViewportRect().width, 64);
  EXPECT_EQ(e.GetViewportRect().height, 48);
  EXPECT_EQ(e.GetModelViewStackDepth(), 1u);
  EXPECT_EQ(GetCurrentPainter()->GetSavedStackCount(), 0);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].texture.Get(), view->GetRenderColorTexture().Get());
  EXPECT_EQ(Records()[0].destination, view->GetAbsoluteGeometry());
  EXPECT_EQ(Records()[0].area, view.Get());

  Pixels texture(view->GetRenderColorTexture().Get());
  ASSERT_EQ(texture.width, 16);
  ASSERT_EQ(texture.height, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      EXPECT_EQ(texture.At(x, y), x < 2 && y < 2 ? kYellowPixel : kClear) << x << "," << y;
    }
  }
  Pixels copy(view->GetBackgroundCopyTexture().Get());
  ASSERT_EQ(copy.width, 16);
  ASSERT_EQ(copy.height, 8);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 16; ++x) {
      const uint32_t behind = y < 2 ? kGreenPixel : x < 4 ? kRedPixel : kBluePixel;
      EXPECT_EQ(copy.At(x, y), behind) << x << "," << y;
    }
  }
  // The window itself is untouched.
  EXPECT_EQ(Pixels(window_colour_.Get()).At(28, 2), kGreenPixel);

  // An untouched frame composites the same texture again and draws nothing.
  view->calls.clear();
  const IOpenGLTexture2D* first = view->GetRenderColorTexture().Get();
  view->DrawIfNeeded(e, false);
  EXPECT_TRUE(view->calls.empty());
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[1].texture.Get(), first);
  EXPECT_EQ(view->GetRenderColorTexture().Get(), first);
  EXPECT_EQ(Pixels(view->GetRenderColorTexture().Get()).At(0, 0), kYellowPixel);

  // A child asking for a redraw marks the texture for an update: the child's part of the texture is
  // repainted, the view under it first.
  auto* layout = new Layout;
  view->SetLayout(layout);
  auto* child = new RecordingView;
  test::Append(layout, child);
  view->ResetDrawQueued();
  child->ResetDrawQueued();
  child->RequestRedraw();
  EXPECT_TRUE(view->IsTextureUpdateNeeded());
  view->calls.clear();
  view->DrawIfNeeded(e, false);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"Draw", "PaintContent"}));
  EXPECT_EQ(Records().size(), 3u);
}

TEST_F(RenderToTexture, ALayoutDrawsItsChildrenIntoItsTexture) {
  GraphicsEngine& e = engine();
  ObjectRef<Layout> layout = Make(new Layout);
  layout->SetGeometry(8, 6, 16, 12);
  auto* child = new MarkView;
  test::Append(layout.Get(), child);
  child->SetGeometry(3, 2, 4, 4);
  layout->EnableRenderToTexture();
  layout->DrawIfNeeded(e, false);

  EXPECT_EQ(child->calls, (std::vector<std::string>{"Draw", "PaintContent"}));  // a new child queued its draw
  EXPECT_EQ(device_->GetCurrentFrameBufferObject().Get(), window_.Get());
  EXPECT_EQ(e.GetModelViewStackDepth(), 0u);
  EXPECT_EQ(GetCurrentPainter()->GetSavedStackCount(), 0);
  ASSERT_EQ(Records().size(), 1u);
  EXPECT_EQ(Records()[0].area, layout.Get());
  EXPECT_EQ(Records()[0].destination, (Geometry{8, 6, 16, 12}));
  Pixels texture(layout->GetRenderColorTexture().Get());
  ASSERT_EQ(texture.width, 16);
  EXPECT_EQ(texture.At(3, 2), kYellowPixel);
  EXPECT_EQ(texture.At(4, 3), kYellowPixel);
  EXPECT_EQ(texture.At(5, 2), kClear);
  EXPECT_EQ(texture.At(0, 0), kClear);
  EXPECT_EQ(Pixels(window_colour_.Get()).At(11, 8), kRedPixel) << "the window itself is untouched";

  // Nothing changed: the old texture is handed on and nothing draws.
  child->calls.clear();
  layout->DrawIfNeeded(e, false);
  EXPECT_TRUE(child->calls.empty());
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_EQ(Records()[1].texture.Get(), layout->GetRenderColorTexture().Get());
}

TEST_F(RenderToTexture, AViewLargerThanAnyTextureDrawsWithoutOne) {
  GraphicsEngine& e = engine();
  ObjectRef<MarkView> view = Make(new MarkView);
  view->SetGeometry(0, 0, 1 << 20, 8);
  view->EnableRenderToTexture();
  view->DrawIfNeeded(e, false);
  EXPECT_EQ(view->calls, (std::vector<std::string>{"Draw", "PaintContent"}));
  EXPECT_FALSE(view->GetRenderColorTexture());
  EXPECT_TRUE(Records().empty());
  EXPECT_EQ(device_->GetCurrentFrameBufferObject().Get(), window_.Get());
  // It drew straight onto the window's target.
  EXPECT_EQ(Pixels(window_colour_.Get()).At(0, 0), kYellowPixel);
}

}  // namespace
}  // namespace qel
