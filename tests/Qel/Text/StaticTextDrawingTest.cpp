// Labels on a window, read back from the X server: the text's glyphs appear inside the label's rectangle
// and nowhere else, a label wider than its text places it by its placement, and a label that keeps its
// layout width cuts its text at the edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextLine.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// Columns (relative to the rectangle) holding a pixel brighter than the background in every channel.
struct InkColumns {
  int32_t first = -1, last = -1;
};

class StaticTextDrawing : public test::DrawingWindow {
 protected:
  static bool IsLight(uint32_t rgb) {
    return ((rgb >> 16) & 0xFF) > 0x80 && ((rgb >> 8) & 0xFF) > 0x80 && (rgb & 0xFF) > 0x80;
  }
  // Light pixels, or with `any` every pixel that is not the window's background.
  InkColumns FindInkColumns(const Geometry& g, bool any = false) {
    InkColumns ink;
    const std::vector<uint32_t> pixels = Read(g.x, g.y, g.width, g.height);
    if (pixels.empty()) return ink;
    for (int32_t y = 0; y < g.height; ++y) {
      for (int32_t x = 0; x < g.width; ++x) {
        const uint32_t rgb = pixels[static_cast<size_t>(y) * g.width + x];
        if (any ? rgb == kBackground : !IsLight(rgb)) continue;
        ink.first = ink.first < 0 ? x : std::min(ink.first, x);
        ink.last = std::max(ink.last, x);
      }
    }
    return ink;
  }
  Geometry AbsoluteOf(Area* area) {
    Geometry g;
    On([&] { g = area->GetAbsoluteGeometry(); });
    return g;
  }
};

TEST_F(StaticTextDrawing, GlyphsOnlyInsideTheLabel) {
  StaticTextLine* label = nullptr;
  auto* column = new VLayout();
  column->SetPadding(20);
  column->SetContentStacking(STACK_START);
  Start(
      "label pixels",
      [&](WindowThread&, Layout* main) {
        label = new StaticTextLine("Dravolith");
        static_cast<VLayout*>(main)->AppendView(label, 0, MINOR_POSITION_START, MINOR_SIZE_OWN);
      },
      column);
  Render(true);
  const Geometry g = AbsoluteOf(label);
  ASSERT_GT(g.width, 40);
  ASSERT_GT(g.height, 10);
  EXPECT_EQ(g.x, 20);
  EXPECT_EQ(g.y, 20);

  const std::vector<uint32_t> pixels = Read(0, 0, kWidth, kHeight);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
  int inside_light = 0, outside_other = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t rgb = pixels[static_cast<size_t>(y) * kWidth + x];
      if (Contains(g, x, y)) {
        inside_light += IsLight(rgb);
      } else {
        outside_other += rgb != kBackground;
      }
    }
  }
  EXPECT_GT(inside_light, 40);
  EXPECT_EQ(outside_other, 0);
}

TEST_F(StaticTextDrawing, PlacementOfANarrowTextAndTheCutOfALongOne) {
  constexpr int32_t kLabelWidth = 300;
  StaticTextLine* placed[3] = {};
  StaticTextLine* cut = nullptr;
  // Measured by a relayout, then widened by their owner, as cells and rows place their labels.
  Start("label placement", [&](WindowThread&, Layout* main) {
    for (int32_t placement = 0; placement < 3; ++placement) {
      placed[placement] = new StaticTextLine("Mip");
      placed[placement]->SetTextPlacement(placement);
      main->AddChild(static_cast<size_t>(-1), placed[placement], 1, 0, 0, 100.0f);
    }
    cut = new StaticTextLine("");
    cut->DisableAutoWidth();
    cut->SetFixedWidth(50);
    cut->SetTextAlignmentLeft();
    cut->SetText("WWWWWWWWWWWWWWWWWWWWWWWW");
    main->AddChild(static_cast<size_t>(-1), cut, 1, 0, 0, 100.0f);
  });
  On([&] {
    for (int32_t placement = 0; placement < 3; ++placement) {
      placed[placement]->SetGeometry(10, 10 + placement * 40, kLabelWidth, placed[placement]->GetHeight());
    }
    cut->SetPosition(10, 130);
  });
  Render(true);

  struct Expect {
    const char* name;
    int32_t placement;
  };
  const Expect cases[] = {{"centred", 0}, {"left", 1}, {"right", 2}};
  for (const Expect& c : cases) {
    const Geometry g = AbsoluteOf(placed[c.placement]);
    ASSERT_EQ(g.width, kLabelWidth) << c.name;
    const InkColumns ink = FindInkColumns(g);
    ASSERT_GE(ink.first, 0) << c.name;
    const float centre = (ink.first + ink.last) / 2.0f;
    if (c.placement == 0) {
      EXPECT_NEAR(centre, kLabelWidth / 2.0f, 4.0f) << c.name;
    } else if (c.placement == 1) {
      EXPECT_LE(ink.first, 4) << c.name;
      EXPECT_LT(centre, kLabelWidth / 4.0f) << c.name;
    } else {
      EXPECT_GE(ink.last, kLabelWidth - 5) << c.name;
      EXPECT_GT(centre, kLabelWidth * 3 / 4.0f) << c.name;
    }
  }

  // The long text fills the label to its edge and stops there.
  const Geometry g = AbsoluteOf(cut);
  EXPECT_EQ(g.width, 50);
  const InkColumns inside = FindInkColumns(g, true);
  EXPECT_LE(inside.first, 2);
  EXPECT_GE(inside.last, 45);
  const InkColumns beyond = FindInkColumns(Geometry{g.x + g.width, g.y, 100, g.height}, true);
  EXPECT_EQ(beyond.first, -1);
}

}  // namespace
}  // namespace qel
