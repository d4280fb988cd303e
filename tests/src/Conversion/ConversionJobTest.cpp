/*
 * Follows a picture from an open item to a converted file: the hand-over into a texture library
 * image, the argument vector for the tool, and the job that joins the two and reports an outcome.
 * Pictures are filled with a byte pattern that depends on surface, level and seed, so a wrong
 * source shows up as wrong bytes. The job tests add items to a controller, take the current one
 * into a job input, run the job and read the written file back. Each builds its own controller and
 * scratch folder; the settings environment is shared by the whole test program.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Common/ImageLoadRequest.h"
#include "Conversion/ConversionImages.h"
#include "Conversion/ConversionJob.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/RecordingImageCanvas.h"
#include "support/ScratchDir.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

// Registered while statics are initialised, so it is in place before the tests run. The test
// framework takes ownership of the environment, which is why nothing here deletes it.
const ::testing::Environment* const job_settings_home = ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// Every byte of every surface set from its position and a seed, so copies of the wrong surface show.
template <class Bitmap>
std::unique_ptr<Bitmap> Filled(std::unique_ptr<Bitmap> bitmap, int surfaces, uint8_t seed) {
  // The surfaces argument counts cube faces or volume slices, and is 1 for a flat picture.
  for (int index = 0; index < surfaces; ++index)
    for (int level = 0; level < bitmap->GetNumMipmap(); ++level) {
      qel::ImageSurface& s = bitmap->GetSurface(index, level);
      // The loop asks for the same number of surfaces at each level, but a volume has fewer slices
      // further down, so a surface without data is passed over.
      if (!s.GetData()) continue;
      // The sum wraps at 256. With seed 3, face 2 at level 1 starts at 62 + 13 + 3 = 78 and its
      // next byte is 85, while face 1 at the same level starts at 47.
      for (int64_t i = 0; i < s.GetDataSize(); ++i)
        s.GetData()[i] = static_cast<uint8_t>(i * 7 + index * 31 + level * 13 + seed);
    }
  return bitmap;
}

// The copy against the texture: each surface's rows, byte for byte.
void ExpectSameTexels(const qel::ImageInterface& bitmap, const texkit::ScratchImage& image, int items, bool volume) {
  // The ASSERT macros leave this helper only; the calling test carries on with its next picture.
  const texkit::TextureDescription& d = image.GetDescription();
  ASSERT_EQ(static_cast<int>(d.mip_levels), bitmap.GetNumMipmap());
  for (int item = 0; item < items; ++item)
    for (int level = 0; level < bitmap.GetNumMipmap(); ++level) {
      // Depth halves with each level and stops at 1: a volume 5 deep has 5, 2 and 1 slices.
      const int slices = volume ? std::max(static_cast<int>(d.depth) >> level, 1) : 1;
      for (int slice = 0; slice < slices; ++slice) {
        // The bitmap numbers volume slices and cube faces through the same surface index, while
        // the library image takes item and slice separately.
        const qel::ImageSurface& from = bitmap.GetSurface(volume ? slice : item, level);
        const texkit::Surface* to = image.GetImage(level, item, slice);
        ASSERT_TRUE(to);
        ASSERT_EQ(static_cast<int>(to->width), from.GetWidth());
        // Rows are compared one at a time because the two sides may pad them differently. The
        // source steps by its own pitch, and the length compared is the library's row pitch. For
        // BC7 a row is a row of 4x4 blocks, so a level 6 texels high has two.
        for (int row = 0; row < from.GetBlockRowCount(); ++row)
          ASSERT_EQ(std::memcmp(to->Row(row), from.GetData() + row * from.GetPitch(), to->row_pitch), 0)
              << "item " << item << " level " << level << " slice " << slice << " row " << row;
      }
    }
}

TEST(ConversionJob, HandOverCopiesEveryLevelFaceAndSlice) {
  ImageController controller;
  const qel::PixelFormatId rgba = qel::RGBA8_UNORM;
  // The sizes are uneven on purpose for the test: 9x5 halves with a remainder, and 10x6 does not
  // fill whole BC7 blocks. Each picture has its own seed.
  auto flat = test::TextureOf<qel::Texture2D>(Filled(std::make_unique<qel::Image2D>(rgba, 9, 5, 4), 1, 1));
  auto bc = test::TextureOf<qel::Texture2D>(Filled(std::make_unique<qel::Image2D>(qel::BC7_UNORM, 10, 6, 2), 1, 2));
  auto cube = test::TextureOf<qel::TextureCube>(Filled(std::make_unique<qel::ImageCubemap>(rgba, 4, 4, 3), 6, 3));
  auto volume = test::TextureOf<qel::TextureVolume>(Filled(std::make_unique<qel::Image3D>(rgba, 4, 2, 5, 3), 5, 4));
  // These two are refused below before any texel matters, so they are left unfilled.
  auto array = test::TextureOf<qel::Texture2DArray>(std::make_unique<qel::Image2DArray>(rgba, 4, 4, 3, 1));
  auto bgra4 = test::TextureOf<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::BGRA4_UNORM, 4, 4, 1));

  std::unique_ptr<texkit::ScratchImage> copy = MakeConversionImage2D(controller.CreateImageItem(flat, nullptr));
  ASSERT_TRUE(copy);
  ExpectSameTexels(*flat->GetImage(), *copy, 1, false);
  copy = MakeConversionImage2D(controller.CreateImageItem(bc, nullptr));
  ASSERT_TRUE(copy);
  // The blocks are handed over as they are; the copy keeps the compressed format instead of being
  // expanded to RGBA.
  EXPECT_EQ(copy->GetDescription().format, texkit::DxgiFormat::BC7_UNORM);
  ExpectSameTexels(*bc->GetImage(), *copy, 1, false);
  copy = MakeConversionImageCube(controller.CreateImageItem(cube, nullptr));
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->GetDescription().cube);
  ExpectSameTexels(*cube->GetImage(), *copy, 6, false);
  copy = MakeConversionImageVolume(controller.CreateImageItem(volume, nullptr));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetDescription().depth, 5u);
  ExpectSameTexels(*volume->GetImage(), *copy, 1, true);

  // A 2D array, format 115 and a routine of another kind hand in nothing.
  EXPECT_FALSE(MakeConversionImage2D(controller.CreateImageItem(array, nullptr)));
  EXPECT_FALSE(MakeConversionImage2D(controller.CreateImageItem(bgra4, nullptr)));
  EXPECT_FALSE(MakeConversionImageCube(controller.CreateImageItem(flat, nullptr)));
  EXPECT_FALSE(MakeConversionImageVolume(controller.CreateImageItem(cube, nullptr)));
  // A missing item counts as nothing to hand in and must not be dereferenced.
  EXPECT_FALSE(MakeConversionImage2D(nullptr));
}

TEST(ConversionJob, ArgumentVectors) {
  ConversionJobInput base;
  // Row 66 is BC7_UNORM and filter 2 is CUBIC, which gives the fixed start of each expected
  // vector.
  base.format_index = 66;
  base.filter_index = 2;
  base.item_name = "/pics/b.png";
  struct Case {
    const char* name;
    std::function<void(ConversionJobInput&)> set;
    std::vector<std::string> middle;  // between "-if CUBIC" and the name
  };
  // Vectors are compared whole, so the order of the options is part of the check. The mip cases
  // show the text read as decimal, with a leading zero ignored, and negative or non-numeric text
  // turned into 0.
  const Case cases[] = {
      {"plain", [](ConversionJobInput&) {}, {}},
      {"srgb in/out", [](ConversionJobInput& i) { i.srgb = ConversionSrgbMode::kInputOutput; }, {"-srgb"}},
      {"srgb in", [](ConversionJobInput& i) { i.srgb = ConversionSrgbMode::kInput; }, {"-srgbi"}},
      {"srgb out, mirror", [](ConversionJobInput& i) { i.srgb = ConversionSrgbMode::kOutput; i.address = ConversionAddressMode::kMirror; },
       {"-srgbo", "-mirror"}},
      {"every box",
       [](ConversionJobInput& i) {
         i.address = ConversionAddressMode::kWrap;
         i.separate_alpha = i.premultiplied_alpha = i.dx10_header = i.horizontal_flip = i.vertical_flip = true;
         i.preserve_existing = true;
         i.use_gpu = false;
         i.prefix = "t_";
         i.suffix = "_bc";
         i.output_folder = "/out";
         i.mipmaps = "5";
       },
       {"-wrap", "-sepalpha", "-pmalpha", "-dx10", "-nogpu", "-hflip", "-vflip", "-px", "t_", "-sx", "_bc", "-noow", "-o",
        "/out", "-m", "5"}},
      {"no gpu alone", [](ConversionJobInput& i) { i.use_gpu = false; i.vertical_flip = true; }, {"-nogpu", "-vflip"}},
      {"mips -3", [](ConversionJobInput& i) { i.mipmaps = "-3"; }, {"-m", "0"}},
      {"mips 08", [](ConversionJobInput& i) { i.mipmaps = "08"; }, {"-m", "8"}},
      {"mips 010", [](ConversionJobInput& i) { i.mipmaps = "010"; }, {"-m", "10"}},
      {"mips text", [](ConversionJobInput& i) { i.mipmaps = "many"; }, {"-m", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so an option set by one does not leak into the next.
    ConversionJobInput input = base;
    c.set(input);
    std::vector<std::string> expected = {"texconv", "-f", "BC7_UNORM", "-if", "CUBIC"};
    expected.insert(expected.end(), c.middle.begin(), c.middle.end());
    expected.push_back("/pics/b.png");
    EXPECT_EQ(BuildConversionArguments(input), expected);
  }
}

// A controller with items of distinct pixels, each from a file path or from a client.
class JobController {
 public:
  // Adds an 8x4 picture and returns it as the current item. The pixels come from memory and the
  // path is merely recorded, so no file has to exist there; an empty path stands for a picture
  // that came from a client.
  std::shared_ptr<ImageItem> Add(const std::string& path, const std::string& source_name, uint8_t seed) {
    ImageLoadRequest request;
    request.path = path;
    request.source_name = source_name;
    request.starts_unsaved = path.empty();
    request.image = Filled(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 4, 1), 1, seed);
    EXPECT_TRUE(controller.AddLoadedImage(request));
    return controller.GetCurrentItem();
  }
  // Takes whatever item is current at the time of the call, so it has to be called again after
  // another Add. One mip level and an uncompressed format keep the written bytes equal to the
  // source.
  ConversionJobInput Input() const {
    ConversionJobInput input;
    input.format_index = 17;  // R8G8B8A8_UNORM
    input.filter_index = 0;
    input.mipmaps = "1";
    TakeConversionItem(controller, &input);
    return input;
  }

  // Declared before the controller, which holds its address: members are destroyed in reverse
  // order, so the canvas outlives its user.
  test::RecordingImageCanvas canvas;
  ImageController controller{&canvas};
};

// Rebuilds the picture that Add made for this seed and compares it with the file. An unreadable
// file or another kind of image gives false instead of a crash.
bool HoldsPixelsOf(const std::string& path, uint8_t seed) {
  std::unique_ptr<qel::ImageInterface> read = qel::LoadBitmapFromFile(path, 0);
  if (!read || read->GetKind() != qel::kBitmapImage2D) return false;
  auto expected = Filled(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 8, 4, 1), 1, seed);
  const qel::ImageSurface& a = read->GetSurface(0, 0);
  const qel::ImageSurface& b = expected->GetSurface(0, 0);
  return a.GetWidth() == 8 && std::memcmp(a.GetData(), b.GetData(), static_cast<size_t>(b.GetDataSize())) == 0;
}

TEST(ConversionJob, ConvertsTheCurrentItemUnderItsOwnName) {
  qel::test::ScratchDir dir;
  JobController jobs;
  jobs.Add(dir.Path("a.png"), "a.png", 10);
  std::shared_ptr<ImageItem> b = jobs.Add(dir.Path("sub/b.png"), "b.png", 20);
  std::vector<std::string> names;
  jobs.controller.GetItemFileNames(&names);
  EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png"}));
  ASSERT_EQ(jobs.controller.GetCurrentItem(), b);
  // The item needed no folder, but the output goes beside the item's path and the tool does not
  // create missing folders.
  std::filesystem::create_directories(dir.Path("sub"));

  const ConversionJobOutcome outcome = RunConversionJob(jobs.Input());
  EXPECT_TRUE(outcome.ran);
  EXPECT_TRUE(outcome.succeeded) << outcome.transcript;
  EXPECT_EQ(outcome.message, "");
  EXPECT_NE(outcome.transcript.find("writing " + dir.Path("sub/b.dds") + "\n"), std::string::npos) << outcome.transcript;
  EXPECT_TRUE(HoldsPixelsOf(dir.Path("sub/b.dds"), 20));
  // The item that is open but not current must be left alone.
  EXPECT_FALSE(std::filesystem::exists(dir.Path("a.dds")));

  // Two jobs for the same destination at once both finish, and the file is whole.
  ConversionJobInput input = jobs.Input();
  ConversionJobOutcome first, second;
  // Both threads read the same input, which nothing changes until they are joined, and each writes
  // an outcome of its own.
  std::thread one([&] { first = RunConversionJob(input); });
  std::thread two([&] { second = RunConversionJob(input); });
  one.join();
  two.join();
  EXPECT_TRUE(first.succeeded && second.succeeded) << first.transcript << second.transcript;
  EXPECT_TRUE(HoldsPixelsOf(dir.Path("sub/b.dds"), 20));
}

TEST(ConversionJob, OutcomesTellWhatWentWrong) {
  qel::test::ScratchDir dir;
  JobController jobs;
  ConversionJobInput input = jobs.Input();
  // With no item added, the input has nothing to convert and the job answers with a message
  // instead of running the tool.
  EXPECT_EQ(RunConversionJob(input).message, "No image is open.");
  jobs.Add("", "../client picture.png", 30);  // a network image: no file of its own
  input = jobs.Input();
  // The folder part of a client's name is dropped, so the name cannot steer the output to another
  // folder.
  EXPECT_EQ(input.item_name, "client picture.png");
  ConversionJobOutcome outcome = RunConversionJob(input);
  // Refused before the tool starts, hence not ran; the item has no path from which an output
  // folder could be derived.
  EXPECT_FALSE(outcome.ran);
  EXPECT_EQ(outcome.message, "The image has no file of its own: choose an output folder.");
  input.output_folder = dir.Root().string();
  outcome = RunConversionJob(input);
  EXPECT_TRUE(outcome.succeeded) << outcome.transcript;
  EXPECT_TRUE(HoldsPixelsOf(dir.Path("client picture.dds"), 30));
  // The output folder is still set here, so the format index is the one thing left to refuse.
  input.format_index = -1;
  EXPECT_EQ(RunConversionJob(input).message, "No format or no filter is chosen.");

  // A failing write comes back as the tool's FAILED line.
  input = jobs.Input();
  // The input was taken afresh above because the last one carried format index -1. This time the
  // tool does start, so ran is true while succeeded is false.
  input.output_folder = dir.Path("no/such/folder");
  outcome = RunConversionJob(input);
  EXPECT_TRUE(outcome.ran);
  EXPECT_FALSE(outcome.succeeded);
  EXPECT_TRUE(outcome.message.starts_with("writing " + dir.Path("no/such/folder/client picture.dds") + " FAILED ("))
      << outcome.message;
}

}  // namespace
}  // namespace dravolith
