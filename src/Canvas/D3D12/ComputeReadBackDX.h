#pragma once
// What the canvas's Direct3D 12 measurements share: on the compute base, one shader whose root signature
// holds its constants (b0), the input texture's table (t0) and two buffers as root views (u0, u1); eight
// read-back slots, each a CPU-readable buffer; and the read-back without blocking: after the copy the list
// is executed, a new fence is signalled to 1 behind it with an event armed on it, and the window thread's
// sync-object poll waits on that event with a time-out of 0 until it is set, then takes the bytes and drops
// itself. The window thread never waits for the GPU here. Buffers keep the state last recorded for them,
// and every change of state is an explicit barrier.
#include <cstdint>
#include <vector>

#include <sigc++/trackable.h>

#include "Canvas/MeasurementRules.h"
#include "QelGraphics/Device/D3D12/BaseComputeDX.h"
#include "QelGraphics/QuadShaders/SpirvFiles.h"
#include "QelPlatform/Handle.h"

namespace qel {
class IOpenGLBaseTexture;
class View;
}  // namespace qel

namespace dravolith {

// A committed buffer of the heap type, flags and initial state; null when the device refuses it.
ID3D12Resource* MakeBufferDX(ID3D12Device* device, D3D12_HEAP_TYPE heap, uint64_t bytes, D3D12_RESOURCE_FLAGS flags,
                             D3D12_RESOURCE_STATES state);

// A default-heap buffer and the state its last barrier left it in.
struct BufferDX {
  ID3D12Resource* resource = nullptr;
  D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
  uint64_t bytes = 0;
};

class ComputeReadBackDX : public qel::BaseComputeDX, public sigc::trackable {
 public:
  static constexpr int32_t kSlotCount = 8;
  static constexpr const char* kEntry = "CSMain";

  // Read-backs taken so far; polls that found their work still running; measurements refused because all
  // eight slots were still running; read-backs waiting for their poll.
  int64_t GetReadBackCount() const { return read_backs_; }
  int64_t GetBusyPollCount() const { return busy_polls_; }
  int64_t GetBusySkipCount() const { return busy_skips_; }
  int32_t GetPendingCount() const;

 protected:
  // constant_words: the shader's constant block in 32-bit words; read_back_bytes: what one measurement
  // copies out; zero_bytes: the largest buffer the pass clears (0: none). owner is redrawn when a
  // read-back changes what it shows.
  ComputeReadBackDX(qel::GraphicsEngine* engine, qel::View* owner, const qel::SpirvFile& shader,
                    uint32_t constant_words, uint32_t read_back_bytes, uint32_t zero_bytes);
  ~ComputeReadBackDX() override;

  // The slot of the next measurement; -1 (logged, nothing recorded) without a window thread or while all
  // eight slots still run.
  int32_t BeginMeasurement(const char* caller);
  // Whether the measurements can read the texture here: a 2D texture with a shader view and a resource.
  static bool IsReadable(const qel::IOpenGLBaseTexture& texture);
  // The root signature, the heap, the texture's table, the constants and the two buffers, for a dispatch.
  void BindInputs(qel::IOpenGLBaseTexture& texture, const void* constants, const BufferDX& u0, const BufferDX& u1);
  // Records the barrier into the state; between two uses as unordered-access views, a UAV barrier.
  void Transition(BufferDX& buffer, D3D12_RESOURCE_STATES state);
  // Records the copy of bytes zeros into the buffer's start (at most zero_bytes).
  void RecordZero(BufferDX& buffer, uint64_t bytes);
  // Records the copy of bytes from the buffer's start to the offset of the slot's read-back buffer.
  void RecordReadBackCopy(int32_t slot, BufferDX& buffer, uint64_t bytes, uint64_t offset);
  // Executes the list, arms the slot's new fence and event, and polls them until the work has completed.
  void FinishMeasurement(int32_t slot);
  // Takes the read-back bytes of a completed measurement; true when they change what the owner shows.
  virtual bool TakeReadBack(const uint8_t* bytes) = 0;

  // A buffer of the bytes in the default heap for unordered access (state common); the old one retired.
  // False (logged) when refused.
  bool ReplaceBuffer(BufferDX& buffer, uint64_t bytes, const char* caller);
  // Keeps the buffer until the latest measurement has completed, then releases it; the buffer is emptied.
  void RetireBuffer(BufferDX& buffer);

 private:
  void CreateBuffers() override;
  bool CreateRootSignature() override;
  bool LoadShaders() override;

  struct Slot {
    ID3D12Resource* read_back = nullptr;
    ID3D12Fence* fence = nullptr;
    qel::platform::Handle event = nullptr;
    bool armed = false;  // the event will be set; not yet consumed
    uint64_t serial = 0;
  };
  struct Retired {
    ID3D12Resource* resource;
    ID3D12Fence* fence;  // the last measurement's when retired; null when none ran
  };

  bool SlotCompleted(const Slot& slot) const;
  // Waits for the armed event (set by then or soon), and releases the fence and event.
  void ReleaseFence(Slot& slot);
  void ReleaseRetired(bool wait);
  int OnPoll(void* unused, int32_t slot, uint64_t serial);

  qel::View* owner_;
  qel::SpirvFile shader_;
  uint32_t constant_words_;
  uint32_t read_back_bytes_;
  uint32_t zero_bytes_;
  ID3D12Resource* zeros_ = nullptr;
  Slot slots_[kSlotCount];
  int32_t next_slot_ = 0;
  int32_t last_slot_ = -1;
  ReadBackOrder order_;
  std::vector<Retired> retired_;
  int64_t read_backs_ = 0;
  int64_t busy_polls_ = 0;
  int64_t busy_skips_ = 0;
};

}  // namespace dravolith
