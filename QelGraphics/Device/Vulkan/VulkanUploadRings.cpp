/*
 * Hands out byte ranges from a ring of three Vulkan buffer pages and moves to the next page when
 * the current one is full. The two manager classes differ in the memory they ask for and in
 * whether their pages stay mapped; both build the pages in the constructor and release them in the
 * destructor. At a page change the page being left gets a fence behind its work, and the page
 * being entered has its own fence waited for and reset.
 */
#include "QelGraphics/Device/Vulkan/VulkanUploadRings.h"

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/Vulkan/CommandBuferManager.h"
#include "QelGraphics/Device/Vulkan/GpuDeviceVulkan.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"

namespace qel {
namespace {

// In nanoseconds, the unit of the fence wait's timeout.
constexpr uint64_t kOneSecond = 1000000000;

// Builds the pages; a page that cannot be made leaves the ring without ranges (logged), never the process.
void BuildPages(VulkanRingState* state, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties, bool mapped,
                const char* owner) {
  GpuDeviceVulkan* device = state->device;
  if (!device || device->GetDevice() == VK_NULL_HANDLE) {
    LogPrintf(0, "[%s::%s] No Vulkan device.", owner, owner);
    return;
  }
  // The first failure ends the build. Pages already made stay in the state, with null handles for
  // what is absent, and Release destroys them later.
  for (VulkanRingState::Page& page : state->pages) {
    if (device->CreateBuffer(VulkanRingState::kPageSize, usage, properties, &page.buffer, &page.memory) != VK_SUCCESS) {
      LogPrintf(0, "[%s::%s] A page of the ring could not be made.", owner, owner);
      return;
    }
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkResult result = vkCreateFence(device->GetDevice(), &fence, nullptr, &page.fence);
    if (result != VK_SUCCESS) {
      page.fence = VK_NULL_HANDLE;
      ReportVkResult(result, __FILE__, __LINE__);
      return;
    }
    // The mapping is kept until Release, so handing out a staging range is only an addition to
    // this address.
    if (mapped) {
      void* address = nullptr;
      result = vkMapMemory(device->GetDevice(), page.memory, 0, VulkanRingState::kPageSize, 0, &address);
      if (result != VK_SUCCESS) {
        ReportVkFailure("vkMapMemory", result);
        return;
      }
      page.mapped = static_cast<uint8_t*>(address);
    }
  }
  // Reached only when every page is complete, so no range is ever taken from a half-built ring.
  state->ready = true;
}

}  // namespace

bool VulkanRingState::AllocateOnNextPage(uint64_t size, VkBuffer* buffer, uint32_t* offset, const char* owner) {
  *buffer = VK_NULL_HANDLE;
  *offset = 0;
  if (!ready) {
    LogPrintf(0, "[%s::Allocate] The ring has no pages.", owner);
    return false;
  }
  // Sizes go up to the next multiple of 16, which keeps every offset 16-byte aligned: 20 bytes
  // become (20 + 15) & ~15 = 32.
  const uint64_t rounded = (size + 15) & ~uint64_t{15};
  if (size == 0 || rounded > kPageSize) {
    LogPrintf(0, "[%s::Allocate] A range of %llu bytes does not fit a page of the ring.", owner,
              static_cast<unsigned long long>(size));
    return false;
  }
  // The inline Allocate also comes here for a zero size or an unready ring, both refused above.
  // With 0xFFFF0 bytes used, a 32-byte range would end at 0x100010, past the 0x100000 page, so the
  // next page is taken and the tail stays unused.
  if (current_offset + rounded > kPageSize) {
    const uint32_t next = (current_page + 1) % kPageCount;
    if (!wrapped && next == 0) wrapped = true;
    // The current page's fence signals once every piece of work queued so far, which may read the page,
    // is done.
    const VkDevice vk_device = device->GetDevice();
    // A fence covers only work submitted before it, so the recorded commands have to go to the
    // queue ahead of the empty submission that carries the fence.
    device->GetCommandBufferManager()->SubmitCommandBuffer(false);
    const VkResult submitted = CallQueueSubmit(device->GetGraphicsQueue(), 0, nullptr, pages[current_page].fence);
    if (submitted == VK_SUCCESS) {
      pages[current_page].fence_pending = true;
    } else {
      // Without the fence the page's end of use is unknown: the queue is waited for instead.
      ReportVkResult(submitted, __FILE__, __LINE__);
      CallQueueWaitIdle(device->GetGraphicsQueue());
    }
    Page& entered = pages[next];
    // No wait is needed when the fence was never submitted, or when its submission failed and the
    // queue was drained instead.
    if (wrapped && entered.fence_pending) {
      ++fence_waits;
      VkResult result = CallWaitForFences(vk_device, 1, &entered.fence, kOneSecond);
      if (result == VK_TIMEOUT) {
        // The GPU may still read the page: it is entered only once its work is done.
        ++long_waits;
        LogPrintf(0, "[%s::Allocate] Page %u is still in use after a second; waiting for it.", owner, next);
        result = CallWaitForFences(vk_device, 1, &entered.fence, UINT64_MAX);
      }
      if (result != VK_SUCCESS) {
        ReportVkResult(result, __FILE__, __LINE__);
        CallQueueWaitIdle(device->GetGraphicsQueue());
      }
      // A fence must be unsignalled before it is submitted again, which happens when this page is
      // left.
      vkResetFences(vk_device, 1, &entered.fence);
      entered.fence_pending = false;
    }
    current_offset = 0;
    current_page = next;
  }
  *buffer = pages[current_page].buffer;
  *offset = current_offset;
  current_offset += static_cast<uint32_t>(rounded);
  return true;
}

// Buffers and fences may not be destroyed while the GPU uses them, so the idle wait comes first.
// The checks on the mapping and the fence let a partly built ring pass through too.
void VulkanRingState::Release(bool mapped) {
  if (!device || device->GetDevice() == VK_NULL_HANDLE) return;
  const VkDevice vk_device = device->GetDevice();
  // Work queued since the last page change has no fence of its own.
  device->WaitIdle();
  for (Page& page : pages) {
    if (mapped && page.mapped) vkUnmapMemory(vk_device, page.memory);
    device->DestroyBuffer(page.buffer, page.memory);
    if (page.fence != VK_NULL_HANDLE) vkDestroyFence(vk_device, page.fence, nullptr);
    page = Page{};
  }
}

CPUResourceManagerVk::CPUResourceManagerVk(GpuDeviceVulkan* device, VkBufferUsageFlags usage) {
  state_.device = device;
  // Host-coherent memory makes CPU writes visible to the device without explicit flushes of the
  // mapped ranges.
  BuildPages(&state_, usage,
             VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, true, "CPUResourceManagerVk");
}

CPUResourceManagerVk::~CPUResourceManagerVk() { state_.Release(true); }

GPUResourceManagerVk::GPUResourceManagerVk(GpuDeviceVulkan* device, VkBufferUsageFlags usage) {
  state_.device = device;
  BuildPages(&state_, usage, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, false, "GPUResourceManagerVk");
}

GPUResourceManagerVk::~GPUResourceManagerVk() { state_.Release(false); }

bool GPUResourceManagerVk::Allocate(VkBuffer* buffer, uint32_t* offset, uint64_t size) {
  return state_.Allocate(size, buffer, offset, "GPUResourceManagerVk");
}

}  // namespace qel
