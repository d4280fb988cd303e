#pragma once
// The calling thread's Direct3D 12 device as a plain GpuDevice, for code that must not see the
// interface's declarations.
namespace qel {

class GpuDevice;

// The device made or made current last on the thread; null when none.
GpuDevice* GetCurrentD3DGpuDevice();

}  // namespace qel
