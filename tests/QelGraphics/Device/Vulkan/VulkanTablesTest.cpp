// The Vulkan back end's tables: the pixel-format column, result names, blend factors and operations,
// the render-state block's viewport, pipeline-description equality and copies, sampler modes and the
// barrier scopes of each layout. None needs a device.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/Vulkan/GpuRSVulkan.h"
#include "QelGraphics/Device/Vulkan/PipelineDescVk.h"
#include "QelGraphics/Device/Vulkan/VulkanBarriers.h"
#include "QelGraphics/Device/Vulkan/VulkanCalls.h"
#include "QelGraphics/Device/Vulkan/VulkanFormats.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "support/LogRecorder.h"

namespace qel {
namespace {

// The Vulkan column as the design lists it, id by id.
std::map<int, int> ExpectedVulkanColumn() {
  // The first number is a row id of the pixel-format table, the second the value its native_format
  // must hold after the fill. An id left out, such as 27 or 39, means the fill must not touch that
  // row, which differs from an id listed with 0, such as 151: that row is written, and with 0.
  std::map<int, int> column = {
      {0, 0},     {1, 109},  {2, 109},   {3, 107},   {4, 108},  {5, 106},  {6, 106},  {7, 104},  {8, 105},  {9, 97},
      {10, 97},   {11, 91},  {12, 95},   {13, 92},   {14, 96},  {15, 103}, {16, 103}, {17, 101}, {18, 102}, {19, 101},
      {20, 101},  {21, 103}, {22, 101},  {23, 64},   {24, 64},  {25, 68},  {26, 122}, {28, 37},  {29, 43},  {30, 41},
      {31, 38},   {32, 42},  {33, 77},   {34, 83},   {35, 77},  {36, 81},  {37, 78},  {38, 82},  {40, 126}, {41, 100},
      {42, 98},   {45, 129}, {49, 16},   {51, 17},   {52, 21},  {54, 76},  {56, 70},  {57, 74},  {58, 71},  {59, 75},
      {61, 9},    {62, 13},  {63, 10},   {64, 14},   {65, 9},   {67, 123}, {71, 131}, {72, 132}, {74, 135}, {75, 136},
      {77, 137},  {78, 138}, {80, 139},  {81, 140},  {83, 141}, {84, 142}, {85, 4},   {86, 6},   {87, 44},  {90, 44},
      {92, 44},   {91, 50},  {93, 50},   {95, 143},  {96, 144}, {98, 145}, {99, 146}, {115, 3},  {116, 9},  {117, 9},
      {118, 9},   {130, 9},  {119, 70},  {131, 70},  {120, 37}, {121, 37}, {122, 37}, {123, 37}, {124, 4},  {125, 4},
      {126, 16},  {127, 16}, {129, 16},  {128, 1},   {132, 90}, {133, 58}, {134, 58}, {135, 64}, {136, 22}, {137, 84},
      {138, 85},  {163, 85}, {149, 145}, {150, 146}, {151, 0},  {152, 0},  {153, 0},  {154, 0},  {155, 0},  {156, 0},
      {161, 147}, {162, 21}, {165, 21},  {164, 38},  {166, 82},
  };
  // These ten ids are not in the list above, so the loop adds entries rather than replacing any.
  // The offset is constant: id 139 gives 147 and id 148 gives 156.
  for (int id = 139; id <= 148; ++id) column[id] = id + 8;
  return column;
}

// The test overwrites the global table, fills it and compares every row with the list. Its checks
// are all EXPECT, which carry on after a failure, so the restore at the end is reached. An ASSERT
// in between could return early and leave the altered table to later tests.
TEST(VulkanTables, FillNativeFormatsWritesTheListedRowsAndKeepsTheOthers) {
  const auto saved = g_pixel_formats;
  // Three different negative marks, none of which occurs in the expected column, show for each
  // field whether the fill wrote it or left it alone.
  for (PixelFormatInfo& row : g_pixel_formats) {
    row.native_format = -5;
    row.gl_format = -6;
    row.gl_type = -7;
  }
  FillNativeFormatsVulkan();
  const std::map<int, int> expected = ExpectedVulkanColumn();
  for (int id = 0; id < kPixelFormatRowCount; ++id) {
    SCOPED_TRACE(id);
    const PixelFormatInfo& row = GetPixelFormatInfo(id);
    auto listed = expected.find(id);
    // For an id missing from the list the marks must survive, so the fill may not clear or default
    // such rows.
    if (listed == expected.end()) {
      EXPECT_EQ(row.native_format, -5);
      EXPECT_EQ(row.gl_format, -6);
      continue;
    }
    EXPECT_EQ(row.native_format, listed->second);
    // A listed row normally has its two OpenGL fields cleared as its Vulkan format is written, but
    // row 0 and rows 149 to 156 keep them. Row 1 ends as 109, 0, 0, while row 149 ends as 145, -6,
    // -7.
    const bool keeps_opengl = id == 0 || (id >= 149 && id <= 156);
    EXPECT_EQ(row.gl_format, keeps_opengl ? -6 : 0);
    EXPECT_EQ(row.gl_type, keeps_opengl ? -7 : 0);
  }
  // The table is shared by the whole process, so the rows as they were before the marks have to go
  // back.
  g_pixel_formats = saved;
}

// How a format that the device cannot sample as it is gets stored.
TEST(VulkanTables, StorageFallsBackToDecodedOrWidenedTexels) {
  // One format and the storage expected for it. sample_bc is what the simulated device answers for
  // block-compressed BC formats; stored is the pixel format that describes the texels once they
  // have been converted.
  struct Case {
    PixelFormatId id;
    bool sample_bc;
    VulkanUploadKind kind;
    VkFormat format;
    PixelFormatId stored;
  };
  // Decoding keeps the character of the source: an sRGB format stays sRGB, BC6H stays floating
  // point and BC5_SNORM stays signed with two channels. The ETC2 and EAC rows are decoded even
  // with sample_bc true, because that flag speaks for the BC formats alone. A format with no
  // usable storage gives kUnsupported with VK_FORMAT_UNDEFINED and UNKNOWN.
  const Case cases[] = {
      {BC7_UNORM, true, VulkanUploadKind::kAsIs, VK_FORMAT_BC7_UNORM_BLOCK, BC7_UNORM},
      {BC7_UNORM, false, VulkanUploadKind::kDecode, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      {BC7_UNORM_SRGB, false, VulkanUploadKind::kDecode, VK_FORMAT_R8G8B8A8_SRGB, RGBA8_UNORM_SRGB},
      {BC6H_SF16, false, VulkanUploadKind::kDecode, VK_FORMAT_R16G16B16A16_SFLOAT, RGBA16_FLOAT},
      {BC5_SNORM, false, VulkanUploadKind::kDecode, VK_FORMAT_R8G8_SNORM, RG8_SNORM},
      {RGB8_ETC2, true, VulkanUploadKind::kDecode, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      {SIGNED_RG11_EAC, true, VulkanUploadKind::kDecode, VK_FORMAT_R16G16_SNORM, RG16_SNORM},
      {COMPRESSED_RGBA_S3TC_DXT5_ANGLE, true, VulkanUploadKind::kDecode, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      // The RGB8 rows list a two-channel format: its texel is not the row's, so the texels are widened.
      {RGB8_UNORM, true, VulkanUploadKind::kWiden, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      {BGR8_UNORM, true, VulkanUploadKind::kWiden, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      {RGBA8_UNORM, true, VulkanUploadKind::kAsIs, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM},
      {Q16W16V16U16, true, VulkanUploadKind::kUnsupported, VK_FORMAT_UNDEFINED, UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The callback receives its context as a plain void pointer, and the address of a member of
    // the const case would not convert to that, hence the local copy.
    bool sample_bc = c.sample_bc;
    const VulkanStorage storage = ChooseVulkanStorage(
        c.id,
        [](VkFormat format, void* bc) {
          // Both tests rely on the numeric order of VkFormat, where the BC formats form one
          // unbroken run and the ETC2 and EAC formats another directly after it.
          const bool block = format >= VK_FORMAT_BC1_RGB_UNORM_BLOCK && format <= VK_FORMAT_BC7_SRGB_BLOCK;
          const bool etc = format >= VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK && format <= VK_FORMAT_EAC_R11G11_SNORM_BLOCK;
          // ETC is always refused, BC follows the flag and everything else is accepted. For
          // BC7_UNORM with the flag false the answer is no, so the case expects decoding to RGBA8;
          // with the flag true the same format is stored as it is.
          return etc ? false : block ? *static_cast<bool*>(bc) : true;
        },
        &sample_bc);
    EXPECT_EQ(storage.kind, c.kind);
    EXPECT_EQ(storage.format, c.format);
    EXPECT_EQ(storage.stored_id, c.stored);
  }
  // Widening: BGR bytes become RGBA with opaque alpha.
  const uint8_t bgr[6] = {1, 2, 3, 4, 5, 6};
  uint8_t rgba[8] = {};
  VulkanStorage widen{VulkanUploadKind::kWiden, VK_FORMAT_R8G8B8A8_UNORM, RGBA8_UNORM};
  // Two texels in one row take 6 source bytes and 8 destination bytes. The first texel 1, 2, 3 is
  // blue, green, red and so becomes 3, 2, 1, 255.
  ASSERT_TRUE(ConvertVulkanTexels(BGR8_UNORM, widen, bgr, sizeof(bgr), 2, 1, rgba));
  EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 8), (std::vector<uint8_t>{3, 2, 1, 255, 6, 5, 4, 255}));
  // The source size is checked against the dimensions: 2 x 1 texels of 3 bytes need 6, so 5 bytes
  // are refused.
  EXPECT_FALSE(ConvertVulkanTexels(BGR8_UNORM, widen, bgr, 5, 2, 1, rgba));
}

TEST(VulkanTables, ResultNames) {
  // The last three entries have no name of their own. Zero is VK_SUCCESS and still reads as
  // UNKNOWN_ERROR, so the text means something only for a result already known not to be success.
  const std::map<int64_t, const char*> names = {
      {1, "NOT_READY"},
      {2, "TIMEOUT"},
      {3, "EVENT_SET"},
      {4, "EVENT_RESET"},
      {5, "INCOMPLETE"},
      {1000001003, "SUBOPTIMAL_KHR"},
      {-1, "ERROR_OUT_OF_HOST_MEMORY"},
      {-2, "ERROR_OUT_OF_DEVICE_MEMORY"},
      {-3, "ERROR_INITIALIZATION_FAILED"},
      {-4, "ERROR_DEVICE_LOST"},
      {-5, "ERROR_MEMORY_MAP_FAILED"},
      {-6, "ERROR_LAYER_NOT_PRESENT"},
      {-7, "ERROR_EXTENSION_NOT_PRESENT"},
      {-8, "ERROR_FEATURE_NOT_PRESENT"},
      {-9, "ERROR_INCOMPATIBLE_DRIVER"},
      {-10, "ERROR_TOO_MANY_OBJECTS"},
      {-11, "ERROR_FORMAT_NOT_SUPPORTED"},
      {-1000000000, "ERROR_SURFACE_LOST_KHR"},
      {-1000000001, "ERROR_NATIVE_WINDOW_IN_USE_KHR"},
      {-1000001004, "ERROR_OUT_OF_DATE_KHR"},
      {-1000003001, "ERROR_INCOMPATIBLE_DISPLAY_KHR"},
      {-1000011001, "ERROR_VALIDATION_FAILED_EXT"},
      {-1000012000, "ERROR_INVALID_SHADER_NV"},
      {0, "UNKNOWN_ERROR"},
      {6, "UNKNOWN_ERROR"},
      {-12, "UNKNOWN_ERROR"},
  };
  for (const auto& [value, name] : names) {
    EXPECT_STREQ(GetVkResultName(static_cast<VkResult>(value)), name) << value;
  }
}

// The setters write into the pipeline template held by the state block, and GetTavalBlendFactor
// translates attachment 0 back into the toolkit's numbers. The steps build on each other: later
// checks see what earlier setters left in the template.
TEST(VulkanTables, BlendStatesEditTheTemplate) {
  GpuRSVulkan states(nullptr);
  int enable = -1, source = -1, destination = -1;
  states.GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ((std::vector<int>{enable, source, destination}), (std::vector<int>{0, 1, 0}));

  // A single pair of factors goes to both the colour and the alpha side. Toolkit factor 4 is
  // source alpha and 5 is one minus source alpha, and the same two numbers are read back below.
  states.SetAlphaBlend(true, 4, 5, 0, false);
  const VkPipelineColorBlendAttachmentState& a = states.GetTemplate().attachments[0];
  EXPECT_EQ(a.blendEnable, VK_TRUE);
  EXPECT_EQ(a.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(a.dstColorBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
  EXPECT_EQ(a.srcAlphaBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
  EXPECT_EQ(a.dstAlphaBlendFactor, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA);
  states.GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ((std::vector<int>{enable, source, destination}), (std::vector<int>{1, 4, 5}));

  // Every toolkit factor comes back as itself; the other attachments are untouched.
  for (int factor = 0; factor < kBlendFactorCount; ++factor) {
    // Source and destination run in opposite directions, for example 3 with 13, so a mix-up of the
    // two sides shows. The alpha factors stay at 0 and 1, which proves that the values read back
    // are the colour ones. The partner 16 - factor is not negative only while kBlendFactorCount is
    // at most 17.
    states.SetSeparateAlphaBlend(true, factor, 16 - factor, 0, 1, 0);
    states.GetTavalBlendFactor(&enable, &source, &destination);
    EXPECT_EQ(source, factor);
    EXPECT_EQ(destination, 16 - factor);
  }
  EXPECT_EQ(states.GetTemplate().attachments[1].blendEnable, VK_FALSE);
  states.SetSeparateAlphaBlend(true, 2, 3, 4, 5, 9);  // no attachment 9: nothing changes
  // The second argument picks the attachment, here 3, and the one operation is written to its
  // colour and alpha sides alike.
  states.SetBlendOp(2, 3);
  EXPECT_EQ(states.GetTemplate().attachments[3].colorBlendOp, VK_BLEND_OP_REVERSE_SUBTRACT);
  EXPECT_EQ(states.GetTemplate().attachments[3].alphaBlendOp, VK_BLEND_OP_REVERSE_SUBTRACT);
  // Here colour and alpha have separate operations: 1 becomes a subtraction for colour, while the
  // alpha operation given as 7 leaves VK_BLEND_OP_ADD in place.
  states.SetSeparateBlendOp(1, 7, 0);
  EXPECT_EQ(states.GetTemplate().attachments[0].colorBlendOp, VK_BLEND_OP_SUBTRACT);
  EXPECT_EQ(states.GetTemplate().attachments[0].alphaBlendOp, VK_BLEND_OP_ADD);

  // A factor outside the table reads as zero, with one line for each side.
  test::LogRecorder log;
  // The value is put straight into the template, since it is no toolkit factor a setter could be
  // given. Only the source side is bad; the destination still holds the valid factor from the
  // loop, so exactly one line is expected.
  states.GetTemplate().attachments[0].srcColorBlendFactor = static_cast<VkBlendFactor>(99);
  states.GetTavalBlendFactor(&enable, &source, &destination);
  EXPECT_EQ(source, 0);
  EXPECT_EQ(log.Count("[GpuRSVulkan::GetTavalBlendFactor] Invalid value."), 1);
}

// Negative sizes are treated differently in the two structures. The viewport's width is a float,
// so the template keeps -5 and only the read-back is clamped to 0. The scissor's extent is
// unsigned, where -4 would turn into a huge size, so it is already 0 in the template.
TEST(VulkanTables, ViewportAndScissorReadBackClamped) {
  GpuRSVulkan states(nullptr);
  states.SetViewport(10, 20, -5, 30);
  EXPECT_EQ(states.GetViewport(), (GpuRect{10, 20, 0, 30}));
  EXPECT_FLOAT_EQ(states.GetTemplate().viewports[0].width, -5.0f);
  states.SetScissor(1, 2, 3, -4);
  EXPECT_EQ(states.GetScissor(), (GpuRect{1, 2, 3, 0}));
  EXPECT_EQ(states.GetTemplate().scissors[0].extent.width, 3u);
  EXPECT_EQ(states.GetTemplate().scissors[0].extent.height, 0u);
}

// Each row changes one thing in a default description and says whether the result still counts as
// equal. This decides which draws can share a pipeline: a field wrongly ignored would reuse a
// pipeline built for other state, and a field wrongly compared would build needless ones.
TEST(VulkanTables, PipelineDescriptionsCompareTheFieldsThatMakeAPipeline) {
  struct Mutation {
    const char* name;
    void (*apply)(PipelineDescVk&);
    bool equal;
  };
  // The first four rows are the differences that equality ignores. A row expecting inequality has
  // to set something other than the default value, or both descriptions stay equal and the row
  // fails.
  const Mutation mutations[] = {
      {"viewport values", [](PipelineDescVk& d) { d.viewports[0].width = 640.0f; }, true},
      {"scissor values", [](PipelineDescVk& d) { d.scissors[0].extent.width = 99; }, true},
      {"attachment 1", [](PipelineDescVk& d) { d.attachments[1].blendEnable = VK_TRUE; }, true},
      {"sample mask words", [](PipelineDescVk& d) { d.sample_mask = {0x5}; }, true},
      {"blend enable", [](PipelineDescVk& d) { d.attachments[0].blendEnable = VK_TRUE; }, false},
      {"alpha operation", [](PipelineDescVk& d) { d.attachments[0].alphaBlendOp = VK_BLEND_OP_MAX; }, false},
      {"write mask", [](PipelineDescVk& d) { d.attachments[0].colorWriteMask = 0x7; }, false},
      {"blend constant", [](PipelineDescVk& d) { d.colour_blend.blendConstants[3] = 0.5f; }, false},
      {"cull mode", [](PipelineDescVk& d) { d.rasterization.cullMode = VK_CULL_MODE_BACK_BIT; }, false},
      {"line width", [](PipelineDescVk& d) { d.rasterization.lineWidth = 2.0f; }, false},
      {"depth compare", [](PipelineDescVk& d) { d.depth_stencil.depthCompareOp = VK_COMPARE_OP_LESS; }, false},
      {"back stencil reference", [](PipelineDescVk& d) { d.depth_stencil.back.reference = 1; }, false},
      {"depth bounds", [](PipelineDescVk& d) { d.depth_stencil.maxDepthBounds = 1.0f; }, false},
      {"samples", [](PipelineDescVk& d) { d.multisample.rasterizationSamples = VK_SAMPLE_COUNT_4_BIT; }, false},
      {"dynamic state", [](PipelineDescVk& d) { d.dynamic_states[1] = VK_DYNAMIC_STATE_LINE_WIDTH; }, false},
      {"topology", [](PipelineDescVk& d) { d.input_assembly.topology = VK_PRIMITIVE_TOPOLOGY_LINE_LIST; }, false},
      {"vertex entry", [](PipelineDescVk& d) { d.vertex_entry = "VSMain"; }, false},
      {"pixel entry", [](PipelineDescVk& d) { d.pixel_entry = "PSMain"; }, false},
      {"a pixel constant", [](PipelineDescVk& d) { d.pixel_constants = {1}; }, false},
      {"a pixel constant's value", [](PipelineDescVk& d) { d.pixel_constants = {0, 1}; }, false},
  };
  const PipelineDescVk base;
  for (const Mutation& m : mutations) {
    // A fresh copy for each row keeps the changes from adding up, so a failure points to the one
    // field named.
    PipelineDescVk changed = base;
    m.apply(changed);
    // The two calls run in opposite directions, base against changed and then changed against
    // base, so the comparison is also shown to be symmetric and Differs to be the negation of
    // Equals.
    EXPECT_EQ(base.Equals(changed), m.equal) << m.name;
    EXPECT_EQ(changed.Differs(base), !m.equal) << m.name;
  }
}

// A description holds Vulkan structures that point into its own arrays. A member-by-member copy
// would leave those pointers aimed at the source, where they would follow its changes and dangle
// once it is gone, so copying must aim them at the new object's arrays.
TEST(VulkanTables, PipelineDescriptionCopiesAreDeep) {
  PipelineDescVk source;
  const uint32_t mask[2] = {0xFFFFFFFFu, 0x0000FFFFu};
  source.multisample.rasterizationSamples = VK_SAMPLE_COUNT_64_BIT;
  // The source only points at a local array here. The copy has to take the words into its own
  // sample_mask and then point at that.
  source.multisample.pSampleMask = mask;
  source.pixel_entry = "main";
  source.pixel_constants = {1, 0, 1};
  PipelineDescVk copy(source);
  // Vulkan packs 32 samples into a mask word, so 64 samples need two words.
  EXPECT_EQ(copy.sample_mask, (std::vector<uint32_t>{0xFFFFFFFFu, 0x0000FFFFu}));
  EXPECT_EQ(copy.multisample.pSampleMask, copy.sample_mask.data());
  // No pointer of the copy leads into its source.
  EXPECT_EQ(copy.colour_blend.pAttachments, copy.attachments.data());
  EXPECT_EQ(copy.viewport_state.pViewports, copy.viewports.data());
  EXPECT_EQ(copy.viewport_state.pScissors, copy.scissors.data());
  EXPECT_EQ(copy.dynamic_state.pDynamicStates, copy.dynamic_states.data());
  EXPECT_NE(copy.colour_blend.pAttachments, source.colour_blend.pAttachments);
  EXPECT_TRUE(copy.Equals(source));

  // Assignment has to separate the objects just as construction does: changes made to copy
  // afterwards must not show in assigned.
  PipelineDescVk assigned;
  assigned = copy;
  copy.attachments[0].blendEnable = VK_TRUE;
  copy.viewports[0].x = 3.0f;
  EXPECT_EQ(assigned.attachments[0].blendEnable, VK_FALSE);
  EXPECT_EQ(assigned.viewports[0].x, 0.0f);
  EXPECT_EQ(assigned.sample_mask.size(), 2u);

  // The array still has two words, but 8 samples fit in one, so the number of words copied comes
  // from the sample count. Reading by any other measure could run past a shorter array.
  PipelineDescVk fewer;
  fewer.multisample.rasterizationSamples = VK_SAMPLE_COUNT_8_BIT;
  fewer.multisample.pSampleMask = mask;
  EXPECT_EQ(PipelineDescVk(fewer).sample_mask.size(), 1u);
}

TEST(VulkanTables, SamplerDescriptionsBecomeVulkanModes) {
  // The inputs are the toolkit's filter and wrap numbers, and mirror_clamp says whether the device
  // offers the mirror-clamp-to-edge mode. The expected fell_back tells the caller that this mode
  // was wanted and had to be replaced.
  struct Case {
    int32_t min_filter, mag_filter, wrap;
    bool mirror_clamp;
    VkFilter min, mag;
    VkSamplerMipmapMode mip;
    VkSamplerAddressMode address;
    bool fell_back;
  };
  // The minifying filter number sets both the filter and the mipmap mode: 4 is nearest within a
  // level but linear between levels. In the row 5, 1, 4, false the missing mirror clamp becomes a
  // mirrored repeat and is reported. Numbers outside the tables, such as magnifying filter 5 or
  // wrap 9, become nearest or repeat without being reported.
  const Case cases[] = {
      {0, 0, 0, true, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
       VK_SAMPLER_ADDRESS_MODE_REPEAT, false},
      {1, 1, 1, true, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST,
       VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, false},
      {2, 5, 2, true, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, false},
      {3, 1, 3, true, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST,
       VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER, false},
      {4, 0, 4, true, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_LINEAR,
       VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE, false},
      {5, 1, 4, false, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR,
       VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, true},
      {9, 9, 9, true, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST,
       VK_SAMPLER_ADDRESS_MODE_REPEAT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.min_filter);
    SamplerDescription description;
    description.min_filter = c.min_filter;
    description.mag_filter = c.mag_filter;
    description.wrap_s = description.wrap_t = description.wrap_r = c.wrap;
    description.lod_bias = 0.5f;
    bool fell_back = false;
    const VkSamplerCreateInfo info = BuildVkSamplerInfo(description, c.mirror_clamp, &fell_back);
    EXPECT_EQ(info.minFilter, c.min);
    EXPECT_EQ(info.magFilter, c.mag);
    EXPECT_EQ(info.mipmapMode, c.mip);
    EXPECT_EQ(info.addressModeU, c.address);
    EXPECT_EQ(info.addressModeW, c.address);
    EXPECT_EQ(fell_back, c.fell_back);
    EXPECT_EQ(info.anisotropyEnable, VK_FALSE);
    EXPECT_EQ(info.compareEnable, VK_FALSE);
    EXPECT_EQ(info.borderColor, VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK);
    EXPECT_FLOAT_EQ(info.mipLodBias, 0.5f);
    // The level limits were not set in this description, so these are its defaults passed through;
    // so are the disabled anisotropy and comparison above.
    EXPECT_FLOAT_EQ(info.minLod, -1000.0f);
    EXPECT_FLOAT_EQ(info.maxLod, 1000.0f);
  }
  // Vulkan requires maxLod to be no less than minLod, so with a minimum of 4 and a maximum of 1
  // the maximum is raised to 4. The null pointer shows that a caller may decline the fallback
  // report.
  SamplerDescription backwards;
  backwards.min_lod = 4.0f;
  backwards.max_lod = 1.0f;
  EXPECT_FLOAT_EQ(BuildVkSamplerInfo(backwards, true, nullptr).maxLod, 4.0f);
}

// A barrier waits for what the image's previous use did, not for a shader read it never had.
TEST(VulkanTables, BarrierScopesFollowThePreviousUse) {
  // as_source picks the half of the barrier: true asks what earlier work to wait for when leaving
  // the layout, false asks what later work must wait when entering it.
  struct Case {
    VkImageLayout layout;
    bool as_source;
    VkPipelineStageFlags stages;
    VkAccessFlags access;
  };
  // The present layout is the one listed in both directions, and its stages differ: leaving it
  // waits on all commands, entering it blocks only the bottom of the pipe. Neither needs an access
  // mask, as presentation makes the image visible by itself. Depth names both fragment-test stages
  // because depth may be read or written in either.
  const Case cases[] = {
      {VK_IMAGE_LAYOUT_UNDEFINED, true, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0},
      {VK_IMAGE_LAYOUT_GENERAL, true, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT},
      {VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
       VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT},
      {VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true,
       VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
       VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT},
      {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, true, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0},
      {VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, false, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0},
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false,
       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT},
      {VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    const VulkanLayoutScope scope = GetVulkanLayoutScope(c.layout, c.as_source);
    EXPECT_EQ(scope.stages, c.stages);
    EXPECT_EQ(scope.access, c.access);
  }
}

}  // namespace
}  // namespace qel
