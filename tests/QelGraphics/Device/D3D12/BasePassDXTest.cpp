// The Direct3D 12 pass bases: the pipeline-state cache (one state per distinct description, list and strip
// sharing one), the sampler cache with preset 3 first and the sampler heap reused and never overrun, the
// fixed draw (scissor, draws waiting in the open list for one execution, a ring's page change executing
// it, nothing without a target), and the compute base.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/BaseComputeDX.h"
#include "QelGraphics/Device/D3D12/BaseGraphicsDX.h"
#include "QelGraphics/Device/D3D12/CurrentD3DDevice.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "support/LinePixels.h"

namespace qel {
namespace base_pass_dx_test {

DRAV_USE_PRIVATE_X_SERVER();

// A colour pass on the drawing base: the colour-quad shaders, vertices and the matrix streamed through
// its rings, one root constant-buffer view. Its matrix maps pixels of an 8 x 8 target to clip space.
struct PassOptions {
  bool shaders = true;
  bool rings = true;
};

class ColourPass : public BaseGraphicsDX {
 public:
  using BaseGraphicsDX::SetStreamInPlace;
  explicit ColourPass(PassOptions options = {}) : BaseGraphicsDX(nullptr) {
    if (!IsReady()) return;
    CreateBuffers();
    CreateRootSignature();
    if (options.shaders) LoadShaders();
    CreateInputLayout();
    if (!options.rings) return;
    vertex_upload_ = AddUploadRing();
    constant_upload_ = AddUploadRing();
    vertex_ring_ = AddDefaultRing();
    constant_ring_ = AddDefaultRing();
  }

  void CreateBuffers() override {}
  bool CreateRootSignature() override {
    D3D12_ROOT_PARAMETER1 parameter{};
    parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameter.Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    return CreateRootSignatureFrom({1, &parameter, 0, nullptr,
                                    D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT});
  }
  bool LoadShaders() override {
    const std::string source = QuadShaderSourceDX(QuadShaderDX::kColor);
    StoreBlob(vertex_blobs_, "VSMain", CompileHlslEntry(source, "QuadColor.hlsl", {"VSMain", "vs_5_0"}, nullptr));
    StoreBlob(pixel_blobs_, "PSMain", CompileHlslEntry(source, "QuadColor.hlsl", {"PSMain", "ps_5_0"}, nullptr));
    return true;
  }
  void CreateInputLayout() override {
    input_layout_ = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
  }
  void PostDraw() override { executions_at_post_draw.push_back(GetExecutionCount()); }
  void PostExecute() override { executions_at_post_execute.push_back(GetExecutionCount()); }

  // The points (pixels) as one draw of the primitive type in opaque red, or with the pixel entry given;
  // the vertices take a range of at least range_bytes in the rings (a large one moves them on a page).
  bool DrawPoints(int32_t primitive_type, const std::vector<std::pair<float, float>>& points,
                  const std::string& pixel_entry = "PSMain", uint32_t range_bytes = 0) {
    if (!SetPipeline(primitive_type, "VSMain", pixel_entry)) return false;
    std::vector<float> vertices;
    for (const auto& [x, y] : points) vertices.insert(vertices.end(), {x, y, 0, 1, 1, 0, 0, 1});
    const auto bytes = static_cast<uint32_t>(vertices.size() * sizeof(float));
    const D3D12_GPU_VIRTUAL_ADDRESS at =
        Stream(*vertex_upload_, *vertex_ring_, vertices.data(), bytes, std::max(bytes, range_bytes));
    // Rows in memory order, as the engine stores its product: pixels to clip space, y downward.
    const float matrix[16] = {0.25f, 0, 0, -1, 0, -0.25f, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    const D3D12_GPU_VIRTUAL_ADDRESS constants = Stream(*constant_upload_, *constant_ring_, matrix, 64, 256);
    if (at == 0 || constants == 0) return false;
    SetVertexBuffer(at, bytes, 32, static_cast<uint32_t>(points.size()));
    list_->SetGraphicsRootSignature(root_signature_);
    list_->SetGraphicsRootConstantBufferView(0, constants);
    return Draw();
  }
  // The two triangles of the rectangle, as a strip (1) or a list (0).
  bool DrawRectangle(int32_t primitive_type, float x0, float y0, float x1, float y1, uint32_t range_bytes = 0) {
    if (primitive_type == 1) return DrawPoints(1, {{x0, y1}, {x1, y1}, {x0, y0}, {x1, y0}}, "PSMain", range_bytes);
    return DrawPoints(0, {{x0, y0}, {x0, y1}, {x1, y1}, {x0, y0}, {x1, y1}, {x1, y0}}, "PSMain", range_bytes);
  }
  // The ring whose pages the vertices take first (the upload ring: on a device with one memory the
  // default ring is not used).
  const RingStateDX& VertexRing() const { return vertex_upload_->GetState(); }

  std::vector<uint64_t> executions_at_post_draw, executions_at_post_execute;

 private:
  CPUResourceManagerDX* vertex_upload_ = nullptr;
  CPUResourceManagerDX* constant_upload_ = nullptr;
  GPUResourceManagerDX* vertex_ring_ = nullptr;
  GPUResourceManagerDX* constant_ring_ = nullptr;
};

class PassBaseDX : public test::D3D12DeviceTest {
 protected:
  // A headless device with an 8 x 8 RGBA8 target current (attachment 0 only), the viewport and scissor
  // on all of it, blending off, the target cleared to transparent black.
  GpuDeviceD3D* WithTarget() {
    GpuDeviceD3D* device = Headless();
    colour_ = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 0);
    frame_buffer_ = device->CreateFrameBufferObject();
    if (!colour_ || !frame_buffer_ || frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return nullptr;
    device->SetCurrentFrameBufferObject(frame_buffer_);
    States(device)->SetViewport(0, 0, 8, 8);
    States(device)->SetScissor(0, 0, 8, 8);
    States(device)->SetBlendEnable(false, 0);
    device->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    return device;
  }
  static GpuRSDirectX* States(GpuDeviceD3D* device) { return static_cast<GpuRSDirectX*>(device->GetRenderStates()); }
  // The target's pixels whose red is lit, as the line table writes rows.
  std::string LitRows() {
    const std::vector<uint8_t> texels =
        ReadD3D12Subresource(*device_, GetD3D12Resource(*colour_), 0,
                             static_cast<D3D12_RESOURCE_STATES>(colour_->GetResourceState()));
    if (texels.size() != 256) return "unread";
    return test::LitRows([&](int32_t x, int32_t y) { return texels[(y * 8 + x) * 4] > 127; });
  }
  void TearDown() override {
    if (device_) device_->DeactivateFrameBuffer();
    frame_buffer_.Release();
    colour_.Release();
    test::D3D12DeviceTest::TearDown();
  }

  ObjectRef<IOpenGLTexture2D> colour_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
};

// Counts as the states and primitive types change; the pixels show the draws really happened.
TEST_F(PassBaseDX, OneStatePerDistinctDescriptionAndListsShareTheStripsState) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  ColourPass pass;
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  EXPECT_TRUE(pass.DrawRectangle(1, 0, 0, 4, 8));
  ASSERT_NE(pass.GetCurrentPipeline(), nullptr);
  ID3D12PipelineState* first = pass.GetCurrentPipeline()->GetPipelineState();
  const struct {
    const char* step;
    int32_t primitive_type;
    bool blend;
    size_t states;
    bool first_state;
  } steps[] = {
      {"the same again", 1, false, 1, true},
      {"as a triangle list", 0, false, 1, true},
      {"blending on", 1, true, 2, false},
      {"blending off again", 0, false, 2, true},
  };
  for (const auto& s : steps) {
    States(device)->SetBlendEnable(s.blend, 0);
    EXPECT_TRUE(pass.DrawRectangle(s.primitive_type, 0, 0, 4, 8)) << s.step;
    EXPECT_EQ(pass.GetPipelineCount(), s.states) << s.step;
    EXPECT_EQ(pass.GetCurrentPipeline()->GetPipelineState() == first, s.first_state) << s.step;
  }
  EXPECT_EQ(pass.GetTopology(), D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  // Lines are another topology type: a state of their own.
  EXPECT_TRUE(pass.DrawPoints(3, {{4, 0.5f}, {8, 0.5f}}));
  EXPECT_EQ(pass.GetPipelineCount(), 3u);
  // Attachment 0 alone: one target of its format, and the device's depth format.
  const PipelineDescDX& current = *pass.GetCurrentPipeline();
  EXPECT_EQ(current.render_target_formats[0], DXGI_FORMAT_R8G8B8A8_UNORM);
  for (int i = 1; i < PipelineDescDX::kTargetCount; ++i) EXPECT_EQ(current.render_target_formats[i], DXGI_FORMAT_UNKNOWN);
  EXPECT_EQ(current.depth_stencil_format, device->GetDepthFormat());
  EXPECT_EQ(LitRows(), "########\n####....\n####....\n####....\n####....\n####....\n####....\n####....\n");
}

// Draws wait in the open list: the device counts them, and waiting for the GPU executes them together,
// once. Nothing is drawn or counted without a target.
TEST_F(PassBaseDX, DrawsWaitInTheOpenListAndRunTogetherWhenTheGpuIsWaitedFor) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  ColourPass pass;
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  device->WaitForGpuIdle();
  const uint64_t device_executions = device->GetExecutionCount();
  const uint64_t device_draws = GetD3DDrawCount(device);
  for (float x : {0.0f, 3.0f, 6.0f}) ASSERT_TRUE(pass.DrawRectangle(1, x, 0, x + 2, 8));
  EXPECT_EQ(pass.GetExecutionCount(), 0u);
  EXPECT_EQ(GetD3DExecutionCount(device) - device_executions, 0u);
  EXPECT_EQ(GetD3DDrawCount(device) - device_draws, 3u);
  EXPECT_EQ(device->GetPendingDrawCount(), 3u);
  EXPECT_EQ(GetD3DExecutionCount(nullptr), 0u);
  EXPECT_EQ(GetD3DDrawCount(nullptr), 0u);
  EXPECT_EQ(pass.executions_at_post_draw, (std::vector<uint64_t>{0, 0, 0}));
  EXPECT_EQ(pass.executions_at_post_execute, (std::vector<uint64_t>{0, 0, 0}));
  device->WaitForGpuIdle();
  EXPECT_EQ(device->GetExecutionCount() - device_executions, 1u);
  EXPECT_EQ(device->GetPendingDrawCount(), 0u);
  // Nothing left to run: no further execution.
  device->WaitForGpuIdle();
  EXPECT_EQ(device->GetExecutionCount() - device_executions, 1u);
  EXPECT_EQ(LitRows(), "##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n");
  const uint64_t executions_after = device->GetExecutionCount();
  // No frame-buffer object on a device without a window: nowhere to draw.
  device->DeactivateFrameBuffer();
  EXPECT_FALSE(pass.DrawRectangle(1, 0, 0, 8, 8));
  device->SetCurrentFrameBufferObject(frame_buffer_);
  // An empty viewport neither.
  States(device)->SetViewport(0, 0, 0, 8);
  EXPECT_FALSE(pass.DrawRectangle(1, 0, 0, 8, 8));
  EXPECT_EQ(GetD3DDrawCount(device) - device_draws, 3u);
  EXPECT_EQ(device->GetPendingDrawCount(), 0u);
  EXPECT_EQ(device->GetExecutionCount(), executions_after);
}

// On a device with one memory (this processor-drawn one) a draw's vertices and matrix are read where the
// pass wrote them: no copy and no barrier of their own, and the target's hand-over to drawing and back
// between draws records nothing, so the two draws go on in the first one's rendering instance. Copied
// through the default ring (as on a device with memory of its own), each adds a copy between barriers and
// a rendering instance of its own; the pixels are the same.
TEST_F(PassBaseDX, OnOneMemoryDrawsReadTheirDataInPlace) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  D3D12_FEATURE_DATA_ARCHITECTURE architecture{};
  ASSERT_EQ(device->GetDevice()->CheckFeatureSupport(D3D12_FEATURE_ARCHITECTURE, &architecture, sizeof(architecture)),
            S_OK);
  EXPECT_TRUE(architecture.UMA && architecture.CacheCoherentUMA);
  struct Case {
    bool in_place;
    uint64_t copies, barriers, instances;  // over two draws
  };
  for (const Case c : {Case{true, 0, 0, 0}, Case{false, 2 * 2, 2 * (2 + 2 * 2), 2}}) {
    device->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    ColourPass pass;
    ASSERT_TRUE(pass.IsReady()) << pass.GetError();
    if (!c.in_place) pass.SetStreamInPlace(false);
    device->WaitForGpuIdle();
    ASSERT_TRUE(pass.DrawRectangle(1, 0, 0, 2, 8));
    const platform::d3d12::CommandCounts before = platform::d3d12::RecordedCommandCounts();
    for (float x : {3.0f, 6.0f}) ASSERT_TRUE(pass.DrawRectangle(1, x, 0, x + 2, 8));
    const platform::d3d12::CommandCounts after = platform::d3d12::RecordedCommandCounts();
    EXPECT_EQ(after.copies - before.copies, c.copies) << c.in_place;
    EXPECT_EQ(after.barriers - before.barriers, c.barriers) << c.in_place;
    EXPECT_EQ(after.rendering_instances - before.rendering_instances, c.instances) << c.in_place;
    EXPECT_EQ(LitRows(), "##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n##.##.##\n")
        << c.in_place;
  }
}

// A draw after which a ring of the pass has left a page executes the list at once, so the page's fence
// goes onto the queue and the ring can come round to it again: ten draws of 400 KB ranges go round the
// three 1 MB pages twice, none refused, with one execution per page change.
TEST_F(PassBaseDX, ARingThatLeavesAPageExecutesTheListAndNeverRunsOutOfPages) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  for (const bool in_place : {true, false}) {
    device->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    ColourPass pass;
    ASSERT_TRUE(pass.IsReady()) << pass.GetError();
    pass.SetStreamInPlace(in_place);
    device->WaitForGpuIdle();
    constexpr uint32_t kRange = 400 * 1024;
    std::vector<uint32_t> pages;
    for (int i = 0; i < 10; ++i) {
      ASSERT_TRUE(pass.DrawRectangle(0, 0, static_cast<float>(i % 8), 8, static_cast<float>(i % 8 + 1), kRange))
          << "draw " << i;
      pages.push_back(pass.VertexRing().current_page);
    }
    EXPECT_EQ(pages, (std::vector<uint32_t>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1})) << in_place;
    EXPECT_EQ(pass.GetExecutionCount(), 4u) << in_place;
    EXPECT_EQ(device->GetPendingDrawCount(), 1u) << in_place;
    std::string every_row;
    for (int row = 0; row < 8; ++row) every_row += "########\n";
    EXPECT_EQ(LitRows(), every_row) << in_place;
  }
}

// A full-target rectangle under each scissor; one with no width or height clips to the viewport.
TEST_F(PassBaseDX, AScissorWithoutWidthOrHeightClipsToTheViewport) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  ColourPass pass;
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  const std::string all = "########\n########\n########\n########\n########\n########\n########\n########\n";
  const struct {
    GpuRect scissor;
    std::string lit;
  } cases[] = {
      {{2, 1, 3, 2}, "........\n..###...\n..###...\n........\n........\n........\n........\n........\n"},
      {{2, 1, 0, 2}, all},
      {{2, 1, 3, 0}, all},
      {{-2, 6, 4, 9}, "........\n........\n........\n........\n........\n........\n##......\n##......\n"},
  };
  for (const auto& c : cases) {
    device->Clear(Color(0, 0, 0, 0), 1.0f, 0, true, false, false);
    States(device)->SetScissor(c.scissor.x, c.scissor.y, c.scissor.width, c.scissor.height);
    EXPECT_TRUE(pass.DrawRectangle(1, 0, 0, 8, 8));
    EXPECT_EQ(LitRows(), c.lit) << c.scissor.x << "," << c.scissor.y << " " << c.scissor.width << "x"
                                << c.scissor.height;
  }
}

TEST_F(PassBaseDX, EntriesWithoutShadersAndTopologiesWithoutATypeAreRefusedInOrder) {
  GpuDeviceD3D* device = WithTarget();
  ASSERT_NE(device, nullptr);
  ColourPass pass;
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::LogRecorder log;
  EXPECT_FALSE(pass.DrawPoints(1, {{0, 8}, {8, 8}, {0, 0}, {8, 0}}, "PSMissing"));
  // Asked again, the missing entry is not tried once more.
  EXPECT_FALSE(pass.DrawPoints(1, {{0, 8}, {8, 8}, {0, 0}, {8, 0}}, "PSMissing"));
  EXPECT_FALSE(pass.DrawPoints(2, {{0, 8}, {8, 8}, {0, 0}}));
  EXPECT_FALSE(pass.DrawPoints(7, {{0, 8}, {8, 8}, {0, 0}, {8, 0}}));
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_NE(log.lines()[0].text.find("\"PSMissing\""), std::string::npos) << log.lines()[0].text;
  EXPECT_NE(log.lines()[1].text.find("Primitive type 2"), std::string::npos) << log.lines()[1].text;
  EXPECT_NE(log.lines()[2].text.find("Primitive type 7"), std::string::npos) << log.lines()[2].text;
  // The pass still draws with what it has.
  EXPECT_TRUE(pass.DrawRectangle(1, 0, 0, 8, 8));
}

TEST_F(PassBaseDX, PresetThreeIsTheSamplerUntilThePassSetsOneAndEachDescriptionIsMadeOnce) {
  Headless();
  ColourPass pass({.shaders = false, .rings = false});
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  EXPECT_EQ(pass.GetSamplerCount(), 4u);
  EXPECT_TRUE(SameSampler(pass.GetCurrentSamplerDescription(), SamplerPreset(kDefaultSamplerPreset)));
  ASSERT_TRUE(pass.GetCurrentSampler());
  const SamplerDescription linear_clamp = pass.GetCurrentSamplerDescription();
  EXPECT_EQ(linear_clamp.wrap_s, WRAP_CLAMP_TO_EDGE);
  EXPECT_EQ(linear_clamp.mag_filter, FILTER_LINEAR);
  EXPECT_EQ(linear_clamp.max_anisotropy, 16);
  TexCoordTransform transform;
  transform.SetWrap(WRAP_MIRRORED_REPEAT, WRAP_REPEAT, WRAP_REPEAT);
  transform.SetFiltering(FILTER_LINEAR, FILTER_NEAREST);
  const struct {
    const char* step;
    SamplerDescription description;
    size_t samplers;
  } steps[] = {
      {"from a transform", SamplerDescriptionFromTexCoords(transform), 5},
      {"the same again", SamplerDescriptionFromTexCoords(transform), 5},
      {"preset 0", SamplerPreset(0), 5},
      {"the transform once more", SamplerDescriptionFromTexCoords(transform), 5},
  };
  for (const auto& s : steps) {
    EXPECT_TRUE(pass.SetSampler(s.description)) << s.step;
    EXPECT_EQ(pass.GetSamplerCount(), s.samplers) << s.step;
    EXPECT_TRUE(SameSampler(pass.GetCurrentSamplerDescription(), s.description)) << s.step;
    ASSERT_TRUE(pass.GetCurrentSampler()) << s.step;
    EXPECT_TRUE(SameSampler(pass.GetCurrentSampler()->GetDescription(), s.description)) << s.step;
  }
  const SamplerDescription from_transform = SamplerDescriptionFromTexCoords(transform);
  EXPECT_EQ(from_transform.wrap_t, WRAP_MIRRORED_REPEAT);
  EXPECT_EQ(from_transform.min_filter, FILTER_LINEAR);
}

// Passes made until the sampler heap is full: the next one's samplers are refused, nothing is written past
// the heap, and once the passes go their indexes serve new passes.
TEST_F(PassBaseDX, AFullSamplerHeapRefusesSamplersAndPassesMadeAgainReuseTheirIndexes) {
  GpuDeviceD3D* device = Headless();
  const uint32_t capacity = device->GetHeapCapacity(GpuDeviceD3D::kSamplerHeap);
  const uint32_t before = device->GetIndexesInUse(GpuDeviceD3D::kSamplerHeap);
  // Made and let go many times over the heap's size.
  for (uint32_t i = 0; i < capacity; ++i) {
    ColourPass pass({.shaders = false, .rings = false});
    ASSERT_EQ(pass.GetSamplerCount(), 4u) << i;
  }
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kSamplerHeap), before);
  std::vector<std::unique_ptr<ColourPass>> passes;
  test::LogRecorder log;
  while (passes.size() < capacity && (passes.empty() || passes.back()->GetSamplerCount() == 4)) {
    passes.push_back(std::make_unique<ColourPass>(PassOptions{.shaders = false, .rings = false}));
  }
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kSamplerHeap), capacity);
  ColourPass& last = *passes.back();
  EXPECT_EQ(last.GetSamplerCount(), static_cast<size_t>((capacity - before) % 4));
  // Presets are made in order: the last of them is the one a partly served pass lacks.
  EXPECT_FALSE(last.SetSampler(SamplerPreset(3)));
  EXPECT_GE(log.Count("[BaseGraphicsDX::SetSampler] No sampler could be made; the sampler heap is full."), 1);
  passes.clear();
  EXPECT_EQ(device->GetIndexesInUse(GpuDeviceD3D::kSamplerHeap), before);
  ColourPass again({.shaders = false, .rings = false});
  EXPECT_EQ(again.GetSamplerCount(), 4u);
}

// A compute pass on the base: an empty kernel, its state made once, its dispatch executed at once.
class EmptyKernel : public BaseComputeDX {
 public:
  EmptyKernel() : BaseComputeDX(nullptr) {
    if (!IsReady()) return;
    CreateBuffers();
    CreateRootSignature();
    LoadShaders();
  }
  void CreateBuffers() override {}
  bool CreateRootSignature() override {
    return CreateRootSignatureFrom({0, nullptr, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE});
  }
  bool LoadShaders() override {
    static constexpr char kSource[] = "[numthreads(1, 1, 1)] void CSMain() {}\n";
    StoreComputeBlob("CSMain", CompileHlslEntry(kSource, "Empty.hlsl", {"CSMain", "cs_5_0"}, nullptr));
    return true;
  }
  void Record() { list_->SetComputeRootSignature(root_signature_); }
};

TEST_F(PassBaseDX, ASecondComputeStateOfTheSameEntryDoesNothingAndARecordedDispatchWaitsForAnExecution) {
  Headless();
  EmptyKernel pass;
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  EXPECT_FALSE(pass.Dispatch(1, 1, 1));
  EXPECT_FALSE(pass.RecordDispatch(1, 1, 1));
  ASSERT_TRUE(pass.CreatePipelineState("CSMain"));
  ID3D12PipelineState* first = pass.GetCurrentPipelineState();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(pass.CreatePipelineState("CSMain"));
  EXPECT_EQ(pass.GetPipelineCount(), 1u);
  EXPECT_EQ(pass.GetCurrentPipelineState(), first);
  EXPECT_EQ(pass.GetCurrentEntry(), "CSMain");
  test::LogRecorder log;
  EXPECT_FALSE(pass.CreatePipelineState("CSMissing"));
  EXPECT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(pass.GetPipelineCount(), 1u);
  pass.Record();
  // A recorded dispatch waits for the pass's own execution: the next executing dispatch takes both.
  EXPECT_TRUE(pass.RecordDispatch(1, 1, 1));
  EXPECT_EQ(pass.GetExecutionCount(), 0u);
  EXPECT_TRUE(pass.Dispatch(1, 1, 1));
  EXPECT_EQ(pass.GetExecutionCount(), 1u);
  device_->WaitForGpuIdle();
}

}  // namespace base_pass_dx_test
}  // namespace qel
