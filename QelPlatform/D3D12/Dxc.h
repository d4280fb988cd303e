/*
 * Lets code written against the DXC COM interface compile and link without that compiler's own
 * header. A caller names a class and an interface to DxcCreateInstance. Shader source, compiled
 * output and messages travel as blobs, and a compile or preprocess hands back an
 * IDxcOperationResult from which the status, the result and the errors are fetched separately. The
 * interfaces hold nothing but pure virtual methods, so callers reach them by position in the
 * table: reordering, removing or inserting a method breaks code built against the real layout.
 */
#pragma once
// The shader compiler module's declarations the layer stands in for (the DirectX headers carry none):
// its class identifiers, the compiler, the library and the include handler, with their identifiers and
// method order. The layer makes the three objects and answers E_NOTIMPL to every method but the
// library's CreateIncludeHandler: shaders are compiled by D3DCompile. Included through D3D12.h.

#ifndef CLASS_E_CLASSNOTAVAILABLE
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111L)
#endif

// Named only, because the methods below pass them by pointer and need no definition.
interface IMalloc;
interface IStream;

// Inline constexpr gives one definition across the whole program, so the header can go into many
// source files without duplicate symbols.
inline constexpr CLSID CLSID_DxcCompiler = {0x73e22d93, 0xe6ce, 0x47f3, {0xb5, 0xbf, 0xf0, 0x66, 0x4f, 0x39, 0xc1, 0xb0}};
inline constexpr CLSID CLSID_DxcLibrary = {0x6245d6af, 0x66e0, 0x48fd, {0x80, 0xb4, 0x4d, 0x27, 0x17, 0x96, 0x74, 0x8c}};

// One preprocessor macro. It holds bare pointers, so the strings must stay alive for the whole
// call that receives the array.
struct DxcDefine {
  LPCWSTR Name;
  LPCWSTR Value;
};

MIDL_INTERFACE("8ba5fb08-5195-40e2-ac58-0d989c3a0102")
IDxcBlob : public IUnknown {
 public:
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;
};

// Adds its method after the inherited ones: IUnknown takes slots 0 to 2, IDxcBlob 3 and 4, so
// GetEncoding is slot 5.
MIDL_INTERFACE("7241d424-2646-4191-97c0-98e96e42fc68")
IDxcBlobEncoding : public IDxcBlob {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetEncoding(BOOL* known, UINT32* code_page) = 0;
};

MIDL_INTERFACE("7f61fc7d-950d-467f-b3e3-3c02fb49187c")
IDxcIncludeHandler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE LoadSource(LPCWSTR file_name, IDxcBlob** source) = 0;
};

// Two outcomes are kept apart: the HRESULT of Compile tells whether the call ran, while GetStatus
// delivers the outcome of the compilation itself.
MIDL_INTERFACE("cedb484a-d4e9-445a-b991-ca21ca157dc2")
IDxcOperationResult : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetStatus(HRESULT* status) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetResult(IDxcBlob** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetErrorBuffer(IDxcBlobEncoding** errors) = 0;
};

// CreateIncludeHandler is slot 9, after three IUnknown methods and six others. The methods before
// it must stay declared even though they are not implemented, or the call would land on another
// entry.
MIDL_INTERFACE("e5204dc7-d18c-4c3c-bdfb-851673980fe7")
IDxcLibrary : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE SetMalloc(IMalloc* malloc) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlobFromBlob(IDxcBlob* blob, UINT32 offset, UINT32 length,
                                                       IDxcBlob** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlobFromFile(LPCWSTR file_name, UINT32* code_page,
                                                       IDxcBlobEncoding** blob) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingFromPinned(LPCVOID text, UINT32 size, UINT32 code_page,
                                                                     IDxcBlobEncoding** blob) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingOnHeapCopy(LPCVOID text, UINT32 size, UINT32 code_page,
                                                                     IDxcBlobEncoding** blob) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateBlobWithEncodingOnMalloc(LPCVOID text, IMalloc* malloc, UINT32 size,
                                                                   UINT32 code_page, IDxcBlobEncoding** blob) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateIncludeHandler(IDxcIncludeHandler** handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateStreamFromBlobReadOnly(IDxcBlob* blob, IStream** stream) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobAsUtf8(IDxcBlob* blob, IDxcBlobEncoding** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBlobAsUtf16(IDxcBlob* blob, IDxcBlobEncoding** result) = 0;
};

// Arrays come as a pointer with a separate count, for the arguments as well as the defines.
MIDL_INTERFACE("8c210bf3-011f-4422-8d70-6f9acb8db617")
IDxcCompiler : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Compile(IDxcBlob* source, LPCWSTR source_name, LPCWSTR entry_point,
                                            LPCWSTR target_profile, LPCWSTR* arguments, UINT32 argument_count,
                                            const DxcDefine* defines, UINT32 define_count,
                                            IDxcIncludeHandler* include_handler, IDxcOperationResult** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Preprocess(IDxcBlob* source, LPCWSTR source_name, LPCWSTR* arguments,
                                               UINT32 argument_count, const DxcDefine* defines, UINT32 define_count,
                                               IDxcIncludeHandler* include_handler, IDxcOperationResult** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disassemble(IDxcBlob* source, IDxcBlobEncoding** disassembly) = 0;
};

// The identifiers repeat the strings given to MIDL_INTERFACE and must change together with them.
// The last two groups are split into bytes: ac58-0d98... becomes 0xac, 0x58, 0x0d, 0x98.
WINADAPTER_IID(IDxcBlob, 0x8ba5fb08, 0x5195, 0x40e2, 0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02);
WINADAPTER_IID(IDxcBlobEncoding, 0x7241d424, 0x2646, 0x4191, 0x97, 0xc0, 0x98, 0xe9, 0x6e, 0x42, 0xfc, 0x68);
WINADAPTER_IID(IDxcIncludeHandler, 0x7f61fc7d, 0x950d, 0x467f, 0xb3, 0xe3, 0x3c, 0x02, 0xfb, 0x49, 0x18, 0x7c);
WINADAPTER_IID(IDxcOperationResult, 0xcedb484a, 0xd4e9, 0x445a, 0xb9, 0x91, 0xca, 0x21, 0xca, 0x15, 0x7d, 0xc2);
WINADAPTER_IID(IDxcLibrary, 0xe5204dc7, 0xd18c, 0x4c3c, 0xbd, 0xfb, 0x85, 0x16, 0x73, 0x98, 0x0f, 0xe7);
WINADAPTER_IID(IDxcCompiler, 0x8c210bf3, 0x011f, 0x4422, 0x8d, 0x70, 0x6f, 0x9a, 0xcb, 0x8d, 0xb6, 0x17);

extern "C" {
// The compiler (CLSID_DxcCompiler) or the library (CLSID_DxcLibrary), asked for by interface.
HRESULT DxcCreateInstance(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
}
