#pragma once
// What the curve control tests share: a main window thread on the test's own thread whose main layout
// holds the view under test, drawing into an RGBA16F target of the layout's size that the tests read
// back; the texels of a device texture; and a window on an interface without a function-graph renderer,
// whose engine records its draws instead of reaching a driver.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Layouts/Layout.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineFakes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "support/DrawTarget.h"
#include "support/KeepDriverLoaded.h"
#include "support/RecordingGlDispatch.h"
#include "support/TargetPixels.h"
#include "support/ToolkitStart.h"

namespace qel::test {

// The bytes of level 0 of an RGBA8 texture, rows from the top; empty when it cannot be read.
inline std::vector<uint8_t> ReadTexels(const DeviceTextureRef& texture) {
  if (!texture) return {};
  std::unique_ptr<Image2D> image = texture->ReadLevelToImage(0, RGBA8_UNORM, false);
  if (!image) return {};
  const ImageSurface& surface = image->GetSurface(0);
  const size_t size = size_t{4} * texture->GetWidth() * texture->GetHeight();
  std::vector<uint8_t> bytes(size);
  std::memcpy(bytes.data(), surface.GetData(), size);
  return bytes;
}

// The colour of a pixel within a tolerance, alpha aside: the curve controls write red, green and blue only.
inline ::testing::AssertionResult RgbNear(const Rgba& actual, const Rgba& expected, float tolerance = 0.01f) {
  return Near({actual[0], actual[1], actual[2], 1.0f}, {expected[0], expected[1], expected[2], 1.0f}, tolerance);
}

class CurveWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    thread_ = MakeMainWindowThread("curves", 320, 240, 0, nullptr, false, nullptr, nullptr, Api());
    ASSERT_NE(thread_, nullptr);
    KeepOpenGLDriverLoaded();
    // Direct3D 12 runs on the Vulkan driver.
    if (Api() == kGraphicsApiD3D12) KeepVulkanDriverLoaded();
    main_ = new Layout;
    thread_->SetLayout(main_);
  }
  void TearDown() override {
    target_.reset();
    delete thread_;
  }

  // The window's interface: OpenGL unless a test names another.
  virtual int32_t Api() const { return kGraphicsApiOpenGL; }
  GraphicsEngine& engine() { return *thread_->GetGraphicsEngine(); }
  GpuDevice& device() { return *engine().GetGpuDevice(); }

  // Draws go to a target of this size cleared to transparent black; the main layout takes its size, so the
  // views' render root is as large as the target.
  void UseTarget(int32_t width, int32_t height) {
    target_ = std::make_unique<DrawTarget>(engine(), width, height);
    ASSERT_TRUE(target_->ok());
    engine().EnableScissoring(true);
    engine().ClearClippingStack();
    main_->SetGeometry(0, 0, width, height);
  }

  template <class T>
  T* Place(T* view, int32_t x, int32_t y, int32_t width, int32_t height) {
    main_->AddChild(static_cast<size_t>(-1), view, 0, 0, 0, 100.0f);
    view->SetGeometry(x, y, width, height);
    return view;
  }
  // A full draw of the view where the layout put it, as a frame draws it.
  void DrawView(View* view) { view->DrawIfNeeded(engine(), true); }

  Rgba Pixel(int32_t x, int32_t y) { return target_->Pixel(x, y); }

  WindowThread* thread_ = nullptr;
  Layout* main_ = nullptr;
  std::unique_ptr<DrawTarget> target_;
};

// A display backend of the Vulkan interface without a driver behind it: its device makes no resources and
// its engine, with no function-graph renderer, records what reaches its quad and line renderers.
class RecordingBackend : public DisplayBackend {
 public:
  RecordingBackend() : engine_(&device_, kGraphicsApiVulkan) {}
  GpuDevice* GetGpuDevice() override { return &device_; }
  GraphicsEngine* GetGraphicsEngine() override { return &engine_; }
  RecordingEngine& engine() { return engine_; }

  static std::unique_ptr<DisplayBackend> Make(GraphicsDisplay&) { return std::make_unique<RecordingBackend>(); }

 private:
  FakeDevice device_;
  RecordingEngine engine_;
};

// A main window thread on such a backend, on the test's own thread.
class NoCurveRendererWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeToolkit();
    AnswerMessageBoxesAtOnce();
    SetDisplayBackendFactory(kGraphicsApiVulkan, &RecordingBackend::Make);
    thread_ = MakeMainWindowThread("no curve renderer", 200, 100, 0, nullptr, false, nullptr, nullptr,
                                   kGraphicsApiVulkan);
    ASSERT_NE(thread_, nullptr);
    main_ = new Layout;
    thread_->SetLayout(main_);
    main_->SetGeometry(0, 0, 200, 100);
  }
  void TearDown() override {
    delete thread_;
    SetDisplayBackendFactory(kGraphicsApiVulkan, nullptr);
  }

  RecordingEngine& engine() { return *static_cast<RecordingEngine*>(thread_->GetGraphicsEngine()); }

  WindowThread* thread_ = nullptr;
  Layout* main_ = nullptr;
};

}  // namespace qel::test
