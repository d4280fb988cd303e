// The Vulkan pass bases: SPIR-V files checked before the driver sees them, the workgroup size of a compute
// module, and the pipeline cache of a drawing pass (one pipeline per state and target).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QelGraphics/Device/Vulkan/BaseComputeVk.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/SpirvModule.h"
#include "QelGraphics/Engine/Vulkan/ShaderQuadColorVk.h"
#include "QelGraphics/QuadShaders/SpirvFiles.h"
#include "QelPlatform/SharedLibrary.h"
#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

// The smallest compute module: an empty main with a 16 x 16 x 1 workgroup.
const std::vector<uint32_t> kComputeModule = {
    kSpirvMagic, 0x00010000, 0, 5, 0,                          // header, bound 5
    (2 << 16) | 17, 1,                                         // OpCapability Shader
    (3 << 16) | 14, 0, 1,                                      // OpMemoryModel Logical GLSL450
    (5 << 16) | 15, 5, 1, 0x6e69616d, 0,                       // OpEntryPoint GLCompute %1 "main"
    (6 << 16) | 16, 1, 17, 16, 16, 1,                          // OpExecutionMode %1 LocalSize 16 16 1
    (2 << 16) | 19, 2,                                         // %2 = OpTypeVoid
    (3 << 16) | 33, 3, 2,                                      // %3 = OpTypeFunction %2
    (5 << 16) | 54, 2, 1, 0, 3,                                // %1 = OpFunction %2 None %3
    (2 << 16) | 248, 4, (1 << 16) | 253, (1 << 16) | 56};      // OpLabel, OpReturn, OpFunctionEnd

std::string Bytes(const std::vector<uint32_t>& words, size_t cut = 0) {
  std::string bytes(words.size() * 4, '\0');
  std::memcpy(bytes.data(), words.data(), bytes.size());
  bytes.resize(bytes.size() - cut);
  return bytes;
}

std::vector<uint32_t> With(size_t index, uint32_t word) {
  std::vector<uint32_t> words = kComputeModule;
  words[index] = word;
  return words;
}

// The module with every word in the other byte order.
std::vector<uint32_t> Swapped() {
  std::vector<uint32_t> words = kComputeModule;
  for (uint32_t& word : words) word = __builtin_bswap32(word);
  return words;
}

TEST(SpirvModule, OnlyWholeParsableModulesPass) {
  test::ScratchDir dir;
  test::LogRecorder log;
  struct Case {
    const char* name;
    std::string bytes;
    bool module;
  };
  const Case cases[] = {
      {"compute", Bytes(kComputeModule), true},
      {"cut", Bytes(kComputeModule, 1), false},                               // not whole words
      {"trailing", Bytes(kComputeModule) + '\0', false},                      // a whole module and a byte
      {"header", Bytes({kSpirvMagic, 0x00010000, 0, 5}), false},              // shorter than a header
      {"swapped", Bytes(Swapped()), false},                                   // the other byte order
      {"magic", Bytes(With(0, 0x03022307)), false},                           // a swapped magic only
      {"garbage", Bytes(With(7, 0xffffffffu)), false},                        // an instruction longer than the file
      {"text", std::string(64, 'x'), false},
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile(std::string(c.name) + ".spv", c.bytes);
    std::vector<uint32_t> words;
    const int64_t size = ReadSpirvFile(path, &words);
    EXPECT_EQ(size, static_cast<int64_t>(c.bytes.size())) << c.name;
    std::string reason;
    EXPECT_EQ(CheckSpirvModule(words, size, &reason), c.module) << c.name;
    EXPECT_EQ(reason.empty(), c.module) << c.name << ": " << reason;
  }
  std::vector<uint32_t> words;
  EXPECT_EQ(ReadSpirvFile(dir.Path("missing.spv"), &words), 0);

  // Every file the build made for the quad passes is a module.
  for (const SpirvFile& file : GetSpirvFileTable()) {
    if (std::string(file.folder) != kSpirvPsQuadColor.folder) continue;
    const int64_t size = ReadSpirvFile(GetSpirvFilePath(file), &words);
    std::string reason;
    EXPECT_TRUE(size > 0 && CheckSpirvModule(words, size, &reason)) << file.name << ": " << reason;
  }
  EXPECT_EQ(GetSpirvEntryName(kSpirvPsQuadTextureColorModTexAlpha), "ColorModTexAlpha");
  EXPECT_EQ(GetSpirvEntryName(kSpirvPsQuadColor), "main");
}

TEST(SpirvModule, WorkgroupSizeOfAComputeModuleAndCleanFailures) {
  test::ScratchDir dir;
  uint32_t x = 0, y = 0, z = 0;
  ASSERT_TRUE(GetSpirvWorkgroupSize(dir.WriteFile("spirv_cs_fill.spv", Bytes(kComputeModule)), &x, &y, &z));
  EXPECT_EQ((std::vector<uint32_t>{x, y, z}), (std::vector<uint32_t>{16, 16, 1}));
  test::LogRecorder log;
  for (const std::string& path :
       {dir.Path("spirv_cs_missing.spv"), dir.WriteFile("spirv_cs_garbage.spv", Bytes(With(7, 0xffffffffu)))}) {
    x = y = z = 7;
    EXPECT_FALSE(GetSpirvWorkgroupSize(path, &x, &y, &z)) << path;
    EXPECT_EQ(x + y + z, 0u) << path;
  }
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_NE(log.lines()[1].text.find("spirv_cs_garbage.spv"), std::string::npos) << log.lines()[1].text;
}

// SPIRV-Cross is loaded with the first module reflected: without it (or with a library lacking its
// functions) a module is refused with a reason naming the library, and reflection fails cleanly.
TEST(SpirvModule, ReflectionFailsCleanlyWithoutTheLibrary) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("spirv_cs_fill.spv", Bytes(kComputeModule));
  struct Case {
    const char* replacement;
    const char* reason;
  };
  const Case cases[] = {{"libdravolith-no-such-library.so.0", "No such file"}, {"libm.so.6", "undefined symbol"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.replacement);
    platform::RedirectSharedLibrariesForTesting(c.replacement);
    std::string reason;
    EXPECT_FALSE(CheckSpirvModule(kComputeModule, static_cast<int64_t>(kComputeModule.size() * 4), &reason));
    EXPECT_NE(reason.find("libspirv-cross-c-shared.so"), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    test::LogRecorder log;
    uint32_t x = 7, y = 7, z = 7;
    EXPECT_FALSE(GetSpirvWorkgroupSize(path, &x, &y, &z));
    EXPECT_EQ(x + y + z, 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].text.find("libspirv-cross-c-shared.so"), std::string::npos) << log.lines()[0].text;
    platform::RedirectSharedLibrariesForTesting("");
  }
  uint32_t x = 0, y = 0, z = 0;
  ASSERT_TRUE(GetSpirvWorkgroupSize(path, &x, &y, &z));
  EXPECT_EQ((std::vector<uint32_t>{x, y, z}), (std::vector<uint32_t>{16, 16, 1}));
}

class VulkanPass : public test::VulkanTest {
 protected:
  explicit VulkanPass(bool synchronisation = false) : test::VulkanTest(synchronisation) {}
  // An 8 x 8 RGBA8 frame-buffer object made current on the device, with the viewport and scissor on the
  // whole of it and blending off; null when the object cannot be made.
  IOpenGLFrameBufferObject* OnObject(GpuDeviceVulkan* device) {
    colour_ = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 0);
    frame_buffer_ = device->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(8, 8, RGBA8_UNORM);
    if (frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return nullptr;
    frame_buffer_->Activate(false);
    GpuRSVulkan* states = device->GetRenderStatesVulkan();
    states->SetViewport(0, 0, 8, 8);
    states->SetScissor(0, 0, 8, 8);
    states->SetBlendEnable(false, 0);
    return frame_buffer_.Get();
  }

  // The object and its texture go before their device.
  void TearDown() override {
    frame_buffer_.Release();
    colour_.Release();
    test::VulkanTest::TearDown();
  }

  ObjectRef<IOpenGLTexture2D> colour_;
  ObjectRef<IOpenGLFrameBufferObject> frame_buffer_;
};

TEST_F(VulkanPass, AFileThatIsNotAModuleGivesTheFatalTextNamingIt) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  test::ScratchDir dir;
  test::LogRecorder log;
  const std::string missing = dir.Path("spirv_ps_missing.spv");
  const std::string garbage = dir.WriteFile("spirv_ps_garbage.spv", Bytes(With(0, 0x12345678)));
  for (const std::string& path : {missing, garbage}) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(device->LoadShaderModule(path), VK_NULL_HANDLE) << path;
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_EQ(text.rfind("Failed to load shader file " + path + ": ", 0), 0u) << text;
  }
  VkShaderModule module = device->LoadShaderModule(dir.WriteFile("spirv_cs_fill.spv", Bytes(kComputeModule)));
  EXPECT_NE(module, VK_NULL_HANDLE);
  vkDestroyShaderModule(device->GetDevice(), module, nullptr);
}

// Draws one quad with the colour pass and answers how many pipelines the pass built so far.
int32_t DrawAndCount(ShaderQuadColorVk& pass) {
  const Color white(1.0f, 1.0f, 1.0f, 1.0f);
  pass.DrawQuad(0, 0, 4, 4, white, white, white, white, false);
  return pass.GetPipelineBuildCount();
}

TEST_F(VulkanPass, EqualStatesShareAPipelineAndABlendToggleBuildsOneMore) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  IOpenGLFrameBufferObject* frame_buffer = OnObject(device);
  ASSERT_NE(frame_buffer, nullptr);
  const ObjectRef<IOpenGLTexture2D>& colour = colour_;
  GpuRSVulkan* states = device->GetRenderStatesVulkan();
  {
    ShaderQuadColorVk pass(nullptr);
    ASSERT_TRUE(pass.IsReady());
    EXPECT_EQ(DrawAndCount(pass), 1);
    EXPECT_EQ(DrawAndCount(pass), 1);
    const VkPipeline first = pass.GetCurrentPipeline().pipeline;
    states->SetBlendEnable(true, 0);
    EXPECT_EQ(DrawAndCount(pass), 2);
    EXPECT_NE(pass.GetCurrentPipeline().pipeline, first);
    states->SetBlendEnable(false, 0);
    EXPECT_EQ(DrawAndCount(pass), 2);
    EXPECT_EQ(pass.GetCurrentPipeline().pipeline, first);
    // The object's render pass made again for the same attachments is the same target.
    frame_buffer->Deactivate();
    frame_buffer->SetTextureAttachment(0, colour, 0);
    frame_buffer->Activate(false);
    EXPECT_EQ(DrawAndCount(pass), 2);
    EXPECT_EQ(pass.GetPipelineCache().size(), 2u);
    device->WaitIdle();
  }
  frame_buffer->Deactivate();
}

TEST_F(VulkanPass, TheWindowAndAFrameBufferObjectGetTheirOwnPipelines) {
  GpuDeviceVulkan* device = OnWindow(32, 32, "vulkan pass targets");
  ASSERT_NE(device, nullptr);
  GpuRSVulkan* states = device->GetRenderStatesVulkan();
  states->SetViewport(0, 0, 8, 8);
  states->SetScissor(0, 0, 8, 8);
  auto colour = device->CreateTexture2D(8, 8, 1, RGBA8_UNORM, kTextureRenderTarget, "test", 0);
  auto frame_buffer = device->CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(8, 8, RGBA8_UNORM);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, colour, 0), 1);
  {
    ShaderQuadColorVk pass(nullptr);
    ASSERT_TRUE(pass.IsReady());
    EXPECT_EQ(DrawAndCount(pass), 1);
    EXPECT_TRUE(pass.GetCurrentPipeline().window_target);
    frame_buffer->Activate(false);
    EXPECT_EQ(DrawAndCount(pass), 2);
    EXPECT_FALSE(pass.GetCurrentPipeline().window_target);
    frame_buffer->Deactivate();
    EXPECT_EQ(DrawAndCount(pass), 2);  // back on the window: its pipeline again
    EXPECT_TRUE(pass.GetCurrentPipeline().window_target);
    device->WaitIdle();
  }
  device->Present();
}

// With no engine the matrix is the identity, so positions are clip coordinates: (-1, -1) is the top-left
// corner of the target. Gradients along one axis interpolate linearly across both triangles of the quad.
TEST_F(VulkanPass, AColourQuadInterpolatesItsCornersAndPremultipliesOnRequest) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  IOpenGLFrameBufferObject* frame_buffer = OnObject(device);
  ASSERT_NE(frame_buffer, nullptr);
  const Color red(1.0f, 0.0f, 0.0f, 1.0f), blue(0.0f, 0.0f, 1.0f, 0.5f);
  struct Case {
    const char* name;
    Color c0, c1, c2, c3;  // top-left, bottom-left, bottom-right, top-right
    bool horizontal;       // red to blue from left to right, else from top to bottom
    bool premultiply;
  };
  const Case cases[] = {
      {"left to right", red, red, blue, blue, true, false},
      {"top to bottom", red, blue, blue, red, false, false},
      {"premultiplied", red, red, blue, blue, true, true},
  };
  ShaderQuadColorVk pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  for (const Case& c : cases) {
    pass.DrawQuad(-1, -1, 2, 2, c.c0, c.c1, c.c2, c.c3, c.premultiply);
    int32_t width = 0, height = 0, stride = 0;
    std::unique_ptr<uint8_t[]> pixels = colour_->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
    ASSERT_NE(pixels, nullptr) << c.name;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const float s = ((c.horizontal ? x : y) + 0.5f) / 8.0f;
        const float alpha = 1.0f - 0.5f * s;
        const float scale = c.premultiply ? alpha : 1.0f;
        const float expected[4] = {(1.0f - s) * scale, 0.0f, s * scale, alpha};
        for (int32_t channel = 0; channel < 4; ++channel) {
          ASSERT_NEAR(pixels[y * stride + x * 4 + channel], expected[channel] * 255.0f, 1.5f)
              << c.name << " at " << x << "," << y << " channel " << channel;
        }
      }
    }
  }
  device->WaitIdle();
  frame_buffer->Deactivate();
}


TEST(RenderArea, TheScissorIsClippedToTheTarget) {
  const struct {
    const char* name;
    GpuRect scissor;
    VkRect2D area;
  } cases[] = {
      {"inside", {1, 2, 3, 4}, {{1, 2}, {3, 4}}},
      {"the whole target", {0, 0, 8, 6}, {{0, 0}, {8, 6}}},
      {"past the right and bottom", {6, 4, 5, 5}, {{6, 4}, {2, 2}}},
      {"from above and left", {-2, -3, 5, 6}, {{0, 0}, {3, 3}}},
      {"wider than the target", {-4, 1, 20, 2}, {{0, 1}, {8, 2}}},
      {"entirely left", {-10, 0, 5, 6}, {}},
      {"entirely below", {0, 9, 4, 4}, {}},
      {"negative size", {2, 2, -3, 4}, {{2, 2}, {0, 4}}},
  };
  for (const auto& c : cases) {
    const VkRect2D area = ComputeRenderArea(c.scissor, 8, 6);
    EXPECT_EQ((std::vector<int64_t>{area.offset.x, area.offset.y, area.extent.width, area.extent.height}),
              (std::vector<int64_t>{c.area.offset.x, c.area.offset.y, c.area.extent.width, c.area.extent.height}))
        << c.name;
  }
}

// After the last frame slot comes the first again, once the draw that used it has completed (its render
// pass, still open, is submitted for that).
TEST_F(VulkanPass, TheSlotAfterTheLastIsTheFirstAgainOnceItsWorkCompleted) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(OnObject(device), nullptr);
  ShaderQuadColorVk pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  const Color white(1.0f, 1.0f, 1.0f, 1.0f);
  pass.DrawQuad(0, 0, 1, 1, white, white, white, white, false);
  EXPECT_EQ(pass.GetCurrentFrameSlot(), 0);
  const auto slots = static_cast<int32_t>(pass.GetFrameSlots().size());
  ASSERT_GE(slots, BasePassVk::kFrameSlotCount);
  for (int32_t i = 1; i < slots; ++i) EXPECT_EQ(pass.NextFrameSlot(), i);
  const uint64_t first = pass.GetFrameSlots()[0].handle;
  ASSERT_NE(first, kNoSubmissionVk);
  std::vector<VkFence> waited;
  {
    test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo& info) {
      if (call == VulkanCall::kWaitForFences) waited.push_back(info.fence);
      return VulkanHookAnswer{};
    });
    EXPECT_EQ(pass.NextFrameSlot(), 0);
  }
  // The first draw's work was submitted and waited for before its slot's set could be written again.
  CommandBuferManager* ring = device->GetCommandBufferManager();
  const int32_t fence = ring->GetSlotFence(static_cast<int32_t>(first >> 32));
  ASSERT_GE(fence, 0);
  EXPECT_EQ(waited, std::vector<VkFence>{ring->GetFence(fence)});
  device->WaitIdle();
  frame_buffer_->Deactivate();
}

// One line strip along the top row and down the right column (red), and three points (yellow).
TEST_F(VulkanPass, LineStripsAndPointListsDraw) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(OnObject(device), nullptr);
  device->Clear(Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
  ShaderQuadColorVk pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  // Pixel centres in clip coordinates (the identity matrix without an engine).
  auto at = [](float x, float y, float green) {
    return ShaderQuadColorVk::ColourVertex{(x + 0.5f) / 4.0f - 1.0f, (y + 0.5f) / 4.0f - 1.0f, 0, 1, 1, green, 0, 1};
  };
  const ShaderQuadColorVk::ColourVertex strip[3] = {at(0, 0, 0), at(7, 0, 0), at(7, 7, 0)};
  pass.Render(4, strip, 3, false);
  const ShaderQuadColorVk::ColourVertex points[3] = {at(1, 3, 1), at(2, 5, 1), at(4, 6, 1)};
  pass.Render(6, points, 3, false);
  int32_t width = 0, height = 0, stride = 0;
  std::unique_ptr<uint8_t[]> pixels = colour_->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      // The pixels at a segment's ends lie on its edge: rasterisers may take them or not.
      if ((y == 0 && (x == 0 || x >= 6)) || (x == 7 && y >= 6)) continue;
      const bool point = (x == 1 && y == 3) || (x == 2 && y == 5) || (x == 4 && y == 6);
      const bool line = y == 0 || x == 7;
      const uint8_t* p = &pixels[y * stride + x * 4];
      EXPECT_EQ(p[0], point || line ? 255 : 0) << x << "," << y;
      EXPECT_EQ(p[1], point ? 255 : 0) << x << "," << y;
    }
  }
  device->WaitIdle();
  frame_buffer_->Deactivate();
}

// Every draw stages its own vertices and colours through the rings; under synchronisation validation
// each copy must be ordered before the draw that reads it, and each pixel shows its own draw's colour.
class VulkanPassSynchronised : public VulkanPass {
 protected:
  VulkanPassSynchronised() : VulkanPass(true) {}
};

TEST_F(VulkanPassSynchronised, EachDrawReadsTheDataStagedForIt) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  ASSERT_NE(OnObject(device), nullptr);
  ShaderQuadColorVk pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  auto colour_of = [](int32_t x, int32_t y) { return Color(x / 7.0f, y / 7.0f, 0.5f, 1.0f); };
  for (int32_t round = 0; round < 2; ++round) {
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // Clip coordinates of pixel (x, y); the first round's colours are overdrawn by the second's.
        const Color c = round == 0 ? Color(1.0f, 0.0f, 1.0f, 1.0f) : colour_of(x, y);
        const ShaderQuadColorVk::ColourVertex quad[4] = {
            {x / 4.0f - 1.0f, (y + 1) / 4.0f - 1.0f, 0, 1, c.red, c.green, c.blue, c.alpha},
            {(x + 1) / 4.0f - 1.0f, (y + 1) / 4.0f - 1.0f, 0, 1, c.red, c.green, c.blue, c.alpha},
            {x / 4.0f - 1.0f, y / 4.0f - 1.0f, 0, 1, c.red, c.green, c.blue, c.alpha},
            {(x + 1) / 4.0f - 1.0f, y / 4.0f - 1.0f, 0, 1, c.red, c.green, c.blue, c.alpha}};
        pass.Render(1, quad, 4, false);
      }
    }
  }
  int32_t width = 0, height = 0, stride = 0;
  std::unique_ptr<uint8_t[]> pixels = colour_->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
  ASSERT_NE(pixels, nullptr);
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      const Color c = colour_of(x, y);
      EXPECT_NEAR(pixels[y * stride + x * 4 + 0], c.red * 255.0f, 1.0f) << x << "," << y;
      EXPECT_NEAR(pixels[y * stride + x * 4 + 1], c.green * 255.0f, 1.0f) << x << "," << y;
    }
  }
  device->WaitIdle();
  frame_buffer_->Deactivate();
}

// A compute pass that loads the modules it is given under their entry names.
class ComputePassForTest : public BaseComputeVk {
 public:
  using BaseComputeVk::BaseComputeVk;
  void ComputeUniformBufferSizes() override {}
  bool CreateDescriptorSets() override {
    return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}},
                               {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}});
  }
  bool LoadShaders() override { return true; }
  bool Add(const std::string& entry, const std::string& path) {
    VkShaderModule module = device_->LoadShaderModule(path);
    if (module == VK_NULL_HANDLE) return false;
    modules_[entry] = module;
    return true;
  }
};

TEST_F(VulkanPass, AComputePassKeepsItsFirstPipelineCurrent) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  test::ScratchDir dir;
  std::vector<uint32_t> fill = kComputeModule;
  fill[13] = 0x6c6c6966;  // the entry point "fill"
  ComputePassForTest pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  ASSERT_TRUE(pass.CreateDescriptorSets());
  ASSERT_TRUE(pass.Add("main", dir.WriteFile("spirv_cs_main.spv", Bytes(kComputeModule))));
  ASSERT_TRUE(pass.Add("fill", dir.WriteFile("spirv_cs_fill.spv", Bytes(fill))));
  EXPECT_TRUE(pass.CreatePipeline("main"));
  EXPECT_TRUE(pass.CreatePipeline("fill"));
  EXPECT_TRUE(pass.CreatePipeline("main"));  // made already
  EXPECT_EQ(pass.GetCurrentPipelineName(), "main");
  EXPECT_EQ(pass.GetPipelineCount(), 2u);
  test::LogRecorder log;
  EXPECT_FALSE(pass.CreatePipeline("missing"));
  EXPECT_EQ(log.lines().size(), 1u);
  pass.NextFrameSlot();
  EXPECT_NE(pass.Dispatch(1, 1, 1), kNoSubmissionVk);
  device->WaitIdle();
}

// A compute pass of two sets a slot and a push-constant block, as a measurement that reduces in several
// dispatches uses it.
class TwoSetComputePass : public ComputePassForTest {
 public:
  using ComputePassForTest::ComputePassForTest;
  using BaseComputeVk::SetPushConstantBytes;
  bool CreateDescriptorSets() override {
    return CreateFrameSlotSets({{0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}},
                               {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}}, 2);
  }
  // One dispatch with each of the slot's sets, in one command buffer; its handle.
  uint64_t RecordBoth(int32_t slot) {
    VkCommandBuffer command_buffer = BeginRecording("TwoSetComputePass");
    if (command_buffer == VK_NULL_HANDLE) return kNoSubmissionVk;
    const uint32_t constants[4] = {1, 2, 3, 4};
    for (int32_t set = 0; set < 2; ++set) {
      BindSlotSet(command_buffer, slot, set);
      PushConstants(command_buffer, constants);
      vkCmdDispatch(command_buffer, 1, 1, 1);
    }
    return QueueRecording(slot);
  }
};

// Each slot holds two sets of its own; a command buffer records a dispatch with each; going round the
// slots twice finds each free without waiting on a fence, and the slot keeps its last work's handle.
TEST_F(VulkanPass, AComputeSlotRecordsADispatchWithEachOfItsSets) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  test::ScratchDir dir;
  TwoSetComputePass pass(nullptr);
  ASSERT_TRUE(pass.IsReady());
  ASSERT_TRUE(pass.CreateDescriptorSets());
  pass.SetPushConstantBytes(16);
  ASSERT_TRUE(pass.Add("main", dir.WriteFile("spirv_cs_main.spv", Bytes(kComputeModule))));
  ASSERT_TRUE(pass.CreatePipeline("main"));
  const auto slots = static_cast<int32_t>(pass.GetFrameSlots().size());
  ASSERT_EQ(slots, BasePassVk::kFrameSlotCount);
  std::set<VkDescriptorSet> sets;
  for (const FrameSlotVk& slot : pass.GetFrameSlots()) {
    ASSERT_EQ(slot.sets.size(), 2u);
    EXPECT_EQ(slot.set, slot.sets[0]);
    sets.insert(slot.sets.begin(), slot.sets.end());
  }
  EXPECT_EQ(sets.size(), static_cast<size_t>(2 * slots));
  EXPECT_FALSE(sets.count(VK_NULL_HANDLE));

  // Waits made while a free slot is looked for (the ring's own, when it records, are not counted).
  int waits = 0;
  bool looking = false;
  test::ScopedVulkanHook hook([&](VulkanCall call, const VulkanCallInfo&) {
    if (looking && (call == VulkanCall::kWaitForFences || call == VulkanCall::kQueueWaitIdle)) ++waits;
    return VulkanHookAnswer{};
  });
  const auto next_free = [&] {
    looking = true;
    const int32_t slot = pass.NextFreeFrameSlot();
    looking = false;
    return slot;
  };
  for (int32_t i = 0; i < 2 * slots; ++i) {
    int32_t slot = next_free();
    if (slot < 0) {
      // Still running: the slot stays where it was until the work is done.
      EXPECT_EQ(pass.GetCurrentFrameSlot(), (i + slots - 1) % slots);
      device->WaitIdle();
      slot = next_free();
    }
    ASSERT_EQ(slot, i % slots);
    const uint64_t handle = pass.RecordBoth(slot);
    ASSERT_NE(handle, kNoSubmissionVk);
    EXPECT_EQ(pass.GetFrameSlots()[slot].handle, handle);
  }
  EXPECT_EQ(waits, 0);
  device->WaitIdle();
}

}  // namespace
}  // namespace qel
