// The toolkit's family names reach DejaVu faces whatever the desktop's defaults are.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <cstring>
#include <string>

#include "QelPlatform/Text/TextFonts.h"
#include "QelPlatform/Text/TextLayout.h"
#include "support/TextPixels.h"

namespace qel::platform {
namespace {

TEST(TextFonts, ToolkitFamiliesResolveToDejaVu) {
  EXPECT_EQ(ResolveFontFamily("Segoe UI"), "DejaVu Sans");
  EXPECT_EQ(ResolveFontFamily("Consolas"), "DejaVu Sans Mono");

  // Layouts draw with the same faces: a monospaced family gives every letter the same advance.
  auto mono = CreateTextLayout(u"iiii", test::MakeTextFormat(16, 22, 17, u"Consolas"), 300, 30);
  auto wide = CreateTextLayout(u"WWWW", test::MakeTextFormat(16, 22, 17, u"Consolas"), 300, 30);
  EXPECT_FLOAT_EQ(mono->GetMetrics().width, wide->GetMetrics().width);
  auto sans = CreateTextLayout(u"iiii", test::MakeTextFormat(16, 22, 17), 300, 30);
  EXPECT_LT(sans->GetMetrics().width, mono->GetMetrics().width);
}

// A family that reaches its face only through an alias or a default goes to Pango under the face's own name,
// so the description Pango makes of that face when it measures it is the pattern already loaded. The text
// looks the same either way; a family the face carries itself, also a second name, stays as asked.
TEST(TextFonts, FamiliesReachPangoUnderTheirFacesOwnNames) {
  struct Case {
    const char16_t* asked;
    const char* handed;
  };
  const Case cases[] = {{u"Segoe UI", "DejaVu Sans"},
                        {u"Consolas", "DejaVu Sans Mono"},
                        {u"No Such Family Anywhere", "DejaVu Sans"},
                        {u"DejaVu Serif", "DejaVu Serif"},
                        {u"DejaVu Sans Condensed", "DejaVu Sans Condensed"},
                        {u"Consolas, DejaVu Serif", "Consolas, DejaVu Serif"}};
  auto pixels_of = [](const std::u16string& family) {
    auto layout = CreateTextLayout(u"Hamburgefonstiv 0123", test::MakeTextFormat(16, 22, 17, family), 400, 30);
    auto bitmap = test::DrawToBitmap(*layout, 400, 30);
    return std::string(reinterpret_cast<const char*>(bitmap->GetPixels()), bitmap->GetStride() * 30);
  };
  for (const Case& c : cases) {
    const std::u16string asked = c.asked;
    const std::string asked_utf8(asked.begin(), asked.end());
    SCOPED_TRACE(asked_utf8);
    EXPECT_EQ(FontFamilyForPango(asked_utf8), c.handed);
    const std::string handed = c.handed;
    EXPECT_EQ(pixels_of(asked), pixels_of(std::u16string(handed.begin(), handed.end())));
  }
  // The second name keeps its narrower face.
  auto condensed = CreateTextLayout(u"Hamburgefonstiv", test::MakeTextFormat(16, 22, 17, u"DejaVu Sans Condensed"),
                                    400, 30);
  auto regular = CreateTextLayout(u"Hamburgefonstiv", test::MakeTextFormat(16, 22, 17, u"DejaVu Sans"), 400, 30);
  EXPECT_LT(condensed->GetMetrics().width, regular->GetMetrics().width - 5);
}

// Under a fontconfig setup whose sans-serif and monospace faces are DejaVu Serif. Fonts are set up once
// per process, so this runs in a fresh one that sets the setup before anything asks for a font.
TEST(TextFontsDeathTest, ToolkitFamiliesKeepTheirFacesWhereTheDefaultsDiffer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto resolve_under_other_defaults = [] {
    const std::string path = "/tmp/drav-fonts-" + std::to_string(getpid()) + ".conf";
    std::ofstream(path) << R"(<?xml version="1.0"?>
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <alias binding="same"><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
  <alias binding="same"><family>monospace</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>
)";
    setenv("FONTCONFIG_FILE", path.c_str(), 1);
    const std::string sans = ResolveFontFamily("sans-serif");
    const std::string segoe = ResolveFontFamily("Segoe UI");
    const std::string consolas = ResolveFontFamily("Consolas");
    unlink(path.c_str());
    std::fprintf(stderr, "sans-serif=%s Segoe UI=%s Consolas=%s\n", sans.c_str(), segoe.c_str(), consolas.c_str());
    std::exit(sans == "DejaVu Serif" && segoe == "DejaVu Sans" && consolas == "DejaVu Sans Mono" ? 0 : 1);
  };
  EXPECT_EXIT(resolve_under_other_defaults(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qel::platform
