// What the load chain requires of every reader, run over the chain's own table: a sample file of
// each format reaches its reader, and missing, empty, folder, foreign and truncated inputs give a
// clear failure (null, or a placeholder that ends the chain), never a crash or a made-up image.
#include "QelGraphics/ImageIO/ImageReader.h"

#include <gtest/gtest.h>

#include <GL/glew.h>
#include <OpenEXR/ImfRgbaFile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <qoi.h>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "support/Bytes.h"
#include "support/CodecSamples.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Text;
Bytes Words(std::initializer_list<uint32_t> words) {
  Bytes out(words.size() * 4);
  std::memcpy(out.data(), std::data(words), out.size());
  return out;
}
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
Bytes Texels(size_t count) {
  Bytes out(count);
  for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(i * 37 + 11);
  return out;
}

Bytes OpenEXRSample(const test::ScratchDir& dir) {
  const std::string path = dir.Path("sample.exr");
  {
    Imf::Rgba pixels[16];
    for (int i = 0; i < 16; ++i) pixels[i] = Imf::Rgba(i * 0.25f, 1.0f, 0.5f, 1.0f);
    Imf::RgbaOutputFile out(path.c_str(), 4, 4, Imf::WRITE_RGBA);
    out.setFrameBuffer(pixels, 1, 4);
    out.writePixels(4);
  }
  return test::ScratchDir::ReadFile(path);
}

Bytes QoiSample() {
  const Bytes pixels = Texels(4 * 4 * 4);
  const qoi_desc desc{4, 4, 4, QOI_SRGB};
  int size = 0;
  void* data = qoi_encode(pixels.data(), &desc, &size);
  Bytes out(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
  std::free(data);
  return out;
}

struct Sample {
  Bytes bytes;
  PixelFormatId format;  // of the bitmap its reader gives
  // Bytes up to the end of the pixel data; what follows is a trailer that a file may lack (the
  // TGA footer, the QOI end marker, the PNG end chunk and the last data chunk's checksum).
  size_t pixels_end = SIZE_MAX;
};

// One small valid file per reader of the chain, keyed by the reader's name.
std::map<std::string, Sample> Samples(const test::ScratchDir& dir) {
  Bytes tga = Bytes(18) + Texels(4 * 4 * 4) + Bytes(8) + Text("TRUEVISION-XFILE.") + Bytes(1);
  tga[2] = 2;
  tga[12] = tga[14] = 4;
  tga[16] = 32;
  tga[17] = 0x20;
  const Bytes png = test::EncodePng(test::PngOf(6, 8));
  const Bytes qoi = QoiSample();
  return {
      {"raw", {Words({0x52415757, 0, 4, 4}) + Texels(64), RGBA8_UNORM}},
      {"DDS", {test::MakeDds(test::DdsDescription{}, Texels(64)), RGBA8_UNORM}},
      {"PNM/PAM", {Text("P6\n4 4\n255\n") + Texels(48), RGB8_UNORM}},
      {"OpenEXR", {OpenEXRSample(dir), RGBA16_FLOAT}},
      {"KTX", {Bytes{0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A} +
                   Words({0x04030201, GL_UNSIGNED_BYTE, 1, GL_RGBA, GL_RGBA8, GL_RGBA, 4, 4, 0, 0, 1, 1, 0, 64}) +
                   Texels(64),
               RGBA8_UNORM}},
      {"Radiance HDR", {Text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n") + Texels(64), RGB32_FLOAT}},
      {"PVR", {Words({0x03525650, 0, 0x61626772, 0x08080808, 0, 0, 4, 4, 1, 1, 1, 1, 0}) + Texels(64), RGBA8_UNORM}},
      {"QOI", {qoi, RGBA8_UNORM, qoi.size() - 8}},
      {"PFM", {Text("PF\n4 4\n-1.0\n") + Bytes(4 * 4 * 12), RGBA32_FLOAT}},
      {"TGA", {tga, RGBA8_UNORM, 18 + 64}},
      {"system codecs", {png, RGBA8_UNORM, png.size() - 16}},
  };
}

std::unique_ptr<ImageInterface> LoadBytes(const ImageReader& reader, const Bytes& bytes, const std::string& path) {
  MemoryDataSource source(bytes.data(), bytes.size(), path);
  std::unique_ptr<ImageInterface> bitmap = reader.Load(source);
  // The first look may decline only what Load declines.
  if (bitmap) {
    EXPECT_TRUE(reader.MayRead(ReadImageHead(source).Span())) << reader.GetName() << " " << bytes.size();
  }
  return bitmap;
}

// A failure the chain understands: null, or a placeholder without surfaces.
bool IsClearFailure(const ImageInterface* bitmap) {
  return !bitmap || (bitmap->GetKind() >= kBitmapUndefined && bitmap->IsNull() && bitmap->GetNumMipmap() == 0);
}

TEST(ImageReader, EverySampleReachesItsReaderThroughTheChain) {
  test::ScratchDir dir;
  const auto samples = Samples(dir);
  ASSERT_EQ(samples.size(), GetImageReaders().size());
  for (const ImageReader* reader : GetImageReaders()) {
    SCOPED_TRACE(reader->GetName());
    const auto sample = samples.find(reader->GetName());
    ASSERT_NE(sample, samples.end());
    // A name that suggests nothing: readers go by content.
    const std::string path = dir.WriteFile("sample.bin", sample->second.bytes);
    std::unique_ptr<ImageInterface> bitmaps[] = {reader->LoadFile(path), LoadBitmapFromFile(path, 1)};
    for (const auto& bitmap : bitmaps) {
      ASSERT_NE(bitmap, nullptr);
      EXPECT_EQ(bitmap->GetKind(), kBitmapImage2D);
      EXPECT_EQ(bitmap->GetFormat(), sample->second.format);
      EXPECT_GT(bitmap->GetWidth(), 0);
    }
  }
}

TEST(ImageReader, MissingEmptyAndFolderPathsGiveNull) {
  test::ScratchDir dir;
  const std::string paths[] = {dir.Path("missing.png"), dir.WriteFile("empty.tga", ""), dir.Root().string()};
  for (const std::string& path : paths) {
    for (const ImageReader* reader : GetImageReaders()) EXPECT_EQ(reader->LoadFile(path), nullptr) << reader->GetName() << " " << path;
    EXPECT_EQ(LoadBitmapFromFile(path, 0), nullptr) << path;
  }
}

TEST(ImageReader, ForeignFilesAreDeclined) {
  test::ScratchDir dir;
  const auto samples = Samples(dir);
  std::vector<Bytes> text = {Text("Just some text, long enough to look at: it is not an image of any kind.\n"),
                             Bytes(300, 0), Bytes(300, 0xFF)};
  for (const ImageReader* reader : GetImageReaders()) {
    for (const auto& [name, sample] : samples) {
      if (name != reader->GetName()) {
        EXPECT_EQ(LoadBytes(*reader, sample.bytes, "foreign.bin"), nullptr) << reader->GetName() << " took " << name;
      }
    }
    for (const Bytes& bytes : text) EXPECT_EQ(LoadBytes(*reader, bytes, "foreign.bin"), nullptr) << reader->GetName();
  }
}

TEST(ImageReader, FirstLooksPassWhatTheReaderTakes) {
  // Files whose telling bytes are not at the very start: each is taken by its reader, whose
  // first look (checked in LoadBytes) must let it through.
  const Bytes radiance = Text("#?RADIANCE\n\n-Y 1 +X 1\n") + Bytes{128, 64, 32, 129};
  Bytes footerless_tga = Bytes(18) + Bytes{1, 2, 3};
  footerless_tga[2] = 2;
  footerless_tga[12] = footerless_tga[14] = 1;
  footerless_tga[16] = 24;
  footerless_tga.resize(40);  // a footer's worth of bytes, without its signature
  const struct {
    const char* reader;
    Bytes bytes;
  } cases[] = {
      {"Radiance HDR", Text("view= -vtv -vp 0 0 0\n") + radiance},
      {"Radiance HDR", Text(std::string(200, 'x') + " VIEW= \n") + radiance},
      {"TGA", footerless_tga},
  };
  for (const auto& c : cases) {
    const auto readers = GetImageReaders();
    const auto reader = std::find_if(readers.begin(), readers.end(), [&](const ImageReader* r) { return r->GetName() == std::string(c.reader); });
    ASSERT_NE(reader, readers.end());
    const std::unique_ptr<ImageInterface> bitmap = LoadBytes(**reader, c.bytes, "image.tga");
    ASSERT_NE(bitmap, nullptr) << c.reader;
    EXPECT_EQ(bitmap->GetKind(), kBitmapImage2D) << c.reader;
  }
}

TEST(ImageReader, TruncatedFilesFailClearly) {
  test::ScratchDir dir;
  const auto samples = Samples(dir);
  for (const ImageReader* reader : GetImageReaders()) {
    const Sample& sample = samples.at(reader->GetName());
    const Bytes& whole = sample.bytes;
    // The TGA extension lets that reader look past its missing footer.
    ASSERT_FALSE(IsClearFailure(LoadBytes(*reader, whole, "cut.tga").get())) << reader->GetName();
    for (size_t size = 0; size < std::min(whole.size(), sample.pixels_end); ++size) {
      const Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(size));
      const std::unique_ptr<ImageInterface> bitmap = LoadBytes(*reader, cut, "cut.tga");
      EXPECT_TRUE(IsClearFailure(bitmap.get())) << reader->GetName() << " cut to " << size << " of " << whole.size();
    }
  }
}

}  // namespace
}  // namespace qel
