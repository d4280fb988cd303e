// The canvas on Direct3D 12, on screen: the test images of every texture kind the image pass samples give
// the window Vulkan gives (within one level per channel) under the validation layer, which reports nothing.
// 2D-array and cube-array files open and show the chosen layer. Through the whole canvas, the three
// interfaces show the same exposure readouts (to 4 decimals) and histogram bins, and each stops drawing
// once nothing changes.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "InterfaceCanvas.h"
#include "MeasurementCases.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "support/PrivateXServer.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

class D3D12Canvas : public test::InterfaceCanvas {};

// A colour whose log2 luminance lies 0.11 of a bin above the edge between bins 126 and 127 (the BC7
// picture holds one such block): a chain that loses a tenth of a percent on the way counts it a bin low.
constexpr qel::test::FixtureTexel kNearEdge = {137, 35, 129};

// The luminance bin of an opaque 8-bit colour shown as stored, worked out in double precision.
size_t LuminanceBinOf(const qel::test::FixtureTexel& t) {
  const double y = (0.2126729 * t.r + 0.7151522 * t.g + 0.0721750 * t.b) / 255.0;
  return static_cast<size_t>(255.0 * (std::log2(y + 1e-7) + 4.0) / 4.0);
}

TEST_F(D3D12Canvas, EveryKindShowsTheVulkanPicture) {
  qel::test::ValidationLayer validation;
  auto pattern = [](ImageController&) { return test::PatternItem(64, 48); };
  const auto dds = test::DdsCase;
  std::vector<test::PictureCase> cases = test::TextureKindCases();
  cases.insert(cases.end(), {
      {"sRGB pattern, decoded", [](ImageController&) { return test::SRGBPatternItem(64, 48); }, nullptr},
      {"2D array layer 0", dds(qel::test::MakeArrayDds(32, 5)), nullptr},
      {"cube cross zoomed over the checkerboard", dds(qel::test::MakeCubeDds(32)), [this](ImageItem& item) {
         item.SetViewMode(kViewModeCubeCross);
         item.SetZoom(3.0f);
         canvas_->ShowBackground();
       }},
      {"3D cube", dds(qel::test::MakeCubeDds(32)), [this](ImageItem& item) {
         item.SetViewMode(kViewModeCube3D);
         canvas_->HideBackground();
       }},
      {"BC7 blocks", dds(qel::test::MakeBc7Dds(64)), nullptr},
      // Last: the grid stays on for the window's later pictures.
      {"texel grid at zoom 12", pattern, [this](ImageItem& item) {
         item.SetZoom(12.0f);
         canvas_->ShowPixelGrid();
       }},
      {"texel grid at zoom 1.5", pattern, [](ImageItem& item) { item.SetZoom(1.5f); }},
  });
  const std::vector<test::ShownCase> d3d12 = Pictures(qel::kGraphicsApiD3D12, cases, {});
  const std::vector<test::ShownCase> vulkan = Pictures(qel::kGraphicsApiVulkan, cases, {});
  ASSERT_EQ(d3d12.size(), cases.size());
  ASSERT_EQ(vulkan.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_GT(PictureCoverage(vulkan[i].picture), 500) << cases[i].name << ": Vulkan showed no picture";
    EXPECT_EQ(DescribeDifference(d3d12[i].picture, vulkan[i].picture, 1), "") << cases[i].name;
  }
  // The layer chosen is the one shown: two layers of the same array differ.
  const auto shown = [&](std::string_view name) -> const test::WindowPicture& {
    const auto found = std::find_if(cases.begin(), cases.end(), [&](const test::PictureCase& c) { return c.name == name; });
    return d3d12[static_cast<size_t>(found - cases.begin())].picture;
  };
  EXPECT_NE(DescribeDifference(shown("2D array layer 0"), shown("2D array layer 3"), 1), "");
  // Decoded: the sRGB pattern is darker than the same bytes shown as stored.
  EXPECT_NE(DescribeDifference(shown("2D pattern, fitted"), shown("sRGB pattern, decoded"), 8), "");
  EXPECT_EQ(validation.Messages(), "");
}

// The test images under each interface, measured through the canvas and shown by the Tools window: the
// readouts equal OpenGL's to 4 decimals and the histogram's bins equal OpenGL's, bin for bin in every channel.
// Once the last image is shown and measured, nothing changes and no further frame is drawn.
TEST_F(D3D12Canvas, TheThreeInterfacesShowTheSameReadoutsAndHistogram) {
  qel::test::ValidationLayer validation;
  const std::vector<test::PictureCase> images = {
      {"pattern", [](ImageController&) { return test::PatternItem(64, 48); }, nullptr},
      {"sRGB pattern", [](ImageController&) { return test::SRGBPatternItem(64, 48); }, nullptr},
      {"half-float HDR with negatives, NaN and infinities",
       [](ImageController&) { return test::HalfItem(96, 64, test::HdrValue); }, nullptr},
      {"2D array layer 3", test::DdsCase(qel::test::MakeArrayDds(32, 5)), test::StepLayers(3)},
      {"BC7 blocks", test::DdsCase(qel::test::MakeBc7Dds(64)), nullptr},
      {"one colour a tenth of a luminance bin above an edge",
       test::DdsCase(qel::test::MakeRgba8Dds(4, 4, std::vector<qel::test::FixtureTexel>(16, kNearEdge))), nullptr},
  };
  const int apis[] = {qel::kGraphicsApiOpenGL, qel::kGraphicsApiVulkan, qel::kGraphicsApiD3D12};
  std::vector<test::ShownCase> shown[std::size(apis)];
  for (size_t a = 0; a < std::size(apis); ++a) {
    SCOPED_TRACE(test::InterfaceName(apis[a]));
    auto idle = [this] {
      const uint64_t frames = Counts().frames;
      EXPECT_TRUE(harness_->WaitForIdle(1000));
      EXPECT_EQ(Counts().frames, frames) << "frames drawn with nothing changed";
    };
    shown[a] = Pictures(apis[a], images, {.width = 400, .height = 300, .measured = true, .histogram = true,
                                          .before_close = idle});
    ASSERT_EQ(shown[a].size(), images.size());
  }
  // Bins unlike the reference's, the first few described.
  const auto differing_bins = [](const test::ShownCase& other, const test::ShownCase& reference, std::string* first) {
    int64_t differing = 0;
    for (size_t b = 0; b < 256; ++b) {
      const qel::HistogramBin& x = other.bins[b];
      const qel::HistogramBin& y = reference.bins[b];
      if (x.red == y.red && x.green == y.green && x.blue == y.blue && x.luminance == y.luminance) continue;
      if (differing++ < 4) {
        *first += " bin " + std::to_string(b) + ": " + std::to_string(x.red) + "/" + std::to_string(x.green) + "/" +
                  std::to_string(x.blue) + "/" + std::to_string(x.luminance) + " against " +
                  std::to_string(y.red) + "/" + std::to_string(y.green) + "/" + std::to_string(y.blue) + "/" +
                  std::to_string(y.luminance) + ";";
      }
    }
    return differing;
  };
  for (size_t i = 0; i < images.size(); ++i) {
    const test::ShownCase& opengl = shown[0][i];
    ASSERT_EQ(opengl.bins.size(), 256u) << images[i].name;
    double total = 0;
    for (const qel::HistogramBin& bin : opengl.bins) total += bin.luminance;
    EXPECT_GT(total, 0) << images[i].name << ": OpenGL counted nothing";
    for (size_t a = 1; a < std::size(apis); ++a) {
      const test::ShownCase& other = shown[a][i];
      const std::string where = std::string(images[i].name) + " on " + test::InterfaceName(apis[a]);
      for (int r = 0; r < 2; ++r) EXPECT_NEAR(other.readouts[r], opengl.readouts[r], 5e-5) << where << ", readout " << r;
      ASSERT_EQ(other.bins.size(), 256u) << where;
      std::string first;
      EXPECT_EQ(differing_bins(other, opengl, &first), 0)
          << where << ": bins unlike OpenGL's (red/green/blue/luminance)" << first;
    }
  }
  // Each interface counts the colour near the edge in its exact bin, not merely the same bin.
  const size_t exact = LuminanceBinOf(kNearEdge);
  ASSERT_EQ(exact, 127u);
  for (size_t a = 0; a < std::size(apis); ++a) {
    const std::vector<qel::HistogramBin>& bins = shown[a].back().bins;
    ASSERT_EQ(bins.size(), 256u);
    EXPECT_EQ(bins[exact].luminance, 16.0f)
        << test::InterfaceName(apis[a]) << ": " << bins[exact - 1].luminance << " texels one bin low";
  }
  EXPECT_EQ(validation.Messages(), "");
}

}  // namespace
}  // namespace dravolith
