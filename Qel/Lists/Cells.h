#pragma once
// List rows that show a label and a value: CellStaticText (label and a second text, the rows of the item
// lists), and the editing cells CellCheckBox, CellSpinBox, CellSpinBoxDouble and CellColorGradient. An
// editing cell puts a 79-pixel label and its control in the row's cell container, redraws the row when
// the control changes its look and repeats the control's value signal as its own value_changed; it draws
// no background and no highlight, only its label and control clipped to the row.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Lists/ListEntry.h"
#include "QelCore/Color.h"

namespace qel {

class CheckBox;
class ColorGradient;
class SpinBox;
class SpinBoxDouble;
class StaticTextLine;

// 12 points x 5 at 96 DPI with the single-precision point factor: 79.9995, truncated.
int32_t GetCellLabelWidth();

class CellStaticText : public ListEntry {
  QEL_OBJECT_TYPE(CellStaticText, ListEntry)

 public:
  CellStaticText(const std::string& label, const std::string& second, bool expanded, const char* file = nullptr,
                 int line = 0);
  CellStaticText(const std::string& label, bool expanded, const char* file = nullptr, int line = 0)
      : CellStaticText(label, std::string(), expanded, file, line) {}
  ~CellStaticText() override;

  void SetLabelItalic();
  void SetLabelFontWeight(int32_t weight);
  // The label column's width; the row keeps the width the list gives it.
  void SetFixedWidth(int32_t width) override;
  // The second text takes the cell label colour again.
  void RefreshStyle() override;
  // The second text fades with the row, then the row's highlight and its texts.
  void Draw(GraphicsEngine& engine, bool force) override;

  StaticTextLine* GetLabel() const { return label_; }
  StaticTextLine* GetSecondText() const { return second_; }

 private:
  StaticTextLine* label_ = nullptr;
  StaticTextLine* second_ = nullptr;
};

class CellCheckBox : public ListEntry {
  QEL_OBJECT_TYPE(CellCheckBox, ListEntry)

 public:
  CellCheckBox(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellCheckBox() override;

  sigc::signal<void, bool> value_changed;

  // Tick and untick the box; each emits value_changed once when the state changes, nothing otherwise.
  virtual void Activate();
  virtual void Deactivate();
  bool IsActive() const;
  CheckBox* GetCheckBox() const { return box_; }
  StaticTextLine* GetLabel() const { return label_; }
  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  CheckBox* box_ = nullptr;
};

class CellSpinBox : public ListEntry {
  QEL_OBJECT_TYPE(CellSpinBox, ListEntry)

 public:
  CellSpinBox(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellSpinBox() override;

  sigc::signal<void, int32_t> value_changed;

  // Truncated towards zero, then clamped by the spin box (-100 to 100); a NaN gives the minimum.
  void SetValue(double value);
  int32_t GetValue() const;
  SpinBox* GetSpinBox() const { return spin_; }
  StaticTextLine* GetLabel() const { return label_; }
  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  SpinBox* spin_ = nullptr;
};

class CellSpinBoxDouble : public ListEntry {
  QEL_OBJECT_TYPE(CellSpinBoxDouble, ListEntry)

 public:
  CellSpinBoxDouble(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellSpinBoxDouble() override;

  sigc::signal<void, double> value_changed;

  void SetValue(double value);
  double GetValue() const;
  SpinBoxDouble* GetSpinBox() const { return spin_; }
  StaticTextLine* GetLabel() const { return label_; }
  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  SpinBoxDouble* spin_ = nullptr;
};

class CellColorGradient : public ListEntry {
  QEL_OBJECT_TYPE(CellColorGradient, ListEntry)

 public:
  // The gradient runs from `at_start` at 0 to `at_end` at 1 over the range 0 to 1.
  CellColorGradient(const std::string& label, const Color& at_start, const Color& at_end, bool expanded,
                    const char* file = nullptr, int line = 0);
  ~CellColorGradient() override;

  sigc::signal<void, float> value_changed;

  void AddMark(double position, const Color& colour, bool flag);
  void ClearMarks();
  void SetMode(int32_t mode);
  // The bounds in either order; the value is clamped into them.
  void SetRange(float bound_a, float bound_b);
  void SetValue(float value);
  float GetValue() const;
  ColorGradient* GetColorGradient() const { return gradient_; }
  StaticTextLine* GetLabel() const { return label_; }
  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  StaticTextLine* label_ = nullptr;
  ColorGradient* gradient_ = nullptr;
};

}  // namespace qel
