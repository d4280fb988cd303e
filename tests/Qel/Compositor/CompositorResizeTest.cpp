// The window compositor across size changes: the main layout and the window's pixels follow every size the
// X window takes, a burst of size changes, a 1 x 1 window and a minimised one leave a correct frame (a storm
// and a window without area on Direct3D 12 too).
#include "DrawingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "QelPlatform/Window.h"
#include "QelPlatform/WindowMessages.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ColourView;
using test::DrawingWindow;
using test::FindShownWindow;
using test::WaitFor;

constexpr uint32_t kLeftColour = 0xFF0000;
constexpr uint32_t kRightColour = 0x0000FF;

class CompositorResize : public DrawingWindow {
 protected:
  // Two views sharing the window's width half and half.
  void StartHalves(const std::string& title, int graphics_api = kGraphicsApiOpenGL) {
    Start(title, [&](WindowThread&, Layout* layout) {
      left_ = new ColourView(Color(1.0f, 0.0f, 0.0f, 1.0f));
      right_ = new ColourView(Color(0.0f, 0.0f, 1.0f, 1.0f));
      layout->AddChild(static_cast<size_t>(-1), left_, 1, 0, MINOR_SIZE_FULL, 100.0f);
      layout->AddChild(static_cast<size_t>(-1), right_, 1, 0, MINOR_SIZE_FULL, 100.0f);
    }, new HLayout, graphics_api);
    // In the screen's corner, so that the largest size is whole on the screen, where it can be read.
    On([&] { thread()->GetGraphicsDisplay()->SetWindowPosition(0, 0); });
    int x = -1, y = -1, width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] {
      return FindShownWindow(input_.display(), title_, &x, &y, &width, &height) && x == 0 && y == 0;
    }));
  }

  // Asks the display for the size, then waits until the X window has it and the window thread has taken
  // the size event (its frame is drawn in the same pass).
  void Resize(int32_t width, int32_t height) {
    On([&] { thread()->GetGraphicsDisplay()->SetWindowSize(width, height); });
    WaitForSize(width, height);
  }
  void WaitForSize(int32_t width, int32_t height) {
    int x = 0, y = 0, shown_width = 0, shown_height = 0;
    ASSERT_TRUE(WaitFor([&] {
      return FindShownWindow(input_.display(), title_, &x, &y, &shown_width, &shown_height) &&
             shown_width == width && shown_height == height;
    })) << shown_width << " x " << shown_height;
    ASSERT_TRUE(WaitFor([&] {
      bool taken = false;
      On([&] {
        GraphicsDisplay* display = thread()->GetGraphicsDisplay();
        taken = display->GetWindowWidth() == width && display->GetWindowHeight() == height;
      });
      return taken;
    }));
  }

  // The halves cover the window exactly, and the window shows them.
  void ExpectHalves(int32_t width, int32_t height, uint32_t left_colour = kLeftColour) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    On([&] {
      EXPECT_EQ(thread()->GetMainLayout()->GetGeometry(), (Geometry{0, 0, width, height}));
      EXPECT_EQ(left_->GetGeometry(), (Geometry{0, 0, width / 2, height}));
      EXPECT_EQ(right_->GetGeometry(), (Geometry{width / 2, 0, width / 2, height}));
    });
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) expected.push_back(x < width / 2 ? left_colour : kRightColour);
    }
    // The last frame of the size change may still be on its way to the server.
    WaitFor([&] { return Read(0, 0, width, height) == expected; }, 5000);
    const std::vector<uint32_t> pixels = Read(0, 0, width, height);
    ASSERT_EQ(pixels.size(), expected.size());
    size_t wrong = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      if (pixels[i] != expected[i] && ++wrong <= 5) {
        ADD_FAILURE() << "at " << i % width << "," << i / width << ": 0x" << std::hex << pixels[i];
      }
    }
    EXPECT_EQ(wrong, 0u);
  }

  // The main colour texture's size, read on the window thread.
  std::pair<int32_t, int32_t> MainTextureSize() {
    std::pair<int32_t, int32_t> size{0, 0};
    On([&] {
      if (const auto& texture = compositor()->GetMainColorTexture()) size = {texture->GetWidth(), texture->GetHeight()};
    });
    return size;
  }
  const void* MainTexture() {
    const void* texture = nullptr;
    On([&] { texture = compositor()->GetMainColorTexture().Get(); });
    return texture;
  }

  ColourView* left_ = nullptr;
  ColourView* right_ = nullptr;
};

TEST(CompositorMainTargetSide, IsTheWindowSideInStepsUpToTheLargest) {
  constexpr int32_t kStep = WindowCompositor::kMainTargetStep;
  constexpr int32_t kFirst = WindowCompositor::kFirstMainTargetStep;
  constexpr int32_t kLargest = WindowCompositor::kMainTargetSize;
  struct Case {
    int32_t side, step, expected;
  };
  const Case cases[] = {
      {-5, kStep, kStep},         {0, kStep, kStep},           {1, kStep, kStep},
      {kStep, kStep, kStep},      {kStep + 1, kStep, 2 * kStep}, {1000, kStep, 1024},
      {kLargest - 1, kStep, kLargest}, {kLargest, kStep, kLargest}, {kLargest + 1, kStep, kLargest},
      {INT32_MAX, kStep, kLargest}, {0, kFirst, kFirst},          {800, kFirst, 832},
      {795, kFirst, 832},         {kLargest - 1, kFirst, kLargest}, {INT32_MAX, kFirst, kLargest},
      {799, 1, 799},              {0, 1, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WindowCompositor::MainTargetSideFor(c.side, c.step), c.expected) << c.side << " in steps of " << c.step;
  }
}

TEST_F(CompositorResize, TheMainTargetsGrowWithTheWindowAndKeepItsPictures) {
  StartHalves("grow");
  const auto side = [](int32_t window_side) { return WindowCompositor::MainTargetSideFor(window_side); };
  // The first targets fit the window in the finer step, and stay while they hold it, though their sides are
  // not in the later step.
  constexpr int32_t kFirst = WindowCompositor::kFirstMainTargetStep;
  const std::pair first(WindowCompositor::MainTargetSideFor(kWidth, kFirst),
                        WindowCompositor::MainTargetSideFor(kHeight, kFirst));
  EXPECT_EQ(MainTextureSize(), first);
  ExpectHalves(kWidth, kHeight);
  const void* made_first = MainTexture();
  Resize(first.first, first.second);
  EXPECT_EQ(MainTexture(), made_first);
  EXPECT_EQ(MainTextureSize(), first);
  ExpectHalves(first.first, first.second);

  // Past the targets: both grow, and the whole larger window is drawn again.
  constexpr int32_t kLargeWidth = 1000, kLargeHeight = 800;
  Resize(kLargeWidth, kLargeHeight);
  EXPECT_EQ(MainTextureSize(), std::pair(side(kLargeWidth), side(kLargeHeight)));
  ExpectHalves(kLargeWidth, kLargeHeight);

  // The grown texture keeps what it holds from frame to frame: only the view that asks draws again.
  const int right_draws = right_->draws;
  const uint64_t presented = thread()->GetPresentedFrameCount();
  On([&] {
    left_->SetColour(Color(0.0f, 1.0f, 0.0f, 1.0f));
    left_->RequestRedraw();
  });
  ASSERT_TRUE(WaitFor([&] { return thread()->GetPresentedFrameCount() > presented; }));
  ExpectHalves(kLargeWidth, kLargeHeight, 0x00FF00);
  EXPECT_EQ(right_->draws, right_draws);

  // A smaller window keeps the larger targets, and shows the smaller picture right.
  const void* grown = MainTexture();
  Resize(kWidth, kHeight);
  EXPECT_EQ(MainTexture(), grown);
  EXPECT_EQ(MainTextureSize(), std::pair(side(kLargeWidth), side(kLargeHeight)));
  ExpectHalves(kWidth, kHeight, 0x00FF00);
  Resize(kLargeWidth - 10, kLargeHeight - 10);
  EXPECT_EQ(MainTexture(), grown);
  ExpectHalves(kLargeWidth - 10, kLargeHeight - 10, 0x00FF00);
}

TEST_F(CompositorResize, TheLayoutAndThePixelsFollowEachSize) {
  StartHalves("resize");
  ExpectHalves(kWidth, kHeight);
  for (auto [width, height] : {std::pair{1000, 800}, {kWidth, kHeight}}) {
    Resize(width, height);
    ExpectHalves(width, height);
  }
}

// On Direct3D 12 too, whose swap chain makes its buffers again for each size; there the window is asked to
// have no area at all (it keeps one pixel).
TEST_F(CompositorResize, ABurstOfSizeChangesAndATinyWindowLeaveACorrectFrame) {
  struct Case {
    int api;
    int32_t sizes;
    int32_t tiny;
  };
  for (const Case& c : {Case{kGraphicsApiOpenGL, 100, 1}, Case{kGraphicsApiD3D12, 20, 0}}) {
    SCOPED_TRACE(c.api);
    StartHalves("resize burst " + std::to_string(c.api), c.api);
    On([&] { EXPECT_EQ(thread()->GetGraphicsDisplay()->GetGpuDeviceD3D() != nullptr, c.api == kGraphicsApiD3D12); });
    On([&] {
      GraphicsDisplay* display = thread()->GetGraphicsDisplay();
      for (int32_t i = 0; i < c.sizes; ++i) display->SetWindowSize(200 + i * 7 % 500, 150 + i * 13 % 400);
      display->SetWindowSize(600, 500);
    });
    WaitForSize(600, 500);
    ExpectHalves(600, 500);

    const uint64_t presented = thread()->GetPresentedFrameCount();
    On([&] { thread()->GetGraphicsDisplay()->SetWindowSize(c.tiny, c.tiny); });
    WaitForSize(1, 1);
    EXPECT_TRUE(WaitFor([&] { return thread()->GetPresentedFrameCount() > presented; }));
    Resize(kWidth, kHeight);
    ExpectHalves(kWidth, kHeight);
    TearDown();
  }
}

TEST_F(CompositorResize, AMinimisedWindowDrawsNothingAndIsWholeWhenRestored) {
  StartHalves("minimised");
  On([&] { thread()->GetGraphicsDisplay()->MinimizeWindow(); });
  ASSERT_TRUE(WaitFor([&] {
    bool minimised = false;
    On([&] { minimised = thread()->GetGraphicsDisplay()->IsWindowMinimized(); });
    return minimised;
  }));
  const int left_draws = left_->draws;
  On([&] {
    left_->RequestRedraw();
    compositor()->Draw(true, false);
    EXPECT_EQ(left_->draws, left_draws);
  });

  On([&] { platform::ShowWindow(thread()->GetGraphicsDisplay()->GetWindowHandle(), platform::SW_RESTORE); });
  WaitForSize(kWidth, kHeight);
  ExpectHalves(kWidth, kHeight);
}

TEST_F(CompositorResize, AWindowWiderThanTheMainTextureShowsNothingPastIt) {
  constexpr int32_t kWide = 4200, kLow = 60, kTextureSide = 4096;
  StartHalves("wide");
  Resize(kWide, kLow);
  // Moved left so that the columns around the texture's end are on the screen, where they can be read.
  constexpr int32_t kLeft = -3000;
  On([&] { thread()->GetGraphicsDisplay()->SetWindowPosition(kLeft, 100); });
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(
      WaitFor([&] { return FindShownWindow(input_.display(), title_, &x, &y, &width, &height) && x == kLeft; }));
  Render(true);
  // As wide as it grows; as high as the window was when it started, since it never shrinks.
  EXPECT_EQ(MainTextureSize(),
            std::pair(kTextureSide, WindowCompositor::MainTargetSideFor(kHeight, WindowCompositor::kFirstMainTargetStep)));
  std::vector<uint32_t> expected;
  for (int32_t column = kTextureSide - 16; column < kTextureSide + 16; ++column) {
    expected.push_back(column < kTextureSide ? kRightColour : 0x000000);
  }
  EXPECT_EQ(Read(kTextureSide - 16, kLow / 2, 32, 1), expected);
}

}  // namespace
}  // namespace qel
