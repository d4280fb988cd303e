#pragma once
// A histogram of red, green, blue and luminance bins, one texel per bin in a one-row texture that the
// function-graph renderer of the window's interface shades below and above each value. Optional grey marks
// at 18, 25, 50 and 75 % of the bin range carry small labels. Window thread only.
#include <array>
#include <cstdint>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Controls/CurveRenderer.h"
#include "QelCore/Color.h"

namespace qel {

struct TextBlock;

struct HistogramBin {
  float red = 0.0f;
  float green = 0.0f;
  float blue = 0.0f;
  float luminance = 0.0f;
};
static_assert(sizeof(HistogramBin) == 16);

class Histogram : public View {
 public:
  Histogram(const char* file = nullptr, int line = 0);
  ~Histogram() override;

  // An empty vector is ignored and the bins stay; otherwise a copy replaces them and a redraw is queued.
  void SetBins(const std::vector<HistogramBin>& bins);
  // No redraw.
  void ClearBins();
  // A bin value v is drawn at (v - minimum) / (maximum - minimum) of the height; equal bounds draw a flat
  // histogram. Queues a redraw.
  void SetYRange(int32_t minimum, int32_t maximum);
  // The channel and label setters queue no redraw: the caller's next redraw shows them.
  void ShowAllChannels();
  void HideAllChannels();
  void SetRedVisible(bool visible) { red_ = visible; }
  void SetGreenVisible(bool visible) { green_ = visible; }
  void SetBlueVisible(bool visible) { blue_ = visible; }
  void SetLuminanceVisible(bool visible) { luminance_ = visible; }
  void ShowLabels() { labels_ = true; }
  void HideLabels() { labels_ = false; }

  void Draw(GraphicsEngine& engine, bool force) override;

  const std::vector<HistogramBin>& GetBins() const { return bins_; }
  int32_t GetYMinimum() const { return minimum_; }
  int32_t GetYMaximum() const { return maximum_; }
  bool IsRedVisible() const { return red_; }
  bool IsGreenVisible() const { return green_; }
  bool IsBlueVisible() const { return blue_; }
  bool IsLuminanceVisible() const { return luminance_; }
  bool AreLabelsShown() const { return labels_; }
  int32_t GetFirstBinShown() const { return first_bin_shown_; }
  int32_t GetBinsShown() const { return bins_shown_; }
  // Made on the first draw with bins on a window whose interface has a renderer.
  const DeviceTextureRef& GetTexture() const { return texture_; }
  bool HasRenderer() const { return renderer_.IsAvailable(); }
  // "18%", "25%", "50%", "75%" and "100%"; null where the device could not make one.
  const DeviceTextureRef& GetLabelTexture(int32_t index) const { return label_textures_[static_cast<size_t>(index)]; }

 private:
  // Makes the texture when it is missing or its width no longer fits the bins; false without one.
  bool PrepareTexture();
  void FillTexture();
  void DrawLabels(GraphicsEngine& engine, const Geometry& inner);

  int32_t first_bin_shown_ = 0;
  int32_t minimum_ = 0;
  int32_t bins_shown_ = 100;
  int32_t maximum_ = 20;
  bool red_ = true;
  bool green_ = true;
  bool blue_ = true;
  bool luminance_ = true;
  bool labels_ = false;
  std::vector<HistogramBin> bins_;
  DeviceTextureRef texture_;
  CurveRenderer renderer_;
  Color background_{0.12f, 0.12f, 0.12f, 1.0f};
  TextBlock* text_block_ = nullptr;
  std::array<DeviceTextureRef, 5> label_textures_;
};

}  // namespace qel
