// The Direct3D 12 quad shaders through the layer alone: every entry compiles, a broken text fails with a
// message naming its file and entry, the function graph's build-time files are there, and the textured
// quad draws the texel rules into a target read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"
#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "support/LogRecorder.h"

namespace qel {
namespace quad_shaders_dx_test {

using d3d12_test::Ref;
using d3d12_test::Runner;

// Two kinds of test share this code. The plain ones turn shader text or build-time files into
// blobs and look at the bytes and the error texts, with no device. The drawing ones use a fixture
// that owns a 4 by 4 target, the descriptor heaps and a root signature: a test fills the texture,
// builds a pipeline from two blobs, draws one strip and compares the pixels read back. The texture
// must be set before the draw, since both record through the same runner and the draw samples the
// view that the texture step writes.
constexpr QuadShaderDX kAll[] = {QuadShaderDX::kTexture, QuadShaderDX::kColor, QuadShaderDX::kGaussianBlurHorizontal,
                                 QuadShaderDX::kGaussianBlurVertical, QuadShaderDX::kFunctionGraph2D};

// Works from good to bad: compile each listed entry, compare the bytecode of the two blurs, then
// feed in texts that must fail and check how the message starts.
TEST(QuadShadersDX, EveryEntryCompilesAndABrokenTextIsNamed) {
  for (QuadShaderDX shader : kAll) {
    const std::string source = QuadShaderSourceDX(shader);
    ASSERT_FALSE(source.empty()) << QuadShaderFileDX(shader);
    int count = 0;
    const QuadShaderEntryDX* entries = QuadShaderEntriesDX(shader, &count);
    for (int i = 0; i < count; ++i) {
      std::string error;
      Ref<ID3DBlob> code;
      // The compile call hands over a reference that the caller must release, so it goes straight
      // into the Ref's pointer. The same call further down, held in a raw pointer, needs an
      // explicit Release.
      code.p = CompileHlslEntry(source, QuadShaderFileDX(shader), entries[i], &error);
      ASSERT_NE(code.p, nullptr) << error;
      EXPECT_TRUE(error.empty());
      uint32_t magic = 0;
      std::memcpy(&magic, code->GetBufferPointer(), 4);
      EXPECT_EQ(magic, 0x07230203u) << QuadShaderFileDX(shader) << " " << entries[i].entry;
    }
  }
  // The two blurs differ in their pixel shader alone.
  std::vector<std::vector<uint8_t>> blurs[2];
  // Index 0 collects the horizontal blur and index 1 the vertical one, each as whole blobs in
  // entry order. The comparisons below rely on that order being vertex shader first, pixel shader
  // second.
  for (int vertical = 0; vertical < 2; ++vertical) {
    const QuadShaderDX shader = vertical ? QuadShaderDX::kGaussianBlurVertical : QuadShaderDX::kGaussianBlurHorizontal;
    int count = 0;
    const QuadShaderEntryDX* entries = QuadShaderEntriesDX(shader, &count);
    for (int i = 0; i < count; ++i) {
      Ref<ID3DBlob> code;
      code.p = CompileHlslEntry(QuadShaderSourceDX(shader), QuadShaderFileDX(shader), entries[i], nullptr);
      ASSERT_NE(code.p, nullptr);
      const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
      blurs[vertical].emplace_back(bytes, bytes + code->GetBufferSize());
    }
  }
  // The size is asserted, not merely expected, because the lines below index elements 0 and 1.
  ASSERT_EQ(blurs[0].size(), 2u);
  EXPECT_EQ(blurs[0][0], blurs[1][0]) << "vertex shaders";
  EXPECT_NE(blurs[0][1], blurs[1][1]) << "pixel shaders";

  // A statement without its semicolon, and an entry the text does not have.
  std::string broken = QuadShaderSourceDX(QuadShaderDX::kTexture);
  // The search text includes the semicolon, so finding it proves there is one to remove. The erase
  // then starts just past the text without it and takes one character, leaving the rest of the
  // shader unchanged.
  const size_t at = broken.find("texel.rgb *= texel.a;");
  ASSERT_NE(at, std::string::npos);
  broken.erase(at + std::strlen("texel.rgb *= texel.a"), 1);
  struct Case {
    std::string source;
    QuadShaderEntryDX entry;
    const char* named;
  };
  // The first expected text ends in a colon and a space, so a detail may follow it; the second
  // stops before that point and accepts whatever comes next. The file name in both is the one
  // passed to the compile call, even where the text comes from the colour shader.
  const Case cases[] = {
      {broken, {"PSMain", "ps_5_0"}, "The shader QuadTexture.hlsl (PSMain, ps_5_0) does not compile: "},
      {QuadShaderSourceDX(QuadShaderDX::kColor), {"PSMissing", "ps_5_0"},
       "The shader QuadTexture.hlsl (PSMissing, ps_5_0) does not compile"},
  };
  for (const Case& c : cases) {
    std::string error;
    // These failures are intended, so whatever is written to stderr is captured and dropped. The
    // capture has to end before the checks, or their own output could be swallowed with it.
    testing::internal::CaptureStderr();
    ID3DBlob* code = CompileHlslEntry(c.source, "QuadTexture.hlsl", c.entry, &error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, nullptr);
    if (code) code->Release();
    // Searching backwards from position 0 can match only at position 0, so this is a test that the
    // message starts with the expected text, not that it contains it somewhere.
    EXPECT_EQ(error.rfind(c.named, 0), 0u) << error;
  }
}

// Reads both build-time files and checks their first four bytes, then asks for a name that does
// not exist. The error need only contain the relative path, because what comes before it may
// differ between machines.
TEST(QuadShadersDX, TheFunctionGraphFilesAreBuiltAndAMissingOneIsNamed) {
  for (const char* file : {kFunctionGraph2DVertexFile, kFunctionGraph2DPixelFile}) {
    std::string error;
    Ref<ID3DBlob> code;
    code.p = ReadQuadShaderFileDX(file, &error);
    ASSERT_NE(code.p, nullptr) << error;
    uint32_t magic = 0;
    std::memcpy(&magic, code->GetBufferPointer(), 4);
    EXPECT_EQ(magic, 0x07230203u) << file;
  }
  std::string error;
  testing::internal::CaptureStderr();
  ID3DBlob* missing = ReadQuadShaderFileDX("hlsl_quad_function_graph_2d@Missing.bin", &error);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(missing, nullptr);
  EXPECT_NE(error.find("QelGraphics/QuadShaders/dxil/hlsl_quad_function_graph_2d@Missing.bin cannot be read"),
            std::string::npos)
      << error;
}

struct Rgba {
  float r, g, b, a;
};

// Holds what the draws of one test share. Views sit in the first slot of their heaps, so a new
// texture or draw reuses the same descriptor handles.
class QuadShaderDraw : public d3d12_test::D3D12Drawing {
 protected:
  // The side of the square target in pixels. It also sets the scale of the projection and puts row
  // centres at eighths of the height, which the expected values of the tests are worked out from.
  static constexpr UINT kSize = 4;

  void SetUp() override {
    D3D12Drawing::SetUp();
    // The base SetUp has to run first, since everything from here on is created from its device.
    runner_ = std::make_unique<Runner>(device.p);
    root_ = TexturedQuadRoot();
    target_ = Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                      D3D12_RESOURCE_STATE_RENDER_TARGET);
    rtvs_ = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
    views_ = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, true);
    samplers_ = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, true);
    device->CreateRenderTargetView(target_.p, nullptr, rtvs_->GetCPUDescriptorHandleForHeapStart());
    // Point filtering with clamped addresses makes a sample return one stored texel unblended, so
    // the expected colours can be computed directly from the bytes uploaded.
    const D3D12_SAMPLER_DESC sampler{D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                     D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 1,
                                     D3D12_COMPARISON_FUNC_NEVER, {}, 0, D3D12_FLOAT32_MAX};
    device->CreateSampler(&sampler, samplers_->GetCPUDescriptorHandleForHeapStart());
  }
  // Lets go of everything made from the device, the runner first, before the base class tears down
  // what it set up.
  void TearDown() override {
    runner_.reset();
    root_ = {};
    target_ = {};
    rtvs_ = {};
    views_ = {};
    samplers_ = {};
    texture_ = {};
    D3D12Drawing::TearDown();
  }

  // The root signature of the textured quad, which the function graph shares: two root constant-buffer
  // views, an SRV table and a sampler table, both for the pixel shader.
  Ref<ID3D12RootSignature> TexturedQuadRoot() {
    // Samplers and shader resource views live in different kinds of heap and Direct3D 12 does not
    // allow them in one table, hence two ranges and two tables, each with a single descriptor at
    // register 0.
    const D3D12_DESCRIPTOR_RANGE1 srv{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE,
                                      D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    const D3D12_DESCRIPTOR_RANGE1 sampler{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0,
                                          D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    D3D12_ROOT_PARAMETER1 parameters[4] = {};
    parameters[0].ParameterType = parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    // The two constant buffers are b0 and b1 in space 0. Their visibility stays at the zeroed
    // value, which means all stages, so the vertex shader can read them as well as the pixel
    // shader.
    parameters[0].Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[1].Descriptor = {1, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[2].ParameterType = parameters[3].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[2].DescriptorTable = {1, &srv};
    parameters[3].DescriptorTable = {1, &sampler};
    parameters[2].ShaderVisibility = parameters[3].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{D3D_ROOT_SIGNATURE_VERSION_1_1, {}};
    // The input assembler flag is needed because the pipelines here declare an input layout;
    // without it their creation fails. The description points at the local arrays above, so it
    // must be used before this method returns.
    desc.Desc_1_1 = {4, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    return d3d12_test::MakeRoot(device.p, desc);
  }

  Ref<ID3D12PipelineState> Pipeline(const Ref<ID3DBlob>& vs, const Ref<ID3DBlob>& ps,
                                    const D3D12_INPUT_ELEMENT_DESC* elements, UINT count) {
    // An ASSERT cannot be used in a method that returns a value, so failures are recorded with
    // EXPECT and the callers assert on the returned pipeline.
    EXPECT_TRUE(vs.p && ps.p);
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc =
        d3d12_test::TrianglePipelineDesc(root_.p, vs, ps, elements, count, D3D12_CULL_MODE_NONE);
    Ref<ID3D12PipelineState> pipeline;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState), pipeline.out()), S_OK);
    return pipeline;
  }

  // An RGBA8 texture of one row, sampled at the root signature's SRV.
  void SetTexture(const std::vector<uint8_t>& texels) {
    // Four bytes make a texel, so 16 bytes give a texture 4 wide. The byte count should be a
    // multiple of four and not zero.
    const UINT width = static_cast<UINT>(texels.size() / 4);
    // The texture starts as a copy destination for the upload, which is told to leave it readable
    // by the pixel shader. The member keeps it alive until the draw that samples it, and the view
    // is rewritten in the same heap slot.
    texture_ = Texture(width, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
    Upload(*runner_, texture_.p, texels.data(), width * 4, 1, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    device->CreateShaderResourceView(texture_.p, nullptr, views_->GetCPUDescriptorHandleForHeapStart());
  }

  // Clears the target, draws a strip of four vertices with the pass's constants (the projection in the
  // first 256 bytes, the pixel constants in the next) and reads the target back, row by row.
  std::vector<Rgba> Draw(ID3D12PipelineState* pipeline, const std::vector<float>& vertices, UINT stride,
                         const void* pixel_constants, size_t pixel_bytes) {
    // Pixels to clip space, y downward, rows in memory order, as the engine stores its product.
    const float matrix[16] = {2.0f / kSize, 0, 0, -1, 0, -2.0f / kSize, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
    const UINT vertex_bytes = static_cast<UINT>(vertices.size() * sizeof(float));
    Ref<ID3D12Resource> vertex_buffer, constants, readback;
    vertex_buffer.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, vertex_bytes);
    // Constant buffer views must start on a 256-byte boundary, so the two blocks take 256 bytes
    // each. The pixel constants must therefore fit in 256 bytes; the callers pass 12 and 84.
    constants.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 512);
    // A copy into a buffer needs a row pitch that is a multiple of 256, so each row takes 256
    // bytes although its four pixels fill just 16.
    readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 256 * kSize);
    uint8_t* mapped = nullptr;
    // Any failure in this method returns an empty vector, which the size check in ExpectPixels
    // turns into a test failure.
    if (vertex_buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped)) != S_OK) return {};
    std::memcpy(mapped, vertices.data(), vertex_bytes);
    vertex_buffer->Unmap(0, nullptr);
    if (constants->Map(0, nullptr, reinterpret_cast<void**>(&mapped)) != S_OK) return {};
    std::memcpy(mapped, matrix, sizeof(matrix));
    std::memcpy(mapped + 256, pixel_constants, pixel_bytes);
    constants->Unmap(0, nullptr);

    ID3D12GraphicsCommandList* list = runner_->list.p;
    const FLOAT clear[4] = {0, 0, 0, 0};
    list->ClearRenderTargetView(rtvs_->GetCPUDescriptorHandleForHeapStart(), clear, 0, nullptr);
    // The root signature goes first, as the root arguments below are bound against it. The heaps
    // must likewise be set before the tables, whose handles have to point into the heaps currently
    // bound.
    list->SetGraphicsRootSignature(root_.p);
    ID3D12DescriptorHeap* heaps[] = {views_.p, samplers_.p};
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(pipeline);
    list->SetGraphicsRootConstantBufferView(0, constants->GetGPUVirtualAddress());
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress() + 256);
    list->SetGraphicsRootDescriptorTable(2, views_->GetGPUDescriptorHandleForHeapStart());
    list->SetGraphicsRootDescriptorTable(3, samplers_->GetGPUDescriptorHandleForHeapStart());
    const D3D12_VERTEX_BUFFER_VIEW vbv{vertex_buffer->GetGPUVirtualAddress(), vertex_bytes, stride};
    list->IASetVertexBuffers(0, 1, &vbv);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const D3D12_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
    const D3D12_RECT scissor{0, 0, kSize, kSize};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs_->GetCPUDescriptorHandleForHeapStart();
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->DrawInstanced(4, 1, 0, 0);
    // The target can be copied from only in the copy source state. It is put back to render target
    // after the copy, so the next call, as in the loop over cases, finds it in the state it was
    // created in.
    Transition(*runner_, target_.p, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{readback.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    to.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, 1, 256}};
    D3D12_TEXTURE_COPY_LOCATION from{target_.p, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    Transition(*runner_, target_.p, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    // The list has merely been recorded up to here. The readback buffer is mapped after the run
    // has reported success, and the buffers stay alive as locals until then.
    if (runner_->Run() != S_OK || readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped)) != S_OK) return {};
    std::vector<Rgba> pixels;
    for (UINT y = 0; y < kSize; ++y) {
      for (UINT x = 0; x < kSize; ++x) {
        // Steps by the padded pitch, not by the picture's width: pixel (1, 2) is at byte 2 * 256 +
        // 4 = 516.
        const uint8_t* p = mapped + y * 256 + x * 4;
        pixels.push_back({p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f});
      }
    }
    readback->Unmap(0, nullptr);
    return pixels;
  }

  // Compares channel by channel with a colour computed for each x and y, y counting down from the
  // top. The assertion on the size returns from this helper alone, before an empty result could be
  // indexed.
  static void ExpectPixels(const std::vector<Rgba>& pixels, const std::function<Rgba(UINT, UINT)>& expected) {
    ASSERT_EQ(pixels.size(), size_t{kSize * kSize});
    for (UINT y = 0; y < kSize; ++y) {
      for (UINT x = 0; x < kSize; ++x) {
        const Rgba got = pixels[y * kSize + x], want = expected(x, y);
        const float g[4] = {got.r, got.g, got.b, got.a}, w[4] = {want.r, want.g, want.b, want.a};
        // The tolerance is one and a half steps of an 8-bit channel, which leaves room for
        // rounding: 0.24 is 61.2 steps and is stored as a whole number.
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], w[k], 1.5f / 255.0f) << x << "," << y << " channel " << k;
      }
    }
  }

  std::unique_ptr<Runner> runner_;
  Ref<ID3D12RootSignature> root_;
  Ref<ID3D12Resource> target_, texture_;
  Ref<ID3D12DescriptorHeap> rtvs_, views_, samplers_;
};

// The quad over the left half of the target, drawn as the textured-quad pass draws it: a strip of four
// vertices, the premultiply flag in the pixel constants. The rows are those the other interfaces'
// textured quads draw from the same texel.
TEST_F(QuadShaderDraw, TheTexturedQuadDrawsTheTexelRules) {
  ASSERT_NE(root_.p, nullptr);
  const Rgba texel{1.0f, 0.6f, 0.2f, 0.4f};
  // The same texel as above in bytes, each channel times 255: 0.6 gives 153, 0.2 gives 51 and 0.4
  // gives 102. With a single texel, the texture coordinates cannot change the colour sampled.
  SetTexture({255, 153, 51, 102});
  const Rgba white{1, 1, 1, 1}, tint{0.5f, 1, 1, 0.5f}, by_alpha{0.2f, 0.4f, 0.6f, 0.5f};
  struct Case {
    const char* name;
    const char* entry;
    uint32_t premultiply;
    Rgba colour, expected;
  };
  // Premultiplying scales the colour by the texel's alpha, 0.6 * 0.4 = 0.24, and leaves alpha at
  // 0.4. The tint multiplies all four channels, so alpha becomes 0.4 * 0.5 = 0.2. In the last case
  // the vertex colour comes through unchanged and only its alpha is multiplied by the texel's, 0.5
  // * 0.4 = 0.2.
  const Case cases[] = {
      {"as is", "PSMain", 0, white, texel},
      {"premultiplied", "PSMain", 1, white, {0.4f, 0.24f, 0.08f, 0.4f}},
      {"tinted", "PSMain", 0, tint, {0.5f, 0.6f, 0.2f, 0.2f}},
      {"colour by alpha", "ColorModTexAlpha", 1, by_alpha, {0.2f, 0.4f, 0.6f, 0.2f}},
  };
  const std::string source = QuadShaderSourceDX(QuadShaderDX::kTexture);
  // Three groups of four floats at offsets 0, 16 and 32, which makes the 48-byte stride passed to
  // the draw. The vertex loop below must append its twelve floats in this order.
  const D3D12_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ID3DBlob> vs, ps;
    vs.p = CompileHlslEntry(source, "QuadTexture.hlsl", {"VSMain", "vs_5_0"}, nullptr);
    ps.p = CompileHlslEntry(source, "QuadTexture.hlsl", {c.entry, "ps_5_0"}, nullptr);
    Ref<ID3D12PipelineState> pipeline = Pipeline(vs, ps, elements, 3);
    ASSERT_NE(pipeline.p, nullptr);
    // Strip order: bottom left, bottom right, top left, top right; u0 v0 at the top left.
    const float x1 = 2, y1 = kSize;
    // Each row is x, y, u, v in target pixels, with y growing downward, so the bottom corners have
    // y = 4 and v = 1.
    const float corners[4][4] = {{0, y1, 0, 1}, {x1, y1, 0, 1}, {0, 0, 0, 0}, {x1, 0, 1, 0}};
    std::vector<float> vertices;
    for (const auto& corner : corners) {
      vertices.insert(vertices.end(), {corner[0], corner[1], 0, 1, corner[2], corner[3], 0, 0, c.colour.r,
                                       c.colour.g, c.colour.b, c.colour.a});
    }
    // Zero has the same bits as an integer and as a float, so one integer array can carry both the
    // flag and the slice.
    const uint32_t pixel_constants[3] = {c.premultiply, 0, 0};  // the flag, the slice 0.0, not disabled
    // The quad ends at x = 2, so columns 0 and 1 take the case's colour, while columns 2 and 3
    // must keep the transparent black of the clear.
    ExpectPixels(Draw(pipeline.p, vertices, 48, pixel_constants, sizeof(pixel_constants)),
                 [&](UINT x, UINT) { return x < 2 ? c.expected : Rgba{0, 0, 0, 0}; });
  }
}

// The function graph's build-time files over the whole target: column x samples function value x; a
// channel whose value reaches the pixel's height (rising from the bottom) takes the below colour, a pixel
// under no curve the above colour, one under all three at the grey the lighter grey.
TEST_F(QuadShaderDraw, TheFunctionGraphFillsUnderItsCurves) {
  ASSERT_NE(root_.p, nullptr);
  std::string error;
  Ref<ID3DBlob> vs, ps;
  vs.p = ReadQuadShaderFileDX(kFunctionGraph2DVertexFile, &error);
  ps.p = ReadQuadShaderFileDX(kFunctionGraph2DPixelFile, &error);
  ASSERT_TRUE(vs.p && ps.p) << error;
  const D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0,
                                          D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
  Ref<ID3D12PipelineState> pipeline = Pipeline(vs, ps, &position, 1);
  ASSERT_NE(pipeline.p, nullptr);
  // Red only at 0, 0.5, 0.3; all three full in column 2.
  SetTexture({0, 0, 0, 255, 128, 0, 0, 255, 255, 255, 255, 255, 77, 0, 0, 255});
  const float s = kSize;
  // Positions alone, four floats per vertex and so a stride of 16, in the same strip order as the
  // textured quad but reaching both edges of the target.
  const std::vector<float> vertices = {0, s, 0, 1, s, s, 0, 1, 0, 0, 0, 1, s, 0, 0, 1};
  const Rgba above{0.1f, 0.2f, 0.3f, 1}, red{0.7f, 0, 0, 1}, grey{0.78f, 0.78f, 0.78f, 1};
  const float constants[21] = {0,    0,    0,    0,    s,    s,    0,    0,    above.r, above.g, above.b,
                               1,    0.7f, 0.7f, 0.7f, 1,    1,    1,    1,    1,       0.7f};
  // Heights at the rows' centres: 0.875, 0.625, 0.375, 0.125.
  const int red_rows_from[kSize] = {kSize, 2, 0, 3};
  ExpectPixels(Draw(pipeline.p, vertices, 16, constants, sizeof(constants)), [&](UINT x, UINT y) {
    // Column 2 has all three channels full, so each of its rows lies under all three curves and is
    // grey from top to bottom; it is answered before the red table is looked up.
    if (x == 2) return grey;
    return static_cast<int>(y) >= red_rows_from[x] ? red : above;
  });
}

}  // namespace quad_shaders_dx_test
}  // namespace qel
