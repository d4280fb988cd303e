#include "QelGraphics/Engine/OpenGL/BufferRings.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"

namespace qel {
namespace {

constexpr uint64_t kFenceTimeoutNs = 1000000000;

bool IsPowerOfTwo(int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

// The driver's offset alignment for a buffer kind; 1 when it leaves the query unset.
int32_t QueryAlignment(uint32_t name) {
  int32_t alignment = 0;
  GetOpenGLDispatch().GetIntegerv(name, &alignment);
  return alignment > 0 ? alignment : 1;
}

// Leaves the current buffer of a ring of three for the next one: fences every command so far (including
// draws that still read the buffer being left; a fence left there by a refused move is older and
// replaced), then waits up to a second for the next buffer's fence, flushed so that it reaches the GPU
// at all, and deletes it. False, with the ring where it was, while that fence has not signalled.
bool MoveToNextBuffer(void* (&fences)[3], int32_t* current) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  void*& leaving = fences[*current];
  if (leaving) gl.DeleteSync(leaving);
  leaving = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const int32_t next = (*current + 1) % 3;
  if (void*& fence = fences[next]) {
    const uint32_t result = gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceTimeoutNs);
    if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED) return false;
    gl.DeleteSync(fence);
    fence = nullptr;
  }
  *current = next;
  return true;
}

}  // namespace

int64_t Align(int64_t value, int64_t alignment) {
  if (!IsPowerOfTwo(alignment)) {
    LogPrintf(1, "[Align] 'bits' is not a power of 2.");
    return 0;
  }
  return (value + alignment - 1) & -alignment;
}

// ---- UniformBufferRing ----

UniformBufferRing::UniformBufferRing() {
  alignment_ = QueryAlignment(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
  slot_size_ = alignment_;
  slots_per_buffer_ = std::max(kSlotsPerBuffer, kMinBufferBytes / slot_size_);
  // The others are made when the ring first moves on to them: the driver clears each new buffer, and a
  // window's first frames seldom fill the first.
  MakeBuffer(0);
}

bool UniformBufferRing::MakeBuffer(int index) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  const int64_t buffer_bytes = int64_t{slot_size_} * slots_per_buffer_;
  // Written through a persistent mapping: a glBufferSubData into a buffer that queued draws still read
  // makes a driver wait for them or copy the buffer, every block. The fences keep the GPU's ranges safe.
  const uint32_t flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
  gl.GenBuffers(1, &names_[index]);
  gl.BindBuffer(GL_UNIFORM_BUFFER, names_[index]);
  gl.BufferStorage(GL_UNIFORM_BUFFER, buffer_bytes, nullptr, flags);
  mappings_[index] = static_cast<uint8_t*>(gl.MapBufferRange(GL_UNIFORM_BUFFER, 0, buffer_bytes, flags));
  gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
  if (!mappings_[index]) {
    LogPrintf(1, "[UniformBufferRing::UniformBufferRing] A buffer of %lld bytes cannot be mapped; no block is bound.",
              static_cast<long long>(buffer_bytes));
  }
  return mappings_[index] != nullptr;
}

UniformBufferRing::~UniformBufferRing() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Deleting a buffer also unmaps it.
  for (uint32_t name : names_) {
    if (name) gl.DeleteBuffers(1, &name);
  }
  for (void* fence : fences_) {
    if (fence) gl.DeleteSync(fence);
  }
}

bool UniformBufferRing::HoldsBlock(uint32_t binding, int32_t size, const void* data) const {
  if (binding >= kRememberedBindings) return false;
  const BoundBlock& block = bound_[binding];
  if (block.buffer != current_buffer_ || block.size != size || std::memcmp(block.bytes, data, size) != 0) return false;
  // Someone else may have bound another buffer there since.
  int32_t bound = 0;
  GetOpenGLDispatch().GetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &bound);
  return static_cast<uint32_t>(bound) == names_[current_buffer_];
}

int32_t UniformBufferRing::BindData(uint32_t binding, int32_t size, const void* data) {
  const int64_t buffer_bytes = int64_t{slot_size_} * slots_per_buffer_;
  if (size <= 0 || size > buffer_bytes || !data) {
    LogPrintf(1, "[UniformBufferRing::BindData] A block of %d bytes does not fit in a buffer of %lld.", size,
              static_cast<long long>(buffer_bytes));
    return -1;
  }
  const int64_t range = Align(size, alignment_);
  if (range == 0) return -1;
  // Only ranges of the current buffer are kept: draws reading them all come before the fence placed
  // when the ring leaves it.
  if (HoldsBlock(binding, size, data)) return 0;
  if (buffer_bytes < size + int64_t{slot_size_} * current_slot_) {
    const int32_t next = (current_buffer_ + 1) % kBufferCount;
    if (!names_[next] && !MakeBuffer(next)) return -1;
    if (!MoveToNextBuffer(fences_, &current_buffer_)) {
      LogPrintf(1, "[UniformBufferRing::BindData] The next buffer is still in use after a second; the block is dropped.");
      return -1;
    }
    current_slot_ = 0;
    for (BoundBlock& block : bound_) block.buffer = -1;
  }
  uint8_t* mapping = mappings_[current_buffer_];
  if (!mapping) return -1;
  const int64_t offset = int64_t{slot_size_} * current_slot_;
  std::memcpy(mapping + offset, data, static_cast<size_t>(size));
  GetOpenGLDispatch().BindBufferRange(GL_UNIFORM_BUFFER, binding, names_[current_buffer_], offset, range);
  if (binding < kRememberedBindings) {
    BoundBlock& block = bound_[binding];
    const bool kept = size <= kRememberedBlockBytes;
    block.buffer = kept ? current_buffer_ : -1;
    block.size = kept ? size : 0;
    if (kept) std::memcpy(block.bytes, data, static_cast<size_t>(size));
  }
  const int32_t slots = size / alignment_ + 1;
  current_slot_ += slots;
  return slots;
}

// ---- StorageBufferRing ----

StorageBufferRing::StorageBufferRing(int32_t region_size) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  alignment_ = QueryAlignment(GL_SHADER_STORAGE_BUFFER_OFFSET_ALIGNMENT);
  const int64_t aligned = region_size > 0 ? Align(region_size, alignment_) : 0;
  if (aligned <= 0 || aligned > INT32_MAX) {
    LogPrintf(1, "[StorageBufferRing::StorageBufferRing] No region of %d bytes can be made.", region_size);
    return;
  }
  region_size_ = static_cast<int32_t>(aligned);
  pending_.reserve(kPendingRoom);
  const uint32_t rw = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT;
  for (int i = 0; i < kRegionCount; ++i) {
    gl.GenBuffers(1, &names_[i]);
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, names_[i]);
    gl.BufferStorage(GL_SHADER_STORAGE_BUFFER, region_size_, nullptr, rw | GL_DYNAMIC_STORAGE_BIT);
    mappings_[i] =
        static_cast<uint8_t*>(gl.MapBufferRange(GL_SHADER_STORAGE_BUFFER, 0, region_size_, rw | GL_MAP_FLUSH_EXPLICIT_BIT));
    gl.BindBuffer(GL_SHADER_STORAGE_BUFFER, 0);
    if (!mappings_[i]) {
      LogPrintf(1, "[StorageBufferRing::StorageBufferRing] A region of %d bytes cannot be mapped.", region_size_);
      DeleteRegions();
      return;
    }
  }
}

StorageBufferRing::~StorageBufferRing() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  DeleteRegions();
  for (void* fence : fences_) {
    if (fence) gl.DeleteSync(fence);
  }
  for (size_t i = first_pending_; i < pending_.size(); ++i) gl.DeleteSync(pending_[i].fence);
}

void StorageBufferRing::DeleteRegions() {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Deleting a buffer also unmaps it.
  for (int i = 0; i < kRegionCount; ++i) {
    if (names_[i]) gl.DeleteBuffers(1, &names_[i]);
    names_[i] = 0;
    mappings_[i] = nullptr;
  }
  region_size_ = 0;
}

bool StorageBufferRing::BindRange(uint32_t binding, int32_t size, const void* data, bool copy) {
  if (!HasRegions()) return false;
  const int64_t range = Align(size, alignment_);
  if (size <= 0 || range == 0 || range > region_size_) {
    LogPrintf(1, "[StorageBufferRing::BindRange] A range of %d bytes does not fit in a region of %d.", size,
              region_size_);
    return false;
  }
  if (region_size_ < used_bytes_ + range) {
    if (!MoveToNextBuffer(fences_, &current_region_)) {
      LogPrintf(1, "[StorageBufferRing::BindRange] The next region is still in use after a second; the range is dropped.");
      return false;
    }
    used_bytes_ = 0;
  }
  last_range_ = {size, current_region_, used_bytes_};
  used_bytes_ += static_cast<int32_t>(range);
  OpenGLDispatch& gl = GetOpenGLDispatch();
  gl.BindBufferRange(GL_SHADER_STORAGE_BUFFER, binding, names_[current_region_], last_range_.offset, range);
  if (copy && data) {
    std::memcpy(mappings_[current_region_] + last_range_.offset, data, static_cast<size_t>(size));
    gl.FlushMappedBufferRange(GL_SHADER_STORAGE_BUFFER, last_range_.offset, size);
  }
  return true;
}

RingFence StorageBufferRing::InsertFence() {
  if (!HasRegions() || last_range_.size == 0) return nullptr;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The mappings are not coherent: without the barrier the fence may signal before the shaders' writes
  // reach what the CPU reads.
  gl.MemoryBarrier(GL_CLIENT_MAPPED_BUFFER_BARRIER_BIT);
  RingFence fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) return fence;
  if (first_pending_ > 0 && pending_.size() == pending_.capacity()) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(first_pending_));
    first_pending_ = 0;
  }
  pending_.push_back({fence, last_range_.region, last_range_.offset, last_range_.size});
  return fence;
}

int32_t StorageBufferRing::ReadBack(RingFence fence, int32_t size, void* destination) {
  if (first_pending_ == pending_.size() || !fence) return 1;
  const ReadBackRecord& oldest = pending_[first_pending_];
  if (oldest.fence != fence || size > oldest.size || size < 0) return 1;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Flushed, or a fence polled with a zero time-out might never be sent to the GPU.
  const uint32_t result = gl.ClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
  if (result != GL_ALREADY_SIGNALED && result != GL_CONDITION_SATISFIED) return 1;
  gl.DeleteSync(fence);
  if (destination && size > 0) std::memcpy(destination, mappings_[oldest.region] + oldest.offset, static_cast<size_t>(size));
  if (++first_pending_ == pending_.size()) {
    pending_.clear();
    first_pending_ = 0;
  }
  return 0;
}

}  // namespace qel
