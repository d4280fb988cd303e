// The window compositor across size changes: the main layout and the window's pixels follow every size the
// X window takes, a burst of size changes, a 1 x 1 window and a minimised one leave a correct frame.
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
  void StartHalves(const std::string& title) {
    Start(title, [&](WindowThread&, Layout* layout) {
      left_ = new ColourView(Color(1.0f, 0.0f, 0.0f, 1.0f));
      right_ = new ColourView(Color(0.0f, 0.0f, 1.0f, 1.0f));
      layout->AddChild(static_cast<size_t>(-1), left_, 1, 0, MINOR_SIZE_FULL, 100.0f);
      layout->AddChild(static_cast<size_t>(-1), right_, 1, 0, MINOR_SIZE_FULL, 100.0f);
    }, new HLayout);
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
  void ExpectHalves(int32_t width, int32_t height) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    On([&] {
      EXPECT_EQ(thread()->GetMainLayout()->GetGeometry(), (Geometry{0, 0, width, height}));
      EXPECT_EQ(left_->GetGeometry(), (Geometry{0, 0, width / 2, height}));
      EXPECT_EQ(right_->GetGeometry(), (Geometry{width / 2, 0, width / 2, height}));
    });
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) expected.push_back(x < width / 2 ? kLeftColour : kRightColour);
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

  ColourView* left_ = nullptr;
  ColourView* right_ = nullptr;
};

TEST_F(CompositorResize, TheLayoutAndThePixelsFollowEachSize) {
  StartHalves("resize");
  ExpectHalves(kWidth, kHeight);
  for (auto [width, height] : {std::pair{1000, 800}, {kWidth, kHeight}}) {
    Resize(width, height);
    ExpectHalves(width, height);
  }
}

TEST_F(CompositorResize, ABurstOfSizeChangesAndATinyWindowLeaveACorrectFrame) {
  StartHalves("resize burst");
  On([&] {
    GraphicsDisplay* display = thread()->GetGraphicsDisplay();
    for (int32_t i = 0; i < 100; ++i) display->SetWindowSize(200 + i * 7 % 500, 150 + i * 13 % 400);
    display->SetWindowSize(600, 500);
  });
  WaitForSize(600, 500);
  ExpectHalves(600, 500);

  const uint64_t presented = thread()->GetPresentedFrameCount();
  Resize(1, 1);
  EXPECT_GT(thread()->GetPresentedFrameCount(), presented);
  Resize(kWidth, kHeight);
  ExpectHalves(kWidth, kHeight);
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
  std::vector<uint32_t> expected;
  for (int32_t column = kTextureSide - 16; column < kTextureSide + 16; ++column) {
    expected.push_back(column < kTextureSide ? kRightColour : 0x000000);
  }
  EXPECT_EQ(Read(kTextureSide - 16, kLow / 2, 32, 1), expected);
}

}  // namespace
}  // namespace qel
