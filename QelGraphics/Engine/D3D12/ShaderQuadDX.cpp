/*
 * Supplies the steps from which the quad passes assemble a draw. At set-up a pass compiles its
 * HLSL entries, makes a root signature and adds its rings; these steps do nothing once the pass is
 * not ready. For a draw, vertices and constants are streamed through an upload ring and a default
 * ring and come back as GPU addresses, with 0 for failure. DrawTextured then ties the streamed
 * constants, the texture and the current sampler to the root parameters, in the order
 * CreateTexturedRootSignature laid them out.
 */
#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// The size test must come first, since the subtraction is unsigned and would wrap for a short
// text. For "R8_UINT" and "_UINT" the comparison starts at 7 - 5 = 2 and matches.
bool EndsWith(const std::string& text, const char* end) {
  const std::string tail(end);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

ShaderQuadDX::ShaderQuadDX(GraphicsEngine* engine) : BaseGraphicsDX(engine) {}

ShaderQuadDX::~ShaderQuadDX() = default;

bool ShaderQuadDX::CanSample(const IOpenGLBaseTexture& texture) {
  if (!texture.IsA(IOpenGLTexture2D::kTypeInfo) || texture.GetSRVIndex() < 0 || !GetD3D12Resource(texture)) {
    return false;
  }
  // Integer texels cannot go through a float sampler.
  const std::string name = GetPixelFormatInfo(texture.GetPixelFormat()).name;
  // The decision rests on the format's name: "R8_UINT" is refused, while "R8_UNORM" has neither
  // ending and passes.
  return !EndsWith(name, "_UINT") && !EndsWith(name, "_SINT");
}

bool ShaderQuadDX::CheckTexture(const DeviceTextureRef& texture, const char* caller) const {
  // The null test shields the dereference, so a missing texture gets the same log line as an
  // unsuitable one.
  if (texture && CanSample(*texture)) return true;
  LogPrintf(0, "[%s] The texture is not a 2D texture of a format a float sampler reads.", caller);
  return false;
}

bool ShaderQuadDX::CompileEntries(QuadShaderDX shader) {
  if (!IsReady()) return false;
  const std::string source = QuadShaderSourceDX(shader);
  int count = 0;
  const QuadShaderEntryDX* entries = QuadShaderEntriesDX(shader, &count);
  for (int i = 0; i < count; ++i) {
    std::string error;
    ID3DBlob* code = CompileHlslEntry(source, QuadShaderFileDX(shader), entries[i], &error);
    // The first failure ends the loop. Blobs stored for earlier entries stay, but the pass is
    // marked not ready and carries the message.
    if (!code) {
      SetNotReady(error);
      return false;
    }
    // Position decides the stage: entry 0 is the vertex shader, later ones are pixel shaders. The
    // entry name is the key, so one pass can hold several pixel shaders and pick one per draw.
    StoreBlob(i == 0 ? vertex_blobs_ : pixel_blobs_, entries[i].entry, code);
  }
  return true;
}

bool ShaderQuadDX::CreateTexturedRootSignature(const D3D12_ROOT_PARAMETER1* extra) {
  if (!IsReady()) return false;
  // The root parameters only point at these two local ranges, so the root signature has to be
  // created before the function returns.
  const D3D12_DESCRIPTOR_RANGE1 texture{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE,
                                        D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
  const D3D12_DESCRIPTOR_RANGE1 sampler{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0,
                                        D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
  D3D12_ROOT_PARAMETER1 parameters[5] = {};
  // The loop index is also the shader register: parameter 0 is b0 and parameter 1 is b1, visible
  // to both stages.
  for (UINT i = 0; i < 2; ++i) {
    parameters[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameters[i].Descriptor = {i, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[i].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  }
  // Texture views and samplers live in different descriptor heaps and cannot share a table, hence
  // two tables of one descriptor.
  parameters[2].ParameterType = parameters[3].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[2].DescriptorTable = {1, &texture};
  parameters[3].DescriptorTable = {1, &sampler};
  parameters[2].ShaderVisibility = parameters[3].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  if (extra) {
    // The caller's visibility is overwritten, whatever it was. Without an extra parameter the
    // fifth element stays zeroed and is left out of the count.
    parameters[4] = *extra;
    parameters[4].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  }
  return CreateRootSignatureFrom({extra ? 5u : 4u, parameters, 0, nullptr,
                                  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT});
}

void ShaderQuadDX::CreateRings() {
  if (!IsReady()) return;
  // Vertices and constants have separate rings because vertex uploads vary in size and would
  // disturb the 256-byte spacing of the constant ranges.
  vertex_upload_ = AddUploadRing();
  constant_upload_ = AddUploadRing();
  vertex_ring_ = AddDefaultRing();
  constant_ring_ = AddDefaultRing();
}

bool ShaderQuadDX::UploadVertices(const void* vertices, uint32_t bytes, uint32_t stride, uint32_t count) {
  const D3D12_GPU_VIRTUAL_ADDRESS address = Stream(*vertex_upload_, *vertex_ring_, vertices, bytes, bytes);
  if (address == 0) return false;
  SetVertexBuffer(address, bytes, stride, count);
  return true;
}

D3D12_GPU_VIRTUAL_ADDRESS ShaderQuadDX::StreamConstants(const void* data, uint32_t bytes) {
  // Whole ranges only: every range of the constant ring then starts on a 256-byte boundary.
  uint8_t range[kConstantRangeBytes] = {};
  // Input beyond 256 bytes is cut off, and shorter input is followed by zeros: the matrix takes 64
  // bytes and leaves 192 zero. Direct3D 12 requires constant-buffer addresses to be multiples of
  // 256.
  std::memcpy(range, data, std::min<size_t>(bytes, sizeof(range)));
  return Stream(*constant_upload_, *constant_ring_, range, sizeof(range), sizeof(range));
}

D3D12_GPU_VIRTUAL_ADDRESS ShaderQuadDX::StreamMatrix() {
  // Without an engine a default Matrix4 is used. The member keeps the value for GetMatrix.
  matrix_ = engine_ ? engine_->GetModelViewProjectionMatrix() : Matrix4();
  return StreamConstants(matrix_.Data(), 16 * sizeof(float));
}

bool ShaderQuadDX::DrawTextured(IOpenGLBaseTexture& texture, const void* pixel_constants,
                                uint32_t pixel_bytes) {
  // The sampler is the one chosen before this call, so a pass has to set it first.
  const ObjectRef<IOpenGLSampler>& sampler = GetCurrentSampler();
  if (!sampler || sampler->GetDescriptorIndex() < 0) {
    LogPrintf(0, "[ShaderQuadDX] No sampler to draw with.");
    return false;
  }
  texture.TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  const D3D12_GPU_VIRTUAL_ADDRESS matrix = StreamMatrix();
  const D3D12_GPU_VIRTUAL_ADDRESS pixel = StreamConstants(pixel_constants, pixel_bytes);
  if (matrix == 0 || pixel == 0) return false;
  // The root signature goes first, since changing it discards the root arguments bound before. The
  // heaps must be set before the tables, whose handles point into them.
  list_->SetGraphicsRootSignature(root_signature_);
  ID3D12DescriptorHeap* heaps[] = {device_->GetHeap(GpuDeviceD3D::kCbvSrvUavHeap),
                                   device_->GetHeap(GpuDeviceD3D::kSamplerHeap)};
  list_->SetDescriptorHeaps(2, heaps);
  list_->SetGraphicsRootConstantBufferView(0, matrix);
  list_->SetGraphicsRootConstantBufferView(1, pixel);
  list_->SetGraphicsRootDescriptorTable(2, device_->GetCbvSrvUavGpuHandle(texture.GetSRVIndex()));
  list_->SetGraphicsRootDescriptorTable(3, device_->GetSamplerGpuHandle(sampler->GetDescriptorIndex()));
  return Draw();
}

}  // namespace qel
