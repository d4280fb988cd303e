#pragma once
// The two rings through which a Vulkan pass moves its per-draw data: CPUResourceManagerVk hands out ranges
// of mapped, host-visible staging pages, GPUResourceManagerVk ranges of device-local pages of the pass's
// usage. Ranges run front to back in a page; a full page hands over to the next, and a page is entered
// again only once the fence submitted behind its last use has signalled, so nothing the GPU may still
// read is overwritten.
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace qel {

class GpuDeviceVulkan;

struct VulkanRingState {
  static constexpr uint32_t kPageCount = 3;
  static constexpr VkDeviceSize kPageSize = 0x100000;

  struct Page {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    uint8_t* mapped = nullptr;   // staging pages only
    bool fence_pending = false;  // submitted behind the page's last use, not yet waited for
  };

  GpuDeviceVulkan* device = nullptr;
  std::array<Page, kPageCount> pages{};
  uint32_t current_page = 0;
  uint32_t current_offset = 0;
  bool wrapped = false;
  bool ready = false;  // every page exists
  // How often a page change waited for a page's fence, and how often that took longer than a second.
  uint32_t fence_waits = 0;
  uint32_t long_waits = 0;

  // The range of at least size bytes; false (logged) for a size beyond a page or a ring without pages.
  // Inline while the range fits the current page: a pass takes a range for every draw.
  bool Allocate(uint64_t size, VkBuffer* buffer, uint32_t* offset, const char* owner) {
    const uint64_t rounded = (size + 15) & ~uint64_t{15};
    if (!ready || size == 0 || current_offset + rounded > kPageSize)
      return AllocateOnNextPage(size, buffer, offset, owner);
    *buffer = pages[current_page].buffer;
    *offset = current_offset;
    current_offset += static_cast<uint32_t>(rounded);
    return true;
  }
  // The same when the range does not fit the current page (or cannot be had at all).
  bool AllocateOnNextPage(uint64_t size, VkBuffer* buffer, uint32_t* offset, const char* owner);
  void Release(bool mapped);
};

class CPUResourceManagerVk {
 public:
  // usage: the pages' buffer usage; a pass may read its ranges in place (as vertex or uniform buffers).
  explicit CPUResourceManagerVk(GpuDeviceVulkan* device, VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  virtual ~CPUResourceManagerVk();
  CPUResourceManagerVk(const CPUResourceManagerVk&) = delete;
  CPUResourceManagerVk& operator=(const CPUResourceManagerVk&) = delete;

  // The CPU address of the range (also through *address), its buffer and its offset there; null (and the
  // outputs null and 0) when the ring cannot give one.
  void* Allocate(VkBuffer* buffer, void** address, uint32_t* offset, uint64_t size) {
    void* range = state_.Allocate(size, buffer, offset, "CPUResourceManagerVk")
                      ? state_.pages[state_.current_page].mapped + *offset
                      : nullptr;
    if (address) *address = range;
    return range;
  }
  const VulkanRingState& GetState() const { return state_; }

 private:
  VulkanRingState state_;
};

class GPUResourceManagerVk {
 public:
  // usage: the pages' buffer usage (vertex or uniform buffer, with transfer destination).
  GPUResourceManagerVk(GpuDeviceVulkan* device, VkBufferUsageFlags usage);
  virtual ~GPUResourceManagerVk();
  GPUResourceManagerVk(const GPUResourceManagerVk&) = delete;
  GPUResourceManagerVk& operator=(const GPUResourceManagerVk&) = delete;

  // False (the outputs null and 0) when the ring cannot give a range.
  bool Allocate(VkBuffer* buffer, uint32_t* offset, uint64_t size);
  const VulkanRingState& GetState() const { return state_; }

 private:
  VulkanRingState state_;
};

}  // namespace qel
