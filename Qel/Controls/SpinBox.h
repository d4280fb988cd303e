#pragma once
// Number fields with two arrow areas at their right edge: a press on the upper one adds a step, on the lower
// one subtracts it, and holding the button repeats the step after 800 ms and then every 100 ms until the
// bound or the release. SpinBox_Logic holds the field, the arrows, the repeat timers and the drawing;
// SpinBox works with ints, SpinBoxDouble with doubles.
#include <cstdint>
#include <memory>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Text/Validators.h"
#include "Qel/Timers/TimerHandler.h"

namespace qel {

class BasicView;
class TextInputLine;

class SpinBox_Logic : public View {
  QEL_OBJECT_TYPE(SpinBox_Logic, View)

 public:
  static constexpr int32_t kFirstRepeatMs = 800;
  static constexpr int32_t kRepeatMs = 100;
  static constexpr uint32_t kShapeColor = 0xFF4D4D4Du;
  static constexpr uint32_t kShapeHoverColor = 0xFF222222u;

  explicit SpinBox_Logic(const char* file = nullptr, int line = 0);
  ~SpinBox_Logic() override;

  virtual void Increment() = 0;
  virtual void Decrement() = 0;
  // Takes the field's accepted text as the value.
  virtual void CommitText() = 0;
  // Ends the pending repeats of both arrows.
  void StopRepeat();

  TextInputLine* GetTextField() const { return field_; }
  BasicView* GetUpArea() const { return up_; }
  BasicView* GetDownArea() const { return down_; }
  bool IsRepeatPending() const { return up_timer_.IsActive() || down_timer_.IsActive(); }

  // Draws and never asks for a redraw: a box that did would keep its window drawing.
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

 protected:
  // After a step: the next repeat of that arrow while the bound is not reached, 100 ms after a repeat and
  // 800 ms after a press.
  void ScheduleRepeat(bool up, bool bound_reached);
  // The field's text; the value fields read it through CommitText.
  void BuildLayout(int32_t field_min_width);

  TextInputLine* field_ = nullptr;
  BasicView* up_ = nullptr;
  BasicView* down_ = nullptr;
  std::unique_ptr<TimerFunctor> up_functor_;
  std::unique_ptr<TimerFunctor> down_functor_;
  TimerHandle up_timer_;
  TimerHandle down_timer_;
};

class SpinBox : public SpinBox_Logic {
  QEL_OBJECT_TYPE(SpinBox, SpinBox_Logic)

 public:
  // A step below 1 becomes 1; the bounds in either order.
  SpinBox(int32_t value, int32_t step, int32_t minimum, int32_t maximum, const char* file = nullptr, int line = 0);
  ~SpinBox() override;

  sigc::signal<void, SpinBox*> incremented;
  sigc::signal<void, SpinBox*> decremented;
  sigc::signal<void, SpinBox*> changed;
  sigc::signal<void, int32_t> value_changed;

  // Clamped, shown, then changed and value_changed.
  void SetValue(int32_t value);
  int32_t GetValue() const { return value_; }
  int32_t GetStep() const { return step_; }
  int32_t GetMinimum() const { return validator_.GetMinimum(); }
  int32_t GetMaximum() const { return validator_.GetMaximum(); }

  void Increment() override;
  void Decrement() override;
  // A typed number beyond the bounds, also beyond the 32-bit range, becomes the nearest bound.
  void CommitText() override;

 private:
  // value + delta in 64 bits, clamped: a step never wraps around at the bounds.
  int32_t Stepped(int64_t delta) const;

  IntegerValidator validator_;
  int32_t value_ = 0;
  int32_t step_ = 1;
};

class SpinBoxDouble : public SpinBox_Logic {
  QEL_OBJECT_TYPE(SpinBoxDouble, SpinBox_Logic)

 public:
  static constexpr int32_t kDecimals = 2;

  // A step of 0 or less becomes 0.1; the bounds in either order.
  SpinBoxDouble(double value, double step, double minimum, double maximum, const char* file = nullptr,
                int line = 0);
  ~SpinBoxDouble() override;

  sigc::signal<void, SpinBoxDouble*> incremented;
  sigc::signal<void, SpinBoxDouble*> decremented;
  sigc::signal<void, SpinBoxDouble*> changed;
  sigc::signal<void, double> value_changed;

  // Clamped (a NaN gives the minimum) and kept at full precision; the field shows two decimals.
  void SetValue(double value);
  double GetValue() const { return value_; }
  double GetStep() const { return step_; }
  double GetMinimum() const { return validator_.GetMinimum(); }
  double GetMaximum() const { return validator_.GetMaximum(); }

  void Increment() override;
  void Decrement() override;
  // Only a text other than the shown value becomes the value: the shown text is rounded.
  void CommitText() override;

 private:
  double Clamped(double value) const;

  DoubleValidator validator_;
  double value_ = 0.0;
  double step_ = 0.1;
};

}  // namespace qel
