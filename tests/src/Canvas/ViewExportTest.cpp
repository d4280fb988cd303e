// The view export on each interface: the file holds view 1's picture at the item's size whatever the zoom
// and pan, every interface writes the same PNG, and refusals and failed writes leave no file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/CanvasExport.h"
#include "DrawPathFixtures.h"
#include "Popups/MessagePopup.h"
#include "Qel/Text/StaticTextBox.h"
#include "QelPlatform/ImageCodec.h"
#include "support/PrivateXServer.h"
#include "support/ReadOnlyFolder.h"
#include "support/ScratchDir.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

// Drives the canvas's view export from end to end: a test opens a window on one graphics
// interface, shows an item, exports it into a scratch folder, then decodes the file and compares
// it with known texels or with another interface's file. Export hands over the settings and the
// callback through the window thread and polls from the test thread until the outcome is in. Open
// comes before an item is shown, and a loop closes its window before the next pass opens another.
// The last test needs no window and checks how settings become writer options.
DRAV_USE_PRIVATE_X_SERVER();

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The file's pixels as RGBA, rows from the top; empty when it does not decode.
std::vector<uint8_t> FilePixels(const std::string& path, uint32_t* width, uint32_t* height) {
  std::vector<uint8_t> out;
  const auto status = qel::platform::DecodeImageFileInto(
      path.c_str(), [&](const qel::platform::ImageFrameInfo& frame, qel::platform::PixelDestination* d) {
        *width = frame.width, *height = frame.height;
        // Sized before its pointer is handed out, since a later resize could move the texels. Rows
        // are packed without padding: 640 texels make a stride of 2560 bytes.
        out.resize(size_t{frame.width} * frame.height * 4);
        *d = {qel::platform::WicPixelFormat::k32bppRGBA, out.data(), size_t{frame.width} * 4, out.size()};
        return qel::platform::DecodeStatus::kOk;
      });
  // A decode can fail after the callback has sized the buffer, so it is emptied rather than
  // returned half filled.
  if (status != qel::platform::DecodeStatus::kOk) out.clear();
  return out;
}

// The largest difference of a colour channel between the file and the pattern's texels, and the mean one.
int LargestDifference(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t height, double* mean = nullptr) {
  int largest = 0;
  double sum = 0;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t texel = test::DistinctTexel(int32_t(x), int32_t(y));
      for (int c = 0; c < 3; ++c) {
        // The pattern keeps red in the lowest byte: for c = 1 the shift is 8, so 0x332211 gives
        // 0x22. Both sides become int first, because texel is unsigned and 10 - 12 would wrap
        // instead of giving -2. Alpha is not compared.
        const int d = int(pixels[(size_t{y} * width + x) * 4 + c]) - int((texel >> (8 * c)) & 0xff);
        largest = std::max(largest, std::abs(d));
        sum += std::abs(d);
      }
    }
  // Averaged over channels, not texels; the 3.0 also keeps the division in floating point.
  if (mean) *mean = sum / (3.0 * width * height);
  return largest;
}

// Runs a shell command and returns what it prints, with error output dropped. A command that
// cannot start or prints nothing gives an empty string, which the tests use to skip checks that
// need a tool not installed.
std::string Tool(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// GoogleTest builds a new fixture object for each test, so dir_ is new as well; the tests that
// count the folder's entries rely on that.
class ViewExport : public test::CanvasWindow {
 protected:
  // Exports the shown item with the request and waits for the outcome.
  ViewExportResult Export(const ExportSettings& settings) {
    bool done = false;
    ViewExportResult result;
    On([&] {
      // Set before ExportView, so an outcome reported during that very call is not missed. It
      // writes to locals of this method through references.
      canvas_->view_exported = [&](const ViewExportResult& r) {
        result = r;
        done = true;
      };
      controller_.SetExportSettings(settings);
      canvas_->ExportView();
    });
    // The flag is read through the harness, not straight from the test thread. A timeout is an
    // EXPECT because ASSERT cannot be used in a method that returns a value.
    EXPECT_TRUE(qel::test::WaitFor([&] {
      bool seen = false;
      harness_->Call([&] { seen = done; });
      return seen;
    }, 30000));
    // The callback refers to locals that end with this method; left in place, a later export would
    // write through dead references.
    On([&] { canvas_->view_exported = nullptr; });
    return result;
  }
  void ShowZoomedAndPanned(int32_t width, int32_t height) {
    On([&] {
      auto item = test::PatternItem(width, height);
      // At zoom 3 a 640 x 480 item covers 1920 x 1440 pixels, far more than a 320 x 240 window, so
      // a file that followed the screen would fail the size and texel checks.
      item->SetZoom(3.0f);
      item->zoom_set_by_user_ = true;
      item->SetPanOffset(-170, 95);
      canvas_->SetImageItem(item, false);
    });
    Settle();
  }
  qel::test::ScratchDir dir_;
};

TEST_F(ViewExport, EveryInterfaceWritesThePictureAtItsSizeWhateverTheZoom) {
  const struct {
    int api;
    const char* name;
  } apis[] = {{qel::kGraphicsApiOpenGL, "opengl"}, {qel::kGraphicsApiVulkan, "vulkan"}, {qel::kGraphicsApiD3D12, "d3d12"}};
  std::vector<uint8_t> files[std::size(apis)];
  for (size_t i = 0; i < std::size(apis); ++i) {
    SCOPED_TRACE(apis[i].name);
    ASSERT_NO_FATAL_FAILURE(Open(std::string(apis[i].name) + " export", 320, 240, nullptr, apis[i].api));
    ShowZoomedAndPanned(640, 480);
    const std::string png = dir_.Path(std::string(apis[i].name) + ".png");
    // The fields are interlace, quality index, path and container. Container 0 is PNG, so even
    // index 3, the lowest quality, must leave the texels intact.
    const ViewExportResult result = Export({0, 3, png, 0});
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.width, 640);
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> pixels = FilePixels(png, &w, &h);
    ASSERT_EQ(w, 640u);
    ASSERT_EQ(h, 480u);
    EXPECT_LE(LargestDifference(pixels, w, h), 1) << "the top row first, every texel";
    files[i] = FileBytes(png);
    // Low quality JPEG: the same picture within the coder's error.
    const std::string jpeg = dir_.Path(std::string(apis[i].name) + ".jpg");
    ASSERT_TRUE(Export({0, 3, jpeg, 1}).ok);
    const std::vector<uint8_t> lossy = FilePixels(jpeg, &w, &h);
    ASSERT_EQ(w, 640u);
    double mean = 0;
    LargestDifference(lossy, w, h, &mean);
    // The mean is tested, not the largest difference, since lossy coding can move single texels a
    // long way.
    EXPECT_LT(mean, 16.0) << "within the coder's error at quality 10";
    if (!Tool("command -v identify").empty()) { EXPECT_NEAR(std::atoi(Tool("identify -format %Q " + jpeg).c_str()), 10, 1); }
    Close();
  }
  // Whole files are compared byte for byte, which is stricter than equal pixels: the encoded form
  // must match too.
  EXPECT_EQ(files[1], files[0]) << "the same PNG from Vulkan as from OpenGL";
  EXPECT_EQ(files[2], files[0]) << "the same PNG from Direct3D 12 as from OpenGL";
}

TEST_F(ViewExport, RefusalsAndFailedWritesLeaveNoFile) {
  ASSERT_NO_FATAL_FAILURE(Open("export refusals", 160, 120));
  // Before any item: nothing to export.
  ViewExportResult result = Export({0, 0, dir_.Path("early.png"), 0});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.reason, kNothingToExportMessage);
  ShowZoomedAndPanned(32, 24);
  qel::test::ReadOnlyFolder locked;
  // A folder takes the name the export wants, so this case gets as far as the rename, where the
  // read-only folder already fails at create.
  std::filesystem::create_directory(dir_.Path("taken.png"));
  const struct {
    const char* what;
    ExportSettings settings;
    const char* reason_part;
  } cases[] = {
      {"container 5", {0, 0, dir_.Path("five.png"), 5}, "no export format for container 5"},
      {"missing folder", {0, 0, dir_.Path("missing/out.png"), 0}, "No such file"},
      {"read-only folder", {0, 0, locked.Path() + "/drav-view-export.png", 0}, "create"},
      {"a folder of that name", {0, 0, dir_.Path("taken.png"), 0}, "rename"},
  };
  for (const auto& c : cases) {
    result = Export(c.settings);
    EXPECT_FALSE(result.ok) << c.what;
    EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << c.what << ": " << result.reason;
    EXPECT_NE(ExportFailureMessage(result).find(c.settings.path), std::string::npos) << c.what;
  }
  EXPECT_EQ(locked.CountEntries("drav-view-export"), 0);
  // The one entry is taken.png, made above; a partial or temporary file left by a refusal would
  // raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 1) << "only the folder";
  // Quality index 7 is the writer's 0.9.
  const std::string jpeg = dir_.Path("seven.jpg");
  // The same canvas must still export after the refusals. This comes after the count because it
  // adds a file.
  ASSERT_TRUE(Export({0, 7, jpeg, 1}).ok);
  if (!Tool("command -v identify").empty()) { EXPECT_NEAR(std::atoi(Tool("identify -format %Q " + jpeg).c_str()), 90, 1); }
}

// The cube cross and the 3D cube export the region they draw, at the canvas's drawable size, on both
// interfaces. The two draw these views within one level of each other, so the files are compared within one.
TEST_F(ViewExport, CubeViewsExportTheRegionTheyDrawOnBothInterfaces) {
  const struct {
    const char* name;
    ImageItemMode mode;
  } views[] = {{"cube cross", kViewModeCubeCross}, {"3D cube", kViewModeCube3D}};
  constexpr int32_t kWidth = 240, kHeight = 180;
  // Indexed by interface, then view, and kept until both windows have closed.
  std::vector<uint8_t> pictures[2][2];
  const int apis[2] = {qel::kGraphicsApiOpenGL, qel::kGraphicsApiVulkan};
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(Open(i ? "vulkan cube export" : "opengl cube export", kWidth, kHeight, nullptr, apis[i]));
    for (int v = 0; v < 2; ++v) {
      On([&] {
        auto item = test::FromDds(controller_, qel::test::MakeCubeDds(32));
        ASSERT_TRUE(item);
        item->SetViewMode(views[v].mode);
        canvas_->SetImageItem(item, false);
      });
      Settle();
      const std::string png = dir_.Path(std::string(i ? "vulkan " : "opengl ") + views[v].name + ".png");
      const ViewExportResult result = Export({0, 0, png, 0});
      ASSERT_TRUE(result.ok) << views[v].name << ": " << result.reason;
      uint32_t w = 0, h = 0;
      pictures[i][v] = FilePixels(png, &w, &h);
      // The faces are 32 texels wide, so 240 x 180 can only come from the canvas, not from the
      // item.
      EXPECT_EQ(w, uint32_t(kWidth)) << views[v].name;
      EXPECT_EQ(h, uint32_t(kHeight)) << views[v].name;
    }
    Close();
  }
  for (int v = 0; v < 2; ++v) {
    const std::vector<uint8_t>& opengl = pictures[0][v];
    const std::vector<uint8_t>& vulkan = pictures[1][v];
    // The loop below indexes both pictures by the same offset, so their sizes must agree first; a
    // file that did not decode is empty and stops here.
    ASSERT_EQ(opengl.size(), size_t{kWidth} * kHeight * 4) << views[v].name;
    ASSERT_EQ(vulkan.size(), opengl.size()) << views[v].name;
    // The faces, not a cleared target: most pixels differ from the corner's background.
    int64_t covered = 0, far = 0;
    for (size_t p = 0; p < opengl.size(); p += 4) {
      covered += std::memcmp(&opengl[p], &opengl[0], 3) != 0 ? 1 : 0;
      for (int c = 0; c < 4; ++c) far += std::abs(int(opengl[p + c]) - int(vulkan[p + c])) > 1 ? 1 : 0;
    }
    // A tenth of 43200 pixels: more than 4320 must differ in colour from the first pixel. Without
    // this, two equally blank pictures would pass the comparison below.
    EXPECT_GT(covered, kWidth * kHeight / 10) << views[v].name << ": no faces in the file";
    EXPECT_EQ(far, 0) << views[v].name << ": channels more than one level apart between OpenGL and Vulkan";
  }
}

// A frame that draws no views exports nothing: the popup says so with the path, and no file is written.
// Such frames: an item that shows only its status text, and a texture Vulkan's image pass cannot sample.
TEST_F(ViewExport, AFrameThatDrawsNoViewsWritesNothingAndSaysSo) {
  const struct {
    const char* name;
    int api;
    qel::PixelFormatId format;
    int32_t status;
  } cases[] = {
      {"unknown format (status text)", qel::kGraphicsApiOpenGL, qel::RGBA8_UNORM, kStatusUnknownFormat},
      {"out of memory (status text), Vulkan", qel::kGraphicsApiVulkan, qel::RGBA8_UNORM, kStatusOutOfMemory},
      {"too large (status text)", qel::kGraphicsApiOpenGL, qel::RGBA8_UNORM, kStatusTooLarge},
      {"integer texture on Vulkan", qel::kGraphicsApiVulkan, qel::RGBA8_UINT, kStatusLoaded},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(Open(c.name, 160, 120, nullptr, c.api));
    // Declared outside the lambdas so that it lives through the export, yet made and destroyed on
    // the window thread.
    std::unique_ptr<MessagePopup> popup;
    On([&] {
      popup = std::make_unique<MessagePopup>(&controller_);
      controller_.SetMessagePopup(popup.get());
      auto item = test::CanvasItem(32, 24, 1, c.format);
      item->SetStatus(c.status);
      canvas_->SetImageItem(item, false);
    });
    Settle();
    const std::string path = dir_.Path("nothing.png");
    const ViewExportResult result = Export({0, 0, path, 0});
    EXPECT_FALSE(result.ok) << c.name;
    EXPECT_EQ(result.reason, kNothingToExportMessage) << c.name;
    std::string shown;
    On([&] {
      // A hidden popup gives an empty string, so the comparison below also fails when no message
      // came up.
      shown = popup->IsVisible() ? popup->GetLabel()->GetText() : "";
      // The controller was given a plain pointer, so it is cleared before the popup is destroyed.
      controller_.SetMessagePopup(nullptr);
      popup.reset();
    });
    EXPECT_EQ(shown, "The view could not be exported to " + path + ": nothing to export yet.") << c.name;
    // The cases share one folder, so it must still be empty after each of them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Root()), {}), 0) << c.name << ": a file was left";
    Close();
  }
}

TEST(ViewExportOptions, QualityIndicesAndContainers) {
  const struct {
    int32_t quality;
    // Indices 0 to 3 have values of their own; those outside, here 4, 7 and -1, fall back to 0.9.
    float expected;
  } qualities[] = {{0, 1.0f}, {1, 0.85f}, {2, 0.45f}, {3, 0.1f}, {4, 0.9f}, {7, 0.9f}, {-1, 0.9f}};
  for (const auto& q : qualities) EXPECT_FLOAT_EQ(ExportQuality(q.quality), q.expected) << q.quality;
  qel::platform::WICWriteOptions options;
  EXPECT_TRUE(MakeExportWriteOptions({1, 2, "x", 1}, &options));
  EXPECT_EQ(options.container, qel::platform::WicContainer::kJpeg);
  EXPECT_EQ(options.interlace, 1);
  // The options object still holds JPEG from the call before, so this also shows that the
  // container is overwritten.
  EXPECT_TRUE(MakeExportWriteOptions({0, 2, "x", 0}, &options));
  EXPECT_EQ(options.container, qel::platform::WicContainer::kPng);
  // 2 and -1 lie just past either end of the accepted containers, 0 and 1.
  EXPECT_FALSE(MakeExportWriteOptions({0, 0, "x", 2}, &options));
  EXPECT_FALSE(MakeExportWriteOptions({0, 0, "x", -1}, &options));
}

}  // namespace
}  // namespace dravolith
