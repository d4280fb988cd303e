// What a user sees of files that fail and of pictures that need care, on the viewer as the program starts it,
// read back from the X server: files that do not open named in the message popup, the rotate buttons, a
// 16-bit PNG, the colour swatch of a float texel and a file name that is not plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "Panels/MainStatusBar.h"
#include "Panels/MainToolBar.h"
#include "Panels/StatusBar/PixelColorView.h"
#include "Popups/MessagePopup.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/Button.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Views/ColorView.h"
#include "support/ChildProcess.h"
#include "support/LogRecorder.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

int ChannelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

// Where the current item's picture is in the window's client area: its top-left corner and its size.
struct Placement {
  float left = 0, top = 0, width = 0, height = 0;
};

Placement PlacePicture(MainWindowRun& run) {
  Placement place;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    const auto item = app.GetController()->GetCurrentImage();
    if (!item) return;
    const qel::Geometry canvas = app.GetImageCanvas()->GetAbsoluteGeometry();
    const float zoom = item->GetZoom();
    place.width = zoom * static_cast<float>(item->GetMipWidth());
    place.height = zoom * static_cast<float>(item->GetMipHeight());
    place.left = static_cast<float>(canvas.x + item->GetPanOffset()[0]) + (static_cast<float>(canvas.width) - place.width) * 0.5f;
    place.top = static_cast<float>(canvas.y + item->GetPanOffset()[1]) + (static_cast<float>(canvas.height) - place.height) * 0.5f;
  }));
  return place;
}

// The window pixel at the fractions (fx, fy) of the picture.
uint32_t PicturePixel(MainWindowRun& run, float fx, float fy) {
  const Placement place = PlacePicture(run);
  return run.Pixel(static_cast<int32_t>(place.left + fx * place.width), static_cast<int32_t>(place.top + fy * place.height));
}

// Clicks the middle of a tool-bar button through XTest and waits for the window to come to rest.
void ClickToolBarButton(MainWindowRun& run, qel::test::XTestInput& input, MainToolBar::ButtonIndex index) {
  qel::Geometry button;
  ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { button = app.GetToolBar()->GetButton(index)->GetAbsoluteGeometry(); }));
  int wx = 0, wy = 0, ww = 0, wh = 0;
  ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
  const uint64_t before = run.thread()->GetPresentedFrameCount();
  input.MoveTo(wx + button.x + button.width / 2, wy + button.y + button.height / 2);
  input.Click(1);
  qel::test::WaitFor([&] { return run.thread()->GetPresentedFrameCount() > before; }, 5000);
  run.WaitForQuiet();
}

TEST(ViewerFeedback, FilesThatDoNotOpenAreLoggedOnceAndNamedTogetherInThePopup) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  std::vector<uint8_t> cut = test::GradientPng::Encode(64, 64);
  cut.resize(cut.size() / 2);
  const std::string truncated = run.files.WriteFile("truncated.png", cut);
  const std::string empty = run.files.WriteFile("empty.png", std::vector<uint8_t>{});
  std::filesystem::create_directories(run.files.Path("folder.png"));
  const std::vector<std::string> failing = {run.files.Path("missing.png"), run.files.Path("folder.png"), empty,
                                            truncated};
  qel::test::LogNameCount log({"missing.png", "folder.png", "empty.png", "truncated.png"});
  EXPECT_EQ(run.Run(failing, [&](MainWindowRun& run) {
    // Every file of the command line failed: each was logged once, the window holds no item.
    EXPECT_EQ(log.Counts(), (std::vector<int>{1, 1, 1, 1}));
    size_t items = 1;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { items = app.GetController()->GetItemCount(); }));
    EXPECT_EQ(items, 0u);

    // The same files dropped or chosen in the dialog: one message names them all, with their reasons.
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      app.GetMessagePopup()->Show("-");
      app.GetMessagePopup()->Hide();
      app.GetController()->LoadFiles(failing);
    }));
    ASSERT_TRUE(run.WaitUntilLoaded());
    std::string message;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { message = app.GetMessagePopup()->GetLabel()->GetText(); }));
    EXPECT_EQ(log.Counts(), (std::vector<int>{2, 2, 2, 2}));
    EXPECT_EQ(message,
              "Cannot open 4 files:\n"
              "\"missing.png\": the file does not exist\n"
              "\"folder.png\": it is a folder\n"
              "\"empty.png\": the file is empty\n"
              "\"truncated.png\": not an image the viewer reads, or damaged or cut short");

    // On screen: the popup's black box with the text's ink inside it. The window comes to rest only once the
    // popup has faded, so it is read while it stands, and again should it have faded meanwhile.
    int black = 0, ink = 0;
    size_t area = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      qel::Geometry frame;
      const uint64_t before = run.thread()->GetPresentedFrameCount();
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
        app.GetMessagePopup()->Show(message);
        app.GetMessagePopup()->GetFrame()->UpdateGeometryFromWindow();
        frame = app.GetMessagePopup()->GetFrame()->GetGeometry();
      }));
      ASSERT_GT(frame.width, 0);
      qel::test::WaitFor([&] { return run.thread()->GetPresentedFrameCount() > before + 2; }, 5000);
      const std::vector<uint32_t> pixels = run.Pixels(frame.x, frame.y + 4, frame.width, frame.height - 8);
      bool standing = false;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { standing = app.GetMessagePopup()->GetOpacity() == 1.0f; }));
      if (!standing) continue;
      black = ink = 0;
      area = pixels.size();
      for (uint32_t p : pixels) {
        black += p == 0x000000;
        ink += ChannelDistance(p, 0x000000) > 0x80;
      }
      break;
    }
    EXPECT_GT(black, static_cast<int>(area) / 2);
    EXPECT_GT(ink, 200);
  }), 0);
}

// A 32 x 32 RGB8 PNG of four 16 x 16 blocks: red top left, green top right, blue bottom left, white bottom right.
std::vector<uint8_t> FourBlockPng() {
  qel::test::PngOptions options;
  options.width = options.height = 32;
  options.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  const uint32_t colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      const uint32_t c = colours[(y / 16) * 2 + x / 16];
      options.pixels.insert(options.pixels.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
  }
  return qel::test::EncodePng(options);
}

TEST(ViewerFeedback, TheRotateButtonsTurnThePictureTheWayTheirArrowsPointAndLookEnabled) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string png = run.files.WriteFile("blocks.png", FourBlockPng());
  EXPECT_EQ(run.Run({png}, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->FitImageToCanvas(); }));
    auto top_left = [&] { return PicturePixel(run, 0.25f, 0.25f); };
    auto top_right = [&] { return PicturePixel(run, 0.75f, 0.25f); };
    EXPECT_LE(ChannelDistance(top_left(), 0xFF0000), 3);

    // Both arrows are drawn bright while they work.
    for (auto index : {MainToolBar::kRotateCounterClockwiseButton, MainToolBar::kRotateClockwiseButton}) {
      qel::Geometry button;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { button = app.GetToolBar()->GetButton(index)->GetAbsoluteGeometry(); }));
      int bright = 0;
      for (uint32_t p : run.Pixels(button.x, button.y, button.width, button.height)) bright += (p & 0xFF) > 0xC0;
      EXPECT_GT(bright, 20) << "button " << index;
    }

    // Each click turns the item once; its picture is read once the turn is drawn.
    auto turn = [&](MainToolBar::ButtonIndex index) {
      int32_t before = 0, after = 0;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { before = app.GetController()->GetCurrentImage()->GetOrientation(); }));
      ClickToolBarButton(run, input, index);
      EXPECT_TRUE(qel::test::WaitFor([&] {
        run.OnWindow([&](Dravolith& app) { after = app.GetController()->GetCurrentImage()->GetOrientation(); });
        return after != before;
      }, 30000));
      ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->RedrawCanvas(); }));
    };
    // A clockwise quarter turn brings the bottom-left block to the top left and the top-left one to the top
    // right.
    turn(MainToolBar::kRotateClockwiseButton);
    EXPECT_LE(ChannelDistance(top_left(), 0x0000FF), 3) << std::hex << top_left();
    EXPECT_LE(ChannelDistance(top_right(), 0xFF0000), 3) << std::hex << top_right();
    // Two counter-clockwise turns from there: the top-right block comes to the top left.
    turn(MainToolBar::kRotateCounterClockwiseButton);
    EXPECT_LE(ChannelDistance(top_left(), 0xFF0000), 3) << std::hex << top_left();
    turn(MainToolBar::kRotateCounterClockwiseButton);
    EXPECT_LE(ChannelDistance(top_left(), 0x00FF00), 3) << std::hex << top_left();
    EXPECT_LE(ChannelDistance(top_right(), 0xFFFFFF), 3) << std::hex << top_right();
  }), 0);
}

TEST(ViewerFeedback, ASixteenBitPngShowsItsValuesAsSRGBAndItsSRGBToggleWorks) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  qel::test::PngOptions options;
  options.width = options.height = 8;
  options.bit_depth = 16;
  options.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  options.pixels.assign(8 * 8 * 3 * 2, 0);
  for (size_t i = 0; i < options.pixels.size(); i += 2) options.pixels[i] = 0x80;  // 32768, big-endian
  const std::string png = run.files.WriteFile("half.png", qel::test::EncodePng(options));
  EXPECT_EQ(run.Run({png}, [&](MainWindowRun& run) {
    // Shown as stored, as an 8-bit PNG's 128 would be.
    EXPECT_LE(ChannelDistance(PicturePixel(run, 0.5f, 0.5f), 0x808080), 2) << std::hex << PicturePixel(run, 0.5f, 0.5f);
    bool toggle_enabled = false, toggle_active = false;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      toggle_enabled = app.GetToolBar()->GetButton(MainToolBar::kSrgbReadButton)->IsEnabled();
      toggle_active = app.GetController()->IsSrgbSamplingEnabled();
    }));
    EXPECT_TRUE(toggle_enabled);
    EXPECT_TRUE(toggle_active);
    // The user may take the values as linear instead: display gamma then encodes them.
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ClickToolBarButton(run, input, MainToolBar::kSrgbReadButton);
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { toggle_active = app.GetController()->IsSrgbSamplingEnabled(); });
      return !toggle_active;
    }, 30000));
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->RedrawCanvas(); }));
    EXPECT_LE(ChannelDistance(PicturePixel(run, 0.5f, 0.5f), 0xBCBCBC), 2) << std::hex << PicturePixel(run, 0.5f, 0.5f);
  }), 0);
}

// An 8 x 8 PFM whose every texel is (0.5, 0.25, 1.0).
std::vector<uint8_t> HalfFloatPfm() {
  const std::string header = "PF\n8 8\n-1.0\n";
  std::vector<uint8_t> file(header.begin(), header.end());
  const float texel[3] = {0.5f, 0.25f, 1.0f};
  for (int i = 0; i < 64; ++i) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(texel);
    file.insert(file.end(), bytes, bytes + sizeof(texel));
  }
  return file;
}

TEST(ViewerFeedback, TheSwatchShowsAFloatTexelAsTheCanvasShowsItAndTheLabelsItsValues) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string pfm = run.files.WriteFile("half.pfm", HalfFloatPfm());
  EXPECT_EQ(run.Run({pfm}, [&](MainWindowRun& run) {
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->FitImageToCanvas(); }));
    const Placement place = PlacePicture(run);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    ASSERT_TRUE(qel::test::FindShownWindow(run.display(), kApplicationTitle, &wx, &wy, &ww, &wh));
    const int32_t px = static_cast<int32_t>(place.left + place.width / 2);
    const int32_t py = static_cast<int32_t>(place.top + place.height / 2);
    input.MoveTo(wx + px, wy + py);
    std::string red;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) { red = app.GetStatusBar()->GetColorView()->GetChannelLabel(0)->GetText(); });
      return red.find("0.5") != std::string::npos;
    }, 30000)) << red;
    run.WaitForQuiet();
    const uint32_t canvas = run.Pixel(px, py);
    qel::Geometry swatch;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      swatch = app.GetStatusBar()->GetColorView()->GetSwatch()->GetAbsoluteGeometry();
    }));
    const uint32_t shown = run.Pixel(swatch.x + swatch.width / 2, swatch.y + swatch.height / 2);
    // 0.5 linear is 188 encoded: the canvas shows that, and so does the swatch.
    EXPECT_GT((canvas >> 16) & 0xFF, 0xB0u) << std::hex << canvas;
    EXPECT_LE(ChannelDistance(shown, canvas), 2) << std::hex << shown << " beside " << canvas;
  }), 0);
}

TEST(ViewerFeedback, ANameWithALineFeedAndABadByteShowsWholeInTheTitleWithThemEscaped) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string path = run.files.WriteFile("a\nb\xff.png", test::GradientPng::Encode(8, 8));
  EXPECT_EQ(run.Run({path}, [&](MainWindowRun& run) {
    std::string title;
    qel::Geometry label;
    int32_t text_width = 0;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      title = app.GetTitleLabel()->GetText();
      label = app.GetTitleLabel()->GetAbsoluteGeometry();
      text_width = app.GetTitleLabel()->GetTextEngine()->GetTextWidth();
    }));
    EXPECT_EQ(title, " a\\nb\\xFF.png");
    EXPECT_LE(text_width, label.width);
    // The ink on screen spans the whole name, far wider than a lone "a".
    const std::vector<uint32_t> pixels = run.Pixels(label.x, label.y, label.width, label.height);
    const uint32_t background = pixels.empty() ? 0 : pixels.front();
    int32_t first = label.width, last = -1;
    for (int32_t y = 0; y < label.height; ++y) {
      for (int32_t x = 0; x < label.width; ++x) {
        if (ChannelDistance(pixels[static_cast<size_t>(y) * label.width + x], background) < 0x40) continue;
        first = std::min(first, x);
        last = std::max(last, x);
      }
    }
    EXPECT_GT(last - first, 50);
  }), 0);
}

}  // namespace
}  // namespace dravolith
