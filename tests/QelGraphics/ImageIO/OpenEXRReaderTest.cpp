/*
 * Checks the OpenEXR reader by writing small files into a scratch directory and loading them back.
 * Most files hold samples computed from channel index and pixel position, so the expected value of
 * a loaded component can be recomputed without keeping the written data. Some tests compare
 * against the OpenEXR library's own RGBA reading instead. The grouping rules are tested on bare
 * channel lists with no file at all, and the last tests feed missing, foreign, cut and altered
 * input to see that loading refuses it or at least returns.
 */
#include "QelGraphics/ImageIO/OpenEXRReader.h"

#include <gtest/gtest.h>

#include <OpenEXR/ImfArray.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfMultiPartOutputFile.h>
#include <OpenEXR/ImfOutputPart.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfOutputFile.h>
#include <OpenEXR/ImfRgbaFile.h>
#include <OpenEXR/ImfRgbaYca.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <Imath/half.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

using Bytes = std::vector<uint8_t>;

// The defaults describe a half channel at full resolution, so a bare {"R"} in a test table is
// enough for the common case.
struct ChannelSpec {
  std::string name;
  Imf::PixelType type = Imf::HALF;
  int x_sampling = 1;
  int y_sampling = 1;
};

// A position in channels is the index c given to SampleValue, and the expected channel_of lists
// refer to it, so reordering channels changes both the written samples and what those lists mean.
// The window includes both corners: the default (0, 0) to (7, 5) is 8 x 6 pixels.
struct ExrSpec {
  std::vector<ChannelSpec> channels;
  Imath::Box2i window{Imath::V2i(0, 0), Imath::V2i(7, 5)};
  bool tiled = false;
  Imf::Compression compression = Imf::ZIP_COMPRESSION;
  std::optional<Imf::Chromaticities> chromaticities;
};

// The sample that channel c holds at pixel (x, y): a whole number below 1024, stored as is in UINT
// channels and in quarters (exact in a half) otherwise.
uint32_t SampleCode(int c, int x, int y) { return static_cast<uint32_t>(((x * 7 + y * 13 + c * 29) % 1024 + 1024) % 1024); }
// Channel 1 at (2, 3) gives 14 + 39 + 29 = 82, so 82 in a UINT channel and 20.5 in the others. A
// negative sum wraps upwards: channel 0 at (-10, 5) gives -5, hence 1019. The largest value in
// quarters is 255.75, which a half still holds exactly, so tests may compare for equality.
double SampleValue(int c, int x, int y, Imf::PixelType type) {
  return type == Imf::UINT ? SampleCode(c, x, y) : SampleCode(c, x, y) * 0.25;
}

// FLOAT and UINT samples both take four bytes.
int TypeSize(Imf::PixelType type) { return type == Imf::HALF ? 2 : 4; }

// With subsampled channels the window's origin and size must be multiples of the sampling, and the
// file must not be tiled; OpenEXR's header check throws otherwise.
void WriteExr(const std::string& path, const ExrSpec& file) {
  Imf::Header header;
  header.dataWindow() = file.window;
  header.displayWindow() = file.window;
  header.compression() = file.compression;
  if (file.chromaticities) Imf::addChromaticities(header, *file.chromaticities);
  if (file.tiled) header.setTileDescription(Imf::TileDescription(16, 16, Imf::ONE_LEVEL));
  // The frame buffer keeps raw pointers into these vectors until the pixels are written, so they
  // must outlive the write below. Growing the outer vector only moves the inner ones, whose heap
  // storage stays where it is.
  std::vector<Bytes> buffers;
  Imf::FrameBuffer frame;
  for (size_t c = 0; c < file.channels.size(); ++c) {
    const ChannelSpec& ch = file.channels[c];
    header.channels().insert(ch.name, Imf::Channel(ch.type, ch.x_sampling, ch.y_sampling));
    // The size of the channel's own plane: a window from x = 10 to 21 has 12 columns at full
    // resolution and 6 at a sampling of 2.
    const int columns = (file.window.max.x - file.window.min.x + 1) / ch.x_sampling;
    const int rows = (file.window.max.y - file.window.min.y + 1) / ch.y_sampling;
    const int size = TypeSize(ch.type);
    Bytes& buffer = buffers.emplace_back(static_cast<size_t>(columns) * rows * size);
    for (int sy = 0; sy < rows; ++sy)
      for (int sx = 0; sx < columns; ++sx) {
        // Sample sx sits at the window's origin plus sx steps of the sampling: with origin 10 and
        // sampling 2, sample 3 holds the value of x = 16. Absolute coordinates are used, so a
        // reader that ignores the origin gets different numbers.
        const double v = SampleValue(static_cast<int>(c), file.window.min.x + sx * ch.x_sampling,
                                     file.window.min.y + sy * ch.y_sampling, ch.type);
        uint8_t* p = &buffer[(static_cast<size_t>(sy) * columns + sx) * size];
        if (ch.type == Imf::HALF) {
          const uint16_t h = half(static_cast<float>(v)).bits();
          std::memcpy(p, &h, 2);
        } else if (ch.type == Imf::FLOAT) {
          const float f = static_cast<float>(v);
          std::memcpy(p, &f, 4);
        } else {
          const uint32_t u = static_cast<uint32_t>(v);
          std::memcpy(p, &u, 4);
        }
      }
    // Slice::Make takes the address of the window's first sample and works out the base pointer
    // for coordinate (0, 0) itself, which is what lets windows start away from zero.
    frame.insert(ch.name, Imf::Slice::Make(ch.type, buffer.data(), file.window, size, static_cast<size_t>(size) * columns,
                                           ch.x_sampling, ch.y_sampling));
  }
  if (file.tiled) {
    Imf::TiledOutputFile out(path.c_str(), header);
    out.setFrameBuffer(frame);
    // Tile ranges include their last index, hence the - 1.
    out.writeTiles(0, out.numXTiles() - 1, 0, out.numYTiles() - 1);
  } else {
    Imf::OutputFile out(path.c_str(), header);
    out.setFrameBuffer(frame);
    out.writePixels(file.window.max.y - file.window.min.y + 1);
  }
}

// Component k of pixel (x, y) of a bitmap, widened to double.
double Component(const ImageInterface& image, int x, int y, int k) {
  // Rows are found through the surface's pitch and not through width times pixel size, because a
  // row can end in padding bytes.
  const ImageSurface& s = image.GetSurface(0);
  const uint8_t* p = s.GetData() + int64_t{y} * s.GetPitch() + int64_t{x} * s.GetBlockBytes();
  switch (image.GetFormat()) {
    case RGBA16_FLOAT:
    case RGB16_FLOAT: {
      uint16_t h;
      std::memcpy(&h, p + k * 2, 2);
      return HalfToFloat(h);
    }
    case RGBA32_FLOAT:
    case RGB32_FLOAT: {
      float f;
      std::memcpy(&f, p + k * 4, 4);
      return f;
    }
    // The remaining formats are read as 32-bit unsigned words, which fits the UINT formats used
    // here. A test with another format needs a case of its own above.
    default: {
      uint32_t u;
      std::memcpy(&u, p + k * 4, 4);
      return u;
    }
  }
}

// Every component equals the channel written for it; channel_of[k] indexes file.channels.
void ExpectChannels(const ImageInterface& image, const ExrSpec& file, const std::vector<int>& channel_of) {
  const int width = file.window.max.x - file.window.min.x + 1, height = file.window.max.y - file.window.min.y + 1;
  // A failed ASSERT returns from this helper only; the calling test is marked as failed but
  // carries on.
  ASSERT_EQ(image.GetWidth(), width);
  ASSERT_EQ(image.GetHeight(), height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (size_t k = 0; k < channel_of.size(); ++k) {
        // A list such as {0, 0, 0} expects one channel repeated in all three components, the way a
        // lone channel is shown as grey; {2, 1, 0} expects red from the third channel written.
        const int c = channel_of[k];
        ASSERT_EQ(Component(image, x, y, static_cast<int>(k)),
                  SampleValue(c, file.window.min.x + x, file.window.min.y + y, file.channels[c].type))
            << "pixel " << x << "," << y << " component " << k;
      }
}

// GoogleTest builds a new fixture for each test, so each gets its own directory. Within one test,
// repeated writes under the default name replace the earlier file.
struct Fixture : testing::Test {
  std::string Write(const ExrSpec& file, const char* name = "image.exr") {
    const std::string path = dir.Path(name);
    WriteExr(path, file);
    return path;
  }
  test::ScratchDir dir;
};

using OpenEXRReader = Fixture;

ExrSpec Channels(std::vector<ChannelSpec> channels) {
  ExrSpec file;
  file.channels = std::move(channels);
  return file;
}

// Shows how a channel name splits into layer names and a key. One to three leading parts are used,
// so a.b.c.d lands in layer a.b under key c, its last part dropped. A hyphen breaks a name, so
// my-layer.R ends up in layer "layer". A name without a usable dotted form, such as R or x..y,
// goes whole into the default layer.
TEST(OpenEXRReaderLayers, ChannelNamesMakeLayers) {
  Imf::ChannelList list;
  for (const char* name : {"diffuse.R", "left.diffuse.R", "a.b.c.d", "my-layer.R", "R", "a.b", "a.b.c", "x..y", "@_9.Q"})
    list.insert(name, Imf::Channel(Imf::HALF));
  const OpenEXRLayerMap layers = GroupChannelsIntoLayers(list);
  // The rows stand in the map's key order, which is byte order: '@' comes before the lower-case
  // letters.
  const struct {
    const char* layer;
    const char* first;
    const char* second;
    std::vector<std::string> keys;
  } want[] = {
      {"@_9", "", "@_9", {"Q"}},
      {"a", "", "a", {"b"}},
      {"a.b", "a", "b", {"c", "c"}},  // a.b.c and a.b.c.d: the later record replaces, the key is listed twice
      {"default", "", "", {"R", "x..y"}},
      {"diffuse", "", "diffuse", {"R"}},
      {"layer", "", "layer", {"R"}},
      {"left.diffuse", "left", "diffuse", {"R"}},
  };
  // Must hold before the loop, which steps the map's iterator once per expected row and would run
  // past the end of a shorter map.
  ASSERT_EQ(layers.size(), std::size(want));
  auto it = layers.begin();
  for (const auto& w : want) {
    EXPECT_EQ(it->first, w.layer);
    EXPECT_EQ(it->second.first_name, w.first) << w.layer;
    EXPECT_EQ(it->second.second_name, w.second) << w.layer;
    EXPECT_EQ(it->second.channel_keys, w.keys) << w.layer;
    ++it;
  }
  // The channel list iterates by name, so a.b.c is met before a.b.c.d and the longer name is the
  // record that stays under key c.
  EXPECT_EQ(layers.at("a.b").channels.at("c").name, "a.b.c.d");
}

// Pins which channels of a layer are joined into one picture. A set is joined only when its
// channels share a pixel type, and channels left over become groups of their own.
TEST(OpenEXRReaderLayers, GroupChoice) {
  using T = Imf::PixelType;
  // The order of preference shows in the rows with surplus channels. An A of another type rules
  // out RGBA without falling back to RGB, so four single groups result. Once RGB is taken, a
  // complete X, Y, Z set is split into singles. A luminance and chroma set keeps a one-component
  // format, that of its planes, while a single channel gets a three-component one.
  const struct {
    const char* name;
    std::vector<std::pair<const char*, T>> channels;
    // The key alone does not tell a group's kind: a lone channel called RGBA also has the key
    // "RGBA", but with the format RGB16_FLOAT instead of RGBA16_FLOAT.
    std::vector<std::pair<std::string, PixelFormatId>> groups;  // in key order
  } cases[] = {
      {"RGBA half", {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::HALF}}, {{"RGBA", RGBA16_FLOAT}}},
      {"RGBA uint and Z", {{"R", Imf::UINT}, {"G", Imf::UINT}, {"B", Imf::UINT}, {"A", Imf::UINT}, {"Z", Imf::FLOAT}},
       {{"RGBA", RGBA32_UINT}, {"Z", RGB32_FLOAT}}},
      {"RGBA float", {{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}, {"A", Imf::FLOAT}}, {{"RGBA", RGBA32_FLOAT}}},
      {"RGB half, A float: no fallback to RGB",
       {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"A", Imf::FLOAT}},
       {{"A", RGB32_FLOAT}, {"B", RGB16_FLOAT}, {"G", RGB16_FLOAT}, {"R", RGB16_FLOAT}}},
      {"RGB", {{"R", Imf::FLOAT}, {"G", Imf::FLOAT}, {"B", Imf::FLOAT}}, {{"RGB", RGB32_FLOAT}}},
      {"RGB uint", {{"R", Imf::UINT}, {"G", Imf::UINT}, {"B", Imf::UINT}}, {{"RGB", RGB32_UINT}}},
      {"XYZ", {{"X", Imf::FLOAT}, {"Y", Imf::FLOAT}, {"Z", Imf::FLOAT}}, {{"XYZ", RGB32_FLOAT}}},
      {"XYZ mixed", {{"X", Imf::FLOAT}, {"Y", Imf::HALF}, {"Z", Imf::FLOAT}},
       {{"X", RGB32_FLOAT}, {"Y", RGB16_FLOAT}, {"Z", RGB32_FLOAT}}},
      {"RGB before XYZ", {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"X", Imf::HALF}, {"Y", Imf::HALF}, {"Z", Imf::HALF}},
       {{"RGB", RGB16_FLOAT}, {"X", RGB16_FLOAT}, {"Y", RGB16_FLOAT}, {"Z", RGB16_FLOAT}}},
      {"YRYBY half", {{"Y", Imf::HALF}, {"RY", Imf::HALF}, {"BY", Imf::HALF}}, {{"YRYBY", R16_FLOAT}}},
      {"YRYBY uint and A", {{"Y", Imf::UINT}, {"RY", Imf::UINT}, {"BY", Imf::UINT}, {"A", Imf::HALF}},
       {{"A", RGB16_FLOAT}, {"YRYBY", R32_UINT}}},
      {"lone channels named like groups", {{"R", Imf::HALF}, {"G", Imf::HALF}, {"B", Imf::HALF}, {"RGBA", Imf::HALF}, {"YRYBY", Imf::FLOAT}},
       {{"RGB", RGB16_FLOAT}, {"RGBA", RGB16_FLOAT}, {"YRYBY", RGB32_FLOAT}}},
      {"single channels", {{"Y", Imf::HALF}, {"depth", Imf::FLOAT}, {"id", Imf::UINT}},
       {{"Y", RGB16_FLOAT}, {"depth", RGB32_FLOAT}, {"id", RGB32_UINT}}},
  };
  for (const auto& c : cases) {
    Imf::ChannelList list;
    for (const auto& [name, type] : c.channels) list.insert(name, Imf::Channel(type));
    OpenEXRLayerMap layers = GroupChannelsIntoLayers(list);
    // Works on the map made by the call before it, filling in the groups of the named layer only.
    FindChannelGroups(layers, "default");
    std::vector<std::pair<std::string, PixelFormatId>> got;
    for (const auto& [key, group] : layers.at("default").groups) got.emplace_back(key, group.format);
    EXPECT_EQ(got, c.groups) << c.name;
  }
  Imf::ChannelList rgba;
  for (const char* name : {"R", "G", "B", "A"}) rgba.insert(name, Imf::Channel(Imf::HALF));
  OpenEXRLayerMap layers = GroupChannelsIntoLayers(rgba);
  FindChannelGroups(layers, "default");
  const OpenEXRChannelGroup& group = layers.at("default").groups.at("RGBA");
  EXPECT_EQ(group.count, 4);
  EXPECT_EQ(group.component_size, 2);
  EXPECT_EQ(group.keys, std::vector<std::string>({"R", "G", "B", "A"}));
  // The library's pixel types are numbered 0 to 2, so 7 stands for an unknown type, and an unknown
  // type has size 0.
  EXPECT_EQ(GetExrComponentSize(7), 0);
}

// The library's own RGBA reading of a file, as half pixels of the data window.
std::vector<Imf::Rgba> LibraryRgba(const std::string& path, int* width, int* height) {
  Imf::RgbaInputFile in(path.c_str());
  const Imath::Box2i w = in.dataWindow();
  *width = w.max.x - w.min.x + 1;
  *height = w.max.y - w.min.y + 1;
  std::vector<Imf::Rgba> pixels(static_cast<size_t>(*width) * *height);
  // The library addresses pixel (x, y) as base + x + y * width, so the base is moved back by the
  // window's origin. For origin (-10, 5) and width 31 the base is data + 10 - 155, and pixel (-10,
  // 5) falls on element 0.
  in.setFrameBuffer(pixels.data() - w.min.x - static_cast<ptrdiff_t>(w.min.y) * *width, 1, *width);
  in.readPixels(w.min.y, w.max.y);
  return pixels;
}

// Takes the library as the reference, so origin, row order and channel order are checked
// independently of SampleValue. The windows include odd sizes and tiled images that end inside a
// 16 x 16 tile.
TEST_F(OpenEXRReader, RgbaEqualsTheLibrarysOwnRgbaReading) {
  const struct {
    const char* name;
    Imf::PixelType type;
    Imath::Box2i window;
    bool tiled;
    Imf::Compression compression;
  } cases[] = {
      {"scan lines", Imf::HALF, {{0, 0}, {31, 15}}, false, Imf::NO_COMPRESSION},
      {"negative origin, odd width", Imf::HALF, {{-10, 5}, {20, 17}}, false, Imf::PIZ_COMPRESSION},
      {"both negative", Imf::HALF, {{-40, -30}, {-2, -1}}, false, Imf::RLE_COMPRESSION},
      {"tiled", Imf::HALF, {{-3, -7}, {40, 20}}, true, Imf::ZIP_COMPRESSION},
      {"float", Imf::FLOAT, {{2, 3}, {36, 9}}, false, Imf::ZIP_COMPRESSION},
      {"float tiled", Imf::FLOAT, {{0, 0}, {16, 16}}, true, Imf::PIZ_COMPRESSION},
  };
  for (const auto& c : cases) {
    ExrSpec file = Channels({{"R", c.type}, {"G", c.type}, {"B", c.type}, {"A", c.type}});
    file.window = c.window;
    file.tiled = c.tiled;
    file.compression = c.compression;
    const std::string path = Write(file);
    std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(path);
    ASSERT_TRUE(image) << c.name;
    ASSERT_EQ(image->GetFormat(), c.type == Imf::HALF ? RGBA16_FLOAT : RGBA32_FLOAT) << c.name;
    int width = 0, height = 0;
    const std::vector<Imf::Rgba> want = LibraryRgba(path, &width, &height);
    ASSERT_EQ(image->GetWidth(), width) << c.name;
    ASSERT_EQ(image->GetHeight(), height) << c.name;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Imf::Rgba& w = want[static_cast<size_t>(y) * width + x];
        // The library returns halves even for float files, so the loaded component is narrowed to
        // half before the bits are compared. The samples are quarters that a half holds exactly,
        // so the narrowing loses nothing.
        const half wanted[4] = {w.r, w.g, w.b, w.a};
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(half(static_cast<float>(Component(*image, x, y, k))).bits(), wanted[k].bits())
              << c.name << " pixel " << x << "," << y << " component " << k;
      }
    // The layers entry gives the same single bitmap.
    std::vector<std::unique_ptr<ImageInterface>> layers = LoadOpenEXRLayersFromFile(path);
    ASSERT_EQ(layers.size(), 1u) << c.name;
    EXPECT_EQ(layers[0]->GetThirdText(), "RGBA");
    EXPECT_EQ(std::memcmp(layers[0]->GetSurface(0).GetData(), image->GetSurface(0).GetData(),
                          static_cast<size_t>(image->GetSurface(0).GetDataSize())),
              0);
  }
}

// The single-image entry looks at undotted channels only and tries them in order: a full colour
// set, then Y, then Z. What it cannot show, such as an X, Y, Z set or mixed RGBA types, gives a
// placeholder.
TEST_F(OpenEXRReader, SingleImageChoice) {
  const struct {
    const char* name;
    std::vector<ChannelSpec> channels;
    PixelFormatId format;           // 0: the empty placeholder
    std::vector<int> channel_of;    // which channel fills each component
  } cases[] = {
      {"RGB", {{"B"}, {"G"}, {"R"}}, RGB16_FLOAT, {2, 1, 0}},
      {"RGB uint", {{"B", Imf::UINT}, {"G", Imf::UINT}, {"R", Imf::UINT}}, RGB32_UINT, {2, 1, 0}},
      {"depth only", {{"Z", Imf::FLOAT}}, RGB32_FLOAT, {0, 0, 0}},
      {"Y only", {{"Y"}}, RGB16_FLOAT, {0, 0, 0}},
      {"Y before Z", {{"Y", Imf::UINT}, {"Z", Imf::FLOAT}}, RGB32_UINT, {0, 0, 0}},
      {"a lone channel named YRYBY", {{"YRYBY"}}, RGB16_FLOAT, {0, 0, 0}},
      {"mixed RGBA types", {{"A", Imf::FLOAT}, {"B"}, {"G"}, {"R"}}, 0, {}},
      {"XYZ only", {{"X"}, {"Y"}, {"Z"}}, 0, {}},
      {"dotted names only", {{"beauty.B"}, {"beauty.G"}, {"beauty.R"}}, 0, {}},
      {"other channels", {{"G"}, {"R"}, {"mask"}}, 0, {}},
  };
  for (const auto& c : cases) {
    ExrSpec file = Channels(c.channels);
    file.window = Imath::Box2i(Imath::V2i(-10, 5), Imath::V2i(4, 11));  // odd width
    std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(Write(file));
    ASSERT_TRUE(image) << c.name;
    // The placeholder is a non-null image of undefined kind with an empty text: the file was read
    // but has no picture to offer. That differs from the null returned for a file that could not
    // be read.
    if (c.format == 0) {
      EXPECT_EQ(image->GetKind(), kBitmapUndefined) << c.name;
      EXPECT_EQ(static_cast<UndefinedBitmapData&>(*image).GetText(), "") << c.name;
      continue;
    }
    ASSERT_EQ(image->GetKind(), kBitmapImage2D) << c.name;
    EXPECT_EQ(image->GetFormat(), c.format) << c.name;
    ExpectChannels(*image, file, c.channel_of);
  }
}

// Layers come out in the order of their full names: a, a.b, default, depth, left.diffuse, normals.
// The undotted RGBA set therefore stands third, under "default", although its name texts are
// empty.
TEST_F(OpenEXRReader, AllLayersInKeyOrderWithTheirNames) {
  ExrSpec file = Channels({{"A"},
                           {"B"},
                           {"G"},
                           {"R"},
                           {"left.diffuse.B", Imf::FLOAT},
                           {"left.diffuse.G", Imf::FLOAT},
                           {"left.diffuse.R", Imf::FLOAT},
                           {"depth.Z", Imf::FLOAT},
                           {"a.b", Imf::UINT},
                           {"a.b.c", Imf::HALF},
                           {"normals.X", Imf::FLOAT},
                           {"normals.Y", Imf::FLOAT},
                           {"normals.Z", Imf::FLOAT}});
  file.window = Imath::Box2i(Imath::V2i(3, -2), Imath::V2i(11, 4));
  file.tiled = true;
  std::vector<std::unique_ptr<ImageInterface>> layers = LoadOpenEXRLayersFromFile(Write(file));
  // The library lists channels by name; channel indexes below are positions in file.channels.
  const struct {
    // The three texts of a bitmap carry the first name, the second name and the group key. A layer
    // with a single name has it in the second text and leaves the first empty.
    const char* first;
    const char* second;
    const char* group;
    PixelFormatId format;
    std::vector<int> channel_of;
  } want[] = {
      {"", "a", "b", RGB32_UINT, {8, 8, 8}},
      {"a", "b", "c", RGB16_FLOAT, {9, 9, 9}},
      {"", "", "RGBA", RGBA16_FLOAT, {3, 2, 1, 0}},
      {"", "depth", "Z", RGB32_FLOAT, {7, 7, 7}},
      {"left", "diffuse", "RGB", RGB32_FLOAT, {6, 5, 4}},
      {"", "normals", "XYZ", RGB32_FLOAT, {10, 11, 12}},
  };
  ASSERT_EQ(layers.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(layers[i]->GetFirstText(), want[i].first) << i;
    EXPECT_EQ(layers[i]->GetSecondText(), want[i].second) << i;
    EXPECT_EQ(layers[i]->GetThirdText(), want[i].group) << i;
    EXPECT_EQ(layers[i]->GetFormat(), want[i].format) << i;
    ExpectChannels(*layers[i], file, want[i].channel_of);
  }
  // Only dotted layers: nothing for the single-image entry.
  EXPECT_EQ(LoadOpenEXRBitmapFromFile(dir.Path("image.exr"))->GetKind(), kBitmapImage2D);
}

TEST_F(OpenEXRReader, MixedTypesGiveSingleChannelsInKeyOrder) {
  ExrSpec file = Channels({{"A", Imf::FLOAT}, {"B"}, {"G"}, {"R"}});
  std::vector<std::unique_ptr<ImageInterface>> layers = LoadOpenEXRLayersFromFile(Write(file));
  ASSERT_EQ(layers.size(), 4u);
  const char* keys[] = {"A", "B", "G", "R"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(layers[i]->GetThirdText(), keys[i]);
    EXPECT_EQ(layers[i]->GetFormat(), i == 0 ? RGB32_FLOAT : RGB16_FLOAT);
    // The channels were listed in alphabetical order, so the position of a layer is also the index
    // of the channel that fills it.
    ExpectChannels(*layers[i], file, {i, i, i});
  }
}

// Three pixels of 12 bytes leave 4 bytes of padding in each 40-byte row. A reader that packed rows
// tightly would shift the second row by 4 bytes and later rows by more.
TEST_F(OpenEXRReader, OddWidthRowsFollowThePitch) {
  ExrSpec file = Channels({{"Z", Imf::FLOAT}});
  file.window = Imath::Box2i(Imath::V2i(0, 0), Imath::V2i(2, 3));  // 3 × 4: 36 bytes a row, pitch 40
  std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(Write(file));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->GetSurface(0).GetPitch(), 40);
  ExpectChannels(*image, file, {0, 0, 0});
}

// Y, RY and BY of a colour of constant chroma: the library's RGBA interface reconstructs the chroma
// with a filter, which a constant leaves unchanged, so its output is comparable pixel for pixel.
TEST_F(OpenEXRReader, LuminanceChromaUsesTheFilesChromaticities) {
  const Imf::Chromaticities rec2020(Imath::V2f(0.708f, 0.292f), Imath::V2f(0.170f, 0.797f), Imath::V2f(0.131f, 0.046f),
                                    Imath::V2f(0.3127f, 0.3290f));
  // Default-constructed chromaticities are the Rec. 709 primaries. The second set has other
  // luminance weights, so a reader that ignored the file's attribute would compute a different
  // green.
  for (const auto& chromaticities : {Imf::Chromaticities(), rec2020}) {
    const int width = 16, height = 8;
    Imf::Header header(width, height);
    Imf::addChromaticities(header, chromaticities);
    std::vector<Imf::Rgba> pixels(width * height);
    for (int i = 0; i < width * height; ++i) {
      // Only the brightness varies, from 0.5 to 1.5. RY is (R - Y) / Y and BY is (B - Y) / Y, so
      // the factor k cancels and the chroma stays constant over the image.
      const float k = 0.5f + (i % 5) * 0.25f;
      pixels[i] = Imf::Rgba(0.9f * k, 0.3f * k, 0.15f * k, 1.0f);
    }
    const std::string path = dir.Path("yc.exr");
    {
      // The writer lives in a block of its own because its destructor finishes the file, which
      // must happen before the file is read back.
      Imf::RgbaOutputFile out(path.c_str(), header, Imf::WRITE_YC);
      out.setFrameBuffer(pixels.data(), 1, width);
      out.writePixels(height);
    }
    std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(path);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->GetFormat(), RGB16_FLOAT);
    int w = 0, h = 0;
    const std::vector<Imf::Rgba> want = LibraryRgba(path, &w, &h);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const Imf::Rgba& p = want[y * width + x];
        const float wanted[3] = {p.r, p.g, p.b};
        // The tolerance is relative with a small fixed part, since the colours pass through
        // half-precision luminance and chroma and are rounded on the way.
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(Component(*image, x, y, k), wanted[k], 0.01 * std::fabs(wanted[k]) + 2e-3)
              << "pixel " << x << "," << y << " component " << k;
      }
  }
}

// Planes sized from the data window and each channel's sampling: origins away from zero, odd
// windows with full-resolution chroma, tiled files.
TEST_F(OpenEXRReader, LuminanceChromaPlanesOfAnyWindow) {
  // Windows with a chroma sampling of 2 have even origins and even sizes, as the format requires;
  // odd windows and tiled files appear only with full-resolution chroma.
  const struct {
    const char* name;
    Imf::PixelType type;
    int chroma_sampling;
    Imath::Box2i window;
    bool tiled;
  } cases[] = {
      {"2x2 chroma away from the origin", Imf::HALF, 2, {{10, 6}, {21, 13}}, false},
      {"2x2 chroma, negative origin", Imf::FLOAT, 2, {{-8, -4}, {5, 3}}, false},
      {"full chroma, odd window", Imf::FLOAT, 1, {{-3, 1}, {3, 5}}, false},
      {"tiled, odd window", Imf::HALF, 1, {{-3, 1}, {19, 5}}, true},
      {"uint", Imf::UINT, 2, {{2, 2}, {9, 7}}, false},
  };
  for (const auto& c : cases) {
    // These positions are the channel numbers used below: 0 is BY, 1 is RY and 2 is Y.
    ExrSpec file = Channels({{"BY", c.type, c.chroma_sampling, c.chroma_sampling},
                             {"RY", c.type, c.chroma_sampling, c.chroma_sampling},
                             {"Y", c.type}});
    file.window = c.window;
    file.tiled = c.tiled;
    std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(Write(file));
    ASSERT_TRUE(image) << c.name;
    ASSERT_EQ(image->GetKind(), kBitmapImage2D) << c.name;
    const int width = c.window.max.x - c.window.min.x + 1, height = c.window.max.y - c.window.min.y + 1;
    ASSERT_EQ(image->GetWidth(), width);
    // The files written here carry no chromaticities, so the weights come from the library's
    // defaults.
    const Imath::V3f yw = Imf::RgbaYca::computeYw(Imf::Chromaticities());
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const int px = c.window.min.x + x, py = c.window.min.y + y;
        // The chroma sample that covers the pixel.
        const int cx = static_cast<int>(std::floor(px / double(c.chroma_sampling))) * c.chroma_sampling;
        // Floor keeps negative coordinates on the right sample: with sampling 2, row -3 belongs to
        // the sample at -4, whereas integer division would round towards zero and pick -2.
        const int cy = static_cast<int>(std::floor(py / double(c.chroma_sampling))) * c.chroma_sampling;
        const double lum = SampleValue(2, px, py, c.type);
        const double ry = SampleValue(1, cx, cy, c.type), by = SampleValue(0, cx, cy, c.type);
        // Integer files keep the product as a whole number. Only red and blue are compared here;
        // green is not checked for this type.
        if (c.type == Imf::UINT) {
          ASSERT_EQ(Component(*image, x, y, 0), static_cast<uint32_t>(lum * (ry + 1))) << c.name;
          ASSERT_EQ(Component(*image, x, y, 2), static_cast<uint32_t>(lum * (by + 1))) << c.name;
          continue;
        }
        // Inverts RY = (R - Y) / Y and its blue counterpart: Y = 2 with RY = 0.5 gives red 3.
        // Green is then what remains of the luminance after the weighted red and blue, divided by
        // green's own weight.
        const double r = lum * (ry + 1), b = lum * (by + 1), g = (lum - yw.x * r - yw.z * b) / yw.y;
        const double want[3] = {r, g, b};
        for (int k = 0; k < 3; ++k)
          ASSERT_NEAR(Component(*image, x, y, k), want[k], std::fabs(want[k]) * 2e-3 + 1e-3)
              << c.name << " pixel " << x << "," << y << " component " << k;
      }
  }
}

// Both parts have a channel of the same name and type and differ only in value, 2.5 against 7, so
// the number read back tells which part was loaded.
TEST_F(OpenEXRReader, MultiPartFilesGiveTheirFirstPart) {
  const std::string path = dir.Path("parts.exr");
  std::vector<float> depth(4 * 3, 2.5f), id(4 * 3, 7.0f);
  {
    std::vector<Imf::Header> headers(2, Imf::Header(4, 3));
    const char* names[2] = {"depth", "id"};
    for (int i = 0; i < 2; ++i) {
      headers[i].setName(names[i]);
      headers[i].setType(Imf::SCANLINEIMAGE);
      headers[i].channels().insert("Z", Imf::Channel(Imf::FLOAT));
    }
    Imf::MultiPartOutputFile out(path.c_str(), headers.data(), 2);
    for (int i = 0; i < 2; ++i) {
      Imf::OutputPart part(out, i);
      Imf::FrameBuffer frame;
      // Strides are in bytes: 4 from one float to the next and 16 for a row of four. The window
      // starts at (0, 0), so the data pointer serves as the base without an offset.
      frame.insert("Z", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>((i == 0 ? depth : id).data()), 4, 16));
      part.setFrameBuffer(frame);
      part.writePixels(3);
    }
  }
  std::unique_ptr<ImageInterface> image = LoadOpenEXRBitmapFromFile(path);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->GetFormat(), RGB32_FLOAT);
  // The last pixel, in component 1: a lone Z fills all three components, so the second one holds
  // the depth as well.
  EXPECT_EQ(Component(*image, 3, 2, 1), 2.5);
}

std::unique_ptr<ImageInterface> LoadFromBytes(const Bytes& bytes) {
  MemoryDataSource source(bytes.data(), bytes.size());
  return LoadOpenEXRBitmap(source);
}

// A missing file and one with foreign content give the same answer, null from the bitmap entry and
// an empty list from the layers entry. The .exr ending of the text file does not matter, as the
// content decides.
TEST_F(OpenEXRReader, FilesOfOtherKindsAreLeftToOtherReaders) {
  EXPECT_FALSE(LoadOpenEXRBitmapFromFile(dir.Path("missing.exr")));
  EXPECT_TRUE(LoadOpenEXRLayersFromFile(dir.Path("missing.exr")).empty());
  const std::string text = dir.WriteFile("text.exr", "not an image at all");
  EXPECT_FALSE(LoadOpenEXRBitmapFromFile(text));
  EXPECT_TRUE(LoadOpenEXRLayersFromFile(text).empty());
}

// The data window attribute of a written file, for patching.
size_t FindWindow(const Bytes& file) {
  // An attribute is stored as name, zero byte, type, zero byte, a four-byte size and then the
  // value. The literal has a zero byte in its middle, so sizeof must be used, as strlen would stop
  // after the name; it gives 10 + 1 + 5 + 1 = 17.
  const char key[] = "dataWindow\0box2i";
  for (size_t i = 0; i + sizeof(key) < file.size(); ++i)
    if (std::memcmp(&file[i], key, sizeof(key) - 1) == 0) return i + sizeof(key) + 4;  // past the size field
  // Zero can only mean not found, because a match returns at least 17 + 4 = 21.
  return 0;
}

TEST_F(OpenEXRReader, HostileHeadersAndDataAreRefused) {
  ExrSpec file = Channels({{"A"}, {"B"}, {"G"}, {"R"}, {"Z", Imf::FLOAT}});
  const Bytes good = test::ScratchDir::ReadFile(Write(file));
  ASSERT_TRUE(LoadFromBytes(good));
  const size_t window = FindWindow(good);
  ASSERT_NE(window, 0u);
  // Overwrites the 16 bytes of the window, in the order min x, min y, max x, max y, in a copy of
  // the intact file. The extreme values aim at size arithmetic: x from -2^30 to 2^30 spans 2^31 +
  // 1 columns, more than a 32-bit int can hold.
  auto with_window = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    Bytes b = good;
    const int32_t v[4] = {x0, y0, x1, y1};
    std::memcpy(&b[window], v, 16);
    return b;
  };
  // Windows far beyond what the file holds, and inverted ones.
  for (const Bytes& file : {with_window(0, 0, 1 << 30, 1 << 30), with_window(-(1 << 30), 0, 1 << 30, 3),
                            with_window(0, -2147483647, 7, 2147483647), with_window(0, 0, 100000, 100000),
                            with_window(5, 5, 0, 0)})
    EXPECT_FALSE(LoadFromBytes(file));
  // Cut anywhere: the library's refusal or a failed read, never a crash.
  for (size_t size = 0; size < good.size(); size += 7) {
    // The first round passes an empty file, and the step of 7 puts the later cuts in the header,
    // in the offset table and in the pixel data.
    const Bytes cut(good.begin(), good.begin() + size);
    std::unique_ptr<ImageInterface> image = LoadFromBytes(cut);
    // A cut file may give null or the undefined placeholder, but not a picture, whose pixels would
    // partly come from data that is not there.
    if (image) {
      EXPECT_EQ(image->GetKind(), kBitmapUndefined) << size;
    }
    MemoryDataSource source(cut.data(), cut.size());
    LoadOpenEXRLayers(source);
  }
  // Scattered damage.
  std::mt19937 random(11);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = good;
    // Changes one to four bytes, depending on the round; a position can be drawn twice, and a new
    // value may equal the old one.
    for (int k = 0; k < 1 + round % 4; ++k) damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    // The result is left unchecked, since a changed sample byte can still give a valid picture.
    // What counts is that both entries return without a crash or an escaping exception.
    LoadFromBytes(damaged);
    MemoryDataSource source(damaged.data(), damaged.size());
    LoadOpenEXRLayers(source);
  }
}

}  // namespace
}  // namespace qel
