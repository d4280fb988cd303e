#pragma once
// The strip along the main window's bottom edge that reports the current image and the texel under the
// pointer: pixel format, the texel's channel values, its position with slice, face and mip level, and the
// image size with the zoom. It lays the four pixel views out in a floating frame whose place it answers
// itself, feeds them from the document controller and the canvas, and slides in and out; whether it is
// shown is the setting status_bar_revealed.
#include <cstdint>
#include <memory>

#include <sigc++/trackable.h>

namespace qel {
class Frame;
struct Geometry;
}  // namespace qel

namespace dravolith {

class MainWindowInterface;
class ImageController;
class ImageInfoView;
class PixelColorView;
class PixelFormatView;
class PixelXYView;
struct ImageItemInfo;
struct MainStatusBarPrivate;

class MainStatusBar : public sigc::trackable {
 public:
  // In pixels at UI scale 1.
  static constexpr int32_t kHeight = 28;
  static constexpr int32_t kGap = 10;
  static constexpr int32_t kPadding = 4;
  static constexpr int32_t kSlideMilliseconds = 250;
  static constexpr uint32_t kBackgroundColor = 0xFF323232u;
  static constexpr uint32_t kTextColor = 0xFFA0A0A0u;

  // The frame's user data and the relayout after each slide step are the main window's (none without
  // one); the canvas's info signal is followed when the controller has an image canvas.
  explicit MainStatusBar(ImageController* controller, MainWindowInterface* window = nullptr);
  ~MainStatusBar();
  MainStatusBar(const MainStatusBar&) = delete;
  MainStatusBar& operator=(const MainStatusBar&) = delete;

  // Both store the state in status_bar_revealed at once.
  void Reveal();
  void Hide();
  bool IsRevealed() const;
  bool IsAnimating() const;
  qel::Frame* GetFrame() const;
  // The views are made hidden with the first image or the first call of one of these: the bar shows none
  // of them until an image is current.
  PixelFormatView* GetFormatView();
  PixelColorView* GetColorView();
  PixelXYView* GetXYView();
  ImageInfoView* GetInfoView();
  // Whether the views were made; makes nothing.
  bool HasViews() const;

  // The frame's place in a client area of width x height: resting on the bottom border when revealed, its
  // top edge on the window's bottom edge when hidden. Untouched while the bar slides.
  void ComputeGeometry(int32_t width, int32_t height, qel::Geometry& rectangle, MainWindowInterface* application) const;
  // Slides the frame's y to the computed place over 250 ms.
  void AnimateToPlace(MainWindowInterface* application);

  // A new current image, or the current one's canvas resized: every view shows and describes it.
  void OnImageChanged(const ImageItemInfo& info);
  // No image left: the views hide and the bar is an empty strip.
  void OnImageListEmptied();
  // The views' font at the largest size at which every shown text fits the bar whole, down to the smallest
  // the views take; run after anything that changes a text or the bar's width.
  void FitTexts();

 private:
  void BuildLayout();
  void ConnectController(ImageController* controller);
  void OnSliceChanged(int z);
  void OnFaceChanged(int face);
  void OnMipChanged(int level, int width, int height);
  void OnZoomChanged(float percent);
  void OnPixelPositionChanged(int x, int y);
  void OnPixelPositionCleared();
  void OnCubeViewCycling();
  void OnCubeFaceViewRestored();

  std::unique_ptr<MainStatusBarPrivate> d_;
};

}  // namespace dravolith
