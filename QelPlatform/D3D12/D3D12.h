#pragma once
// A Direct3D 12-shaped layer over Vulkan: the genuine interface declarations (DirectX-Headers) and the
// entry points of the system libraries they stand for. Shader bytecode is SPIR-V.
#include <wsl/winadapter.h>
// winadapter first: it supplies the COM types that d3d12.h expects.
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>

// Blobs answer to their interface's identifier like every other interface here.
WINADAPTER_IID(ID3D10Blob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02);

// The shader compiler's flags the layer reads; the others are accepted and ignored.
#define D3DCOMPILE_DEBUG (1 << 0)
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1 << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1 << 4)
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)

extern "C" {

// Makes a device on the first Vulkan physical device (or the one of an adapter, later), at feature level
// 11_0 or lower; S_FALSE with a null out-pointer when such a device could be made.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimum_feature_level, REFIID riid, void** device);

// HLSL to SPIR-V. Registers become Vulkan bindings by fixed shifts (b → 0, t → 16, s → 32, u → 48) in
// the descriptor set of the register space. Profiles vs_5_0, ps_5_0 and cs_5_0; the compiler's messages
// go to `errors`. `include` must be null: #include is not served.
HRESULT D3DCompile(const void* source, SIZE_T size, const char* source_name, const D3D_SHADER_MACRO* defines,
                   ID3DInclude* include, const char* entry_point, const char* target, UINT flags1, UINT flags2,
                   ID3DBlob** code, ID3DBlob** errors);
HRESULT D3DReadFileToBlob(const WCHAR* file_name, ID3DBlob** contents);
HRESULT D3DCreateBlob(SIZE_T size, ID3DBlob** blob);

}  // extern "C"

namespace qel::platform::d3d12 {

// For tests: the next call of the method ("D3D12CreateDevice", "D3DCompile", "IDXGISwapChain::Present" or
// "IDXGISwapChain::ResizeBuffers") answers the result without doing anything. A result of S_OK removes
// what was injected.
void InjectNextResult(const char* method, HRESULT result);

// What the process's command lists recorded and its queues did, for tests and benchmarks: the driver
// underneath may pay for each barrier, rendering instance, copy and clear with a wait of its own.
struct CommandCounts {
  uint64_t barriers = 0;             // pipeline barriers recorded
  uint64_t rendering_instances = 0;  // begun by draws and clears
  uint64_t clears = 0;
  uint64_t copies = 0;
  uint64_t descriptor_sets = 0;      // allocated
  uint64_t descriptor_writes = 0;
  uint64_t descriptor_binds = 0;
  uint64_t submissions = 0;
  uint64_t host_waits = 0;           // waits of the calling thread and fence events asked for
};
CommandCounts RecordedCommandCounts();

}  // namespace qel::platform::d3d12

#include "QelPlatform/D3D12/Dxgi.h"
#include "QelPlatform/D3D12/Dxc.h"
