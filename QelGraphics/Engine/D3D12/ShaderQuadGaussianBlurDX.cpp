/*
 * Blurs a texture along one axis by drawing it as a quad, using buffers the pass owns instead of
 * the shared rings. Buffer states carry over between renders: matrix and weights rest as constant
 * buffers, vertices and indices as copy destinations, and Render must find and leave them so.
 * Render fills the upload twins, records the copies and the draw, then submits the list and waits
 * for the GPU. That wait is what lets one set of buffers serve each render.
 */
#include "QelGraphics/Engine/D3D12/ShaderQuadGaussianBlurDX.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

// The direction is stored before the body runs because LoadShaders picks the HLSL variant by it.
// The calls made here reach this class's own overrides, as its base part is complete by then.
ShaderQuadGaussianBlurDX::ShaderQuadGaussianBlurDX(GraphicsEngine* engine, bool vertical)
    : ShaderQuadDX(engine), vertical_(vertical) {
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
}

ShaderQuadGaussianBlurDX::~ShaderQuadGaussianBlurDX() {
  // Outstanding work has to end before anything is released, because recorded commands may still
  // refer to the buffers and descriptors.
  FinishWork();
  // Set-up can stop halfway, so any of these pointers may still be null. The matrix_ named here is
  // this class's Buffer, which hides the Matrix4 of the same name in ShaderQuadDX.
  for (Buffer* buffer : {&vertices_, &indices_, &matrix_, &gaussian_}) {
    if (buffer->device) buffer->device->Release();
    if (buffer->upload) buffer->upload->Release();
  }
  // The descriptors were taken as a pair but go back one at a time. An index of -1 means that the
  // pair was never obtained.
  if (device_ && view_index_ >= 0) {
    device_->ReleaseCbvSrvUavIndex(view_index_);
    device_->ReleaseCbvSrvUavIndex(view_index_ + 1);
  }
}

bool ShaderQuadGaussianBlurDX::MakeBuffer(Buffer& buffer, uint32_t bytes) {
  // A buffer is described to Direct3D 12 as one row of bytes: height, depth, mip and sample counts
  // of 1, a row-major layout, and the unknown format that the zeroed description already holds.
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = bytes;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  HRESULT made = d3d_device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
                                                      nullptr, __uuidof(ID3D12Resource),
                                                      reinterpret_cast<void**>(&buffer.device));
  if (SUCCEEDED(made)) {
    // The twin reuses the description, so both buffers have the same size and Upload can copy from
    // offset 0 to offset 0. Upload heaps demand the generic-read state, and their buffers stay in
    // it.
    heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    made = d3d_device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
                                                nullptr, __uuidof(ID3D12Resource),
                                                reinterpret_cast<void**>(&buffer.upload));
  }
  // When only the second creation fails, the first buffer stays in the struct and the destructor
  // releases it.
  if (FAILED(made) || !buffer.device || !buffer.upload) {
    SetNotReady("A buffer of the blur could not be made.");
    return false;
  }
  return true;
}

void ShaderQuadGaussianBlurDX::CreateBuffers() {
  if (!IsReady()) return;
  // The chain stops at the first failure, and MakeBuffer has then already marked the pass not
  // ready. The vertices need 4 x 32 = 128 bytes and the indices 4 x 4 = 16.
  if (!MakeBuffer(vertices_, 4 * sizeof(BlurVertex)) || !MakeBuffer(indices_, 4 * sizeof(uint32_t)) ||
      !MakeBuffer(matrix_, kMatrixBufferBytes) || !MakeBuffer(gaussian_, kGaussianBufferBytes)) {
    return;
  }
  // One table binds both views: they need neighbouring descriptors, whatever the free list holds.
  view_index_ = device_->AllocateCbvSrvUavPair();
  if (view_index_ < 0) {
    SetNotReady("The blur's constant-buffer views have no two neighbouring descriptors.");
    return;
  }
  // A constant-buffer view's size must be a multiple of 256. The weight block has 2432 bytes,
  // which is 9.5 x 256, so its buffer and view are rounded up to 2560.
  const D3D12_CONSTANT_BUFFER_VIEW_DESC matrix{matrix_.device->GetGPUVirtualAddress(), kMatrixBufferBytes};
  const D3D12_CONSTANT_BUFFER_VIEW_DESC weights{gaussian_.device->GetGPUVirtualAddress(), kGaussianBufferBytes};
  d3d_device_->CreateConstantBufferView(&matrix, device_->GetCbvSrvUavCpuHandle(view_index_));
  d3d_device_->CreateConstantBufferView(&weights, device_->GetCbvSrvUavCpuHandle(view_index_ + 1));
  // Only these two buffers change state here, because Render begins their update with a transition
  // out of the constant-buffer state. Vertices and indices stay copy destinations, as Render
  // copies into them without a barrier in front.
  const D3D12_RESOURCE_BARRIER barriers[2] = {
      TransitionBarrier(matrix_.device, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER),
      TransitionBarrier(gaussian_.device, D3D12_RESOURCE_STATE_COPY_DEST,
                        D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER)};
  list_->ResourceBarrier(2, barriers);
  NoteRecorded();
}

bool ShaderQuadGaussianBlurDX::CreateRootSignature() {
  if (!IsReady()) return false;
  // One range covers b0 and b1, so the GPU reads the second view from the descriptor right after
  // the first. This is why CreateBuffers asks for a neighbouring pair.
  const D3D12_DESCRIPTOR_RANGE1 views{D3D12_DESCRIPTOR_RANGE_TYPE_CBV, 2, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE,
                                      D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
  const D3D12_DESCRIPTOR_RANGE1 texture{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE,
                                        D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
  D3D12_ROOT_PARAMETER1 parameters[2] = {};
  parameters[0].ParameterType = parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {1, &views};
  parameters[0].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  parameters[1].DescriptorTable = {1, &texture};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  // Point filtering, clamped, LOD 0 up: preset 1.
  const D3D12_STATIC_SAMPLER_DESC sampler = StaticSamplerOf(SamplerPreset(1), 0, D3D12_SHADER_VISIBILITY_PIXEL);
  return CreateRootSignatureFrom(
      {2, parameters, 1, &sampler, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT});
}

bool ShaderQuadGaussianBlurDX::LoadShaders() {
  return CompileEntries(vertical_ ? QuadShaderDX::kGaussianBlurVertical : QuadShaderDX::kGaussianBlurHorizontal);
}

void ShaderQuadGaussianBlurDX::CreateInputLayout() {
  // TEXCOORD is declared with four floats to match u, v, s and t of BlurVertex and starts at byte
  // 16, behind the position.
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

// The buffer must be in the copy-destination state and hold at least this many bytes. The memcpy
// happens now but the GPU copies only when the list runs, so a second upload to the same buffer in
// one list would replace the bytes of the first.
void ShaderQuadGaussianBlurDX::Upload(const Buffer& buffer, const void* data, uint32_t bytes) {
  void* mapped = nullptr;
  ThrowIfFailed(buffer.upload->Map(0, nullptr, &mapped), "ID3D12Resource::Map");
  std::memcpy(mapped, data, bytes);
  buffer.upload->Unmap(0, nullptr);
  list_->CopyBufferRegion(buffer.device, 0, buffer.upload, 0, bytes);
}

void ShaderQuadGaussianBlurDX::Render(int32_t x, int32_t y, int32_t width, int32_t height, DeviceTextureRef texture,
                                      TexCoordTransform transform, float sigma) {
  if (!CheckTexture(texture, "ShaderQuadGaussianBlurDX::Render")) return;
  if (!SetPipeline(PRIMITIVE_TRIANGLE_STRIP, "VSMain", "PSMain")) return;
  // The target first: without one nothing is recorded, and the buffers keep their states.
  if (!BeginTarget()) return;
  // The transform is this method's own copy, and its coordinates are read for the corners below,
  // so the call has to come first.
  ComputeTexCoords(width, height, texture.Get(), transform);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  const float right = static_cast<float>(int64_t{x} + std::max(width, 0));
  const float bottom = static_cast<float>(int64_t{y} + std::max(height, 0));
  // The corners go round from the top left. The index order below visits bottom left, bottom
  // right, top left and top right, so the two triangles meet along the diagonal from bottom right
  // to top left. The unused s and t are 0.
  const BlurVertex quad[4] = {{left, top, 0.0f, 1.0f, transform.u0, transform.v0, 0.0f, 0.0f},
                              {left, bottom, 0.0f, 1.0f, transform.u0, transform.v1, 0.0f, 0.0f},
                              {right, bottom, 0.0f, 1.0f, transform.u1, transform.v1, 0.0f, 0.0f},
                              {right, top, 0.0f, 1.0f, transform.u1, transform.v0, 0.0f, 0.0f}};
  // A strip through 1, 2, 0, 3 covers the quad with two triangles.
  const uint32_t strip[4] = {1, 2, 0, 3};
  Upload(vertices_, quad, sizeof(quad));
  Upload(indices_, strip, sizeof(strip));
  D3D12_RESOURCE_BARRIER to_use[2] = {
      TransitionBarrier(vertices_.device, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER),
      TransitionBarrier(indices_.device, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_INDEX_BUFFER)};
  // Both copies must be recorded before this barrier, since the buffers stop being copy
  // destinations here.
  list_->ResourceBarrier(2, to_use);

  // A sigma of 2.5 has the integer part 2 and gives 6 x 2 + 1 = 13 weights. The upper limit of 100
  // gives 601, which fits the 604 places of the weight block.
  const GaussianKernel kernel = GraphicsEngine::ChooseGaussianKernel(sigma);
  const std::vector<float> weights = GraphicsEngine::ComputeGaussianWeights(kernel.sigma, kernel.taps);
  constants_.tex_size[0] = static_cast<float>(width);
  constants_.tex_size[1] = static_cast<float>(height);
  constants_.num_samples = static_cast<uint32_t>(weights.size());
  constants_.dummy = 0;
  // The copy has no bound of its own and relies on the kernel's limit. Places past the new count
  // keep values from an earlier, wider kernel, and the upload below leaves them out.
  std::copy(weights.begin(), weights.end(), constants_.weights);
  const Matrix4 matrix = engine_ ? engine_->GetModelViewProjectionMatrix() : Matrix4();
  // Only the used part of the weight block is sent: 16 bytes of header and 4 per weight, so 13
  // weights take 68 bytes.
  for (const auto& [buffer, data, bytes] :
       {std::tuple<const Buffer&, const void*, uint32_t>{matrix_, matrix.Data(), 16 * sizeof(float)},
        std::tuple<const Buffer&, const void*, uint32_t>{gaussian_, &constants_,
                                                         16 + 4 * constants_.num_samples}}) {
    // The buffer rests in the constant-buffer state, left so by CreateBuffers or by the previous
    // render. It becomes a copy destination for the upload, and the same barrier with its states
    // swapped takes it back before the draw reads it.
    D3D12_RESOURCE_BARRIER barrier = TransitionBarrier(buffer.device, D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER,
                                                       D3D12_RESOURCE_STATE_COPY_DEST);
    list_->ResourceBarrier(1, &barrier);
    Upload(buffer, data, bytes);
    std::swap(barrier.Transition.StateBefore, barrier.Transition.StateAfter);
    list_->ResourceBarrier(1, &barrier);
  }

  texture->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list_->SetGraphicsRootSignature(root_signature_);
  ID3D12DescriptorHeap* heap = device_->GetHeap(GpuDeviceD3D::kCbvSrvUavHeap);
  list_->SetDescriptorHeaps(1, &heap);
  // The table starts at the matrix view and runs on to the weights at the next index. The texture
  // has its own table, and the static sampler needs no sampler heap.
  list_->SetGraphicsRootDescriptorTable(0, device_->GetCbvSrvUavGpuHandle(view_index_));
  list_->SetGraphicsRootDescriptorTable(1, device_->GetCbvSrvUavGpuHandle(texture->GetSRVIndex()));
  const D3D12_VERTEX_BUFFER_VIEW vertex_view{vertices_.device->GetGPUVirtualAddress(), sizeof(quad),
                                             sizeof(BlurVertex)};
  index_view_ = {indices_.device->GetGPUVirtualAddress(), sizeof(strip), DXGI_FORMAT_R32_UINT};
  list_->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  list_->IASetVertexBuffers(0, 1, &vertex_view);
  list_->IASetIndexBuffer(&index_view_);
  list_->DrawIndexedInstanced(4, 1, 0, 0, 0);
  EndTarget();
  // Reversing the first barriers makes vertices and indices copy destinations again, the state in
  // which the next render expects them.
  std::swap(to_use[0].Transition.StateBefore, to_use[0].Transition.StateAfter);
  std::swap(to_use[1].Transition.StateBefore, to_use[1].Transition.StateAfter);
  list_->ResourceBarrier(2, to_use);
  // The list has to be submitted before the wait, otherwise an idle GPU would say nothing about
  // this draw.
  ExecuteAndReset();
  // The buffers are rewritten by the next render.
  device_->WaitForGpuIdle();
}

}  // namespace qel
