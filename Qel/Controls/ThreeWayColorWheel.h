#pragma once
// The colour-grading wheels. HueColorWheel is a hue disc: a drag over it picks the hue (the angle,
// counter-clockwise from straight up) and the saturation (the distance from the centre) of its colour.
// ThreeWayColorWheel puts a title, the disc, a value slider and three fields for red, green and blue
// around one. The colour is kept as RGB, so that colours whose largest component is 0 or below (an
// offset or a lift) come back exactly; HSV places the marker and feeds the value slider.
#include <cstdint>
#include <memory>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "QelCore/Color.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class BasicView;
class Button;
class RangeValue;
class StaticTextLine;
class TextInputLineFramed;

class HueColorWheel : public View {
  QEL_OBJECT_TYPE(HueColorWheel, View)

 public:
  static constexpr int32_t kDiameter = 131;
  static constexpr int32_t kMarkerSize = 16;
  static constexpr int32_t kResetSize = 20;

  HueColorWheel(const char* file = nullptr, int line = 0);
  ~HueColorWheel() override;

  // Each is dropped while another set of this wheel runs (from a slot of its signals). The triple is
  // stored as it is, without wrapping or clamping.
  void SetHSV(float hue, float saturation, float value);
  // Kept exactly; the marker follows its HSV form. Emits value_changed only.
  void SetRGB(float red, float green, float blue);
  // The pick of a press, drag or release at (x, y) in the wheel area.
  void PickAt(int32_t x, int32_t y);

  ColorHSV GetHSV() const { return hsv_; }
  ColorRGB GetRGB() const { return rgb_; }
  int32_t GetMarkerX() const { return marker_x_; }
  int32_t GetMarkerY() const { return marker_y_; }
  // The radius of full saturation: 0.92 of the disc's radius.
  float GetFullSaturationRadius() const { return 0.92f * radius_; }
  BasicView* GetWheelArea() const { return wheel_area_; }
  Button* GetResetButton() const { return reset_; }

  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  void Draw(GraphicsEngine& engine, bool force) override;
  void PaintContent(GraphicsEngine& engine, bool force) override;
  int32_t PostLayout(int32_t size_change) override;

  sigc::signal<void, float, float, float> hsv_picked;
  sigc::signal<void, const ColorRGB&> color_changed;
  sigc::signal<void, float> value_changed;
  sigc::signal<void> reset_clicked;

 private:
  void PlaceMarker();

  int32_t diameter_ = kDiameter;
  float radius_ = 0.0f;
  bool setting_ = false;
  BasicView* wheel_area_ = nullptr;
  DeviceTextureRef wheel_texture_;
  DeviceTextureRef marker_texture_;
  Button* reset_ = nullptr;
  int32_t marker_left_ = 0;
  int32_t marker_top_ = 0;
  int32_t marker_x_ = 0;
  int32_t marker_y_ = 0;
  ColorHSV hsv_{0.0f, 1.0f, 1.0f};
  ColorRGB rgb_;
};

class ThreeWayColorWheel : public View {
  QEL_OBJECT_TYPE(ThreeWayColorWheel, View)

 public:
  // The slider spans the two ends in either order.
  ThreeWayColorWheel(const std::string& title, float range_a, float range_b, const char* file = nullptr,
                     int line = 0);
  ~ThreeWayColorWheel() override;

  void SetHSV(float hue, float saturation, float value);
  void SetRGB(float red, float green, float blue);
  // The wheel's RGB colour with alpha 1.
  Color GetColor() const;

  TextInputLineFramed* GetRedField() const { return fields_[0]; }
  TextInputLineFramed* GetGreenField() const { return fields_[1]; }
  TextInputLineFramed* GetBlueField() const { return fields_[2]; }
  RangeValue* GetRangeValue() const { return slider_; }
  StaticTextLine* GetLabel() const { return label_; }
  HueColorWheel* GetWheel() const { return wheel_; }

  void Draw(GraphicsEngine& engine, bool force) override {}
  void PaintContent(GraphicsEngine& engine, bool force) override;

  sigc::signal<void> changed;
  sigc::signal<void> reset;

 private:
  void OnReset();
  void OnColorChanged(const ColorRGB& rgb);
  void OnValueChanged(float value);
  // Only the committed component changes: the other fields' texts hold two decimals of theirs.
  void OnFieldCommitted(int32_t component);
  void OnSliderMoved(float value);

  StaticTextLine* label_ = nullptr;
  TextInputLineFramed* fields_[3] = {nullptr, nullptr, nullptr};
  HueColorWheel* wheel_ = nullptr;
  RangeValue* slider_ = nullptr;
  float range_a_ = 0.0f;
  float range_b_ = 0.0f;
};

}  // namespace qel
