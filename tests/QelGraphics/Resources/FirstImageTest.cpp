// The first image on screen: files (DDS in several formats, a raw RGBA dump) go through the load chain, a
// texture resource and its device texture, and a texel-for-texel draw onto an X window; the window's
// pixels equal the source texels (block formats: their TextureKit decode). Raw dumps held in memory
// become textures the same way.
#include <GL/glew.h>
#include <gtest/gtest.h>
// After gtest, whose names X11's macros would hit.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/Resources/RawDataTextures.h"
#include "QelPlatform/Thread.h"
#include "QelPlatform/Time.h"
#include "TextureKit/BlockDecode.h"
#include "support/DdsWriter.h"
#include "support/DriverAllocations.h"
#include "support/ResourceDisplay.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/TextureBlit.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// Cases must fit within this size in both directions. The comparison walks the window, so texels
// beyond 64 would go unchecked; the 64 by 64 BC7 case fills it exactly.
constexpr int32_t kWindowSize = 64;

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on each
// run and a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Level 0 as tight RGBA8 rows, for the comparison.
using Rgba = std::vector<uint8_t>;

// The window's client pixels as 0xRRGGBB, row 0 at the top, once the server shows the window.
std::vector<uint32_t> ReadWindow(const std::string& title, int32_t width, int32_t height) {
  // Stays empty if the display, the window or the image cannot be had. The caller checks the size
  // before it indexes the result.
  std::vector<uint32_t> pixels;
  Display* x = XOpenDisplay(nullptr);
  if (!x) return pixels;
  ::Window window = test::FindWindowByTitle(x, title);
  // A window of 0 means the title was not found, and XGetImage is then not called.
  XImage* image = window ? XGetImage(x, window, 0, 0, width, height, AllPlanes, ZPixmap) : nullptr;
  if (image) {
    for (int32_t row = 0; row < height; ++row) {
      for (int32_t column = 0; column < width; ++column) {
        // The mask drops bits above the 24-bit colour, which may be padding or alpha depending on
        // the visual.
        const unsigned long pixel = XGetPixel(image, column, row);
        pixels.push_back(static_cast<uint32_t>(pixel & 0xFFFFFF));
      }
    }
    // Releases the pixel data along with the XImage structure.
    XDestroyImage(image);
  }
  XCloseDisplay(x);
  return pixels;
}

// XGetImage fails on a window that is not viewable, so the fixture waits here before a test reads
// pixels. The wait uses an X connection of its own, closed on the way out.
bool WaitUntilViewable(const std::string& title) {
  Display* x = XOpenDisplay(nullptr);
  if (!x) return false;
  const bool viewable = test::WaitUntilViewable(x, title, 3000) != 0;
  XCloseDisplay(x);
  return viewable;
}

// Gives each test its own window, device and blitter. The window title holds the test's name, and
// that title is how ReadWindow finds the window again through a separate X connection.
class FirstImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    title_ = std::string("FirstImage ") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    display_ = std::make_unique<test::ResourceDisplay>(title_, kWindowSize, kWindowSize);
    ASSERT_TRUE(display_->ok());
    ASSERT_TRUE(WaitUntilViewable(title_));
    // Built on the display's device, so it has to come after the display has been created and
    // found usable.
    blit_ = std::make_unique<test::TextureBlit>(display_->device());
    ASSERT_TRUE(blit_->ok()) << blit_->log();
  }
  void TearDown() override {
    // Released before the display, whose device it was created with.
    blit_.reset();
    display_.reset();
  }

  // Draws the texture onto the window, presents, and compares the window with the expected level 0.
  void ExpectOnScreen(IOpenGLBaseTexture* texture, int32_t width, int32_t height, const Rgba& expected) {
    GpuDeviceOpenGL* device = display_->device();
    // Opaque black is what the comparison expects outside the texture, so this clear is part of
    // the check and not just preparation.
    device->Clear(Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
    {
      test::DriverAllocationScope driver;
      blit_->Draw(texture, kWindowSize, kWindowSize);
      display_->display()->SwapBuffer(true);
      // Waits for the drawing commands to complete before the pixels are read back over another
      // connection.
      glFinish();
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> window = ReadWindow(title_, kWindowSize, kWindowSize);
    // Guards the indexing below, since ReadWindow returns an empty vector when it fails.
    ASSERT_EQ(window.size(), static_cast<size_t>(kWindowSize * kWindowSize));
    int mismatches = 0;
    for (int32_t y = 0; y < kWindowSize; ++y) {
      for (int32_t x = 0; x < kWindowSize; ++x) {
        // Pixels to the right of or below the texture must stay black, which also catches a draw
        // that stretches the image over the window.
        uint32_t want = 0;
        if (x < width && y < height) {
          // Row 0 of expected is compared with the top row of the window, with no flip. For a
          // width of 50, pixel (3, 2) starts at byte (2 * 50 + 3) * 4 = 412.
          const uint8_t* t = &expected[(static_cast<size_t>(y) * width + x) * 4];
          // Packed as 0xRRGGBB to match ReadWindow. Alpha is left out, since the window image
          // carries colour only.
          want = uint32_t(t[0]) << 16 | uint32_t(t[1]) << 8 | t[2];
        }
        const uint32_t got = window[static_cast<size_t>(y) * kWindowSize + x];
        // Counts all differences but prints the first five, as a wrong draw could otherwise give
        // up to 4096 messages.
        if (got != want && ++mismatches <= 5) {
          ADD_FAILURE() << "(" << x << ", " << y << "): window " << std::hex << got << ", source " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }

  std::string title_;
  // Declared before blit_, so default destruction would also release the blitter first.
  std::unique_ptr<test::ResourceDisplay> display_;
  std::unique_ptr<test::TextureBlit> blit_;
};

struct FileCase {
  const char* name;
  int32_t width, height;
  // The file's bytes; expected receives level 0 as the window should show it.
  std::function<std::vector<uint8_t>(Rgba* expected)> make_file;
};

// Builds a DDS whose level 0 is the caller's data and whose smaller levels are random. Only level
// 0 is compared on screen, but the further levels must be present in the right sizes for the file
// to load. The description is a copy, so the caller's stays unchanged.
std::vector<uint8_t> DdsWithLevels(test::DdsDescription description, uint32_t width, uint32_t height,
                                   uint32_t levels, size_t level0_bytes, const std::vector<uint8_t>& level0,
                                   uint32_t seed) {
  description.width = width;
  description.height = height;
  description.mips = levels;
  description.flags |= 0x20000;  // mip count present
  std::vector<uint8_t> data = level0;
  size_t bytes = level0_bytes;
  for (uint32_t level = 1; level < levels; ++level) {
    // Each level has a quarter of the bytes, down to one 16-byte block. RGBA8 at 64 by 48 gives
    // 12288, 3072, 768, 192; BC7 at 64 by 64 gives 4096, 1024, 256, 64 and then 16 for the last
    // three levels. The floor suits 16-byte blocks; the BC1 case has one level and skips the loop.
    bytes = std::max<size_t>(bytes / 4, 16);
    std::vector<uint8_t> more = RandomBytes(bytes, seed + level);
    data.insert(data.end(), more.begin(), more.end());
  }
  return test::MakeDds(description, data);
}

// Block data whose BC7 blocks all name a mode.
std::vector<uint8_t> Bc7Blocks(size_t count, uint32_t seed) {
  std::vector<uint8_t> blocks = RandomBytes(count * 16, seed);
  // BC7 gives a block's mode by the lowest set bit of its first byte, and a zero byte names none.
  // Setting bit i % 8 rules that out: in block 3 a first byte of 0x50 becomes 0x58, which is mode
  // 3. A lower random bit may still choose a lower mode.
  for (size_t i = 0; i < count; ++i) blocks[i * 16] |= static_cast<uint8_t>(1u << (i % 8));
  return blocks;
}

// Decodes on the CPU to give the reference that the device's own decoding is compared with. Rows
// are tight, width * 4 bytes, as ExpectOnScreen assumes.
Rgba Decode(texkit::Format format, const std::vector<uint8_t>& blocks, int32_t width, int32_t height) {
  Rgba texels(static_cast<size_t>(width) * height * 4);
  EXPECT_TRUE(texkit::DecodeSurface(format, blocks.data(), blocks.size(), width, height, texels.data(), width * 4,
                                    texkit::Layout::RGBA8));
  return texels;
}

// Takes each file through the steps an application would: file to bitmap, bitmap to texture
// resource, resource to device texture, and that onto the window.
TEST_F(FirstImageTest, FilesReachTheWindowThroughTheLoadChain) {
  const FileCase cases[] = {
      {"RGBA8 DDS with mips", 64, 48,
       [](Rgba* expected) {
         *expected = RandomBytes(64 * 48 * 4, 1);
         return DdsWithLevels(test::DdsDX10Format(RGBA8_UNORM), 64, 48, 4, expected->size(), *expected, 10);
       }},
      {"BC7 DDS with mips", 64, 64,
       [](Rgba* expected) {
         // A 64 by 64 surface has 16 by 16 blocks of 4 by 4 texels.
         std::vector<uint8_t> blocks = Bc7Blocks(16 * 16, 2);
         *expected = Decode(texkit::Format::BC7, blocks, 64, 64);
         // Seven levels run the whole way down: 64, 32, 16, 8, 4, 2, 1.
         return DdsWithLevels(test::DdsDX10Format(BC7_UNORM), 64, 64, 7, blocks.size(), blocks, 20);
       }},
      {"BC1 DDS", 40, 24,
       [](Rgba* expected) {
         // BC1 blocks take 8 bytes, and 40 by 24 texels make 10 by 6 blocks.
         std::vector<uint8_t> blocks = RandomBytes(10 * 6 * 8, 3);
         *expected = Decode(texkit::Format::BC1_RGBA, blocks, 40, 24);
         return DdsWithLevels(test::DdsFourCCFormat(test::DdsFourCC('D', 'X', 'T', '1')), 40, 24, 1, blocks.size(),
                              blocks, 30);
       }},
      {"BC3 DDS", 32, 32,
       [](Rgba* expected) {
         std::vector<uint8_t> blocks = RandomBytes(8 * 8 * 16, 4);
         *expected = Decode(texkit::Format::BC3, blocks, 32, 32);
         return DdsWithLevels(test::DdsFourCCFormat(test::DdsFourCC('D', 'X', 'T', '5')), 32, 32, 1, blocks.size(),
                              blocks, 40);
       }},
      {"raw RGBA dump", 50, 30,
       [](Rgba* expected) {
         *expected = RandomBytes(50 * 30 * 4, 5);
         // A raw dump begins with four 32-bit words: the magic, a reserved word that must be 0,
         // the width and the height. Tight RGBA8 rows follow at byte 16.
         std::vector<uint8_t> file(16);
         const uint32_t header[4] = {kRawDataMagic, 0, 50, 30};
         std::memcpy(file.data(), header, sizeof(header));
         file.insert(file.end(), expected->begin(), expected->end());
         return file;
       }},
  };
  test::ScratchDir scratch;
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rgba expected;
    // make_file fills expected while the argument is evaluated, so it is ready for the comparison
    // below. The cases share the extension .bin, so the name does not tell a DDS from a raw dump.
    const std::string path = scratch.WriteFile(std::string(c.name) + ".bin", c.make_file(&expected));
    std::unique_ptr<ImageInterface> bitmap = LoadBitmapFromFile(path, 0);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->GetKind(), kBitmapImage2D);
    ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(bitmap.get(), "<test>", 0);
    ASSERT_TRUE(texture && texture->IsTexture2D());
    ObjectRef<IOpenGLBaseTexture> device_texture = BaseTexture::GetDeviceTexture(texture.Get());
    ASSERT_TRUE(device_texture);
    // The whole mip chain must arrive on the device, although only level 0 is drawn and compared.
    EXPECT_EQ(device_texture->GetNumMipLevel(), bitmap->GetNumMipmap());
    ExpectOnScreen(device_texture.Get(), c.width, c.height, expected);
  }
}

// Feeds the same 16-byte header and texels from memory, once to make a resource and once to make a
// device texture directly, then checks that both functions refuse damaged blocks.
TEST_F(FirstImageTest, RawDumpsInMemoryBecomeTextures) {
  Rgba texels = RandomBytes(20 * 12 * 4, 6);
  std::vector<uint8_t> block(16);
  const uint32_t header[4] = {kRawDataMagic, 0, 20, 12};
  std::memcpy(block.data(), header, sizeof(header));
  block.insert(block.end(), texels.begin(), texels.end());

  ObjectRef<Texture2D> resource = CreateTexture2DFromRawData(block.data(), block.size());
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->GetWidth(), 20);
  EXPECT_EQ(resource->GetFormat(), RGBA8_UNORM);

  ObjectRef<IOpenGLTexture2D> device_texture = CreateDeviceTextureFromRawData(block.data(), block.size());
  ASSERT_TRUE(device_texture);
  // The resource it came from has gone with its cached copy; the texture stays the caller's.
  EXPECT_EQ(device_texture->GetReferenceCount(), 1);
  ExpectOnScreen(device_texture.Get(), 20, 12, texels);

  std::vector<uint8_t> reserved = block;
  // Byte 4 belongs to the second header word, so the reserved word is no longer 0.
  reserved[4] = 1;
  std::vector<uint8_t> wrong_magic = block;
  wrong_magic[0] = 'R';
  struct Case {
    const char* name;
    const void* data;
    size_t size;
  };
  // The full block is 16 + 20 * 12 * 4 = 976 bytes. The truncated case offers 975, so a single
  // absent byte is enough for a refusal.
  for (const Case& c : {Case{"null", nullptr, 0}, Case{"reserved word", reserved.data(), reserved.size()},
                        Case{"magic", wrong_magic.data(), wrong_magic.size()},
                        Case{"truncated", block.data(), block.size() - 1}}) {
    EXPECT_FALSE(CreateTexture2DFromRawData(c.data, c.size)) << c.name;
    EXPECT_FALSE(CreateDeviceTextureFromRawData(c.data, c.size)) << c.name;
  }
}

}  // namespace
}  // namespace qel
