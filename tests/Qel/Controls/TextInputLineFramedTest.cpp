// Framed text fields drawn into an offscreen target: the frame follows the key focus of the field inside at
// each paint, the box and hint colours of each variant, the alignment by kind and the selection underlay.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Qel/Controls/FieldFixtures.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Text/TextEditor.h"
#include "Qel/Text/Validators.h"
#include "QelGraphics/ImageIO/RawReader.h"

namespace qel {
namespace {

using test::ArgbToRgba;
using test::Near;

class FramedFieldTest : public test::FieldsWindow {
 protected:
  static constexpr int32_t kX = 10, kY = 10, kW = 120, kH = 30;

  TextInputLineFramed* AddFramed(TextInputLineFramed* framed) {
    Add(framed, kX, kY, kW, kH);
    LayOut(framed);
    return framed;
  }
  // One frame's paint of the container: forced, or only what was queued.
  void Paint(test::DrawTarget& target, View* view, bool force) {
    target.Clear();
    view->DrawIfNeeded(engine(), force);
  }
  // The middle of the left edge, where the frame is and the field is not.
  test::Rgba FramePixel(test::DrawTarget& target) { return target.Pixel(kX, kY + kH / 2); }
};

TEST_F(FramedFieldTest, FrameFollowsTheFocusOfTheFieldInside) {
  test::DrawTarget target(engine(), 160, 60);
  ASSERT_TRUE(target.ok());
  TextInputLineFramed* framed = AddFramed(new TextInputLineFramed("abc", 1, "", __FILE__, __LINE__));
  CustomTextInputLine* field = framed->GetTextInput();
  const test::Rgba border = ArgbToRgba(0xFF404040u), orange = ArgbToRgba(0xFFFFA500u);
  const test::Rgba nothing{0, 0, 0, 0};

  Paint(target, framed, true);
  EXPECT_TRUE(Near(FramePixel(target), border));
  EXPECT_TRUE(Near(target.Pixel(kX + kW / 2, kY + 2), ArgbToRgba(0xFF272727u))) << "the box colour inside";

  // Nothing queued and no focus: the frame is not drawn again.
  Paint(target, framed, false);
  EXPECT_TRUE(Near(FramePixel(target), nothing));

  Focus(field);
  EXPECT_TRUE(framed->IsDrawQueued()) << "the field's focus asks the box to paint";
  Paint(target, framed, false);
  EXPECT_TRUE(Near(FramePixel(target), orange));
  // While focused, every paint draws the orange frame, also one where only the field draws.
  framed->ResetDrawQueued();
  field->RequestRedraw();
  Paint(target, framed, false);
  EXPECT_TRUE(Near(FramePixel(target), orange));

  // Another border colour changes only the frame without the focus.
  framed->SetBorderColor(Color(0xFF0000FFu));
  Paint(target, framed, false);
  EXPECT_TRUE(Near(FramePixel(target), orange));

  Focus(nullptr);
  EXPECT_TRUE(framed->IsDrawQueued()) << "the commit on leaving asks the box to paint";
  Paint(target, framed, false);
  EXPECT_TRUE(Near(FramePixel(target), ArgbToRgba(0xFF0000FFu)));
}

TEST_F(FramedFieldTest, OnlyTheFieldTakesTheKeyFocus) {
  TextInputLineFramed* framed = AddFramed(new TextInputLineFramed("", 1, "", __FILE__, __LINE__));
  EXPECT_FALSE(framed->AcceptsKeyFocus(KEY_NAV_NONE));
  EXPECT_FALSE(framed->GetKeyFocusOnMouseDown());
  // A press on the box lands on the field, which takes the focus.
  Mouse(QEL_MOUSE_PRESSED, kX + 20, kY + kH / 2);
  Mouse(QEL_MOUSE_RELEASED, kX + 20, kY + kH / 2);
  EXPECT_EQ(compositor_->GetKeyFocusArea(), framed->GetTextInput());
  EXPECT_TRUE(framed->HasFocusInside());
  EXPECT_TRUE(framed->GetTextInput()->IsEditing());
}

TEST_F(FramedFieldTest, ColoursOfTheVariants) {
  test::DrawTarget target(engine(), 160, 60);
  ASSERT_TRUE(target.ok());
  struct Case {
    const char* name;
    CustomTextContainer* container;
    uint32_t box, border, hint;
  };
  const Case cases[] = {
      {"container", new CustomTextContainer(__FILE__, __LINE__), 0xFF272727u, 0xFF404040u, 0},
      {"framed field", new TextInputLineFramed("", 1, "type here", __FILE__, __LINE__), 0xFF272727u, 0xFF404040u,
       0xA0646464u},
      {"UI container", new TextContainerUI(__FILE__, __LINE__), 0xFF202020u, 0xFF292929u, 0},
      {"UI field", new TextInputLineUI("", 1, "type here", __FILE__, __LINE__), 0xFF202020u, 0xFF292929u,
       0xFF292929u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Add(c.container, kX, kY, kW, kH);
    EXPECT_EQ(c.container->GetColor(), Color(c.box));
    EXPECT_EQ(c.container->GetBorderColor(), Color(c.border));
    EXPECT_EQ(&c.container->GetTypeInfo(), &ColorView::kTypeInfo);
    Paint(target, c.container, true);
    EXPECT_TRUE(Near(FramePixel(target), ArgbToRgba(c.border)));
    EXPECT_TRUE(Near(target.Pixel(kX + kW - 3, kY + 2), ArgbToRgba(c.box)));
    if (c.hint != 0) {
      auto* field = static_cast<TextInputLineFramed*>(c.container)->GetTextInput();
      const auto* editor = static_cast<const TextEditor*>(field->GetTextEngine());
      EXPECT_EQ(editor->GetHintText(), "type here");
      EXPECT_EQ(editor->GetHintColor(), Color(c.hint));
      EXPECT_FALSE(editor->IsBackgroundEnabled()) << "the box shows through the field";
    }
    main_->RemoveChild(c.container);
  }
}

// Columns of the container whose pixels differ from the box colour inside the frame: where the text is.
std::vector<int32_t> FramedTextColumns(test::DrawTarget& target, int32_t x, int32_t y, int32_t width,
                                       int32_t height, uint32_t box) {
  std::vector<int32_t> columns;
  const std::vector<test::Rgba> pixels = target.Pixels();
  for (int32_t column = x + 2; column < x + width - 2; ++column) {
    for (int32_t row = y + 2; row < y + height - 2; ++row) {
      if (!Near(pixels[static_cast<size_t>(row) * 160 + column], ArgbToRgba(box), 0.05f)) {
        columns.push_back(column);
        break;
      }
    }
  }
  return columns;
}

TEST_F(FramedFieldTest, KindsChooseValidatorAndAlignment) {
  test::DrawTarget target(engine(), 160, 60);
  ASSERT_TRUE(target.ok());
  struct Case {
    int32_t kind;
    std::string validator;  // which validator the field got, empty for none
    bool right_aligned;
  };
  const Case cases[] = {{1, "", false}, {2, "integer", true}, {3, "double", false}, {4, "hex", true}, {7, "", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TextInputLineFramed* framed = AddFramed(new TextInputLineFramed("42", c.kind, "", __FILE__, __LINE__));
    const Validator* validator = framed->GetTextInput()->GetValidator();
    EXPECT_EQ(validator != nullptr, !c.validator.empty());
    if (c.validator == "integer") {
      auto* integer = dynamic_cast<const IntegerValidator*>(validator);
      ASSERT_NE(integer, nullptr);
      EXPECT_EQ(integer->GetMinimum(), INT32_MIN);
      EXPECT_EQ(integer->GetMaximum(), INT32_MAX);
    } else if (c.validator == "double") {
      auto* real = dynamic_cast<const DoubleValidator*>(validator);
      ASSERT_NE(real, nullptr);
      EXPECT_EQ(real->GetMaximum(), 1.7e308);
    } else if (c.validator == "hex") {
      EXPECT_NE(dynamic_cast<const HexRegExpValidator*>(validator), nullptr);
    }
    EXPECT_EQ(framed->GetText(), "42");
    Paint(target, framed, true);
    const std::vector<int32_t> columns = FramedTextColumns(target, kX, kY, kW, kH, 0xFF272727u);
    ASSERT_FALSE(columns.empty()) << "the text is drawn";
    if (c.right_aligned) {
      EXPECT_GT(columns.front(), kX + kW / 2);
    } else {
      EXPECT_LT(columns.back(), kX + kW / 2);
    }
    main_->RemoveChild(framed);
  }
}

TEST_F(FramedFieldTest, ChangesOfTheFieldAreTold) {
  TextInputLineFramed* framed = AddFramed(new TextInputLineFramed("1", 2, "", __FILE__, __LINE__));
  int told = 0;
  framed->changed_notify.connect([&] { ++told; });
  framed->GetTextInput()->SetText("5");
  EXPECT_EQ(told, 1);
  framed->GetTextInput()->SetText("x");  // refused by the integer kind
  EXPECT_EQ(told, 1);
  EXPECT_EQ(framed->GetText(), "5");
  framed->SetTextColor(Color(0xFF00FF00u));
  EXPECT_EQ(framed->GetTextInput()->GetTextEngine()->GetTextColor(), Color(0xFF00FF00u));
}

TEST_F(FramedFieldTest, SelectionIsUnderlaidWithTheTintedImage) {
  test::DrawTarget target(engine(), 160, 60);
  ASSERT_TRUE(target.ok());
  // Blanks: the selection shows where no glyph covers it.
  TextInputLineFramed* framed = AddFramed(new TextInputLineFramed("        ", 1, "", __FILE__, __LINE__));
  CustomTextInputLine* field = framed->GetTextInput();
  // The box colour is all there is without a selection.
  Paint(target, framed, true);
  const test::Rgba box = ArgbToRgba(0xFF272727u);
  const Geometry g = field->GetGeometryInAncestor(main_.Get());
  const int32_t probe_x = g.x + 4, probe_y = g.y + g.height / 2;
  EXPECT_TRUE(Near(target.Pixel(probe_x, probe_y), box));

  field->GetTextEngine()->SelectAll();
  ASSERT_GT(field->GetTextEngine()->GetSelectionRect().width, 0.0f);
  Paint(target, framed, true);
  const test::Rgba selected = target.Pixel(probe_x, probe_y);
  EXPECT_FALSE(Near(selected, box)) << "the selection is drawn";
  // The light-blue tint shows: blue above red.
  EXPECT_GT(selected[2], selected[0] + 0.05f);
}

TEST(SelectionImage, WhiteWithSoftenedCorners) {
  const std::vector<uint8_t>& block = SelectionImageBlock();
  std::unique_ptr<Image2D> image = CreateImage2DFromRawData(block.data(), block.size());
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(RawDataImageWidth(block.data()), 64u);
  ASSERT_EQ(RawDataImageHeight(block.data()), 64u);
  auto texel = [&](int x, int y) { return &block[16 + (static_cast<size_t>(y) * 64 + x) * 4]; };
  for (auto [x, y] : {std::pair{0, 0}, {63, 0}, {0, 63}, {63, 63}}) EXPECT_LT(texel(x, y)[3], 0xFF);
  EXPECT_EQ(texel(32, 32)[0], 0xFF);
  EXPECT_EQ(texel(32, 32)[3], 0xFF);
  EXPECT_EQ(texel(32, 0)[3], 0xFF);
}

}  // namespace
}  // namespace qel
