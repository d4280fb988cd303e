// What a colour-grading set's thumbnail is and draws, read back from a target it draws into: its fill, the
// white outline of the edited set, and the corner marker, white for view 1 and black for view 2, drawn with
// blending that is off again afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "Panels/ColorGradePictures.h"
#include "Panels/ColorGradeThumbnail.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "support/DrawTarget.h"

namespace dravolith {
namespace {

// Opaque, with three different channels, none of them 0 or 1. A pixel of the fill cannot be
// mistaken for a white or black mark, and swapped channels would show.
constexpr qel::Color kThumbnailFill(0.2f, 0.4f, 0.6f, 1.0f);
constexpr qel::test::Rgba kFillSeen{0.2f, 0.4f, 0.6f, 1.0f};
constexpr qel::test::Rgba kWhiteSeen{1.0f, 1.0f, 1.0f, 1.0f};
// Alpha 1 tells drawn black from a cleared target pixel, which is 0 in each channel including
// alpha.
constexpr qel::test::Rgba kBlackSeen{0.0f, 0.0f, 0.0f, 1.0f};

// Gives each test one thumbnail of 23 by 23 pixels at the origin, so its pixels run from 0 to 22
// in both directions and target coordinates are also thumbnail coordinates.
class ColorGradeThumbnailWindow : public qel::test::ControlWindow {
 protected:
  void SetUp() override {
    ControlWindow::SetUp();
    thumbnail_ = qel::test::Make(new ColorGradeThumbnail(__FILE__, __LINE__));
    // A new thumbnail has a random colour; a fixed one is needed for the pixel comparisons.
    thumbnail_->SetColor(kThumbnailFill);
    thumbnail_->SetGeometry(0, 0, 23, 23);
  }
  void TearDown() override {
    // The thumbnail is let go before the base class takes the window down, the reverse of the
    // order in SetUp.
    thumbnail_ = nullptr;
    ControlWindow::TearDown();
  }
  qel::GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }

  qel::ObjectRef<ColorGradeThumbnail> thumbnail_;
};

TEST_F(ColorGradeThumbnailWindow, IsAColorViewOfItsOwnType) {
  EXPECT_STREQ(thumbnail_->GetTypeInfo().name, "ColorGradeThumbnail");
  // Asserted, since the next line reads through the pointer.
  ASSERT_NE(thumbnail_->GetTypeInfo().parent, nullptr);
  EXPECT_STREQ(thumbnail_->GetTypeInfo().parent->name, "ColorView");
  EXPECT_TRUE(thumbnail_->IsA(qel::ColorView::kTypeInfo));
  EXPECT_FALSE(thumbnail_->IsSelected());
  EXPECT_FALSE(thumbnail_->HasView1Mark());
  EXPECT_FALSE(thumbnail_->HasView2Mark());
}

TEST_F(ColorGradeThumbnailWindow, StartsWithARandomOpaqueColour) {
  std::set<std::tuple<float, float, float>> colours;
  for (int i = 0; i < 8; ++i) {
    auto made = qel::test::Make(new ColorGradeThumbnail(__FILE__, __LINE__));
    const qel::Color c = made->GetColor();
    EXPECT_EQ(c.alpha, 1.0f);
    for (float v : {c.red, c.green, c.blue}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LE(v, 1.0f);
    }
    // The set keeps equal colours once, so its size is the number of different ones. For it to
    // stay at 1, seven draws would have to repeat the first, a chance of 1 in 2^168 with 24 random
    // bits each.
    colours.insert({c.red, c.green, c.blue});
  }
  // Eight draws of 24 random bits that all agree would mean the colour is not random.
  EXPECT_GT(colours.size(), 1u);
}

TEST_F(ColorGradeThumbnailWindow, DrawsFillOutlineAndMarker) {
  struct Case {
    bool selected, view1, view2;
    qel::test::Rgba edge;    // middle of the top edge
    qel::test::Rgba corner;  // inside the marker's triangle
  };
  const Case cases[] = {
      {false, false, false, kFillSeen, kFillSeen},
      {true, false, false, kWhiteSeen, kFillSeen},
      {true, true, false, kWhiteSeen, kWhiteSeen},
      {false, true, false, kFillSeen, kWhiteSeen},
      {true, false, true, kWhiteSeen, kBlackSeen},
      {false, false, true, kFillSeen, kBlackSeen},
  };
  // Larger than the thumbnail, so that (30, 30) can show that nothing is drawn outside it.
  qel::test::DrawTarget target(engine(), 40, 40);
  ASSERT_TRUE(target.ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "selected " << c.selected << " view1 " << c.view1 << " view2 " << c.view2);
    // The one thumbnail serves each case, so the flags and the target are both cleared first;
    // otherwise marks of the previous case could pass for this one's.
    thumbnail_->ClearFlags();
    thumbnail_->SetSelected(c.selected);
    thumbnail_->SetView1Mark(c.view1);
    thumbnail_->SetView2Mark(c.view2);
    target.Clear();
    thumbnail_->DrawIfNeeded(engine(), true);
    EXPECT_TRUE(qel::test::Near(target.Pixel(11, 0), c.edge, 0.01f));
    // The middle of the right edge, column 22 being the last. With the top edge it shows that the
    // outline reaches the far side too.
    EXPECT_TRUE(qel::test::Near(target.Pixel(22, 11), c.edge, 0.01f));
    // Inside the outline and inside the marker's triangle, which fills the top left corner. The
    // marker must show whether or not the thumbnail is selected.
    EXPECT_TRUE(qel::test::Near(target.Pixel(3, 3), c.corner, 0.01f));
    // Away from the edges and the marker: the fill; outside the thumbnail: nothing.
    EXPECT_TRUE(qel::test::Near(target.Pixel(15, 15), kFillSeen, 0.01f));
    // On the same diagonal as (3, 3) but beyond the triangle's slanted side, so the marker leaves
    // the fill visible here.
    EXPECT_TRUE(qel::test::Near(target.Pixel(9, 9), kFillSeen, 0.01f));
    EXPECT_TRUE(qel::test::Near(target.Pixel(30, 30), {0.0f, 0.0f, 0.0f, 0.0f}, 0.01f));
  }
}

TEST_F(ColorGradeThumbnailWindow, MarkerLeavesBlendingOff) {
  qel::test::DrawTarget target(engine(), 40, 40);
  ASSERT_TRUE(target.ok());
  qel::GpuRS* states = engine().GetRenderStates();
  ASSERT_NE(states, nullptr);
  // Blending is turned on beforehand, so finding it off afterwards is the work of the drawing and
  // not simply how the states began.
  states->SetAlphaBlend(true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  thumbnail_->SetView2Mark(true);
  thumbnail_->DrawIfNeeded(engine(), true);
  // Starts at 1 so that a query that left it alone would fail the check instead of passing it.
  int enabled = 1, source = 0, destination = 0;
  states->GetTavalBlendFactor(&enabled, &source, &destination);
  EXPECT_EQ(enabled, 0);
  // The marker's clear half lets the fill show through: it was blended, not copied.
  EXPECT_TRUE(qel::test::Near(target.Pixel(13, 13), kFillSeen, 0.01f));
}

TEST_F(ColorGradeThumbnailWindow, FlagChangesAskForARedraw) {
  using Setter = void (ColorGradeThumbnail::*)(bool);
  // The three setters share one rule: setting a flag to the value it has asks for nothing, and
  // changing it queues a redraw.
  for (Setter set : {&ColorGradeThumbnail::SetSelected, &ColorGradeThumbnail::SetView1Mark,
                     &ColorGradeThumbnail::SetView2Mark}) {
    thumbnail_->ClearFlags();
    // Must come after ClearFlags, which queues a redraw itself when a flag was set.
    thumbnail_->ResetDrawQueued();
    (thumbnail_.Get()->*set)(false);
    EXPECT_FALSE(thumbnail_->IsDrawQueued());
    (thumbnail_.Get()->*set)(true);
    EXPECT_TRUE(thumbnail_->IsDrawQueued());
  }
  // The last round left view 2's mark on, so ClearFlags has something to clear and must queue a
  // redraw.
  thumbnail_->ResetDrawQueued();
  thumbnail_->ClearFlags();
  EXPECT_TRUE(thumbnail_->IsDrawQueued());
  EXPECT_FALSE(thumbnail_->IsSelected() || thumbnail_->HasView1Mark() || thumbnail_->HasView2Mark());
}

TEST(ColorGradePictures, DumpsOfTheirSizesInWhiteInk) {
  struct Case {
    std::vector<uint8_t> (*draw)();
    uint32_t size;
  };
  const Case cases[] = {{&DrawGradeMarkerPicture, kGradeMarkerSize},
                        {&DrawGradeResetPicture, kGradeResetSize},
                        {&DrawGradeLinkPicture, kGradeLinkSize}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = c.draw();
    // The header is followed by four bytes per pixel in a square, so a picture of 10 by 10 would
    // take 400 bytes after it. Asserted, because the reads below rely on this length.
    ASSERT_EQ(block.size(), qel::kRawDataHeaderSize + size_t{c.size} * c.size * 4);
    uint32_t header[4];
    // Copied out because the block is only a run of bytes; reading it through a uint32_t pointer
    // would break the aliasing rules.
    std::memcpy(header, block.data(), sizeof header);
    EXPECT_EQ(header[0], qel::kRawDataMagic);
    EXPECT_EQ(header[2], c.size);
    EXPECT_EQ(header[3], c.size);
    size_t inked = 0;
    for (size_t i = qel::kRawDataHeaderSize; i < block.size(); i += 4) {
      // The fourth byte is the pixel's alpha. Fully clear pixels have no visible colour and are
      // skipped; partly covered ones count as ink and must be white as well.
      if (block[i + 3] == 0) continue;
      ++inked;
      // White ink: the tint gives the colour.
      EXPECT_EQ(block[i], 255);
      EXPECT_EQ(block[i + 1], 255);
      EXPECT_EQ(block[i + 2], 255);
    }
    // Something drawn, and not the whole square.
    EXPECT_GT(inked, size_t{c.size});
    EXPECT_LT(inked, size_t{c.size} * c.size);
  }
}

}  // namespace
}  // namespace dravolith
