// TextureArea, BackgroundView and MultiLayerTextureArea on a real window: images land texel for texel,
// turned a quarter about the integer centre when asked; files that cannot be read turn the area black; the
// layer can be replaced, copied out and cleared; extra layers are drawn over the first in index order;
// a background view keeps its layer on the painter's stack while its content draws.
#include <cmath>
#include <random>

#include "Qel/Painter/BasePainter.h"
#include "Qel/TextureViews/TextureArea.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Resources/RawDataTextures.h"
#include "TextureViewFixtures.h"
#include "support/ScratchDir.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::DrawingWindow;
using test::MakeRawImage;
using test::PatternTexel;
using test::Place;
using test::WaitFor;

// A quarter turn in radians, pi / 2.
constexpr float kQuarterTurn = 1.57079632679f;

// Drops the alpha byte, since the pixels read from the window are compared as 0xRRGGBB.
uint32_t PatternRgb(uint32_t x, uint32_t y) { return PatternTexel(x, y) & 0xFFFFFF; }

class TextureAreaWindow : public DrawingWindow {};

// All cases share one window, side by side, and each pixel is compared with the texel computed for
// it. An area larger than its image repeats it: in the 11 x 10 case column 9 shows texel column 1.
TEST_F(TextureAreaWindow, ImagesLandTexelForTexelAndAQuarterTurnIsAboutTheIntegerCentre) {
  const struct {
    const char* name;
    int32_t width, height;
    bool rotate;
    bool through_texture;  // SetTexture instead of SetImage
    bool flip;
  } cases[] = {
      {"image", 8, 8, false, false, false},
      {"image repeated past its size", 11, 10, false, false, false},
      {"texture", 8, 8, false, true, false},
      {"texture flipped", 8, 8, false, true, true},
      {"quarter turn", 8, 8, true, false, false},
      {"quarter turn, odd size", 9, 7, true, false, false},
  };
  const std::vector<uint8_t> block = MakeRawImage(8, 8, PatternTexel);
  std::vector<TextureArea*> areas;
  Start("texture areas", [&](WindowThread&, Layout* layout) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      auto* area = new TextureArea(__FILE__, __LINE__);
      // A step of 30 pixels keeps the areas apart, the widest being 11.
      Place(layout, area, 20 + 30 * static_cast<int32_t>(i), 40, cases[i].width, cases[i].height);
      const Color white(1.0f, 1.0f, 1.0f, 1.0f);
      if (cases[i].through_texture) {
        std::unique_ptr<Image2D> image = CreateImage2DFromRawData(block.data(), block.size());
        // This reference ends with the block, but the texture is still needed when the window
        // draws, so the area has to hold it by itself.
        ObjectRef<BaseTexture> texture = ObjectRef<BaseTexture>::Adopt(new Texture2D(*image, __FILE__, __LINE__));
        area->SetTexture(static_cast<Texture2D*>(texture.Get()), white, true, cases[i].flip);
      } else {
        area->SetImage(block.data(), block.size(), white, true);
      }
      if (cases[i].rotate) area->SetRotation(kQuarterTurn);
      areas.push_back(area);
    }
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_TRUE(areas[i]->IsTextureLayer()) << c.name;
    EXPECT_EQ(areas[i]->GetTextureWidth(), 8) << c.name;
    const int32_t left = 20 + 30 * static_cast<int32_t>(i), top = 40;
    const std::vector<uint32_t> pixels = Read(left, top, c.width, c.height);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(c.width * c.height)) << c.name;
    // Integer division gives the centre of the turn: (4, 3) for the 9 x 7 area, not (4.5, 3.5).
    // With an odd size the difference shifts the image.
    const int32_t cx = c.width / 2, cy = c.height / 2;
    int checked = 0;
    for (int32_t y = 0; y < c.height; ++y) {
      for (int32_t x = 0; x < c.width; ++x) {
        // The point of the unturned quad that lands on this pixel.
        int32_t sx = x, sy = y;
        // This is the inverse of the turn, taken at pixel centres, which is where the -1 comes
        // from. In the 8 x 8 case it reduces to sx = y and sy = 7 - x. In the 9 x 7 case pixel (0,
        // 0) comes from (0 + 4 - 3, 4 + 3 - 1 - 0) = (1, 6).
        if (c.rotate) {
          sx = y + cx - cy;
          sy = cx + cy - 1 - x;
        }
        // The turned quad does not cover the whole of an area that is not square, so such pixels
        // are skipped. At 9 x 7, columns 7 and 8 give a negative sy, which leaves 7 x 7 = 49
        // pixels to compare.
        if (sx < 0 || sy < 0 || sx >= c.width || sy >= c.height) continue;
        uint32_t tx = static_cast<uint32_t>(sx % 8), ty = static_cast<uint32_t>(sy % 8);
        if (c.flip) ty = 7 - ty;
        ASSERT_EQ(pixels[static_cast<size_t>(y * c.width + x)], PatternRgb(tx, ty))
            << c.name << " at " << x << "," << y;
        ++checked;
      }
    }
    // Guards against a case that passes because nearly every pixel was skipped; the smallest count
    // expected is the 49 of the odd size.
    EXPECT_GE(checked, 40) << c.name;
  }
}

// One area goes through a chain of states, each step starting from the layer the previous one
// left: black, green, none, an unreadable block, then a texture. Changing the order changes what
// the later pixels prove.
TEST_F(TextureAreaWindow, TheLayerIsReplacedCopiedOutAndCleared) {
  TextureArea* area = nullptr;
  Start("layer of a texture area", [&](WindowThread&, Layout* layout) {
    area = new TextureArea(__FILE__, __LINE__);
    Place(layout, area, 50, 50, 20, 10);
  });
  // A new area is opaque black.
  EXPECT_EQ(At(55, 55), 0x000000u);
  std::unique_ptr<AbstractPaintLayer> copy;
  On([&] {
    // Taken before the colour is replaced; the result belongs to the test and stays usable after
    // the area has moved on to another layer.
    copy = area->GetPaintLayer();
    area->SetColor(Color(0xff20c040u), true, {false, BLEND_ONE, BLEND_ZERO});
    // A null texture changes nothing, and a colour layer has no texture colour to set.
    area->SetTexture(nullptr, Color(0xffffffffu), true, false);
    area->SetTextureColor(Color(0xff0000ffu));
    // With a colour layer there is no texture to take a size from, so the area stays 20 wide.
    area->SetSizeFromTexture();
  });
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetKind(), AbstractPaintLayer::kColor);
  EXPECT_EQ(area->GetWidth(), 20);
  EXPECT_FALSE(area->IsTextureLayer());
  EXPECT_EQ(area->GetTextureWidth(), 0);
  Render(true);
  EXPECT_EQ(At(55, 55), 0x20c040u);

  // Null removes the layer altogether, unlike a new area's black one, so the window's background
  // shows through.
  On([&] { area->SetPaintLayer(nullptr); });
  Render(true);
  On([&] { EXPECT_EQ(area->GetPaintLayer(), nullptr); });
  EXPECT_EQ(At(55, 55), kBackground);

  // A block that is not a raw image is an empty image: nothing shows.
  const std::vector<uint8_t> bad(64, 0x5a);
  On([&] { area->SetImage(bad.data(), bad.size(), Color(0xffffffffu), true); });
  Render(true);
  EXPECT_EQ(At(55, 55), kBackground);

  // A texture layer sizes the area and takes a modulation colour.
  const std::vector<uint8_t> block = MakeRawImage(6, 4, [](uint32_t, uint32_t) { return 0xffffffffu; });
  On([&] {
    area->SetImage(block.data(), block.size(), Color(0xffffffffu), true);
    // Has to follow SetImage, which supplies the texture. The area shrinks from 20 x 10 to 6 x 4,
    // and the pixel read at (52, 52) still lies inside it.
    area->SetSizeFromTexture();
    // The colour multiplies the texels, so white times green reads back as pure green.
    area->SetTextureColor(Color(0xff00ff00u));
  });
  EXPECT_TRUE(area->IsTextureLayer());
  EXPECT_EQ(area->GetWidth(), 6);
  EXPECT_EQ(area->GetHeight(), 4);
  Render(true);
  EXPECT_EQ(At(52, 52), 0x00ff00u);
}

// Each file is loaded into an area of its own. A readable one must leave a texture layer, and
// every kind of failure a black colour layer, not the white set beforehand.
TEST_F(TextureAreaWindow, AFileIsReadThroughTheLoadChainAndOneThatFailsTurnsTheAreaBlack) {
  test::ScratchDir scratch;
  const std::vector<uint8_t> image = MakeRawImage(4, 2, PatternTexel);
  std::vector<uint8_t> noise(300);
  // The fixed seed makes the noise the same on every run.
  std::mt19937 random(3);
  for (uint8_t& b : noise) b = static_cast<uint8_t>(random());
  // A raw header that promises 4096 x 4096 texels and holds eight.
  std::vector<uint8_t> truncated = MakeRawImage(4, 2, PatternTexel);
  const uint32_t huge = 4096;
  // Only the width and height at bytes 8 and 12 are overwritten. The block keeps its length, so
  // the loader has to notice that the texels are not there.
  std::memcpy(truncated.data() + 8, &huge, 4);
  std::memcpy(truncated.data() + 12, &huge, 4);
  const struct {
    const char* name;
    std::string path;
    bool readable;
  } cases[] = {
      {"raw image", scratch.WriteFile("image.raw", image.data(), image.size()), true},
      {"missing", scratch.Path("missing.dds"), false},
      {"noise", scratch.WriteFile("noise.dds", noise.data(), noise.size()), false},
      {"truncated", scratch.WriteFile("truncated.raw", truncated.data(), truncated.size()), false},
      {"empty", scratch.WriteFile("empty.png", std::string_view()), false},
  };
  std::vector<TextureArea*> areas;
  Start("image files", [&](WindowThread&, Layout* layout) {
    for (size_t i = 0; i < std::size(cases); ++i) {
      auto* area = new TextureArea(__FILE__, __LINE__);
      Place(layout, area, 20 + 30 * static_cast<int32_t>(i), 40, 8, 4);
      // Something else first, so that a failure visibly replaces it.
      area->SetColor(Color(0xffffffffu), true, {false, BLEND_ONE, BLEND_ZERO});
      area->LoadImageFile(cases[i].path, true);
      areas.push_back(area);
    }
    // Loading queues no redraw; the first frame draws everything anyway.
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const int32_t left = 20 + 30 * static_cast<int32_t>(i), top = 40;
    // The layer kind is checked as well as the pixels, because a black texture would look the same
    // as the colour that marks a failure.
    EXPECT_EQ(areas[i]->IsTextureLayer(), c.readable) << c.name;
    const std::vector<uint32_t> pixels = Read(left, top, 8, 4);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // A file's image is stretched over the area: here two pixels a texel.
        const uint32_t expected = c.readable ? PatternRgb(static_cast<uint32_t>(x / 2), static_cast<uint32_t>(y / 2))
                                             : 0x000000u;
        ASSERT_EQ(pixels[static_cast<size_t>(y * 8 + x)], expected) << c.name << " at " << x << "," << y;
      }
    }
  }
}

// The signals carry positions relative to the area's corner. The press at window point (65, 46) in
// an area at (60, 40) arrives as (5, 6), and the move to (85, 56) as (25, 16).
TEST_F(TextureAreaWindow, PressAndDragPositionsAreEmittedAgain) {
  TextureArea* area = nullptr;
  std::vector<std::pair<int, int>> downs, drags;
  Start("positions", [&](WindowThread&, Layout* layout) {
    area = new TextureArea(__FILE__, __LINE__);
    Place(layout, area, 60, 40, 100, 80);
    area->mouse_down_position.connect([&](int x, int y) { downs.emplace_back(x, y); });
    area->mouse_drag_position.connect([&](int x, int y) { drags.emplace_back(x, y); });
  });
  input_.MoveTo(x_ + 60 + 5, y_ + 40 + 6);
  input_.Button(1, true);
  input_.MoveTo(x_ + 60 + 25, y_ + 40 + 16);
  input_.Button(1, false);
  std::vector<std::pair<int, int>> seen_downs, seen_drags;
  // Input arrives asynchronously, so this polls until a drag has been seen. The press comes before
  // it, so both lists can be copied in the same call and compared afterwards.
  ASSERT_TRUE(WaitFor([&] {
    bool done = false;
    On([&] {
      seen_downs = downs;
      seen_drags = drags;
      done = !drags.empty();
    });
    return done;
  }, 10000));
  EXPECT_EQ(seen_downs, (std::vector<std::pair<int, int>>{{5, 6}}));
  EXPECT_EQ(seen_drags.back(), (std::pair<int, int>{25, 16}));
}

// Slot 0 is drawn before slot 1, both over the red first layer. The two cases that swap blue and
// half green tell the order apart: with half green on top the right half stays blue, with blue on
// top no green is left.
TEST_F(TextureAreaWindow, ExtraLayersAreDrawnOverTheFirstInIndexOrder) {
  // Extra layers: a blue colour, and a texture whose left half is green and right half transparent.
  const std::vector<uint8_t> half = MakeRawImage(2, 1, [](uint32_t x, uint32_t) {
    return x == 0 ? 0xff00ff00u : 0x00000000u;
  });
  enum Extra { kNone, kBlue, kHalfGreen };
  const struct {
    const char* name;
    Extra first, second;
    uint32_t left, right;
  } cases[] = {
      {"no extra layer shows the first", kNone, kNone, 0xff0000u, 0xff0000u},
      {"blue covers the first", kBlue, kNone, 0x0000ffu, 0x0000ffu},
      {"half green over blue", kBlue, kHalfGreen, 0x00ff00u, 0x0000ffu},
      {"blue over half green", kHalfGreen, kBlue, 0x0000ffu, 0x0000ffu},
      {"half green over the first", kNone, kHalfGreen, 0x00ff00u, 0xff0000u},
  };
  std::vector<MultiLayerTextureArea*> areas;
  Start("layers", [&](WindowThread&, Layout* layout) {
    ColorLayer blue(Color(0xff0000ffu), true, {false, BLEND_ONE, BLEND_ZERO});
    TexCoordTransform whole;
    // The blend adds the texel to what lies below, scaled by one minus the texel's alpha. An
    // opaque green texel therefore replaces the pixel, and a zero texel leaves it as it was.
    TextureLayer half_green(CreateDeviceTextureFromRawData(half.data(), half.size()), whole, Color(0xffffffffu), true,
                            {true, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA}, 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
      auto* area = new MultiLayerTextureArea(2, __FILE__, __LINE__);
      Place(layout, area, 20 + 40 * static_cast<int32_t>(i), 40, 20, 10);
      area->SetColor(Color(0xffff0000u), true, {false, BLEND_ONE, BLEND_ZERO});
      const Extra extras[2] = {cases[i].first, cases[i].second};
      for (int32_t slot = 0; slot < 2; ++slot) {
        // An empty slot is left unset for kNone. The two layers are locals of this callback and
        // shared by several areas, so no area may depend on them after it returns.
        if (extras[slot] == kBlue) area->SetPaintLayer(slot, &blue);
        if (extras[slot] == kHalfGreen) area->SetPaintLayer(slot, &half_green);
      }
      areas.push_back(area);
    }
  });
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int32_t left = 20 + 40 * static_cast<int32_t>(i);
    // The two texels meet at column 10 of the 20, so columns 4 and 15 lie well inside each half,
    // where filtering between the texels cannot reach.
    EXPECT_EQ(At(left + 4, 45), cases[i].left) << cases[i].name;
    EXPECT_EQ(At(left + 15, 45), cases[i].right) << cases[i].name;
  }
}

// The rotation is set but must have no effect on a background view. A turned 8 x 8 image would
// show texel (y, 7 - x) at pixel (x, y); here each pixel must show texel (x, y).
TEST_F(TextureAreaWindow, ABackgroundViewDrawsItsLayerUnturned) {
  const std::vector<uint8_t> block = MakeRawImage(8, 8, PatternTexel);
  Start("background view", [&](WindowThread&, Layout* layout) {
    auto* view = new BackgroundView(__FILE__, __LINE__);
    Place(layout, view, 30, 30, 8, 8);
    view->SetImage(block.data(), block.size(), Color(0xffffffffu), true);
    view->SetRotation(kQuarterTurn);
  });
  const std::vector<uint32_t> pixels = Read(30, 30, 8, 8);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(pixels[y * 8 + x], PatternRgb(x, y)) << x << "," << y;
  }
}

}  // namespace
}  // namespace qel
