// Pipeline state, root arguments, draws and dispatches of the command list; descriptor sets and root
// constants come from the command allocator.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "QelPlatform/D3D12/D3D12Pipeline.h"

namespace qel::platform::d3d12 {

namespace {

// A pool can give out this many sets. Together with the next constant that averages 8 descriptors
// of a type per set (512 / 64), so sets with larger layouts can use a pool up before 64 are taken.
constexpr uint32_t kSetsPerPool = 64;
constexpr uint32_t kDescriptorsPerPool = 512;
// Size of each mapped buffer that root constants are copied into. Upload refuses anything larger,
// because a piece of data never spans two chunks.
constexpr VkDeviceSize kChunkSize = 64 * 1024;
// Spacing of uploads inside a chunk. Vulkan lets a device demand up to 256 bytes of alignment for
// uniform buffer offsets, so multiples of 256 suit every device without asking for its limit.
constexpr VkDeviceSize kUploadAlignment = 256;
// D3D12 has the same limit, and Vulkan guarantees at least this many groups a side, so a count
// that passes the check needs no look at the device's limits.
constexpr UINT kMaxGroups = 65535;  // thread groups a side of one dispatch

}  // namespace

// Takes one set from the current pool and moves on to the next when that pool is used up, adding a
// pool once the list ends. set_pool_ keeps its place between calls, so full pools are not tried
// again for each set. Returns VK_NULL_HANDLE on failure, which Prepare turns into a failed draw or
// dispatch.
VkDescriptorSet CommandAllocator::AllocateSet(VkDescriptorSetLayout layout) {
  VkDevice vk = device_->vk();
  for (;; ++set_pool_) {
    // The index has run past the last pool, which is also the case at the very first call. If
    // creation fails the index stays here, so a later call tries to create the pool again.
    if (set_pool_ == set_pools_.size()) {
      const VkDescriptorType types[] = {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                        VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE,
                                        VK_DESCRIPTOR_TYPE_SAMPLER};
      std::vector<VkDescriptorPoolSize> sizes;
      // Every type gets the full count, because a pool serves whatever layouts come along and
      // their mix is not known beforehand.
      for (VkDescriptorType type : types) sizes.push_back({type, kDescriptorsPerPool});
      VkDescriptorPoolCreateInfo info{};
      info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
      info.maxSets = kSetsPerPool;
      info.poolSizeCount = static_cast<uint32_t>(sizes.size());
      info.pPoolSizes = sizes.data();
      VkDescriptorPool pool = VK_NULL_HANDLE;
      if (vkCreateDescriptorPool(vk, &info, nullptr, &pool) != VK_SUCCESS) {
        LogPlatformError("[ID3D12GraphicsCommandList] vkCreateDescriptorPool failed");
        return VK_NULL_HANDLE;
      }
      set_pools_.push_back(pool);
    }
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = set_pools_[set_pool_];
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    const VkResult result = vkAllocateDescriptorSets(vk, &info, &set);
    if (result == VK_SUCCESS) {
      Count(Counted::kDescriptorSet);
      return set;
    }
    // Just these two results mean that the pool has no room, and they let the loop step to the
    // next one. Other errors would not be cured by another pool, so they end the call.
    if (result != VK_ERROR_OUT_OF_POOL_MEMORY && result != VK_ERROR_FRAGMENTED_POOL) {
      LogPlatformError("[ID3D12GraphicsCommandList] vkAllocateDescriptorSets failed: %d", result);
      return VK_NULL_HANDLE;
    }
  }
}

// Copies data into the current chunk and reports the buffer and offset where it lies. Space is
// handed out strictly forwards, so bytes that an earlier draw refers to are not overwritten by a
// later upload from the same recording. Returns false if the data is larger than a chunk or if no
// chunk can be made.
bool CommandAllocator::Upload(const void* data, uint32_t size, VkBuffer* buffer, VkDeviceSize* offset) {
  if (size > kChunkSize) return false;
  // The rest of a chunk that is too small is given up. The next index may name a chunk that exists
  // already or equal the size of the list, in which case the block below makes one.
  if (chunk_ < chunks_.size() && chunk_used_ + size > kChunkSize) ++chunk_, chunk_used_ = 0;
  if (chunk_ == chunks_.size()) {
    VkDevice vk = device_->vk();
    Chunk chunk;
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = kChunkSize;
    info.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    VkMemoryRequirements requirements{};
    // Stands for "no memory type". It also survives a failed vkCreateBuffer, so the single test
    // further down covers both failures before any memory is allocated.
    uint32_t type = UINT32_MAX;
    if (vkCreateBuffer(vk, &info, nullptr, &chunk.buffer) == VK_SUCCESS) {
      vkGetBufferMemoryRequirements(vk, chunk.buffer, &requirements);
      // Coherent memory makes the memcpy below visible to the device without a flush, which this
      // code does not issue.
      type = device_->FindMemoryType(requirements.memoryTypeBits,
                                     VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 0);
    }
    VkMemoryAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    // The size comes from the requirements, not from kChunkSize, since a buffer may need more
    // memory than the bytes it holds.
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = type;
    void* mapped = nullptr;
    if (type == UINT32_MAX || vkAllocateMemory(vk, &allocate, nullptr, &chunk.memory) != VK_SUCCESS ||
        vkBindBufferMemory(vk, chunk.buffer, chunk.memory, 0) != VK_SUCCESS ||
        vkMapMemory(vk, chunk.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) {
      LogPlatformError("[ID3D12GraphicsCommandList] no memory for root constants");
      if (chunk.memory) vkFreeMemory(vk, chunk.memory, nullptr);
      vkDestroyBuffer(vk, chunk.buffer, nullptr);
      return false;
    }
    chunk.mapped = static_cast<uint8_t*>(mapped);
    // The chunk joins the list only once it is bound and mapped. After a failure chunk_ still
    // equals the list's size, so the next upload starts over with a new chunk.
    chunks_.push_back(chunk);
    chunk_used_ = 0;
  }
  const Chunk& chunk = chunks_[chunk_];
  std::memcpy(chunk.mapped + chunk_used_, data, size);
  *buffer = chunk.buffer;
  *offset = chunk_used_;
  // Rounds up to the next multiple of 256: from 0, an upload of 20 bytes moves the mark to 256 and
  // one of 300 bytes moves it to 512. The mark may reach 65536 exactly, and the next upload with
  // any bytes in it then goes to another chunk.
  chunk_used_ = (chunk_used_ + size + kUploadAlignment - 1) / kUploadAlignment * kUploadAlignment;
  return true;
}

// Only remembers the state. Prepare binds it at the next draw or dispatch, so a state replaced
// before then costs no Vulkan command, and whether it is a compute or a graphics state is checked
// there too.
void CommandList::SetPipelineState(ID3D12PipelineState* state) {
  if (!Recording("SetPipelineState")) return;
  if (!state) return Fail("SetPipelineState", "no pipeline state");
  pipeline_ = static_cast<PipelineState*>(state);
}

void CommandList::SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) {
  // Handles name their heap by themselves; the call only checks what it is given.
  if (!Recording("SetDescriptorHeaps")) return;
  // A GPU handle of zero is how a heap shows that shaders cannot see it. Nothing is stored from
  // the heaps, so table handles are resolved through the device in Prepare.
  for (UINT i = 0; i < count; ++i) {
    if (!heaps || !heaps[i] || !heaps[i]->GetGPUDescriptorHandleForHeapStart().ptr) {
      return Fail("SetDescriptorHeaps", "a heap that is not shader-visible");
    }
  }
}

// Shared by the compute and graphics calls, each with its own Root, so setting one side leaves the
// other side's arguments alone. The array gets one unset argument for each parameter, which lets
// Argument use one index for both the arguments and the parameter descriptions.
void CommandList::SetRootSignature(Root& root, ID3D12RootSignature* signature, const char* method) {
  if (!Recording(method)) return;
  if (!signature) return Fail(method, "no root signature");
  auto* made = static_cast<RootSignature*>(signature);
  // Arguments stay bound while the signature stays the same; another one starts from none.
  if (made != root.signature) {
    root.signature = made;
    root.arguments.assign(made->desc().parameters.size(), {});
  }
}

void CommandList::SetComputeRootSignature(ID3D12RootSignature* signature) {
  SetRootSignature(compute_, signature, "SetComputeRootSignature");
}
void CommandList::SetGraphicsRootSignature(ID3D12RootSignature* signature) {
  SetRootSignature(graphics_, signature, "SetGraphicsRootSignature");
}

// Common gate of the root setters: checks that the list records, that a signature is set, that the
// index exists and that the parameter has the expected type, in that order, since each test relies
// on the one before. Null means the error has been dealt with and the caller just returns. The
// pointer goes into root.arguments and must not be held past a change of signature.
CommandList::RootArgument* CommandList::Argument(Root& root, UINT index, D3D12_ROOT_PARAMETER_TYPE type,
                                                 const char* method) {
  if (!Recording(method)) return nullptr;
  if (!root.signature) {
    Fail(method, "no root signature is set");
    return nullptr;
  }
  if (index >= root.arguments.size()) {
    LogPlatformError("[ID3D12GraphicsCommandList::%s] root parameter %u of %zu", method, index, root.arguments.size());
    Fail(method, "the root parameter index is out of range");
    return nullptr;
  }
  if (root.signature->desc().parameters[index].type != type) {
    Fail(method, "the root parameter is of another type");
    return nullptr;
  }
  return &root.arguments[index];
}

// Stores the raw handle without looking at the heap. Prepare looks the descriptors up, so a table
// shows its heap slots as they are when the draw or dispatch is recorded.
void CommandList::SetComputeRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE table) {
  if (RootArgument* a = Argument(compute_, index, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, "SetComputeRootDescriptorTable")) {
    a->set = true, a->handle = table.ptr;
  }
}
void CommandList::SetGraphicsRootDescriptorTable(UINT index, D3D12_GPU_DESCRIPTOR_HANDLE table) {
  if (RootArgument* a = Argument(graphics_, index, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, "SetGraphicsRootDescriptorTable")) {
    a->set = true, a->handle = table.ptr;
  }
}

// Writes part of a constants parameter and keeps the values set there earlier, so a block may be
// filled by several calls. Values not yet written read as zero, because the resize fills them. The
// single-constant calls come here with a count of 1.
void CommandList::SetConstants(Root& root, UINT index, UINT count, const void* values, UINT offset, const char* method) {
  RootArgument* a = Argument(root, index, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, method);
  if (!a) return;
  const uint32_t size = root.signature->desc().parameters[index].values;
  // The offset is tested first so that size - offset cannot wrap below zero. With a parameter of 4
  // values, offset 3 and count 2 fail because only 1 value is left.
  if (!values || offset > size || count > size - offset) return Fail(method, "the constants lie outside the parameter");
  a->constants.resize(size);
  std::memcpy(a->constants.data() + offset, values, count * 4);
  a->set = true;
}

void CommandList::SetComputeRoot32BitConstant(UINT index, UINT value, UINT offset) {
  SetConstants(compute_, index, 1, &value, offset, "SetComputeRoot32BitConstant");
}
void CommandList::SetGraphicsRoot32BitConstant(UINT index, UINT value, UINT offset) {
  SetConstants(graphics_, index, 1, &value, offset, "SetGraphicsRoot32BitConstant");
}
void CommandList::SetComputeRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) {
  SetConstants(compute_, index, count, values, offset, "SetComputeRoot32BitConstants");
}
void CommandList::SetGraphicsRoot32BitConstants(UINT index, UINT count, const void* values, UINT offset) {
  SetConstants(graphics_, index, count, values, offset, "SetGraphicsRoot32BitConstants");
}

// Root views keep a bare GPU address, with no size and no check against a buffer. Prepare finds
// the buffer and derives the range.
void CommandList::SetRootView(Root& root, UINT index, D3D12_ROOT_PARAMETER_TYPE type, D3D12_GPU_VIRTUAL_ADDRESS address,
                              const char* method) {
  if (RootArgument* a = Argument(root, index, type, method)) a->set = true, a->handle = address;
}

void CommandList::SetComputeRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(compute_, index, D3D12_ROOT_PARAMETER_TYPE_CBV, address, "SetComputeRootConstantBufferView");
}
void CommandList::SetGraphicsRootConstantBufferView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(graphics_, index, D3D12_ROOT_PARAMETER_TYPE_CBV, address, "SetGraphicsRootConstantBufferView");
}
void CommandList::SetComputeRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(compute_, index, D3D12_ROOT_PARAMETER_TYPE_SRV, address, "SetComputeRootShaderResourceView");
}
void CommandList::SetGraphicsRootShaderResourceView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(graphics_, index, D3D12_ROOT_PARAMETER_TYPE_SRV, address, "SetGraphicsRootShaderResourceView");
}
void CommandList::SetComputeRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(compute_, index, D3D12_ROOT_PARAMETER_TYPE_UAV, address, "SetComputeRootUnorderedAccessView");
}
void CommandList::SetGraphicsRootUnorderedAccessView(UINT index, D3D12_GPU_VIRTUAL_ADDRESS address) {
  SetRootView(graphics_, index, D3D12_ROOT_PARAMETER_TYPE_UAV, address, "SetGraphicsRootUnorderedAccessView");
}

void CommandList::IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) {
  if (Recording("IASetPrimitiveTopology")) topology_ = topology;
}

// Records views for a run of slots, while Draw issues the Vulkan binds. Slots are handled in
// order, so when one view fails, the slots before it keep their new buffers, the failing one is
// left empty and the later ones keep what they had.
void CommandList::IASetVertexBuffers(UINT start, UINT count, const D3D12_VERTEX_BUFFER_VIEW* views) {
  const char* method = "IASetVertexBuffers";
  if (!Recording(method)) return;
  // Written as a subtraction so that start + count cannot overflow. With 32 slots, start 30 and
  // count 3 fail because only 2 slots remain.
  if (start > D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT || count > D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT - start) {
    return Fail(method, "slots past the last");
  }
  for (UINT i = 0; i < count; ++i) {
    VertexBuffer& slot = vertex_buffers_[start + i];
    slot = {};
    if (!views || !views[i].BufferLocation) continue;  // unbinds the slot
    slot.resource = device_->FindAddress(views[i].BufferLocation, &slot.offset);
    // The size is compared with what is left of the buffer after the offset, so offset plus size
    // is never formed and cannot overflow.
    if (!slot.resource || views[i].SizeInBytes > slot.resource->desc().Width - slot.offset) {
      slot = {};
      return Fail(method, "the view lies outside any buffer");
    }
    slot.size = views[i].SizeInBytes;
    slot.stride = views[i].StrideInBytes;
  }
}

void CommandList::IASetIndexBuffer(const D3D12_INDEX_BUFFER_VIEW* view) {
  const char* method = "IASetIndexBuffer";
  if (!Recording(method)) return;
  // Cleared before the checks, so a null view unbinds the buffer and a rejected view leaves none.
  // DrawIndexedInstanced then fails instead of reading the previous indices.
  index_buffer_ = {};
  if (!view) return;
  if (view->Format != DXGI_FORMAT_R16_UINT && view->Format != DXGI_FORMAT_R32_UINT) {
    return Fail(method, "indices are 16 or 32 bits");
  }
  index_buffer_.resource = device_->FindAddress(view->BufferLocation, &index_buffer_.offset);
  if (!index_buffer_.resource || view->SizeInBytes > index_buffer_.resource->desc().Width - index_buffer_.offset) {
    index_buffer_ = {};
    return Fail(method, "the view lies outside any buffer");
  }
  index_buffer_.size = view->SizeInBytes;
  // Bytes per index, by which DrawIndexedInstanced divides the size to get the number of indices.
  // It must stay in step with index_type_ on the next line.
  index_buffer_.stride = view->Format == DXGI_FORMAT_R16_UINT ? 2 : 4;
  index_type_ = view->Format == DXGI_FORMAT_R16_UINT ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32;
}

void CommandList::RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) {
  const char* method = "RSSetViewports";
  if (!Recording(method)) return;
  // The check comes before the clear, so a refused call leaves the former viewport in force.
  if (count == 0 || count > 1 || !viewports) return Fail(method, "one viewport is set");
  viewports_.clear();
  for (UINT i = 0; i < count; ++i) {
    // A viewport at y 0 with height 720 is stored as y 720 and height -720: it starts at the
    // bottom edge and grows upwards.
    const D3D12_VIEWPORT& v = viewports[i];
    // Flipped: clip space points up here as it does on the API stood in for.
    viewports_.push_back({v.TopLeftX, v.TopLeftY + v.Height, v.Width, -v.Height, v.MinDepth, v.MaxDepth});
  }
}

void CommandList::RSSetScissorRects(UINT count, const D3D12_RECT* rects) {
  const char* method = "RSSetScissorRects";
  if (!Recording(method)) return;
  if (count == 0 || count > 1 || !rects) return Fail(method, "one scissor rectangle is set");
  scissors_.clear();
  for (UINT i = 0; i < count; ++i) {
    // Vulkan does not accept negative scissor offsets, so the rectangle is cut at zero: left -10
    // and right 100 become offset 0 and width 100. The far edges are raised to at least the near
    // ones, so left 20 and right 5 give width 0 and not a huge unsigned number.
    const int64_t left = std::max<int64_t>(rects[i].left, 0), top = std::max<int64_t>(rects[i].top, 0);
    const int64_t right = std::max<int64_t>(rects[i].right, left), bottom = std::max<int64_t>(rects[i].bottom, top);
    scissors_.push_back({{static_cast<int32_t>(left), static_cast<int32_t>(top)},
                         {static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top)}});
  }
}

void CommandList::OMSetBlendFactor(const FLOAT factor[4]) {
  if (!Recording("OMSetBlendFactor")) return;
  // A null factor means 1 in all four channels, as D3D12 defines it.
  for (int i = 0; i < 4; ++i) blend_factor_[i] = factor ? factor[i] : 1.0f;
}

// Copies the descriptors out of their heap slots, so the application may overwrite those slots
// after the call. No rendering starts here; Draw compares the targets with the open instance and
// begins another if they differ. A failure partway leaves the targets collected up to then and no
// depth target.
void CommandList::OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* targets, BOOL single_range,
                                     const D3D12_CPU_DESCRIPTOR_HANDLE* depth) {
  const char* method = "OMSetRenderTargets";
  if (!Recording(method)) return;
  if (count > 8 || (count && !targets)) return Fail(method, "more than 8 targets, or none given");
  targets_.clear();
  depth_target_ = {};
  const UINT increment = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
  for (UINT i = 0; i < count; ++i) {
    // With a single range, targets holds one handle and the others follow it in the heap: target 2
    // lies two increments past the first. Otherwise each target has a handle of its own.
    const D3D12_CPU_DESCRIPTOR_HANDLE handle = single_range ? D3D12_CPU_DESCRIPTOR_HANDLE{targets[0].ptr + i * increment} : targets[i];
    const Descriptor* slot = device_->FindSlot(handle, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, "ID3D12GraphicsCommandList::OMSetRenderTargets");
    if (!slot || slot->kind != Descriptor::Kind::kRenderTarget) return Fail(method, "no render-target view");
    targets_.push_back(*slot);
  }
  if (depth) {
    const Descriptor* slot = device_->FindSlot(*depth, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, "ID3D12GraphicsCommandList::OMSetRenderTargets");
    if (!slot || slot->kind != Descriptor::Kind::kDepthStencil) return Fail(method, "no depth-stencil view");
    depth_target_ = *slot;
  }
}

// Turns the recorded pipeline state and root arguments into Vulkan state for one draw or dispatch.
// It checks the pair, allocates sets, resolves each argument to a buffer or an image, writes the
// sets and then binds. New sets are taken on each call, because a set that recorded commands
// already use must not be rewritten. False means that the call has been failed and that the caller
// must record nothing.
bool CommandList::Prepare(bool compute, const char* method) {
  Root& root = compute ? compute_ : graphics_;
  if (!pipeline_ || pipeline_->compute() != compute) return Fail(method, "no pipeline state of the kind is set"), false;
  // The bindings carry parameter indices from the pipeline state's signature. This check is what
  // makes them fit root.arguments, which was sized from the signature set on the list.
  if (!root.signature || !root.signature->SameAs(pipeline_->signature())) {
    return Fail(method, "the root signature set is not the pipeline state's"), false;
  }
  const auto& bindings = pipeline_->bindings();
  std::vector<VkDescriptorSet> sets;
  // One set per layout, in layout order, so a binding's set number is an index into this vector.
  for (VkDescriptorSetLayout layout : pipeline_->set_layouts()) {
    sets.push_back(allocator_->AllocateSet(layout));
    if (!sets.back()) return Fail(method, "no descriptor set"), false;
  }
  std::vector<VkWriteDescriptorSet> writes;
  // Sized in full before the loop, because each write keeps a pointer to its element until
  // vkUpdateDescriptorSets reads it. Growing the vectors inside the loop would leave those
  // pointers dangling.
  std::vector<VkDescriptorBufferInfo> buffers(bindings.size());
  std::vector<VkDescriptorImageInfo> images(bindings.size());
  const UINT increment = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  for (size_t i = 0; i < bindings.size(); ++i) {
    const PipelineBinding& binding = bindings[i];
    // Static entries take no root argument, so there is nothing to resolve or write for them.
    if (binding.source.kind == RootSource::Kind::kStatic) continue;
    const RootArgument& argument = root.arguments[binding.source.index];
    if (!argument.set) {
      LogPlatformError("[ID3D12GraphicsCommandList::%s] root parameter %u is not set", method, binding.source.index);
      return Fail(method, "a root parameter the shaders read is not set"), false;
    }
    VkWriteDescriptorSet write{};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    write.dstSet = sets[binding.shader.set];
    write.dstBinding = binding.shader.binding;
    write.descriptorCount = 1;
    write.descriptorType = binding.shader.type;
    // Both pointers may be filled in, since Vulkan reads only the one that belongs to
    // descriptorType.
    write.pBufferInfo = &buffers[i];
    write.pImageInfo = &images[i];
    // A buffer range from a GPU address, bounded by its buffer (and 64 KiB for constants).
    auto buffer_at = [&](D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t size) {
      uint64_t offset = 0;
      Resource* resource = device_->FindAddress(address, &offset);
      if (!resource) return false;
      size = std::min(size, resource->desc().Width - offset);
      // Constants: no more than the block the shaders declare (the driver may copy the whole range
      // each draw), and at most 64 KiB.
      if (binding.shader.type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
        size = std::min<uint64_t>(size, 65536);
        // Rounded up to whole 16-byte vectors: a declared block of 20 bytes gives a range of 32. A
        // declared size of 0 skips this bound and leaves the 64 KiB one.
        if (binding.shader.size) size = std::min(size, (binding.shader.size + 15) / 16 * 16);
      }
      buffers[i] = {resource->buffer(), offset, size};
      return true;
    };
    switch (binding.source.kind) {
      case RootSource::Kind::kConstants: {
        // Padded to whole vectors: the shader's block may round its size up.
        std::vector<uint32_t> padded(argument.constants);
        // Five constants become eight, so 32 bytes are uploaded and the last three values are
        // zero. The copy is made anew for each draw or dispatch, so later changes to the argument
        // do not reach commands already recorded.
        padded.resize((padded.size() + 3) / 4 * 4);
        VkBuffer buffer = VK_NULL_HANDLE;
        VkDeviceSize offset = 0;
        if (!allocator_->Upload(padded.data(), static_cast<uint32_t>(padded.size() * 4), &buffer, &offset)) {
          return Fail(method, "no memory for root constants"), false;
        }
        buffers[i] = {buffer, offset, padded.size() * 4};
        break;
      }
      case RootSource::Kind::kDescriptor:
        // A root view has no size of its own, so the largest value is passed and buffer_at cuts it
        // to the end of the buffer, or further for constants.
        if (!buffer_at(argument.handle, UINT64_MAX)) return Fail(method, "a root view's address is in no buffer"), false;
        break;
      case RootSource::Kind::kTable: {
        const bool sampler = binding.source.register_class == RegisterClass::kSampler;
        const uint64_t handle = argument.handle + uint64_t{binding.source.offset} * increment;
        const Descriptor* slot = device_->FindGpuSlot(
            handle, sampler ? D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER : D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV,
            (std::string("ID3D12GraphicsCommandList::") + method).c_str());
        const Descriptor::Kind kind = binding.source.register_class == RegisterClass::kConstantBuffer ? Descriptor::Kind::kConstantBuffer
                                      : binding.source.register_class == RegisterClass::kShaderResource ? Descriptor::Kind::kShaderResource
                                      : binding.source.register_class == RegisterClass::kUnorderedAccess ? Descriptor::Kind::kUnorderedAccess
                                                                                                          : Descriptor::Kind::kSampler;
        // The kind must match the register class exactly, so a slot written as a shader resource
        // cannot be read through an unordered-access range.
        if (!slot || slot->kind != kind) return Fail(method, "a table names an empty descriptor or one of another kind"), false;
        switch (binding.shader.type) {
          case VK_DESCRIPTOR_TYPE_SAMPLER: images[i].sampler = slot->sampler; break;
          case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
          case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
            // A slot without a view describes a buffer and cannot serve an image binding. The view
            // type must agree as well, since a shader that declares one dimension may not read a
            // view of another.
            if (!slot->view || slot->view_type != binding.shader.view_type) {
              return Fail(method, "a table's view does not have the dimension the shader reads"), false;
            }
            allocator_->Keep(slot->view);
            images[i].imageView = slot->view->view;
            // Layouts are tracked per subresource, numbered as in D3D12 by mip first and then by
            // layer: mip 2 of layer 3 in a texture with 10 mips is 2 + 3 * 10 = 32.
            images[i].imageLayout = slot->resource->layout(slot->mip + slot->first_layer * slot->resource->desc().MipLevels);
            break;
          default:
            // The reverse of the image case: a slot that has an image view is refused, and the
            // range comes from the address and size stored in the descriptor.
            if (slot->view || !buffer_at(slot->address, slot->size)) {
              return Fail(method, "a table's view is not of a buffer the shader reads"), false;
            }
            break;
        }
        break;
      }
      case RootSource::Kind::kStatic: break;
    }
    writes.push_back(write);
  }
  // The writes come before the bind, because updating a set after it is bound would invalidate the
  // command buffer.
  if (!writes.empty()) {
    Count(Counted::kDescriptorWrite, writes.size());
    vkUpdateDescriptorSets(device_->vk(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  }
  const VkPipelineBindPoint point = compute ? VK_PIPELINE_BIND_POINT_COMPUTE : VK_PIPELINE_BIND_POINT_GRAPHICS;
  // Compute and graphics have separate bind points in Vulkan, so each has its own remembered
  // pipeline and a dispatch between two draws does not force the graphics pipeline to be bound
  // again.
  if (VkPipeline& bound = bound_pipelines_[compute ? 1 : 0]; bound != pipeline_->pipeline) {
    vkCmdBindPipeline(buffer_, point, pipeline_->pipeline);
    bound = pipeline_->pipeline;
    // A state without dynamic vertex strides leaves the bound strides undefined.
    if (!compute) std::fill(std::begin(set_.vertex_buffers), std::end(set_.vertex_buffers), VertexBuffer{});
  }
  if (!sets.empty()) {
    Count(Counted::kDescriptorBind);
    vkCmdBindDescriptorSets(buffer_, point, pipeline_->layout(), 0, static_cast<uint32_t>(sets.size()), sets.data(), 0, nullptr);
  }
  return true;
}

void CommandList::Dispatch(UINT x, UINT y, UINT z) {
  if (!Recording("Dispatch")) return;
  if (x > kMaxGroups || y > kMaxGroups || z > kMaxGroups) return Fail("Dispatch", "more than 65535 groups a side");
  // Draw may have left a rendering instance open, and Vulkan does not allow a dispatch inside one,
  // so this comes before anything is recorded for the dispatch.
  Settle();
  if (!Prepare(true, "Dispatch")) return;
  vkCmdDispatch(buffer_, x, y, z);
}

namespace {

// Topologies outside these five, such as patches and lists with adjacency, return false and leave
// out untouched. Draw then fails before it reads the value.
bool TopologyOf(D3D12_PRIMITIVE_TOPOLOGY topology, VkPrimitiveTopology& out) {
  switch (topology) {
    case D3D_PRIMITIVE_TOPOLOGY_POINTLIST: out = VK_PRIMITIVE_TOPOLOGY_POINT_LIST; return true;
    case D3D_PRIMITIVE_TOPOLOGY_LINELIST: out = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; return true;
    case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP: out = VK_PRIMITIVE_TOPOLOGY_LINE_STRIP; return true;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST: out = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST; return true;
    case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP: out = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP; return true;
    default: return false;
  }
}

}  // namespace

// Common path of both draw calls: validates the state, lets Prepare bind the pipeline and sets,
// opens or continues a rendering instance, sends the dynamic state that changed and finally runs
// the callback. The callback holds just the draw command and runs before this returns, so it may
// capture the caller's parameters by reference.
bool CommandList::Draw(const char* method, const std::function<void()>& draw) {
  if (!Recording(method)) return false;
  VkPrimitiveTopology topology;
  if (!TopologyOf(topology_, topology)) return Fail(method, "no primitive topology is set"), false;
  if (viewports_.empty() || scissors_.empty()) return Fail(method, "no viewport or scissor rectangle is set"), false;
  if (!Prepare(false, method)) return false;
  // A missing depth target counts as VK_FORMAT_UNDEFINED, so a pipeline state without depth
  // matches only when no depth target is set. The number of colors is compared here, before the
  // loop below indexes target_formats.
  if (targets_.size() != pipeline_->target_formats.size() ||
      (depth_target_.resource ? depth_target_.resource->format()->vk : VK_FORMAT_UNDEFINED) != pipeline_->depth_format) {
    return Fail(method, "the render targets do not match the pipeline state"), false;
  }
  // Both start at the maximum and shrink to the smallest target, as the render area must fit
  // inside every attachment. A width still at the maximum means that nothing was attached.
  uint32_t width = UINT32_MAX, height = UINT32_MAX;
  std::vector<VkRenderingAttachmentInfo> colors;
  std::vector<VkImageView> views;
  const auto attach = [&](const Descriptor& target) {
    // Size of the target's mip, never below 1: a width of 1000 at mip 3 is 125, and a width of 4
    // at mip 5 is 1 and not 0.
    width = std::min(width, std::max<uint32_t>(static_cast<uint32_t>(target.resource->desc().Width >> target.mip), 1));
    height = std::min(height, std::max<uint32_t>(target.resource->desc().Height >> target.mip, 1));
    allocator_->Keep(target.view);
    views.push_back(target.view->view);
    VkRenderingAttachmentInfo attachment{};
    attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
    attachment.imageView = target.view->view;
    attachment.imageLayout = target.resource->layout(target.mip + target.first_layer * target.resource->desc().MipLevels);
    // Load and store keep the contents, because an instance can end between any two draws and the
    // next one must go on from what was drawn before.
    attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
    attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    return attachment;
  };
  for (size_t i = 0; i < targets_.size(); ++i) {
    if (targets_[i].resource->format()->vk != pipeline_->target_formats[i]) {
      return Fail(method, "a render target's format is not the pipeline state's"), false;
    }
    colors.push_back(attach(targets_[i]));
  }
  VkRenderingAttachmentInfo depth{};
  if (depth_target_.resource) depth = attach(depth_target_);
  if (width == UINT32_MAX) return Fail(method, "no render target is set"), false;
  // The open instance goes on while this draw has the same targets and every transition held since only
  // moved one of them away and back: draws into one instance keep their order without a barrier.
  bool same = rendering_ && views == rendering_views_ && width == rendering_extent_.width &&
              height == rendering_extent_.height;
  for (size_t i = 0; same && i < held_.size(); ++i) {
    const HeldTransition& held = held_[i];
    const auto target = [&](const Descriptor& d) {
      return d.resource == held.resource && d.mip + d.first_layer * d.resource->desc().MipLevels == held.subresource;
    };
    // Two conditions for each held transition: the subresource is back in the layout last recorded
    // for it, and it belongs to a current target. One that fails either ends the loop and forces a
    // new instance.
    same = held.recorded == held.resource->layout(held.subresource) &&
           (std::any_of(targets_.begin(), targets_.end(), target) || (depth_target_.resource && target(depth_target_)));
  }
  if (!same) {
    // Must come before vkCmdBeginRendering: instances cannot nest, and the layouts named in the
    // attachments have to be in effect when the new one begins.
    Settle();
    VkRenderingInfo rendering{};
    rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
    rendering.renderArea = {{0, 0}, {width, height}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = static_cast<uint32_t>(colors.size());
    rendering.pColorAttachments = colors.data();
    // Without a depth target the pointer stays null, which tells Vulkan that there is no depth
    // attachment.
    if (depth_target_.resource) rendering.pDepthAttachment = &depth;
    vkCmdBeginRendering(buffer_, &rendering);
    Count(Counted::kRenderingInstance);
    rendering_ = true;
    rendering_views_ = std::move(views);
    rendering_extent_ = {width, height};
  }
  // Scissors stay inside the targets.
  VkRect2D scissor = scissors_[0];
  // The offset is limited first so that the subtraction below cannot wrap. On a target 800 wide,
  // offset 700 with extent 300 is cut to 100, and offset 900 becomes 800 with extent 0.
  scissor.offset.x = std::min<int32_t>(scissor.offset.x, static_cast<int32_t>(width));
  scissor.offset.y = std::min<int32_t>(scissor.offset.y, static_cast<int32_t>(height));
  scissor.extent.width = std::min(scissor.extent.width, width - scissor.offset.x);
  scissor.extent.height = std::min(scissor.extent.height, height - scissor.offset.y);
  // State the list set already is not set again: the driver would take every setting as a change of
  // state and store the draw's whole state anew.
  if (!set_.viewport || std::memcmp(&set_.viewports, &viewports_[0], sizeof(VkViewport)) != 0) {
    vkCmdSetViewport(buffer_, 0, 1, &viewports_[0]);
    set_.viewports = viewports_[0];
    set_.viewport = true;
  }
  if (!set_.scissor || std::memcmp(&set_.scissors, &scissor, sizeof(VkRect2D)) != 0) {
    vkCmdSetScissor(buffer_, 0, 1, &scissor);
    set_.scissors = scissor;
    set_.scissor = true;
  }
  if (!set_.topology_set || set_.topology != topology) {
    vkCmdSetPrimitiveTopology(buffer_, topology);
    set_.topology = topology;
    set_.topology_set = true;
  }
  if (!set_.blend || std::memcmp(set_.blend_factor, blend_factor_, sizeof(blend_factor_)) != 0) {
    vkCmdSetBlendConstants(buffer_, blend_factor_);
    std::memcpy(set_.blend_factor, blend_factor_, sizeof(blend_factor_));
    set_.blend = true;
  }
  // Slots are compared one by one, and only those that changed are bound. Prepare clears the
  // remembered slots when it binds another graphics pipeline, so after such a change each slot in
  // use is bound again. States that read no vertex buffers skip the loop.
  for (uint32_t slot = 0; pipeline_->reads_vertex_buffers && slot < D3D12_IA_VERTEX_INPUT_RESOURCE_SLOT_COUNT; ++slot) {
    const VertexBuffer& vertex_buffer = vertex_buffers_[slot];
    if (!vertex_buffer.resource) continue;
    VertexBuffer& bound = set_.vertex_buffers[slot];
    if (bound.resource == vertex_buffer.resource && bound.offset == vertex_buffer.offset &&
        bound.size == vertex_buffer.size && bound.stride == vertex_buffer.stride) {
      continue;
    }
    const VkBuffer buffer = vertex_buffer.resource->buffer();
    const VkDeviceSize offset = vertex_buffer.offset, size = vertex_buffer.size, stride = vertex_buffer.stride;
    // This form of the bind takes the stride along with the buffer, which is needed because D3D12
    // gives the stride in the view and not in the pipeline state.
    vkCmdBindVertexBuffers2(buffer_, slot, 1, &buffer, &offset, &size, &stride);
    bound = vertex_buffer;
  }
  // Bound at each draw while an index buffer is set, with no comparison against the last one.
  // Draws without indices ignore it.
  if (index_buffer_.resource) {
    vkCmdBindIndexBuffer(buffer_, index_buffer_.resource->buffer(), index_buffer_.offset, index_type_);
  }
  draw();
  return true;
}

void CommandList::DrawInstanced(UINT vertices, UINT instances, UINT first_vertex, UINT first_instance) {
  Draw("DrawInstanced", [&] { vkCmdDraw(buffer_, vertices, instances, first_vertex, first_instance); });
}

void CommandList::DrawIndexedInstanced(UINT indices, UINT instances, UINT first_index, INT base_vertex,
                                       UINT first_instance) {
  // The resource is tested first, since an empty index buffer has no stride to divide by. The sum
  // is formed in 64 bits so that it cannot wrap. A 12-byte buffer of 16-bit indices holds 6, so
  // first index 4 with 3 indices gives 7 and fails.
  if (!index_buffer_.resource || uint64_t{first_index} + indices > index_buffer_.size / index_buffer_.stride) {
    if (Recording("DrawIndexedInstanced")) Fail("DrawIndexedInstanced", "the indices lie outside the index buffer");
    return;
  }
  Draw("DrawIndexedInstanced",
       [&] { vkCmdDrawIndexed(buffer_, indices, instances, first_index, base_vertex, first_instance); });
}

}  // namespace qel::platform::d3d12
