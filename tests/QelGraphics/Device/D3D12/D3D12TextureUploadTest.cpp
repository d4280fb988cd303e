// Texel uploads of the Direct3D 12 textures: every kind and level through its lock, block formats by block
// rows, surfaces larger than a page of the upload ring, and sources that are refused without a write.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "D3D12DeviceFixture.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/D3D12/UploadRingsDX.h"
#include "QelGraphics/Device/IOpenGLSurface.h"

namespace qel {
namespace {

// Fills textures with a computed byte pattern, reads them back from the GPU and compares, so no
// reference images are needed. FillLevel writes a level through the lock that suits its kind, and
// ExpectLevel reads the same level and rebuilds the pattern from the same level, element and seed;
// both take their sizes from ShapeOfLevel. Uploads happen at the unlock, so its return code tells
// whether the texels were accepted. The last test also calls the backend directly, with pitches
// and regions that a normal lock would not produce. The fixture adds a final check that the
// validation layer stayed silent.
DRAV_USE_PRIVATE_X_SERVER();

using D3D12Upload = test::D3D12DeviceTest;

// The six face constants are consecutive, so adding 0 to 5 reaches each face.
constexpr uint32_t kFirstFace = 0x8515;  // GL_TEXTURE_CUBE_MAP_POSITIVE_X

// Selects the class MakeTexture creates, the lock FillLevel uses and what an element is. The casts
// in FillLevel rely on the kind matching the texture.
enum class Kind { k1D, k2D, kArray, kCube, kVolume };

// The bytes one element (layer, face or slice) of a level holds, as packed rows of texels or blocks.
std::vector<uint8_t> Pattern(int64_t size, int32_t level, int32_t element, int32_t seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // The factors make levels and elements start at different values, so swapped ones show. Level 1,
  // element 0 and seed 9 begin with 31 + 9 = 40, then 47 and 54. The cast keeps the low eight
  // bits, so the values wrap round.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + level * 31 + element * 57 + seed);
  return bytes;
}

// Sizes without padding. For block formats a row is a row of blocks: an 8 x 8 BC1 level has 2 rows
// of 16 bytes.
struct LevelShape {
  int64_t row_bytes, rows, elements;
};

LevelShape ShapeOfLevel(const IOpenGLBaseTexture& texture, Kind kind, int32_t level) {
  const PixelFormatId format = texture.GetPixelFormat();
  const int32_t height = kind == Kind::k1D ? 1 : texture.GetHeight();
  int64_t elements = 1;
  if (kind == Kind::kArray) elements = texture.GetDepth();
  if (kind == Kind::kCube) elements = 6;
  // Only a volume loses slices from level to level; an array keeps its layers and a cube its six
  // faces.
  if (kind == Kind::kVolume) elements = GetMipLevelDimension(texture.GetDepth(), level);
  return {GetLevelRowBytes(format, texture.GetWidth(), height, level), GetLevelBlockRows(format, height, level),
          elements};
}

// Writes the pattern's rows at the lock's pitch; the bytes past a row are noise the upload must not take.
void FillRows(uint8_t* bits, int64_t pitch, const std::vector<uint8_t>& packed, const LevelShape& shape) {
  for (int64_t row = 0; row < shape.rows; ++row) {
    // Fills the whole pitch with noise before the texels go over its start, so an upload that
    // takes the pitch for the row length copies 0xEE. The locked memory must hold a full pitch for
    // each row, the last one included.
    std::memset(bits + row * pitch, 0xEE, static_cast<size_t>(pitch));
    std::memcpy(bits + row * pitch, packed.data() + row * shape.row_bytes, static_cast<size_t>(shape.row_bytes));
  }
}

// Fills every element of the level through the kind's own lock; answers the unlock's code.
int32_t FillLevel(IOpenGLBaseTexture& texture, Kind kind, int32_t level, int32_t seed) {
  const LevelShape shape = ShapeOfLevel(texture, kind, level);
  const int64_t element_bytes = shape.row_bytes * shape.rows;
  switch (kind) {
    case Kind::k1D:
    case Kind::k2D: {
      LockedRect locked;
      // EXPECT and not ASSERT here and below, because a gtest ASSERT returns without a value and
      // can't be used in a function that returns one.
      EXPECT_EQ(texture.LockRect(level, &locked, nullptr), kLockOk);
      FillRows(static_cast<uint8_t*>(locked.bits), locked.pitch, Pattern(element_bytes, level, 0, seed), shape);
      return texture.UnlockRect(level);
    }
    case Kind::kCube: {
      auto& cube = static_cast<IOpenGLCubeTexture&>(texture);
      // Each face is locked, filled and given back before the next, and the first refused unlock
      // ends the loop with its code.
      for (uint32_t face = 0; face < 6; ++face) {
        LockedRect locked;
        EXPECT_EQ(cube.LockRect(kFirstFace + face, level, &locked, nullptr), kLockOk);
        FillRows(static_cast<uint8_t*>(locked.bits), locked.pitch,
                 Pattern(element_bytes, level, static_cast<int32_t>(face), seed), shape);
        const int32_t unlocked = cube.UnlockRect(kFirstFace + face, level);
        if (unlocked != kLockOk) return unlocked;
      }
      return kLockOk;
    }
    // Arrays and volumes lock a whole level at once, with their layers or slices slice_pitch bytes
    // apart.
    default: {
      auto& boxed = static_cast<IOpenGLBoxLevelTexture&>(texture);
      LockedBox locked;
      EXPECT_EQ(boxed.LockBox(level, &locked, nullptr), kLockOk);
      for (int32_t element = 0; element < shape.elements; ++element) {
        // Widened to 64 bits before the multiplication, so that a large offset can't overflow an
        // int.
        FillRows(static_cast<uint8_t*>(locked.bits) + int64_t{element} * locked.slice_pitch, locked.row_pitch,
                 Pattern(element_bytes, level, element, seed), shape);
      }
      return boxed.UnlockBox(level);
    }
  }
}

// The level's elements read back, each compared with its pattern.
void ExpectLevel(GpuDeviceD3D& device, IOpenGLBaseTexture& texture, Kind kind, int32_t level, int32_t seed,
                 const std::string& what) {
  const LevelShape shape = ShapeOfLevel(texture, kind, level);
  const int64_t element_bytes = shape.row_bytes * shape.rows;
  ID3D12Resource* resource = GetD3D12Resource(texture);
  ASSERT_NE(resource, nullptr) << what;
  // The reader is given the state the texture reports. If that differed from the real one, the
  // validation layer could object and fail the test in TearDown.
  const auto state = static_cast<D3D12_RESOURCE_STATES>(texture.GetResourceState());
  const auto levels = static_cast<uint32_t>(texture.GetNumMipLevel());
  // In Direct3D 12 a volume's level is one subresource holding all its slices, so the slices'
  // patterns are joined and compared in one read.
  if (kind == Kind::kVolume) {
    std::vector<uint8_t> expected;
    for (int32_t slice = 0; slice < shape.elements; ++slice) {
      const std::vector<uint8_t> bytes = Pattern(element_bytes, level, slice, seed);
      expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(ReadD3D12Subresource(device, resource, static_cast<uint32_t>(level), state), expected)
        << what << ", level " << level;
    return;
  }
  for (int32_t element = 0; element < shape.elements; ++element) {
    // Array layers and cube faces have a subresource each, numbered through all levels of one
    // element before the next. With 3 levels, level 1 of face 2 is 1 + 2 * 3 = 7.
    const auto subresource = static_cast<uint32_t>(level) + static_cast<uint32_t>(element) * levels;
    EXPECT_EQ(ReadD3D12Subresource(device, resource, subresource, state), Pattern(element_bytes, level, element, seed))
        << what << ", level " << level << ", element " << element;
  }
}

ObjectRef<IOpenGLBaseTexture> MakeTexture(Kind kind, int32_t width, int32_t height, int32_t depth, int32_t levels,
                                          PixelFormatId format) {
  const int32_t api = GRAPHICS_API_D3D12;
  IOpenGLBaseTexture* made = nullptr;
  // Sizes a kind doesn't have are ignored: a cube uses only the width, a 1D texture neither height
  // nor depth.
  switch (kind) {
    case Kind::k1D: made = new IOpenGLTexture1D(width, levels, format, 0, api, "", 0); break;
    case Kind::k2D: made = new IOpenGLTexture2D(width, height, levels, format, 0, api, "", 0); break;
    case Kind::kArray: made = new IOpenGLTexture2DArray(width, height, depth, levels, format, 0, api, "", 0); break;
    case Kind::kCube: made = new IOpenGLCubeTexture(width, levels, format, 0, api); break;
    case Kind::kVolume: made = new IOpenGLVolumeTexture(width, height, depth, levels, format, 0, api, "", 0); break;
  }
  // The ObjectRef takes over the new object, so callers don't delete it.
  return ObjectRef<IOpenGLBaseTexture>::Adopt(made);
}

TEST_F(D3D12Upload, EveryKindFormatAndLevelReadsBackAsUploaded) {
  GpuDeviceD3D* device = Headless();
  struct Case {
    const char* name;
    Kind kind;
    int32_t width, height, depth, levels;
    PixelFormatId format;
  };
  // Zero levels asks for the full chain. The sizes aim at edges: 13-byte rows need padding, as
  // Direct3D 12 copies from buffers with a row pitch that is a multiple of 256, and 12 x 8 BC1
  // shrinks to 3 x 2 and 1 x 1, each of which still takes a whole 8-byte block.
  const Case cases[] = {
      {"1D RGBA8", Kind::k1D, 8, 1, 1, 0, RGBA8_UNORM},
      {"2D RGBA8 of odd size", Kind::k2D, 5, 3, 1, 0, RGBA8_UNORM},
      {"2D R8 with padded rows", Kind::k2D, 13, 7, 1, 0, R8_UNORM},
      {"2D RGBA32F", Kind::k2D, 3, 2, 1, 2, RGBA32_FLOAT},
      {"2D BC1 down to levels smaller than a block", Kind::k2D, 12, 8, 1, 0, BC1_UNORM},
      {"2D BC7", Kind::k2D, 8, 8, 1, 2, BC7_UNORM},
      {"2D array RGBA16F", Kind::kArray, 4, 4, 3, 2, RGBA16_FLOAT},
      {"2D array BC1", Kind::kArray, 8, 4, 2, 4, BC1_UNORM},
      {"cube RGBA8", Kind::kCube, 4, 4, 1, 0, RGBA8_UNORM},
      {"volume R32F", Kind::kVolume, 4, 4, 3, 0, R32_FLOAT},
      {"volume RGBA8 of odd size", Kind::kVolume, 3, 5, 2, 2, RGBA8_UNORM},
  };
  for (const Case& c : cases) {
    ObjectRef<IOpenGLBaseTexture> texture = MakeTexture(c.kind, c.width, c.height, c.depth, c.levels, c.format);
    ASSERT_NE(GetD3D12Resource(*texture), nullptr) << c.name;
    const int32_t levels = texture->GetNumMipLevel();
    // All levels are written before the first is read, so an upload that spilled into another
    // level is noticed.
    for (int32_t level = 0; level < levels; ++level) EXPECT_EQ(FillLevel(*texture, c.kind, level, 3), kLockOk) << c.name;
    // A fresh texture waits for its texels in the copy state, and keeps it.
    EXPECT_EQ(texture->GetResourceState(), kD3D12StateCopyDest) << c.name;
    for (int32_t level = 0; level < levels; ++level) ExpectLevel(*device, *texture, c.kind, level, 3, c.name);
  }

  // A texture already sampled keeps that state, and a level reads back through its surface as well.
  ObjectRef<IOpenGLBaseTexture> sampled = MakeTexture(Kind::k2D, 6, 4, 1, 2, RGBA8_UNORM);
  // Moves the texture out of the copy state first; the upload then has to enter that state for its
  // copy and return to this one.
  sampled->TransitionResourceState(kD3D12StatePixelShaderResource);
  EXPECT_EQ(FillLevel(*sampled, Kind::k2D, 1, 9), kLockOk);
  EXPECT_EQ(sampled->GetResourceState(), kD3D12StatePixelShaderResource);
  int32_t width = 0, height = 0, stride = 0;
  std::unique_ptr<uint8_t[]> texels = sampled->GetSurfaceData(1, &width, &height, &stride, RGBA8_UNORM);
  ASSERT_TRUE(texels);
  // Level 1 of 6 x 4 is 3 x 2 texels, with a stride of 3 * 4 = 12 bytes and 24 bytes in all.
  EXPECT_EQ(std::vector<int32_t>({width, height, stride}), std::vector<int32_t>({3, 2, 12}));
  EXPECT_EQ(std::vector<uint8_t>(texels.get(), texels.get() + 24), Pattern(24, 1, 0, 9));
  // Not in another format, nor for block formats.
  EXPECT_FALSE(sampled->GetSurfaceData(1, &width, &height, &stride, BGRA8_UNORM));

  // A rectangle of a level: only its texels change.
  ObjectRef<IOpenGLBaseTexture> part = MakeTexture(Kind::k2D, 8, 4, 1, 1, R8_UNORM);
  ASSERT_EQ(FillLevel(*part, Kind::k2D, 0, 0), kLockOk);
  std::vector<uint8_t> expected = Pattern(32, 0, 0, 0);
  // Right and bottom are exclusive, so this covers 5 x 2 texels starting at column 2 of row 1.
  const TextureRect rect{2, 1, 7, 3};
  LockedRect locked;
  ASSERT_EQ(part->LockRect(0, &locked, &rect), kLockOk);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      // The locked bits begin at the rectangle's corner, not at the level's, so x and y count from
      // there. For x = 1 and y = 1 the value 206 belongs at byte (1 + 1) * 8 + 2 + 1 = 19 of the
      // level.
      static_cast<uint8_t*>(locked.bits)[y * locked.pitch + x] = static_cast<uint8_t>(200 + y * 5 + x);
      expected[static_cast<size_t>((1 + y) * 8 + 2 + x)] = static_cast<uint8_t>(200 + y * 5 + x);
    }
  }
  ASSERT_EQ(part->UnlockRect(0), kLockOk);
  EXPECT_EQ(ReadD3D12Subresource(*device, GetD3D12Resource(*part), 0, D3D12_RESOURCE_STATE_COPY_DEST), expected);
}

TEST_F(D3D12Upload, SurfacesLargerThanARingPageAndUploadsGoingRoundTheRingArriveWhole) {
  GpuDeviceD3D* device = Headless();
  // 1.2 MB: more than a page of the ring, so a buffer of its own.
  ObjectRef<IOpenGLBaseTexture> large = MakeTexture(Kind::k2D, 640, 480, 1, 1, RGBA8_UNORM);
  ASSERT_EQ(FillLevel(*large, Kind::k2D, 0, 1), kLockOk);
  ExpectLevel(*device, *large, Kind::k2D, 0, 1, "640 x 480");
  // Checked after the read-back, which can't return the texels before the GPU has finished the
  // copy. By then the large upload's own buffer must be released.
  EXPECT_EQ(device->GetRetiredCount(), 0u);

  // 640 000 bytes each: every upload enters a new page, and the fourth comes back to the first page,
  // which the GPU must have finished reading by then.
  std::vector<ObjectRef<IOpenGLBaseTexture>> textures;
  for (int32_t i = 0; i < 5; ++i) {
    textures.push_back(MakeTexture(Kind::k2D, 400, 400, 1, 1, RGBA8_UNORM));
    // A different seed for each texture, so texels of one that end up in another are recognised.
    ASSERT_EQ(FillLevel(*textures.back(), Kind::k2D, 0, 10 + i), kLockOk);
  }
  ASSERT_NE(device->GetTextureUploadRing(), nullptr);
  // Counted from page 0, the five uploads use pages 0, 1, 2, 0 and 1.
  EXPECT_EQ(device->GetTextureUploadRing()->GetState().current_page, 1u);
  // Read only after all five uploads. Had a page been overwritten while the GPU still needed it,
  // an earlier texture would now hold a later one's texels.
  for (int32_t i = 0; i < 5; ++i) ExpectLevel(*device, *textures[i], Kind::k2D, 0, 10 + i, "400 x 400");
}

TEST_F(D3D12Upload, ASourceTooShortOrARegionOutsideTheLevelIsRefusedWithoutAWrite) {
  GpuDeviceD3D* device = Headless();
  DeviceTextureBackend* backend = GetD3D12TextureBackend();
  ObjectRef<IOpenGLBaseTexture> flat = MakeTexture(Kind::k2D, 8, 4, 1, 1, RGBA8_UNORM);
  ObjectRef<IOpenGLBaseTexture> volume = MakeTexture(Kind::kVolume, 4, 4, 2, 1, RGBA8_UNORM);
  ObjectRef<IOpenGLBaseTexture> blocks = MakeTexture(Kind::k2D, 8, 8, 1, 1, BC1_UNORM);
  // Known contents before the refusals; the checks after them show that nothing was written.
  ASSERT_EQ(FillLevel(*flat, Kind::k2D, 0, 5), kLockOk);
  ASSERT_EQ(FillLevel(*volume, Kind::kVolume, 0, 5), kLockOk);
  ASSERT_EQ(FillLevel(*blocks, Kind::k2D, 0, 5), kLockOk);
  ObjectRef<IOpenGLSurface> surface = flat->GetSurfaceLevel(0);
  ObjectRef<IOpenGLSurface> block_surface = blocks->GetSurfaceLevel(0);
  // Longer than any region below needs, and of a single value, so an upload accepted by mistake
  // stays inside the buffer and leaves a visible trace.
  const std::vector<uint8_t> source(4096, 0x11);
  auto too_few_rows = [](PixelFormatId format) {
    char text[160];
    std::snprintf(text, sizeof(text),
                  "[D3D12TextureBackend::Upload] The source holds too few rows of format %d for the region.", format);
    return std::string(text);
  };
  auto outside = [](int32_t level) {
    return "[D3D12TextureBackend::Upload] The region lies outside level " + std::to_string(level) + " of the texture.";
  };
  struct Case {
    const char* name;
    std::function<int32_t()> upload;
    std::string line;
  };
  // Each case breaks one rule. The 8 x 4 surface needs 4 rows of 32 bytes, and a pitch of 28 is
  // refused even though 8 such rows hold more bytes than the level. A 4 x 4 slice takes 16 * 4 =
  // 64 bytes, so a slice pitch of 63 makes slices overlap. Missing data is reported with the same
  // line as a region outside the level.
  const Case cases[] = {
      {"one row short", [&] { return backend->UploadSurface(*surface, source.data(), 32, 3); }, too_few_rows(28)},
      {"a pitch shorter than a row", [&] { return backend->UploadSurface(*surface, source.data(), 28, 8); },
       too_few_rows(28)},
      {"one block row short", [&] { return backend->UploadSurface(*block_surface, source.data(), 16, 1); },
       too_few_rows(BC1_UNORM)},
      {"no data", [&] { return backend->UploadSurface(*surface, nullptr, 32, 4); }, outside(0)},
      {"slices closer than a slice",
       [&] { return backend->UploadBox(*volume, 0, TextureBox{0, 0, 4, 4, 0, 2}, source.data(), 16, 63); },
       too_few_rows(28)},
      {"a slice past the volume",
       [&] { return backend->UploadBox(*volume, 0, TextureBox{0, 0, 4, 4, 1, 3}, source.data(), 16, 64); },
       outside(0)},
      {"a box past the right edge",
       [&] { return backend->UploadBox(*volume, 0, TextureBox{1, 0, 5, 4, 0, 1}, source.data(), 16, 64); },
       outside(0)},
      {"a level past the chain",
       [&] { return backend->UploadBox(*volume, 1, TextureBox{0, 0, 2, 2, 0, 1}, source.data(), 8, 16); }, outside(1)},
  };
  for (const Case& c : cases) {
    // A new recorder for each case, so that lines of earlier cases aren't counted.
    test::LogRecorder log;
    // Refused uploads share this code, whatever the cause; the logged line tells them apart.
    EXPECT_EQ(c.upload(), kLockAlreadyLocked) << c.name;
    EXPECT_EQ(log.Count(c.line), 1) << c.name;
  }
  ExpectLevel(*device, *flat, Kind::k2D, 0, 5, "2D after the refusals");
  ExpectLevel(*device, *volume, Kind::kVolume, 0, 5, "volume after the refusals");
  ExpectLevel(*device, *blocks, Kind::k2D, 0, 5, "BC1 after the refusals");

  // The device's list belongs to its thread: a lock given back on another thread uploads nothing.
  LockedRect locked;
  ASSERT_EQ(flat->LockRect(0, &locked, nullptr), kLockOk);
  // The level's 8 x 4 texels of 4 bytes, in a value that must not reach the texture.
  std::memset(locked.bits, 0x22, 128);
  int32_t unlocked = kLockOk;
  test::LogRecorder log;
  // Joined at once, so the result is written before it is read and the captured variables outlive
  // the thread.
  std::thread([&] { unlocked = flat->UnlockRect(0); }).join();
  EXPECT_EQ(unlocked, kLockAlreadyLocked);
  EXPECT_EQ(log.Count("[D3D12TextureBackend::Upload] Texels of a texture are uploaded on a thread without its device."),
            1);
  // The texture must still hold the pattern of seed 5 from before the refusals.
  ExpectLevel(*device, *flat, Kind::k2D, 0, 5, "2D after the other thread");
}

}  // namespace
}  // namespace qel
