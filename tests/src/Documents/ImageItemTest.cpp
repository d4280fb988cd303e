// Image items over textures made from small bitmaps, without a window: the sRGB decisions taken at
// creation, indices and level sizes kept in range, orientation, the description handed to the panels, the
// multi-layer container and the cube view cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

using qel::BaseTexture;
using qel::ObjectRef;

// The settings store of this process lives in a scratch folder.
const ::testing::Environment* const settings_home = ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// ASSERT_TRUE returns from this helper alone, so a failed write marks the test as failed but the
// caller runs on. The values go into the shared config instance and stay there until the next
// call, also across tests.
void SetRgb8Settings(bool load_as_srgb, bool gamma_correct) {
  DravolithConfig* config = DravolithConfig::GetInstance();
  ASSERT_TRUE(config->SetBool("rendering", "load_rgb8_as_srgb", load_as_srgb));
  ASSERT_TRUE(config->SetBool("rendering", "gamma_correct_rgb8_on_display", gamma_correct));
}

// Takes over the bitmap. A null result is reported with EXPECT and still returned, because ASSERT
// cannot be used in a function that returns a value.
ObjectRef<BaseTexture> MakeTexture(std::unique_ptr<qel::ImageInterface> bitmap) {
  ObjectRef<BaseTexture> texture = qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
  EXPECT_TRUE(texture);
  return texture;
}

// The last argument counts mip levels, the base included: 8 x 8 with 4 levels holds 8, 4, 2 and 1.
ObjectRef<BaseTexture> Make2D(qel::PixelFormatId format, int32_t width, int32_t height, int32_t levels) {
  return MakeTexture(std::make_unique<qel::Image2D>(format, width, height, levels));
}

// A texture without pixel format, as the loader makes for a bitmap it could not decode.
ObjectRef<BaseTexture> MakeEmpty2D() { return ObjectRef<BaseTexture>::Adopt(new qel::Texture2D("<test>", 0)); }

// Items whose stored index is reachable, as a texture updated under the item or a stale index leaves it.
struct Plain : ImageItem {
  using ImageItem::ImageItem;
  using ImageItem::mip_level_;
};
// The using declarations inherit the constructors, which MakeItem needs, and make the index
// writable from a test. A direct write skips the range check that the step methods make, so the
// clamp on reading is what gets tested.
struct Cube : CubemapImageItem {
  using CubemapImageItem::CubemapImageItem;
  using CubemapImageItem::face_;
};
struct Volume : VolumeImageItem {
  using VolumeImageItem::slice_;
  using VolumeImageItem::VolumeImageItem;
};
struct Array2D : Texture2DArrayItem {
  using Texture2DArrayItem::layer_;
  using Texture2DArrayItem::Texture2DArrayItem;
};
struct CubeArray : TextureCubeArrayItem {
  using TextureCubeArrayItem::layer_;
  using TextureCubeArrayItem::TextureCubeArrayItem;
};

// Passes neither controller nor parent, so steps and view changes on these items stay within the
// item.
template <class Item>
std::shared_ptr<Item> MakeItem(ObjectRef<BaseTexture> texture) {
  return std::make_shared<Item>(std::move(texture), nullptr, nullptr);
}

ObjectRef<BaseTexture> MakeCube(int32_t width, int32_t height, int32_t levels) {
  return MakeTexture(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, width, height, levels));
}

// Counts whole cubes, while the item's layer index counts faces: 2 cubes give the layers 0 to 11.
ObjectRef<BaseTexture> MakeCubeArray(int32_t cubes) {
  return MakeTexture(std::make_unique<qel::ImageCubemapArray>(qel::RGBA8_UNORM, 4, 4, cubes, 1));
}

// FlagsOf and ExpectedFlags fill this by position, so the order of the four members must match
// both. The defaulted comparison lets one EXPECT_EQ cover the four flags together.
struct SrgbFlags {
  bool sampling, sampling_locked, gamma, gamma_locked;
  bool operator==(const SrgbFlags&) const = default;
};

SrgbFlags FlagsOf(const ImageItem& item) {
  return {item.srgb_sampling_, item.srgb_sampling_locked_, item.gamma_correct_display_, item.gamma_correct_locked_};
}

// Found by GoogleTest when a comparison fails. The flags print as digits in member order, so
// sampling on with the other three off reads {1000}.
std::ostream& operator<<(std::ostream& out, const SrgbFlags& f) {
  return out << "{" << f.sampling << f.sampling_locked << f.gamma << f.gamma_locked << "}";
}

// 8-bit formats follow the two settings; sRGB formats lock both flags on; the rest locks sampling off.
enum SrgbRule { kRgb8, kSrgb, kOther };

// With load_as_srgb on and gamma_correct off, an 8-bit format gives {1000}, an sRGB format {1111}
// and the rest {0100}. With the settings the other way round these become {0010}, {1111} and
// {0110}.
SrgbFlags ExpectedFlags(SrgbRule rule, bool load_as_srgb, bool gamma_correct) {
  switch (rule) {
    case kRgb8:
      return {load_as_srgb, false, gamma_correct, false};
    case kSrgb:
      return {true, true, true, true};
    default:
      return {false, true, gamma_correct, false};
  }
}

// The table holds functions instead of textures, so both rounds build fresh ones. A texture
// without format and a missing texture must both fall under the last rule instead of failing.
TEST(ImageItem, SrgbFlagsComeFromTheTextureFormatAndTheSettingsAtCreation) {
  const struct {
    const char* name;
    std::function<ObjectRef<BaseTexture>()> texture;
    SrgbRule rule;
  } cases[] = {
      {"RGBA8", [] { return Make2D(qel::RGBA8_UNORM, 4, 4, 1); }, kRgb8},
      {"BGRA8", [] { return Make2D(qel::BGRA8_UNORM, 4, 4, 1); }, kRgb8},
      {"BC1", [] { return Make2D(qel::BC1_UNORM, 4, 4, 1); }, kRgb8},
      {"RGBA8 sRGB", [] { return Make2D(qel::RGBA8_UNORM_SRGB, 4, 4, 1); }, kSrgb},
      {"BC7 sRGB", [] { return Make2D(qel::BC7_UNORM_SRGB, 4, 4, 1); }, kSrgb},
      {"RGBA16 float", [] { return Make2D(qel::RGBA16_FLOAT, 4, 4, 1); }, kOther},
      {"format 0", [] { return MakeEmpty2D(); }, kOther},
      {"no texture", [] { return ObjectRef<BaseTexture>(); }, kOther},
  };
  // The two settings differ from each other in both rounds, so that one read in place of the other shows.
  const bool rounds[][2] = {{true, false}, {false, true}};
  // Keeps the first items alive while the second round changes the settings, so that they can be
  // checked again afterwards.
  std::vector<std::shared_ptr<ImageItem>> first_round;
  for (const auto& round : rounds) {
    // The settings have to be written before the items are built, because the constructor is where
    // the flags are taken from them.
    SetRgb8Settings(round[0], round[1]);
    for (const auto& c : cases) {
      auto item = std::make_shared<ImageItem>(c.texture(), nullptr, nullptr);
      EXPECT_EQ(FlagsOf(*item), ExpectedFlags(c.rule, round[0], round[1])) << c.name << " " << round[0] << round[1];
      // Comparing addresses tells the first round from the second. This works because round is a
      // reference into the array; a copy would have an address of its own and never match.
      if (&round == &rounds[0]) first_round.push_back(item);
    }
  }
  // The items of the first round kept what they were given.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(FlagsOf(*first_round[i]), ExpectedFlags(cases[i].rule, rounds[0][0], rounds[0][1])) << cases[i].name;
  }
  // The config outlives this test, so both settings are left on instead of in the mixed state of
  // the second round.
  SetRgb8Settings(true, true);
}

TEST(ImageItem, StartsWithEightDefaultColourGradingSets) {
  ImageItem item(Make2D(qel::RGBA8_UNORM, 4, 4, 1), nullptr, nullptr);
  const ViewSettings defaults;
  ASSERT_EQ(item.view_settings_.size(), 8u);
  // The three parameter blocks are compared byte for byte with those of a default-constructed
  // ViewSettings, so a field added to one of them is covered without a change here.
  for (const ViewSettings& set : item.view_settings_) {
    EXPECT_EQ(std::memcmp(&set.linear_, &defaults.linear_, sizeof defaults.linear_), 0);
    EXPECT_EQ(std::memcmp(&set.reinhard_, &defaults.reinhard_, sizeof defaults.reinhard_), 0);
    EXPECT_EQ(std::memcmp(&set.transform_, &defaults.transform_, sizeof defaults.transform_), 0);
    EXPECT_EQ(set.tonemap_operator_, kToneMapSDR);
  }
  EXPECT_EQ(item.view_settings_index_[0], 0);
  EXPECT_EQ(item.view_settings_index_[1], 0);
  EXPECT_TRUE(item.display_settings_changed_);
  EXPECT_FALSE(item.split_view_);
}

// Cases reach their state in two ways: by stepping past an end, where the step itself must stop,
// and by writing an index directly, where the getter must bring it back into range.
TEST(ImageItem, IndicesAndLevelSizesStayInRange) {
  struct Expect {
    int32_t layer, mip, mip_width, mip_height, level_depth;
  };
  // Each function builds its item when the loop calls it, and the derived pointer converts to the
  // ImageItem pointer the loop works with. The checks therefore go through the base class's
  // interface.
  const struct {
    const char* name;
    std::function<std::shared_ptr<ImageItem>()> make;
    Expect expect;
  } cases[] = {
      {"mip 9 of 4 clamps to 3",
       [] {
         // Four levels of 8 x 8 measure 8, 4, 2 and 1, so the clamped level 3 is a single texel.
         auto item = MakeItem<Plain>(Make2D(qel::RGBA8_UNORM, 8, 8, 4));
         item->mip_level_ = 9;
         return item;
       },
       {0, 3, 1, 1, 1}},
      {"mip -2 clamps to 0",
       [] {
         auto item = MakeItem<Plain>(Make2D(qel::RGBA8_UNORM, 8, 8, 4));
         item->mip_level_ = -2;
         return item;
       },
       {0, 0, 8, 8, 1}},
      {"256 x 16 at level 5 keeps a row",
       [] {
         // 256 halved five times is 8. 16 is down to 1 after four halvings, and a fifth would give
         // 0, so the height has to be held at 1.
         auto item = MakeItem<ImageItem>(Make2D(qel::RGBA8_UNORM, 256, 16, 9));
         for (int i = 0; i < 5; ++i) item->NextMipLevel();
         return item;
       },
       {0, 5, 8, 1, 1}},
      {"1 x 1 with one level steps nowhere",
       [] {
         auto item = MakeItem<ImageItem>(Make2D(qel::RGBA8_UNORM, 1, 1, 1));
         // The one level is both first and last, so a step in either direction has to leave the
         // index at 0.
         item->NextMipLevel();
         item->PreviousMipLevel();
         item->PreviousMipLevel();
         return item;
       },
       {0, 0, 1, 1, 1}},
      {"mip steps stop at both ends",
       [] {
         auto item = MakeItem<ImageItem>(Make2D(qel::RGBA8_UNORM, 8, 4, 3));
         // The levels measure 8 x 4, 4 x 2 and 2 x 1. The first two of the five steps move, the
         // other three stay at level 2.
         for (int i = 0; i < 5; ++i) item->NextMipLevel();
         return item;
       },
       {0, 2, 2, 1, 1}},
      {"face steps stop at 5",
       [] {
         auto item = MakeItem<Cube>(MakeCube(4, 4, 1));
         // Starting from face 0, five steps reach the last face and three more change nothing. The
         // level depth stays 1, since the faces of a plain cube map do not count as depth.
         for (int i = 0; i < 8; ++i) item->NextFace();
         return item;
       },
       {5, 0, 4, 4, 1}},
      {"face steps stop at 0",
       [] {
         auto item = MakeItem<Cube>(MakeCube(4, 4, 1));
         item->NextFace();
         // The first step back returns from face 1 to 0; the other two must not wrap round to face
         // 5.
         for (int i = 0; i < 3; ++i) item->PreviousFace();
         return item;
       },
       {0, 0, 4, 4, 1}},
      {"stale face 9 clamps to 5",
       [] {
         auto item = MakeItem<Cube>(MakeCube(4, 4, 1));
         item->face_ = 9;
         return item;
       },
       {5, 0, 4, 4, 1}},
      {"2D array layers stop at the last",
       [] {
         // Three layers end at index 2, and the level depth reports the number of layers.
         auto item = MakeItem<Array2D>(MakeTexture(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 4, 4, 3, 1)));
         for (int i = 0; i < 5; ++i) item->NextLayer();
         return item;
       },
       {2, 0, 4, 4, 3}},
      {"2D array stale layers -3 and 7",
       [] {
         auto item = MakeItem<Array2D>(MakeTexture(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 4, 4, 3, 1)));
         item->layer_ = -3;
         // Reads between the two writes, so that the lower end is checked here and the upper end
         // by the loop: -3 becomes 0 and 7 becomes 2.
         EXPECT_EQ(item->GetLayerIndex(), 0);
         item->layer_ = 7;
         return item;
       },
       {2, 0, 4, 4, 3}},
      {"cube array at 7, cross view: next cube clamps to 11",
       [] {
         auto item = MakeItem<CubeArray>(MakeCubeArray(2));
         // Layer 7 is the second face of the second cube, which covers 6 to 11. In the cross view
         // a step goes by cubes; a third cube would begin at 12, past the end, so the index stops
         // at the last face, 11.
         item->layer_ = 7;
         item->SetViewMode(kViewModeCubeCross);
         item->NextLayer();
         return item;
       },
       {11, 0, 4, 4, 12}},
      {"cube array at 7, one face: next face 8",
       [] {
         auto item = MakeItem<CubeArray>(MakeCubeArray(2));
         // No view mode is set here, so the item is still in the single face view, where a step
         // moves by one layer whatever cube it lies in.
         item->layer_ = 7;
         item->NextLayer();
         return item;
       },
       {8, 0, 4, 4, 12}},
      {"cube array at 7, one face: previous face 6",
       [] {
         auto item = MakeItem<CubeArray>(MakeCubeArray(2));
         item->layer_ = 7;
         item->PreviousLayer();
         return item;
       },
       {6, 0, 4, 4, 12}},
      {"cube array at 7, 3D cube: previous cube 0",
       [] {
         auto item = MakeItem<CubeArray>(MakeCubeArray(2));
         // The result is 0 and not 7 - 6 = 1: stepping by cubes lands on the first face of the
         // cube before, not on the matching face.
         item->layer_ = 7;
         item->SetViewMode(kViewModeCube3D);
         item->PreviousLayer();
         return item;
       },
       {0, 0, 4, 4, 12}},
      {"volume of 16 at level 2: slice 9 clamps to 3",
       [] {
         auto item = MakeItem<Volume>(MakeTexture(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 16, 16, 16, 5)));
         // The depth halves along with the other two axes, 16, 8, 4, so level 2 has the slices 0
         // to 3. A slice that was valid at level 0 can therefore be out of range after a mip step.
         item->NextMipLevel();
         item->NextMipLevel();
         item->slice_ = 9;
         return item;
       },
       {3, 2, 4, 4, 4}},
      {"volume of 16 at level 2: slice steps stop at 3",
       [] {
         auto item = MakeItem<Volume>(MakeTexture(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 16, 16, 16, 5)));
         item->NextMipLevel();
         item->NextMipLevel();
         // The limit for steps is the depth of the current level, 4, and not the 16 slices of the
         // base level.
         for (int i = 0; i < 6; ++i) item->NextSlice();
         return item;
       },
       {3, 2, 4, 4, 4}},
      {"volume of 16 at level 5 still has one slice",
       [] {
         auto item = MakeItem<Volume>(MakeTexture(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 32, 32, 16, 6)));
         // 32 halved five times is 1, while 16 would fall to 0. The depth is held at 1, so slice 0
         // stays valid, the step goes nowhere and the stale 4 comes back to 0.
         for (int i = 0; i < 5; ++i) item->NextMipLevel();
         item->NextSlice();
         item->slice_ = 4;
         return item;
       },
       {0, 5, 1, 1, 1}},
      {"2D texture under a volume item",
       [] {
         // The item class promises slices that the texture does not have. The depth counts as 1,
         // which leaves the slice step nowhere to go.
         auto item = MakeItem<VolumeImageItem>(Make2D(qel::RGBA8_UNORM, 8, 8, 1));
         item->NextSlice();
         return item;
       },
       {0, 0, 8, 8, 1}},
      {"animation frames under a plain item",
       [] {
         // The three frames are reported as level depth, although a plain item's layer index stays
         // 0.
         return MakeItem<ImageItem>(MakeTexture(std::make_unique<qel::ImageAnimation>(qel::RGBA8_UNORM, 6, 2, 3)));
       },
       {0, 0, 6, 2, 3}},
      {"array item over an empty array",
       [] {
         // This array has no pixels, so its sizes and counts are 0. A clamp to count - 1 alone
         // would give -1; the indices must stay at 0 instead.
         auto item = MakeItem<Texture2DArrayItem>(ObjectRef<BaseTexture>::Adopt(new qel::Texture2DArray("<test>", 0)));
         item->NextLayer();
         item->NextMipLevel();
         return item;
       },
       {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = c.make();
    EXPECT_EQ(item->GetLayerIndex(), c.expect.layer) << c.name;
    EXPECT_EQ(item->GetMipLevel(), c.expect.mip) << c.name;
    // The clamped values were stored: asking again changes nothing.
    EXPECT_EQ(item->GetLayerIndex(), c.expect.layer) << c.name;
    EXPECT_EQ(item->GetMipWidth(), c.expect.mip_width) << c.name;
    EXPECT_EQ(item->GetMipHeight(), c.expect.mip_height) << c.name;
    EXPECT_EQ(item->GetLevelDepth(), c.expect.level_depth) << c.name;
  }
}

TEST(ImageItem, OrientationStepsBothWaysAndSwapsTheAxes) {
  ImageItem item(Make2D(qel::RGBA8_UNORM, 8, 4, 2), nullptr, nullptr);
  // Forward steps run through the codes 1, 2, 4, 3 and back to 1, backward steps through the same
  // ring the other way. The axes are swapped at 2 and 3. The forward round ends on 1, which is
  // where the backward table begins, so one item serves both loops in this order.
  const struct {
    int32_t code;
    bool swapped;
  } forward[] = {{2, true}, {4, false}, {3, true}, {1, false}},
    backward[] = {{3, true}, {4, false}, {2, true}, {1, false}};
  for (const auto& step : forward) {
    item.StepOrientationForward();
    EXPECT_EQ(item.GetOrientation(), step.code);
    EXPECT_EQ(item.GetSwapAxes(), step.swapped) << step.code;
  }
  for (const auto& step : backward) {
    item.StepOrientationBackward();
    EXPECT_EQ(item.GetOrientation(), step.code);
    EXPECT_EQ(item.GetSwapAxes(), step.swapped) << step.code;
  }
}

TEST(ImageItem, RotatedSizesSwapExceptACubeFacesOwn) {
  // {width, height, mip width, mip height, texture width, texture height} at level 1, turned once.
  using Sizes = std::array<int32_t, 6>;
  // Changes the item it is given, one level down and one turn on, so it expects a fresh item and
  // is called once for each.
  auto sizes = [](ImageItem& item) {
    item.NextMipLevel();
    item.StepOrientationForward();
    return Sizes{item.GetWidth(),     item.GetHeight(),       item.GetMipWidth(),
                 item.GetMipHeight(), item.GetTextureWidth(), item.GetTextureHeight()};
  };
  ImageItem plain(Make2D(qel::RGBA8_UNORM, 8, 4, 2), nullptr, nullptr);
  // The base 8 x 4 turns into 4 x 8, and level 1, 4 x 2, into 2 x 4. The texture size ignores the
  // turn and stays 8 x 4.
  EXPECT_EQ(sizes(plain), (Sizes{4, 8, 2, 4, 8, 4}));
  CubemapImageItem cube(MakeCube(8, 4, 2), nullptr, nullptr);
  // A cube item keeps its own width and height at 8 x 4 while its mip size still turns to 2 x 4.
  // The faces are not square here, because on equal sides a swap would not show.
  EXPECT_EQ(sizes(cube), (Sizes{8, 4, 2, 4, 8, 4}));
}

TEST(ImageItem, InfoDescribesEachClass) {
  // One slice step on a volume has to appear as slice 1 with face 0. The cube below is the
  // counterpart: two face steps give face 2 with slice 0.
  auto volume = MakeItem<VolumeImageItem>(MakeTexture(std::make_unique<qel::Image3D>(qel::RGBA16_FLOAT, 8, 8, 4, 2)));
  volume->NextSlice();
  auto cube = MakeItem<CubemapImageItem>(MakeCube(8, 8, 3));
  cube->NextFace();
  cube->NextFace();
  cube->NextMipLevel();
  auto decoded_as = MakeItem<ImageItem>(Make2D(qel::RGBA8_UNORM, 6, 3, 2));
  // The texture itself is RGBA8. The format set on the item takes precedence in the info, so BC1
  // is expected.
  decoded_as->SetPixelFormat(qel::BC1_UNORM);
  decoded_as->SetFilePath("/data/img/a.dds");
  decoded_as->source_name_ = "client";
  // Width and height are those of the base level even when a lower one is shown: the cube stands
  // at level 1 and still reports 8 x 8. Arrays share kind 1 with plain items and give their layer
  // count as depth, so one cube in a cube array reads 6.
  const struct {
    const char* name;
    std::shared_ptr<ImageItem> item;
    int32_t kind, pixel_format, width, height, depth, mip_count, slice, face, mip_level;
  } cases[] = {
      {"cube map", cube, 4, qel::RGBA8_UNORM, 8, 8, 1, 3, 0, 2, 1},
      {"volume", volume, 2, qel::RGBA16_FLOAT, 8, 8, 4, 2, 1, 0, 0},
      {"2D array",
       MakeItem<Texture2DArrayItem>(MakeTexture(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 4, 2, 5, 1))), 1,
       qel::RGBA8_UNORM, 4, 2, 5, 1, 0, 0, 0},
      {"cube array", MakeItem<TextureCubeArrayItem>(MakeCubeArray(1)), 1, qel::RGBA8_UNORM, 4, 4, 6, 1, 0, 0, 0},
      {"source format first", decoded_as, 1, qel::BC1_UNORM, 6, 3, 1, 2, 0, 0, 0},
      {"unknown format", std::make_shared<UnknownImageItem>(MakeEmpty2D(), nullptr), 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"no texture", std::make_shared<ImageItem>(nullptr, nullptr, nullptr), 1, 0, 0, 0, 0, 0, 0, 0, 0},
      {"multi-layer", std::make_shared<MultiLayerImageItem>(nullptr, nullptr), 1, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ImageItemInfo info = c.item->GetImageInfo();
    EXPECT_EQ(info.kind, c.kind) << c.name;
    EXPECT_EQ(info.pixel_format, c.pixel_format) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_EQ(info.depth, c.depth) << c.name;
    EXPECT_EQ(info.mip_count, c.mip_count) << c.name;
    EXPECT_EQ(info.slice, c.slice) << c.name;
    EXPECT_EQ(info.face, c.face) << c.name;
    EXPECT_EQ(info.mip_level, c.mip_level) << c.name;
    // Compared with the item's own members instead of constants, because those depend on the
    // settings in force when the item was built.
    EXPECT_EQ(info.srgb_sampling, c.item->srgb_sampling_) << c.name;
    EXPECT_EQ(info.gamma_correct_display, c.item->gamma_correct_display_) << c.name;
  }
  const ImageItemInfo info = decoded_as->GetImageInfo();
  EXPECT_EQ(info.file_name, "a.dds");
  EXPECT_EQ(info.source_name, "client");
  // The folder comes without a trailing slash, and the file name is the part after the last one.
  EXPECT_EQ(decoded_as->GetFolder(), "/data/img");
  EXPECT_EQ(decoded_as->GetFilePath(), "/data/img/a.dds");
}

TEST(ImageItem, MultiLayerItemAnswersForItsCurrentLayer) {
  auto multi = std::make_shared<MultiLayerImageItem>(nullptr, nullptr);
  // Without layers: nothing to show, and the view mode cannot be changed.
  multi->SetViewMode(kViewModeCubeCross);
  EXPECT_EQ(multi->GetViewMode(), kViewModeMultiLayer);
  EXPECT_EQ(multi->GetWidth(), 0);
  EXPECT_EQ(multi->GetHeight(), 0);
  EXPECT_EQ(multi->GetDepth(), 0);
  EXPECT_EQ(multi->GetMipWidth(), 0);
  EXPECT_EQ(multi->GetLayerIndex(), 0);
  EXPECT_EQ(multi->GetMipLevel(), 0);
  EXPECT_FALSE(multi->GetTexture());
  EXPECT_EQ(multi->PeekTexture(), nullptr);
  EXPECT_FALSE(multi->GetCurrentLayer());

  // The link between layer and container has two halves: the parent passed here, and AddLayer
  // below, which puts the layer into the container. Both are needed for what follows.
  auto red = std::make_shared<ImageItem>(Make2D(qel::RGBA16_FLOAT, 6, 2, 1), nullptr, multi);
  auto depth = std::make_shared<ImageItem>(Make2D(qel::RGBA32_FLOAT, 3, 5, 1), nullptr, multi);
  multi->AddLayer(red);
  multi->AddLayer(depth);
  // The first layer added is current without a call to SetCurrentLayer, and adding a second does
  // not change that.
  EXPECT_EQ(multi->GetCurrentLayer(), red);
  EXPECT_EQ(multi->GetWidth(), 6);
  multi->SetCurrentLayer(depth);
  EXPECT_EQ(multi->GetCurrentLayer(), depth);
  EXPECT_EQ(multi->GetWidth(), 3);
  EXPECT_EQ(multi->GetHeight(), 5);
  // What the status bar shows of the file is the shown layer's format and size, under the file's name.
  multi->SetFilePath("/renders/beauty.exr");
  // The info is put together from two items: the file name belongs to the container, while format
  // and sizes come from the current layer.
  const ImageItemInfo info = multi->GetImageInfo();
  EXPECT_EQ(info.file_name, "beauty.exr");
  EXPECT_EQ(info.pixel_format, qel::RGBA32_FLOAT);
  EXPECT_EQ(info.width, 3);
  EXPECT_EQ(info.height, 5);
  EXPECT_EQ(info.depth, 1);
  EXPECT_EQ(info.mip_count, 1);
  EXPECT_EQ(multi->GetTexture(), depth->GetTexture());
  EXPECT_EQ(multi->PeekTexture(), depth->GetTexture().Get());
  // With layers present the call is passed on to the current one alone, so the other layer keeps
  // its 2D view.
  multi->SetViewMode(kViewModeVolume);
  EXPECT_EQ(depth->GetViewMode(), kViewModeVolume);
  EXPECT_EQ(red->GetViewMode(), kViewMode2D);
  // A layer of another item does not become current.
  multi->SetCurrentLayer(std::make_shared<ImageItem>(Make2D(qel::RGBA8_UNORM, 1, 1, 1), nullptr, nullptr));
  EXPECT_EQ(multi->GetCurrentLayer(), depth);

  // Layers hold their parent weakly: the container goes with its last owner.
  EXPECT_EQ(red->GetParent(), multi);
  // A weak pointer watches the container without owning it, since a second shared pointer would
  // keep it alive after the reset.
  std::weak_ptr<ImageItem> parent = multi;
  // This drops the one strong reference while both layers still exist. If they owned their parent,
  // container and layers would hold each other and none would be freed.
  multi.reset();
  EXPECT_TRUE(parent.expired());
  EXPECT_FALSE(red->GetParent());
}

class RecordingCanvas : public ImageCanvas {
 public:
  RecordingCanvas() : ImageCanvas(nullptr) {}
  // Replaces the geometry update with a count, so a test can see how often an item asked for a
  // rebuild.
  void UpdateItemGeometry() override { ++rebuilds; }
  int rebuilds = 0;
};

TEST(ImageItem, CubeViewCycleAndMipStepsReachTheControllerAndCanvas) {
  RecordingCanvas canvas;
  // Declared after the canvas it points to and before the items that point to it, so destruction
  // runs in the reverse order and no pointer outlives its target.
  ImageController controller(&canvas);
  int cycling = 0, restored = 0;
  controller.cube_view_cycling.connect([&] { ++cycling; });
  controller.cube_face_view_restored.connect([&] { ++restored; });

  ImageItem plain(Make2D(qel::RGBA8_UNORM, 4, 4, 3), &controller, nullptr);
  plain.CycleViewMode();
  EXPECT_EQ(plain.GetViewMode(), kViewMode2D);
  // None of the three counts can be negative, so a sum of 0 means that no signal was sent and
  // nothing was rebuilt.
  EXPECT_EQ(cycling + restored + canvas.rebuilds, 0);

  CubemapImageItem cube(MakeCube(4, 4, 1), &controller, nullptr);
  // The restored column is a running total. It rises on the third step alone, when the cycle comes
  // back to the single face, and the fourth step shows that the cycle starts over.
  const struct {
    ImageItemMode mode;
    int restored;
  } cycle[] = {{kViewModeCubeCross, 0}, {kViewModeCube3D, 0}, {kViewModeCubeFace, 1}, {kViewModeCubeCross, 1}};
  for (int i = 0; i < 4; ++i) {
    cube.CycleViewMode();
    EXPECT_EQ(cube.GetViewMode(), cycle[i].mode) << i;
    EXPECT_EQ(cycling, i + 1);
    EXPECT_EQ(restored, cycle[i].restored) << i;
    EXPECT_EQ(canvas.rebuilds, i + 1);
  }

  // Only a step that moved the level rebuilds.
  canvas.rebuilds = 0;
  // Three levels allow two moves up from 0; the third call finds the end and must not rebuild.
  for (int i = 0; i < 3; ++i) plain.NextMipLevel();
  EXPECT_EQ(plain.GetMipLevel(), 2);
  EXPECT_EQ(canvas.rebuilds, 2);
  for (int i = 0; i < 3; ++i) plain.PreviousMipLevel();
  EXPECT_EQ(plain.GetMipLevel(), 0);
  // The counter was not reset in between, so the two moves back down bring it from 2 to 4, and the
  // third call adds nothing.
  EXPECT_EQ(canvas.rebuilds, 4);

  // Without a controller the same calls reach nothing.
  UnknownImageItem unknown(MakeEmpty2D(), nullptr);
  unknown.CycleViewMode();
  CubemapImageItem lone(MakeCube(4, 4, 2), nullptr, nullptr);
  lone.CycleViewMode();
  lone.NextMipLevel();
  // The view mode lives in the item and changes without a controller too; just the signals and the
  // rebuild are left out.
  EXPECT_EQ(lone.GetViewMode(), kViewModeCubeCross);
  EXPECT_EQ(canvas.rebuilds, 4);
}

}  // namespace
}  // namespace dravolith
