#pragma once
// What the canvas tests of the GPU interfaces share: cases shown one after another in a canvas window on an
// interface, the window's pictures compared within a tolerance, and the readouts and histogram bins the
// Tools window shows for each.
#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "DrawPathFixtures.h"
#include "Panels/CanvasDisplaySettings.h"
#include "Panels/CanvasTools.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "support/TextureFixtures.h"

namespace dravolith::test {

// One picture to show: how to make the item (on the window thread) and what to change before showing it.
struct PictureCase {
  const char* name;
  std::function<std::shared_ptr<ImageItem>(ImageController&)> make;
  std::function<void(ImageItem&)> setup;
};

// What one case showed: the window, the two exposure readouts and the histogram's bins (when asked for).
struct ShownCase {
  WindowPicture picture;
  std::array<double, 2> readouts{};
  std::vector<qel::HistogramBin> bins;
};

inline const char* InterfaceName(int api) {
  return api == qel::kGraphicsApiVulkan ? "vulkan" : api == qel::kGraphicsApiD3D12 ? "d3d12" : "opengl";
}

// A half-float item whose texel (x, y) holds value(x, y) in red, and half and a quarter of it in green and
// blue (alpha 1).
inline std::shared_ptr<ImageItem> HalfItem(int32_t width, int32_t height, float (*value)(int32_t, int32_t)) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch());
    for (int32_t x = 0; x < width; ++x) {
      const float v = value(x, y);
      const float texel[4] = {v, 0.5f * v, 0.25f * v, 1.0f};
      for (int c = 0; c < 4; ++c) row[x * 4 + c] = qel::FloatToHalf(texel[c]);
    }
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<half>", 0), nullptr,
                                          nullptr);
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = false;
  return item;
}

// A 2D RGBA8 item of DistinctTexel colours stored sRGB-encoded: sampling decodes them, as for a PNG file,
// and the display shows the decoded values (without encoding them again), darker than the stored bytes.
inline std::shared_ptr<ImageItem> SRGBPatternItem(int32_t width, int32_t height) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) surface.WritePixel32(x, y, DistinctTexel(x, y));
  }
  bitmap->SetLoadOption(qel::kTextureSampleSRGB);
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<srgb>", 0), nullptr,
                                          nullptr);
  item->srgb_sampling_ = true;
  item->gamma_correct_display_ = false;
  return item;
}

// The item of a DDS file's bytes, made by the controller.
inline std::function<std::shared_ptr<ImageItem>(ImageController&)> DdsCase(std::vector<uint8_t> file) {
  return [file = std::move(file)](ImageController& controller) { return FromDds(controller, file); };
}

// Steps an array's layer, a cube array's layer or a volume's slice on the given number of times.
inline std::function<void(ImageItem&)> StepLayers(int layers) {
  return [layers](ImageItem& item) {
    for (int i = 0; i < layers; ++i) {
      if (auto* volume = dynamic_cast<VolumeImageItem*>(&item)) volume->NextSlice();
      if (auto* array = dynamic_cast<Texture2DArrayItem*>(&item)) array->NextLayer();
      if (auto* cubes = dynamic_cast<TextureCubeArrayItem*>(&item)) cubes->NextLayer();
    }
  };
}

// The texture kinds and views every interface's image pass samples, in the order the canvas tests show
// them; each test adds its own cases after these.
inline std::vector<PictureCase> TextureKindCases() {
  auto pattern = [](ImageController&) { return PatternItem(64, 48); };
  const auto steps = StepLayers;
  const auto dds = DdsCase;
  return {
      {"2D pattern, fitted", pattern, nullptr},
      {"2D pattern encoded for the display", pattern, [](ImageItem& item) { item.gamma_correct_display_ = true; }},
      {"2D pattern at 1:1, panned", pattern, [](ImageItem& item) {
         item.SetZoom(1.0f);
         item.SetPanOffset(13, -7);
       }},
      {"2D array layer 3", dds(qel::test::MakeArrayDds(32, 5)), steps(3)},
      {"volume slice 4", dds(qel::test::MakeVolumeDds(32, 16)), [=](ImageItem& item) {
         item.SetViewMode(kViewModeVolume);
         steps(4)(item);
       }},
      {"cube face 2", dds(qel::test::MakeCubeDds(32)), [](ImageItem& item) {
         item.SetViewMode(kViewModeCubeFace);
         if (auto* cube = dynamic_cast<CubemapImageItem*>(&item)) cube->NextFace(), cube->NextFace();
       }},
      {"cube array layer 7", dds(qel::test::MakeCubeArrayDds(32, 2)), [=](ImageItem& item) {
         item.SetViewMode(kViewModeCubeFace);
         steps(7)(item);
       }},
      {"mip level 2", dds(qel::test::MakeMipChainDds(128, 8)), [](ImageItem& item) {
         item.NextMipLevel();
         item.NextMipLevel();
       }},
      {"cube cross", dds(qel::test::MakeCubeDds(32)), [](ImageItem& item) { item.SetViewMode(kViewModeCubeCross); }},
      {"cube array cross, layer 1", dds(qel::test::MakeCubeArrayDds(32, 2)), [=](ImageItem& item) {
         item.SetViewMode(kViewModeCubeCross);
         steps(1)(item);
       }},
  };
}

// A short description of where two pictures differ by more than the tolerance; empty when they agree.
inline std::string DescribeDifference(const WindowPicture& a, const WindowPicture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  int64_t count = 0;
  char first[96] = "";
  for (int32_t y = 0; y < a.height; ++y) {
    for (int32_t x = 0; x < a.width; ++x) {
      if (ChannelsNear(a.At(x, y), b.At(x, y), tolerance)) continue;
      if (count++ == 0) std::snprintf(first, sizeof(first), "first at %d,%d: %06x vs %06x", x, y, a.At(x, y), b.At(x, y));
    }
  }
  return count == 0 ? std::string() : std::to_string(count) + " pixels differ, " + first;
}

// Pixels that differ from the top-left one, which is the canvas's background in the cases shown.
inline int64_t PictureCoverage(const WindowPicture& picture) {
  int64_t count = 0;
  for (uint32_t pixel : picture.pixels) count += pixel != picture.pixels[0] ? 1 : 0;
  return count;
}

class InterfaceCanvas : public CanvasWindow {
 protected:
  // The readouts once every read-back asked for has arrived and been drawn.
  std::array<double, 2> Readouts() {
    EXPECT_TRUE(qel::test::WaitFor(
        [&] {
          size_t pending = 1;
          harness_->Call([&] { pending = harness_->thread()->GetSyncObjectCount(); });
          return pending == 0;
        },
        20000));
    Settle();
    std::array<double, 2> readouts{};
    On([&] {
      auto* tools = dynamic_cast<CanvasTools*>(canvas_->GetTools());
      ASSERT_TRUE(tools && tools->DisplaySettings());
      readouts = {std::stod(tools->DisplaySettings()->luminance_log_avg_label_->GetText()),
                  std::stod(tools->DisplaySettings()->luminance_avg_label_->GetText())};
    });
    return readouts;
  }
  // The bins the Tools window's histogram holds.
  std::vector<qel::HistogramBin> HistogramBins() {
    std::vector<qel::HistogramBin> bins;
    On([&] {
      auto* tools = dynamic_cast<CanvasTools*>(canvas_->GetTools());
      ASSERT_TRUE(tools && tools->DisplaySettings());
      bins = tools->DisplaySettings()->histogram_->GetBins();
    });
    return bins;
  }
  // The shown state is a setting: the window of another interface may have left it either way.
  void ShowToolsWindow() {
    On([&] {
      if (!canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
    });
  }
  // How the cases are shown: the window's size, whether the readouts (and, with the Tools window shown, the
  // histogram's bins) are taken, and what to do once the last case is shown, before the window closes.
  struct ShowOptions {
    int32_t width = 240, height = 180;
    bool measured = false;
    bool histogram = false;
    std::function<void()> before_close;
  };
  // Each case shown in turn in a window of its own on the interface.
  std::vector<ShownCase> Pictures(int api, const std::vector<PictureCase>& cases, const ShowOptions& options) {
    std::vector<ShownCase> pictures;
    Open(std::string(InterfaceName(api)) + " canvas", options.width, options.height, nullptr, api);
    if (HasFatalFailure()) return pictures;
    if (options.histogram) ShowToolsWindow();
    for (const PictureCase& c : cases) {
      std::shared_ptr<ImageItem> item;
      On([&] {
        item = c.make(controller_);
        if (item && c.setup) c.setup(*item);
        if (item) canvas_->SetImageItem(item, false);
      });
      EXPECT_TRUE(item) << c.name;
      ShownCase shown;
      shown.picture = Grab();
      if (options.measured) shown.readouts = Readouts();
      if (options.histogram) shown.bins = HistogramBins();
      pictures.push_back(std::move(shown));
    }
    if (options.before_close) options.before_close();
    // The setting that keeps the window shown is the process's: later canvases would start with it.
    if (options.histogram) {
      On([&] {
        if (canvas_->IsToolsWindowShown()) canvas_->ToggleToolsWindow();
      });
    }
    Close();
    return pictures;
  }
};

}  // namespace dravolith::test
