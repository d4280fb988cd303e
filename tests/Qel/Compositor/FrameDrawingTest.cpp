// Floating frames on a real window: drawn above the main layout at their own place, with their background
// and their layout's views; modal frames below the others where they overlap, the front entry of each list
// on top; a frame outside the window is not drawn and loses its queued draw.
#include "DrawingFixtures.h"
#include "Qel/Areas/Frame.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::DrawingWindow;
using test::Place;

// A frame that counts its own draws.
class CountingFrame : public Frame {
 public:
  explicit CountingFrame(const char* name) : Frame(name) {}
  void Draw(GraphicsEngine& engine, bool force) override {
    ++draws;
    Frame::Draw(engine, force);
  }
  int draws = 0;
};

struct FrameCase {
  const char* name;
  Geometry geometry;
  uint32_t background;
  bool modal;
  // A view in the frame's layout, in the frame's own coordinates (none when empty).
  Geometry inner;
  uint32_t inner_colour;
};

Color ColourOf(uint32_t rgb) {
  return Color(static_cast<float>(rgb >> 16 & 0xFF) / 255.0f, static_cast<float>(rgb >> 8 & 0xFF) / 255.0f,
               static_cast<float>(rgb & 0xFF) / 255.0f, 1.0f);
}

bool Inside(const Geometry& g, int32_t x, int32_t y) {
  return x >= g.x && y >= g.y && x < g.x + g.width && y < g.y + g.height;
}

class FrameDrawing : public DrawingWindow {
 protected:
  void TearDown() override {
    // Frames belong to the window thread: they go before it does.
    if (harness_ && harness_->ok()) On([&] { frames_.clear(); });
    DrawingWindow::TearDown();
  }

  // Made in order on the window thread: each new frame goes to the front of the window list.
  void MakeFrames(const std::vector<FrameCase>& cases) {
    for (const FrameCase& c : cases) {
      ObjectRef<CountingFrame> frame = ObjectRef<CountingFrame>::Adopt(new CountingFrame(c.name));
      frame->SetGeometryFromRect(c.geometry);
      frame->SetBackgroundColor(ColourOf(c.background));
      if (c.inner.width > 0) {
        auto* layout = new Layout;
        frame->SetLayout(layout);
        Place(layout, new ColourView(ColourOf(c.inner_colour)), c.inner.x, c.inner.y, c.inner.width,
              c.inner.height);
      }
      frame->SetVisible(true, c.modal);
      frames_.push_back(frame);
    }
  }

  std::vector<ObjectRef<CountingFrame>> frames_;
};

TEST_F(FrameDrawing, FramesLieAboveTheMainLayoutModalOnesBelowTheOthersTheFrontEntryOnTop) {
  const Geometry main_view{20, 20, 340, 240};
  constexpr uint32_t kMainColour = 0xFFFF00;
  // Listed oldest first; the modal frame is the newest, so only its modality keeps it below.
  const std::vector<FrameCase> cases = {
      {"back", {60, 60, 100, 80}, 0x00FF00, false, {10, 10, 20, 20}, 0x0000FF},
      {"front", {140, 40, 60, 60}, 0x00FFFF, false, {}, 0},
      {"modal", {120, 100, 120, 90}, 0xFF00FF, true, {30, 20, 40, 30}, 0xFF0000},
  };
  Start("frames", [&](WindowThread&, Layout* layout) {
    Place(layout, new ColourView(ColourOf(kMainColour)), main_view.x, main_view.y, main_view.width,
          main_view.height);
    MakeFrames(cases);
  });
  Render(true);

  // What the window must show: the frames in the order drawn (modal, then the others back to front).
  auto expected = [&](int32_t x, int32_t y) {
    uint32_t colour = Inside(main_view, x, y) ? kMainColour : kBackground;
    for (size_t i : {2u, 0u, 1u}) {
      const FrameCase& c = cases[i];
      if (!Inside(c.geometry, x, y)) continue;
      const Geometry inner{c.geometry.x + c.inner.x, c.geometry.y + c.inner.y, c.inner.width, c.inner.height};
      colour = Inside(inner, x, y) ? c.inner_colour : c.background;
    }
    return colour;
  };
  const Geometry region{40, 20, 220, 200};
  const std::vector<uint32_t> pixels = Read(region.x, region.y, region.width, region.height);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(region.width * region.height));
  int wrong = 0;
  for (int32_t row = 0; row < region.height; ++row) {
    for (int32_t column = 0; column < region.width; ++column) {
      const int32_t x = region.x + column, y = region.y + row;
      const uint32_t got = pixels[static_cast<size_t>(row * region.width + column)];
      if (got != expected(x, y) && ++wrong <= 5) {
        ADD_FAILURE() << "at " << x << "," << y << ": 0x" << std::hex << got << " instead of 0x" << expected(x, y);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  // Spot checks that name what the table shows.
  EXPECT_EQ(At(130, 110), 0x00FF00u) << "a modal frame lies below a non-modal one";
  EXPECT_EQ(At(145, 65), 0x00FFFFu) << "the front entry ends on top";
  EXPECT_EQ(At(75, 75), 0x0000FFu) << "the frame's layout draws at the frame's place";
}

TEST_F(FrameDrawing, AFrameOutsideTheWindowIsNotDrawnAndLosesItsQueuedDraw) {
  Start("frame outside", [&](WindowThread&, Layout*) {
    MakeFrames({{"inside", {10, 10, 40, 40}, 0x00FF00, false, {}, 0},
                {"outside", {kWidth + 20, 10, 40, 40}, 0xFF0000, false, {}, 0},
                {"below", {10, kHeight, 40, 40}, 0xFF0000, true, {}, 0}});
  });
  int inside_draws = 0;
  On([&] {
    for (auto& frame : frames_) frame->RequestRedraw();
    inside_draws = frames_[0]->draws;
  });
  Render(false);
  On([&] {
    // The loop may have drawn frames of its own for the requests too.
    EXPECT_GT(frames_[0]->draws, inside_draws);
    EXPECT_FALSE(frames_[0]->IsFirstDrawPending());
    for (size_t i : {1u, 2u}) {
      SCOPED_TRACE(frames_[i]->GetName());
      EXPECT_EQ(frames_[i]->draws, 0);
      EXPECT_FALSE(frames_[i]->IsDrawQueued());
      EXPECT_FALSE(frames_[i]->IsFirstDrawPending());
    }
  });
  EXPECT_EQ(At(20, 20), 0x00FF00u);
  EXPECT_EQ(At(kWidth - 1, 20), kBackground);
  EXPECT_EQ(At(20, kHeight - 1), kBackground);
}

}  // namespace
}  // namespace qel
