/*
 * Builds Direct3D 12 descriptor heaps, committed resources and fences on Vulkan objects. A
 * resource starts as a bare description; Init then creates its buffer or image, binds memory to
 * it, and gives a buffer its GPU address or moves an image into the layout of its initial state.
 * Map and Unmap share one lasting mapping that ends only in the destructor. A fence is a timeline
 * semaphore whose counter is the fence's value; waits that carry an event go to the device's
 * waiters, and waits without one block the caller.
 */
#include "QelPlatform/D3D12/D3D12Objects.h"
#include "QelPlatform/D3D12/D3D12States.h"
#include "QelPlatform/Event.h"

namespace qel::platform::d3d12 {

ImageView::~ImageView() {
  if (view) vkDestroyImageView(device, view, nullptr);
}

// A gpu_base of zero marks a heap that is not shader-visible, which
// GetGPUDescriptorHandleForHeapStart tests for.
DescriptorHeap::DescriptorHeap(Device* device, const D3D12_DESCRIPTOR_HEAP_DESC& desc, uint64_t gpu_base)
    : DescriptorHeapStubs(device), desc_(desc), slots_(desc.NumDescriptors), gpu_base_(gpu_base) {}

DescriptorHeap::~DescriptorHeap() {
  device_->Forget(this);
  for (Descriptor& slot : slots_) Clear(slot);
}

void DescriptorHeap::Clear(Descriptor& slot) {
  // Only the sampler is destroyed by hand. The assignment below resets the rest of the slot along
  // with the handle, so that clearing a slot again does not destroy the same sampler twice.
  if (slot.sampler) vkDestroySampler(device_->vk(), slot.sampler, nullptr);
  slot = {};
}

D3D12_CPU_DESCRIPTOR_HANDLE DescriptorHeap::GetCPUDescriptorHandleForHeapStart() { return {cpu_base()}; }

D3D12_GPU_DESCRIPTOR_HANDLE DescriptorHeap::GetGPUDescriptorHandleForHeapStart() {
  // The error is only logged: the caller still gets a handle, whose value is zero.
  if (!gpu_base_) LogPlatformError("[ID3D12DescriptorHeap::GetGPUDescriptorHandleForHeapStart] the heap is not shader-visible");
  return {gpu_base_};
}

Resource::Resource(Device* device, const D3D12_RESOURCE_DESC& desc, D3D12_HEAP_TYPE heap, D3D12_RESOURCE_STATES state)
    : ResourceStubs(device), desc_(desc), heap_(heap), initial_state_(state) {}

// Goes from the users of the memory to the memory itself, which is freed last. Each member is
// tested because a resource has either a buffer or an image, and because Init may have returned
// early and left the later members unset.
Resource::~Resource() {
  VkDevice vk = device_->vk();
  if (address_) device_->UnmapAddress(address_);
  if (mapped_) vkUnmapMemory(vk, memory_);
  if (buffer_) vkDestroyBuffer(vk, buffer_, nullptr);
  if (image_) vkDestroyImage(vk, image_, nullptr);
  if (memory_) vkFreeMemory(vk, memory_, nullptr);
}

// On failure the objects made so far stay in their members, and the destructor frees them. The
// caller must therefore still destroy a resource whose Init failed.
HRESULT Resource::Init(const FormatInfo* format) {
  const char* method = "ID3D12Device::CreateCommittedResource";
  format_ = format;
  VkDevice vk = device_->vk();
  VkMemoryRequirements requirements{};
  if (is_buffer()) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = desc_.Width;
    // Direct3D 12 does not say at creation whether a buffer will hold vertices, indices, constants
    // or shader data, while Vulkan fixes the usage here, so all of these uses are asked for at
    // once.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT |
                 VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    if (vkCreateBuffer(vk, &info, nullptr, &buffer_) != VK_SUCCESS) {
      LogPlatformError("[%s] vkCreateBuffer failed", method);
      return E_OUTOFMEMORY;
    }
    vkGetBufferMemoryRequirements(vk, buffer_, &requirements);
  } else {
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    const bool is_3d = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    info.imageType = desc_.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ? VK_IMAGE_TYPE_1D
                     : is_3d                                               ? VK_IMAGE_TYPE_3D
                                                                           : VK_IMAGE_TYPE_2D;
    info.format = format->vk;
    // DepthOrArraySize is a depth only for 3D textures. A value of 6 gives a 3D texture depth 6,
    // but a 2D texture depth 1, with its slices counted by arrayLayers instead.
    info.extent = {static_cast<uint32_t>(desc_.Width), desc_.Height, is_3d ? desc_.DepthOrArraySize : 1u};
    info.mipLevels = desc_.MipLevels;
    info.arrayLayers = layers();
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // Any square 2D texture of six layers or more may be viewed as a cube.
    if (info.imageType == VK_IMAGE_TYPE_2D && desc_.Width == desc_.Height && info.arrayLayers >= 6) {
      info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    }
    // A typeless texture is viewed through its family's typed formats (sRGB and linear alike).
    if (IsTypeless(*format)) info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
    // Without this flag Vulkan does not allow slices of a 3D image to be viewed as 2D layers,
    // which is how they are bound as render targets.
    if (is_3d && (desc_.Flags & D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET)) {
      info.flags |= VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    }
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    const VkResult result = vkCreateImage(vk, &info, nullptr, &image_);
    if (result != VK_SUCCESS) {
      LogPlatformError("[%s] vkCreateImage failed: %d", method, result);
      return E_OUTOFMEMORY;
    }
    vkGetImageMemoryRequirements(vk, image_, &requirements);
  }
  // Upload and read-back memory must be coherent as well as host-visible, since Unmap does no
  // flush. Read-back memory is preferably cached too, because CPU reads from uncached memory are
  // slow, but a missing cached type is no failure.
  VkMemoryPropertyFlags required = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, preferred = 0;
  if (heap_ == D3D12_HEAP_TYPE_UPLOAD) {
    required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  } else if (heap_ == D3D12_HEAP_TYPE_READBACK) {
    required = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    preferred = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
  }
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = requirements.size;
  allocate.memoryTypeIndex = device_->FindMemoryType(requirements.memoryTypeBits, required, required | preferred);
  // UINT32_MAX stands for no fitting memory type and must be caught before the allocation uses it
  // as an index.
  if (allocate.memoryTypeIndex == UINT32_MAX || vkAllocateMemory(vk, &allocate, nullptr, &memory_) != VK_SUCCESS) {
    LogPlatformError("[%s] no memory for %llu bytes", method, static_cast<unsigned long long>(requirements.size));
    return E_OUTOFMEMORY;
  }
  if (is_buffer()) {
    vkBindBufferMemory(vk, buffer_, memory_, 0);
    // The address range can be made only for a buffer, where Width is the size in bytes.
    address_ = device_->MapAddress(this, desc_.Width);
    return S_OK;
  }
  vkBindImageMemory(vk, image_, memory_, 0);
  const VkImageLayout layout = LayoutOf(initial_state_, desc_.Flags);
  // Records one layout for each subresource. It has to be the same layout the barrier below moves
  // the image to, or later transitions would start from a wrong old layout.
  layouts_.assign(subresource_count(), layout);
  // The image leaves the undefined layout now, so that a first copy or clear finds its contents defined.
  const bool done = device_->RunNow([&](VkCommandBuffer commands) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = layout;
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image_;
    // The remaining-levels and remaining-layers constants cover the whole image, in step with
    // layouts_, which was filled for all subresources.
    barrier.subresourceRange = {format_->aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &barrier);
  });
  return done ? S_OK : E_FAIL;
}

HRESULT Resource::Map(UINT subresource, const D3D12_RANGE*, void** data) {
  if (heap_ == D3D12_HEAP_TYPE_DEFAULT || subresource != 0 || !is_buffer()) {
    LogPlatformError("[ID3D12Resource::Map] only buffers of the upload and read-back heaps map (subresource %u)",
                     subresource);
    return E_INVALIDARG;
  }
  // Only the first Map reaches Vulkan, which forbids mapping memory that is already mapped. Later
  // calls hand out the same pointer.
  if (!mapped_ && vkMapMemory(device_->vk(), memory_, 0, VK_WHOLE_SIZE, 0, &mapped_) != VK_SUCCESS) {
    LogPlatformError("[ID3D12Resource::Map] vkMapMemory failed");
    // A failed call must leave no pointer behind, or the next Map would take it for a live mapping
    // and the destructor would unmap it.
    mapped_ = nullptr;
    return E_OUTOFMEMORY;
  }
  // Counted even when data is null, so such a call needs its own Unmap too.
  ++map_count_;
  if (data) *data = mapped_;
  return S_OK;
}

void Resource::Unmap(UINT subresource, const D3D12_RANGE*) {
  if (subresource != 0 || map_count_ == 0) {
    LogPlatformError("[ID3D12Resource::Unmap] subresource %u is not mapped", subresource);
    return;
  }
  // The memory stays mapped: mapping again is then free, and coherent memory needs no flush.
  --map_count_;
}

HRESULT Resource::GetHeapProperties(D3D12_HEAP_PROPERTIES* properties, D3D12_HEAP_FLAGS* flags) {
  if (properties) *properties = {heap_, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  if (flags) *flags = D3D12_HEAP_FLAG_NONE;
  return S_OK;
}

Fence::~Fence() {
  // SetEventOnCompletion hands this semaphore to the device's waiters, so they have to be dropped
  // before the handle is destroyed.
  device_->ForgetWaiters(semaphore_);
  vkDestroySemaphore(device_->vk(), semaphore_, nullptr);
}

UINT64 Fence::GetCompletedValue() {
  // Stays zero if the query fails, so a failure reads as a fence that has not moved.
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(device_->vk(), semaphore_, &value);
  return value;
}

HRESULT Fence::SetEventOnCompletion(UINT64 value, HANDLE event) {
  // A value already reached needs no waiter: with the counter at 5, a request for 3 or 5 sets the
  // event here and returns.
  if (GetCompletedValue() >= value) {
    if (event) SetEvent(static_cast<Handle>(event));
    return S_OK;
  }
  // Placed after the early return, so that only requests which really have to wait are counted.
  Count(Counted::kHostWait);
  if (!event) {
    // No event: the call itself waits.
    VkSemaphoreWaitInfo wait{};
    wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
    wait.semaphoreCount = 1;
    wait.pSemaphores = &semaphore_;
    wait.pValues = &value;
    // Blocks the calling thread without a time limit until the counter reaches the value.
    return vkWaitSemaphores(device_->vk(), &wait, UINT64_MAX) == VK_SUCCESS ? S_OK : E_FAIL;
  }
  device_->AddWaiter({semaphore_, value, event});
  return S_OK;
}

HRESULT Fence::Signal(UINT64 value) {
  // An equal value is refused as well, since Vulkan demands a strictly greater one: at 5,
  // Signal(5) fails and Signal(6) passes.
  if (value <= GetCompletedValue()) {
    // A timeline only moves forward.
    LogPlatformError("[ID3D12Fence::Signal] %llu is not above the fence's value", static_cast<unsigned long long>(value));
    return E_INVALIDARG;
  }
  VkSemaphoreSignalInfo signal{};
  signal.sType = VK_STRUCTURE_TYPE_SEMAPHORE_SIGNAL_INFO;
  signal.semaphore = semaphore_;
  signal.value = value;
  const bool signalled = vkSignalSemaphore(device_->vk(), &signal) == VK_SUCCESS;
  // Comes after the signal, so that the device finds the new counter value if it looks at the
  // semaphore.
  device_->NoteFenceMoved();
  return signalled ? S_OK : E_FAIL;
}

}  // namespace qel::platform::d3d12
