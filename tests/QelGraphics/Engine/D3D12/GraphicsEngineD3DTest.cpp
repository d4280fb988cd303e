// The Direct3D 12 graphics engine: the viewport and scissor it starts with, the operations only OpenGL has
// programs for leaving the target alone, and the copy of a rectangle of the current target (a frame-buffer
// object's first attachment or the window's back buffer) into a texture, clipped on every side.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/D3D12/D3D12DeviceFixture.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/D3D12/GraphicsEngineD3D.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using D3D12Engine = test::D3D12DeviceTest;

std::vector<int32_t> Rect(const GpuRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The texel (x, y) of an 8 x 8 target: its own four bytes, so that any misplaced copy shows.
uint32_t TargetTexel(int32_t x, int32_t y) { return 0xFF000000u | static_cast<uint32_t>(y * 8 + x) * 0x010305u; }

std::vector<uint32_t> Texels(GpuDeviceD3D& device, IOpenGLBaseTexture& texture) {
  const std::vector<uint8_t> bytes = ReadD3D12Subresource(
      device, GetD3D12Resource(texture), 0, static_cast<D3D12_RESOURCE_STATES>(texture.GetResourceState()));
  std::vector<uint32_t> texels(bytes.size() / 4);
  std::memcpy(texels.data(), bytes.data(), texels.size() * 4);
  return texels;
}

TEST_F(D3D12Engine, TheViewportAndScissorStartOnTheWindowAndAWindowlessEngineGetsTheOnePixelScissor) {
  GpuDeviceD3D* device = Headless();
  {
    GraphicsEngineD3D engine(nullptr, device);
    EXPECT_TRUE(engine.IsReady());
    EXPECT_EQ(engine.GetGraphicsAPI(), kGraphicsApiD3D12);
    EXPECT_EQ(Rect(device->GetRenderStates()->GetViewport()), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_EQ(Rect(device->GetRenderStates()->GetScissor()), (std::vector<int32_t>{0, 0, 1, 1}));
  }
  GraphicsDisplay* display =
      GetDisplayAccessController().CreateGraphicsDisplayD3D("d3d12 engine", 160, 120, 0, nullptr);
  ASSERT_NE(display, nullptr);
  test::KeepVulkanDriverLoaded();
  auto* engine = dynamic_cast<GraphicsEngineD3D*>(display->GetGraphicsEngine());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetDeviceD3D(), display->GetGpuDeviceD3D());
  GpuRS* states = display->GetGpuDeviceD3D()->GetRenderStates();
  EXPECT_EQ(Rect(states->GetViewport()), (std::vector<int32_t>{0, 0, 160, 120}));
  EXPECT_EQ(Rect(states->GetScissor()), (std::vector<int32_t>{0, 0, 160, 120}));
  delete display;
}

// A target of texels of their own; the copies hold the rectangle clipped to it, and the layer-blend and
// heat-map quads change nothing.
TEST_F(D3D12Engine, ABackBufferCopyOfAFrameBufferHoldsTheClippedRectangle) {
  GpuDeviceD3D* device = Headless();
  GraphicsEngineD3D engine(nullptr, device);
  ObjectRef<IOpenGLTexture2D> colour = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ASSERT_TRUE(colour);
  LockedRect locked;
  ASSERT_EQ(colour->LockRect(0, &locked, nullptr), kLockOk);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const uint32_t texel = TargetTexel(x, y);
      std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * 4, &texel, 4);
    }
  }
  ASSERT_EQ(colour->UnlockRect(0), kLockOk);
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->CreateFrameBufferObject();
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, colour, 0), 1);
  device->SetCurrentFrameBufferObject(frame_buffer);
  // As drawing leaves it.
  colour->TransitionResourceState(D3D12_RESOURCE_STATE_RENDER_TARGET);

  const Color red(1.0f, 0.0f, 0.0f, 1.0f);
  engine.DrawLayerBlendQuad(0, 0, 8, 8, DeviceTextureRef(colour), TexCoordTransform(), red, red, LAYER_BLEND_NORMAL);
  engine.DrawHeatmapQuad(0, 0, 8, 8, DeviceTextureRef(colour));
  std::vector<uint32_t> target = Texels(*device, *colour);
  ASSERT_EQ(target.size(), 64u);
  for (int32_t i = 0; i < 64; ++i) EXPECT_EQ(target[i], TargetTexel(i % 8, i / 8)) << i;

  const struct {
    int32_t x, y, width, height;
    int32_t left, top, copied_width, copied_height;  // 0 x 0: no texture
  } cases[] = {
      {2, 3, 4, 4, 2, 3, 4, 4},    // inside
      {6, 5, 5, 5, 6, 5, 2, 3},    // past the right and bottom edges
      {-2, -3, 5, 6, 0, 0, 3, 3},  // from above and left of the target
      {-4, 0, 20, 2, 0, 0, 8, 2},  // wider than the target on both sides
      {0, 0, 8, 8, 0, 0, 8, 8},    // the whole target
      {9, 0, 2, 2, 0, 0, 0, 0},    // right of it
      {8, 8, 1, 1, 0, 0, 0, 0},    // at its bottom-right corner
      {0, -5, 4, 5, 0, 0, 0, 0},   // ending at its top edge
      {1, 1, 0, 3, 0, 0, 0, 0},    // empty
  };
  for (const auto& c : cases) {
    DeviceTextureRef copy = engine.CreateTextureFromBackBuffer(c.x, c.y, c.width, c.height);
    const std::string name = std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.width) + " x " +
                             std::to_string(c.height);
    if (c.copied_width == 0) {
      EXPECT_FALSE(copy) << name;
      continue;
    }
    ASSERT_TRUE(copy) << name;
    EXPECT_EQ(copy->GetWidth(), c.copied_width) << name;
    EXPECT_EQ(copy->GetHeight(), c.copied_height) << name;
    // Ready to be sampled, and the target back where drawing left it.
    EXPECT_EQ(copy->GetResourceState(), kD3D12StatePixelShaderResource) << name;
    EXPECT_EQ(colour->GetResourceState(), D3D12_RESOURCE_STATE_RENDER_TARGET) << name;
    const std::vector<uint32_t> texels = Texels(*device, *copy);
    ASSERT_EQ(texels.size(), static_cast<size_t>(c.copied_width * c.copied_height)) << name;
    for (int32_t y = 0; y < c.copied_height; ++y) {
      for (int32_t x = 0; x < c.copied_width; ++x) {
        EXPECT_EQ(texels[y * c.copied_width + x], TargetTexel(c.left + x, c.top + y)) << name << " at " << x << "," << y;
      }
    }
  }
  // A target stored in another form is not copied as if it were RGBA8.
  ObjectRef<IOpenGLTexture2D> wide = device->CreateTexture2D(4, 4, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
  ObjectRef<IOpenGLFrameBufferObject> wide_buffer = device->CreateFrameBufferObject();
  wide_buffer->SetSizeAndFormat(4, 4, RGBA16_FLOAT);
  ASSERT_EQ(wide_buffer->SetTextureAttachment(0, wide, 0), 1);
  device->SetCurrentFrameBufferObject(wide_buffer);
  test::LogRecorder log;
  EXPECT_FALSE(engine.CreateTextureFromBackBuffer(0, 0, 2, 2));
  EXPECT_EQ(log.Count("[GraphicsEngineD3D::CreateTextureFromBackBuffer] The current target cannot be read."), 1);
  device->DeactivateFrameBuffer();
}

// Without a frame-buffer object the copy reads the window's back buffer.
TEST_F(D3D12Engine, ABackBufferCopyReadsTheWindowsBackBuffer) {
  GpuDeviceD3D* device = OnWindow(16, 16, "d3d12 back buffer copy");
  GraphicsEngineD3D engine(nullptr, device);
  device->Clear(Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, false, false);
  device->TransitionBackBuffer(D3D12_RESOURCE_STATE_RENDER_TARGET);
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  const D3D12_RECT rect{4, 2, 7, 7};
  device->GetCommandList()->ClearRenderTargetView(device->GetRenderTargetView(), red, 1, &rect);
  DeviceTextureRef copy = engine.CreateTextureFromBackBuffer(3, 2, 5, 5);
  ASSERT_TRUE(copy);
  EXPECT_EQ(device->GetBackBufferState(static_cast<int>(device->GetFrameIndex())), D3D12_RESOURCE_STATE_RENDER_TARGET);
  const std::vector<uint32_t> texels = Texels(*device, *copy);
  ASSERT_EQ(texels.size(), 25u);
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      const bool inside = x >= 1 && x <= 3;
      EXPECT_EQ(texels[y * 5 + x], inside ? 0xFF0000FFu : 0xFFFF0000u) << x << "," << y;
    }
  }
  device->Present();
}

}  // namespace
}  // namespace qel
