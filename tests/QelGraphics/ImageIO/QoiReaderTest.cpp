/*
 * Encodes known pixels with the QOI library itself and checks what the reader makes of them, from
 * memory and from disk. Encode supplies valid files, and the refusal test damages such a file byte
 * by byte. A load is judged by the pointer it returns: set for a good file, null for a refused
 * one.
 */
#include "QelGraphics/ImageIO/QoiReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#define QOI_NO_STDIO
#include <qoi.h>

#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const Bytes& pixels, unsigned width, unsigned height, unsigned channels) {
  const qoi_desc desc{width, height, static_cast<unsigned char>(channels), QOI_SRGB};
  int size = 0;
  void* data = qoi_encode(pixels.data(), &desc, &size);
  Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  return out;
}

// The fixed seed makes failures repeatable. From index 9 on, about half the bytes copy the one
// eight places back, so the data mixes repeats with noise.
Bytes RandomPixels(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes b(count);
  for (size_t i = 0; i < count; ++i) b[i] = static_cast<uint8_t>(i > 8 && random() % 2 ? b[i - 8] : random());
  return b;
}

TEST(QoiReader, DecodesToRgba8) {
  const unsigned w = 13, h = 7;
  for (unsigned channels : {3u, 4u}) {
    const Bytes pixels = RandomPixels(w * h * channels, channels);
    const Bytes file = Encode(pixels, w, h, channels);
    std::unique_ptr<ImageInterface> image = LoadQOIBitmapFromMemory(file.data(), file.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetFormat(), RGBA8_UNORM);
    EXPECT_EQ(image->GetWidth(), 13);
    EXPECT_EQ(image->GetHeight(), 7);
    const ImageSurface& s = image->GetSurface(0);
    for (unsigned i = 0; i < w * h; ++i) {
      // Rows are found through the surface's pitch, which need not equal width times four.
      const uint8_t* got = s.GetData() + (i / w) * s.GetPitch() + (i % w) * 4;
      for (unsigned k = 0; k < 3; ++k) ASSERT_EQ(got[k], pixels[i * channels + k]) << channels << " " << i;
      ASSERT_EQ(got[3], channels == 4 ? pixels[i * 4 + 3] : 255) << channels << " " << i;
    }
  }
}

TEST(QoiReader, RefusesBrokenFiles) {
  const Bytes good = Encode(RandomPixels(4 * 4 * 4, 1), 4, 4, 4);
  auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // 20000 × 20000 pixels claimed by a file of a few bytes: the library would allocate 1.6 GB.
  Bytes huge = good;
  // Width sits big-endian in bytes 4 to 7 and height in 8 to 11, so 00 00 4E 20 reads as 20000.
  huge[4] = huge[8] = 0;
  huge[5] = huge[9] = 0x4E;
  huge[6] = huge[10] = 0x20;
  huge[7] = huge[11] = 0;
  // In order: wrong magic, five channels, width 0, huge size, a cut inside the 14-byte header plus
  // 8-byte end marker, and no data.
  const Bytes cases[] = {changed(0, 'Q'), changed(12, 5), changed(7, 0), huge, Bytes(good.begin(), good.begin() + 21), Bytes{}};
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_FALSE(LoadQOIBitmapFromMemory(cases[i].data(), cases[i].size())) << "case " << i;
}

TEST(QoiReader, ReadsFromAFile) {
  test::ScratchDir dir;
  const Bytes file = Encode(Bytes(2 * 2 * 3, 9), 2, 2, 3);
  std::unique_ptr<ImageInterface> image = LoadQOIBitmapFromFile(dir.WriteFile("a.qoi", file));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetSurface(0).GetData()[3], 255);
  EXPECT_FALSE(LoadQOIBitmapFromFile(dir.Path("missing.qoi")));
  EXPECT_FALSE(LoadQOIBitmapFromFile(dir.WriteFile("empty.qoi", Bytes{})));
  EXPECT_FALSE(LoadQOIBitmapFromFile(dir.Root().string()));
}

}  // namespace
}  // namespace qel
