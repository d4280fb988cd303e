// The tool bar against a controller that records its commands: the buttons the image's pixel format
// enables and the pictures they show, the channel buttons of which one stays active, the pictures that
// follow the filtering and pixel-grid signals, the place the frame answers and its 250 ms slide, and the
// pictures themselves.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageItem.h"
#include "PanelFixtures.h"
#include "Panels/MainToolBar.h"
#include "Panels/ToolBarPictures.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/Button.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/ImageIO/RawReader.h"

namespace dravolith {
namespace {

using Calls = std::vector<std::string>;
using P = ToolBarPicture;

// Every test gets a fresh bar and a controller that writes each command it receives into a list of
// names. Tests either click a button and read that list, or emit a controller signal and read the
// buttons' state and pictures.
class MainToolBarTest : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    qel::test::FakeClockWindow::SetUp();
    bar_ = std::make_unique<MainToolBar>(&controller_);
  }
  void TearDown() override {
    // The bar goes before the base fixture does, so its frame and buttons never outlive the fake
    // window.
    bar_.reset();
    qel::test::FakeClockWindow::TearDown();
  }
  qel::Button* Button(MainToolBar::ButtonIndex index) const { return bar_->GetButton(index); }
  // Raises the click on the button itself instead of routing a pointer event through the window,
  // so the bar needs no layout and the coordinates need not match where the button lies.
  void Click(MainToolBar::ButtonIndex index) { Button(index)->EmitMouseClick(5, 5, 1, 0); }
  // Walks the enumeration from the all-channels button to the alpha button, so those five values
  // must stay consecutive. The result holds them in that order: all, red, green, blue, alpha.
  std::vector<bool> ActiveChannels() const {
    std::vector<bool> active;
    for (int b = MainToolBar::kAllChannelsButton; b <= MainToolBar::kAlphaChannelButton; ++b) {
      active.push_back(Button(static_cast<MainToolBar::ButtonIndex>(b))->IsActive());
    }
    return active;
  }
  qel::Geometry Answer(int32_t width, int32_t height) const {
    // Start values that match no real place: if they come back, ComputeGeometry left the rectangle
    // alone.
    qel::Geometry rectangle{1, 2, 3, 4};
    bar_->ComputeGeometry(width, height, rectangle, nullptr);
    return rectangle;
  }

  // Declared before the bar, which holds its address, and so destroyed after it.
  test::RecordingController controller_;
  std::unique_ptr<MainToolBar> bar_;
};

// The two image flags are both input and expectation: they are sent with the image and must come
// back as the buttons' active state. Whether a button is enabled and which picture it shows follow
// from the format alone.
struct FormatCase {
  const char* name;
  int32_t format;
  bool srgb_read, gamma;
  bool srgb_enabled;
  P srgb_picture;
  bool gamma_enabled;
  P gamma_picture;
};

TEST_F(MainToolBarTest, TheImageFormatChoosesWhichFlagButtonsActAndTheirPictures) {
  // An sRGB format, block-compressed or not, disables both buttons and shows them as forced on. An
  // 8-bit colour format without sRGB leaves both to the user. Floating point has no sRGB reading
  // to switch, so only gamma can be toggled, and an id that names no format is treated the same
  // way.
  const FormatCase cases[] = {
      {"8-bit colour", qel::RGBA8_UNORM, true, false, true, P::kSrgbToggleable, true, P::kGammaToggleable},
      {"8-bit colour, flags off", qel::BGRA8_UNORM, false, true, true, P::kSrgbToggleable, true, P::kGammaToggleable},
      {"sRGB", qel::RGBA8_UNORM_SRGB, true, true, false, P::kSrgbForcedOn, false, P::kGammaForcedOn},
      {"sRGB block", qel::BC7_UNORM_SRGB, false, false, false, P::kSrgbForcedOn, false, P::kGammaForcedOn},
      {"floating point", qel::RGBA32_FLOAT, false, true, false, P::kRawData, true, P::kGammaToggleable},
      {"unknown format id", 100000, false, false, false, P::kRawData, true, P::kGammaToggleable},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImageItemInfo info;
    info.pixel_format = c.format;
    info.srgb_sampling = c.srgb_read;
    info.gamma_correct_display = c.gamma;
    // Each pass starts from the emptied state the previous one ended in, so the image has to
    // enable the buttons again, not merely leave them enabled.
    controller_.image_changed.emit(info);
    EXPECT_EQ(Button(MainToolBar::kSrgbReadButton)->IsEnabled(), c.srgb_enabled);
    EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kSrgbReadButton), c.srgb_picture);
    // The active state repeats the image's flag even on a disabled button: the sRGB block case
    // shows the forced-on picture while its button is inactive.
    EXPECT_EQ(Button(MainToolBar::kSrgbReadButton)->IsActive(), c.srgb_read);
    EXPECT_EQ(Button(MainToolBar::kGammaButton)->IsEnabled(), c.gamma_enabled);
    EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kGammaButton), c.gamma_picture);
    EXPECT_EQ(Button(MainToolBar::kGammaButton)->IsActive(), c.gamma);
    // Turning does not depend on the format: any current image enables both turn buttons, the
    // unknown format included.
    EXPECT_TRUE(Button(MainToolBar::kRotateCounterClockwiseButton)->IsEnabled());
    EXPECT_TRUE(Button(MainToolBar::kRotateClockwiseButton)->IsEnabled());

    // The last image closed: both flags and both turns off, with the pictures of no image.
    controller_.list_emptied.emit();
    EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kSrgbReadButton), P::kRawData);
    // Gamma has a picture of its own for no image, whereas the sRGB button falls back to the one
    // it also shows for floating point.
    EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kGammaButton), P::kGammaNoImage);
    for (auto index : {MainToolBar::kSrgbReadButton, MainToolBar::kGammaButton,
                       MainToolBar::kRotateCounterClockwiseButton, MainToolBar::kRotateClockwiseButton}) {
      EXPECT_FALSE(Button(index)->IsEnabled()) << index;
    }
  }
}

TEST_F(MainToolBarTest, StartsWithTheFlagAndTurnButtonsOffAndNoChannelActive) {
  for (auto index : {MainToolBar::kSrgbReadButton, MainToolBar::kGammaButton,
                     MainToolBar::kRotateCounterClockwiseButton, MainToolBar::kRotateClockwiseButton}) {
    EXPECT_FALSE(Button(index)->IsEnabled()) << index;
  }
  // Fitting is not tied to a current image, unlike the flags and turns above.
  EXPECT_TRUE(Button(MainToolBar::kFitButton)->IsEnabled());
  // None of the five is active at the start, not even the all-channels button; the first click on
  // one of them changes that.
  EXPECT_EQ(ActiveChannels(), std::vector<bool>(5, false));
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kFilteringButton), P::kFilterNearest);
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kPixelGridButton), P::kGridHidden);
  EXPECT_EQ(bar_->GetFrame()->GetUserData(), nullptr);
}

TEST_F(MainToolBarTest, ChannelButtonsCallTheirChannelAndLeaveExactlyOneActive) {
  // Each colour has one bit: red 1, green 2, blue 4, alpha 8. Showing all channels is mask 0, not
  // 15. The all-channels button comes last so that it, too, has to take the active state away from
  // another button.
  const struct {
    MainToolBar::ButtonIndex button;
    const char* call;
    int32_t mask;
  } channels[] = {
      {MainToolBar::kRedChannelButton, "ShowRedChannel", 1},   {MainToolBar::kGreenChannelButton, "ShowGreenChannel", 2},
      {MainToolBar::kBlueChannelButton, "ShowBlueChannel", 4}, {MainToolBar::kAlphaChannelButton, "ShowAlphaChannel", 8},
      {MainToolBar::kAllChannelsButton, "ShowAllChannels", 0},
  };
  for (const auto& channel : channels) {
    controller_.calls.clear();
    Click(channel.button);
    EXPECT_EQ(controller_.calls, Calls{channel.call});
    // The controller's own canvas keeps the mask, so this checks the command's effect as well as
    // its name.
    EXPECT_EQ(controller_.canvas.channel_mask, channel.mask);
    std::vector<bool> expected(5, false);
    // The button's index is used directly as a position in the list, which works only while the
    // all-channels button is 0 and the other four follow it.
    expected[channel.button] = true;
    EXPECT_EQ(ActiveChannels(), expected) << channel.call;
  }
  // The active one clicked again repeats its command and stays the one active.
  controller_.calls.clear();
  Click(MainToolBar::kAllChannelsButton);
  EXPECT_EQ(controller_.calls, Calls{"ShowAllChannels"});
  EXPECT_EQ(ActiveChannels(), (std::vector<bool>{true, false, false, false, false}));
}

TEST_F(MainToolBarTest, PlainButtonsCallTheirCommand) {
  // The background button is listed twice on purpose: the background is shown at first, so the
  // first click hides it and the second shows it again. The two rows depend on each other and on
  // their order.
  const struct {
    MainToolBar::ButtonIndex button;
    Calls calls;
  } cases[] = {
      {MainToolBar::kFitButton, {"FitImageToCanvas"}},
      {MainToolBar::kActualSizeButton, {"ShowImageActualSize"}},
      {MainToolBar::kBackgroundButton, {"HideBackground"}},
      {MainToolBar::kBackgroundButton, {"ShowBackground"}},
      // The forward step is the counter-clockwise quarter turn.
      {MainToolBar::kRotateCounterClockwiseButton, {"RotateQuarterTurn"}},
      {MainToolBar::kRotateClockwiseButton, {"RotateQuarterTurnBack"}},
  };
  for (const auto& c : cases) {
    controller_.calls.clear();
    // There is no current image here, so the turn buttons are still disabled from the start; the
    // others are unaffected by this.
    Button(c.button)->Enable();
    Click(c.button);
    EXPECT_EQ(controller_.calls, c.calls);
  }
}

TEST_F(MainToolBarTest, FlagButtonsFlipTheCurrentImagesFlagAndShowTheToggleablePicture) {
  ImageItemInfo info;
  // The format must be one whose flags can be toggled; with an sRGB format both buttons would be
  // disabled.
  info.pixel_format = qel::RGBA8_UNORM;
  controller_.image_changed.emit(info);
  Click(MainToolBar::kSrgbReadButton);
  Click(MainToolBar::kSrgbReadButton);
  Click(MainToolBar::kGammaButton);
  // Each click sends the opposite of the flag's present state: both flags are off at first, so the
  // two sRGB clicks enable and then disable it, and the single gamma click enables it. The
  // pictures stay the toggleable ones because they tell the format's choice, not the flag's value.
  EXPECT_EQ(controller_.calls, (Calls{"EnableSrgbSampling", "DisableSrgbSampling", "EnableGammaCorrection"}));
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kSrgbReadButton), P::kSrgbToggleable);
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kGammaButton), P::kGammaToggleable);
}

TEST_F(MainToolBarTest, FilteringAndGridPicturesFollowTheControllerWhoeverToggles) {
  // Filtering starts as nearest. The button sends the same toggle command that the key uses, and
  // its picture changes with the signal that answers it.
  Click(MainToolBar::kFilteringButton);
  EXPECT_EQ(controller_.calls, Calls{"ToggleLinearFiltering"});
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kFilteringButton), P::kFilterLinear);
  // The key's toggle reaches the bar through the controller's signal alone.
  controller_.ToggleLinearFiltering();
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kFilteringButton), P::kFilterNearest);

  controller_.calls.clear();
  Click(MainToolBar::kPixelGridButton);
  // Unlike filtering, the grid button sends an explicit show or hide, so it has to know the
  // present state. The steps below go from shown to hidden to shown through the controller, and
  // the last click must then ask to hide.
  EXPECT_EQ(controller_.calls, Calls{"ShowPixelGrid"});
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kPixelGridButton), P::kGridShown);
  controller_.TogglePixelGrid();
  EXPECT_FALSE(controller_.IsPixelGridShown());
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kPixelGridButton), P::kGridHidden);
  controller_.TogglePixelGrid();
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kPixelGridButton), P::kGridShown);
  // Drops what the direct toggles recorded, so that the list holds the click's command alone.
  controller_.calls.clear();
  Click(MainToolBar::kPixelGridButton);
  EXPECT_EQ(controller_.calls, Calls{"HidePixelGrid"});
  EXPECT_EQ(bar_->GetShownPicture(MainToolBar::kPixelGridButton), P::kGridHidden);
}

TEST_F(MainToolBarTest, AnswersItsPlaceUnderTheTitleRowAndItsHeightAboveWhenHidden) {
  // The width is the window's less 6 at each side: 1920 gives 1908. Revealed, the top is at 30.
  // Hidden, it is the bar's whole height of 50 further up, 30 - 50 = -20, which puts its bottom
  // edge exactly where its top was.
  const struct {
    bool revealed;
    int32_t width;
    qel::Geometry place;
  } cases[] = {
      {true, 800, {6, 30, 788, 50}},
      {false, 800, {6, -20, 788, 50}},
      {true, 320, {6, 30, 308, 50}},
      {false, 1920, {6, -20, 1908, 50}},
  };
  for (const auto& c : cases) {
    c.revealed ? bar_->Reveal() : bar_->Hide();
    EXPECT_EQ(bar_->IsRevealed(), c.revealed);
    // Reveal and Hide also store the state in the configuration singleton, which lasts beyond this
    // bar, so a test that needs one state sets it itself.
    EXPECT_EQ(DravolithConfig::GetInstance()->GetBool("application", "tool_bar_revealed"), c.revealed);
    // The window's height stays 600 throughout: the bar hangs from the top, so only the width
    // varies between the cases.
    const qel::Geometry answer = Answer(c.width, 600);
    EXPECT_EQ(answer, c.place) << c.width << (c.revealed ? " revealed" : " hidden");
  }
}

TEST_F(MainToolBarTest, SlidesToItsNewPlaceOverAQuarterSecond) {
  qel::Frame* frame = bar_->GetFrame();
  bar_->Reveal();
  // Gives the slide its starting point; the check below stops the test if the frame does not stand
  // at 30.
  frame->UpdateGeometryFromWindow();
  ASSERT_EQ(frame->GetY(), 30);
  bar_->Hide();
  bar_->AnimateToPlace(nullptr);
  EXPECT_TRUE(bar_->IsAnimating());
  // While it slides its own geometry answer leaves the frame where the slide put it.
  EXPECT_EQ(Answer(320, 240), (qel::Geometry{1, 2, 3, 4}));
  RunAt(128);
  // The slide is even over its 250 ms: 50 * 128 / 250 is 25 in integers, so the top is expected
  // near 5. The exact value is 4.4, which the one pixel of tolerance covers.
  EXPECT_NEAR(frame->GetY(), 30 - 50 * 128 / 250, 1);
  EXPECT_EQ(frame->GetHeight(), 50);
  // Steps of 16 ms up to 256, the first multiple past 250, so the slide is over and the frame must
  // rest exactly at -20.
  RunEvery(16, 256);
  EXPECT_FALSE(bar_->IsAnimating());
  EXPECT_EQ(frame->GetGeometry(), (qel::Geometry{6, -20, 308, 50}));
  // At its place already: nothing slides.
  bar_->AnimateToPlace(nullptr);
  EXPECT_FALSE(bar_->IsAnimating());
}

TEST(ToolBarPictures, EachPictureHasItsSizeAndInk) {
  const struct {
    P picture;
    uint32_t width, height;
  } cases[] = {
      {P::kAllChannels, 30, 31},    {P::kRedChannel, 31, 31},      {P::kGreenChannel, 31, 31},
      {P::kBlueChannel, 31, 31},    {P::kAlphaChannel, 31, 30},    {P::kFilterNearest, 30, 30},
      {P::kFilterLinear, 30, 30},   {P::kFitToCanvas, 30, 30},     {P::kActualSize, 30, 30},
      {P::kGridHidden, 30, 30},     {P::kGridShown, 30, 30},       {P::kBackground, 30, 30},
      {P::kSrgbToggleable, 49, 30}, {P::kSrgbForcedOn, 49, 30},    {P::kRawData, 49, 30},
      {P::kGammaForcedOn, 48, 30},  {P::kGammaToggleable, 48, 30}, {P::kGammaNoImage, 49, 31},
      {P::kRotateCounterClockwise, 32, 32}, {P::kRotateClockwise, 32, 32},
  };
  // A picture added to the enumeration without a row in this table fails here.
  ASSERT_EQ(std::size(cases), static_cast<size_t>(P::kCount));
  for (const auto& c : cases) {
    const std::vector<uint8_t> block = DrawToolBarPicture(c.picture);
    SCOPED_TRACE(static_cast<int>(c.picture));
    // A block is a header and then four bytes per texel: a 30 x 31 picture has 3720 bytes after
    // the header. The check is fatal because the header is copied out of the block next.
    ASSERT_EQ(block.size(), qel::kRawDataHeaderSize + size_t{c.width} * c.height * 4);
    uint32_t header[4];
    std::memcpy(header, block.data(), sizeof(header));
    EXPECT_EQ(header[0], qel::kRawDataMagic);
    EXPECT_EQ(header[2], c.width);
    EXPECT_EQ(header[3], c.height);
    size_t inked = 0;
    // Starts at the fourth byte of the first texel and steps a texel at a time, so only alpha is
    // read and every texel that is not fully transparent counts as ink.
    for (size_t i = qel::kRawDataHeaderSize + 3; i < block.size(); i += 4) inked += block[i] != 0;
    EXPECT_GT(inked, 20u);
  }
  // The count itself is no picture: it yields an empty block, without even a header.
  EXPECT_TRUE(DrawToolBarPicture(P::kCount).empty());
}

// The words' ink: every texel with coverage has the picture's grey, and the forced-on words are the
// toggleable ones in near-black.
TEST(ToolBarPictures, WordsAreDrawnInTheirGrey) {
  const std::vector<uint8_t> toggleable = DrawToolBarPicture(P::kSrgbToggleable);
  const std::vector<uint8_t> forced = DrawToolBarPicture(P::kSrgbForcedOn);
  const std::vector<uint8_t> raw = DrawToolBarPicture(P::kRawData);
  // The loop indexes both blocks by the size of the first, so they must be equally long.
  ASSERT_EQ(toggleable.size(), forced.size());
  size_t ink = 0;
  for (size_t i = qel::kRawDataHeaderSize; i < toggleable.size(); i += 4) {
    // Compared before transparent texels are skipped, so the two pictures must have the same shape
    // everywhere and can differ in colour only.
    EXPECT_EQ(toggleable[i + 3], forced[i + 3]);
    if (toggleable[i + 3] == 0) continue;
    ++ink;
    // A grey has the same value in its three colour bytes, so one byte of each picture is enough
    // to tell its shade.
    EXPECT_EQ(toggleable[i], kPictureDarkGrey);
    EXPECT_EQ(forced[i + 1], kPictureNearBlack);
  }
  // Two lines of words, not a blot: ink in both halves, and other words than "raw data".
  EXPECT_GT(ink, 60u);
  // Half of the 49 x 30 texels is 735, so the ink has to lie between 61 and 734 texels.
  EXPECT_LT(ink, size_t{49} * 30 / 2);
  EXPECT_NE(toggleable, raw);
}

}  // namespace
}  // namespace dravolith
