// Saving the current item as TGA with a scripted save dialog: the name offered, the file written and read
// back, the items refused before any dialog, and the names an item without a file takes only when the
// file was really written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Documents/TgaExport.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelPlatform/FileDialog.h"
#include "support/RecordingImageCanvas.h"
#include "support/ResourceDisplay.h"
#include "support/ScratchDir.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

// Runs during static initialisation, so the environment is registered before any test starts.
// GoogleTest owns the object from then on and it must not be deleted here; the pointer only gives
// the call a place at namespace scope.
const ::testing::Environment* const export_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

using qel::platform::FileDialogOutcome;
using qel::platform::FileDialogRequest;
using qel::platform::FileDialogResult;

// The canvas comes first among the bases, so that it outlives the controller, which lets go of its item.
struct ExportCanvasHolder {
  test::RecordingImageCanvas export_canvas;
};

// A controller that keeps the messages it would show, with a save dialog that answers from a script and
// keeps what it was asked.
class ExportController : private ExportCanvasHolder, public ImageController {
 public:
  // Bases are built in the order they are listed, so export_canvas already exists when its address
  // goes to ImageController. As a member of this class it would not be built yet.
  ExportController() : ImageController(&export_canvas) {
    // The handler captures this, so it must not outlive the controller; the destructor takes it
    // out again. The request is recorded before the answer is looked up, so a cancelled dialog
    // still counts as asked.
    qel::platform::SetFileDialogHandlerForTesting([this](const FileDialogRequest& request) {
      requests.push_back(request);
      // With nothing scripted the default result goes back, which the tests use as the user
      // cancelling.
      if (answers.empty()) return FileDialogResult{};
      FileDialogResult answer = answers.front();
      answers.pop_front();
      return answer;
    });
    image_changed.connect([this](ImageItemInfo info) { changed_names.push_back(info.file_name); });
  }
  ~ExportController() override { qel::platform::SetFileDialogHandlerForTesting(nullptr); }

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  // Queues one answer for one dialog, used up in order. If the export stops before its dialog, the
  // answer stays queued and would serve the next one.
  void Choose(const std::string& path) { answers.push_back({FileDialogOutcome::kChosen, {path}}); }

  // An item of the bitmap in a texture of class T, made current.
  template <class T>
  std::shared_ptr<ImageItem> Show(std::unique_ptr<qel::ImageInterface> bitmap) {
    std::shared_ptr<ImageItem> item = CreateImageItem(test::TextureOf<T>(std::move(bitmap)), nullptr);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the item.
    EXPECT_TRUE(SetCurrentImage(item, false));
    // Drops the names reported while the item was made current, so that later entries come from
    // the export alone.
    changed_names.clear();
    return item;
  }

  std::deque<FileDialogResult> answers;
  std::vector<FileDialogRequest> requests;
  std::vector<std::string> messages;
  std::vector<std::string> changed_names;
};

// Texels that differ in every channel, so a swapped or dropped channel shows.
std::unique_ptr<qel::Image2D> ExportPattern(qel::PixelFormatId format, int32_t width, int32_t height) {
  auto image = std::make_unique<qel::Image2D>(format, width, height, 1);
  qel::ImageSurface& surface = image->GetSurface(0);
  // Bytes per texel, taken from the pitch: this needs an uncompressed format and row padding
  // smaller than the width. Five RGB8 texels give 15 / 5 = 3, and a pitch padded to 16 would still
  // give 3.
  const int32_t bytes = surface.GetPitch() / width;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int32_t b = 0; b < bytes; ++b) {
        // Steps of 40 per column, 7 per row and 61 per channel, kept modulo 256. The first texel
        // of a four-byte format is 1, 62, 123, 184; the last byte at x = 4, y = 2 is 160 + 14 +
        // 183 + 1 = 358, stored as 102.
        surface.GetData()[y * surface.GetPitch() + x * bytes + b] = static_cast<uint8_t>(x * 40 + y * 7 + b * 61 + 1);
      }
    }
  }
  return image;
}

constexpr qel::PixelFormatId kTgaWritableFormats[] = {qel::RGBA8_UNORM, qel::BGRA8_UNORM, qel::RGB8_UNORM,
                                                      qel::BGR8_UNORM, qel::A8_UNORM};

// The TGA file at `path` holds every texel of `pattern`.
void ExpectTgaHolds(const std::string& path, const qel::ImageSurface& pattern) {
  // The ASSERTs here leave only this helper, not the test that called it; the test is marked
  // failed but goes on with its next statement.
  std::unique_ptr<qel::ImageInterface> back = qel::LoadTGABitmapFromFile(path);
  ASSERT_TRUE(back);
  const qel::ImageSurface& written = back->GetSurface(0);
  ASSERT_EQ(written.GetWidth(), pattern.GetWidth());
  ASSERT_EQ(written.GetHeight(), pattern.GetHeight());
  for (int32_t y = 0; y < pattern.GetHeight(); ++y) {
    for (int32_t x = 0; x < pattern.GetWidth(); ++x) {
      int32_t want[4], got[4];
      // Compares channel values rather than raw bytes, so the file may be read back in another
      // channel order or layout than the pattern and still match. The first differing texel ends
      // the comparison.
      pattern.ReadPixel(x, y, &want[0], &want[1], &want[2], &want[3]);
      written.ReadPixel(x, y, &got[0], &got[1], &got[2], &got[3]);
      for (int c = 0; c < 4; ++c) ASSERT_EQ(got[c], want[c]) << x << "," << y << " channel " << c;
    }
  }
}

TEST(TgaExport, TheOfferedNameDropsOnlyAReadableExtension) {
  const std::vector<std::string> readable = {"tga", "bmp", "jpg", "dds", "png", "exr", "ktx", "hdr", "gif", "tif"};
  // The match ignores case (shot.PNG) and takes only the last extension (a.b.Hdr gives a.b). A
  // name that is nothing but an extension stays whole, as does image.jpeg, since the list holds
  // jpg but not jpeg. Folders in front are kept.
  const std::pair<std::string, std::string> cases[] = {
      {"image.tga", "image"},     {"image.jpeg", "image.jpeg"}, {"shot.PNG", "shot"},
      {".tga", ".tga"},           {"frame 12", "frame 12"},     {"scene.raw", "scene.raw"},
      {"a.b.Hdr", "a.b"},         {"name.", "name."},           {"/out/frame 12.tga", "/out/frame 12"},
      {"tga", "tga"},             {"x.tgaa", "x.tgaa"},
  };
  for (const auto& [name, offered] : cases) EXPECT_EQ(OfferedTgaName(name, readable), offered) << name;
}

TEST(TgaExport, EachWritableFormatReadsBackEqualUnderTheOfferedName) {
  qel::test::ScratchDir dir;
  for (qel::PixelFormatId format : kTgaWritableFormats) {
    SCOPED_TRACE(format);
    ExportController controller;
    std::unique_ptr<qel::Image2D> pattern = ExportPattern(format, 5, 3);
    // The item gets a copy, so the pattern stays untouched here for the comparison with the file.
    std::shared_ptr<ImageItem> item = controller.Show<qel::Texture2D>(std::make_unique<qel::Image2D>(*pattern));
    item->SetFilePath("/pictures/image.tga");
    // The format number keeps the files of the different rounds apart in the one folder.
    const std::string path = dir.Path("out-" + std::to_string(format) + ".tga");
    controller.Choose(path);
    controller.ExportCurrentImageAsTga();

    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(controller.requests.size(), 1u);
    const FileDialogRequest& request = controller.requests[0];
    EXPECT_EQ(request.mode, qel::platform::FileDialogMode::kSave);
    EXPECT_EQ(request.default_name, "image");
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "TGA (.tga)");
    EXPECT_EQ(request.filters[0].pattern, "*.tga;*.*");
    EXPECT_TRUE(controller.messages.empty());

    ExpectTgaHolds(path, pattern->GetSurface(0));
    // A file-backed item keeps its names.
    EXPECT_EQ(item->file_name_, "image.tga");
    EXPECT_TRUE(controller.changed_names.empty());
  }
}

TEST(TgaExport, ItemsThatCannotBeWrittenAreToldTheRealReasonBeforeAnyDialog) {
  const std::string format = "This image's pixel format \ncannot be saved yet!";
  const std::string kind = "Only a 2D image can be saved as TGA;\nthis one is ";
  struct Case {
    const char* name;
    // A function rather than a ready item: each case needs its own texture class as template
    // argument, and the item has to be made by the controller of its own round.
    std::function<std::shared_ptr<ImageItem>(ExportController&)> show;
    std::string message;
  };
  const Case cases[] = {
      {"BC1", [](ExportController& c) { return c.Show<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::BC1_UNORM, 8, 8, 1)); },
       format},
      {"sRGB RGBA8",
       [](ExportController& c) { return c.Show<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM_SRGB, 4, 4, 1)); },
       format},
      {"RGBA16F",
       [](ExportController& c) { return c.Show<qel::Texture2D>(std::make_unique<qel::Image2D>(qel::RGBA16_FLOAT, 4, 4, 1)); },
       format},
      {"RGBA8 cube",
       [](ExportController& c) { return c.Show<qel::TextureCube>(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 4, 4, 1)); },
       kind + "a cube map"},
      {"RGBA8 volume",
       [](ExportController& c) { return c.Show<qel::TextureVolume>(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 4, 4, 2, 1)); },
       kind + "a volume"},
      {"RGBA8 array",
       [](ExportController& c) {
         return c.Show<qel::Texture2DArray>(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 4, 4, 2, 1));
       },
       kind + "a texture array"},
      {"RGBA8 cube array",
       [](ExportController& c) {
         return c.Show<qel::TextureCubeArray>(std::make_unique<qel::ImageCubemapArray>(qel::RGBA8_UNORM, 4, 4, 1, 1));
       },
       kind + "a cube map array"},
  };
  qel::test::ScratchDir dir;
  for (const Case& c : cases) {
    ExportController controller;
    std::shared_ptr<ImageItem> item = c.show(controller);
    // Gives the item the state of an unsaved network image, so that a refused export that still
    // took a name or cleared the flag would show below.
    item->source_name_ = "sent";
    item->unsaved_ = true;
    // An answer lies ready on purpose: if a dialog were opened after all, the export would have a
    // real path to write to, and both the request list and the folder check after the loop would
    // reveal it.
    controller.Choose(dir.Path("never.tga"));
    controller.ExportCurrentImageAsTga();
    EXPECT_TRUE(controller.requests.empty()) << c.name;
    EXPECT_EQ(controller.messages, (std::vector<std::string>{c.message})) << c.name;
    EXPECT_TRUE(item->unsaved_) << c.name;
    EXPECT_EQ(item->source_name_, "sent") << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.Root()));
}

TEST(TgaExport, TheSaveDialogStartsInTheImagesFolderWhereverTheViewerWasStarted) {
  qel::test::ScratchDir pictures, elsewhere;
  const std::filesystem::path started = std::filesystem::current_path();
  // The working folder belongs to the whole process. It is set to a folder other than the image's,
  // so a start folder taken from it could not pass for the right one.
  std::filesystem::current_path(elsewhere.Root());
  ExportController controller;
  std::shared_ptr<ImageItem> item = controller.Show<qel::Texture2D>(ExportPattern(qel::RGBA8_UNORM, 2, 2));
  item->SetFilePath(pictures.Path("shot.png"));
  controller.ExportCurrentImageAsTga();
  // Without a file (sent over the network) there is no folder to start in.
  item->SetFilePath("");
  // Clears the file name too, leaving source_name_ as the only name to offer.
  item->file_name_ = "";
  item->source_name_ = "sent";
  controller.ExportCurrentImageAsTga();
  // Restored before the ASSERT below, which would otherwise leave the test early with later tests
  // running in the scratch folder.
  std::filesystem::current_path(started);
  ASSERT_EQ(controller.requests.size(), 2u);
  EXPECT_EQ(controller.requests[0].initial_folder, pictures.Root().string());
  EXPECT_EQ(controller.requests[0].default_name, "shot");
  EXPECT_EQ(controller.requests[1].initial_folder, "");
  EXPECT_EQ(controller.requests[1].default_name, "sent");
}

TEST(TgaExport, ANetworkItemTakesThePathOnlyWhenTheFileWasWritten) {
  qel::test::ScratchDir dir;
  // Folders the file cannot be written into: missing, a file in the way, and one that refuses writing (a
  // folder's mode does not stop the superuser, the process's own proc folder does).
  const std::string blocker = dir.WriteFile("blocker", "x");
  const std::string locked = dir.Path("locked");
  std::filesystem::create_directory(locked);
  ::chmod(locked.c_str(), 0555);
  const std::string refusing = ::geteuid() == 0 ? "/proc/self" : locked;
  // Each path fails for another reason: the parent does not exist, the parent is a regular file,
  // or the parent refuses new entries.
  const std::string failing[] = {dir.Path("missing/frame 12.tga"), blocker + "/frame 12.tga", refusing + "/frame 12.tga"};

  ExportController controller;
  ImageLoadRequest request;
  request.image = ExportPattern(qel::RGBA8_UNORM, 4, 4);
  request.source_name = "frame 12";
  request.starts_unsaved = true;
  // Adds the image the way a received one comes in: with a source name, no file name and the
  // unsaved flag set. The loop below checks that failed saves leave all three as they are.
  ASSERT_TRUE(controller.AddLoadedImage(request));
  std::shared_ptr<ImageItem> item = controller.GetCurrentImage();
  controller.changed_names.clear();

  for (const std::string& path : failing) {
    controller.messages.clear();
    controller.Choose(path);
    controller.ExportCurrentImageAsTga();
    // The same name is offered on every round, since a failed save must not leave its path behind
    // as the item's name.
    EXPECT_EQ(controller.requests.back().default_name, "frame 12");
    ASSERT_EQ(controller.messages.size(), 1u) << path;
    EXPECT_NE(controller.messages[0].find(path), std::string::npos) << controller.messages[0];
    EXPECT_TRUE(item->unsaved_) << path;
    EXPECT_EQ(item->file_name_, "") << path;
    EXPECT_EQ(item->source_name_, "frame 12") << path;
    EXPECT_TRUE(controller.changed_names.empty()) << path;
  }

  // Cancelled: nothing written, nothing changed.
  controller.messages.clear();
  // The three scripted answers are used up, so this dialog is cancelled. It brings the count to 3
  // + 1 = 4 requests.
  controller.ExportCurrentImageAsTga();
  EXPECT_EQ(controller.requests.size(), 4u);
  EXPECT_TRUE(controller.messages.empty());
  EXPECT_TRUE(item->unsaved_);

  const std::string path = dir.Path("frame 12.tga");
  controller.Choose(path);
  controller.ExportCurrentImageAsTga();
  EXPECT_TRUE(controller.messages.empty());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_FALSE(item->unsaved_);
  // Both names become the full path, not just the last part as with an item given its path by
  // SetFilePath.
  EXPECT_EQ(item->file_name_, path);
  EXPECT_EQ(item->source_name_, path);
  // Made current again, so the window shows the new name.
  EXPECT_EQ(controller.changed_names, (std::vector<std::string>{path}));
  EXPECT_EQ(controller.GetCurrentImage(), item);

  // Saved again, it offers its name without the extension in its folder, and keeps its names.
  controller.Choose(dir.Path("copy.tga"));
  controller.ExportCurrentImageAsTga();
  // Derived from the full path taken by the first save: the folder goes to initial_folder and
  // "frame 12.tga" loses its extension. Saving to copy.tga then leaves file_name_ at the first
  // path, because the item is file-backed by now.
  EXPECT_EQ(controller.requests.back().default_name, "frame 12");
  EXPECT_EQ(controller.requests.back().initial_folder, dir.Root().string());
  EXPECT_EQ(item->file_name_, path);
  ::chmod(locked.c_str(), 0755);
}

// With an OpenGL display the shown bitmap lets go of its pixels once the device holds them; a network item
// (no other copy exists) is still written texel for texel, read back from the device.
TEST(TgaExport, ABitmapOnTheDeviceOnlyIsWrittenFromTheDevice) {
  qel::test::ResourceDisplay display("export device", 32, 32);
  ASSERT_TRUE(display.ok());
  qel::test::ScratchDir dir;
  for (qel::PixelFormatId format : kTgaWritableFormats) {
    SCOPED_TRACE(format);
    ExportController controller;
    // Rows of 70 texels take 210 bytes in the three-byte formats and 70 in A8. Neither is a
    // multiple of 4, OpenGL's default row alignment for pixel transfers, so a mix-up between
    // padded and tight rows would show.
    std::unique_ptr<qel::Image2D> pattern = ExportPattern(format, 70, 66);
    ImageLoadRequest request;
    // A copy again, and needed here: the shown bitmap gives up its pixels, while the pattern must
    // keep them for the comparison.
    request.image = std::make_unique<qel::Image2D>(*pattern);
    request.source_name = "frame";
    request.starts_unsaved = true;
    ASSERT_TRUE(controller.AddLoadedImage(request));
    const qel::BaseTexture& texture = *controller.GetCurrentImage()->PeekTexture();
    // Makes sure the case is the intended one. If the pixels were still in memory, the export
    // could succeed without reading anything from the device.
    EXPECT_FALSE(texture.HoldsPixels());
    EXPECT_EQ(texture.GetImage()->GetSurface(0).GetData(), nullptr);
    const std::string path = dir.Path("device-" + std::to_string(format) + ".tga");
    controller.Choose(path);
    controller.ExportCurrentImageAsTga();
    EXPECT_TRUE(controller.messages.empty());
    ExpectTgaHolds(path, pattern->GetSurface(0));
    EXPECT_FALSE(controller.GetCurrentImage()->unsaved_);
  }
}

TEST(TgaExport, NoDialogOpensWithoutANameOrForANameTooLongToOffer) {
  struct Case {
    std::string file_name, source_name;
    bool dialog;
  };
  // 518 characters is the longest name offered; 519 opens no dialog, and the short source name is
  // not used in its place. With ".png" the file name has 522 characters, but 518 remain once the
  // extension is dropped.
  const Case cases[] = {
      {"", "", false},
      {std::string(519, 'n'), "short", false},
      {std::string(518, 'n'), "", true},
      {std::string(518, 'n') + ".png", "", true},  // the offered name is what counts
      {"", "sent", true},
  };
  for (const Case& c : cases) {
    ExportController controller;
    std::shared_ptr<ImageItem> item = controller.Show<qel::Texture2D>(ExportPattern(qel::RGBA8_UNORM, 2, 2));
    item->file_name_ = c.file_name;
    item->source_name_ = c.source_name;
    controller.ExportCurrentImageAsTga();  // cancelled when asked
    // The size is printed instead of the name, which can run to more than 500 characters. No
    // dialog also means no message: these exports end silently.
    EXPECT_EQ(controller.requests.size(), c.dialog ? 1u : 0u) << c.file_name.size() << " " << c.source_name;
    EXPECT_TRUE(controller.messages.empty());
  }
  // With no current item the export does nothing at all: no dialog and no message.
  ExportController empty;
  empty.ExportCurrentImageAsTga();
  EXPECT_TRUE(empty.requests.empty());
  EXPECT_TRUE(empty.messages.empty());
}

}  // namespace
}  // namespace dravolith
