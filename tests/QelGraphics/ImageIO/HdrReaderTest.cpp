/*
 * Writes Radiance HDR files in memory, as text header, resolution line and scan lines, and checks
 * the float image read from them. Expected values come either from stb_image's decoding of the
 * same bytes or from the formula mantissa * 2^(exponent - 136). Scan lines are either run-length
 * coded, each behind a start marker with its width, or flat, four bytes a pixel, and the tests
 * cover both, the change between them, and data that is damaged or too short.
 */
#include "QelGraphics/ImageIO/HdrReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <stb_image.h>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "support/Bytes.h"
#include "support/RadianceWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
using test::Append;

std::unique_ptr<ImageInterface> LoadHdr(const Bytes& bytes) {
  MemoryDataSource source(bytes.data(), bytes.size());
  return LoadHDRBitmap(source);
}

// The row offset is in bytes and is added before the cast, as the pitch may include padding; only
// x counts in floats.
const float* FloatPixel(const ImageInterface& image, int x, int y, int floats_per_pixel) {
  const ImageSurface& s = image.GetSurface(0);
  return reinterpret_cast<const float*>(s.GetData() + int64_t{y} * s.GetPitch()) + x * floats_per_pixel;
}

// RGBE pixels of an image, row by row.
Bytes RandomRgbe(int width, int height, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes pixels(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    // Stretches of equal pixels so that runs form.
    if (i >= 4 && random() % 3 == 0) {
      std::memcpy(&pixels[i], &pixels[i - 4], 4);
      continue;
    }
    for (int k = 0; k < 3; ++k) pixels[i + k] = static_cast<uint8_t>(random());
    // One fresh pixel in eight gets exponent 0, which means black whatever its mantissas. The
    // others get 100 to 159, scale factors from 2^-36 to 2^23, well inside the range of a float.
    pixels[i + 3] = static_cast<uint8_t>(random() % 8 == 0 ? 0 : 100 + random() % 60);
  }
  return pixels;
}

// The empty line ends the header; the resolution line that Radiance adds must come right after it.
const char kHeader[] = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";

Bytes Radiance(const std::string& resolution, const Bytes& data, const std::string& header = kHeader) {
  Bytes out = Text(header + resolution + "\n");
  Append(out, data);
  return out;
}

// Codes each row on its own, so every line carries its own start marker and no run crosses into
// the next row.
Bytes RunLengthImage(const Bytes& pixels, int width, int height) {
  Bytes data;
  for (int y = 0; y < height; ++y) Append(data, test::EncodeRadianceScanLine(&pixels[static_cast<size_t>(y) * width * 4], width));
  return data;
}

// Every pixel equals stb_image's float decoding of the same file.
void ExpectSameAsStb(const ImageInterface& image, const Bytes& file) {
  int w = 0, h = 0, n = 0;
  // Asks for three channels to match RGB32_FLOAT. The rows are then compared bit for bit at 12
  // bytes a pixel, so a rounding difference fails as well.
  float* want = stbi_loadf_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &n, 3);
  ASSERT_TRUE(want) << stbi_failure_reason();
  ASSERT_EQ(image.GetWidth(), w);
  ASSERT_EQ(image.GetHeight(), h);
  for (int y = 0; y < h; ++y)
    ASSERT_EQ(std::memcmp(FloatPixel(image, 0, y, 3), want + static_cast<size_t>(y) * w * 3, w * 12u), 0) << "row " << y;
  stbi_image_free(want);
}

TEST(HdrReader, HeaderVariants) {
  const Bytes pixel = {128, 64, 32, 129, 1, 1, 1, 130, 2, 2, 2, 131, 3, 3, 3, 132, 4, 4, 4, 133, 5, 5, 5, 134};
  // View lines in any letter case may stand before the magic line, but a FORMAT line may not. Of
  // the axis orders only Y before +X is read. The width 4294967299 is 2^32 + 3 and would pass as
  // the correct 3 if it were cut to 32 bits.
  const struct {
    const char* header;
    const char* resolution;
    bool read;
  } cases[] = {
      {"#?RADIANCE\n\n", "-Y 2 +X 3", true},
      {"#?RGBE\nEXPOSURE=1\nFORMAT=32-bit_rle_rgbe\n\n", "-Y 2 +X 3", true},
      {"view= -vtv\n#?RADIANCE\n\n", "-Y 2 +X 3", true},
      {"VIEW=a\nvIeW=b\n#?RADIANCE\n\n", "-Y 2 +X 3", true},
      {"#?RADIANCE\n\n", "+Y 2 +X 3", true},
      {"#?RADIANCE\n\n", "-Y  2   +X\t3 trailing", true},
      {"FORMAT=32-bit_rle_rgbe\n#?RADIANCE\n\n", "-Y 2 +X 3", false},
      {"#?RADIANCE\nno empty line\n", "-Y 2 +X 3", false},
      {"#?RADIANCE\n\n", "-Y 2 -X 3", false},
      {"#?RADIANCE\n\n", "+X 3 -Y 2", false},
      {"#?RADIANCE\n\n", "-Y 2 +X", false},
      {"#?RADIANCE\n\n", "-Y -2 +X 3", false},
      {"#?RADIANCE\n\n", "-Y 2 +X 99999999999", false},
      {"#?RADIANCE\n\n", "-Y 2 +X 4294967299", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ImageInterface> image = LoadHdr(Radiance(c.resolution, pixel, c.header));
    ASSERT_EQ(image != nullptr, c.read) << c.header << c.resolution;
    if (!image) continue;
    EXPECT_EQ(image->GetFormat(), RGB32_FLOAT);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetHeight(), 2);
    // "+Y" is not flipped: the first scan line is row 0 either way.
    EXPECT_EQ(FloatPixel(*image, 0, 0, 3)[0], 1.0f);
    // The fourth pixel opens the second row: 3 * 2^(132 - 136) = 3 / 16.
    EXPECT_EQ(FloatPixel(*image, 0, 1, 3)[0], 3.0f * 16.0f / 256.0f);
  }
}

// With exponent 136 the factor is 1 and the mantissas appear unchanged. Exponent 0 is black even
// with mantissas set. Exponent 1 gives 2^-135, below the smallest normal float, so it must survive
// as a subnormal, and exponent 255 must stay finite.
TEST(HdrReader, RgbeValues) {
  const struct {
    uint8_t rgbe[4];
    float want[3];
  } cases[] = {
      {{128, 64, 32, 129}, {1.0f, 0.5f, 0.25f}},
      {{255, 1, 0, 0}, {0, 0, 0}},
      {{1, 2, 3, 136}, {1, 2, 3}},
      {{1, 0, 0, 1}, {0x1p-135f, 0, 0}},
      {{255, 128, 0, 255}, {255 * 0x1p119f, 128 * 0x1p119f, 0}},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ImageInterface> image = LoadHdr(Radiance("-Y 1 +X 1", Bytes(c.rgbe, c.rgbe + 4)));
    ASSERT_TRUE(image);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(FloatPixel(*image, 0, 0, 3)[k], c.want[k]) << int(c.rgbe[3]) << " " << k;
  }
}

TEST(HdrReader, RunLengthScanLinesMatchAnIndependentDecoder) {
  // 8 and 32767 are the narrowest and widest lines that may be run-length coded. 127 and 128 are
  // the longest run and the longest literal span one count byte can express.
  for (int width : {8, 127, 128, 300, 32767}) {
    const int height = width > 1000 ? 2 : 5;
    const Bytes pixels = RandomRgbe(width, height, static_cast<uint32_t>(width));
    const Bytes file = Radiance("-Y " + std::to_string(height) + " +X " + std::to_string(width),
                                RunLengthImage(pixels, width, height));
    std::unique_ptr<ImageInterface> image = LoadHdr(file);
    ASSERT_TRUE(image) << width;
    ExpectSameAsStb(*image, file);
  }
}

TEST(HdrReader, FlatScanLines) {
  // Widths below 8 and above 32767 are always flat, even when the bytes look like a line start.
  for (int width : {4, 16, 32768}) {
    const int height = 2;
    Bytes pixels = RandomRgbe(width, height, 7);
    // Two bytes of 2 are how a run-length line starts, so the width must rule that reading out for
    // 4 and 32768. For 16 the third byte does it, because its high bit cannot belong to a valid
    // width.
    pixels[0] = pixels[1] = 2;
    if (width == 16) pixels[2] = 0x80;  // not a run-length start: the file is flat from here on
    const Bytes file = Radiance("-Y 2 +X " + std::to_string(width), pixels);
    std::unique_ptr<ImageInterface> image = LoadHdr(file);
    ASSERT_TRUE(image) << width;
    ASSERT_EQ(image->GetWidth(), width);
    for (int i = 0; i < width * height; i += 7) {
      const uint8_t* p = &pixels[static_cast<size_t>(i) * 4];
      const float f = p[3] ? std::ldexp(1.0f, p[3] - 136) : 0.0f;
      const float* got = FloatPixel(*image, i % width, i / width, 3);
      ASSERT_EQ(got[0], p[0] * f) << width << " pixel " << i;
      ASSERT_EQ(got[2], p[2] * f) << width << " pixel " << i;
    }
  }
}

TEST(HdrReader, FlatAfterRunLengthLines) {
  const int width = 20, height = 4;
  const Bytes pixels = RandomRgbe(width, height, 3);
  Bytes data = RunLengthImage(pixels, width, 2);
  data.insert(data.end(), pixels.begin() + width * 2 * 4, pixels.end());
  data[test::EncodeRadianceScanLine(pixels.data(), width).size() * 2] = 7;  // the third line does not start with 2, 2
  // The same change at its decoded place: the third row starts at byte 20 * 2 * 4 = 160. With 7
  // there instead of 2 the line is no run-length start, and from it on the rows are read as flat.
  Bytes expected = pixels;
  expected[width * 2 * 4] = 7;
  std::unique_ptr<ImageInterface> image = LoadHdr(Radiance("-Y 4 +X 20", data));
  ASSERT_TRUE(image);
  for (int i = 0; i < width * height; ++i) {
    const uint8_t* p = &expected[static_cast<size_t>(i) * 4];
    const float f = p[3] ? std::ldexp(1.0f, p[3] - 136) : 0.0f;
    ASSERT_EQ(FloatPixel(*image, i % width, i / width, 3)[1], p[1] * f) << i;
  }
}

TEST(HdrReader, TruncatedFlatFileLeavesTheRestBlack) {
  const int width = 16, height = 4;
  Bytes pixels = RandomRgbe(width, height, 5);
  // Exponent 136 makes the factor 1, so the floats below equal the mantissas directly.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 3] = 136;
  pixels.resize(static_cast<size_t>(width) * 4 * 2 + 8);  // two rows and two pixels
  std::unique_ptr<ImageInterface> image = LoadHdr(Radiance("-Y 4 +X 16", pixels));
  ASSERT_TRUE(image);
  // Pixel 1 of row 2 is the last one in the file and pixel 2 the first one missing.
  EXPECT_EQ(FloatPixel(*image, 1, 2, 3)[0], pixels[(2 * width + 1) * 4]);
  EXPECT_EQ(FloatPixel(*image, 2, 2, 3)[0], 0.0f);
  EXPECT_EQ(FloatPixel(*image, 15, 3, 3)[2], 0.0f);
}

TEST(HdrReader, BrokenRunLengthLinesAreRefused) {
  const int width = 16;
  const Bytes pixels = RandomRgbe(width, 2, 9);
  const Bytes good = RunLengthImage(pixels, width, 2);
  // The undamaged data must load first, or the refusals below would prove nothing.
  ASSERT_TRUE(LoadHdr(Radiance("-Y 2 +X 16", good)));
  Bytes wrong_width = good;
  // Byte 3 is the low byte of the width in the line's marker, which must agree with the 16 of the
  // resolution line.
  wrong_width[3] = 17;
  // The first component is one literal span of 16 values.
  Bytes zero_count = {2, 2, 0, 16, 0};
  // The filler keeps the file long enough, so the refusal must come from the count of 0 and not
  // from running out of data.
  zero_count.resize(200, 0x81);
  // A count byte above 128 means a run of the excess, here 17 values for a line of 16.
  Bytes overlong_run = {2, 2, 0, 16, 128 + 17, 5};
  overlong_run.resize(200, 0x81);
  // Each span fits by itself, but the run of 10 and the literal 7 make 17.
  Bytes overlong_literal = {2, 2, 0, 16, 128 + 10, 5, 7};
  overlong_literal.resize(200, 1);
  Bytes truncated = good;
  truncated.resize(good.size() - 3);
  // The last line's exponents are one literal span of 16 values, the file ends a byte before it does.
  Bytes literal_short = test::EncodeRadianceScanLine(pixels.data(), width);
  // The first three components are runs of 16, then a literal span promises 16 exponents and only
  // 15 follow. With the last byte added the same data loads, so the missing byte alone causes the
  // refusal.
  Append(literal_short, {2, 2, 0, 16, 128 + 16, 1, 128 + 16, 2, 128 + 16, 3, 16});
  Append(literal_short, Bytes(15, 130));
  Bytes literal_whole = literal_short;
  literal_whole.push_back(130);
  ASSERT_TRUE(LoadHdr(Radiance("-Y 2 +X 16", literal_whole)));
  for (const Bytes& data : {wrong_width, zero_count, overlong_run, overlong_literal, truncated, literal_short})
    EXPECT_FALSE(LoadHdr(Radiance("-Y 2 +X 16", data)));
}

TEST(HdrReader, SizesThatTheFileCannotHoldAreRefused) {
  // The wrapped count is 65536 * 65538 - 2^32 = 131072 floats, far too few for the image. Even
  // 2000 rows of 4 pixels need 32000 bytes as flat data, against 4096 present.
  const Bytes some(4096, 0x81);
  // 65536 × 21846 × 3 wraps to a small 32-bit count.
  for (const char* resolution : {"-Y 65536 +X 21846", "-Y 2147483647 +X 2147483647", "-Y 100000 +X 100000",
                                 "-Y 2000 +X 4", "-Y 1048577 +X 8"})
    EXPECT_FALSE(LoadHdr(Radiance(resolution, some))) << resolution;
  // A height of 0 is no broken file: the result is a placeholder object, not null.
  std::unique_ptr<ImageInterface> empty = LoadHdr(Radiance("-Y 0 +X 5", some));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetKind(), kBitmapNotEnoughMemory);
}

TEST(HdrReader, ReadsFromAFile) {
  test::ScratchDir dir;
  const Bytes pixels = RandomRgbe(40, 3, 1);
  const Bytes file = Radiance("-Y 3 +X 40", RunLengthImage(pixels, 40, 3));
  std::unique_ptr<ImageInterface> image = LoadHDRBitmapFromFile(dir.WriteFile("a.hdr", file));
  ASSERT_TRUE(image);
  ExpectSameAsStb(*image, file);
  EXPECT_FALSE(LoadHDRBitmapFromFile(dir.Path("missing.hdr")));
}

}  // namespace
}  // namespace qel
