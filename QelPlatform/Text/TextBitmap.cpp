/*
 * Draws rectangles and glyph runs into an image surface in memory and hands out its pixels.
 * CreateTextBitmap clamps the size and builds surface and context before a TextBitmap exists, so
 * the methods use both without testing them. SetTransform keeps the matrix twice, in the cairo
 * context that draws with it and in Impl, where FillRectangle and GetTransform read it. Cairo
 * stops drawing for good once its context is in error, so the methods turn away bad numbers before
 * they reach it.
 */
#include "QelPlatform/Text/TextBitmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "QelPlatform/Internal/TextPango.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

// Atomic, so that a test may switch it on a different thread from the one making bitmaps.
std::atomic<bool> fail_for_testing{false};

// Cairo keeps coordinates in 24.8 fixed point; anything beyond this is off every bitmap.
constexpr double kMaxCoordinate = 4194304.0;

// Cairo takes straight alpha here and premultiplies by itself. 0x80FF0000 becomes red 1.0 at alpha
// 128/255, about 0.5.
void SetSource(cairo_t* cairo, uint32_t argb) {
  cairo_set_source_rgba(cairo, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                        ((argb >> 24) & 0xFF) / 255.0);
}

bool IsFinite(const TextMatrix& m) {
  return std::isfinite(m.m11) && std::isfinite(m.m12) && std::isfinite(m.m21) && std::isfinite(m.m22) &&
         std::isfinite(m.dx) && std::isfinite(m.dy);
}

}  // namespace

struct TextBitmap::Impl {
  cairo_surface_t* surface = nullptr;
  cairo_t* cairo = nullptr;
  TextMatrix transform;

  // Creation can stop with a surface but no context, so each is tested separately.
  ~Impl() {
    if (cairo) cairo_destroy(cairo);
    if (surface) cairo_surface_destroy(surface);
  }
};

void SetTextBitmapFailureForTesting(bool fail) { fail_for_testing = fail; }

// The width is clamped first and is at least 1, so the division is defined. Asked for 40000 x
// 40000, the width becomes 32767 and the height 67108864 / 32767 = 2048; a height limit this large
// never brings the height down to 0.
void ClampTextBitmapSize(uint32_t* width, uint32_t* height) {
  *width = std::clamp<uint32_t>(*width, 1, kMaxTextBitmapSide);
  *height = std::clamp<uint32_t>(*height, 1, kMaxTextBitmapSide);
  *height = static_cast<uint32_t>(std::min<uint64_t>(*height, kMaxTextBitmapPixels / *width));
}

std::unique_ptr<TextBitmap> CreateTextBitmap(uint32_t width, uint32_t height) {
  ClampTextBitmapSize(&width, &height);
  if (fail_for_testing) {
    LogPlatformError("[CreateTextBitmap] failing as the test asked");
    return nullptr;
  }
  auto impl = std::make_unique<TextBitmap::Impl>();
  impl->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  // Cairo returns an error object rather than null, so the status has to be asked for. Impl's
  // destructor releases that object too.
  if (cairo_surface_status(impl->surface) != CAIRO_STATUS_SUCCESS) {
    LogPlatformError("[CreateTextBitmap] no %u x %u surface: %s", width, height,
                     cairo_status_to_string(cairo_surface_status(impl->surface)));
    return nullptr;
  }
  impl->cairo = cairo_create(impl->surface);
  if (cairo_status(impl->cairo) != CAIRO_STATUS_SUCCESS) {
    LogPlatformError("[CreateTextBitmap] no drawing context: %s", cairo_status_to_string(cairo_status(impl->cairo)));
    return nullptr;
  }
  cairo_set_antialias(impl->cairo, CAIRO_ANTIALIAS_NONE);
  // The constructor is private and open to this friend function only, which rules out make_unique.
  std::unique_ptr<TextBitmap> bitmap(new TextBitmap);
  bitmap->impl_ = std::move(impl);
  bitmap->width_ = width;
  bitmap->height_ = height;
  return bitmap;
}

TextBitmap::~TextBitmap() = default;

// Works outside the current transform and clip, and restores them afterwards. The SOURCE operator
// replaces the pixels, alpha included; the default one would blend a transparent colour to no
// effect.
void TextBitmap::Clear(float red, float green, float blue, float alpha) {
  cairo_t* cairo = impl_->cairo;
  cairo_save(cairo);
  cairo_identity_matrix(cairo);
  cairo_reset_clip(cairo);
  cairo_set_operator(cairo, CAIRO_OPERATOR_SOURCE);
  // NaN needs its own test because clamp would pass it through.
  auto unit = [](float v) { return std::isnan(v) ? 0.0 : std::clamp(static_cast<double>(v), 0.0, 1.0); };
  cairo_set_source_rgba(cairo, unit(red), unit(green), unit(blue), unit(alpha));
  cairo_paint(cairo);
  cairo_restore(cairo);
}

// A matrix that is not finite or has no inverse, such as one with zero scale, is ignored and the
// previous one stays in force.
void TextBitmap::SetTransform(const TextMatrix& m) {
  if (!IsFinite(m)) return;
  cairo_matrix_t matrix;
  cairo_matrix_init(&matrix, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  // Cairo refuses a matrix it cannot invert and would stop drawing for good.
  if (cairo_matrix_invert(&matrix) != CAIRO_STATUS_SUCCESS) return;
  // The inversion above overwrote the matrix, so it is filled in again before use.
  cairo_matrix_init(&matrix, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  cairo_set_matrix(impl_->cairo, &matrix);
  impl_->transform = m;
}

TextMatrix TextBitmap::GetTransform() const { return impl_->transform; }

void TextBitmap::SetAntialiasing(bool antialiased) {
  cairo_set_antialias(impl_->cairo, antialiased ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

void TextBitmap::FillRectangle(float left, float top, float right, float bottom, uint32_t argb) {
  cairo_t* cairo = impl_->cairo;
  // Clamped to a margin around the bitmap in device space so that cairo's fixed point never overflows.
  double x0 = left, y0 = top, x1 = right, y1 = bottom;
  // Written as negations so that NaN edges are turned away along with empty and inverted
  // rectangles.
  if (!(x0 < x1) || !(y0 < y1)) return;
  cairo_user_to_device(cairo, &x0, &y0);
  cairo_user_to_device(cairo, &x1, &y1);
  const double margin = 16;
  // On a bitmap 100 wide, a right edge at 1000000 becomes 116: still outside, so the visible part
  // is unchanged.
  auto clamp_x = [&](double v) { return std::clamp(v, -margin, width_ + margin); };
  auto clamp_y = [&](double v) { return std::clamp(v, -margin, height_ + margin); };
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return;
  const TextMatrix& m = impl_->transform;
  const bool axis_aligned = m.m12 == 0 && m.m21 == 0;
  cairo_save(cairo);
  if (axis_aligned) {
    cairo_identity_matrix(cairo);
    // A negative scale swaps the corners. With m11 = -1 and dx = 100, the edges 10 and 30 land on
    // 90 and 70, and min and max put them back in order.
    const double l = clamp_x(std::min(x0, x1)), r = clamp_x(std::max(x0, x1));
    const double t = clamp_y(std::min(y0, y1)), b = clamp_y(std::max(y0, y1));
    cairo_rectangle(cairo, l, t, r - l, b - t);
  } else if (std::fabs(x0) < kMaxCoordinate && std::fabs(y0) < kMaxCoordinate && std::fabs(x1) < kMaxCoordinate &&
             std::fabs(y1) < kMaxCoordinate) {
    // A rotated or skewed rectangle cannot be clamped edge by edge without changing its shape. It
    // is drawn in user space, or left out when a tested corner is too far away; the fill then has
    // no path and paints nothing.
    cairo_rectangle(cairo, left, top, right - left, bottom - top);
  }
  SetSource(cairo, argb);
  cairo_fill(cairo);
  cairo_restore(cairo);
}

void TextBitmap::DrawGlyphRun(const GlyphRun& run, float baseline_x, float baseline_y, uint32_t argb) {
  if (!run.font || run.glyphs.num_glyphs <= 0) return;
  cairo_t* cairo = impl_->cairo;
  double x = baseline_x, y = baseline_y;
  cairo_user_to_device(cairo, &x, &y);
  // The negated comparison also turns away NaN.
  if (!(std::fabs(x) < kMaxCoordinate) || !(std::fabs(y) < kMaxCoordinate)) return;
  SetSource(cairo, argb);
  // Pango starts the run at the current point, which is the left end of the baseline.
  cairo_move_to(cairo, baseline_x, baseline_y);
  {
    // The fonts come from one font map shared by the whole process, so drawing with them takes its
    // lock even though the bitmap belongs to one thread.
    std::lock_guard<std::recursive_mutex> lock(PangoLock());
    pango_cairo_show_glyph_string(cairo, run.font, const_cast<PangoGlyphString*>(&run.glyphs));
  }
  // Drops the point set above, so the next fill starts from an empty path.
  cairo_new_path(cairo);
}

// The flush completes pending drawing; without it the memory could lag behind. The pointer is good
// only while the bitmap lives.
const uint8_t* TextBitmap::GetPixels() {
  cairo_surface_flush(impl_->surface);
  return cairo_image_surface_get_data(impl_->surface);
}

uint32_t TextBitmap::GetStride() const {
  return static_cast<uint32_t>(cairo_image_surface_get_stride(impl_->surface));
}

bool TextBitmap::CopyPixels(const int32_t* rect, uint32_t stride, uint64_t buffer_size, uint8_t* buffer) {
  // Held in 64 bits so that x + w cannot overflow for large 32-bit inputs.
  int64_t x = 0, y = 0, w = width_, h = height_;
  if (rect) {
    x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > width_ || y + h > height_) return false;
  }
  // An empty rectangle inside the bitmap succeeds even with a null buffer.
  if (w == 0 || h == 0) return true;
  const uint64_t row = static_cast<uint64_t>(w) * 4;
  // The last row needs only its pixels, not a full stride: 10 x 3 pixels at stride 64 need 64 * 2
  // + 40 = 168 bytes.
  if (!buffer || stride < row || buffer_size < static_cast<uint64_t>(stride) * static_cast<uint64_t>(h - 1) + row) {
    return false;
  }
  const uint8_t* pixels = GetPixels();
  const uint32_t source_stride = GetStride();
  for (int64_t r = 0; r < h; ++r) {
    std::memcpy(buffer + static_cast<uint64_t>(r) * stride,
                pixels + static_cast<uint64_t>(y + r) * source_stride + static_cast<uint64_t>(x) * 4, row);
  }
  return true;
}

}  // namespace qel::platform
