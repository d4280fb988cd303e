// The toolkit's family names reach DejaVu faces whatever the desktop's defaults are.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <cstring>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

// Windows made on other threads lay out with the fonts the first one loaded: one font map for the process,
// and texts laid out and drawn on several threads at once, sizes none has loaded yet among them, come out as
// they do on one.
TEST(TextFonts, ThreadsShareOneFontMapAndLayOutAsOneThreadDoes) {
  struct Text {
    std::u16string text;
    float size;
    int32_t weight, style;
    bool underline;
  };
  const std::vector<Text> texts = {{u"File", 12, FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL, false},
                                   {u"Exposure 1.25", 15, FONT_WEIGHT_BOLD, FONT_STYLE_NORMAL, true},
                                   {u"Channels: RGBA", 11, FONT_WEIGHT_NORMAL, FONT_STYLE_ITALIC, false},
                                   {u"A long caption that has to wrap", 16, FONT_WEIGHT_NORMAL, FONT_STYLE_NORMAL, true},
                                   {u"9 × 17 px", 9, FONT_WEIGHT_BOLD, FONT_STYLE_ITALIC, false}};
  // Each text's width, height and pixels, its size grown by `grow`.
  auto lay_out_all = [&texts](float grow) {
    std::vector<std::string> results;
    for (const Text& t : texts) {
      std::optional<TextFormat> format = CreateTextFormat(u"Segoe UI", t.weight, t.style, FONT_STRETCH_NORMAL,
                                                          t.size + grow, u"en-us");
      auto layout = CreateTextLayout(t.text, *format, 120, 80);
      layout->SetUnderline(t.underline, {0, static_cast<uint32_t>(t.text.size())});
      const TextMetrics metrics = layout->GetMetrics();
      auto bitmap = test::DrawToBitmap(*layout, 130, 90);
      results.push_back(std::to_string(metrics.width) + " " + std::to_string(metrics.height) + " " +
                        std::string(reinterpret_cast<const char*>(bitmap->GetPixels()), bitmap->GetStride() * 90));
    }
    return results;
  };
  lay_out_all(0);
  ASSERT_EQ(GetFontMapsMade(), 1u);

  // Every thread takes the same rounds together: the loaded sizes first, then new ones each round.
  constexpr int kThreads = 4, kRounds = 4;
  std::vector<std::vector<std::string>> seen(kThreads * kRounds);
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      ++ready;
      while (ready < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) seen[i * kRounds + round] = lay_out_all(round * 1.5f);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int round = 0; round < kRounds; ++round) {
    const std::vector<std::string> expected = lay_out_all(round * 1.5f);
    for (int i = 0; i < kThreads; ++i) {
      const std::vector<std::string>& got = seen[i * kRounds + round];
      ASSERT_EQ(got.size(), expected.size());
      for (size_t t = 0; t < expected.size(); ++t) {
        EXPECT_TRUE(got[t] == expected[t]) << "thread " << i << " round " << round << " text " << t;
      }
    }
  }
  EXPECT_EQ(GetFontMapsMade(), 1u);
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
