// The texture draw path on screen, read back from the X server: a picture at 1:1 lands texel for pixel
// where its placement says and nothing else changes, the placement follows the pan to the edges, and an
// item that did not load shows only its status text, centred, without any pass running. The background
// fills exactly what the picture leaves.
#include <algorithm>
#include <array>
#include <string>

#include "DrawPathFixtures.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::ChannelsNear;
using test::DistinctTexel;
using test::PatternItem;
using test::TexelRgb;
using test::WindowPicture;

// Texels that differ along a row of up to 1250.
uint32_t WideRowTexel(int32_t x, int32_t y) {
  const uint32_t r = static_cast<uint32_t>(x % 250), g = 20u + 50u * static_cast<uint32_t>(x / 250);
  return 0xff000000u | static_cast<uint32_t>(100 + y) << 16 | g << 8 | r;
}

class DrawPathScreen : public test::CanvasWindow {};

TEST_F(DrawPathScreen, APictureAtOneToOneLandsTexelForPixelAndNothingElseChanges) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path 1:1", 800, 600));
  Show(PatternItem(100, 100));
  const WindowPicture picture = Grab();
  ASSERT_EQ(picture.width, 800);
  const uint32_t background = picture.At(0, 0);
  int wrong_inside = 0, wrong_outside = 0;
  for (int32_t y = 0; y < 600; ++y) {
    for (int32_t x = 0; x < 800; ++x) {
      const bool inside = x >= 350 && x < 450 && y >= 250 && y < 350;
      const uint32_t expected = inside ? TexelRgb(DistinctTexel(x - 350, y - 250)) : background;
      if (!ChannelsNear(picture.At(x, y), expected, inside ? 1 : 0)) {
        if (inside ? wrong_inside++ : wrong_outside++) continue;
        ADD_FAILURE() << "at " << x << ", " << y << ": " << std::hex << picture.At(x, y) << " not " << expected;
      }
    }
  }
  EXPECT_EQ(wrong_inside, 0);
  EXPECT_EQ(wrong_outside, 0);
  // Shown straight from the picture's texture by the display pass: no image pass before it.
  const DrawPathCounts counts = Counts();
  EXPECT_EQ(counts.image_passes, 0u);
  EXPECT_GE(counts.display_passes, 1u);
  EXPECT_EQ(counts.status_texts, 0u);
}

TEST_F(DrawPathScreen, ThePanMovesAWidePictureUntilAnEdgeMeetsTheCanvasEdge) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path pans", 800, 600));
  std::shared_ptr<ImageItem> item = PatternItem(1000, 100, WideRowTexel);
  Show(item);
  const struct {
    int32_t pan;
    int32_t x0;
  } rows[] = {{0, -100}, {200, 0}, {-200, -200}};
  for (const auto& row : rows) {
    On([&] {
      item->SetPanOffset(row.pan, 0);
      canvas_->RequestRedraw();
    });
    const WindowPicture picture = Grab();
    for (int32_t x : {0, 1, 399, 798, 799}) {
      EXPECT_TRUE(ChannelsNear(picture.At(x, 300), TexelRgb(WideRowTexel(x - row.x0, 50)), 1))
          << "pan " << row.pan << " at x " << x << ": " << std::hex << picture.At(x, 300);
    }
  }
}

// The canvas is cleared only around the picture, so every frame must still give the background to each
// pixel the picture leaves, the pixels it left by moving or shrinking included, and the picture to each
// pixel it covers, at fractional zooms and when it covers the whole canvas.
TEST_F(DrawPathScreen, TheBackgroundFillsWhatThePictureLeavesAsItMovesAndScales) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path background", 800, 600));
  std::shared_ptr<ImageItem> item = PatternItem(120, 80);
  Show(item);
  const uint32_t background = Grab().At(0, 0);
  const struct {
    float zoom;
    int32_t pan_x, pan_y;
  } steps[] = {
      {1.0f, 0, 0}, {1.0f, 150, 100}, {2.5f, -60, 30}, {3.7f, 13, -7}, {8.0f, 0, 0},
      {8.0f, 300, -200}, {0.37f, 0, 0}, {1.0f, -300, 200}, {12.5f, -5, 5}, {1.0f, 0, 0},
  };
  for (const auto& step : steps) {
    On([&] {
      item->SetZoom(step.zoom);
      item->zoom_set_by_user_ = true;
      item->SetPanOffset(step.pan_x, step.pan_y);
      canvas_->RequestRedraw();
    });
    const WindowPicture picture = Grab();
    ASSERT_EQ(picture.width, 800);
    std::array<int32_t, 2> corner{};
    On([&] { corner = canvas_->ComputePictureCorner(); });
    const double left = corner[0], top = corner[1];
    const double right = left + 120.0 * step.zoom, bottom = top + 80.0 * step.zoom;
    int wrong = 0;
    for (int32_t y = 0; y < 600; ++y) {
      for (int32_t x = 0; x < 800; ++x) {
        // A pixel on the picture's edge may go either way.
        const bool inside = x >= left + 1.0 && x + 1 <= right - 1.0 && y >= top + 1.0 && y + 1 <= bottom - 1.0;
        const bool outside = x + 1 <= left - 1.0 || x >= right + 1.0 || y + 1 <= top - 1.0 || y >= bottom + 1.0;
        if (!inside && !outside) continue;
        if ((picture.At(x, y) == background) == outside) continue;
        if (wrong++ == 0) {
          ADD_FAILURE() << "zoom " << step.zoom << " pan " << step.pan_x << ", " << step.pan_y << " at " << x << ", "
                        << y << (inside ? " inside" : " outside") << ": " << std::hex << picture.At(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "zoom " << step.zoom << " pan " << step.pan_x << ", " << step.pan_y;
  }
}

TEST_F(DrawPathScreen, AnItemThatDidNotLoadShowsOnlyItsStatusTextCentred) {
  ASSERT_NO_FATAL_FAILURE(Open("draw path status", 800, 600));
  const WindowPicture empty_frame = Grab();
  const uint32_t background = empty_frame.At(0, 0);
  const struct {
    int32_t status;
    const char* text;
  } cases[] = {
      {kStatusUnknownFormat, "Unknown Format"},
      {kStatusOutOfMemory, "Memory Allocation\nFailure"},
      {kStatusTooLarge, "Size Too Large"},
      // Bits tested in the order 4, 2, 8.
      {kStatusOutOfMemory | kStatusUnknownFormat, "Memory Allocation\nFailure"},
      {kStatusUnknownFormat | kStatusTooLarge, "Unknown Format"},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = PatternItem(100, 100);
    item->SetStatus(c.status);
    const DrawPathCounts before = Counts();
    Show(item);
    const WindowPicture picture = Grab();
    const DrawPathCounts after = Counts();
    EXPECT_GT(after.status_texts, before.status_texts) << c.status;
    EXPECT_EQ(after.image_passes, before.image_passes) << c.status;
    EXPECT_EQ(after.view_chains, before.view_chains) << c.status;
    EXPECT_EQ(after.display_passes, before.display_passes) << c.status;

    // The label shown, where it is, and its text whole.
    qel::StaticText* label = nullptr;
    On([&] {
      ImageCanvasImpl& impl = *canvas_->GetImpl();
      for (qel::StaticText* candidate : {static_cast<qel::StaticText*>(impl.unknown_format_label_.Get()),
                                         impl.memory_failure_label_.Get(),
                                         static_cast<qel::StaticText*>(impl.too_large_label_.Get())}) {
        // Only the labels shown so far exist.
        if (candidate && candidate->GetText() == c.text) label = candidate;
      }
    });
    ASSERT_NE(label, nullptr) << c.text;
    qel::Geometry rect;
    On([&] { rect = label->GetGeometry(); });
    EXPECT_EQ(rect.x, (800 - rect.width) / 2) << c.text;
    EXPECT_EQ(rect.y, (600 - rect.height) / 2) << c.text;

    // Text pixels only inside the label, none of the picture anywhere; a label of two lines has text in
    // its upper and its lower half.
    int text_top = 0, text_bottom = 0, outside = 0;
    for (int32_t y = 0; y < 600; ++y) {
      for (int32_t x = 0; x < 800; ++x) {
        if (picture.At(x, y) == background) continue;
        const bool in_label = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
        if (!in_label) {
          ++outside;
        } else if (y < rect.y + rect.height / 2) {
          ++text_top;
        } else {
          ++text_bottom;
        }
      }
    }
    EXPECT_EQ(outside, 0) << c.text;
    EXPECT_GT(text_top + text_bottom, 0) << c.text;
    if (std::string(c.text).find('\n') != std::string::npos) {
      EXPECT_GT(text_top, 0) << c.text;
      EXPECT_GT(text_bottom, 0) << c.text;
      // The height of one line at the size the label was fitted to.
      int32_t one_line_height = 0;
      On([&] { one_line_height = static_cast<int32_t>(qel::TextLineHeight(label->GetTextEngine()->GetFontSize())); });
      EXPECT_GT(rect.height, one_line_height * 3 / 2) << c.text;
    }
  }
}

}  // namespace
}  // namespace dravolith
