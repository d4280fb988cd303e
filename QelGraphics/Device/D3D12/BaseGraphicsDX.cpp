/*
 * Keeps the pipeline states and samplers of a drawing pass and records its draws. SetPipeline
 * turns the render states, topology and shader entries into a description, reuses an equal one
 * from the cache or builds it, and puts its state on the list. Draw depends on that choice: it
 * binds the target through BeginTarget, issues the draw, hands the target back through EndTarget
 * and lets EndDraw decide whether the list is executed now. BeginTarget and EndTarget share the
 * list of drawn attachments, which is empty when the target is the window's buffer.
 */
#include "QelGraphics/Device/D3D12/BaseGraphicsDX.h"

#include <algorithm>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

BaseGraphicsDX::BaseGraphicsDX(GraphicsEngine* engine) : BasePassDX(engine) {
  // Gives the getter a usable description even without a device; the sampler beside it stays null
  // until SetSampler succeeds.
  current_sampler_.description = DefaultSamplerDescription();
  for (int i = 0; i < kSamplerPresetCount; ++i) presets_[i] = SamplerPreset(i);
  if (!device_) return;
  // Each successful call makes its sampler current, so the last preset is the one left current
  // after the loop.
  for (const SamplerDescription& preset : presets_) SetSampler(preset);
}

BaseGraphicsDX::~BaseGraphicsDX() {
  // The cached pipeline descriptions are members and go before the base destructor runs, so the
  // GPU has to be done with them, and with the blobs, here.
  FinishWork();
  for (auto* blobs : {&vertex_blobs_, &pixel_blobs_}) {
    for (auto& [entry, blob] : *blobs) blob->Release();
  }
}

void BaseGraphicsDX::StoreBlob(std::map<std::string, ID3DBlob*>& blobs, const std::string& entry, ID3DBlob* blob) {
  ID3DBlob*& slot = blobs[entry];
  if (slot) slot->Release();
  slot = blob;
}

bool BaseGraphicsDX::SetSampler(const SamplerDescription& description) {
  if (!sampler_cache_.empty()) {
    // The sampler is tested too, because the constructor sets a description before there is any
    // sampler to go with it.
    if (current_sampler_.sampler && SameSampler(description, current_sampler_.description)) return true;
    for (const SamplerEntry& entry : sampler_cache_) {
      if (SameSampler(description, entry.description)) {
        current_sampler_ = entry;
        return true;
      }
    }
  }
  ObjectRef<IOpenGLSampler> sampler = device_ ? device_->CreateSampler(description, "<undefined>", 0) : nullptr;
  if (!sampler) {
    LogPrintf(0, "[BaseGraphicsDX::SetSampler] No sampler could be made; the sampler heap is full.");
    return false;
  }
  sampler_cache_.push_back({description, std::move(sampler)});
  current_sampler_ = sampler_cache_.back();
  return true;
}

bool BaseGraphicsDX::SetSamplerFromTexCoords(const TexCoordTransform& transform) {
  return SetSampler(SamplerDescriptionFromTexCoords(transform));
}

bool BaseGraphicsDX::SetPipeline(int32_t primitive_type, const std::string& vertex_entry,
                                 const std::string& pixel_entry) {
  if (!IsReady()) return false;
  auto candidate = std::make_unique<PipelineDescDX>(
      PipelineDescDX::FromRenderStates(*static_cast<GpuRSDirectX*>(device_->GetRenderStates())));
  // The entry names are part of the description, so the same render states with another shader
  // give another cached pipeline.
  candidate->vertex_entry = vertex_entry;
  candidate->pixel_entry = pixel_entry;
  // The topology itself goes on the list at each draw: a list and a strip share one pipeline state.
  if (!PrimitiveTypeToD3D12(primitive_type, &topology_, &candidate->topology_type)) {
    LogPrintf(0, "[BaseGraphicsDX::SetPipeline] Primitive type %d has no Direct3D 12 topology.", primitive_type);
    return false;
  }
  // The empty test also guards current_, which is null until the first description is cached. For
  // draws with descriptions A, B, A the third call differs from the current B, finds A in the scan
  // and builds nothing.
  if (pipeline_cache_.empty() || current_->Differs(*candidate)) {
    PipelineDescDX* found = nullptr;
    for (const auto& entry : pipeline_cache_) {
      if (entry->Equals(*candidate)) {
        found = entry.get();
        break;
      }
    }
    if (!found) {
      // Kept even when it could not be built, so that the failure is not tried (and logged) every draw.
      CreatePipelineState(*candidate);
      // The cache holds pointers, so the description stays at its address when the vector grows
      // and current_ remains valid.
      pipeline_cache_.push_back(std::move(candidate));
      found = pipeline_cache_.back().get();
    }
    current_ = found;
  }
  // A description without a state still became current above, so Draw refuses as well until
  // another SetPipeline call succeeds.
  if (!current_->GetPipelineState()) return false;
  NoteRecorded();
  list_->SetPipelineState(current_->GetPipelineState());
  return true;
}

bool BaseGraphicsDX::CreatePipelineState(PipelineDescDX& description) {
  auto vertex = vertex_blobs_.find(description.vertex_entry);
  auto pixel = pixel_blobs_.find(description.pixel_entry);
  if (vertex == vertex_blobs_.end() || pixel == pixel_blobs_.end() || !root_signature_) {
    LogPrintf(0, "[BaseGraphicsDX::CreatePipelineState] No shader is stored under \"%s\" / \"%s\".",
              description.vertex_entry.c_str(), description.pixel_entry.c_str());
    return false;
  }
  D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
  // Formats as the description took them from the current targets; the count reaches the last one there.
  UINT targets = 0;
  // Formats in slots 0 and 2 with slot 1 unknown give a count of 3, because the count must cover
  // the highest slot in use and not the number of formats.
  for (UINT i = 0; i < PipelineDescDX::kTargetCount; ++i) {
    desc.RTVFormats[i] = description.render_target_formats[i];
    if (desc.RTVFormats[i] != DXGI_FORMAT_UNKNOWN) targets = i + 1;
  }
  desc.NumRenderTargets = targets;
  // The draw binds no depth view, and a state naming a depth format would not match it.
  desc.DSVFormat = DXGI_FORMAT_UNKNOWN;
  desc.pRootSignature = root_signature_;
  desc.VS = {vertex->second->GetBufferPointer(), vertex->second->GetBufferSize()};
  desc.PS = {pixel->second->GetBufferPointer(), pixel->second->GetBufferSize()};
  desc.BlendState = description.blend;
  desc.SampleMask = description.sample_mask;
  desc.RasterizerState = description.rasterizer;
  desc.DepthStencilState = description.depth_stencil;
  // The description points into input_layout_, so the layout must be filled before the first
  // pipeline is built. It is not part of the cache comparison: changing it later does not rebuild
  // a cached state.
  desc.InputLayout = {input_layout_.data(), static_cast<UINT>(input_layout_.size())};
  desc.PrimitiveTopologyType = description.topology_type;
  desc.SampleDesc.Count = 1;
  ID3D12PipelineState* state = nullptr;
  ThrowIfFailed(d3d_device_->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState),
                                                         reinterpret_cast<void**>(&state)),
                "ID3D12Device::CreateGraphicsPipelineState");
  description.SetPipelineState(state);
  return true;
}

// Works out the rectangles and checks the whole target before it records anything, so that a
// refusal leaves the list as it was.
bool BaseGraphicsDX::BeginTarget() {
  GpuRS* states = device_->GetRenderStates();
  const GpuRect viewport = states->GetViewport();
  GpuRect scissor = states->GetScissor();
  // A scissor without area stands for the viewport, unless the engine clipped everything away.
  if (scissor.width == 0 || scissor.height == 0) {
    if (engine_ && engine_->ClipsEverything()) return false;
    scissor = viewport;
  }
  // Only the left and top edges are clamped to 0; right and bottom come from the unclamped origin.
  // A scissor at x -10 with width 100 covers 0 to 90, and one at x -50 with width 20 ends at -30
  // and is refused as empty. The 64-bit sums keep a large origin plus width from overflowing.
  const int64_t left = std::max(scissor.x, 0), top = std::max(scissor.y, 0);
  const int64_t right = int64_t{scissor.x} + scissor.width, bottom = int64_t{scissor.y} + scissor.height;
  if (viewport.width <= 0 || viewport.height <= 0 || right <= left || bottom <= top) return false;

  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device_->GetCurrentFrameBufferObject();
  drawn_attachments_.clear();
  D3D12_CPU_DESCRIPTOR_HANDLE targets[PipelineDescDX::kTargetCount] = {};
  if (frame_buffer) {
    // Every attachment up to the last one, as the pipeline state lists their formats; a gap or one that
    // cannot be a render target draws nothing.
    int last = -1;
    for (int i = 0; i < PipelineDescDX::kTargetCount; ++i) {
      if (frame_buffer->GetTextureAttachment(i)) last = i;
    }
    for (int i = 0; i <= last; ++i) {
      ObjectRef<IOpenGLBaseTexture> attachment = frame_buffer->GetTextureAttachment(i);
      if (!attachment || attachment->GetRtvIndex() < 0) {
        drawn_attachments_.clear();
        return false;
      }
      targets[i] = device_->GetRtvCpuHandle(attachment->GetRtvIndex());
      drawn_attachments_.push_back(attachment);
    }
    if (drawn_attachments_.empty()) return false;
    // A separate loop after the checks: transitions made while still checking would leave barriers
    // on the list when a later attachment is refused.
    for (const ObjectRef<IOpenGLBaseTexture>& attachment : drawn_attachments_) {
      attachment->TransitionResourceState(D3D12_RESOURCE_STATE_RENDER_TARGET);
    }
  } else {
    if (!device_->HasSwapChain() || !device_->GetBackBuffer(static_cast<int>(device_->GetFrameIndex()))) return false;
    device_->TransitionBackBuffer(D3D12_RESOURCE_STATE_RENDER_TARGET);
  }
  const D3D12_VIEWPORT rectangle{static_cast<float>(viewport.x),     static_cast<float>(viewport.y),
                                 static_cast<float>(viewport.width), static_cast<float>(viewport.height),
                                 0.0f,                               1.0f};
  list_->RSSetViewports(1, &rectangle);
  const D3D12_RECT scissor_rect{static_cast<LONG>(left), static_cast<LONG>(top), static_cast<LONG>(right),
                                static_cast<LONG>(bottom)};
  list_->RSSetScissorRects(1, &scissor_rect);
  // No attachments can only mean the window's buffer at this point, since a frame buffer without
  // any has already returned false.
  if (drawn_attachments_.empty()) targets[0] = device_->GetRenderTargetView();
  const UINT count = drawn_attachments_.empty() ? 1u : static_cast<UINT>(drawn_attachments_.size());
  // FALSE says that the array holds one handle per target instead of the start of one contiguous
  // descriptor range. The null leaves depth unbound, which matches the unknown depth format in the
  // pipeline state.
  list_->OMSetRenderTargets(count, targets, FALSE, nullptr);
  return true;
}

void BaseGraphicsDX::EndTarget() {
  // Must follow a successful BeginTarget, whose attachment list tells which kind of target to hand
  // back. Clearing it also drops the references that kept the textures alive during the draw.
  if (!drawn_attachments_.empty()) {
    for (const ObjectRef<IOpenGLBaseTexture>& attachment : drawn_attachments_) {
      attachment->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    drawn_attachments_.clear();
  } else {
    // In Direct3D 12 the common state and the present state have the same value, so the buffer can
    // be presented from here.
    device_->TransitionBackBuffer(D3D12_RESOURCE_STATE_COMMON);
  }
}

bool BaseGraphicsDX::Draw() {
  // BeginTarget uses device_ without testing it, so readiness is checked first.
  if (!IsReady() || !current_ || !current_->GetPipelineState()) return false;
  if (!BeginTarget()) return false;
  list_->IASetPrimitiveTopology(topology_);
  list_->IASetVertexBuffers(0, 1, &vertex_view_);
  list_->DrawInstanced(vertex_count_, instance_count_, 0, 0);
  EndTarget();
  PostDraw();
  // EndDraw may execute and reopen the list, so the target's closing barriers and whatever
  // PostDraw records have to be on it by now.
  EndDraw();
  PostExecute();
  return true;
}

}  // namespace qel
