// The shader compiler module's objects: a compiler, a library and its include handler that can be made,
// queried and released; none of them compiles (D3DCompile does).
#include "QelPlatform/D3D12/D3D12Objects.h"

namespace qel::platform::d3d12 {

namespace {

// Starts with one reference, which Library::CreateIncludeHandler passes to its caller; the
// caller's last Release deletes it.
class IncludeHandler final : public UnknownObject<IDxcIncludeHandler> {
 public:
  HRESULT STDMETHODCALLTYPE LoadSource(LPCWSTR, IDxcBlob** source) override {
    // Cleared before the failure is reported, so a caller that looks only at the pointer finds
    // null and not a stale value.
    if (source) *source = nullptr;
    return NotImplemented("IDxcIncludeHandler::LoadSource");
  }
};

// CreateIncludeHandler is the one method here with a result; the others log their name and answer
// E_NOTIMPL.
class Library final : public UnknownObject<IDxcLibrary> {
 public:
  HRESULT STDMETHODCALLTYPE SetMalloc(IMalloc*) override { return NotImplemented("IDxcLibrary::SetMalloc"); }
  HRESULT STDMETHODCALLTYPE CreateBlobFromBlob(IDxcBlob*, UINT32, UINT32, IDxcBlob**) override {
    return NotImplemented("IDxcLibrary::CreateBlobFromBlob");
  }
  HRESULT STDMETHODCALLTYPE CreateBlobFromFile(LPCWSTR, UINT32*, IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::CreateBlobFromFile");
  }
  HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingFromPinned(LPCVOID, UINT32, UINT32, IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::CreateBlobWithEncodingFromPinned");
  }
  HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingOnHeapCopy(LPCVOID, UINT32, UINT32, IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::CreateBlobWithEncodingOnHeapCopy");
  }
  HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingOnMalloc(LPCVOID, IMalloc*, UINT32, UINT32,
                                                           IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::CreateBlobWithEncodingOnMalloc");
  }
  // No AddRef is needed for the new handler: its count starts at one, and that reference becomes
  // the caller's.
  HRESULT STDMETHODCALLTYPE CreateIncludeHandler(IDxcIncludeHandler** handler) override {
    if (!handler) {
      LogPlatformError("[IDxcLibrary::CreateIncludeHandler] no out-pointer");
      return E_POINTER;
    }
    *handler = new IncludeHandler();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateStreamFromBlobReadOnly(IDxcBlob*, IStream**) override {
    return NotImplemented("IDxcLibrary::CreateStreamFromBlobReadOnly");
  }
  HRESULT STDMETHODCALLTYPE GetBlobAsUtf8(IDxcBlob*, IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::GetBlobAsUtf8");
  }
  HRESULT STDMETHODCALLTYPE GetBlobAsUtf16(IDxcBlob*, IDxcBlobEncoding**) override {
    return NotImplemented("IDxcLibrary::GetBlobAsUtf16");
  }
};

// Can be created and queried, but each of its own methods clears its out-pointer when there is
// one, logs, and answers E_NOTIMPL. It answers to IDxcCompiler and IUnknown alone, as it keeps the
// base class's Implements.
class Compiler final : public UnknownObject<IDxcCompiler> {
 public:
  HRESULT STDMETHODCALLTYPE Compile(IDxcBlob*, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR*, UINT32, const DxcDefine*, UINT32,
                                    IDxcIncludeHandler*, IDxcOperationResult** result) override {
    if (result) *result = nullptr;
    return NotImplemented("IDxcCompiler::Compile");
  }
  HRESULT STDMETHODCALLTYPE Preprocess(IDxcBlob*, LPCWSTR, LPCWSTR*, UINT32, const DxcDefine*, UINT32,
                                       IDxcIncludeHandler*, IDxcOperationResult** result) override {
    if (result) *result = nullptr;
    return NotImplemented("IDxcCompiler::Preprocess");
  }
  HRESULT STDMETHODCALLTYPE Disassemble(IDxcBlob*, IDxcBlobEncoding** disassembly) override {
    if (disassembly) *disassembly = nullptr;
    return NotImplemented("IDxcCompiler::Disassemble");
  }
};

}  // namespace

}  // namespace qel::platform::d3d12

// The class is chosen before the interface, so the two failures differ: an unknown class gives
// CLASS_E_CLASSNOTAVAILABLE with nothing created, a known class asked for a foreign interface
// gives E_NOINTERFACE. Either way *ppv ends null.
extern "C" HRESULT DxcCreateInstance(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  using namespace qel::platform;
  if (!ppv) {
    LogPlatformError("[DxcCreateInstance] no out-pointer");
    return E_POINTER;
  }
  *ppv = nullptr;
  // Held as IUnknown so that both classes share the query and release below.
  IUnknown* made = nullptr;
  if (rclsid == CLSID_DxcCompiler) {
    made = new d3d12::Compiler();
  } else if (rclsid == CLSID_DxcLibrary) {
    made = new d3d12::Library();
  } else {
    LogPlatformError("[DxcCreateInstance] class not available");
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  // The object is born with a count of one. A successful query makes it two and the Release below
  // leaves one, owned by the caller. A failed query leaves it at one, so the same Release deletes
  // the object; made must not be used after it.
  const HRESULT result = made->QueryInterface(riid, ppv);
  made->Release();
  if (FAILED(result)) LogPlatformError("[DxcCreateInstance] the class does not offer this interface");
  return result;
}
