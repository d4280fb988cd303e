// Which item class a texture becomes, and the load status an item gets from its bitmap and the device's
// limits: readers' placeholders, and sizes at and above the limit of the bitmap's own kind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/RecordingImageCanvas.h"
#include "support/CodecSamples.h"
#include "support/ScratchDir.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

// Registered during static initialization, so the scratch settings are set up before the first
// test runs. GoogleTest takes ownership of the object, which is why it is not deleted here.
const ::testing::Environment* const creation_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

TEST(ItemCreation, TheTexturesExactClassChoosesTheItemClass) {
  ImageController controller;
  const qel::PixelFormatId f = qel::RGBA8_UNORM;
  struct Case {
    const char* name;
    qel::ObjectRef<qel::BaseTexture> texture;
    // A reference, because type_info cannot be copied. The objects that typeid yields live until
    // the program ends.
    const std::type_info& item;
  };
  // The parent check at the end of this test picks the plain 2D texture by its position, cases[5].
  // A case inserted above that entry shifts it.
  const Case cases[] = {
      {"cube", test::TextureOf<qel::TextureCube>(std::make_unique<qel::ImageCubemap>(f, 4, 4, 1)), typeid(CubemapImageItem)},
      {"volume", test::TextureOf<qel::TextureVolume>(std::make_unique<qel::Image3D>(f, 4, 4, 3, 1)), typeid(VolumeImageItem)},
      {"2D array", test::TextureOf<qel::Texture2DArray>(std::make_unique<qel::Image2DArray>(f, 4, 4, 3, 1)),
       typeid(Texture2DArrayItem)},
      {"cube array", test::TextureOf<qel::TextureCubeArray>(std::make_unique<qel::ImageCubemapArray>(f, 4, 4, 2, 1)),
       typeid(TextureCubeArrayItem)},
      // The class decides for these even without a format.
      {"empty cube", test::TextureOf<qel::TextureCube>(nullptr), typeid(CubemapImageItem)},
      {"2D", test::TextureOf<qel::Texture2D>(std::make_unique<qel::Image2D>(f, 4, 4, 1)), typeid(ImageItem)},
      {"sparse", test::TextureOf<qel::Texture2DSparse>(std::make_unique<qel::ImageNonResident>(f, 4, 4, 1)),
       typeid(ImageItem)},
      {"rectangle", test::TextureOf<qel::TextureRectangle>(std::make_unique<qel::Image2D>(f, 4, 4, 1)), typeid(ImageItem)},
      {"animation", test::TextureOf<qel::TextureFrameAnimation>(std::make_unique<qel::ImageAnimation>(f, 4, 4, 2)),
       typeid(ImageItem)},
      {"format 0", test::TextureOf<qel::Texture2D>(nullptr), typeid(UnknownImageItem)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<ImageItem> item = controller.CreateImageItem(c.texture, nullptr);
    ASSERT_TRUE(item);
    // typeid on the dereferenced pointer gives the object's dynamic class and compares it exactly.
    // A dynamic_cast would also accept a class derived from the expected one.
    EXPECT_EQ(typeid(*item), c.item);
    // The item must refer to the very texture it was made from, not to a copy.
    EXPECT_EQ(item->GetTexture().Get(), c.texture.Get());
  }
  // An empty texture reference gives no item at all, unlike a texture without format, which gets
  // an UnknownImageItem.
  EXPECT_FALSE(controller.CreateImageItem({}, nullptr));

  // A layer keeps its multi-layer parent.
  std::shared_ptr<MultiLayerImageItem> multi = controller.CreateMultiLayerItem();
  ASSERT_TRUE(multi);
  EXPECT_FALSE(multi->GetTexture());
  std::shared_ptr<ImageItem> layer = controller.CreateImageItem(cases[5].texture, multi);
  EXPECT_EQ(layer->GetParent(), multi);
}

// Limits far below a real device's, so that the bitmaps stay small.
qel::GpuInfo SmallDevice() {
  qel::GpuInfo limits;
  // The four limits differ from each other so that a check against the wrong one shows: a volume
  // 33 wide fits the 2D limit of 64 but not its own of 32, and a cube 25 wide fits both of those
  // but not 24.
  limits.max_texture_size = 64;
  limits.max_3d_texture_size = 32;
  limits.max_array_texture_layers = 16;
  limits.max_cube_map_texture_size = 24;
  return limits;
}

TEST(ItemCreation, TheStatusNamesPlaceholdersAndSizesAboveTheLimitOfTheKind) {
  const qel::GpuInfo limits = SmallDevice();
  const qel::PixelFormatId f = qel::R8_UNORM;
  struct Case {
    const char* name;
    std::unique_ptr<qel::ImageInterface> bitmap;
    int32_t status;
  };
  // Sizes come in pairs, at a limit and one above it, to catch a comparison that is off by one.
  // Width, height and depth are exceeded separately, so that a missing axis shows. A cube array
  // counts its faces as layers: 3 cubes make 18, which is above 16.
  Case cases[] = {
      {"undefined", std::make_unique<qel::UndefinedBitmapData>("unsupported"), kStatusUnknownFormat},
      {"file error", std::make_unique<qel::ImageFileError>("File read error."), kStatusUnknownFormat},
      {"no memory", std::make_unique<qel::ImageNotEnoughMemory>("Not enough memory."), kStatusOutOfMemory},
      {"2D at the limit", std::make_unique<qel::Image2D>(f, 64, 64, 1), kStatusLoaded},
      {"2D wider", std::make_unique<qel::Image2D>(f, 65, 1, 1), kStatusTooLarge},
      {"2D taller", std::make_unique<qel::Image2D>(f, 1, 65, 1), kStatusTooLarge},
      {"volume at the limit", std::make_unique<qel::Image3D>(f, 32, 32, 32, 1), kStatusLoaded},
      {"volume deeper", std::make_unique<qel::Image3D>(f, 4, 4, 33, 1), kStatusTooLarge},
      {"volume wider than its limit", std::make_unique<qel::Image3D>(f, 33, 4, 4, 1), kStatusTooLarge},
      {"cube at the limit", std::make_unique<qel::ImageCubemap>(f, 24, 24, 1), kStatusLoaded},
      {"cube wider than its limit", std::make_unique<qel::ImageCubemap>(f, 25, 25, 1), kStatusTooLarge},
      {"array at the layer limit", std::make_unique<qel::Image2DArray>(f, 4, 4, 16, 1), kStatusLoaded},
      {"array of more layers", std::make_unique<qel::Image2DArray>(f, 4, 4, 17, 1), kStatusTooLarge},
      {"array wider", std::make_unique<qel::Image2DArray>(f, 65, 4, 2, 1), kStatusTooLarge},
      {"cube array of 16 faces", std::make_unique<qel::ImageCubemapArray>(f, 4, 4, 2, 1), kStatusLoaded},
      {"cube array of 18 faces", std::make_unique<qel::ImageCubemapArray>(f, 4, 4, 3, 1), kStatusTooLarge},
      {"cube array wider", std::make_unique<qel::ImageCubemapArray>(f, 25, 25, 1, 1), kStatusTooLarge},
  };
  // Default-constructed, with no limit filled in. It has to give the same results as passing no
  // limits at all.
  const qel::GpuInfo unknown;
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ComputeLoadStatus(*c.bitmap, &limits), c.status);
    // Without limits (Direct3D 12, Vulkan) only the placeholders count; an unknown limit checks nothing.
    const int32_t unchecked = c.status == kStatusTooLarge ? kStatusLoaded : c.status;
    EXPECT_EQ(ComputeLoadStatus(*c.bitmap, nullptr), unchecked);
    EXPECT_EQ(ComputeLoadStatus(*c.bitmap, &unknown), unchecked);
  }
}

TEST(ItemCreation, LoadedItemsCarryTheStatusOnBothLoadRoads) {
  // Declared before the controller, which is handed its address below, so it is destroyed after
  // it.
  const qel::GpuInfo limits = SmallDevice();
  test::RecordingImageCanvas canvas;
  ImageController controller(&canvas);
  controller.SetDeviceLimits(&limits);

  struct Case {
    const char* name;
    std::unique_ptr<qel::ImageInterface> bitmap;
    int32_t status;
    const std::type_info& item;
  };
  // The status and the class are decided separately. A bitmap that is too large still gets the
  // item class of its kind, and it is the placeholders that become an UnknownImageItem.
  Case cases[] = {
      {"undefined", std::make_unique<qel::UndefinedBitmapData>("unsupported"), kStatusUnknownFormat,
       typeid(UnknownImageItem)},
      {"file error", std::make_unique<qel::ImageFileError>("File read error."), kStatusUnknownFormat,
       typeid(UnknownImageItem)},
      {"no memory", std::make_unique<qel::ImageNotEnoughMemory>("Not enough memory."), kStatusOutOfMemory,
       typeid(UnknownImageItem)},
      {"at the limit", std::make_unique<qel::Image2D>(qel::R8_UNORM, 64, 2, 1), kStatusLoaded, typeid(ImageItem)},
      {"wider", std::make_unique<qel::Image2D>(qel::R8_UNORM, 65, 2, 1), kStatusTooLarge, typeid(ImageItem)},
      {"deeper volume", std::make_unique<qel::Image3D>(qel::R8_UNORM, 2, 2, 33, 1), kStatusTooLarge,
       typeid(VolumeImageItem)},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLoadRequest request;
    // The request takes the bitmap out of the table, so each entry can be loaded once and the
    // table cannot be const.
    request.image = std::move(c.bitmap);
    ASSERT_TRUE(controller.AddLoadedImage(request));
    // The call above hands back no item; the new one is found as the current image, which every
    // successful load replaces.
    std::shared_ptr<ImageItem> item = controller.GetCurrentImage();
    EXPECT_EQ(item->GetStatus(), c.status);
    EXPECT_EQ(typeid(*item), c.item);
  }

  // A second instance's path goes through the same check.
  qel::test::ScratchDir files;
  // 64 is the widest size the limits allow and 65 the first above it. The height of 3 is far
  // below, so the width alone decides.
  for (const auto& [width, status] : {std::pair{64u, kStatusLoaded}, std::pair{65u, kStatusTooLarge}}) {
    qel::test::PngOptions png;
    png.width = width;
    png.height = 3;
    // The width is part of the name, so the two files have different paths. The path check below
    // would therefore notice if the first image had stayed current.
    const std::string path = files.WriteFile("w" + std::to_string(width) + ".png", qel::test::EncodePng(png));
    ASSERT_TRUE(controller.LoadImageOnCanvas(path));
    EXPECT_EQ(controller.GetCurrentImage()->GetStatus(), status) << width;
    EXPECT_EQ(controller.GetCurrentImage()->GetFilePath(), path);
  }
}

TEST(ItemCreation, LayerRowLabelsJoinTheNonEmptyNameParts) {
  ImageController controller;
  // The first two parts are each followed by a dot when they are not empty; the last is appended
  // as it is, and a line break ends the label. So A, B and an empty last part give "A.B." with its
  // dot kept, and three empty parts leave just the line break.
  const struct {
    std::string parts[3];
    std::string label;
  } cases[] = {
      {{"A", "", "R"}, "A.R\n"},
      {{"", "", "G"}, "G\n"},
      {{"left", "diffuse", "RGBA"}, "left.diffuse.RGBA\n"},
      {{"A", "B", ""}, "A.B.\n"},
      {{"", "", ""}, "\n"},
  };
  for (const auto& c : cases) {
    // A new layer for each case, so no name part is carried over from the one before.
    std::shared_ptr<ImageItem> layer =
        controller.CreateImageItem(test::TextureOf<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::R8_UNORM, 1, 1, 1)),
                                   nullptr);
    for (int p = 0; p < 3; ++p) layer->layer_name_parts_[p] = c.parts[p];
    EXPECT_EQ(LayerRowLabel(*layer), c.label);
  }
}

}  // namespace
}  // namespace dravolith
