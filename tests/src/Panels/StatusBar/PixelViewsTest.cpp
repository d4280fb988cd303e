// The status bar's pixel views on a window thread whose loop never runs: the texts of the texel readout in
// its three representations with the click that cycles them, the swatch colour the values and format give,
// the position, slice, face and mip texts, the zoom and size, and the format name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Panels/StatusBar/ImageInfoView.h"
#include "Panels/StatusBar/PixelColorView.h"
#include "Panels/StatusBar/PixelFormatView.h"
#include "Panels/StatusBar/PixelViewParts.h"
#include "Panels/StatusBar/PixelXYView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Views/ColorView.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "support/FakeClockWindow.h"

namespace dravolith {
namespace {

using Texts = std::vector<std::string>;

// Checks the pixel views by calling their setters and reading back label texts, widths, visibility
// and colours, without a window on screen. The tests make their views through OwnPixelView, which
// hands the new view to a reference that holds it for the scope of the test or case. For
// PixelColorView the format is set first and the values after it, since the format takes part in
// deciding which channels are shown and how. Layout and drawing do not happen by themselves here,
// so a test that needs sizes, positions or the drawn swatch asks for them explicitly.
template <class T>
qel::ObjectRef<T> OwnPixelView(T* view) {
  return qel::ObjectRef<T>::Adopt(view);
}

// Returns the texts in the order r, g, b, a, the order in which the tables list them.
Texts ChannelTexts(const PixelColorView& view) {
  Texts texts;
  for (int c = 0; c < 4; ++c) texts.push_back(view.GetChannelLabel(c)->GetText());
  return texts;
}

class PixelViewsTest : public qel::test::FakeClockWindow {};

// The number of lists in `shown` sets the number of clicks: four lists mean three clicks, and a
// single list means none.
struct ReadoutCase {
  const char* name;
  int32_t format;
  std::function<void(PixelColorView&)> set;
  // The texts after the setter, then after each click.
  std::vector<Texts> shown;
};

TEST_F(PixelViewsTest, ChannelTextsByRepresentationAndTheClickThatCyclesThem) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The setters end with the channels, the offered modes and a maximum. Of the channels, 30 covers
  // all four, 28 leaves out alpha, 12 keeps red and green, and 4 red alone. Of the modes, 7 offers
  // all three and 1 just the fraction. Worked values: 0.5 in 8 bits is 127.5 and reads 127, not
  // 128; 128 / 255 reads 0.502; 32768 of 65535 reads 0.500. Scientific notation starts at 12000000
  // in either direction, and -11999999 is still exact as a float.
  const ReadoutCase cases[] = {
      {"RGBA8 texel: integer, fraction, hexadecimal, integer", qel::RGBA8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(1.0f, 128 / 255.0f, 0.0f, 64 / 255.0f, 30, 7, 1); },
       {{"r:255", "g:128", "b:0", "a:64"},
        {"r:1.000", "g:0.502", "b:0.000", "a:0.251"},
        {"r:0xff", "g:0x80", "b:0x0", "a:0x40"},
        {"r:255", "g:128", "b:0", "a:64"}}},
      {"a format without alpha shows its alpha absent", qel::BGR8X8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(1.0f, 0.0f, 0.5f, 1.0f, 30, 7, 1); },
       {{"r:255", "g:0", "b:127", "a:---"}}},
      {"a luminance format fills all four", qel::L8,
       [](PixelColorView& v) { v.SetUnormValues(0.2f, 0.2f, 0.2f, 1.0f, 28, 7, 1); },
       {{"r:51", "g:51", "b:51", "a:255"}}},
      {"a format without channel bits shows none", qel::UNKNOWN,
       [](PixelColorView& v) { v.SetUnormValues(1.0f, 1.0f, 1.0f, 1.0f, 30, 7, 1); },
       {{"r:---", "g:---", "b:---", "a:---"}}},
      {"floating point: fixed, scientific, NAN, and no other representation", qel::RGBA32_FLOAT,
       [nan](PixelColorView& v) { v.SetFloatValues(3.5f, 2.0e7f, nan, 0.0f, 28, 1, 1); },
       {{"r:3.500", "g:2.00000e+07", "b:NAN", "a:---"}, {"r:3.500", "g:2.00000e+07", "b:NAN", "a:---"}}},
      {"floating point at the notation limits", qel::RGBA32_FLOAT,
       [](PixelColorView& v) { v.SetFloatValues(-11999999.0f, -12000000.0f, 12000000.0f, -0.25f, 30, 1, 1); },
       {{"r:-11999999.000", "g:-1.20000e+07", "b:1.20000e+07", "a:-0.250"}}},
      {"floating point channels follow the channels argument", qel::RGBA8_UNORM,
       [](PixelColorView& v) { v.SetFloatValues(0.5f, 0.25f, 0.0f, 0.0f, 12, 1, 1); },
       {{"r:0.500", "g:0.250", "b:---", "a:---"}}},
      {"16-bit integers: integer, fraction, hexadecimal", qel::RGBA16_UINT,
       [](PixelColorView& v) { v.SetIntegerValues(65535, 0, 32768, 1, 30, 7, 65535); },
       {{"r:65535", "g:0", "b:32768", "a:1"},
        {"r:1.000", "g:0.000", "b:0.500", "a:0.000"},
        {"r:0xffff", "g:0x0", "b:0x8000", "a:0x1"}}},
      {"integers with a maximum of 0 are not divided by it", qel::RGBA16_UINT,
       [](PixelColorView& v) { v.SetIntegerValues(7, 0, 0, 0, 4, 1, 0); },
       {{"r:7.000", "g:---", "b:---", "a:---"}}},
      {"a normalised value beyond any integer is pinned", qel::RGBA8_UNORM,
       [nan](PixelColorView& v) { v.SetUnormValues(1.0e30f, nan, -1.0e30f, 0.0f, 30, 4, 1); },
       {{"r:2147483647", "g:0", "b:-2147483648", "a:0"}}},
  };
  for (const ReadoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view per case, because the chosen representation carries over from one setter call
    // to the next.
    auto view = OwnPixelView(new PixelColorView(qel::Color(0xff000000u)));
    view->SetFormat(c.format);
    c.set(*view);
    for (size_t step = 0; step < c.shown.size(); ++step) {
      // Step 0 checks the text the setter left, before any click. With all modes offered the
      // clicks go from integer to fraction to hexadecimal and back; with one mode offered a click
      // changes nothing.
      if (step > 0) view->EmitMouseClick(5, 5, 1, 0);
      EXPECT_EQ(ChannelTexts(*view), c.shown[step]) << "after " << step << " clicks";
    }
  }
}

// The mode is state of the view that outlives a setter call: it stays while the new values offer
// it and gives way when they do not. The steps below build on one another, so their order matters.
TEST_F(PixelViewsTest, TheRepresentationFollowsTheModesEachSetterOffers) {
  auto view = OwnPixelView(new PixelColorView(qel::Color(0xff000000u)));
  view->SetFormat(qel::RGBA8_UNORM);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeInteger);
  // Floating-point values offer fractions only: the view turns to them.
  view->SetFloatValues(0.5f, 0.5f, 0.5f, 0.5f, 30, 1, 1);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeFraction);
  EXPECT_EQ(view->GetValueKind(), PixelColorView::kFloatValues);
  // 8-bit values offer all three: the fraction stays until a click.
  view->SetUnormValues(1.0f, 0.0f, 0.0f, 1.0f, 30, 7, 1);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeFraction);
  EXPECT_EQ(view->GetChannelLabel(0)->GetText(), "r:1.000");
  // The click moves on from the fraction kept above, so it arrives at hexadecimal and not at
  // integer.
  view->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeHexadecimal);
  // Offered hexadecimal alone, a fraction-less and integer-less view keeps hexadecimal; integers alone win.
  view->SetIntegerValues(10, 0, 0, 0, 4, 2, 1);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeHexadecimal);
  EXPECT_EQ(view->GetChannelLabel(0)->GetText(), "r:0xa");
  // The modes argument is now 4, integers alone, so the hexadecimal kept from the call before has
  // to give way.
  view->SetIntegerValues(10, 0, 0, 0, 4, 4, 1);
  EXPECT_EQ(view->GetDisplayMode(), PixelColorView::kModeInteger);
  EXPECT_EQ(view->GetChannelLabel(0)->GetText(), "r:10");
  // The click lands on the view itself wherever it is hit, over a label too.
  view->ComputeContentSize();
  view->PositionContent(0, 0);
  for (qel::Area* part : {static_cast<qel::Area*>(view->GetSwatch()), static_cast<qel::Area*>(view->GetChannelLabel(2))}) {
    const qel::Geometry g = part->GetAbsoluteGeometry();
    // The middle of the swatch and of the blue label are both probed; the area found must be the
    // view, or a click there would not change the representation.
    EXPECT_EQ(view->FindInputAreaAt({g.x + g.width / 2, g.y + g.height / 2}, 0), view.Get());
  }
}

// Short values keep the labels' width; a longer one is never cut short: its label widens to the text and a
// gap, and stays so while the image is shown (the row does not shift as the pointer moves); the next image
// starts from the labels' width again.
TEST_F(PixelViewsTest, LabelsWidenForLongerValuesUntilTheNextImage) {
  auto view = OwnPixelView(new PixelColorView(qel::Color(0xff000000u)));
  view->SetFormat(qel::RGBA8_UNORM);
  view->SetUnormValues(1.0f, 0.5f, 0.0f, 0.0f, 30, 7, 1);
  EXPECT_EQ(view->GetChannelLabel(0)->GetText(), "r:255");
  // Equal minimum and maximum widths fix the label, so short values of different lengths do not
  // move the row.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(view->GetChannelLabel(c)->GetMinimumWidth(), PixelColorView::kLabelWidth);
    EXPECT_EQ(view->GetChannelLabel(c)->GetMaximumWidth(), PixelColorView::kLabelWidth);
    EXPECT_EQ(view->GetChannelLabel(c)->GetTextPlacement(), qel::StaticText::kPlaceLeft);
  }
  EXPECT_EQ(view->GetMinimumWidth(), PixelColorView::kMinimumWidth);
  EXPECT_EQ(view->GetMaximumWidth(), PixelColorView::kMaximumWidth);

  view->SetFormat(qel::RGBA32_FLOAT);
  // The red text needs more than the plain label width, while 0.000 in blue and alpha is short.
  // The red and green labels must therefore keep a gap after their text, and the other two need
  // merely fit it.
  view->SetFloatValues(-1.0e30f, 15.874f, 0.0f, 0.0f, 30, 1, 1);
  view->ComputeContentSize();
  // Adds up the swatch and the widest extent of the labels. The view's own maximum width must grow
  // with them, or the widened row would not fit.
  int32_t row = PixelColorView::kSwatchSize;
  for (int c = 0; c < 4; ++c) {
    qel::StaticTextLine* label = view->GetChannelLabel(c);
    SCOPED_TRACE(label->GetText());
    EXPECT_EQ(label->GetClippedWidth(), 0);
    EXPECT_GE(label->GetWidth(), label->GetTextEngine()->GetTextWidth() + (c < 2 ? PixelColorView::kLabelGap : 0));
    row += label->GetMaximumWidth();
  }
  EXPECT_GT(view->GetChannelLabel(0)->GetMaximumWidth(), PixelColorView::kLabelWidth);
  EXPECT_GE(view->GetMaximumWidth(), row);
  const int32_t wide = view->GetChannelLabel(0)->GetMaximumWidth();
  // A shorter value for the same image must not shrink the label again.
  view->SetFloatValues(1.0f, 0.5f, 0.0f, 0.0f, 30, 1, 1);
  EXPECT_EQ(view->GetChannelLabel(0)->GetMaximumWidth(), wide);

  // The next image: the labels shrink back as far as the values still shown allow (they stay until the
  // pointer moves), so that no two run together.
  view->SetFormat(qel::RGBA8_UNORM);
  for (int c = 0; c < 4; ++c) {
    qel::StaticTextLine* label = view->GetChannelLabel(c);
    SCOPED_TRACE(label->GetText());
    EXPECT_GE(label->GetMaximumWidth(),
              std::max(PixelColorView::kLabelWidth, label->GetTextEngine()->GetTextWidth()));
  }
  EXPECT_LT(view->GetChannelLabel(0)->GetMaximumWidth(), wide);
  // Once short values are shown, the next image's labels are the plain width again.
  view->SetUnormValues(1.0f, 0.5f, 0.0f, 0.0f, 30, 4, 1);
  view->SetFormat(qel::RGBA8_UNORM);
  EXPECT_EQ(view->GetChannelLabel(0)->GetMaximumWidth(), PixelColorView::kLabelWidth);
  EXPECT_GE(view->GetMaximumWidth(), PixelColorView::kMaximumWidth);
  EXPECT_EQ(view->GetSwatch()->GetMinimumWidth(), PixelColorView::kSwatchSize);
  EXPECT_EQ(view->GetSwatch()->GetMaximumHeight(), PixelColorView::kSwatchSize);
}

// `colour` is compared in red, green and blue; alpha is checked against 1 for all cases.
struct SwatchCase {
  const char* name;
  int32_t format;
  std::function<void(PixelColorView&)> set;
  qel::Color colour;
};

TEST_F(PixelViewsTest, SwatchColourFromTheValuesAndTheFormat) {
  // Formats with a single channel spread it over all three colours: A8 takes the fourth value, R8
  // and GRAY16 the first. Integers are divided by the maximum passed with them, so 16384 becomes
  // 16384 / 65535, about 0.25. Out of range, 3.5 becomes 1 and -1 becomes 0, and NaN also gives 0.
  const SwatchCase cases[] = {
      {"nothing probed: the colour it was made with", qel::RGBA8_UNORM, [](PixelColorView&) {},
       qel::Color(0.0f, 0.0f, 0.0f, 1.0f)},
      {"normalised, opaque whatever the alpha", qel::RGBA8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(1.0f, 0.5f, 0.25f, 0.0f, 30, 7, 1); },
       qel::Color(1.0f, 0.5f, 0.25f, 1.0f)},
      {"A8 is the grey of its alpha", qel::A8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(0.0f, 0.0f, 0.0f, 0.5f, 30, 7, 1); },
       qel::Color(0.5f, 0.5f, 0.5f, 1.0f)},
      {"R8 is the grey of its red", qel::R8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(0.75f, 0.0f, 0.0f, 0.0f, 28, 7, 1); },
       qel::Color(0.75f, 0.75f, 0.75f, 1.0f)},
      {"GRAY16 too", qel::GRAY16,
       [](PixelColorView& v) { v.SetUnormValues(0.25f, 0.0f, 0.0f, 0.0f, 28, 7, 1); },
       qel::Color(0.25f, 0.25f, 0.25f, 1.0f)},
      {"integers over their maximum", qel::RGBA16_UINT,
       [](PixelColorView& v) { v.SetIntegerValues(65535, 0, 16384, 65535, 30, 7, 65535); },
       qel::Color(1.0f, 0.0f, 16384 / 65535.0f, 1.0f)},
      {"floating point beyond the display's range is clamped", qel::RGBA32_FLOAT,
       [](PixelColorView& v) {
         v.SetFloatValues(3.5f, -1.0f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 30, 1, 1);
       },
       qel::Color(1.0f, 0.0f, 0.0f, 1.0f)},
  };
  for (const SwatchCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto view = OwnPixelView(new PixelColorView(qel::Color(0xff000000u)));
    view->SetFormat(c.format);
    c.set(*view);
    // The colour is computed on request from the values and the format. The swatch itself is
    // compared after Draw, which hands it the same colour.
    const qel::Color colour = view->ComputeSwatchColor();
    EXPECT_FLOAT_EQ(colour.red, c.colour.red);
    EXPECT_FLOAT_EQ(colour.green, c.colour.green);
    EXPECT_FLOAT_EQ(colour.blue, c.colour.blue);
    EXPECT_FLOAT_EQ(colour.alpha, 1.0f);
    // The draw brings the swatch to it.
    view->Draw(*thread_->GetGraphicsEngine(), true);
    EXPECT_EQ(view->GetSwatch()->GetColor(), colour);
  }
}

// One PixelXYView goes through the whole sequence, so later expectations depend on what earlier
// steps left behind.
TEST_F(PixelViewsTest, PositionSliceFaceAndMipTexts) {
  auto view = OwnPixelView(new PixelXYView());
  auto text = [&](PixelXYView::Label label) { return view->GetLabel(label)->GetText(); };
  auto shown = [&](PixelXYView::Label label) { return view->GetLabel(label)->IsVisible(); };
  // Nothing probed yet; a 2D image shows neither slice nor face, a single level neither mip nor size.
  EXPECT_EQ(text(PixelXYView::kXLabel), "x:---");
  EXPECT_FALSE(shown(PixelXYView::kSliceLabel) || shown(PixelXYView::kFaceLabel));
  EXPECT_FALSE(shown(PixelXYView::kMipLabel) || shown(PixelXYView::kSizeLabel));

  view->SetPosition(12, 345);
  EXPECT_EQ(text(PixelXYView::kXLabel), "x:12");
  EXPECT_EQ(text(PixelXYView::kYLabel), "y:345");
  view->SetSlice(31);
  EXPECT_EQ(text(PixelXYView::kSliceLabel), "z:31");

  const char* faces[] = {"face:+x", "face:-x", "face:+y", "face:-y", "face:+z", "face:-z"};
  // The face index follows the usual cube map order, the positive side before the negative one for
  // x, y and z.
  for (int face = 0; face < 6; ++face) {
    view->SetCubeFace(face);
    EXPECT_EQ(text(PixelXYView::kFaceLabel), faces[face]);
  }
  view->SetCubeFace(2);
  // An index outside 0 to 5 is ignored: both the text and the remembered face stay at 2, +y.
  for (int ignored : {6, -1}) {
    view->SetCubeFace(ignored);
    EXPECT_EQ(text(PixelXYView::kFaceLabel), "face:+y") << ignored;
    EXPECT_EQ(view->GetFace(), 2);
  }
  // The cube view changes: the texts clear, and the face comes back from memory.
  view->ClearPosition();
  for (auto label : {PixelXYView::kXLabel, PixelXYView::kYLabel, PixelXYView::kSliceLabel, PixelXYView::kFaceLabel}) {
    EXPECT_EQ(text(label), view->GetLabel(label)->GetPrefix() + "---");
  }
  view->ShowRememberedFace();
  EXPECT_EQ(text(PixelXYView::kFaceLabel), "face:+y");

  // Ten levels of a 256 x 256 image at level 2.
  view->SetMipLevel(2, 64, 64);
  view->SetMipCount(10);
  EXPECT_EQ(text(PixelXYView::kMipLabel), "mip:2[9]");
  EXPECT_EQ(text(PixelXYView::kSizeLabel), "size:64x64");
  EXPECT_TRUE(shown(PixelXYView::kMipLabel) && shown(PixelXYView::kSizeLabel));
  // A negative level and a negative count are both ignored, so the text and the count stay as they
  // were.
  view->SetMipLevel(-1, 1, 1);
  view->SetMipCount(-3);
  EXPECT_EQ(text(PixelXYView::kMipLabel), "mip:2[9]");
  EXPECT_EQ(view->GetMipCount(), 10);
  // A single level hides both.
  view->SetMipCount(1);
  view->SetMipLevel(0, 256, 256);
  EXPECT_EQ(text(PixelXYView::kMipLabel), "mip:0");
  EXPECT_FALSE(shown(PixelXYView::kMipLabel) || shown(PixelXYView::kSizeLabel));
}

// Mode 1 shows the slice, mode 2 the face, and 0 and 3 neither. Any other value is refused and the
// mode before it stays.
TEST_F(PixelViewsTest, TheModeChoosesSliceOrFace) {
  const struct {
    int32_t mode;
    bool slice, face;
    int32_t kept_mode;
  } cases[] = {
      {1, true, false, 1}, {2, false, true, 2}, {0, false, false, 0}, {2, false, true, 2},
      {3, false, false, 3}, {1, true, false, 1}, {7, true, false, 1}, {-1, true, false, 1},
  };
  // One view serves all rows, so their order matters: 7 and -1 are expected to keep mode 1 because
  // the row before them set it.
  auto view = OwnPixelView(new PixelXYView());
  for (const auto& c : cases) {
    view->SetMode(c.mode);
    EXPECT_EQ(view->GetLabel(PixelXYView::kSliceLabel)->IsVisible(), c.slice) << c.mode;
    EXPECT_EQ(view->GetLabel(PixelXYView::kFaceLabel)->IsVisible(), c.face) << c.mode;
    EXPECT_EQ(view->GetMode(), c.kept_mode) << c.mode;
  }
}

TEST_F(PixelViewsTest, ZoomAndImageSize) {
  auto view = OwnPixelView(new ImageInfoView());
  EXPECT_EQ(view->GetZoomLabel()->GetText(), "100.00%");
  // The zoom is given as a percentage, not a factor: 12.5 reads 12.50%.
  view->SetZoom(12.5f);
  EXPECT_EQ(view->GetZoomLabel()->GetText(), "12.50%");
  EXPECT_FLOAT_EQ(view->GetZoom(), 12.5f);
  view->SetImageSize(qel::RGBA8_UNORM, 512, 256, 1);
  EXPECT_EQ(view->GetSizeLabel()->GetText(), "512x256");
  // The depth shows from the next size on.
  view->SetShowDepth(true);
  EXPECT_EQ(view->GetSizeLabel()->GetText(), "512x256");
  view->SetImageSize(qel::RGBA8_UNORM, 64, 64, 32);
  EXPECT_EQ(view->GetSizeLabel()->GetText(), "64x64x32");
  view->SetShowDepth(false);
  view->SetImageSize(qel::RGBA8_UNORM, 64, 64, 32);
  EXPECT_EQ(view->GetSizeLabel()->GetText(), "64x64");
}

TEST_F(PixelViewsTest, FormatNameAndTheViewsTextColour) {
  auto format = OwnPixelView(new PixelFormatView());
  EXPECT_EQ(format->GetLabel()->GetText(), "");
  format->SetFormatName("BC7_UNORM_SRGB");
  EXPECT_EQ(format->GetLabel()->GetText(), "BC7_UNORM_SRGB");
  EXPECT_EQ(format->GetFormatName(), "BC7_UNORM_SRGB");

  auto colour = OwnPixelView(new PixelColorView(qel::Color(0xff000000u)));
  auto xy = OwnPixelView(new PixelXYView());
  auto info = OwnPixelView(new ImageInfoView());
  // The colour the format label has before anyone sets one.
  const qel::Color grey(kPixelViewTextColor);
  EXPECT_EQ(format->GetLabel()->GetTextEngine()->GetTextColor(), grey);
  const qel::Color green(0xff00ff00u);
  // A view passes its text colour on to its labels. One label is sampled per view, and for the
  // multi-label views it is a late one, such as alpha or the mip size.
  format->SetTextColor(green);
  colour->SetTextColor(green);
  xy->SetTextColor(green);
  info->SetTextColor(green);
  EXPECT_EQ(format->GetLabel()->GetTextEngine()->GetTextColor(), green);
  EXPECT_EQ(colour->GetChannelLabel(3)->GetTextEngine()->GetTextColor(), green);
  EXPECT_EQ(xy->GetLabel(PixelXYView::kSizeLabel)->GetTextEngine()->GetTextColor(), green);
  EXPECT_EQ(info->GetSizeLabel()->GetTextEngine()->GetTextColor(), green);
}

// 0.0005f is stored slightly above its decimal value, so three decimals round it up to 0.001.
// Small numbers do not turn to scientific notation: 1.0e-9 reads 0.000.
TEST(PixelViewText, NumberTexts) {
  const struct {
    float value;
    const char* text;
  } floats[] = {
      {0.0f, "0.000"}, {3.5f, "3.500"}, {-2.0f, "-2.000"}, {0.0005f, "0.001"}, {2.0e7f, "2.00000e+07"},
      {1.0e-9f, "0.000"}, {std::numeric_limits<float>::quiet_NaN(), "NAN"},
  };
  for (const auto& f : floats) EXPECT_EQ(FormatFloat(f.value), f.text) << f.value;
  EXPECT_EQ(FormatHex(0), "0x0");
  EXPECT_EQ(FormatHex(255), "0xff");
  EXPECT_EQ(FormatHex(65535), "0xffff");
  // Negative numbers print as their 32-bit two's complement pattern, without a minus sign.
  EXPECT_EQ(FormatHex(-1), "0xffffffff");
}

}  // namespace
}  // namespace dravolith
