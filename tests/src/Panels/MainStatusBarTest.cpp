// The status bar against a controller without a canvas: its four views in their order, hidden until an
// image is current and again when none is left; what a current image of each kind and the controller's
// view signals show in them; the place the frame answers and its 250 ms slide.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageItem.h"
#include "PanelFixtures.h"
#include "Panels/MainStatusBar.h"
#include "Panels/StatusBar/ImageInfoView.h"
#include "Panels/StatusBar/PixelColorView.h"
#include "Panels/StatusBar/PixelFormatView.h"
#include "Panels/StatusBar/PixelXYView.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace dravolith {
namespace {

// Every test gets its own bar on its own recording controller. Tests emit the controller's signals
// by hand and read the result from the views, so no image is ever loaded.
class MainStatusBarTest : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    qel::test::FakeClockWindow::SetUp();
    // The bar is built only after the base fixture is up and is dropped before the base goes down,
    // so its frame never outlives the fake window and clock.
    bar_ = std::make_unique<MainStatusBar>(&controller_);
  }
  void TearDown() override {
    bar_.reset();
    qel::test::FakeClockWindow::TearDown();
  }
  // The order is that of the row, left to right. The getters make the views when there are none
  // yet, so a check that nothing has been built must come before the first call of this.
  std::vector<bool> ViewsShown() const {
    return {bar_->GetFormatView()->IsVisible(), bar_->GetColorView()->IsVisible(), bar_->GetXYView()->IsVisible(),
            bar_->GetInfoView()->IsVisible()};
  }
  std::string XYText(PixelXYView::Label label) const { return bar_->GetXYView()->GetLabel(label)->GetText(); }
  bool XYShown(PixelXYView::Label label) const { return bar_->GetXYView()->GetLabel(label)->IsVisible(); }
  // The rectangle starts as 1, 2, 3, 4, which is no real place. A result that still holds those
  // numbers means ComputeGeometry wrote nothing, and the slide test relies on this.
  qel::Geometry Answer(int32_t width, int32_t height) const {
    qel::Geometry rectangle{1, 2, 3, 4};
    bar_->ComputeGeometry(width, height, rectangle, nullptr);
    return rectangle;
  }

  // The bar keeps a pointer to the controller, so the controller is declared first: members are
  // destroyed in reverse order, and it outlives the bar even without TearDown.
  test::RecordingController controller_;
  std::unique_ptr<MainStatusBar> bar_;
};

TEST_F(MainStatusBarTest, FourViewsLeftToRightWithASpaceBeforeTheLastHiddenUntilAnImageIsCurrent) {
  // No row until the views are first asked for (or an image comes): a start with no file lays out none.
  EXPECT_FALSE(bar_->HasViews());
  // This must stay above the list of expected views, whose getters create the row and its layout.
  EXPECT_EQ(bar_->GetFrame()->GetLayout(), nullptr);
  // The null entry stands for the space, which has no getter to compare with; the loop checks its
  // type instead. The stretch factors below use the same positions, so both lists must change
  // together.
  const std::vector<qel::Area*> expected = {bar_->GetFormatView(), bar_->GetColorView(), bar_->GetXYView(), nullptr,
                                            bar_->GetInfoView()};
  qel::Layout* layout = bar_->GetFrame()->GetLayout();
  ASSERT_NE(layout, nullptr);
  const std::vector<int32_t> stretches = {0, 1, 1, 2, 0};
  // Fatal on a mismatch, because the loop indexes the layout's children by the positions of the
  // expected list.
  ASSERT_EQ(layout->GetChildCount(), expected.size());
  for (size_t c = 0; c < expected.size(); ++c) {
    qel::Area* child = layout->GetChildren()[c];
    if (expected[c]) {
      EXPECT_EQ(child, expected[c]) << c;
    } else {
      EXPECT_TRUE(child->GetTypeInfo().IsA(qel::SpaceLayout::kTypeInfo));
    }
    EXPECT_EQ(child->GetStretchFactor(), stretches[c]) << c;
  }
  EXPECT_EQ(layout->GetSpaceBetweenChildren(), MainStatusBar::kGap);
  EXPECT_EQ(layout->GetLeftPadding(), MainStatusBar::kPadding);
  // Asking for the views has built them by now, yet all four stay hidden: only a current image
  // shows them.
  EXPECT_EQ(ViewsShown(), std::vector<bool>(4, false));

  ImageItemInfo info;
  info.pixel_format = qel::RGBA8_UNORM;
  controller_.image_changed.emit(info);
  EXPECT_EQ(ViewsShown(), std::vector<bool>(4, true));
  controller_.list_emptied.emit();
  EXPECT_EQ(ViewsShown(), std::vector<bool>(4, false));
}

// A text is compared only when its flag is true, so an empty string beside a false flag is not an
// expectation. The mip flag covers two labels, the level and the level's size.
struct KindCase {
  const char* name;
  ImageItemInfo info;
  const char* format;
  bool slice, face;
  const char* slice_text;
  const char* face_text;
  bool mip;
  const char* mip_text;
  const char* level_size;
  const char* image_size;
};

// Nine integers in a row: swapped arguments still compile, so check new cases against this order.
// The sRGB and gamma flags keep their defaults.
ImageItemInfo MakeInfo(int32_t format, int32_t kind, int32_t width, int32_t height, int32_t depth, int32_t mips,
                       int32_t level, int32_t slice, int32_t face) {
  ImageItemInfo info;
  info.pixel_format = format;
  info.kind = kind;
  info.width = width;
  info.height = height;
  info.depth = depth;
  info.mip_count = mips;
  info.mip_level = level;
  info.slice = slice;
  info.face = face;
  return info;
}

TEST_F(MainStatusBarTest, ACurrentImageOfEachKindDescribesItselfInTheViews) {
  // The bracket holds the last level's index, not the count: ten levels give [9]. A level's side
  // is the image's side halved once per level, so 256 at level 2 is 64 and 128 at level 7 is 1. A
  // side of 0 stays 0 and is not raised to 1. Face 3 is -y.
  const KindCase cases[] = {
      {"2D, one level", MakeInfo(qel::RGBA8_UNORM, kKindOther, 512, 256, 1, 1, 0, 0, 0), "RGBA8_UNORM", false, false,
       "", "", false, "", "", "512x256"},
      {"2D, ten levels at level 2", MakeInfo(qel::BC7_UNORM, kKindOther, 256, 256, 1, 10, 2, 0, 0), "BC7_UNORM",
       false, false, "", "", true, "mip:2[9]", "size:64x64", "256x256"},
      {"volume at slice 5", MakeInfo(qel::RGBA16_FLOAT, kKindVolume, 64, 64, 32, 1, 0, 5, 0), "RGBA16_FLOAT", true,
       false, "z:5", "", false, "", "", "64x64x32"},
      {"cube map on its -y face", MakeInfo(qel::RGBA8_UNORM_SRGB, kKindCubemap, 128, 128, 1, 8, 7, 0, 3),
       "RGBA8_UNORM_SRGB", false, true, "", "face:-y", true, "mip:7[7]", "size:1x1", "128x128"},
      {"procedural", MakeInfo(qel::RGBA32_FLOAT, kKindProcedural, 640, 360, 1, 1, 0, 0, 0), "RGBA32_FLOAT", false,
       false, "", "", false, "", "", "640x360"},
      {"an empty image's level stays 0", MakeInfo(qel::R8_UNORM, kKindOther, 0, 0, 0, 3, 1, 0, 0), "R8_UNORM", false,
       false, "", "", true, "mip:1[2]", "size:0x0", "0x0"},
  };
  // All cases run on one bar, so each also proves that the previous image's labels go away: the
  // procedural image after the cube map must hide the face, level and size labels again.
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    controller_.image_changed.emit(c.info);
    EXPECT_EQ(bar_->GetFormatView()->GetLabel()->GetText(), c.format);
    // The colour view is given the numeric format, while the format view shows its name.
    EXPECT_EQ(bar_->GetColorView()->GetFormat(), c.info.pixel_format);
    EXPECT_EQ(XYShown(PixelXYView::kSliceLabel), c.slice);
    EXPECT_EQ(XYShown(PixelXYView::kFaceLabel), c.face);
    if (c.slice) {
      EXPECT_EQ(XYText(PixelXYView::kSliceLabel), c.slice_text);
    }
    if (c.face) {
      EXPECT_EQ(XYText(PixelXYView::kFaceLabel), c.face_text);
    }
    EXPECT_EQ(XYShown(PixelXYView::kMipLabel), c.mip);
    EXPECT_EQ(XYShown(PixelXYView::kSizeLabel), c.mip);
    if (c.mip) {
      EXPECT_EQ(XYText(PixelXYView::kMipLabel), c.mip_text);
      EXPECT_EQ(XYText(PixelXYView::kSizeLabel), c.level_size);
    }
    EXPECT_EQ(bar_->GetInfoView()->GetSizeLabel()->GetText(), c.image_size);
  }
}

TEST_F(MainStatusBarTest, TheControllersViewAndProbeSignalsReachTheirView) {
  // Nine levels make the last index 8, which is why the level case below expects "mip:3[8]".
  controller_.image_changed.emit(MakeInfo(qel::RGBA8_UNORM, kKindCubemap, 256, 256, 1, 9, 0, 0, 0));
  // The order of the cases matters, since each starts from the state the one before left. Face 9
  // is ignored and +z from face 4 stays; cycling blanks the face, and restoring brings back that
  // same +z. The case that emits nothing reads the x label as the cycling signal left it.
  const struct {
    const char* name;
    std::function<void(ImageController&)> emit;
    PixelXYView::Label label;
    const char* text;
  } cases[] = {
      {"face", [](ImageController& c) { c.layer_changed.emit(4); }, PixelXYView::kFaceLabel, "face:+z"},
      {"face out of range", [](ImageController& c) { c.layer_changed.emit(9); }, PixelXYView::kFaceLabel, "face:+z"},
      {"slice", [](ImageController& c) { c.slice_changed.emit(17); }, PixelXYView::kSliceLabel, "z:17"},
      {"mip level", [](ImageController& c) { c.mip_changed.emit(3, 32, 32); }, PixelXYView::kMipLabel, "mip:3[8]"},
      {"level size", [](ImageController& c) { c.mip_changed.emit(4, 16, 8); }, PixelXYView::kSizeLabel, "size:16x8"},
      {"cube view cycling clears", [](ImageController& c) { c.cube_view_cycling.emit(); }, PixelXYView::kFaceLabel,
       "face:---"},
      {"position cleared too", [](ImageController&) {}, PixelXYView::kXLabel, "x:---"},
      {"one face again: the one remembered", [](ImageController& c) { c.cube_face_view_restored.emit(); },
       PixelXYView::kFaceLabel, "face:+z"},
  };
  for (const auto& c : cases) {
    c.emit(controller_);
    EXPECT_EQ(XYText(c.label), c.text) << c.name;
  }
  // The signal carries a percentage already, not a factor: 12.5 is shown as 12.50%, with two
  // decimals.
  controller_.zoom_changed.emit(12.5f);
  EXPECT_EQ(bar_->GetInfoView()->GetZoomLabel()->GetText(), "12.50%");

  // The probe's signals: the position, and the values in the setter of their kind.
  controller_.pixel_position_changed.emit(3, 250);
  EXPECT_EQ(XYText(PixelXYView::kXLabel), "x:3");
  EXPECT_EQ(XYText(PixelXYView::kYLabel), "y:250");
  // The pointer off the image: no texel, while the face shown stays.
  controller_.pixel_position_cleared.emit();
  EXPECT_EQ(XYText(PixelXYView::kXLabel), "x:---");
  EXPECT_EQ(XYText(PixelXYView::kYLabel), "y:---");
  EXPECT_EQ(XYText(PixelXYView::kFaceLabel), "face:+z");
  controller_.pixel_position_changed.emit(3, 250);
  PixelColorView* colour = bar_->GetColorView();
  // The value is cut, not rounded: 0.5 * 255 = 127.5 is shown as 127.
  controller_.pixel_unorm_changed.emit(1.0f, 0.0f, 0.5f, 1.0f, 30, 7, 1);
  EXPECT_EQ(colour->GetValueKind(), PixelColorView::kUnormValues);
  EXPECT_EQ(colour->GetChannelLabel(2)->GetText(), "b:127");
  controller_.pixel_uint_changed.emit(65535, 2, 3, 4, 30, 7, 65535);
  EXPECT_EQ(colour->GetValueKind(), PixelColorView::kIntegerValues);
  EXPECT_EQ(colour->GetChannelLabel(0)->GetText(), "r:65535");
  controller_.pixel_float_changed.emit(0.25f, 0.0f, 0.0f, 0.0f, 4, 1, 1);
  EXPECT_EQ(colour->GetValueKind(), PixelColorView::kFloatValues);
  EXPECT_EQ(colour->GetChannelLabel(0)->GetText(), "r:0.250");
  // Green was sent as 0, yet dashes are shown, so an absent channel is kept apart from a zero one.
  EXPECT_EQ(colour->GetChannelLabel(1)->GetText(), "g:---");
}

TEST_F(MainStatusBarTest, AnswersItsPlaceOnTheBottomBorderAndBelowTheWindowWhenHidden) {
  // The bar keeps 6 pixels free at each side, so its width is the window's less 12: 800 gives 788.
  // Revealed, its top is 34 above the bottom edge, 28 of height and 6 of gap: 795 - 34 = 761.
  // Hidden, its top is the window's height itself, just out of sight.
  const struct {
    bool revealed;
    int32_t width, height;
    qel::Geometry place;
  } cases[] = {
      {true, 800, 795, {6, 761, 788, 28}},
      {false, 800, 795, {6, 795, 788, 28}},
      {true, 320, 240, {6, 206, 308, 28}},
      {false, 1920, 1080, {6, 1080, 1908, 28}},
  };
  for (const auto& c : cases) {
    c.revealed ? bar_->Reveal() : bar_->Hide();
    EXPECT_EQ(bar_->IsRevealed(), c.revealed);
    // Both calls also store the state in the configuration singleton, which outlives the bar. A
    // test that depends on the state therefore sets it first.
    EXPECT_EQ(DravolithConfig::GetInstance()->GetBool("application", "status_bar_revealed"), c.revealed);
    EXPECT_EQ(Answer(c.width, c.height), c.place) << c.width << (c.revealed ? " revealed" : " hidden");
  }
}

TEST_F(MainStatusBarTest, SlidesOnlyItsHeightDownOverAQuarterSecond) {
  qel::Frame* frame = bar_->GetFrame();
  bar_->Reveal();
  // Puts the frame at its revealed place, so that the slide has a known start: 240 - 34 = 206.
  frame->UpdateGeometryFromWindow();
  ASSERT_EQ(frame->GetGeometry(), (qel::Geometry{6, 206, 308, 28}));
  bar_->Hide();
  bar_->AnimateToPlace(nullptr);
  EXPECT_TRUE(bar_->IsAnimating());
  // While it slides its own geometry answer leaves the frame where the slide put it.
  EXPECT_EQ(Answer(320, 240), (qel::Geometry{1, 2, 3, 4}));
  // Half of the 250 ms has passed, so half of the 34 pixels: 206 + 17 = 223, with one pixel
  // allowed for rounding.
  RunAt(125);
  EXPECT_NEAR(frame->GetY(), 206 + 34 / 2, 1);
  EXPECT_EQ(frame->GetX(), 6);
  EXPECT_EQ(frame->GetHeight(), 28);
  // 256 is the first multiple of 16 past 250, so the last step lies beyond the end and the frame
  // must stop exactly at 240 without overshooting.
  RunEvery(16, 256);
  EXPECT_FALSE(bar_->IsAnimating());
  EXPECT_EQ(frame->GetGeometry(), (qel::Geometry{6, 240, 308, 28}));
  // The frame is at its place already, so no new slide starts.
  bar_->AnimateToPlace(nullptr);
  EXPECT_FALSE(bar_->IsAnimating());
}

}  // namespace
}  // namespace dravolith
