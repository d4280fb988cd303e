// The option pages' widget factories: an unticked check box and an ungrouped, inactive radio button with
// their labels at the asked point size, a text line at it; sizes that do not apply leave the default.
#include <gtest/gtest.h>

#include "Dialogs/OptionWidgets.h"
#include "Qel/Controls/CheckBox.h"
#include "Qel/Controls/RadioButton.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextEngine.h"
#include "support/FakeClockWindow.h"

namespace dravolith {
namespace {

using qel::ObjectRef;

class OptionWidgets : public qel::test::FakeClockWindow {};

// The pixel size the toolkit gives a point size.
float PixelsOf(int32_t points) { return static_cast<float>(points) * 0.0138888f * 96.0f; }

TEST_F(OptionWidgets, MakeLabelledControlsAtThePointSize) {
  const float fallback = ObjectRef<qel::StaticTextLine>::Adopt(new qel::StaticTextLine("plain"))->GetTextEngine()->GetFontSize();
  for (int32_t points : {12, 9, -4}) {
    SCOPED_TRACE("points " + std::to_string(points));
    const float expected = points > 0 ? PixelsOf(points) : fallback;

    ObjectRef<qel::CheckBox> box = ObjectRef<qel::CheckBox>::Adopt(CreateCheckBox("x", points));
    EXPECT_FALSE(box->IsActive());
    EXPECT_EQ(box->GetKind(), 1) << "box left of the label";
    EXPECT_EQ(box->GetLabelView()->GetText(), "x");
    EXPECT_NEAR(box->GetLabelView()->GetTextEngine()->GetFontSize(), expected, 0.01f);

    ObjectRef<qel::RadioButton> radio = ObjectRef<qel::RadioButton>::Adopt(CreateRadioButton("y", points));
    EXPECT_FALSE(radio->IsActive());
    EXPECT_FALSE(radio->IsInGroup());
    EXPECT_EQ(radio->GetIndex(), -1);
    EXPECT_EQ(radio->GetLabelView()->GetText(), "y");
    EXPECT_NEAR(radio->GetLabelView()->GetTextEngine()->GetFontSize(), expected, 0.01f);

    ObjectRef<qel::StaticTextLine> line = ObjectRef<qel::StaticTextLine>::Adopt(CreateStaticTextLine("z", points));
    EXPECT_EQ(line->GetText(), "z");
    EXPECT_NEAR(line->GetTextEngine()->GetFontSize(), expected, 0.01f);
  }
  // A text line of size 0 keeps the default too.
  ObjectRef<qel::StaticTextLine> zero = ObjectRef<qel::StaticTextLine>::Adopt(CreateStaticTextLine("z", 0));
  EXPECT_NEAR(zero->GetTextEngine()->GetFontSize(), fallback, 0.01f);
}

TEST_F(OptionWidgets, AreFloatingUntilTheirOwnerTakesThem) {
  qel::RadioButton* radio = CreateRadioButton("r", 12);
  EXPECT_FALSE(radio->OwnsInitialReference());
  ObjectRef<qel::RadioButton> owner = ObjectRef<qel::RadioButton>::Adopt(radio);
  EXPECT_EQ(owner->GetReferenceCount(), 1);
}

}  // namespace
}  // namespace dravolith
