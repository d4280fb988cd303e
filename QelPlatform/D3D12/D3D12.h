#pragma once
// A Direct3D 12-shaped layer over Vulkan: the genuine interface declarations (DirectX-Headers) and the
// entry points of the system library they stand for. Shader bytecode is SPIR-V.
#include <wsl/winadapter.h>
// winadapter first: it supplies the COM types that d3d12.h expects.
#include <directx/d3d12.h>
#include <dxguids/dxguids.h>

extern "C" {

// Makes a device on the first Vulkan physical device (or the one of an adapter, later), at feature level
// 11_0 or lower; S_FALSE with a null out-pointer when such a device could be made.
HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimum_feature_level, REFIID riid, void** device);

}  // extern "C"
