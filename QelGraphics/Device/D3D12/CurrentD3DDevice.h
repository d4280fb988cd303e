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

}  // namespace qel
