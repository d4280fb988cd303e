// The spline curve preview on an OpenGL window: its fixed size, the look-up texture and the pixels of the
// identity curve and of a set curve; and both spline views on an interface without a function-graph
// renderer, where they draw without the curve's shading and make no OpenGL call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Controls/CurveFixtures.h"
#include "Qel/Controls/SplineCurveEditor.h"
#include "Qel/Controls/SplineCurvePreview.h"

namespace qel {
namespace {

using test::RgbNear;
using test::Rgba;

class SplineCurvePreviewTest : public test::CurveWindowTest {
 protected:
  SplineCurvePreview* PlacePreview() {
    auto* preview = new SplineCurvePreview(__FILE__, __LINE__);
    main_->AddChild(static_cast<size_t>(-1), preview, 0, 0, 0, 100.0f);
    preview->SetGeometry(0, 0, 100, 100);
    return preview;
  }
};

TEST_F(SplineCurvePreviewTest, IsA47PixelSquareWithTheViewTypeRecordAndTheIdentityCurve) {
  SplineCurvePreview* preview = PlacePreview();
  EXPECT_STREQ(preview->GetTypeInfo().name, "View");
  EXPECT_EQ(preview->GetWidth(), 47);
  EXPECT_EQ(preview->GetHeight(), 47);
  ASSERT_EQ(preview->GetKnots().size(), 2u);
  EXPECT_EQ(preview->GetKnots()[0].x, 0.0);
  EXPECT_EQ(preview->GetKnots()[1].y, 1.0);
  const SplineEditState& state = *preview->GetEditState();
  EXPECT_EQ(state.committed.size(), 2u);
  EXPECT_TRUE(state.working.empty());
  EXPECT_FALSE(state.changed);
  EXPECT_FALSE(state.open);
  EXPECT_FALSE(preview->IsPolling());
}

TEST_F(SplineCurvePreviewTest, IdentityLookupColumnsAndShadedPixels) {
  UseTarget(47, 47);
  SplineCurvePreview* preview = PlacePreview();
  ASSERT_TRUE(preview->HasRenderer());
  DrawView(preview);
  const std::vector<uint8_t> texels = test::ReadTexels(preview->GetLookupTexture());
  ASSERT_EQ(texels.size(), 256u * 4 * 4);
  for (size_t column = 0; column < 256; ++column) {
    for (size_t row = 0; row < 4; ++row) {
      ASSERT_EQ(texels[(row * 256 + column) * 4 + 1], column * 255 / 256) << column;
    }
  }
  EXPECT_EQ(texels[255 * 4 + 3], 254);

  // The grey outline, the shade above the diagonal (0.12) and below it (0.1), and the white line through the
  // middle (give or take the line's rasterisation).
  const float outline = 0x86 / 255.0f;
  EXPECT_TRUE(RgbNear(Pixel(0, 20), {outline, outline, outline, 1.0f}));
  EXPECT_TRUE(RgbNear(Pixel(10, 5), {0.12f, 0.12f, 0.12f, 1.0f}));
  EXPECT_TRUE(RgbNear(Pixel(35, 42), {0.1f, 0.1f, 0.1f, 1.0f}));
  const int32_t middle = preview->CurvePixelY(0.5);
  EXPECT_EQ(middle, 23);
  bool line_found = false;
  for (int32_t y = middle - 2; y <= middle + 2; ++y) line_found = line_found || Pixel(23, y)[0] > 0.9f;
  EXPECT_TRUE(line_found);
}

TEST_F(SplineCurvePreviewTest, SetKnotsShowsTheNewCurveAndCommitsIt) {
  UseTarget(47, 47);
  SplineCurvePreview* preview = PlacePreview();
  // A falling line: the shade now sits below the other diagonal.
  preview->SetKnots({{0.0, 1.0, false, false}, {1.0, 0.0, false, false}});
  EXPECT_EQ(preview->GetEditState()->committed.size(), 2u);
  EXPECT_EQ(preview->GetEditState()->committed[0].y, 1.0);
  DrawView(preview);
  const std::vector<uint8_t> texels = test::ReadTexels(preview->GetLookupTexture());
  ASSERT_EQ(texels.size(), 256u * 4 * 4);
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[128 * 4], 127);
  EXPECT_TRUE(RgbNear(Pixel(38, 8), {0.12f, 0.12f, 0.12f, 1.0f}));
  EXPECT_TRUE(RgbNear(Pixel(8, 30), {0.1f, 0.1f, 0.1f, 1.0f}));
  EXPECT_LT(preview->CurvePixelY(0.1), preview->CurvePixelY(0.9));
}

class SplineViewsWithoutRendererTest : public test::NoCurveRendererWindowTest {};

TEST_F(SplineViewsWithoutRendererTest, DrawWithoutShadeOrOpenGLCall) {
  test::RecordingGlDispatch gl(false);
  auto* preview = new SplineCurvePreview(__FILE__, __LINE__);
  auto* editor = new SplineCurveEditor(__FILE__, __LINE__);
  for (View* view : std::vector<View*>{preview, editor}) {
    main_->AddChild(static_cast<size_t>(-1), view, 0, 0, 0, 100.0f);
  }
  preview->SetGeometry(0, 0, 47, 47);
  editor->SetGeometry(0, 0, 600, 400);
  EXPECT_FALSE(preview->HasRenderer());
  EXPECT_FALSE(editor->HasRenderer());
  EXPECT_FALSE(preview->GetLookupTexture());
  EXPECT_FALSE(editor->GetLookupTexture());

  engine().log().Take();
  preview->Draw(engine(), true);
  const std::vector<std::string> preview_draws = engine().log().Take();
  ASSERT_FALSE(preview_draws.empty());
  EXPECT_EQ(preview_draws[0].rfind("colour.DrawQuad 0 0 47 47", 0), 0u) << preview_draws[0];
  editor->Draw(engine(), true);
  const std::vector<std::string> editor_draws = engine().log().Take();
  ASSERT_FALSE(editor_draws.empty());
  EXPECT_EQ(editor_draws[0].rfind("colour.DrawQuad 0 0 600 400", 0), 0u) << editor_draws[0];
  // The knots still move without a renderer.
  editor->OnMouseDown(300, 200, 1, 0);
  EXPECT_EQ(editor->GetKnots().size(), 3u);

  EXPECT_EQ(gl.Take(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qel
