// The toolkit's family names reach DejaVu faces even where the desktop's default sans-serif face is another:
// this program runs under a fontconfig setup whose sans-serif is DejaVu Serif.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "QelPlatform/Text/TextFonts.h"
#include "QelPlatform/Text/TextLayout.h"
#include "support/TextPixels.h"

namespace qel::platform {
namespace {

// Set before anything in the process asks fontconfig; the file goes when the program ends.
struct FontSetup {
  std::string path = "/tmp/drav-fonts-" + std::to_string(getpid()) + ".conf";
  FontSetup() {
    std::ofstream(path) << R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
)";
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
  }
  ~FontSetup() { unlink(path.c_str()); }
} font_setup;

TEST(TextFonts, ToolkitFamiliesResolveToDejaVuWhateverTheDefaults) {
  ASSERT_EQ(ResolveFontFamily("sans-serif"), "DejaVu Serif");  // the setup is in force
  EXPECT_EQ(ResolveFontFamily("Segoe UI"), "DejaVu Sans");
  EXPECT_EQ(ResolveFontFamily("Consolas"), "DejaVu Sans Mono");
  EXPECT_EQ(ResolveFontFamily("DejaVu Serif"), "DejaVu Serif");

  // Layouts draw with the same faces: a monospaced family gives every letter the same advance.
  auto mono = CreateTextLayout(u"iiii", test::MakeTextFormat(16, 22, 17, u"Consolas"), 300, 30);
  auto wide = CreateTextLayout(u"WWWW", test::MakeTextFormat(16, 22, 17, u"Consolas"), 300, 30);
  EXPECT_FLOAT_EQ(mono->GetMetrics().width, wide->GetMetrics().width);
  auto sans = CreateTextLayout(u"iiii", test::MakeTextFormat(16, 22, 17), 300, 30);
  EXPECT_LT(sans->GetMetrics().width, mono->GetMetrics().width);
}

}  // namespace
}  // namespace qel::platform
