/*
 * Reads a rendered view back from the GPU as tightly packed 8-bit RGBA rows, top row first, and
 * turns export settings and failures into writer options and messages. ReadViewPicture checks the
 * size, allocates the rows and hands over to the reader for the target's graphics interface.
 * OpenGL converts and delivers the picture in one call; Vulkan and Direct3D 12 copy it in bands
 * through a host-visible buffer and convert on the CPU. A failing step reports false and, when the
 * caller passed a string, a reason.
 */
#include "Canvas/CanvasExport.h"

#include <GL/glew.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "Canvas/D3D12/ComputeReadBackDX.h"
#include "Documents/ImageController.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace dravolith {
namespace {

// Rows copied from the device at a time on Vulkan: the staging buffer stays small beside the picture.
constexpr int64_t kBandBytes = 8 << 20;

// The two early returns keep the product within 0 to 255 for the cast. In the default rounding
// mode 0.5 gives 127.5 and so 128.
uint8_t ToUnorm8(float value) {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 1.0f) return 255;
  return static_cast<uint8_t>(std::lrint(value * 255.0f));
}

// Returns false so that callers can write `ok || Fail(...)`, which sets the reason on failure
// alone. A null reason is allowed.
bool Fail(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

// The formats a view target is read back from, and their rows as 8-bit RGBA clamped to 0..1.
bool IsReadableFormat(qel::PixelFormatId format) {
  // ToRgba8 treats a format that is neither of its first two as 32-bit float, so one added here
  // needs a branch there.
  return format == qel::RGBA16_FLOAT || format == qel::RGBA32_FLOAT || format == qel::RGBA8_UNORM;
}
// in_pitch may exceed the row's own bytes, as Direct3D 12 requires, while the output has no
// padding. i counts channel values, not texels, hence the offsets 2 * i and 4 * i.
void ToRgba8(qel::PixelFormatId format, const uint8_t* in, size_t in_pitch, int32_t w, int32_t count, uint8_t* out) {
  const size_t values = size_t(w) * 4;
  for (int32_t row = 0; row < count; ++row, in += in_pitch, out += values) {
    for (size_t i = 0; i < values; ++i) {
      if (format == qel::RGBA8_UNORM) {
        out[i] = in[i];
      } else if (format == qel::RGBA16_FLOAT) {
        uint16_t half;
        std::memcpy(&half, in + 2 * i, 2);
        out[i] = ToUnorm8(qel::HalfToFloat(half));
      } else {
        float value;
        std::memcpy(&value, in + 4 * i, 4);
        out[i] = ToUnorm8(value);
      }
    }
  }
}

bool ReadOpenGL(qel::IOpenGLBaseTexture& target, int32_t w, int32_t h, std::vector<uint8_t>* rows) {
  const size_t row_bytes = size_t(w) * 4, size = row_bytes * size_t(h);
  // With a pack buffer bound, OpenGL would take the pointer passed below as an offset into that
  // buffer.
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  GLint alignment = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
  // Rows must be w * 4 bytes apart: an alignment of 8 would pad a row 3 texels wide from 12 to 16
  // bytes and overrun rows.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Clears errors left by earlier calls, so that the check after the read concerns this function's
  // calls.
  while (glGetError() != GL_NO_ERROR) {
  }
  // The driver clamps the floating-point texels as it converts them.
  glGetTextureSubImage(target.GetOpenGLID(), 0, 0, 0, 0, w, h, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                       static_cast<GLsizei>(std::min<size_t>(size, 0x7FFFFFFF)), rows->data());
  glPixelStorei(GL_PACK_ALIGNMENT, alignment);
  if (glGetError() != GL_NO_ERROR) return false;
  // OpenGL's rows run from the bottom.
  std::vector<uint8_t> swap(row_bytes);
  // Swaps rows from the outside in; with h = 5 rows 0 and 4, then 1 and 3, and row 2 stays.
  for (int32_t top = 0, bottom = h - 1; top < bottom; ++top, --bottom) {
    uint8_t* a = rows->data() + size_t(top) * row_bytes;
    uint8_t* b = rows->data() + size_t(bottom) * row_bytes;
    std::memcpy(swap.data(), a, row_bytes);
    std::memcpy(a, b, row_bytes);
    std::memcpy(b, swap.data(), row_bytes);
  }
  return true;
}

// Expects rows to hold w * h * 4 bytes already, and w and h to be at least 1; ReadViewPicture sees
// to both.
bool ReadVulkan(qel::GraphicsEngine& engine, qel::IOpenGLBaseTexture& target, int32_t w, int32_t h,
                std::vector<uint8_t>* rows, std::string* reason) {
  auto* device = dynamic_cast<qel::GpuDeviceVulkan*>(engine.GetGpuDevice());
  const auto image = reinterpret_cast<VkImage>(target.VkObjectPtr());
  if (!device || !image) return Fail(reason, "the view target has no Vulkan image");
  // The copy to a buffer delivers raw texels, so their size and conversion follow the format the
  // image is stored in.
  const qel::PixelFormatId format = qel::GetVulkanTextureBackend()->GetStoredFormat(target);
  if (!IsReadableFormat(format)) return Fail(reason, "the view target's format cannot be read back");
  const int64_t texel = qel::GetPixelFormatInfo(format).block_bytes;
  // At 8 bytes a texel and w = 1920 a row is 15360 bytes and a band 546 rows, so h = 1080 takes
  // bands of 546 and 534. A row longer than kBandBytes still gets a band of 1.
  const int32_t band = static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / (texel * w), 1, h));
  const VkDeviceSize band_size = VkDeviceSize(texel) * w * band;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  // Host-coherent memory lets the CPU read the copied texels without invalidating the mapped range
  // first.
  if (device->CreateBuffer(band_size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &buffer,
                           &memory) != VK_SUCCESS)
    return Fail(reason, "no memory for the read-back");
  void* mapped = nullptr;
  bool ok = vkMapMemory(device->GetDevice(), memory, 0, band_size, 0, &mapped) == VK_SUCCESS;
  for (int32_t y0 = 0; ok && y0 < h; y0 += band) {
    const int32_t count = std::min(band, h - y0);
    VkCommandBuffer commands = device->CreateOneTimeCommandBuffer(VK_COMMAND_BUFFER_LEVEL_PRIMARY, true, true);
    if (!commands) {
      ok = false;
      break;
    }
    const auto handle = reinterpret_cast<uint64_t>(commands);
    const int32_t previous = target.GetImageLayout();
    target.TransitionImageLayout(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, handle);
    // The zero row length and image height mean tightly packed rows, which is why ToRgba8 gets
    // texel * w as its pitch.
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {0, y0, 0};
    region.imageExtent = {uint32_t(w), uint32_t(count), 1};
    vkCmdCopyImageToBuffer(commands, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1, &region);
    // Vulkan does not allow a transition to the undefined layout, so an image that had it ends up
    // readable by shaders.
    target.TransitionImageLayout(
        previous == VK_IMAGE_LAYOUT_UNDEFINED ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : previous, handle);
    ok = device->FlushCommandBuffer(commands, device->GetGraphicsQueue(), true);
    if (ok) {
      ToRgba8(format, static_cast<const uint8_t*>(mapped), size_t(texel) * w, w, count,
              rows->data() + size_t(y0) * w * 4);
    }
  }
  if (mapped) vkUnmapMemory(device->GetDevice(), memory);
  device->DestroyBuffer(buffer, memory);
  return ok || Fail(reason, "the device did not give the view back");
}

// Band by band through a read-back buffer on the device's list, each band executed and waited for; the
// target is handed back in the state it was in.
bool ReadD3D12(qel::GraphicsEngine& engine, qel::IOpenGLBaseTexture& target, int32_t w, int32_t h,
               std::vector<uint8_t>* rows, std::string* reason) {
  auto* device = dynamic_cast<qel::GpuDeviceD3D*>(engine.GetGpuDevice());
  ID3D12Resource* resource = qel::GetD3D12Resource(target);
  if (!device || !resource) return Fail(reason, "the view target has no Direct3D 12 resource");
  const qel::PixelFormatId format = target.GetPixelFormat();
  if (!IsReadableFormat(format)) return Fail(reason, "the view target's format cannot be read back");
  const int64_t texel = qel::GetPixelFormatInfo(format).block_bytes;
  // Direct3D 12 wants buffer rows at multiples of 256 bytes: 1001 texels of 4 bytes take 4004,
  // rounded up to 4096.
  const uint64_t pitch = (uint64_t(texel) * w + D3D12_TEXTURE_DATA_PITCH_ALIGNMENT - 1) /
                         D3D12_TEXTURE_DATA_PITCH_ALIGNMENT * D3D12_TEXTURE_DATA_PITCH_ALIGNMENT;
  const int32_t band = static_cast<int32_t>(std::clamp<int64_t>(kBandBytes / int64_t(pitch), 1, h));
  ID3D12Resource* host = MakeBufferDX(device->GetDevice(), D3D12_HEAP_TYPE_READBACK, pitch * uint64_t(band),
                                      D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  if (!host) return Fail(reason, "no memory for the read-back");
  bool ok = true;
  // Catching the device's failure here lets the buffer still be released below.
  try {
    const int32_t previous = target.GetResourceState();
    for (int32_t y0 = 0; ok && y0 < h; y0 += band) {
      const int32_t count = std::min(band, h - y0);
      target.TransitionResourceState(D3D12_RESOURCE_STATE_COPY_SOURCE);
      D3D12_TEXTURE_COPY_LOCATION to{};
      to.pResource = host;
      to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      to.PlacedFootprint = {0, {resource->GetDesc().Format, UINT(w), UINT(count), 1, UINT(pitch)}};
      D3D12_TEXTURE_COPY_LOCATION from{};
      from.pResource = resource;
      from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      from.SubresourceIndex = 0;
      const D3D12_BOX box{0, UINT(y0), 0, UINT(w), UINT(y0 + count), 1};
      device->GetCommandList()->CopyTextureRegion(&to, 0, 0, 0, &from, &box);
      target.TransitionResourceState(previous);
      // The order matters: the band must be executed and finished before Map reads it, and the
      // list reset before the next band is recorded. The transition back is recorded first, so it
      // runs with the copy.
      device->ExecuteCommandList();
      device->WaitForGpuIdle();
      device->ResetCommandList();
      void* mapped = nullptr;
      const D3D12_RANGE range{0, SIZE_T(pitch) * SIZE_T(count)};
      if (FAILED(host->Map(0, &range, &mapped)) || !mapped) {
        ok = false;
        break;
      }
      ToRgba8(format, static_cast<const uint8_t*>(mapped), size_t(pitch), w, count, rows->data() + size_t(y0) * w * 4);
      // An empty range tells the driver that the CPU wrote nothing to the buffer.
      const D3D12_RANGE written{0, 0};
      host->Unmap(0, &written);
    }
  } catch (const qel::D3D12CallFailed&) {
    ok = false;
  }
  host->Release();
  return ok || Fail(reason, "the device did not give the view back");
}

}  // namespace

// An index outside 0 to 3 gives 0.9, between the first two steps.
float ExportQuality(int32_t index) {
  switch (index) {
    case 0: return 1.0f;
    case 1: return 0.85f;
    case 2: return 0.45f;
    case 3: return 0.1f;
    default: return 0.9f;
  }
}

bool MakeExportWriteOptions(const ExportSettings& settings, qel::platform::WICWriteOptions* options) {
  options->interlace = settings.interlace;
  options->quality = ExportQuality(settings.quality);
  // For a container other than 0 or 1 the function returns false with interlace and quality
  // already written.
  if (settings.container == 0) options->container = qel::platform::WicContainer::kPng;
  else if (settings.container == 1) options->container = qel::platform::WicContainer::kJpeg;
  else return false;
  return true;
}

// Adds the full stop itself, so a reason should come without one.
std::string ExportFailureMessage(const ViewExportResult& result) {
  if (result.path.empty()) return "The view could not be exported: " + result.reason + ".";
  return "The view could not be exported to " + result.path + ": " + result.reason + ".";
}

bool ReadViewPicture(qel::GraphicsEngine& engine, qel::IOpenGLBaseTexture& target, int32_t w, int32_t h,
                     std::vector<uint8_t>* rows, std::string* reason) {
  if (w <= 0 || h <= 0 || w > target.GetWidth() || h > target.GetHeight())
    return Fail(reason, "the view target does not hold the picture");
  try {
    // Replaces what rows held. After a later failure it keeps its full size with zeros or a partly
    // read picture, so the contents count only when the function returns true.
    rows->assign(size_t(w) * size_t(h) * 4, 0);
  } catch (const std::bad_alloc&) {
    return Fail(reason, "not enough memory for the picture");
  }
  const int32_t api = target.GetGraphicsAPI();
  if (api == qel::GRAPHICS_API_OPENGL)
    return ReadOpenGL(target, w, h, rows) || Fail(reason, "the device did not give the view back");
  if (api == qel::GRAPHICS_API_VULKAN) return ReadVulkan(engine, target, w, h, rows, reason);
  if (api == qel::GRAPHICS_API_D3D12) return ReadD3D12(engine, target, w, h, rows, reason);
  return Fail(reason, "this graphics interface cannot read the view back");
}

}  // namespace dravolith
