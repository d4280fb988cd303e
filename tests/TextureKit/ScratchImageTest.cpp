// Scratch images: their layout of items, levels and slices, and the sizes they refuse.
#include <gtest/gtest.h>

#include "TextureKit/TextureProcessing.h"

namespace texkit {
namespace {

using F = DxgiFormat;

// Each case has one fault, and the status says which kind it is. For instance, 16 x 4 has five
// levels (16, 8, 4, 2, 1 wide), so six are refused as an invalid argument, while 2^20 x 2^20
// texels of 16 bytes make 2^44 bytes and are refused as too large.
TEST(ScratchImage, RefusesBadSizesFormatsAndChainsBeforeAllocating) {
  const struct {
    const char* what;
    TextureDescription d;
    Status status;
  } cases[] = {
      {"zero width", {0, 4, 1, 1, 1, false, {}, F::R8G8B8A8_UNORM}, Status::kInvalidArgument},
      {"zero array", {4, 4, 1, 0, 1, false, {}, F::R8G8B8A8_UNORM}, Status::kInvalidArgument},
      {"unknown id", {4, 4, 1, 1, 1, false, {}, DxgiFormat(200)}, Status::kUnsupported},
      {"gap id", {4, 4, 1, 1, 1, false, {}, DxgiFormat(120)}, Status::kUnsupported},
      {"palette id", {4, 4, 1, 1, 1, false, {}, F::P8}, Status::kUnsupported},
      {"bytes overflow", {1u << 20, 1u << 20, 1, 1, 1, false, {}, F::R32G32B32A32_FLOAT}, Status::kTooLarge},
      {"array beyond", {4, 4, 1, 4096, 1, false, {}, F::R8_UNORM}, Status::kTooLarge},
      {"width beyond", {uint64_t(1) << 40, 1, 1, 1, 1, false, {}, F::R8_UNORM}, Status::kTooLarge},
      {"mips beyond chain", {16, 4, 1, 1, 6, false, {}, F::R8_UNORM}, Status::kInvalidArgument},
      {"cube not of six", {4, 4, 1, 5, 1, true, {}, F::R8_UNORM}, Status::kInvalidArgument},
      {"planar odd width", {5, 4, 1, 1, 1, false, {}, F::NV12}, Status::kInvalidArgument},
      {"planar odd height", {4, 3, 1, 1, 1, false, {}, F::P010}, Status::kInvalidArgument},
      {"4:1:1 width", {6, 4, 1, 1, 1, false, {}, F::NV11}, Status::kInvalidArgument},
  };
  for (const auto& c : cases) {
    // A fresh image for each case makes the IsEmpty check below speak for this one refused call
    // and not for an earlier one.
    ScratchImage image;
    const Result r = image.Initialize(c.d);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_NE(r.GetCode(), 0u) << c.what;
    EXPECT_TRUE(image.IsEmpty()) << c.what;
  }
}

// Pixels lie item by item, and within an item level by level, each directly after the one before.
// The pointer and size checks below fail if padding is added or this order changes.
TEST(ScratchImage, LaysOutItemsLevelsAndSlicesWithoutGaps) {
  ScratchImage cube;
  // Zero levels asks for the whole chain: 8, 4, 2 and 1 texels wide. Six faces of four levels make
  // 24 images.
  ASSERT_TRUE(cube.InitializeCube(F::R8G8B8A8_UNORM, 8, 8, 1, 0).IsOk());
  EXPECT_EQ(cube.GetDescription().mip_levels, 4u);
  EXPECT_EQ(cube.GetImages().size(), 24u);
  EXPECT_EQ(cube.GetPixelsSize(), 6u * 4 * (64 + 16 + 4 + 1));
  EXPECT_EQ(cube.GetImage(1, 5, 0)->width, 4u);
  // Level 3 of face 0 is a single 4-byte texel, so face 1 begins 4 bytes after it.
  EXPECT_EQ(cube.GetImage(0, 1, 0)->pixels, cube.GetImage(3, 0, 0)->pixels + 4);
  EXPECT_EQ(cube.GetImage(0, 6, 0), nullptr);
  EXPECT_EQ(cube.GetImage(4, 0, 0), nullptr);

  ScratchImage volume;
  // The levels are 4 x 2 x 8, 2 x 1 x 4, 1 x 1 x 2 and 1 x 1 x 1. The slice count halves with the
  // level, so slice 4 of level 1 does not exist.
  ASSERT_TRUE(volume.Initialize3D(F::R16_FLOAT, 4, 2, 8, 0).IsOk());
  EXPECT_EQ(volume.GetDescription().mip_levels, 4u);  // the depth sets the chain
  EXPECT_EQ(volume.GetImages().size(), 8u + 4 + 2 + 1);
  EXPECT_EQ(volume.GetImage(1, 0, 3)->width, 2u);
  EXPECT_EQ(volume.GetImage(1, 0, 4), nullptr);
  // The last level is one 2-byte texel, and it must end exactly where the buffer ends.
  EXPECT_EQ(volume.GetImage(3, 0, 0)->pixels + 2, volume.GetPixels() + volume.GetPixelsSize());

  ScratchImage bc;
  ASSERT_TRUE(bc.Initialize2D(F::BC1_UNORM, 5, 3, 2, 0).IsOk());
  EXPECT_EQ(bc.GetImage(0, 0, 0)->row_pitch, 16u);   // two blocks across
  EXPECT_EQ(bc.GetImage(0, 0, 0)->slice_pitch, 16u);  // one block row
  // Level 2 is 1 x 1 texel but still takes one whole 8-byte block.
  EXPECT_EQ(bc.GetImage(2, 1, 0)->slice_pitch, 8u);

  // Overriding only relabels pixels already laid out, so the new format must need the same layout:
  // BC1 blocks have 8 bytes, BC3 blocks 16.
  ASSERT_TRUE(bc.OverrideFormat(F::BC1_UNORM_SRGB));
  EXPECT_EQ(bc.GetImage(1, 1, 0)->format, F::BC1_UNORM_SRGB);
  EXPECT_FALSE(bc.OverrideFormat(F::BC3_UNORM));  // another block size
}

// Partial units round up: three YUY2 texels take two 4-byte pairs, and 17 BC7 texels take five
// 16-byte blocks. A planar slice counts its chroma too: NV12 at 4 x 2 has 8 luma bytes and 4
// chroma bytes, P010 at 4 x 4 has 32 and 16.
TEST(ScratchImage, PitchesOfPackedPlanarAndLegacyRows) {
  const struct {
    DxgiFormat format;
    uint64_t width, height;
    uint32_t flags;
    uint64_t row, slice;
  } cases[] = {
      {F::R8G8B8A8_UNORM, 3, 2, kPitchDefault, 12, 24},
      {F::R8_UNORM, 3, 2, kPitchLegacyDword, 4, 8},
      {F::B5G6R5_UNORM, 3, 1, kPitchDefault, 6, 6},
      {F::YUY2, 3, 2, kPitchDefault, 8, 16},
      {F::Y216, 4, 1, kPitchDefault, 16, 16},
      {F::NV12, 4, 2, kPitchDefault, 4, 12},
      {F::P010, 4, 4, kPitchDefault, 8, 48},
      {F::NV11, 8, 2, kPitchDefault, 8, 32},
      {F::BC7_UNORM, 17, 1, kPitchLegacyDword, 80, 80},
  };
  for (const auto& c : cases) {
    uint64_t row = 0, slice = 0;
    ASSERT_TRUE(ComputePitch(c.format, c.width, c.height, &row, &slice, c.flags).IsOk()) << FormatName(c.format);
    EXPECT_EQ(row, c.row) << FormatName(c.format);
    EXPECT_EQ(slice, c.slice) << FormatName(c.format);
  }
  // The longer side sets the count: 255, 127, 63, 31, 15, 7, 3, 1. A zero side has no levels at
  // all.
  EXPECT_EQ(CountMipLevels(255, 17), 8u);
  EXPECT_EQ(CountMipLevels(1, 1, 1), 1u);
  EXPECT_EQ(CountMipLevels(4, 0), 0u);
}

// Names match without regard to case but only as a whole, so a trailing underscore or letter is
// refused. A format that is not typeless passes through the typeless helpers unchanged.
TEST(ScratchImage, NamesTypelessFormsAndFilters) {
  EXPECT_EQ(FormatFromName("bc7_unorm"), F::BC7_UNORM);
  EXPECT_EQ(FormatFromName("420_OPAQUE"), F::OPAQUE_420);
  EXPECT_EQ(FormatFromName("BC7_UNORM_"), F::UNKNOWN);
  EXPECT_EQ(MakeTypelessUnorm(F::R8G8B8A8_TYPELESS), F::R8G8B8A8_UNORM);
  EXPECT_EQ(MakeTypelessUnorm(F::R32_TYPELESS), F::UNKNOWN);  // no UNORM form
  EXPECT_EQ(MakeTypelessFloat(F::R32_TYPELESS), F::R32_FLOAT);
  EXPECT_EQ(MakeTypelessFloat(F::R8_TYPELESS), F::UNKNOWN);
  EXPECT_EQ(MakeTypelessFloat(F::R8_UNORM), F::R8_UNORM);
  uint32_t flags = 0;
  ASSERT_TRUE(FilterFromName("fant_dither_diffusion", &flags));
  EXPECT_EQ(flags, uint32_t(kFilterBox | kFilterDitherDiffusion));
  ASSERT_TRUE(FilterFromName("TRIANGLE_DITHER", &flags));
  EXPECT_EQ(flags, uint32_t(kFilterTriangle | kFilterDither));
  EXPECT_FALSE(FilterFromName("BOXY", &flags));
  for (DxgiFormat f : ReadOnlyFormats()) EXPECT_TRUE(IsKnownFormat(f)) << int(f);
}

}  // namespace
}  // namespace texkit
