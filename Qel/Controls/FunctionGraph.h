#pragma once
// A plot of y = f(x): the function sampled into a 256-column texture that the function-graph renderer
// shades below and above the curve in two greys. On the log2 axis it adds a grid line at every stop (a
// power of two of the reference value) labelled with the stop number, a fainter line at every half stop,
// and two small markers on the curve, at the reference value and at x = 1. Window thread only; the
// function is called on that thread during every draw.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Qel/Areas/View.h"
#include "Qel/Controls/CurveRenderer.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

struct TextBlock;

using FunctionGraphVertex = TexturedVertex;

class FunctionGraph : public View {
 public:
  static constexpr int32_t kAxisLinear = 0;
  static constexpr int32_t kAxisLog2 = 1;
  static constexpr int32_t kSampleCount = 256;
  // Stops beyond this many from the reference are neither labelled nor drawn.
  static constexpr int32_t kLabelRange = 20;
  // x values below this are taken as it wherever a logarithm is needed.
  static constexpr float kSmallestLogX = 1.0f / 1048576.0f;

  // 200 x 100, at least that large.
  FunctionGraph(const char* file = nullptr, int line = 0);
  ~FunctionGraph() override;

  // The following three queue a redraw.
  void SetFunction(std::function<float(float)> function);
  void SetXRange(float minimum, float maximum);
  void SetYRange(float minimum, float maximum);
  // No redraw for these.
  void SetLogReference(float reference) { reference_ = reference; }
  // Samples x evenly over the range on any axis.
  void SetLinearSampling(bool linear) { linear_sampling_ = linear; }
  void EnableLogScale() { axis_mode_ = kAxisLog2; }

  void Draw(GraphicsEngine& engine, bool force) override;

  int32_t GetAxisMode() const { return axis_mode_; }
  // log2(x minimum / reference) and log2(x maximum / reference) of the last draw (-4 and 6 before it).
  float GetLogLow() const { return log_low_; }
  float GetLogHigh() const { return log_high_; }
  // The x sampled by texture column c.
  float SampleX(int32_t column) const;
  // The grid lines of the last draw, two vertices each.
  const std::vector<FunctionGraphVertex>& GetGridVertices() const { return grid_; }
  const DeviceTextureRef& GetFunctionTexture() const { return texture_; }
  bool HasRenderer() const { return renderer_.IsAvailable(); }

 private:
  void FillTexture();
  // The stop lines, half-stop lines and labels of the log2 axis; the lines go to the grid vertex list.
  void BuildLogGrid(GraphicsEngine& engine, int32_t width, int32_t height);
  void AppendLine(float x, float height, uint32_t argb);
  void DrawMarkers(GraphicsEngine& engine, const Geometry& inner);
  float Evaluate(float x) const { return function_ ? function_(x) : 0.0f; }

  int32_t axis_mode_ = kAxisLinear;
  bool linear_sampling_ = false;
  float reference_ = 0.18f;
  float log_low_ = -4.0f;
  float log_high_ = 6.0f;
  float x_minimum_ = 0.0f;
  float y_minimum_ = 0.0f;
  float x_maximum_ = 1.0f;
  float y_maximum_ = 1.0f;
  std::function<float(float)> function_;
  std::vector<FunctionGraphVertex> grid_;
  CurveRenderer renderer_;
  DeviceTextureRef texture_;
  TextBlock* text_block_ = nullptr;
  // The labels of stops -20 to 20, at index stop + 20.
  std::array<DeviceTextureRef, 2 * kLabelRange + 1> labels_;
};

}  // namespace qel
