#pragma once
// A window thread whose main layout holds the tests' views, the window's pixels read back from the X server,
// and views that draw a colour or a texture and count their draws.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"
#include "support/XTestInput.h"

namespace qel::test {

// 0xRRGGBB of a colour, as a 24-bit window shows it.
inline uint32_t Rgb(const Color& c) {
  auto byte = [](float v) { return static_cast<uint32_t>(v * 255.0f + 0.5f); };
  return byte(c.red) << 16 | byte(c.green) << 8 | byte(c.blue);
}

// Fills itself with its colour, opaque; counts its draws.
class ColourView : public View {
 public:
  explicit ColourView(const Color& colour) : colour_(colour) {}
  void Draw(GraphicsEngine& engine, bool) override {
    ++draws;
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    engine.DrawColorQuad(0, 0, GetGeometry().width, GetGeometry().height, colour_);
  }
  void SetColour(const Color& colour) { colour_ = colour; }
  std::atomic<int> draws{0};

 private:
  Color colour_;
};

// Draws the texture resource one texel per pixel from its corner, opaque.
class ImageView : public View {
 public:
  explicit ImageView(ObjectRef<BaseTexture> texture) : texture_(std::move(texture)) {}
  void Draw(GraphicsEngine& engine, bool) override {
    ++draws;
    AlphaBlendScope opaque(engine, false, BLEND_ONE, BLEND_ZERO);
    const Geometry g = GetGeometry();
    engine.DrawTexturedQuad(0.0f, 0.0f, static_cast<float>(g.width), static_cast<float>(g.height),
                            BaseTexture::GetDeviceTexture(texture_.Get()), TexCoordTransform{},
                            Color(1.0f, 1.0f, 1.0f, 1.0f));
  }
  std::atomic<int> draws{0};

 private:
  ObjectRef<BaseTexture> texture_;
};

inline void Place(Layout* layout, Area* view, int32_t x, int32_t y, int32_t width, int32_t height) {
  layout->AddChild(static_cast<size_t>(-1), view, 1, 0, 0, 100.0f);
  view->SetGeometry(x, y, width, height);
}

class DrawingWindow : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 400;
  static constexpr int32_t kHeight = 300;
  static constexpr uint32_t kBackground = 0x222222;

  // Starts the window; fill runs on the window thread with the main layout before the loop starts.
  void Start(const std::string& title, const std::function<void(WindowThread&, Layout*)>& fill,
             Layout* layout = nullptr, int graphics_api = kGraphicsApiOpenGL) {
    title_ = title;
    harness_ = std::make_unique<WindowThreadHarness>(WindowThreadHarness::Options{
        .title = title, .width = kWidth, .height = kHeight, .graphics_api = graphics_api,
        .before_loop = [&](WindowThread& thread) {
          Layout* main = layout ? layout : new Layout;
          thread.SetLayout(main);
          fill(thread, main);
        }});
    ASSERT_TRUE(harness_->ok());
    ASSERT_TRUE(input_.ok());
    int width = 0, height = 0;
    ASSERT_TRUE(WaitFor([&] { return FindShownWindow(input_.display(), title, &x_, &y_, &width, &height); }));
    ASSERT_TRUE(WaitFor([&] { return harness_->thread()->GetPresentedFrameCount() > 0; }));
    // A window mapped late on a loaded machine draws again when its exposure arrives: tests that count
    // draws start after it.
    ASSERT_TRUE(harness_->WaitForIdle(500));
    XSync(input_.display(), False);
  }
  void TearDown() override {
    // A Direct3D 12 window's driver is Vulkan's: pinned before its last device goes.
    KeepVulkanDriverLoaded();
    harness_.reset();
    KeepOpenGLDriverLoaded();
  }

  WindowThread* thread() { return harness_->thread(); }
  WindowCompositor* compositor() { return harness_->thread()->GetWindowCompositor(); }
  // Runs fn on the window thread.
  void On(const std::function<void()>& fn) { ASSERT_TRUE(harness_->Call(fn)); }
  // A full frame drawn and presented on the window thread, as after a size change.
  void Render(bool full) {
    On([&] {
      compositor()->Draw(full, false);
      thread()->GetGraphicsDisplay()->SwapBuffer(true);
    });
  }

  // The window's pixels as 0xRRGGBB, row by row.
  std::vector<uint32_t> Read(int32_t x, int32_t y, int32_t width, int32_t height) {
    Display* display = input_.display();
    XSync(display, False);
    std::vector<uint32_t> pixels;
    const ::Window window = FindWindowByTitle(display, title_);
    XImage* image = window ? XGetImage(display, window, x, y, width, height, AllPlanes, ZPixmap) : nullptr;
    if (!image) return pixels;
    for (int32_t row = 0; row < height; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        pixels.push_back(static_cast<uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
      }
    }
    XDestroyImage(image);
    return pixels;
  }
  uint32_t At(int32_t x, int32_t y) {
    const std::vector<uint32_t> pixel = Read(x, y, 1, 1);
    return pixel.empty() ? 0xDEADBEEF : pixel[0];
  }

  std::unique_ptr<WindowThreadHarness> harness_;
  XTestInput input_;
  std::string title_;
  int x_ = 0, y_ = 0;
};

}  // namespace qel::test
