// Converted textures as BMP, PNG, JPEG, TIFF, HD Photo and TGA files: read back equal by the landed
// codecs and by ImageMagick (HD Photo through its library's decoding tool), TGA with its first image
// only, and the writes that must fail.
#include "QelGraphics/ImageIO/ScratchImageWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/ImageEncode.h"
#include "support/ChildProcess.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using texkit::DxgiFormat;
using texkit::ScratchImage;
using F = DxgiFormat;

// A smooth picture (JPEG keeps it close) with alpha varying across it, `items` images of it.
ScratchImage MakePicture(F format, uint64_t w, uint64_t h, uint64_t items = 1) {
  // One mip level and `items` array entries. Failures use EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  ScratchImage image;
  EXPECT_TRUE(image.Initialize2D(format, w, h, items, 1).IsOk());
  std::vector<texkit::Float4> row(w);
  for (uint64_t i = 0; i < items; ++i) {
    for (uint64_t y = 0; y < h; ++y) {
      // Red grows with x, green with y, and alpha runs from 0.25 to below 0.75, so swapped
      // channels or flipped rows show up. Blue is 0.5 in image 0 and 0.6 in image 1, the one
      // difference between images, which tells which of them was written.
      for (uint64_t x = 0; x < w; ++x)
        row[x] = {float(x) / w, float(y) / h, 0.5f + 0.1f * i, 0.25f + 0.5f * x / w};
      EXPECT_TRUE(texkit::StoreRow(format, row.data(), w, image.GetImage(0, i, 0)->Row(y)));
    }
  }
  return image;
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Stream buffer iterators take the bytes as they are, without skipping whitespace. A file that
  // cannot be opened gives an empty vector, so callers check the size before indexing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The landed codecs' reading of a file, as 8-bit RGBA.
std::vector<uint8_t> DecodeRgba8(const std::string& path) {
  platform::DecodedImage decoded;
  std::string error;
  EXPECT_EQ(platform::DecodeImageFile(path.c_str(), &decoded, {}, &error), platform::DecodeStatus::kOk) << error;
  // Widened to size_t first, so the product is not computed in 32 bits. The rows are packed,
  // matching the stride of width × 4 passed below.
  std::vector<uint8_t> rgba(size_t{decoded.width} * decoded.height * 4);
  EXPECT_TRUE(platform::ConvertPixels(decoded, platform::WicPixelFormat::k32bppRGBA, rgba.data(), decoded.width * 4,
                                      rgba.size()));
  return rgba;
}

// ImageMagick's reading of a file (the first image), as 8-bit samples of `map` ("rgba", "rgb").
std::optional<std::vector<uint8_t>> MagickSamples(const std::string& path, const std::string& map) {
  for (const char* tool : {"/usr/bin/convert", "/usr/local/bin/convert"}) {
    if (!std::filesystem::exists(tool)) continue;
    // The suffix [0] picks the first image of a file with several, and ":-" sends headerless
    // samples to standard output.
    test::ChildProcess child(tool, {path + "[0]", "-depth", "8", map + ":-"});
    // A failed run gives an empty vector, which then fails the caller's comparison; nullopt is
    // kept for a tool that is not installed.
    if (child.Wait() != 0) return std::vector<uint8_t>{};
    return std::vector<uint8_t>(child.output().begin(), child.output().end());
  }
  return std::nullopt;
}

// Copies width × 4 bytes of each row and so leaves out any row padding. It does not convert: the
// image must already be R8G8B8A8 for the result to be RGBA.
std::vector<uint8_t> Rgba8Of(const ScratchImage& image, uint64_t item = 0) {
  const texkit::Surface* s = image.GetImage(0, item, 0);
  std::vector<uint8_t> out;
  for (uint64_t y = 0; y < s->height; ++y) out.insert(out.end(), s->Row(y), s->Row(y) + s->width * 4);
  return out;
}

TEST(ScratchImageWriter, LosslessFilesReadBackEqual) {
  test::ScratchDir dir;
  const ScratchImage picture = MakePicture(F::R8G8B8A8_UNORM, 7, 5);
  const std::vector<uint8_t> want = Rgba8Of(picture);
  for (ScratchFileType type : {ScratchFileType::kBmp, ScratchFileType::kPng, ScratchFileType::kTiff}) {
    const std::string path = dir.Path(std::string("picture.") + ScratchFileTypeExtension(type));
    SCOPED_TRACE(path);
    const texkit::Result r = SaveScratchImageFile(picture, type, path);
    ASSERT_TRUE(r.IsOk()) << r.message;
    EXPECT_EQ(DecodeRgba8(path), want);
    if (auto magick = MagickSamples(path, "rgba")) { EXPECT_EQ(*magick, want); }
  }
  // BMP keeps alpha through a version-5 header.
  const std::vector<uint8_t> bmp = ReadFile(dir.Path("picture.bmp"));
  // 138 bytes are the 14-byte file header plus the 124-byte version-5 header, so the reads below
  // stay inside the file.
  ASSERT_GE(bmp.size(), 138u);
  EXPECT_EQ(bmp[14], 124);
  uint32_t alpha_mask;
  // The alpha mask lies 52 bytes into the info header, which starts at 14, hence 66. The value
  // puts alpha in the highest byte of the little-endian texel.
  std::memcpy(&alpha_mask, bmp.data() + 66, 4);
  EXPECT_EQ(alpha_mask, 0xFF000000u);
}

TEST(ScratchImageWriter, DeepFormatsKeepSixteenBitsInPngAndTiff) {
  test::ScratchDir dir;
  const ScratchImage picture = MakePicture(F::R16G16B16A16_UNORM, 6, 4);
  std::vector<uint8_t> want;
  const texkit::Surface* s = picture.GetImage(0, 0, 0);
  // Six texels of eight bytes make 48 bytes a row.
  for (uint64_t y = 0; y < 4; ++y) want.insert(want.end(), s->Row(y), s->Row(y) + 48);
  for (ScratchFileType type : {ScratchFileType::kPng, ScratchFileType::kTiff}) {
    const std::string path = dir.Path(std::string("deep.") + ScratchFileTypeExtension(type));
    ASSERT_TRUE(SaveScratchImageFile(picture, type, path).IsOk());
    platform::DecodedImage decoded;
    ASSERT_EQ(platform::DecodeImageFile(path.c_str(), &decoded), platform::DecodeStatus::kOk);
    std::vector<uint8_t> rgba16(6 * 4 * 8);
    ASSERT_TRUE(platform::ConvertPixels(decoded, platform::WicPixelFormat::k64bppRGBA, rgba16.data(), 48, rgba16.size()));
    // Exact equality catches a detour through eight bits: green 0.25 is about 16384 in sixteen
    // bits, but an eight-bit 64 widens to 64 × 257 = 16448.
    EXPECT_EQ(rgba16, want) << path;
  }
}

// HD Photo is written losslessly: the library's own decoder (its command-line tool, where installed)
// gives back every sample, at 8 and 16 bits.
TEST(ScratchImageWriter, HdPhotoKeepsEverySample) {
  if (!platform::CanEncodeHdPhoto()) GTEST_SKIP() << "built without the JPEG XR library";
  test::ScratchDir dir;
  const struct {
    F format;
    uint64_t w, h;
    // The layout that matches the picture's own format in memory, so the decoded bytes can be
    // compared without further conversion.
    platform::WicPixelFormat read_as;
    uint32_t texel_bytes;
  } cases[] = {{F::R8G8B8A8_UNORM, 7, 5, platform::WicPixelFormat::k32bppRGBA, 4},
               {F::R16G16B16A16_UNORM, 6, 4, platform::WicPixelFormat::k64bppRGBA, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(texkit::FormatName(c.format));
    const ScratchImage picture = MakePicture(c.format, c.w, c.h);
    const std::string path = dir.Path(std::string(texkit::FormatName(c.format)) + ".wdp");
    const texkit::Result r = SaveScratchImageFile(picture, ScratchFileType::kHdPhoto, path);
    ASSERT_TRUE(r.IsOk()) << r.message;
    const std::vector<uint8_t> file = ReadFile(path);
    ASSERT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), "II\xBC\x01", 4), 0);  // the format's TIFF-like signature
    // Without the tool, the case still counts with its successful write and signature check.
    if (!std::filesystem::exists("/usr/bin/JxrDecApp")) continue;
    // The tool writes TIFF, which the landed codecs can read back.
    const std::string tiff = path + ".tif";
    test::ChildProcess child("/usr/bin/JxrDecApp", {"-i", path, "-o", tiff});
    ASSERT_EQ(child.Wait(), 0) << child.output();
    platform::DecodedImage decoded;
    ASSERT_EQ(platform::DecodeImageFile(tiff.c_str(), &decoded), platform::DecodeStatus::kOk);
    std::vector<uint8_t> got(c.w * c.h * c.texel_bytes), want;
    ASSERT_TRUE(platform::ConvertPixels(decoded, c.read_as, got.data(), c.w * c.texel_bytes, got.size()));
    const texkit::Surface* s = picture.GetImage(0, 0, 0);
    for (uint64_t y = 0; y < c.h; ++y) want.insert(want.end(), s->Row(y), s->Row(y) + c.w * c.texel_bytes);
    EXPECT_EQ(got, want);
  }
}

TEST(ScratchImageWriter, JpegStaysCloseAndTgaTakesTheFirstImage) {
  test::ScratchDir dir;
  const ScratchImage picture = MakePicture(F::B8G8R8A8_UNORM_SRGB, 16, 16);
  const std::string jpeg = dir.Path("picture.jpg");
  ASSERT_TRUE(SaveScratchImageFile(picture, ScratchFileType::kJpeg, jpeg).IsOk());
  const std::vector<uint8_t> got = DecodeRgba8(jpeg);
  const texkit::Surface* s = picture.GetImage(0, 0, 0);
  // Sums the absolute differences of red, green and blue; alpha is left out because JPEG has none.
  // The picture is stored as BGRA and the decoded file as RGBA, so channel c is compared with
  // source byte 2 - c: red is byte 0 in one and byte 2 in the other.
  double error = 0;
  for (uint64_t y = 0; y < 16; ++y)
    for (uint64_t x = 0; x < 16; ++x)
      for (int c = 0; c < 3; ++c) error += std::abs(int(got[(y * 16 + x) * 4 + c]) - int(s->Row(y)[x * 4 + 2 - c]));
  // The mean over 16 × 16 × 3 = 768 samples, so a few larger errors at single texels are
  // tolerated.
  EXPECT_LT(error / (16 * 16 * 3), 3.0);
  if (auto magick = MagickSamples(jpeg, "rgb")) {
    ASSERT_EQ(magick->size(), 16u * 16 * 3);
    // ImageMagick gives three bytes a pixel and got has four: sample 7 is green of pixel 2 and
    // pairs with got[9]. Two decoders may round differently, hence the tolerance of 2.
    for (size_t i = 0; i < magick->size(); ++i) EXPECT_NEAR((*magick)[i], got[i / 3 * 4 + i % 3], 2) << i;
  }

  const ScratchImage two = MakePicture(F::R8G8B8A8_UNORM, 5, 3, 2);
  const std::string tga = dir.Path("two.tga");
  // Writing an image with two entries succeeds; the second is dropped without an error.
  ASSERT_TRUE(SaveScratchImageFile(two, ScratchFileType::kTga, tga).IsOk());
  const std::unique_ptr<ImageInterface> read = LoadTGABitmapFromFile(tga);
  ASSERT_TRUE(read);
  const ImageSurface& surface = read->GetSurface(0);
  ASSERT_EQ(surface.GetWidth(), 5);
  ASSERT_EQ(surface.GetHeight(), 3);
  const std::vector<uint8_t> first = Rgba8Of(two, 0);
  // Five texels of four bytes are 20 bytes a row, packed in `first` and spaced by the pitch in the
  // surface.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(std::memcmp(surface.GetData() + y * surface.GetPitch(), &first[y * 20], 20), 0);
}

TEST(ScratchImageWriter, TiffPagesAndRefusedWrites) {
  test::ScratchDir dir;
  const ScratchImage two = MakePicture(F::R8G8B8A8_UNORM, 4, 4, 2);
  const std::string tiff = dir.Path("pages.tif");
  ASSERT_TRUE(SaveScratchImageFile(two, ScratchFileType::kTiff, tiff).IsOk());
  if (auto magick = MagickSamples(tiff, "rgba")) { EXPECT_EQ(*magick, Rgba8Of(two, 0)); }
  for (const char* tool : {"/usr/bin/identify", "/usr/local/bin/identify"}) {
    if (!std::filesystem::exists(tool)) continue;
    test::ChildProcess child(tool, {"-format", "%p ", tiff});
    ASSERT_EQ(child.Wait(), 0);
    // The format string prints each page's index and a space, so two pages in order give this
    // text.
    EXPECT_EQ(child.output(), "0 1 ");
    break;
  }

  const struct {
    const char* what;
    ScratchFileType type;
    std::string path;
    // For HD Photo the expected status depends on the build: without the library the type is
    // refused as unsupported, whatever the path.
    texkit::Status status;
  } refused[] = {
      {"HD Photo into a missing folder", ScratchFileType::kHdPhoto, dir.Path("missing/picture.wdp"),
       platform::CanEncodeHdPhoto() ? texkit::Status::kIoError : texkit::Status::kUnsupported},
      {"missing folder", ScratchFileType::kPng, dir.Path("missing/picture.png"), texkit::Status::kIoError},
      {"folder as file", ScratchFileType::kBmp, dir.Root().string(), texkit::Status::kIoError},
  };
  for (const auto& c : refused) {
    const texkit::Result r = SaveScratchImageFile(two, c.type, c.path);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_NE(r.GetCode(), 0u) << c.what;
  }
  // The refused write must not have created the missing folder or a file in it.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("missing/picture.wdp")));
  // The target folder exists here, so the refusal comes from the image having no pixels.
  EXPECT_EQ(SaveScratchImageFile(ScratchImage(), ScratchFileType::kPng, dir.Path("empty.png")).status,
            texkit::Status::kInvalidArgument);

  // Names are accepted in upper case and under aliases, while the extension is one fixed spelling
  // per type: "JPEG" gives "jpg" and "hdp" gives "wdp". An unknown name returns false.
  ScratchFileType type;
  ASSERT_TRUE(ScratchFileTypeFromName("JPEG", &type));
  EXPECT_EQ(type, ScratchFileType::kJpeg);
  EXPECT_STREQ(ScratchFileTypeExtension(type), "jpg");
  ASSERT_TRUE(ScratchFileTypeFromName("hdp", &type));
  EXPECT_STREQ(ScratchFileTypeExtension(type), "wdp");
  EXPECT_FALSE(ScratchFileTypeFromName("gif", &type));
}

}  // namespace
}  // namespace qel
