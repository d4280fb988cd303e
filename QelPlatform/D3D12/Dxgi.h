/*
 * Declares the DXGI types and COM interfaces through which a program finds an adapter and shows
 * frames in a window. Control starts at one of the CreateDXGIFactory functions; the factory
 * enumerates adapters and makes swap chains, and a swap chain hands out its buffers and presents
 * them. Later interface versions derive from earlier ones and append their methods, so a pointer
 * to a newer version also serves as an older one. Enumerator values, structure layout and method
 * order are a binary contract with callers and must stay as they are.
 */
#pragma once
// The graphics infrastructure's declarations the layer stands in for (the DirectX headers carry none):
// factories, adapters and swap chains. Windows are the toolkit's own: the window handle of these
// declarations is QelPlatform's (a pointer), not the int the adapter headers declare. Structures that only
// left-out methods take are declared by name alone. Included through D3D12.h; the error codes come with
// the COM stubs.
#include <directx/dxgicommon.h>
#include <directx/dxgiformat.h>

#include "QelPlatform/WindowTypes.h"

// A bit for the flags argument of CreateDXGIFactory2; CreateDXGIFactory1 has no such argument.
#define DXGI_CREATE_FACTORY_DEBUG 0x1

// The values are separate bits, so test them with a mask and not by equality.
enum DXGI_ADAPTER_FLAG { DXGI_ADAPTER_FLAG_NONE = 0, DXGI_ADAPTER_FLAG_REMOTE = 1, DXGI_ADAPTER_FLAG_SOFTWARE = 2 };

struct DXGI_ADAPTER_DESC {
  // The terminating zero counts towards the 128 elements, so a name has room for at most 127.
  WCHAR Description[128];
  UINT VendorId;
  UINT DeviceId;
  UINT SubSysId;
  UINT Revision;
  // The three memory sizes are in bytes and as wide as a pointer, so more than 4 GiB fits on a
  // 64-bit build.
  SIZE_T DedicatedVideoMemory;
  SIZE_T DedicatedSystemMemory;
  SIZE_T SharedSystemMemory;
  // Identifies the adapter for IDXGIFactory4::EnumAdapterByLuid, where an enumeration index would
  // only give its position.
  LUID AdapterLuid;
};

// Derives from the older description, so code that fills a DXGI_ADAPTER_DESC can fill the first
// part of this one, and Flags follows after it.
struct DXGI_ADAPTER_DESC1 : DXGI_ADAPTER_DESC {
  // Takes DXGI_ADAPTER_FLAG bits.
  UINT Flags;
};

#define DXGI_PRESENT_TEST 0x00000001UL
// Usage values are bits to be combined: shader input with render target output is 0x10 | 0x20 =
// 0x30.
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL
#define DXGI_USAGE_BACK_BUFFER 0x00000040UL
typedef UINT DXGI_USAGE;

enum DXGI_SCALING { DXGI_SCALING_STRETCH = 0, DXGI_SCALING_NONE = 1, DXGI_SCALING_ASPECT_RATIO_STRETCH = 2 };
// The value 2 is left out on purpose of the numbering: closing the gap would change what the two
// flip effects mean to a caller built with the standard values.
enum DXGI_SWAP_EFFECT {
  DXGI_SWAP_EFFECT_DISCARD = 0,
  DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
  DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
  DXGI_SWAP_EFFECT_FLIP_DISCARD = 4
};
// Premultiplied means the colour has already been multiplied by alpha; straight means it has not.
enum DXGI_ALPHA_MODE {
  DXGI_ALPHA_MODE_UNSPECIFIED = 0,
  DXGI_ALPHA_MODE_PREMULTIPLIED = 1,
  DXGI_ALPHA_MODE_STRAIGHT = 2,
  DXGI_ALPHA_MODE_IGNORE = 3
};
// Zero is unspecified and not "no rotation", which is 1. From there the angle is (value - 1) * 90,
// so 3 gives 180 degrees.
enum DXGI_MODE_ROTATION {
  DXGI_MODE_ROTATION_UNSPECIFIED = 0,
  DXGI_MODE_ROTATION_IDENTITY = 1,
  DXGI_MODE_ROTATION_ROTATE90 = 2,
  DXGI_MODE_ROTATION_ROTATE180 = 3,
  DXGI_MODE_ROTATION_ROTATE270 = 4
};

// A zeroed description picks stretch scaling, the discard effect and unspecified alpha, because
// those enumerators are 0; a flip effect has to be set explicitly.
struct DXGI_SWAP_CHAIN_DESC1 {
  UINT Width;
  UINT Height;
  DXGI_FORMAT Format;
  BOOL Stereo;
  DXGI_SAMPLE_DESC SampleDesc;
  DXGI_USAGE BufferUsage;
  // Bounds the buffer index: with 3 buffers, GetBuffer takes 0 to 2.
  UINT BufferCount;
  DXGI_SCALING Scaling;
  DXGI_SWAP_EFFECT SwapEffect;
  DXGI_ALPHA_MODE AlphaMode;
  UINT Flags;
};

// Incomplete types: pointers to them can be passed on, but reading a field or taking the size does
// not compile until a definition is added.
struct DXGI_SWAP_CHAIN_DESC;
struct DXGI_SWAP_CHAIN_FULLSCREEN_DESC;
struct DXGI_MODE_DESC;
struct DXGI_FRAME_STATISTICS;
struct DXGI_PRESENT_PARAMETERS;
struct DXGI_RGBA;
struct DXGI_MATRIX_3X2_F;
// The output interface gets no definition in this header, so methods that take or return one can
// only pass its pointer along.
interface IDXGIOutput;
interface IDXGISwapChain;
interface IDXGISwapChain1;

// Common base of factories, adapters and swap chains. Its four methods fill slots 3 to 6 behind
// IUnknown, which fixes the position of whatever derived interfaces add.
MIDL_INTERFACE("aec22fb8-76f3-4639-9be0-28eb43a67a2e")
IDXGIObject : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* object) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** parent) = 0;
};

// Puts GetDevice in slot 7, between the object methods and those of the swap chain.
MIDL_INTERFACE("3d3e0379-f9de-4d58-bb6c-18d62992f1a6")
IDXGIDeviceSubObject : public IDXGIObject {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) = 0;
};

// Present is slot 8 and GetBuffer slot 9. GetBuffer returns a counted reference, and DXGI requires
// callers to release their buffer references before ResizeBuffers.
MIDL_INTERFACE("310d36a0-d2e7-4c0a-aa04-6a9d23b8886a")
IDXGISwapChain : public IDXGIDeviceSubObject {
 public:
  virtual HRESULT STDMETHODCALLTYPE Present(UINT sync_interval, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT index, REFIID riid, void** surface) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetFullscreenState(BOOL fullscreen, IDXGIOutput* target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenState(BOOL* fullscreen, IDXGIOutput** target) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format,
                                                  UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeTarget(const DXGI_MODE_DESC* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingOutput(IDXGIOutput** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFrameStatistics(DXGI_FRAME_STATISTICS* statistics) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLastPresentCount(UINT* count) = 0;
};

// Starts at slot 18, after the ten methods of IDXGISwapChain. GetDesc1 is a new name and not an
// overload, because it fills a different structure from GetDesc.
MIDL_INTERFACE("790a45f7-0d42-4876-983a-0a55cfe6f4aa")
IDXGISwapChain1 : public IDXGISwapChain {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_SWAP_CHAIN_DESC1* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFullscreenDesc(DXGI_SWAP_CHAIN_FULLSCREEN_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetHwnd(qel::platform::HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCoreWindow(REFIID riid, void** window) = 0;
  virtual HRESULT STDMETHODCALLTYPE Present1(UINT sync_interval, UINT flags,
                                             const DXGI_PRESENT_PARAMETERS* parameters) = 0;
  virtual BOOL STDMETHODCALLTYPE IsTemporaryMonoSupported() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRestrictToOutput(IDXGIOutput** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackgroundColor(const DXGI_RGBA* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackgroundColor(DXGI_RGBA* color) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRotation(DXGI_MODE_ROTATION rotation) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRotation(DXGI_MODE_ROTATION* rotation) = 0;
};

// Occupies slots 29 to 35. GetFrameLatencyWaitableObject returns the handle itself and not an
// HRESULT, so there is no error code to test.
MIDL_INTERFACE("a8be2ac4-199f-4946-b331-79599fb98de7")
IDXGISwapChain2 : public IDXGISwapChain1 {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetSourceSize(UINT width, UINT height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSourceSize(UINT* width, UINT* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMaximumFrameLatency(UINT latency) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaximumFrameLatency(UINT* latency) = 0;
  virtual HANDLE STDMETHODCALLTYPE GetFrameLatencyWaitableObject() = 0;
  virtual HRESULT STDMETHODCALLTYPE SetMatrixTransform(const DXGI_MATRIX_3X2_F* matrix) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMatrixTransform(DXGI_MATRIX_3X2_F* matrix) = 0;
};

// GetCurrentBackBufferIndex returns the index directly; with the flip effects, callers use it to
// choose the buffer to draw next. ResizeBuffers1 takes two parallel arrays with one entry per
// buffer, so a count of 3 needs three node masks and three queues.
MIDL_INTERFACE("94d99bdb-f1f8-4ab0-b236-7da0170edab1")
IDXGISwapChain3 : public IDXGISwapChain2 {
 public:
  virtual UINT STDMETHODCALLTYPE GetCurrentBackBufferIndex() = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckColorSpaceSupport(DXGI_COLOR_SPACE_TYPE space, UINT* support) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColorSpace1(DXGI_COLOR_SPACE_TYPE space) = 0;
  virtual HRESULT STDMETHODCALLTYPE ResizeBuffers1(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags,
                                                   const UINT* node_masks, IUnknown* const* queues) = 0;
};

// Shares the object methods with the factory, then adds slots 7 to 9; GetDesc is slot 8.
MIDL_INTERFACE("2411e7e1-12ac-4ccf-bd14-9798e8534dc0")
IDXGIAdapter : public IDXGIObject {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumOutputs(UINT index, IDXGIOutput** output) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_ADAPTER_DESC* desc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CheckInterfaceSupport(REFGUID name, LARGE_INTEGER* version) = 0;
};

// GetDesc1 differs from GetDesc in also reporting the flags, which is how a caller tells a
// software adapter from a hardware one.
MIDL_INTERFACE("29038f61-3839-4626-91fd-086879011a05")
IDXGIAdapter1 : public IDXGIAdapter {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetDesc1(DXGI_ADAPTER_DESC1* desc) = 0;
};

// EnumAdapters is meant to be called with a rising index from 0 until it reports
// DXGI_ERROR_NOT_FOUND.
MIDL_INTERFACE("7b7166ec-21c7-44ae-b21a-c9ae321ae369")
IDXGIFactory : public IDXGIObject {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                                    IDXGISwapChain** swap_chain) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(void* module, IDXGIAdapter** adapter) = 0;
};

// EnumAdapters1 follows the same index rule but yields IDXGIAdapter1, saving the caller a
// QueryInterface to reach the flags.
MIDL_INTERFACE("770aae78-f26f-4dba-a829-253c83d1b387")
IDXGIFactory1 : public IDXGIFactory {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) = 0;
  virtual BOOL STDMETHODCALLTYPE IsCurrent() = 0;
};

// For Direct3D 12, the device argument of the swap chain methods is the command queue that
// presents, not the device. CreateSwapChainForHwnd takes the same qualified window type that
// IDXGISwapChain1::GetHwnd returns, so the handle goes in and comes back at the same width.
MIDL_INTERFACE("50c83a1c-e072-4c48-87b0-3630fa36a6d0")
IDXGIFactory2 : public IDXGIFactory1 {
 public:
  virtual BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* device, qel::platform::HWND window, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                           const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* fullscreen,
                                                           IDXGIOutput* output, IDXGISwapChain1** swap_chain) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown* device, IUnknown* window,
                                                                 const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* output,
                                                                 IDXGISwapChain1** swap_chain) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE resource, LUID* luid) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND window, UINT message, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE event, DWORD* cookie) = 0;
  virtual void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND window, UINT message, DWORD* cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE event, DWORD* cookie) = 0;
  virtual void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD cookie) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                                  IDXGIOutput* output, IDXGISwapChain1** swap_chain) = 0;
};

// GetCreationFlags is slot 25 and returns the flags as its value, with no HRESULT.
MIDL_INTERFACE("25483823-cd46-4c7d-86ca-47aa95b837bd")
IDXGIFactory3 : public IDXGIFactory2 {
 public:
  virtual UINT STDMETHODCALLTYPE GetCreationFlags() = 0;
};

// Both methods take an interface identifier and a void pointer, so a caller can ask for the
// adapter version it needs directly.
MIDL_INTERFACE("1bc6ea02-ef36-464f-bf0c-21ca39e5168a")
IDXGIFactory4 : public IDXGIFactory3 {
 public:
  virtual HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID riid, void** adapter) = 0;
  virtual HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID riid, void** adapter) = 0;
};

// These numbers must agree with the strings at the interfaces above, since a mismatch would make a
// query by interface miss its type. The fourth group is written as two bytes: 9be0 becomes 0x9b,
// 0xe0.
WINADAPTER_IID(IDXGIObject, 0xaec22fb8, 0x76f3, 0x4639, 0x9b, 0xe0, 0x28, 0xeb, 0x43, 0xa6, 0x7a, 0x2e);
WINADAPTER_IID(IDXGIDeviceSubObject, 0x3d3e0379, 0xf9de, 0x4d58, 0xbb, 0x6c, 0x18, 0xd6, 0x29, 0x92, 0xf1, 0xa6);
WINADAPTER_IID(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a);
WINADAPTER_IID(IDXGISwapChain1, 0x790a45f7, 0x0d42, 0x4876, 0x98, 0x3a, 0x0a, 0x55, 0xcf, 0xe6, 0xf4, 0xaa);
WINADAPTER_IID(IDXGISwapChain2, 0xa8be2ac4, 0x199f, 0x4946, 0xb3, 0x31, 0x79, 0x59, 0x9f, 0xb9, 0x8d, 0xe7);
WINADAPTER_IID(IDXGISwapChain3, 0x94d99bdb, 0xf1f8, 0x4ab0, 0xb2, 0x36, 0x7d, 0xa0, 0x17, 0x0e, 0xda, 0xb1);
WINADAPTER_IID(IDXGIAdapter, 0x2411e7e1, 0x12ac, 0x4ccf, 0xbd, 0x14, 0x97, 0x98, 0xe8, 0x53, 0x4d, 0xc0);
WINADAPTER_IID(IDXGIAdapter1, 0x29038f61, 0x3839, 0x4626, 0x91, 0xfd, 0x08, 0x68, 0x79, 0x01, 0x1a, 0x05);
WINADAPTER_IID(IDXGIFactory, 0x7b7166ec, 0x21c7, 0x44ae, 0xb2, 0x1a, 0xc9, 0xae, 0x32, 0x1a, 0xe3, 0x69);
WINADAPTER_IID(IDXGIFactory1, 0x770aae78, 0xf26f, 0x4dba, 0xa8, 0x29, 0x25, 0x3c, 0x83, 0xd1, 0xb3, 0x87);
WINADAPTER_IID(IDXGIFactory2, 0x50c83a1c, 0xe072, 0x4c48, 0x87, 0xb0, 0x36, 0x30, 0xfa, 0x36, 0xa6, 0xd0);
WINADAPTER_IID(IDXGIFactory3, 0x25483823, 0xcd46, 0x4c7d, 0x86, 0xca, 0x47, 0xaa, 0x95, 0xb8, 0x37, 0xbd);
WINADAPTER_IID(IDXGIFactory4, 0x1bc6ea02, 0xef36, 0x464f, 0xbf, 0x0c, 0x21, 0xca, 0x39, 0xe5, 0x16, 0x8a);

extern "C" {
// A factory over the Vulkan physical devices: each is an adapter, a CPU device carries the software flag.
HRESULT CreateDXGIFactory2(UINT flags, REFIID riid, void** factory);
// C linkage keeps the name unmangled, so callers link against the plain symbol.
HRESULT CreateDXGIFactory1(REFIID riid, void** factory);
}

namespace qel::platform::d3d12 {

// Whether a swap chain of the layer puts its frames into the window from memory (on a device that draws
// on the processor, with 8-bit unorm buffers) rather than through the driver's swap chain.
bool ShowsFramesFromMemory(IDXGISwapChain* chain);

}  // namespace qel::platform::d3d12
