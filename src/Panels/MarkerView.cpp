/*
 * Lays a swatch, a name, an integer field and a button out in one row and reports edits and clicks
 * by signal, each with the row's number. The row keeps no edited value: the listener has to store
 * what value_changed brings, since sync_requested carries only the number.
 */
#include "Panels/MarkerView.h"

#include <limits>

#include "Common/PathText.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Text/Validators.h"
#include "Qel/TextureViews/TextureArea.h"

namespace dravolith {

namespace {

constexpr int32_t kGap = 10;
constexpr int32_t kSwatchSize = 16;
constexpr int32_t kFieldMinimumWidth = 32;
constexpr int32_t kValueMinimum = std::numeric_limits<int32_t>::min();
constexpr int32_t kValueMaximum = std::numeric_limits<int32_t>::max();

}  // namespace

MarkerView::MarkerView(int32_t row, const std::string& name, int32_t value, uint32_t colour, const char*, int)
    : row_(row), value_(value) {
  layout_ = new qel::HLayout("MarkerRow");
  layout_->SetFixedHeight(kRowHeight);
  layout_->SetSpaceBetweenChildren(kGap);
  layout_->SetHorizontalPadding(kGap);

  swatch_ = new qel::TextureArea(__FILE__, __LINE__);
  // Source one and destination zero make the colour replace what lies beneath, so a marker colour
  // with low alpha is not mixed with the background.
  swatch_->SetColor(qel::Color(colour), true, {false, qel::BLEND_ONE, qel::BLEND_ZERO});
  swatch_->SetFixedSize(kSwatchSize, kSwatchSize);

  name_ = new qel::StaticTextLine(ToDisplayText(name), __FILE__, __LINE__);
  name_->SetFontSize(kFontPixels);
  name_->SetFixedWidth(kNameWidth);

  field_ = new qel::TextInput(std::to_string(value));
  field_->SetFontPixelSize(kFontPixels);
  field_->SetIntegerValidator(kValueMinimum, kValueMaximum);
  field_->SetMinimumWidth(kFieldMinimumWidth);
  field_->user_changed.connect(sigc::mem_fun(*this, &MarkerView::OnFieldChanged));

  sync_ = new qel::Button("sync", __FILE__, __LINE__);
  // The button sends no value; the receiver looks the marker up by row.
  sync_->mouse_click_notify.connect([this] { sync_requested.emit(row_); });

  layout_->AppendView(swatch_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  layout_->AppendView(name_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  layout_->AppendView(field_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  layout_->AppendView(sync_, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FIT, 100.0f);
  SetLayout(layout_);
}

MarkerView::~MarkerView() = default;

// Checks the text again before reporting it, so text that is not an accepted integer is dropped
// silently: "12" emits 12, while "2147483648", one above the maximum, emits nothing.
void MarkerView::OnFieldChanged() {
  const std::string text = field_->GetText();
  const qel::IntegerValidator validator(kValueMinimum, kValueMaximum);
  if (validator.Validate(text) != qel::Validator::kAccepted) return;
  value_changed.emit(row_, validator.ToInteger(text));
}

void MarkerView::PaintContent(qel::GraphicsEngine& engine, bool force) {
  // The children are painted through the layout; Draw is empty, so the row paints nothing of its
  // own.
  if (layout_) layout_->DrawIfNeeded(engine, force);
}

}  // namespace dravolith
