/*
 * Records the canvas's image, tone-map, flatten and grid draws for Direct3D 12. A pass builds its
 * root signature, buffers, shaders and input layout in its constructor, in that order, and a
 * failure there leaves it not ready, so that its Render returns without drawing. A Render chooses
 * the pipeline, uploads vertices, streams constants and only then sets root arguments and draws.
 * The textured passes share one root parameter order, which their binding calls rely on by number,
 * and shaders are stored and looked up by the entry name held in their file names.
 */
#include "Canvas/D3D12/CanvasPassesDX.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasQuadVertices.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/D3D12/CanvasDxilFiles.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/D3D12/D3D12Tables.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith {
namespace {

// The length is compared first, because a text shorter than the tail would make the unsigned
// subtraction wrap to a huge position.
bool EndsWith(const std::string& text, const char* end) {
  const std::string tail(end);
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Texel centres are read: point sampling gives them exactly, as the other interfaces' passes read them.
qel::SamplerDescription PointClamp() {
  qel::SamplerDescription description;
  description.min_filter = qel::FILTER_NEAREST;
  description.mag_filter = qel::FILTER_NEAREST;
  description.wrap_s = description.wrap_t = description.wrap_r = qel::WRAP_CLAMP_TO_EDGE;
  description.min_lod = 0.0f;
  return description;
}

// Gives null both without a device and when creation fails, so the caller has a single test to
// make.
qel::ObjectRef<qel::IOpenGLBaseTexture> MakeBlank(qel::GpuDeviceD3D* device, qel::PixelFormatId format) {
  if (!device) return nullptr;
  qel::ObjectRef<qel::IOpenGLTexture2D> made = device->CreateTexture2D(1, 1, 1, format, 0, __FILE__, __LINE__);
  return made ? qel::ObjectRef<qel::IOpenGLBaseTexture>(made) : nullptr;
}

}  // namespace

// Render copies the raw pixel block into a PixelConstants and steps through vertices by
// sizeof(CanvasVertex), so these sizes have to agree. The 44 bytes are 16 of position, 12 of
// normal and 16 of texture coordinates, as the input layout's offsets 0, 16 and 28 expect.
static_assert(sizeof(PixelConstants) == FirstPass::kPixelBlockBytes);
static_assert(sizeof(VertexConstants) == FirstPass::kVertexBlockBytes);
static_assert(sizeof(CanvasVertex) == 44);

// ---- CanvasPassDX ----

bool CanvasPassDX::CanSample(const qel::IOpenGLBaseTexture& texture) {
  // BindTexture turns the view index into a descriptor handle without a test of its own, so a
  // negative index has to be refused here.
  if (texture.GetGraphicsAPI() != qel::GRAPHICS_API_D3D12 || texture.GetSRVIndex() < 0 ||
      !qel::GetD3D12Resource(texture)) {
    return false;
  }
  // Integer texels cannot go through a float sampler.
  const std::string name = qel::GetPixelFormatInfo(texture.GetPixelFormat()).name;
  return !EndsWith(name, "_UINT") && !EndsWith(name, "_SINT");
}

bool CanvasPassDX::ReadShader(const qel::SpirvFile& file, bool vertex) {
  if (!IsReady()) return false;
  const std::string name = file.name;
  const size_t at = name.find('@'), dot = name.rfind('.');
  std::string error;
  // A dot before the '@' counts as no entry, as the length dot - at - 1 would otherwise wrap.
  ID3DBlob* blob = at == std::string::npos || dot == std::string::npos || dot < at
                       ? nullptr
                       : qel::ReadCompiledShaderFileDX(file.folder, file.name, &error);
  if (!blob) {
    SetNotReady(error.empty() ? "The compiled shader " + name + " has no entry in its name." : error);
    return false;
  }
  StoreBlob(vertex ? vertex_blobs_ : pixel_blobs_, name.substr(at + 1, dot - at - 1), blob);
  return true;
}

// Has to run before any root argument is set: changing the root signature invalidates the
// arguments bound so far, and a descriptor table must point into the heaps that are set at that
// moment.
void CanvasPassDX::BindHeaps() {
  list_->SetGraphicsRootSignature(root_signature_);
  ID3D12DescriptorHeap* heaps[] = {device_->GetHeap(qel::GpuDeviceD3D::kCbvSrvUavHeap),
                                   device_->GetHeap(qel::GpuDeviceD3D::kSamplerHeap)};
  list_->SetDescriptorHeaps(2, heaps);
}

void CanvasPassDX::BindTexture(uint32_t parameter, qel::IOpenGLBaseTexture& texture) {
  // The transition is recorded ahead of the draw, since a texture last used as a render target
  // cannot be sampled in that state.
  texture.TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  list_->SetGraphicsRootDescriptorTable(parameter, device_->GetCbvSrvUavGpuHandle(texture.GetSRVIndex()));
}

// Draws the four vertices the caller has uploaded with the pipeline it has set; both must come
// first. It fits only passes whose root signature has one texture, because it expects the texture
// at parameter 2 and the sampler at parameter 3.
bool CanvasPassDX::DrawSourceQuad(qel::IOpenGLBaseTexture& source, const void* pixel_block, uint32_t pixel_bytes) {
  const qel::Matrix4 m = engine_ ? engine_->GetTransposedModelViewProjection() : qel::Matrix4();
  const D3D12_GPU_VIRTUAL_ADDRESS matrix = StreamConstants(m.Data(), 16 * sizeof(float));
  const D3D12_GPU_VIRTUAL_ADDRESS pixel = StreamConstants(pixel_block, pixel_bytes);
  const auto& sampler = GetCurrentSampler();
  // Everything that can fail is tested before the first root argument is set, so a refused draw
  // leaves the list's bindings alone.
  if (matrix == 0 || pixel == 0 || !sampler || sampler->GetDescriptorIndex() < 0) return false;
  BindHeaps();
  list_->SetGraphicsRootConstantBufferView(0, matrix);
  list_->SetGraphicsRootConstantBufferView(1, pixel);
  BindTexture(2, source);
  list_->SetGraphicsRootDescriptorTable(3, device_->GetSamplerGpuHandle(sampler->GetDescriptorIndex()));
  NoteRecorded();
  return Draw();
}

// Parameters 0 and 1 are the constant buffers b0 and b1, then comes one table per texture from t0
// on, and last the table for sampler s0. The sampler's index therefore moves with the texture
// count: it is 3 with one texture and 6 with four. Static samplers take no parameter and shift
// nothing.
bool CanvasPassDX::CreateCanvasRootSignature(uint32_t textures, const D3D12_STATIC_SAMPLER_DESC* statics,
                                             uint32_t static_count) {
  if (!IsReady()) return false;
  constexpr uint32_t kMaxTextures = 4;
  if (textures > kMaxTextures) return false;
  // The parameters point into this array, so it has to live until the root signature has been
  // created.
  D3D12_DESCRIPTOR_RANGE1 ranges[kMaxTextures + 1] = {};
  D3D12_ROOT_PARAMETER1 parameters[2 + kMaxTextures + 1] = {};
  for (UINT i = 0; i < 2; ++i) {
    parameters[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameters[i].Descriptor = {i, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[i].ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
  }
  // Runs one step past the textures: the last step makes the sampler's range, which starts at
  // register 0 whatever i is.
  for (UINT i = 0; i <= textures; ++i) {
    const bool sampler = i == textures;
    ranges[i] = {sampler ? D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER : D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, sampler ? 0 : i,
                 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    D3D12_ROOT_PARAMETER1& parameter = parameters[2 + i];
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameter.DescriptorTable = {1, &ranges[i]};
    parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  }
  return CreateRootSignatureFrom({2 + textures + 1, parameters, static_count, statics,
                                  D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT});
}

// Meant for the body of a derived constructor, where the calls below reach that class's own root
// signature, shaders and layout. The results of the single steps are dropped; the IsReady test
// after them is what stops the build.
bool CanvasPassDX::BuildWithSampler(const char* pass, const qel::SamplerDescription& sampler) {
  if (!IsReady()) return false;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  if (!IsReady()) return false;
  if (!SetSampler(sampler)) {
    SetNotReady(std::string("[") + pass + "] The sampler could not be made.");
    return false;
  }
  CreateRings();
  return true;
}

// The offsets follow the twelve floats MakeCanvasQuadVertices writes per vertex: four of position,
// four of texture coordinates at byte 16 and four of colour at byte 32.
std::vector<D3D12_INPUT_ELEMENT_DESC> CanvasPassDX::TexturedQuadLayout() {
  return {{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
          {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
          {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

// ---- FirstPassD3D12 ----

FirstPassD3D12::FirstPassD3D12(qel::GraphicsEngine* engine) : CanvasPassDX(engine) {
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  if (!IsReady()) return;
  // A 1 x 1 stand-in for the checkerboard and the mask: every table is set before a draw.
  blank_colour_ = MakeBlank(device_, qel::RGBA8_UNORM);
  blank_mask_ = MakeBlank(device_, qel::RGBA8_UINT);
  if (!blank_colour_ || !blank_mask_ || !SetSampler(MakeSamplerDescription(false))) {
    SetNotReady("[FirstPassD3D12] The stand-in textures or the sampler could not be made.");
    return;
  }
  CreateRings();
}

FirstPassD3D12::~FirstPassD3D12() { FinishWork(); }

qel::SamplerDescription FirstPassD3D12::MakeSamplerDescription(bool linear) {
  qel::SamplerDescription description = PointClamp();
  // The level is chosen point-wise: a fractional level takes the nearest one.
  description.min_filter = linear ? qel::FILTER_LINEAR_MIPMAP_NEAREST : qel::FILTER_NEAREST_MIPMAP_NEAREST;
  // Magnification reads a single level, so its filter has no mipmap part.
  description.mag_filter = linear ? qel::FILTER_LINEAR : qel::FILTER_NEAREST;
  return description;
}

// The checkerboard has its own repeating sampler fixed at register s1, so it tiles while the
// image's sampler at s0 clamps to the edge.
bool FirstPassD3D12::CreateRootSignature() {
  qel::SamplerDescription repeat = PointClamp();
  repeat.wrap_s = repeat.wrap_t = repeat.wrap_r = qel::WRAP_REPEAT;
  const D3D12_STATIC_SAMPLER_DESC checker = qel::StaticSamplerOf(repeat, 1, D3D12_SHADER_VISIBILITY_PIXEL);
  return CreateCanvasRootSignature(4, &checker, 1);
}

// The whole entries are required: the first that cannot be read ends the chain. Trimmed entries
// are left to HasPixelEntry, which can do without them.
bool FirstPassD3D12::LoadShaders() {
  return ReadShader(kDxilVsFirstPass, true) && ReadShader(kDxilPsFirstPass2D, false) &&
         ReadShader(kDxilPsFirstPass2DArray, false) && ReadShader(kDxilPsFirstPassCube, false) &&
         ReadShader(kDxilPsFirstPassCubeArray, false) && ReadShader(kDxilPsFirstPassCubeMask, false) &&
         ReadShader(kDxilPsFirstPassCubeArrayMask, false) && ReadShader(kDxilPsFirstPassVolume, false);
}

void FirstPassD3D12::CreateInputLayout() {
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXTURE", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 28, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

// The mask flag matters for the two cube kinds alone. An unknown kind gives an empty string, not
// null, so the result can be made into a std::string.
const char* FirstPassD3D12::GetPixelEntry(int32_t kind, bool mask) {
  switch (kind) {
    case kProgram2D: return "PSImage2D";
    case kProgram2DArray: return "PSImage2DArray";
    case kProgramCube: return mask ? "PSImageCubeMask" : "PSImageCube";
    case kProgramCubeArray: return mask ? "PSImageCubeArrayMask" : "PSImageCubeArray";
    case kProgramVolume: return "PSImageVolume";
    default: return "";
  }
}

// Any of the three may be null or unreadable, as Render then binds a substitute in its place.
void FirstPassD3D12::SetTextures(const qel::ObjectRef<qel::IOpenGLBaseTexture>& split,
                                 const qel::ObjectRef<qel::IOpenGLBaseTexture>& checkerboard,
                                 const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask) {
  split_ = split;
  checkerboard_ = checkerboard;
  mask_ = mask;
}

// Names the entry that holds just the steps this block needs. The letters come in the fixed order
// S, M, B, X: a 2D image with a split view and a background but identity channels gives
// PSImage2DStepsSB, and one with none of the steps gives PSImage2DSteps. A block with output_srgb
// 1 or a flip keeps the whole entry.
std::string FirstPassD3D12::ChoosePixelEntry(int32_t kind, bool mask, const PixelConstants& block) {
  const std::string whole = GetPixelEntry(kind, mask);
  if (whole.empty() || block.output_srgb == 1 || block.flip_upside_down != 0) return whole;
  std::string steps;
  if (kind == kProgram2D && block.split_view != 0) steps += 'S';
  if (kind == kProgram2D && block.use_mask_texture == 1) steps += 'M';
  if (block.show_background != 0) steps += 'B';
  if (!HasIdentityChannels(block)) steps += 'X';
  return whole + "Steps" + steps;
}

// Both outcomes are remembered, a blob in pixel_blobs_ and a failure in missing_entries_, so a
// file is read once at most and not on every draw. Whole entries were stored at build time and
// pass the first test.
bool FirstPassD3D12::HasPixelEntry(const std::string& entry) {
  if (pixel_blobs_.count(entry)) return true;
  ID3DBlob* blob = ReadListedDxilFile("FirstPassD3D12", "dxil_FirstPass@" + entry + ".bin", &missing_entries_);
  if (!blob) return false;
  StoreBlob(pixel_blobs_, entry, blob);
  return true;
}

ID3DBlob* ReadListedDxilFile(const char* pass, const std::string& name, std::vector<std::string>* missing) {
  if (std::find(missing->begin(), missing->end(), name) != missing->end()) return nullptr;
  // Each row of the .def file expands to its constant from CanvasDxilFiles.h, so a new row there
  // is listed here without further change.
  static constexpr qel::SpirvFile kFiles[] = {
#define DRAV_DXIL_FILE(constant, folder, name, source, stage, definitions) constant,
#include "Canvas/D3D12/CanvasDxilFiles.def"
#undef DRAV_DXIL_FILE
  };
  std::string error = "no compiled file is listed as " + name;
  for (const qel::SpirvFile& file : kFiles) {
    if (name != file.name) continue;
    // The "not listed" text no longer applies once a row matches; the reader puts its own reason
    // in its place.
    error.clear();
    if (ID3DBlob* blob = qel::ReadCompiledShaderFileDX(file.folder, file.name, &error)) return blob;
  }
  qel::LogPrintf(0, "[%s] %s; its draws take the whole entry.", pass, error.c_str());
  missing->push_back(name);
  return nullptr;
}

bool FirstPassD3D12::Render(const qel::MeshBuffer& mesh, const qel::ObjectRef<qel::IOpenGLBaseTexture>& colour) {
  if (!IsReady()) return false;
  // A second target takes the cube cross's mask.
  const qel::ObjectRef<qel::IOpenGLFrameBufferObject> target = device_->GetCurrentFrameBufferObject();
  const bool mask_output = target && target->GetTextureAttachment(1);
  const char* entry = GetPixelEntry(kind, mask_output);
  MeshDraw draw;
  // The null test stands before CanSample, which takes a reference.
  if (!CheckMeshDraw("FirstPassD3D12", entry, mesh, colour.Get(), colour && CanSample(*colour), &draw)) return false;
  PixelConstants block;
  // The block is copied so that its fields can be read as a PixelConstants; the upload below still
  // takes the original bytes.
  std::memcpy(&block, pixel_block, sizeof(block));
  const std::string trimmed = ChoosePixelEntry(kind, mask_output, block);
  // A trimmed entry that is missing costs only speed, as the whole entry does the same steps by
  // reading the block.
  if (!SetPipeline(qel::PRIMITIVE_TRIANGLE_LIST, "VSMain", HasPixelEntry(trimmed) ? trimmed : std::string(entry))) {
    return false;
  }
  // Set on every draw, since linear_filter may have changed since the last one.
  if (!SetSampler(MakeSamplerDescription(linear_filter))) return false;
  const auto& sampler = GetCurrentSampler();
  if (!sampler || sampler->GetDescriptorIndex() < 0) return false;
  constexpr uint32_t kStride = sizeof(CanvasVertex);
  // The vertices are drawn as a plain list without indices: 36 of them, the twelve triangles of a
  // cube, upload 36 * 44 = 1584 bytes.
  if (!UploadVertices(draw.vertices, static_cast<uint32_t>(draw.count) * kStride, kStride,
                      static_cast<uint32_t>(draw.count))) {
    return false;
  }
  const D3D12_GPU_VIRTUAL_ADDRESS matrix = StreamConstants(vertex_block, kVertexBlockBytes);
  const D3D12_GPU_VIRTUAL_ADDRESS pixel = StreamConstants(pixel_block, kPixelBlockBytes);
  if (matrix == 0 || pixel == 0) return false;

  // Without a readable split texture the image itself takes that slot, not a blank one.
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& split = split_ && CanSample(*split_) ? split_ : colour;
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& checker =
      checkerboard_ && CanSample(*checkerboard_) ? checkerboard_ : blank_colour_;
  const bool mask_readable = mask_ && mask_->GetGraphicsAPI() == qel::GRAPHICS_API_D3D12 &&
                             mask_->GetSRVIndex() >= 0 && qel::GetD3D12Resource(*mask_);
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& mask = mask_readable ? mask_ : blank_mask_;
  BindHeaps();
  list_->SetGraphicsRootConstantBufferView(0, matrix);
  list_->SetGraphicsRootConstantBufferView(1, pixel);
  // Parameters 2 to 5 are registers t0 to t3, so the order image, split, checkerboard, mask is the
  // order the shaders see. The sampler's table follows at 6.
  BindTexture(2, *colour);
  BindTexture(3, *split);
  BindTexture(4, *checker);
  BindTexture(5, *mask);
  list_->SetGraphicsRootDescriptorTable(6, device_->GetSamplerGpuHandle(sampler->GetDescriptorIndex()));
  NoteRecorded();
  return Draw();
}

// ---- ToneMapSDRD3D12 ----

ToneMapSDRD3D12::ToneMapSDRD3D12(qel::GraphicsEngine* engine) : CanvasPassDX(engine) {
  BuildWithSampler("ToneMapSDRD3D12", PointClamp());
}

ToneMapSDRD3D12::~ToneMapSDRD3D12() { FinishWork(); }

bool ToneMapSDRD3D12::CreateRootSignature() { return CreateCanvasRootSignature(1, nullptr, 0); }

// The vertex shader is the same file the flatten pass reads, so both need the layout of
// TexturedQuadLayout.
bool ToneMapSDRD3D12::LoadShaders() { return ReadShader(kDxilVsQuad, true) && ReadShader(kDxilPsToneMapSDR, false); }

void ToneMapSDRD3D12::CreateInputLayout() { input_layout_ = TexturedQuadLayout(); }

void ToneMapSDRD3D12::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                             const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                             const qel::TexCoordTransform& transform, const qel::Color& colour) {
  if (!IsReady()) return;
  if (!source || !CanSample(*source)) {
    qel::LogPrintf(0, "[ToneMapSDRD3D12::Render] The source is not a texture a float sampler reads.");
    return;
  }
  // An empty rectangle is a quiet no-op, unlike an unreadable source, which is logged.
  if (width <= 0 || height <= 0 || !SetPipeline(qel::PRIMITIVE_TRIANGLE_STRIP, "VSMain", "PSMain")) return;
  const CanvasQuadVertices vertices = MakeCanvasQuadVertices(x, y, width, height, source, transform, colour);
  if (!UploadVertices(vertices.data(), sizeof(vertices), sizeof(qel::TexturedVertex), 4)) return;
  // The flag travels as a float, 1 to encode and 0 to leave the values alone.
  const PixelBlock block{encode_srgb ? 1.0f : 0.0f, 0.0f};
  DrawSourceQuad(*source, &block, sizeof(block));
}

// ---- FlattenTextureD3D12 ----

FlattenTextureD3D12::FlattenTextureD3D12(qel::GraphicsEngine* engine) : CanvasPassDX(engine) {
  BuildWithSampler("FlattenTextureD3D12", PointClamp());
}

FlattenTextureD3D12::~FlattenTextureD3D12() { FinishWork(); }

bool FlattenTextureD3D12::CreateRootSignature() { return CreateCanvasRootSignature(1, nullptr, 0); }

bool FlattenTextureD3D12::LoadShaders() {
  return ReadShader(kDxilVsQuad, true) && ReadShader(kDxilPsFlatten1D, false) && ReadShader(kDxilPsFlatten2D, false) &&
         ReadShader(kDxilPsFlatten2DArray, false) && ReadShader(kDxilPsFlatten3D, false) &&
         ReadShader(kDxilPsFlattenCube, false) && ReadShader(kDxilPsFlattenCubeArray, false);
}

void FlattenTextureD3D12::CreateInputLayout() { input_layout_ = TexturedQuadLayout(); }

// The names are the keys ReadShader stored, so each one needs its file in LoadShaders. Other
// resource kinds give an empty string, which Render refuses.
const char* FlattenTextureD3D12::GetPixelEntry(const qel::IOpenGLBaseTexture& texture) {
  switch (texture.GetResourceType()) {
    case qel::GPU_RESOURCE_TEXTURE_1D: return "main_1D";
    case qel::GPU_RESOURCE_TEXTURE_2D: return "main_2D";
    case qel::GPU_RESOURCE_TEXTURE_2D_ARRAY: return "main_2DArray";
    case qel::GPU_RESOURCE_TEXTURE_VOLUME: return "main_3D";
    case qel::GPU_RESOURCE_TEXTURE_CUBE: return "main_Cube";
    case qel::GPU_RESOURCE_TEXTURE_CUBE_ARRAY: return "main_CubeArray";
    default: return "";
  }
}

void FlattenTextureD3D12::Render(int32_t x, int32_t y, int32_t width, int32_t height,
                                 const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture,
                                 const qel::TexCoordTransform& transform, const qel::Color& colour, int32_t,
                                 float slice) {
  if (!IsReady()) return;
  const char* entry = texture ? GetPixelEntry(*texture) : "";
  // A null texture has an empty entry, so the test stops before the texture is dereferenced.
  if (!*entry || !CanSample(*texture)) {
    qel::LogPrintf(0, "[FlattenTextureD3D12::Render] The texture is of no kind the pass reads.");
    return;
  }
  if (width <= 0 || height <= 0 || !SetPipeline(qel::PRIMITIVE_TRIANGLE_STRIP, "VSMain", entry)) return;
  const CanvasQuadVertices vertices = MakeCanvasQuadVertices(x, y, width, height, texture, transform, colour);
  if (!UploadVertices(vertices.data(), sizeof(vertices), sizeof(qel::TexturedVertex), 4)) return;
  // The slice is handed on as given, with no clamp to the texture's depth or layer count.
  const PixelBlock block{0u, slice};
  DrawSourceQuad(*texture, &block, sizeof(block));
}

// ---- CanvasGridD3D12 ----

CanvasGridD3D12::CanvasGridD3D12(qel::GraphicsEngine* engine) : CanvasPassDX(engine) {
  if (!IsReady()) return;
  CreateRootSignature();
  CreateBuffers();
  LoadShaders();
  CreateInputLayout();
  CreateRings();
}

CanvasGridD3D12::~CanvasGridD3D12() { FinishWork(); }

bool CanvasGridD3D12::CreateRootSignature() {
  // One constant block is all the grid reads. With no texture or sampler tables, its Render has no
  // need to set descriptor heaps.
  return IsReady() && CreateOneBlockRootSignature();
}

bool CanvasGridD3D12::LoadShaders() { return ReadShader(kDxilVsCanvasGrid, true) && ReadShader(kDxilPsCanvasGrid, false); }

void CanvasGridD3D12::CreateInputLayout() {
  input_layout_ = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
}

// The vertices hold the segments of one instance, and instancing repeats them. Ten segments drawn
// 50 times upload 640 bytes once and give 500 lines.
void CanvasGridD3D12::Render(const void* vertices, int32_t bytes, int32_t segments_per_instance, int32_t instances,
                             int32_t first_instance) {
  constexpr int64_t kSegmentBytes = 64;
  // The vertex stage divides by the grid width.
  if (!IsReady() || !vertices || instances <= 0 || constants.grid_width <= 0 || segments_per_instance <= 0) return;
  // The product is taken in 64 bits: 40,000,000 segments need 2,560,000,000 bytes, which a 32-bit
  // int cannot hold. A first instance other than 0 is refused, not ignored.
  if (first_instance != 0 || int64_t{segments_per_instance} * kSegmentBytes > bytes) {
    qel::LogPrintf(0, "[CanvasGridD3D12::Render] %d segments from instance %d do not fit %d bytes of vertices.",
                   segments_per_instance, first_instance, bytes);
    return;
  }
  if (!SetPipeline(qel::PRIMITIVE_LINE_LIST, "VSMain", "PSMain")) return;
  // A segment is two vertices of 32 bytes, position and colour, which gives the 64 bytes tested
  // above.
  const uint32_t count = static_cast<uint32_t>(segments_per_instance) * 2;
  if (!UploadVertices(vertices, count * 32, 32, count)) return;
  VertexBlock block{};
  const qel::Matrix4 matrix = engine_ ? engine_->GetTransposedModelViewProjection() : qel::Matrix4();
  std::memcpy(block.view_projection_matrix, matrix.Data(), sizeof(block.view_projection_matrix));
  block.grid = constants;
  const D3D12_GPU_VIRTUAL_ADDRESS address = StreamConstants(&block, sizeof(block));
  if (address == 0) return;
  list_->SetGraphicsRootSignature(root_signature_);
  list_->SetGraphicsRootConstantBufferView(0, address);
  NoteRecorded();
  // The instance count reaches Draw through this member, so it is set just before the call and put
  // back to 1 afterwards.
  instance_count_ = static_cast<uint32_t>(instances);
  Draw();
  instance_count_ = 1;
}

}  // namespace dravolith
