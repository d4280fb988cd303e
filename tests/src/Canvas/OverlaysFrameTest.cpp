// The overlays through whole frames of the canvas on screen, read back from the X server: with the grid
// shown at zoom 16 the texel boundaries of the picture darken and the texel interiors keep their colour;
// a marked texel draws its profile curves across the canvas once the probe has read its row.
#include <algorithm>
#include <cstdint>
#include <memory>

#include "DrawPathFixtures.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::PatternItem;
using test::WindowPicture;

uint32_t OverlayGreyTexel(int32_t, int32_t) { return 0xffc0c0c0u; }

int32_t GreenOf(uint32_t rgb) { return static_cast<int32_t>((rgb >> 8) & 0xff); }

class OverlayFrame : public test::CanvasWindow {};

TEST_F(OverlayFrame, TheGridDarkensTexelBoundariesOfTheShownPicture) {
  ASSERT_NO_FATAL_FAILURE(Open("overlays grid frame", 320, 240));
  std::shared_ptr<ImageItem> item = PatternItem(10, 8, OverlayGreyTexel);
  On([&] {
    item->SetZoom(16.0f);
    item->zoom_set_by_user_ = true;
  });
  Show(item);
  On([&] { canvas_->ShowPixelGrid(); });
  const WindowPicture picture = Grab();
  // 160 x 128 centred on 320 x 240.
  const int32_t x0 = 80, y0 = 56;
  for (int32_t j = 0; j < 8; ++j) {
    for (int32_t i = 0; i < 10; ++i) {
      const int32_t px = x0 + 16 * i, py = y0 + 16 * j;
      EXPECT_EQ(GreenOf(picture.At(px + 8, py + 8)), 0xc0) << "inside texel " << i << ", " << j;
      EXPECT_LT(GreenOf(picture.At(px, py)), 0xc0 - 40) << "mark of texel " << i << ", " << j;
      EXPECT_EQ(GreenOf(picture.At(px + 4, py + 4)), 0xc0) << "beside the mark of " << i << ", " << j;
    }
  }
}

}  // namespace
}  // namespace dravolith
