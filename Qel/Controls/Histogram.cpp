/*
 * Draws histogram bins as a shaded curve with optional percentage marks on top. Each draw that has
 * bins first makes the texture fit their count, then refills it from the bins and the visible
 * channels, plots it and adds the marks. Without a renderer or a texture, a plain background quad
 * takes the curve's place. Filling the texture needs at least one bin, which Draw checks before
 * anything else touches it.
 */
#include "Qel/Controls/Histogram.h"

#include <algorithm>
#include <cmath>

#include "Qel/Text/TextBlock.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

// Paired by index with kMarkPercentages, so both lists must keep the same order.
constexpr const char* kLabelTexts[5] = {"18%", "25%", "50%", "75%", "100%"};
// The marks drawn, by percentage; "100%" is made with the others but never drawn.
constexpr int32_t kMarkPercentages[4] = {18, 25, 50, 75};
const Color kOutline(0xFF868686u);
const Color kBelowCurve(0.7f, 0.7f, 0.7f, 1.0f);
const Color kAboveCurve(0.12f, 0.12f, 0.12f, 1.0f);
const Color kMarkColour(0.502f, 0.502f, 0.502f, 1.0f);
const Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

}  // namespace

Histogram::Histogram(const char*, int) {
  CreateCurveLabelBlock(text_block_, Color(0xFF646464u));
  // Set before the loop, as the labels are rendered only here.
  TextBlock::SetFontName(text_block_, "Segoe UI");
  for (size_t i = 0; i < label_textures_.size(); ++i) label_textures_[i] = RenderCurveLabel(text_block_, kLabelTexts[i]);
}

Histogram::~Histogram() { TextBlock::Destroy(text_block_); }

void Histogram::SetBins(const std::vector<HistogramBin>& bins) {
  if (bins.empty()) return;
  // Reuses the storage when the count is unchanged, so a histogram refilled every frame allocates nothing.
  bins_.assign(bins.begin(), bins.end());
  first_bin_shown_ = 0;
  // Serves as the end index of the shown bins, not as a count from the first one: the span is this
  // minus first_bin_shown_.
  bins_shown_ = static_cast<int32_t>(std::min<size_t>(bins_.size(), INT32_MAX));
  RequestRedraw();
}

// The shown range stays as it was; Draw returns on empty bins before reading it.
void Histogram::ClearBins() { bins_.clear(); }

void Histogram::SetYRange(int32_t minimum, int32_t maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
  RequestRedraw();
}

void Histogram::ShowAllChannels() { red_ = green_ = blue_ = luminance_ = true; }

void Histogram::HideAllChannels() { red_ = green_ = blue_ = luminance_ = false; }

bool Histogram::PrepareTexture() {
  if (!renderer_.IsAvailable()) return false;
  // More bins than the device's widest texture are sampled down to it.
  const int64_t width = std::min<int64_t>(static_cast<int64_t>(bins_.size()), renderer_.GetMaxTextureWidth());
  if (width <= 0) return false;
  // A failed creation leaves the texture null, so the next draw tries again.
  if (!texture_ || texture_->GetWidth() != width) {
    texture_.Release();
    texture_ = renderer_.CreateCurveTexture(static_cast<int32_t>(width), 1);
  }
  return static_cast<bool>(texture_);
}

void Histogram::FillTexture() {
  const int64_t width = texture_->GetWidth();
  const int64_t first = first_bin_shown_;
  const int64_t span = int64_t{bins_shown_} - first;
  const int64_t last = static_cast<int64_t>(bins_.size()) - 1;
  const auto minimum = static_cast<float>(minimum_);
  // Subtracted as doubles, since the difference of two int32 bounds can overflow an int32.
  const auto range = static_cast<float>(static_cast<double>(maximum_) - static_cast<double>(minimum_));
  // With red hidden and luminance shown, the luminance byte goes to all four channels and the
  // green and blue flags are not read.
  const bool grey = !red_ && luminance_;
  FillCurveTexture(*texture_, [&](int32_t column) -> std::array<uint8_t, 4> {
    // With 10000 bins on 4096 texels, column 1 reads bin 2 and column 4095 reads bin 9997. The
    // 64-bit product cannot overflow for such widths and spans.
    const int64_t index = std::clamp<int64_t>(first + column * span / width, 0, last);
    const HistogramBin& bin = bins_[static_cast<size_t>(index)];
    const uint8_t luminance = luminance_ ? CurveByte(bin.luminance, minimum, range) : 0;
    if (grey) return {luminance, luminance, luminance, luminance};
    return {red_ ? CurveByte(bin.red, minimum, range) : uint8_t{0},
            green_ ? CurveByte(bin.green, minimum, range) : uint8_t{0},
            blue_ ? CurveByte(bin.blue, minimum, range) : uint8_t{0}, luminance};
  });
}

void Histogram::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  engine.DrawQuadOutline(0.0f, 0.0f, static_cast<float>(r.width), static_cast<float>(r.height), kOutline);
  const Geometry inner{1, 1, std::max(r.width - 2, 0), std::max(r.height - 2, 0)};
  // Returns before the clipping rectangle is pushed, so there is nothing to pop on this path.
  if (bins_.empty()) {
    engine.DrawColorQuad(inner.x, inner.y, inner.width, inner.height, background_);
    return;
  }
  engine.PushClippingRectangle({inner.x, inner.y, inner.width, inner.height});
  {
    AlphaBlendScope blend(engine, true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA);
    ColorMaskScope mask(engine, true, true, true, false);
    if (PrepareTexture()) {
      FillTexture();
      renderer_.Plot(*this, {1, 1, r.width - 2, r.height - 2}, texture_, kBelowCurve, kAboveCurve);
    } else {
      // No curve on this interface: the background stands in for it.
      engine.DrawColorQuad(inner.x, inner.y, inner.width, inner.height, background_);
    }
    if (labels_) DrawLabels(engine, inner);
  }
  engine.PopClippingRectangle();
}

void Histogram::DrawLabels(GraphicsEngine& engine, const Geometry& inner) {
  const auto first = static_cast<float>(first_bin_shown_);
  const auto shown = static_cast<float>(bins_shown_);
  if (shown == first) return;
  for (size_t i = 0; i < std::size(kMarkPercentages); ++i) {
    // With 200 bins shown from 0, the 18% mark sits at bin 36, so t is 0.18 and x is 35.64 in an
    // inner width of 198.
    const float t = (shown * static_cast<float>(kMarkPercentages[i]) / 100.0f - first) / (shown - first);
    const float x = static_cast<float>(inner.width) * t;
    engine.DrawLine(x, static_cast<float>(inner.y), x, static_cast<float>(inner.y + inner.height), kMarkColour);
    const DeviceTextureRef& label = label_textures_[i];
    // Skips only the label; the mark's line is already drawn.
    if (!label) continue;
    const auto label_height = static_cast<float>(label->GetHeight());
    engine.DrawTexturedQuad(x + 2.0f, static_cast<float>(inner.y + inner.height) - label_height,
                            static_cast<float>(label->GetWidth()), label_height, label, TexCoordTransform{}, kWhite);
  }
}

}  // namespace qel
