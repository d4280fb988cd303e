// The Direct3D 12 quad shaders through the layer alone: every entry compiles, a broken text fails with a
// message naming its file and entry, the function graph's build-time files are there, and the textured
// quad draws the texel rules into a target read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "QelGraphics/Engine/D3D12/QuadShadersDX.h"
#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "support/LogRecorder.h"

namespace qel {
namespace quad_shaders_dx_test {

using d3d12_test::Bytecode;
using d3d12_test::Ref;
using d3d12_test::Runner;

constexpr QuadShaderDX kAll[] = {QuadShaderDX::kTexture, QuadShaderDX::kColor, QuadShaderDX::kGaussianBlurHorizontal,
                                 QuadShaderDX::kGaussianBlurVertical, QuadShaderDX::kFunctionGraph2D};

TEST(QuadShadersDX, EveryEntryCompilesAndABrokenTextIsNamed) {
  for (QuadShaderDX shader : kAll) {
    const std::string source = QuadShaderSourceDX(shader);
    ASSERT_FALSE(source.empty()) << QuadShaderFileDX(shader);
    int count = 0;
    const QuadShaderEntryDX* entries = QuadShaderEntriesDX(shader, &count);
    for (int i = 0; i < count; ++i) {
      std::string error;
      Ref<ID3DBlob> code;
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
  ASSERT_EQ(blurs[0].size(), 2u);
  EXPECT_EQ(blurs[0][0], blurs[1][0]) << "vertex shaders";
  EXPECT_NE(blurs[0][1], blurs[1][1]) << "pixel shaders";

  // A statement without its semicolon, and an entry the text does not have.
  std::string broken = QuadShaderSourceDX(QuadShaderDX::kTexture);
  const size_t at = broken.find("texel.rgb *= texel.a;");
  ASSERT_NE(at, std::string::npos);
  broken.erase(at + std::strlen("texel.rgb *= texel.a"), 1);
  struct Case {
    std::string source;
    QuadShaderEntryDX entry;
    const char* named;
  };
  const Case cases[] = {
      {broken, {"PSMain", "ps_5_0"}, "The shader QuadTexture.hlsl (PSMain, ps_5_0) does not compile: "},
      {QuadShaderSourceDX(QuadShaderDX::kColor), {"PSMissing", "ps_5_0"},
       "The shader QuadTexture.hlsl (PSMissing, ps_5_0) does not compile"},
  };
  for (const Case& c : cases) {
    std::string error;
    testing::internal::CaptureStderr();
    ID3DBlob* code = CompileHlslEntry(c.source, "QuadTexture.hlsl", c.entry, &error);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, nullptr);
    if (code) code->Release();
    EXPECT_EQ(error.rfind(c.named, 0), 0u) << error;
  }
}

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

class QuadShaderDraw : public d3d12_test::D3D12Drawing {
 protected:
  static constexpr UINT kSize = 4;

  // The root signature of the textured quad: two root constant-buffer views, an SRV table and a sampler
  // table, both for the pixel shader.
  Ref<ID3D12RootSignature> TexturedQuadRoot() {
    const D3D12_DESCRIPTOR_RANGE1 srv{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE,
                                      D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    const D3D12_DESCRIPTOR_RANGE1 sampler{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0,
                                          D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND};
    D3D12_ROOT_PARAMETER1 parameters[4] = {};
    parameters[0].ParameterType = parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    parameters[0].Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[1].Descriptor = {1, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
    parameters[2].ParameterType = parameters[3].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    parameters[2].DescriptorTable = {1, &srv};
    parameters[3].DescriptorTable = {1, &sampler};
    parameters[2].ShaderVisibility = parameters[3].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{D3D_ROOT_SIGNATURE_VERSION_1_1, {}};
    desc.Desc_1_1 = {4, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    return d3d12_test::MakeRoot(device.p, desc);
  }

  Ref<ID3D12PipelineState> TexturedQuadPipeline(ID3D12RootSignature* root, const char* pixel_entry) {
    const std::string source = QuadShaderSourceDX(QuadShaderDX::kTexture);
    std::string error;
    Ref<ID3DBlob> vs, ps;
    vs.p = CompileHlslEntry(source, "QuadTexture.hlsl", {"VSMain", "vs_5_0"}, &error);
    ps.p = CompileHlslEntry(source, "QuadTexture.hlsl", {pixel_entry, "ps_5_0"}, &error);
    EXPECT_TRUE(vs.p && ps.p) << error;
    const D3D12_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 16, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
    D3D12_GRAPHICS_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = root;
    desc.VS = Bytecode(vs);
    desc.PS = Bytecode(ps);
    desc.BlendState.RenderTarget[0].RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
    desc.SampleMask = UINT_MAX;
    desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    desc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE;
    desc.InputLayout = {elements, 3};
    desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    Ref<ID3D12PipelineState> pipeline;
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState), pipeline.out()), S_OK);
    return pipeline;
  }
};

// The quad over the left half of a 4 x 4 target in pixels, drawn as the textured-quad pass draws it: a
// strip of four vertices, the projection stored row by row, the premultiply flag in the pixel constants.
// The rows are those the other interfaces' textured quads draw from the same texel.
TEST_F(QuadShaderDraw, TheTexturedQuadDrawsTheTexelRules) {
  Runner runner(device.p);
  Ref<ID3D12RootSignature> root = TexturedQuadRoot();
  ASSERT_NE(root.p, nullptr);
  const Rgba texel{1.0f, 0.6f, 0.2f, 0.4f};
  const uint8_t texel_bytes[4] = {255, 153, 51, 102};
  Ref<ID3D12Resource> texture = Texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE,
                                        D3D12_RESOURCE_STATE_COPY_DEST);
  Upload(runner, texture.p, texel_bytes, 4, 1, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  Ref<ID3D12Resource> target = Texture(kSize, kSize, DXGI_FORMAT_R8G8B8A8_UNORM,
                                       D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET, D3D12_RESOURCE_STATE_RENDER_TARGET);
  Ref<ID3D12DescriptorHeap> rtvs = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
  Ref<ID3D12DescriptorHeap> views = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, true);
  Ref<ID3D12DescriptorHeap> samplers = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, true);
  device->CreateRenderTargetView(target.p, nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  device->CreateShaderResourceView(texture.p, nullptr, views->GetCPUDescriptorHandleForHeapStart());
  const D3D12_SAMPLER_DESC sampler_desc{D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                        D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 1,
                                        D3D12_COMPARISON_FUNC_NEVER, {}, 0, D3D12_FLOAT32_MAX};
  device->CreateSampler(&sampler_desc, samplers->GetCPUDescriptorHandleForHeapStart());

  const Rgba white{1, 1, 1, 1}, tint{0.5f, 1, 1, 0.5f}, by_alpha{0.2f, 0.4f, 0.6f, 0.5f};
  struct Case {
    const char* name;
    const char* entry;
    uint32_t premultiply;
    Rgba colour, expected;
  };
  const Case cases[] = {
      {"as is", "PSMain", 0, white, texel},
      {"premultiplied", "PSMain", 1, white, {0.4f, 0.24f, 0.08f, 0.4f}},
      {"tinted", "PSMain", 0, tint, {0.5f, 0.6f, 0.2f, 0.2f}},
      {"colour by alpha", "ColorModTexAlpha", 1, by_alpha, {0.2f, 0.4f, 0.6f, 0.2f}},
  };
  // Pixels to clip space, y downward, rows in memory order.
  const float matrix[16] = {2.0f / kSize, 0, 0, -1, 0, -2.0f / kSize, 0, 1, 0, 0, 1, 0, 0, 0, 0, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ID3D12PipelineState> pipeline = TexturedQuadPipeline(root.p, c.entry);
    ASSERT_NE(pipeline.p, nullptr);
    // Strip order: bottom left, bottom right, top left, top right; u0 v0 at the top left.
    const float x0 = 0, y0 = 0, x1 = 2, y1 = kSize;
    const float corners[4][4] = {{x0, y1, 0, 1}, {x1, y1, 0, 1}, {x0, y0, 0, 0}, {x1, y0, 1, 0}};
    float vertices[4][12];
    for (int i = 0; i < 4; ++i) {
      const float v[12] = {corners[i][0], corners[i][1], 0, 1, corners[i][2], corners[i][3], 0, 0,
                           c.colour.r,    c.colour.g,    c.colour.b, c.colour.a};
      std::memcpy(vertices[i], v, sizeof(v));
    }
    Ref<ID3D12Resource> vertex_buffer, constants;
    vertex_buffer.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, sizeof(vertices));
    constants.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 512);
    uint8_t* mapped = nullptr;
    ASSERT_EQ(vertex_buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
    std::memcpy(mapped, vertices, sizeof(vertices));
    vertex_buffer->Unmap(0, nullptr);
    ASSERT_EQ(constants->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
    std::memcpy(mapped, matrix, sizeof(matrix));
    const float slice = 0.0f;
    std::memcpy(mapped + 256, &c.premultiply, 4);
    std::memcpy(mapped + 260, &slice, 4);
    constants->Unmap(0, nullptr);

    ID3D12GraphicsCommandList* list = runner.list.p;
    const FLOAT clear[4] = {0, 0, 0, 0};
    list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), clear, 0, nullptr);
    list->SetGraphicsRootSignature(root.p);
    ID3D12DescriptorHeap* heaps[] = {views.p, samplers.p};
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(pipeline.p);
    list->SetGraphicsRootConstantBufferView(0, constants->GetGPUVirtualAddress());
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress() + 256);
    list->SetGraphicsRootDescriptorTable(2, views->GetGPUDescriptorHandleForHeapStart());
    list->SetGraphicsRootDescriptorTable(3, samplers->GetGPUDescriptorHandleForHeapStart());
    const D3D12_VERTEX_BUFFER_VIEW vbv{vertex_buffer->GetGPUVirtualAddress(), sizeof(vertices), 48};
    list->IASetVertexBuffers(0, 1, &vbv);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    const D3D12_VIEWPORT viewport{0, 0, kSize, kSize, 0, 1};
    const D3D12_RECT scissor{0, 0, kSize, kSize};
    list->RSSetViewports(1, &viewport);
    list->RSSetScissorRects(1, &scissor);
    const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    list->DrawInstanced(4, 1, 0, 0);
    Transition(runner, target.p, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    Ref<ID3D12Resource> readback;
    readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 256 * kSize);
    D3D12_TEXTURE_COPY_LOCATION to{readback.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    to.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, kSize, kSize, 1, 256}};
    D3D12_TEXTURE_COPY_LOCATION from{target.p, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    Transition(runner, target.p, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    ASSERT_EQ(runner.Run(), S_OK);
    ASSERT_EQ(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
    for (UINT y = 0; y < kSize; ++y) {
      for (UINT x = 0; x < kSize; ++x) {
        const uint8_t* pixel = mapped + y * 256 + x * 4;
        const Rgba want = x < 2 ? c.expected : Rgba{0, 0, 0, 0};
        const float wanted[4] = {want.r, want.g, want.b, want.a};
        for (int k = 0; k < 4; ++k) {
          EXPECT_NEAR(pixel[k] / 255.0f, wanted[k], 1.5f / 255.0f) << x << "," << y << " channel " << k;
        }
      }
    }
    readback->Unmap(0, nullptr);
  }
}

}  // namespace quad_shaders_dx_test
}  // namespace qel
