/*
 * Builds PFM files in memory as a text header followed by raw floats, loads them, and compares the
 * format and the floats of surface 0 with the expected values. Pfm makes the bytes, LoadPfm runs
 * the reader on them, and FloatPixel finds a pixel in the result. The tests fix the row order, the
 * headers that give null, the number of samples needed and loading from a path.
 */
#include "QelGraphics/ImageIO/PfmReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<ImageInterface> LoadPfm(const Bytes& bytes) {
  MemoryDataSource source(bytes.data(), bytes.size());
  return LoadPFMBitmap(source);
}

const float* FloatPixel(const ImageInterface& image, int x, int y, int floats_per_pixel) {
  const ImageSurface& s = image.GetSurface(0);
  // Rows are found by the pitch, which may exceed the bytes of the pixels. x counts pixels: with 4
  // floats a pixel, pixel 1 starts at float 4.
  return reinterpret_cast<const float*>(s.GetData() + int64_t{y} * s.GetPitch()) + x * floats_per_pixel;
}

Bytes Pfm(const std::string& header, const std::vector<float>& floats) {
  Bytes out(header.begin(), header.end());
  const auto* p = reinterpret_cast<const uint8_t*>(floats.data());
  // The floats go in with the host's byte order, whatever scale the header names.
  out.insert(out.end(), p, p + floats.size() * 4);
  return out;
}

TEST(PfmReader, RowsRunBottomToTop) {
  // "PF": three floats a pixel into RGBA32_FLOAT, opaque (the file has no alpha); the scale's sign does not
  // matter.
  for (const char* scale : {"-1.0", "1.0"}) {
    std::unique_ptr<ImageInterface> image =
        LoadPfm(Pfm(std::string("PF\n2 2\n") + scale + "\n", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), RGBA32_FLOAT);
    EXPECT_EQ(image->GetWidth(), 2);
    // Row 0 of the image is the file's second row, 7 to 12, with a 1 added after every three
    // floats. The 32 bytes compared are 2 pixels of 4 floats.
    const float want[2][8] = {{7, 8, 9, 1, 10, 11, 12, 1}, {1, 2, 3, 1, 4, 5, 6, 1}};
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(FloatPixel(*image, 0, y, 4), want[y], 32), 0) << scale << y;
  }
  std::unique_ptr<ImageInterface> grey = LoadPfm(Pfm("Pf\n1 2\n-1.0\n", {1.0f, 2.0f}));
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->GetFormat(), R32_FLOAT);
  EXPECT_EQ(*FloatPixel(*grey, 0, 0, 1), 2.0f);
  EXPECT_EQ(*FloatPixel(*grey, 0, 1, 1), 1.0f);
}

TEST(PfmReader, MalformedHeadersGiveNull) {
  // 64 floats are more than the 6 that a 2 × 1 colour image needs, so those small headers are not
  // refused for want of samples.
  const std::vector<float> floats(64, 1.0f);
  for (const char* header :
       {"PF \n2 1\n-1\n", "pf\n2 1\n-1\n", "PF\nabc 1\n-1\n", "PF\n2 x\n-1\n", "PF\n2\n-1\n", "PF\n0 1\n-1\n",
        "PF\n-2 1\n-1\n", "PF\n99999999999999999999 1\n-1\n", "PF\n1 99999999999999999999\n-1\n",
        "PF\n1000000 1000000\n-1\n", "PF\n4000000 1\n-1\n", "PF\n2 1\n-1",
        "PF\n2 1\n-1.000000000000000000000000000000000000000000000000000000000000\n", "PF", ""})
    EXPECT_FALSE(LoadPfm(Pfm(header, floats))) << header;
  // Fewer samples than the header promises.
  EXPECT_FALSE(LoadPfm(Pfm("Pf\n3 3\n-1\n", std::vector<float>(8, 1.0f))));
  // Exactly 3 × 3 floats are enough, so the case above fails by its one missing sample.
  EXPECT_TRUE(LoadPfm(Pfm("Pf\n3 3\n-1\n", std::vector<float>(9, 1.0f))));
}

TEST(PfmReader, ReadsFromAFile) {
  test::ScratchDir dir;
  std::unique_ptr<ImageInterface> image = LoadPFMBitmapFromFile(dir.WriteFile("a.pfm", Pfm("Pf\n2 1\n-1\n", {5, 6})));
  ASSERT_TRUE(image);
  EXPECT_EQ(*FloatPixel(*image, 1, 0, 1), 6.0f);
  EXPECT_FALSE(LoadPFMBitmapFromFile(dir.Path("missing.pfm")));
}

}  // namespace
}  // namespace qel
