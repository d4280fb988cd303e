// The whole main window drawn on Vulkan, on OpenGL and on Direct3D 12: tool bar, status bar, a 50-row file
// list and the Tools window's Image tab (histogram and curve graphs) over a picture. Each interface runs the
// viewer in a process of its own on the same files; each screenshot agrees with Vulkan's within one level per
// channel everywhere but on sharp edges (glyphs, one-pixel lines), where two rasterisers may round coverage
// apart. The edges themselves must sit in the same places in both.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "MainWindowRun.h"
#include "Panels/OpenFilesPanel.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "support/ChildProcess.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::MainWindowRun;

constexpr char kShotMarker[] = "DRAV_WHOLE_WINDOW_CHILD";
constexpr int kFileCount = 50;
// A pixel is on an edge when a 4-neighbour differs from it by more than this in some channel.
constexpr int kEdgeStep = 24;

struct Shot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

int ChannelStep(uint32_t a, uint32_t b) {
  int most = 0;
  for (int shift : {16, 8, 0}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return most;
}

bool OnEdge(const Shot& shot, int32_t x, int32_t y) {
  const uint32_t p = shot.At(x, y);
  const int32_t around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
  for (const auto& [nx, ny] : around) {
    if (nx >= 0 && ny >= 0 && nx < shot.width && ny < shot.height && ChannelStep(p, shot.At(nx, ny)) > kEdgeStep) {
      return true;
    }
  }
  return false;
}

bool WriteShot(const std::string& path, const Shot& shot) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const int32_t size[2] = {shot.width, shot.height};
  bool ok = std::fwrite(size, sizeof(size), 1, f) == 1 &&
            std::fwrite(shot.pixels.data(), sizeof(uint32_t), shot.pixels.size(), f) == shot.pixels.size();
  return std::fclose(f) == 0 && ok;
}

Shot ReadShot(const std::string& path) {
  Shot shot;
  const std::vector<uint8_t> bytes = qel::test::ScratchDir::ReadFile(path);
  if (bytes.size() < 8) return shot;
  std::memcpy(&shot.width, bytes.data(), 4);
  std::memcpy(&shot.height, bytes.data() + 4, 4);
  const size_t count = (bytes.size() - 8) / 4;
  if (shot.width <= 0 || shot.height <= 0 || count != size_t(shot.width) * size_t(shot.height)) return Shot();
  shot.pixels.resize(count);
  std::memcpy(shot.pixels.data(), bytes.data() + 8, count * 4);
  return shot;
}

// The shot as an RGB PNG, for looking at a failure: written when DRAV_WHOLE_WINDOW_PNG_DIR names a folder.
void KeepShotAsPng(const Shot& shot, const char* api) {
  const char* folder = std::getenv("DRAV_WHOLE_WINDOW_PNG_DIR");
  if (!folder) return;
  qel::test::PngOptions options;
  options.width = static_cast<uint32_t>(shot.width);
  options.height = static_cast<uint32_t>(shot.height);
  options.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  for (uint32_t p : shot.pixels) options.pixels.insert(options.pixels.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
  const std::vector<uint8_t> png = qel::test::EncodePng(options);
  if (FILE* f = std::fopen((std::string(folder) + "/" + api + ".png").c_str(), "wb")) {
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
}

// In the child: the viewer on the interface with every file open, the file list and the Tools window shown;
// the window as the screen shows it, once it has come to rest, written to the shot file.
void ShowAndShoot(const std::string& api, const std::string& folder, const std::string& shot_path) {
  MainWindowRun run;
  run.data.WriteFile("Dravolith/Settings/dravolith.json",
                     std::string(R"({"application": {"restore_tool_view": true, "tools_view_active": true,)"
                                 R"( "files_view_active": true}})"));
  std::vector<std::string> arguments{"-gfx", api};
  for (int i = 0; i < kFileCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/picture-%02d.png", i);
    arguments.push_back(folder + name);
  }
  // Direct3D 12 runs on the Vulkan driver here.
  if (api != "opengl") run.before_run = [](Dravolith&) { qel::test::KeepVulkanDriverLoaded(); };
  EXPECT_EQ(run.Run(arguments, [&](MainWindowRun& run) {
    bool vulkan = false, d3d12 = false, tools = false;
    size_t rows = 0;
    int32_t width = 0, height = 0;
    ASSERT_TRUE(run.OnWindow([&](Dravolith& app) {
      const qel::GraphicsDisplay* display = run.thread()->GetGraphicsDisplay();
      vulkan = display->GetGpuDeviceVulkan() != nullptr;
      d3d12 = display->GetGpuDeviceD3D() != nullptr;
      width = display->GetWindowWidth();
      height = display->GetWindowHeight();
      tools = app.GetImageCanvas()->IsToolsWindowShown();
      rows = app.GetOpenFilesPanel()->GetListView()->GetListLayout()->GetChildren().size();
    }));
    EXPECT_EQ(vulkan, api == "vulkan");
    EXPECT_EQ(d3d12, api == "d3d12");
    EXPECT_TRUE(tools);
    EXPECT_EQ(rows, size_t(kFileCount));
    run.WaitForQuiet();
    Shot shot{width, height, run.Pixels(0, 0, width, height)};
    ASSERT_EQ(shot.pixels.size(), size_t(width) * size_t(height));
    EXPECT_TRUE(WriteShot(shot_path, shot));
  }), 0);
}

// A part of the window left out of the comparison, in window pixels: [x0, x1) x [y0, y1).
struct LeftOut {
  const char* what;
  int32_t x0, y0, x1, y1;
  bool Holds(int32_t x, int32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// The window on `api` next to the same on Vulkan, in two child processes on the same files; the parts
// left out are not compared.
void ExpectTheWholeWindowAsOnVulkan(const char* api, const std::vector<LeftOut>& left_out = {}) {
  // The same files for both, so that the rows and the title read alike.
  qel::test::ScratchDir files, shots;
  for (int i = 0; i < kFileCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "picture-%02d.png", i);
    files.WriteFile(name, test::GradientPng::Encode(static_cast<uint32_t>(24 + i), 40));
  }
  Shot shown[2];
  const char* apis[2] = {api, "vulkan"};
  for (int i = 0; i < 2; ++i) {
    const std::string path = shots.Path(std::string(apis[i]) + ".shot");
    ASSERT_TRUE(qel::test::RunChildTest(qel::test::CurrentTestName(), kShotMarker,
                                        {std::string("DRAV_WHOLE_WINDOW_API=") + apis[i],
                                         "DRAV_WHOLE_WINDOW_FILES=" + files.Root().string(),
                                         "DRAV_WHOLE_WINDOW_SHOT=" + path}))
        << apis[i];
    shown[i] = ReadShot(path);
    ASSERT_FALSE(shown[i].pixels.empty()) << apis[i];
    KeepShotAsPng(shown[i], apis[i]);
  }
  const Shot& other = shown[0];
  const Shot& vk = shown[1];
  ASSERT_EQ(vk.width, other.width);
  ASSERT_EQ(vk.height, other.height);
  for (const LeftOut& part : left_out) {
    ASSERT_TRUE(part.x0 < part.x1 && part.y0 < part.y1 && part.x1 <= vk.width && part.y1 <= vk.height) << part.what;
  }
  const auto compared = [&](int32_t x, int32_t y) {
    return std::none_of(left_out.begin(), left_out.end(), [&](const LeftOut& part) { return part.Holds(x, y); });
  };

  // Off the edges, one level per channel; where the pictures differ more, the first place and how many.
  int64_t edges_other = 0, edges_vk = 0, edges_apart = 0, differing = 0;
  int32_t first_x = -1, first_y = -1;
  // Where edges sit on one side only, by 100-pixel tile, for the failure message.
  const size_t columns = size_t((other.width + 99) / 100);
  std::vector<int64_t> apart_tiles(columns * size_t((other.height + 99) / 100));
  for (int32_t y = 0; y < other.height; ++y) {
    for (int32_t x = 0; x < other.width; ++x) {
      if (!compared(x, y)) continue;
      const bool edge_other = OnEdge(other, x, y), edge_vk = OnEdge(vk, x, y);
      edges_other += edge_other;
      edges_vk += edge_vk;
      edges_apart += edge_other != edge_vk;
      if (edge_other != edge_vk) ++apart_tiles[size_t(y / 100) * columns + size_t(x / 100)];
      if (edge_other || edge_vk || ChannelStep(other.At(x, y), vk.At(x, y)) <= 1) continue;
      if (differing++ == 0) {
        first_x = x;
        first_y = y;
      }
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << first_x << "," << first_y << ": " << std::hex
                          << (first_x >= 0 ? other.At(first_x, first_y) : 0) << " on " << api << ", "
                          << (first_x >= 0 ? vk.At(first_x, first_y) : 0) << " on Vulkan";
  // The window has text and lines to mask, and they are the same on both: a missing label or line
  // would leave edges on one side only.
  const int64_t area = int64_t{other.width} * other.height;
  EXPECT_GT(edges_other, area / 100);
  EXPECT_LT(edges_other, area / 5);
  std::string tiles;
  for (size_t i = 0; i < apart_tiles.size(); ++i) {
    if (apart_tiles[i] > 50) {
      tiles += " (" + std::to_string(i % columns * 100) + "," + std::to_string(i / columns * 100) +
               "): " + std::to_string(apart_tiles[i]);
    }
  }
  EXPECT_LE(edges_apart, edges_other / 50) << edges_other << " edge pixels on " << api << ", " << edges_vk
                                           << " on Vulkan; one side only, by tile:" << tiles;
}

// In a child run of either test: the shot of the interface the parent named.
bool ShootIfChild() {
  if (!qel::test::IsChildTest(kShotMarker)) return false;
  ShowAndShoot(std::getenv("DRAV_WHOLE_WINDOW_API"), std::getenv("DRAV_WHOLE_WINDOW_FILES"),
               std::getenv("DRAV_WHOLE_WINDOW_SHOT"));
  return true;
}

TEST(VulkanMainWindow, VulkanDrawsTheWholeWindowAsOpenGLDoes) {
  if (!ShootIfChild()) ExpectTheWholeWindowAsOnVulkan("opengl");
}

// The sRGB PNG files decoded as on Vulkan: the canvas's picture, the luminance averages measured from it and
// the histogram's curves are compared with the rest of the window.
TEST(VulkanMainWindow, Direct3D12DrawsTheWholeWindowAsVulkanDoes) {
  if (!ShootIfChild()) ExpectTheWholeWindowAsOnVulkan("d3d12");
}

}  // namespace
}  // namespace dravolith
