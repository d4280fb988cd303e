/*
 * Shows facts about the current image in one row along the bottom of the main window, and slides
 * that row out of sight and back. Signals of the controller and its canvas reach slots that hand
 * the values to four label views; several then call FitTexts, which settles one font size for the
 * whole row. The views are made together and hidden by the first call that needs one, and an image
 * change shows them. Reveal and Hide only record the wanted state; AnimateToPlace starts the slide
 * towards it, and ComputeGeometry supplies the rectangle for both resting places.
 */
#include "Panels/MainStatusBar.h"

#include <algorithm>
#include <array>

#include "Canvas/ImageCanvas.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/MainWindowInterface.h"
#include "Panels/PanelGeometry.h"
#include "Panels/StatusBar/ImageInfoView.h"
#include "Panels/StatusBar/PixelColorView.h"
#include "Panels/StatusBar/PixelFormatView.h"
#include "Panels/StatusBar/PixelXYView.h"
#include "Qel/Animations/Animation.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Layouts/LinearLayout.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {

namespace {

constexpr int32_t kSpaceMaximum = 0xFFFFFF;

// A level's side: the image's shifted right by the level and at least 1, except that 0 stays 0.
int32_t LevelSide(int32_t side, int32_t level) {
  // Negative sides come back unchanged too.
  if (side <= 0) return side;
  // The clamp keeps the shift count within 0 to 31, since shifting a 32-bit value further is
  // undefined. A side of 300 gives 37 at level 3, and at level 9 the shift gives 0, which is
  // raised to 1.
  return std::max(side >> std::clamp(level, 0, 31), 1);
}

}  // namespace

// The struct is itself the position animation, so Start, Stop and the end points are called on d_.
// The four view pointers are null until BuildLayout and are set together; the frame holds the
// views.
struct MainStatusBarPrivate final : public qel::AnimAreaPosition {
  MainStatusBar* owner = nullptr;
  PixelColorView* colour_view = nullptr;
  PixelXYView* xy_view = nullptr;
  PixelFormatView* format_view = nullptr;
  ImageInfoView* info_view = nullptr;
  qel::ObjectRef<qel::Frame> frame;
  ImageController* controller = nullptr;
  MainWindowInterface* application = nullptr;
  // The wanted state, not the present one: it changes at once, while the bar may still be sliding
  // or not have started.
  bool revealed = true;
};

MainStatusBar::MainStatusBar(ImageController* controller, MainWindowInterface* window)
    : d_(std::make_unique<MainStatusBarPrivate>()) {
  d_->owner = this;
  d_->controller = controller;
  d_->application = window;
  // Read before the geometry handler is connected, because ComputeGeometry places the bar by this
  // flag.
  d_->revealed = DravolithConfig::GetInstance()->GetBool("application", "status_bar_revealed");

  d_->frame = MakePanelFrame(kBackgroundColor, d_->application);
  // The untyped pointer is cast without a check, so the frame has to pass a MainWindowInterface
  // here.
  d_->frame->geometry_request.connect([this](int width, int height, qel::Geometry& rectangle, void* application) {
    ComputeGeometry(width, height, rectangle, static_cast<MainWindowInterface*>(application));
  });

  if (MainWindowInterface* application = d_->application) {
    // A relayout during the slide leaves the frame's rectangle alone, since ComputeGeometry
    // returns early while the animation runs.
    d_->updated.connect([application] { application->RelayoutMainWindow(0, 0, 0, 0); });
  }
  // Without a controller the bar still gets its frame but receives no image signals.
  if (controller) ConnectController(controller);
  d_->frame->size_changed.connect([this](qel::Area*, int, int) { FitTexts(); });
}

// The animation is stopped and let go of the frame before the frame's reference is released, so it
// can't be left pointing at a frame that is gone.
MainStatusBar::~MainStatusBar() {
  d_->Stop();
  d_->SetArea(nullptr);
  d_->frame.Release();
  d_.reset();
}

void MainStatusBar::BuildLayout() {
  // One pointer stands for all four views, here and in HasViews, so they must go on being created
  // together.
  if (d_->format_view) return;
  const qel::Color text(kTextColor);
  const qel::Color black(0xff000000u);
  d_->format_view = new PixelFormatView(__FILE__, __LINE__);
  d_->colour_view = new PixelColorView(black, __FILE__, __LINE__);
  d_->xy_view = new PixelXYView(__FILE__, __LINE__);
  d_->info_view = new ImageInfoView(__FILE__, __LINE__);
  d_->format_view->SetTextColor(text);
  d_->colour_view->SetTextColor(text);
  d_->xy_view->SetTextColor(text);
  d_->info_view->SetTextColor(text);

  auto* layout = new qel::HLayout("StatusBarLayout");
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(kGap));
  layout->SetHorizontalPadding(qel::UIScaledPixels(kPadding));
  auto append = [layout](qel::View* view, int32_t stretch) {
    layout->AppendView(view, stretch, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FIT, 100.0f);
    // They appear with the first current image.
    view->Hide();
  };
  // The order of these calls is the order in the row: format, colour, position, then the
  // stretching space, which pushes the image info to the far end.
  append(d_->format_view, 0);
  append(d_->colour_view, 1);
  append(d_->xy_view, 1);
  layout->AppendLayout(new qel::SpaceLayout(1, kSpaceMaximum, 1, kSpaceMaximum), 2, qel::MINOR_POSITION_CENTER,
                       qel::MINOR_SIZE_FIT, 100.0f);
  append(d_->info_view, 0);
  d_->frame->SetLayout(layout);
}

void MainStatusBar::ConnectController(ImageController* controller) {
  // Through the bar's own slots, which go with it; the views go with the frame, which the bar holds.
  controller->image_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnImageChanged));
  controller->list_emptied.connect(sigc::mem_fun(*this, &MainStatusBar::OnImageListEmptied));
  // The cast gives null for a missing canvas or one of another class, and then only the
  // controller's signals drive the bar.
  if (auto* canvas = dynamic_cast<ImageCanvas*>(controller->GetCanvas())) {
    canvas->image_info_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnImageChanged));
  }
  controller->slice_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnSliceChanged));
  controller->layer_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnFaceChanged));
  controller->mip_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnMipChanged));
  controller->zoom_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnZoomChanged));
  controller->cube_view_cycling.connect(sigc::mem_fun(*this, &MainStatusBar::OnCubeViewCycling));
  controller->cube_face_view_restored.connect(sigc::mem_fun(*this, &MainStatusBar::OnCubeFaceViewRestored));
  controller->pixel_position_changed.connect(sigc::mem_fun(*this, &MainStatusBar::OnPixelPositionChanged));
  controller->pixel_position_cleared.connect(sigc::mem_fun(*this, &MainStatusBar::OnPixelPositionCleared));
  // The values go to the colour view, made with the first of them at the latest.
  controller->pixel_unorm_changed.connect(
      [this](float r, float g, float b, float a, int32_t channels, int32_t modes, int32_t maximum) {
        GetColorView()->SetUnormValues(r, g, b, a, channels, modes, maximum);
      });
  controller->pixel_float_changed.connect(
      [this](float r, float g, float b, float a, int32_t channels, int32_t modes, int32_t maximum) {
        GetColorView()->SetFloatValues(r, g, b, a, channels, modes, maximum);
      });
  controller->pixel_uint_changed.connect(
      [this](int32_t r, int32_t g, int32_t b, int32_t a, int32_t channels, int32_t modes, int32_t maximum) {
        GetColorView()->SetIntegerValues(r, g, b, a, channels, modes, maximum);
      });
  // After the view took them: a value wider than its label widens the row.
  for (auto* values : {&controller->pixel_unorm_changed, &controller->pixel_float_changed}) {
    // Depends on slots running in the order they were connected: measured before the lambdas
    // above, the row would still have the previous values.
    values->connect([this](float, float, float, float, int32_t, int32_t, int32_t) { FitTexts(); });
  }
  controller->pixel_uint_changed.connect([this](int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    FitTexts();
  });
}

// Finds the largest font size, shared by all views, at which the row fits the frame. It first
// shrinks a point at a time while the row is too wide, then tries to grow again, so it works from
// whatever size the last call left.
void MainStatusBar::FitTexts() {
  // Views not made yet show no text.
  if (!HasViews()) return;
  const std::array<PixelLabelRow*, 4> views = {d_->format_view, d_->colour_view, d_->xy_view, d_->info_view};
  // The row holds the views and the stretching space between them, each gap apart, inside the padding.
  const int32_t available = d_->frame->GetWidth() - 2 * qel::UIScaledPixels(kPadding) - 1;
  // A frame that has no width yet gives a negative number here, and the font is left alone.
  if (available <= 0) return;
  const auto needed = [&] {
    int32_t width = 0;
    for (PixelLabelRow* view : views) {
      // One gap per visible view is the exact count: four views and the space are five entries
      // with four gaps between them. Hidden views add nothing.
      if (view->IsVisible()) width += view->ComputeNeededWidth() + qel::UIScaledPixels(kGap);
    }
    return width;
  };
  const auto set_points = [&](int32_t points) {
    for (PixelLabelRow* view : views) view->SetFontPoints(points);
  };
  // The position view can answer for all of them, since set_points gives every view the same size.
  int32_t points = d_->xy_view->GetFontPoints();
  int32_t width = needed();
  // At the smallest size the loop ends even if the row is still too wide.
  while (width > available && points > PixelLabelRow::kSmallestFontPoints) {
    set_points(--points);
    width = needed();
  }
  // Back up while the next size up would fit too (the texts' widths follow the size).
  while (points < PixelLabelRow::kFontPoints &&
         int64_t{width} * (points + 1) / points + qel::UIScaledPixels(kGap) <= available) {
    // The loop condition only estimates: a row of 400 at 8 points is taken as 450 at 9, plus one
    // gap of slack. The real width is measured after the change, and a size that proves too wide
    // is taken back.
    set_points(++points);
    width = needed();
    if (width > available) {
      set_points(--points);
      break;
    }
  }
}

// Serves both a new current image and changed details of the same one, so it sets everything
// again. FitTexts comes last, because visibility and texts both alter the needed width.
void MainStatusBar::OnImageChanged(const ImageItemInfo& info) {
  BuildLayout();
  PixelColorView* colour = d_->colour_view;
  PixelXYView* xy = d_->xy_view;
  ImageInfoView* image = d_->info_view;
  PixelFormatView* format = d_->format_view;

  colour->ShowAll();
  colour->Show();
  colour->SetFormat(info.pixel_format);
  // Sampled as sRGB, the stored values are what the canvas shows; otherwise display gamma encodes them.
  colour->SetSwatchEncoded(!info.srgb_sampling && info.gamma_correct_display);
  format->Show();
  xy->Show();
  // The info carries the full image size, so the level's size is derived here: 1024 by 256 at
  // level 2 is shown as 256 by 64. OnMipChanged gets its size ready-made.
  xy->SetMipLevel(info.mip_level, LevelSide(info.width, info.mip_level), LevelSide(info.height, info.mip_level));
  xy->SetMipCount(info.mip_count);
  xy->SetLayerCount(info.layer_count);
  xy->SetLayer(info.layer);
  switch (info.kind) {
    case kKindVolume:
      xy->SetMode(PixelXYView::kModeVolume);
      xy->SetSlice(info.slice);
      break;
    case kKindCubemap:
      xy->SetMode(PixelXYView::kModeCubeFace);
      xy->SetCubeFace(info.face);
      break;
    case kKindOther: xy->SetMode(PixelXYView::kMode2D); break;
    case kKindProcedural: xy->SetMode(PixelXYView::kModeProcedural); break;
    default: break;
  }
  image->Show();
  image->SetShowDepth(info.kind == kKindVolume);
  // The name can be null, in which case the label gets an empty text.
  const char* name = qel::GetPixelFormatInfo(info.pixel_format).name;
  format->SetFormatName(name ? name : "");
  image->SetImageSize(info.pixel_format, info.width, info.height, info.depth);
  FitTexts();
}

void MainStatusBar::OnSliceChanged(int z) {
  GetXYView()->SetSlice(z);
  FitTexts();
}
void MainStatusBar::OnFaceChanged(int face) {
  // Arrays step their layer through the same signal.
  PixelXYView* xy = GetXYView();
  // The layer count is the one the last OnImageChanged stored. With 6 layers a value of 2 is layer
  // 2; with a single layer it is cube face 2.
  if (xy->GetLayerCount() > 1) {
    xy->SetLayer(face);
  } else {
    xy->SetCubeFace(face);
  }
  FitTexts();
}
void MainStatusBar::OnMipChanged(int level, int width, int height) {
  GetXYView()->SetMipLevel(level, width, height);
  FitTexts();
}
void MainStatusBar::OnZoomChanged(float percent) {
  GetInfoView()->SetZoom(percent);
  FitTexts();
}
void MainStatusBar::OnPixelPositionChanged(int x, int y) {
  GetXYView()->SetPosition(x, y);
  FitTexts();
}
// No refit here, so the font size stays until the next event that calls FitTexts.
void MainStatusBar::OnPixelPositionCleared() { GetXYView()->ClearPointerPosition(); }
void MainStatusBar::OnCubeViewCycling() { GetXYView()->ClearPosition(); }
void MainStatusBar::OnCubeFaceViewRestored() { GetXYView()->ShowRememberedFace(); }

void MainStatusBar::OnImageListEmptied() {
  // Views that were never made need no hiding, and this avoids building them for it. Existing ones
  // are kept for the next image; the frame itself stays.
  if (!HasViews()) return;
  d_->format_view->Hide();
  d_->colour_view->Hide();
  d_->xy_view->Hide();
  d_->info_view->Hide();
  d_->frame->RequestRedraw();
}

// Moves nothing by itself: the bar follows at the next AnimateToPlace or geometry request. Hide
// works the same way.
void MainStatusBar::Reveal() {
  d_->revealed = true;
  DravolithConfig::GetInstance()->SetBool("application", "status_bar_revealed", true);
}

void MainStatusBar::Hide() {
  d_->revealed = false;
  DravolithConfig::GetInstance()->SetBool("application", "status_bar_revealed", false);
}

bool MainStatusBar::IsRevealed() const { return d_->revealed; }
bool MainStatusBar::IsAnimating() const { return d_->GetState() == qel::ANIMATION_RUNNING; }
qel::Frame* MainStatusBar::GetFrame() const { return d_->frame.Get(); }
bool MainStatusBar::HasViews() const { return d_->format_view != nullptr; }
// Like the three getters below, makes all four views if needed, so a signal that comes before the
// first image still has a view to store its value in.
PixelFormatView* MainStatusBar::GetFormatView() {
  BuildLayout();
  return d_->format_view;
}
PixelColorView* MainStatusBar::GetColorView() {
  BuildLayout();
  return d_->colour_view;
}
PixelXYView* MainStatusBar::GetXYView() {
  BuildLayout();
  return d_->xy_view;
}
ImageInfoView* MainStatusBar::GetInfoView() {
  BuildLayout();
  return d_->info_view;
}

void MainStatusBar::ComputeGeometry(int32_t width, int32_t height, qel::Geometry& rectangle,
                                    MainWindowInterface* application) const {
  // The rectangle is left as the caller passed it, so a layout during the slide doesn't make the
  // bar jump to its end.
  if (IsAnimating()) return;
  const PanelMetrics m = GetPanelMetrics(application);
  const int32_t bar_height = qel::UIScaledPixels(kHeight);
  // With a window height of 1000, a border of 4 and a bar of 24, the revealed bar lies at y 972;
  // hidden, the offset of 28 puts it at 1000, just below the client area.
  const int32_t offset = d_->revealed ? 0 : m.border + bar_height;
  rectangle = {m.border, height + offset - m.border - bar_height, width - 2 * m.border, bar_height};
}

void MainStatusBar::AnimateToPlace(MainWindowInterface* application) {
  // Must come before ComputeGeometry, which writes nothing while the animation runs; the target
  // would then equal the present place and no slide would start.
  if (IsAnimating()) d_->Stop();
  qel::Frame* frame = d_->frame.Get();
  qel::Geometry target = frame->GetGeometry();
  const ClientSize window = GetClientAreaSize();
  ComputeGeometry(window.width, window.height, target, application);
  if (frame->GetY() == target.y) return;
  d_->SetArea(frame);
  d_->SetFlags(qel::ANIM_AREA_Y);
  // Starting from the present y lets a slide that is reversed halfway turn round where it is.
  d_->SetStartGeometry(frame->GetX(), frame->GetY(), frame->GetWidth(), 0);
  d_->SetEndGeometry(frame->GetX(), target.y, frame->GetWidth(), 0);
  d_->SetDuration(kSlideMilliseconds);
  d_->Start();
}

}  // namespace dravolith
