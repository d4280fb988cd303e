// What the flattening copies of each texture kind: the layer, cube, slice and face the image pass shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Canvas/CanvasFlatten.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

using qel::ObjectRef;

// GoogleTest takes ownership of the environment, so nothing here deletes it. The registration runs
// while statics are initialised, ahead of the tests; the pointer only gives that call a
// declaration to run from.
const ::testing::Environment* const flatten_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// Consumes the bitmap, so each item below needs a bitmap of its own.
ObjectRef<qel::BaseTexture> FlattenSourceTexture(std::unique_ptr<qel::ImageInterface> bitmap) {
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
}

TEST(CanvasFlatten, SourceIsTheShownLayerCubeSliceAndFace) {
  auto flat = std::make_shared<ImageItem>(
      FlattenSourceTexture(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 8, 1)), nullptr, nullptr);
  auto array = std::make_shared<Texture2DArrayItem>(
      FlattenSourceTexture(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 8, 8, 5, 1)), nullptr, nullptr);
  auto volume = std::make_shared<VolumeImageItem>(
      FlattenSourceTexture(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 8, 8, 16, 1)), nullptr, nullptr);
  auto cube = std::make_shared<CubemapImageItem>(
      FlattenSourceTexture(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 8, 8, 1)), nullptr, nullptr);
  auto cubes = std::make_shared<TextureCubeArrayItem>(
      FlattenSourceTexture(std::make_unique<qel::ImageCubemapArray>(qel::RGBA8_UNORM, 8, 8, 3, 1)), nullptr,
      nullptr);
  for (int i = 0; i < 3; ++i) array->NextLayer();
  for (int i = 0; i < 9; ++i) volume->NextSlice();
  for (int i = 0; i < 4; ++i) cube->NextFace();
  // One step is one face, not one cube: 13 = 2 * 6 + 1 ends at cube 2, face 1. Three cubes hold 18
  // faces, so the walk stays inside them, just as the counts above stay within 5 layers, 16 slices
  // and 6 faces.
  for (int i = 0; i < 13; ++i) cubes->NextLayer();

  struct Case {
    const char* what;
    // Borrowed from the shared pointers above, which outlive the table.
    ImageItem* item;
    float slice;
    int32_t face;
  };
  const Case cases[] = {
      {"2D", flat.get(), 0, 0},          {"array layer 3", array.get(), 3, 0}, {"volume slice 9", volume.get(), 9, 0},
      {"cube face 4", cube.get(), 0, 4}, {"cube 2 face 1", cubes.get(), 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FlattenSource source = GetFlattenSource(*c.item);
    EXPECT_EQ(source.slice, c.slice);
    EXPECT_EQ(source.face, c.face);
  }
  // With no texture there is no layer or face to pick, and the source must still come back as
  // slice 0, face 0.
  auto empty = std::make_shared<ImageItem>(nullptr, nullptr, nullptr);
  EXPECT_EQ(GetFlattenSource(*empty).slice, 0.0f);
  EXPECT_EQ(GetFlattenSource(*empty).face, 0);
}

}  // namespace
}  // namespace dravolith
