// The main window as the viewer starts it: frame, title row and menu bar, the canvas between them, the
// window size kept in the settings through resizing and maximising, images named on the command line on
// screen with the title row following them, files that cannot be shown, and a clean end.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Dialogs/AboutDialog.h"
#include "Dialogs/ExportImageDialog.h"
#include "Dialogs/HelpDialog.h"
#include "Dialogs/OptionsDialog.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "MainWindowRun.h"
#include "Popups/MessagePopup.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "TextureKit/BlockDecode.h"
#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/XTestInput.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr uint32_t kFrameColor = 0x353535;
constexpr uint32_t kBackground = 0x242424;
constexpr uint32_t kStatusBarColor = 0x323232;
constexpr uint32_t kProductLabelColor = 0x1F1F1F;

// The client rectangle of the canvas in a window of the stored default size, between the revealed tool bar
// and the revealed status bar.
constexpr int32_t kCanvasX = 6, kCanvasY = 80, kCanvasWidth = 788, kCanvasHeight = 681;

int CountColor(const std::vector<uint32_t>& pixels, uint32_t rgb) {
  int count = 0;
  for (uint32_t p : pixels) count += p == rgb;
  return count;
}

// A BC7 DDS of random blocks and the texels they decode to, as 0xRRGGBB.
struct Bc7Dds {
  std::vector<uint8_t> file;
  std::vector<uint32_t> texels;
};

Bc7Dds MakeBc7Dds(uint32_t width, uint32_t height) {
  std::mt19937 random(7);
  std::vector<uint8_t> blocks(width / 4 * height / 4 * 16);
  for (uint8_t& b : blocks) b = static_cast<uint8_t>(random());
  // Every block names a mode, and alpha stays opaque enough not to matter: the canvas draws unblended.
  for (size_t i = 0; i < blocks.size(); i += 16) blocks[i] |= static_cast<uint8_t>(1u << (i / 16 % 8));
  std::vector<uint8_t> decoded(size_t{width} * height * 4);
  EXPECT_TRUE(texkit::DecodeSurface(texkit::Format::BC7, blocks.data(), blocks.size(), width, height,
                                    decoded.data(), width * 4, texkit::Layout::RGBA8));
  qel::test::DdsDescription d = qel::test::DdsDX10Format(98);
  d.width = width;
  d.height = height;
  Bc7Dds dds{qel::test::MakeDds(d, blocks), {}};
  for (size_t i = 0; i < decoded.size(); i += 4) {
    dds.texels.push_back(uint32_t{decoded[i]} << 16 | uint32_t{decoded[i + 1]} << 8 | decoded[i + 2]);
  }
  return dds;
}

// What the title row shows, read on the window thread.
struct TitleRow {
  std::string title, counter;
  bool close = false, close_all = false, export_image = false;
  bool operator==(const TitleRow&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TitleRow& row) {
  return out << "\"" << row.title << "\" \"" << row.counter << "\" close " << row.close << " close all "
             << row.close_all << " export " << row.export_image;
}

TitleRow ReadTitleRow(MainWindowRun& run) {
  TitleRow row;
  EXPECT_TRUE(run.OnWindow([&](Dravolith& app) {
    row.title = app.GetTitleLabel()->GetText();
    row.counter = app.GetCounterLabel()->GetText();
    row.close = app.GetMenuItem(Dravolith::kCloseItem)->IsEnabled();
    row.close_all = app.GetMenuItem(Dravolith::kCloseAllItem)->IsEnabled();
    row.export_image = app.GetMenuItem(Dravolith::kExportItem)->IsEnabled();
  }));
  return row;
}

// The component-wise largest difference of two 0xRRGGBB colours.
int ColorDistance(uint32_t a, uint32_t b) {
  int distance = 0;
  for (int shift : {0, 8, 16}) {
    distance = std::max(distance, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  }
  return distance;
}

TEST(MainWindow, AnEmptyStartShowsFrameTitleRowMenusAndTheProductName) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    int32_t width = 0, height = 0, title_height = 0;
    std::vector<std::string> menus;
    qel::Geometry canvas;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      width = run.thread()->GetGraphicsDisplay()->GetWindowWidth();
      height = run.thread()->GetGraphicsDisplay()->GetWindowHeight();
      title_height = app.GetTitleHeight();
      for (size_t i = 0; i < app.GetMenuBar()->GetTitleCount(); ++i) menus.push_back(app.GetMenuBar()->GetTitle(i)->GetLabel());
      canvas = run.thread()->GetMainLayout()->GetGeometry();
    }));
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 795);
    EXPECT_EQ(title_height, 30);
    EXPECT_EQ(menus, (std::vector<std::string>{"File", "View", "Image", "Tools", "Help"}));
    EXPECT_EQ(canvas, (qel::Geometry{kCanvasX, kCanvasY, kCanvasWidth, kCanvasHeight}));

    // The frame is six pixels on the left, right and bottom; the title row above is thirty, and the tool bar
    // below it, in the frame's colour, fifty; the status bar rests on the bottom border, 28 high.
    struct Probe {
      int32_t x, y;
      uint32_t rgb;
    };
    const Probe probes[] = {
        {0, 400, kFrameColor},   {5, 400, kFrameColor},   {6, 400, kBackground},   {793, 400, kBackground},
        {794, 400, kFrameColor}, {799, 400, kFrameColor}, {400, 760, kBackground},
        {400, 761, kStatusBarColor}, {400, 788, kStatusBarColor}, {400, 789, kFrameColor},
        {400, 794, kFrameColor}, {500, 1, kFrameColor},   {500, 29, kFrameColor},  {780, 79, kFrameColor},
        {780, 80, kBackground},
        {20, 100, kBackground},
    };
    for (const Probe& p : probes) EXPECT_EQ(run.Pixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;

    // The menu titles are drawn at the start of the title row, the product name in the canvas's middle.
    const std::vector<uint32_t> menu_row = run.Pixels(8, 3, 150, 24);
    int bright = 0;
    for (uint32_t p : menu_row) bright += ((p >> 8) & 0xFF) > 0x80;
    EXPECT_GT(bright, 40);
    EXPECT_GT(CountColor(run.Pixels(kCanvasX, kCanvasY + kCanvasHeight / 2 - 40, kCanvasWidth, 80),
                         kProductLabelColor),
              200);
    EXPECT_EQ(CountColor(run.Pixels(kCanvasX, kCanvasY, kCanvasWidth, 100), kProductLabelColor), 0);

    // The settings file is written at start with the window's size.
    const Json::Value settings = run.ReadSettings();
    EXPECT_EQ(settings["application"]["window_size"][0].asInt(), 800);
    EXPECT_EQ(settings["application"]["window_size"][1].asInt(), 795);
  }), 0);
}

// The first frame the window presents is the laid-out interface, read from the server before the window
// could present a second: no empty frame comes first.
TEST(MainWindow, TheFirstPresentedFrameShowsTheInterface) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    // Nothing was presented before it, in any window of the process.
    EXPECT_EQ(run.SwapsAtFirstFrame(), 1u);
    ASSERT_EQ(run.FirstFrameWidth(), 800);
    ASSERT_EQ(run.FirstFrame().size(), size_t{800} * 795);
    // Frame and title row, canvas background, the status bar's face and the tool bar in the frame's colour.
    const struct {
      int32_t x, y;
      uint32_t rgb;
    } probes[] = {{0, 400, kFrameColor},     {799, 400, kFrameColor}, {500, 1, kFrameColor},
                  {500, 29, kFrameColor},    {780, 79, kFrameColor},  {20, 100, kBackground},
                  {400, 761, kStatusBarColor}, {400, 788, kStatusBarColor}, {400, 794, kFrameColor}};
    for (const auto& p : probes) EXPECT_EQ(run.FirstFramePixel(p.x, p.y), p.rgb) << p.x << ", " << p.y;
    // The menu titles' ink at the start of the title row, the tool bar's buttons and the product name.
    auto count = [&](int32_t x0, int32_t y0, int32_t w, int32_t h, auto&& keep) {
      int n = 0;
      for (int32_t y = y0; y < y0 + h; ++y) {
        for (int32_t x = x0; x < x0 + w; ++x) n += keep(run.FirstFramePixel(x, y));
      }
      return n;
    };
    EXPECT_GT(count(8, 3, 150, 24, [](uint32_t p) { return ((p >> 8) & 0xFF) > 0x80; }), 40);
    EXPECT_GT(count(6, 30, 788, 50, [](uint32_t p) { return p != kFrameColor; }), 200);
    EXPECT_GT(count(kCanvasX, kCanvasY + kCanvasHeight / 2 - 40, kCanvasWidth, 80,
                    [](uint32_t p) { return p == kProductLabelColor; }),
              200);
  }), 0);
}

// A start with no file compiles no canvas program before its first frame (the toolkit's own programs
// draw it); they come when an image needs them, counted by the same names.
TEST(MainWindow, AStartWithNoFileCompilesNoCanvasProgramBeforeTheFirstFrame) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::string png = run.files.WriteFile("a.png", test::GradientPng::Encode(16, 16));
  auto is_canvas = [](const std::string& name) { return name.rfind("canvas", 0) == 0; };
  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    const std::vector<std::string> before = run.ProgramsLinkedBeforeFirstFrame();
    EXPECT_FALSE(before.empty());
    for (const std::string& name : before) EXPECT_FALSE(name.empty() || is_canvas(name)) << "'" << name << "'";
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) { app.OpenFiles({png}); }));
    ASSERT_TRUE(run.WaitUntilLoadedAndDrawn());
    const std::vector<std::string> all = run.ProgramsLinked();
    EXPECT_NE(std::find(all.begin(), all.end(), "canvas image"), all.end());
  }), 0);
}

TEST(MainWindow, WithoutRestoringTheToolViewTheFileListIsStoredHidden) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"restore_tool_view": false, "files_view_active": true,)"
                                 R"( "tools_view_active": true}})"));
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    const Json::Value settings = run.ReadSettings();
    EXPECT_FALSE(settings["application"]["files_view_active"].asBool());
    EXPECT_FALSE(settings["application"]["tools_view_active"].asBool());
    std::string file_list, side_panel;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      file_list = app.GetMenuItem(Dravolith::kFileListItem)->GetLabel();
      side_panel = app.GetMenuItem(Dravolith::kSidePanelItem)->GetLabel();
    }));
    EXPECT_EQ(file_list, "Show File List");
    EXPECT_EQ(side_panel, "Show Side Panel");
  }), 0);
}

TEST(MainWindow, ResizingStoresTheSizeAndMaximisingDoesNot) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    auto stored = [&] {
      const Json::Value size = run.ReadSettings()["application"]["window_size"];
      return std::make_pair(size[0].asInt(), size[1].asInt());
    };
    Display* display = run.display();
    const ::Window window = qel::test::FindWindowByTitle(display, kApplicationTitle);
    XResizeWindow(display, window, 640, 480);
    XSync(display, False);
    EXPECT_TRUE(qel::test::WaitFor([&] { return stored() == std::make_pair(640, 480); }, 30000))
        << stored().first << " x " << stored().second;
    int32_t layout_height = 0;
    run.WaitForQuiet();
    ASSERT_TRUE(run.OnWindow([&](Dravolith&) { layout_height = run.thread()->GetMainLayout()->GetHeight(); }));
    // Between the title row and the tool bar above and the status bar and the border below.
    EXPECT_EQ(layout_height, 480 - 30 - 50 - 28 - 6);

    // The maximise button sits second from the right in the title row.
    qel::test::XTestInput input;
    ASSERT_TRUE(input.ok());
    auto click_maximise = [&] {
      int x = 0, y = 0, width = 0, height = 0;
      ASSERT_TRUE(qel::test::FindShownWindow(display, kApplicationTitle, &x, &y, &width, &height));
      input.MoveTo(x + width - 48 + 12, y + 3 + 12);
      input.Click(1);
    };
    const std::string before = qel::test::ScratchDir::ReadText(run.SettingsPath());
    click_maximise();
    int32_t title_height = 0;
    bool maximized = false;
    auto read_state = [&] {
      run.OnWindow([&](Dravolith& app) {
        title_height = app.GetTitleHeight();
        maximized = run.thread()->GetGraphicsDisplay()->IsWindowMaximized();
      });
    };
    EXPECT_TRUE(qel::test::WaitFor([&] {
      read_state();
      return maximized && title_height == 24;
    }, 30000)) << title_height;
    run.WaitForQuiet();
    EXPECT_EQ(qel::test::ScratchDir::ReadText(run.SettingsPath()), before);

    // Restored, the size is saved again: the file is written at the restored size.
    std::filesystem::remove(run.SettingsPath());
    click_maximise();
    EXPECT_TRUE(qel::test::WaitFor([&] {
      read_state();
      return !maximized && title_height == 30;
    }, 30000)) << title_height;
    EXPECT_TRUE(qel::test::WaitFor([&] { return stored() == std::make_pair(640, 480); }, 30000));
  }), 0);
}

// Counts the settings file's replacements: every write renames a finished temporary file onto it.
class SettingsWrites {
 public:
  explicit SettingsWrites(const std::string& settings_path)
      : name_(std::filesystem::path(settings_path).filename().string()),
        fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, std::filesystem::path(settings_path).parent_path().c_str(), IN_MOVED_TO);
  }
  ~SettingsWrites() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

  int Count() {
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof(buffer))) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && name_ == event->name) ++count_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count_;
  }

 private:
  std::string name_;
  int fd_;
  int count_ = 0;
};

// Resizes the window and waits until the viewer has laid it out at that size.
void ResizeAndWait(MainWindowRun& run, int32_t width, int32_t height) {
  const ::Window window = qel::test::FindWindowByTitle(run.display(), kApplicationTitle);
  XResizeWindow(run.display(), window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(run.display(), False);
  EXPECT_TRUE(qel::test::WaitFor([&] {
    int32_t w = 0, h = 0;
    run.OnWindow([&](Dravolith&) { run.thread()->GetGraphicsDisplay()->GetWindowSize(&w, &h); });
    return w == width && h == height;
  }, 30000)) << width << " x " << height;
}

std::pair<int, int> StoredWindowSize(MainWindowRun& run) {
  const Json::Value size = run.ReadSettings()["application"]["window_size"];
  return {size[0].asInt(), size[1].asInt()};
}

// A size that keeps changing (a frame drag) is written when the changes begin and once more when they
// rest, not at every step: each write replaces the file and syncs it to disk.
TEST(MainWindow, ASizeThatKeepsChangingIsWrittenWhenItRests) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    SettingsWrites writes(run.SettingsPath());
    ASSERT_TRUE(writes.ok());
    // Nothing rests while the steps go on, however slowly the machine serves them.
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.SetSizeRestMs(600000); }));
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) ResizeAndWait(run, 700 - 10 * i, 600 - 5 * i);
    EXPECT_LE(writes.Count(), 1);
    EXPECT_NE(StoredWindowSize(run), std::make_pair(700 - 10 * kSteps, 600 - 5 * kSteps));

    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.SetSizeRestMs(0); }));
    EXPECT_TRUE(qel::test::WaitFor([&] {
      return StoredWindowSize(run) == std::make_pair(700 - 10 * kSteps, 600 - 5 * kSteps);
    }, 30000)) << StoredWindowSize(run).first << " x " << StoredWindowSize(run).second;
    run.WaitForQuiet();
    EXPECT_LE(writes.Count(), 2);
  }), 0);
}

// A size still changing when the program ends is the one kept.
TEST(MainWindow, TheLastSizeIsWrittenAtTheEnd) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) { app.SetSizeRestMs(600000); }));
    ResizeAndWait(run, 640, 480);
    ResizeAndWait(run, 620, 470);
  }), 0);
  EXPECT_EQ(StoredWindowSize(run), std::make_pair(620, 470));
}

TEST(MainWindow, ImagesFromTheCommandLineAreShownAndTheTitleRowFollows) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  constexpr int32_t kWidth = 64, kHeight = 48;
  const std::string png = run.files.WriteFile("a.png", test::GradientPng::Encode(kWidth, kHeight));
  const Bc7Dds dds = MakeBc7Dds(kWidth, kHeight);
  const std::string dds_path = run.files.WriteFile("sub/b.dds", dds.file);
  std::vector<uint32_t> gradient;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) gradient.push_back(test::GradientPng::Texel(x, y));
  }
  EXPECT_EQ(run.Run({png, dds_path}, [&](MainWindowRun& run) {
    const int32_t x0 = kCanvasX + (kCanvasWidth - kWidth) / 2, y0 = kCanvasY + (kCanvasHeight - kHeight) / 2;
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{" b.dds", "[2/2]", true, true, true}));
    EXPECT_EQ(run.Pixels(x0, y0, kWidth, kHeight), dds.texels);
    // Around the image the canvas shows the window background.
    EXPECT_EQ(run.Pixel(x0 - 1, y0), kBackground);
    EXPECT_EQ(run.Pixel(x0 + kWidth, y0 + kHeight), kBackground);

    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->SelectPreviousImage(); }));
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{" a.png", "[1/2]", true, true, true}));
    EXPECT_EQ(run.Pixels(x0, y0, kWidth, kHeight), gradient);

    // Fitted, the image is scaled by the larger ratio (the width's), whole above five: 12 times, filtered up.
    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->FitImageToCanvas(); }));
    constexpr int32_t kFit = kCanvasWidth / kWidth;
    const int32_t fitted_width = kWidth * kFit, fitted_height = kHeight * kFit;
    const int32_t fx0 = kCanvasX + kCanvasWidth / 2 - fitted_width / 2;
    const int32_t fy0 = kCanvasY + kCanvasHeight / 2 - fitted_height / 2;
    int worst = 0;
    for (int32_t py = 4; py < fitted_height - 4; py += 37) {
      for (int32_t px = 4; px < fitted_width - 4; px += 41) {
        // The texel centre that bilinear filtering interpolates around.
        const float u = (px + 0.5f) * kWidth / fitted_width - 0.5f, v = (py + 0.5f) * kHeight / fitted_height - 0.5f;
        const int32_t tx = std::clamp(int32_t(std::floor(u)), 0, kWidth - 2);
        const int32_t ty = std::clamp(int32_t(std::floor(v)), 0, kHeight - 2);
        const float fx = std::clamp(u - tx, 0.0f, 1.0f), fy = std::clamp(v - ty, 0.0f, 1.0f);
        uint32_t expected = 0;
        for (int shift : {0, 8, 16}) {
          auto c = [&](int32_t x, int32_t y) { return float((test::GradientPng::Texel(x, y) >> shift) & 0xFF); };
          const float value = (c(tx, ty) * (1 - fx) + c(tx + 1, ty) * fx) * (1 - fy) +
                              (c(tx, ty + 1) * (1 - fx) + c(tx + 1, ty + 1) * fx) * fy;
          expected |= uint32_t(std::lround(value)) << shift;
        }
        worst = std::max(worst, ColorDistance(run.Pixel(fx0 + px, fy0 + py), expected));
      }
    }
    EXPECT_LE(worst, 3);
    EXPECT_EQ(run.Pixel(fx0 + 10, fy0 - 1), kBackground);
    EXPECT_EQ(run.Pixel(fx0 - 1, fy0 + 10), kBackground);

    ASSERT_TRUE(run.ChangeAndWait([](Dravolith& app) { app.GetController()->CloseAllImages(); }));
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{"", "", false, false, false}));
    EXPECT_GT(CountColor(run.Pixels(kCanvasX, kCanvasY + kCanvasHeight / 2 - 40, kCanvasWidth, 80),
                         kProductLabelColor),
              200);
  }), 0);
}

TEST(MainWindow, FilesThatCannotBeShownGetAMessageNamingThemAndNoItem) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::vector<uint8_t> png = test::GradientPng::Encode(8, 8);
  const std::string good = run.files.WriteFile("good.png", png);
  const std::string truncated = run.files.WriteFile("truncated.png", png.data(), png.size() / 2);
  std::vector<uint8_t> noise(4096);
  std::mt19937 random(3);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  const std::string hostile = run.files.WriteFile("noise.dds", noise);
  const std::string wide = run.files.WriteFile("wide.png", test::GradientPng::Encode(40000, 1));
  const std::string fifo = run.files.Path("pipe.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(run.files.Path("folder.png"));
  // A path of about 4 KiB: every folder name as long as a name may be.
  std::string deep = run.files.Root().string();
  while (deep.size() < 3800) deep += "/" + std::string(250, 'd');
  std::filesystem::create_directories(deep);
  const std::string long_good = run.files.WriteFile(deep.substr(run.files.Root().string().size() + 1) + "/long.png", png);
  const std::string invalid_name = run.files.WriteFile("bad\xff\xfe.png", png);

  EXPECT_EQ(run.Run({}, [&](MainWindowRun& run) {
    struct Case {
      std::string path;
      bool loads;
      std::string named;  // in the message, or in the title when it loads
    };
    const Case cases[] = {
        {run.files.Path("missing.png"), false, "missing.png"},
        {run.files.Path("folder.png"), false, "folder.png"},
        {truncated, false, "truncated.png"},
        {hostile, false, "noise.dds"},
        // Too large for the device: listed, with a status the canvas shows instead of the image.
        {wide, true, " wide.png"},
        {fifo, false, "pipe.png"},
        {deep + "/missing.png", false, "missing.png"},
        {"", false, "no file named"},
        {long_good, true, " long.png"},
        {invalid_name, true, " bad\\xFF\\xFE.png"},
        {good, true, " good.png"},
    };
    size_t items = 0;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.named);
      bool loaded = false, popup = false;
      std::string message, title;
      size_t count = 0;
      ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
        app.GetMessagePopup()->Hide();
        loaded = app.GetController()->LoadImageOnCanvas(c.path);
        popup = app.GetMessagePopup()->IsVisible();
        message = app.GetMessagePopup()->GetLabel()->GetText();
        title = app.GetTitleLabel()->GetText();
        count = app.GetController()->GetItemCount();
      }));
      EXPECT_EQ(loaded, c.loads);
      items += c.loads;
      EXPECT_EQ(count, items);
      EXPECT_EQ(popup, !c.loads);
      EXPECT_NE((c.loads ? title : message).find(c.named), std::string::npos) << message << title;
    }
  }), 0);
}

// The names of the files the decoders began.
std::mutex g_decode_lock;
std::vector<std::string> g_decoded;

void RecordDecode(const std::string& path) {
  std::lock_guard lock(g_decode_lock);
  g_decoded.push_back(qel::PathName(path).GetFileName());
}

TEST(MainWindow, CommandLineFilesDecodeWhileTheWindowIsMadeAndOpenInOrder) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::vector<uint8_t> png = test::GradientPng::Encode(16, 8);
  const std::string a = run.files.WriteFile("a.png", png);
  const std::string truncated = run.files.WriteFile("truncated.png", png.data(), png.size() / 2);
  const std::string b = run.files.WriteFile("b.png", test::GradientPng::Encode(8, 16));
  const std::string missing = run.files.Path("missing.png");
  SetFileDecodeObserver(&RecordDecode);
  // Made and laid out, but not yet shown: the loop that shows the window has not run.
  bool decoding_before_shown = false;
  int map_state = -1;
  run.before_run = [&](Dravolith&) {
    decoding_before_shown = qel::test::WaitFor([] {
      std::lock_guard lock(g_decode_lock);
      return !g_decoded.empty();
    }, 60000);
    if (Display* display = XOpenDisplay(nullptr)) {
      XWindowAttributes attributes{};
      const ::Window window = qel::test::FindWindowByTitle(display, kApplicationTitle);
      if (window && XGetWindowAttributes(display, window, &attributes)) map_state = attributes.map_state;
      XCloseDisplay(display);
    }
  };
  EXPECT_EQ(run.Run({a, truncated, b, missing}, [&](MainWindowRun& run) {
    std::vector<std::string> items;
    std::string message;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      for (const auto& item : app.GetController()->GetItems()) items.push_back(item->GetFilePath());
      // The popup stands two seconds, which a loaded machine can pass before this runs: its last text.
      message = app.GetMessagePopup()->GetLabel()->GetText();
    }));
    EXPECT_EQ(items, (std::vector<std::string>{a, b}));
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{" b.png", "[2/2]", true, true, true}));
    // The failures in the order given, in one message.
    const size_t cut = message.find("\"truncated.png\": "), gone = message.find("\"missing.png\": ");
    EXPECT_EQ(message.rfind("Cannot open 2 files:", 0), 0u) << message;
    EXPECT_NE(cut, std::string::npos) << message;
    EXPECT_NE(gone, std::string::npos) << message;
    EXPECT_LT(cut, gone) << message;
  }), 0);
  SetFileDecodeObserver(nullptr);
  EXPECT_TRUE(decoding_before_shown);
  EXPECT_EQ(map_state, IsUnmapped);
  // Each file was decoded once: what decoded early was handed over, not read again.
  std::lock_guard lock(g_decode_lock);
  std::sort(g_decoded.begin(), g_decoded.end());
  EXPECT_EQ(g_decoded, (std::vector<std::string>{"a.png", "b.png", "missing.png", "truncated.png"}));
}

TEST(MainWindow, TwoHundredFilesAtOnceBecomeTwoHundredItems) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  const std::vector<uint8_t> png = test::GradientPng::Encode(4, 4);
  std::vector<std::string> paths;
  for (int i = 0; i < 200; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "f%03d.png", i);
    paths.push_back(run.files.WriteFile(name, png));
  }
  EXPECT_EQ(run.Run(paths, [](MainWindowRun& run) {
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{" f199.png", "[200/200]", true, true, true}));
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) {
      app.GetController()->SelectFirstImage();
      app.GetController()->CloseCurrentImage();
    }));
    EXPECT_EQ(ReadTitleRow(run), (TitleRow{" f001.png", "[1/199]", true, true, true}));
  }), 0);
}

// Ending the program while a modal dialog holds the main window (the other three asked for meanwhile wait,
// the popup is shown) ends the dialogs' window threads and
// leaves nothing behind for the sanitizers to find.
TEST(MainWindow, EndingWithEveryDialogOpenedIsClean) {
  DRAV_RUN_IN_FRESH_PROCESS();
  MainWindowRun run;
  std::vector<std::string> texts;
  qel::platform::SetMessageBoxHandlerForTesting([&](const std::string& text, const std::string& caption, uint32_t) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    texts.push_back(caption + ": " + text);
    return qel::platform::IDOK;
  });
  EXPECT_EQ(run.Run({}, [](MainWindowRun& run) {
    ASSERT_TRUE(run.OnWindow([](Dravolith& app) {
      app.GetHelpDialog()->Show();
      app.GetAboutDialog()->Show();
      app.GetOptionsDialog()->Show();
      app.GetExportDialog()->Show();
      app.GetMessagePopup()->Show("standing");
    }));
    int x, y, width, height;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      return qel::test::FindShownWindow(run.display(), "Help Dialog Frame", &x, &y, &width, &height);
    }));
    bool held = false, others = true;
    EXPECT_TRUE(qel::test::WaitFor([&] {
      run.OnWindow([&](Dravolith& app) {
        held = run.thread()->IsHeldByModalChild();
        others = app.GetAboutDialog()->IsRunning() || app.GetOptionsDialog()->IsRunning() ||
                 app.GetExportDialog()->IsRunning();
      });
      return held;
    }));
    EXPECT_FALSE(others);
  }), 0);
  EXPECT_TRUE(texts.empty());
}

TEST(MainWindow, TheCloseButtonEndsTheProgramWithExitZero) {
  qel::test::ScratchDir data, runtime;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Only the exit code counts here: the program unloads the OpenGL driver at exit, whose blocks the leak
  // check then cannot tell apart (the in-process test above keeps the driver and checks the teardown).
  const char* options = std::getenv("LSAN_OPTIONS");
  qel::test::ScopedEnv no_leak_check("LSAN_OPTIONS", (std::string(options ? options : "") + ":detect_leaks=0").c_str());
  qel::test::ChildProcess viewer(DRAV_VIEWER_PROGRAM, {},
                                 {"XDG_DATA_HOME=" + data.Root().string(), "XDG_RUNTIME_DIR=" + runtime.Root().string()});
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(qel::test::WaitFor([&] {
    return qel::test::FindShownWindow(display, kApplicationTitle, &x, &y, &width, &height);
  }, 60000));
  // Drawn once: the title-bar buttons are placed with the first layout.
  uint32_t rgb = 0;
  ASSERT_TRUE(qel::test::WaitFor([&] {
    return qel::test::ReadWindowPixel(display, kApplicationTitle, 3, 400, &rgb) && rgb == kFrameColor;
  }, 60000));
  qel::test::XTestInput input;
  input.MoveTo(x + width - 24 + 12, y + 3 + 12);
  input.Click(1);
  EXPECT_EQ(viewer.Wait(), 0) << viewer.output();
  XCloseDisplay(display);
}

}  // namespace
}  // namespace dravolith
