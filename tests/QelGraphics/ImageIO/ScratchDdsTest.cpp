// DDS files as scratch images: every output format written with both headers and read back, the
// shapes (cube, volume, array, mips), the legacy inputs (-dword, -xlum), the viewer's reader on the
// same files, outside tools, and files that lie.
#include "QelGraphics/ImageIO/ScratchDds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "support/ChildProcess.h"
#include "support/DdsWriter.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using texkit::DxgiFormat;
using texkit::ScratchImage;
using F = DxgiFormat;

// Each byte is bits 16 to 23 of a linear congruential state, so the same seed and size give the
// same content in every run. The whole pixel buffer is overwritten, mips and array items included.
void FillBytes(ScratchImage& image, uint32_t seed) {
  for (uint64_t i = 0; i < image.GetPixelsSize(); ++i) {
    seed = seed * 1103515245u + 12345u;
    image.GetPixels()[i] = static_cast<uint8_t>(seed >> 16);
  }
}

// The sizes must match before memcmp runs, or it would read past the shorter buffer. A failed
// ASSERT leaves this helper but not the calling test, which goes on with its next pass.
void ExpectSameImage(const ScratchImage& a, const ScratchImage& b) {
  const texkit::TextureDescription &x = a.GetDescription(), &y = b.GetDescription();
  EXPECT_EQ(x.width, y.width);
  EXPECT_EQ(x.height, y.height);
  EXPECT_EQ(x.depth, y.depth);
  EXPECT_EQ(x.array_size, y.array_size);
  EXPECT_EQ(x.mip_levels, y.mip_levels);
  EXPECT_EQ(x.cube, y.cube);
  EXPECT_EQ(x.dimension, y.dimension);
  EXPECT_EQ(x.format, y.format);
  EXPECT_EQ(x.alpha_mode, y.alpha_mode);
  ASSERT_EQ(a.GetPixelsSize(), b.GetPixelsSize());
  EXPECT_EQ(std::memcmp(a.GetPixels(), b.GetPixels(), a.GetPixelsSize()), 0);
}

}  // namespace
}  // namespace qel

// The sanitizers' allocation hook (their header is not installed with GCC); weak, so a build without
// one still links and the check is skipped.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));

namespace qel {
namespace {

// The largest single allocation made while watching.
std::atomic<bool> g_watching{false};
// A running maximum that is never lowered by a free, so it has to be set to 0 before each watched
// stretch.
std::atomic<size_t> g_largest{0};
// Runs inside the allocator, so it must not allocate and works on the atomics alone. When the
// exchange fails it reloads seen with the current maximum, so the loop ends as soon as another
// thread has stored a size at least as large.
void OnMalloc(const volatile void*, size_t size) {
  if (!g_watching.load(std::memory_order_relaxed)) return;
  size_t seen = g_largest.load(std::memory_order_relaxed);
  while (size > seen && !g_largest.compare_exchange_weak(seen, size)) {}
}
// The hooks are installed as a pair; frees do not matter to a maximum, so this one does nothing.
void OnFree(const volatile void*) {}

// The offset counts from the start of the file, with the four magic bytes included: 84 is the
// four-cc and 144 the alpha mode of the DX10 header. Copying with memcpy avoids an unaligned read,
// and the value comes out in host byte order, which matches the file on a little-endian machine.
// The file must hold at least offset + 4 bytes.
uint32_t HeaderField(const std::vector<uint8_t>& file, size_t offset) {
  uint32_t v;
  std::memcpy(&v, file.data() + offset, 4);
  return v;
}

TEST(ScratchDds, EveryOutputFormatRoundTripsWithBothHeaders) {
  for (DxgiFormat format : texkit::OutputFormats()) {
    SCOPED_TRACE(texkit::FormatName(format));
    ScratchImage image;
    ASSERT_TRUE(image.Initialize2D(format, 8, 4, 1, 0).IsOk());
    // The format's number is the seed, so different formats get different bytes and a failure can
    // be reproduced from the format alone.
    FillBytes(image, static_cast<uint32_t>(format));
    for (uint32_t flags : {uint32_t(kDdsWriteDefault), uint32_t(kDdsWriteForceDX10)}) {
      std::vector<uint8_t> file;
      ASSERT_TRUE(SaveDDSScratchImage(image, flags, &file).IsOk());
      // Only the forced pass has a known header here. By default the writer picks one according to
      // the format, which the next test checks case by case.
      if (flags == kDdsWriteForceDX10) { EXPECT_EQ(HeaderField(file, 84), test::DdsFourCC('D', 'X', '1', '0')); }
      ScratchImage back;
      const texkit::Result r = LoadDDSScratchImageFromMemory(file.data(), file.size(), kDdsReadDefault, &back);
      ASSERT_TRUE(r.IsOk()) << r.message;
      ExpectSameImage(image, back);
    }
  }
}

TEST(ScratchDds, CubesVolumesArraysAndAlphaModesRoundTrip) {
  // The descriptions are positional: width, height, depth, array size, mip levels, cube, alpha
  // mode, format, and dimension where it is given. A cube counts its faces in the array size, so 6
  // is one cube and 12 is an array of two. A volume keeps array size 1 and states its slices as
  // depth.
  const struct {
    const char* what;
    texkit::TextureDescription d;
    bool legacy;  // written with the legacy header by default
  } cases[] = {
      {"cube", {4, 4, 1, 6, 3, true, {}, F::R8G8B8A8_UNORM}, true},
      {"cube BC1", {8, 8, 1, 6, 0, true, {}, F::BC1_UNORM}, true},
      {"cube array", {4, 4, 1, 12, 2, true, {}, F::R16G16B16A16_FLOAT}, false},
      {"volume", {4, 4, 3, 1, 0, false, {}, F::B5G6R5_UNORM, texkit::Dimension::kTexture3D}, true},
      {"volume DX10 only", {8, 2, 5, 1, 3, false, {}, F::R11G11B10_FLOAT, texkit::Dimension::kTexture3D}, false},
      {"array", {5, 3, 1, 3, 0, false, {}, F::R8_UNORM}, false},
      {"premultiplied BC3 as DXT4", {4, 4, 1, 1, 1, false, texkit::AlphaMode::kPremultiplied, F::BC3_UNORM}, true},
      {"premultiplied RGBA8", {4, 4, 1, 1, 1, false, texkit::AlphaMode::kPremultiplied, F::R8G8B8A8_UNORM}, false},
      {"custom alpha", {4, 4, 1, 1, 1, false, texkit::AlphaMode::kCustom, F::B8G8R8A8_UNORM}, false},
      {"opaque alpha", {4, 4, 1, 1, 1, false, texkit::AlphaMode::kOpaque, F::BC7_UNORM}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchImage image;
    ASSERT_TRUE(image.Initialize(c.d).IsOk());
    FillBytes(image, 7);
    for (uint32_t flags : {uint32_t(kDdsWriteDefault), uint32_t(kDdsWriteForceDX10)}) {
      std::vector<uint8_t> file;
      ASSERT_TRUE(SaveDDSScratchImage(image, flags, &file).IsOk());
      const bool dx10 = HeaderField(file, 84) == test::DdsFourCC('D', 'X', '1', '0');
      // The extended header is expected when it is forced or when the legacy one cannot express
      // the case. The cube array therefore has it in both passes, the plain cube only in the
      // forced one.
      EXPECT_EQ(dx10, flags == kDdsWriteForceDX10 || !c.legacy);
      // Only the extended header has this field, and the enumerator's number is stored as it is.
      // Premultiplied BC3 under the legacy header has to carry its alpha mode through the four-cc
      // instead, and ExpectSameImage shows that it survives.
      if (dx10) { EXPECT_EQ(HeaderField(file, 144), uint32_t(c.d.alpha_mode)); }
      ScratchImage back;
      const texkit::Result r = LoadDDSScratchImageFromMemory(file.data(), file.size(), kDdsReadDefault, &back);
      ASSERT_TRUE(r.IsOk()) << r.message;
      ExpectSameImage(image, back);
    }
  }
}

TEST(ScratchDds, TheViewersReaderSeesTheSameTexels) {
  const struct {
    texkit::TextureDescription d;
  } cases[] = {
      {{6, 5, 1, 1, 0, false, {}, F::R8G8B8A8_UNORM}},
      {{6, 5, 1, 1, 0, false, {}, F::B8G8R8A8_UNORM}},
      {{3, 3, 1, 1, 0, false, {}, F::R32G32B32A32_FLOAT}},
      {{7, 2, 1, 1, 0, false, {}, F::R16G16B16A16_FLOAT}},
      {{8, 8, 1, 6, 0, true, {}, F::BC3_UNORM}},
      {{9, 5, 1, 2, 0, false, {}, F::BC7_UNORM_SRGB}},
      {{4, 4, 4, 1, 0, false, {}, F::R11G11B10_FLOAT, texkit::Dimension::kTexture3D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(texkit::FormatName(c.d.format));
    ScratchImage image;
    ASSERT_TRUE(image.Initialize(c.d).IsOk());
    FillBytes(image, 99);
    std::vector<uint8_t> file;
    ASSERT_TRUE(SaveDDSScratchImage(image, kDdsWriteDefault, &file).IsOk());
    const std::unique_ptr<ImageInterface> bitmap = LoadDDSBitmapFromMemory(file.data(), file.size());
    ASSERT_TRUE(bitmap);
    // The count comes from the initialised image and not from c.d, where the cases leave it 0.
    ASSERT_EQ(bitmap->GetNumMipmap(), int32_t(image.GetDescription().mip_levels));
    // The viewer's bitmap numbers volume slices and array items alike as its first surface index,
    // with cube faces as six items. The loop runs to the depth of the top level, so for the volume
    // of depth 4 it also asks for slices that smaller levels lack.
    const uint64_t items = c.d.IsVolume() ? c.d.depth : c.d.array_size;
    for (uint64_t item = 0; item < items; ++item) {
      for (uint64_t level = 0; level < image.GetDescription().mip_levels; ++level) {
        // GetImage takes level, array item and slice in that order, so the running index moves to
        // the last place for a volume.
        const texkit::Surface* s = c.d.IsVolume() ? image.GetImage(level, 0, item) : image.GetImage(level, item, 0);
        if (!s) continue;  // a volume level has fewer slices
        const ImageSurface& v = bitmap->GetSurface(int32_t(item), int32_t(level));
        ASSERT_EQ(uint64_t(v.GetWidth()), s->width);
        // Block-compressed formats store one row per four lines of texels: the 9 × 5 BC7 image has
        // two block rows at its top level. Each side steps by its own pitch, and only the scratch
        // image's row bytes are compared, so padding in the bitmap plays no part.
        for (uint64_t row = 0; row < texkit::ComputeBlockRows(s->format, s->height); ++row)
          ASSERT_EQ(std::memcmp(v.GetData() + row * v.GetPitch(), s->Row(row), s->row_pitch), 0) << item << " " << level;
      }
    }
  }
}

TEST(ScratchDds, LegacyInputsWithDwordRowsAndExpandedLuminance) {
  using test::DdsDescription;
  // All inputs are 3 × 2 texels. The odd width makes dword padding visible: rows of 3, 6 and 9
  // bytes grow to 4, 8 and 12. The masks are in red, green, blue, alpha order, and luminance uses
  // the red one.
  auto legacy = [](uint32_t pixel_flags, uint32_t bits, std::array<uint32_t, 4> masks) {
    DdsDescription d;
    d.width = 3;
    d.height = 2;
    d.pixel_flags = pixel_flags;
    d.bit_count = bits;
    for (int i = 0; i < 4; ++i) d.masks[i] = masks[i];
    return d;
  };
  const DdsDescription l8 = legacy(0x20000, 8, {0xFF, 0, 0, 0});
  // Rows of three bytes padded to four.
  const std::vector<uint8_t> l8_padded = test::MakeDds(l8, {1, 2, 3, 0xEE, 4, 5, 6, 0xEE});
  // This one image is the target of all loads in the test, so each successful load must also
  // replace the format and pixels left by the one before.
  ScratchImage image;
  ASSERT_TRUE(LoadDDSScratchImageFromMemory(l8_padded.data(), l8_padded.size(), kDdsReadLegacyDword, &image).IsOk());
  EXPECT_EQ(image.GetDescription().format, F::R8_UNORM);
  EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + 6), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
  // The same bytes without the flag: rows are taken as three bytes, so the fourth byte of the file
  // data becomes the first texel of the second row.
  ASSERT_TRUE(LoadDDSScratchImageFromMemory(l8_padded.data(), l8_padded.size(), kDdsReadDefault, &image).IsOk());
  EXPECT_EQ(image.GetPixels()[3], 0xEE);  // without -dword the padding is read as a texel

  // Expansion copies luminance to red, green and blue, and sets alpha to full unless the file has
  // its own. In the A4L4 case the byte 0x3F holds luminance 15 and alpha 3; scaling four bits to
  // eight multiplies by 17, which gives 255 and 51.
  const struct {
    const char* what;
    DdsDescription d;
    std::vector<uint8_t> data;
    uint32_t flags;
    F format;
    // Given in the memory order of the expected format. RGB24 has its red mask in the high byte,
    // so the file bytes 1, 2, 3 are blue, green, red and load as 3, 2, 1 with alpha 255.
    std::vector<uint8_t> first_texel;
  } cases[] = {
      {"L8 expanded", l8, {9, 2, 3, 4, 5, 6}, kDdsReadExpandLuminance, F::R8G8B8A8_UNORM, {9, 9, 9, 255}},
      {"L8 dword expanded", l8, {9, 2, 3, 0, 4, 5, 6, 0}, kDdsReadExpandLuminance | kDdsReadLegacyDword,
       F::R8G8B8A8_UNORM, {9, 9, 9, 255}},
      {"L16", legacy(0x20000, 16, {0xFFFF, 0, 0, 0}), std::vector<uint8_t>(12, 0x12), kDdsReadDefault, F::R16_UNORM, {0x12, 0x12}},
      {"L16 expanded", legacy(0x20000, 16, {0xFFFF, 0, 0, 0}), std::vector<uint8_t>(12, 0x34), kDdsReadExpandLuminance,
       F::R16G16B16A16_UNORM, {0x34, 0x34, 0x34, 0x34, 0x34, 0x34, 0xFF, 0xFF}},
      {"A8L8 expanded", legacy(0x20001, 16, {0xFF, 0, 0, 0xFF00}), {7, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       kDdsReadExpandLuminance, F::R8G8B8A8_UNORM, {7, 7, 7, 200}},
      {"A8L8", legacy(0x20001, 16, {0xFF, 0, 0, 0xFF00}), {7, 200, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, kDdsReadDefault,
       F::R8G8_UNORM, {7, 200}},
      {"A4L4 expanded", legacy(0x20001, 8, {0x0F, 0, 0, 0xF0}), {0x3F, 0, 0, 0, 0, 0}, kDdsReadExpandLuminance,
       F::R8G8B8A8_UNORM, {255, 255, 255, 51}},
      {"RGB24 dword", legacy(0x40, 24, {0xFF0000, 0xFF00, 0xFF, 0}),
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}, kDdsReadLegacyDword,
       F::R8G8B8A8_UNORM, {3, 2, 1, 255}},
      {"X8R8G8B8", legacy(0x40, 32, {0xFF0000, 0xFF00, 0xFF, 0}), std::vector<uint8_t>(24, 0x80), kDdsReadDefault,
       F::B8G8R8X8_UNORM, {0x80, 0x80, 0x80, 0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint8_t> file = test::MakeDds(c.d, c.data);
    const texkit::Result r = LoadDDSScratchImageFromMemory(file.data(), file.size(), c.flags, &image);
    ASSERT_TRUE(r.IsOk()) << r.message;
    EXPECT_EQ(image.GetDescription().format, c.format);
    // Only the first texel is compared; the row padding in the dword cases is covered through the
    // load succeeding and not through later texels.
    EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + c.first_texel.size()), c.first_texel);
  }

  // A palette of 256 entries follows the header; -xlum looks the indices up.
  DdsDescription p8 = legacy(0x20, 8, {0, 0, 0, 0});
  // 256 entries of four bytes make 1024 bytes, and the six indices of the 3 × 2 image come after
  // them.
  std::vector<uint8_t> data(1024, 0);
  // Entry 5 starts at byte 20. Its fourth byte stays 0, yet the texel is expected with alpha 255,
  // so that byte must not be taken as alpha.
  data[4 * 5] = 10, data[4 * 5 + 1] = 20, data[4 * 5 + 2] = 30;
  for (int i = 0; i < 6; ++i) data.push_back(5);
  const std::vector<uint8_t> p8_file = test::MakeDds(p8, data);
  // Without the expansion flag there is no format to load palette indices into, and the loader
  // reports this instead of handing back raw indices.
  EXPECT_EQ(LoadDDSScratchImageFromMemory(p8_file.data(), p8_file.size(), kDdsReadDefault, &image).status,
            texkit::Status::kUnsupported);
  ASSERT_TRUE(LoadDDSScratchImageFromMemory(p8_file.data(), p8_file.size(), kDdsReadExpandLuminance, &image).IsOk());
  EXPECT_EQ(std::vector<uint8_t>(image.GetPixels(), image.GetPixels() + 4), (std::vector<uint8_t>{10, 20, 30, 255}));
}

// Takes the file by value, so the caller's copy stays whole. A size above the current one would
// pad with zeros instead of cutting.
std::vector<uint8_t> Cut(std::vector<uint8_t> file, size_t size) {
  file.resize(size);
  return file;
}

// The header's pitch field, which the test writer leaves 0.
std::vector<uint8_t> WithPitch(std::vector<uint8_t> file, uint32_t pitch) {
  // Offset 20 includes the four magic bytes. The pitch case also sets flag 0x8 and states 12
  // bytes, while a row of four RGBA texels needs 16.
  std::memcpy(file.data() + 20, &pitch, 4);
  return file;
}

TEST(ScratchDds, FilesThatLieFailWithAMessage) {
  using test::DdsDescription;
  // Exactly the 64 bytes that the default 4 × 4 description needs, so a case fails for its changed
  // header or cut and not for lack of data.
  const std::vector<uint8_t> rgba(4 * 4 * 4, 0x55);
  // Starts from a valid default description and applies the case's change to it, so each file
  // departs from a good one in a known way.
  auto with = [](auto change) {
    DdsDescription d;
    change(d);
    return d;
  };
  // A 4 × 4 image has three levels (4, 2, 1), so a claim of four is refused. The limit case asks
  // for 2^20 × 2^20 texels of four bytes, 2^42 bytes in all. The short file is the 128-byte header
  // plus 63 of its 64 data bytes.
  const struct {
    const char* what;
    std::vector<uint8_t> file;
    // The kind of failure is part of the contract: broken files, impossible dimensions, excessive
    // sizes and formats the loader does not handle are told apart.
    texkit::Status status;
  } cases[] = {
      {"not DDS", std::vector<uint8_t>(200, 0), texkit::Status::kInvalidData},
      {"header cut", Cut(test::MakeDds({}, rgba), 100), texkit::Status::kInvalidData},
      {"data one byte short", Cut(test::MakeDds({}, rgba), 128 + 63), texkit::Status::kInvalidData},
      {"pitch smaller than a row", WithPitch(test::MakeDds(with([](DdsDescription& d) { d.flags |= 0x8; }), rgba), 12),
       texkit::Status::kInvalidData},
      {"mips beyond the chain", test::MakeDds(with([](DdsDescription& d) { d.flags |= 0x20000, d.mips = 4; }),
                                              std::vector<uint8_t>(200, 0)),
       texkit::Status::kInvalidArgument},
      {"zero width", test::MakeDds(with([](DdsDescription& d) { d.width = 0; }), rgba), texkit::Status::kInvalidArgument},
      {"huge", test::MakeDds(with([](DdsDescription& d) { d.width = d.height = 0x7FFFFFFF; }), rgba),
       texkit::Status::kTooLarge},
      {"bytes beyond the limit", test::MakeDds(with([](DdsDescription& d) { d.width = d.height = 1u << 20; }), rgba),
       texkit::Status::kTooLarge},
      {"unknown DXGI format", test::MakeDds(test::DdsDX10Format(200), rgba), texkit::Status::kUnsupported},
      {"palette number in DX10", test::MakeDds(test::DdsDX10Format(113), rgba), texkit::Status::kUnsupported},
      {"array size 0", test::MakeDds(with([](DdsDescription& d) { d = test::DdsDX10Format(28), d.array_size = 0; }), rgba),
       texkit::Status::kInvalidData},
      {"volume array", test::MakeDds(with([](DdsDescription& d) { d = test::DdsDX10Format(28), d.dimension = 4, d.array_size = 2; }), rgba),
       texkit::Status::kInvalidData},
      {"partial cube", test::MakeDds(with([](DdsDescription& d) { d.caps2 = 0x200 | 0x400; }), rgba),
       texkit::Status::kUnsupported},
      {"unknown four-cc", test::MakeDds(test::DdsFourCCFormat(test::DdsFourCC('A', 'B', 'C', 'D')), rgba),
       texkit::Status::kUnsupported},
  };
  for (const auto& c : cases) {
    ScratchImage image;
    const texkit::Result r = LoadDDSScratchImageFromMemory(c.file.data(), c.file.size(), kDdsReadDefault, &image);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.message;
    EXPECT_FALSE(r.message.empty()) << c.what;
    // A failed load must leave the image empty, so a caller cannot pick up a half-filled one.
    EXPECT_TRUE(image.IsEmpty()) << c.what;
  }
  // A header that claims a gigabyte over a few bytes of data is refused before it costs the memory.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks &&
                             __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  // The hook symbol is weak and null in a build without a sanitizer, so it is tested before the
  // call. The static keeps the hooks from being installed again when the test is repeated in one
  // process.
  if (hooked) {
    // Built before watching starts, so its own allocations are not counted. 16384 × 16384 texels
    // of four bytes claim 2^30 bytes, over 64 bytes of data.
    const std::vector<uint8_t> liar = test::MakeDds(with([](DdsDescription& d) { d.width = d.height = 16384; }), rgba);
    ScratchImage image;
    g_largest = 0;
    g_watching = true;
    const texkit::Result r = LoadDDSScratchImageFromMemory(liar.data(), liar.size(), kDdsReadDefault, &image);
    // Switched off before the expectations, whose messages may allocate too.
    g_watching = false;
    EXPECT_EQ(r.status, texkit::Status::kInvalidData) << r.message;
    // Under 1 MiB, against the 1 GiB claimed, shows that the data size was checked before the
    // pixel buffer was allocated.
    EXPECT_LT(g_largest.load(), size_t{1} << 20);
  }
  // A typeless format is kept as the file states it, for the caller to resolve.
  const std::vector<uint8_t> typeless = test::MakeDds(test::DdsDX10Format(27), rgba);
  ScratchImage image;
  ASSERT_TRUE(LoadDDSScratchImageFromMemory(typeless.data(), typeless.size(), kDdsReadDefault, &image).IsOk());
  EXPECT_EQ(image.GetDescription().format, F::R8G8B8A8_TYPELESS);
}

// Runs a tool when it is installed; nullopt when it is not.
std::optional<std::string> RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  // Tools are looked up at fixed paths and not through PATH. The first folder that has the tool
  // decides the result, even when the run fails.
  for (const char* folder : {"/usr/bin/", "/usr/local/bin/"}) {
    const std::string path = std::string(folder) + tool;
    if (!std::filesystem::exists(path)) continue;
    test::ChildProcess child(path, arguments);
    const int code = child.Wait();
    // A failed run comes back as text and not as nullopt, so the caller's comparison fails and
    // shows the exit code with the tool's output. Otherwise a crash would look like a tool that is
    // not installed.
    return code == 0 ? child.output() : "exit " + std::to_string(code) + ": " + child.output();
  }
  return std::nullopt;
}

TEST(ScratchDds, OutsideToolsOpenTheFiles) {
  test::ScratchDir dir;
  const struct {
    const char* name;
    F format;
    uint32_t flags;
    bool imagemagick, oiiotool;  // the files each tool's DDS reader knows
  } cases[] = {
      {"rgba.dds", F::R8G8B8A8_UNORM, kDdsWriteDefault, true, true},
      {"bgra.dds", F::B8G8R8A8_UNORM, kDdsWriteDefault, true, true},
      {"bc1.dds", F::BC1_UNORM, kDdsWriteDefault, true, true},
      {"bc3.dds", F::BC3_UNORM, kDdsWriteDefault, true, true},
      {"bc5.dds", F::BC5_UNORM, kDdsWriteDefault, false, true},
      {"bc7.dds", F::BC7_UNORM, kDdsWriteDefault, false, true},
      {"bc6h.dds", F::BC6H_UF16, kDdsWriteDefault, false, true},
  };
  // Set as soon as a tool has run on a file, whatever it answered.
  bool ran = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchImage image;
    ASSERT_TRUE(image.Initialize2D(c.format, 16, 8, 1, 0).IsOk());
    FillBytes(image, 3);
    const std::string path = dir.Path(c.name);
    ASSERT_TRUE(SaveDDSScratchImageToFile(image, c.flags, path).IsOk());
    if (c.imagemagick) {
      if (auto out = RunTool("identify", {"-format", "%w %h", path})) {
        EXPECT_EQ(*out, "16 8");
        ran = true;
      }
    }
    if (!c.oiiotool) continue;
    if (auto out = RunTool("oiiotool", {"--info", path})) {
      // Spaces are dropped so that the match does not hang on the tool's column layout: "bc1.dds :
      // 16 x 8, 4 channel" becomes "bc1.dds:16x8,4channel". The colon and comma in the searched
      // text keep 116x8 or 16x80 from matching.
      std::string compact;
      for (char ch : *out)
        if (ch != ' ') compact += ch;
      EXPECT_NE(compact.find(":16x8,"), std::string::npos) << *out;
      ran = true;
    }
  }
  // Skipping comes last, so the saves above are still checked on a machine without the tools.
  if (!ran) GTEST_SKIP() << "neither identify nor oiiotool is installed";
}

}  // namespace
}  // namespace qel
