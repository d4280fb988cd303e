/*
 * Hands out 16-byte-aligned ranges from three reused buffer pages and learns from fences when the
 * GPU has finished with a page. Both managers work on a RingStateDX: BuildPages makes the pages,
 * Take moves through them, SignalLeftPages queues the fence signals and ReleasePages frees
 * everything. For each command list the order is Allocate, record, execute, ListExecuted. A
 * read-back adds QueueReadback right after its copy is recorded, and FetchReadback is then polled
 * in the order the requests were queued.
 */
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"

#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/Wait.h"

namespace qel {
namespace {

HANDLE AsEvent(platform::Handle event) { return static_cast<HANDLE>(event); }

// Builds the pages; a page that cannot be made leaves the ring without ranges (logged), never the process.
void BuildPages(RingStateDX* state, ID3D12Device* device, ID3D12CommandQueue* queue, D3D12_HEAP_TYPE heap_type,
                D3D12_RESOURCE_STATES initial_state, bool mapped, const char* owner) {
  state->device = device;
  state->queue = queue;
  state->heap_type = heap_type;
  if (!device || !queue) {
    LogPrintf(0, "[%s::%s] No Direct3D 12 device or queue.", owner, owner);
    return;
  }
  device->AddRef();
  queue->AddRef();
  const D3D12_HEAP_PROPERTIES heap{heap_type, D3D12_CPU_PAGE_PROPERTY_UNKNOWN, D3D12_MEMORY_POOL_UNKNOWN, 1, 1};
  // Direct3D 12 wants a buffer described as a single row: the width is the size in bytes
  // (0x100000, or 1 MiB), height, depth and mip count are 1, the format is unknown and the layout
  // row-major.
  const D3D12_RESOURCE_DESC desc{D3D12_RESOURCE_DIMENSION_BUFFER, 0, RingStateDX::kPageSize, 1, 1, 1,
                                 DXGI_FORMAT_UNKNOWN, {1, 0}, D3D12_TEXTURE_LAYOUT_ROW_MAJOR, D3D12_RESOURCE_FLAG_NONE};
  for (RingStateDX::Page& page : state->pages) {
    if (FAILED(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, initial_state, nullptr,
                                               __uuidof(ID3D12Resource), reinterpret_cast<void**>(&page.resource)))) {
      // Pages already made stay in the array, and ready stays false so that Take refuses.
      // ReleasePages later frees whatever exists.
      page.resource = nullptr;
      LogPrintf(0, "[%s::%s] A page of the ring could not be made.", owner, owner);
      return;
    }
    if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                   reinterpret_cast<void**>(&page.fence)))) {
      page.fence = nullptr;
      LogPrintf(0, "[%s::%s] A page fence could not be made.", owner, owner);
      return;
    }
    page.event = platform::CreateEvent(false, false);
    if (!page.event) {
      LogPrintf(0, "[%s::%s] A page event could not be made.", owner, owner);
      return;
    }
    if (mapped) {
      const D3D12_RANGE everything{0, RingStateDX::kPageSize};
      void* address = nullptr;
      if (FAILED(page.resource->Map(0, &everything, &address)) || !address) {
        LogPrintf(0, "Invalid gpu buffer map pointer.");
        return;
      }
      page.mapped = static_cast<uint8_t*>(address);
    }
  }
  state->ready = true;
}

// Waits until the queue has finished everything queued so far.
void DrainQueue(ID3D12Device* device, ID3D12CommandQueue* queue) {
  ID3D12Fence* drain = nullptr;
  if (FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence), reinterpret_cast<void**>(&drain)))) {
    return;
  }
  // The signal of 1 queues behind the work already submitted. With a null event,
  // SetEventOnCompletion blocks this thread until the fence reaches that value.
  if (SUCCEEDED(queue->Signal(drain, 1))) drain->SetEventOnCompletion(1, nullptr);
  drain->Release();
}

// Copes with a half-built ring by testing each member for null, and resets every page.
void ReleasePages(RingStateDX* state) {
  for (RingStateDX::Page& page : state->pages) {
    // The device sets an armed event from a thread of its own: it must have done so before the event goes.
    if (page.event_armed) platform::WaitForSingleObject(page.event, platform::kInfinite);
    if (page.mapped) page.resource->Unmap(0, nullptr);
    if (page.resource) page.resource->Release();
    if (page.fence) page.fence->Release();
    if (page.event) platform::CloseHandle(page.event);
    page = {};
  }
  if (state->queue) state->queue->Release();
  if (state->device) state->device->Release();
  state->queue = nullptr;
  state->device = nullptr;
  state->ready = false;
}

}  // namespace

// Takes the next range of the current page, or moves to the following page when the rest is too
// small. Page changes are where the fences matter: the page left becomes due for a signal, and the
// page entered must be free of GPU work.
bool RingStateDX::Take(uint64_t size, uint32_t* offset, const char* owner) {
  *offset = 0;
  if (!ready) {
    LogPrintf(0, "[%s::Allocate] The ring has no pages.", owner);
    return false;
  }
  // Rounds up to a multiple of 16: 20 becomes 32 and 32 stays 32. Pages start at offset 0, so
  // every range begins on a 16-byte boundary.
  const uint64_t aligned = (size + 15) & ~uint64_t{15};
  if (size == 0 || aligned > kPageSize) {
    LogPrintf(0, "[%s::Allocate] A range of %llu bytes does not fit a page of the ring.", owner,
              static_cast<unsigned long long>(size));
    return false;
  }
  // A range may end exactly at the page's end: at offset 0xFFFE0, 32 bytes still fit, while 48 go
  // to the next page and the last 32 bytes stay unused.
  if (current_offset + aligned > kPageSize) {
    const uint32_t next = (current_page + 1) % kPageCount;
    Page& entered = pages[next];
    // Without a ListExecuted, pages 0 and 1 are left and due while page 2 fills, and the next
    // change is refused at page 0. The test comes before any change to the ring, so Allocate can
    // succeed again after ListExecuted.
    if (entered.signal_due) {
      // Its last ranges sit in a list not yet executed: nothing the GPU does will free it.
      LogPrintf(0, "[%s::Allocate] Every page of the ring is still in use by a command list not yet executed.", owner);
      return false;
    }
    // The page being left is fenced once the list that reads it has been executed.
    pages[current_page].signal_due = true;
    if (entered.event_armed) {
      // Also when the fence has passed already: the event it sets must be consumed before it is armed again.
      if (entered.fence->GetCompletedValue() < entered.fence_value) ++page_waits;
      platform::WaitForSingleObject(entered.event, platform::kInfinite);
      entered.event_armed = false;
    }
    current_page = next;
    current_offset = 0;
  }
  *offset = current_offset;
  // Kept for QueueReadback, which ties its request to the latest range. The size kept is the
  // rounded one.
  last_offset = current_offset;
  last_size = static_cast<uint32_t>(aligned);
  current_offset += static_cast<uint32_t>(aligned);
  return true;
}

bool RingStateDX::HasPagesToSignal() const {
  for (const Page& page : pages) {
    if (page.signal_due) return true;
  }
  return false;
}

void RingStateDX::SignalLeftPages() {
  for (Page& page : pages) {
    if (!page.signal_due) continue;
    page.signal_due = false;
    // Each use of a page needs a higher value, because one the fence has already reached would
    // count as complete at once.
    ++page.fence_value;
    if (FAILED(queue->Signal(page.fence, page.fence_value)) ||
        FAILED(page.fence->SetEventOnCompletion(page.fence_value, AsEvent(page.event)))) {
      // Without the signal the page's end of use is unknown: wait for the queue to drain instead.
      LogPrintf(0, "[RingStateDX::SignalLeftPages] A page fence could not be signalled; waiting for the GPU.");
      DrainQueue(device, queue);
      // event_armed stays false, so Take does not wait for an event that may never be set.
      continue;
    }
    page.event_armed = true;
  }
}

CPUResourceManagerDX::CPUResourceManagerDX(ID3D12Device* device, ID3D12CommandQueue* queue,
                                           D3D12_HEAP_TYPE heap_type, D3D12_RESOURCE_STATES initial_state) {
  const bool readback = heap_type == D3D12_HEAP_TYPE_READBACK;
  BuildPages(&state_, device, queue, heap_type, initial_state, !readback, "CPUResourceManagerDX");
  // One fence serves all read-backs, each with its own rising value. If it cannot be made the ring
  // still gives out ranges, but QueueReadback answers null.
  if (readback && state_.ready &&
      FAILED(device->CreateFence(0, D3D12_FENCE_FLAG_NONE, __uuidof(ID3D12Fence),
                                 reinterpret_cast<void**>(&readback_fence_)))) {
    readback_fence_ = nullptr;
    LogPrintf(0, "[CPUResourceManagerDX::CPUResourceManagerDX] The read-back fence could not be made.");
  }
}

CPUResourceManagerDX::~CPUResourceManagerDX() {
  for (Readback& request : readbacks_) {
    // A value of 0 means no signal was queued for the request, so waiting for its event would
    // never end. For the others the fence still has to set the event, and the handle must stay
    // open until then.
    if (request.value != 0) platform::WaitForSingleObject(request.event, platform::kInfinite);
    platform::CloseHandle(request.event);
  }
  if (readback_fence_) readback_fence_->Release();
  ReleasePages(&state_);
}

void* CPUResourceManagerDX::Allocate(ID3D12Resource** resource, void** address, uint32_t* offset, uint64_t size) {
  *resource = nullptr;
  if (address) *address = nullptr;
  const bool readback = state_.heap_type == D3D12_HEAP_TYPE_READBACK;
  if (!state_.Take(size, offset, "CPUResourceManagerDX")) return nullptr;
  const RingStateDX::Page& page = state_.pages[state_.current_page];
  *resource = page.resource;
  // A read-back range has no lasting CPU address, so null is its normal answer; the caller
  // recognises failure by *resource being null.
  void* range = readback ? nullptr : page.mapped + *offset;
  if (address) *address = range;
  return range;
}

platform::Handle CPUResourceManagerDX::QueueReadback() {
  if (!readback_fence_) {
    LogPrintf(0, "[CPUResourceManagerDX::QueueReadback] Not a read-back ring.");
    return nullptr;
  }
  platform::Handle event = platform::CreateEvent(false, false);
  if (!event) {
    LogPrintf(0, "[CPUResourceManagerDX::QueueReadback] No event could be made.");
    return nullptr;
  }
  // Call this before the next Allocate, or the request would name the wrong range. After a 20-byte
  // Allocate the size noted is 32, and the final 0 marks the request as not yet executed.
  readbacks_.push_back({event, state_.current_page, state_.last_offset, state_.last_size, 0});
  return event;
}

void CPUResourceManagerDX::ListExecuted() {
  state_.SignalLeftPages();
  for (Readback& request : readbacks_) {
    // Requests with a value were handled after an earlier list. If the last value was 5, two new
    // requests get 6 and 7, so they complete in the order they were queued.
    if (request.value != 0) continue;
    request.value = ++readback_value_;
    if (FAILED(state_.queue->Signal(readback_fence_, request.value)) ||
        FAILED(readback_fence_->SetEventOnCompletion(request.value, AsEvent(request.event)))) {
      LogPrintf(0, "[CPUResourceManagerDX::ListExecuted] A read-back could not be fenced; waiting for the GPU.");
      DrainQueue(state_.device, state_.queue);
      // The fence will not reliably set this event, so it is set by hand and the request can be
      // fetched by the usual poll.
      platform::SetEvent(request.event);
    }
  }
}

int CPUResourceManagerDX::FetchReadback(platform::Handle event, uint32_t size, void* destination) {
  if (readbacks_.empty()) return 1;
  const Readback& oldest = readbacks_.front();
  // The wait comes last because a successful one consumes the event; a mismatch found afterwards
  // would lose the signal. Its timeout of 0 makes this a poll that never blocks.
  if (oldest.event != event || oldest.size < size || oldest.value == 0 ||
      platform::WaitForSingleObject(event, 0) != platform::kWaitObject0) {
    return 1;
  }
  if (destination && size != 0) {
    ID3D12Resource* page = state_.pages[oldest.page].resource;
    if (state_.heap_type == D3D12_HEAP_TYPE_READBACK) {
      // The range gives begin and end positions within the page. Map still returns the address of
      // the page's start, which is why the offset is added again for the copy.
      const D3D12_RANGE read{oldest.offset, oldest.offset + size};
      void* mapped = nullptr;
      if (FAILED(page->Map(0, &read, &mapped)) || !mapped) {
        LogPrintf(0, "Invalid gpu buffer map pointer.");
        // The event was consumed by the poll: keep the request answerable.
        platform::SetEvent(event);
        return 1;
      }
      std::memcpy(destination, static_cast<const uint8_t*>(mapped) + oldest.offset, size);
      // An empty range tells Direct3D 12 that the CPU changed nothing in the page.
      const D3D12_RANGE nothing_written{0, 0};
      page->Unmap(0, &nothing_written);
    } else {
      std::memcpy(destination, state_.pages[oldest.page].mapped + oldest.offset, size);
    }
  }
  // Reached without a destination too, which lets a caller drop a finished request unread. The
  // event handle is invalid from here on.
  platform::CloseHandle(event);
  readbacks_.pop_front();
  return 0;
}

GPUResourceManagerDX::GPUResourceManagerDX(ID3D12Device* device, ID3D12CommandQueue* queue,
                                           D3D12_HEAP_TYPE heap_type, D3D12_RESOURCE_STATES initial_state) {
  // These pages are not mapped, so callers get a resource and an offset but no CPU address.
  BuildPages(&state_, device, queue, heap_type, initial_state, false, "GPUResourceManagerDX");
}

GPUResourceManagerDX::~GPUResourceManagerDX() { ReleasePages(&state_); }

bool GPUResourceManagerDX::Allocate(ID3D12Resource** resource, uint32_t* offset, uint64_t size) {
  *resource = nullptr;
  if (!state_.Take(size, offset, "GPUResourceManagerDX")) return false;
  *resource = state_.pages[state_.current_page].resource;
  return true;
}

}  // namespace qel
