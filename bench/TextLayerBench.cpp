// 1,000 distinct 20-character texts laid out by the text layer in the text engine's format and drawn into a
// text bitmap of their own (each text has its own texture) through a renderer that forwards to the bitmap as
// the text render target does, next to the baseline of a bare PangoCairo loop drawing the same strings with the
// same face and font options into same-size surfaces. The two passes alternate within each
// iteration, in turn first, so that a slow stretch of the machine falls on both; each pass is timed in the
// thread's processor time, which a busy machine disturbs less than wall-clock time. The counters give each
// pass's median time per text and the ratio layer / bare of the fastest passes and the median of the
// iterations' ratios (goal: at most 1.2).
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "QelPlatform/Text/TextBitmap.h"
#include "QelPlatform/Text/TextFonts.h"
#include "QelPlatform/Text/TextLayout.h"
#include "support/TextPixels.h"

namespace {

constexpr int kTexts = 1000;
constexpr uint32_t kWidth = 200;
constexpr uint32_t kHeight = 22;
constexpr float kSize = 16;

struct Texts {
  std::vector<std::u16string> utf16;
  std::vector<std::string> utf8;

  Texts() {
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789    .,";
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, sizeof(letters) - 2);
    while (utf8.size() < kTexts) {
      std::string text;
      for (int i = 0; i < 20; ++i) text += letters[pick(random)];
      if (std::find(utf8.begin(), utf8.end(), text) != utf8.end()) continue;
      utf8.push_back(text);
      utf16.emplace_back(text.begin(), text.end());
    }
  }
};

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double DrawWithTheLayer(const Texts& texts, const qel::platform::TextFormat& format, qel::platform::TextEffect* effect) {
  const double start = ThreadSeconds();
  for (const std::u16string& text : texts.utf16) {
    std::unique_ptr<qel::platform::TextLayout> layout =
        qel::platform::CreateTextLayout(text, format, static_cast<float>(kWidth), static_cast<float>(kHeight));
    layout->SetDrawingEffect(effect, {0, static_cast<uint32_t>(text.size())});
    std::unique_ptr<qel::platform::TextBitmap> bitmap = qel::platform::CreateTextBitmap(kWidth, kHeight);
    qel::test::BitmapRenderer renderer(*bitmap);
    layout->Draw(nullptr, renderer, 0, 0);
    benchmark::DoNotOptimize(bitmap->GetPixels());
  }
  return ThreadSeconds() - start;
}

// Pango's own per-thread font map with the layer's font options, the face named directly.
class BarePangoCairo {
 public:
  BarePangoCairo() {
    context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
    pango_cairo_context_set_resolution(context_, 96);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context_, FALSE);
    font_ = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font_, kSize * PANGO_SCALE);
  }
  ~BarePangoCairo() {
    pango_font_description_free(font_);
    g_object_unref(context_);
  }

  double Draw(const Texts& texts) {
    const double start = ThreadSeconds();
    for (const std::string& text : texts.utf8) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
      cairo_t* cairo = cairo_create(surface);
      PangoLayout* layout = pango_layout_new(context_);
      pango_layout_set_font_description(layout, font_);
      pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
      cairo_set_source_rgba(cairo, 1, 1, 1, 1);
      pango_cairo_show_layout(cairo, layout);
      cairo_surface_flush(surface);
      benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
      g_object_unref(layout);
      cairo_destroy(cairo);
      cairo_surface_destroy(surface);
    }
    return ThreadSeconds() - start;
  }

 private:
  PangoContext* context_ = nullptr;
  PangoFontDescription* font_ = nullptr;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void TextLayerNextToBarePangoCairo(benchmark::State& state) {
  const Texts texts;
  if (qel::platform::ResolveFontFamily("Segoe UI") != "DejaVu Sans") {
    state.SkipWithError("the layer does not draw with DejaVu Sans here");
    return;
  }
  // The text engine's format: uniform lines of 22 pixels, no wrapping.
  qel::platform::TextFormat format = *qel::platform::CreateTextFormat(u"Segoe UI", 400, 0, 5, kSize, u"en-us");
  format.SetLineSpacing({qel::platform::LINE_SPACING_METHOD_UNIFORM, 22, 17.02389f});
  format.SetWordWrapping(qel::platform::WORD_WRAPPING_NO_WRAP);
  auto* effect = new qel::test::ColorEffect(0xFFFFFFFFu);
  BarePangoCairo bare;
  // Fonts and glyph caches warm on both sides.
  DrawWithTheLayer(texts, format, effect);
  bare.Draw(texts);

  std::vector<double> layer_times, bare_times, ratios;
  bool layer_first = true;
  for (auto _ : state) {
    double layer = 0, baseline = 0;
    if (layer_first) {
      layer = DrawWithTheLayer(texts, format, effect);
      baseline = bare.Draw(texts);
    } else {
      baseline = bare.Draw(texts);
      layer = DrawWithTheLayer(texts, format, effect);
    }
    layer_first = !layer_first;
    layer_times.push_back(layer);
    bare_times.push_back(baseline);
    ratios.push_back(layer / baseline);
  }
  effect->Release();
  state.counters["layer_us_per_text"] = Median(layer_times) / kTexts * 1e6;
  state.counters["bare_us_per_text"] = Median(bare_times) / kTexts * 1e6;
  state.counters["ratio_fastest"] = *std::min_element(layer_times.begin(), layer_times.end()) /
                                    *std::min_element(bare_times.begin(), bare_times.end());
  state.counters["ratio_median"] = Median(ratios);
}

}  // namespace

BENCHMARK(TextLayerNextToBarePangoCairo)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
