#pragma once
// A one-line value control: a text field at the left and a bar painted with a colour gradient through colour
// marks, with a small marker under the bar at the value. The value is set by pressing or dragging on the
// bar or by typing; the field shows it as a decimal number or, for colour channels, as a byte in decimal or
// hexadecimal.
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Text/Validators.h"
#include "QelCore/Color.h"

namespace qel {

class BasicView;
class TextInput;

class ColorGradient : public View {
 public:
  enum Mode : int32_t { kModeFloat = 1, kModeHex = 2, kModeInteger = 4 };
  static constexpr uint32_t kBackgroundColor = 0xff202020u;

  struct Mark {
    double position;  // a fraction of the bar's width, normally 0 to 1
    Color colour;
    uint8_t flag;
    uint8_t second_flag;
  };

  // The bounds in either order.
  ColorGradient(float value, float minimum, float maximum, const char* file = nullptr, int line = 0);
  ~ColorGradient() override;

  sigc::signal<void, ColorGradient*> changed;
  sigc::signal<void, float> value_changed;
  // The number typed, before clamping.
  sigc::signal<void, float> value_entered;

  // A mark at a position already marked takes the new colour and flag; a position that is not a finite number
  // is refused. A redraw is asked for in every case.
  void AddMark(double position, const Color& colour, bool flag);
  void ClearMarks() { marks_.clear(); }
  const std::vector<Mark>& GetMarks() const { return marks_; }
  // The bounds in either order; the value is clamped into them.
  void SetRange(float bound_a, float bound_b);
  // 1 decimal, 2 hexadecimal byte, 4 decimal byte; other modes show an empty text.
  void SetMode(int32_t mode);
  int32_t GetMode() const { return mode_; }
  // Clamped (a NaN gives the minimum), stored and shown; no signal.
  void SetValue(float value);
  float GetValue() const { return value_; }
  float GetMinimum() const { return minimum_; }
  float GetMaximum() const { return maximum_; }
  // The text the mode shows for the value.
  std::string FormatValue(float value) const;

  TextInput* GetTextInput() const { return input_; }
  BasicView* GetBar() const { return bar_; }

  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;

  // Press, drag and release on the bar, x in the bar's coordinates.
  void PickValue(int32_t x);
  void CommitText(TextInput* input, const std::string& text);

 private:
  void DrawMarks(GraphicsEngine& engine, const Geometry& bar);

  TextInput* input_ = nullptr;
  BasicView* bar_ = nullptr;
  Color background_{kBackgroundColor};
  std::vector<Mark> marks_;
  int32_t mode_ = kModeFloat;
  HexRegExpValidator hex_validator_{INT32_MIN, INT32_MAX};
  IntegerValidator integer_validator_{INT32_MIN, INT32_MAX};
  DoubleValidator double_validator_{-1.7e308, 1.7e308};
  float value_ = 0.0f;
  float minimum_ = 0.0f;
  float maximum_ = 0.0f;
};

}  // namespace qel
