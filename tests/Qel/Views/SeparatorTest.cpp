// Separators drawn into a render target and read back: the line runs 3 pixels in from each end at the
// middle across, its ends fade from the middle alpha to the end alpha over the fade length, and an inset
// length of at most twice the fade draws one line in the middle alpha.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Views/Separators.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

class SeparatorTest : public test::WindowThreadFixture {};

// The alpha expected at pixel i along a separator of `length` with the fade from end alpha 0 to middle
// alpha m over `fade` pixels, as the interpolated line shades pixel centres.
float ExpectedSeparatorAlpha(int32_t i, int32_t length, int32_t fade, float m) {
  const int32_t start = 3, end = std::max(3, length - 3);
  if (i < start || i >= end) return 0.0f;
  if (end - start - 2 * fade <= 0) return m;
  const float centre = static_cast<float>(i) + 0.5f;
  if (i < start + fade) return m * (centre - start) / fade;
  if (i >= end - fade) return m * (end - centre) / fade;
  return m;
}

TEST_F(SeparatorTest, LinesFadeAtTheEndsAndLieAtTheMiddleAcross) {
  struct Case {
    const char* name;
    int32_t length;
    int32_t fade;
    float middle_alpha;
  };
  const Case cases[] = {
      {"100 with fade 10", 100, 10, 1.0f},
      {"inset exactly twice the fade: one line", 26, 10, 0.5f},
      {"inset shorter than the fades: one line", 20, 10, 0.5f},
      {"4 long: zero-length line", 4, 10, 1.0f},
  };
  constexpr int32_t kSide = 112;
  test::DrawTarget target(engine(), kSide, kSide);
  ASSERT_TRUE(target.ok());
  // The colour's own alpha (0x80) is replaced by the separator's alphas.
  const Color green(0x8000ff00u);
  for (bool vertical : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(vertical ? "vertical " : "horizontal ") + c.name);
      target.Clear();
      ObjectRef<AbstractSeparator> separator;
      if (vertical) {
        separator = test::Make<AbstractSeparator>(new VSeparator(green, 0.0f, c.middle_alpha, c.fade));
        separator->SetGeometry(0, 0, 50, c.length);
        EXPECT_EQ(separator->GetWidth(), 3);
      } else {
        separator = test::Make<AbstractSeparator>(new HSeparator(green, 0.0f, c.middle_alpha, c.fade));
        separator->SetGeometry(0, 0, c.length, 50);
        EXPECT_EQ(separator->GetHeight(), 3);
      }
      separator->Draw(engine(), true);
      const std::vector<test::Rgba> pixels = target.Pixels();
      auto at = [&](int32_t along, int32_t across) {
        return vertical ? pixels[along * kSide + across] : pixels[across * kSide + along];
      };
      for (int32_t i = 0; i < kSide; ++i) {
        // The line lies on the middle (1 of 0..2); nothing is drawn beside it.
        float alpha = 0.0f;
        for (int32_t across = 0; across < 3; ++across) alpha = std::max(alpha, at(i, across)[3]);
        const float expected = i < c.length ? ExpectedSeparatorAlpha(i, c.length, c.fade, c.middle_alpha) : 0.0f;
        EXPECT_NEAR(alpha, expected, 0.03f) << "at " << i;
        EXPECT_EQ(at(i, 0)[3] > 0.0f && at(i, 2)[3] > 0.0f, false) << "one line only, at " << i;
        EXPECT_EQ(at(i, 3)[3], 0.0f) << "past the middle at " << i;
        if (expected > 0.0f) {
          const float premultiplied = std::max({at(i, 0)[1], at(i, 1)[1], at(i, 2)[1]});
          EXPECT_NEAR(premultiplied, expected, 0.03f) << "green premultiplied by its alpha at " << i;
        }
      }
    }
  }
}

TEST_F(SeparatorTest, DefaultsAndTypeRecords) {
  ObjectRef<HSeparator> h = test::Make(new HSeparator);
  ObjectRef<VSeparator> v = test::Make(new VSeparator);
  for (AbstractSeparator* separator : {static_cast<AbstractSeparator*>(h.Get()), static_cast<AbstractSeparator*>(v.Get())}) {
    EXPECT_EQ(separator->GetColor(), Color(0xff888888u));
    EXPECT_EQ(separator->GetEndAlpha(), 1.0f);
    EXPECT_EQ(separator->GetMiddleAlpha(), 1.0f);
    EXPECT_EQ(separator->GetFadeLength(), 10);
    EXPECT_STREQ(separator->GetTypeInfo().parent->parent->name, "View");
  }
  EXPECT_STREQ(h->GetTypeInfo().name, "HSeparator");
  EXPECT_STREQ(v->GetTypeInfo().name, "VSeparator");
  EXPECT_STREQ(h->GetTypeInfo().parent->name, "AbstractSeparator");
  EXPECT_EQ(h->GetMinimumHeight(), 3);
  EXPECT_EQ(h->GetMaximumHeight(), 3);
  EXPECT_EQ(v->GetMinimumWidth(), 3);
  EXPECT_EQ(v->GetMaximumWidth(), 3);
}

}  // namespace
}  // namespace qel
