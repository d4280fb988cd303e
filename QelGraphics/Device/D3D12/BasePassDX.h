#pragma once
// What the Direct3D 12 drawing and compute pass bases share: the thread's device with its interface device
// and command list, the engine that made the pass, the root signature, the rings the pass streams its
// per-draw data through, and the end of every draw or dispatch. A draw stays in the device's open list,
// executed with the frame's other draws; a dispatch executes the list at once. Either way the rings are
// told after the execution that carries their ranges.
//
// A pass is ready when every creation step worked; one that is not draws nothing, and GetError tells why
// (the text is logged too). Direct3D 12 calls that fail while a pass draws throw D3D12CallFailed, as the
// device's own do; the display catches them at the frame boundary.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

class CPUResourceManagerDX;
class GPUResourceManagerDX;
class GpuDeviceD3D;
class GraphicsEngine;

class BasePassDX {
 public:
  // The engine's Direct3D 12 device, or the calling thread's when the engine has none.
  explicit BasePassDX(GraphicsEngine* engine);
  virtual ~BasePassDX();
  BasePassDX(const BasePassDX&) = delete;
  BasePassDX& operator=(const BasePassDX&) = delete;

  bool IsReady() const { return ready_; }
  // Why the pass is not ready; empty while it is.
  const std::string& GetError() const { return error_; }
  GpuDeviceD3D* GetDeviceD3D() const { return device_; }
  GraphicsEngine* GetEngine() const { return engine_; }
  ID3D12RootSignature* GetRootSignature() const { return root_signature_; }
  // How many times the pass executed the device's list.
  uint64_t GetExecutionCount() const { return executions_; }
  // The device executed (or dropped) the list holding this pass's latest ranges: the rings fence the pages
  // they left behind it.
  void ListExecuted();

 protected:
  // The pass is not ready; the reason is logged (once: the first reason is kept).
  void SetNotReady(const std::string& error);
  // Serialises a version 1.1 description and makes its root signature the pass's, replacing the one
  // before; false (the pass not ready) when either step fails.
  bool CreateRootSignatureFrom(const D3D12_ROOT_SIGNATURE_DESC1& desc);
  // A root signature of one constant block (register b0) seen by every stage, with an input layout.
  bool CreateOneBlockRootSignature();
  // Rings the pass owns and tells about every execution of the list; a ring without pages leaves the pass
  // not ready. Upload rings are mapped CPU pages, default rings are read by the GPU.
  CPUResourceManagerDX* AddUploadRing();
  GPUResourceManagerDX* AddDefaultRing();
  // size bytes of data through a range of range_size bytes (at least size) of the upload ring into one of
  // the default ring: the copy recorded on the list between the default page's two transitions. The GPU
  // address of the default range, 0 (logged by the ring) when either ring has no range. On a device with
  // one memory (UMA) the upload range itself is read and the default ring is left alone.
  D3D12_GPU_VIRTUAL_ADDRESS Stream(CPUResourceManagerDX& upload, GPUResourceManagerDX& ring, const void* data,
                                   uint64_t size, uint64_t range_size);
  // Whether Stream hands out upload ranges in place (on by itself on a device with one memory); off, the
  // data is copied into the default ring as on a device with memory of its own.
  void SetStreamInPlace(bool in_place) { uma_ = in_place; }
  // Executes the device's list, tells every ring, and reopens the list; throws when it cannot be reopened.
  void ExecuteAndReset();
  // The end of a recorded draw: it waits in the open list for the next execution, unless a ring of the pass
  // left a page since the last one - then the list is executed now, so a ring never comes back round to a
  // page whose fence is not yet on the queue.
  void EndDraw();
  // Something of the pass went onto the device's list.
  void NoteRecorded() { recorded_ = true; }
  // When the pass recorded anything: the list executed and waited for. The pass bases' destructors call it
  // before they release what the GPU may still use. Never throws.
  void FinishWork() noexcept;

  GpuDeviceD3D* device_ = nullptr;
  ID3D12Device* d3d_device_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  GraphicsEngine* engine_;
  ID3D12RootSignature* root_signature_ = nullptr;

 private:
  std::vector<std::unique_ptr<CPUResourceManagerDX>> upload_rings_;
  std::vector<std::unique_ptr<GPUResourceManagerDX>> default_rings_;
  std::string error_;
  uint64_t executions_ = 0;
  bool ready_ = true;
  bool recorded_ = false;
  bool uma_ = false;  // the device reads upload pages as fast as its own
};

}  // namespace qel
