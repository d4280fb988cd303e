#pragma once
// List cells holding a slider with its number field: CellFloatSlider (a RangeValue) and CellIntegerSlider
// (a RangeValueInteger). Both report their value as a double; ranges and values set by the program emit
// nothing.
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Lists/ListEntry.h"

namespace qel {

class RangeValue;
class RangeValueInteger;

class CellFloatSlider : public ListEntry {
  QEL_OBJECT_TYPE(CellFloatSlider, ListEntry)

 public:
  // The range starts at 0 to 1 with the value 0.
  CellFloatSlider(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellFloatSlider() override;

  sigc::signal<void, double> value_changed;

  // The bounds in either order; the value is clamped into them and shown. No signal.
  void SetRange(float bound_a, float bound_b);
  // Clamped and shown; no signal.
  void SetValue(float value);
  float GetValue() const;
  RangeValue* GetSlider() const { return slider_; }
  StaticTextLine* GetLabel() const { return label_; }

  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  RangeValue* slider_ = nullptr;
};

class CellIntegerSlider : public ListEntry {
  QEL_OBJECT_TYPE(CellIntegerSlider, ListEntry)

 public:
  CellIntegerSlider(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellIntegerSlider() override;

  sigc::signal<void, double> value_changed;

  // Both bounds truncated towards zero (a NaN is 0, values past the int range its ends), then as the float
  // cell.
  void SetRange(float bound_a, float bound_b);
  // Truncated as the bounds, then clamped and shown; no signal.
  void SetValue(float value);
  int32_t GetValue() const;
  RangeValueInteger* GetSlider() const { return slider_; }
  StaticTextLine* GetLabel() const { return label_; }

  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  RangeValueInteger* slider_ = nullptr;
};

}  // namespace qel
