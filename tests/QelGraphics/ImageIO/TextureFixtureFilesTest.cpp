// The texture files the canvas and end-to-end tests make read back as the kind, size, format and colours
// they were made with: a fixture that silently read as something else would let those tests pass on the
// wrong picture.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "TextureKit/BlockDecode.h"
#include "support/ScratchDir.h"
#include "support/TextureFixtures.h"

namespace qel {
namespace {

using test::FixtureColour;
using test::FixtureTexel;

// Rows start a pitch apart, which need not equal width times four, so y scales the pitch; the cast
// keeps that product in 64 bits. The x step and the four bytes read hold only for four-byte texels
// stored in r, g, b, a order.
FixtureTexel TexelOf(const ImageSurface& surface, int x, int y) {
  const uint8_t* p = surface.GetData() + static_cast<int64_t>(y) * surface.GetPitch() + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Serves as a set key as well as failure text. The commas keep 1,23 and 12,3 from becoming the
// same string.
std::string Describe(const FixtureTexel& t) {
  return std::to_string(t.r) + "," + std::to_string(t.g) + "," + std::to_string(t.b) + "," + std::to_string(t.a);
}

class TextureFixtureFiles : public ::testing::Test {
 protected:
  // Goes through a real file so that the path-based loader is what gets tested. A failed write is
  // recorded with EXPECT because ASSERT cannot be used in a function that returns a value; callers
  // check the result for null themselves.
  std::unique_ptr<ImageInterface> Load(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = scratch_.Path(name);
    EXPECT_TRUE(test::WriteFixtureFile(path, bytes));
    return LoadBitmapFromFile(path, 0);
  }

  test::ScratchDir scratch_;
};

TEST_F(TextureFixtureFiles, ColoursAreDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const FixtureTexel c = FixtureColour(i);
    EXPECT_EQ(c.a, 255);
    EXPECT_TRUE(seen.insert(Describe(c)).second) << i;
    // Looking only at smaller indices visits each pair once.
    for (int j = 0; j < i; ++j) {
      const FixtureTexel d = FixtureColour(j);
      // One channel has to differ by 64 or more: (0,0,0) against (64,0,0) would pass, while
      // (0,0,0) against (63,63,63) would not.
      EXPECT_GE(std::max({std::abs(c.r - d.r), std::abs(c.g - d.g), std::abs(c.b - d.b)}), 64) << i << " " << j;
    }
  }
  // The palette repeats after 64 entries, so a file with more surfaces than that would show some
  // colour twice. The largest file below, volume-mips.dds, has 16 + 8 + 4 = 28.
  EXPECT_EQ(FixtureColour(64), FixtureColour(0));
}

// Every element at every level holds its own colour in every texel.
TEST_F(TextureFixtureFiles, LayeredFilesReadAsMade) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t kind;
    int size, elements, levels;  // elements: faces, layers or slices at level 0
  };
  // Elements count single faces, so the array of two cubes has 12. The 512 chain has ten levels
  // because 512 >> 9 is 1.
  const Case cases[] = {
      {"cube.dds", test::MakeCubeDds(16), kBitmapImageCubemap, 16, 6, 1},
      {"cube-mips.dds", test::MakeCubeDds(16, 3), kBitmapImageCubemap, 16, 6, 3},
      {"cube-array.dds", test::MakeCubeArrayDds(8, 2), kBitmapImageCubemapArray, 8, 12, 1},
      {"volume.dds", test::MakeVolumeDds(8, 16), kBitmapImage3D, 8, 16, 1},
      {"volume-mips.dds", test::MakeVolumeDds(8, 16, 3), kBitmapImage3D, 8, 16, 3},
      {"array.dds", test::MakeArrayDds(8, 5), kBitmapImage2DArray, 8, 5, 1},
      {"array-mips.dds", test::MakeArrayDds(8, 3, 2), kBitmapImage2DArray, 8, 3, 2},
      {"mips.dds", test::MakeMipChainDds(512, 10), kBitmapImage2D, 512, 1, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ImageInterface> bitmap = Load(c.name, c.bytes);
    ASSERT_NE(bitmap, nullptr);
    // Kind and level count are asserted, not just expected, since the loops below take their
    // bounds and surface indices from them.
    ASSERT_EQ(bitmap->GetKind(), c.kind);
    EXPECT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
    EXPECT_EQ(bitmap->GetWidth(), c.size);
    EXPECT_EQ(bitmap->GetHeight(), c.size);
    ASSERT_EQ(bitmap->GetNumMipmap(), c.levels);
    const bool volume = c.kind == kBitmapImage3D;
    for (int level = 0; level < c.levels; ++level) {
      const int side = std::max(c.size >> level, 1);
      // Only a volume loses elements from level to level: 16 slices become 8, then 4. Cube faces
      // and array layers keep their number at every level.
      const int elements = volume ? std::max(c.elements >> level, 1) : c.elements;
      for (int e = 0; e < elements; ++e) {
        const ImageSurface& surface = bitmap->GetSurface(e, level);
        ASSERT_NE(surface.GetData(), nullptr);
        ASSERT_EQ(surface.GetWidth(), side);
        // The expected colour comes from the surface's place in the file's numbering. Volumes need
        // their own index function because their levels hold different numbers of slices.
        const FixtureTexel expected = FixtureColour(volume ? test::VolumeSurfaceIndex(e, level, c.elements)
                                                           : test::SurfaceIndex(e, level, c.elements));
        for (int y = 0; y < side; ++y)
          for (int x = 0; x < side; ++x)
            ASSERT_EQ(TexelOf(surface, x, y), expected)
                << "element " << e << " level " << level << " at " << x << "," << y << ": "
                << Describe(TexelOf(surface, x, y)) << " instead of " << Describe(expected);
      }
    }
  }
}

// The single-channel and luminance formats keep their known texels; the RGBA8 image keeps its alpha.
TEST_F(TextureFixtureFiles, SmallImagesKeepTheirTexels) {
  // The channels within each texel differ, so a swapped or wrongly chosen channel shows up, and
  // the alphas include both 0 and 255.
  const std::vector<FixtureTexel> texels = {{10, 200, 30, 40}, {250, 0, 128, 255}, {0, 255, 7, 0}, {99, 1, 2, 128}};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    PixelFormatId format;
    int bytes_per_texel;
  };
  const Case cases[] = {
      {"rgba8.dds", test::MakeRgba8Dds(2, 2, texels), RGBA8_UNORM, 4},
      {"a8l8.dds", test::MakeA8L8Dds(2, 2, texels), A8L8, 2},
      {"r8.png", test::MakeR8Png(2, 2, texels), R8_UNORM, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<ImageInterface> bitmap = Load(c.name, c.bytes);
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
    ASSERT_EQ(bitmap->GetFormat(), c.format);
    ASSERT_EQ(bitmap->GetWidth(), 2);
    ASSERT_EQ(bitmap->GetHeight(), 2);
    const ImageSurface& surface = bitmap->GetSurface(0, 0);
    for (int i = 0; i < 4; ++i) {
      // Texel i sits at row i / 2 and column i % 2, so i = 3 is the bottom right one.
      const uint8_t* p = surface.GetData() + (i / 2) * surface.GetPitch() + (i % 2) * c.bytes_per_texel;
      const FixtureTexel& t = texels[static_cast<size_t>(i)];
      // The texel size also tells the formats apart. For the first texel, A8L8 must hold 10 then
      // 40, red as luminance followed by alpha, and R8 must hold only 10.
      switch (c.bytes_per_texel) {
        case 4: EXPECT_EQ((FixtureTexel{p[0], p[1], p[2], p[3]}), t) << i; break;
        case 2:
          EXPECT_EQ(p[0], t.r) << i;
          EXPECT_EQ(p[1], t.a) << i;
          break;
        default: EXPECT_EQ(p[0], t.r) << i;
      }
    }
  }
}

// The BC7 file holds its full chain, and its blocks decode to the gradient it was written with.
TEST_F(TextureFixtureFiles, Bc7FileDecodesToItsGradient) {
  const std::unique_ptr<ImageInterface> bitmap = Load("bc7.dds", test::MakeBc7Dds(64));
  ASSERT_NE(bitmap, nullptr);
  ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
  ASSERT_EQ(bitmap->GetFormat(), BC7_UNORM);
  // A full chain from 64 is 64, 32, 16, 8, 4, 2, 1.
  ASSERT_EQ(bitmap->GetNumMipmap(), 7);
  const ImageSurface& surface = bitmap->GetSurface(0, 0);
  // 16 × 16 blocks; block (bx, by) is red bx × 17, green by × 17 with the shared low bit set.
  for (int by : {0, 5, 15})
    for (int bx : {0, 9, 15}) {
      uint8_t rgba[16 * 4] = {};
      // A BC7 block takes 16 bytes for 4 × 4 texels, and the pitch here spans a row of blocks, not
      // of texels. Block (9, 5) starts at 5 pitches plus 144 bytes.
      const uint8_t* block = surface.GetData() + by * surface.GetPitch() + bx * 16;
      texkit::DecodeBlock(texkit::Format::BC7, block, rgba);
      for (int t = 0; t < 16; ++t) {
        // Each block is one flat colour. Multiplying by 17 spreads 0 to 15 over 0 to 255, and the
        // low bit makes the results odd: bx 0, 9 and 15 give 1, 153 and 255.
        EXPECT_EQ(rgba[4 * t], (bx * 17) | 1) << bx << "," << by;
        EXPECT_EQ(rgba[4 * t + 1], (by * 17) | 1) << bx << "," << by;
        EXPECT_EQ(rgba[4 * t + 2], 129);
        EXPECT_EQ(rgba[4 * t + 3], 255);
      }
    }
}

}  // namespace
}  // namespace qel
