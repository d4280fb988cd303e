/*
 * Plots a function by sampling it into a texture on every draw and handing that to the curve
 * renderer. On the log2 axis, grid and markers follow; they read the two axis ends that Draw
 * stores first, so they must run after that step. Samples, grid lines and markers take their
 * logarithms through one clamping helper, which keeps them on the same scale.
 */
#include "Qel/Controls/FunctionGraph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "Qel/Painter/BasePainter.h"
#include "Qel/Text/TextBlock.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

const Color kOutline(0xFF868686u);
const Color kBelowCurve(0.3f, 0.3f, 0.3f, 1.0f);
const Color kAboveCurve(0.1f, 0.1f, 0.1f, 1.0f);
const Color kReferenceMarker(0.502f, 0.502f, 0.502f, 1.0f);
const Color kUnitMarker(1.0f, 1.0f, 1.0f, 1.0f);
constexpr uint32_t kStopLine = 0x22FFFFFFu;
constexpr uint32_t kHalfStopLine = 0x11FFFFFFu;
constexpr int32_t kMarkerSide = 4;

// log2 of x with x clamped from below, so that a zero, negative or NaN bound never reaches the logarithm,
// and from above, so that an infinite one stays finite.
float ClampedLog2(float x) {
  // The negated test is also true for NaN, which a plain x <= limit would let through. Results run
  // from -20 to about 128.
  if (!(x > FunctionGraph::kSmallestLogX)) x = FunctionGraph::kSmallestLogX;
  return std::log2(std::min(x, FLT_MAX));
}

}  // namespace

FunctionGraph::FunctionGraph(const char*, int) {
  SetMinimumSize(200, 100);
  Resize(200, 100);
  // Two lines per stop over the whole label range, so that drawing never grows the list.
  grid_.reserve(4 * labels_.size());
  texture_ = renderer_.CreateCurveTexture(kSampleCount, 2);
  CreateCurveLabelBlock(text_block_, Color(0xFFBBBBBBu));
  // One text block renders all 41 labels in turn; only the textures are used when drawing.
  for (int32_t stop = -kLabelRange; stop <= kLabelRange; ++stop) {
    labels_[static_cast<size_t>(stop + kLabelRange)] =
        RenderCurveLabel(text_block_, IntToString(stop, IntTextMode::kDecimal));
  }
}

FunctionGraph::~FunctionGraph() { TextBlock::Destroy(text_block_); }

void FunctionGraph::SetFunction(std::function<float(float)> function) {
  function_ = std::move(function);
  RequestRedraw();
}

void FunctionGraph::SetXRange(float minimum, float maximum) {
  x_minimum_ = minimum;
  x_maximum_ = maximum;
  RequestRedraw();
}

void FunctionGraph::SetYRange(float minimum, float maximum) {
  y_minimum_ = minimum;
  y_maximum_ = maximum;
  RequestRedraw();
}

float FunctionGraph::SampleX(int32_t column) const {
  // Column 0 gives the minimum and column 255 is 255/256 of the way, so the last sample sits one
  // step short of the maximum.
  const double t = static_cast<double>(column) / kSampleCount;
  if (axis_mode_ == kAxisLog2 && !linear_sampling_) {
    const float low = ClampedLog2(x_minimum_);
    const float high = ClampedLog2(x_maximum_);
    // Even steps in log2: from 1/16 to 1, column 128 gives exp2(-4 + 4 * 0.5) = 0.25.
    return std::exp2(low + (high - low) * static_cast<float>(t));
  }
  // Doubles keep the difference finite for bounds as far apart as -3e38 and 3e38.
  return static_cast<float>(double{x_minimum_} + (double{x_maximum_} - double{x_minimum_}) * t);
}

void FunctionGraph::FillTexture() {
  const float range = static_cast<float>(double{y_maximum_} - double{y_minimum_});
  FillCurveTexture(*texture_, [&](int32_t column) {
    const uint8_t byte = CurveByte(Evaluate(SampleX(column)), y_minimum_, range);
    return std::array<uint8_t, 4>{byte, byte, byte, byte};
  });
}

void FunctionGraph::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  if (BasePainter* painter = GetCurrentPainter()) painter->PaintBackground(engine, r);
  engine.DrawQuadOutline(0.0f, 0.0f, static_cast<float>(r.width), static_cast<float>(r.height), kOutline);
  const Geometry inner{1, 1, std::max(r.width - 2, 0), std::max(r.height - 2, 0)};
  engine.PushClippingRectangle({inner.x, inner.y, inner.width, inner.height});

  const float log_reference = ClampedLog2(reference_);
  // With reference 0.18 and range 0 to 1, log2(0.18) is about -2.47 and the 0 is clamped to 2^-20,
  // so the ends are about -17.53 and 2.47 stops. They are set on the linear axis too, so the
  // getters follow each draw.
  log_low_ = ClampedLog2(x_minimum_) - log_reference;
  log_high_ = ClampedLog2(x_maximum_) - log_reference;
  {
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    ColorMaskScope mask(engine, true, true, true, false);
    if (texture_ && renderer_.IsAvailable()) {
      FillTexture();
      renderer_.Plot(*this, {1, 1, r.width - 2, r.height - 2}, texture_, kBelowCurve, kAboveCurve);
    }
    // Cleared on either axis, so a linear draw leaves no old lines in the list.
    grid_.clear();
    if (axis_mode_ == kAxisLog2) {
      BuildLogGrid(engine, r.width, r.height);
      const auto* bytes = reinterpret_cast<const uint8_t*>(grid_.data());
      engine.DrawLineList({bytes, grid_.size() * sizeof(FunctionGraphVertex)}, static_cast<int32_t>(grid_.size()));
    }
  }
  if (axis_mode_ == kAxisLog2) DrawMarkers(engine, inner);
  engine.PopClippingRectangle();
}

void FunctionGraph::AppendLine(float x, float height, uint32_t argb) {
  const Color c(argb);
  grid_.push_back({x, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha});
  grid_.push_back({x, height, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.red, c.green, c.blue, c.alpha});
}

// Needs log_low_ and log_high_ from the current draw. Labels are drawn at once, while the lines
// are only collected here and drawn by Draw afterwards in one call.
void FunctionGraph::BuildLogGrid(GraphicsEngine& engine, int32_t width, int32_t height) {
  const float log_minimum = ClampedLog2(x_minimum_);
  const float log_span = ClampedLog2(x_maximum_) - log_minimum;
  // Bounds that are equal, or clamped to the same value, would make the divisions below divide by
  // zero.
  if (log_span == 0.0f) return;
  const float log_reference = ClampedLog2(reference_);
  const auto w = static_cast<float>(width);
  const auto h = static_cast<float>(height);
  // Only stops within the label range: a wide or open x range must not make the loop long.
  const auto limit = static_cast<float>(kLabelRange);
  // Truncation goes toward zero: -17.53 becomes -17, the first stop inside the range, while 1.5
  // becomes 1, whose line falls left of the view and is clipped.
  const auto first = static_cast<int32_t>(std::trunc(std::clamp(log_low_, -limit, limit)));
  const auto last = static_cast<int32_t>(std::trunc(std::clamp(log_high_, -limit, limit)));
  for (int32_t stop = first; stop <= last; ++stop) {
    const float log_x = log_reference + static_cast<float>(stop);
    // For reference 0.18, range 0 to 1 and width 200, stop 0 lands at 200 * (-2.47 + 20) / 20,
    // about 175.
    const float x = w * (log_x - log_minimum) / log_span;
    AppendLine(x, h, kStopLine);
    if (const DeviceTextureRef& label = labels_[static_cast<size_t>(stop + kLabelRange)]) {
      const auto label_height = static_cast<float>(label->GetHeight());
      engine.DrawTexturedQuad(x + 2.0f, h - label_height, static_cast<float>(label->GetWidth()), label_height, label,
                              TexCoordTransform{}, Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
    // The logarithm adds half a stop, which is 5 pixels when 20 stops span a width of 200.
    const float half_x = w * (log_x + std::log2(1.4142135f) - log_minimum) / log_span;
    AppendLine(half_x, h, kHalfStopLine);
  }
}

void FunctionGraph::DrawMarkers(GraphicsEngine& engine, const Geometry& inner) {
  const float span = log_high_ - log_low_;
  if (!(span != 0.0f) || !std::isfinite(span)) return;
  const double y_range = double{y_maximum_} - double{y_minimum_};
  const auto iw = static_cast<double>(inner.width);
  const auto ih = static_cast<double>(inner.height);
  const float log_reference = ClampedLog2(reference_);
  struct Marker {
    float x;
    float log_position;  // log2(x / reference)
    const Color& colour;
  };
  const Marker markers[2] = {{reference_, 0.0f, kReferenceMarker}, {1.0f, -log_reference, kUnitMarker}};
  for (const Marker& marker : markers) {
    // Clamped like the curve, so the marker stays on what is drawn and its position in the int range.
    const double p = std::clamp((double{marker.log_position} - log_low_) / span, -1.0, 2.0);
    const double y = Evaluate(marker.x);
    // A zero or non-finite y range, or a NaN result, puts the marker at the bottom; an infinite
    // result is brought to an edge by the clamp that follows.
    double t = (y_range != 0.0 && std::isfinite(y_range) && !std::isnan(y)) ? (y - y_minimum_) / y_range : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const auto left = static_cast<int32_t>(std::floor(p * iw + 2.0) - 2.0);
    // t grows upward and pixels grow downward: with height 98 and t = 0.5 the top is 98 - (49 - 2)
    // - 2 = 49.
    const auto top = static_cast<int32_t>(ih - (std::floor(t * ih) - 2.0) - 2.0);
    engine.DrawColorQuad(left, top, kMarkerSide, kMarkerSide, marker.colour);
  }
}

}  // namespace qel
