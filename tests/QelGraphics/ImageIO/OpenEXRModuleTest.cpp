// The module that holds every call into OpenEXR, loaded with the first OpenEXR file read: without it (or
// with a library in its place that lacks its functions) each way of reading such a file fails as bad input
// does, with one log line naming the module and the reason, and reads again once it is there.
#include <gtest/gtest.h>

#include <OpenEXR/ImfRgbaFile.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/OpenEXRReader.h"
#include "support/LibraryRedirect.h"
#include "support/LogRecorder.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

// A 4 x 2 RGBA file through the library's own writer.
std::string WriteSmallRgbaExr(const std::string& path) {
  Imf::Rgba pixels[8];
  for (int i = 0; i < 8; ++i) pixels[i] = Imf::Rgba(0.25f * i, 0.5f, 1.0f, 1.0f);
  Imf::RgbaOutputFile out(path.c_str(), 4, 2, Imf::WRITE_RGBA);
  out.setFrameBuffer(pixels, 1, 4);
  out.writePixels(2);
  return path;
}

TEST(OpenEXRModule, EachReadFailsCleanlyWithoutTheModuleAndReadsAgainAfter) {
  test::ScratchDir dir;
  const std::string path = WriteSmallRgbaExr(dir.Path("small.exr"));
  const std::vector<uint8_t> bytes = test::ScratchDir::ReadFile(path);
  auto is_picture = [](const std::unique_ptr<ImageInterface>& image) {
    return image && image->GetKind() == kBitmapImage2D && image->GetFormat() == RGBA16_FLOAT && image->GetWidth() == 4;
  };
  struct Case {
    const char* what;
    std::function<bool()> read;  // true when the file was read
  };
  const std::vector<Case> cases = {
      {"one bitmap of a file", [&] { return is_picture(LoadOpenEXRBitmapFromFile(path)); }},
      {"one bitmap from memory",
       [&] {
         MemoryDataSource source(bytes.data(), bytes.size());
         return is_picture(LoadOpenEXRBitmap(source));
       }},
      {"the readers' chain", [&] { return is_picture(LoadBitmapFromFile(path, 0)); }},
      {"the layers of a file", [&] { return LoadOpenEXRLayersFromFile(path).size() == 1; }},
      {"the layers from memory",
       [&] {
         MemoryDataSource source(bytes.data(), bytes.size());
         return LoadOpenEXRLayers(source).size() == 1;
       }},
      {"the layers with a load option", [&] { return LoadBitmapLayersFromFile(path, 1).size() == 1; }},
  };
  struct Without {
    const char* replacement;
    const char* reason;
  };
  // A name no system has, and a library every process has that exports none of the module's functions.
  const Without withouts[] = {{"libdravolith-no-such-library.so.0", "No such file"}, {"libm.so.6", "undefined symbol"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.read());
    for (const Without& without : withouts) {
      SCOPED_TRACE(without.replacement);
      test::ScopedLibraryRedirect redirect(without.replacement);
      test::LogRecorder log;
      bool read = true;
      const std::vector<std::string> lines = test::StandardErrorLinesOf([&] { read = c.read(); });
      EXPECT_FALSE(read);
      ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0] + "\n" + lines.back());
      EXPECT_EQ(lines[0].rfind("[SharedLibrary::", 0), 0u) << lines[0];
      EXPECT_NE(lines[0].find("/QelGraphics/libdravolith-exr.so"), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find(without.reason), std::string::npos) << lines[0];
      // The reader adds no report of its own: the file fails once, as bad input does.
      EXPECT_TRUE(log.lines().empty()) << log.lines().front().text;
      // Still known by its first bytes, so the viewer says that no layer could be read.
      EXPECT_TRUE(IsOpenEXRFile(path));
    }
    EXPECT_TRUE(c.read());
  }
}

}  // namespace
}  // namespace qel
