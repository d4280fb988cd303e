// The texel readout's swatch as the window shows it: the pixels read back from the X server take the
// colour of the probed values, a single-channel format's grey, opaque whatever the alpha.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>

#include "Panels/StatusBar/PixelColorView.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Views/ColorView.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "support/WindowThreadHarness.h"

namespace dravolith {
namespace {

// Shows a PixelColorView in a real window and compares the pixels the X server holds with the
// expected colour. The view is made in the harness's before_loop callback and afterwards changed
// through harness.Call, while the test reads pixels over a display connection of its own. Each
// case sets the format and the values, waits for a newly presented frame and for the window to
// settle, and only then samples the swatch.
DRAV_USE_PRIVATE_X_SERVER();

constexpr const char* kSwatchWindowTitle = "pixel swatch";

// `rgb` is the expected screen colour as 0xRRGGBB; it has no alpha because the swatch is drawn
// opaque.
struct SwatchPixelCase {
  const char* name;
  int32_t format;
  std::function<void(PixelColorView&)> set;
  uint32_t rgb;
};

// The channels are cast to int before subtracting, as an unsigned difference would wrap when b is
// larger. For 0xFF8040 and 0xFF7F40 at shift 8 the result is 1.
int ChannelDistance(uint32_t a, uint32_t b, int shift) {
  return std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
}

TEST(PixelSwatchDrawing, TheSwatchShowsTheProbedColour) {
  PixelColorView* view = nullptr;
  qel::test::WindowThreadHarness harness({.title = kSwatchWindowTitle, .width = 400, .height = 60,
                                          .before_loop = [&view](qel::WindowThread& thread) {
                                            auto* layout = new qel::HLayout("SwatchTestRow");
                                            layout->SetContentStacking(qel::STACK_START);
                                            view = new PixelColorView(qel::Color(0xff000000u));
                                            layout->AppendView(view, 0, qel::MINOR_POSITION_START,
                                                               qel::MINOR_SIZE_OWN, 100.0f);
                                            thread.SetLayout(layout);
                                          }});
  ASSERT_TRUE(harness.ok());
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  ASSERT_NE(qel::test::WaitUntilViewable(display, kSwatchWindowTitle, 30000), 0u);

  // The first case has alpha 0 and must still show its full colour. In the last one 7.5 is clamped
  // to 1, giving 0x0000FF.
  const SwatchPixelCase cases[] = {
      {"8-bit colour, transparent texel", qel::RGBA8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(1.0f, 128 / 255.0f, 64 / 255.0f, 0.0f, 30, 7, 1); }, 0xFF8040},
      {"A8: the grey of the alpha", qel::A8_UNORM,
       [](PixelColorView& v) { v.SetUnormValues(0.0f, 0.0f, 0.0f, 160 / 255.0f, 30, 7, 1); }, 0xA0A0A0},
      {"16-bit integers over their maximum", qel::RGBA16_UINT,
       [](PixelColorView& v) { v.SetIntegerValues(0, 65535, 0, 0, 30, 7, 65535); }, 0x00FF00},
      {"floating point beyond 1", qel::RGBA32_FLOAT,
       [](PixelColorView& v) { v.SetFloatValues(0.0f, 0.0f, 7.5f, 1.0f, 30, 1, 1); }, 0x0000FF},
  };
  for (const SwatchPixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    qel::Geometry swatch;
    // Read before the change, so that a frame presented straight after it is still counted as new.
    const uint64_t before = harness.thread()->GetPresentedFrameCount();
    ASSERT_TRUE(harness.Call([&] {
      view->SetFormat(c.format);
      c.set(*view);
      swatch = view->GetSwatch()->GetAbsoluteGeometry();
    }));
    ASSERT_TRUE(qel::test::WaitFor([&] { return harness.thread()->GetPresentedFrameCount() > before; }));
    harness.WaitForIdle(300);
    EXPECT_EQ(swatch.width, PixelColorView::kSwatchSize);
    // The corner, one pixel inside the edge, is sampled too, so a swatch filled just around its
    // middle would fail.
    uint32_t centre = 0, corner = 0;
    ASSERT_TRUE(qel::test::ReadWindowPixel(display, kSwatchWindowTitle, swatch.x + swatch.width / 2,
                                           swatch.y + swatch.height / 2, &centre));
    ASSERT_TRUE(qel::test::ReadWindowPixel(display, kSwatchWindowTitle, swatch.x + 1, swatch.y + 1, &corner));
    for (uint32_t pixel : {centre, corner}) {
      // One step of difference per channel is allowed for rounding.
      for (int shift : {16, 8, 0}) EXPECT_LE(ChannelDistance(pixel, c.rgb, shift), 1) << std::hex << pixel;
    }
  }
  XCloseDisplay(display);
}

}  // namespace
}  // namespace dravolith
