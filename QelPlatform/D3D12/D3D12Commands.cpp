/*
 * Records Direct3D 12 command lists into Vulkan command buffers and hands them to the queue. An
 * allocator lends a list one command buffer for each recording and takes them back in its own
 * Reset, which is refused until the device reports its last submission done. A list goes from
 * recording to closed, or through a failed state that Close reports. Texture transitions are held
 * back as layout changes and written in one batch by Settle, which copies, clears and Close run
 * before their own commands. The queue passes closed lists to the device's Submit and gives the
 * submission number back to their allocators.
 */
#include <algorithm>

#include "QelPlatform/D3D12/D3D12Objects.h"
#include "QelPlatform/D3D12/D3D12States.h"

namespace qel::platform::d3d12 {

namespace {

// Every barrier orders all earlier work before all later work: simple, and cheap on the devices the
// layer runs on.
void FullBarrier(VkCommandBuffer commands) {
  // The source side names writes alone: a read leaves nothing to make visible, and the execution
  // dependency between the stages is enough to keep a later write behind an earlier read.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  Count(Counted::kBarrier);
  vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1,
                       &barrier, 0, nullptr, 0, nullptr);
}

}  // namespace

// Destroying the command pool frees the command buffers allocated from it, so buffers_ needs no
// loop. Descriptor sets go with their pools in the same way.
CommandAllocator::~CommandAllocator() {
  VkDevice vk = device_->vk();
  vkDestroyCommandPool(vk, pool_, nullptr);
  for (VkDescriptorPool pool : set_pools_) vkDestroyDescriptorPool(vk, pool, nullptr);
  for (const Chunk& chunk : chunks_) {
    vkDestroyBuffer(vk, chunk.buffer, nullptr);
    vkFreeMemory(vk, chunk.memory, nullptr);
  }
}

// Both refusals protect memory that is still in use: the first while a list is open on the
// allocator, the second while the GPU may still read the commands. submission_ is the number
// ExecuteCommandLists stored last. With submission_ at 12 and 11 completed the reset fails, and
// once 12 completes it goes through.
HRESULT CommandAllocator::Reset() {
  if (recording) {
    LogPlatformError("[ID3D12CommandAllocator::Reset] a command list still records into the allocator");
    return E_FAIL;
  }
  if (device_->CompletedSubmission() < submission_) {
    LogPlatformError("[ID3D12CommandAllocator::Reset] the allocator's commands are still running");
    return E_FAIL;
  }
  // Nothing is freed here, only rewound. Resetting the pool returns its command buffers to their
  // initial state, so setting used_ to 0 lets Take hand them out again, and the descriptor pools
  // and chunks are refilled from the start. kept_ can be dropped because the check above showed
  // that no submitted command still uses those objects.
  vkResetCommandPool(device_->vk(), pool_, 0);
  for (VkDescriptorPool pool : set_pools_) vkResetDescriptorPool(device_->vk(), pool, 0);
  set_pool_ = 0;
  chunk_ = 0;
  chunk_used_ = 0;
  used_ = 0;
  kept_.clear();
  return S_OK;
}

// Hands out the next command buffer, allocating one when the earlier ones are used up. With two
// buffers and used_ at 2 a third is made; after a Reset the same three are served again. used_
// moves on success alone, so a failed allocation changes nothing. A list reset twice on one
// allocator gets two different buffers, which keeps the first recording intact for submission.
VkCommandBuffer CommandAllocator::Take() {
  if (used_ == buffers_.size()) {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = pool_;
    info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (vkAllocateCommandBuffers(device_->vk(), &info, &buffer) != VK_SUCCESS) return VK_NULL_HANDLE;
    buffers_.push_back(buffer);
  }
  return buffers_[used_++];
}

// A list destroyed while open, failed or not, must give up its claim on the allocator, or no later
// list could record into it. A closed list leaves the flag alone, because another list may have
// taken the allocator since.
CommandList::~CommandList() {
  for (const HeldTransition& held : held_) held.resource->Release();
  if (allocator_) {
    if (state_ != State::kClosed) allocator_->recording = false;
    allocator_->Release();
  }
}

// Shared by Reset and by the device's CreateCommandList. The checks that can fail come before any
// member changes, so a failed Begin leaves the list in its former state with its former allocator.
HRESULT CommandList::Begin(CommandAllocator* allocator) {
  if (allocator->recording) {
    LogPlatformError("[ID3D12GraphicsCommandList::Reset] another list records into the allocator");
    return E_INVALIDARG;
  }
  VkCommandBuffer buffer = allocator->Take();
  if (!buffer) {
    LogPlatformError("[ID3D12GraphicsCommandList::Reset] no command buffer");
    return E_OUTOFMEMORY;
  }
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(buffer, &begin);
  // Buffers decay to the common state between submissions: earlier work is finished before this
  // list's commands touch anything.
  FullBarrier(buffer);
  // The new reference is taken before the old one is dropped. A list is often reset onto the
  // allocator it already holds, and the other order could bring that allocator's count to zero in
  // between.
  allocator->AddRef();
  if (allocator_) allocator_->Release();
  allocator_ = allocator;
  allocator_->recording = true;
  buffer_ = buffer;
  // A reset list starts from no state at all.
  graphics_ = {};
  compute_ = {};
  pipeline_ = nullptr;
  bound_pipelines_[0] = bound_pipelines_[1] = VK_NULL_HANDLE;
  set_ = {};
  topology_ = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
  viewports_.clear();
  scissors_.clear();
  for (VertexBuffer& vertex_buffer : vertex_buffers_) vertex_buffer = {};
  index_buffer_ = {};
  targets_.clear();
  depth_target_ = {};
  // Close settles the held transitions, so this list is normally empty here. Releasing what is
  // left keeps the references balanced.
  for (const HeldTransition& held : held_) held.resource->Release();
  held_.clear();
  rendering_ = false;
  state_ = State::kRecording;
  return S_OK;
}

// Vulkan forbids copies and a nested vkCmdBeginRendering inside a rendering instance, so one that
// is open has to end before such commands. With none open the call does nothing, so callers need
// not check.
void CommandList::EndRendering() {
  if (!rendering_) return;
  vkCmdEndRendering(buffer_);
  rendering_ = false;
}

// Writes the held transitions as a single pipeline barrier. It must run before a command that
// touches a texture outside the current rendering instance: resource->layout() already gives the
// new layout, while the command buffer still has the image in the old one until this barrier is
// recorded.
void CommandList::Settle() {
  EndRendering();
  if (held_.empty()) return;
  std::vector<VkImageMemoryBarrier>& barriers = settle_barriers_;
  barriers.clear();
  for (const HeldTransition& held : held_) {
    Resource* resource = held.resource;
    const uint32_t mips = resource->desc().MipLevels;
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    // The old layout is the one the command buffer last put the image in, the new one is whatever
    // the tracking says now. A texture moved from layout A to B and then to C since the last
    // settle gets one barrier from A to C.
    barrier.oldLayout = held.recorded;
    barrier.newLayout = resource->layout(held.subresource);
    barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = resource->image();
    // Subresources are numbered mip first, then layer. With 5 mips, subresource 7 is mip 7 % 5 = 2
    // of layer 7 / 5 = 1.
    barrier.subresourceRange = {resource->format()->aspect, held.subresource % mips, 1, held.subresource / mips, 1};
    barriers.push_back(barrier);
  }
  Count(Counted::kBarrier);
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr,
                       0, nullptr, static_cast<uint32_t>(barriers.size()), barriers.data());
  // The references taken in Hold last until the barrier is recorded. From here on the list no
  // longer keeps these resources alive.
  for (const HeldTransition& held : held_) held.resource->Release();
  held_.clear();
}

// The initial pipeline is set after Begin, because Begin clears the bound pipeline and
// SetPipelineState needs an open list. If Begin fails, the list stays closed and can be reset
// again with another allocator.
HRESULT CommandList::Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* state) {
  if (state_ != State::kClosed) {
    LogPlatformError("[ID3D12GraphicsCommandList::Reset] the list is still open");
    return E_FAIL;
  }
  if (!allocator) {
    LogPlatformError("[ID3D12GraphicsCommandList::Reset] no allocator");
    return E_INVALIDARG;
  }
  const HRESULT result = Begin(static_cast<CommandAllocator*>(allocator));
  if (SUCCEEDED(result) && state) SetPipelineState(state);
  return result;
}

// Held transitions are settled even when the list has failed, so that the references are released.
// The allocator is free for another list as soon as this returns, although its own Reset must
// still wait for the submission.
HRESULT CommandList::Close() {
  if (state_ == State::kClosed) {
    LogPlatformError("[ID3D12GraphicsCommandList::Close] the list is already closed");
    return E_FAIL;
  }
  Settle();
  // Host reads of read-back buffers see what the list wrote once its fence completes.
  VkMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
  barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  Count(Counted::kBarrier);
  vkCmdPipelineBarrier(buffer_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                       nullptr, 0, nullptr);
  vkEndCommandBuffer(buffer_);
  allocator_->recording = false;
  // The failure is read before the state is overwritten. A failed list also ends up closed, so the
  // caller gets the error once and can then call Reset to start over.
  const bool failed = state_ == State::kFailed;
  state_ = State::kClosed;
  if (failed) {
    LogPlatformError("[ID3D12GraphicsCommandList::Close] a recorded command was invalid");
    return E_INVALIDARG;
  }
  return S_OK;
}

// The gate that recording methods pass first. It is true in the recording state alone. On a closed
// list Fail logs the misuse, but the state stays closed.
bool CommandList::Recording(const char* method) {
  // After a failed command the list is void already: what follows is dropped without a word.
  if (state_ == State::kClosed) Fail(method, "the list is closed");
  return state_ == State::kRecording;
}

// A void method cannot return an error, so the failure is kept in state_ until Close returns it.
// Moving to failed just from recording keeps a closed list closed, so it can still be reset.
void CommandList::Fail(const char* method, const char* why) {
  LogPlatformError("[ID3D12GraphicsCommandList::%s] %s", method, why);
  if (state_ == State::kRecording) state_ = State::kFailed;
}

// Texture transitions are not recorded here but handed to Hold. Buffers have no layout, so their
// transitions become a memory barrier, as UAV and aliasing barriers do. StateBefore is not read:
// the old layout comes from the tracking in the resource.
void CommandList::ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) {
  if (!Recording("ResourceBarrier")) return;
  bool memory = false;
  for (UINT i = 0; i < count; ++i) {
    const D3D12_RESOURCE_BARRIER& barrier = barriers[i];
    if (barrier.Type != D3D12_RESOURCE_BARRIER_TYPE_TRANSITION) {
      memory = true;  // UAV and aliasing barriers: a full barrier
      continue;
    }
    auto* resource = static_cast<Resource*>(barrier.Transition.pResource);
    // Leaving in the middle of the array keeps the transitions held so far. They are still written
    // and released by the Settle in Close.
    if (!resource) return Fail("ResourceBarrier", "a transition without a resource");
    if (resource->is_buffer()) {
      memory = true;
      continue;
    }
    const D3D12_RESOURCE_FLAGS flags = resource->desc().Flags;
    const VkImageLayout to = LayoutOf(barrier.Transition.StateAfter, flags);
    const UINT sub = barrier.Transition.Subresource;
    const uint32_t total = resource->subresource_count();
    if (sub != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES && sub >= total) {
      return Fail("ResourceBarrier", "subresource index past the resource");
    }
    // With the all-subresources value each one is held by itself, since they may start from
    // different layouts. Otherwise the loop passes over the ones that do not match.
    for (uint32_t s = 0; s < total; ++s) {
      if (sub != D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES && s != sub) continue;
      Hold(resource, s, to);
    }
  }
  // Settle comes first because it ends an open rendering instance, where this barrier may not be
  // recorded. However many entries asked for a memory barrier, one is written.
  if (memory) Settle();
  if (memory) FullBarrier(buffer_);
}

// Tracks a layout change ahead of its barrier. The resource's layout is updated at once, so code
// that asks for it while recording later commands sees the layout the image will have by then.
void CommandList::Hold(Resource* resource, uint32_t subresource, VkImageLayout to) {
  // Kept even when it moves nothing: the barrier recorded at the next settle still orders the work.
  auto held = std::find_if(held_.begin(), held_.end(), [&](const HeldTransition& h) {
    return h.resource == resource && h.subresource == subresource;
  });
  // Just the first change since the last settle stores the layout, for that is the one the command
  // buffer knows. Later changes of the same subresource find this entry and move the tracked
  // layout alone. One reference is held per entry.
  if (held == held_.end()) {
    resource->AddRef();
    held_.push_back({resource, subresource, resource->layout(subresource)});
  }
  resource->set_layout(subresource, to);
}

void CommandList::CopyBufferRegion(ID3D12Resource* dst, UINT64 dst_offset, ID3D12Resource* src, UINT64 src_offset,
                                   UINT64 bytes) {
  if (!Recording("CopyBufferRegion")) return;
  Settle();
  auto* to = static_cast<Resource*>(dst);
  auto* from = static_cast<Resource*>(src);
  // The offset is checked first and the size is compared with what remains, so the sums cannot
  // wrap. In a buffer of 100 bytes, offset 90 leaves 10, and a copy of 20 is refused. A copy of
  // zero bytes counts as a failure too, since Vulkan does not allow it.
  if (!to || !from || !to->is_buffer() || !from->is_buffer() || bytes == 0 ||
      dst_offset > to->desc().Width || bytes > to->desc().Width - dst_offset ||
      src_offset > from->desc().Width || bytes > from->desc().Width - src_offset) {
    return Fail("CopyBufferRegion", "the region lies outside a buffer");
  }
  const VkBufferCopy region{src_offset, dst_offset, bytes};
  Count(Counted::kCopy);
  vkCmdCopyBuffer(buffer_, from->buffer(), to->buffer(), 1, &region);
}

// Two buffers of equal size become one CopyBufferRegion, which does its own check for an open
// list. Textures must agree in shape, mips, texel block and aspect, but their formats may differ,
// as Vulkan copies between formats with blocks of the same size.
void CommandList::CopyResource(ID3D12Resource* dst, ID3D12Resource* src) {
  auto* to = static_cast<Resource*>(dst);
  auto* from = static_cast<Resource*>(src);
  if (to && from && to->is_buffer() && from->is_buffer()) {
    if (to->desc().Width != from->desc().Width) return Fail("CopyResource", "buffers of different sizes");
    return CopyBufferRegion(dst, 0, src, 0, to->desc().Width);
  }
  if (!Recording("CopyResource")) return;
  Settle();
  if (!to || !from || to->is_buffer() || from->is_buffer()) return Fail("CopyResource", "a buffer and a texture");
  const D3D12_RESOURCE_DESC& a = to->desc();
  const D3D12_RESOURCE_DESC& b = from->desc();
  if (a.Dimension != b.Dimension || a.Width != b.Width || a.Height != b.Height || a.DepthOrArraySize != b.DepthOrArraySize ||
      a.MipLevels != b.MipLevels || to->format()->block_bytes != from->format()->block_bytes ||
      to->format()->block_size != from->format()->block_size || to->format()->aspect != from->format()->aspect) {
    return Fail("CopyResource", "textures of different shapes or formats");
  }
  // Every subresource in its own region: each may be in a layout of its own.
  const VkImageAspectFlags aspect = (to->format()->aspect & VK_IMAGE_ASPECT_DEPTH_BIT)
                                        ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT}
                                        : to->format()->aspect;
  const bool is_3d = a.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  for (uint32_t sub = 0; sub < to->subresource_count(); ++sub) {
    // Sizes halve per mip and stop at 1. Depth halves for 3D textures alone: 8 slices become 2 at
    // mip 2, while an array keeps its layers and is walked one layer per region.
    const uint32_t mip = sub % a.MipLevels, layer = sub / a.MipLevels;
    VkImageCopy region{};
    region.srcSubresource = region.dstSubresource = {aspect, mip, layer, 1};
    region.extent = {std::max<uint32_t>(static_cast<uint32_t>(a.Width >> mip), 1), std::max<uint32_t>(a.Height >> mip, 1),
                     is_3d ? std::max<uint32_t>(a.DepthOrArraySize >> mip, 1) : 1};
    Count(Counted::kCopy);
    vkCmdCopyImage(buffer_, from->image(), from->layout(sub), to->image(), to->layout(sub), 1, &region);
  }
}

// Two paths follow the shared checks: texture to texture, and between a texture and a buffer laid
// out as a footprint. image, sub and the sizes taken from them describe the texture; when both
// sides are textures they describe the destination.
void CommandList::CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT x, UINT y, UINT z,
                                    const D3D12_TEXTURE_COPY_LOCATION* src, const D3D12_BOX* box) {
  const char* method = "CopyTextureRegion";
  if (!Recording(method)) return;
  Settle();
  if (!dst || !src || !dst->pResource || !src->pResource) return Fail(method, "a location without a resource");
  // One side is a subresource of a texture, the other a texture or a placed footprint of a buffer.
  const bool to_image = dst->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  const bool from_image = src->Type == D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  if (!to_image && !from_image) return Fail(method, "a copy between two buffers");
  auto* image = static_cast<Resource*>(to_image ? dst->pResource : src->pResource);
  const uint32_t sub = to_image ? dst->SubresourceIndex : src->SubresourceIndex;
  if (image->is_buffer() || sub >= image->subresource_count()) return Fail(method, "no such subresource");
  const D3D12_RESOURCE_DESC& desc = image->desc();
  const uint32_t mips = desc.MipLevels;
  const uint32_t mip = sub % mips, layer = sub / mips;
  const bool is_3d = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  const uint32_t width = std::max<uint32_t>(static_cast<uint32_t>(desc.Width >> mip), 1);
  const uint32_t height = std::max<uint32_t>(desc.Height >> mip, 1);
  const uint32_t depth = is_3d ? std::max<uint32_t>(desc.DepthOrArraySize >> mip, 1) : 1;
  const FormatInfo* format = image->format();
  const uint32_t block = format->block_size;
  // Copies of a depth-stencil texture move its depth.
  const VkImageAspectFlags aspect =
      (format->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : format->aspect;
  const VkImageSubresourceLayers layers{aspect, mip, layer, 1};

  // The region: the box, or the whole source (subresource or footprint), in the source's own terms.
  uint32_t left = 0, top = 0, front = 0, right, bottom, back;
  if (from_image) {
    const D3D12_RESOURCE_DESC& source = static_cast<Resource*>(src->pResource)->desc();
    // In a copy between textures the source has not been checked yet and could be a buffer, so the
    // divisor is kept at 1 or more. The real check follows in that branch.
    const uint32_t source_mip = src->SubresourceIndex % std::max<uint32_t>(source.MipLevels, 1);
    right = std::max<uint32_t>(static_cast<uint32_t>(source.Width >> source_mip), 1);
    bottom = std::max<uint32_t>(source.Height >> source_mip, 1);
    back = source.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D
               ? std::max<uint32_t>(source.DepthOrArraySize >> source_mip, 1)
               : 1;
  } else {
    const D3D12_SUBRESOURCE_FOOTPRINT& footprint = src->PlacedFootprint.Footprint;
    right = footprint.Width, bottom = footprint.Height, back = footprint.Depth;
  }
  if (box) {
    // An empty or reversed box is refused here, so the subtractions that give w, h and d cannot go
    // below zero.
    if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back || box->right > right ||
        box->bottom > bottom || box->back > back) {
      return Fail(method, "the box lies outside the source");
    }
    left = box->left, top = box->top, front = box->front, right = box->right, bottom = box->bottom, back = box->back;
  }
  const uint32_t w = right - left, h = bottom - top, d = back - front;
  // Block-compressed levels are copied in whole blocks, which may reach past a small level's edge.
  const uint32_t block_width = (width + block - 1) / block * block, block_height = (height + block - 1) / block * block;

  if (to_image && from_image) {
    auto* source = static_cast<Resource*>(src->pResource);
    if (source->is_buffer() || src->SubresourceIndex >= source->subresource_count()) {
      return Fail(method, "no such source subresource");
    }
    const uint32_t smips = source->desc().MipLevels;
    const uint32_t smip = src->SubresourceIndex % smips;
    const uint32_t swidth = std::max<uint32_t>(static_cast<uint32_t>(source->desc().Width >> smip), 1);
    const uint32_t sheight = std::max<uint32_t>(source->desc().Height >> smip, 1);
    if (!box) right = swidth, bottom = sheight;
    // Adding in 64 bits keeps a huge x from wrapping to a small number and passing the check.
    if (right > swidth || bottom > sheight || x + uint64_t{right - left} > width || y + uint64_t{bottom - top} > height ||
        z + uint64_t{d} > depth) {
      return Fail(method, "the region lies outside a texture");
    }
    VkImageCopy region{};
    region.srcSubresource = {layers.aspectMask, smip, src->SubresourceIndex / smips, 1};
    region.srcOffset = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(front)};
    region.dstSubresource = layers;
    region.dstOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
    region.extent = {right - left, bottom - top, d};
    Count(Counted::kCopy);
    vkCmdCopyImage(buffer_, source->image(), source->layout(src->SubresourceIndex), image->image(), image->layout(sub),
                   1, &region);
    return;
  }

  const D3D12_TEXTURE_COPY_LOCATION& placed = to_image ? *src : *dst;
  auto* buffer = static_cast<Resource*>(placed.pResource);
  const D3D12_SUBRESOURCE_FOOTPRINT& footprint = placed.PlacedFootprint.Footprint;
  if (!buffer->is_buffer() || footprint.Format != desc.Format || footprint.RowPitch % D3D12_TEXTURE_DATA_PITCH_ALIGNMENT ||
      placed.PlacedFootprint.Offset % D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT) {
    return Fail(method, "the footprint does not match the texture or is misaligned");
  }
  // Where the texels sit in the buffer, in 64 bits, checked against its size.
  const uint64_t row_bytes = uint64_t{(footprint.Width + block - 1) / block} * format->block_bytes;
  // Rows are counted in blocks. For 4x4 blocks of 8 bytes, a footprint of 8x8 has 2 rows of 2
  // blocks, which is 16 bytes per row.
  const uint64_t rows = (footprint.Height + block - 1) / block;
  // The last row needs its own bytes, not a whole pitch. With 2 rows, a depth of 1 and a pitch of
  // 256, the data ends 256 + 16 = 272 bytes after the offset. A depth of zero would wrap this
  // product, but the condition below refuses it before the result is used.
  const uint64_t end = placed.PlacedFootprint.Offset + uint64_t{footprint.RowPitch} * (rows * footprint.Depth - 1) + row_bytes;
  if (footprint.RowPitch < row_bytes || footprint.Width == 0 || footprint.Height == 0 || footprint.Depth == 0 ||
      end > buffer->desc().Width) {
    return Fail(method, "the footprint lies outside the buffer");
  }
  VkBufferImageCopy region{};
  region.imageSubresource = layers;
  // Vulkan wants the row length in texels, not bytes. A pitch of 256 with blocks of 8 bytes and 4
  // texels gives 32 blocks, or 128 texels.
  region.bufferRowLength = footprint.RowPitch / format->block_bytes * block;
  region.bufferImageHeight = footprint.Height;
  if (to_image) {
    // The limit is the level rounded up to whole blocks. A level 2 texels wide with 4x4 blocks
    // counts as 4 here, so that a footprint of one whole block fits.
    if (x + uint64_t{w} > block_width || y + uint64_t{h} > block_height || z + uint64_t{d} > depth) {
      return Fail(method, "the region lies outside the texture");
    }
    // The box is applied on the buffer side: slices, then block rows, then blocks. With 4x4 blocks
    // of 8 bytes and a pitch of 256, left 8 and top 4 skip one row and two blocks, which is 272
    // bytes.
    region.bufferOffset = placed.PlacedFootprint.Offset + uint64_t{front} * footprint.RowPitch * rows +
                          uint64_t{top / block} * footprint.RowPitch + uint64_t{left / block} * format->block_bytes;
    region.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
    // The extent is cut back to the true edge of the level, because Vulkan accepts a partial block
    // just there. A 4x4 footprint copied to a 2x2 level gives an extent of 2x2.
    region.imageExtent = {std::min(w, width - x), std::min(h, height - y), d};
    Count(Counted::kCopy);
    vkCmdCopyBufferToImage(buffer_, buffer->buffer(), image->image(), image->layout(sub), 1, &region);
  } else {
    if (x + uint64_t{w} > footprint.Width || y + uint64_t{h} > footprint.Height || z + uint64_t{d} > footprint.Depth ||
        right > block_width || bottom > block_height || back > depth) {
      return Fail(method, "the region lies outside the footprint");
    }
    // In this direction the box picks texels of the image, and x, y and z say where they land in
    // the footprint. They therefore make up the buffer offset, in whole blocks.
    region.bufferOffset = placed.PlacedFootprint.Offset + uint64_t{z} * footprint.RowPitch * rows +
                          uint64_t{y / block} * footprint.RowPitch + uint64_t{x / block} * format->block_bytes;
    region.imageOffset = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(front)};
    region.imageExtent = {std::min(w, width - left), std::min(h, height - top), d};
    Count(Counted::kCopy);
    vkCmdCopyImageToBuffer(buffer_, image->image(), image->layout(sub), buffer->buffer(), 1, &region);
  }
}

// Clears inside a short rendering instance of its own, since vkCmdClearAttachments takes
// rectangles and clears outside a rendering instance do not. The caller has checked the descriptor
// and chosen the aspects.
void CommandList::Clear(const Descriptor& target, VkImageAspectFlags aspects, const VkClearValue& value,
                        UINT rect_count, const D3D12_RECT* rects) {
  Resource* resource = target.resource;
  const uint32_t width = std::max<uint32_t>(static_cast<uint32_t>(resource->desc().Width >> target.mip), 1);
  const uint32_t height = std::max<uint32_t>(resource->desc().Height >> target.mip, 1);
  std::vector<VkClearRect> areas;
  if (rect_count == 0) areas.push_back({{{0, 0}, {width, height}}, 0, target.layers});
  for (UINT i = 0; i < rect_count; ++i) {
    const D3D12_RECT& r = rects[i];
    // Rectangles are clipped to the level, as Vulkan requires them to lie within the render area.
    // One from -10 to 20 on a level 16 wide becomes 0 to 16, and one that ends up empty is
    // dropped. If none is left, no rendering instance is begun.
    const int64_t left = std::max<int64_t>(r.left, 0), top = std::max<int64_t>(r.top, 0);
    const int64_t right = std::min<int64_t>(r.right, width), bottom = std::min<int64_t>(r.bottom, height);
    if (left >= right || top >= bottom) continue;
    areas.push_back({{{static_cast<int32_t>(left), static_cast<int32_t>(top)},
                      {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}},
                     0,
                     target.layers});
  }
  if (areas.empty()) return;
  Settle();
  // The descriptor slot may be overwritten before the GPU runs this list. The allocator shares
  // ownership of the view until its Reset.
  allocator_->Keep(target.view);
  const uint32_t sub = target.mip + target.first_layer * resource->desc().MipLevels;
  const VkImageLayout layout = resource->layout(sub);
  VkRenderingAttachmentInfo attachment{};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = target.view->view;
  attachment.imageLayout = layout;
  // What lies outside the rectangles, or in an aspect that is not cleared, has to survive, so the
  // old content is loaded.
  attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  VkRenderingInfo rendering{};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  rendering.renderArea = {{0, 0}, {width, height}};
  rendering.layerCount = target.layers;
  const bool color = aspects == VK_IMAGE_ASPECT_COLOR_BIT;
  if (color) {
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &attachment;
  } else {
    if (resource->format()->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) rendering.pDepthAttachment = &attachment;
    if (resource->format()->aspect & VK_IMAGE_ASPECT_STENCIL_BIT) rendering.pStencilAttachment = &attachment;
  }
  vkCmdBeginRendering(buffer_, &rendering);
  Count(Counted::kRenderingInstance);
  Count(Counted::kClear);
  const VkClearAttachment clear{aspects, 0, value};
  vkCmdClearAttachments(buffer_, 1, &clear, static_cast<uint32_t>(areas.size()), areas.data());
  vkCmdEndRendering(buffer_);
}

void CommandList::ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE view, const FLOAT color[4], UINT rect_count,
                                        const D3D12_RECT* rects) {
  if (!Recording("ClearRenderTargetView")) return;
  const Descriptor* target =
      device_->FindSlot(view, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, "ID3D12GraphicsCommandList::ClearRenderTargetView");
  if (!target || target->kind != Descriptor::Kind::kRenderTarget || (rect_count && !rects)) {
    return Fail("ClearRenderTargetView", "no render-target view");
  }
  VkClearValue value{};
  // A null rectangle pointer with a count above zero was refused above, so Clear can read rects as
  // far as rect_count says.
  std::copy(color, color + 4, value.color.float32);
  Clear(*target, VK_IMAGE_ASPECT_COLOR_BIT, value, rect_count, rects);
}

void CommandList::ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE view, D3D12_CLEAR_FLAGS flags, FLOAT depth,
                                        UINT8 stencil, UINT rect_count, const D3D12_RECT* rects) {
  if (!Recording("ClearDepthStencilView")) return;
  const Descriptor* target =
      device_->FindSlot(view, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, "ID3D12GraphicsCommandList::ClearDepthStencilView");
  if (!target || target->kind != Descriptor::Kind::kDepthStencil || (rect_count && !rects)) {
    return Fail("ClearDepthStencilView", "no depth-stencil view");
  }
  VkImageAspectFlags aspects = 0;
  if (flags & D3D12_CLEAR_FLAG_DEPTH) aspects |= VK_IMAGE_ASPECT_DEPTH_BIT;
  if (flags & D3D12_CLEAR_FLAG_STENCIL) aspects |= VK_IMAGE_ASPECT_STENCIL_BIT;
  // Aspects the format lacks are dropped rather than refused. Clearing the stencil of a depth-only
  // texture leaves nothing to do and does not fail the list.
  aspects &= target->resource->format()->aspect;
  if (!aspects) return;
  VkClearValue value{};
  value.depthStencil = {depth, stencil};
  Clear(*target, aspects, value, rect_count, rects);
}

// The whole array is checked before anything is submitted, so one open list stops the others as
// well. The buffers then go out in a single submission, in the order of the array.
void CommandQueue::ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) {
  std::vector<VkCommandBuffer> buffers;
  std::vector<CommandList*> taken;
  for (UINT i = 0; i < count; ++i) {
    auto* list = static_cast<CommandList*>(static_cast<ID3D12GraphicsCommandList*>(lists[i]));
    if (!list || !list->closed()) {
      LogPlatformError("[ID3D12CommandQueue::ExecuteCommandLists] list %u is not closed; nothing runs", i);
      return;
    }
    buffers.push_back(list->buffer());
    taken.push_back(list);
  }
  if (buffers.empty()) return;
  const uint64_t value = device_->Submit(static_cast<uint32_t>(buffers.size()), buffers.data(), nullptr, nullptr,
                                         "ID3D12CommandQueue::ExecuteCommandLists");
  // The allocators remember this number, and their Reset is refused until the device has completed
  // it.
  for (CommandList* list : taken) list->allocator()->set_submission(value);
}

// The signal is a submission without command buffers. Because submissions run one after another,
// the fence reaches the value when the work submitted before it is done. Submit returns 0 on
// failure, which becomes E_FAIL here.
HRESULT CommandQueue::Signal(ID3D12Fence* fence, UINT64 value) {
  if (!fence) {
    LogPlatformError("[ID3D12CommandQueue::Signal] no fence");
    return E_INVALIDARG;
  }
  const Device::SemaphoreValue signal{static_cast<Fence*>(fence)->semaphore(), value};
  return device_->Submit(0, nullptr, nullptr, &signal, "ID3D12CommandQueue::Signal") ? S_OK : E_FAIL;
}

// The calling thread does not block. The wait is queued on the GPU side, and later submissions
// stay behind it until the fence reaches the value.
HRESULT CommandQueue::Wait(ID3D12Fence* fence, UINT64 value) {
  if (!fence) {
    LogPlatformError("[ID3D12CommandQueue::Wait] no fence");
    return E_INVALIDARG;
  }
  const Device::SemaphoreValue wait{static_cast<Fence*>(fence)->semaphore(), value};
  return device_->Submit(0, nullptr, &wait, nullptr, "ID3D12CommandQueue::Wait") ? S_OK : E_FAIL;
}

}  // namespace qel::platform::d3d12
