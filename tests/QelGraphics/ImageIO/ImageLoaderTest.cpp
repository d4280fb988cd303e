/*
 * Checks loading through the reader chain from the caller's side: raw dumps in files and in
 * memory, which reader answers first, and how OpenEXR files are recognised. The tests build small
 * files byte by byte, put them in a scratch folder, load them and read texels back from the
 * resulting surface. A file that no reader accepts comes back as null, whereas a recognised file
 * of an unsupported format comes back as a placeholder that ends the chain. The OpenEXR check is
 * compared with the library's own answer.
 */
#include "QelGraphics/ImageIO/ImageLoader.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfTestFile.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// Writes the 16-byte header (magic, reserved word, width, height, in the machine's byte order) and
// then the texels as given. The sizes are not checked against each other, which lets the tests
// build headers that promise more than the data holds.
std::vector<uint8_t> RawDump(uint32_t width, uint32_t height, uint32_t reserved, const std::vector<uint8_t>& texels,
                             uint32_t magic = kRawDataMagic) {
  std::vector<uint8_t> bytes(16);
  const uint32_t header[4] = {magic, reserved, width, height};
  std::memcpy(bytes.data(), header, 16);
  bytes.insert(bytes.end(), texels.begin(), texels.end());
  return bytes;
}

std::vector<int32_t> Texel(const ImageInterface& image, int x, int y) {
  int32_t c[4];
  image.GetSurface(0).ReadPixel(x, y, &c[0], &c[1], &c[2], &c[3]);
  return {c[0], c[1], c[2], c[3]};
}

TEST(ImageLoader, RawDumpLoadsThroughTheChain) {
  test::ScratchDir dir;
  const std::string path = dir.WriteFile("red.raw", RawDump(1, 1, 0, {255, 0, 0, 128}));
  auto bitmap = LoadBitmapFromFile(path, 1);
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetKind(), kBitmapImage2D);
  EXPECT_EQ(bitmap->GetFormat(), RGBA8_UNORM);
  EXPECT_EQ(bitmap->GetNumMipmap(), 1);
  EXPECT_EQ(bitmap->GetLoadOption(), 1);
  EXPECT_EQ(Texel(*bitmap, 0, 0), (std::vector<int32_t>{255, 0, 0, 128}));

  // Files accept any reserved word; rows keep the dump's order.
  std::vector<uint8_t> texels(3 * 2 * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i);
  // The reserved word 7 is accepted here, while the in-memory loader refuses a block whose
  // reserved word is 1. Texel (2, 1) starts at byte (1 * 3 + 2) * 4 = 20, hence the expected
  // values 20 to 23.
  auto image = LoadRawBitmapFromFile(dir.WriteFile("rows.raw", RawDump(3, 2, 7, texels)));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetWidth(), 3);
  EXPECT_EQ(image->GetHeight(), 2);
  EXPECT_EQ(Texel(*image, 2, 1), (std::vector<int32_t>{20, 21, 22, 23}));
}

TEST(ImageLoader, RawReaderDeclinesWhatIsNotAWholeDump) {
  test::ScratchDir dir;
  struct Case { const char* name; std::vector<uint8_t> bytes; };
  std::vector<uint8_t> short_file = RawDump(1, 1, 0, {1, 2, 3});
  // The large sizes are chosen to wrap in 32-bit arithmetic. 65536 * 65536 * 4 and 0x40000000 * 4
  // both become 0, and 0xFFFFFFFF * 0xFFFFFFFF * 4 becomes 4, exactly the texel bytes present, so
  // a size check done in 32 bits would accept these files.
  const Case cases[] = {
      {"magic RAWW", RawDump(1, 1, 0, {1, 2, 3, 4}, 0x57574152)},
      {"19 bytes", short_file},
      {"zero width", RawDump(0, 1, 0, {1, 2, 3, 4})},
      {"header promises more texels", RawDump(2, 2, 0, std::vector<uint8_t>(12, 9))},
      {"texel bytes beyond 32 bits", RawDump(65536, 65536, 0, {1, 2, 3, 4})},
      {"4 GiB of texels", RawDump(0x40000000, 1, 0, {1, 2, 3, 4})},
      {"width times height overflows", RawDump(0xFFFFFFFF, 0xFFFFFFFF, 0, {1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("case.bin", c.bytes);
    EXPECT_EQ(LoadRawBitmapFromFile(path), nullptr) << c.name;
    // The whole chain must decline as well: no later reader may take a broken dump for its own
    // format.
    EXPECT_EQ(LoadBitmapFromFile(path, 0), nullptr) << c.name;
  }
  EXPECT_EQ(LoadRawBitmapFromFile(dir.Path("missing.raw")), nullptr);
}

TEST(ImageLoader, RawDataBlocksInMemory) {
  const std::vector<uint8_t> block = RawDump(2, 1, 0, {1, 2, 3, 4, 5, 6, 7, 8});
  auto image = CreateImage2DFromRawData(block.data(), block.size());
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(Texel(*image, 1, 0), (std::vector<int32_t>{5, 6, 7, 8}));
  // These two accessors get no size, so they cannot check the block's length; a non-null pointer
  // must lead to a whole header. Null gives 0.
  EXPECT_EQ(RawDataImageWidth(block.data()), 2u);
  EXPECT_EQ(RawDataImageHeight(block.data()), 1u);

  const std::vector<uint8_t> reserved = RawDump(2, 1, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(CreateImage2DFromRawData(reserved.data(), reserved.size()), nullptr);
  // One byte short of the texels, then one byte short of the 16-byte header.
  EXPECT_EQ(CreateImage2DFromRawData(block.data(), block.size() - 1), nullptr);
  EXPECT_EQ(CreateImage2DFromRawData(block.data(), 15), nullptr);
  EXPECT_EQ(CreateImage2DFromRawData(nullptr, 64), nullptr);
  EXPECT_EQ(RawDataImageWidth(nullptr), 0u);
  EXPECT_EQ(RawDataImageHeight(nullptr), 0u);
}

TEST(ImageLoader, ChainStopsAtTheFirstReaderThatAnswers) {
  test::ScratchDir dir;
  // A DDS file of an unsupported format ends the chain with its placeholder and the option.
  const std::string dds = dir.WriteFile("odd.png", test::MakeDds(test::DdsFourCCFormat(test::DdsFourCC('A', 'T', 'I', '1')),
                                                                 std::vector<uint8_t>(64, 0)));
  // The file is named .png but holds DDS data, so the placeholder also shows that content picks
  // the reader. Null here would mean that the chain had gone on past the DDS reader.
  auto placeholder = LoadBitmapFromFile(dds, 5);
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->GetKind(), kBitmapUndefined);
  EXPECT_EQ(placeholder->GetLoadOption(), 5);

  auto image = LoadBitmapFromFile(dir.WriteFile("plain.dds", test::MakeDds(test::DdsDescription{}, std::vector<uint8_t>(64, 3))), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetFormat(), RGBA8_UNORM);

  EXPECT_EQ(LoadBitmapFromFile(dir.Path("missing"), 0), nullptr);
  EXPECT_EQ(LoadBitmapFromFile(dir.Root().string(), 0), nullptr);
  EXPECT_EQ(LoadBitmapFromFile(dir.WriteFile("empty", ""), 0), nullptr);
}

TEST(ImageLoader, ReadersRunInTheFixedOrder) {
  const std::vector<std::string> order = {"raw", "DDS", "PNM/PAM", "OpenEXR", "KTX", "Radiance HDR",
                                          "PVR", "QOI", "PFM", "TGA", "system codecs"};
  auto readers = GetImageReaders();
  ASSERT_GE(readers.size(), 2u);
  EXPECT_STREQ(readers[0]->GetName(), "raw");
  EXPECT_STREQ(readers[1]->GetName(), "DDS");
  // Walks the full order once, alongside the chain. A reader missing from the chain is skipped
  // over, but one that comes too late, twice or under an unknown name is no longer found ahead, so
  // next runs to the end and the assertion fails.
  size_t next = 0;
  for (const ImageReader* reader : readers) {
    ASSERT_NE(reader, nullptr);
    while (next < order.size() && order[next] != reader->GetName()) ++next;
    ASSERT_LT(next, order.size()) << reader->GetName() << " is unknown or out of order";
    ++next;
  }
}

TEST(ImageLoader, RecognisesOpenEXRFilesByContent) {
  test::ScratchDir dir;
  const std::string exr = dir.Path("image.raw");
  {
    Imf::Rgba pixels[4];
    Imf::RgbaOutputFile out(exr.c_str(), 2, 2, Imf::WRITE_RGBA);
    // The strides count pixels: 1 between columns and 2, the width, between rows. The file is
    // complete once the writer is destroyed at the closing brace.
    out.setFrameBuffer(pixels, 1, 2);
    out.writePixels(2);
  }
  EXPECT_TRUE(IsOpenEXRFile(exr));
  EXPECT_FALSE(IsOpenEXRFile(dir.WriteFile("red.exr", RawDump(1, 1, 0, {255, 0, 0, 128}))));
  EXPECT_FALSE(IsOpenEXRFile(dir.Path("missing.exr")));
}

// Which files are OpenEXR files is decided without the library, as the library decides it: the magic number
// in eight readable bytes, whatever version and flags follow.
TEST(ImageLoader, DecidesOpenEXRFilesAsTheLibraryDoes) {
  test::ScratchDir dir;
  // Builds the start of an OpenEXR file: four magic bytes, then the version word with its low byte
  // first, so 0x1e02 becomes 02 1e 00 00. The final resize cuts the head short or pads it with
  // zeros; size 4 leaves just the magic number.
  auto head = [](uint32_t version, size_t size, uint8_t last_magic_byte = 0x01) {
    std::vector<uint8_t> bytes = {0x76, 0x2f, 0x31, last_magic_byte};
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(version >> (8 * i)));
    bytes.resize(size, 0);
    return bytes;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"three bytes of the magic number", {0x76, 0x2f, 0x31}},
      {"the magic number alone", head(2, 4)},
      {"seven bytes", head(2, 7)},
      {"version 2", head(2, 8)},
      {"version 1", head(1, 8)},
      {"version 3", head(3, 8)},
      {"every flag", head(0x1e02, 8)},
      {"unknown flags", head(0x80002102u, 8)},
      {"another magic number", head(2, 8, 0x02)},
      {"version 2 with more", head(2, 100)},
  };
  for (const auto& c : cases) {
    const std::string path = dir.WriteFile("head.bin", c.bytes);
    // The expected value comes from the library itself, so the table needs no verdicts of its own.
    EXPECT_EQ(IsOpenEXRFile(path), Imf::isOpenExrFile(path.c_str())) << c.name;
  }
  EXPECT_FALSE(IsOpenEXRFile(dir.Path("")));  // a folder
}

}  // namespace
}  // namespace qel
