// The image canvas on a window thread whose loop the test drives: what its renderer state builds, what
// happens when an item becomes current, the toggles and their redraws, the busy indicator, the keyboard
// texture as the GPU holds it and the sRGB to ACES AP0 matrix.
#include <GL/glew.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"
#include "Panels/ToolsWindow.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/FakeClockWindow.h"

namespace dravolith {
namespace {

using test::CanvasItem;
using test::CanvasTexture;
using test::TakeRedrawRequest;

// Fixture shared by the tests below: each gets its own controller, a 1000 x 700 canvas with its
// Tools panel attached but hidden, and a record of the zoom percentages emitted. RunAt drives the
// clock, and impl() opens the renderer state, so expectations read its fields directly.
class CanvasOnClock : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    FakeClockWindow::SetUp();
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    tools_ = test::AttachHiddenCanvasTools(canvas_.Get());
    // Later expectations depend on this size: the cube cross targets of 1024 x 768 and the label
    // position (1000 - label width) / 2.
    canvas_->SetGeometry(0, 0, 1000, 700);
    // Every emission is kept, not just the last one, so a test can tell one zoom report from two.
    controller_.zoom_changed.connect([this](float percent) { zooms_.push_back(percent); });
  }
  void TearDown() override {
    // The canvas goes before the base class tears down the window, and while controller_, whose
    // address it was constructed with, still exists.
    canvas_.Release();
    FakeClockWindow::TearDown();
  }
  ImageCanvasImpl& impl() { return *canvas_->GetImpl(); }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
  // Not owned here; null until SetUp attaches the tools to the canvas.
  CanvasTools* tools_ = nullptr;
  std::vector<float> zooms_;
};

TEST_F(CanvasOnClock, TheRendererStateHoldsWhatOpenGLBuildsAndLeavesTheOtherInterfacesNull) {
  ImageCanvasImpl& state = impl();
  ASSERT_TRUE(state.keyboard_texture_);
  // One texel per key code, 0 to 255, with one row for held keys and one for toggled keys.
  EXPECT_EQ(state.keyboard_texture_->GetWidth(), 256);
  EXPECT_EQ(state.keyboard_texture_->GetHeight(), 2);
  EXPECT_EQ(state.keyboard_texture_->GetPixelFormat(), qel::R8_UNORM);
  ASSERT_TRUE(state.split_handle_texture_);
  EXPECT_EQ(state.split_handle_texture_->GetWidth(), 64);
  EXPECT_EQ(state.split_handle_width_, 64);
  ASSERT_TRUE(state.checkerboard_texture_);
  EXPECT_EQ(state.checkerboard_texture_->GetWidth(), 64);
  // The measurement passes are made when an image first needs them, not before the first frame.
  EXPECT_FALSE(state.probe_pass_gl_ || state.histogram_pass_gl_ || state.exposure_pass_gl_);
  EXPECT_TRUE(state.hdr_transform_pass_ && state.tone_map_sdr_ && state.tone_map_linear_ && state.tone_map_reinhard_ &&
              state.tone_map_simple_ && state.tone_map_aces_ && state.tone_map_aces_lut_ &&
              state.tone_map_test_pattern_);
  EXPECT_FALSE(state.first_pass_vk_ || state.first_pass_dx_ || state.grid_pass_vk_ || state.grid_pass_dx_ ||
               state.color_grade_dx_ || state.color_grade_vk_ || state.flatten_dx_ || state.exposure_vk_);
  ASSERT_EQ(canvas_->GetTools(), tools_);
  // No item has been set yet, so no targets have been sized.
  EXPECT_EQ(state.target_width_, 0);
  // The canvas takes the wheel, double clicks, dropped files and every key.
  EXPECT_TRUE(canvas_->IsMouseWheelEnabled());
  EXPECT_TRUE(canvas_->IsDoubleClickEnabled());
  EXPECT_TRUE(canvas_->IsDropTarget());
  EXPECT_EQ(canvas_->GetDropKind(), qel::InputArea::kFileDropKind);
  EXPECT_TRUE(canvas_->WantsKeyEvent(0, 0, nullptr));
  // The Tools window floats over the canvas, hidden as the stored state says.
  ASSERT_TRUE(tools_->tools_window_ && tools_->GetView());
  EXPECT_FALSE(canvas_->IsToolsWindowShown());
  // Each toggle changes both the visibility and the stored setting, so the second toggle below
  // also leaves "tools_view_active" false in the shared configuration.
  canvas_->ToggleToolsWindow();
  EXPECT_TRUE(tools_->GetView()->IsVisible());
  // The HDR panel is the Tools window's "Image" tab, there once the window shows.
  ASSERT_NE(tools_->display_settings_, nullptr);
  EXPECT_TRUE(tools_->IsImageTabActive());
  EXPECT_TRUE(DravolithConfig::GetInstance()->GetBool("application", "tools_view_active"));
  canvas_->ToggleToolsWindow();
  EXPECT_FALSE(canvas_->IsToolsWindowShown());
  EXPECT_FALSE(DravolithConfig::GetInstance()->GetBool("application", "tools_view_active"));
}

// Each side of the targets is expected as the next multiple of 256, separately: 100 gives 256, 700
// gives 768, 1000 gives 1024. The rows run in order on one canvas, so each starts from the targets
// the previous row left.
TEST_F(CanvasOnClock, AnItemBecomesCurrentOnlyWithATextureAndSizesTheTargetsByWhatItShows) {
  auto no_texture = std::make_shared<ImageItem>(qel::ObjectRef<qel::BaseTexture>(), nullptr, nullptr);
  auto wide = CanvasItem(8192, 1024, 1, qel::R8_UNORM);
  auto small = CanvasItem(100, 100);
  // By size alone this item would need 3072 x 5120. Its status makes the canvas keep the 256 x 256
  // of the row before, though it still counts as shown.
  auto too_large = CanvasItem(3000, 5000, 1, qel::R8_UNORM);
  too_large->SetStatus(kStatusTooLarge);
  auto cross = std::make_shared<CubemapImageItem>(
      qel::CreateTextureFromBitmapData(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 4, 4, 1), "<t>", 0),
      nullptr, nullptr);
  cross->SetViewMode(kViewModeCubeCross);
  // The zoom is set to a quarter, yet the row expects 8192 x 1024: the targets follow the
  // texture's size and not its size on screen.
  wide->SetZoom(0.25f);

  const struct {
    const char* name;
    std::shared_ptr<ImageItem> item;
    bool shown;
    int32_t target_width, target_height;
  } cases[] = {
      {"empty", nullptr, false, 0, 0},
      {"no texture", no_texture, false, 0, 0},
      // The cross fills the drawable area: 1000 x 700, rounded up.
      {"cube cross", cross, true, 1024, 768},
      {"8192 x 1024", wide, true, 8192, 1024},
      {"100 x 100 shrinks them", small, true, 256, 256},
      {"status 8 keeps them", too_large, true, 256, 256},
      {"none shown gives them back", nullptr, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zooms_.clear();
    // Drops any request still pending, so the check after SetImageItem sees that call's own. The
    // first row shows that even setting null on an empty canvas asks for a redraw.
    TakeRedrawRequest(*canvas_);
    canvas_->SetImageItem(c.item, false);
    EXPECT_TRUE(TakeRedrawRequest(*canvas_));
    EXPECT_EQ(impl().item_changed_, c.shown);
    // Exactly one report for a shown item and none otherwise. The expected value is read after the
    // call, so it holds whatever zoom the item ends up with.
    EXPECT_EQ(zooms_, c.shown ? std::vector<float>{c.item->GetZoom() * 100.0f} : std::vector<float>{});
    EXPECT_EQ(impl().target_width_, c.target_width);
    EXPECT_EQ(impl().target_height_, c.target_height);
    // A frame shows the product label, centred, exactly when no item is shown.
    qel::StaticTextLine* label = canvas_->GetProductLabel();
    // Moved to the corner first, so that x changes only if Draw places the label. A label 200 wide
    // would land at 400; with an item shown it stays at 0.
    label->SetPosition(0, 0);
    canvas_->Draw(*thread_->GetGraphicsDisplay()->GetGraphicsEngine(), true);
    EXPECT_EQ(label->GetGeometry().x, c.shown ? 0 : (1000 - label->GetWidth()) / 2);
    EXPECT_FALSE(impl().item_changed_);
  }
  // Starts from the 0 x 0 left by the last row. 1500 becomes 1536, six times 256, which shows that
  // sides are not rounded to powers of two.
  auto tall = CanvasItem(300, 1500, 1, qel::R8_UNORM);
  canvas_->SetImageItem(tall, false);
  EXPECT_EQ(impl().target_width_, 512);
  EXPECT_EQ(impl().target_height_, 1536);
}

TEST_F(CanvasOnClock, SettersRedrawAsTheyMustAndLockedFlagsStay) {
  auto item = CanvasItem(16, 16);
  canvas_->SetImageItem(item, false);
  // Set directly on the item once it is current, giving the steps a known start: sRGB sampling off
  // and free to change, gamma correction on and locked.
  item->srgb_sampling_ = false;
  item->gamma_correct_display_ = true;
  item->gamma_correct_locked_ = true;
  // The order matters: the "again" rows repeat the state of the row before. An unchanged channel
  // mask asks for no redraw, while showing the background again does. In the mask, 1 is red, 8 is
  // alpha and 0 is all channels.
  const struct {
    const char* name;
    std::function<void()> call;
    bool redraw;
    std::function<bool()> state;
  } steps[] = {
      {"red", [&] { canvas_->ShowRedChannel(); }, true, [&] { return canvas_->GetChannelMask() == 1; }},
      {"red again", [&] { canvas_->ShowRedChannel(); }, false, [&] { return canvas_->GetChannelMask() == 1; }},
      {"alpha", [&] { canvas_->ShowAlphaChannel(); }, true, [&] { return canvas_->GetChannelMask() == 8; }},
      {"all", [&] { canvas_->ShowAllChannels(); }, true, [&] { return canvas_->GetChannelMask() == 0; }},
      {"all again", [&] { canvas_->ShowAllChannels(); }, false, [&] { return canvas_->GetChannelMask() == 0; }},
      {"background", [&] { canvas_->ShowBackground(); }, true, [&] { return canvas_->IsBackgroundShown(); }},
      {"background again", [&] { canvas_->ShowBackground(); }, true, [&] { return canvas_->IsBackgroundShown(); }},
      {"grid", [&] { canvas_->ShowPixelGrid(); }, true, [&] { return canvas_->IsPixelGridShown(); }},
      {"no grid", [&] { canvas_->HidePixelGrid(); }, true, [&] { return !canvas_->IsPixelGridShown(); }},
      {"linear", [&] { canvas_->EnableLinearFiltering(); }, true, [&] { return canvas_->IsLinearFilteringEnabled(); }},
      {"srgb unlocked", [&] { canvas_->EnableSRGBSampling(); }, true, [&] { return canvas_->IsSRGBSamplingEnabled(); }},
      {"gamma locked", [&] { canvas_->DisableGammaCorrection(); }, false,
       [&] { return canvas_->IsGammaCorrectionEnabled(); }},
      {"cycle", [&] { canvas_->CycleViewMode(); }, true, [&] { return item->GetViewMode() == kViewMode2D; }},
  };
  for (const auto& step : steps) {
    TakeRedrawRequest(*canvas_);
    step.call();
    EXPECT_EQ(TakeRedrawRequest(*canvas_), step.redraw) << step.name;
    EXPECT_TRUE(step.state()) << step.name;
  }
  // The "srgb unlocked" step left sampling on, so a disable that ignored the lock would show here.
  // The loop has already taken the last step's redraw request.
  item->srgb_sampling_locked_ = true;
  canvas_->DisableSRGBSampling();
  EXPECT_TRUE(item->srgb_sampling_);
  EXPECT_FALSE(TakeRedrawRequest(*canvas_));

  // Without an item the flags read false and nothing is set.
  canvas_->SetImageItem(nullptr, false);
  canvas_->EnableGammaCorrection();
  EXPECT_FALSE(canvas_->IsGammaCorrectionEnabled());
  EXPECT_FALSE(canvas_->IsSRGBSamplingEnabled());
}

TEST_F(CanvasOnClock, ARunningBusyIndicatorIsNotRestartedAndStopsWhenNothingLoads) {
  int ticks = 0;
  impl().busy_functor_->tick.connect([&](void*) { ++ticks; });
  canvas_->StartBusyIndicator(1000);
  ASSERT_TRUE(impl().busy_timer_.IsActive());
  const qel::TimerObject* first = impl().busy_timer_.GetTimer();
  RunAt(500);
  // If this restarted the timer with a period of 100, a tick would come at 600. The check at 700
  // would then count it, and the timer object would probably differ too.
  canvas_->StartBusyIndicator(100);
  EXPECT_EQ(impl().busy_timer_.GetTimer(), first);
  RunAt(700);
  EXPECT_EQ(ticks, 0);
  // The first period still counts from the first start; nothing loads, so the tick ends the indicator.
  TakeRedrawRequest(*canvas_);
  RunAt(1000);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(impl().busy_timer_.IsActive());
  EXPECT_EQ(impl().busy_timer_.GetTimer(), nullptr);
  EXPECT_TRUE(TakeRedrawRequest(*canvas_));
  // A timer still running with its period of 1000 would have ticked again at 2000 and 3000.
  RunAt(3000);
  EXPECT_EQ(ticks, 1);
}

// The keyboard texture's two rows as the GPU holds them.
std::array<std::vector<uint8_t>, 2> ReadKeyboardTexture(const qel::IOpenGLTexture2D& texture) {
  // Filled with 7, which is neither 0 nor 255, so a read that wrote nothing cannot pass for either
  // expected value.
  std::vector<uint8_t> texels(256 * 2, 7);
  glBindTexture(GL_TEXTURE_2D, texture.GetOpenGLID());
  // Rows are packed without padding, so the second row starts at byte 256, where the split below
  // cuts.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return {std::vector<uint8_t>(texels.begin(), texels.begin() + 256),
          std::vector<uint8_t>(texels.begin() + 256, texels.end())};
}

TEST_F(CanvasOnClock, KeysReachTheKeyboardTextureAsHeldAndToggledRows) {
  const qel::IOpenGLTexture2D& texture = *impl().keyboard_texture_;
  const std::vector<uint8_t> zeros(256, 0);
  EXPECT_EQ(ReadKeyboardTexture(texture)[0], zeros);
  EXPECT_EQ(ReadKeyboardTexture(texture)[1], zeros);
  constexpr unsigned long kKey = 65;
  std::vector<uint8_t> only_key = zeros;
  only_key[kKey] = 255;

  // The key code is the second argument of key_down but the first of key_up. The toggled row is
  // read only after the release, so this test does not settle which of the two events flips it.
  canvas_->key_down.emit(0, kKey, 0, "a", 1);
  EXPECT_EQ(ReadKeyboardTexture(texture)[0], only_key);
  canvas_->key_up.emit(kKey, 0, 0);
  EXPECT_EQ(ReadKeyboardTexture(texture)[0], zeros);
  EXPECT_EQ(ReadKeyboardTexture(texture)[1], only_key);
  // A second press and release toggles the key off again.
  canvas_->key_down.emit(0, kKey, 0, "a", 1);
  canvas_->key_up.emit(kKey, 0, 0);
  EXPECT_EQ(ReadKeyboardTexture(texture)[0], zeros);
  EXPECT_EQ(ReadKeyboardTexture(texture)[1], zeros);

  // Codes past the table and negative ones change nothing.
  for (unsigned long key : {256ul, 1000ul, static_cast<unsigned long>(-1L), static_cast<unsigned long>(-200L)}) {
    canvas_->key_down.emit(0, key, 0, "", 1);
    canvas_->key_up.emit(key, 0, 0);
  }
  EXPECT_EQ(ReadKeyboardTexture(texture)[0], zeros);
  EXPECT_EQ(ReadKeyboardTexture(texture)[1], zeros);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Linear RGB to XYZ of three primaries and a white point, all as xy chromaticities.
using Matrix = std::array<std::array<double, 3>, 3>;
// Row by column product a * b. Applied to a column vector, b acts first, so the chains below read
// from right to left. The zeroed m is needed because the loop accumulates.
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
  return m;
}
// Inverse as the adjugate divided by the determinant; m must not be singular, since det is a
// divisor.
Matrix Invert(const Matrix& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices supply the cofactor signs and the transposition. For i = 0, j = 1 they are
      // 2, 0, 1, 2, giving m[2][1] * m[0][2] - m[2][2] * m[0][1], which is already the negated
      // minor.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
  return r;
}
// XYZ scaled to Y = 1, so y must not be zero. For 0.3127, 0.3290 this gives about 0.9505, 1,
// 1.0891.
std::array<double, 3> WhiteXyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }
// The columns start as the primaries' XYZ at Y = 1. Each is then scaled so that RGB (1, 1, 1)
// lands exactly on the white point.
Matrix RgbToXyz(const double primaries[3][2], double wx, double wy) {
  Matrix p{};
  for (int c = 0; c < 3; ++c) {
    p[0][c] = primaries[c][0] / primaries[c][1];
    p[1][c] = 1.0;
    p[2][c] = (1.0 - primaries[c][0] - primaries[c][1]) / primaries[c][1];
  }
  const Matrix inverse = Invert(p);
  const std::array<double, 3> w = WhiteXyz(wx, wy);
  Matrix m = p;
  for (int c = 0; c < 3; ++c) {
    // Component c of inverse * w: how much of primary c the white needs.
    const double s = inverse[c][0] * w[0] + inverse[c][1] * w[1] + inverse[c][2] * w[2];
    for (int r = 0; r < 3; ++r) m[r][c] *= s;
  }
  return m;
}

// Recomputes the matrix in double precision from chromaticities, independently of the canvas, and
// compares it element by element.
TEST_F(CanvasOnClock, TheSrgbToAp0MatrixIsTheBradfordAdaptedConversion) {
  const double srgb[3][2] = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}};
  const double ap0[3][2] = {{0.7347, 0.2653}, {0.0, 1.0}, {0.0001, -0.0770}};
  const Matrix bradford = {{{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}}};
  const std::array<double, 3> d65 = WhiteXyz(0.3127, 0.3290), aces = WhiteXyz(0.32168, 0.33767);
  // The two white points as Bradford cone responses; their ratios become the diagonal scale.
  std::array<double, 3> from{}, to{};
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      from[i] += bradford[i][k] * d65[k];
      to[i] += bradford[i][k] * aces[k];
    }
  }
  const Matrix scale = {{{to[0] / from[0], 0, 0}, {0, to[1] / from[1], 0}, {0, 0, to[2] / from[2]}}};
  const Matrix adapt = Multiply(Invert(bradford), Multiply(scale, bradford));
  // From right to left: linear sRGB to XYZ under D65, adaptation to the ACES white, then XYZ to
  // AP0.
  const Matrix expected =
      Multiply(Invert(RgbToXyz(ap0, 0.32168, 0.33767)), Multiply(adapt, RgbToXyz(srgb, 0.3127, 0.3290)));

  const auto& m = impl().srgb_to_ap0_;
  for (int row = 0; row < 3; ++row) {
    // Rows summing to 1 map (1, 1, 1) to itself, so white and greys stay neutral.
    EXPECT_NEAR(m[row][0] + m[row][1] + m[row][2], 1.0, 1e-5) << row;
    // The fourth column takes no part in the conversion and must be exactly zero.
    EXPECT_EQ(m[row][3], 0.0f);
    for (int column = 0; column < 3; ++column) {
      EXPECT_NEAR(m[row][column], expected[row][column], 1e-5) << row << "," << column;
    }
  }
}

}  // namespace
}  // namespace dravolith
