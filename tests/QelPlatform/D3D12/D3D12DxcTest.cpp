// The shader compiler module's objects (made, queried, released, everything else refused) and the
// DirectX helper header's upload running unchanged on the layer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "QelPlatform/D3D12/D3D12Fixture.h"
// After the layer's header: the helper expects the COM types it brings in.
#include <directx/d3dx12.h>

namespace {

using namespace d3d12_test;

TEST(D3D12Dxc, MakesQueriesAndReleasesTheCompilerLibraryAndIncludeHandler) {
  // The three Refs hold the first reference to each object and drop it when the test ends, also
  // when an ASSERT leaves early.
  Ref<IDxcCompiler> compiler;
  Ref<IDxcLibrary> library;
  Ref<IDxcIncludeHandler> handler;
  ASSERT_EQ(DxcCreateInstance(CLSID_DxcCompiler, __uuidof(IDxcCompiler), compiler.out()), S_OK);
  ASSERT_EQ(DxcCreateInstance(CLSID_DxcLibrary, __uuidof(IDxcLibrary), library.out()), S_OK);
  // This call takes a typed pointer, so the raw member is passed instead of out(), which yields a
  // void**.
  ASSERT_EQ(library->CreateIncludeHandler(&handler.p), S_OK);

  // Each object answers IUnknown and its own interface (the same object), and counts its references.
  IUnknown* objects[] = {compiler.p, library.p, handler.p};
  // Same order as objects, since the loop pairs the two arrays by index.
  const IID own[] = {__uuidof(IDxcCompiler), __uuidof(IDxcLibrary), __uuidof(IDxcIncludeHandler)};
  for (size_t i = 0; i < 3; ++i) {
    IUnknown* unknown = nullptr;
    // A successful query adds a reference. The count goes from 1 (held by the Ref) to 2 here and
    // to 3 with the next query, which is why AddRef below answers 4.
    ASSERT_EQ(objects[i]->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
    void* again = nullptr;
    ASSERT_EQ(unknown->QueryInterface(own[i], &again), S_OK);
    // Compares addresses: going through IUnknown and back must lead to the same object, not to a
    // new wrapper.
    EXPECT_EQ(again, objects[i]);
    EXPECT_EQ(objects[i]->AddRef(), 4u) << i;
    EXPECT_EQ(objects[i]->Release(), 3u) << i;
    EXPECT_EQ(unknown->Release(), 2u) << i;
    // The queried references are given back through the pointers that received them. Ending at 1
    // leaves exactly the one the Ref releases later.
    EXPECT_EQ(static_cast<IUnknown*>(again)->Release(), 1u) << i;
    // Starts non-null, so the null check below proves that the refused query cleared it.
    void* other = &again;
    // Asks each object for its neighbour's interface: the compiler for the library's, the library
    // for the handler's, and the handler (i = 2, 3 % 3 = 0) for the compiler's.
    EXPECT_EQ(objects[i]->QueryInterface(own[(i + 1) % 3], &other), E_NOINTERFACE) << i;
    EXPECT_EQ(other, nullptr) << i;
  }
  // The library still lives when a handler made from it is the last object standing.
  Ref<IDxcIncludeHandler> second;
  ASSERT_EQ(library->CreateIncludeHandler(&second.p), S_OK);
  // Each call makes a new handler; the first is still held here, so its address cannot have been
  // reused.
  EXPECT_NE(second.p, handler.p);
}

TEST(D3D12Dxc, RefusesUnknownClassesInterfacesAndLeftOutMethods) {
  Ref<IDxcCompiler> compiler;
  Ref<IDxcLibrary> library;
  Ref<IDxcIncludeHandler> handler;
  ASSERT_EQ(DxcCreateInstance(CLSID_DxcCompiler, __uuidof(IDxcCompiler), compiler.out()), S_OK);
  ASSERT_EQ(DxcCreateInstance(CLSID_DxcLibrary, __uuidof(IDxcLibrary), library.out()), S_OK);
  ASSERT_EQ(library->CreateIncludeHandler(&handler.p), S_OK);
  void* made = nullptr;
  // A creation that is refused leaves the out-pointer null, whatever it held.
  auto create = [&](REFCLSID rclsid, REFIID riid) {
    // Any non-null value will do; its own address is at hand. Without it, a null left over from
    // the previous case would pass the check.
    made = &made;
    const HRESULT result = DxcCreateInstance(rclsid, riid, &made);
    EXPECT_EQ(made, nullptr);
    return result;
  };
  // Targets for the methods that are refused. They start null, so no case can leave an object
  // behind unnoticed in blob or result.
  IDxcBlob* blob = nullptr;
  IDxcBlobEncoding* encoding = nullptr;
  IDxcOperationResult* result = nullptr;
  // The lambdas capture by reference and run only inside ExpectRefused, so the objects and
  // out-pointers above must outlive that call. Every case gives the exact error code and a piece
  // of the line it must log.
  const Refusal cases[] = {
      {"unknown class", [&] { return create(__uuidof(ID3D12Device), __uuidof(IUnknown)); },
       CLASS_E_CLASSNOTAVAILABLE, "[DxcCreateInstance] class not available"},
      {"compiler as library", [&] { return create(CLSID_DxcCompiler, __uuidof(IDxcLibrary)); }, E_NOINTERFACE,
       "[DxcCreateInstance] the class does not offer"},
      {"library as compiler", [&] { return create(CLSID_DxcLibrary, __uuidof(IDxcCompiler)); }, E_NOINTERFACE,
       "[DxcCreateInstance] the class does not offer"},
      {"no out-pointer", [&] { return DxcCreateInstance(CLSID_DxcCompiler, __uuidof(IDxcCompiler), nullptr); },
       E_POINTER, "[DxcCreateInstance] no out-pointer"},
      {"no handler out-pointer", [&] { return library->CreateIncludeHandler(nullptr); }, E_POINTER,
       "[IDxcLibrary::CreateIncludeHandler] no out-pointer"},
      {"compile", [&] { return compiler->Compile(nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, &result); },
       E_NOTIMPL, "[IDxcCompiler::Compile] not implemented"},
      {"disassemble", [&] { return compiler->Disassemble(nullptr, &encoding); }, E_NOTIMPL,
       "[IDxcCompiler::Disassemble] not implemented"},
      {"set malloc", [&] { return library->SetMalloc(nullptr); }, E_NOTIMPL, "[IDxcLibrary::SetMalloc] not implemented"},
      {"blob as UTF-16", [&] { return library->GetBlobAsUtf16(nullptr, &encoding); }, E_NOTIMPL,
       "[IDxcLibrary::GetBlobAsUtf16] not implemented"},
      {"load source", [&] { return handler->LoadSource(nullptr, &blob); }, E_NOTIMPL,
       "[IDxcIncludeHandler::LoadSource] not implemented"},
  };
  ExpectRefused(cases);
  EXPECT_EQ(blob, nullptr);
  EXPECT_EQ(result, nullptr);
}

// Copies a texture's subresources into a read-back buffer laid out by the device's footprints.
std::vector<uint8_t> ReadTexture(ID3D12Device* device, Runner& runner, ID3D12Resource* texture, UINT subresources,
                                 D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, Ref<ID3D12Resource>& readback) {
  // The footprints are computed from the texture's own description, so the caller passes just the
  // count. The layouts array needs room for that many entries.
  const D3D12_RESOURCE_DESC desc = texture->GetDesc();
  UINT64 total = 0;
  // Fills the caller's layouts, with offsets counted from 0, and the total size of the buffer. Row
  // counts and row sizes are not needed, hence the two nulls.
  device->GetCopyableFootprints(&desc, 0, subresources, 0, layouts, nullptr, nullptr, &total);
  const D3D12_HEAP_PROPERTIES heap = HeapOf(D3D12_HEAP_TYPE_READBACK);
  const D3D12_RESOURCE_DESC buffer = CD3DX12_RESOURCE_DESC::Buffer(total);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // one.
  EXPECT_EQ(device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &buffer, D3D12_RESOURCE_STATE_COPY_DEST,
                                            nullptr, __uuidof(ID3D12Resource), readback.out()),
            S_OK);
  for (UINT s = 0; s < subresources; ++s) {
    // The helper's constructors choose the kind of location: a layout makes a placed footprint in
    // the buffer, an index makes a subresource of the texture. The texture must already be in the
    // copy-source state.
    const CD3DX12_TEXTURE_COPY_LOCATION to(readback.p, layouts[s]), from(texture, s);
    runner.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  }
  // Submits everything recorded in the runner's list so far, including what the caller recorded
  // before this function, and waits. Mapping before this would read memory the copies have not yet
  // filled.
  EXPECT_EQ(runner.Run(), S_OK);
  std::vector<uint8_t> bytes(total);
  void* mapped = nullptr;
  EXPECT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
  // Takes the whole buffer, row padding included, so the caller must walk the result by the
  // offsets and pitches in layouts.
  std::memcpy(bytes.data(), mapped, total);
  readback->Unmap(0, nullptr);
  return bytes;
}

TEST_F(D3D12Layer, HelperHeaderUploadsATextureWithMipsAndABuffer) {
  Runner runner(device.p);
  // 5 × 3 texels: rows of 20 bytes, packed tightly in the source and at 256 in the upload buffer.
  const D3D12_RESOURCE_DESC texture_desc = CD3DX12_RESOURCE_DESC::Tex2D(DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3, 1, 2);
  const D3D12_RESOURCE_DESC buffer_desc = CD3DX12_RESOURCE_DESC::Buffer(1000);
  const CD3DX12_HEAP_PROPERTIES default_heap(D3D12_HEAP_TYPE_DEFAULT), upload_heap(D3D12_HEAP_TYPE_UPLOAD);
  // Kept at test scope because the upload calls only record copies. The upload buffers must live
  // until the list has run, which first happens inside ReadTexture.
  Ref<ID3D12Resource> texture, buffer, upload, buffer_upload, texture_readback, buffer_readback;
  ASSERT_EQ(device->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &texture_desc,
                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr, __uuidof(ID3D12Resource),
                                            texture.out()),
            S_OK);
  ASSERT_EQ(device->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &buffer_desc,
                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr, __uuidof(ID3D12Resource),
                                            buffer.out()),
            S_OK);
  const UINT64 upload_size = GetRequiredIntermediateSize(texture.p, 0, 2);
  // Mip 0 ends at 2 × 256 + 20; mip 1 starts at the next 512 and holds 8 bytes.
  EXPECT_EQ(upload_size, 1024u + 8u);
  const CD3DX12_RESOURCE_DESC upload_desc = CD3DX12_RESOURCE_DESC::Buffer(upload_size);
  // A buffer has no row alignment to pad for, so its intermediate size is its own 1000 bytes.
  const CD3DX12_RESOURCE_DESC buffer_upload_desc = CD3DX12_RESOURCE_DESC::Buffer(GetRequiredIntermediateSize(buffer.p, 0, 1));
  // The pairs hold pointers, so the loop fills the two outer Refs and not copies. Upload-heap
  // resources must start in the generic-read state.
  for (auto [desc, out] : {std::pair{&upload_desc, &upload}, std::pair{&buffer_upload_desc, &buffer_upload}}) {
    ASSERT_EQ(device->CreateCommittedResource(&upload_heap, D3D12_HEAP_FLAG_NONE, desc,
                                              D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, __uuidof(ID3D12Resource),
                                              out->out()),
              S_OK);
  }

  // Mip 1 halves each side and rounds down: 5 × 3 becomes 2 × 1, so 8 bytes against the 60 of mip
  // 0.
  std::vector<uint8_t> mip0(5 * 3 * 4), mip1(2 * 1 * 4), bytes(1000);
  // The factor 7 is odd, so the 60 values stay distinct even after wrapping at 256, and a shifted
  // or swapped row shows up. Mip 1 and the buffer use other patterns.
  for (size_t i = 0; i < mip0.size(); ++i) mip0[i] = static_cast<uint8_t>(i * 7 + 1);
  for (size_t i = 0; i < mip1.size(); ++i) mip1[i] = static_cast<uint8_t>(200 + i);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
  // Data, row pitch and slice pitch of the tightly packed source: 3 rows of 20 bytes make 60, one
  // row of 8 makes 8.
  const D3D12_SUBRESOURCE_DATA texels[] = {{mip0.data(), 20, 60}, {mip1.data(), 8, 8}};
  const D3D12_SUBRESOURCE_DATA data = {bytes.data(), 1000, 1000};
  // The template argument is the most subresources the call may handle, which lets the helper keep
  // its layouts on the stack. It writes the upload buffer at once but only records the texture
  // copies, and returns the intermediate size, or 0 on failure.
  EXPECT_EQ(UpdateSubresources<2>(runner.list.p, texture.p, upload.p, 0, 0, 2, texels), upload_size);
  EXPECT_EQ(UpdateSubresources(runner.list.p, buffer.p, buffer_upload.p, 0, 0, 1, &data), 1000u);
  // Both resources were created as copy destinations and are read from next. The barriers follow
  // the uploads in the same list, so they take effect between writing and reading.
  const CD3DX12_RESOURCE_BARRIER barriers[] = {
      CD3DX12_RESOURCE_BARRIER::Transition(texture.p, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE),
      CD3DX12_RESOURCE_BARRIER::Transition(buffer.p, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE)};
  runner.list->ResourceBarrier(2, barriers);

  D3D12_PLACED_SUBRESOURCE_FOOTPRINT layouts[2];
  // The run inside this call executes the uploads, the barriers and the read-back copies as one
  // submission.
  const std::vector<uint8_t> read = ReadTexture(device.p, runner, texture.p, 2, layouts, texture_readback);
  const std::vector<uint8_t>* sources[] = {&mip0, &mip1};
  for (UINT s = 0; s < 2; ++s) {
    // Texel bytes without padding: 5 × 4 = 20 for mip 0 and 2 × 4 = 8 for mip 1.
    const UINT row = layouts[s].Footprint.Width * 4;
    for (UINT y = 0; y < layouts[s].Footprint.Height; ++y) {
      // The two sides step differently: row 2 of mip 0 lies at 2 × 256 = 512 in the read-back but
      // at 2 × 20 = 40 in the source. Only the texel bytes are compared, as the padding holds
      // nothing defined.
      EXPECT_EQ(std::memcmp(read.data() + layouts[s].Offset + y * layouts[s].Footprint.RowPitch,
                            sources[s]->data() + y * row, row),
                0)
          << "mip " << s << " row " << y;
    }
  }

  const CD3DX12_RESOURCE_DESC readback_desc = CD3DX12_RESOURCE_DESC::Buffer(1000);
  const CD3DX12_HEAP_PROPERTIES readback_heap(D3D12_HEAP_TYPE_READBACK);
  ASSERT_EQ(device->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &readback_desc,
                                            D3D12_RESOURCE_STATE_COPY_DEST, nullptr, __uuidof(ID3D12Resource),
                                            buffer_readback.out()),
            S_OK);
  // The buffer's upload and barrier already ran with the texture's read-back, so this second
  // submission only has to copy.
  runner.list->CopyBufferRegion(buffer_readback.p, 0, buffer.p, 0, 1000);
  ASSERT_EQ(runner.Run(), S_OK);
  void* mapped = nullptr;
  ASSERT_EQ(buffer_readback->Map(0, nullptr, &mapped), S_OK);
  EXPECT_EQ(std::memcmp(mapped, bytes.data(), 1000), 0);
  buffer_readback->Unmap(0, nullptr);
}

}  // namespace
