// The canvas's picture across a table of images and view states, read back from the window, against the
// pictures of another build: with DRAV_CANVAS_PICTURES=capture:DIR each picture is written to DIR; with
// compare:DIR each must equal the one written there, and the largest channel difference of each case is
// printed. Without the variable the test is skipped: a picture of this driver is not one of another.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "DrawPathFixtures.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/PrivateXServer.h"
#include "support/TextureFixtures.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::WindowPicture;

// The ramp images have twice the window's width and height, so a fitted view has to minify them,
// while at a zoom of 1 just the middle 320 x 240 texels are on screen.
constexpr int32_t kPictureWidth = 320;
constexpr int32_t kPictureHeight = 240;
constexpr int32_t kImageWidth = 640;
constexpr int32_t kImageHeight = 480;

// Smooth ramps with a band of one-texel detail, so that both filtering and minification show.
float Ramp(int32_t x, int32_t y, int channel) {
  // Every channel stays within 0 to 1. The detail band covers rows 160 to 239, where texels with
  // an even x + y are inverted: red at (0, 160) is 1 instead of 0, while its neighbour (1, 160)
  // keeps 1/640. At a zoom of 1 without pan the band lies on canvas rows 40 to 119.
  const float u = static_cast<float>(x) / kImageWidth, v = static_cast<float>(y) / kImageHeight;
  const bool detail = y >= kImageHeight / 3 && y < kImageHeight / 2 && ((x + y) & 1) == 0;
  const float value = channel == 0 ? u : channel == 1 ? v : 0.5f + 0.5f * std::sin(6.0f * u + 4.0f * v);
  return detail ? 1.0f - value : value;
}

// Going through the controller lets it choose the item class, which the casts in TableImages
// depend on. The test calls this inside On, so the texture is made on the window thread.
std::shared_ptr<ImageItem> MakeItem(ImageController& controller, std::unique_ptr<qel::ImageInterface> bitmap) {
  return controller.CreateImageItem(qel::CreateTextureFromBitmapData(std::move(bitmap), "<table>", 0), nullptr);
}

// The format must have four channels. One that is not named in the branches below is written as
// 16-bit floats, 8 bytes a texel.
std::unique_ptr<qel::ImageInterface> RampBitmap(qel::PixelFormatId format, float scale) {
  auto bitmap = std::make_unique<qel::Image2D>(format, kImageWidth, kImageHeight, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < kImageHeight; ++y) {
    // Rows are found by the surface's pitch, as a row may take more bytes than its texels do.
    uint8_t* row = surface.GetData() + static_cast<size_t>(y) * surface.GetPitch();
    for (int32_t x = 0; x < kImageWidth; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Alpha is left out of the scaling and stays opaque. A scale above 1 survives only in the
        // half-float branch; the integer branches clamp to 1 first, since a larger value would not
        // fit the type.
        const float value = c == 3 ? 1.0f : Ramp(x, y, c) * scale;
        if (format == qel::RGBA8_UNORM || format == qel::RGBA8_UNORM_SRGB) {
          row[x * 4 + c] = static_cast<uint8_t>(std::lround(std::fmin(value, 1.0f) * 255.0f));
        } else if (format == qel::RGBA16_UNORM) {
          const auto word = static_cast<uint16_t>(std::lround(std::fmin(value, 1.0f) * 65535.0f));
          // The row is a byte pointer, so the word is copied rather than stored through a cast
          // pointer. Channel 2 of texel 3 starts at byte 3 * 8 + 2 * 2 = 28.
          std::memcpy(row + x * 8 + c * 2, &word, 2);
        } else {
          const uint16_t half = qel::FloatToHalf(value);
          std::memcpy(row + x * 8 + c * 2, &half, 2);
        }
      }
    }
  }
  return bitmap;
}

std::unique_ptr<qel::ImageInterface> DdsBitmap(const std::vector<uint8_t>& file) {
  return qel::LoadDDSBitmapFromMemory(file.data(), file.size());
}

// make returns a new bitmap on each call because MakeItem consumes it. Every case thus starts from
// a fresh item, and no view state leaks into the next.
struct TableImage {
  const char* name;
  std::function<std::unique_ptr<qel::ImageInterface>()> make;
  bool srgb;  // sampled and shown as sRGB, as an 8-bit PNG with an sRGB chunk is
  // Steps to a face, slice or layer past the first, or to another view mode.
  std::function<void(ImageItem&)> step = nullptr;
};

// The names become parts of the picture files' names, so renaming an entry separates it from
// pictures already captured.
const std::vector<TableImage>& TableImages() {
  static const std::vector<TableImage> images = {
      {"rgba8", [] { return RampBitmap(qel::RGBA8_UNORM, 1.0f); }, false},
      {"srgb-png", [] { return RampBitmap(qel::RGBA8_UNORM_SRGB, 1.0f); }, true},
      {"png16", [] { return RampBitmap(qel::RGBA16_UNORM, 1.0f); }, false},
      {"half-exr", [] { return RampBitmap(qel::RGBA16_FLOAT, 50.0f); }, false},
      {"bc7", [] { return DdsBitmap(qel::test::MakeBc7Dds(512)); }, false},
      {"cube", [] { return DdsBitmap(qel::test::MakeCubeDds(128)); }, false,
       [](ImageItem& item) {
         // A cast to a reference throws if the controller made another class of item, so a wrong
         // kind cannot pass for a cube.
         dynamic_cast<CubemapImageItem&>(item).NextFace();
         dynamic_cast<CubemapImageItem&>(item).NextFace();
       }},
      {"cube-cross", [] { return DdsBitmap(qel::test::MakeCubeDds(128)); }, false,
       [](ImageItem& item) { item.SetViewMode(kViewModeCubeCross); }},
      {"volume", [] { return DdsBitmap(qel::test::MakeVolumeDds(128, 8)); }, false,
       [](ImageItem& item) {
         for (int i = 0; i < 3; ++i) dynamic_cast<VolumeImageItem&>(item).NextSlice();
       }},
      {"array", [] { return DdsBitmap(qel::test::MakeArrayDds(128, 4)); }, false,
       [](ImageItem& item) { dynamic_cast<Texture2DArrayItem&>(item).NextLayer(); }},
  };
  return images;
}

struct ViewState {
  const char* name;
  std::function<void(ImageItem&)> set;
};

// Sets both flags the opposite way to Fit. At a zoom of 16 the canvas shows 320 / 16 = 20 by 240 /
// 16 = 15 texels.
void Zoom(ImageItem& item, float zoom, int32_t pan_x, int32_t pan_y) {
  item.fit_to_canvas_ = false;
  item.zoom_set_by_user_ = true;
  item.SetZoom(zoom);
  item.SetPanOffset(pan_x, pan_y);
}

void Fit(ImageItem& item) {
  item.fit_to_canvas_ = true;
  item.zoom_set_by_user_ = false;
  item.SetPanOffset(0, 0);
}

// Each state is applied to a new item, so it sets just what differs from the item's defaults.
const std::vector<ViewState>& ViewStates() {
  static const std::vector<ViewState> states = {
      {"fit", [](ImageItem& item) { Fit(item); }},
      {"one-to-one", [](ImageItem& item) { Zoom(item, 1.0f, 0, 0); }},
      {"zoom16", [](ImageItem& item) { Zoom(item, 16.0f, 900, -700); }},
      {"split",
       [](ImageItem& item) {
         // The second side gets its own settings with another exposure; with equal settings the
         // two sides would look alike.
         Fit(item);
         item.split_view_ = true;
         item.view_settings_index_[1] = 1;
         item.view_settings_[1].transform_.exposureScale = 1.5f;
       }},
      {"linear",
       [](ImageItem& item) {
         Fit(item);
         item.GetEditedViewSettings()->tonemap_operator_ = kToneMapLinear;
         item.GetEditedViewSettings()->linear_.scale = 0.6f;
       }},
      {"reinhard",
       [](ImageItem& item) {
         Fit(item);
         item.GetEditedViewSettings()->tonemap_operator_ = kToneMapReinhard;
         item.GetEditedViewSettings()->reinhard_.max_white = 6.0f;
       }},
      {"dynamic-range",
       [](ImageItem& item) {
         Fit(item);
         item.GetEditedViewSettings()->tonemap_operator_ = kToneMapDynamicRange;
       }},
      {"exposure-plus3",
       [](ImageItem& item) {
         Zoom(item, 1.0f, 0, 0);
         item.GetEditedViewSettings()->transform_.exposureScale = 3.0f;
       }},
      {"exposure-minus3",
       [](ImageItem& item) {
         Fit(item);
         item.GetEditedViewSettings()->transform_.exposureScale = -3.0f;
       }},
  };
  return states;
}

class CanvasEquality : public test::CanvasWindow {};

// Runs 9 images through 9 states, 81 pictures, in one window. A picture that differs too much does
// not stop the table, but a file that cannot be written or read does.
TEST_F(CanvasEquality, PicturesOfTheTableMatchThoseOfAnotherBuild) {
  const char* mode = std::getenv("DRAV_CANVAS_PICTURES");
  if (!mode) GTEST_SKIP() << "DRAV_CANVAS_PICTURES is not set";
  const std::string setting = mode;
  const bool capture = setting.rfind("capture:", 0) == 0;
  ASSERT_TRUE(capture || setting.rfind("compare:", 0) == 0) << setting;
  // Both prefixes are 8 characters long, so one offset serves either. The folder must already
  // exist, as opening a file for writing does not create it.
  const std::string folder = setting.substr(8);
  ASSERT_NO_FATAL_FAILURE(Open("canvas picture table", kPictureWidth, kPictureHeight));
  int differing = 0;
  for (const TableImage& image : TableImages()) {
    for (const ViewState& state : ViewStates()) {
      std::shared_ptr<ImageItem> item;
      On([&] {
        item = MakeItem(controller_, image.make());
        ASSERT_TRUE(item);
        item->srgb_sampling_ = image.srgb;
        item->gamma_correct_display_ = image.srgb;
        // The state comes after the step, so its zoom and pan stand whatever the step changed.
        if (image.step) image.step(*item);
        state.set(*item);
        item->display_settings_changed_ = true;
        canvas_->SetImageItem(item, false);
      });
      const WindowPicture picture = Grab();
      const std::string path = folder + "/" + image.name + "-" + state.name + ".rgb";
      if (capture) {
        std::ofstream out(path, std::ios::binary);
        // The file is bare 32-bit words in the machine's byte order, with no header: 320 * 240 * 4
        // = 307200 bytes.
        out.write(reinterpret_cast<const char*>(picture.pixels.data()),
                  static_cast<std::streamsize>(picture.pixels.size() * 4));
        ASSERT_TRUE(out.good()) << path;
        continue;
      }
      std::vector<uint32_t> reference(picture.pixels.size());
      std::ifstream in(path, std::ios::binary);
      in.read(reinterpret_cast<char*>(reference.data()), static_cast<std::streamsize>(reference.size() * 4));
      // A file shorter than the picture fails here too, since the read then hits its end.
      ASSERT_TRUE(in.good()) << path;
      int largest = 0;
      size_t pixels = 0;
      for (size_t i = 0; i < reference.size(); ++i) {
        int worst = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          // The channels become int before the subtraction, which would wrap if unsigned. 0x102030
          // against 0x102233 gives 3, 2 and 0, so the pixel counts as 3.
          worst = std::max(worst, std::abs(static_cast<int>((reference[i] >> shift) & 0xff) -
                                           static_cast<int>((picture.pixels[i] >> shift) & 0xff)));
        }
        if (worst > 0) ++pixels;
        largest = std::max(largest, worst);
      }
      // Counts differences within the tolerance as well, so the test can pass and still report
      // differing cases.
      if (largest > 0) ++differing;
      // Two levels where the pictures of before sampled a copy between targets a hair off the texel centres.
      EXPECT_LE(largest, 2) << image.name << " " << state.name << ": " << pixels << " pixels differ";
      std::printf("%-10s %-16s largest difference %3d in %zu pixels\n", image.name, state.name, largest, pixels);
    }
  }
  std::printf("%d cases differ\n", differing);
}

}  // namespace
}  // namespace dravolith
