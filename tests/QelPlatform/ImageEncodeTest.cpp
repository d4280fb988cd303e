// The system image encoders: what they refuse, and the metadata they write.
#include "QelPlatform/ImageEncode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QelPlatform/ImageCodec.h"

namespace qel::platform {
namespace {

// Searches the raw bytes instead of walking the chunks: content may lie anywhere from the first
// occurrence of type onwards, and empty content asks for the type alone.
bool HasChunk(const std::vector<uint8_t>& png, const std::string& type, const std::string& content = {}) {
  const std::string bytes(png.begin(), png.end());
  const size_t at = bytes.find(type);
  return at != std::string::npos && (content.empty() || bytes.find(content, at) != std::string::npos);
}

TEST(ImageEncode, RefusesFramesAndLayoutsItCannotWrite) {
  const std::vector<uint8_t> pixels(64, 0x7F);
  const struct {
    const char* what;
    // Layout, width, height, pixels and bytes per row. Two RGBA pixels take 8 bytes, so a pitch of
    // 7 is one short; two 16-bit RGB pixels take 12.
    EncodeFrame frame;
    EncodeStatus png, jpeg, bmp;
  } cases[] = {
      {"zero width", {EncodeLayout::kRgba8, 0, 2, pixels.data(), 8}, EncodeStatus::kInvalid, EncodeStatus::kInvalid,
       EncodeStatus::kInvalid},
      {"pitch short", {EncodeLayout::kRgba8, 2, 2, pixels.data(), 7}, EncodeStatus::kInvalid, EncodeStatus::kInvalid,
       EncodeStatus::kInvalid},
      {"no pixels", {EncodeLayout::kRgb8, 2, 2, nullptr, 8}, EncodeStatus::kInvalid, EncodeStatus::kInvalid,
       EncodeStatus::kInvalid},
      {"alpha", {EncodeLayout::kRgba8, 2, 2, pixels.data(), 8}, EncodeStatus::kOk, EncodeStatus::kUnsupported,
       EncodeStatus::kOk},
      {"16 bits", {EncodeLayout::kRgb16, 2, 2, pixels.data(), 12}, EncodeStatus::kOk, EncodeStatus::kUnsupported,
       EncodeStatus::kUnsupported},
      {"grey", {EncodeLayout::kGray8, 2, 2, pixels.data(), 2}, EncodeStatus::kOk, EncodeStatus::kOk,
       EncodeStatus::kUnsupported},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_EQ(EncodePng(c.frame, {}, &file, &error), c.png) << c.what;
    // Must come before the other encoders run, as they write to the same vector.
    EXPECT_EQ(file.empty(), c.png != EncodeStatus::kOk) << c.what;
    EXPECT_EQ(EncodeJpeg(c.frame, {}, &file, &error), c.jpeg) << c.what;
    EXPECT_EQ(EncodeBmp(c.frame, {}, &file, &error), c.bmp) << c.what;
    // The three calls share one error string, so it is checked only where the last of them, BMP,
    // refuses. The alpha case is left out: JPEG refuses it, but BMP then succeeds.
    if (c.bmp != EncodeStatus::kOk) {
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
  std::vector<uint8_t> file;
  // A default frame is refused even when the caller passes no error string.
  EXPECT_EQ(EncodeTiff({}, {}, &file, nullptr), EncodeStatus::kInvalid);
}

TEST(ImageEncode, PngCarriesSoftwareAndSrgbOnlyWhenAsked) {
  const std::vector<uint8_t> pixels(2 * 2 * 3, 0x40);
  const EncodeFrame frame{EncodeLayout::kRgb8, 2, 2, pixels.data(), 6};
  std::vector<uint8_t> plain, tagged;
  ASSERT_EQ(EncodePng(frame, {}, &plain, nullptr), EncodeStatus::kOk);
  EncodeOptions options;
  options.srgb = true;
  options.software = "Dravolith";
  ASSERT_EQ(EncodePng(frame, options, &tagged, nullptr), EncodeStatus::kOk);
  EXPECT_FALSE(HasChunk(plain, "tEXt"));
  EXPECT_FALSE(HasChunk(plain, "sRGB"));
  // The length is explicit because a NUL separates keyword from text in tEXt: 8 + 1 + 9 = 18
  // bytes. Without it the string would end at "Software".
  EXPECT_TRUE(HasChunk(tagged, "tEXt", std::string("Software\0Dravolith", 18)));
  EXPECT_TRUE(HasChunk(tagged, "sRGB"));
  DecodedImage decoded;
  ASSERT_EQ(DecodeImageMemory(tagged.data(), tagged.size(), &decoded), DecodeStatus::kOk);
  // The byte search finds only the chunk's name; decoding also checks its value, where 0 is PNG's
  // perceptual intent.
  EXPECT_EQ(decoded.metadata.srgb_rendering_intent, uint8_t{0});
}

}  // namespace
}  // namespace qel::platform
