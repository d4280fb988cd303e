// The Direct3D 12-shaped layer with shaders: root signatures serialised and read back (and refused when
// damaged), HLSL compiled to SPIR-V, a dispatch and a draw that read back exactly what their shaders
// compute, and the errors of bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "QelPlatform/D3D12/D3D12Fixture.h"
#include "QelPlatform/D3D12/D3D12Pipeline.h"
#include "QelPlatform/D3D12/D3D12Shaders.h"
#include "support/ScratchDir.h"

namespace {

using namespace d3d12_test;

// Drives the layer's shader path from HLSL to pixels and bytes. A typical test compiles source,
// builds a root signature and a pipeline state, records commands on a Runner's list, runs it, then
// maps a buffer and compares exact values. Two tests call the SPIR-V reflection directly, and
// others feed bad input while stderr is captured, then look for the reason in the log or the error
// blob. The helpers here return values, so they report failure with EXPECT and may hand back a
// null pointer, which callers check. State set on a list does not outlast a run, so each recording
// sets its root signature, pipeline and views again.
class D3D12Shaders : public D3D12Drawing {
 protected:
  // A root signature without parameters.
  Ref<ID3D12RootSignature> EmptyRoot() {
    // The second member is zeroed first and Desc_1_0 is filled below, because the versioned
    // description holds a union whose active member must match the version given here.
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
    // There is nothing to bind, but the input layout flag is still needed: TriangleState builds
    // pipelines that read a vertex buffer, and D3D12 wants the root signature to allow that.
    root_desc.Desc_1_0 = {0, nullptr, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    return MakeRoot(device.p, root_desc);
  }
  // A state drawing triangles of two floats a vertex, nothing culled.
  Ref<ID3D12PipelineState> TriangleState(ID3D12RootSignature* root, const Ref<ID3DBlob>& vs, const Ref<ID3DBlob>& ps) {
    // Two 32-bit floats at offset 0 make a vertex of 8 bytes, which has to agree with the stride
    // that CoveringTriangle puts in its view and with the `float2 p : POSITION` of the vertex
    // shaders passed in.
    const D3D12_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0,
                                           D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0};
    // With culling off the winding of the triangle does not matter. The description points at
    // `position`, a local, so it must be used before this function returns.
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = TrianglePipelineDesc(root, vs, ps, &position, 1, D3D12_CULL_MODE_NONE);
    Ref<ID3D12PipelineState> state;
    // A failure is recorded here but the test goes on, so the state may come back null; callers
    // check its pointer before they draw.
    EXPECT_EQ(device->CreateGraphicsPipelineState(&desc, __uuidof(ID3D12PipelineState), state.out()), S_OK);
    return state;
  }
  // A triangle covering the whole target, in an upload buffer kept in `vertices`, and its view.
  D3D12_VERTEX_BUFFER_VIEW CoveringTriangle(Ref<ID3D12Resource>& vertices) {
    // Corners (-1,-1), (3,-1) and (-1,3). The long edge is the line x + y = 2, which passes
    // through (1,1), so the whole clip square from -1 to 1 lies inside and one triangle fills the
    // target without a seam.
    const float triangle[] = {-1, -1, 3, -1, -1, 3};
    vertices.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, sizeof(triangle));
    void* written = nullptr;
    // EXPECT and not ASSERT, since ASSERT returns nothing and cannot be used in a function with a
    // result. Hence the check of the pointer on the next line.
    EXPECT_EQ(vertices->Map(0, nullptr, &written), S_OK);
    if (written) std::memcpy(written, triangle, sizeof(triangle));
    vertices->Unmap(0, nullptr);
    // 24 bytes at a stride of 8 are three vertices. The view holds only an address, so the caller
    // has to keep `vertices` until the lists that use the view have run.
    return {vertices->GetGPUVirtualAddress(), sizeof(triangle), 8};
  }
};

// A root signature with every kind of parameter, in both versions: serialised, read back, and refused
// whole when any byte is cut off or any bit flipped.
TEST_F(D3D12Shaders, RootSignaturesRoundTripAndRefuseDamagedBlobs) {
  // The table starts with t0 and t1 in slots 0 and 1. The second range is u1 of space 1, and its
  // append offset places it right after the first, in slot 2.
  const D3D12_DESCRIPTOR_RANGE ranges[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0, 0},
                                           {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1, 1, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}};
  // The same table in the 1.1 form, where a flags field stands before the offset. Leaving it out
  // would shift the offset into the flags.
  const D3D12_DESCRIPTOR_RANGE1 ranges1[] = {
      {D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_DATA_STATIC, 0},
      {D3D12_DESCRIPTOR_RANGE_TYPE_UAV, 1, 1, 1, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND}};
  // Zeroing gives each parameter visibility ALL, which has the value 0, so only the one limited to
  // the pixel stage sets it.
  D3D12_ROOT_PARAMETER parameters[3] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {2, ranges};
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // The fields are register, space and word count: four words at b1. The root constant buffer
  // below takes b0, so the two do not collide.
  parameters[1].Constants = {1, 0, 4};
  parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameters[2].Descriptor = {0, 0};
  D3D12_ROOT_PARAMETER1 parameters1[3] = {};
  parameters1[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters1[0].DescriptorTable = {2, ranges1};
  parameters1[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters1[1].Constants = {1, 0, 4};
  parameters1[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
  // A root UAV at u0 of space 0. The table's own UAV is u1 of space 1, so both can stand in one
  // signature.
  parameters1[2].Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_DATA_VOLATILE};
  const D3D12_STATIC_SAMPLER_DESC samplers[] = {PointSampler(0)};

  // The serialised bytes are copied out of their blobs, since the blobs go away with the blocks
  // below while the damage loop still needs the data.
  std::vector<std::vector<uint8_t>> blobs;
  {
    // The 1.0 entry point and the versioned one agree on a 1.0 description.
    D3D12_ROOT_SIGNATURE_DESC desc{3, parameters, 1, samplers, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
    Ref<ID3DBlob> plain, versioned;
    ASSERT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, reinterpret_cast<ID3DBlob**>(plain.out()), nullptr), S_OK);
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC versioned_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
    // Only the description is copied; both calls read the same parameter and sampler arrays, so
    // differing bytes could come only from the entry points.
    versioned_desc.Desc_1_0 = desc;
    ASSERT_EQ(D3D12SerializeVersionedRootSignature(&versioned_desc, reinterpret_cast<ID3DBlob**>(versioned.out()), nullptr), S_OK);
    const auto* bytes = static_cast<const uint8_t*>(plain->GetBufferPointer());
    blobs.emplace_back(bytes, bytes + plain->GetBufferSize());
    const auto* other = static_cast<const uint8_t*>(versioned->GetBufferPointer());
    // Compares length and content, so the two ways of serialising must agree byte for byte.
    EXPECT_EQ(blobs.back(), std::vector<uint8_t>(other, other + versioned->GetBufferSize()));
  }
  {
    D3D12_VERSIONED_ROOT_SIGNATURE_DESC desc{D3D_ROOT_SIGNATURE_VERSION_1_1, {}};
    desc.Desc_1_1 = {3, parameters1, 1, samplers, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    Ref<ID3DBlob> blob;
    ASSERT_EQ(D3D12SerializeVersionedRootSignature(&desc, reinterpret_cast<ID3DBlob**>(blob.out()), nullptr), S_OK);
    const auto* bytes = static_cast<const uint8_t*>(blob->GetBufferPointer());
    blobs.emplace_back(bytes, bytes + blob->GetBufferSize());
  }
  // The two descriptions differ, so equal bytes would mean that the serialiser had dropped
  // something. It also makes sure that the loop below tests two blobs and not one twice.
  EXPECT_NE(blobs[0], blobs[1]);
  for (const std::vector<uint8_t>& blob : blobs) {
    Ref<ID3D12RootSignature> signature;
    // The whole blob has to be accepted first, or the refusals below would prove nothing.
    EXPECT_EQ(device->CreateRootSignature(0, blob.data(), blob.size(), __uuidof(ID3D12RootSignature), signature.out()), S_OK);
    // Each refusal may log, and there are thousands of them, so the output is gathered and the
    // wrong answers are counted instead of being reported one at a time.
    testing::internal::CaptureStderr();
    size_t accepted = 0;
    // Runs from 0 bytes up to one less than the full size, so the empty blob is tried and the
    // complete one is not.
    for (size_t size = 0; size < blob.size(); ++size) {
      Ref<ID3D12RootSignature> cut;
      // The comparison adds 1 for each answer other than E_INVALIDARG, so a different error code
      // counts as wrong just as success does.
      accepted += device->CreateRootSignature(0, blob.data(), size, __uuidof(ID3D12RootSignature), cut.out()) != E_INVALIDARG;
    }
    std::vector<uint8_t> flipped = blob;
    for (size_t bit = 0; bit < blob.size() * 8; ++bit) {
      // Bit 13, for example, is in byte 1 with the mask 1 << 5 = 0x20.
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
      Ref<ID3D12RootSignature> damaged;
      accepted += device->CreateRootSignature(0, flipped.data(), flipped.size(), __uuidof(ID3D12RootSignature),
                                              damaged.out()) != E_INVALIDARG;
      // The same XOR puts the bit back, so each round differs from the good blob in exactly one
      // bit. Without it the damage would pile up.
      flipped[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
    }
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(accepted, 0u);
    // One mention is enough. A shortened blob may be refused on other grounds, so the text is
    // looked for in the whole log and not per attempt.
    EXPECT_NE(log.find("[ID3D12Device::CreateRootSignature] the blob's checksum does not match"), std::string::npos);
  }

  // Descriptions the layer cannot bind are refused at serialisation, the reason in the error blob.
  struct Case {
    const char* what;
    // Held by value, but a table parameter still points at a range array outside the struct, so
    // those arrays must live until the loop has ended.
    D3D12_ROOT_PARAMETER parameter;
    const char* reason;
  };
  // UINT_MAX as the count is how D3D12 spells a range without an end.
  const D3D12_DESCRIPTOR_RANGE unbounded[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, UINT_MAX, 0, 0, 0}};
  // Two descriptors from register 15 are t15 and t16. The first is within the limit and the second
  // is one past it, so the check has to look at the end of a range and not only at its start.
  const D3D12_DESCRIPTOR_RANGE high[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 2, 15, 0, 0}};
  // D3D12 keeps samplers in heaps of their own, so one table cannot cover both kinds. The sampler
  // here is s0, which the static sampler also uses, yet the reason looked for is the mixing.
  const D3D12_DESCRIPTOR_RANGE mixed[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0},
                                          {D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 1}};
  // A template that is copied into the cases. Its union stays zeroed, and the right member is
  // filled in for each case below.
  D3D12_ROOT_PARAMETER table{D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE, {}, D3D12_SHADER_VISIBILITY_ALL};
  D3D12_ROOT_PARAMETER constants{D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS, {}, D3D12_SHADER_VISIBILITY_ALL};
  // Not const, because the ranges and counts are written after the list is made: a union member
  // other than the first cannot be set in this brace form.
  Case cases[] = {{"an unbounded range", table, "unbounded"},
                  {"a register past 15", table, "past 15"},
                  {"samplers mixed with views", table, "mixes samplers"},
                  {"65 words of constants", constants, "too many words"},
                  {"the register of the static sampler twice", constants, "bound twice"}};
  cases[0].parameter.DescriptorTable = {1, unbounded};
  cases[1].parameter.DescriptorTable = {1, high};
  cases[2].parameter.DescriptorTable = {2, mixed};
  // One more than the 64 words that D3D12 allows in a whole root signature.
  cases[3].parameter.Constants = {0, 0, 65};
  // This case was copied from the constants template, so its type must be changed before the table
  // member of the union means anything.
  cases[4].parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  const D3D12_DESCRIPTOR_RANGE sampler_range[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 0}};
  // The range asks for s0, the register that the static sampler in the description below already
  // takes.
  cases[4].parameter.DescriptorTable = {1, sampler_range};
  for (const Case& c : cases) {
    // One parameter and one static sampler in each case. The sampler matters to the last case and
    // is plain ballast for those about views or constants.
    D3D12_ROOT_SIGNATURE_DESC desc{1, &c.parameter, 1, samplers, D3D12_ROOT_SIGNATURE_FLAG_NONE};
    Ref<ID3DBlob> blob, errors;
    // The layer reports a refusal twice, in the error blob for the caller and on stderr with the
    // method's name, and the checks below want both.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1_0, reinterpret_cast<ID3DBlob**>(blob.out()),
                                          reinterpret_cast<ID3DBlob**>(errors.out())),
              E_INVALIDARG)
        << c.what;
    // The capture is ended before the ASSERT below can leave the test. Google Test allows one
    // stderr capture at a time, so one left open would disturb the next.
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(blob.p, nullptr) << c.what;
    ASSERT_NE(errors.p, nullptr) << c.what;
    // The blob is read as a C string, so its text has to end with a zero byte.
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find(c.reason), std::string::npos) << c.what;
    EXPECT_NE(log.find("[D3D12SerializeRootSignature]"), std::string::npos) << c.what;
  }
}

// Run-time compilation: SPIR-V for each profile, the messages of a shader that does not compile, and
// shader files read into blobs.
TEST_F(D3D12Shaders, CompilesHlslAndReportsErrorsInTheErrorBlob) {
  const std::string compute = "RWStructuredBuffer<uint> o : register(u0); [numthreads(1,1,1)] void main() { o[0] = 7; }";
  const std::string vertex = "float4 main(uint id : SV_VertexID) : SV_Position { return float4(id, 0, 0, 1); }";
  const std::string pixel = "float4 main() : SV_Target { return 1; }";
  // Only the first pair spells out its type; the braced ones after it take the type deduced from
  // it.
  for (const auto& [source, target] : {std::pair{compute, "cs_5_0"}, {vertex, "vs_5_0"}, {pixel, "ps_5_0"}}) {
    Ref<ID3DBlob> code = Compile(source, target);
    ASSERT_NE(code.p, nullptr) << target;
    // Copied rather than read through a cast pointer, which would need the blob to be aligned for
    // 32-bit words. A SPIR-V module begins with this magic number, so the check shows that the
    // blob holds SPIR-V.
    uint32_t magic = 0;
    std::memcpy(&magic, code->GetBufferPointer(), 4);
    EXPECT_EQ(magic, 0x07230203u) << target;
  }
  struct Case {
    const char* what;
    std::string source;
    const char* target;
    // Source that fails to compile gives E_FAIL, while a profile that is turned down as an
    // argument gives E_INVALIDARG.
    HRESULT expected;
    // A piece of the expected text. For the unknown identifier it is the identifier itself, so the
    // compiler's own message has to reach the caller.
    const char* message;
  };
  const Case cases[] = {
      {"a syntax error", "float4 main() : SV_Target { return 1 }", "ps_5_0", E_FAIL, "error"},
      {"an unknown identifier", "float4 main() : SV_Target { return missing; }", "ps_5_0", E_FAIL, "missing"},
      {"no such entry point", pixel, "ps_5_0", E_FAIL, "Entry point not found"},
      {"a profile the layer does not compile", pixel, "ps_4_0", E_INVALIDARG, "ps_4_0"},
  };
  for (const Case& c : cases) {
    Ref<ID3DBlob> code, errors;
    testing::internal::CaptureStderr();
    // The case is picked out by its description, so rewording that text would make it compile
    // `main`, succeed, and fail the test. The source defines no PSMain, which is the point.
    const char* entry = std::string(c.what) == "no such entry point" ? "PSMain" : "main";
    // The file name is only a label, as the source comes from memory.
    const HRESULT result = D3DCompile(c.source.data(), c.source.size(), "bad.hlsl", nullptr, nullptr, entry, c.target, 0,
                                      0, reinterpret_cast<ID3DBlob**>(code.out()), reinterpret_cast<ID3DBlob**>(errors.out()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.expected) << c.what;
    EXPECT_EQ(code.p, nullptr) << c.what;
    ASSERT_NE(errors.p, nullptr) << c.what;
    const std::string message(static_cast<const char*>(errors->GetBufferPointer()));
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
    EXPECT_NE(log.find("[D3DCompile]"), std::string::npos) << c.what;
  }

  qel::test::ScratchDir dir;
  // Not SPIR-V in spite of the file's name: the reader has to pass bytes through unchecked. The
  // zero before the end would cut the data short if it were handled as a string.
  const std::vector<uint8_t> bytes = {3, 2, 1, 0, 255};
  const std::string path = dir.WriteFile("shader.spv", bytes.data(), bytes.size());
  // Widens one char at a time, which is right for a path of plain ASCII characters.
  const std::wstring wide(path.begin(), path.end());
  Ref<ID3DBlob> read;
  ASSERT_EQ(D3DReadFileToBlob(wide.c_str(), reinterpret_cast<ID3DBlob**>(read.out())), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(read->GetBufferPointer()),
                                 static_cast<uint8_t*>(read->GetBufferPointer()) + read->GetBufferSize()),
            bytes);
  // Only the failing read is captured; the pointer it would fill starts null.
  testing::internal::CaptureStderr();
  Ref<ID3DBlob> missing;
  EXPECT_EQ(D3DReadFileToBlob((wide + L".missing").c_str(), reinterpret_cast<ID3DBlob**>(missing.out())), E_FAIL);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[D3DReadFileToBlob]"), std::string::npos);
}

// One compute shader reads a root constant buffer (b0), root constants (b1), a texture through a table
// (t0) and a static sampler (s0), and writes a root UAV (u0).
TEST_F(D3D12Shaders, DispatchReadsAndWritesWhatItsRootSignatureNames) {
  Runner runner(device.p);
  // One group of four threads, one for each texel. Thread 3 gets uv = (1 + 0.5, 1 + 0.5) / 2 =
  // (0.75, 0.75), the centre of the last texel of a 2×2 texture, so point sampling gives that
  // texel unblended. The mip level is given explicitly because a compute shader has no derivatives
  // to choose one from.
  const std::string source = R"(
    cbuffer Scale : register(b0) { float4 scale; };
    cbuffer Bias : register(b1) { float4 bias; };
    Texture2D<float4> tex : register(t0);
    SamplerState smp : register(s0);
    RWStructuredBuffer<float4> result : register(u0);
    [numthreads(4, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {
      float2 uv = float2((id.x % 2) + 0.5, (id.x / 2) + 0.5) / 2;
      result[id.x] = tex.SampleLevel(smp, uv, 0) * scale + bias;
    })";
  Ref<ID3DBlob> code = Compile(source, "cs_5_0");
  ASSERT_NE(code.p, nullptr);

  const D3D12_DESCRIPTOR_RANGE1 srv[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, D3D12_DESCRIPTOR_RANGE_FLAG_NONE, 0}};
  // The position in this array is the index that the SetComputeRoot calls below use: 0 for b0, 1
  // for b1, 2 for the table with t0 and 3 for u0. Reordering the entries means renumbering those
  // calls.
  D3D12_ROOT_PARAMETER1 parameters[4] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameters[0].Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  parameters[1].Constants = {1, 0, 4};
  parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[2].DescriptorTable = {1, srv};
  parameters[3].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
  parameters[3].Descriptor = {0, 0, D3D12_ROOT_DESCRIPTOR_FLAG_NONE};
  const D3D12_STATIC_SAMPLER_DESC samplers[] = {PointSampler(0)};
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_1, {}};
  root_desc.Desc_1_1 = {4, parameters, 1, samplers, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  Ref<ID3D12RootSignature> root = MakeRoot(device.p, root_desc);
  ASSERT_NE(root.p, nullptr);
  D3D12_COMPUTE_PIPELINE_STATE_DESC pso_desc{root.p, Bytecode(code), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
  Ref<ID3D12PipelineState> pso;
  ASSERT_EQ(device->CreateComputePipelineState(&pso_desc, __uuidof(ID3D12PipelineState), pso.out()), S_OK);

  // A 2×2 texture of distinct texels, the scale in an upload buffer, the result in a default buffer.
  const float texels[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // Made as a copy destination because Upload fills it by a copy. The state passed to Upload is
  // the one the dispatch needs: a compute shader reads in the non-pixel state.
  Ref<ID3D12Resource> texture = Texture(2, 2, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_NONE,
                                        D3D12_RESOURCE_STATE_COPY_DEST);
  // Two rows of 32 bytes, which is two texels of four 4-byte floats each.
  Upload(runner, texture.p, texels, 32, 2, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  Ref<ID3D12Resource> constants, result;
  // The shader reads 16 bytes, but D3D12 works with constant buffers in units of 256.
  constants.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 256);
  // Room for the four float4 results, 4 × 16 bytes.
  result.p = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 64);
  float* scale = nullptr;
  ASSERT_EQ(constants->Map(0, nullptr, reinterpret_cast<void**>(&scale)), S_OK);
  // A different factor for each component, so swapped components would show in the result.
  scale[0] = 2, scale[1] = 3, scale[2] = 4, scale[3] = 5;
  constants->Unmap(0, nullptr);
  // The view sits in the heap's second slot: the table starts there.
  Ref<ID3D12DescriptorHeap> heap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, true);
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  // The null description asks for a view of the texture as it was created. The offset of one
  // increment puts it in slot 1 and leaves slot 0 empty, so a table bound at the heap's start by
  // mistake would not find it.
  device->CreateShaderResourceView(texture.p, nullptr, {heap->GetCPUDescriptorHandleForHeapStart().ptr + increment});

  // Worked through for thread 1, whose texel is (5, 6, 7, 8) with the scale (2, 3, 4, 5): 5×2+0.5
  // = 10.5, 6×3+0.25 = 18.25, 7×4-1 = 27 and 8×5+100 = 140. These values are exact in a float, so
  // the comparison needs no tolerance.
  const float bias[4] = {0.5f, 0.25f, -1, 100};
  ID3D12GraphicsCommandList* list = runner.list.p;
  ID3D12DescriptorHeap* heaps[] = {heap.p};
  // The heap comes before the table that points into it, and the root signature before the root
  // arguments, since the arguments are understood through the signature set at that time.
  list->SetDescriptorHeaps(1, heaps);
  list->SetComputeRootSignature(root.p);
  list->SetPipelineState(pso.p);
  list->SetComputeRootConstantBufferView(0, constants->GetGPUVirtualAddress());
  // The constants in three calls, each at its offset.
  list->SetComputeRoot32BitConstants(1, 2, bias, 0);
  uint32_t word = 0;
  // The call takes an integer word, so the bits of -1.0f are copied. Converting the value would
  // send another bit pattern to the shader.
  std::memcpy(&word, &bias[2], 4);
  list->SetComputeRoot32BitConstant(1, word, 2);
  // The last argument is the offset in words within the parameter: the first call filled words 0
  // and 1, the second word 2, and this one fills word 3 from its own source pointer.
  list->SetComputeRoot32BitConstants(1, 1, &bias[3], 3);
  // The same slot as the view above, this time by GPU handle, with the same increment.
  list->SetComputeRootDescriptorTable(2, {heap->GetGPUDescriptorHandleForHeapStart().ptr + increment});
  list->SetComputeRootUnorderedAccessView(3, result->GetGPUVirtualAddress());
  list->Dispatch(1, 1, 1);
  // Makes the shader's writes visible to the copy that follows. Without it the copy could read the
  // buffer before the dispatch has finished writing.
  D3D12_RESOURCE_BARRIER barrier{D3D12_RESOURCE_BARRIER_TYPE_UAV, D3D12_RESOURCE_BARRIER_FLAG_NONE, {}};
  barrier.UAV.pResource = result.p;
  list->ResourceBarrier(1, &barrier);
  const std::vector<uint8_t> bytes = ReadBuffer(runner, result.p, 64);
  float got[16];
  std::memcpy(got, bytes.data(), 64);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got[i], texels[i] * scale[i % 4] + bias[i % 4]) << "float " << i;
}

// A textured quad from vertex and index buffers through a graphics pipeline state, with the texture and
// the sampler in tables, lands upright on a 4×4 target.
TEST_F(D3D12Shaders, DrawsATexturedQuadUpright) {
  Runner runner(device.p);
  const std::string vs = R"(
    struct In { float2 position : POSITION; float2 uv : TEXCOORD0; };
    struct Out { float4 position : SV_Position; float2 uv : TEXCOORD0; };
    Out VSMain(In i) { Out o; o.position = float4(i.position, 0, 1); o.uv = i.uv; return o; })";
  const std::string ps = R"(
    Texture2D tex : register(t0); SamplerState smp : register(s0);
    float4 PSMain(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return tex.Sample(smp, uv); })";
  Ref<ID3DBlob> vs_code = Compile(vs, "vs_5_0", "VSMain"), ps_code = Compile(ps, "ps_5_0", "PSMain");
  ASSERT_TRUE(vs_code.p && ps_code.p);

  // The texture and its sampler go in two tables, since one table cannot mix them.
  const D3D12_DESCRIPTOR_RANGE srv[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0}};
  const D3D12_DESCRIPTOR_RANGE sampler[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER, 1, 0, 0, 0}};
  D3D12_ROOT_PARAMETER parameters[2] = {};
  parameters[0].ParameterType = parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[0].DescriptorTable = {1, srv};
  parameters[1].DescriptorTable = {1, sampler};
  // Only the pixel shader reads t0 and s0.
  parameters[0].ShaderVisibility = parameters[1].ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL;
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
  root_desc.Desc_1_0 = {2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  Ref<ID3D12RootSignature> root = MakeRoot(device.p, root_desc);
  ASSERT_NE(root.p, nullptr);

  // The input layout names its elements in another order than the shader declares them.
  const D3D12_INPUT_ELEMENT_DESC elements[] = {
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 8, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0}};
  // The elements are matched to the shader by semantic name, not by position: the uv at byte 8 is
  // listed first and the position at byte 0 second. Back faces are culled, so a mistake in the
  // winding would leave the target black.
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC pso_desc =
      TrianglePipelineDesc(root.p, vs_code, ps_code, elements, 2, D3D12_CULL_MODE_BACK);
  Ref<ID3D12PipelineState> pso;
  ASSERT_EQ(device->CreateGraphicsPipelineState(&pso_desc, __uuidof(ID3D12PipelineState), pso.out()), S_OK);

  // Red, green / blue, white.
  const uint32_t texels[4] = {0xff0000ff, 0xff00ff00, 0xffff0000, 0xffffffff};
  Ref<ID3D12Resource> texture = Texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_NONE,
                                        D3D12_RESOURCE_STATE_COPY_DEST);
  // Two rows of 8 bytes, and this time the pixel shader state, since the draw samples the texture
  // in its pixel shader.
  Upload(runner, texture.p, texels, 8, 2, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
  Ref<ID3D12Resource> target = Texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                       D3D12_RESOURCE_STATE_RENDER_TARGET);
  // The flag is false only for the render target heap, which the CPU handle reaches. The two heaps
  // after it are bound through tables and so must be visible to shaders.
  Ref<ID3D12DescriptorHeap> rtvs = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
  Ref<ID3D12DescriptorHeap> views = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 1, true);
  Ref<ID3D12DescriptorHeap> samplers = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, 1, true);
  device->CreateRenderTargetView(target.p, nullptr, rtvs->GetCPUDescriptorHandleForHeapStart());
  device->CreateShaderResourceView(texture.p, nullptr, views->GetCPUDescriptorHandleForHeapStart());
  // Point filtering and clamping keep neighbouring texels from blending, so each pixel can be
  // compared for equality.
  D3D12_SAMPLER_DESC sampler_desc{D3D12_FILTER_MIN_MAG_MIP_POINT, D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                                  D3D12_TEXTURE_ADDRESS_MODE_CLAMP, D3D12_TEXTURE_ADDRESS_MODE_CLAMP, 0, 1,
                                  D3D12_COMPARISON_FUNC_NEVER, {}, 0, D3D12_FLOAT32_MAX};
  device->CreateSampler(&sampler_desc, samplers->GetCPUDescriptorHandleForHeapStart());

  // Clockwise on screen, as the API's default front face wants it.
  const float vertices[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
  // Vertices 0 to 3 are top left, top right, bottom left and bottom right. The triangles 0-1-2 and
  // 2-1-3 both run clockwise, so neither is culled, and they share the edge between 1 and 2.
  const uint16_t indices[] = {0, 1, 2, 2, 1, 3};
  Ref<ID3D12Resource> vertex_buffer, index_buffer;
  vertex_buffer.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, sizeof(vertices));
  index_buffer.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, sizeof(indices));
  // The arrays are cast to a common pointer type because the elements of the braced list must have
  // one type. The sizes are taken here, while the arrays are still arrays: 64 and 12 bytes.
  for (auto [buffer, data, size] : {std::tuple{vertex_buffer.p, static_cast<const void*>(vertices), sizeof(vertices)},
                                    std::tuple{index_buffer.p, static_cast<const void*>(indices), sizeof(indices)}}) {
    void* mapped = nullptr;
    ASSERT_EQ(buffer->Map(0, nullptr, &mapped), S_OK);
    std::memcpy(mapped, data, size);
    buffer->Unmap(0, nullptr);
  }

  ID3D12GraphicsCommandList* list = runner.list.p;
  const FLOAT black[4] = {0, 0, 0, 1};
  // A pixel that the quad misses stays black, which is none of the four texel colours.
  list->ClearRenderTargetView(rtvs->GetCPUDescriptorHandleForHeapStart(), black, 0, nullptr);
  ID3D12DescriptorHeap* heaps[] = {views.p, samplers.p};
  // Both heaps go in one call, since a second call would replace the first one's heaps instead of
  // adding to them.
  list->SetDescriptorHeaps(2, heaps);
  list->SetGraphicsRootSignature(root.p);
  list->SetPipelineState(pso.p);
  list->SetGraphicsRootDescriptorTable(0, views->GetGPUDescriptorHandleForHeapStart());
  list->SetGraphicsRootDescriptorTable(1, samplers->GetGPUDescriptorHandleForHeapStart());
  // 64 bytes at a stride of 16: four vertices of two position floats and two uv floats.
  const D3D12_VERTEX_BUFFER_VIEW vbv{vertex_buffer->GetGPUVirtualAddress(), sizeof(vertices), 16};
  const D3D12_INDEX_BUFFER_VIEW ibv{index_buffer->GetGPUVirtualAddress(), sizeof(indices), DXGI_FORMAT_R16_UINT};
  list->IASetVertexBuffers(0, 1, &vbv);
  list->IASetIndexBuffer(&ibv);
  list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const D3D12_VIEWPORT viewport{0, 0, 4, 4, 0, 1};
  const D3D12_RECT scissor{0, 0, 4, 4};
  list->RSSetViewports(1, &viewport);
  list->RSSetScissorRects(1, &scissor);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
  list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
  list->DrawIndexedInstanced(6, 1, 0, 0, 0);
  // The copy reads the target as a copy source, so the transition has to be recorded between the
  // draw and the copy.
  Transition(runner, target.p, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
  Ref<ID3D12Resource> readback;
  // D3D12 wants the rows of a texture in a buffer to start 256 bytes apart, so four rows take 1024
  // bytes although each holds only 16 bytes of pixels.
  readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 256 * 4);
  D3D12_TEXTURE_COPY_LOCATION to{readback.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
  to.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, 256}};
  D3D12_TEXTURE_COPY_LOCATION from{target.p, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
  list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  ASSERT_EQ(runner.Run(), S_OK);
  uint8_t* mapped = nullptr;
  ASSERT_EQ(readback->Map(0, nullptr, reinterpret_cast<void**>(&mapped)), S_OK);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      uint32_t pixel = 0;
      std::memcpy(&pixel, mapped + y * 256 + x * 4, 4);
      // Each texel covers 2×2 pixels. Pixel (2, 1) expects texels[0 × 2 + 1], green, and pixel (1,
      // 3) expects texels[1 × 2 + 0], blue. An image flipped top to bottom would swap them with
      // white and red.
      EXPECT_EQ(pixel, texels[(y / 2) * 2 + x / 2]) << x << "," << y;
    }
  }
  readback->Unmap(0, nullptr);
}

// Draws that change pipeline state show each state's own pixels, whether the pipeline they use was the
// last one bound in the recording or not, and a list reset binds its pipeline again.
TEST_F(D3D12Shaders, EachDrawUsesThePipelineStateSetForItAcrossResets) {
  Runner runner(device.p);
  // A triangle over the whole target; each pixel shader one colour.
  Ref<ID3DBlob> vs_code = Compile("float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }", "vs_5_0");
  Ref<ID3DBlob> red_code = Compile("float4 main() : SV_Target { return float4(1, 0, 0, 1); }", "ps_5_0");
  Ref<ID3DBlob> green_code = Compile("float4 main() : SV_Target { return float4(0, 1, 0, 1); }", "ps_5_0");
  // The same triangle from the vertex index alone: a state that reads no vertex buffer.
  Ref<ID3DBlob> indexed_vs_code = Compile(
      "float4 main(uint id : SV_VertexID) : SV_Position {"
      "  return float4(id == 1 ? 3 : -1, id == 2 ? 3 : -1, 0, 1); }",
      "vs_5_0");
  // A third colour, so that a draw using a pipeline left over from an earlier one cannot pass for
  // the right result.
  Ref<ID3DBlob> blue_code = Compile("float4 main() : SV_Target { return float4(0, 0, 1, 1); }", "ps_5_0");
  ASSERT_TRUE(vs_code.p && red_code.p && green_code.p && indexed_vs_code.p && blue_code.p);
  Ref<ID3D12RootSignature> root = EmptyRoot();
  ASSERT_NE(root.p, nullptr);
  Ref<ID3D12PipelineState> red = TriangleState(root.p, vs_code, red_code), green = TriangleState(root.p, vs_code, green_code);
  ASSERT_TRUE(red.p && green.p);
  Ref<ID3D12PipelineState> blue;
  // No input elements at all: the corners come from the vertex index, with ids 0, 1 and 2 giving
  // (-1,-1), (3,-1) and (-1,3), the same triangle as in the vertex buffer.
  const D3D12_GRAPHICS_PIPELINE_STATE_DESC blue_desc =
      TrianglePipelineDesc(root.p, indexed_vs_code, blue_code, nullptr, 0, D3D12_CULL_MODE_NONE);
  ASSERT_EQ(device->CreateGraphicsPipelineState(&blue_desc, __uuidof(ID3D12PipelineState), blue.out()), S_OK);
  // The target is one row of five columns, and each draw is cut down to a single one.
  constexpr UINT kWidth = 5;
  Ref<ID3D12Resource> target = Texture(kWidth, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                       D3D12_RESOURCE_STATE_RENDER_TARGET);
  Ref<ID3D12DescriptorHeap> rtvs = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 1, false);
  const D3D12_CPU_DESCRIPTOR_HANDLE rtv = rtvs->GetCPUDescriptorHandleForHeapStart();
  device->CreateRenderTargetView(target.p, nullptr, rtv);
  Ref<ID3D12Resource> readback, vertices;
  readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 256);
  // The buffer stays in `vertices` until the end of the test, as the recordings share this view.
  const D3D12_VERTEX_BUFFER_VIEW vbv = CoveringTriangle(vertices);

  // Each recording: the pipeline of each draw, one column each; the columns after it read back.
  constexpr uint32_t kRed = 0xff0000ff, kGreen = 0xff00ff00, kBlue = 0xffff0000, kBlack = 0xff000000;
  // One list from its first command to its run, with what the target then holds.
  struct Recording {
    // The column is a LONG because it goes straight into a D3D12_RECT.
    std::vector<std::pair<ID3D12PipelineState*, LONG>> draws;
    // The state of the whole target, not just of this recording's draws. It is cleared only once,
    // so earlier colours remain.
    uint32_t columns[kWidth];
    // Left out in the entries that bind the triangle's buffer, and false for the one that draws
    // with none.
    bool vertex_buffer = true;
  };
  // The order matters, since each row of colours builds on the one before. The second recording
  // draws only column 2, which turns from green to red while columns 0, 1 and 3 keep the red of
  // the first.
  const Recording recordings[] = {
      {{{red.p, 0}, {red.p, 1}, {green.p, 2}, {red.p, 3}}, {kRed, kRed, kGreen, kRed, kBlack}},
      // The list's last pipeline was red: a reset list starts with none bound.
      {{{red.p, 2}}, {kRed, kRed, kRed, kRed, kBlack}},
      {{{green.p, 4}, {green.p, 0}, {red.p, 1}, {green.p, 3}}, {kGreen, kRed, kRed, kGreen, kGreen}},
      // No vertex buffer bound, and one bound that the state does not read (the fixture's validation
      // watch sees strides given to a state without them).
      {{{blue.p, 1}, {blue.p, 3}}, {kGreen, kBlue, kRed, kBlue, kGreen}, false},
      {{{red.p, 0}, {blue.p, 2}, {red.p, 4}}, {kRed, kBlue, kBlue, kBlue, kRed}},
  };
  ID3D12GraphicsCommandList* list = runner.list.p;
  const FLOAT black[4] = {0, 0, 0, 1};
  // Recorded into the first list only; clearing in each round would break the expected colours of
  // the later ones.
  list->ClearRenderTargetView(rtv, black, 0, nullptr);
  for (size_t r = 0; r < std::size(recordings); ++r) {
    // Set again in each round because Run leaves a reset list, which has lost its root signature,
    // topology, buffers, viewport and targets.
    list->SetGraphicsRootSignature(root.p);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (recordings[r].vertex_buffer) list->IASetVertexBuffers(0, 1, &vbv);
    const D3D12_VIEWPORT viewport{0, 0, kWidth, 1, 0, 1};
    list->RSSetViewports(1, &viewport);
    list->OMSetRenderTargets(1, &rtv, FALSE, nullptr);
    for (const auto& [state, column] : recordings[r].draws) {
      // Called for each draw even if the pipeline is the same as before, as in the first
      // recording's two reds in a row. Whether or not the layer skips the repeat, the pixels have
      // to come out the same.
      list->SetPipelineState(state);
      // The triangle covers the whole target, so the scissor rectangle is what keeps a draw to its
      // own column. The right edge is exclusive.
      const D3D12_RECT scissor{column, 0, column + 1, 1};
      list->RSSetScissorRects(1, &scissor);
      list->DrawInstanced(3, 1, 0, 0);
    }
    Transition(runner, target.p, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{readback.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
    to.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, 1, 1, 256}};
    D3D12_TEXTURE_COPY_LOCATION from{target.p, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
    list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    // Goes back to the render target state, where the next recording expects to find the target.
    Transition(runner, target.p, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    ASSERT_EQ(runner.Run(), S_OK);
    uint32_t pixels[kWidth] = {};
    void* mapped = nullptr;
    ASSERT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
    // Takes the 20 bytes of the five pixels; the rest of the 256-byte row is padding.
    std::memcpy(pixels, mapped, sizeof(pixels));
    readback->Unmap(0, nullptr);
    for (UINT x = 0; x < kWidth; ++x) {
      EXPECT_EQ(pixels[x], recordings[r].columns[x]) << "recording " << r << ", column " << x;
    }
  }
}

// A binding names only the stages whose shaders declare it (a driver may give each stage named every
// binding, and take the vertex shader's constants as a change of the pixel shader's state at each draw).
TEST_F(D3D12Shaders, BindingsNameOnlyTheStagesThatDeclareThem) {
  Ref<ID3DBlob> vs_code = Compile(
      "cbuffer Move : register(b0) { float4 move; }; cbuffer Both : register(b2) { float4 both; };"
      "float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1) + move + both; }",
      "vs_5_0");
  Ref<ID3DBlob> ps_code = Compile(
      "cbuffer Tint : register(b1) { float4 tint; }; cbuffer Both : register(b2) { float4 both; };"
      "float4 main() : SV_Target { return tint * both; }",
      "ps_5_0");
  ASSERT_TRUE(vs_code.p && ps_code.p);
  // The visibility stays at ALL for the three parameters, so the root signature gives no hint
  // about stages. The masks checked below can only come from what the shaders declare.
  D3D12_ROOT_PARAMETER parameters[3] = {};
  for (UINT i = 0; i < 3; ++i) {
    parameters[i].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
    // Parameter i is the constant buffer at register b0, b1 or b2 of space 0.
    parameters[i].Descriptor = {i, 0};
  }
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
  root_desc.Desc_1_0 = {3, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT};
  Ref<ID3D12RootSignature> root = MakeRoot(device.p, root_desc);
  ASSERT_NE(root.p, nullptr);
  Ref<ID3D12PipelineState> state = TriangleState(root.p, vs_code, ps_code);
  ASSERT_NE(state.p, nullptr);
  // Keyed by the Vulkan binding number, so the order in which the layer lists its bindings does
  // not matter.
  std::map<uint32_t, VkShaderStageFlags> stages;
  // The cast reaches the layer's own class behind the interface, as D3D12 itself has no call that
  // tells the stages of a binding.
  for (const auto& binding : static_cast<qel::platform::d3d12::PipelineState*>(state.p)->bindings()) {
    stages[binding.shader.binding] = binding.shader.stages;
  }
  // The whole map is compared, so a missing or an extra binding fails as well as a wrong mask.
  // Only b2, declared in both shaders, may name both stages.
  EXPECT_EQ(stages, (std::map<uint32_t, VkShaderStageFlags>{
                        {0, VK_SHADER_STAGE_VERTEX_BIT},
                        {1, VK_SHADER_STAGE_FRAGMENT_BIT},
                        {2, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT}}));
}

// Draws into the same targets share one rendering instance while the transitions between them only move
// a target away and back (as a pass does around each draw); a draw into other targets, a copy or the end
// of the list records what is held in one barrier and ends the instance. Each recording: the draws (each
// moves its target to the render-target state and back, as the toolkit's passes do), then what two
// textures hold; the fixture's validation watch sees any layout the recorded barriers did not set.
TEST_F(D3D12Shaders, DrawsIntoTheSameTargetsShareARenderingInstanceUntilAnotherCommandComes) {
  Runner runner(device.p);
  Ref<ID3DBlob> vs_code = Compile("float4 main(float2 p : POSITION) : SV_Position { return float4(p, 0, 1); }", "vs_5_0");
  Ref<ID3DBlob> red_code = Compile("float4 main() : SV_Target { return float4(1, 0, 0, 1); }", "ps_5_0");
  Ref<ID3DBlob> green_code = Compile("float4 main() : SV_Target { return float4(0, 1, 0, 1); }", "ps_5_0");
  ASSERT_TRUE(vs_code.p && red_code.p && green_code.p);
  Ref<ID3D12RootSignature> root = EmptyRoot();
  ASSERT_NE(root.p, nullptr);
  Ref<ID3D12PipelineState> red = TriangleState(root.p, vs_code, red_code), green = TriangleState(root.p, vs_code, green_code);
  ASSERT_TRUE(red.p && green.p);
  constexpr UINT kWidth = 4;
  Ref<ID3D12Resource> textures[2];
  Ref<ID3D12DescriptorHeap> rtvs = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_RTV, 2, false);
  D3D12_CPU_DESCRIPTOR_HANDLE rtv[2];
  for (int t = 0; t < 2; ++t) {
    // Created in the pixel shader state, the resting state in this test: each step moves its
    // texture out of it and back.
    textures[t] = Texture(kWidth, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                          D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    // Texture t has its view in slot t, found by the heap's increment since the size of a
    // descriptor is up to the device.
    rtv[t] = {rtvs->GetCPUDescriptorHandleForHeapStart().ptr +
              t * device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_RTV)};
    device->CreateRenderTargetView(textures[t].p, nullptr, rtv[t]);
  }
  Ref<ID3D12Resource> vertices, readback, source;
  const D3D12_VERTEX_BUFFER_VIEW vbv = CoveringTriangle(vertices);
  // Room for two one-row images, the first at byte 0 and the second at byte 512, the alignment
  // that D3D12 asks of a texture placed in a buffer.
  readback.p = MakeBuffer(D3D12_HEAP_TYPE_READBACK, 1024);
  // Blue texels, copied into a texture by the recordings that copy.
  source.p = MakeBuffer(D3D12_HEAP_TYPE_UPLOAD, 256);
  void* written = nullptr;
  ASSERT_EQ(source->Map(0, nullptr, &written), S_OK);
  // Four texels of 0xffff0000, the value named kBlue below, and one row is all that the copies
  // take.
  for (UINT x = 0; x < kWidth; ++x) static_cast<uint32_t*>(written)[x] = 0xffff0000;
  source->Unmap(0, nullptr);

  ID3D12GraphicsCommandList* list = runner.list.p;
  constexpr uint32_t kRed = 0xff0000ff, kGreen = 0xff00ff00, kBlue = 0xffff0000, kBlack = 0xff000000;
  // One draw or one copy. Each draws or copies with its own pair of transitions around it.
  struct Step {
    int texture;        // drawn into, or the copy's destination
    LONG column;        // drawn; -1: a copy of blue texels over the whole texture
    bool green = false;
  };
  struct Recording {
    std::vector<Step> steps;
    uint64_t instances, barriers;  // counted from the recording's start to the next one's (the list's own two
                                   // barriers at its end and start included)
    uint32_t pixels[2][kWidth];
  };
  // Counting each instance or copy as one group, the barriers are one before each group and one at
  // the end, plus the list's own two. The second entry has three groups, so 3 + 1 + 2 = 6; in the
  // third, draw, copy and draw give the same. The steps' own transitions, two each, would come to
  // more.
  const Recording recordings[] = {
      // One instance for all three: one barrier before it, one at the end.
      {{{0, 0}, {0, 1, true}, {0, 3}}, 1, 2 + 2, {{kRed, kGreen, kBlack, kRed}, {kBlack, kBlack, kBlack, kBlack}}},
      // Another target ends the instance each time.
      {{{0, 0}, {1, 1, true}, {0, 2}, {0, 3, true}}, 3, 4 + 2, {{kRed, kBlack, kRed, kGreen}, {kBlack, kGreen, kBlack, kBlack}}},
      // A copy between draws into the same target ends it too, and is ordered after the first draw.
      {{{1, 0}, {1, -1}, {1, 2, true}}, 2, 4 + 2, {{kBlack, kBlack, kBlack, kBlack}, {kBlue, kBlue, kGreen, kBlue}}},
      // A copy into the other texture while the instance is open.
      {{{0, 1}, {1, -1}, {0, 2}}, 2, 4 + 2, {{kBlack, kRed, kRed, kBlack}, {kBlue, kBlue, kBlue, kBlue}}},
  };
  const FLOAT black[4] = {0, 0, 0, 1};
  for (size_t r = 0; r < std::size(recordings); ++r) {
    // Both textures start black in each round, so unlike the test above the expected pixels do not
    // depend on earlier recordings.
    for (int t = 0; t < 2; ++t) {
      Transition(runner, textures[t].p, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
      list->ClearRenderTargetView(rtv[t], black, 0, nullptr);
      Transition(runner, textures[t].p, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    // The clears run in a list of their own, so that their instances and barriers fall before the
    // first count is taken.
    ASSERT_EQ(runner.Run(), S_OK);
    // The counts keep growing while commands are recorded, so only the difference between two
    // readings says something about this recording.
    const qel::platform::d3d12::CommandCounts before = qel::platform::d3d12::RecordedCommandCounts();
    list->SetGraphicsRootSignature(root.p);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, 1, &vbv);
    const D3D12_VIEWPORT viewport{0, 0, kWidth, 1, 0, 1};
    list->RSSetViewports(1, &viewport);
    for (const Step& step : recordings[r].steps) {
      ID3D12Resource* texture = textures[step.texture].p;
      if (step.column < 0) {
        // The copy needs its own state, so this transition cannot be one that only moves a render
        // target away and back.
        Transition(runner, texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_DEST);
        D3D12_TEXTURE_COPY_LOCATION to{texture, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
        D3D12_TEXTURE_COPY_LOCATION from{source.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
        // The buffer's row is described as an image of four texels with a pitch of 256 bytes, the
        // size of the whole source buffer.
        from.PlacedFootprint = {0, {DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, 1, 1, 256}};
        list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
        Transition(runner, texture, D3D12_RESOURCE_STATE_COPY_DEST, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
        continue;
      }
      Transition(runner, texture, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
      // Set before each draw, even when the target is the same as before. Naming the same target
      // again must not split the instance, or the first recording would count three.
      list->OMSetRenderTargets(1, &rtv[step.texture], FALSE, nullptr);
      list->SetPipelineState(step.green ? green.p : red.p);
      const D3D12_RECT scissor{step.column, 0, step.column + 1, 1};
      list->RSSetScissorRects(1, &scissor);
      list->DrawInstanced(3, 1, 0, 0);
      // Moves the target back right after the draw. In the first recording this makes six
      // transitions for three draws, while only two barriers may be recorded for them.
      Transition(runner, texture, D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    ASSERT_EQ(runner.Run(), S_OK);
    // Read after the run and before the copies below are recorded, which would add barriers of
    // their own.
    const qel::platform::d3d12::CommandCounts after = qel::platform::d3d12::RecordedCommandCounts();
    EXPECT_EQ(after.rendering_instances - before.rendering_instances, recordings[r].instances) << "recording " << r;
    EXPECT_EQ(after.barriers - before.barriers, recordings[r].barriers) << "recording " << r;
    for (int t = 0; t < 2; ++t) {
      // The pixels are fetched by a separate list, so reading the result does not change how the
      // steps were recorded.
      Transition(runner, textures[t].p, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE, D3D12_RESOURCE_STATE_COPY_SOURCE);
      D3D12_TEXTURE_COPY_LOCATION to{readback.p, D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT, {}};
      to.PlacedFootprint = {512u * t, {DXGI_FORMAT_R8G8B8A8_UNORM, kWidth, 1, 1, 256}};
      D3D12_TEXTURE_COPY_LOCATION from{textures[t].p, D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX, {}};
      list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
      Transition(runner, textures[t].p, D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    }
    ASSERT_EQ(runner.Run(), S_OK);
    void* mapped = nullptr;
    ASSERT_EQ(readback->Map(0, nullptr, &mapped), S_OK);
    for (int t = 0; t < 2; ++t) {
      for (UINT x = 0; x < kWidth; ++x) {
        // Byte 512 is word 128, so texture t starts at word 128 × t. For texture 1, column 2, that
        // is word 130.
        EXPECT_EQ(static_cast<const uint32_t*>(mapped)[128 * t + x], recordings[r].pixels[t][x])
            << "recording " << r << ", texture " << t << ", column " << x;
      }
    }
    readback->Unmap(0, nullptr);
  }
}

// A constant block binds only the bytes its shader can read (the driver may copy the whole range every
// draw): the end of its last member, matrices and arrays included.
TEST_F(D3D12Shaders, ConstantBlocksSpanWhatTheirShadersDeclare) {
  // The sizes follow HLSL packing. In the second case `b` fills the fourth component after the
  // float3, 12 + 4 = 16. In the last the block ends at 16 + 8 = 24 and is not rounded up to the
  // next 16.
  const struct {
    const char* members;
    uint64_t bytes;
  } cases[] = {
      {"float4 a;", 16},
      {"float3 a; float b;", 16},
      {"float4x4 m;", 64},
      {"float4 a[3];", 48},
      {"float4x4 m; float4 tail;", 80},
      {"float4 a; float2 b;", 24},
  };
  for (const auto& c : cases) {
    // Picks an expression that fits the members: the matrix cases have no `a`, the others no `m`.
    // In the cases with a `tail` or a `b`, that member is declared and not read, yet its bytes
    // count.
    const bool matrix = std::string(c.members).find("float4x4") != std::string::npos;
    const std::string source = std::string("cbuffer Block : register(b0) { ") + c.members + " };\n" +
                               "float4 main() : SV_Target { return " + (matrix ? "m[0] + m[3]" : "a[0]") + "; }";
    Ref<ID3DBlob> code = Compile(source, "ps_5_0");
    ASSERT_NE(code.p, nullptr) << c.members;
    qel::platform::d3d12::ShaderInfo info;
    std::string why;
    // Reads the module directly, without a pipeline or a device, and puts the reason for a failure
    // in `why`.
    ASSERT_TRUE(qel::platform::d3d12::ReflectSpirv(code->GetBufferPointer(), code->GetBufferSize(), info, why)) << why;
    // An ASSERT because the next line indexes the first binding.
    ASSERT_EQ(info.bindings.size(), 1u) << c.members;
    EXPECT_EQ(info.bindings[0].size, c.bytes) << c.members;
  }
}

// A hostile module: eight structs deep, each naming the one below 64 times at offset 0 (2^48 paths through
// them), or a block larger than can be bound. Read at once, with the size left unknown (bound whole).
TEST_F(D3D12Shaders, ConstantBlocksOfHostileModulesAreReadAtOnceAndLeftUnsized) {
  // 0 builds the nested structs, and any other value an array of that many elements in a single
  // struct.
  for (const uint32_t array_length : {0u, 5000u}) {
    // The five header words of a SPIR-V module: the magic number, version 1.0, the generator, the
    // id bound and a reserved zero. The ids used below have to stay under the bound of 100.
    std::vector<uint32_t> words = {0x07230203u, 0x00010000u, 0, 100, 0};
    auto op = [&](uint32_t opcode, std::initializer_list<uint32_t> operands) {
      // The first word of an instruction has its length in words in the upper half, itself
      // included, and the opcode in the lower. For the float type, op(22, {2, 32}) gives 3 << 16 |
      // 22, then 2 and 32.
      words.push_back(static_cast<uint32_t>(operands.size() + 1) << 16 | opcode);
      words.insert(words.end(), operands);
    };
    op(15, {4, 1, 0x6e69616d, 0});  // a pixel entry point "main"
    op(22, {2, 32});                // float
    // The id of the type that the next struct's members will have, starting with the float.
    uint32_t inner = 2;
    if (array_length) {
      op(21, {3, 32, 0});              // uint
      op(43, {3, 4, array_length});    // its length
      op(28, {5, 2, 4});               // float[length]
      // 5000 elements at 16 bytes are 80,000 bytes, more than the 65,536 that a D3D12 constant
      // buffer view can cover.
      op(71, {5, 6, 16});              // an array stride of 16 bytes: 80 KB in all
      inner = 5;
    }
    // The structs get the ids from 10 up to 17 at most, clear of the small type ids above and of
    // 30 and 31 below.
    uint32_t id = 10;
    // The larger-than-bound block alone, one struct deep: the bound is what refuses it, not the steps.
    for (int level = 0; level < (array_length ? 1 : 8); ++level, ++id) {
      // Parentheses make this one element holding `id`, the struct's own result id. The 64 member
      // types follow it.
      std::vector<uint32_t> members(1, id);
      members.insert(members.end(), 64, inner);
      // Written by hand because `op` takes only a fixed list. The length is 66 words: the first
      // word, the result id and 64 members.
      words.push_back(static_cast<uint32_t>(members.size() + 1) << 16 | 30);
      words.insert(words.end(), members.begin(), members.end());
      // Places each member at offset 0. Nesting therefore adds no bytes, and only the number of
      // ways through the structs grows.
      for (uint32_t m = 0; m < 64; ++m) op(72, {id, m, 35, 0});
      // The next level is built out of this one, and after the loop `inner` names the outermost
      // struct, which becomes the block.
      inner = id;
    }
    op(71, {inner, 2});          // Block
    op(32, {30, 2, inner});      // a Uniform pointer to the outermost
    op(59, {30, 31, 2});         // the variable
    op(71, {31, 33, 0});         // binding 0
    op(71, {31, 34, 0});         // set 0
    qel::platform::d3d12::ShaderInfo info;
    std::string why;
    // Must succeed: a block whose size cannot be settled is still a readable module, and its
    // binding is still listed. The length is passed in bytes, four for each word.
    ASSERT_TRUE(qel::platform::d3d12::ReflectSpirv(words.data(), words.size() * 4, info, why)) << why;
    ASSERT_EQ(info.bindings.size(), 1u) << array_length;
    // 0 stands for an unknown size.
    EXPECT_EQ(info.bindings[0].size, 0u) << array_length;
  }
}

// Bad input for pipeline states and the commands that use them: each gets an error (from the call, or
// from Close for a recorded command) and a log line naming the method, never a crash.
TEST_F(D3D12Shaders, RefusesMismatchedPipelinesAndMissingArguments) {
  Runner runner(device.p);
  const std::string source = R"(
    cbuffer Scale : register(b0) { float4 scale; };
    Texture2D<float4> tex : register(t0);
    RWStructuredBuffer<float4> result : register(u0);
    [numthreads(1, 1, 1)] void main() { result[0] = tex.Load(int3(0, 0, 0)) * scale; })";
  Ref<ID3DBlob> code = Compile(source, "cs_5_0");
  Ref<ID3DBlob> vertex = Compile("float4 main() : SV_Position { return 0; }", "vs_5_0");
  ASSERT_TRUE(code.p && vertex.p);
  const D3D12_DESCRIPTOR_RANGE srv[] = {{D3D12_DESCRIPTOR_RANGE_TYPE_SRV, 1, 0, 0, 0}};
  // Zeroed parameters already mean register 0 of space 0, so the constant buffer is b0 and the UAV
  // is u0 without setting a descriptor.
  D3D12_ROOT_PARAMETER parameters[3] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_CBV;
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
  parameters[1].DescriptorTable = {1, srv};
  parameters[2].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
  root_desc.Desc_1_0 = {3, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  Ref<ID3D12RootSignature> root = MakeRoot(device.p, root_desc);
  root_desc.Desc_1_0.NumParameters = 2;  // no UAV: the shader's u0 is fed by nothing
  // Made from the same array with the count lowered to 2, so the two signatures agree except for
  // the missing last parameter.
  Ref<ID3D12RootSignature> short_root = MakeRoot(device.p, root_desc);
  ASSERT_TRUE(root.p && short_root.p);
  D3D12_COMPUTE_PIPELINE_STATE_DESC pso_desc{root.p, Bytecode(code), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
  Ref<ID3D12PipelineState> pso;
  ASSERT_EQ(device->CreateComputePipelineState(&pso_desc, __uuidof(ID3D12PipelineState), pso.out()), S_OK);
  // Created in the state the shader reads it in and never filled, as these cases look at errors
  // and not at results.
  Ref<ID3D12Resource> buffer, texture = Texture(1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D12_RESOURCE_FLAG_NONE,
                                                D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  buffer.p = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 256);
  Ref<ID3D12DescriptorHeap> heap = Heap(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 2, true);
  const UINT increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  const D3D12_CPU_DESCRIPTOR_HANDLE cpu = heap->GetCPUDescriptorHandleForHeapStart();
  const D3D12_GPU_DESCRIPTOR_HANDLE gpu = heap->GetGPUDescriptorHandleForHeapStart();
  device->CreateShaderResourceView(texture.p, nullptr, cpu);
  testing::internal::CaptureStderr();
  // The call returns nothing, so the log is the only place where its refusal shows. Slot 1 stays
  // without a view, and a case below points a table at it.
  device->CreateShaderResourceView(nullptr, nullptr, {cpu.ptr + increment});
  EXPECT_NE(testing::internal::GetCapturedStderr().find("[ID3D12Device::CreateShaderResourceView] null views"),
            std::string::npos);

  // Records the whole dispatch with one change made by `spoil`; answers Close's result.
  auto dispatch = [&](const std::function<void(ID3D12GraphicsCommandList*)>& spoil) {
    // Leaves root parameter 2, the UAV, unset on purpose. A case that is about something else has
    // to set it in `spoil`, or it would be refused for that instead.
    ID3D12GraphicsCommandList* list = runner.list.p;
    list->SetComputeRootSignature(root.p);
    list->SetPipelineState(pso.p);
    list->SetComputeRootConstantBufferView(0, buffer->GetGPUVirtualAddress());
    list->SetComputeRootDescriptorTable(1, gpu);
    // Comes after the good arguments and before the dispatch, so it can replace any of them.
    spoil(list);
    list->Dispatch(1, 1, 1);
    // A recorded command has no result of its own, so its error appears here. Run also has to
    // leave the list usable, since the next case records into it.
    return runner.Run();
  };
  // Starts with the signature of a DXBC container, the format that Direct3D bytecode usually comes
  // in, where SPIR-V would have its own magic number.
  const uint32_t dxbc[] = {0x43425844, 0, 0, 0, 0, 1, 24};
  // Each entry has a description, the action, the result it must give and a text to look for. The
  // actions capture the locals by reference, so they have to run inside this test.
  const Refusal cases[] = {
      {"a root signature that lacks a register the shader reads",
       [&] {
         // The signature without the UAV. In the text expected here u0 appears as binding 48, so
         // the layer gives UAV registers binding numbers apart from those of constant buffers,
         // where b0 is 0.
         D3D12_COMPUTE_PIPELINE_STATE_DESC desc{short_root.p, Bytecode(code), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
         Ref<ID3D12PipelineState> state;
         return device->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState), state.out());
       },
       E_INVALIDARG, "does not match the shaders: binding 48 of space 0 (register u0)"},
      {"bytecode that is not SPIR-V",
       [&] {
         D3D12_COMPUTE_PIPELINE_STATE_DESC desc{root.p, {dxbc, sizeof(dxbc)}, 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
         Ref<ID3D12PipelineState> state;
         return device->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState), state.out());
       },
       E_INVALIDARG, "not SPIR-V"},
      {"a vertex shader as a compute shader",
       [&] {
         D3D12_COMPUTE_PIPELINE_STATE_DESC desc{root.p, Bytecode(vertex), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
         Ref<ID3D12PipelineState> state;
         return device->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState), state.out());
       },
       E_INVALIDARG, "a shader of another stage"},
      {"a pipeline state without a root signature",
       [&] {
         D3D12_COMPUTE_PIPELINE_STATE_DESC desc{nullptr, Bytecode(code), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
         Ref<ID3D12PipelineState> state;
         return device->CreateComputePipelineState(&desc, __uuidof(ID3D12PipelineState), state.out());
       },
       E_INVALIDARG, "[ID3D12Device::CreateComputePipelineState]"},
      {"a root parameter index past the signature",
       [&] { return dispatch([&](auto* l) { l->SetComputeRootUnorderedAccessView(3, buffer->GetGPUVirtualAddress()); }); },
       E_INVALIDARG, "[ID3D12GraphicsCommandList::SetComputeRootUnorderedAccessView] root parameter 3 of 3"},
      {"constants for a root view",
       [&] {
         // Parameter 2 is a root UAV, so the index is valid and only the kind of the argument is
         // wrong.
         const uint32_t value = 1;
         return dispatch([&](auto* l) { l->SetComputeRoot32BitConstants(2, 1, &value, 0); });
       },
       E_INVALIDARG, "the root parameter is of another type"},
      {"a root parameter the shader reads left unset", [&] { return dispatch([](auto*) {}); }, E_INVALIDARG,
       "root parameter 2 is not set"},
      {"a root view at an address of no buffer",
       [&] { return dispatch([&](auto* l) { l->SetComputeRootUnorderedAccessView(2, 0x10); }); }, E_INVALIDARG,
       "address is in no buffer"},
      {"a table whose descriptor was never made (a null view)",
       [&] {
         return dispatch([&](auto* l) {
           // Sets the UAV correctly, so that the table is the only thing left to complain about.
           l->SetComputeRootUnorderedAccessView(2, buffer->GetGPUVirtualAddress());
           l->SetComputeRootDescriptorTable(1, {gpu.ptr + increment});
         });
       },
       E_INVALIDARG, "empty descriptor"},
      {"a table past its heap's end",
       [&] {
         return dispatch([&](auto* l) {
           l->SetComputeRootUnorderedAccessView(2, buffer->GetGPUVirtualAddress());
           // The heap has two slots, 0 and 1, so two increments past the start is the first handle
           // beyond its end.
           l->SetComputeRootDescriptorTable(1, {gpu.ptr + 2 * increment});
         });
       },
       E_INVALIDARG, "the GPU handle names no descriptor"},
      {"another root signature than the pipeline state's",
       [&] {
         return dispatch([&](auto* l) {
           l->SetComputeRootUnorderedAccessView(2, buffer->GetGPUVirtualAddress());
           // Replaces the signature after the pipeline state was set. The dispatch has to compare
           // the two, because the shorter signature lacks the register that the shader writes.
           l->SetComputeRootSignature(short_root.p);
         });
       },
       E_INVALIDARG, "the root signature set is not the pipeline state's"},
      {"a draw with a compute pipeline state",
       [&] {
         // Records its own commands without the helper, since there is no dispatch here. Much else
         // is missing for a draw, so only the method's name is expected and not one particular
         // reason.
         runner.list->SetPipelineState(pso.p);
         runner.list->DrawInstanced(3, 1, 0, 0);
         return runner.Run();
       },
       E_INVALIDARG, "[ID3D12GraphicsCommandList::DrawInstanced]"},
  };
  ExpectRefused(cases);
  // The same list, with everything in place, still runs.
  EXPECT_EQ(dispatch([&](auto* l) { l->SetComputeRootUnorderedAccessView(2, buffer->GetGPUVirtualAddress()); }), S_OK);
}

// The same HLSL compiled at build time (read from its file) and at run time: both bind to the root
// signature alike and fill the buffer alike.
TEST_F(D3D12Shaders, BuildTimeAndRunTimeShadersBindAlike) {
  // Both paths are macros that the build has to define: one for the compiled file, one for the
  // HLSL source.
  const std::string path = DRAV_D3D12_FILL_SPIRV;
  Ref<ID3DBlob> built;
  ASSERT_EQ(D3DReadFileToBlob(std::wstring(path.begin(), path.end()).c_str(), reinterpret_cast<ID3DBlob**>(built.out())),
            S_OK);
  // The source is read into memory and compiled under the same profile helper as the other tests,
  // so the shader text exists only once and the two results cannot drift apart.
  std::ifstream in(DRAV_D3D12_FILL_HLSL);
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  Ref<ID3DBlob> compiled = Compile(source, "cs_5_0");
  ASSERT_NE(compiled.p, nullptr);

  D3D12_ROOT_PARAMETER parameters[2] = {};
  parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
  // Two words at b0, the pair given as `fill` below. The UAV after it keeps its zeroed register,
  // u0.
  parameters[0].Constants = {0, 0, 2};
  parameters[1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_UAV;
  D3D12_VERSIONED_ROOT_SIGNATURE_DESC root_desc{D3D_ROOT_SIGNATURE_VERSION_1_0, {}};
  root_desc.Desc_1_0 = {2, parameters, 0, nullptr, D3D12_ROOT_SIGNATURE_FLAG_NONE};
  Ref<ID3D12RootSignature> root = MakeRoot(device.p, root_desc);
  ASSERT_NE(root.p, nullptr);
  Runner runner(device.p);
  // Goes over addresses, so that the message at the end can tell by comparing pointers which of
  // the two shaders failed.
  for (const Ref<ID3DBlob>* code : {&built, &compiled}) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC pso_desc{root.p, Bytecode(*code), 0, {}, D3D12_PIPELINE_STATE_FLAG_NONE};
    Ref<ID3D12PipelineState> pso;
    ASSERT_EQ(device->CreateComputePipelineState(&pso_desc, __uuidof(ID3D12PipelineState), pso.out()), S_OK);
    Ref<ID3D12Resource> result;
    // A new buffer for each shader, so the second cannot pass on what the first one wrote.
    result.p = MakeBuffer(D3D12_HEAP_TYPE_DEFAULT, 64);
    // The start value and the step: word i must hold 7 + 3 × i, so word 5 holds 22 and word 15
    // holds 52.
    const uint32_t fill[2] = {7, 3};
    runner.list->SetComputeRootSignature(root.p);
    runner.list->SetPipelineState(pso.p);
    runner.list->SetComputeRoot32BitConstants(0, 2, fill, 0);
    runner.list->SetComputeRootUnorderedAccessView(1, result->GetGPUVirtualAddress());
    // Two groups are needed to see that the thread id carries on from one group to the next; a
    // shader counting only within its group would repeat its values.
    runner.list->Dispatch(2, 1, 1);
    const std::vector<uint8_t> bytes = ReadBuffer(runner, result.p, 64);
    uint32_t got[16];
    std::memcpy(got, bytes.data(), 64);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(got[i], 7 + 3 * i) << (code == &built ? "built " : "compiled ") << i;
  }
}

}  // namespace
