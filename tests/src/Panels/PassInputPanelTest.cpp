// A pass's input page on a canvas of its own: one cell per declared parameter bound to its uniform, and the
// slot commands (select, a texture file, the keyboard map, reset) seen in the pass's picture.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../Canvas/DrawPathFixtures.h"
#include "Composition/PassSource.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/PassInputPanel.h"
#include "Qel/Controls/Button.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ColorCell.h"
#include "Qel/Lists/CurveCell.h"
#include "Qel/Lists/SliderCells.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "support/PrivateXServer.h"
#include "support/ScratchDir.h"

namespace dravolith::test {
namespace {

// Drives the input page of a shader pass and checks the cells it builds and the pixels its pass
// then draws. The tests compile a small source into a paused item, take the page for its current
// pass from PassInputPanel::Of, and work on both inside On callbacks. Changes made through a cell
// or a slot command are then read back from the screen: Show puts the item on the canvas and
// PicturePixel samples one point of it. Shown items must leave the canvas before the window goes,
// which the fixture's TearDown sees to.
DRAV_USE_PRIVATE_X_SERVER();

// `linked` is the link state the source is expected to reach, so a deliberately broken source
// passes with false. A null pass fails either way, because callers go on to use the item's current
// pass. The expectation does not stop the helper: the item is returned even after a failure.
std::shared_ptr<ProceduralImageItem> PageTestItem(ImageController* controller, const std::string& source,
                                                  bool linked = true) {
  auto item = std::make_shared<ProceduralImageItem>(controller, nullptr, false);
  // PicturePixel samples 10 pixels in from the picture's corner, so the side has to stay larger
  // than that.
  item->buffer_width_ = 32;
  item->buffer_height_ = 32;
  item->playing_ = false;
  const std::shared_ptr<ShaderPass> pass = item->CompileShaderPass(ParseWrappedPassSource("pass", "", source));
  EXPECT_TRUE(pass && pass->linked_ == linked) << source;
  return item;
}

// An uncompressed 32-bit TGA of one colour, rows from the top.
std::vector<uint8_t> FlatTga(int32_t side, uint8_t r, uint8_t g, uint8_t b) {
  // The side is stored in the low byte of the two-byte width and height with the high byte left 0,
  // so it must not exceed 255.
  std::vector<uint8_t> bytes = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(side), 0,
                                static_cast<uint8_t>(side), 0, 32, 0x28};
  // TGA stores blue first: the colour 0x40, 0xc0, 0x80 is written as 80 c0 40 ff. A side of 4 adds
  // 64 bytes to the 18 of the header.
  for (int32_t i = 0; i < side * side; ++i) bytes.insert(bytes.end(), {b, g, r, 255});
  return bytes;
}

class PassInputPage : public CanvasWindow {
 protected:
  void TearDown() override {
    // The canvas lets go of the item while the harness still runs, hence before the base class
    // tears down. Without a harness there is no canvas to reach, so the step is skipped.
    if (harness_) On([&] { canvas_->SetImageItem(nullptr, false); });
    CanvasWindow::TearDown();
  }
  // Returns the colour as 0xRRGGBB. The animation timer is stopped first so that the picture stays
  // put between asking for its corner and grabbing the window.
  uint32_t PicturePixel() {
    On([&] { canvas_->GetImpl()->StopAnimationTimer(); });
    std::array<int32_t, 2> corner{};
    On([&] { corner = canvas_->ComputePictureCorner(); });
    return Grab().At(corner[0] + 10, corner[1] + 10);
  }
};

TEST_F(PassInputPage, ALinkedPassGetsACellPerParameterInDeclarationOrderAnUnlinkedOneNone) {
  Open("pass page cells", 200, 150);
  using Check = std::function<bool(qel::ListEntry*)>;
  // Pairs a declaration with the check of its cell. The position in this list is also the expected
  // position of the cell, so a new kind of parameter needs just one more row. The checks use
  // dynamic_cast, so a cell of the wrong type fails the expectation instead of being read as
  // something it is not.
  const std::vector<std::pair<std::string, Check>> declared = {
      {"bool b (1);", [](qel::ListEntry* c) {
         auto* box = dynamic_cast<qel::CellCheckBox*>(c);
         return box && box->IsActive();
       }},
      {"float s (0.25) : [0, 2];", [](qel::ListEntry* c) {
         auto* slider = dynamic_cast<qel::CellFloatSlider*>(c);
         return slider && slider->GetValue() == 0.25f;
       }},
      {"float f (1.5);", [](qel::ListEntry* c) { return dynamic_cast<qel::CellSpinBoxDouble*>(c) != nullptr; }},
      {"int n (3) : [0, 9];", [](qel::ListEntry* c) {
         auto* slider = dynamic_cast<qel::CellIntegerSlider*>(c);
         return slider && slider->GetValue() == 3;
       }},
      {"int m (4);", [](qel::ListEntry* c) { return dynamic_cast<qel::CellSpinBox*>(c) != nullptr; }},
      {"rgb c (1, 0.5, 0);", [](qel::ListEntry* c) {
         auto* colour = dynamic_cast<qel::CellRGB*>(c);
         return colour && colour->GetColor().alpha == 1.0f && colour->GetColor().green == 0.5f;
       }},
      {"rgba d (0, 0, 1, 0.5);", [](qel::ListEntry* c) {
         auto* colour = dynamic_cast<qel::CellRGB*>(c);
         return colour && colour->GetColor().alpha == 0.5f;
       }},
      {"splinecurve k;", [](qel::ListEntry* c) { return dynamic_cast<qel::CellCurvePreview*>(c) != nullptr; }},
  };
  std::string block = "imgprocstart\n";
  for (const auto& [line, check] : declared) block += line + "\n";
  block += "imgprocend\n";
  On([&] {
    // The body reads `s` alone, yet a cell is expected for all the declarations: a parameter the
    // shader leaves unused still gets one.
    auto item = PageTestItem(&controller_, block + "void mainImage(out vec4 o, in vec2 p) { o = vec4(s, 0, 0, 1); }");
    const auto page = PassInputPanel::Of(item->GetCurrentShaderPass().get());
    ASSERT_TRUE(page);
    EXPECT_EQ(PassInputPanel::Of(item->GetCurrentShaderPass().get()), page) << "made once";
    const std::vector<qel::ListEntry*>& cells = page->GetParameterCells();
    // The loop below indexes both lists with the same i, so the sizes must agree first. A failed
    // ASSERT here leaves the lambda, not the whole test.
    ASSERT_EQ(cells.size(), declared.size());
    for (size_t i = 0; i < cells.size(); ++i) EXPECT_TRUE(declared[i].second(cells[i])) << declared[i].first;
    // Nothing has been selected yet, and the buttons act on a selected slot.
    for (int32_t b = 0; b < 3; ++b) EXPECT_FALSE(page->GetButton(b)->IsEnabled());

    // `nothing` is undeclared, so the shader cannot compile. The same declarations now give no
    // cells, while the slots are still there.
    auto broken = PageTestItem(&controller_, block + "void mainImage(out vec4 o, in vec2 p) { o = nothing; }", false);
    const auto empty = PassInputPanel::Of(broken->GetCurrentShaderPass().get());
    EXPECT_TRUE(empty->GetParameterCells().empty());
    for (int32_t s = 0; s < PassInputPanel::kSlots; ++s) EXPECT_NE(empty->GetSlotView(s), nullptr);
    EXPECT_EQ(PassInputPanel::Of(nullptr), nullptr);
  });
}

TEST_F(PassInputPage, AFloatCellMovesTheColourOnScreen) {
  Open("pass page slider", 200, 150);
  std::shared_ptr<ProceduralImageItem> item;
  std::shared_ptr<PassInputPanel> page;
  On([&] {
    item = PageTestItem(&controller_, "imgprocstart\nfloat level (0.2) : [0, 1];\nimgprocend\n"
                                      "void mainImage(out vec4 o, in vec2 p) { o = vec4(level, 0, 0, 1); }");
    page = PassInputPanel::Of(item->GetCurrentShaderPass().get());
  });
  Show(item);
  EXPECT_NEAR(static_cast<int>((PicturePixel() >> 16) & 0xff), 51, 3);
  // Emitting the signal stands in for moving the slider. The static_cast relies on a float with a
  // range getting a CellFloatSlider, which the test above checks.
  On([&] { static_cast<qel::CellFloatSlider*>(page->GetParameterCells()[0])->value_changed.emit(0.8); });
  Show(item);
  // The red channel follows the uniform: 0.2 * 255 = 51 before the change, 0.8 * 255 = 204 after
  // it.
  EXPECT_NEAR(static_cast<int>((PicturePixel() >> 16) & 0xff), 204, 3);
}

TEST_F(PassInputPage, SlotCommandsBindAFileOrTheKeyboardAndResetRestoresTheDeclaredIcon) {
  Open("pass page slots", 200, 150);
  qel::test::ScratchDir scratch;
  const std::string file = scratch.WriteFile("flat.tga", FlatTga(4, 0x40, 0xc0, 0x80));
  std::shared_ptr<ProceduralImageItem> item;
  std::shared_ptr<PassInputPanel> page;
  int32_t modified = 0;
  On([&] {
    // Unit i samples slot i: the names sort as they are declared.
    item = PageTestItem(&controller_, "imgprocstart\nsampler2D a0;\nsampler2D a1;\nimgprocend\n"
                                      "void mainImage(out vec4 o, in vec2 p) {\n"
                                      "  o = vec4(texelFetch(a1, ivec2(0), 0).rgb + vec3(texelFetch(a0, ivec2(65, 0), 0).r, 0, 0), 1);\n"
                                      "}");
    page = PassInputPanel::Of(item->GetCurrentShaderPass().get());
    page->modified.connect([&] { ++modified; });
    EXPECT_FALSE(page->SetSelectedInputTexture(file)) << "no slot selected";
    // Selecting slot 1 straight after slot 0 shows that the selection moves: the frame of slot 0
    // returns to normal.
    page->SelectInput(0);
    page->SelectInput(1);
    EXPECT_EQ(page->GetFrameColour(0), PassInputPanel::kFrameNormal);
    EXPECT_EQ(page->GetFrameColour(1), PassInputPanel::kFrameSelected);
    EXPECT_TRUE(page->GetButton(0)->IsEnabled());
    // A file that cannot be loaded returns false and does not signal `modified`.
    EXPECT_FALSE(page->SetSelectedInputTexture(scratch.Path("missing.tga")));
    EXPECT_EQ(modified, 0);
    EXPECT_TRUE(page->SetSelectedInputTexture(file));
    EXPECT_EQ(item->GetCurrentShaderPass()->inputs_[1].file_name_, file);
  });
  Show(item);
  EXPECT_TRUE(ChannelsNear(PicturePixel(), 0x40c080u, 2)) << std::hex << PicturePixel();

  // The keyboard map on slot 0, key 65 held: its row 0, entry 65, reads 255.
  On([&] {
    page->SelectInput(0);
    page->UseKeyboardForSelectedInput();
    EXPECT_TRUE(item->GetCurrentShaderPass()->keymap_inputs_[0]);
    // The shader fetches a0 at x = 65, the entry of this key. Its 255 is added to the red 0x40 of
    // the file and clamps at 0xff, while green and blue stay, giving 0xffc080.
    canvas_->GetImpl()->OnKeyDown(0, 65, 0, "A", 1);
  });
  Show(item);
  EXPECT_TRUE(ChannelsNear(PicturePixel(), 0xffc080u, 2)) << std::hex << PicturePixel();
  // Slot 0 keeps the keyboard map to the end, so the key must be up again for the last picture to
  // be black.
  On([&] { canvas_->GetImpl()->OnKeyUp(65, 65, 0); });

  // Delete on slot 1: empty again with its declared 2D icon back; once more changes nothing.
  On([&] {
    page->SelectInput(1);
    page->GetSlotView(1)->key_down.emit(0, PassInputPanel::kDeleteKey, 0, "", 1);
    const ShaderPass& pass = *item->GetCurrentShaderPass();
    EXPECT_FALSE(pass.inputs_[1].texture_);
    EXPECT_TRUE(pass.inputs_[1].file_name_.empty());
    EXPECT_NE(page->GetSlotView(1)->GetExtraLayer(0), nullptr);
    // The count is 2 after binding the file, mapping the keyboard and deleting, so not all three
    // steps signal.
    EXPECT_EQ(modified, 2);
    EXPECT_FALSE(page->ResetInput(1));
    EXPECT_EQ(modified, 2);
    page->ClearInputSelection();
    EXPECT_FALSE(page->GetButton(2)->IsEnabled());
  });
  Show(item);
  EXPECT_TRUE(ChannelsNear(PicturePixel(), 0x000000u, 2)) << std::hex << PicturePixel();
}

}  // namespace
}  // namespace dravolith::test
