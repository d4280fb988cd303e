// The readers of floating-point, Netpbm, QOI and TGA files in the load chain: each file reaches its
// reader through the chain whatever its name, and the chain's order decides between readers.
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <qoi.h>

#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/Bytes.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;

// Encodes a 2 × 2 image of three channels, each byte 7. qoi_encode returns a malloc'd buffer, so
// the bytes are copied out before std::free. The chain test expects RGBA8_UNORM for it although
// three channels went in.
Bytes Qoi() {
  const Bytes pixels(2 * 2 * 3, 7);
  const qoi_desc desc{2, 2, 3, QOI_SRGB};
  int size = 0;
  void* data = qoi_encode(pixels.data(), &desc, &size);
  Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  return out;
}

// An uncompressed true-colour TGA of one texel: 18 header bytes, 3 colour bytes and a footer. The
// header sets only the image type (2), the low bytes of width and height (offsets 12 and 14) and
// 24 bits per pixel.
Bytes Tga() {
  Bytes out(18, 0);
  out[2] = 2;
  out[12] = out[14] = 1;
  out[16] = 24;
  out.insert(out.end(), {1, 2, 3});
  // The footer is 8 zero bytes of offsets, the 17-character signature and a closing zero, 26 bytes
  // in all.
  out.insert(out.end(), 8, 0);
  const Bytes signature = Text("TRUEVISION-XFILE.");
  out.insert(out.end(), signature.begin(), signature.end());
  out.push_back(0);
  return out;
}

TEST(HdrReadersChain, EachFileReachesItsReader) {
  test::ScratchDir dir;
  Bytes hdr = Text("#?RADIANCE\n\n-Y 1 +X 1\n");
  // One RGBE texel: exponent 129 scales the mantissas by 2 / 256, so 128, 64 and 32 stand for 1.0,
  // 0.5 and 0.25.
  hdr.insert(hdr.end(), {128, 64, 32, 129});
  Bytes pfm = Text("Pf\n1 1\n-1\n");
  // Pf means one channel and the negative scale little-endian data, so a 1 × 1 image needs one
  // four-byte float.
  pfm.resize(pfm.size() + 4, 0);
  const struct {
    const char* name;  // misleading extensions: readers go by content
    Bytes bytes;
    int32_t kind;
    PixelFormatId format;
  } cases[] = {
      {"a.tga", Text("P5\n1 1\n255\n\x05"), kBitmapImage2D, GRAY8},
      {"b.tga", Text("P1\n1 1\n1\n"), kBitmapUndefined, 0},  // ends the chain
      {"c.png", hdr, kBitmapImage2D, RGB32_FLOAT},
      {"d.hdr", Qoi(), kBitmapImage2D, RGBA8_UNORM},
      {"e.qoi", pfm, kBitmapImage2D, R32_FLOAT},
      {"f.pfm", Tga(), kBitmapImage2D, RGB8_UNORM},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ImageInterface> image = LoadBitmapFromFile(dir.WriteFile(c.name, c.bytes), 1);
    ASSERT_TRUE(image) << c.name;
    EXPECT_EQ(image->GetKind(), c.kind) << c.name;
    EXPECT_EQ(image->GetFormat(), c.format) << c.name;
    EXPECT_EQ(image->GetLoadOption(), 1) << c.name;
  }
}

TEST(HdrReadersChain, OpenEXRFilesThroughBothEntries) {
  test::ScratchDir dir;
  const std::string path = dir.Path("image.bin");
  {
    const Imf::Rgba pixels[4] = {};
    // The enclosing braces destroy the writer, which completes and closes the file, before
    // anything reads it.
    Imf::RgbaOutputFile out(path.c_str(), 2, 2, Imf::WRITE_RGBA);
    out.setFrameBuffer(pixels, 1, 2);
    out.writePixels(2);
  }
  EXPECT_TRUE(IsOpenEXRFile(path));
  std::unique_ptr<ImageInterface> image = LoadBitmapFromFile(path, 3);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetFormat(), RGBA16_FLOAT);
  std::vector<std::unique_ptr<ImageInterface>> layers = LoadBitmapLayersFromFile(path, 3);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0]->GetLoadOption(), 3);
  EXPECT_EQ(layers[0]->GetThirdText(), "RGBA");
}

TEST(HdrReadersChain, ReadersKeepTheirOrder) {
  std::vector<std::string> names;
  for (const ImageReader* reader : GetImageReaders()) names.push_back(reader->GetName());
  const std::vector<std::string> order = {"raw", "DDS", "PNM/PAM", "OpenEXR", "KTX", "Radiance HDR", "PVR",
                                          "QOI", "PFM", "TGA", "system codecs"};
  std::vector<size_t> positions;
  // Each name becomes its index in the full order, so an absent reader leaves a harmless gap while
  // an unknown name fails.
  for (const std::string& name : names) {
    const auto at = std::find(order.begin(), order.end(), name);
    ASSERT_NE(at, order.end()) << name;
    positions.push_back(static_cast<size_t>(at - order.begin()));
  }
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  // A sorted list could still lack readers, so these six are required by name.
  for (const char* mine : {"PNM/PAM", "OpenEXR", "Radiance HDR", "QOI", "PFM", "TGA"})
    EXPECT_NE(std::find(names.begin(), names.end(), mine), names.end()) << mine;
}

}  // namespace
}  // namespace qel
