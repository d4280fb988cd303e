// The painter's drawing on a real window: nine slices against a reference of where every texel lands,
// in one counted draw; painter images with their corner masks and border-only flag, from a made texture
// and from the art the build draws (with a sheet of every image left for review); texture placement.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "PainterFixture.h"
#include "Qel/Painter/PaintLayer.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/PainterImageList.h"

namespace qel {
namespace {

using test::Near;
using test::Rgba;
using test::ToRgba;

using test::kWhite;
using test::kRed;
using test::kBlue;
using test::kAlphaBlend;

// Draws through the painter into a small target, reads the pixels back and compares them with
// positions and colours worked out in the test. For nine slices, TexelBytes fills a texture whose
// colours name their texels, SliceTexel predicts the texel under each pixel, and TexelColour gives
// the colour to expect there. UseTarget starts each case on a fresh surface, so it has to come
// before the draw, and Pixel or Pixels after it. The TextureAlignment tests need no fixture,
// because they check only computed rectangles.
class BasePainterTest : public test::PainterTest {};

// Texel (i, j) of a W x H texture: red and green tell the column and row.
Rgba TexelColour(int32_t i, int32_t j) { return {i * 40 / 255.0f, j * 50 / 255.0f, 1.0f, 1.0f}; }

// Bytes run row by row in RGBA order and must agree with TexelColour: texel (2, 3) is 80, 150,
// 255, 255. The steps of 40 and 50 fit a byte up to column 6 and row 5; a larger texture would
// wrap and repeat colours.
std::vector<uint8_t> TexelBytes(int32_t width, int32_t height) {
  std::vector<uint8_t> bytes;
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t i = 0; i < width; ++i) bytes.insert(bytes.end(), {uint8_t(i * 40), uint8_t(j * 50), 255, 255});
  }
  return bytes;
}

// Which texel a pixel centre at p shows along one axis, after the borders were collapsed: -1 when the
// centre falls on a texel boundary (nearest sampling may go either way there).
int32_t SliceTexel(int32_t p, int32_t origin, int32_t extent, int32_t texels, int32_t first, int32_t second,
                   int32_t* segment) {
  // Sampling happens at pixel centres, hence the half. With origin 2, extent 14, 6 texels and
  // borders 2 and 1, pixel 5 gives c = 3.5 and u = 2 + 1.5 * 3 / 11, about 2.41, so texel 2.
  const double c = p + 0.5 - origin;
  double u;
  if (c < first) {
    *segment = 0;
    u = c;
  } else if (c >= extent - second) {
    *segment = 2;
    // The far border keeps its scale and is measured from the far end: in the same example pixel
    // 15 has c = 13.5, so u = 5.5 and texel 5.
    u = texels - second + (c - (extent - second));
  } else {
    *segment = 1;
    // The divisor is not zero here: when the borders fill the extent exactly, each centre falls in
    // one of the two branches above.
    u = first + (c - first) * (texels - first - second) / double(extent - first - second);
  }
  if (std::fabs(u - std::round(u)) < 1e-3) return -1;
  return static_cast<int32_t>(std::floor(u));
}

TEST_F(BasePainterTest, NineSlicesPutEveryTexelWhereItBelongsInOneDraw) {
  constexpr int32_t TW = 6, TH = 5;
  // The vertex count is six for each piece left: 9 pieces make 54, 8 without the centre 48, a
  // collapsed pair of borders leaves 3 pieces and 18, both axes reduced to one segment leave 6,
  // and one border on each axis leaves 2 x 2 pieces and 24.
  const struct {
    const char* name;
    Geometry rect;
    int32_t left, right, top, bottom;
    bool skip_centre;
    int32_t vertices;
  } cases[] = {
      {"all nine", {2, 3, 14, 11}, 2, 1, 1, 2, false, 54},
      {"no centre", {2, 3, 14, 11}, 2, 1, 1, 2, true, 48},
      {"narrower than the side borders", {4, 2, 5, 13}, 3, 3, 1, 1, false, 18},
      {"lower than the top and bottom", {1, 6, 17, 2}, 1, 2, 2, 1, false, 18},
      {"borders wider than the texture", {1, 1, 16, 16}, 4, 3, 0, 0, false, 6},
      {"left and top only", {3, 3, 9, 7}, 2, 0, 2, 0, false, 24},
  };
  DeviceTextureRef texture = Texture(TW, TH, TexelBytes(TW, TH));
  for (const auto& c : cases) {
    for (bool via_layer : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (via_layer ? ", through a layer" : ""));
      if (via_layer && c.skip_centre) continue;
      UseTarget(20, 20);
      // Created after UseTarget, so that it counts the slice draw alone.
      test::DrawCounter draws;
      if (via_layer) {
        SliceScaledTextureLayer layer(texture, float(c.left), float(c.right), float(c.top), float(c.bottom), kWhite,
                                      true, {false, BLEND_ONE, BLEND_ZERO});
        painter().DrawPaintLayer(engine(), c.rect, &layer);
      } else {
        painter().DrawSliceScaledTexture(engine(), c.rect, texture, c.left, c.right, c.top, c.bottom, c.skip_centre,
                                         false, kWhite);
      }
      EXPECT_EQ(draws.vertex_counts, std::vector<int32_t>{c.vertices}) << "one draw, two triangles a piece";
      int32_t L = c.left, R = c.right, T = c.top, B = c.bottom;
      // Repeats the rule expected of the painter: borders on one axis are dropped as a pair when
      // together they exceed the rectangle or the texture. A width of 5 against 3 + 3 clears L and
      // R but leaves T and B; 4 + 3 is too much for a texture 6 wide, even in a rectangle of 16.
      if (c.rect.width < L + R || TW < L + R) L = R = 0;
      if (c.rect.height < T + B || TH < T + B) T = B = 0;
      const std::vector<Rgba> pixels = Pixels();
      int checked = 0;
      for (int32_t y = 0; y < 20; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
          const Rgba& got = pixels[static_cast<size_t>(y) * 20 + x];
          // Pixels outside the rectangle must keep the cleared value, which catches a draw that
          // spills over.
          if (!Contains(c.rect, x, y)) {
            ASSERT_TRUE(Near(got, {0, 0, 0, 0})) << x << ", " << y;
            continue;
          }
          int32_t column = 0, row = 0;
          const int32_t i = SliceTexel(x, c.rect.x, c.rect.width, TW, L, R, &column);
          const int32_t j = SliceTexel(y, c.rect.y, c.rect.height, TH, T, B, &row);
          if (c.skip_centre && column == 1 && row == 1) {
            ASSERT_TRUE(Near(got, {0, 0, 0, 0})) << "centre at " << x << ", " << y;
            ++checked;
          } else if (i >= 0 && j >= 0) {
            // The tolerance is just above one 8-bit step, 1 / 255, while neighbouring texels
            // differ by at least 40 steps.
            ASSERT_TRUE(Near(got, TexelColour(i, j), 0.004f)) << x << ", " << y << " from texel " << i << ", " << j;
            ++checked;
          }
        }
      }
      // Pixels on texel boundaries are skipped, so this makes sure that more than half of the
      // rectangle was really compared.
      EXPECT_GT(checked, c.rect.width * c.rect.height / 2);
      // Starts at -1 so that a query that writes nothing fails the check below.
      int enable = -1, source, destination;
      states().GetTavalBlendFactor(&enable, &source, &destination);
      EXPECT_EQ(enable, 0) << "blending is off after a nine-slice draw";
    }
  }
  // Nothing without a texture, a size clamped at 0.
  UseTarget(4, 4);
  test::DrawCounter draws;
  painter().DrawSliceScaledTexture(engine(), {0, 0, 4, 4}, nullptr, 1, 1, 1, 1, false, false, kWhite);
  painter().DrawSliceScaledTexture(engine(), {0, 0, -4, 4}, texture, 0, 0, 0, 0, false, false, kWhite);
  EXPECT_TRUE(Near(Pixel(0, 0), {0, 0, 0, 0}));
}

// A 4 x 4 texture, opaque but for its transparent corner texels.
std::vector<uint8_t> CutCornerBytes() {
  std::vector<uint8_t> bytes(64, 255);
  // The fourth byte of a texel is its alpha; indices 0, 3, 12 and 15 are the corners of the 4 x 4
  // grid. Their colour stays white, so only transparency marks them.
  for (int corner : {0, 3, 12, 15}) bytes[4 * corner + 3] = 0;
  return bytes;
}

// With borders of one texel, each corner slice is exactly one transparent texel. A set mask bit
// takes that corner from the image and lets the blue background through, while a clear bit fills
// it with the red tint.
TEST_F(BasePainterTest, PainterImageCornersEdgesAndCentre) {
  DeviceTextureRef texture = Texture(4, 4, CutCornerBytes());
  const struct {
    int32_t mask;
    bool border_only;
  } cases[] = {{0, false}, {15, false}, {2, false}, {8, true}, {5, true}};
  const Geometry rect{2, 2, 10, 8};
  // Bits 1, 2, 4 and 8 stand for top left, top right, bottom left and bottom right. The rectangle
  // covers x 2 to 11 and y 2 to 9, so these are its outermost pixels; mask 5 therefore means both
  // left corners.
  const struct {
    int32_t bit;
    int32_t x, y;
  } corners[] = {{1, 2, 2}, {2, 11, 2}, {4, 2, 9}, {8, 11, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE("mask " + std::to_string(c.mask) + (c.border_only ? ", border only" : ""));
    UseTarget(16, 16, kBlue);
    painter().DrawPainterImageSlices(engine(), rect, texture, 1, 1, 1, 1, c.mask, kRed, c.border_only, true,
                                     kAlphaBlend);
    for (const auto& corner : corners) {
      // A corner from the image shows its transparent texel; a flat one is filled.
      EXPECT_TRUE(Near(Pixel(corner.x, corner.y), ToRgba(c.mask & corner.bit ? kBlue : kRed))) << corner.bit;
    }
    for (auto [x, y] : {std::pair{6, 2}, std::pair{6, 9}, std::pair{2, 5}, std::pair{11, 5}}) {
      EXPECT_TRUE(Near(Pixel(x, y), ToRgba(kRed))) << "edge at " << x << ", " << y;
    }
    EXPECT_TRUE(Near(Pixel(6, 5), ToRgba(c.border_only ? kBlue : kRed))) << "centre";
    // x = 12 is the first column past the right edge, so the background must survive there.
    EXPECT_TRUE(Near(Pixel(12, 5), ToRgba(kBlue)));
  }
}

TEST_F(BasePainterTest, SpinBoxCornersOfTheRoundShape) {
  // The up area curves only its top-right corner, the down area only its bottom-right one.
  for (int32_t mask : {2, 8, 15, 0}) {
    SCOPED_TRACE(mask);
    UseTarget(32, 32);
    painter().PaintShapeCorners(engine(), {4, 4, 24, 20}, kWhite, eSHAPE_CORNER_ROUND4, mask, true);
    const struct {
      int32_t bit, x, y;
    } corners[] = {{1, 4, 4}, {2, 27, 4}, {4, 4, 23}, {8, 27, 23}};
    for (const auto& corner : corners) {
      // Only the outermost pixel of each corner is read: a curve leaves it almost empty, a square
      // corner fills it.
      const float alpha = Pixel(corner.x, corner.y)[3];
      if (mask & corner.bit) {
        EXPECT_LT(alpha, 0.05f) << "rounded corner " << corner.bit;
      } else {
        EXPECT_GT(alpha, 0.95f) << "square corner " << corner.bit;
      }
    }
    EXPECT_TRUE(Near(Pixel(16, 14), ToRgba(kWhite)));
    EXPECT_TRUE(Near(Pixel(16, 4), ToRgba(kWhite))) << "the straight top edge";
  }
  // A style the list does not have draws nothing.
  UseTarget(8, 8);
  painter().PaintShape(engine(), {0, 0, 8, 8}, kWhite, eTAB_LEFT, true);
  EXPECT_TRUE(Near(Pixel(4, 4), {0, 0, 0, 0}));
}

TEST_F(BasePainterTest, EveryImageDrawsAtTwoSizesOnTheReviewSheet) {
  PainterImageList* list = painter().GetPainterImageList();
  ASSERT_NE(list, nullptr);
  const std::vector<PainterImage>::size_type count = list->GetImages().size();
  ASSERT_GT(count, 0u);
  constexpr int32_t kCell = 56, kColumns = 8;
  // Rounds up so that a partly filled last row gets its space: 9 images need 2 rows.
  const int32_t rows = static_cast<int32_t>((count + kColumns - 1) / kColumns);
  // The background's red is 0.15, so a reading above 0.5 below can only come from an image.
  UseTarget(kColumns * kCell, 2 * rows * kCell, Color(0.15f, 0.15f, 0.2f, 1.0f));
  std::vector<std::pair<int32_t, Geometry>> drawn;
  int32_t index = 0;
  for (const PainterImage& image : list->GetImages()) {
    const GpuRect size = list->GetImageSize(image.style);
    // Each image takes a column of two cells, its own size above and the enlarged one below. Index
    // 9 lands at x = 60, y = 116.
    const int32_t x = (index % kColumns) * kCell + 4, y = (index / kColumns) * 2 * kCell + 4;
    const Geometry own{x, y, size.width, size.height};
    // Enlarges to at least 44 x 30 but never shrinks an image below its own size.
    const Geometry large{x, y + kCell, std::max(size.width, 44), std::max(size.height, 30)};
    for (const Geometry& rect : {own, large}) {
      painter().PaintShape(engine(), rect, kWhite, image.style, true);
      drawn.emplace_back(image.style, rect);
    }
    ++index;
  }
  const int32_t width = kColumns * kCell, height = 2 * rows * kCell;
  const std::vector<Rgba> pixels = Pixels();
  for (const auto& [style, rect] : drawn) {
    float brightest = 0.0f;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
      for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
        brightest = std::max(brightest, pixels[static_cast<size_t>(y) * width + x][0]);
      }
    }
    // Shapes are drawn in white, so an image that drew nothing leaves only the dark background and
    // fails by name.
    EXPECT_GT(brightest, 0.5f) << GetPainterImageStyleName(style) << " at " << rect.width << " x " << rect.height;
  }
  Image2D sheet(RGBA8_UNORM, width, height, 1);
  ImageSurface& surface = sheet.GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        const float v = std::clamp(pixels[static_cast<size_t>(y) * width + x][c], 0.0f, 1.0f);
        // Rows are stepped by the surface's pitch rather than by width * 4, because the two may
        // differ.
        surface.GetData()[static_cast<size_t>(y) * surface.GetPitch() + 4 * x + c] =
            static_cast<uint8_t>(std::lround(v * 255));
      }
    }
  }
  // Does nothing if the directory already exists; without it the save could fail on a first run.
  std::filesystem::create_directories(DRAV_TEST_OUTPUT_DIR);
  EXPECT_TRUE(SaveTGABitmapToFile(std::string(DRAV_TEST_OUTPUT_DIR) + "/painter-sheet.tga", &sheet));
}

TEST(TextureAlignment, AlignedGeometryInAContainer) {
  const Geometry container{10, 20, 100, 50};
  // The container ends at x = 110 and y = 70. Centred gives 10 + (100 - 20) / 2 = 50, end gives
  // 110 - 20 - 5 = 85, and fitted gives 100 - 2 * 5 = 90 wide. Positions that would leave the
  // container fall back to its origin, a negative fitted size becomes 0, and alignment values
  // other than 0 and 2 act as start.
  const struct {
    const char* name;
    Geometry texture;
    TextureAlignmentStyle* style;  // null: none given
    Geometry expected;
  } cases[] = {
      {"no width", {0, 0, 0, 8}, new TextureAlignmentStyle(1, 1, false, false, 3, 3), container},
      {"no height", {0, 0, 8, 0}, new TextureAlignmentStyle(1, 1, false, false, 3, 3), container},
      {"centred", {0, 0, 20, 10}, new TextureAlignmentStyle(0, 0, false, false, 0, 0), {50, 40, 20, 10}},
      {"start", {0, 0, 20, 10}, new TextureAlignmentStyle(1, 1, false, false, 5, 6), {15, 26, 20, 10}},
      {"start, margins past the container", {0, 0, 20, 10}, new TextureAlignmentStyle(1, 1, false, false, 200, 60),
       {10, 20, 20, 10}},
      {"end", {0, 0, 20, 10}, new TextureAlignmentStyle(2, 2, false, false, 5, 6), {85, 54, 20, 10}},
      {"end, larger than the container", {0, 0, 150, 80}, new TextureAlignmentStyle(2, 2, false, false, 5, 6),
       {10, 20, 150, 80}},
      {"other values", {0, 0, 20, 10}, new TextureAlignmentStyle(3, 7, false, false, 4, 3), {14, 23, 20, 10}},
      {"fitted", {0, 0, 20, 10}, new TextureAlignmentStyle(0, 0, true, true, 5, 6), {15, 26, 90, 38}},
      {"fitted into less than nothing", {0, 0, 20, 10}, new TextureAlignmentStyle(0, 1, true, false, 60, 0),
       {70, 20, 0, 10}},
      {"default style", {0, 0, 20, 10}, nullptr, container},
  };
  for (const auto& c : cases) {
    // Takes over the raw pointer from the table, so each style is freed once and a row must not be
    // visited twice.
    EXPECT_EQ(ComputeAlignedTextureGeometry(container, c.texture, std::unique_ptr<TextureAlignmentStyle>(c.style)),
              c.expected)
        << c.name;
  }
  TextureAlignmentStyle style(1, 1, false, false, 2, 2);
  std::unique_ptr<TextureAlignmentStyle> copy = style.Clone();
  // Changing the clone must leave the original alone, which the last check confirms. The clone's
  // end position is 110 - 20 - 2 = 88 and 70 - 10 - 2 = 58.
  copy->SetAlignment(2, 2);
  EXPECT_EQ(ComputeAlignedTextureGeometry(container, {0, 0, 20, 10}, std::move(copy)), (Geometry{88, 58, 20, 10}));
  EXPECT_EQ(style.horizontal_alignment, 1);
}

// Vertical codes differ from horizontal ones here: 1 and 2 are left and right, 3 and 4 are top and
// bottom, and 0 centres. For a 4 x 3 texture, right with margin 3 gives 30 - 4 - 3 = 23. Centring
// rounds 8.5 down to 8 and does not move an oversized texture before the rectangle's origin. A
// size without area becomes 0 x 0.
TEST(TextureAlignment, PlacementOfDrawnTextures) {
  const struct {
    Geometry rect;
    int32_t width, height;
    TexturePlacement placement;
    Geometry expected;
  } cases[] = {
      {{10, 10, 20, 20}, 4, 3, {0, 0, 0, 0}, {18, 18, 4, 3}},
      {{10, 10, 20, 20}, 4, 3, {2, 4, 3, 2}, {23, 25, 4, 3}},
      {{10, 10, 20, 20}, 4, 3, {1, 3, 2, 5}, {12, 15, 4, 3}},
      // The right and bottom edges follow the margin even for a texture larger than the rectangle.
      {{10, 10, 4, 4}, 8, 6, {2, 4, 1, 1}, {5, 7, 8, 6}},
      {{10, 10, 4, 4}, 8, 6, {0, 0, 0, 0}, {10, 10, 8, 6}},
      {{10, 10, 20, 20}, 0, -2, {1, 1, 0, 0}, {10, 10, 0, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeTexturePlacement(c.rect, c.width, c.height, c.placement), c.expected)
        << c.placement.horizontal_alignment << ", " << c.placement.vertical_alignment;
  }
}

TEST_F(BasePainterTest, TexturesAtTheirOwnSize) {
  Image2D green(4, 3, Color(0.0f, 1.0f, 0.0f, 1.0f), Color(0.0f, 1.0f, 0.0f, 1.0f), 1, 1);
  // Adopt takes over the reference that comes with the new object, so no separate release is
  // needed.
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(green, __FILE__, __LINE__));
  UseTarget(40, 40);
  // Places the 4 x 3 texture at (23, 25), covering x 23 to 26 and y 25 to 27; the probes below sit
  // just inside and just outside those limits.
  const TexturePlacement bottom_right{2, 4, 3, 2};
  painter().DrawAlignedTexture(engine(), texture.Get(), {10, 10, 20, 20}, &bottom_right);
  painter().DrawTexture(engine(), texture.Get(), 1, 1);
  const Rgba green_rgba{0, 1, 0, 1}, none{0, 0, 0, 0};
  EXPECT_TRUE(Near(Pixel(23, 25), green_rgba));
  EXPECT_TRUE(Near(Pixel(26, 27), green_rgba));
  EXPECT_TRUE(Near(Pixel(22, 25), none));
  EXPECT_TRUE(Near(Pixel(27, 27), none));
  EXPECT_TRUE(Near(Pixel(24, 28), none));
  EXPECT_TRUE(Near(Pixel(1, 1), green_rgba));
  EXPECT_TRUE(Near(Pixel(4, 3), green_rgba));
  EXPECT_TRUE(Near(Pixel(5, 3), none));
  EXPECT_TRUE(Near(Pixel(4, 4), none));
  // A second handle to the same texture: releasing it must empty held, while texture keeps its own
  // reference.
  ObjectRef<BaseTexture> held = texture;
  EXPECT_EQ(painter().ReleaseTexture(held), 0);
  EXPECT_FALSE(held);
}

TEST_F(BasePainterTest, SimpleShapesGoToTheEngineWithTheirColours) {
  UseTarget(16, 16);
  const Color green(0.0f, 1.0f, 0.0f, 1.0f);
  // The colours go round from the top left: bottom left, bottom right, top right. Corner pixel
  // centres lie half a pixel inside the quad, so some of the other colours mixes in and the limits
  // are loose.
  painter().DrawGradientQuad(engine(), {0, 0, 8, 8}, kRed, green, kBlue, kWhite);
  EXPECT_GT(Pixel(0, 0)[0], 0.8f);
  EXPECT_GT(Pixel(0, 7)[1], 0.8f);
  EXPECT_GT(Pixel(7, 7)[2], 0.8f);
  EXPECT_TRUE(Near(Pixel(7, 0), ToRgba(kWhite), 0.2f));
  painter().DrawColorQuad(engine(), {9, 9, 3, 3}, kRed);
  EXPECT_TRUE(Near(Pixel(10, 10), ToRgba(kRed)));
  painter().DrawQuadOutline(engine(), {8, 0, 8, 8}, kBlue);
  EXPECT_TRUE(Near(Pixel(8, 4), ToRgba(kBlue)));
  // The inside of the outline must stay untouched, which tells it from a filled quad.
  EXPECT_TRUE(Near(Pixel(12, 4), {0, 0, 0, 0}));
  painter().DrawLine(engine(), 0, 14, 16, 14, green);
  EXPECT_GT(Pixel(5, 14)[1], 0.5f);
  painter().DrawTriangle(engine(), 12, 12, 16, 12, 16, 16, kRed);
  // This pixel's centre, (15.5, 12.5), lies above the diagonal from (12, 12) to (16, 16), on the
  // filled side.
  EXPECT_TRUE(Near(Pixel(15, 12), ToRgba(kRed)));
}

}  // namespace
}  // namespace qel
