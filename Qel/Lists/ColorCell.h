#pragma once
// A list cell for one colour with alpha. Its row shows a label, a button naming the colour model ("rgb",
// "hls", "hsv"), a button naming the number format of the fields ("float", "int", "hex") and a swatch; its
// four child rows are gradient sliders, one per channel, whose bars show how the colour changes along
// that channel. The model button converts the channels to the next model; whatever the model, the cell
// keeps and reports the colour as red, green, blue and alpha.
#include <array>
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Lists/ListEntry.h"
#include "QelCore/Color.h"

namespace qel {

class CellColorGradient;
class ColorView;
class ToggleButton;

class CellRGB : public ListEntry {
  QEL_OBJECT_TYPE(CellRGB, ListEntry)

 public:
  enum Model : int32_t { kModelRGB = 0, kModelHSV = 1, kModelHLS = 2 };

  CellRGB(const std::string& label, bool expanded, const char* file = nullptr, int line = 0);
  ~CellRGB() override;

  // Red, green, blue, alpha whenever the user changes a channel.
  sigc::signal<void, double, double, double, double> value_changed;

  // The four channel values of the current model (each clamped by its row to 0..1, a NaN giving 0); the
  // bars and the colour follow. No signal.
  void SetChannels(double c0, double c1, double c2, double c3);

  // The colour as red, green, blue, alpha, whatever the model.
  const Color& GetColor() const { return colour_; }
  int32_t GetModel() const { return model_; }
  // ColorGradient's mode numbers: 1 float, 4 byte in decimal, 2 byte in hexadecimal.
  int32_t GetFormat() const { return format_; }
  CellColorGradient* GetChannelRow(size_t channel) const { return channels_.at(channel); }
  ToggleButton* GetModelButton() const { return model_button_; }
  ToggleButton* GetFormatButton() const { return format_button_; }
  ColorView* GetSwatch() const { return swatch_; }
  StaticTextLine* GetLabel() const { return label_; }

  // rgb, then hls, then hsv, then rgb again; the colour stays as it is.
  void NextModel();
  // float, then int, then hex, then float again.
  void NextFormat();

  void Draw(GraphicsEngine& engine, bool force) override { DrawCells(engine); }

 private:
  // The colour from the channels, the channel bars by the model, and the swatch.
  void Recompute();
  // After the user moved the channel whose bit (1, 2, 4, 8) is given.
  void OnChannelChanged(uint32_t bit);

  StaticTextLine* label_ = nullptr;
  ColorView* swatch_ = nullptr;
  std::array<CellColorGradient*, 4> channels_{};
  Color colour_{0.0f, 0.0f, 0.0f, 1.0f};
  ToggleButton* model_button_ = nullptr;
  ToggleButton* format_button_ = nullptr;
  int32_t model_ = kModelRGB;
  int32_t format_ = 1;
};

}  // namespace qel
