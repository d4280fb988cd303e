// The libraries only some files need are not mapped by a start that does not meet such a file: the viewer
// with no file and `dravolith -v` map none of them, a start with a TIFF or a GIF maps that file's library,
// one with an OpenEXR file our OpenEXR module and the library's parts.
#include <OpenEXR/ImfRgbaFile.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QelPlatform/ImageEncode.h"
#include "Startup/Startup.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnv.h"
#include "support/ScratchDir.h"
#include "support/TestWindow.h"
#include "support/WindowThreadHarness.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

// The libraries loaded on first use, by the start of their file names.
const std::vector<std::string> kOnFirstUse = {"libtiff.so",    "libgif.so",          "libjxrglue.so",
                                              "libjpegxr.so",  "libspirv-cross-c-shared.so", "libdravolith-exr.so",
                                              "libOpenEXR",    "libIex",             "libIlmThread",
                                              "libImath"};
const std::vector<std::string> kOpenEXRParts = {"libdravolith-exr.so", "libOpenEXR", "libIex", "libIlmThread",
                                                "libImath"};

// Those of them that the process maps.
std::vector<std::string> OnFirstUseMappedBy(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  std::vector<std::string> mapped;
  for (const std::string& name : kOnFirstUse)
    if (text.str().find("/" + name) != std::string::npos) mapped.push_back(name);
  return mapped;
}

// A 16 x 16 RGB TIFF through the codecs' own encoder.
std::vector<uint8_t> SmallTiff() {
  const std::vector<uint8_t> pixels(16 * 16 * 3, 0x80);
  std::vector<uint8_t> file;
  qel::platform::EncodeTiff({{qel::platform::EncodeLayout::kRgb8, 16, 16, pixels.data(), 16 * 3}}, {}, &file, nullptr);
  return file;
}

// A 1 x 1 GIF, written byte by byte.
std::vector<uint8_t> SmallGif() {
  static const char kBytes[] =
      "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00\x00,\x00\x00\x00\x00"
      "\x01\x00\x01\x00\x00\x02\x02D\x01\x00;";
  return std::vector<uint8_t>(kBytes, kBytes + sizeof(kBytes) - 1);
}

// A 4 x 2 RGBA OpenEXR file through the library's own writer.
std::string WriteSmallExr(const std::string& path) {
  Imf::Rgba pixels[8];
  for (Imf::Rgba& pixel : pixels) pixel = Imf::Rgba(0.5f, 0.25f, 1.0f, 1.0f);
  Imf::RgbaOutputFile out(path.c_str(), 4, 2, Imf::WRITE_RGBA);
  out.setFrameBuffer(pixels, 1, 4);
  out.writePixels(2);
  return path;
}

class LibraryLoading : public ::testing::Test {
 protected:
  void SetUp() override { display_ = XOpenDisplay(nullptr); }
  void TearDown() override {
    if (display_) XCloseDisplay(display_);
  }

  // The viewer's environment: its own settings and run-time folders; the leak check is off, since the
  // program ends by a signal here.
  std::vector<std::string> Environment() const {
    const char* options = std::getenv("LSAN_OPTIONS");
    return {"XDG_DATA_HOME=" + data_.Root().string(), "XDG_RUNTIME_DIR=" + runtime_.Root().string(),
            "LSAN_OPTIONS=" + std::string(options ? options : "") + ":detect_leaks=0"};
  }

  Display* display_ = nullptr;
  qel::test::ScratchDir data_, runtime_, files_;
};

TEST_F(LibraryLoading, AStartMapsOnlyTheLibrariesOfTheFileItOpens) {
  ASSERT_NE(display_, nullptr);
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> mapped;  // of kOnFirstUse, once the file is read
  };
  const Case cases[] = {
      {{}, {}},
      {{files_.WriteFile("picture.tif", SmallTiff())}, {"libtiff.so"}},
      {{files_.WriteFile("picture.gif", SmallGif())}, {"libgif.so"}},
      {{WriteSmallExr(files_.Path("picture.exr"))}, kOpenEXRParts},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.empty() ? "no file" : c.arguments.front());
    qel::test::ChildProcess viewer(DRAV_VIEWER_PROGRAM, c.arguments, Environment());
    ASSERT_TRUE(viewer.started());
    if (c.mapped.empty()) {
      int x = 0, y = 0, width = 0, height = 0;
      EXPECT_TRUE(qel::test::WaitFor(
          [&] { return qel::test::FindShownWindow(display_, kApplicationTitle, &x, &y, &width, &height); }, 60000));
    } else {
      // The library comes with the decode, which may end after the window shows.
      EXPECT_TRUE(qel::test::WaitFor([&] { return OnFirstUseMappedBy(viewer.pid()) == c.mapped; }, 60000));
    }
    EXPECT_EQ(OnFirstUseMappedBy(viewer.pid()), c.mapped);
    kill(viewer.pid(), SIGTERM);
    viewer.Wait();
  }
}

// The OpenEXR module is the one the build placed by the program, never one of that name in the current
// folder or on the library search path.
TEST_F(LibraryLoading, TheOpenEXRModuleComesFromBesideTheProgramOnly) {
  qel::test::ScratchDir planted;
  const std::string not_a_library = "planted, not a library";
  planted.WriteFile("libdravolith-exr.so", not_a_library);
  std::filesystem::create_directories(planted.Path("QelGraphics"));
  planted.WriteFile("QelGraphics/libdravolith-exr.so", not_a_library);
  const std::string built =
      std::filesystem::canonical(std::filesystem::path(DRAV_VIEWER_PROGRAM).parent_path().parent_path() /
                                 "QelGraphics/libdravolith-exr.so")
          .string();
  std::vector<std::string> environment = Environment();
  environment.push_back("LD_LIBRARY_PATH=" + planted.Root().string());
  // The shell enters the planted folder and becomes the viewer.
  qel::test::ChildProcess viewer("/bin/sh",
                                 {"-c", "cd \"$0\" && exec \"$1\" \"$2\"", planted.Root().string(),
                                  DRAV_VIEWER_PROGRAM, WriteSmallExr(files_.Path("picture.exr"))},
                                 environment);
  ASSERT_TRUE(viewer.started());
  auto maps = [&] {
    std::ifstream file("/proc/" + std::to_string(viewer.pid()) + "/maps");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  };
  EXPECT_TRUE(qel::test::WaitFor([&] { return maps().find(built) != std::string::npos; }, 60000)) << built;
  EXPECT_EQ(maps().find(planted.Root().string()), std::string::npos);
  kill(viewer.pid(), SIGTERM);
  viewer.Wait();
}

// `dravolith -v` ends at once: the dynamic linker, asked to say what it loads, names none of them.
TEST_F(LibraryLoading, TheVersionOptionLoadsNoneOfThem) {
  qel::test::ChildProcess viewer(DRAV_VIEWER_PROGRAM, {"-v"}, {"LD_DEBUG=files"});
  ASSERT_EQ(viewer.Wait(), 0) << viewer.output();
  const std::string& said = viewer.output();
  ASSERT_NE(said.find("file=libc.so.6"), std::string::npos) << said;
  for (const std::string& name : kOnFirstUse) EXPECT_EQ(said.find("file=" + name), std::string::npos) << name;
}

}  // namespace
}  // namespace dravolith
