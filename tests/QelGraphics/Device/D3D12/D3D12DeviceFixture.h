#pragma once
// What the Direct3D 12 device tests share: the validation layer under the interface layer (a test fails
// on any message), a device without a window and one on a shown window.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/Vulkan/VulkanFixture.h"
#include "support/LogRecorder.h"

namespace qel::test {

class D3D12DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StartToolkit()); }
  void TearDown() override {
    KeepVulkanDriverLoaded();
    window_device_.reset();
    window_.reset();
    device_.reset();
    KeepVulkanDriverLoaded();
    const std::string messages = validation_.Messages();
    EXPECT_TRUE(messages.empty()) << "The validation layer reported:\n" << messages;
  }

  GpuDeviceD3D* Headless() {
    if (!device_) device_ = std::make_unique<GpuDeviceD3D>(nullptr, 64, 64, RGBA8_UNORM);
    device_->MakeCurrent();
    return device_.get();
  }
  GpuDeviceD3D* OnWindow(int32_t width, int32_t height, const std::string& title) {
    window_ = std::make_unique<TestWindow>(width, height, title);
    window_device_ = std::make_unique<GpuDeviceD3D>(window_->hwnd(), width, height, RGBA8_UNORM);
    window_device_->MakeCurrent();
    return window_device_.get();
  }
  // The window's pixel once the server shows the expected one, or the last one read.
  uint32_t PixelWhenShown(int32_t x, int32_t y, uint32_t expected) {
    uint32_t rgb = 0xDEADBEEF;
    PumpMessagesUntil([&] { return window_->ReadPixel(x, y, &rgb) && rgb == expected; }, 3000);
    return rgb;
  }

  ValidationLayer validation_;
  std::unique_ptr<GpuDeviceD3D> device_;
  std::unique_ptr<TestWindow> window_;
  std::unique_ptr<GpuDeviceD3D> window_device_;
};

// A CPU-visible buffer of the size: an upload buffer to be read by the GPU, or a read-back buffer to be
// written by it; null when it cannot be made.
inline ID3D12Resource* HostBuffer(GpuDeviceD3D& device, D3D12_HEAP_TYPE type, UINT64 size) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  D3D12_RESOURCE_DESC buffer{};
  buffer.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  buffer.Width = size;
  buffer.Height = 1;
  buffer.DepthOrArraySize = 1;
  buffer.MipLevels = 1;
  buffer.SampleDesc.Count = 1;
  buffer.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  const D3D12_RESOURCE_STATES state =
      type == D3D12_HEAP_TYPE_UPLOAD ? D3D12_RESOURCE_STATE_GENERIC_READ : D3D12_RESOURCE_STATE_COPY_DEST;
  ID3D12Resource* host = nullptr;
  if (device.GetDevice()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer, state, nullptr,
                                                  __uuidof(ID3D12Resource), reinterpret_cast<void**>(&host)) != S_OK) {
    return nullptr;
  }
  return host;
}

// Level 0 of a 2D texture filled with tightly packed rows of texel_bytes texels through an upload buffer
// and a copy on the device's list, executed and waited for; the texture is left a pixel-shader resource.
inline bool WriteTexture(GpuDeviceD3D& device, IOpenGLBaseTexture& texture, const std::vector<uint8_t>& rows,
                         uint32_t texel_bytes) {
  ID3D12Resource* resource = GetD3D12Resource(texture);
  if (!resource) return false;
  const D3D12_RESOURCE_DESC desc = resource->GetDesc();
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  device.GetDevice()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
  ID3D12Resource* host = HostBuffer(device, D3D12_HEAP_TYPE_UPLOAD, total);
  if (!host) return false;
  uint8_t* mapped = nullptr;
  const uint32_t row = static_cast<uint32_t>(desc.Width) * texel_bytes;
  if (rows.size() < size_t{row} * desc.Height || host->Map(0, nullptr, reinterpret_cast<void**>(&mapped)) != S_OK) {
    host->Release();
    return false;
  }
  for (UINT y = 0; y < desc.Height; ++y) {
    std::memcpy(mapped + footprint.Offset + y * footprint.Footprint.RowPitch, rows.data() + size_t{y} * row, row);
  }
  host->Unmap(0, nullptr);
  texture.TransitionResourceState(D3D12_RESOURCE_STATE_COPY_DEST);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = resource;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = host;
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  from.PlacedFootprint = footprint;
  device.GetCommandList()->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  texture.TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  device.ExecuteCommandList();
  device.WaitForGpuIdle();
  device.ResetCommandList();
  host->Release();
  return true;
}

}  // namespace qel::test
