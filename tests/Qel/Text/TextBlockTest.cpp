// Text blocks without a display: the layout box a text is measured into, the maximum width, the defaults,
// null handles, and the CPU texture they render.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Qel/Text/TextBlock.h"
#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

// A block that the test owns; destroyed at the end of the scope.
struct OwnedBlock {
  TextBlock* handle = nullptr;
  // Create hands the new block back through its reference parameter. The other members dereference
  // the handle unchecked, so a test that relies on creation must assert it first.
  OwnedBlock() { TextBlock::Create(handle); }
  ~OwnedBlock() { TextBlock::Destroy(handle); }
  // The block holds its engine under another type; this downcast is unchecked and right only while
  // that engine is a TextEditor. The reference is good for as long as the block lives.
  TextEditor& editor() const { return static_cast<TextEditor&>(*handle->engine); }
};

TEST(TextBlock, MeasuredBoxIsOnePixelWiderThanTheText) {
  const std::string text = "Exposure value";
  OwnedBlock free_block;
  TextBlock::SetText(free_block.handle, text);
  // An unlimited block supplies the reference sizes, so the expectations below hold for whatever
  // font metrics the machine gives.
  const int32_t text_width = free_block.editor().GetTextWidth();
  const int32_t line_height = free_block.handle->height;
  // The case with limit 40 needs a text clearly wider than that; otherwise it would not be cut and
  // 41 would be the wrong expectation.
  ASSERT_GT(text_width, 60);
  ASSERT_GT(line_height, 0);

  // The expected width is the smaller of text and limit, plus one pixel; only a limit above 0
  // counts. A limit of 40 gives 41, while text_width + 50 still gives text_width + 1.
  struct Case {
    const char* name;
    int32_t max_width;
    int32_t width;
  };
  const Case cases[] = {
      {"no limit", -1, text_width + 1},
      {"zero limits nothing", 0, text_width + 1},
      {"negative limits nothing", -7, text_width + 1},
      {"limit below the text", 40, 41},
      {"limit above the text", text_width + 50, text_width + 1},
      {"limit equal to the text", text_width, text_width + 1},
  };
  for (const Case& c : cases) {
    OwnedBlock block;
    // The limit has to be set before the text, because SetText does the measuring.
    TextBlock::SetMaxWidth(block.handle, c.max_width);
    TextBlock::SetText(block.handle, text);
    EXPECT_EQ(block.handle->width, c.width) << c.name;
    // Wrapped lines past the first are cut: the box keeps the height measured in the large box.
    EXPECT_EQ(block.handle->height, line_height) << c.name;
    // The engine's render target must match the box, or the text would be drawn at another size
    // than the block reports.
    EXPECT_EQ(block.editor().GetTargetSize().width, static_cast<uint32_t>(c.width)) << c.name;
    EXPECT_EQ(block.editor().GetTargetSize().height, static_cast<uint32_t>(line_height)) << c.name;
  }

  // The limit applies from the next SetText on.
  OwnedBlock later;
  TextBlock::SetText(later.handle, text);
  TextBlock::SetMaxWidth(later.handle, 40);
  EXPECT_EQ(later.handle->width, text_width + 1);
  TextBlock::SetText(later.handle, text);
  EXPECT_EQ(later.handle->width, 41);

  OwnedBlock empty;
  // Empty text measures 0 wide, and the extra pixel leaves a box of width 1 rather than 0.
  TextBlock::SetText(empty.handle, "");
  EXPECT_EQ(empty.handle->width, 1);
}

TEST(TextBlock, DefaultsAndNullHandles) {
  OwnedBlock block;
  ASSERT_NE(block.handle, nullptr);
  const TextEditor& editor = block.editor();
  EXPECT_TRUE(editor.GetWordWrap());
  EXPECT_EQ(editor.GetFontName(), "Segoe UI");
  EXPECT_FLOAT_EQ(editor.GetFontSize(), 15.999897f);
  EXPECT_EQ(editor.GetCaretColor(), Color(0xFFFF0000u));
  EXPECT_EQ(editor.GetTextColor(), Color(1.0f, 1.0f, 1.0f, 1.0f));
  EXPECT_EQ(editor.GetBackgroundColor(), Color(0u));
  EXPECT_EQ(editor.GetClearColor(), Color(0u));
  EXPECT_EQ(block.handle->max_width, -1);

  // One setter drives two engine colours, background and clear, so both are checked.
  TextBlock::SetBackgroundColor(block.handle, Color(0xFF102030u));
  EXPECT_EQ(editor.GetBackgroundColor(), Color(0xFF102030u));
  EXPECT_EQ(editor.GetClearColor(), Color(0xFF102030u));
  TextBlock::SetFontSize(block.handle, 24);
  EXPECT_FLOAT_EQ(editor.GetFontSize(), 24.0f);
  // A size of 0 is ignored and the earlier 24 stays.
  TextBlock::SetFontSize(block.handle, 0);
  EXPECT_FLOAT_EQ(editor.GetFontSize(), 24.0f);

  TextBlock* none = nullptr;
  // The setters return nothing to check: coming back from a null handle without a crash is the
  // test.
  TextBlock::SetText(none, "x");
  TextBlock::SetMaxWidth(none, 3);
  TextBlock::SetBackgroundColor(none, Color(0u));
  EXPECT_EQ(TextBlock::RenderToDeviceTexture(none), nullptr);
  EXPECT_EQ(TextBlock::CreateTexture(none), nullptr);
  TextBlock::Destroy(none);
  EXPECT_EQ(none, nullptr);
}

TEST(TextBlock, TransparentBackgroundLeavesOnlyTheGlyphs) {
  OwnedBlock block;
  TextBlock::SetBackgroundColor(block.handle, Color(0u));
  TextBlock::SetTextColor(block.handle, Color(0xFFFFFFFFu));
  TextBlock::SetText(block.handle, "Mip 3");
  ObjectRef<Texture2D> texture = TextBlock::CreateTexture(block.handle);
  ASSERT_NE(texture, nullptr);
  const int32_t width = texture->GetWidth(), height = texture->GetHeight();
  ASSERT_EQ(width, block.handle->width);
  ASSERT_EQ(height, block.handle->height);
  // The 0xCD fill exposes bytes that GetData leaves unwritten: their alpha is not 0, so they would
  // count as ink and fail the corner checks.
  std::vector<uint8_t> bgra(static_cast<size_t>(width) * height * 4, 0xCD);
  texture->GetData(bgra.data(), 0, width * 4, 0, static_cast<int64_t>(bgra.size()));

  // Premultiplied: wherever alpha is 0 the colour is 0 too; glyph pixels exist, and the corners are empty.
  int inked = 0, stray = 0;
  for (size_t i = 0; i < bgra.size(); i += 4) {
    if (bgra[i + 3] == 0) {
      // The comparison adds 1 at most per pixel, however many of its colour bytes are set.
      stray += bgra[i] != 0 || bgra[i + 1] != 0 || bgra[i + 2] != 0;
    } else {
      ++inked;
    }
  }
  EXPECT_GT(inked, 20);
  EXPECT_EQ(stray, 0);
  EXPECT_LT(inked, width * height / 2);
  // Byte 3 is the first pixel's alpha and the last byte is the final pixel's, so these are the
  // top-left and bottom-right corners.
  EXPECT_EQ(bgra[3], 0);
  EXPECT_EQ(bgra[bgra.size() - 1], 0);

  // An opaque background fills the whole box.
  TextBlock::SetBackgroundColor(block.handle, Color(0xFF203040u));
  // The text is not set again, so the box keeps its size and the buffer still fits.
  texture = TextBlock::CreateTexture(block.handle);
  ASSERT_NE(texture, nullptr);
  texture->GetData(bgra.data(), 0, width * 4, 0, static_cast<int64_t>(bgra.size()));
  // Starting at 3 in steps of 4 visits alpha bytes only; index 7 reports pixel 1. ASSERT stops at
  // the first mismatch instead of printing one per pixel.
  for (size_t i = 3; i < bgra.size(); i += 4) ASSERT_EQ(bgra[i], 0xFF) << "pixel " << i / 4;
}

}  // namespace
}  // namespace qel
