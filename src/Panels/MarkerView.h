#pragma once
// One marker a client program sent, as a row of the open-files panel: its colour, its name, its value in
// an editable field and a "sync" button that asks for the marker to go back to that client.
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"

namespace qel {
class Button;
class HLayout;
class StaticTextLine;
class TextInput;
class TextureArea;
}  // namespace qel

namespace dravolith {

class MarkerView : public qel::View {
  QEL_OBJECT_TYPE(MarkerView, qel::View)

 public:
  // In pixels, not scaled.
  static constexpr int32_t kRowHeight = 32;
  static constexpr int32_t kNameWidth = 120;
  static constexpr int32_t kFontPixels = 12;

  // The colour is 0xAARRGGBB; the name is shown as the bytes allow (invalid UTF-8 as U+FFFD).
  MarkerView(int32_t row, const std::string& name, int32_t value, uint32_t colour, const char* file = nullptr,
             int line = 0);
  ~MarkerView() override;

  int32_t GetRow() const { return row_; }
  // The value the row was made with; an edit does not change it.
  int32_t GetValue() const { return value_; }
  qel::TextureArea* GetSwatch() const { return swatch_; }
  qel::StaticTextLine* GetNameLabel() const { return name_; }
  qel::TextInput* GetValueField() const { return field_; }
  qel::Button* GetSyncButton() const { return sync_; }

  void Draw(qel::GraphicsEngine& engine, bool force) override {}
  void PaintContent(qel::GraphicsEngine& engine, bool force) override;

  // (row, value): a committed text of the value field that is an integer in the 32-bit range.
  sigc::signal<void, int32_t, int32_t> value_changed;
  // (row): the "sync" button was clicked.
  sigc::signal<void, int32_t> sync_requested;

 private:
  void OnFieldChanged();

  int32_t row_;
  int32_t value_;
  qel::HLayout* layout_ = nullptr;
  qel::TextureArea* swatch_ = nullptr;
  qel::StaticTextLine* name_ = nullptr;
  qel::TextInput* field_ = nullptr;
  qel::Button* sync_ = nullptr;
};

}  // namespace dravolith
