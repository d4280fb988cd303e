/*
 * Writes Netpbm files as a text header plus sample bytes, loads them from memory and compares
 * format, size and row bytes with the expected ones. File joins header and samples, Load runs the
 * reader, and Rows drops the pitch padding so that a byte list can be compared whole. The tests
 * keep three outcomes apart: an image, a placeholder with a text for a Netpbm file that cannot be
 * read, and null for other data or a path that does not exist.
 */
#include "QelGraphics/ImageIO/PnmReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

// The text types P2 and P3 carry their samples inside the header string, so samples may be left
// out.
Bytes File(const std::string& header, const Bytes& samples = {}) {
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

std::unique_ptr<ImageInterface> Load(const Bytes& bytes) {
  MemoryDataSource source(bytes.data(), bytes.size());
  return LoadPNMBitmap(source);
}

// The bytes of each row, without the padding up to the pitch.
Bytes Rows(const ImageInterface& image, int row_bytes) {
  const ImageSurface& s = image.GetSurface(0);
  Bytes out;
  for (int y = 0; y < s.GetHeight(); ++y) out.insert(out.end(), s.GetData() + y * s.GetPitch(), s.GetData() + y * s.GetPitch() + row_bytes);
  return out;
}

// The files store 16-bit samples high byte first, while the image holds them in host order. The
// file bytes 0x12 0x34 are therefore expected as the number 0x1234, and memcpy lays it out as the
// host does.
Bytes Native16(std::initializer_list<uint16_t> values) {
  Bytes out;
  for (uint16_t v : values) {
    uint8_t b[2];
    std::memcpy(b, &v, 2);
    out.insert(out.end(), b, b + 2);
  }
  return out;
}

// The file is loaded and the fields after it are what must come out. The size of rows must be a
// multiple of height, because the check divides the two to get the row length.
struct GoodCase {
  const char* name;
  Bytes file;
  PixelFormatId format;
  int width, height;
  Bytes rows;  // expected texel bytes, row after row
};

TEST(PnmReader, ReadsSamplesAsStored) {
  const Bytes six = {1, 2, 3, 250, 251, 252};
  // 24 bytes make 4 × 2 pixels of three channels. The largest value is 23 × 10 = 230, so no byte
  // wraps and all differ, which lets a shifted or swapped sample show.
  const Bytes rgb24 = [] {
    Bytes b(24);
    for (int i = 0; i < 24; ++i) b[i] = static_cast<uint8_t>(i * 10);
    return b;
  }();
  // The maximum does not scale the samples but does set their size: 255 gives one byte each, 256
  // gives two. Text values that are too large keep their low bits, so 511 becomes 255 in 8 bits
  // and 70000 becomes 70000 - 65536 = 4464 in 16 bits.
  const GoodCase cases[] = {
      {"P5", File("P5\n3 2\n255\n", six), GRAY8, 3, 2, six},
      {"P5 comments", File("P5 # size\n3 # w\n2\n# max\n255\n", six), GRAY8, 3, 2, six},
      {"P2 maximum 15 is not stretched", File("P2\n3 2\n15\n0 1 2\n13 14 15\n"), GRAY8, 3, 2, {0, 1, 2, 13, 14, 15}},
      {"P2 values modulo 256", File("P2\n2 1\n255\n256 511"), GRAY8, 2, 1, {0, 255}},
      {"P3 separators", File("P3 2 1 255 1,2,3;4x5 6 "), RGB8_UNORM, 2, 1, {1, 2, 3, 4, 5, 6}},
      {"P6 LF", File("P6\n4 2\n255\n", rgb24), RGB8_UNORM, 4, 2, rgb24},
      {"P6 CR LF", File("P6\r\n4 2\r\n255\r\n", rgb24), RGB8_UNORM, 4, 2, rgb24},
      {"P6 comment line before the maximum", File("P6\n4 2\n# made by hand\n255\n", rgb24), RGB8_UNORM, 4, 2, rgb24},
      {"P6 maximum 0 is not tested", File("P6\n4 2\n0\n", rgb24), RGB8_UNORM, 4, 2, rgb24},
      {"P5 16-bit", File("P5\n2 1\n65535\n", {0x12, 0x34, 0xAB, 0xCD}), GRAY16, 2, 1, Native16({0x1234, 0xABCD})},
      // Samples that look like the separator: one whitespace byte or one CR LF leaves exactly enough.
      {"P5 first sample 10", File("P5\n2 1\n255\n", {10, 200}), GRAY8, 2, 1, {10, 200}},
      {"P5 first sample 32 after a space", File("P5\n2 1\n255 ", {32, 200}), GRAY8, 2, 1, {32, 200}},
      {"P5 samples 13 10 after CR LF", File("P5\n2 1\n255\r\n", {13, 10}), GRAY8, 2, 1, {13, 10}},
      {"P5 16-bit sample 0x0A0A", File("P5\n1 1\n1000\n", {10, 10}), GRAY16, 1, 1, Native16({0x0A0A})},
      {"P2 16-bit", File("P2\n2 1\n1000\n999 70000\n"), GRAY16, 2, 1, Native16({999, 70000 & 0xFFFF})},
      {"P6 16-bit", File("P6\n1 1\n256\n", {0, 1, 0, 2, 1, 0}), RGB16_UNORM, 1, 1, Native16({1, 2, 256})},
      {"PAM RGB", File("P7\nWIDTH 4\nHEIGHT 2\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", rgb24), RGB8_UNORM, 4, 2, rgb24},
      {"PAM any order, comments", File("P7\n# c\nTUPLTYPE RGB\n  MAXVAL 255\n#x\n#y\nDEPTH 3\nHEIGHT 2\nWIDTH 4\nENDHDR\n", rgb24),
       RGB8_UNORM, 4, 2, rgb24},
      {"PAM GRAYSCALE", File("P7\nWIDTH 3\nHEIGHT 2\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n", six), GRAY8, 3, 2, six},
      {"PAM GRAYSCALE_ALPHA", File("P7\nWIDTH 3\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n", six),
       RG8_UNORM, 3, 1, six},
      {"PAM BLACKANDWHITE_ALPHA", File("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE_ALPHA\nENDHDR\n", {1, 0}),
       RG8_UNORM, 1, 1, {1, 0}},
      {"PAM RGB_ALPHA", File("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {1, 2, 3, 4, 5, 6, 7, 8}),
       RGBA8_UNORM, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"PAM RGB_ALPHA 16-bit", File("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", {0, 1, 0, 2, 0, 3, 1, 0}),
       RGBA16_UNORM, 1, 1, Native16({1, 2, 3, 256})},
  };
  for (const GoodCase& c : cases) {
    std::unique_ptr<ImageInterface> image = Load(c.file);
    ASSERT_TRUE(image) << c.name;
    // A placeholder is not null either, so the kind is asserted before any pixels are read.
    ASSERT_EQ(image->GetKind(), kBitmapImage2D) << c.name;
    EXPECT_EQ(image->GetFormat(), c.format) << c.name;
    EXPECT_EQ(image->GetWidth(), c.width) << c.name;
    EXPECT_EQ(image->GetHeight(), c.height) << c.name;
    // For the RGB cases, 24 expected bytes over a height of 2 give 12 bytes a row, which is 4
    // pixels of 3 bytes.
    EXPECT_EQ(Rows(*image, static_cast<int>(c.rows.size()) / c.height), c.rows) << c.name;
  }
}

// A file that starts with a Netpbm signature yields an object even when it cannot be decoded, so a
// caller has to look at the kind and not just the pointer. The CMYK case has a text of its own,
// "Unknown image format.".
TEST(PnmReader, NetpbmFilesItCannotReadGivePlaceholders) {
  const Bytes six = {1, 2, 3, 4, 5, 6};
  // Two RGB pixels need 6 bytes. This header is used with 5 bytes in the table and with 6 at the
  // end of the test, so the missing byte is the sole difference.
  const std::string pam_rgb = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n";
  const struct {
    const char* name;
    Bytes file;
    const char* text;
  } cases[] = {
      {"P1", File("P1\n2 2\n0 1 1 0\n"), "Unknown file format."},
      {"P4", File("P4\n8 1\n", {0xAA}), "Unknown file format."},
      {"P5 maximum 0", File("P5\n3 2\n0\n", six), "Unknown file format."},
      {"P2 maximum 65536", File("P2\n1 1\n65536\n5\n"), "Unknown file format."},
      {"P5 a sample short", File("P5\n3 2\n255\n", {1, 2, 3, 4, 5}), "Unknown file format."},
      {"P5 first sample 10, a sample short", File("P5\n2 1\n255\n", {10}), "Unknown file format."},
      {"P5 16-bit a byte short", File("P5\n3 1\n1000\n", {1, 2, 3, 4, 5}), "Unknown file format."},
      {"P2 a sample short", File("P2\n3 2\n255\n1 2 3 4 5"), "Unknown file format."},
      {"P3 a sample short", File("P3\n1 1\n255\n1 2\n"), "Unknown file format."},
      {"P5 number runs to the end", File("P5\n3 2\n255"), "Unknown file format."},
      {"P5 no maximum", File("P5\n3 2\n"), "Unknown file format."},
      {"P5 overlong width", File("P5\n99999999999999999999 1\n255\n", six), "Unknown file format."},
      {"P5 width zero", File("P5\n0 2\n255\n", six), "Unknown file format."},
      {"P6 huge size, few bytes", File("P6\n2000000000 2000000000\n255\n", six), "Unknown file format."},
      {"P2 huge size, few bytes", File("P2\n100000 100000\n255\n1 2 3\n"), "Unknown file format."},
      {"PAM RGB_ALPHA depth 3", File("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", six),
       "Unknown file format."},
      {"PAM BLACKANDWHITE depth 1", File("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {1}),
       "Unknown file format."},
      {"PAM BLACKANDWHITE depth 4", File("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 1\nTUPLTYPE BLACKANDWHITE\nENDHDR\n", {1, 1, 1, 1}),
       "Unknown file format."},
      {"PAM unknown type depth -1", File("P7\nWIDTH 1\nHEIGHT 1\nDEPTH -1\nMAXVAL 1\nTUPLTYPE CMYK\nENDHDR\n", {1}),
       "Unknown image format."},
      {"PAM four lines", File("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nTUPLTYPE RGB\nENDHDR\n", six), "Unknown file format."},
      {"PAM maximum 0", File("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 0\nTUPLTYPE RGB\nENDHDR\n", six), "Unknown file format."},
      {"PAM no ENDHDR", File("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n"), "Unknown file format."},
      {"PAM a sample short", File(pam_rgb, {1, 2, 3, 4, 5}), "Unknown file format."},
      {"PAM overlong width", File("P7\nWIDTH 99999999999\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n", six),
       "Unknown file format."},
      {"PAM huge size", File("P7\nWIDTH 2000000000\nHEIGHT 2000000000\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n", six),
       "Unknown file format."},
      {"PAM long line", File("P7\n" + std::string(600, 'A') + "\n", six), "Unknown file format."},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ImageInterface> image = Load(c.file);
    ASSERT_TRUE(image) << c.name;
    // The cast below holds only for a placeholder, so a wrong kind must stop the test here.
    ASSERT_EQ(image->GetKind(), kBitmapUndefined) << c.name;
    EXPECT_EQ(static_cast<UndefinedBitmapData&>(*image).GetText(), c.text) << c.name;
  }
  // A good PAM for contrast with the short one above.
  EXPECT_EQ(Load(File(pam_rgb, six))->GetKind(), kBitmapImage2D);
}

// Null means that the data is not taken as Netpbm at all. The signature must stand at byte 0, so
// one leading space before P6 is enough for a refusal, and the digits 0 and 8 lie outside P1 to
// P7.
TEST(PnmReader, OtherFilesAreNotTaken) {
  for (const char* text : {"P8\n1 1\n255\n", "P0", "X6\n1 1\n255\n", " P6\n1 1\n255\nabc", "P", "", "  \n# c\n"})
    EXPECT_FALSE(Load(File(text))) << text;
}

TEST(PnmReader, ReadsFromAFile) {
  test::ScratchDir dir;
  std::unique_ptr<ImageInterface> image = LoadPNMBitmapFromFile(dir.WriteFile("a.pgm", File("P5\n1 1\n255\n", {42})));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetSurface(0).GetData()[0], 42);
  // A path with no file gives null, not a placeholder.
  EXPECT_FALSE(LoadPNMBitmapFromFile(dir.Path("missing.pgm")));
}

}  // namespace
}  // namespace qel
