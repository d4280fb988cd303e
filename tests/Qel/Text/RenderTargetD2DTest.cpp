// The text render target over a text bitmap, headless: clearing, lazy resizing, effect fills, layouts drawn in
// their effects' colours, pixel copies, and the end of the process when no bitmap can be made.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "Qel/Text/DrawingEffect.h"
#include "Qel/Text/RenderTargetD2D.h"
#include "QelPlatform/MessageBox.h"
#include "QelPlatform/Text/TextLayout.h"
#include "support/TextPixels.h"

namespace qel {
namespace {

// Owns one reference of each.
struct Target {
  RenderTargetD2D* target = nullptr;
  Target() { EXPECT_TRUE(CreateRenderTargetD2D(&target)); }
  ~Target() { target->Release(); }
  RenderTargetD2D* operator->() const { return target; }
};

// A new effect counts no references, so the constructor's AddRef makes the first one and the
// destructor's Release gives it back. A layout that still carries the effect holds references of
// its own.
struct Effect {
  DrawingEffect* effect;
  explicit Effect(uint32_t argb) : effect(new DrawingEffect(Color(argb))) { effect->AddRef(); }
  ~Effect() { effect->Release(); }
};

// Copies the whole target into tightly packed rows: a null rectangle means all of it, and the
// stride is width * 4. Pixel (x, y) therefore starts at byte (y * width + x) * 4, the index the
// tests compute by hand.
std::vector<uint8_t> TargetPixels(RenderTargetD2D& target) {
  std::vector<uint8_t> pixels(size_t{target.GetWidth()} * target.GetHeight() * 4);
  EXPECT_TRUE(target.CopyPixels(nullptr, target.GetWidth() * 4, static_cast<uint32_t>(pixels.size()), pixels.data()));
  return pixels;
}

std::unique_ptr<platform::TextLayout> LayoutOf(const std::u16string& text, float width = 120, float height = 30) {
  return platform::CreateTextLayout(text, test::MakeTextFormat(16, 22, 17.02389f), width, height);
}

TEST(RenderTargetD2D, TransparentClearLeavesOnlyPremultipliedInk) {
  Target target;
  target->Resize(120, 30);
  Effect orange(0xC0FF8000u);
  auto layout = LayoutOf(u"Wave");
  // The range is a start and a length, so {0, 4} covers all of "Wave". A letter left out would
  // have no effect and draw nothing.
  layout->SetDrawingEffect(orange.effect, {0, 4});
  target->BeginDraw();
  target->Clear(Color(0.2f, 0.4f, 0.6f, 1.0f));
  // The second clear has to replace the pixels, not blend over them: blending a fully transparent
  // colour would leave the opaque one, and the check outside the text box would fail.
  target->Clear(Color(0u));
  target->DrawTextLayout(layout.get(), 10, 0);
  EXPECT_TRUE(target->EndDraw());
  const std::vector<uint8_t> pixels = TargetPixels(*target.target);
  // Measured from the same origin (10, 0) as the draw, so the box is in target coordinates and
  // compares directly with x.
  const std::vector<platform::HitTestMetrics> box = layout->HitTestTextRange(0, 4, 10, 0);
  int solid = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 120; ++x) {
      const uint8_t* p = &pixels[(y * 120 + x) * 4];  // B, G, R, A
      // Two pixels of slack on each side let antialiased edges reach slightly past the measured
      // box.
      const bool in_box = x >= box[0].left - 2 && x <= box[0].left + box[0].width + 2;
      if (!in_box) {
        ASSERT_EQ(p[0] | p[1] | p[2] | p[3], 0) << x << "," << y;
        continue;
      }
      // In premultiplied pixels no colour channel can exceed alpha, at partly covered edges too.
      EXPECT_LE(p[0], p[3]);
      EXPECT_LE(p[1], p[3]);
      EXPECT_LE(p[2], p[3]);
      if (p[3] == 0xC0) {  // fully covered: the effect's colour premultiplied by its alpha
        ++solid;
        EXPECT_EQ(p[0], 0);
        // 128 * 192 / 255 gives 96 in integers, and one step either way allows for rounding. Red
        // is 255 * 192 / 255 = 192 exactly, so it is compared without tolerance.
        EXPECT_NEAR(p[1], 0x80 * 0xC0 / 255, 1);
        EXPECT_EQ(p[2], 0xC0);
      }
    }
  }
  EXPECT_GT(solid, 10);
}

TEST(RenderTargetD2D, ResizeTakesEffectAtTheNextBeginDraw) {
  Effect white(0xFFFFFFFFu);
  struct Case {
    uint32_t width, height, want_width, want_height;
    bool keeps_pixels;
  };
  // A side of zero becomes 1, so 0x7 gives 1x7. Only 40x20, the size the target already has, keeps
  // its bitmap; one more column is enough to drop it.
  for (const Case& c : {Case{0, 0, 1, 1, false}, Case{0, 7, 1, 7, false}, Case{40, 20, 40, 20, true},
                        Case{41, 20, 41, 20, false}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    Target target;
    target->Resize(40, 20);
    target->BeginDraw();
    // Marks the top left pixel, so that its alpha later tells a kept bitmap (0xFF) from a fresh,
    // empty one (0).
    target->FillRectangle({0, 0, 1, 1}, white.effect);
    target->EndDraw();
    target->Resize(c.width, c.height);
    // The new size is reported at once, even while the bitmap for it does not exist yet.
    EXPECT_EQ(target->GetWidth(), c.want_width);
    EXPECT_EQ(target->GetHeight(), c.want_height);
    EXPECT_EQ(target->GetBitmap() != nullptr, c.keeps_pixels);  // a pending target draws nothing
    target->BeginDraw();
    ASSERT_NE(target->GetBitmap(), nullptr);
    EXPECT_EQ(target->GetBitmap()->GetWidth(), c.want_width);
    EXPECT_EQ(target->GetBitmap()->GetHeight(), c.want_height);
    EXPECT_EQ(TargetPixels(*target.target)[3], c.keeps_pixels ? 0xFF : 0);
    target->Resize(c.width, c.height);
    EXPECT_NE(target->GetBitmap(), nullptr) << "the same size again keeps the bitmap";
  }
}

TEST(RenderTargetD2D, FillsNeedAnEffectAndAreAliasedWhenAskedTo) {
  Target target;
  target->Resize(16, 16);
  target->BeginDraw();
  target->FillRectangle({0, 0, 16, 16}, nullptr);
  for (uint8_t byte : TargetPixels(*target.target)) ASSERT_EQ(byte, 0);

  Effect green(0xFF00FF00u);
  for (bool antialiased : {false, true}) {
    target->Clear(Color(0u));
    target->SetAntialiasing(antialiased);
    // The edges lie at 2.5 and 6.5 on both axes. Antialiased, only pixels 3, 4 and 5 are fully
    // covered, 3 * 3 = 9, with partial ones around them. Aliased, each pixel is full or empty and
    // four are taken per side, 4 * 4 = 16.
    target->FillRectangle({2.5f, 2.5f, 6.5f, 6.5f}, green.effect);
    int partial = 0, full = 0;
    const std::vector<uint8_t> pixels = TargetPixels(*target.target);
    for (size_t i = 3; i < pixels.size(); i += 4) {
      partial += pixels[i] != 0 && pixels[i] != 0xFF;
      full += pixels[i] == 0xFF;
    }
    EXPECT_EQ(partial > 0, antialiased);
    EXPECT_EQ(full, antialiased ? 9 : 16);
  }
}

TEST(RenderTargetD2D, TransformMovesWhatIsDrawn) {
  Target target;
  target->Resize(40, 40);
  Effect white(0xFFFFFFFFu);
  target->BeginDraw();
  target->SetAntialiasing(false);
  // No scaling or rotation, only a shift by (20, 10): the square filled at the origin must land on
  // pixel (20, 10), and pixel (0, 0) must stay empty.
  target->SetTransform({1, 0, 0, 1, 20, 10});
  platform::TextMatrix read;
  target->GetTransform(&read);
  EXPECT_EQ(read.dx, 20);
  EXPECT_EQ(target->GetCurrentTransform(nullptr).dy, 10);
  target->FillRectangle({0, 0, 2, 2}, white.effect);
  const std::vector<uint8_t> pixels = TargetPixels(*target.target);
  EXPECT_EQ(pixels[(10 * 40 + 20) * 4 + 3], 0xFF);
  EXPECT_EQ(pixels[3], 0);
  // BeginDraw starts from the identity.
  target->BeginDraw();
  target->GetTransform(&read);
  EXPECT_EQ(read.dx, 0);
}

TEST(RenderTargetD2D, RangesWithoutAnEffectDrawOnlyWithTheContextsDefault) {
  Target target;
  target->Resize(120, 30);
  auto layout = LayoutOf(u"Wave");
  target->BeginDraw();
  target->DrawTextLayout(layout.get(), 0, 0);
  target->DrawTextLayout(nullptr, 0, 0);
  for (uint8_t byte : TargetPixels(*target.target)) ASSERT_EQ(byte, 0);
  // The context's second member is the effect for ranges that carry none. With null there, nothing
  // can be drawn and Draw reports false.
  DrawingContext bare{target.target, nullptr};
  EXPECT_FALSE(layout->Draw(&bare, *target.target, 0, 0));

  Effect blue(0xFF0000FFu);
  DrawingContext with_default{target.target, blue.effect};
  EXPECT_TRUE(layout->Draw(&with_default, *target.target, 0, 0));
  const std::vector<uint8_t> pixels = TargetPixels(*target.target);
  int blue_ink = 0;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    if (pixels[i + 3] == 0) continue;
    // Opaque blue premultiplied by coverage gives blue equal to alpha at every inked pixel, soft
    // edges included.
    EXPECT_EQ(pixels[i], pixels[i + 3]);
    EXPECT_EQ(pixels[i + 1] | pixels[i + 2], 0);
    ++blue_ink;
  }
  EXPECT_GT(blue_ink, 20);
}

TEST(RenderTargetD2D, LayoutsHoldTheirEffectsWhileTheyUseThem) {
  auto* effect = new DrawingEffect(Color(0xFF102030u));
  EXPECT_EQ(effect->AddRef(), 1u);
  EXPECT_EQ(effect->GetColor(), 0xFF102030u);
  auto layout = LayoutOf(u"abcdef");
  layout->SetDrawingEffect(effect, {0, 2});
  layout->SetDrawingEffect(effect, {4, 2});
  // The test's own reference, one for each of the two ranges, and the one this call adds make 4.
  EXPECT_EQ(effect->AddRef(), 4u);  // one per range that carries it
  effect->Release();
  // Clearing all six characters must release both ranges' references. If one stayed, the last
  // Release would return 1 instead of 0.
  layout->SetDrawingEffect(nullptr, {0, 6});
  EXPECT_EQ(layout->GetDrawingEffect(1), nullptr);
  EXPECT_EQ(effect->Release(), 0u);  // deleted; the sanitizer sees any later use
}

TEST(RenderTargetD2D, CopiesPixelsIntoTheCallersRows) {
  Target target;
  target->Resize(4, 3);
  Effect red(0xFFFF0000u);
  target->BeginDraw();
  target->SetAntialiasing(false);
  target->FillRectangle({1, 1, 2, 2}, red.effect);
  // Three rows of 20 bytes for pixels that need 16, so bytes 16 to 19 of each row are padding that
  // must keep 0xAB.
  std::vector<uint8_t> buffer(3 * 20, 0xAB);
  ASSERT_TRUE(target->CopyPixels(nullptr, 20, static_cast<uint32_t>(buffer.size()), buffer.data()));
  EXPECT_EQ(buffer[20 + 4 + 2], 0xFF);  // row 1, pixel 1, red
  EXPECT_EQ(buffer[20 + 4 + 3], 0xFF);
  EXPECT_EQ(buffer[16], 0xAB);  // past the row: untouched
  // Here the rectangle is x, y, width and height: 2x2 pixels from (1, 1), which at a stride of 8
  // fill exactly 16 bytes. The red pixel comes first, so its red byte is at 2.
  const int32_t rect[4] = {1, 1, 2, 2};
  ASSERT_TRUE(target->CopyPixels(rect, 8, 16, buffer.data()));
  EXPECT_EQ(buffer[2], 0xFF);
  EXPECT_FALSE(target->CopyPixels(nullptr, 15, 1000, buffer.data()));  // shorter than a row
  // Three rows of 16 bytes need 48, one more than offered.
  EXPECT_FALSE(target->CopyPixels(nullptr, 16, 47, buffer.data()));    // buffer too small
  // Starts at column 3 and is two wide, so it ends at 5, past the width of 4.
  const int32_t outside[4] = {3, 0, 2, 1};
  EXPECT_FALSE(target->CopyPixels(outside, 16, 1000, buffer.data()));
}

TEST(RenderTargetD2DDeathTest, NoBitmapShowsTheBoxAndEndsTheProcessWithAnError) {
  // This style runs the test binary again for each death check instead of only forking, which
  // matters when the process may have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto fail = [](bool at_creation) {
    // The handler stands in for the box and prints to stderr, because that is the stream
    // EXPECT_EXIT matches. It is installed in the child process only, so other tests keep theirs.
    platform::SetMessageBoxHandlerForTesting([](const std::string& text, const std::string& caption, uint32_t style) {
      std::fprintf(stderr, "box %s|%s|%u\n", caption.c_str(), text.c_str(), style);
      return platform::IDOK;
    });
    RenderTargetD2D* target = nullptr;
    // A target meant to fail later has to be created before failures are switched on.
    if (!at_creation) CreateRenderTargetD2D(&target);
    platform::SetTextBitmapFailureForTesting(true);
    if (at_creation) {
      CreateRenderTargetD2D(&target);
    } else {
      // Resize alone makes no bitmap; the failure comes from BeginDraw, which does.
      target->Resize(30, 30);
      target->BeginDraw();
    }
    std::exit(0);  // not reached
  };
  // The bars are escaped because the text is a regular expression, where a bare one would separate
  // alternatives.
  const std::string box = "box Error\\|The program will exit: Text render target has failed.\\|16";
  EXPECT_EXIT(fail(true), testing::ExitedWithCode(1), box);
  EXPECT_EXIT(fail(false), testing::ExitedWithCode(1), box);
}

}  // namespace
}  // namespace qel
