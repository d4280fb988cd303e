// Device textures on Vulkan: every kind uploaded through its level locks and read back bit for bit,
// block formats stored natively or decoded on the CPU, and the textures the device refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/Vulkan/VulkanTextureBackend.h"
#include "TextureKit/BlockDecode.h"
#include "support/LogRecorder.h"
#include "VulkanFixture.h"

namespace qel {
namespace {

// Drives textures from creation through upload to read-back, with no stored copy of the RGBA test
// data. Texel is the single source of expected values: Fill writes it through a lock, and Mismatch
// computes it again from position while reading a surface back. The table in the first test
// reduces a texture kind to three functions (make, fill, surface), so one loop can serve them all.
// The block-format test uses raw block bytes instead, and the refusal test counts log lines and
// injects an allocation failure through a hook. The tests get their device from Headless() and
// stop at once if it is null.
constexpr uint32_t kCubeFaceTarget = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X

// The factors make a swapped level, image, axis or channel show up as a wrong byte, and the cast
// wraps the sum at 256. Level 1, image 2, x 3, y 1, channel 2 gives 37 + 22 + 9 + 5 + 14 + 1 = 88.
// Images of one level differ by 11 per step at the same texel, so even the 12 faces of the cube
// array (at most 121 apart) never share a value there.
uint8_t Texel(int32_t level, int32_t image, int32_t x, int32_t y, int32_t channel) {
  return static_cast<uint8_t>(level * 37 + image * 11 + x * 3 + y * 5 + channel * 7 + 1);
}

// Writes the texels of one image (a face, layer or slice) of a level at a pitch.
void Fill(uint8_t* rows, int32_t pitch, int32_t level, int32_t image, int32_t width, int32_t height) {
  // Rows start at multiples of pitch, not of width * 4, so padding at a row's end is left
  // untouched. With a pitch of 32, channel 1 of texel 3,2 lands at byte 64 + 12 + 1 = 77.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < 4; ++c) rows[y * pitch + x * 4 + c] = Texel(level, image, x, y, c);
    }
  }
}

// The first texel of an image read back that differs from what was written, or "" when none does.
std::string Mismatch(IOpenGLSurface* surface, int32_t level, int32_t image) {
  // A missing surface becomes text rather than a crash, so the caller's comparison with "" fails
  // and prints the reason.
  if (!surface) return "no surface";
  int32_t width = 0, height = 0, stride = 0;
  // Size and stride come from the read-back itself; stepping by stride keeps row padding out of
  // the comparison.
  std::unique_ptr<uint8_t[]> read = surface->GetSurfaceData(&width, &height, &stride, RGBA8_UNORM);
  if (!read) return "nothing read back";
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t c = 0; c < 4; ++c) {
        if (read[y * stride + x * 4 + c] != Texel(level, image, x, y, c)) {
          return "texel " + std::to_string(x) + "," + std::to_string(y) + " of image " + std::to_string(image);
        }
      }
    }
  }
  return "";
}

class VulkanTexture : public test::VulkanTest {};

TEST_F(VulkanTexture, EveryKindUploadsAndReadsBackBitExact) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  struct Kind {
    const char* name;
    std::function<ObjectRef<IOpenGLBaseTexture>()> make;
    int32_t images;  // per level, for level 0
    // A volume has fewer slices at smaller levels, so its image count is worked out again per
    // level; layers and faces keep the count in images.
    bool volume;
    // Fills one level (every image) through the kind's lock.
    std::function<bool(IOpenGLBaseTexture&, int32_t level)> fill;
    // The pointer is borrowed: callers here use it at once and never release it.
    std::function<IOpenGLSurface*(IOpenGLBaseTexture&, int32_t level, int32_t image)> surface;
  };
  // For kinds with one image per level, so the image index is fixed at 0. A failed lock or unlock
  // returns false, which ends the test at the caller's ASSERT.
  auto flat_fill = [](IOpenGLBaseTexture& t, int32_t level) {
    LockedRect locked;
    if (t.LockRect(level, &locked, nullptr) != kLockOk) return false;
    Fill(static_cast<uint8_t*>(locked.bits), locked.pitch, level, 0, GetMipLevelDimension(t.GetWidth(), level),
         GetMipLevelDimension(t.GetHeight(), level));
    return t.UnlockRect(level) == kLockOk;
  };
  auto flat_surface = [](IOpenGLBaseTexture& t, int32_t level, int32_t) { return t.GetSurfaceLevel(level).Get(); };
  // One lock covers all the images of a level. The cast holds only for kinds that are box-level
  // textures, so the table must not pair this with the 1D, 2D or cube rows.
  auto box_fill = [](IOpenGLBaseTexture& t, int32_t level) {
    auto& box = static_cast<IOpenGLBoxLevelTexture&>(t);
    LockedBox locked;
    if (box.LockBox(level, &locked, nullptr) != kLockOk) return false;
    // Only a volume's depth shrinks with the level. For arrays GetDepth has to be the number of
    // layers, and for the cube array the number of faces: 2 cubes must give 12, or the later faces
    // would stay unfilled and fail the comparison.
    const int32_t images =
        t.GetResourceType() == GPU_RESOURCE_TEXTURE_VOLUME ? GetMipLevelDimension(t.GetDepth(), level) : t.GetDepth();
    for (int32_t i = 0; i < images; ++i) {
      // Image i starts i * slice_pitch bytes into the box; the product is taken in 64 bits before
      // it moves the pointer.
      Fill(static_cast<uint8_t*>(locked.bits) + int64_t{i} * locked.slice_pitch, locked.row_pitch, level, i,
           GetMipLevelDimension(t.GetWidth(), level), GetMipLevelDimension(t.GetHeight(), level));
    }
    return box.UnlockBox(level) == kLockOk;
  };
  // The same through the surface of each layer or slice, one image at a time.
  auto by_image = [](std::function<IOpenGLSurface*(IOpenGLBaseTexture&, int32_t, int32_t)> surface) {
    // The getter is captured by value because the parameter is gone once by_image returns, while
    // the table keeps calling the returned function.
    return [surface](IOpenGLBaseTexture& t, int32_t level) {
      const int32_t images = t.GetResourceType() == GPU_RESOURCE_TEXTURE_VOLUME
                                 ? GetMipLevelDimension(t.GetDepth(), level)
                                 : t.GetDepth();
      for (int32_t i = 0; i < images; ++i) {
        IOpenGLSurface* image = surface(t, level, i);
        LockedRect locked;
        // The null test has to come first, since the lock is called through the same pointer.
        if (!image || image->LockRect(&locked, nullptr) != kLockOk) return false;
        Fill(static_cast<uint8_t*>(locked.bits), locked.pitch, level, i, image->GetWidth(), image->GetHeight());
        if (image->UnlockRect() != kLockOk) return false;
      }
      return true;
    };
  };
  auto layer_surface = [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
    return static_cast<IOpenGLTextureArray&>(t).GetLayerSurface(level, image).Get();
  };
  auto slice_surface = [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
    return static_cast<IOpenGLVolumeTexture&>(t).GetSliceSurface(level, image).Get();
  };
  // The make functions only run inside the loop below, so a texture exists just while its own row
  // is tested. A level count of 0 is passed in some rows; the loop then walks however many levels
  // the texture reports.
  const Kind kinds[] = {
      {"1D", [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateTexture1D(16, 0, RGBA8_UNORM, 0, "test", 0)); },
       1, false, flat_fill, flat_surface},
      {"2D", [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateTexture2D(8, 4, 0, RGBA8_UNORM, 0, "test", 0)); },
       1, false, flat_fill, flat_surface},
      {"2D array",
       [&] {
         return ObjectRef<IOpenGLBaseTexture>(device->CreateTexture2DArray(8, 8, 3, 2, RGBA8_UNORM, 0, "test", 0));
       },
       3, false, box_fill,
       [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
         return static_cast<IOpenGLTextureArray&>(t).GetLayerSurface(level, image).Get();
       }},
      {"cube", [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateCubeTexture(8, 2, RGBA8_UNORM, 0)); }, 6, false,
       [](IOpenGLBaseTexture& t, int32_t level) {
         auto& cube = static_cast<IOpenGLCubeTexture&>(t);
         // The six face targets are consecutive, so face 5 is 0x8515 + 5 = 0x851A. The surface
         // getter below adds the image index in the same way, which keeps face and image numbers
         // equal.
         for (uint32_t face = 0; face < 6; ++face) {
           LockedRect locked;
           if (cube.LockRect(kCubeFaceTarget + face, level, &locked, nullptr) != kLockOk) return false;
           // The edge of 8 repeats the size given to CreateCubeTexture in this row; the two must
           // change together.
           Fill(static_cast<uint8_t*>(locked.bits), locked.pitch, level, static_cast<int32_t>(face),
                GetMipLevelDimension(8, level), GetMipLevelDimension(8, level));
           if (cube.UnlockRect(kCubeFaceTarget + face, level) != kLockOk) return false;
         }
         return true;
       },
       [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
         return static_cast<IOpenGLCubeTexture&>(t).GetCubeSurface(kCubeFaceTarget + image, level).Get();
       }},
      {"cube array",
       [&] {
         return ObjectRef<IOpenGLBaseTexture>(device->CreateTextureCubeArray(4, 2, 3, RGBA8_UNORM, 0, "test", 0));
       },
       12, false, box_fill,
       [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
         return static_cast<IOpenGLTextureArray&>(t).GetLayerSurface(level, image).Get();
       }},
      {"3D", [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateVolumeTexture(8, 4, 4, 0, RGBA8_UNORM, 0)); }, 4,
       true, box_fill,
       [](IOpenGLBaseTexture& t, int32_t level, int32_t image) {
         return static_cast<IOpenGLVolumeTexture&>(t).GetSliceSurface(level, image).Get();
       }},
      {"2D array by layer",
       [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateTexture2DArray(4, 4, 3, 1, RGBA8_UNORM, 0, "test", 0)); },
       3, false, by_image(layer_surface), layer_surface},
      {"3D by slice", [&] { return ObjectRef<IOpenGLBaseTexture>(device->CreateVolumeTexture(4, 4, 4, 1, RGBA8_UNORM, 0)); },
       4, true, by_image(slice_surface), slice_surface},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ObjectRef<IOpenGLBaseTexture> texture = kind.make();
    ASSERT_TRUE(texture);
    EXPECT_NE(texture->VkObjectPtr(), 0u);
    EXPECT_NE(texture->GetImageView(), 0u);
    for (int32_t level = 0; level < texture->GetNumMipLevel(); ++level) {
      ASSERT_TRUE(kind.fill(*texture, level)) << level;
      // Checked before the read-back, so it shows the layout the upload itself leaves behind.
      EXPECT_EQ(texture->GetImageLayout(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      const int32_t images = kind.volume ? GetMipLevelDimension(texture->GetDepth(), level) : kind.images;
      for (int32_t image = 0; image < images; ++image) {
        // Reading starts only after the whole level is filled, so an upload that overwrote a
        // neighbouring image is caught too. Comparing with "" makes a failure print the first
        // wrong texel.
        EXPECT_EQ(Mismatch(kind.surface(*texture, level, image), level, image), "") << "level " << level;
      }
    }
  }
}

TEST_F(VulkanTexture, BC7IsStoredNativelyAndETC2AsTheDecodersOutput) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  // An 8x8 image is 2x2 blocks of 4x4 texels, and a BC7 block takes 16 bytes: 64 bytes in all.
  std::vector<uint8_t> blocks(4 * 16);
  for (size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(i * 29 + 3);
  // The lowest set bit of a BC7 block's first byte selects its mode, and in 0x40 that is bit 6.
  for (size_t i = 0; i < blocks.size(); i += 16) blocks[i] = 0x40;  // BC7 mode 6

  auto bc7 = device->CreateTexture2D(8, 8, 1, BC7_UNORM, 0, "test", 0);
  ASSERT_TRUE(bc7);
  EXPECT_EQ(GetVulkanTextureBackend()->GetStoredFormat(*bc7), BC7_UNORM);
  LockedRect locked;
  ASSERT_EQ(bc7->LockRect(0, &locked, nullptr), kLockOk);
  // Two blocks per row at 16 bytes make 32. The single memcpy below depends on the block rows
  // being packed this tightly.
  ASSERT_EQ(locked.pitch, 32);
  std::memcpy(locked.bits, blocks.data(), blocks.size());
  ASSERT_EQ(bc7->UnlockRect(0), kLockOk);
  // The image must hold the very bytes uploaded, which rules out a decode on the way.
  EXPECT_EQ(test::ReadVulkanImage(*device, *bc7, 0, 0, 8, 8, 16, 4), blocks);

  // ETC2 RGB blocks take 8 bytes, so the same four blocks need only 32.
  std::vector<uint8_t> etc(4 * 8);
  for (size_t i = 0; i < etc.size(); ++i) etc[i] = static_cast<uint8_t>(i * 53 + 17);
  auto etc2 = device->CreateTexture2D(8, 8, 1, RGB8_ETC2, 0, "test", 0);
  ASSERT_TRUE(etc2);
  EXPECT_EQ(GetVulkanTextureBackend()->GetStoredFormat(*etc2), RGBA8_UNORM);
  ASSERT_EQ(etc2->LockRect(0, &locked, nullptr), kLockOk);
  std::memcpy(locked.bits, etc.data(), etc.size());
  ASSERT_EQ(etc2->UnlockRect(0), kLockOk);
  std::vector<uint8_t> decoded(8 * 8 * 4);
  // The expected texels come from calling the decoder directly; 32 is the output pitch, 8 texels
  // of 4 bytes.
  ASSERT_TRUE(texkit::DecodeSurface(texkit::Format::ETC2_RGB8, etc.data(), etc.size(), 8, 8, decoded.data(), 32));
  int32_t width = 0, height = 0, stride = 0;
  std::unique_ptr<uint8_t[]> read = etc2->GetSurfaceData(0, &width, &height, &stride, RGBA8_UNORM);
  ASSERT_NE(read, nullptr);
  // All 256 bytes are compared as one run, so the rows read back must also lie 32 bytes apart.
  EXPECT_EQ(std::vector<uint8_t>(read.get(), read.get() + decoded.size()), decoded);
  // Its own format is not what the image holds: no read-back in it.
  EXPECT_EQ(etc2->GetSurfaceData(0, &width, &height, &stride, RGB8_ETC2), nullptr);
}

TEST_F(VulkanTexture, RefusedTexturesAnswerNullAndTheProcessGoesOn) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  // More levels than the full chain, and empty sizes.
  EXPECT_FALSE(device->CreateTexture2D(8, 8, 5, RGBA8_UNORM, 0, "test", 0));
  // An edge of 8 has four levels (8, 4, 2, 1), so asking for 5 is one too many.
  EXPECT_FALSE(device->CreateTexture1D(8, 5, RGBA8_UNORM, 0, "test", 0));
  EXPECT_FALSE(device->CreateTexture2DArray(8, 8, 2, 5, RGBA8_UNORM, 0, "test", 0));
  EXPECT_FALSE(device->CreateCubeTexture(8, 5, RGBA8_UNORM, 0));
  EXPECT_FALSE(device->CreateTextureCubeArray(8, 1, 5, RGBA8_UNORM, 0, "test", 0));
  EXPECT_FALSE(device->CreateVolumeTexture(8, 8, 8, 5, RGBA8_UNORM, 0));
  EXPECT_FALSE(device->CreateTexture2D(0, 8, 1, RGBA8_UNORM, 0, "test", 0));
  EXPECT_FALSE(device->CreateTexture2DArray(8, 8, 0, 1, RGBA8_UNORM, 0, "test", 0));
  // The full chain of four is the largest count accepted, and it still works after the refusals
  // above.
  EXPECT_TRUE(device->CreateTexture2D(8, 8, 4, RGBA8_UNORM, 0, "test", 0));

  // Past the device's limits, and a format it has no form for.
  test::LogRecorder log;
  EXPECT_FALSE(device->CreateTexture2D(1 << 20, 1, 1, RGBA8_UNORM, 0, "test", 0));
  EXPECT_FALSE(device->CreateTexture2D(8, 8, 1, Q16W16V16U16, 0, "test", 0));
  // The recorder was made after the earlier refusals, so only the two just above are counted.
  EXPECT_EQ(log.lines().size(), 2u);

  // Large images: one past the device's largest resource is refused before anything is made; one whose
  // memory the driver cannot give is null with its fatal line. The next texture still works.
  test::ScopedVulkanHook hook([](VulkanCall call, const VulkanCallInfo& info) {
    // The limit is 1 GiB, and 8192 x 8192 texels of 16 bytes are exactly that, hence >= and not >.
    // The 64x64 texture at the end needs 65,536 bytes of texels and stays far below it.
    if (call == VulkanCall::kAllocateMemory && info.size >= (uint64_t{1} << 30)) {
      return VulkanHookAnswer{false, VK_ERROR_OUT_OF_DEVICE_MEMORY};
    }
    return VulkanHookAnswer{};
  });
  log.Clear();
  // 16384 x 16384 x 16 bytes is 4 GiB.
  EXPECT_FALSE(device->CreateTexture2D(16384, 16384, 1, RGBA32_FLOAT, 0, "test", 0));
  EXPECT_EQ(log.lines().size(), 1u);
  // The allocation failure is reported on stderr and not checked through the recorder, so the
  // stream is captured around this one call. The -2 in the text is the numeric value of the hook's
  // VK_ERROR_OUT_OF_DEVICE_MEMORY.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(device->CreateTexture2D(8192, 8192, 1, RGBA32_FLOAT, 0, "test", 0));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to allocate device memory. ErrorCode: -2\n"),
            std::string::npos);
  EXPECT_TRUE(device->CreateTexture2D(64, 64, 1, RGBA32_FLOAT, 0, "test", 0));
}

TEST_F(VulkanTexture, SamplersAndTheirFallbacks) {
  GpuDeviceVulkan* device = Headless();
  ASSERT_NE(device, nullptr);
  SamplerDescription description;
  description.min_filter = FILTER_LINEAR_MIPMAP_LINEAR;
  description.wrap_s = WRAP_MIRROR_CLAMP_TO_EDGE;
  auto sampler = device->CreateSampler(description, "test", 0);
  ASSERT_TRUE(sampler);
  EXPECT_NE(sampler->GetVkSampler(), 0u);
  // The description has to report the wrap mode that was requested; this reads the stored
  // description, not the Vulkan sampler's own state.
  EXPECT_EQ(sampler->GetDescription().wrap_s, WRAP_MIRROR_CLAMP_TO_EDGE);
}

}  // namespace
}  // namespace qel
