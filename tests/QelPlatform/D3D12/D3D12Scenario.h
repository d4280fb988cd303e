/*
 * Records copies and clears on one command list, waits for each batch on a fence, and gathers what
 * comes back as a single byte stream that can be compared between two implementations. Setup makes
 * the queue, allocator, list and fence that the steps share, then the steps run in a fixed order
 * and stop at the first failure. A step that records work creates its resources, calls Begin,
 * records, calls Execute, appends results to the outcome and closes the list again. That last
 * close matters because the next Begin resets the allocator, which needs a list that is not
 * recording.
 */
#pragma once
// Shader-free work run alike on the layer and on the reference implementation: copies between buffers,
// textures of every kind (whole and by region) and placed footprints, clears of render targets and
// depth, barriers, fences, read-back through Map, and serialised root signatures. Compiled against
// either set of declarations (their calling conventions differ), so it names interfaces through
// SCENARIO_IID, which the includer defines.
#include <sched.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace d3d12_scenario {

// On failure bytes still holds whatever was appended before the failed step, so failure has to be
// tested before the bytes are used.
struct Outcome {
  std::vector<uint8_t> bytes;  // every read-back and footprint, in order
  std::string failure;         // the first step that failed; empty when all ran
};

// Borrows the device and owns every object handed to Keep. The device has to outlive the Run,
// because the destructor still releases objects made from it.
class Run {
 public:
  explicit Run(ID3D12Device* device) : device_(device) {}
  // Releases in order of creation, one reference per Keep. A successful Execute has already waited
  // for the queue, so those objects are no longer in use by the GPU.
  ~Run() {
    for (IUnknown* object : objects_) object->Release();
  }

  Outcome Go() {
    if (!Setup()) return outcome_;
    // The && chain is used only for its short circuit: a step that returns false stops the later
    // ones, and the reason is already in outcome_. The order fixes the order of the bytes, so
    // moving a step changes the stream.
    Buffers() && Textures() && Volume() && TargetClears() && TextureToTexture() && RootSignatures();
    return outcome_;
  }

 private:
  // Turns an HRESULT into a bool so that calls can be chained with &&. Only the first failure is
  // kept, and the code is printed as a signed decimal: E_FAIL (0x80004005) appears as -2147467259.
  bool Check(HRESULT result, const char* step) {
    if (SUCCEEDED(result)) return true;
    if (outcome_.failure.empty()) outcome_.failure = std::string(step) + " failed: " + std::to_string(result);
    return false;
  }
  // Takes over the caller's reference and returns the same pointer, which lets it stand in a &&
  // chain as a true value. Call it once per object and only after creation succeeded, since the
  // destructor calls Release on each entry without a null test.
  template <class T>
  T* Keep(T* object) {
    objects_.push_back(object);
    return object;
  }
  // Copies the object's memory as it stands, so T should be a plain value without padding or
  // pointers; either would put bytes in the stream that say nothing about the result.
  template <class T>
  void Append(const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    outcome_.bytes.insert(outcome_.bytes.end(), bytes, bytes + sizeof(T));
  }

  // Each object is kept as soon as it exists, so a failure further along the chain still releases
  // the earlier ones. A new command list starts out recording, hence the close: Begin expects a
  // closed list.
  bool Setup() {
    D3D12_COMMAND_QUEUE_DESC queue_desc{};
    queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    return Check(device_->CreateCommandQueue(&queue_desc, SCENARIO_IID(ID3D12CommandQueue), (void**)&queue_), "queue") &&
           Keep(queue_) &&
           Check(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, SCENARIO_IID(ID3D12CommandAllocator),
                                                 (void**)&allocator_),
                 "allocator") &&
           Keep(allocator_) &&
           Check(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                            SCENARIO_IID(ID3D12GraphicsCommandList), (void**)&list_),
                 "list") &&
           Keep(list_) && Check(list_->Close(), "first close") &&
           Check(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, SCENARIO_IID(ID3D12Fence), (void**)&fence_), "fence") &&
           Keep(fence_);
  }

  // Runs what was recorded and waits for it by polling the fence (both implementations do that alike).
  bool Execute(const char* step) {
    // A list must be closed before it can be submitted. ExecuteCommandLists returns no result, so
    // recording errors show up here.
    if (!Check(list_->Close(), step)) return false;
    ID3D12CommandList* lists[] = {list_};
    queue_->ExecuteCommandLists(1, lists);
    // The fence starts at 0 and the counter is raised before use, so the first batch signals 1,
    // the second 2. The wait below ends once the fence reaches the value of this batch.
    if (!Check(queue_->Signal(fence_, ++fence_value_), step)) return false;
    while (fence_->GetCompletedValue() < fence_value_) sched_yield();
    // The allocator may be reset only after the GPU has finished with its commands, which the wait
    // ensures. On success the list is recording again, so callers close it once they have read
    // their results.
    return Check(allocator_->Reset(), step) && Check(list_->Reset(allocator_, nullptr), step);
  }
  // Needs a closed list and no pending GPU work. Setup leaves things that way, and so does each
  // recording step that succeeds.
  bool Begin(const char* step) { return Check(allocator_->Reset(), step) && Check(list_->Reset(allocator_, nullptr), step); }

  // Returns null on failure, with the reason already recorded. The state must suit the heap:
  // upload heaps require GENERIC_READ and read-back heaps COPY_DEST, and such resources stay in
  // that state, so no barriers are recorded for them.
  ID3D12Resource* Buffer(D3D12_HEAP_TYPE heap, uint64_t size, D3D12_RESOURCE_STATES state) {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = heap;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    // Direct3D 12 demands these values for buffers: height, depth and mip count of 1, one sample,
    // row-major layout, and the unknown format left by the zeroed struct.
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* resource = nullptr;
    if (!Check(device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                SCENARIO_IID(ID3D12Resource), (void**)&resource),
               "buffer")) {
      return nullptr;
    }
    Keep(resource);
    if (heap == D3D12_HEAP_TYPE_READBACK) {
      // Bytes no copy writes read back as zero on both sides.
      void* data = nullptr;
      if (!Check(resource->Map(0, nullptr, &data), "map read-back")) return nullptr;
      std::memset(data, 0, size);
      resource->Unmap(0, nullptr);
    }
    return resource;
  }
  // Places the texture in GPU-only memory, so its contents travel through Buffer resources. No
  // clear value is given, and nothing is written here: callers define the texels by a copy or a
  // clear.
  ID3D12Resource* Texture(const D3D12_RESOURCE_DESC& desc, D3D12_RESOURCE_STATES state) {
    D3D12_HEAP_PROPERTIES properties{};
    properties.Type = D3D12_HEAP_TYPE_DEFAULT;
    ID3D12Resource* resource = nullptr;
    if (!Check(device_->CreateCommittedResource(&properties, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                                SCENARIO_IID(ID3D12Resource), (void**)&resource),
               "texture")) {
      return nullptr;
    }
    return Keep(resource);
  }
  static D3D12_RESOURCE_DESC TextureDesc(D3D12_RESOURCE_DIMENSION dimension, DXGI_FORMAT format, uint64_t width,
                                         uint32_t height, uint16_t depth_or_layers, uint16_t mips,
                                         D3D12_RESOURCE_FLAGS flags = D3D12_RESOURCE_FLAG_NONE) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = dimension;
    desc.Width = width;
    desc.Height = height;
    desc.DepthOrArraySize = depth_or_layers;
    desc.MipLevels = mips;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Flags = flags;
    return desc;
  }
  // Records a transition on the open list. The before state must match the one the resource was
  // created in or last moved to, so each call has to agree with the earlier ones on that resource.
  void Barrier(ID3D12Resource* resource, D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after,
               UINT subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = subresource;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    list_->ResourceBarrier(1, &barrier);
  }
  // Appends the bytes of a mapped read-back buffer.
  bool ReadBack(ID3D12Resource* buffer, uint64_t size) {
    void* data = nullptr;
    const D3D12_RANGE range{0, static_cast<SIZE_T>(size)};
    if (!Check(buffer->Map(0, &range, &data), "map")) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    outcome_.bytes.insert(outcome_.bytes.end(), bytes, bytes + size);
    // An empty written range says the CPU changed nothing.
    const D3D12_RANGE nothing{0, 0};
    buffer->Unmap(0, &nothing);
    return true;
  }
  // Writes a pattern that depends on position. Since 7 * 256 is a multiple of 256, the first term
  // alone would repeat every 256 bytes and make rows at that pitch identical; the (i >> 8) * 13
  // term shifts each block. With seed 3, bytes 0 and 1 are 3 and 10, and byte 256 is 16.
  bool Fill(ID3D12Resource* buffer, uint64_t size, uint32_t seed) {
    void* data = nullptr;
    if (!Check(buffer->Map(0, nullptr, &data), "map upload")) return false;
    auto* bytes = static_cast<uint8_t*>(data);
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + seed + (i >> 8) * 13) & 0xFF);
    buffer->Unmap(0, nullptr);
    return true;
  }

  // Copies between buffers at offsets; the read-back buffer starts zeroed by a copy of a zero buffer.
  bool Buffers() {
    const uint64_t size = 64 * 1024;
    ID3D12Resource* upload = Buffer(D3D12_HEAP_TYPE_UPLOAD, size, D3D12_RESOURCE_STATE_GENERIC_READ);
    ID3D12Resource* zero = Buffer(D3D12_HEAP_TYPE_UPLOAD, size, D3D12_RESOURCE_STATE_GENERIC_READ);
    ID3D12Resource* gpu = Buffer(D3D12_HEAP_TYPE_DEFAULT, size, D3D12_RESOURCE_STATE_COPY_DEST);
    ID3D12Resource* back = Buffer(D3D12_HEAP_TYPE_READBACK, size, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!upload || !zero || !gpu || !back || !Fill(upload, size, 3)) return false;
    void* data = nullptr;
    if (!Check(zero->Map(0, nullptr, &data), "map zero")) return false;
    std::memset(data, 0, size);
    zero->Unmap(0, nullptr);
    if (!Begin("buffers")) return false;
    list_->CopyBufferRegion(gpu, 0, zero, 0, size);
    list_->CopyBufferRegion(back, 0, zero, 0, size);
    Barrier(gpu, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_DEST);
    // Source and destination offsets differ on purpose to the result: gpu bytes 256 to 5255
    // receive upload bytes 1000 to 5999. Upload byte 1000 is (7000 + 3 + 3 * 13) & 0xFF = 130.
    list_->CopyBufferRegion(gpu, 256, upload, 1000, 5000);
    list_->CopyBufferRegion(gpu, size - 3, upload, 0, 3);
    Barrier(gpu, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    // Shifts everything by 16: back bytes 0 to 15 stay zero, and gpu byte 256 arrives at back byte
    // 272. The length is cut by 16 to end exactly at the end of the buffer.
    list_->CopyBufferRegion(back, 16, gpu, 0, size - 16);
    Barrier(gpu, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
    return Execute("buffers") && ReadBack(back, size) && Check(list_->Close(), "buffers close");
  }

  // Uploads every subresource of a texture through its placed footprints and reads them all back.
  bool RoundTrip(const D3D12_RESOURCE_DESC& desc, uint32_t seed, const char* step) {
    // In a 3D texture DepthOrArraySize is a depth, and all slices of a mip form one subresource;
    // otherwise it counts layers, each with its own mips. Three layers with two mips give 6, while
    // a volume of depth 4 with two mips gives 2.
    const UINT count = desc.MipLevels * (desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? 1 : desc.DepthOrArraySize);
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> layouts(count);
    std::vector<uint32_t> rows(count);
    std::vector<uint64_t> row_sizes(count);
    UINT64 total = 0;
    // Lays the subresources out from base offset 512. For the 1D case the mips are 37, 18 and 9
    // texels wide, so the rows hold 148, 72 and 36 bytes, and 512-byte alignment puts them at 512,
    // 1024 and 1536.
    device_->GetCopyableFootprints(&desc, 0, count, 512, layouts.data(), rows.data(), row_sizes.data(), &total);
    for (UINT i = 0; i < count; ++i) {
      // Offset and Footprint go in separately because the struct holding both is 28 bytes of data
      // padded to 32, and the padding should stay out of the stream.
      Append(layouts[i].Offset);
      Append(layouts[i].Footprint);
      Append(rows[i]);
      Append(row_sizes[i]);
    }
    Append(total);
    ID3D12Resource* texture = Texture(desc, D3D12_RESOURCE_STATE_COPY_DEST);
    // The total does not include the base offset of 512, so both buffers are enlarged by it to
    // hold the last subresource.
    ID3D12Resource* upload = Buffer(D3D12_HEAP_TYPE_UPLOAD, total + 512, D3D12_RESOURCE_STATE_GENERIC_READ);
    ID3D12Resource* back = Buffer(D3D12_HEAP_TYPE_READBACK, total + 512, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!texture || !upload || !back || !Fill(upload, total + 512, seed) || !Begin(step)) return false;
    // The footprints come in subresource order, all mips of layer 0, then those of layer 1, so the
    // same i indexes the layout and the texture.
    for (UINT i = 0; i < count; ++i) {
      D3D12_TEXTURE_COPY_LOCATION to{}, from{};
      to.pResource = texture;
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      to.SubresourceIndex = i;
      from.pResource = upload;
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint = layouts[i];
      list_->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    // Read back from a whole copy of the texture.
    ID3D12Resource* copy = Texture(desc, D3D12_RESOURCE_STATE_COPY_DEST);
    // The list is left recording here, which no later step meets because Go stops at the first
    // failure.
    if (!copy) return false;
    // Both textures were created as copy destinations, so each must become a copy source before it
    // is read: this one for CopyResource, the copy for the loop below.
    Barrier(texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    list_->CopyResource(copy, texture);
    Barrier(copy, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    for (UINT i = 0; i < count; ++i) {
      D3D12_TEXTURE_COPY_LOCATION to{}, from{};
      from.pResource = copy;
      from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      from.SubresourceIndex = i;
      to.pResource = back;
      to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      to.PlacedFootprint = layouts[i];
      list_->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    if (!Execute(step)) return false;
    // Only the texels: the gaps between rows are not written.
    void* data = nullptr;
    if (!Check(back->Map(0, nullptr, &data), "map back")) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (UINT i = 0; i < count; ++i) {
      for (UINT slice = 0; slice < layouts[i].Footprint.Depth; ++slice) {
        for (UINT row = 0; row < rows[i]; ++row) {
          // Slices of a volume follow one another at rows * RowPitch. For the 6x5x4 volume, mip 0
          // has 5 rows at a pitch of 256, so slice 1 begins 1280 bytes after the layout's offset.
          // For compressed formats a row is a row of blocks.
          const uint8_t* start = bytes + layouts[i].Offset + (uint64_t{slice} * rows[i] + row) * layouts[i].Footprint.RowPitch;
          outcome_.bytes.insert(outcome_.bytes.end(), start, start + row_sizes[i]);
        }
      }
    }
    back->Unmap(0, nullptr);
    return Check(list_->Close(), step);
  }

  bool Textures() {
    using D = D3D12_RESOURCE_DIMENSION;
    const D tex1d = D3D12_RESOURCE_DIMENSION_TEXTURE1D, tex2d = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    // Odd sizes exercise the rounding down of mips: 19x7 becomes 9x3 and then 4x1. Seeds differ so
    // that the cases upload different patterns. The cube cases are plain 2D arrays of 6 and 12
    // layers, as no view is made. The 16x12 BC1 texture has 3, 2 and 1 block rows of 32, 16 and 8
    // bytes.
    return RoundTrip(TextureDesc(tex1d, DXGI_FORMAT_R8G8B8A8_UNORM, 37, 1, 1, 3), 5, "1D") &&
           RoundTrip(TextureDesc(tex2d, DXGI_FORMAT_R8G8B8A8_UNORM, 19, 7, 1, 3), 11, "2D") &&
           RoundTrip(TextureDesc(tex2d, DXGI_FORMAT_R16G16B16A16_FLOAT, 9, 5, 3, 2), 17, "2D array") &&
           RoundTrip(TextureDesc(tex2d, DXGI_FORMAT_R32_FLOAT, 8, 8, 6, 2), 23, "cube") &&
           RoundTrip(TextureDesc(tex2d, DXGI_FORMAT_R8_UNORM, 4, 4, 12, 1), 29, "cube array") &&
           RoundTrip(TextureDesc(tex2d, DXGI_FORMAT_BC1_UNORM, 16, 12, 1, 3), 31, "block-compressed");
  }

  bool Volume() {
    // Mip 1 halves the depth as well, giving 3x2x2, so the slice loop in RoundTrip runs 4 times
    // and then 2.
    return RoundTrip(TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE3D, DXGI_FORMAT_R8G8B8A8_UNORM, 6, 5, 4, 2), 37, "3D");
  }

  // Clears of a render target (whole and in rectangles, on one layer) and of a depth texture.
  bool TargetClears() {
    const UINT rtv_increment = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV);
    D3D12_DESCRIPTOR_HEAP_DESC heap_desc{};
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    heap_desc.NumDescriptors = 4;
    ID3D12DescriptorHeap* rtvs = nullptr;
    ID3D12DescriptorHeap* dsvs = nullptr;
    if (!Check(device_->CreateDescriptorHeap(&heap_desc, SCENARIO_IID(ID3D12DescriptorHeap), (void**)&rtvs), "rtv heap")) {
      return false;
    }
    Keep(rtvs);
    // The same description serves for the second heap; only the type and count change. Its flags
    // stay zero, as render target and depth heaps cannot be shader visible.
    heap_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_DSV;
    heap_desc.NumDescriptors = 1;
    if (!Check(device_->CreateDescriptorHeap(&heap_desc, SCENARIO_IID(ID3D12DescriptorHeap), (void**)&dsvs), "dsv heap")) {
      return false;
    }
    Keep(dsvs);
    const D3D12_RESOURCE_DESC color_desc = TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM,
                                                       16, 8, 2, 1, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET);
    const D3D12_RESOURCE_DESC depth_desc = TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_D32_FLOAT, 8,
                                                       4, 1, 1, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL);
    ID3D12Resource* color = Texture(color_desc, D3D12_RESOURCE_STATE_RENDER_TARGET);
    ID3D12Resource* depth = Texture(depth_desc, D3D12_RESOURCE_STATE_DEPTH_WRITE);
    ID3D12Resource* back = Buffer(D3D12_HEAP_TYPE_READBACK, 8192, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!color || !depth || !back) return false;
    D3D12_CPU_DESCRIPTOR_HANDLE layer0 = rtvs->GetCPUDescriptorHandleForHeapStart();
    // Takes the last of the four slots, so the address depends on the increment reported by the
    // device. Slots 1 and 2 stay empty and are not used.
    D3D12_CPU_DESCRIPTOR_HANDLE layer1{layer0.ptr + 3 * rtv_increment};
    D3D12_RENDER_TARGET_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
    // One layer per view keeps a clear through one handle from touching the other layer.
    // FirstArraySlice is still 0 for the first view and is raised to 1 for the second.
    view.Texture2DArray.ArraySize = 1;
    device_->CreateRenderTargetView(color, &view, layer0);
    view.Texture2DArray.FirstArraySlice = 1;
    device_->CreateRenderTargetView(color, &view, layer1);
    const D3D12_CPU_DESCRIPTOR_HANDLE dsv = dsvs->GetCPUDescriptorHandleForHeapStart();
    // With no description the view takes its format and extent from the texture itself.
    device_->CreateDepthStencilView(depth, nullptr, dsv);
    if (!Begin("clears")) return false;
    const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    const FLOAT teal[4] = {0.0f, 0.5f, 0.25f, 0.75f};
    const FLOAT grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
    list_->ClearRenderTargetView(layer0, red, 0, nullptr);
    list_->ClearRenderTargetView(layer1, grey, 0, nullptr);
    // Right and bottom are exclusive. The first rectangle covers 5x4 texels; the second reaches
    // past the 16x8 target and is clipped to columns 10 to 15 of rows 6 and 7. The full grey clear
    // has to come first, or it would wipe out both.
    const D3D12_RECT rects[2] = {{2, 1, 7, 5}, {10, 6, 40, 40}};
    list_->ClearRenderTargetView(layer1, teal, 2, rects);
    // 0.375 is exactly representable as a float, so the value read back involves no rounding.
    list_->ClearDepthStencilView(dsv, D3D12_CLEAR_FLAG_DEPTH, 0.375f, 0, 0, nullptr);
    Barrier(color, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    Barrier(depth, D3D12_RESOURCE_STATE_DEPTH_WRITE, D3D12_RESOURCE_STATE_COPY_SOURCE);
    for (UINT layer = 0; layer < 2; ++layer) {
      D3D12_TEXTURE_COPY_LOCATION to{}, from{};
      from.pResource = color;
      from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      from.SubresourceIndex = layer;
      to.pResource = back;
      to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      // Eight rows at a pitch of 256 take 2048 bytes, so the layers start at 0 and 2048 and the
      // depth texture follows at 4096. Its four rows end before 5120; the remainder of the 8192
      // bytes stays zero.
      to.PlacedFootprint.Offset = layer * 2048;
      to.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 16, 8, 1, 256};
      list_->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    D3D12_TEXTURE_COPY_LOCATION to{}, from{};
    from.pResource = depth;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.pResource = back;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Offset = 4096;
    to.PlacedFootprint.Footprint = {DXGI_FORMAT_D32_FLOAT, 8, 4, 1, 256};
    list_->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    return Execute("clears") && ReadBack(back, 8192) && Check(list_->Close(), "clears close");
  }

  // A box of one texture into another at an offset, and a box of a texture into a footprint.
  bool TextureToTexture() {
    const D3D12_RESOURCE_DESC desc =
        TextureDesc(D3D12_RESOURCE_DIMENSION_TEXTURE2D, DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 1);
    ID3D12Resource* source = Texture(desc, D3D12_RESOURCE_STATE_COPY_DEST);
    ID3D12Resource* target = Texture(desc, D3D12_RESOURCE_STATE_COPY_DEST);
    ID3D12Resource* upload = Buffer(D3D12_HEAP_TYPE_UPLOAD, 2048, D3D12_RESOURCE_STATE_GENERIC_READ);
    ID3D12Resource* back = Buffer(D3D12_HEAP_TYPE_READBACK, 4096, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!source || !target || !upload || !back || !Fill(upload, 2048, 41) || !Begin("texture copy")) return false;
    D3D12_TEXTURE_COPY_LOCATION src{}, dst{}, buffer{};
    src.pResource = source;
    src.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    dst.pResource = target;
    dst.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    buffer.pResource = upload;
    buffer.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    buffer.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 256};
    list_->CopyTextureRegion(&src, 0, 0, 0, &buffer, nullptr);
    // Every texel of the target defined first; the copies below overwrite parts of it.
    list_->CopyTextureRegion(&dst, 0, 0, 0, &buffer, nullptr);
    // Offset 512 is two rows of 256 into the upload buffer, so target rows 0 to 3 receive upload
    // rows 2 to 5.
    buffer.PlacedFootprint.Offset = 512;
    buffer.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 4, 1, 256};
    list_->CopyTextureRegion(&dst, 0, 0, 0, &buffer, nullptr);
    // Boxes list left, top, front, right, bottom, back, with the last three exclusive. This one
    // takes 7x4 texels from the footprint to (0, 4), so target column 7 of rows 4 to 7 keeps its
    // texels from the first full copy.
    const D3D12_BOX half{1, 2, 0, 8, 6, 1};
    buffer.PlacedFootprint.Offset = 0;
    buffer.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 256};
    list_->CopyTextureRegion(&dst, 0, 4, 0, &buffer, &half);
    Barrier(source, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    const D3D12_BOX box{1, 2, 0, 6, 7, 1};
    // Moves 5x5 texels from (1, 2) to (2, 1), overwriting columns 2 to 6 of rows 1 to 5. Target
    // texel (2, 1) thus comes from upload byte 2 * 256 + 4 = 516, whose value is 95.
    list_->CopyTextureRegion(&dst, 2, 1, 0, &src, &box);
    Barrier(target, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_COPY_SOURCE);
    buffer.pResource = back;
    buffer.PlacedFootprint.Offset = 0;
    buffer.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 8, 8, 1, 256};
    list_->CopyTextureRegion(&buffer, 0, 0, 0, &dst, nullptr);
    // Takes the last 5x5 texels and places them at (1, 1) of a 6x6 footprint. Row 0 and column 0
    // of that footprint stay zero, and the first texel lands at byte 2048 + 256 + 4 = 2308.
    const D3D12_BOX corner{3, 3, 0, 8, 8, 1};
    buffer.PlacedFootprint.Offset = 2048;
    buffer.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, 6, 6, 1, 256};
    list_->CopyTextureRegion(&buffer, 1, 1, 0, &dst, &corner);
    return Execute("texture copy") && ReadBack(back, 4096) && Check(list_->Close(), "texture copy close");
  }

  // Root signatures of every kind of parameter in both versions: the serialised bytes after the
  // container's checksum (each side checksums its own way), and the signature made from them.
  bool RootSignatures() {
    D3D12_DESCRIPTOR_RANGE ranges[2] = {};
    ranges[0] = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0, 0};
    // APPEND places this range straight after the previous one, here at table slot 2 behind the
    // two SRVs.
    ranges[1] = {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1, 1, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    D3D12_DESCRIPTOR_RANGE1 ranges1[2] = {};
    ranges1[0] = {D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 1, 2, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC, 0};
    // An explicit offset of 5 leaves a gap: the CBV is in slot 0 and these three SRVs are in slots
    // 5 to 7.
    ranges1[1] = {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 3, 4, 2, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, 5};
    D3D12_ROOT_PARAMETER parameters[3] = {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[0].DescriptorTable.NumDescriptorRanges = 2;
    parameters[0].DescriptorTable.pDescriptorRanges = ranges;
    parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[1].Constants.ShaderRegister = 1;
    parameters[1].Constants.Num32BitValues = 4;
    parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    D3D12_ROOT_PARAMETER1 parameters1[3] = {};
    parameters1[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters1[0].DescriptorTable.NumDescriptorRanges = 2;
    parameters1[0].DescriptorTable.pDescriptorRanges = ranges1;
    parameters1[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
    parameters1[1].Descriptor.ShaderRegister = 3;
    parameters1[1].Descriptor.Flags = D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE;
    parameters1[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
    parameters1[2].Descriptor.RegisterSpace = 1;
    parameters1[2].ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX;
    D3D12_STATIC_SAMPLER_DESC sampler{};
    sampler.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    sampler.MaxLOD = 1000;
    sampler.ShaderRegister = 2;
    // The descriptions only point at the arrays and the sampler above, so those must stay alive
    // until the loop has serialised both. The sampler is shared by the two versions.
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC descs[2] = {};
    descs[0].Version = D3D_ROOT_SIGNATURE_VERSION_1_0;
    descs[0].Desc_1_0 = {3, parameters, 1, &sampler, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    descs[1].Version = D3D_ROOT_SIGNATURE_VERSION_1_1;
    descs[1].Desc_1_1 = {3, parameters1, 1, &sampler, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    for (const D3D12_VERSIONED_ROOT_SIGNATURE_DESC& desc : descs) {
      ID3DBlob* blob = nullptr;
      if (!Check(D3D12SerializeVersionedRootSignature(&desc, &blob, nullptr), "serialise root signature")) return false;
      // Keeping the blob also keeps bytes valid, which the append and CreateRootSignature below
      // both read.
      Keep(blob);
      const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
      // Guards the skip of 20 bytes, the four-byte container tag and the 16-byte checksum. Passing
      // E_FAIL to Check records the failure and yields false.
      if (blob->GetBufferSize() < 20) return Check(E_FAIL, "root signature size");
      outcome_.bytes.insert(outcome_.bytes.end(), bytes + 20, bytes + blob->GetBufferSize());
      ID3D12RootSignature* signature = nullptr;
      // Receives the whole blob, checksum included, although the stream leaves the first 20 bytes
      // out. Only success is checked; the signature itself adds nothing to the bytes.
      if (!Check(device_->CreateRootSignature(0, bytes, blob->GetBufferSize(), SCENARIO_IID(ID3D12RootSignature),
                                              (void**)&signature),
                 "create root signature")) {
        return false;
      }
      Keep(signature);
    }
    return true;
  }

  ID3D12Device* device_;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  // Last value signalled on the fence. It only grows, so a wait cannot be satisfied by an earlier
  // batch.
  uint64_t fence_value_ = 0;
  std::vector<IUnknown*> objects_;
  Outcome outcome_;
};

}  // namespace d3d12_scenario
