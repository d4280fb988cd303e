#pragma once
// The two rings through which a Direct3D 12 pass streams its per-draw data: CPUResourceManagerDX hands out
// ranges of CPU-visible pages (upload pages mapped for good; read-back pages mapped per read), and
// GPUResourceManagerDX ranges of default-heap pages. Ranges run front to back in a page on 16-byte
// boundaries; a full page hands over to the next.
//
// A page that is left may still be read by copies sitting in the open command list. Its fence is therefore
// signalled only once that list has been executed: the ring's owner calls ListExecuted() right after each
// execution of the list its ranges were recorded into, and the signal then goes onto the queue behind it.
// Re-entering a page waits for that fence; a page whose list has not been executed since it was left is
// never handed out again (Allocate answers null) - waiting there would wait for ever.
#include <array>
#include <cstdint>
#include <deque>

#include "QelPlatform/D3D12/D3D12.h"
#include "QelPlatform/Handle.h"

namespace qel {

struct RingStateDX {
  static constexpr uint32_t kPageCount = 3;
  static constexpr uint32_t kPageSize = 0x100000;

  struct Page {
    ID3D12Resource* resource = nullptr;
    ID3D12Fence* fence = nullptr;
    platform::Handle event = nullptr;
    uint8_t* mapped = nullptr;  // upload pages only
    uint64_t fence_value = 0;   // the last value signalled (or due) for the page
    bool signal_due = false;    // left, and the list holding its last ranges not yet executed
    bool event_armed = false;   // the event will be set when the fence reaches fence_value
  };

  ID3D12Device* device = nullptr;
  ID3D12CommandQueue* queue = nullptr;
  D3D12_HEAP_TYPE heap_type = D3D12_HEAP_TYPE_DEFAULT;
  std::array<Page, kPageCount> pages{};
  uint32_t current_page = 0;
  uint32_t current_offset = 0;
  uint32_t last_offset = 0, last_size = 0;  // the range of the latest Allocate
  bool ready = false;                       // every page exists
  uint32_t page_waits = 0;                  // page entries that waited for the page's fence

  // Rounds the size up to 16 bytes and takes the range, changing page when it does not fit; false
  // (logged) when the ring has no pages, the size is 0 or beyond a page, or the next page is still due.
  bool Take(uint64_t size, uint32_t* offset, const char* owner);
  // Puts the fence signals of the pages left since the last execution onto the queue.
  void SignalLeftPages();
  // Whether a page was left since the last execution (its signal still due).
  bool HasPagesToSignal() const;
};

class CPUResourceManagerDX {
 public:
  // heap_type: D3D12_HEAP_TYPE_UPLOAD (staging, pages mapped for good) or D3D12_HEAP_TYPE_READBACK.
  // The queue is the one that executes the command lists the ranges are recorded into.
  CPUResourceManagerDX(ID3D12Device* device, ID3D12CommandQueue* queue, D3D12_HEAP_TYPE heap_type,
                       D3D12_RESOURCE_STATES initial_state);
  virtual ~CPUResourceManagerDX();
  CPUResourceManagerDX(const CPUResourceManagerDX&) = delete;
  CPUResourceManagerDX& operator=(const CPUResourceManagerDX&) = delete;

  // A range of at least size bytes in the current page: *resource the page (owned by the ring), *offset
  // the range's place in it; answers the range's CPU address (also through *address), null for a read-back
  // ring. A ring that cannot give a range answers null with *resource null.
  void* Allocate(ID3D12Resource** resource, void** address, uint32_t* offset, uint64_t size);

  // Read-back rings: the caller has just recorded a copy into the latest range. The event answered is set
  // once the GPU has completed the copy, which is after the next ListExecuted().
  platform::Handle QueueReadback();
  // 0 when the oldest pending read-back is event's and complete: size bytes of it are copied to
  // destination (when given) and the request is dropped with its event. 1 otherwise, nothing changed.
  int FetchReadback(platform::Handle event, uint32_t size, void* destination);

  // Called right after the command list holding this ring's latest ranges has been executed.
  void ListExecuted();

  const RingStateDX& GetState() const { return state_; }
  size_t PendingReadbacks() const { return readbacks_.size(); }

 private:
  struct Readback {
    platform::Handle event = nullptr;
    uint32_t page = 0, offset = 0, size = 0;
    uint64_t value = 0;  // the read-back fence's value that completes it; 0 until its list is executed
  };

  RingStateDX state_;
  ID3D12Fence* readback_fence_ = nullptr;
  uint64_t readback_value_ = 0;
  std::deque<Readback> readbacks_;
};

class GPUResourceManagerDX {
 public:
  GPUResourceManagerDX(ID3D12Device* device, ID3D12CommandQueue* queue, D3D12_HEAP_TYPE heap_type,
                       D3D12_RESOURCE_STATES initial_state);
  virtual ~GPUResourceManagerDX();
  GPUResourceManagerDX(const GPUResourceManagerDX&) = delete;
  GPUResourceManagerDX& operator=(const GPUResourceManagerDX&) = delete;

  // A range of at least size bytes in the current page; false (*resource null) when none can be had.
  bool Allocate(ID3D12Resource** resource, uint32_t* offset, uint64_t size);
  // As CPUResourceManagerDX::ListExecuted.
  void ListExecuted() { state_.SignalLeftPages(); }

  const RingStateDX& GetState() const { return state_; }

 private:
  RingStateDX state_;
};

}  // namespace qel
