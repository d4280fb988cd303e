// The main layout's colour texture on an OpenGL window: what a view blends there reaches the window with the
// same pixels as when the view is drawn straight onto the window; the first frame, drawn onto the window
// before the texture exists, shows what the frame through the texture shows after it.
#include <cstdint>
#include <mutex>
#include <vector>

#include "DrawingFixtures.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::DrawingWindow;
using test::Place;

// Opaque ramps under two layers of translucent cells whose colours and alphas run through many steps, so that
// many blends land near the middle between two 8-bit levels.
class BlendedCellsView : public View {
 public:
  static constexpr int32_t kCell = 5;
  void Draw(GraphicsEngine& engine, bool) override {
    const Geometry g = GetGeometry();
    {
      AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
      for (int32_t x = 0; x < g.width; x += kCell) {
        const float u = static_cast<float>(x) / static_cast<float>(g.width);
        engine.DrawColorQuad(x, 0, kCell, g.height, Color(u, 1.0f - u, 0.5f * u + 0.2f, 1.0f));
      }
    }
    AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    for (int layer = 0; layer < 2; ++layer) {
      const int32_t offset = layer * kCell / 2;
      int step = layer * 17;
      for (int32_t y = offset; y < g.height; y += kCell) {
        for (int32_t x = offset; x < g.width; x += kCell, ++step) {
          const float alpha = static_cast<float>(step % 97 + 1) / 99.0f;
          const Color colour(static_cast<float>(step % 31) / 30.0f, static_cast<float>(step % 13) / 12.0f,
                             static_cast<float>(step % 7) / 6.0f, alpha);
          engine.DrawColorQuad(x, y, kCell, kCell, colour);
        }
      }
    }
  }
};

class CompositorMainTarget : public DrawingWindow {};

TEST_F(CompositorMainTarget, BlendsThroughTheMainTextureShowAsWhenDrawnOntoTheWindow) {
  BlendedCellsView* view = nullptr;
  Start("blended cells", [&](WindowThread&, Layout* layout) {
    view = new BlendedCellsView;
    Place(layout, view, 0, 0, kWidth, kHeight);
  });
  struct Path {
    bool paints_every_pixel;
    bool drawn_on_window;
  };
  std::vector<uint32_t> pictures[2];
  const Path paths[] = {{true, true}, {false, false}};
  for (int i = 0; i < 2; ++i) {
    On([&] { view->SetPaintsEveryPixel(paths[i].paints_every_pixel); });
    Render(true);
    // The path the frame took: the view on the window, or the whole window from the main texture.
    On([&] { EXPECT_EQ(IsEmptyRect(compositor()->GetDrawnOnWindowRect()), !paths[i].drawn_on_window) << i; });
    pictures[i] = Read(0, 0, kWidth, kHeight);
    ASSERT_EQ(pictures[i].size(), static_cast<size_t>(kWidth * kHeight));
  }
  int differing = 0;
  size_t first = 0;
  for (size_t p = 0; p < pictures[0].size(); ++p) {
    if (pictures[0][p] != pictures[1][p] && differing++ == 0) first = p;
  }
  EXPECT_EQ(differing, 0) << "first at (" << first % kWidth << ", " << first / kWidth << "): on the window "
                          << std::hex << pictures[0][first] << ", through the texture " << pictures[1][first];
}

TEST_F(CompositorMainTarget, TheFirstFrameGoesOntoTheWindowAndTheTextureMadeNextShowsTheSame) {
  struct Shown {
    bool had_texture = false;
    std::vector<uint32_t> pixels;
  };
  std::mutex lock;
  std::vector<Shown> shown;
  const std::string title = "first frame onto the window";
  Start(title, [&](WindowThread& thread, Layout* layout) {
    auto* view = new BlendedCellsView;
    Place(layout, view, 0, 0, kWidth, kHeight);
    // Read as each of the first two frames is shown, before the next one is drawn over it.
    thread.frame_presented.connect([&, thread_ptr = &thread](uint64_t frame) {
      if (frame > 2) return;
      Shown s;
      s.had_texture = static_cast<bool>(thread_ptr->GetWindowCompositor()->GetMainColorTexture());
      GraphicsDisplay* display = thread_ptr->GetGraphicsDisplay();
      if (Display* reader = display->WaitForPresented() ? XOpenDisplay(nullptr) : nullptr) {
        s.pixels = test::ReadWindowPixels(reader, title, 0, 0, kWidth, kHeight);
        XCloseDisplay(reader);
      }
      std::lock_guard hold(lock);
      shown.push_back(std::move(s));
    });
  });
  // The second frame follows by itself: nothing else asks for it.
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard hold(lock);
    return shown.size() >= 2;
  }));
  std::lock_guard hold(lock);
  EXPECT_FALSE(shown[0].had_texture);
  EXPECT_TRUE(shown[1].had_texture);
  ASSERT_EQ(shown[0].pixels.size(), static_cast<size_t>(kWidth * kHeight));
  ASSERT_EQ(shown[1].pixels.size(), shown[0].pixels.size());
  int differing = 0, background = 0;
  for (size_t p = 0; p < shown[0].pixels.size(); ++p) {
    differing += shown[0].pixels[p] != shown[1].pixels[p];
    background += shown[0].pixels[p] == kBackground;
  }
  EXPECT_EQ(differing, 0);
  // The view was drawn, not only the window's background.
  EXPECT_LT(background, kWidth * kHeight / 10);
}

}  // namespace
}  // namespace qel
