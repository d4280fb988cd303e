// Items and canvases the texture draw path must survive: a texture the device cannot make, a 1 x 1 image
// at 12800 %, pans at the ends of the int range, items switched faster than frames are drawn, and a canvas
// of no size. Each frame is drawn or skipped, never with an OpenGL error.
#include <GL/glew.h>

#include <climits>
#include <string>
#include <vector>

#include "DrawPathFixtures.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ChannelsNear;
using test::DistinctTexel;
using test::PatternItem;
using test::TexelRgb;
using test::WindowPicture;

// A picture larger than the canvas, zoomed in by the user and panned to (pan, pan).
std::shared_ptr<ImageItem> PannedItem(int32_t pan) {
  std::shared_ptr<ImageItem> item = PatternItem(64, 64);
  item->SetZoom(16.0f);
  item->zoom_set_by_user_ = true;
  item->SetPanOffset(pan, pan);
  return item;
}

class DrawPathBadInput : public test::CanvasWindow {
 protected:
  // The OpenGL errors raised since the last call, read on the window thread.
  std::vector<GLenum> TakeGlErrors() {
    std::vector<GLenum> errors;
    On([&] {
      for (GLenum error = glGetError(); error != GL_NO_ERROR && errors.size() < 8; error = glGetError()) {
        errors.push_back(error);
      }
    });
    return errors;
  }
};

TEST_F(DrawPathBadInput, EveryFrameIsDrawnOrSkippedWithoutAnOpenGLError) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path bad input", 800, 600));
  TakeGlErrors();
  const struct {
    const char* name;
    std::function<std::shared_ptr<ImageItem>()> make;
    bool drawn;
  } cases[] = {
      {"a texture without an image", [] {
         return std::make_shared<ImageItem>(
             qel::ObjectRef<qel::BaseTexture>::Adopt(new qel::Texture2D(__FILE__, __LINE__)), nullptr, nullptr);
       }, false},
      {"1 x 1 at 12800 %", [] {
         std::shared_ptr<ImageItem> item = PatternItem(1, 1);
         item->SetZoom(128.0f);
         item->zoom_set_by_user_ = true;
         return item;
       }, true},
      {"pan at the int maximum", [] { return PannedItem(INT_MAX); }, true},
      {"pan at the int minimum", [] { return PannedItem(INT_MIN); }, true},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = c.make();
    const DrawPathCounts before = Counts();
    Show(item);
    const WindowPicture picture = Grab();
    const DrawPathCounts after = Counts();
    EXPECT_EQ(after.display_passes > before.display_passes, c.drawn) << c.name;
    EXPECT_EQ(TakeGlErrors(), std::vector<GLenum>{}) << c.name;
  }
  // The 1 x 1 image fills the 128 x 128 pixels around the centre.
  Show(PatternItem(1, 1));
  On([&] {
    canvas_->GetImageItem()->SetZoom(128.0f);
    canvas_->GetImageItem()->zoom_set_by_user_ = true;
    canvas_->RequestRedraw();
  });
  const WindowPicture one = Grab();
  for (const auto& [x, y] : {std::pair{336, 236}, {463, 363}, {400, 300}}) {
    EXPECT_TRUE(ChannelsNear(one.At(x, y), TexelRgb(DistinctTexel(0, 0)), 1)) << x << ", " << y;
  }
  EXPECT_NE(one.At(335, 300), one.At(336, 300));
  EXPECT_NE(one.At(464, 300), one.At(463, 300));
}

TEST_F(DrawPathBadInput, ItemsSwitchedFasterThanFramesEndOnTheLastOne) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path switching", 800, 600));
  TakeGlErrors();
  std::vector<std::shared_ptr<ImageItem>> items;
  for (int i = 0; i < 12; ++i) items.push_back(PatternItem(20 + 7 * i, 30 + 5 * i));
  for (int round = 0; round < 3; ++round) {
    for (const auto& item : items) {
      ASSERT_TRUE(harness_->Post([this, item] { canvas_->SetImageItem(item, false); }));
    }
  }
  ASSERT_TRUE(harness_->Post([this] { canvas_->SetImageItem(nullptr, false); }));
  Show(items.back());
  const WindowPicture picture = Grab();
  // The last item, 97 x 85, centred: its corner at (trunc(400 - 48.5), trunc(300 - 42.5)).
  EXPECT_TRUE(ChannelsNear(picture.At(351, 257), TexelRgb(DistinctTexel(0, 0)), 1));
  EXPECT_TRUE(ChannelsNear(picture.At(351 + 96, 257 + 84), TexelRgb(DistinctTexel(96, 84)), 1));
  EXPECT_EQ(TakeGlErrors(), std::vector<GLenum>{});
}

TEST_F(DrawPathBadInput, ACanvasOfNoSizeDrawsNothingAndLeavesNoError) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path no size", 800, 600));
  TakeGlErrors();
  DrawPathCounts counts;
  On([&] {
    // A canvas outside the layout, of no size, drawn as the window thread would draw it.
    auto canvas = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    test::AttachHiddenCanvasTools(canvas.Get());
    canvas->SetMinimumSize(0, 0);
    canvas->SetGeometry(0, 0, 0, 0);
    for (ImageItemMode mode : {kViewMode2D, kViewModeCubeCross}) {
      std::shared_ptr<ImageItem> item = PatternItem(40, 40);
      item->SetViewMode(mode);
      canvas->SetImageItem(item, false);
      qel::GraphicsEngine* engine = harness_->thread()->GetGraphicsDisplay()->GetGraphicsEngine();
      canvas->Draw(*engine, true);
    }
    counts = canvas->GetImpl()->draw_state_.counts;
  });
  EXPECT_EQ(TakeGlErrors(), std::vector<GLenum>{});
  EXPECT_EQ(counts.status_texts, 0u);
}

}  // namespace
}  // namespace dravolith
