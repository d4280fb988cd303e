/*
 * Draws a quad of the source through a colour-grading pixel program, with an exposure measurement
 * bound beside the source as a root buffer view. The constructor builds the fixed parts and a
 * buffer of zeros, and Render does the rest for each draw. It computes the constant block, lets
 * the block's steps choose the pixel program, streams vertices and constants, then binds and
 * draws. SetExposureBuffer changes which measurement later draws read; with none held they read
 * the zeros.
 */
#include "Canvas/D3D12/ColorGradeTransformInputD3D12.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Canvas/D3D12/CanvasDxilFiles.h"
#include "Canvas/D3D12/ComputeReadBackDX.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace dravolith {

ColorGradeTransformInputD3D12::ColorGradeTransformInputD3D12(qel::GraphicsEngine* engine) : qel::ShaderQuadDX(engine) {
  if (!IsReady()) return;
  // The order matters: a later step runs only once the earlier ones have succeeded, and the
  // virtual calls resolve to this class's own versions during construction.
  if (!CreateRootSignature() || !LoadShaders()) return;
  CreateInputLayout();
  // Texel centres are read: nearest gives them exactly, as the other interfaces read them.
  qel::SamplerDescription nearest;
  nearest.min_filter = qel::FILTER_NEAREST;
  nearest.mag_filter = qel::FILTER_NEAREST;
  nearest.wrap_s = nearest.wrap_t = nearest.wrap_r = qel::WRAP_CLAMP_TO_EDGE;
  if (!SetSampler(nearest)) {
    SetNotReady("The colour grade's sampler could not be made.");
    return;
  }
  // A measurement of 0 (mean luminance 1) while no exposure pass has measured anything.
  zero_exposure_ = MakeBufferDX(d3d_device_, D3D12_HEAP_TYPE_UPLOAD, 2 * sizeof(float), D3D12_RESOURCE_FLAG_NONE,
                                D3D12_RESOURCE_STATE_GENERIC_READ);
  void* mapped = nullptr;
  if (!zero_exposure_ || FAILED(zero_exposure_->Map(0, nullptr, &mapped)) || !mapped) {
    SetNotReady("The colour grade's stand-in measurement could not be made.");
    return;
  }
  // Written once and never changed afterwards. The buffer sits in an upload heap, so the GPU reads
  // these eight bytes directly and no copy has to be recorded.
  std::memset(mapped, 0, 2 * sizeof(float));
  zero_exposure_->Unmap(0, nullptr);
  CreateRings();
}

ColorGradeTransformInputD3D12::~ColorGradeTransformInputD3D12() {
  // Draws in flight may still read them.
  FinishWork();
  // Either may be null: the constructor can return before the zeros are made, and no measurement
  // is held until SetExposureBuffer gets one.
  if (exposure_) exposure_->Release();
  if (zero_exposure_) zero_exposure_->Release();
}

bool ColorGradeTransformInputD3D12::CreateRootSignature() {
  // The textured quad's parameters, then the measured exposure as a root SRV at t1.
  D3D12_ROOT_PARAMETER1 exposure{};
  exposure.ParameterType = D3D12_ROOT_PARAMETER_TYPE_SRV;
  // Register 1, space 0. A root view takes a bare GPU address, so a new measurement buffer needs
  // no descriptor of its own; Render sets it as parameter 4.
  exposure.Descriptor = {1, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
  return CreateTexturedRootSignature(&exposure);
}

bool ColorGradeTransformInputD3D12::LoadShaders() {
  // The vertex stage is the textured quad's; the pixel stage is compiled with the build.
  std::string error;
  ID3DBlob* vertex = qel::CompileHlslEntry(qel::QuadShaderSourceDX(qel::QuadShaderDX::kTexture),
                                           qel::QuadShaderFileDX(qel::QuadShaderDX::kTexture), {"VSMain", "vs_5_0"},
                                           &error);
  // Read only after the vertex stage compiled, so the error reported is that of the first failure.
  ID3DBlob* pixel = vertex ? qel::ReadCompiledShaderFileDX(kDxilPsCanvasColorGrade.folder,
                                                           kDxilPsCanvasColorGrade.name, &error)
                           : nullptr;
  if (!vertex || !pixel) {
    // Not stored in a map yet, so this is the only place left to release it.
    if (vertex) vertex->Release();
    SetNotReady(error);
    return false;
  }
  // These keys are the names Render gives to SetPipeline. PSMain is the whole program, which must
  // be present because draws fall back to it.
  StoreBlob(vertex_blobs_, "VSMain", vertex);
  StoreBlob(pixel_blobs_, "PSMain", pixel);
  return true;
}

void ColorGradeTransformInputD3D12::CreateInputLayout() {
  // Three attributes of four floats at bytes 0, 16 and 32. They must match the order in which
  // Render fills its vertices.
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

void ColorGradeTransformInputD3D12::SetExposureBuffer(void* buffer) {
  // The new one is referenced before the old one goes: they may be the same.
  auto* resource = static_cast<ID3D12Resource*>(buffer);
  // Null is accepted and leaves nothing held, which sends Render back to the zeros.
  if (resource) resource->AddRef();
  if (exposure_) exposure_->Release();
  exposure_ = resource;
}

std::string ColorGradeTransformInputD3D12::ChoosePixelEntry(uint32_t steps) {
  // The letters come in a fixed order because the result is also part of a file name. Steps with
  // the exact texel read and the full grade give PSMainStepsTF; with none of the three bits set
  // the result is PSMainStepsS.
  std::string entry = "PSMainSteps";
  entry += (steps & ColorGradePixelBlock::kStepTexelExact) != 0 ? 'T' : 'S';
  if ((steps & ColorGradePixelBlock::kStepExpansion) != 0) entry += 'X';
  if ((steps & ColorGradePixelBlock::kStepGradeFull) != 0) entry += 'F';
  return entry;
}

bool ColorGradeTransformInputD3D12::HasPixelEntry(const std::string& entry) {
  if (pixel_blobs_.count(entry)) return true;
  ID3DBlob* blob = ReadListedDxilFile("ColorGradeTransformInputD3D12", "dxil_color_grade@" + entry + ".bin",
                                      &missing_entries_);
  if (!blob) return false;
  StoreBlob(pixel_blobs_, entry, blob);
  return true;
}

void ColorGradeTransformInputD3D12::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                                           const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                                           const qel::TexCoordTransform& transform, const qel::Color& colour) {
  if (!IsReady() || !CheckTexture(source, "ColorGradeTransformInputD3D12::Render")) return;
  if (width <= 0 || height <= 0) return;
  const qel::ObjectRef<qel::IOpenGLSampler>& sampler = GetCurrentSampler();
  if (!sampler || sampler->GetDescriptorIndex() < 0) return;
  // Made before the pipeline is set, since its steps select the pixel program. The same block is
  // streamed below, so program and constants agree.
  last_block_ = MakeColorGradePixelBlock(*this, source->GetWidth(), source->GetHeight());
  const std::string trimmed = ChoosePixelEntry(last_block_.steps);
  // A trimmed build that cannot be read does not stop the draw; the whole program takes its place.
  if (!SetPipeline(qel::PRIMITIVE_TRIANGLE_STRIP, "VSMain", HasPixelEntry(trimmed) ? trimmed : std::string("PSMain"))) {
    return;
  }
  // A copy, because the caller's transform is const and the coordinates are worked out in place.
  qel::TexCoordTransform coordinates = transform;
  qel::ComputeTexCoords(width, height, source.Get(), coordinates);
  const float left = static_cast<float>(x), top = static_cast<float>(y);
  // Added in 64 bits so that a large x cannot overflow: 2147483647 + 1 is undefined in int32_t but
  // exact here.
  const float right = static_cast<float>(int64_t{x} + width), bottom = static_cast<float>(int64_t{y} + height);
  const float u0 = coordinates.u0, v0 = coordinates.v0, u1 = coordinates.u1, v1 = coordinates.v1;
  const qel::Color& c = colour;
  // Strip order: bottom left, bottom right, top left, top right. With y 10 and height 100, top is
  // 10 with v0 and bottom is 110 with v1.
  const qel::TexturedVertex vertices[4] = {
      {left, bottom, 0.0f, 1.0f, u0, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, bottom, 0.0f, 1.0f, u1, v1, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {left, top, 0.0f, 1.0f, u0, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
      {right, top, 0.0f, 1.0f, u1, v0, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha},
  };
  if (!UploadVertices(vertices, sizeof(vertices), sizeof(qel::TexturedVertex), 4)) return;
  source->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  const D3D12_GPU_VIRTUAL_ADDRESS matrix = StreamMatrix();
  const D3D12_GPU_VIRTUAL_ADDRESS pixel = StreamConstants(&last_block_, sizeof(last_block_));
  // An address of 0 means that block was not streamed, so the draw is dropped before anything is
  // bound.
  if (matrix == 0 || pixel == 0) return;
  // Set ahead of the parameters, because changing the root signature discards the root arguments
  // bound under another one.
  list_->SetGraphicsRootSignature(root_signature_);
  ID3D12DescriptorHeap* heaps[] = {device_->GetHeap(qel::GpuDeviceD3D::kCbvSrvUavHeap),
                                   device_->GetHeap(qel::GpuDeviceD3D::kSamplerHeap)};
  // Both heaps go in one call, as each call replaces the heaps set before. The two tables below
  // point into them, so they must be bound first.
  list_->SetDescriptorHeaps(2, heaps);
  list_->SetGraphicsRootConstantBufferView(0, matrix);
  list_->SetGraphicsRootConstantBufferView(1, pixel);
  list_->SetGraphicsRootDescriptorTable(2, device_->GetCbvSrvUavGpuHandle(source->GetSRVIndex()));
  list_->SetGraphicsRootDescriptorTable(3, device_->GetSamplerGpuHandle(sampler->GetDescriptorIndex()));
  list_->SetGraphicsRootShaderResourceView(4, (exposure_ ? exposure_ : zero_exposure_)->GetGPUVirtualAddress());
  Draw();
}

}  // namespace dravolith
