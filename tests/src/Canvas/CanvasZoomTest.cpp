// Zoom, pan and pointer rules of the image canvas without a window: the fit, the zoom steps and their ends,
// the wheel with its snapping, the two-pixel floor, the texel under the pointer, the pan clamp against where
// the picture is placed, the mip steps, the split handle and the cube's turn.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CanvasFixtures.h"
#include "Panels/CanvasTools.h"

namespace dravolith {
namespace {

using test::CanvasItem;

class CanvasZoom : public ::testing::Test {
 protected:
  void SetUp() override {
    canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(&controller_, __FILE__, __LINE__));
    test::AttachHiddenCanvasTools(canvas_.Get());
    Resize(1600, 1200);
    controller_.zoom_changed.connect([this](float percent) { zooms_.push_back(percent); });
    controller_.view_panned.connect([this] { ++panned_; });
  }
  void Resize(int32_t width, int32_t height) {
    canvas_->SetMinimumSize(0, 0);
    canvas_->SetGeometry(0, 0, width, height);
  }
  // The item made current with the zoom given by the user.
  std::shared_ptr<ImageItem> Show(int32_t width, int32_t height, float zoom, int32_t levels = 1) {
    std::shared_ptr<ImageItem> item = CanvasItem(width, height, levels, qel::R8_UNORM);
    item->SetZoom(zoom);
    item->zoom_set_by_user_ = true;
    canvas_->SetImageItem(item, false);
    zooms_.clear();
    return item;
  }
  ImageCanvasImpl& impl() { return *canvas_->GetImpl(); }

  ImageController controller_;
  qel::ObjectRef<ImageCanvas> canvas_;
  std::vector<float> zooms_;
  int panned_ = 0;
};

TEST_F(CanvasZoom, FittingUsesTheLimitingSideAndWholeZoomsAboveFive) {
  const struct {
    int32_t width, height;
    float zoom;
  } cases[] = {
      {1000, 500, 1.6f},   // the width limits
      {100, 50, 16.0f},    // 1600 / 100, whole already
      {300, 200, 5.0f},    // 5.333 floored
      {50, 100, 12.0f},    // the height limits
      {1200, 1200, 1.0f},  // square: the height decides
      {3000, 1000, 1600.0f / 3000.0f},
  };
  for (const auto& c : cases) {
    auto item = CanvasItem(c.width, c.height, 1, qel::R8_UNORM);
    item->SetZoom(0.25f);
    canvas_->SetImageItem(item, false);
    canvas_->FitImageToCanvas();
    zooms_.clear();
    canvas_->UpdateZoom();
    EXPECT_FLOAT_EQ(item->GetZoom(), c.zoom) << c.width << " x " << c.height;
    EXPECT_EQ(zooms_, std::vector<float>{item->GetZoom() * 100.0f});
    // The next frame finds the same zoom and tells nobody.
    canvas_->UpdateZoom();
    EXPECT_EQ(zooms_.size(), 1u);
  }
  // At actual size every frame sets 1 again, and a fitted item keeps its pan.
  auto item = Show(100, 50, 3.0f);
  canvas_->ShowImageActualSize();
  canvas_->UpdateZoom();
  EXPECT_EQ(item->GetZoom(), 1.0f);
  EXPECT_FALSE(item->zoom_set_by_user_);
}

TEST_F(CanvasZoom, ACanvasOfNoSizeKeepsTheZoomAboveZero) {
  auto item = Show(100, 50, 2.0f);
  canvas_->FitImageToCanvas();
  Resize(0, 0);
  ASSERT_EQ(canvas_->GetWidth(), 0);
  canvas_->UpdateZoom();
  EXPECT_EQ(item->GetZoom(), 2.0f);
  // The pointer maps to no texel and nothing divides by zero.
  canvas_->GetImpl()->OnMouseWheel(0, 0, -120, 0, 0);
  canvas_->ZoomOut();
  EXPECT_GT(item->GetZoom(), 0.0f);
  EXPECT_TRUE(std::isfinite(item->GetZoom()));
  const std::array<float, 2> texel = impl().CursorToTexel(0, 0);
  EXPECT_TRUE(std::isfinite(texel[0]) && std::isfinite(texel[1]));
}

TEST_F(CanvasZoom, ZoomStepsFollowTheTableToItsEndsAndTheTwoPixelFloor) {
  const struct {
    int32_t size;
    float from;
    int direction;
    float to;
  } cases[] = {
      {1000, 1.0f, 1, 2.0f},
      {1000, 66.7f / 100.0f, 1, 1.0f},
      {1000, 0.7f, 1, 1.0f},
      {1000, 128.0f, 1, 128.0f},  // the top step stays
      {1000, 200.0f, 1, 200.0f},  // above the table nothing is found
      {1000, 1.0f, -1, 66.7f / 100.0f},
      {1000, 0.5f, -1, 33.33f / 100.0f},
      {1000, 0.75f, -1, 66.7f / 100.0f},
      {4096, 0.005f, -1, 0.0025f},      // at the smallest step it halves
      {4096, 0.004f, -1, 0.002f},
      {256, 0.005f, -1, 2.0f / 256.0f},  // too small to halve: the floor
      {16, 0.125f, -1, 0.125f},          // 8.33 % would leave less than two pixels
  };
  for (const auto& c : cases) {
    auto item = Show(c.size, c.size, c.from);
    if (c.direction > 0) {
      canvas_->ZoomIn();
    } else {
      canvas_->ZoomOut();
    }
    EXPECT_FLOAT_EQ(item->GetZoom(), c.to) << c.size << " from " << c.from << " by " << c.direction;
    EXPECT_EQ(zooms_, std::vector<float>{item->GetZoom() * 100.0f});
    EXPECT_TRUE(item->zoom_set_by_user_);
  }
  // The 3D cube view has no zoom steps.
  auto cube = Show(100, 100, 1.0f);
  cube->SetViewMode(kViewModeCube3D);
  canvas_->ZoomIn();
  EXPECT_EQ(cube->GetZoom(), 1.0f);
  EXPECT_TRUE(zooms_.empty());
}

TEST_F(CanvasZoom, TheWheelZoomsInBandsAndSnapsToTheZoomsItCrosses) {
  // Toward the user (a negative delta) zooms out, away zooms in.
  const struct {
    const char* name;
    float from;
    std::vector<int> deltas;
    std::vector<float> zooms;
  } cases[] = {
      {"out from 5", 5.0f, {-120, -120, -120, -120}, {4.375f, 4.0f, 3.0f, 2.8125f}},
      {"in from 3.5", 3.5f, {120}, {4.0f}},
      {"out from 1", 1.0f, {-120, -120}, {0.96875f, 0.96875f - 0.96875f / 16.0f}},
      {"in below 1", 0.5f, {120}, {0.53125f}},
      {"in from 12", 12.0f, {120, 120}, {13.0f, 14.0f}},
      {"out from 11.5", 11.5f, {-120}, {10.0f}},
      {"out from 5.5 stops at 5", 5.5f, {-120}, {5.0f}},
      {"in from 2.9 stops at 3", 2.9f, {120}, {3.0f}},
      {"in from 1 and 2", 1.0f, {120, 120}, {1.125f, 1.125f + 1.125f / 8.0f}},
  };
  for (const auto& c : cases) {
    auto item = Show(4000, 4000, c.from);
    panned_ = 0;
    std::vector<float> seen;
    for (int delta : c.deltas) {
      impl().OnMouseWheel(800, 600, delta, 0, 0);
      seen.push_back(item->GetZoom());
    }
    ASSERT_EQ(seen.size(), c.zooms.size()) << c.name;
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_FLOAT_EQ(seen[i], c.zooms[i]) << c.name << " step " << i;
    EXPECT_EQ(zooms_.size(), c.deltas.size()) << c.name;
    EXPECT_FLOAT_EQ(zooms_.back(), seen.back() * 100.0f) << c.name;
    EXPECT_EQ(panned_, static_cast<int>(c.deltas.size())) << c.name;
  }
  // The floor: two screen pixels along the shorter side.
  auto item = Show(16, 32, 0.13f);
  impl().OnMouseWheel(800, 600, -120, 0, 0);
  EXPECT_FLOAT_EQ(item->GetZoom(), 2.0f / 16.0f);
  // Bursts on a 1 x 1 image at 12800 % and beyond stay finite and keep the canvas's numbers in range.
  auto dot = Show(1, 1, 128.0f);
  for (int i = 0; i < 2000; ++i) impl().OnMouseWheel(800, 600, 120, 0, 0);
  EXPECT_FLOAT_EQ(dot->GetZoom(), 2128.0f);
  for (int i = 0; i < 4000; ++i) impl().OnMouseWheel(800, 600, -120, 0, 0);
  EXPECT_FLOAT_EQ(dot->GetZoom(), 2.0f);
}

TEST_F(CanvasZoom, TheTexelUnderThePointerCoversItsOwnSquareAndIsMinusOneOutside) {
  EXPECT_EQ(impl().CursorToTexel(10, 10), (std::array<float, 2>{0.0f, 0.0f}));  // no item
  auto item = Show(100, 50, 2.0f);
  // The picture starts at (700, 550) and is 200 x 100 pixels; a pixel is read through its centre.
  const struct {
    int32_t x, y;
    float u, v;
  } cases[] = {
      {700, 550, 0.25f, 0.25f},  {701, 551, 0.75f, 0.75f},   {899, 649, 99.75f, 49.75f}, {900, 600, -1.0f, 25.25f},
      {699, 600, -1.0f, 25.25f}, {800, 650, 50.25f, -1.0f},  {800, 549, 50.25f, -1.0f},  {0, 0, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(impl().CursorToTexel(c.x, c.y), (std::array<float, 2>{c.u, c.v})) << c.x << "," << c.y;
  }
  // The pan moves the picture; the placement drawn and the texel rule agree on its corner.
  canvas_->ClampPanOffset(0, 0);
  EXPECT_EQ(item->GetPanOffset(), (std::array<int32_t, 2>{0, 0}));
  item->SetZoom(20.0f);
  canvas_->ClampPanOffset(-37, 21);
  const qel::Geometry rect = canvas_->ComputeImageRectangle();
  EXPECT_EQ(item->GetPanOffset(), (std::array<int32_t, 2>{-37, 0}));
  EXPECT_EQ(impl().CursorToTexel(rect.x, rect.y), (std::array<float, 2>{0.5f / 20.0f, 0.5f / 20.0f}));
  EXPECT_EQ(impl().CursorToTexel(rect.x - 1, rect.y - 1), (std::array<float, 2>{-1.0f, -1.0f}));
}

TEST_F(CanvasZoom, PanningKeepsAPictureLargerThanTheCanvasOverItAndCentresASmallerOne) {
  const struct {
    const char* name;
    int32_t width, height;
    float zoom;
    ImageItemMode mode;
    std::vector<std::array<int32_t, 2>> drags;
    std::array<int32_t, 2> pan;
  } cases[] = {
      {"smaller stays centred", 100, 100, 2.0f, kViewMode2D, {{50, 40}, {-300, 7}}, {0, 0}},
      {"larger follows", 1000, 800, 2.0f, kViewMode2D, {{50, 40}, {-30, -10}}, {20, 30}},
      {"left edge stops at the canvas's", 1000, 800, 2.0f, kViewMode2D, {{300, 0}, {200, 0}}, {200, 0}},
      {"right edge stops at the canvas's", 1000, 800, 2.0f, kViewMode2D, {{-5000, -5000}}, {-200, -200}},
      {"one axis larger", 1000, 100, 2.0f, kViewMode2D, {{-150, 90}}, {-150, 0}},
      // The cross is four faces wide and three high: 1600 x 1200 exactly fills the canvas, so it stays.
      {"cube cross", 400, 400, 1.0f, kViewModeCubeCross, {{30, 30}}, {0, 0}},
      {"larger cube cross", 400, 400, 2.0f, kViewModeCubeCross, {{-700, 2000}}, {-700, 600}},
  };
  for (const auto& c : cases) {
    auto item = Show(c.width, c.height, c.zoom);
    item->SetViewMode(c.mode);
    for (const auto& drag : c.drags) impl().OnMouseDrag(800, 600, drag[0], drag[1], 0, 0);
    EXPECT_EQ(item->GetPanOffset(), c.pan) << c.name;
    if (c.mode != kViewMode2D) continue;
    // Where the picture lands: over the whole canvas on each axis it exceeds, centred on the others.
    const qel::Geometry rect = canvas_->ComputeImageRectangle();
    const int32_t width = static_cast<int32_t>(c.width * c.zoom), height = static_cast<int32_t>(c.height * c.zoom);
    if (width > 1600) {
      EXPECT_LE(rect.x, 0) << c.name;
      EXPECT_GE(rect.x + rect.width, 1600) << c.name;
    } else {
      EXPECT_EQ(rect.x, (1600 - width) / 2) << c.name;
    }
    if (height > 1200) {
      EXPECT_LE(rect.y, 0) << c.name;
      EXPECT_GE(rect.y + rect.height, 1200) << c.name;
    } else {
      EXPECT_EQ(rect.y, (1200 - height) / 2) << c.name;
    }
  }
}

TEST_F(CanvasZoom, AZoomStepOverACanvasKeepsTheTexelUnderTheWheelOrCentres) {
  // Zoomed past the canvas on both axes with the wheel's texel known, that texel stays under it.
  auto item = Show(400, 400, 4.0f);
  impl().OnMouseMove(500, 300, 0, 0, 0, 0);
  impl().OnMouseWheel(500, 300, 120, 0, 0);
  const std::array<float, 2> texel = impl().CursorToTexel(500, 300);
  canvas_->ZoomIn();
  EXPECT_FLOAT_EQ(item->GetZoom(), 6.0f);
  const std::array<float, 2> after = impl().CursorToTexel(500, 300);
  EXPECT_EQ(std::floor(after[0]), std::floor(texel[0]));
  EXPECT_EQ(std::floor(after[1]), std::floor(texel[1]));
  // After a move the wheel's place is forgotten: the step centres the image.
  impl().OnMouseMove(10, 10, 0, 0, 0, 0);
  canvas_->ZoomIn();
  EXPECT_FLOAT_EQ(item->GetZoom(), 7.0f);
  const std::array<float, 2> centre = impl().CursorToTexel(800, 600);
  EXPECT_NEAR(centre[0], 200.0f, 1.0f);
  EXPECT_NEAR(centre[1], 200.0f, 1.0f);
}

TEST_F(CanvasZoom, AMipStepKeepsTheImageItsSizeOnScreen) {
  auto item = Show(256, 256, 1.0f, 4);
  const struct {
    bool next;
    int32_t level;
    float zoom;
  } steps[] = {{true, 1, 2.0f}, {true, 2, 4.0f}, {true, 3, 8.0f}, {true, 3, 8.0f},
               {false, 2, 4.0f}, {false, 1, 2.0f}, {false, 0, 1.0f}, {false, 0, 1.0f}};
  for (const auto& step : steps) {
    if (step.next) {
      canvas_->NextMipLevel();
    } else {
      canvas_->PreviousMipLevel();
    }
    EXPECT_EQ(item->GetMipLevel(), step.level);
    EXPECT_FLOAT_EQ(item->GetZoom(), step.zoom) << step.level;
    EXPECT_EQ(item->GetMipWidth() * item->GetZoom(), 256.0f);
  }
  // A doubled zoom above five is a whole number.
  item->SetZoom(2.75f);
  canvas_->NextMipLevel();
  EXPECT_FLOAT_EQ(item->GetZoom(), 5.0f);
  // Only a loaded item with levels to step through steps.
  auto single = Show(64, 64, 1.0f, 1);
  canvas_->NextMipLevel();
  EXPECT_EQ(single->GetZoom(), 1.0f);
  auto failed = Show(64, 64, 1.0f, 3);
  failed->SetStatus(kStatusUnknownFormat);
  canvas_->NextMipLevel();
  EXPECT_EQ(failed->GetMipLevel(), 0);
  EXPECT_TRUE(zooms_.empty());
}

TEST_F(CanvasZoom, TheSplitHandleIsGrabbedOnlyWhileSplitViewIsOn) {
  canvas_->PostLayout(0);
  ImageCanvasImpl& state = impl();
  EXPECT_EQ(state.split_handle_x_, 800 - 32);
  EXPECT_EQ(state.split_handle_y_, (1200 - 64) / 2);
  auto item = Show(1000, 1000, 2.0f);
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split view" : "one view");
    item->split_view_ = split;
    item->SetPanOffset(0, 0);
    state.split_position_ = 0.5f;
    state.OnMouseDown(800, 600, ImageCanvasImpl::kLeftPressed, 0);
    EXPECT_EQ(state.split_handle_grabbed_, split);
    state.OnMouseDrag(840, 600, 40, 0, 0, 0);
    EXPECT_FLOAT_EQ(state.split_position_, split ? 840.0f / 1600.0f : 0.5f);
    EXPECT_EQ(item->GetPanOffset()[0], split ? 0 : 40);
    // Dragged beyond the canvas the split stays within it.
    state.OnMouseDrag(-300, 600, -1140, 0, 0, 0);
    if (split) {
      EXPECT_EQ(state.split_position_, 0.0f);
      EXPECT_EQ(state.split_handle_x_, -32);
      state.OnMouseDrag(5000, 600, 5300, 0, 0, 0);
      EXPECT_EQ(state.split_position_, 1.0f);
    }
    state.OnMouseUp(5000, 600, ImageCanvasImpl::kLeftReleased, 0);
    EXPECT_FALSE(state.split_handle_grabbed_);
  }
}

TEST_F(CanvasZoom, ALeftDragTurnsTheCubeAndARightDragDoesNot) {
  auto cube = Show(100, 100, 1.0f);
  cube->SetViewMode(kViewModeCube3D);
  ImageCanvasImpl& state = impl();
  state.OnMouseDown(100, 100, ImageCanvasImpl::kRightPressed, 0);
  state.OnMouseDrag(150, 120, 50, 20, 0, 0);
  EXPECT_EQ(state.pointer_state_.rotation, qel::Matrix4());
  state.OnMouseUp(150, 120, ImageCanvasImpl::kRightReleased, 0);

  state.OnMouseDown(100, 100, ImageCanvasImpl::kLeftPressed, 0);
  state.OnMouseDrag(150, 120, 50, 20, 0, 0);
  EXPECT_FLOAT_EQ(state.pointer_state_.yaw, -0.5f);
  EXPECT_FLOAT_EQ(state.pointer_state_.pitch, -0.2f);
  // Rx(pitch) . Ry(yaw): the first row is Ry's, the second mixes both.
  const qel::Matrix4& r = state.pointer_state_.rotation;
  EXPECT_NEAR(r(0, 0), std::cos(-0.5f), 1e-6);
  EXPECT_NEAR(r(0, 2), std::sin(-0.5f), 1e-6);
  EXPECT_NEAR(r(1, 1), std::cos(-0.2f), 1e-6);
  EXPECT_NEAR(r(1, 0), std::sin(-0.2f) * std::sin(-0.5f), 1e-6);
  EXPECT_NEAR(r(2, 1), std::sin(-0.2f), 1e-6);
  EXPECT_EQ(r(3, 3), 1.0f);
  state.OnMouseUp(150, 120, ImageCanvasImpl::kLeftReleased, 0);
  state.OnMouseDrag(300, 300, 150, 180, 0, 0);
  EXPECT_FLOAT_EQ(state.pointer_state_.yaw, -0.5f);
}

TEST_F(CanvasZoom, AMoveProbesTheTexelUnderThePointerAndForgetsTheWheel) {
  auto item = Show(100, 50, 2.0f);
  ASSERT_TRUE(controller_.SetCurrentImage(item, false));
  std::vector<std::string> probed;
  controller_.pixel_position_changed.connect(
      [&](int x, int y) { probed.push_back(std::to_string(x) + "," + std::to_string(y)); });
  controller_.pixel_position_cleared.connect([&] { probed.push_back("cleared"); });
  impl().wheel_position_ = {5.0f, 5.0f};
  // The picture starts at (700, 550), two pixels a texel.
  impl().OnMouseMove(725, 561, 0, 0, 0, 0);
  EXPECT_EQ(impl().hover_texel_, (std::array<float, 2>{12.75f, 5.75f}));
  EXPECT_EQ(impl().wheel_position_, (std::array<float, 2>{-1.0f, -1.0f}));
  // Off the picture, and out of the canvas: the readout must not keep the last texel.
  impl().OnMouseMove(10, 10, 0, 0, 0, 0);
  EXPECT_EQ(impl().hover_texel_, (std::array<float, 2>{-1.0f, -1.0f}));
  EXPECT_EQ(probed, (std::vector<std::string>{"12,5", "cleared"}));
  impl().OnMouseMove(725, 561, 0, 0, 0, 0);
  impl().OnMouseLeave(0, 0, 0, 0);
  EXPECT_EQ(impl().hover_texel_, (std::array<float, 2>{-1.0f, -1.0f}));
  EXPECT_EQ(probed, (std::vector<std::string>{"12,5", "cleared", "12,5", "cleared"}));
  // The cross and the cube have no texel under the pointer.
  item->SetViewMode(kViewModeCubeCross);
  impl().OnMouseMove(725, 561, 0, 0, 0, 0);
  EXPECT_EQ(probed.size(), 4u);
  EXPECT_EQ(impl().hover_texel_, (std::array<float, 2>{-1.0f, -1.0f}));
}

TEST_F(CanvasZoom, WithoutAnItemThePointerAndZoomChangeNothing) {
  canvas_->ZoomIn();
  canvas_->NextMipLevel();
  canvas_->FitImageToCanvas();
  impl().OnMouseWheel(10, 10, 120, 0, 0);
  impl().OnMouseMove(10, 10, 0, 0, 0, 0);
  impl().OnMouseClick(10, 10, ImageCanvasImpl::kRightReleased, 0);
  impl().OnMouseDrag(10, 10, 5, 5, 0, 0);
  EXPECT_TRUE(zooms_.empty());
  EXPECT_EQ(panned_, 0);
  EXPECT_EQ(impl().marked_texel_, (std::array<float, 2>{-1.0f, -1.0f}));
  EXPECT_EQ(impl().wheel_position_, (std::array<float, 2>{-1.0f, -1.0f}));
}

}  // namespace
}  // namespace dravolith
