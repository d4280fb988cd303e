#pragma once
// The calling thread's Direct3D 12 device as a plain GpuDevice, for code that must not see the
// interface's declarations.
#include <cstdint>

namespace qel {

class GpuDevice;

// The device made or made current last on the thread; null when none.
GpuDevice* GetCurrentD3DGpuDevice();
// The device's command-list executions so far (GpuDeviceD3D::GetExecutionCount); 0 for another device.
uint64_t GetD3DExecutionCount(GpuDevice* device);
// The draws the device's passes recorded so far (GpuDeviceD3D::GetDrawCount); 0 for another device.
uint64_t GetD3DDrawCount(GpuDevice* device);
// What the Direct3D 12 layer recorded so far in the process.
struct D3DRecordedCounts {
  uint64_t barriers = 0;
  uint64_t rendering_instances = 0;
  uint64_t descriptor_writes = 0;
};
D3DRecordedCounts GetD3DRecordedCounts();

}  // namespace qel
