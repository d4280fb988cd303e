/*
 * Builds one row of buttons in a floating frame and turns each click into a call on the
 * controller. What the buttons show comes back mostly through the controller's signals: a new
 * image, an emptied list, and changes of filtering and grid each pick pictures through SetPicture,
 * which draws a picture once and keeps it. The private struct is itself the slide animation, so it
 * is started and stopped through d_. Reveal and Hide only record the wanted state; ComputeGeometry
 * turns that state into a place, and AnimateToPlace moves the frame there.
 */
#include "Panels/MainToolBar.h"

#include <array>
#include <vector>

#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/MainWindowInterface.h"
#include "Panels/PanelGeometry.h"
#include "Panels/ToolBarPictures.h"
#include "Qel/Animations/Animation.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Controls/Button.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/TextureViews/TextureArea.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Views/Separators.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {

namespace {

constexpr uint32_t kLabelColor = 0xFFA0A0A0u;
constexpr uint32_t kRotationTint = 0xFF505050u;
constexpr int32_t kFilteringMinimumWidth = 36;
constexpr int32_t kChannelLabelPoints = 14;

// The first picture each button shows.
constexpr ToolBarPicture kFirstPictures[MainToolBar::kButtonCount] = {
    ToolBarPicture::kAllChannels,   ToolBarPicture::kRedChannel,    ToolBarPicture::kGreenChannel,
    ToolBarPicture::kBlueChannel,   ToolBarPicture::kAlphaChannel,  ToolBarPicture::kFilterNearest,
    ToolBarPicture::kFitToCanvas,   ToolBarPicture::kActualSize,    ToolBarPicture::kGridHidden,
    ToolBarPicture::kBackground,    ToolBarPicture::kRawData,       ToolBarPicture::kGammaNoImage,
    ToolBarPicture::kRotateCounterClockwise, ToolBarPicture::kRotateClockwise,
};

// Relies on the channel buttons standing first in the enum: indexes 0 to 4 pass, and
// kFilteringButton at 5 is the first that does not.
bool IsChannelButton(int index) { return index <= MainToolBar::kAlphaChannelButton; }
// Decides which class BuildButtons creates. Every channel button has to pass here, because
// BuildButtons casts those to ToggleButton without a check.
bool IsToggleButton(int index) {
  return IsChannelButton(index) || index == MainToolBar::kPixelGridButton ||
         index == MainToolBar::kBackgroundButton || index == MainToolBar::kSrgbReadButton ||
         index == MainToolBar::kGammaButton;
}

}  // namespace

struct MainToolBarPrivate : public qel::AnimAreaPosition {
  MainToolBar* owner = nullptr;
  qel::ObjectRef<qel::Frame> frame;
  ImageController* controller = nullptr;
  MainWindowInterface* application = nullptr;
  bool revealed = true;
  std::array<qel::Button*, MainToolBar::kButtonCount> buttons{};
  // Written by SetPicture alone, so it agrees with what the buttons display.
  std::array<ToolBarPicture, MainToolBar::kButtonCount> shown{};
  // One slot per picture, not per button. A slot stays empty until its picture is first shown and
  // then keeps the texture for the life of the bar.
  std::array<qel::ObjectRef<qel::TextureArea>, static_cast<size_t>(ToolBarPicture::kCount)> pictures;
};

MainToolBar::MainToolBar(ImageController* controller, MainWindowInterface* window)
    : d_(std::make_unique<MainToolBarPrivate>()) {
  d_->owner = this;
  d_->controller = controller;
  d_->application = window;
  // Read before the frame exists, so that the first geometry request is already answered for the
  // stored state.
  d_->revealed = DravolithConfig::GetInstance()->GetBool("application", "tool_bar_revealed");

  d_->frame = MakePanelFrame(kBackgroundColor, d_->application);
  d_->frame->geometry_request.connect([this](int width, int height, qel::Geometry& rectangle, void* application) {
    ComputeGeometry(width, height, rectangle, static_cast<MainWindowInterface*>(application));
  });
  BuildButtons();

  if (MainWindowInterface* application = d_->application) {
    // The lambda holds the window pointer and not the bar, so the window has to outlive this
    // animation.
    d_->updated.connect([application] { application->RelayoutMainWindow(0, 0, 0, 0); });
  }
  // Without a controller the bar is still built, but it keeps its first pictures and
  // OnButtonClicked returns at once.
  if (controller) {
    // Through the bar's own slots, which go with it.
    controller->image_changed.connect(sigc::mem_fun(*this, &MainToolBar::OnImageChanged));
    controller->list_emptied.connect(sigc::mem_fun(*this, &MainToolBar::OnImageListEmpty));
    controller->filtering_changed.connect(sigc::mem_fun(*this, &MainToolBar::OnFilteringChanged));
    controller->pixel_grid_toggled.connect(sigc::mem_fun(*this, &MainToolBar::ShowPixelGridPicture));
  }
}

MainToolBar::~MainToolBar() {
  // The animation is stopped and lets go of the frame before the frame is released, so no slide
  // step can reach a frame that is gone. The private struct goes last because the steps before it
  // work through it.
  d_->Stop();
  d_->SetArea(nullptr);
  d_->frame.Release();
  d_.reset();
}

void MainToolBar::BuildButtons() {
  auto* layout = new qel::HLayout("ToolBarLayout");
  layout->SetContentStacking(qel::STACK_START);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(5));
  const qel::ColorLayer clear(qel::Color(0u), false);
  const qel::ColorLayer pressed(qel::Color(0xFF111111u), false);
  const qel::Color white(0xffffffffu), black(0xff000000u);

  for (int b = 0; b < kButtonCount; ++b) {
    qel::Button* button = IsToggleButton(b) ? new qel::ToggleButton(__FILE__, __LINE__)
                                            : new qel::Button(__FILE__, __LINE__);
    button->SetOrientation(1);
    button->SetContentAlignment(2);
    button->SetItemOrder(0);
    button->SetSpacing(0);
    // Stored before SetPicture runs, which finds the button through this array.
    d_->buttons[b] = button;
    SetPicture(static_cast<ButtonIndex>(b), kFirstPictures[b]);
    button->SetLabelColor(qel::Color(kLabelColor));
    button->SetStateStyle(qel::Button::kStyleNormal, &clear, white, black);
    // Covers indexes 0 to 3: all channels, red, green and blue. The alpha button at 4 gets no
    // pressed style of its own here.
    if (b <= kBlueChannelButton) button->SetStateStyle(qel::Button::kStylePressed, &pressed, white, black);
    // Both depend on the current image's format, so they start disabled and OnImageChanged decides
    // whether they can be used.
    if (b == kSrgbReadButton || b == kGammaButton) {
      button->SetStateStyle(qel::Button::kStyleDisabled, &clear, white, black);
      button->Disable();
    }
    if (b == kGreenChannelButton) button->SetLabelFontSize(kChannelLabelPoints);
    // The cast holds because IsToggleButton is true for every channel button.
    if (IsChannelButton(b)) static_cast<qel::ToggleButton*>(button)->SetStayActive();
    if (b == kFilteringButton) button->SetMinimumWidth(kFilteringMinimumWidth);
    // There is nothing to turn before the first image. OnImageChanged enables these two and
    // replaces the grey tint.
    if (b == kRotateCounterClockwiseButton || b == kRotateClockwiseButton) {
      button->SetImageTint(qel::Color(kRotationTint));
      button->Disable();
    }
    // A click leaves the key focus where it was: the canvas's keys (Enter, the arrows) keep working.
    button->SetAcceptKeyFocusOnMouseDown(false);
    // The index is captured by value: the loop variable goes on changing and is gone by the time
    // of a click.
    button->mouse_click_notify.connect([this, b] { OnButtonClicked(static_cast<ButtonIndex>(b)); });
    layout->AppendView(button, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FIT, 100.0f);
    // The separator follows index 4, dividing the channel buttons from the tools after them.
    if (b == kAlphaChannelButton) {
      layout->AppendView(new qel::VSeparator(), 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
    }
  }
  d_->frame->SetLayout(layout);
}

// Puts a picture on a button and records it. The button must already be in the array. Switching
// back and forth, as filtering does, draws each of its two pictures once and afterwards only
// exchanges textures.
void MainToolBar::SetPicture(ButtonIndex index, ToolBarPicture picture) {
  // Drawn when first shown: most pictures stand for states of an image, which the first frame has not.
  qel::ObjectRef<qel::TextureArea>& area = d_->pictures[static_cast<size_t>(picture)];
  if (!area) {
    const std::vector<uint8_t> block = DrawToolBarPicture(picture);
    area = qel::ObjectRef<qel::TextureArea>::Adopt(new qel::TextureArea(__FILE__, __LINE__));
    area->SetImage(block.data(), block.size(), qel::Color(0xffffffffu), false);
  }
  d_->buttons[index]->SetImage(area.Get());
  d_->shown[index] = picture;
}

ToolBarPicture MainToolBar::GetShownPicture(ButtonIndex index) const { return d_->shown[index]; }

void MainToolBar::OnButtonClicked(ButtonIndex index) {
  ImageController* c = d_->controller;
  if (!c) return;
  // Makes the five channel buttons exclusive: clicking red (1) deactivates 0, 2, 3 and 4 and
  // leaves red's own state to the button.
  if (IsChannelButton(index)) {
    for (int other = kAllChannelsButton; other <= kAlphaChannelButton; ++other) {
      if (other != index) d_->buttons[other]->Deactivate();
    }
  }
  switch (index) {
    case kAllChannelsButton: c->ShowAllChannels(); break;
    case kRedChannelButton: c->ShowRedChannel(); break;
    case kGreenChannelButton: c->ShowGreenChannel(); break;
    case kBlueChannelButton: c->ShowBlueChannel(); break;
    case kAlphaChannelButton: c->ShowAlphaChannel(); break;
    // No picture is set here. It follows from filtering_changed through OnFilteringChanged, so a
    // change made elsewhere reaches the button too.
    case kFilteringButton: c->ToggleLinearFiltering(); break;
    case kFitButton: c->FitImageToCanvas(); break;
    case kActualSizeButton: c->ShowImageActualSize(); break;
    case kPixelGridButton:
      // The direction is taken from the controller and not from the button's own state, so a click
      // toggles what is really shown even if the grid was changed elsewhere.
      if (c->IsPixelGridShown()) {
        c->HidePixelGrid();
      } else {
        c->ShowPixelGrid();
      }
      // Asks the controller again after the call, so the picture shows the resulting state and not
      // the requested one. It may also run through pixel_grid_toggled; a second run sets the same
      // picture.
      ShowPixelGridPicture();
      break;
    case kBackgroundButton:
      if (c->IsBackgroundShown()) {
        c->HideBackground();
      } else {
        c->ShowBackground();
      }
      break;
    case kSrgbReadButton:
      if (c->IsSrgbSamplingEnabled()) {
        c->DisableSrgbSampling();
      } else {
        c->EnableSrgbSampling();
      }
      // One picture serves both on and off, so it does not depend on which branch ran.
      SetPicture(kSrgbReadButton, ToolBarPicture::kSrgbToggleable);
      break;
    case kGammaButton:
      if (c->IsGammaCorrectionEnabled()) {
        c->DisableGammaCorrection();
      } else {
        c->EnableGammaCorrection();
      }
      SetPicture(kGammaButton, ToolBarPicture::kGammaToggleable);
      break;
    // The forward step is a counter-clockwise quarter turn (orientation 2 shows the right column on top).
    case kRotateCounterClockwiseButton: c->RotateQuarterTurn(); break;
    case kRotateClockwiseButton: c->RotateQuarterTurnBack(); break;
    case kButtonCount: break;
  }
}

void MainToolBar::OnFilteringChanged(bool linear) {
  SetPicture(kFilteringButton, linear ? ToolBarPicture::kFilterLinear : ToolBarPicture::kFilterNearest);
}

void MainToolBar::ShowPixelGridPicture() {
  // Without a controller the grid counts as hidden.
  const bool shown = d_->controller && d_->controller->IsPixelGridShown();
  SetPicture(kPixelGridButton, shown ? ToolBarPicture::kGridShown : ToolBarPicture::kGridHidden);
}

// Sorts the image into one of three cases by its format: both flags can be changed, both are fixed
// on, or only gamma can be changed. Each case sets the enabled state and the picture together, so
// nothing is left over from the image before.
void MainToolBar::OnImageChanged(const ImageItemInfo& info) {
  qel::Button* srgb = d_->buttons[kSrgbReadButton];
  qel::Button* gamma = d_->buttons[kGammaButton];
  const auto format = static_cast<qel::PixelFormatId>(info.pixel_format);
  // Tested before the sRGB format case, so an image marked as toggleable gets working buttons even
  // when its format is an sRGB one.
  if (qel::IsUnorm8ColorFormat(format) || info.srgb_sampling_toggleable) {
    srgb->Enable();
    SetPicture(kSrgbReadButton, ToolBarPicture::kSrgbToggleable);
    gamma->Enable();
    SetPicture(kGammaButton, ToolBarPicture::kGammaToggleable);
  } else if (qel::IsSRGBFormat(format)) {
    srgb->Disable();
    SetPicture(kSrgbReadButton, ToolBarPicture::kSrgbForcedOn);
    gamma->Disable();
    SetPicture(kGammaButton, ToolBarPicture::kGammaForcedOn);
  } else {
    srgb->Disable();
    SetPicture(kSrgbReadButton, ToolBarPicture::kRawData);
    gamma->Enable();
    SetPicture(kGammaButton, ToolBarPicture::kGammaToggleable);
  }
  // The image's own flags set the active state in all three cases, for disabled buttons as well,
  // replacing the state left by the previous image.
  srgb->SetActive(info.srgb_sampling);
  gamma->SetActive(info.gamma_correct_display);
  for (ButtonIndex index : {kRotateCounterClockwiseButton, kRotateClockwiseButton}) {
    d_->buttons[index]->Enable();
    // White arrows while they work: the grey tint is the look of a disabled button.
    d_->buttons[index]->SetImageTint(qel::Color(0xffffffffu));
  }
}

// Takes the four buttons that depend on an image back to the pictures, tint and disabled state
// BuildButtons gave them. The other buttons stay usable without an image.
void MainToolBar::OnImageListEmpty() {
  SetPicture(kSrgbReadButton, ToolBarPicture::kRawData);
  SetPicture(kGammaButton, ToolBarPicture::kGammaNoImage);
  for (ButtonIndex index : {kSrgbReadButton, kGammaButton, kRotateCounterClockwiseButton, kRotateClockwiseButton}) {
    d_->buttons[index]->Disable();
  }
  for (ButtonIndex index : {kRotateCounterClockwiseButton, kRotateClockwiseButton}) {
    d_->buttons[index]->SetImageTint(qel::Color(kRotationTint));
  }
}

void MainToolBar::Reveal() {
  // Nothing moves yet: the frame follows when AnimateToPlace or the next geometry request reads
  // this flag.
  d_->revealed = true;
  DravolithConfig::GetInstance()->SetBool("application", "tool_bar_revealed", true);
}

void MainToolBar::Hide() {
  d_->revealed = false;
  DravolithConfig::GetInstance()->SetBool("application", "tool_bar_revealed", false);
}

bool MainToolBar::IsRevealed() const { return d_->revealed; }
bool MainToolBar::IsAnimating() const { return d_->GetState() == qel::ANIMATION_RUNNING; }
qel::Frame* MainToolBar::GetFrame() const { return d_->frame.Get(); }
qel::Button* MainToolBar::GetButton(ButtonIndex index) const {
  // An index outside the row, kButtonCount included, gives null.
  return index >= 0 && index < kButtonCount ? d_->buttons[index] : nullptr;
}

void MainToolBar::ComputeGeometry(int32_t width, int32_t, qel::Geometry& rectangle,
                                  MainWindowInterface* application) const {
  // Returning here leaves the rectangle as the caller filled it, so a layout pass during a slide
  // does not pull the frame away from the animation.
  if (IsAnimating()) return;
  if (application && (application->IsStatusBarAnimating() || application->IsOpenFilesPanelAnimating())) return;
  const PanelMetrics m = GetPanelMetrics(application);
  const int32_t height = qel::UIScaledPixels(kHeight);
  const int32_t offset = d_->revealed ? 0 : height;
  // With a border of 6, a title height of 30 and scale 1, a window 800 wide gives x 6, y 30, width
  // 788 and height 50. Hidden, y is 30 - 50 = -20, which puts the bar's lower edge at 30, where
  // the title row ends.
  rectangle = {m.border, m.title_height - offset, width - 2 * m.border, height};
}

void MainToolBar::AnimateToPlace(MainWindowInterface* application) {
  // Has to come first: while a slide runs ComputeGeometry changes nothing, and the target would
  // stay the present place.
  if (IsAnimating()) d_->Stop();
  qel::Frame* frame = d_->frame.Get();
  // Starts as the present place. If another bar or panel is sliding, ComputeGeometry leaves it so,
  // the comparison below finds no difference and no slide begins.
  qel::Geometry target = frame->GetGeometry();
  const ClientSize window = GetClientAreaSize();
  ComputeGeometry(window.width, window.height, target, application);
  if (frame->GetX() == target.x && frame->GetY() == target.y && frame->GetWidth() == target.width) return;
  d_->SetArea(frame);
  d_->SetFlags(qel::ANIM_AREA_X | qel::ANIM_AREA_Y | qel::ANIM_AREA_WIDTH);
  // Starts from where the frame is now, so a slide reversed halfway turns back without a jump. The
  // height is 0 because the flags leave it out of the animation.
  d_->SetStartGeometry(frame->GetX(), frame->GetY(), frame->GetWidth(), 0);
  d_->SetEndGeometry(target.x, target.y, target.width, 0);
  d_->SetDuration(kSlideMilliseconds);
  d_->Start();
}

}  // namespace dravolith
