#pragma once
// What the draw-path tests share: an image canvas filling a window of its own on a window thread whose
// loop runs, the window's pixels read back from the X server whole, and items made from small bitmaps
// whose every texel has a colour of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"
#include "Qel/Layouts/LinearLayout.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

#include <X11/Xlib.h>

// Xlib's macros would clash with names in the files compiled with this one as a unit.
#undef Bool
#undef None
#undef Status
#undef Always
#undef Success

namespace dravolith::test {

// A window's client pixels as 0xRRGGBB, rows from the top.
struct WindowPicture {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;

  uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline bool ChannelsNear(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int da = static_cast<int>((a >> shift) & 0xff), db = static_cast<int>((b >> shift) & 0xff);
    if (da - db > tolerance || db - da > tolerance) return false;
  }
  return true;
}

// 0xRRGGBB of an RGBA8 texel as BlockTexel and the bitmaps here store it (R in the low byte).
inline uint32_t TexelRgb(uint32_t rgba) { return (rgba & 0xff) << 16 | (rgba & 0xff00) | ((rgba >> 16) & 0xff); }

// A texel colour that differs for every texel of a picture up to 128 x 128 and is never the canvas's grey.
inline uint32_t DistinctTexel(int32_t x, int32_t y) {
  const uint32_t r = 20u + 2u * static_cast<uint32_t>(x % 110), g = 20u + 2u * static_cast<uint32_t>(y % 110);
  const uint32_t b = 200u - static_cast<uint32_t>((x / 110 + 2 * (y / 110)) * 40);
  return 0xff000000u | b << 16 | g << 8 | r;
}

// A 2D RGBA8 item of DistinctTexel colours (or of what texel gives), shown without sRGB decoding or display
// gamma, so that the screen holds the stored values whichever pass encodes for it.
inline std::shared_ptr<ImageItem> PatternItem(int32_t width, int32_t height,
                                              uint32_t (*texel)(int32_t, int32_t) = DistinctTexel) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) surface.WritePixel32(x, y, texel(x, y));
  }
  auto item = std::make_shared<ImageItem>(qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0), nullptr,
                                          nullptr);
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = false;
  return item;
}

// The item the controller makes of a DDS file's bytes, shown without sRGB decoding or display gamma.
inline std::shared_ptr<ImageItem> FromDds(ImageController& controller, const std::vector<uint8_t>& file) {
  std::unique_ptr<qel::ImageInterface> bitmap = qel::LoadDDSBitmapFromMemory(file.data(), file.size());
  if (!bitmap) return nullptr;
  auto item = controller.CreateImageItem(qel::CreateTextureFromBitmapData(std::move(bitmap), "<fixture>", 0), nullptr);
  if (item) {
    item->srgb_sampling_ = false;
    item->gamma_correct_display_ = false;
  }
  return item;
}

class CanvasWindow : public ::testing::Test {
 protected:
  // A window of width x height filled by a canvas; build runs on the window thread once the canvas exists.
  void Open(const std::string& title, int32_t width, int32_t height,
            std::function<void(ImageCanvas&)> build = nullptr, int graphics_api = qel::kGraphicsApiOpenGL) {
    title_ = title;
    harness_ = std::make_unique<qel::test::WindowThreadHarness>(qel::test::WindowThreadHarness::Options{
        .title = title, .width = width, .height = height, .graphics_api = graphics_api,
        .before_loop = [this, build](qel::WindowThread& thread) {
          canvas_ = new ImageCanvas(&controller_, __FILE__, __LINE__);
          test::AttachHiddenCanvasTools(canvas_);
          auto* layout = new qel::VLayout;
          layout->AppendView(canvas_, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
          thread.SetLayout(layout);
          if (build) build(*canvas_);
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(qel::test::WaitFor(
        [&] { return qel::test::FindShownWindow(input_.display(), title, &x, &y, &w, &h); }));
    ASSERT_TRUE(qel::test::WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    ASSERT_TRUE(harness_->WaitForIdle(300));
    std::array<int32_t, 2> size{};
    On([&] { size = {canvas_->GetWidth(), canvas_->GetHeight()}; });
    ASSERT_EQ(size, (std::array<int32_t, 2>{width, height}));
  }
  void TearDown() override { Close(); }
  void Close() {
    // Pinned before the device goes too: the Vulkan driver unloads parts of itself with it.
    qel::test::KeepVulkanDriverLoaded();
    harness_.reset();
    qel::test::KeepOpenGLDriverLoaded();
    qel::test::KeepVulkanDriverLoaded();
  }

  // Runs on the window thread and waits for it.
  void On(const std::function<void()>& fn) { ASSERT_TRUE(harness_->Call(fn)); }
  // Makes the item current, then waits for the frames it asks for.
  void Show(std::shared_ptr<ImageItem> item) {
    On([&] { canvas_->SetImageItem(item, false); });
    Settle();
  }
  // Waits for a draw of the canvas after everything asked of it so far, then for the frames to end.
  void Settle() {
    uint64_t frames = 0;
    On([&] {
      frames = canvas_->GetImpl()->draw_state_.counts.frames;
      canvas_->RequestRedraw();
    });
    EXPECT_TRUE(qel::test::WaitFor(
        [&] {
          uint64_t now = 0;
          harness_->Call([&] { now = canvas_->GetImpl()->draw_state_.counts.frames; });
          return now > frames;
        },
        30000));
    // A playing procedural item draws on and never goes idle: for it, the frame above is what counts.
    harness_->WaitForIdle(100, 5000);
  }
  DrawPathCounts Counts() {
    DrawPathCounts counts;
    On([&] { counts = canvas_->GetImpl()->draw_state_.counts; });
    return counts;
  }
  // Waits for the frame the canvas asked for, without asking for one.
  void WaitForFrameAfter(uint64_t frames) {
    EXPECT_TRUE(qel::test::WaitFor([&] { return Counts().frames > frames; }, 30000));
    harness_->WaitForIdle(100, 5000);
  }

  // The whole window once the frames after the last change are drawn (or as it stands, unsettled).
  WindowPicture Grab(bool settle = true) {
    if (settle) Settle();
    WindowPicture picture;
    Display* display = input_.display();
    const ::Window window = qel::test::WaitUntilViewable(display, title_);
    XWindowAttributes attributes;
    if (!window || !XGetWindowAttributes(display, window, &attributes)) {
      ADD_FAILURE() << "no window";
      return picture;
    }
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) {
      ADD_FAILURE() << "no image";
      return picture;
    }
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.pixels.resize(static_cast<size_t>(picture.width) * picture.height);
    auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
      if (!mask) return 0;
      int shift = 0;
      while (!((mask >> shift) & 1)) ++shift;
      const unsigned long max = mask >> shift;
      return static_cast<uint32_t>((((pixel & mask) >> shift) * 255 + max / 2) / max);
    };
    for (int32_t y = 0; y < picture.height; ++y) {
      for (int32_t x = 0; x < picture.width; ++x) {
        const unsigned long pixel = image->f.get_pixel(image, x, y);
        picture.pixels[static_cast<size_t>(y) * picture.width + x] = channel(pixel, image->red_mask) << 16 |
                                                                      channel(pixel, image->green_mask) << 8 |
                                                                      channel(pixel, image->blue_mask);
      }
    }
    image->f.destroy_image(image);
    return picture;
  }

  ImageController controller_;
  ImageCanvas* canvas_ = nullptr;
  std::unique_ptr<qel::test::WindowThreadHarness> harness_;
  qel::test::XTestInput input_;
  std::string title_;
};

}  // namespace dravolith::test
