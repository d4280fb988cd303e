// The pixel probe: which signal each stored texel kind reaches with which values, how the displayed
// coordinates of a rotated item map into the unrotated level, and which surfaces are read; and, with an
// OpenGL display, the same values read from the device texture once the bitmap let go of its pixels.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Documents/PixelProbe.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/RecordingImageCanvas.h"
#include "support/ResourceDisplay.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

// Shows in-memory bitmaps through an ImageController, probes points of them and compares the
// emitted signals with expected events. A ProbeRecord turns the signals into ProbeEvents; a probe
// inside the shown level gives the position first and, for a readable format, the values second.
// The fill helpers write texels that tell their own coordinates and level or face, so a read from
// the wrong place gives a wrong number. The last two tests need an OpenGL display and compare
// device reads with a surface taken beforehand, or count the reads of a DeviceTexelCache.
const ::testing::Environment* const probe_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

using Bytes = std::vector<uint8_t>;

// One emitted signal: "position", "unorm", "float" or "uint" with its arguments (values of the uint signal
// as doubles).
struct ProbeEvent {
  std::string signal;
  // Defaults to zeros, so an event written as just a signal name, such as {"cleared"}, still
  // compares in full.
  std::array<double, 4> values{};
  int channels = 0, modes = 0, maximum = 0;
};

// A controller whose probe signals are recorded, with helpers that make an item current.
class ProbeRecord {
 public:
  // The handlers capture this, so a record must stay where it was built. They are connected in the
  // body, when the events vector declared after the controller already exists.
  ProbeRecord() {
    controller.pixel_position_changed.connect([this](int x, int y) {
      events.push_back({"position", {double(x), double(y), 0, 0}});
    });
    controller.pixel_position_cleared.connect([this] { events.push_back({"cleared"}); });
    // Builds a handler for the two signals that share the float signature. The inner lambda keeps
    // the bare name pointer, which is valid because both callers pass string literals.
    const auto floats = [this](const char* name) {
      return [this, name](float r, float g, float b, float a, int channels, int modes, int maximum) {
        events.push_back({name, {r, g, b, a}, channels, modes, maximum});
      };
    };
    controller.pixel_unorm_changed.connect(floats("unorm"));
    controller.pixel_float_changed.connect(floats("float"));
    // The integer arguments are cast one by one because braces reject an implicit int to double
    // conversion of a variable.
    controller.pixel_uint_changed.connect([this](int r, int g, int b, int a, int channels, int modes, int maximum) {
      events.push_back({"uint", {double(r), double(g), double(b), double(a)}, channels, modes, maximum});
    });
  }

  // Wraps the bitmap in a texture of the given type and makes its item current. The bitmap is
  // moved away, so its texels must be written before this call. A failure is reported with EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  template <class Texture>
  std::shared_ptr<ImageItem> Show(std::unique_ptr<qel::ImageInterface> bitmap) {
    std::shared_ptr<ImageItem> item = controller.CreateImageItem(test::TextureOf<Texture>(std::move(bitmap)), nullptr);
    EXPECT_TRUE(controller.SetCurrentImage(item, false));
    return item;
  }
  // Clearing first drops whatever showing or stepping an item emitted, so the result holds just
  // what this probe emitted before ProbePixel returned.
  std::vector<ProbeEvent> Probe(int x, int y) {
    events.clear();
    controller.ProbePixel(x, y);
    return events;
  }

  // Declared before the controller, which takes its address on construction; it is therefore built
  // first and destroyed last.
  test::RecordingImageCanvas canvas;
  ImageController controller{&canvas};
  std::vector<ProbeEvent> events;
};

// The size of the byte vector serves as the texel size, so it must match the surface's format.
// Nothing checks the bounds; the caller keeps x and y inside the surface.
void PutProbeTexel(qel::ImageSurface& surface, int x, int y, const Bytes& bytes) {
  // For three bytes at (3, 1) the offset is one pitch plus 9. Widening y first keeps the product
  // out of int range limits.
  std::memcpy(surface.GetData() + static_cast<size_t>(y) * surface.GetPitch() + x * bytes.size(), bytes.data(),
              bytes.size());
}

Bytes HalfBytes(std::vector<float> values) {
  Bytes bytes;
  for (float v : values) {
    const uint16_t h = qel::FloatToHalf(v);
    // The low byte goes first whatever the host order: 0.5 is the half 0x3800 and is stored as 00
    // 38.
    bytes.insert(bytes.end(), {static_cast<uint8_t>(h), static_cast<uint8_t>(h >> 8)});
  }
  return bytes;
}

Bytes FloatBytes(std::vector<float> values) {
  Bytes bytes(values.size() * 4);
  // Copies the floats in the host's own byte order, unlike the half version, which fixes the order
  // itself.
  std::memcpy(bytes.data(), values.data(), bytes.size());
  return bytes;
}

// Every texel of every level of an RGBA8 surface holds (x, y, b, 255).
void FillProbeCoordinates(qel::ImageSurface& surface, uint8_t b) {
  // Writes the one surface it is given, so a test calls it again for another level, face or slice.
  // The casts keep coordinates distinct while a side is at most 256 texels.
  for (int y = 0; y < surface.GetHeight(); ++y) {
    for (int x = 0; x < surface.GetWidth(); ++x) {
      PutProbeTexel(surface, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), b, 255});
    }
  }
}

void ExpectProbeEvent(const ProbeEvent& got, const ProbeEvent& want, const std::string& context) {
  EXPECT_EQ(got.signal, want.signal) << context;
  // The tolerance absorbs rounded expectations, such as 0.50196 for 128 / 255, yet is smaller than
  // one 16-bit step of about 0.0000153, so a value that is off by one step still fails.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(got.values[c], want.values[c], 1e-5) << context << " channel " << c;
  EXPECT_EQ(got.channels, want.channels) << context;
  EXPECT_EQ(got.modes, want.modes) << context;
  EXPECT_EQ(got.maximum, want.maximum) << context;
}

TEST(PixelProbe, EachTexelKindReachesItsSignalWithItsChannelsAndModes) {
  struct Case {
    const char* name;
    qel::PixelFormatId format;
    // The bytes in storage order. The BGRA8 row stores 0, 128, 255, 64 and must give the same red,
    // green, blue and alpha as the RGBA8 row that stores 255, 128, 0, 64.
    Bytes texel;
    ProbeEvent want;  // signal "" for the position only
  };
  // The eight-bit rows divide by 255, so 51 gives 0.2. Sixteen-bit channels are read low byte
  // first: 0x34, 0x12 is 0x1234. Two normalised formats leave the unorm signal: RGBA16 arrives as
  // raw integers on uint, and R16 as a fraction on float.
  const Case cases[] = {
      {"RGBA8", qel::RGBA8_UNORM, {255, 128, 0, 64}, {"unorm", {1.0, 0.50196, 0.0, 0.25098}, 30, 7, 1}},
      {"BGRA8", qel::BGRA8_UNORM, {0, 128, 255, 64}, {"unorm", {1.0, 0.50196, 0.0, 0.25098}, 30, 7, 1}},
      {"RGB8", qel::RGB8_UNORM, {51, 102, 255}, {"unorm", {0.2, 0.4, 1.0, 0.0}, 28, 7, 1}},
      {"R8", qel::R8_UNORM, {51}, {"unorm", {0.2, 0, 0, 0}, 28, 7, 1}},
      {"A8", qel::A8_UNORM, {51}, {"unorm", {0, 0, 0, 0.2}, 30, 7, 1}},
      {"L8", qel::L8, {51}, {"unorm", {0.2, 0.2, 0.2, 1.0}, 28, 7, 1}},
      // A 16-bit luminance is a fraction of 65535, never above 1.
      {"L16 full", qel::L16, {0xFF, 0xFF}, {"unorm", {1.0, 1.0, 1.0, 1.0}, 28, 7, 65535}},
      {"L16 half", qel::L16, {0x00, 0x80}, {"unorm", {32768 / 65535.0, 32768 / 65535.0, 32768 / 65535.0, 1.0}, 28, 7, 65535}},
      {"RGBA16 unorm", qel::RGBA16_UNORM, {0xFF, 0xFF, 1, 0, 0x34, 0x12, 0, 0x80},
       {"uint", {65535, 1, 0x1234, 0x8000}, 30, 7, 65535}},
      {"R16 unorm", qel::R16_UNORM, {0xFF, 0xFF}, {"float", {1.0, 0, 0, 0}, 4, 1, 1}},
      {"RG16F", qel::RG16_FLOAT, HalfBytes({0.5f, -2.0f}), {"float", {0.5, -2.0, 0, 0}, 12, 1, 1}},
      {"RGB16F", qel::RGB16_FLOAT, HalfBytes({1.5f, 2.0f, 3.0f}), {"float", {1.5, 2.0, 3.0, 0}, 28, 1, 1}},
      {"RGBA16F", qel::RGBA16_FLOAT, HalfBytes({0.25f, 8.0f, -1.0f, 0.75f}), {"float", {0.25, 8.0, -1.0, 0.75}, 30, 1, 1}},
      {"RGB32F", qel::RGB32_FLOAT, FloatBytes({1e6f, -0.125f, 3.5f}), {"float", {1e6, -0.125, 3.5, 0}, 28, 1, 1}},
      {"RGBA32F", qel::RGBA32_FLOAT, FloatBytes({0.1f, 0.2f, 0.3f, 2e7f}), {"float", {0.1f, 0.2f, 0.3f, 2e7}, 30, 1, 1}},
      // Kinds the colour view does not show: the coordinates change, the values stay.
      {"R32F", qel::R32_FLOAT, FloatBytes({0.5f}), {""}},
      {"R32UI", qel::R32_UINT, {1, 2, 3, 4}, {""}},
      {"R16UI", qel::R16_UINT, {1, 2}, {""}},
      {"RG16I", qel::RG16_SINT, {1, 2, 3, 4}, {""}},
      {"D24S8", qel::D24_UNORM_S8_UINT, {1, 2, 3, 4}, {""}},
      // A format the inspector does not read at all.
      {"RGBA8 uint", qel::RGBA8_UINT, {1, 2, 3, 4}, {""}},
  };
  for (const Case& c : cases) {
    // A fresh controller for each row, so no item or event of the previous format can leak into
    // this one.
    ProbeRecord record;
    auto bitmap = std::make_unique<qel::Image2D>(c.format, 4, 2, 1);
    // Stops before the texel is written if the format gave no bitmap.
    ASSERT_FALSE(bitmap->IsNull()) << c.name;
    // The texel is the last one of the 4 x 2 surface, so a swapped axis or a wrong pitch would
    // miss it.
    PutProbeTexel(bitmap->GetSurface(0), 3, 1, c.texel);
    record.Show<qel::Texture2D>(std::move(bitmap));
    const std::vector<ProbeEvent> events = record.Probe(3, 1);
    // Fixes the size to one or two before the events are indexed below.
    ASSERT_EQ(events.size(), c.want.signal.empty() ? 1u : 2u) << c.name;
    ExpectProbeEvent(events[0], {"position", {3, 1, 0, 0}}, c.name);
    if (events.size() == 2) ExpectProbeEvent(events[1], c.want, c.name);
  }
}

TEST(PixelProbe, DisplayedCoordinatesOfARotatedItemMapIntoTheUnrotatedLevel) {
  // An 8 x 4 level; orientations 2 and 3 show it 4 wide and 8 tall.
  struct Case {
    // x and y are the displayed point; level_x and level_y are where it lies in the stored,
    // unrotated level.
    int orientation, x, y, level_x, level_y;
  };
  // The rows agree with (x, y) for orientation 1, (7 - y, x) for 2, (y, 3 - x) for 3 and (7 - x, 3
  // - y) for 4. For instance, the displayed point (3, 7) under orientation 2 gives (7 - 7, 3),
  // which is (0, 3).
  const Case cases[] = {
      {1, 0, 0, 0, 0}, {1, 7, 3, 7, 3},  //
      {2, 3, 0, 7, 3}, {2, 3, 7, 0, 3},  //
      {3, 0, 0, 0, 3}, {3, 3, 7, 7, 0},  //
      {4, 0, 0, 7, 3}, {4, 7, 3, 0, 0},
  };
  // One item serves all rows. Orientation can only be stepped here, so the rows are sorted by it
  // and the loop steps forward until the item has the one wanted.
  ProbeRecord record;
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 4, 1);
  FillProbeCoordinates(bitmap->GetSurface(0), 0);
  std::shared_ptr<ImageItem> item = record.Show<qel::Texture2D>(std::move(bitmap));
  for (const Case& c : cases) {
    const std::string context = "orientation " + std::to_string(c.orientation) + " at " + std::to_string(c.x) +
                                "," + std::to_string(c.y);
    // Checks the mapping alone before the whole probe, with the unrotated width and height as the
    // last two arguments. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(MapToUnrotatedLevel(c.orientation, c.x, c.y, 8, 4), (std::array<int32_t, 2>{c.level_x, c.level_y}))
        << context;
    while (item->GetOrientation() != c.orientation) item->StepOrientationForward();
    const std::vector<ProbeEvent> events = record.Probe(c.x, c.y);
    ASSERT_EQ(events.size(), 2u) << context;
    // The position signal carries level coordinates, not the displayed ones that were passed in.
    ExpectProbeEvent(events[0], {"position", {double(c.level_x), double(c.level_y), 0, 0}}, context);
    // The texel read is the one at the mapped position.
    ExpectProbeEvent(events[1], {"unorm", {c.level_x / 255.0, c.level_y / 255.0, 0, 1}, 30, 7, 1}, context);
  }
}

TEST(PixelProbe, OutsideTheShownLevelThePositionIsClearedAndWithoutAnItemNothingIsEmitted) {
  ProbeRecord record;
  // Without an item there is not even a cleared signal, unlike a point outside a shown one.
  EXPECT_TRUE(record.Probe(0, 0).empty()) << "no item";
  // The texels are left unfilled because this test looks at signal names and counts, not at
  // values.
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 4, 1);
  std::shared_ptr<ImageItem> item = record.Show<qel::Texture2D>(std::move(bitmap));
  // Shown rotated by a quarter turn: 4 wide, 8 tall.
  item->StepOrientationForward();
  struct Case {
    int x, y;
    bool inside;
  };
  // The limits are those of the rotated view: (3, 7) is its last texel, while (4, 0) and (0, 8)
  // are one step past it. (7, 0) lies inside the unrotated 8 x 4 level and must still count as
  // outside.
  const Case cases[] = {{-1, 0, false}, {0, -1, false}, {-1, -1, false}, {4, 0, false}, {0, 8, false},
                        {3, 7, true},   {0, 0, true},   {7, 0, false},   {0, 3, true}};
  for (const Case& c : cases) {
    const std::vector<ProbeEvent> events = record.Probe(c.x, c.y);
    // Inside, a value follows the position; outside, the cleared signal stands alone.
    ASSERT_EQ(events.size(), c.inside ? 2u : 1u) << c.x << "," << c.y;
    EXPECT_EQ(events[0].signal, c.inside ? "position" : "cleared") << c.x << "," << c.y;
  }
}

TEST(PixelProbe, AMultiLayerItemIsProbedInItsCurrentLayer) {
  ProbeRecord record;
  // The container is made first because it is passed to the creation of its layers, which are then
  // added to it as a separate step.
  std::shared_ptr<MultiLayerImageItem> multi = record.controller.CreateMultiLayerItem();
  ASSERT_TRUE(multi);
  // Layers of different sizes, each telling its number in blue.
  const std::array<std::array<int, 2>, 2> sizes = {{{4, 4}, {8, 6}}};
  std::vector<std::shared_ptr<ImageItem>> layers;
  for (int i = 0; i < 2; ++i) {
    auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, sizes[i][0], sizes[i][1], 1);
    // Blue is 10 for the first layer and 11 for the second, so the value shows which one was read.
    FillProbeCoordinates(bitmap->GetSurface(0), uint8_t(10 + i));
    layers.push_back(
        record.controller.CreateImageItem(test::TextureOf<qel::Texture2D>(std::move(bitmap)), multi));
    multi->AddLayer(layers.back());
  }
  // The container is made current, not a layer, so the probe has to find the layer through it. The
  // first layer added is the one shown until another is chosen.
  ASSERT_TRUE(record.controller.SetCurrentImage(multi, false));
  // The canvas sizes, places and probes the layer shown.
  EXPECT_EQ(multi->GetMipWidth(), 4);
  std::vector<ProbeEvent> events = record.Probe(1, 2);
  ASSERT_EQ(events.size(), 2u);
  ExpectProbeEvent(events[1], {"unorm", {1 / 255.0, 2 / 255.0, 10 / 255.0, 1}, 30, 7, 1}, "first layer");
  // (6, 5) is outside this 4 x 4 layer but inside the 8 x 6 one, and is probed again after the
  // switch.
  ASSERT_EQ(record.Probe(6, 5).size(), 1u) << "outside the first layer";

  // Switching the layer is enough; the container is not made current again.
  multi->SetCurrentLayer(layers[1]);
  EXPECT_EQ(multi->GetMipWidth(), 8);
  EXPECT_EQ(multi->GetMipHeight(), 6);
  events = record.Probe(6, 5);
  ASSERT_EQ(events.size(), 2u);
  ExpectProbeEvent(events[0], {"position", {6, 5, 0, 0}}, "second layer");
  ExpectProbeEvent(events[1], {"unorm", {6 / 255.0, 5 / 255.0, 11 / 255.0, 1}, 30, 7, 1}, "second layer");

  // A container without layers has nothing to probe.
  ProbeRecord empty;
  // An empty container can still become current, yet a probe of it emits nothing, not even the
  // cleared signal.
  ASSERT_TRUE(empty.controller.SetCurrentImage(empty.controller.CreateMultiLayerItem(), false));
  EXPECT_TRUE(empty.Probe(0, 0).empty());
}

TEST(PixelProbe, ARotatedItemAtLevelOneReadsTheLevelOneSurface) {
  ProbeRecord record;
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 16, 8, 2);
  // The two levels differ in blue, 100 against 101, so reading level 0 by mistake would show in
  // the value.
  FillProbeCoordinates(bitmap->GetSurface(0), 100);
  FillProbeCoordinates(bitmap->GetSurface(1), 101);
  std::shared_ptr<ImageItem> item = record.Show<qel::Texture2D>(std::move(bitmap));
  item->NextMipLevel();
  ASSERT_EQ(item->GetMipLevel(), 1);
  item->StepOrientationForward();  // orientation 2: level 1 (8 x 4) shown 4 wide, 8 tall
  ASSERT_EQ(item->GetOrientation(), 2);
  // In an 8 x 4 level under orientation 2, (3, 7) maps to (7 - 7, 3), which is (0, 3). With level
  // 0's width of 16 the first coordinate would come out as 8.
  std::vector<ProbeEvent> events = record.Probe(3, 7);
  ASSERT_EQ(events.size(), 2u);
  ExpectProbeEvent(events[0], {"position", {0, 3, 0, 0}}, "level 1");
  ExpectProbeEvent(events[1], {"unorm", {0, 3 / 255.0, 101 / 255.0, 1}, 30, 7, 1}, "level 1");
  events = record.Probe(0, 0);
  ASSERT_EQ(events.size(), 2u);
  ExpectProbeEvent(events[0], {"position", {7, 0, 0, 0}}, "level 1 corner");
  // Level 0 turned the same way is 8 wide and would contain x = 4; level 1 is 4 wide, so the point
  // is outside.
  events = record.Probe(4, 0);
  ASSERT_EQ(events.size(), 1u) << "level 0's size does not count";
  EXPECT_EQ(events[0].signal, "cleared");
}

TEST(PixelProbe, OnlyTheShownFaceOrSliceIsReadAndOtherViewsGiveThePositionOnly) {
  // A cube map whose faces tell their number, shown in the view mode after `faces` steps to the next face.
  const auto cube = [](ImageItemMode mode, int faces) {
    // Captures by value, since the returned function runs after the call that built it has ended.
    return [mode, faces](ProbeRecord& r) {
      auto bitmap = std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 4, 4, 1);
      for (int face = 0; face < 6; ++face) FillProbeCoordinates(bitmap->GetSurface(face, 0), uint8_t(face));
      auto item = r.Show<qel::TextureCube>(std::move(bitmap));
      // The cast is unchecked and relies on a cube texture giving a CubemapImageItem. Stepping
      // starts at face 0, so three steps reach face 3.
      for (int i = 0; i < faces; ++i) static_cast<CubemapImageItem&>(*item).NextFace();
      item->SetViewMode(mode);
      return item;
    };
  };
  struct Case {
    const char* name;
    // Builds and shows the item in the given record and leaves it in the view to be probed.
    std::function<std::shared_ptr<ImageItem>(ProbeRecord&)> show;
    int blue;  // the face or slice read; -1: the position only
  };
  // The cross and 3D rows use the same cube and the same steps as the face row, so the view mode
  // alone decides whether a value is emitted.
  const Case cases[] = {
      {"cube face 3", cube(kViewModeCubeFace, 3), 3},
      {"cube cross", cube(kViewModeCubeCross, 3), -1},
      {"cube 3D", cube(kViewModeCube3D, 3), -1},
      {"volume slice 2",
       [](ProbeRecord& r) {
         auto bitmap = std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 4, 4, 4, 1);
         for (int z = 0; z < 4; ++z) FillProbeCoordinates(bitmap->GetSurface(z, 0), uint8_t(z));
         auto item = r.Show<qel::TextureVolume>(std::move(bitmap));
         // Two steps from slice 0 reach slice 2, which is the blue value expected.
         for (int i = 0; i < 2; ++i) static_cast<VolumeImageItem&>(*item).NextSlice();
         return item;
       },
       2},
      {"2D array",
       [](ProbeRecord& r) {
         auto bitmap = std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 4, 4, 3, 1);
         for (int z = 0; z < 3; ++z) FillProbeCoordinates(bitmap->GetSurface(z, 0), uint8_t(z));
         return r.Show<qel::Texture2DArray>(std::move(bitmap));
       },
       -1},
      {"cube array",
       [](ProbeRecord& r) {
         auto bitmap = std::make_unique<qel::ImageCubemapArray>(qel::RGBA8_UNORM, 4, 4, 2, 1);
         // Two cubes of six faces make twelve surfaces, numbered through in one run.
         for (int z = 0; z < 12; ++z) FillProbeCoordinates(bitmap->GetSurface(z, 0), uint8_t(z));
         return r.Show<qel::TextureCubeArray>(std::move(bitmap));
       },
       -1},
  };
  for (const Case& c : cases) {
    ProbeRecord record;
    // The returned item is dropped, so the probe below depends on the controller keeping its
    // current item alive.
    c.show(record);
    const std::vector<ProbeEvent> events = record.Probe(1, 2);
    ASSERT_EQ(events.size(), c.blue < 0 ? 1u : 2u) << c.name;
    ExpectProbeEvent(events[0], {"position", {1, 2, 0, 0}}, c.name);
    // Red and green confirm the texel and blue confirms the surface, since the fill wrote the face
    // or slice number there.
    if (c.blue >= 0) ExpectProbeEvent(events[1], {"unorm", {1 / 255.0, 2 / 255.0, c.blue / 255.0, 1}, 30, 7, 1}, c.name);
  }
}

// Bytes that differ from texel to texel and from level to level; values of a float format of `float_bytes`
// per channel keep below the largest exponent, so that each is a number.
void FillProbePattern(qel::ImageSurface& surface, uint32_t seed, int float_bytes = 0) {
  for (int64_t i = 0; i < surface.GetBufferSize(); ++i) {
    // Depends on the byte index and the seed alone, so a pattern can be repeated. With seed 1,
    // byte 0 is 40503 >> 7 = 316, cut to 60, and byte 1 comes out as 47.
    uint8_t byte = static_cast<uint8_t>((i * 2654435761u + seed * 40503u) >> 7);
    // With low-byte-first storage this is the top byte of a channel, and the mask clears the
    // highest exponent bit. Half infinity, 0x7C00, would become 0x3C00, which is 1.0. A NaN would
    // fail EXPECT_NEAR even against itself, and the mask also keeps magnitudes below 2, where the
    // fixed tolerance is meaningful.
    if (float_bytes > 0 && i % float_bytes == float_bytes - 1) byte &= 0xBF;
    surface.GetData()[i] = byte;
  }
}

// The events a probe of (x, y) gives, computed from a copy of the shown surface.
std::vector<ProbeEvent> ExpectedProbe(const qel::ImageSurface& surface, int x, int y) {
  std::vector<ProbeEvent> events{{"position", {double(x), double(y), 0, 0}}};
  // The list is empty for a format that cannot be read, and then the position is the whole
  // expectation. Otherwise the first entry is used.
  const qel::TexelValueList texels = qel::GetTexelValues(surface, x, y);
  if (texels.empty()) return events;
  const ProbeValues v = ComputeProbeValues(*texels.front());
  // Indexed by the numeric value of ProbeSignal, so the names must stay in the order of that enum.
  const char* names[] = {"none", "unorm", "float", "uint"};
  ProbeEvent event{names[static_cast<int>(v.signal)], {}, v.channels, v.modes, v.maximum};
  // Integers are taken for the uint signal and fractions for the others, matching what the
  // recorded handlers store.
  for (int c = 0; c < 4; ++c) event.values[c] = v.signal == ProbeSignal::kUint ? v.integers[c] : v.fractions[c];
  if (v.signal != ProbeSignal::kNone) events.push_back(event);
  return events;
}

// Once the shown bitmap is on the OpenGL device it keeps its shape and no pixels, and every probe gives
// what the bitmap held, on level and tile edges, for plain, float, integer and block formats, a cube face
// and a volume slice; a format the device does not give back as stored keeps its pixels.
TEST(PixelProbe, ABitmapThatLetGoOfItsPixelsIsProbedOnTheDeviceWithTheSameValues) {
  // Declared ahead of the records and textures, so that it outlives them. Without a working
  // display the test fails rather than being skipped.
  qel::test::ResourceDisplay display("probe device", 32, 32);
  ASSERT_TRUE(display.ok());
  struct Case {
    const char* name;
    std::function<std::unique_ptr<qel::ImageInterface>()> make;
    // Takes over the bitmap and wraps it in the texture type that fits it.
    std::function<qel::ObjectRef<qel::BaseTexture>(std::unique_ptr<qel::ImageInterface>)> texture;
    // The mip level and the face or slice to step to. Plain 2D rows keep element at 0.
    int level, element;
    // Whether the bitmap is expected to drop its pixels once shown; false for the format whose
    // pixels must remain.
    bool released;
  };
  const auto plain = [](qel::PixelFormatId format, int w, int h, int levels, int float_bytes = 0) {
    return [=] {
      auto bitmap = std::make_unique<qel::Image2D>(format, w, h, levels);
      // The seed mixes format and level, so neither two levels nor two formats share a pattern by
      // construction.
      for (int l = 0; l < levels; ++l) FillProbePattern(bitmap->GetSurface(l), format * 10 + l, float_bytes);
      return std::unique_ptr<qel::ImageInterface>(std::move(bitmap));
    };
  };
  const auto texture_2d = [](std::unique_ptr<qel::ImageInterface> b) {
    return test::TextureOf<qel::Texture2D>(std::move(b));
  };
  // Several sizes run just past 64, so the points around 63 and 64 fall on real texels instead of
  // being clamped to an edge.
  const Case cases[] = {
      {"RGBA8 level 0", plain(qel::RGBA8_UNORM, 150, 70, 2), texture_2d, 0, 0, true},
      {"RGBA8 level 1", plain(qel::RGBA8_UNORM, 150, 70, 2), texture_2d, 1, 0, true},
      {"RGBA16F", plain(qel::RGBA16_FLOAT, 70, 66, 1, 2), texture_2d, 0, 0, true},
      {"RGBA32F", plain(qel::RGBA32_FLOAT, 65, 3, 1, 4), texture_2d, 0, 0, true},
      {"R16 unorm", plain(qel::R16_UNORM, 67, 65, 1), texture_2d, 0, 0, true},
      {"BC1", plain(qel::BC1_UNORM, 130, 70, 1), texture_2d, 0, 0, true},
      {"RGBA8 snorm", plain(qel::RGBA8_SNORM, 8, 8, 1), texture_2d, 0, 0, false},
      {"cube face 3",
       [] {
         auto bitmap = std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 66, 66, 1);
         for (int face = 0; face < 6; ++face) FillProbePattern(bitmap->GetSurface(face, 0), face);
         return std::unique_ptr<qel::ImageInterface>(std::move(bitmap));
       },
       [](std::unique_ptr<qel::ImageInterface> b) { return test::TextureOf<qel::TextureCube>(std::move(b)); }, 0, 3,
       true},
      {"volume slice 2",
       [] {
         auto bitmap = std::make_unique<qel::Image3D>(qel::RGBA16_FLOAT, 66, 65, 4, 1);
         for (int z = 0; z < 4; ++z) FillProbePattern(bitmap->GetSurface(z, 0), 100 + z, 2);
         return std::unique_ptr<qel::ImageInterface>(std::move(bitmap));
       },
       [](std::unique_ptr<qel::ImageInterface> b) { return test::TextureOf<qel::TextureVolume>(std::move(b)); }, 0, 2,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<qel::ImageInterface> bitmap = c.make();
    // Taken by value before the bitmap is handed to the texture, because afterwards the pixels may
    // be gone and there would be nothing to compare with.
    const qel::ImageSurface kept = bitmap->GetSurface(c.element, c.level);
    ProbeRecord record;
    std::shared_ptr<ImageItem> item = record.controller.CreateImageItem(c.texture(std::move(bitmap)), nullptr);
    ASSERT_TRUE(item);
    for (int l = 0; l < c.level; ++l) item->NextMipLevel();
    // A 2D item matches neither cast, which does no harm since its element is 0 and the loop does
    // not run. Level and element are chosen before the item becomes current.
    for (int e = 0; e < c.element; ++e) {
      if (auto* cube = dynamic_cast<CubemapImageItem*>(item.get())) cube->NextFace();
      if (auto* volume = dynamic_cast<VolumeImageItem*>(item.get())) volume->NextSlice();
    }
    ASSERT_TRUE(record.controller.SetCurrentImage(item, true));
    const qel::BaseTexture& texture = *item->PeekTexture();
    const qel::ImageSurface& shown = texture.GetImage()->GetSurface(c.element, c.level);
    // Both checks must agree: a released bitmap reports no pixels and its surface has a null data
    // pointer, while width and height stay.
    EXPECT_EQ(texture.HoldsPixels(), !c.released);
    EXPECT_EQ(shown.GetData() != nullptr, !c.released);
    EXPECT_EQ(shown.GetWidth(), kept.GetWidth());
    EXPECT_EQ(shown.GetHeight(), kept.GetHeight());
    const int w = kept.GetWidth(), h = kept.GetHeight();
    const int points[][2] = {{0, 0},   {w - 1, h - 1}, {63, 63},   {64, 63},
                             {63, 64}, {w / 2, h / 3}, {w - 1, 0}, {0, h - 1}};
    for (const auto& [x, y] : points) {
      // Points past a small surface are clamped to its edge, so on the 8 x 8 bitmap (63, 64)
      // probes (7, 7). Some points may then repeat.
      const std::vector<ProbeEvent> want = ExpectedProbe(kept, std::min(x, w - 1), std::min(y, h - 1));
      const std::vector<ProbeEvent> got = record.Probe(std::min(x, w - 1), std::min(y, h - 1));
      // Names the point as listed, before clamping, which matters when reading a failure on a
      // small bitmap.
      const std::string at = std::to_string(x) + "," + std::to_string(y);
      ASSERT_EQ(got.size(), want.size()) << at;
      for (size_t i = 0; i < got.size(); ++i) ExpectProbeEvent(got[i], want[i], at);
    }
  }
}

// Neighbouring texels are read from the device a tile at a time: moves within a tile read nothing more, and
// another level or texture reads its own tile.
TEST(PixelProbe, TheDeviceIsReadOncePerTile) {
  qel::test::ResourceDisplay display("probe tiles", 32, 32);
  ASSERT_TRUE(display.ok());
  ProbeRecord record;
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 200, 100, 2);
  FillProbePattern(bitmap->GetSurface(0), 1);
  FillProbePattern(bitmap->GetSurface(1), 2);
  std::shared_ptr<ImageItem> item = record.Show<qel::Texture2D>(std::move(bitmap));
  const qel::BaseTexture& texture = *item->PeekTexture();
  // If the pixels were still in memory, the read counts below would prove nothing about the
  // device.
  ASSERT_FALSE(texture.HoldsPixels());
  // A cache of the test's own, so probes by the controller do not disturb its count.
  DeviceTexelCache cache;
  // Strides of 7 and 5 sample the first tile without visiting each texel.
  for (int y = 0; y < DeviceTexelCache::kTileSide; y += 7) {
    for (int x = 0; x < DeviceTexelCache::kTileSide; x += 5) EXPECT_FALSE(cache.Read(texture, 0, 0, x, y).empty());
  }
  EXPECT_EQ(cache.GetReadCount(), 1);
  // The first x past the tile costs a second read, and level 1 a third, although its texel (0, 0)
  // has the same coordinates as one already kept.
  EXPECT_FALSE(cache.Read(texture, 0, 0, DeviceTexelCache::kTileSide, 0).empty());
  EXPECT_FALSE(cache.Read(texture, 1, 0, 0, 0).empty());
  EXPECT_EQ(cache.GetReadCount(), 3);
  // Back to the first tile: still kept.
  EXPECT_FALSE(cache.Read(texture, 0, 0, 3, 3).empty());
  EXPECT_EQ(cache.GetReadCount(), 3);
  // Outside the level: nothing, and no read.
  EXPECT_TRUE(cache.Read(texture, 1, 0, 100, 0).empty());
  EXPECT_EQ(cache.GetReadCount(), 3);
}

}  // namespace
}  // namespace dravolith
