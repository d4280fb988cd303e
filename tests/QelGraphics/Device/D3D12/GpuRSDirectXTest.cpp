// The Direct3D 12 render-state block and pipeline description: the blend tables, the template a block
// starts with, the field-by-field comparison, and the target formats a description takes from the device.
#include <cmath>
#include <functional>
#include <limits>

#include "D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"

namespace qel {
namespace {

// Tests how blend settings given in toolkit numbers end up in a Direct3D 12 pipeline description.
// Each test takes a headless device and works on the render-state block that device holds: setters
// write native values into the block's template, and GetTavalBlendFactor translates the first
// target back. PipelineDescDX::FromRenderStates then turns the block into a description, adding
// the target formats in force on the device at that moment. Since block and current frame buffer
// are shared state, the order of setters, attachments and snapshots within a test matters.
DRAV_USE_PRIVATE_X_SERVER();

using RenderStates = test::D3D12DeviceTest;

// The cast is unchecked, so it holds only for a device whose render states really are a
// GpuRSDirectX. The result refers to the device's own block, not a copy: changes made through it
// show in later descriptions, and it must not be used after the device is gone.
GpuRSDirectX& StatesOf(GpuDeviceD3D& device) { return *static_cast<GpuRSDirectX*>(device.GetRenderStates()); }

// Runs each toolkit factor through the setter, compares the native value in the template, then
// reads it back as a toolkit number. A wrong row in either direction of the mapping therefore
// shows up.
TEST_F(RenderStates, EveryToolkitFactorAndOperationReachesTheTemplateAndMapsBack) {
  GpuDeviceD3D* device = Headless();
  GpuRSDirectX& states = StatesOf(*device);
  // Indexed by toolkit number: 4 is SRC_ALPHA and 5 is INV_SRC_ALPHA, for example. The native
  // values are not simply the index plus one, because the native enumeration jumps from 11
  // (SRC_ALPHA_SAT) to 14 (BLEND_FACTOR).
  const D3D12_BLEND expected[kBlendFactorCount] = {
      D3D12_BLEND_ZERO,          D3D12_BLEND_ONE,           D3D12_BLEND_SRC_COLOR,      D3D12_BLEND_INV_SRC_COLOR,
      D3D12_BLEND_SRC_ALPHA,     D3D12_BLEND_INV_SRC_ALPHA, D3D12_BLEND_DEST_ALPHA,     D3D12_BLEND_INV_DEST_ALPHA,
      D3D12_BLEND_DEST_COLOR,    D3D12_BLEND_INV_DEST_COLOR, D3D12_BLEND_SRC_ALPHA_SAT, D3D12_BLEND_BLEND_FACTOR,
      D3D12_BLEND_INV_BLEND_FACTOR, D3D12_BLEND_SRC1_COLOR, D3D12_BLEND_INV_SRC1_COLOR, D3D12_BLEND_SRC1_ALPHA,
      D3D12_BLEND_INV_SRC1_ALPHA};
  for (int factor = 0; factor < kBlendFactorCount; ++factor) {
    // Pairs each factor with its mirror image, so that with 17 factors 0 goes with 16 and 1 with
    // 15. Source and destination thus differ in every round but the middle one, 8 with 8, and a
    // swapped argument cannot pass the whole loop.
    const int other = kBlendFactorCount - 1 - factor;
    // The arguments after the switch are colour source, colour destination, alpha source, alpha
    // destination and target index. The alpha pair is the colour pair reversed, which tells the
    // two apart in the checks below.
    states.SetSeparateAlphaBlend(true, factor, other, other, factor, 0);
    const D3D12_RENDER_TARGET_BLEND_DESC& target = states.GetTemplate().BlendState.RenderTarget[0];
    EXPECT_EQ(target.SrcBlend, expected[factor]) << factor;
    EXPECT_EQ(target.DestBlend, expected[other]) << factor;
    EXPECT_EQ(target.SrcBlendAlpha, expected[other]) << factor;
    EXPECT_EQ(target.DestBlendAlpha, expected[factor]) << factor;
    // Starting from -1, which is no valid answer, reveals an output the call leaves unwritten.
    int enable = -1, source = -1, destination = -1;
    states.GetTavalBlendFactor(&enable, &source, &destination);
    EXPECT_EQ(enable, 1);
    // The answer is the colour pair: the alpha source holds the mirrored factor instead.
    EXPECT_EQ(source, factor);
    EXPECT_EQ(destination, other);
  }
  const D3D12_BLEND_OP operations[] = {D3D12_BLEND_OP_ADD, D3D12_BLEND_OP_SUBTRACT, D3D12_BLEND_OP_REV_SUBTRACT};
  for (int operation = 0; operation < 3; ++operation) {
    // Colour and alpha get opposite ends of the list: 0 gives ADD with REV_SUBTRACT, 1 gives
    // SUBTRACT for both, 2 gives REV_SUBTRACT with ADD. Target 3 is used to show that the index is
    // honoured beyond the first target.
    states.SetSeparateBlendOp(operation, 2 - operation, 3);
    EXPECT_EQ(states.GetTemplate().BlendState.RenderTarget[3].BlendOp, operations[operation]);
    EXPECT_EQ(states.GetTemplate().BlendState.RenderTarget[3].BlendOpAlpha, operations[2 - operation]);
  }
  // Only the addressed target changes; an index past the eight changes nothing.
  states.SetBlendEnable(true, 7);
  // The template's RenderTarget array has eight elements, so 7 is the last valid index and writing
  // at 8 would land beyond the array.
  states.SetBlendEnable(true, 8);
  EXPECT_TRUE(states.GetTemplate().BlendState.RenderTarget[7].BlendEnable);
  EXPECT_FALSE(states.GetTemplate().BlendState.RenderTarget[6].BlendEnable);
}

// The defaults have to be read before any setter runs, since both halves of the test look at the
// same live template.
TEST_F(RenderStates, AlphaBlendingSetsBothPairsAndAFreshBlockAnswersOneZeroOff) {
  GpuDeviceD3D* device = Headless();
  GpuRSDirectX& states = StatesOf(*device);
  int enable = -1, source = -1, destination = -1;
  states.GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ(enable, 0);
  // Toolkit 1 and 0 are ONE and ZERO, the pair that passes the source through unchanged.
  EXPECT_EQ(source, 1);
  EXPECT_EQ(destination, 0);
  // A reference into the block, not a snapshot: after SetAlphaBlend below it would show the new
  // values.
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC& fresh = states.GetTemplate();
  EXPECT_EQ(fresh.SampleMask, 0xFFFFFFFFu);
  EXPECT_EQ(fresh.RasterizerState.CullMode, D3D12_CULL_MODE_NONE);
  EXPECT_TRUE(fresh.RasterizerState.FrontCounterClockwise);
  EXPECT_TRUE(fresh.RasterizerState.DepthClipEnable);
  EXPECT_FALSE(fresh.DepthStencilState.DepthEnable);
  EXPECT_FALSE(fresh.DepthStencilState.StencilEnable);
  EXPECT_EQ(fresh.BlendState.RenderTarget[5].RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);

  // One pair serves both colour and alpha here, unlike SetSeparateAlphaBlend, which takes the two
  // pairs apart.
  states.SetAlphaBlend(true, 4, 5, 0, false);
  const D3D12_RENDER_TARGET_BLEND_DESC& target = states.GetTemplate().BlendState.RenderTarget[0];
  EXPECT_EQ(target.SrcBlend, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(target.DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
  EXPECT_EQ(target.SrcBlendAlpha, D3D12_BLEND_SRC_ALPHA);
  EXPECT_EQ(target.DestBlendAlpha, D3D12_BLEND_INV_SRC_ALPHA);
  states.GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ(enable, 1);
  EXPECT_EQ(source, 4);
  EXPECT_EQ(destination, 5);
}

TEST_F(RenderStates, AFactorWithoutAToolkitValueIsLoggedAndReadsAsZeroAlone) {
  GpuDeviceD3D* device = Headless();
  GpuRSDirectX& states = StatesOf(*device);
  // Written straight into the template because the setters take toolkit numbers, and none of those
  // maps to native 12.
  states.GetTemplate().BlendState.RenderTarget[0].SrcBlend = static_cast<D3D12_BLEND>(12);  // no toolkit row
  states.GetTemplate().BlendState.RenderTarget[0].DestBlend = D3D12_BLEND_INV_SRC_ALPHA;
  test::LogRecorder log;
  int enable = -1, source = -1, destination = -1;
  states.GetTavalBlendFactor(&enable, &source, &destination);
  // Zero is also the toolkit number of the ZERO factor, so the returned value alone does not
  // reveal the failure; the log line does. The destination is translated on its own and still
  // comes back as 5.
  EXPECT_EQ(source, 0);
  EXPECT_EQ(destination, 5);
  EXPECT_EQ(log.Count("[GpuRSDirectX::GetTavalBlendFactor] Invalid value."), 1);
  // Without an interface device the template is all zero and nothing maps back.
  GpuRSDirectX bare(nullptr, nullptr);
  EXPECT_EQ(bare.GetTemplate().SampleMask, 0u);
  bare.GetTavalBlendFactor(&enable, &source, &destination);
  // One line from the first block plus two from the bare one: its source and destination are both
  // native 0, which is no D3D12_BLEND value, as that enumeration starts at 1.
  EXPECT_EQ(log.Count("[GpuRSDirectX::GetTavalBlendFactor] Invalid value."), 3);
}

// Guards the hand-written comparison behind Equals and Differs. A compared field that gets
// forgotten would let two different descriptions pass as the same, so a field added to
// PipelineDescDX needs a row in the table as well.
TEST_F(RenderStates, DescriptionsDifferInEveryComparedFieldButNotInThePipelineState) {
  GpuDeviceD3D* device = Headless();
  // The base carries the block's fresh template and the window's formats; topology and entry
  // points are set by hand to known values that the last rows can depart from.
  PipelineDescDX base = PipelineDescDX::FromRenderStates(StatesOf(*device));
  base.topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  base.vertex_entry = "VSMain";
  base.pixel_entry = "PSMain";
  // Each row changes a single field and must pick a value the base does not already hold. Cull
  // mode goes to FRONT because the base has NONE, and the depth format to D32_FLOAT because the
  // base has D24_UNORM_S8_UINT. A row that repeats the base value fails the inequality check.
  const std::pair<const char*, std::function<void(PipelineDescDX&)>> mutations[] = {
      {"alpha to coverage", [](PipelineDescDX& d) { d.blend.AlphaToCoverageEnable = TRUE; }},
      {"independent blend", [](PipelineDescDX& d) { d.blend.IndependentBlendEnable = TRUE; }},
      {"blend enable 0", [](PipelineDescDX& d) { d.blend.RenderTarget[0].BlendEnable = TRUE; }},
      {"logic op enable 7", [](PipelineDescDX& d) { d.blend.RenderTarget[7].LogicOpEnable = TRUE; }},
      {"source 1", [](PipelineDescDX& d) { d.blend.RenderTarget[1].SrcBlend = D3D12_BLEND_SRC_ALPHA; }},
      {"destination 2", [](PipelineDescDX& d) { d.blend.RenderTarget[2].DestBlend = D3D12_BLEND_ONE; }},
      {"operation 3", [](PipelineDescDX& d) { d.blend.RenderTarget[3].BlendOp = D3D12_BLEND_OP_MAX; }},
      {"alpha source 4", [](PipelineDescDX& d) { d.blend.RenderTarget[4].SrcBlendAlpha = D3D12_BLEND_ZERO; }},
      {"alpha destination 5", [](PipelineDescDX& d) { d.blend.RenderTarget[5].DestBlendAlpha = D3D12_BLEND_ONE; }},
      {"alpha operation 6", [](PipelineDescDX& d) { d.blend.RenderTarget[6].BlendOpAlpha = D3D12_BLEND_OP_MIN; }},
      {"logic op 0", [](PipelineDescDX& d) { d.blend.RenderTarget[0].LogicOp = D3D12_LOGIC_OP_CLEAR; }},
      {"write mask 0", [](PipelineDescDX& d) { d.blend.RenderTarget[0].RenderTargetWriteMask = 1; }},
      {"sample mask", [](PipelineDescDX& d) { d.sample_mask = 1; }},
      {"fill mode", [](PipelineDescDX& d) { d.rasterizer.FillMode = D3D12_FILL_MODE_WIREFRAME; }},
      {"cull mode", [](PipelineDescDX& d) { d.rasterizer.CullMode = D3D12_CULL_MODE_FRONT; }},
      {"front face", [](PipelineDescDX& d) { d.rasterizer.FrontCounterClockwise = FALSE; }},
      {"depth bias", [](PipelineDescDX& d) { d.rasterizer.DepthBias = 1; }},
      {"bias clamp", [](PipelineDescDX& d) { d.rasterizer.DepthBiasClamp = 0.5f; }},
      {"slope bias", [](PipelineDescDX& d) { d.rasterizer.SlopeScaledDepthBias = 0.5f; }},
      {"depth clip", [](PipelineDescDX& d) { d.rasterizer.DepthClipEnable = FALSE; }},
      {"multisample", [](PipelineDescDX& d) { d.rasterizer.MultisampleEnable = TRUE; }},
      {"antialiased lines", [](PipelineDescDX& d) { d.rasterizer.AntialiasedLineEnable = TRUE; }},
      {"forced samples", [](PipelineDescDX& d) { d.rasterizer.ForcedSampleCount = 4; }},
      {"conservative", [](PipelineDescDX& d) { d.rasterizer.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON; }},
      {"depth enable", [](PipelineDescDX& d) { d.depth_stencil.DepthEnable = TRUE; }},
      {"depth write", [](PipelineDescDX& d) { d.depth_stencil.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL; }},
      {"depth func", [](PipelineDescDX& d) { d.depth_stencil.DepthFunc = D3D12_COMPARISON_FUNC_GREATER; }},
      {"stencil enable", [](PipelineDescDX& d) { d.depth_stencil.StencilEnable = TRUE; }},
      {"stencil read", [](PipelineDescDX& d) { d.depth_stencil.StencilReadMask = 3; }},
      {"stencil write", [](PipelineDescDX& d) { d.depth_stencil.StencilWriteMask = 3; }},
      {"front fail", [](PipelineDescDX& d) { d.depth_stencil.FrontFace.StencilFailOp = D3D12_STENCIL_OP_ZERO; }},
      {"front depth fail", [](PipelineDescDX& d) { d.depth_stencil.FrontFace.StencilDepthFailOp = D3D12_STENCIL_OP_ZERO; }},
      {"front pass", [](PipelineDescDX& d) { d.depth_stencil.FrontFace.StencilPassOp = D3D12_STENCIL_OP_ZERO; }},
      {"front func", [](PipelineDescDX& d) { d.depth_stencil.FrontFace.StencilFunc = D3D12_COMPARISON_FUNC_LESS; }},
      {"back fail", [](PipelineDescDX& d) { d.depth_stencil.BackFace.StencilFailOp = D3D12_STENCIL_OP_ZERO; }},
      {"back depth fail", [](PipelineDescDX& d) { d.depth_stencil.BackFace.StencilDepthFailOp = D3D12_STENCIL_OP_ZERO; }},
      {"back pass", [](PipelineDescDX& d) { d.depth_stencil.BackFace.StencilPassOp = D3D12_STENCIL_OP_ZERO; }},
      {"back func", [](PipelineDescDX& d) { d.depth_stencil.BackFace.StencilFunc = D3D12_COMPARISON_FUNC_LESS; }},
      {"target format 0", [](PipelineDescDX& d) { d.render_target_formats[0] = DXGI_FORMAT_R16G16B16A16_FLOAT; }},
      {"target format 7", [](PipelineDescDX& d) { d.render_target_formats[7] = DXGI_FORMAT_R8_UNORM; }},
      {"depth format", [](PipelineDescDX& d) { d.depth_stencil_format = DXGI_FORMAT_D32_FLOAT; }},
      {"topology", [](PipelineDescDX& d) { d.topology_type = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE; }},
      {"vertex entry", [](PipelineDescDX& d) { d.vertex_entry = "VSOther"; }},
      {"pixel entry", [](PipelineDescDX& d) { d.pixel_entry = "PSOther"; }},
  };
  for (const auto& [field, mutate] : mutations) {
    // A new copy for each row keeps changes from piling up. Checking that it equals the base first
    // makes the single mutation the only possible cause of the difference afterwards.
    PipelineDescDX changed = base;
    EXPECT_TRUE(changed.Equals(base)) << field;
    mutate(changed);
    EXPECT_FALSE(changed.Equals(base)) << field;
    EXPECT_TRUE(changed.Differs(base)) << field;
  }
  // A pipeline state of its own is no difference, and a copy does not take it along.
  D3D12_ROOT_SIGNATURE_DESC root{};
  ID3DBlob* blob = nullptr;
  // An empty root signature is about the cheapest COM object to make here. The serialized blob is
  // needed only until CreateRootSignature has read it.
  ASSERT_EQ(D3D12SerializeRootSignature(&root, D3D_ROOT_SIGNATURE_VERSION_1, &blob, nullptr), S_OK);
  ID3D12RootSignature* signature = nullptr;
  ASSERT_EQ(device->GetDevice()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                     __uuidof(ID3D12RootSignature),
                                                     reinterpret_cast<void**>(&signature)),
            S_OK);
  blob->Release();
  PipelineDescDX with_state = base;
  // Any COM object stands for the state here: only its presence matters to the comparison.
  with_state.SetPipelineState(reinterpret_cast<ID3D12PipelineState*>(signature));
  EXPECT_TRUE(with_state.Equals(base));
  PipelineDescDX copy = with_state;
  // A description that is copied and then altered thus cannot carry along a state built for the
  // old fields.
  EXPECT_EQ(copy.GetPipelineState(), nullptr);
  with_state.SetPipelineState(nullptr);
  // A NaN is never equal, not even to itself.
  PipelineDescDX nan = base;
  // Floats are compared as numbers, not as bytes; a bytewise comparison would call this
  // description equal to itself. A description holding a NaN can therefore never be found again by
  // Equals.
  nan.rasterizer.DepthBiasClamp = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(nan.Equals(nan));
  // The defaults are the interface's own, not the template's.
  PipelineDescDX defaults;
  // A default-constructed description culls back faces and tests depth with LESS, while one built
  // from a fresh block does neither. The two starting points are not interchangeable.
  EXPECT_EQ(defaults.rasterizer.CullMode, D3D12_CULL_MODE_BACK);
  EXPECT_TRUE(defaults.depth_stencil.DepthEnable);
  EXPECT_EQ(defaults.depth_stencil.DepthFunc, D3D12_COMPARISON_FUNC_LESS);
  EXPECT_EQ(defaults.depth_stencil.BackFace.StencilFunc, D3D12_COMPARISON_FUNC_ALWAYS);
}

// Follows the formats through four stages: no frame buffer, one with only slot 1 filled, one with
// slot 0 and depth, and none again. Empty slot 0 and missing depth fall back to the window's
// formats; the other empty slots read as UNKNOWN.
TEST_F(RenderStates, TargetFormatsComeFromTheCurrentFrameBufferOrTheWindowBuffers) {
  GpuDeviceD3D* device = Headless();
  GpuRSDirectX& states = StatesOf(*device);
  PipelineDescDX window = PipelineDescDX::FromRenderStates(states);
  EXPECT_EQ(window.render_target_formats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(window.render_target_formats[i], DXGI_FORMAT_UNKNOWN) << i;
  EXPECT_EQ(window.depth_stencil_format, DXGI_FORMAT_D24_UNORM_S8_UINT);

  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device->CreateFrameBufferObject();
  ASSERT_TRUE(frame_buffer);
  // The width is already 8 with nothing attached, and the textures below are made to that size.
  EXPECT_EQ(frame_buffer->GetWidth(), 8);
  ObjectRef<IOpenGLTexture2D> half = device->CreateTexture2D(8, 8, 1, RGBA16_FLOAT, kTextureRenderTarget, "", 0);
  ObjectRef<IOpenGLTexture2D> red = device->CreateTexture2D(8, 8, 1, R8_UNORM, kTextureRenderTarget, "", 0);
  ObjectRef<IOpenGLTexture2D> depth = device->CreateTexture2D(8, 8, 1, D32_FLOAT, kTextureDepthTarget, "", 0);
  ASSERT_TRUE(half && red && depth);
  // Filling slot 1 and leaving slot 0 empty is what brings out the fallback for slot 0.
  ASSERT_EQ(frame_buffer->SetTextureAttachment(1, half, 0), 1);
  device->SetCurrentFrameBufferObject(frame_buffer);
  PipelineDescDX only_one = PipelineDescDX::FromRenderStates(states);
  EXPECT_EQ(only_one.render_target_formats[0], DXGI_FORMAT_R8G8B8A8_UNORM);  // the window's in slot 0
  EXPECT_EQ(only_one.render_target_formats[1], DXGI_FORMAT_R16G16B16A16_FLOAT);
  EXPECT_EQ(only_one.render_target_formats[2], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(only_one.depth_stencil_format, DXGI_FORMAT_D24_UNORM_S8_UINT);

  // A null texture empties the slot. The frame buffer stays current during these changes and is
  // not set again, so the next description shows that formats are read when FromRenderStates is
  // called, not when the frame buffer was made current.
  ASSERT_EQ(frame_buffer->SetTextureAttachment(1, nullptr, 0), 1);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, red, 0), 1);
  ASSERT_EQ(frame_buffer->SetDepthTextureAttachment(depth, 0), 1);
  PipelineDescDX with_depth = PipelineDescDX::FromRenderStates(states);
  EXPECT_EQ(with_depth.render_target_formats[0], DXGI_FORMAT_R8_UNORM);
  // Slot 1 drops back to UNKNOWN and keeps nothing of the earlier half-float target.
  EXPECT_EQ(with_depth.render_target_formats[1], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(with_depth.depth_stencil_format, DXGI_FORMAT_D32_FLOAT);
  EXPECT_TRUE(with_depth.Differs(window));
  device->DeactivateFrameBuffer();
  // Full equality with the first description shows that nothing of the frame buffer lingers in the
  // block or the device's formats once it is deactivated.
  EXPECT_TRUE(PipelineDescDX::FromRenderStates(states).Equals(window));
}

}  // namespace
}  // namespace qel
