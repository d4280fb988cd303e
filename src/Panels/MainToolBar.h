#pragma once
// The strip of picture buttons that slides down from under the main window's title row: channel
// isolation, filtering, fit and actual size, pixel grid, checkerboard, the current image's sRGB-read and
// gamma flags, and quarter turns, each a call on the document controller. It lives in a floating frame
// whose place it answers itself; whether it is shown is the setting tool_bar_revealed.
#include <cstdint>
#include <memory>

#include <sigc++/trackable.h>

#include "Panels/ToolBarPictures.h"

namespace qel {
class Button;
class Frame;
struct Geometry;
}  // namespace qel

namespace dravolith {

class MainWindowInterface;
class ImageController;
struct ImageItemInfo;
struct MainToolBarPrivate;

class MainToolBar : public sigc::trackable {
 public:
  // The buttons, left to right.
  enum ButtonIndex {
    kAllChannelsButton,
    kRedChannelButton,
    kGreenChannelButton,
    kBlueChannelButton,
    kAlphaChannelButton,
    kFilteringButton,
    kFitButton,
    kActualSizeButton,
    kPixelGridButton,
    kBackgroundButton,
    kSrgbReadButton,
    kGammaButton,
    kRotateCounterClockwiseButton,
    kRotateClockwiseButton,
    kButtonCount,
  };
  // In pixels at UI scale 1.
  static constexpr int32_t kHeight = 50;
  static constexpr int32_t kSlideMilliseconds = 250;
  static constexpr uint32_t kBackgroundColor = 0xFF353535u;

  // The frame's user data and the relayout after each slide step are the main window's (none without
  // one).
  explicit MainToolBar(ImageController* controller, MainWindowInterface* window = nullptr);
  ~MainToolBar();
  MainToolBar(const MainToolBar&) = delete;
  MainToolBar& operator=(const MainToolBar&) = delete;

  // Both store the state in tool_bar_revealed at once.
  void Reveal();
  void Hide();
  bool IsRevealed() const;
  bool IsAnimating() const;
  qel::Frame* GetFrame() const;
  qel::Button* GetButton(ButtonIndex index) const;
  ToolBarPicture GetShownPicture(ButtonIndex index) const;

  // The frame's place in a client area of width x height: under the title row when revealed, its own
  // height above that when hidden. Untouched while any bar or panel slides.
  void ComputeGeometry(int32_t width, int32_t height, qel::Geometry& rectangle, MainWindowInterface* application) const;
  // Slides the frame's x, y and width to the computed place over 250 ms.
  void AnimateToPlace(MainWindowInterface* application);

  void OnImageChanged(const ImageItemInfo& info);
  void OnImageListEmpty();

 private:
  void BuildButtons();
  void OnButtonClicked(ButtonIndex index);
  void OnFilteringChanged(bool linear);
  void ShowPixelGridPicture();
  void SetPicture(ButtonIndex index, ToolBarPicture picture);

  std::unique_ptr<MainToolBarPrivate> d_;
};

}  // namespace dravolith
