/*
 * Checks the TGA reader and writer against files built byte by byte in memory. A TgaFile describes
 * a header, MakeTga turns it into bytes with a known pixel pattern, Load passes them to the
 * reader, and ExpectImage works out from the same TgaFile where each pixel must land and in which
 * byte order. The description given to ExpectImage therefore has to be the one the file was made
 * from. The writer tests save generated images, check the raw bytes, and read the file back
 * through the reader. A last test pins down how PathName finds an extension.
 */
#include "QelGraphics/ImageIO/TgaReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// A file pixel of the test image at stored position i: distinct bytes, with repeats so that runs
// form, some of them crossing row ends.
std::vector<uint8_t> FilePixel(int i, int bytes_per_pixel) {
  // Pixels 0 to 2 start from 11, pixels 3 to 5 from 48. In rows of five, the group 3 to 5 begins
  // on the first row and ends on the second.
  const int v = (i / 3) * 37 + 11;  // three equal pixels in a row
  std::vector<uint8_t> p(bytes_per_pixel);
  // The step of 61 makes the channels of one pixel differ, so a wrong channel order cannot go
  // unnoticed: pixel 0 is 11, 72, 133, 194. Larger sums wrap at 256.
  for (int k = 0; k < bytes_per_pixel; ++k) p[k] = static_cast<uint8_t>(v + k * 61);
  return p;
}

// The defaults describe a small uncompressed 24-bit image with a top-left origin and a footer, so
// a test sets only the fields it is about. In the descriptor, 0x20 means rows run from the top and
// 0x10 means columns run from the right.
struct TgaFile {
  uint8_t type = 2;
  int depth = 24;
  int width = 5;
  int height = 3;
  uint8_t descriptor = 0x20;
  bool footer = true;
  int id_length = 0;
  int colour_map_entries = 0;
  int colour_map_bits = 0;
};

// Run-length packets: repeated pixels as runs, everything else as literal packets.
void EncodeRunLength(const std::vector<std::vector<uint8_t>>& pixels, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < pixels.size()) {
    // Runs are sought over the whole pixel list with no regard to rows, which is how packets come
    // to cross row ends. A packet holds at most 128 pixels because its count has seven bits.
    size_t run = 1;
    while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1) {
      // The high bit marks a run and the rest stores the count less one, so three equal pixels
      // give 0x82 followed by a single pixel.
      out.push_back(static_cast<uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), pixels[i].begin(), pixels[i].end());
      i += run;
      continue;
    }
    // The first pixel is already known to differ from its successor. The literal then grows until
    // the next two pixels are equal, leaving that pair to start a run: A B B gives a literal of
    // one, A B C a literal of three.
    size_t literal = 1;
    while (i + literal < pixels.size() && literal < 128 &&
           !(i + literal + 1 < pixels.size() && pixels[i + literal] == pixels[i + literal + 1]))
      ++literal;
    out.push_back(static_cast<uint8_t>(literal - 1));
    for (size_t k = 0; k < literal; ++k) out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
    i += literal;
  }
}

// A file with the header, image ID and colour map of f, then the given pixel data.
std::vector<uint8_t> MakeTga(const TgaFile& f, const std::vector<uint8_t>& pixel_data) {
  // Header fields not set here stay zero. Two-byte fields are stored low byte first.
  std::vector<uint8_t> out(18, 0);
  out[0] = static_cast<uint8_t>(f.id_length);
  out[2] = f.type;
  out[5] = static_cast<uint8_t>(f.colour_map_entries);
  out[6] = static_cast<uint8_t>(f.colour_map_entries >> 8);
  out[7] = static_cast<uint8_t>(f.colour_map_bits);
  out[12] = static_cast<uint8_t>(f.width);
  out[13] = static_cast<uint8_t>(f.width >> 8);
  out[14] = static_cast<uint8_t>(f.height);
  out[15] = static_cast<uint8_t>(f.height >> 8);
  out[16] = static_cast<uint8_t>(f.depth);
  out[17] = f.descriptor;
  out.insert(out.end(), f.id_length, 'i');
  // Entry sizes round up to whole bytes, so 15 bits take two. The 0xCC filler, like the 'i' of the
  // image ID, would show up as wrong pixels if the reader failed to skip it.
  out.insert(out.end(), f.colour_map_entries * ((f.colour_map_bits + 7) / 8), 0xCC);
  out.insert(out.end(), pixel_data.begin(), pixel_data.end());
  if (f.footer) {
    // The footer is 26 bytes: eight zero bytes, the 17 signature characters and a closing zero.
    // Tests that cut pixel data off a finished file count back over these 26 bytes.
    out.insert(out.end(), 8, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    out.insert(out.end(), signature, signature + 17);
    out.push_back(0);
  }
  return out;
}

// The test image: FilePixel at every position, run-length encoded for types 10 and 11.
std::vector<uint8_t> MakeTga(const TgaFile& f) {
  const int bpp = f.depth / 8;
  std::vector<std::vector<uint8_t>> pixels;
  for (int i = 0; i < f.width * f.height; ++i) pixels.push_back(FilePixel(i, bpp));
  std::vector<uint8_t> data;
  // Type numbers from 9 up are the run-length forms of types 1 to 3.
  if (f.type >= 9) {
    EncodeRunLength(pixels, data);
  } else {
    for (const auto& p : pixels) data.insert(data.end(), p.begin(), p.end());
  }
  return MakeTga(f, data);
}

// 5-bit green widened to 6 bits: every level doubles, and full green 31 becomes full 63.
constexpr uint8_t kGreen6[32] = {0,  2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30,
                                 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58, 60, 63};

// The texel bytes the reader must store for a file pixel.
std::vector<uint8_t> ExpectedTexel(const std::vector<uint8_t>& p) {
  // The pixel's byte count stands in for the depth, and the stored texel has the same size. Three
  // and four byte pixels are blue first in the file and red first in the bitmap; a single byte is
  // kept as it is.
  switch (p.size()) {
    case 1: return {p[0]};
    case 2: {
      const int v = p[0] | p[1] << 8;
      // The file word holds five bits each of red, green and blue below an attribute bit, which
      // the masks drop. Only green gains a bit, so 0x03E0, full green, becomes 63 << 5 = 0x07E0.
      const int g6 = kGreen6[(v >> 5) & 31];
      const int packed = ((v >> 10) & 31) << 11 | g6 << 5 | (v & 31);
      return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8)};
    }
    case 3: return {p[2], p[1], p[0]};
    default: return {p[2], p[1], p[0], p[3]};
  }
}

// The default path has no TGA extension, so a file loaded under it is accepted on the strength of
// its footer alone.
std::unique_ptr<ImageInterface> Load(const std::vector<uint8_t>& bytes, const std::string& path = "image.bin") {
  MemoryDataSource source(bytes.data(), bytes.size());
  return LoadTGABitmap(source, path);
}

// Every texel of the bitmap equals the file pixel that the origin bits put there.
void ExpectImage(const ImageInterface& image, const TgaFile& f) {
  const int bpp = f.depth / 8;
  const ImageSurface& s = image.GetSurface(0);
  for (int i = 0; i < f.width * f.height; ++i) {
    const int stored_row = i / f.width, stored_column = i % f.width;
    // Without the top bit the first stored row is the bottom one: with height 4, stored row 0
    // lands at y = 3. The column bit mirrors x in the same way, so with width 5 stored column 0
    // lands at x = 4.
    const int y = (f.descriptor & 0x20) ? stored_row : f.height - 1 - stored_row;
    const int x = (f.descriptor & 0x10) ? f.width - 1 - stored_column : stored_column;
    const std::vector<uint8_t> want = ExpectedTexel(FilePixel(i, bpp));
    const uint8_t* got = s.GetData() + static_cast<int64_t>(y) * s.GetPitch() + x * bpp;
    ASSERT_EQ(std::vector<uint8_t>(got, got + bpp), want) << "pixel " << i << " at " << x << "," << y;
  }
}

struct ReadCase {
  uint8_t type;
  int depth;
  uint8_t descriptor;
  PixelFormatId format;
};

class TgaReadTable : public testing::TestWithParam<ReadCase> {};

// Each row of the table runs as its own test, and its four fields are all that varies. The same
// pixel pattern must come out whether it was stored plain or in packets.
TEST_P(TgaReadTable, PixelsLandByOriginAndDepth) {
  const ReadCase c = GetParam();
  TgaFile f;
  f.type = c.type;
  f.depth = c.depth;
  f.descriptor = c.descriptor;
  f.width = 5;  // runs of three cross the ends of rows of five
  f.height = 4;
  std::unique_ptr<ImageInterface> image = Load(MakeTga(f));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetKind(), kBitmapImage2D);
  EXPECT_EQ(image->GetFormat(), c.format);
  EXPECT_EQ(image->GetWidth(), 5);
  EXPECT_EQ(image->GetHeight(), 4);
  EXPECT_EQ(image->GetNumMipmap(), 1);
  ExpectImage(*image, f);
}

// Uncompressed colour is tried with all four origins. The descriptor 0x08 sets neither origin bit,
// so that image must land bottom-left just as 0x00 does.
INSTANTIATE_TEST_SUITE_P(
    TgaReader, TgaReadTable,
    testing::Values(ReadCase{2, 24, 0x00, RGB8_UNORM}, ReadCase{2, 24, 0x10, RGB8_UNORM},
                    ReadCase{2, 24, 0x20, RGB8_UNORM}, ReadCase{2, 24, 0x30, RGB8_UNORM},
                    ReadCase{2, 32, 0x08, RGBA8_UNORM}, ReadCase{2, 16, 0x20, RGB_5_6_5},
                    ReadCase{3, 8, 0x00, A8_UNORM}, ReadCase{10, 32, 0x00, RGBA8_UNORM},
                    ReadCase{10, 32, 0x30, RGBA8_UNORM}, ReadCase{10, 24, 0x20, RGB8_UNORM},
                    ReadCase{10, 16, 0x10, RGB_5_6_5}, ReadCase{11, 8, 0x20, A8_UNORM},
                    // The depth alone chooses the format, whatever the type says.
                    ReadCase{3, 32, 0x20, RGBA8_UNORM}, ReadCase{11, 24, 0x00, RGB8_UNORM}),
    [](const testing::TestParamInfo<ReadCase>& info) {
      // Test names must be unique within the suite and may hold only letters, digits and
      // underscores. The descriptor appears in decimal, so 0x20 reads Descriptor32.
      return "Type" + std::to_string(info.param.type) + "Depth" + std::to_string(info.param.depth) + "Descriptor" +
             std::to_string(info.param.descriptor);
    });

TEST(TgaReader, RunCrossingARowEndGoesOnAtTheNextRow) {
  // 2 × 2, 32 bits, top-left origin: one run of three pixels, then one literal pixel.
  TgaFile f;
  f.width = f.height = 2;
  std::vector<uint8_t> file = MakeTga(f);
  // Keeps only the header, dropping both the pixels and the footer, so the packets can be written
  // by hand. With no footer left, the name x.tga is what gets the file accepted.
  file.resize(18);
  file[2] = 10;
  file[16] = 32;
  const uint8_t packets[] = {0x82, 1, 2, 3, 4, 0x00, 9, 8, 7, 6};
  file.insert(file.end(), packets, packets + sizeof(packets));
  std::unique_ptr<ImageInterface> image = Load(file, "x.tga");
  ASSERT_TRUE(image);
  const ImageSurface& s = image->GetSurface(0);
  // The run fills row 0 and the first pixel of row 1, and the literal takes the last place. Each
  // pixel has its first and third bytes exchanged, so 1, 2, 3, 4 is stored as 3, 2, 1, 4.
  const uint8_t want[2][8] = {{3, 2, 1, 4, 3, 2, 1, 4}, {3, 2, 1, 4, 7, 8, 9, 6}};
  for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(s.GetData() + y * s.GetPitch(), want[y], 8), 0) << y;
}

TEST(TgaReader, SixteenBitPixelsBecome565) {
  // File words (attribute bit, red 5, green 5, blue 5) and the 5-6-5 words worked out by hand.
  const struct {
    // The last pair traces all fields at once: 0xDA5A has the attribute bit set, red 22, green 18
    // and blue 26. Green doubles to 36, and 22 << 11 | 36 << 5 | 26 is 0xB49A.
    uint16_t file, stored;
  } cases[] = {
      {0x0000, 0x0000}, {0x7FFF, 0xFFFF}, {0x8000, 0x0000}, {0x7C00, 0xF800}, {0x001F, 0x001F}, {0x03E0, 0x07E0},
      {0x0020, 0x0040}, {0x01E0, 0x03C0}, {0x0200, 0x0400}, {0x03C0, 0x0780}, {0xDA5A, 0xB49A},
  };
  TgaFile f;
  f.depth = 16;
  // One pixel per case in a single row, so the results can be read without the pitch.
  f.width = static_cast<int>(std::size(cases));
  f.height = 1;
  std::vector<uint8_t> data;
  for (const auto& c : cases) data.insert(data.end(), {static_cast<uint8_t>(c.file), static_cast<uint8_t>(c.file >> 8)});
  std::unique_ptr<ImageInterface> image = Load(MakeTga(f, data));
  ASSERT_TRUE(image);
  ASSERT_EQ(image->GetFormat(), RGB_5_6_5);
  const uint8_t* row = image->GetSurface(0).GetData();
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(row[2 * i] | row[2 * i + 1] << 8, cases[i].stored) << std::hex << "file word 0x" << cases[i].file;
}

TEST(TgaReader, FooterOrExactExtensionDecides) {
  TgaFile f;
  f.footer = false;
  const std::vector<uint8_t> bare = MakeTga(f);
  f.footer = true;
  const std::vector<uint8_t> signed_file = MakeTga(f);
  // Without a footer the extension has to be tga or targa, wholly in lower or wholly in upper
  // case, which is why Tga is refused. With a footer the name does not matter, even if it says
  // png.
  const struct {
    const std::vector<uint8_t>* bytes;
    const char* path;
    bool read;
  } cases[] = {
      {&bare, "dir/image.TGA", true},        {&bare, "dir/image.tga", true},
      {&bare, "dir/image.targa", true},      {&bare, "dir/image.TARGA", true},
      {&bare, "dir/image.Tga", false},       {&bare, "dir/image", false},
      {&bare, "my.files/image", false},      {&signed_file, "my.files/image", true},
      {&signed_file, "image.png", true},
  };
  for (const auto& c : cases) EXPECT_EQ(Load(*c.bytes, c.path) != nullptr, c.read) << c.path;
}

TEST(TgaReader, ImageIdAndColourMapAreSkipped) {
  // Entries take whole bytes: 15 and 16 bits take two, 24 three, 32 four.
  const struct {
    // The first case puts 7 + 256 × 3 = 775 bytes ahead of the pixels. Its count of 256 also has a
    // zero low byte, so a reader that ignored the high byte would skip no map at all.
    int id_length, entries, bits;
  } cases[] = {{7, 256, 24}, {0, 5, 15}, {3, 7, 16}, {0, 3, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entries << " entries of " << c.bits << " bits");
    TgaFile f;
    f.id_length = c.id_length;
    f.colour_map_entries = c.entries;
    f.colour_map_bits = c.bits;
    std::unique_ptr<ImageInterface> image = Load(MakeTga(f));
    ASSERT_TRUE(image);
    ExpectImage(*image, f);
  }
}

TEST(TgaReader, RefusesWhatItCannotRead) {
  TgaFile f;
  // Every call starts from a fresh copy of f, so each refused file differs from a readable one by
  // the single field changed.
  auto with = [&](auto change) {
    TgaFile g = f;
    change(g);
    return MakeTga(g);
  };
  std::vector<uint8_t> short_data = MakeTga(f);
  // Erases just before the footer and leaves the footer whole, so the file still identifies itself
  // as TGA and only the missing pixel byte can be the cause of refusal.
  short_data.erase(short_data.end() - 26 - 1, short_data.end() - 26);  // one byte of pixels missing
  std::vector<uint8_t> short_runs = with([](TgaFile& g) { g.type = 10; });
  // The 15 pixels encode as five runs of four bytes each. Taking two bytes leaves the last run
  // with its count and one of its three colour bytes.
  short_runs.erase(short_runs.end() - 26 - 2, short_runs.end() - 26);
  // 2 × 2 at 32 bits whose only packet is a literal of four pixels, cut a pixel or a byte short.
  TgaFile literal;
  literal.type = 10;
  literal.depth = 32;
  literal.width = literal.height = 2;
  const std::vector<uint8_t> packet = {0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The footer still follows the cut, so the file has enough bytes after the packet header to fill
  // the gap. Refusal shows that footer bytes are not taken for pixels.
  const std::vector<uint8_t> literal_pixel_short = MakeTga(literal, {packet.begin(), packet.end() - 4});
  const std::vector<uint8_t> literal_byte_short = MakeTga(literal, {packet.begin(), packet.end() - 1});
  // The uncut packet must load first; otherwise the two shortened files could be refused for some
  // other reason.
  ASSERT_TRUE(Load(MakeTga(literal, packet), "image.tga"));
  const std::vector<uint8_t> whole = MakeTga(f);
  const std::vector<uint8_t> tiny(whole.end() - 25, whole.end());  // shorter than the footer
  std::vector<uint8_t> huge = MakeTga(f);  // 65535 × 65535 claimed by a file of a few bytes
  // At 24 bits this claims 65535 × 65535 × 3, nearly 13 billion bytes, which does not fit in 32
  // bits. A size computed that narrowly could wrap to something that looks plausible.
  huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
  std::vector<uint8_t> huge_runs = huge;
  // The same claim with run-length data, whose length cannot be worked out from the header.
  huge_runs[2] = 10;
  std::vector<uint8_t> map_past_end = with([](TgaFile& g) {
    g.colour_map_entries = 0;
  });
  // Patched in after the file is built so that no map bytes are present: the header claims 65535
  // entries of four bytes, 262140 in all.
  map_past_end[5] = map_past_end[6] = 0xFF;
  map_past_end[7] = 32;
  const std::vector<uint8_t> cases[] = {
      with([](TgaFile& g) { g.type = 1; }),
      with([](TgaFile& g) { g.type = 9; }),
      with([](TgaFile& g) { g.type = 0; }),
      with([](TgaFile& g) { g.depth = 15; }),
      with([](TgaFile& g) { g.width = 0; }),
      tiny,
      short_data,
      short_runs,
      literal_pixel_short,
      literal_byte_short,
      huge,
      huge_runs,
      map_past_end,
  };
  // The name carries a valid extension, so none of these can be turned away for its path.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_FALSE(Load(cases[i], "image.tga")) << "case " << i;
}

TEST(TgaReader, ReadsFromAFile) {
  test::ScratchDir dir;
  TgaFile f;
  const std::string path = dir.WriteFile("picture.TGA", MakeTga(f));
  std::unique_ptr<ImageInterface> image = LoadTGABitmapFromFile(path);
  ASSERT_TRUE(image);
  ExpectImage(*image, f);
  EXPECT_FALSE(LoadTGABitmapFromFile(dir.Path("missing.tga")));
}

// Writer.

std::unique_ptr<Image2D> Pattern(PixelFormatId format, int width, int height) {
  auto image = std::make_unique<Image2D>(format, width, height, 1);
  ImageSurface& s = image->GetSurface(0);
  // Fills by bytes over the full pitch, which suits any format. Neighbouring bytes differ by 7 and
  // rows are shifted by 13, so swapped channels or misplaced rows change what is read back.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < s.GetPitch(); ++x) s.GetData()[y * s.GetPitch() + x] = static_cast<uint8_t>(x * 7 + y * 13);
  return image;
}

// The format read back can differ from the one saved: the BGRA and BGR images return as RGBA and
// RGB, since the reader stores red first.
struct WriteCase {
  PixelFormatId format;
  PixelFormatId read_back;
  uint8_t type;
  int depth;
};

class TgaWriteTable : public testing::TestWithParam<WriteCase> {};

TEST_P(TgaWriteTable, ReadsBackEqualWithTheExactSize) {
  const WriteCase c = GetParam();
  test::ScratchDir dir;
  const std::string path = dir.Path("out.tga");
  std::unique_ptr<Image2D> image = Pattern(c.format, 100, 50);
  ASSERT_TRUE(SaveTGABitmapToFile(path, image.get()));
  const std::vector<uint8_t> bytes = test::ScratchDir::ReadFile(path);
  // An exact size rules out row padding, compression and extra areas: 32 bits give 18 + 20000 + 26
  // = 20044 bytes, 8 bits give 5044.
  ASSERT_EQ(bytes.size(), 18u + 100 * 50 * (c.depth / 8) + 26);
  EXPECT_EQ(bytes[2], c.type);
  EXPECT_EQ(bytes[16], c.depth);
  EXPECT_EQ(bytes[17], 0x20);
  // The explicit length of 18 keeps the closing zero in the comparison; a plain C string would
  // stop before it.
  EXPECT_EQ(std::string(bytes.end() - 18, bytes.end()), std::string("TRUEVISION-XFILE.\0", 18));

  std::unique_ptr<ImageInterface> back = LoadTGABitmapFromFile(dir.Path("out.tga"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetFormat(), c.read_back);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) {
      int a[4], b[4];
      // ReadPixel gives channels by meaning, so a BGRA source and its RGBA copy compare equal
      // although their bytes are ordered differently.
      image->GetSurface(0).ReadPixel(x, y, &a[0], &a[1], &a[2], &a[3]);
      back->GetSurface(0).ReadPixel(x, y, &b[0], &b[1], &b[2], &b[3]);
      ASSERT_EQ(std::vector<int>(a, a + 4), std::vector<int>(b, b + 4)) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(TgaReader, TgaWriteTable,
                         testing::Values(WriteCase{RGBA8_UNORM, RGBA8_UNORM, 2, 32},
                                         WriteCase{BGRA8_UNORM, RGBA8_UNORM, 2, 32},
                                         WriteCase{RGB8_UNORM, RGB8_UNORM, 2, 24},
                                         WriteCase{BGR8_UNORM, RGB8_UNORM, 2, 24},
                                         WriteCase{A8_UNORM, A8_UNORM, 3, 8}),
                         [](const testing::TestParamInfo<WriteCase>& info) { return "Format" + std::to_string(info.param.format); });

TEST(TgaReader, WriterRefusesWithoutTouchingTheFile) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("keep.tga", "existing");
  std::unique_ptr<Image2D> half = Pattern(RGBA16_FLOAT, 4, 4);
  // 65536 wide: its low 16 bits would claim a width of 0.
  std::unique_ptr<Image2D> wide = Pattern(A8_UNORM, 65536, 1);
  // Kept to its low 16 bits, 70000 would become 4464, a believable but wrong height.
  std::unique_ptr<Image2D> tall = Pattern(A8_UNORM, 1, 70000);
  EXPECT_FALSE(SaveTGABitmapToFile(path, half.get()));
  EXPECT_FALSE(SaveTGABitmapToFile(path, wide.get()));
  EXPECT_FALSE(SaveTGABitmapToFile(path, tall.get()));
  EXPECT_FALSE(SaveTGABitmapToFile(path, nullptr));
  EXPECT_FALSE(SaveTGABitmapToFile("", Pattern(A8_UNORM, 2, 2).get()));
  // Checked after all the refusals on this path, so the writer has to reject an image before it
  // opens or truncates the destination.
  EXPECT_EQ(test::ScratchDir::ReadFile(path), std::vector<uint8_t>({'e', 'x', 'i', 's', 't', 'i', 'n', 'g'}));
  EXPECT_FALSE(SaveTGABitmapToFile(dir.Path("no/such/folder/x.tga"), Pattern(A8_UNORM, 2, 2).get()));
}

// 65535 is the largest width the 16-bit header field can hold, one below the width refused above.
TEST(TgaReader, WidestImageRoundTrips) {
  test::ScratchDir dir;
  std::unique_ptr<Image2D> image = Pattern(A8_UNORM, 65535, 2);
  ASSERT_TRUE(SaveTGABitmapToFile(dir.Path("w.tga"), image.get()));
  std::unique_ptr<ImageInterface> back = LoadTGABitmapFromFile(dir.Path("w.tga"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->GetWidth(), 65535);
  EXPECT_EQ(std::memcmp(back->GetSurface(0).GetData(), image->GetSurface(0).GetData(), 65535 * 2), 0);
}

TEST(PathName, ExtensionIsTheTextAfterTheLastDot) {
  // Folder separators play no part: a/b.c/image yields c/image because its last dot is in the
  // folder name. A path with no dot and one ending in a dot both give an empty extension.
  const struct {
    const char* path;
    const char* extension;
  } cases[] = {{"image.TGA", "TGA"}, {"a/b.c/image", "c/image"}, {"noext", ""}, {"x.", ""}, {"a.b.c", "c"}};
  for (const auto& c : cases) EXPECT_EQ(PathName(c.path).GetExtension(), c.extension) << c.path;
}

}  // namespace
}  // namespace qel
