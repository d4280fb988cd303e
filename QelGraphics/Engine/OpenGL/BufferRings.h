#pragma once
// The rings through which the OpenGL engine streams uniform blocks, and through which compute passes
// stream shader-storage data and read results back. Each cycles through three buffers guarded by fences:
// the CPU writes a buffer again only after the fence placed when the ring left it has signalled, so it
// never overwrites a range the GPU may still read. A ring that cannot get a buffer back in time refuses
// the request with one log line rather than overwrite it.
#include <cstdint>
#include <cstddef>
#include <vector>

namespace qel {

// The smallest multiple of the alignment not below the value, for a power-of-two alignment; otherwise
// 0 and one log line. Values are byte counts, computed in 64 bits.
int64_t Align(int64_t value, int64_t alignment);

class UniformBufferRing {
 public:
  static constexpr int kBufferCount = 3;
  static constexpr int32_t kSlotsPerBuffer = 256;
  // A buffer holds at least this many bytes: where the alignment is small (16 bytes on llvmpipe), 256 slots
  // filled within a few dozen draws, and every move to the next buffer fences and may wait for the GPU,
  // which a software driver does by rasterising everything queued so far.
  static constexpr int32_t kMinBufferBytes = 64 * 1024;

  // Slots of one uniform-offset alignment each (1 when the driver leaves the query unset); kSlotsPerBuffer
  // of them per buffer, more where that is below kMinBufferBytes. The first buffer is made here, each
  // other one when the ring first moves on to it.
  UniformBufferRing();
  ~UniformBufferRing();
  UniformBufferRing(const UniformBufferRing&) = delete;
  UniformBufferRing& operator=(const UniformBufferRing&) = delete;

  // Copies size bytes into the next free slots and binds them as the uniform block at the binding. A
  // block takes size / alignment + 1 slots; the number is returned. A block equal to the one this ring
  // last gave the binding, which still holds it in the current buffer, takes no slot and is not bound
  // again: 0. -1, with nothing bound, for a block that no buffer holds, an alignment that is not a power
  // of two, or while the next buffer is still in use by the GPU after the wait.
  int32_t BindData(uint32_t binding, int32_t size, const void* data);

  int32_t GetAlignment() const { return alignment_; }
  int32_t GetSlotSize() const { return slot_size_; }
  int32_t GetSlotsPerBuffer() const { return slots_per_buffer_; }
  int32_t GetCurrentBuffer() const { return current_buffer_; }
  int32_t GetCurrentSlot() const { return current_slot_; }
  // 0 for a buffer not made yet.
  uint32_t GetBufferName(int index) const { return names_[index]; }
  bool HasFence(int index) const { return fences_[index] != nullptr; }

 private:
  // Blocks up to this size at bindings below this index are remembered, so that a draw whose block did
  // not change does not bind a new range: some drivers re-validate, or flush, on every binding change.
  static constexpr uint32_t kRememberedBindings = 8;
  static constexpr int32_t kRememberedBlockBytes = 256;
  struct BoundBlock {
    int32_t buffer = -1;  // index of the ring's buffer; -1 none
    int32_t size = 0;
    uint8_t bytes[kRememberedBlockBytes];
  };

  bool HoldsBlock(uint32_t binding, int32_t size, const void* data) const;
  // A new mapped buffer at the index; false (logged) when it cannot be mapped.
  bool MakeBuffer(int index);

  BoundBlock bound_[kRememberedBindings];
  uint8_t* mappings_[kBufferCount] = {};
  int32_t current_buffer_ = 0;
  void* fences_[kBufferCount] = {};
  uint32_t names_[kBufferCount] = {};
  int32_t current_slot_ = 0;
  int32_t slot_size_ = 1;
  int32_t slots_per_buffer_ = kSlotsPerBuffer;
  int32_t alignment_ = 1;
};

// A sync object of the rings; an untyped pointer, as the call table passes it.
using RingFence = void*;

class StorageBufferRing {
 public:
  static constexpr int kRegionCount = 3;
  // Read-backs waiting to be taken, room made for from the start: on a loaded machine the fences signal
  // late and the polls fall behind the frames, and the first time the queue is that long must not take
  // from the heap in the middle of a gesture.
  static constexpr size_t kPendingRoom = 16;

  // Regions of region_size bytes aligned to the storage-offset alignment, each persistently mapped for
  // reading and writing. A size below 1, or storage the driver refuses, leaves the ring without regions;
  // it then refuses every range (logged once, here).
  explicit StorageBufferRing(int32_t region_size);
  ~StorageBufferRing();
  StorageBufferRing(const StorageBufferRing&) = delete;
  StorageBufferRing& operator=(const StorageBufferRing&) = delete;

  // Reserves an aligned range of size bytes in the current region (moving on when it is full), binds it
  // as the storage block at the binding and, with copy set, writes data there and flushes it. False, with
  // nothing bound, for a size outside 1..region size, or while the next region is still in use.
  bool BindRange(uint32_t binding, int32_t size, const void* data, bool copy);
  // Makes the shader writes so far visible to the mappings, fences them, and queues a read-back of the
  // last range bound. Null without a range bound.
  RingFence InsertFence();
  // Read-backs are taken strictly in fence order: 1, and nothing changed, when there is none, the fence
  // is not the oldest one's, size exceeds that range, or its fence has not signalled yet. Otherwise copies
  // size bytes of the range to destination (when not null), drops the record and answers 0. Never blocks.
  int32_t ReadBack(RingFence fence, int32_t size, void* destination);

  int32_t GetAlignment() const { return alignment_; }
  int32_t GetRegionSize() const { return region_size_; }
  int32_t GetCurrentRegion() const { return current_region_; }
  int32_t GetUsedBytes() const { return used_bytes_; }
  size_t GetPendingReadBacks() const { return pending_.size() - first_pending_; }
  bool HasRegions() const { return mappings_[0] != nullptr; }

 private:
  struct ReadBackRecord {
    RingFence fence;
    int32_t region;
    int32_t offset;
    int32_t size;
  };
  struct Range {
    int32_t size = 0;
    int32_t region = 0;
    int32_t offset = 0;
  };

  void DeleteRegions();

  uint8_t* mappings_[kRegionCount] = {};
  // Oldest first from first_pending_; the taken ones are dropped when the room is needed, so a fence each
  // frame takes nothing from the heap once as many have waited.
  std::vector<ReadBackRecord> pending_;
  size_t first_pending_ = 0;
  Range last_range_;
  int32_t current_region_ = 0;
  int32_t used_bytes_ = 0;
  void* fences_[kRegionCount] = {};
  uint32_t names_[kRegionCount] = {};
  int32_t region_size_ = 0;
  int32_t alignment_ = 1;
};

}  // namespace qel
