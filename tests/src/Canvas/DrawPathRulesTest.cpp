// The texture draw path's rules that need no window: where the picture's corner lands for a zoom and pan,
// the slice coordinate each texture kind samples, the indices a frame draws of the item's mesh, and which
// changes let a frame reuse the last frame's views.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "Canvas/CanvasPlacement.h"
#include "Canvas/TextureDrawPath.h"
#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"

namespace dravolith {
namespace {

// The expected corner is half the canvas minus half the zoomed picture plus the pan, then
// corrected per axis. At 1000 wide, pan +200 gives 400 - 500 + 200 = 100, which would bare the
// left side, so 0 is expected; pan -200 gives -300, whose right edge ends at 700, so the corner
// moves to -200. With pan 0 the picture spans -100 to 900 and already covers the canvas. A small
// picture pushed out completely comes back at the opposite edge: 350 + 500 = 850 becomes 0, and
// 350 - 500 = -150 becomes 700.
TEST(DrawPathRules, ThePictureIsCentredByThePanAndBroughtBackToTheEdges) {
  const struct {
    const char* name;
    // For the cross, width and height are those of one face. The whole picture is four faces by
    // three, so 256 fills 1024 x 768 exactly and its corner lands at 0, 0.
    int32_t dw, dh, width, height;
    float zoom;
    std::array<int32_t, 2> pan;
    bool cross;
    int32_t x0, y0;
  } cases[] = {
      {"100 x 100 at 1:1", 800, 600, 100, 100, 1.0f, {0, 0}, false, 350, 250},
      {"1000 wide, pan 0: no clamp", 800, 600, 1000, 100, 1.0f, {0, 0}, false, -100, 250},
      {"1000 wide, pan +200: left edge on the left edge", 800, 600, 1000, 100, 1.0f, {200, 0}, false, 0, 250},
      {"1000 wide, pan -200: right edge on the right edge", 800, 600, 1000, 100, 1.0f, {-200, 0}, false, -200, 250},
      {"tall image, pan down", 800, 600, 100, 1000, 1.0f, {0, 300}, false, 350, 0},
      {"small image pushed off the right edge", 800, 600, 100, 100, 1.0f, {500, 0}, false, 0, 250},
      {"small image pushed off the left edge", 800, 600, 100, 100, 1.0f, {-500, 0}, false, 700, 250},
      {"odd canvas halves truncate", 801, 601, 100, 100, 1.0f, {0, 0}, false, 350, 250},
      {"zoom 2.5", 800, 600, 100, 100, 2.5f, {0, 0}, false, 275, 175},
      {"cube cross of 256 faces in 1024 x 768", 1024, 768, 256, 256, 1.0f, {0, 0}, true, 0, 0},
      {"the cross is not clamped", 1024, 768, 256, 256, 1.0f, {300, -100}, true, 300, -100},
      {"1 x 1 at 12800 %", 800, 600, 1, 1, 128.0f, {0, 0}, false, 336, 236},
      {"a canvas of no size", 0, 0, 100, 100, 1.0f, {0, 0}, false, -50, -50},
  };
  for (const auto& c : cases) {
    const ImagePlacement p = ComputeImagePlacement(c.dw, c.dh, c.width, c.height, c.zoom, c.pan, c.cross);
    EXPECT_EQ(p.x0, c.x0) << c.name;
    EXPECT_EQ(p.y0, c.y0) << c.name;
  }
}

// A float beyond the int range, an infinity or a NaN has no defined conversion to int, and adding
// INT_MIN to a negative offset such as 400 - 2048 overflows. The corner therefore has to be
// bounded before it becomes an int. A limit of 2^30 leaves callers room to add an extent of up to
// 2^30 - 1 to a corner without overflow.
TEST(DrawPathRules, ExtremePansAndZoomsGiveCornersInsideTheIntRange) {
  const std::array<int32_t, 2> pans[] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}};
  for (const auto& pan : pans) {
    for (float zoom : {1.0f, 128.0f, 1e30f, INFINITY, NAN}) {
      for (bool cross : {false, true}) {
        const ImagePlacement p = ComputeImagePlacement(800, 600, 4096, 4096, zoom, pan, cross);
        // Widened first because the absolute value of INT_MIN does not fit in an int, so a corner
        // there could slip past the check.
        EXPECT_LE(std::abs(static_cast<int64_t>(p.x0)), int64_t{1} << 30) << zoom;
        EXPECT_LE(std::abs(static_cast<int64_t>(p.y0)), int64_t{1} << 30) << zoom;
      }
    }
  }
}

// A 2D array samples by the layer number itself, a cube array by layer / 6 in whole numbers (7
// gives cube 1), and a volume by (layer + 0.5) / depth, so slice 4 of 16 is 4.5 / 16 = 0.28125. A
// depth of 0 must give 0 instead of a division by zero. A plain cube gets 0 whatever its face, as
// the face is chosen by the mesh range.
TEST(DrawPathRules, TheSliceCoordinateOfEachKind) {
  const struct {
    const char* name;
    ImageProgramKind kind;
    // The depth is that of the mip level shown, not of level 0: slice 4 is at 0.28125 among 16
    // slices but at 0.5625 among 8.
    int32_t layer, depth;
    float slice;
  } cases[] = {
      {"2D array layer 3", kProgram2DArray, 3, 1, 3.0f},
      {"cube array layer 7 is cube 1", kProgramCubeArray, 7, 1, 1.0f},
      {"cube array layer 5 is cube 0", kProgramCubeArray, 5, 1, 0.0f},
      // The centre of slice 4 of 16, not its lower boundary 0.25.
      {"volume slice 4 of 16", kProgramVolume, 4, 16, 0.28125f},
      {"volume slice 0 of 1", kProgramVolume, 0, 1, 0.5f},
      // Level 1 of that volume has 8 slices; slice 4 counts within them.
      {"volume slice 4 of level 1", kProgramVolume, 4, 8, 0.5625f},
      {"volume of no depth", kProgramVolume, 0, 0, 0.0f},
      {"2D", kProgram2D, 0, 1, 0.0f},
      {"cube face 3", kProgramCube, 3, 1, 0.0f},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(ComputeArraySlice(c.kind, c.layer, c.depth), c.slice) << c.name;
}

// A cube mesh holds six indices for each face in face order, so a single face starts at (layer %
// 6) * 6: face 5 at 30, and cube array layer 7 at 6. The modulo here and the division in the slice
// coordinate split one layer number between them. If the range would run past the mesh, as 30 + 6
// does with 6 indices, the count must be 0 so that no index is read beyond the buffer. Outside the
// one-face mode the layer does not move the range, as volume slice 9 shows.
TEST(DrawPathRules, ACubeShownOneFaceAtATimeDrawsOnlyThatFace) {
  const struct {
    const char* name;
    ImageProgramKind kind;
    ImageItemMode mode;
    int32_t layer, indices;
    MeshRange range;
  } cases[] = {
      {"cube face 0", kProgramCube, kViewModeCubeFace, 0, 36, {0, 6}},
      {"cube face 5", kProgramCube, kViewModeCubeFace, 5, 36, {30, 6}},
      {"cube array layer 7 is face 1", kProgramCubeArray, kViewModeCubeFace, 7, 36, {6, 6}},
      {"cross draws every face", kProgramCube, kViewModeCubeCross, 4, 36, {0, 36}},
      {"3D cube draws every face", kProgramCubeArray, kViewModeCube3D, 4, 36, {0, 36}},
      {"2D quad", kProgram2D, kViewMode2D, 0, 6, {0, 6}},
      {"volume quad", kProgramVolume, kViewModeVolume, 9, 6, {0, 6}},
      {"a face mesh too short draws nothing", kProgramCube, kViewModeCubeFace, 5, 6, {0, 0}},
  };
  for (const auto& c : cases) {
    const MeshRange range = ComputeMeshRange(c.kind, c.mode, c.layer, c.indices);
    EXPECT_EQ(range.first, c.range.first) << c.name;
    EXPECT_EQ(range.count, c.range.count) << c.name;
  }
}

// The display pass's filter is read by it alone, in every frame, and is no part of the key.
TEST(DrawPathRules, EveryInputOfTheImagePassAndChainsIsInTheFrameKey) {
  const TextureFrameKey base;
  // Two untouched keys must be equal, or the inequalities below would hold without any field being
  // compared.
  EXPECT_TRUE(base == TextureFrameKey());
  const struct {
    const char* name;
    // Each function alters one field to a value other than its default. The pointer fields take
    // the key's own address merely as a distinct value; it is compared, not followed.
    void (*change)(TextureFrameKey&);
    // The rows marked false must still make the keys unequal, so the chains run again, while
    // SameImagePass stays true and the last image pass's picture is kept. A field left out of the
    // comparison would let a frame show outdated views. The table cannot notice a new field by
    // itself, so one added to the key needs a row here.
    bool image_pass = true;  // read by the image pass, not by the chains alone
  } changes[] = {
      {"item", [](TextureFrameKey& k) { k.item = &k; }},
      {"texture", [](TextureFrameKey& k) { k.texture = &k; }},
      {"device texture", [](TextureFrameKey& k) { k.device_texture = &k; }},
      {"image target", [](TextureFrameKey& k) { k.image_target = &k; }},
      {"target width", [](TextureFrameKey& k) { k.target_width = 1; }},
      {"target height", [](TextureFrameKey& k) { k.target_height = 1; }},
      {"region width", [](TextureFrameKey& k) { k.region_width = 1; }},
      {"region height", [](TextureFrameKey& k) { k.region_height = 1; }},
      {"mode", [](TextureFrameKey& k) { k.mode = 2; }},
      {"level", [](TextureFrameKey& k) { k.level = 1; }},
      {"layer", [](TextureFrameKey& k) { k.layer = 1; }},
      {"orientation", [](TextureFrameKey& k) { k.orientation = 2; }},
      {"channel mask", [](TextureFrameKey& k) { k.channel_mask = 2; }},
      {"grey", [](TextureFrameKey& k) { k.grey = true; }},
      {"background", [](TextureFrameKey& k) { k.background = true; }},
      {"sRGB sampling", [](TextureFrameKey& k) { k.srgb_sampling = true; }},
      {"gamma", [](TextureFrameKey& k) { k.gamma_correct = true; }, false},
      {"split view", [](TextureFrameKey& k) { k.split_view = true; }, false},
      {"set of view 1", [](TextureFrameKey& k) { k.sets[0] = 3; }, false},
      {"set of view 2", [](TextureFrameKey& k) { k.sets[1] = 3; }, false},
      {"test pattern", [](TextureFrameKey& k) { k.test_pattern = true; }},
      {"test pattern record", [](TextureFrameKey& k) { k.pattern.mode = 2; }},
  };
  for (const auto& c : changes) {
    TextureFrameKey changed;
    c.change(changed);
    EXPECT_FALSE(changed == base) << c.name;
    EXPECT_EQ(!changed.SameImagePass(base), c.image_pass) << c.name;
  }
}

TEST(DrawPathRules, TheDisplayEncodesWhatWasDecodedOrIsAskedForButNeverUndecodedStoredValues) {
  // Declared before the canvas, which is given its address, so that it is destroyed after the
  // local reference to the canvas.
  ImageController controller;
  auto canvas = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller, __FILE__, __LINE__));
  test::AttachHiddenCanvasTools(canvas.Get());
  const struct {
    const char* name;
    qel::PixelFormatId format;
    bool srgb_sampling, gamma;
    // With sRGB storage, 1 is expected in both rows, even with both flags off. For the other
    // formats the flags decide: display gamma alone gives 1, and display gamma together with sRGB
    // sampling gives 0.
    int32_t output_srgb;
  } cases[] = {
      {"sRGB texture", qel::RGBA8_UNORM_SRGB, true, true, 1},
      {"sRGB texture read raw", qel::RGBA8_UNORM_SRGB, false, false, 1},
      {"linear data shown with display gamma", qel::RGBA8_UNORM, false, true, 1},
      {"stored values as they are", qel::RGBA8_UNORM, false, false, 0},
      // Nothing decodes a texture without sRGB storage, so its stored values are shown as stored.
      {"sRGB sampling of a texture without sRGB storage", qel::RGBA8_UNORM, true, true, 0},
      {"float texture with display gamma", qel::RGBA16_FLOAT, false, true, 1},
  };
  for (const auto& c : cases) {
    std::shared_ptr<ImageItem> item = test::CanvasItem(4, 4);
    item->srgb_sampling_ = c.srgb_sampling;
    item->gamma_correct_display_ = c.gamma;
    canvas->SetImageItem(item, false);
    PixelConstants constants{};
    // The format is passed in separately, so the same small item serves for every row whatever its
    // own texture holds; only the two flags come from the item, which must be current by now.
    canvas->GetImpl()->UpdateOutputSRGB(c.format, constants);
    EXPECT_EQ(constants.output_srgb, c.output_srgb) << c.name;
  }
}

}  // namespace
}  // namespace dravolith
