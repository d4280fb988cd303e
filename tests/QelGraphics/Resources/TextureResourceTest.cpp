// Texture resources and their device copies: one resource class per bitmap kind whose device texture
// holds the bitmap's texels, updates that recreate or re-upload, empty and refused bitmaps, the copy of
// a level's rows, clones, files and sRGB sampling.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/DdsWriter.h"
#include "support/ResourceDisplay.h"
#include "support/ScopedGlDispatch.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// Every surface's data bytes from a seed, so that each texel of each level, face and layer differs.
void Fill(ImageInterface& bitmap, int elements, uint8_t seed) {
  // A byte is seed + 7i + 31 * element + 101 * level, cut to 8 bits. With seed 3, byte 2 of
  // element 1 on level 1 is 3 + 14 + 31 + 101 = 149. As 7 is odd, 256 neighbouring bytes are all
  // different, so a shifted read shows.
  for (int32_t level = 0; level < bitmap.GetNumMipmap(); ++level) {
    for (int32_t element = 0; element < elements; ++element) {
      ImageSurface& surface = bitmap.GetSurface(element, level);
      // Surfaces without data are passed over, so a caller may name more elements than a level has
      // storage for.
      if (!surface.GetData()) continue;
      for (int64_t i = 0; i < surface.GetDataSize(); ++i) {
        surface.GetData()[i] = static_cast<uint8_t>(seed + i * 7 + element * 31 + level * 101);
      }
    }
  }
}

// The texels of one level, one layer (face, slice) after another, RGBA8 rows packed.
std::vector<uint8_t> ReadLevel(uint32_t name, int32_t level, int32_t width, int32_t height, int32_t layers) {
  // The depth range counts faces, layers or slices, so one call covers cubes, arrays and volumes.
  // RGBA8 rows are a multiple of four bytes long, so GL's default pack alignment adds no padding.
  // The buffer starts as zeros, which is what a failed read leaves behind.
  std::vector<uint8_t> texels(static_cast<size_t>(width) * height * layers * 4);
  glGetTextureSubImage(name, level, 0, 0, 0, width, height, layers, GL_RGBA, GL_UNSIGNED_BYTE,
                       static_cast<GLsizei>(texels.size()), texels.data());
  return texels;
}

// Takes the whole data block, including padding if the pitch is wider than the row. Comparing it
// with ReadLevel therefore works for tightly packed surfaces only.
std::vector<uint8_t> SurfaceBytes(const ImageSurface& surface) {
  return std::vector<uint8_t>(surface.GetData(), surface.GetData() + surface.GetDataSize());
}

class TextureResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<test::ResourceDisplay>("TextureResourceTest", 16, 16);
    ASSERT_TRUE(display_->ok());
  }
  // Runs after the test body, so the device textures held in its local references are let go while
  // the display still exists.
  void TearDown() override { display_.reset(); }

  std::unique_ptr<test::ResourceDisplay> display_;
};

// Takes each kind from bitmap to resource to device texture and compares the texels read back from
// GL with the bitmap's bytes. Both classes are compared by exact type, so a base class or a
// sibling kind would fail.
TEST_F(TextureResourceTest, EveryBitmapKindBecomesItsResourceWithTheTexelsOnTheDevice) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<ImageInterface>()> make;
    int elements;  // surfaces per level the fill touches
    const ObjectTypeInfo* resource_class;
    const ObjectTypeInfo* device_class;
    // Expected of both the resource and the device texture. Arrays count layers, volumes slices
    // and animations frames. A single cube counts 1, whereas a cube array counts its faces: 2
    // cubes give 12.
    int32_t depth;
    std::function<bool(const BaseTexture&)> is_kind;
    // False for the sparse texture, for which there are no texels to compare. Its checks end with
    // the shape.
    bool uploads;
  };
  const Case cases[] = {
      {"2D", [] { return std::make_unique<Image2D>(RGBA8_UNORM, 8, 4, 2); }, 1, &Texture2D::kTypeInfo,
       &IOpenGLTexture2D::kTypeInfo, 1, [](const BaseTexture& t) { return t.IsTexture2D(); }, true},
      {"2D array", [] { return std::make_unique<Image2DArray>(RGBA8_UNORM, 8, 4, 3, 2); }, 3,
       &Texture2DArray::kTypeInfo, &IOpenGLTexture2DArray::kTypeInfo, 3,
       [](const BaseTexture& t) { return t.IsTexture2DArray(); }, true},
      {"volume", [] { return std::make_unique<Image3D>(RGBA8_UNORM, 8, 4, 4, 2); }, 4, &TextureVolume::kTypeInfo,
       &IOpenGLVolumeTexture::kTypeInfo, 4, [](const BaseTexture& t) { return t.IsTextureVolume(); }, true},
      {"cube", [] { return std::make_unique<ImageCubemap>(RGBA8_UNORM, 8, 8, 2); }, 6, &TextureCube::kTypeInfo,
       &IOpenGLCubeTexture::kTypeInfo, 1, [](const BaseTexture& t) { return t.IsTextureCube(); }, true},
      {"cube array", [] { return std::make_unique<ImageCubemapArray>(RGBA8_UNORM, 8, 8, 2, 2); }, 12,
       &TextureCubeArray::kTypeInfo, &IOpenGLTextureCubeArray::kTypeInfo, 12,
       [](const BaseTexture& t) { return t.IsTextureCubeArray(); }, true},
      {"animation", [] { return std::make_unique<ImageAnimation>(RGBA8_UNORM, 8, 4, 3); }, 3,
       &TextureFrameAnimation::kTypeInfo, &IOpenGLAnimatedTexture::kTypeInfo, 3,
       [](const BaseTexture& t) { return t.IsTextureFrameAnimation(); }, true},
      {"sparse", [] { return std::make_unique<ImageNonResident>(RGBA8_UNORM, 8, 4, 2); }, 0,
       &Texture2DSparse::kTypeInfo, &IOpenGLTexture2DSparse::kTypeInfo, 1,
       [](const BaseTexture& t) { return t.IsTexture2DSparse(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ImageInterface> bitmap = c.make();
    Fill(*bitmap, c.elements, 3);
    // Set before the resource is made, so the check of the device texture's duration further down
    // shows that the value travels the whole way.
    if (c.resource_class == &TextureFrameAnimation::kTypeInfo) {
      static_cast<ImageAnimation*>(bitmap.get())->SetFrameDuration(1, 250);
    }
    ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(bitmap.get(), "<test>", 0);
    ASSERT_TRUE(texture);
    EXPECT_EQ(&texture->GetTypeInfo(), c.resource_class);
    EXPECT_TRUE(c.is_kind(*texture));
    EXPECT_FALSE(texture->IsTextureRectangle());
    EXPECT_EQ(texture->GetDepth(), c.depth);
    EXPECT_NE(texture->GetImage(), bitmap.get());  // a copy; the bitmap stays ours

    // The first request for the device texture is what creates it and uploads the levels.
    ObjectRef<IOpenGLBaseTexture> device = BaseTexture::GetDeviceTexture(texture.Get());
    ASSERT_TRUE(device);
    EXPECT_EQ(&device->GetTypeInfo(), c.device_class);
    EXPECT_EQ(device->GetWidth(), bitmap->GetWidth());
    EXPECT_EQ(device->GetNumMipLevel(), bitmap->GetNumMipmap());
    EXPECT_EQ(device->GetDepth(), c.depth);
    if (!c.uploads) continue;

    for (int32_t level = 0; level < bitmap->GetNumMipmap(); ++level) {
      const ImageSurface& first = bitmap->GetSurface(0, level);
      std::vector<uint8_t> expected;
      std::vector<uint8_t> actual;
      // An animation has no single texture to read: each frame is a 2D texture with its own GL
      // name, and the bitmap's surfaces are its frames. The frames are joined in order so that one
      // comparison covers them.
      if (c.resource_class == &TextureFrameAnimation::kTypeInfo) {
        auto* animated = static_cast<IOpenGLAnimatedTexture*>(device.Get());
        for (int32_t frame = 0; frame < 3; ++frame) {
          const ImageSurface& surface = static_cast<ImageAnimation*>(bitmap.get())->GetSurface(frame);
          std::vector<uint8_t> bytes = SurfaceBytes(surface);
          expected.insert(expected.end(), bytes.begin(), bytes.end());
          bytes = ReadLevel(animated->GetFrame(frame)->GetOpenGLID(), 0, 8, 4, 1);
          actual.insert(actual.end(), bytes.begin(), bytes.end());
        }
        EXPECT_EQ(animated->GetFrameDuration(1), 250);
      } else {
        // Only the volume case has 4 elements. Its depth halves with each level, 4 slices on level
        // 0 and max(4 >> 1, 1) = 2 on level 1, while layers and faces keep their number on every
        // level.
        const int32_t layers = c.elements == 4 ? std::max(4 >> level, 1) : c.elements;
        for (int32_t e = 0; e < layers; ++e) {
          std::vector<uint8_t> bytes = SurfaceBytes(bitmap->GetSurface(e, level));
          expected.insert(expected.end(), bytes.begin(), bytes.end());
        }
        actual = ReadLevel(device->GetOpenGLID(), level, first.GetWidth(), first.GetHeight(), layers);
      }
      EXPECT_EQ(actual, expected) << "level " << level;
    }
  }
  EXPECT_FALSE(CreateTextureFromBitmapData(nullptr, "<test>", 0));
  UndefinedBitmapData undefined("unsupported");
  EXPECT_FALSE(CreateTextureFromBitmapData(&undefined, "<test>", 0));
  // The temporary bitmap lives until the end of this statement. That is enough, because a bitmap
  // passed by plain pointer is copied.
  auto cube_array = CreateTextureFromBitmapData(std::make_unique<ImageCubemapArray>(RGBA8_UNORM, 4, 4, 2, 1).get(),
                                                "<test>", 0);
  auto device_cube_array = BaseTexture::GetDeviceTexture(cube_array.Get());
  // Counts cubes, not faces: this array has 2 cubes, while its depth would be 12.
  EXPECT_EQ(static_cast<IOpenGLTextureCubeArray*>(device_cube_array.Get())->GetCubeCount(), 2);
}

// Follows one texture through a chain of updates. The address of the device object tells whether
// it was kept or replaced, and the texels read back tell what was uploaded.
TEST_F(TextureResourceTest, UpdateRecreatesOnAShapeChangeAndReuploadsOtherwise) {
  Image2D small(RGBA8_UNORM, 256, 256, 1);
  Fill(small, 1, 1);
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(small, "<test>", 0));
  // Holding this reference matters for the comparisons below: a freed object's address could be
  // reused, and a replacement would then look like the old one.
  ObjectRef<IOpenGLBaseTexture> first = BaseTexture::GetDeviceTexture(texture.Get());
  ASSERT_TRUE(first);

  Image2D same(RGBA8_UNORM, 256, 256, 1);
  Fill(same, 1, 9);
  ASSERT_TRUE(texture->Update(&same, true));
  // Size, levels, format and load option are unchanged, so the same device object must come back
  // with the new texels in it.
  EXPECT_EQ(BaseTexture::GetDeviceTexture(texture.Get()).Get(), first.Get());
  EXPECT_EQ(ReadLevel(first->GetOpenGLID(), 0, 256, 256, 1), SurfaceBytes(same.GetSurface(0)));

  // Without the device flag only the resource changes.
  Image2D quiet(RGBA8_UNORM, 256, 256, 1);
  Fill(quiet, 1, 77);
  ASSERT_TRUE(texture->Update(&quiet, false));
  // Read through the GL name taken earlier, so the device must still hold the bytes of the update
  // before.
  EXPECT_EQ(ReadLevel(first->GetOpenGLID(), 0, 256, 256, 1), SurfaceBytes(same.GetSurface(0)));

  struct Case {
    const char* name;
    Image2D bitmap;
    int32_t load_option;
  };
  // Each row changes one property from the row before: the size, then 1 to 3 levels, then the
  // format, then the load option. Reordering the rows would mix several changes into one step.
  Case cases[] = {
      {"larger", Image2D(RGBA8_UNORM, 512, 512, 1), 0},
      {"more levels", Image2D(RGBA8_UNORM, 512, 512, 3), 0},
      {"another format", Image2D(BGRA8_UNORM, 512, 512, 3), 0},
      {"sampled as sRGB", Image2D(BGRA8_UNORM, 512, 512, 3), 1},
  };
  ObjectRef<IOpenGLBaseTexture> previous = first;
  for (Case& c : cases) {
    Fill(c.bitmap, 1, 5);
    c.bitmap.SetLoadOption(c.load_option);
    ASSERT_TRUE(texture->Update(&c.bitmap, true)) << c.name;
    ObjectRef<IOpenGLBaseTexture> now = BaseTexture::GetDeviceTexture(texture.Get());
    ASSERT_TRUE(now) << c.name;
    EXPECT_NE(now.Get(), previous.Get()) << c.name;
    EXPECT_EQ(now->GetNumMipLevel(), c.bitmap.GetNumMipmap()) << c.name;
    // The last level is the one checked, as it arrives only if every level got storage. With 3
    // levels of a 512 bitmap it is 128 x 128.
    const ImageSurface& level = c.bitmap.GetSurface(c.bitmap.GetNumMipmap() - 1);
    // ReadLevel asks GL for RGBA order, so the bytes of a BGRA bitmap would come back with red and
    // blue swapped and can't be compared directly.
    if (c.bitmap.GetFormat() == RGBA8_UNORM) {
      EXPECT_EQ(ReadLevel(now->GetOpenGLID(), c.bitmap.GetNumMipmap() - 1, level.GetWidth(), level.GetHeight(), 1),
                SurfaceBytes(level))
          << c.name;
    }
    // Keeps the latest device texture alive, so the next row's address comparison is between two
    // living objects.
    previous = now;
  }
  EXPECT_EQ(previous->GetGLInternalFormat(), static_cast<uint32_t>(GL_SRGB8_ALPHA8));

  // A bitmap of another kind is refused and changes nothing.
  ImageCubemap cube(RGBA8_UNORM, 8, 8, 1);
  // Update answers false both for a bitmap of another class and for null. The checks after it show
  // that neither the size nor the device texture was touched.
  EXPECT_FALSE(texture->Update(&cube, true));
  EXPECT_FALSE(texture->Update(nullptr, true));
  EXPECT_EQ(texture->GetWidth(), 512);
  EXPECT_EQ(BaseTexture::GetDeviceTexture(texture.Get()).Get(), previous.Get());

  // An empty bitmap leaves the copy without a device texture; the next bitmap gives it one again.
  Image2D empty;
  // An empty bitmap of the right class is accepted, unlike null: Update returns true and the
  // texture becomes null.
  ASSERT_TRUE(texture->Update(&empty, true));
  EXPECT_TRUE(texture->IsNull());
  EXPECT_FALSE(BaseTexture::GetDeviceTexture(texture.Get()));
  ASSERT_TRUE(texture->Update(&small, true));
  ObjectRef<IOpenGLBaseTexture> again = BaseTexture::GetDeviceTexture(texture.Get());
  ASSERT_TRUE(again);
  EXPECT_EQ(ReadLevel(again->GetOpenGLID(), 0, 256, 256, 1), SurfaceBytes(small.GetSurface(0)));
}

// Uses the overloads that take a unique_ptr, where the resource keeps the given object itself. The
// plain pointer overloads tested above copy it.
TEST_F(TextureResourceTest, TakenBitmapsAreNotCopied) {
  auto bitmap = std::make_unique<Image2D>(RGBA8_UNORM, 8, 8, 1);
  Fill(*bitmap, 1, 2);
  // The address and the texels are noted before the move, because the local pointer is empty
  // afterwards.
  const ImageInterface* raw = bitmap.get();
  const std::vector<uint8_t> texels = SurfaceBytes(bitmap->GetSurface(0));
  ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
  ASSERT_TRUE(texture);
  EXPECT_EQ(texture->GetImage(), raw);
  ObjectRef<IOpenGLBaseTexture> device = BaseTexture::GetDeviceTexture(texture.Get());
  ASSERT_TRUE(device);
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 0, 8, 8, 1), texels);

  // A refused bitmap must not displace the one already held, so GetImage() still returns the first
  // address below.
  EXPECT_FALSE(texture->Update(std::make_unique<ImageCubemap>(RGBA8_UNORM, 4, 4, 1), true));
  EXPECT_FALSE(texture->Update(std::unique_ptr<ImageInterface>(), true));
  EXPECT_EQ(texture->GetImage(), raw);
  auto larger = std::make_unique<Image2D>(RGBA8_UNORM, 16, 8, 1);
  Fill(*larger, 1, 8);
  const std::vector<uint8_t> larger_texels = SurfaceBytes(larger->GetSurface(0));
  ASSERT_TRUE(texture->Update(std::move(larger), true));
  // Has to be fetched again: the new bitmap is 16 x 8, and a change of size replaces the device
  // texture.
  device = BaseTexture::GetDeviceTexture(texture.Get());
  EXPECT_EQ(device->GetWidth(), 16);
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 0, 16, 8, 1), larger_texels);
  EXPECT_FALSE(CreateTextureFromBitmapData(std::make_unique<UndefinedBitmapData>("no image"), "<test>", 0));
}

// Notes where each 2D level's upload reads its bytes from, and passes the call on.
class UploadSourceDispatch : public test::ScopedGlDispatch {
 public:
  // Sits in the GL call path while it exists. The call has to be passed on, or the texture would
  // stay without its texels and the comparison after the upload would fail.
  void TextureSubImage2D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t f, uint32_t ty,
                         const void* p) override {
    sources.push_back(p);
    previous_->TextureSubImage2D(t, l, x, y, w, h, f, ty, p);
  }
  void CompressedTextureSubImage2D(uint32_t t, int32_t l, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t f,
                                   int32_t size, const void* p) override {
    sources.push_back(p);
    previous_->CompressedTextureSubImage2D(t, l, x, y, w, h, f, size, p);
  }
  // In call order. The test relies on one upload per level, lowest level first, to use the level
  // as the index.
  std::vector<const void*> sources;
};

// A level whose rows already lie as the device takes them goes up from the bitmap itself; one whose rows
// are wider, or that holds fewer rows, is copied row by row into a lent buffer as before.
TEST_F(TextureResourceTest, LevelsLaidOutAsTheDeviceTakesThemUploadWithoutACopy) {
  struct Case {
    const char* name;
    PixelFormatId format;
    int32_t width, height;
    std::function<void(Image2D&)> reshape;
    // Per level: whether the pointer given to GL must be the surface's own data rather than a lent
    // buffer.
    bool in_place[2];
    int32_t compared_rows[2];  // data rows of each level the device must hold as the bitmap has them
  };
  // RGBA8 at 8 x 4 has 4 rows, then 2. BC7 at 16 x 8 has 8 / 4 = 2 rows of blocks, then 1. A
  // packed level 1 of the RGBA8 image is 4 x 2 with 16 bytes a row; one reshaped case makes its
  // rows 32 bytes, the other leaves it a single row, so just that row can be compared.
  const Case cases[] = {
      {"RGBA8", RGBA8_UNORM, 8, 4, nullptr, {true, true}, {4, 2}},
      {"BC7", BC7_UNORM, 16, 8, nullptr, {true, true}, {2, 1}},
      {"level 1 rows wider", RGBA8_UNORM, 8, 4, [](Image2D& b) { b.GetSurface(1).Allocate(RGBA8_UNORM, 8, 2); },
       {true, false}, {4, 2}},
      {"level 1 short of rows", RGBA8_UNORM, 8, 4, [](Image2D& b) { b.GetSurface(1).Allocate(RGBA8_UNORM, 4, 1); },
       {true, false}, {4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto bitmap = std::make_unique<Image2D>(c.format, c.width, c.height, 2);
    // Before the fill, because Allocate gives the surface new storage and the pattern has to be in
    // the final one.
    if (c.reshape) c.reshape(*bitmap);
    Fill(*bitmap, 1, 9);
    ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
    ASSERT_TRUE(texture);
    const ImageInterface& image = *texture->GetImage();
    // Created after the resource and before the device texture, since the uploads take place
    // inside the GetDeviceTexture call that follows.
    UploadSourceDispatch uploads;
    ObjectRef<IOpenGLBaseTexture> device = BaseTexture::GetDeviceTexture(texture.Get());
    ASSERT_TRUE(device);
    ASSERT_EQ(uploads.sources.size(), 2u);
    for (int32_t level = 0; level < 2; ++level) {
      const ImageSurface& surface = image.GetSurface(0, level);
      EXPECT_EQ(uploads.sources[level] == surface.GetData(), c.in_place[level]) << "level " << level;
      // The device's row length, not the surface's. Level 1 of the 8 x 4 RGBA8 image has 4 * 4 =
      // 16 bytes a row, even where the bitmap's own rows are 32 bytes.
      const int32_t pitch = GetLevelPitch(c.format, c.width, c.height, level);
      const int32_t rows = GetLevelBlockRows(c.format, c.height, level);
      std::vector<uint8_t> held(static_cast<size_t>(pitch) * rows);
      // Compressed levels are read back as stored blocks. ReadLevel would return decoded RGBA
      // texels, which don't match the bitmap's bytes.
      if (IsCompressedFormat(c.format)) {
        glGetCompressedTextureImage(device->GetOpenGLID(), level, static_cast<GLsizei>(held.size()), held.data());
      } else {
        held = ReadLevel(device->GetOpenGLID(), level, std::max(c.width >> level, 1), std::max(c.height >> level, 1), 1);
      }
      for (int32_t row = 0; row < c.compared_rows[level]; ++row) {
        // Steps by the surface's own pitch and compares just the device's row length, so the extra
        // bytes of a wider row are left out.
        const uint8_t* expected = surface.GetData() + int64_t{row} * surface.GetPitch();
        EXPECT_EQ(std::vector<uint8_t>(held.begin() + row * pitch, held.begin() + (row + 1) * pitch),
                  std::vector<uint8_t>(expected, expected + pitch))
            << "level " << level << " row " << row;
      }
    }
  }
}

TEST_F(TextureResourceTest, EmptyResourceHasNoDeviceTexture) {
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D("<test>", 0));
  EXPECT_TRUE(texture->IsNull());
  EXPECT_FALSE(BaseTexture::GetDeviceTexture(texture.Get()));
  // The cache still makes a copy for an empty resource. What is missing is the device texture
  // inside that copy, so callers have to check for both.
  auto cached = ObjectRef<CachedBaseTexture>::CastConstruct(display_->engine()->GetCachedResource(texture.Get()));
  ASSERT_TRUE(cached);
  EXPECT_FALSE(cached->GetDeviceTexture());
}

// A bitmap lets go of its pixels only once the device gives them back as stored: it keeps its shape, the
// device texture stays, a clone shows the same texture, and new pixels of either go into a texture of their
// own, never into the shared one.
TEST_F(TextureResourceTest, ABitmapLetsGoOfItsPixelsToTheDeviceAndNewPixelsGetATextureOfTheirOwn) {
  auto bitmap = std::make_unique<Image2D>(RGBA8_UNORM, 8, 4, 2);
  Fill(*bitmap, 1, 3);
  // A deep copy taken before the move. Once the pixels are released, this is the only reference
  // left to compare the device with.
  const Image2D kept = *bitmap;
  ObjectRef<BaseTexture> texture = CreateTextureFromBitmapData(std::move(bitmap), __FILE__, __LINE__);
  // Succeeds only with the device texture in place, as that texture becomes the keeper of the
  // pixels.
  ASSERT_TRUE(texture->ReleasePixelsToDevice());
  EXPECT_FALSE(texture->HoldsPixels());
  // With no pixels in memory there is nothing to hand over, so a second call answers false and
  // changes nothing.
  EXPECT_FALSE(texture->ReleasePixelsToDevice()) << "released twice";
  EXPECT_EQ(texture->GetImage()->GetSurface(0, 1).GetData(), nullptr);
  EXPECT_EQ(texture->GetWidth(), 8);
  EXPECT_EQ(texture->GetNumMipmap(), 2);
  ObjectRef<IOpenGLBaseTexture> device = BaseTexture::GetDeviceTexture(texture.Get());
  ASSERT_TRUE(device);
  // The pixel holder and the texture used for drawing are one and the same object, so nothing is
  // stored twice on the device.
  EXPECT_EQ(device.Get(), texture->GetPixelHolder().Get());
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 1, 4, 2, 1), SurfaceBytes(kept.GetSurface(1)));

  ObjectRef<BaseTexture> clone = texture->Clone();
  EXPECT_FALSE(clone->HoldsPixels());
  // The clone has no pixels to copy, so it refers to the same device texture. That sharing is why
  // a later update must not write into it.
  EXPECT_EQ(BaseTexture::GetDeviceTexture(clone.Get()).Get(), device.Get());

  // New pixels of the clone: a texture of its own; the original still shows its pixels.
  Image2D other(RGBA8_UNORM, 8, 4, 2);
  Fill(other, 1, 90);
  ASSERT_TRUE(clone->Update(&other, true));
  EXPECT_TRUE(clone->HoldsPixels());
  ObjectRef<IOpenGLBaseTexture> clone_device = BaseTexture::GetDeviceTexture(clone.Get());
  ASSERT_TRUE(clone_device);
  // Same size, levels and format, which would normally mean an upload into the existing texture.
  // Here that would overwrite the original's pixels, so the clone must get a new one.
  EXPECT_NE(clone_device.Get(), device.Get());
  EXPECT_EQ(ReadLevel(clone_device->GetOpenGLID(), 0, 8, 4, 1), SurfaceBytes(other.GetSurface(0)));
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 0, 8, 4, 1), SurfaceBytes(kept.GetSurface(0)));
  // The same for the original.
  ASSERT_TRUE(texture->Update(&other, true));
  EXPECT_TRUE(texture->HoldsPixels());
  EXPECT_NE(BaseTexture::GetDeviceTexture(texture.Get()).Get(), device.Get());
  // Both resources have moved on to textures of their own, and the shared one, kept alive by this
  // test's reference, still has its first content.
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 0, 8, 4, 1), SurfaceBytes(kept.GetSurface(0)));

  // A format the device may store in another form keeps its pixels.
  auto snorm = std::make_unique<Image2D>(RGBA8_SNORM, 4, 4, 1);
  Fill(*snorm, 1, 5);
  ObjectRef<BaseTexture> kept_pixels = CreateTextureFromBitmapData(std::move(snorm), __FILE__, __LINE__);
  // Refusal leaves the resource as it was, with its pixels still in memory, so a caller may try
  // this on any format and carry on when it answers false.
  EXPECT_FALSE(kept_pixels->ReleasePixelsToDevice());
  EXPECT_TRUE(kept_pixels->HoldsPixels());
  EXPECT_NE(kept_pixels->GetImage()->GetSurface(0, 0).GetData(), nullptr);
}

// Both sides have to be powers of two: 256 x 100 fails on its height and 96 x 64 on its width,
// while 1 x 1 counts. No display is needed, since the answer comes from the bitmap's size.
TEST(TextureResource, PowerOfTwoSizes) {
  struct Case {
    int32_t width, height;
    bool expected;
  };
  for (const Case& c : {Case{256, 128, true}, Case{256, 100, false}, Case{1, 1, true}, Case{96, 64, false}}) {
    Image2D bitmap(R8_UNORM, c.width, c.height, 1);
    auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(bitmap, "<test>", 0));
    EXPECT_EQ(texture->IsPowerOfTwo(), c.expected) << c.width << "x" << c.height;
  }
  auto empty = ObjectRef<Texture2D>::Adopt(new Texture2D("<test>", 0));
  EXPECT_FALSE(empty->IsPowerOfTwo());
}

TEST(TextureResource, GetDataCopiesRowsOfBlocksAtTheDestinationPitch) {
  // 10 x 6 texels are 3 x 2 blocks of 4 x 4, rounded up. At 8 bytes a block, a row of blocks is 24
  // bytes and there are two of them.
  Image2D bitmap(BC1_UNORM, 10, 6, 1);
  Fill(bitmap, 1, 11);
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(bitmap, "<test>", 0));
  // The marker value shows which bytes were written. Two rows at a pitch of 32 end at 32 + 24 =
  // 56, so byte 64, where a third row would start, must keep it.
  std::vector<uint8_t> destination(80, 0xCD);
  texture->GetData(destination.data(), 0, 32, 0);
  const uint8_t* source = bitmap.GetSurface(0).GetData();
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(std::vector<uint8_t>(destination.begin() + row * 32, destination.begin() + row * 32 + 24),
              std::vector<uint8_t>(source + row * 24, source + row * 24 + 24));
    EXPECT_EQ(destination[row * 32 + 24], 0xCD);  // the padding is not written
  }
  EXPECT_EQ(destination[64], 0xCD);

  // A destination that ends early is not written past.
  std::vector<uint8_t> short_destination(40, 0);
  // The last argument is the destination's size. The first row's 24 bytes fit into 40, but the
  // second would run from 32 to 56, so it is left out whole. Its first byte would be 11 + 24 * 7 =
  // 179, so the 0 checked below shows that nothing was written there.
  texture->GetData(short_destination.data(), 0, 32, 0, 40);
  EXPECT_EQ(short_destination[0], source[0]);
  EXPECT_EQ(short_destination[32], 0);

  // Arrays copy every element of the level, one after another.
  Image2DArray layers(RGBA8_UNORM, 2, 2, 3, 2);
  Fill(layers, 3, 4);
  auto array = ObjectRef<Texture2DArray>::Adopt(new Texture2DArray("<test>", 0));
  // Updates the bitmap alone, as this test opens no display and there is no device copy to
  // refresh.
  ASSERT_TRUE(array->Update(&layers, false));
  // Level 1 of a 2 x 2 image is a single 4-byte texel, and three layers follow one another, 12
  // bytes in all.
  std::vector<uint8_t> level1(3 * 4);
  array->GetData(level1.data(), 1, 4, 0);
  for (int e = 0; e < 3; ++e) {
    EXPECT_EQ(std::vector<uint8_t>(level1.begin() + e * 4, level1.begin() + e * 4 + 4),
              SurfaceBytes(layers.GetSurface(e, 1)));
  }
}

TEST(TextureResource, CloneCopiesTheBitmapUnderANewIndex) {
  Image2D bitmap(RGBA8_UNORM, 4, 4, 1);
  Fill(bitmap, 1, 6);
  bitmap.SetLoadOption(1);
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(bitmap, "<test>", 0));
  ObjectRef<BaseTexture> clone = texture->Clone();
  ASSERT_TRUE(clone);
  EXPECT_TRUE(clone->IsTexture2D());
  // The cache tells resources apart by this index, so a clone with the same one would be served
  // the original's device copy.
  EXPECT_NE(clone->GetResourceIndex(), texture->GetResourceIndex());
  EXPECT_EQ(clone->GetLoadOption(), 1);
  // Different bitmap objects with equal bytes: changing one later does not reach the other.
  EXPECT_NE(clone->GetImage(), texture->GetImage());
  EXPECT_EQ(SurfaceBytes(clone->GetImage()->GetSurface(0)), SurfaceBytes(bitmap.GetSurface(0)));
}

TEST_F(TextureResourceTest, ResourcesFromFiles) {
  test::ScratchDir scratch;
  test::DdsDescription description = test::DdsDX10Format(RGBA8_UNORM);
  description.width = 4;
  description.height = 2;
  description.array_size = 3;
  // 4 x 2 texels of 4 bytes in 3 layers make 96 bytes, numbered 0 to 95 below, so each byte's
  // value is also its position.
  std::vector<uint8_t> texels(4 * 2 * 4 * 3);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<uint8_t>(i);
  const std::string path = scratch.WriteFile("array.dds", test::MakeDds(description, texels));

  auto array = ObjectRef<Texture2DArray>::Adopt(new Texture2DArray("<test>", 0));
  // The load option 1 has the texels sampled as sRGB, which shows in the internal format checked
  // below although the file itself is plain RGBA8_UNORM.
  ASSERT_TRUE(array->UpdateFromFile(path, true, 1));
  EXPECT_EQ(array->GetDepth(), 3);
  EXPECT_EQ(array->GetLoadOption(), 1);
  auto device = BaseTexture::GetDeviceTexture(array.Get());
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetGLInternalFormat(), static_cast<uint32_t>(GL_SRGB8_ALPHA8));
  // Turns sRGB decoding off for this texture, so the comparison is between stored bytes and the
  // file's bytes.
  glTextureParameteri(device->GetOpenGLID(), GL_TEXTURE_SRGB_DECODE_EXT, GL_SKIP_DECODE_EXT);
  EXPECT_EQ(ReadLevel(device->GetOpenGLID(), 0, 4, 2, 3), texels);

  // A file of another kind, or none at all, changes nothing.
  auto flat = ObjectRef<Texture2D>::Adopt(new Texture2D("<test>", 0));
  // The class of an existing resource is fixed, so a file holding an array is refused by a
  // Texture2D. CreateTextureFromFile below picks the class from the file instead.
  EXPECT_FALSE(flat->UpdateFromFile(path, true, 0));
  EXPECT_FALSE(flat->UpdateFromFile(scratch.Path("missing.dds"), true, 0));
  EXPECT_TRUE(flat->IsNull());

  ObjectRef<BaseTexture> loaded = CreateTextureFromFile(path, 0, "<test>", 0);
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->IsTexture2DArray());
  EXPECT_FALSE(CreateTextureFromFile("", 0, "<test>", 0));
  EXPECT_FALSE(CreateTextureFromFile(scratch.Path("missing.dds"), 0, "<test>", 0));
}

}  // namespace
}  // namespace qel
