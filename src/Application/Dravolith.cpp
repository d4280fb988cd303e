/*
 * Builds the viewer's main window, owns its controller, canvas, bars, file panel and dialogs, and
 * turns menu choices, keys and window changes into calls on them. Most menu items emit a signal
 * that sets a thread event, and the main window thread, which watches that event, then runs
 * OnMenuEvent. CreateUserInterface makes nearly all the parts, so the other methods test for parts
 * that do not exist yet. RelayoutMainWindow fits the canvas between the bars and the panel and
 * notes the window size to be stored. The destructor takes the parts down in a fixed order,
 * dialogs first.
 */
#include "Application/Dravolith.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "Application/CompositorDialogLinks.h"
#include "Application/KeyDispatch.h"
#include "Application/TitleIcons.h"
#include "Canvas/ImageCanvas.h"
#include "Common/PathText.h"
#include "Dialogs/AboutDialog.h"
#include "Dialogs/CreateVorrelCompositorDialog.h"
#include "Dialogs/ExportImageDialog.h"
#include "Dialogs/FormatConversionDialog.h"
#include "Dialogs/HelpDialog.h"
#include "Dialogs/OptionsDialog.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/MainStatusBar.h"
#include "Panels/MainToolBar.h"
#include "Panels/OpenFilesPanel.h"
#include "Popups/MessagePopup.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuBar.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/TextureArea.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Timers/TimerHandler.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Windows/NonClientControl.h"
#include "Qel/Windows/WindowDecoration.h"
#include "Qel/Controls/Button.h"
#include "Qel/Text/TextInput.h"
#include "QelCore/Clipboard.h"
#include "QelCore/FileDialogs.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Resources/RawDataTextures.h"
#include "Settings/DravolithConfig.h"
#include "VersionInfo.h"

namespace dravolith {
namespace {

// Indexed by MenuEvent when the events are made, so the names must stand in that enum's order. One
// name too few would compile and leave a null pointer at the end.
constexpr const char* kMenuEventNames[Dravolith::kMenuEventCount] = {
    "{Menu event 'File > Open'}",
    "{Menu event 'File > Close'}",
    "{Menu event 'File > Close All'}",
    "{Menu event 'File > Quit'}",
    "{Menu event 'Help > About'}",
    "{Menu event 'Help > Help'}",
    "{Menu event 'File > Options'}",
    "{Menu event 'View > Show HDR Control Interface'}",
    "{Menu event 'File > Export'}",
    "{Menu event 'Tools > Format Conversion'}",
    "{Menu event 'Image > Create Vorrel Compositor'}",
    "{Menu event 'View > Output Modifiers'}",
};

// The menu signals, shared by the items that emit them.
enum MenuSignal {
  kOpenSignal,
  kCloseSignal,
  kCloseAllSignal,
  kOptionsSignal,
  kQuitSignal,
  kSidePanelSignal,
  kFileListSignal,
  kAboutSignal,
  kHelpSignal,
  kExportSignal,
  kFormatConversionSignal,
  kCreateCompositorSignal,
  kOutputModifiersSignal,
  // Stays last, as it sizes menu_signals and kSignalEvents. A new signal needs its event at the
  // same position in kSignalEvents; a missing entry there would silently become the event with
  // value 0.
  kMenuSignalCount,
};

// The icons beside the file name, in the order of the icon layers.
enum TitleLayer { kImage2DLayer, kCubeMapLayer, kVolumeLayer, kMipChainLayer, kStatusLayer, kTitleLayerCount };
constexpr TitleIcon kTitleLayerIcons[kTitleLayerCount] = {TitleIcon::kImage2D, TitleIcon::kCubeMap,
                                                          TitleIcon::kVolume, TitleIcon::kMipChain,
                                                          TitleIcon::kStatus};


// A row the theme does not have gives opaque black, so callers can use the result without a test.
qel::Color ThemeColor(int row) {
  const qel::Color* colour = qel::ThemeColorRow(row);
  return colour ? *colour : qel::Color(0xff000000u);
}

// Callers use the result without a null test, so the configuration has to exist before the window
// is built.
ConfigJson* Settings() { return DravolithConfig::GetInstance(); }

}  // namespace

// The commands the keys reach, on the application and its controller.
class MainWindowKeys : public MainWindowCommands {
 public:
  // Keeps bare references. DispatchKey makes one on the stack for a single key press, after it has
  // found a controller, and the object must not outlive that call.
  MainWindowKeys(Dravolith& application, ImageController& controller) : app_(application), c_(controller) {}

  void CancelPassInputSelection() override { c_.CancelPassInputSelection(); }
  void ZoomIn() override { c_.ZoomIn(); }
  void ZoomOut() override { c_.ZoomOut(); }
  void LoadRawDynamicShaderFromText(const std::string& text) override { c_.LoadRawDynamicShaderFromText(text); }
  void ExportCurrentImageAsTga() override { c_.ExportCurrentImageAsTga(); }
  void CloseCurrentImage() override { c_.CloseCurrentImage(); }
  void SelectPreviousImage() override { c_.SelectPreviousImage(); }
  void SelectNextImage() override { c_.SelectNextImage(); }
  void SelectFirstImage() override { c_.SelectFirstImage(); }
  void SelectLastImage() override { c_.SelectLastImage(); }
  void NextMipLevel() override { c_.NextMipLevel(); }
  void PreviousMipLevel() override { c_.PreviousMipLevel(); }
  void NextLayer() override { c_.NextLayer(); }
  void PreviousLayer() override { c_.PreviousLayer(); }
  void CycleViewMode() override { c_.CycleViewMode(); }
  void ShowAllChannels() override { c_.ShowAllChannels(); }
  void ShowRedChannel() override { c_.ShowRedChannel(); }
  void ShowGreenChannel() override { c_.ShowGreenChannel(); }
  void ShowBlueChannel() override { c_.ShowBlueChannel(); }
  void ShowAlphaChannel() override { c_.ShowAlphaChannel(); }
  void ToggleLinearFiltering() override { c_.ToggleLinearFiltering(); }
  void FitImageToCanvas() override { c_.FitImageToCanvas(); }
  void ShowImageActualSize() override { c_.ShowImageActualSize(); }
  void TogglePixelGrid() override { c_.TogglePixelGrid(); }
  void ShowOpenFileDialog() override { app_.ShowOpenFileDialog(); }
  bool ToggleToolBar() override { return app_.ToggleToolBar(); }
  bool ToggleStatusBar() override { return app_.ToggleStatusBar(); }
  // A popup that does not exist counts as hidden, so a key pressed before it is made, or after it
  // is gone, takes the ordinary path. The format conversion dialog is treated the same way.
  bool IsMessagePopupVisible() override { return app_.GetMessagePopup() && app_.GetMessagePopup()->IsVisible(); }
  void HideMessagePopup() override {
    if (app_.GetMessagePopup()) app_.GetMessagePopup()->Hide();
  }
  bool IsFormatConversionVisible() override {
    return app_.GetFormatConversionDialog() && app_.GetFormatConversionDialog()->IsVisible();
  }
  void HideFormatConversion() override {
    if (app_.GetFormatConversionDialog()) app_.GetFormatConversionDialog()->Hide();
  }
  void ShowMessage(const std::string& text) override {
    if (app_.GetMessagePopup()) app_.GetMessagePopup()->Show(text);
  }
  void SignalHelpEvent() override {
    // Goes through the menu's event instead of calling the dialog, so the key and the menu item
    // open the help in the same way, from OnMenuEvent and not from within the key dispatch.
    if (qel::Win32ThreadEvent* event = app_.GetMenuEvent(Dravolith::kHelpEvent)) event->SignalEvent();
  }
  std::string ReadClipboardText() override { return qel::GetClipboardText(); }

 private:
  Dravolith& app_;
  ImageController& c_;
};

// The state behind Dravolith. The destructor empties most of the unique_ptr members by hand,
// because the order they must go in is not the reverse of their declaration. The raw view pointers
// are not deleted here, while the events in menu_events are.
struct DravolithImpl {
  explicit DravolithImpl(Dravolith* owner) : owner(owner) {}

  Dravolith* owner;
  std::unique_ptr<MessagePopup> popup;
  std::unique_ptr<FormatConversionDialog> format_conversion_dialog;
  std::unique_ptr<CreateVorrelCompositorDialog> create_compositor_dialog;
  std::unique_ptr<AboutDialog> about_dialog;
  std::unique_ptr<HelpDialog> help_dialog;
  std::unique_ptr<OptionsDialog> options_dialog;
  std::unique_ptr<ExportImageDialog> export_dialog;
  std::unique_ptr<MainToolBar> tool_bar;
  std::unique_ptr<MainStatusBar> status_bar;
  std::unique_ptr<OpenFilesPanel> files_panel;
  // The icon areas are given raw pointers to these layers. OnImageChanged swaps the layers between
  // images, so no picture is drawn or uploaded again.
  std::array<std::unique_ptr<qel::TextureLayer>, kTitleLayerCount> icon_layers;
  qel::TextureArea* kind_icon = nullptr;
  qel::TextureArea* mip_icon = nullptr;
  qel::TextureArea* status_icon = nullptr;
  int32_t title_height = qel::UIScaledPixels(Dravolith::kTitleHeight);
  int32_t border_width = qel::UIScaledPixels(Dravolith::kBorderWidth);
  qel::StaticTextLine* title_label = nullptr;
  qel::StaticTextLine* counter_label = nullptr;
  qel::StaticTextLine* product_label = nullptr;
  std::vector<std::string> pending_files;
  // The pending files, decoding since they were set (while the window is made).
  std::unique_ptr<EarlyLoad> early_load;
  qel::VLayout* canvas_layout = nullptr;
  std::unique_ptr<ImageController> controller;
  // The controller's canvas, which the window's layout holds as well; it goes after the controller.
  qel::ObjectRef<ImageCanvas> canvas;
  std::unique_ptr<qel::WindowDecoration> decoration;
  qel::MenuBar* menu_bar = nullptr;
  std::array<qel::NonClientControl*, 3> buttons{};
  std::array<qel::Win32ThreadEvent*, Dravolith::kMenuEventCount> menu_events{};
  std::array<sigc::signal<void>, kMenuSignalCount> menu_signals;
  std::array<qel::ActionItem*, Dravolith::kKeptMenuItemCount> menu_items{};
  // The window size last written in the normal state, so that a relayout that changed nothing writes nothing.
  int32_t saved_width = -1;
  // -1 never equals a real window size, so the first relayout in the normal state always counts as
  // a change.
  int32_t saved_height = -1;
  // The normal-state size of the last relayout. While the size keeps changing (a frame drag) it is written
  // when the changes begin and once more when they rest, not at every step: each write replaces the
  // settings file and syncs it to disk.
  int32_t laid_out_width = -1;
  int32_t laid_out_height = -1;
  // A steady clock, so that setting the system time can neither cut the rest short nor draw it
  // out.
  std::chrono::steady_clock::time_point last_size_change;
  int32_t size_rest_ms = Dravolith::kSizeRestMs;
  // The timer is given this object's address, so the timer has to be stopped before the object
  // goes. The destructor does that through StopSizeRestTimer.
  qel::TimerFunctor size_rest;
  qel::TimerHandle size_rest_timer;
};

// Sets only the resource folders. The window's contents are made later by CreateUserInterface,
// which needs the main window thread.
Dravolith::Dravolith(const std::string& title, int32_t width, int32_t height, int window_kind, int graphics_api)
    : ProgramTemplate(title, width, height, window_kind, 0, graphics_api),
      impl_(std::make_unique<DravolithImpl>(this)) {
  // Resources beside the program, wherever it was started from.
  const std::string program_folder = qel::ComputeProgramDirectory();
  qel::QelGraphicsResources& resources = qel::GetQelGraphicsResources();
  resources.ClearSearchPaths();
  // The names are joined without a separator, so the program folder must end in one:
  // "/opt/viewer/" gives "/opt/viewer/art".
  resources.AddSearchPath(program_folder + "art");
  resources.AddSearchPath(program_folder + "../../data");
}

// Also runs when CreateUserInterface never did, so what is used here is either tested or an empty
// pointer whose reset does nothing. When the window's loop has ended, its loop_ended handler has
// already emptied the dialogs.
Dravolith::~Dravolith() {
  DravolithImpl& d = *impl_;
  // Dialog threads end before anything they could reach goes: a frame asks its window thread to leave
  // and its requests to the main thread are dropped from here on.
  d.about_dialog.reset();
  d.help_dialog.reset();
  d.options_dialog.reset();
  d.create_compositor_dialog.reset();
  d.export_dialog.reset();
  // Only hidden here. It is destroyed further down, after the controller, which was given a raw
  // pointer to it.
  if (d.popup) d.popup->Hide();
  // A size still changing when the program ends is the one to keep.
  StopSizeRestTimer();
  // Writes nothing when no normal size has been laid out since the start or since the window was
  // maximised.
  SaveWindowSize();
  if (d.controller) {
    // The window's layout would keep drawing a canvas whose controller is gone.
    if (d.canvas_layout && d.canvas) d.canvas_layout->RemoveChild(d.canvas.Get());
    d.controller.reset();
    d.canvas.Release();
  }
  for (auto& layer : d.icon_layers) layer.reset();
  d.decoration.reset();
  d.popup.reset();
  d.export_dialog.reset();
  d.tool_bar.reset();
  d.status_bar.reset();
  d.files_panel.reset();
  // The slots are cleared as well as freed, because the menu handlers and GetMenuEvent read them
  // and take null to mean that there is no event.
  for (qel::Win32ThreadEvent*& event : d.menu_events) {
    delete event;
    event = nullptr;
  }
  for (sigc::signal<void>& signal : d.menu_signals) signal.clear();
  d.pending_files.clear();
  d.early_load.reset();
}

// The controller marks a finished build: a second call returns at once, and a call without a main
// window thread leaves everything unmade so that a later one can succeed. The order matters
// throughout, as the bars, panel, popup and dialogs all take the controller, and the chrome needs
// both the decoration and the menu signals.
void Dravolith::CreateUserInterface() {
  DravolithImpl& d = *impl_;
  qel::WindowThread* thread = GetMainWindowThread();
  if (!thread || d.controller) return;
  ConfigJson* config = Settings();

  for (int e = 0; e < kMenuEventCount; ++e) {
    qel::Win32ThreadEvent* event = qel::CreateThreadEvent(this, true, kMenuEventNames[e]);
    // The handler captures the index by value, so one function serves all the events and tells
    // them apart by it.
    event->fired.connect([this, e](void* owner) { OnMenuEvent(owner, static_cast<MenuEvent>(e)); });
    thread->WatchThreadEvent(event);
    d.menu_events[e] = event;
  }
  // One entry for each MenuSignal, in that enum's order. kMenuEventCount marks a signal without an
  // event: the file list is toggled directly when its item is chosen.
  const MenuEvent kSignalEvents[kMenuSignalCount] = {kOpenEvent,  kCloseEvent,     kCloseAllEvent,
                                                     kOptionsEvent, kQuitEvent,    kSidePanelEvent,
                                                     kMenuEventCount, kAboutEvent, kHelpEvent,
                                                     kExportEvent, kFormatConversionEvent,
                                                     kCreateCompositorEvent, kOutputModifiersEvent};
  for (int s = 0; s < kMenuSignalCount; ++s) {
    const MenuEvent event = kSignalEvents[s];
    if (event == kMenuEventCount) {
      d.menu_signals[s].connect([this] { ToggleOpenFilesPanel(); });
      continue;
    }
    // A command chosen again before the loop served the first runs once (a toggle twice would undo
    // itself); export and the dialogs are signalled every time, their Show brings an open one forward.
    const bool once = event != kExportEvent && event != kOptionsEvent && event != kAboutEvent &&
                      event != kHelpEvent && event != kFormatConversionEvent && event != kCreateCompositorEvent;
    d.menu_signals[s].connect([this, event, once] {
      // Looked up on each choice and not captured, so a slot that the destructor has cleared is
      // seen as null.
      qel::Win32ThreadEvent* e = impl_->menu_events[event];
      if (e && !(once && e->IsSignaled())) e->SignalEvent();
    });
  }

  d.controller = std::make_unique<ImageController>();
  // The canvas is made from the controller, and the controller learns of the canvas only after the
  // tools and the compositor dialogs have been attached to it.
  d.canvas = CreateImageCanvas(d.controller.get());
  AttachCompositorDialogs(AttachCanvasTools(d.canvas.Get()));
  d.controller->SetCanvas(d.canvas.Get());
  d.controller->image_changed.connect(sigc::mem_fun(*this, &Dravolith::OnImageChanged));
  d.controller->list_emptied.connect(sigc::mem_fun(*this, &Dravolith::OnListEmptied));
  d.controller->item_unsaved_changed.connect(sigc::mem_fun(*this, &Dravolith::OnItemUnsavedChanged));
  d.tool_bar = std::make_unique<MainToolBar>(d.controller.get(), this);
  d.status_bar = std::make_unique<MainStatusBar>(d.controller.get(), this);
  d.files_panel = std::make_unique<OpenFilesPanel>(d.controller.get(), this);
  OpenFilesPanel* panel = d.files_panel.get();
  // The controller announces changes to its list through signals, and the panel follows them. In
  // the other direction the panel reports a chosen row through item_selected below, so neither has
  // to call the other by name.
  d.controller->file_list_row_requested.connect(sigc::mem_fun(*panel, &OpenFilesPanel::AddFileEntry));
  d.controller->client_markers_received.connect(sigc::mem_fun(*panel, &OpenFilesPanel::SetClientMarkers));
  d.controller->network_client_named.connect(sigc::mem_fun(*this, &Dravolith::SetNetworkClientName));
  d.controller->list_row_selected.connect(sigc::mem_fun(*panel, &OpenFilesPanel::SelectEntry));
  d.controller->file_list_row_removed.connect(sigc::mem_fun(*panel, &OpenFilesPanel::RemoveEntry));
  d.controller->all_closed.connect(sigc::mem_fun(*panel, &OpenFilesPanel::ClearEntries));
  // The panel's rows hold the controller's items.
  panel->item_selected.connect([this](std::shared_ptr<void> item) {
    // The cast is unchecked: it holds only while the rows carry ImageItem objects. The controller
    // is tested because the destructor ends it before the panel.
    if (impl_->controller) impl_->controller->OnFileListRowActivated(std::static_pointer_cast<ImageItem>(item));
  });

  qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  // Without a custom frame the decoration is given no button flags, and BuildWindowChrome makes
  // neither the buttons nor the product label.
  const bool custom_frame = display && display->HasCustomFrame();
  d.decoration = std::make_unique<qel::WindowDecoration>(
      d.title_height, d.border_width, qel::UIScaledPixels(kButtonSize), qel::UIScaledPixels(kButtonSize),
      custom_frame ? qel::DECORATION_MINIMIZE | qel::DECORATION_MAXIMIZE | qel::DECORATION_CLOSE : 0u);
  d.decoration->SetFrameColor(ThemeColor(1));
  BuildWindowChrome();

  d.popup = std::make_unique<MessagePopup>(d.controller.get());
  d.controller->SetMessagePopup(d.popup.get());
  // The dialog frames, in their order.
  d.format_conversion_dialog = std::make_unique<FormatConversionDialog>(d.controller.get());
  d.create_compositor_dialog = std::make_unique<CreateVorrelCompositorDialog>(d.controller.get());
  d.about_dialog = std::make_unique<AboutDialog>(d.controller.get());
  d.help_dialog = std::make_unique<HelpDialog>(d.controller.get());
  d.options_dialog = std::make_unique<OptionsDialog>(d.controller.get());
  d.export_dialog = std::make_unique<ExportImageDialog>(d.controller.get());
  // The main window thread deletes its child threads once its loop ends, before this object goes: the
  // frames end their dialogs' threads first, so that no launcher is left holding a deleted child.
  thread->loop_ended.connect([this] {
    // The destructor resets find these pointers empty afterwards and do nothing. They still matter
    // for a window whose loop never ran.
    impl_->format_conversion_dialog.reset();
    impl_->about_dialog.reset();
    impl_->help_dialog.reset();
    impl_->options_dialog.reset();
    impl_->create_compositor_dialog.reset();
    impl_->export_dialog.reset();
  });

  if (config->GetBool("network", "open_network_when_dravolith_starts")) d.controller->StartLumisendServer();

  if (qel::WindowCompositor* compositor = thread->GetWindowCompositor()) {
    // The open-files panel ends on top.
    if (d.status_bar) compositor->RaiseFrame(d.status_bar->GetFrame());
    // A frame raised later lies above those raised before, so the order of these calls is the
    // stacking order.
    if (d.tool_bar) compositor->RaiseFrame(d.tool_bar->GetFrame());
    if (d.files_panel) compositor->RaiseFrame(d.files_panel->GetFrame());
    // The title row stays above them all: the hidden tool bar waits under it, and the menus and the window's
    // buttons stay where the user sees them. Raised back to front, its frames keep their own order.
    const std::vector<qel::Frame*> frames = compositor->GetWindows();
    // Walks a copy, because raising a frame changes the compositor's own order. With title frames
    // A above B, B is raised first and A second, so A is still above B at the end.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
      for (int part = 0; part < qel::WindowDecoration::kPartCount; ++part) {
        if (d.decoration->GetFrame(static_cast<qel::WindowDecoration::Part>(part)) == *frame) {
          compositor->RaiseFrame(*frame);
        }
      }
    }
    const qel::ColorLayer background(ThemeColor(2));
    compositor->SetWindowBackground(&background);
  }

  d.canvas_layout = new qel::VLayout("CanvasLayout");
  d.canvas_layout->AppendView(d.canvas.Get(), 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  // A first place that allows for the title and borders alone. The relayout at the end of this
  // method replaces it with one that also counts the bars and the panel.
  thread->SetLayoutPosition(d.border_width, d.title_height);
  thread->SetLayoutWidthFactor(1.0f, -2 * d.border_width);
  thread->SetLayoutHeightFactor(1.0f, -(d.border_width + d.title_height));

  if (config->GetBool("application", "restore_tool_view")) {
    // The panel starts hidden, so one toggle reveals it. The toggle also writes the setting again,
    // with the same value.
    if (config->GetBool("application", "files_view_active")) ToggleOpenFilesPanel();
  } else {
    // The panel stays hidden here, and the menu label is taken from this setting, so a value left
    // from the last run would make the item read "Hide File List".
    config->SetBool("application", "files_view_active", false);
  }
  // Called a second time because BuildMenuBar labelled the items before the lines above settled
  // the setting.
  UpdateViewMenuLabels();

  thread->SetLayout(d.canvas_layout);
  // Later changes of the window reach the layout through this signal. The handler passes all four
  // values on, though the relayout uses just the height.
  thread->window_configuration_changed.connect(
      [this](int& x, int& y, int& width, int& height) { RelayoutMainWindow(x, y, width, height); });
  if (qel::WindowCompositor* compositor = thread->GetWindowCompositor()) {
    compositor->key_event_filter.connect([this](uint32_t type, uint32_t key, uint32_t modifiers, const char* text,
                                                qel::KeyNavDirection direction) {
      return DispatchKey(type, key, modifiers, text, static_cast<int>(direction));
    });
  }
  thread->remote_command.connect(sigc::mem_fun(*this, &Dravolith::OnRemoteCommand));
  d.size_rest.tick.connect([this](void*) { OnSizeRestTick(); });
  // Places everything once without waiting for a size signal. The zero height tells the relayout
  // that no such signal is behind the call.
  RelayoutMainWindow(0, 0, 0, 0);
}

// Runs once, from CreateUserInterface, after the decoration is made and the menu signals are
// connected. It fills the title row from left to right: menus, product name, counter, icons, file
// name and status icon.
void Dravolith::BuildWindowChrome() {
  DravolithImpl& d = *impl_;
  qel::WindowThread* thread = GetMainWindowThread();
  qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  const bool custom_frame = display && display->HasCustomFrame();
  const qel::Color text_colour(kTitleTextColor);

  if (custom_frame) {
    // The position decides everything about a button: 0 closes, 1 minimises and 2 maximises, both
    // in the branches below and in d.buttons. A change of order here needs the same change there.
    const TitleIcon icons[3] = {TitleIcon::kClose, TitleIcon::kMinimize, TitleIcon::kMaximize};
    for (int b = 0; b < 3; ++b) {
      auto* row = new qel::HLayout();
      auto* button = new qel::NonClientControl(__FILE__, __LINE__);
      button->SetFixedSize(qel::UIScaledPixels(kButtonSize), qel::UIScaledPixels(kButtonSize));
      button->SetColor(ThemeColor(1));
      row->AppendView(button, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
      const std::vector<uint8_t> picture = DrawTitleIcon(icons[b]);
      button->SetImage(picture.data(), picture.size());
      d.buttons[b] = button;
      if (b == 0) {
        button->mouse_click_notify.connect([this] {
          // The thread is asked for at each click, so a click that arrives when there is none does
          // nothing.
          if (qel::WindowThread* t = GetMainWindowThread()) t->GetGraphicsDisplay()->PostQuit();
        });
        d.decoration->SetCloseButtonLayout(row);
      } else if (b == 1) {
        button->mouse_click_notify.connect([this] {
          if (qel::WindowThread* t = GetMainWindowThread()) t->GetGraphicsDisplay()->MinimizeWindow();
        });
        d.decoration->SetMinimizeButtonLayout(row);
      } else {
        // Restores a maximised window and maximises any other.
        button->mouse_click_notify.connect([this] {
          if (qel::WindowThread* t = GetMainWindowThread()) t->GetGraphicsDisplay()->ToggleMaximize();
        });
        d.decoration->SetMaximizeButtonLayout(row);
      }
    }
    d.product_label = new qel::StaticTextLine(kProductName, __FILE__, __LINE__);
    d.product_label->SetTextColor(text_colour);
    // Hidden until OnImageChanged shows it, and hidden again when the list is emptied.
    d.product_label->Hide();
  }

  d.title_label = new qel::StaticTextLine("", __FILE__, __LINE__);
  d.title_label->SetTextColor(text_colour);
  d.counter_label = new qel::StaticTextLine("", __FILE__, __LINE__);
  d.counter_label->SetTextColor(text_colour);

  for (int l = 0; l < kTitleLayerCount; ++l) {
    const std::vector<uint8_t> picture = DrawTitleIcon(kTitleLayerIcons[l]);
    qel::TexCoordTransform coordinates;
    coordinates.SetMode(qel::TexCoordMode::Offset);
    // The blend weighs the picture by its alpha: a value of 0.8 over 0.2 at alpha 0.25 gives 0.8 *
    // 0.25 + 0.2 * 0.75 = 0.35, which keeps the icon edges smooth on the title colour.
    d.icon_layers[l] = std::make_unique<qel::TextureLayer>(
        qel::CreateDeviceTextureFromRawData(picture.data(), picture.size()), coordinates, text_colour, false,
        qel::AlphaBlendState{true, qel::BLEND_SRC_ALPHA, qel::BLEND_ONE_MINUS_SRC_ALPHA});
  }
  d.kind_icon = new qel::TextureArea(__FILE__, __LINE__);
  d.mip_icon = new qel::TextureArea(__FILE__, __LINE__);
  d.status_icon = new qel::TextureArea(__FILE__, __LINE__);
  // A placeholder size. An area takes its real size from SetSizeFromTexture once it has a layer.
  for (qel::TextureArea* area : {d.kind_icon, d.mip_icon, d.status_icon}) area->SetFixedSize(1, 1);
  // The status icon has one picture, set here for good, and is later only shown or hidden. The
  // kind and mip icons get theirs from OnImageChanged.
  d.status_icon->SetPaintLayer(d.icon_layers[kStatusLayer].get());
  d.status_icon->SetSizeFromTexture();
  d.status_icon->Hide();

  auto* title_row = new qel::HLayout("TitleRow");
  d.menu_bar = new qel::MenuBar(__FILE__, __LINE__);
  BuildMenuBar();

  auto add = [&](qel::View* view, int32_t stretch) {
    title_row->AppendView(view, stretch, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  };
  add(d.menu_bar, 0);
  if (d.product_label) add(d.product_label, 0);
  add(d.counter_label, 0);
  add(d.kind_icon, 1);
  add(d.mip_icon, 1);
  add(d.title_label, 1);
  add(d.status_icon, 1);
  title_row->SetSpaceBetweenChildren(qel::UIScaledPixels(4));
  title_row->SetHorizontalPadding(qel::UIScaledPixels(8));
  d.decoration->SetTitleLayout(title_row);
  d.decoration->SetMenuBar(d.menu_bar);
}

// The items emit the signals that CreateUserInterface has already tied to events. Only items whose
// label or enabled state changes later are kept in menu_items; the others are not needed again.
void Dravolith::BuildMenuBar() {
  DravolithImpl& d = *impl_;
  auto& s = d.menu_signals;

  auto* file = new qel::MenuPageDescriptor(__FILE__, __LINE__);
  file->SetWidth(qel::UIScaledPixels(120));
  file->AddAction("Open", s[kOpenSignal]);
  d.menu_items[kCloseItem] = file->AddAction("Close", s[kCloseSignal]);
  d.menu_items[kCloseAllItem] = file->AddAction("Close All", s[kCloseAllSignal]);
  file->AddSeparator();
  d.menu_items[kExportItem] = file->AddAction("Export ...", s[kExportSignal]);
  file->AddSeparator();
  file->AddAction("Preferences", s[kOptionsSignal]);
  file->AddSeparator();
  file->AddAction("Quit", s[kQuitSignal]);
  // No image is open yet. EnableImageCommands turns these three on with the first image and off
  // again when the list is emptied.
  for (KeptMenuItem item : {kCloseItem, kCloseAllItem, kExportItem}) d.menu_items[item]->Disable();
  d.menu_bar->AddMenu("File", file);

  auto* view = new qel::MenuPageDescriptor(__FILE__, __LINE__);
  view->SetWidth(qel::UIScaledPixels(150));
  d.menu_bar->AddMenu("View", view);
  d.menu_items[kFileListItem] = view->AddAction("File List", s[kFileListSignal]);
  d.menu_items[kSidePanelItem] = view->AddAction("Side Panel", s[kSidePanelSignal]);
  view->AddAction("Output Modifiers", s[kOutputModifiersSignal]);
  // Replaces the plain "File List" and "Side Panel" texts with the "Show" or "Hide" wording that
  // fits the stored settings.
  UpdateViewMenuLabels();

  auto* image = new qel::MenuPageDescriptor(__FILE__, __LINE__);
  image->SetWidth(qel::UIScaledPixels(200));
  image->AddAction("Create Vorrel Compositor", s[kCreateCompositorSignal]);
  d.menu_bar->AddMenu("Image", image);

  auto* tools = new qel::MenuPageDescriptor(__FILE__, __LINE__);
  tools->SetWidth(qel::UIScaledPixels(150));
  tools->AddAction("Format Conversion", s[kFormatConversionSignal]);
  d.menu_bar->AddMenu("Tools", tools);

  auto* help = new qel::MenuPageDescriptor(__FILE__, __LINE__);
  help->SetWidth(qel::UIScaledPixels(150));
  help->AddAction("Help", s[kHelpSignal]);
  help->AddAction("About", s[kAboutSignal]);
  d.menu_bar->AddMenu("Help", help);
}

void Dravolith::OnLoopStarted() {
  // Passes a copy, so a files_requested handler that sets new pending files cannot change the list
  // while OpenFiles walks it. The copy still equals the early load's paths, so the decoding
  // already under way is used.
  if (!impl_->pending_files.empty()) OpenFiles(std::vector<std::string>(impl_->pending_files));
}

void Dravolith::SetPendingFiles(const std::vector<std::string>& files) {
  // Passing back what GetPendingFiles returned must not throw away the decoding in progress and
  // start it again.
  if (&files == &impl_->pending_files) return;
  impl_->pending_files = files;
  // The early load always matches the stored list: a new list replaces the old load and an empty
  // one drops it.
  impl_->early_load = files.empty() ? nullptr : std::make_unique<EarlyLoad>(files);
}

const std::vector<std::string>& Dravolith::GetPendingFiles() const { return impl_->pending_files; }

// Opens the path handed over by another instance. Listeners of files_requested hear of it even
// when there is no controller to load it.
void Dravolith::OnRemoteCommand(int event_type) {
  if (event_type != qel::QEL_REMOTE_COMMAND_EVENT) return;
  qel::WindowThread* thread = GetMainWindowThread();
  qel::GraphicsDisplay* display = thread ? thread->GetGraphicsDisplay() : nullptr;
  if (!display) return;
  // Only the same user's instances reach this, within the transport's length and time limits; the path is
  // opened as the bytes it is.
  const std::string path = display->GetHandOffText();
  // An empty text carries no path, so neither the listeners nor the controller are told.
  if (path.empty()) return;
  files_requested.emit({path});
  if (impl_->controller) impl_->controller->LoadImageOnCanvas(path);
}

// Gathers what the decision needs, namely the key and what the focused control would do with it,
// and leaves the choice of command to DispatchMainWindowKey. Its answer goes back to the
// compositor's key filter.
bool Dravolith::DispatchKey(uint32_t event_type, uint32_t key_symbol, uint32_t modifiers, const char*,
                            int direction) {
  if (!impl_->controller) return false;
  KeyPress press;
  press.type = event_type;
  press.key = key_symbol;
  press.modifiers = modifiers;
  press.direction = direction;
  qel::WindowCompositor* compositor = qel::GetWindowCompositor();
  if (qel::Area* focus = compositor ? compositor->GetKeyFocusArea() : nullptr) {
    press.has_focus = true;
    const bool text_field = focus->GetTypeInfo().IsA(qel::TextInput::kTypeInfo);
    // Text fields and buttons both use the keys that move the focus, but only a text field can
    // claim a key for itself, which the next line asks it.
    press.focus_navigates = text_field || focus->GetTypeInfo().IsA(qel::AbstractButton::kTypeInfo);
    // The cast is valid only because text_field has confirmed the type. The && must keep the test
    // first, or a button would be read as a text input.
    press.focus_takes_key = text_field && static_cast<qel::TextInput*>(focus)->TakesKey(key_symbol, modifiers);
  }
  MainWindowKeys commands(*this, *impl_->controller);
  return DispatchMainWindowKey(commands, press);
}

void Dravolith::ShowOpenFileDialog() {
  qel::WindowThread* thread = GetMainWindowThread();
  if (!thread || !thread->HasGraphicsDisplay() || !impl_->controller) return;
  qel::FileDialog dialog(0);
  dialog.AddFilter("All files", "*");
  dialog.AddFilter("png files", "*.png");
  dialog.AddFilter("jpeg files", "*.jpg");
  dialog.AddFilter("bmp files", "*.bmp");
  dialog.SetMultiSelect(true);
  // A dialog closed without a choice ends here, and the open images stay as they are.
  if (!thread->GetGraphicsDisplay()->ShowOpenFileDialog(dialog)) return;
  impl_->controller->LoadFiles(dialog.GetFileNames());
}

// Announces the paths first, whether or not they can be loaded. Without a controller they are
// logged and not kept, so files given before the window is built belong in SetPendingFiles.
void Dravolith::OpenFiles(const std::vector<std::string>& paths) {
  files_requested.emit(paths);
  if (impl_->controller) {
    // The early load is used only for exactly the same paths in the same order: with {a, b}
    // pending, a request for {b, a} is read afresh. Handing it over by move means it serves one
    // request.
    if (impl_->early_load && impl_->early_load->GetPaths() == paths) {
      impl_->controller->LoadFiles(std::move(impl_->early_load));
    } else {
      impl_->controller->LoadFiles(paths);
    }
    return;
  }
  for (const std::string& path : paths) {
    qel::LogPrintf(1, "[Dravolith::OpenFiles] %s: the viewer's window is not built yet.", ToDisplayText(path).c_str());
  }
}

void Dravolith::SetTitleFileName(const std::string& path) {
  if (!impl_->title_label) return;
  if (path.empty()) {
    impl_->title_label->SetText("");
    return;
  }
  // Both kinds of slash count as separators: "/photos/a.png" shows as " a.png", and a name without
  // any is shown whole. The leading space sets the name off from the icons.
  const size_t separator = path.find_last_of("\\/");
  impl_->title_label->SetText(" " + ToDisplayText(separator == std::string::npos ? path : path.substr(separator + 1)));
}

// Does nothing while the tool bar or the status bar slides, since the panel's place depends on
// both. The panel's own slide is not tested, so a second call turns it back midway. The setting
// and the label change at once, before the slide is over.
void Dravolith::ToggleOpenFilesPanel() {
  DravolithImpl& d = *impl_;
  OpenFilesPanel* panel = d.files_panel.get();
  if (!panel || IsStatusBarAnimating() || IsToolBarAnimating()) return;
  const bool show = !panel->IsRevealed();
  if (show) {
    panel->Reveal();
  } else {
    panel->Hide();
  }
  Settings()->SetBool("application", "files_view_active", show);
  if (qel::ActionItem* item = d.menu_items[kFileListItem]) item->SetLabel(show ? "Hide File List" : "Show File List");
  panel->AnimateToPlace(this);
  // Runs after the animation has been started, so a panel that is still sliding keeps its place
  // and only the canvas is fitted to it.
  RelayoutMainWindow(0, 0, 0, 0);
}

// Reads the stored settings and not the panels themselves, so a setting has to be written before
// this is called.
void Dravolith::UpdateViewMenuLabels() {
  DravolithImpl& d = *impl_;
  ConfigJson* config = Settings();
  if (qel::ActionItem* item = d.menu_items[kFileListItem]) {
    item->SetLabel(config->GetBool("application", "files_view_active") ? "Hide File List" : "Show File List");
  }
  if (qel::ActionItem* item = d.menu_items[kSidePanelItem]) {
    item->SetLabel(config->GetBool("application", "tools_view_active") ? "Hide Side Panel" : "Show Side Panel");
  }
}

// Works from the outside in, because each step reads the places set before it: title and borders,
// tool bar, status bar, file panel, then the canvas in what remains. A frame that is sliding is
// measured but not moved, so the animation keeps control of it. At the end the window size is
// noted for storing, unless the window is maximised.
void Dravolith::RelayoutMainWindow(int32_t, int32_t, int32_t, int32_t height) {
  DravolithImpl& d = *impl_;
  qel::WindowThread* thread = GetMainWindowThread();
  if (!d.decoration || !thread || !thread->HasGraphicsDisplay()) return;
  qel::GraphicsDisplay* display = thread->GetGraphicsDisplay();
  // IsMaximizing covers the time in which the window is on its way but does not report the
  // maximised state yet.
  const bool maximized = display->IsWindowMaximized() || display->IsMaximizing();
  d.title_height = qel::UIScaledPixels(maximized ? kMaximizedTitleHeight : kTitleHeight);
  d.border_width = qel::UIScaledPixels(kBorderWidth);
  d.decoration->SetTitleHeight(d.title_height);
  d.decoration->SetBorderSize(d.border_width);

  const int32_t window_width = display->GetWindowWidth();
  const int32_t window_height = display->GetWindowHeight();
  const int32_t border = d.border_width;
  qel::Frame* tool_frame = d.tool_bar ? d.tool_bar->GetFrame() : nullptr;
  const int32_t tool_bar_height = qel::UIScaledPixels(MainToolBar::kHeight);
  if (tool_frame && !d.tool_bar->IsAnimating()) {
    // A hidden bar waits behind the title with their lower edges level. With a title of 30 and a
    // bar of 40 it lies at -10 and ends at 30, so the canvas can start right below the title.
    tool_frame->SetGeometry(border, d.tool_bar->IsRevealed() ? d.title_height : d.title_height - tool_bar_height,
                            window_width - 2 * border, tool_bar_height);
  }
  MainStatusBar* status_bar = d.status_bar.get();
  qel::Frame* status_frame = status_bar ? status_bar->GetFrame() : nullptr;
  if (status_frame && !status_bar->IsAnimating()) {
    qel::Geometry place = status_frame->GetGeometry();
    // The current geometry goes in, and the status bar writes its proper place over it for the
    // given window size.
    status_bar->ComputeGeometry(window_width, window_height, place, this);
    status_frame->SetGeometry(place.x, place.y, place.width, place.height);
  }
  // The open-files panel ends on the status bar, or on the bottom border while the bar is away.
  const int32_t status_bar_y =
      status_frame ? std::min(window_height - border, status_frame->GetY()) : window_height - border;
  OpenFilesPanel* panel = d.files_panel.get();
  qel::Frame* panel_frame = panel ? panel->GetFrame() : nullptr;
  if (panel_frame && panel->IsRevealed() && !panel->IsAnimating()) {
    const int32_t tool_bar_y = tool_frame ? tool_frame->GetY() : d.title_height - tool_bar_height;
    // The height makes the panel end at status_bar_y in both states of the tool bar. With title
    // 30, bar 40 and status bar at 700, a shown bar at 30 gives y 70 and height 630; a hidden one
    // at -10 gives y 30 and height 670.
    panel_frame->SetGeometry(border, std::max(d.title_height, tool_bar_y + tool_bar_height),
                             qel::UIScaledPixels(OpenFilesPanel::kWidth), status_bar_y - tool_bar_height - tool_bar_y);
  }
  int32_t bottom = window_height - border;
  // A sliding bar counts even when it is on its way out, so the canvas follows its edge. In a
  // window 800 high with border 4, a bar at 772 gives min(796, 772) = 772.
  if (status_frame && (status_bar->IsRevealed() || status_bar->IsAnimating())) {
    // While maximising, the size signal's height is ahead of the bar's place: the bar's height is taken off.
    bottom = maximized && height != 0 ? std::min(bottom, bottom - status_frame->GetHeight())
                                      : std::min(bottom, status_frame->GetY());
  }
  int32_t left = border;
  if (panel_frame && (panel->IsRevealed() || panel->IsAnimating())) {
    // The panel's right edge is the canvas's left one. While the panel slides past the window's
    // edge, the border is the least it can be.
    left = std::max(border, panel_frame->GetX() + panel_frame->GetWidth());
  }
  const int32_t top =
      tool_frame ? std::max(d.title_height, tool_frame->GetY() + tool_frame->GetHeight()) : d.title_height;
  if (left <= 0) left = border;
  if (window_height - bottom <= 0) bottom = window_height - border;
  thread->SetLayoutPosition(left, top);
  // The offset takes off what lies above and below the canvas: with top 70, window height 800 and
  // bottom 772 it is -98, which leaves 702, the distance from 70 to 772.
  thread->SetLayoutHeightFactor(1.0f, -(top + window_height - bottom));
  thread->SetLayoutWidthFactor(1.0f, -(border + left));

  if (maximized) {
    // The size the window had before is kept; restoring writes the restored size again, even when it is
    // the one stored before.
    SaveWindowSize();
    StopSizeRestTimer();
    // With -1 here SaveWindowSize returns early, so the maximised size is never stored, not even
    // when the program ends in that state.
    d.laid_out_width = d.laid_out_height = -1;
    d.saved_width = d.saved_height = -1;
    return;
  }
  d.laid_out_width = window_width;
  d.laid_out_height = window_height;
  // Back at the stored size there is nothing to write. A timer that is still running finds the two
  // sizes equal at its tick and writes nothing either.
  if (window_width == d.saved_width && window_height == d.saved_height) return;
  d.last_size_change = std::chrono::steady_clock::now();
  // While the timer runs, the lines above only note the newest size and time. In a drag from 800
  // to 900, the step to 801 is written at once and starts the timer, the later steps are noted,
  // and 900 is written when the size rests.
  if (d.size_rest_timer.IsActive()) return;
  SaveWindowSize();
  if (qel::TimerHandler* timers = thread->GetTimerHandler()) {
    timers->AddPeriodicTimer(d.size_rest_timer, kSizeRestTickMs, 0, &d.size_rest, nullptr, false, "window size rest");
  }
}

void Dravolith::SaveWindowSize() {
  DravolithImpl& d = *impl_;
  if (d.laid_out_width < 0 || (d.laid_out_width == d.saved_width && d.laid_out_height == d.saved_height)) return;
  // The stored size is noted only when the write succeeds, so a failed one is tried again at the
  // next call.
  if (Settings()->SetIntPair("application", "window_size", {d.laid_out_width, d.laid_out_height})) {
    d.saved_width = d.laid_out_width;
    d.saved_height = d.laid_out_height;
  }
}

void Dravolith::StopSizeRestTimer() {
  // Callers need not know whether a timer runs: the destructor and the maximised relayout call
  // this in either case.
  if (impl_->size_rest_timer.IsActive()) qel::RemoveTimer(impl_->size_rest_timer);
}

// Read at each tick, so a new value also applies to a rest that has already begun.
void Dravolith::SetSizeRestMs(int32_t ms) { impl_->size_rest_ms = ms; }

void Dravolith::OnSizeRestTick() {
  // The age is looked at only on ticks, so the write can come up to about one tick later than the
  // rest time.
  if (std::chrono::steady_clock::now() - impl_->last_size_change < std::chrono::milliseconds(impl_->size_rest_ms)) {
    return;
  }
  // Stopped first, so that the next change of size finds no active timer and is again written at
  // once.
  StopSizeRestTimer();
  SaveWindowSize();
}

namespace {

// Both bars slide the same way; none starts while another panel is still sliding.
template <typename Bar>
bool ToggleSlidingBar(Bar* bar, bool other_animating, Dravolith* window) {
  // The answer tells whether a slide was started; a missing bar or another one in motion leaves
  // everything unchanged. A bar's own slide is not tested, so a second call during it sends the
  // bar back the other way.
  if (!bar || other_animating) return false;
  if (bar->IsRevealed()) {
    bar->Hide();
  } else {
    bar->Reveal();
  }
  bar->AnimateToPlace(window);
  return true;
}

}  // namespace

bool Dravolith::ToggleToolBar() {
  return ToggleSlidingBar(impl_->tool_bar.get(), IsStatusBarAnimating() || IsOpenFilesPanelAnimating(), this);
}

bool Dravolith::ToggleStatusBar() {
  // Counts the other two sliding parts and not the status bar itself, as ToggleToolBar does for
  // its own bar.
  return ToggleSlidingBar(impl_->status_bar.get(), IsToolBarAnimating() || IsOpenFilesPanelAnimating(), this);
}

// This and the state queries below answer false while the part does not exist, so they can be
// called before the window is built.
bool Dravolith::IsStatusBarRevealed() const { return impl_->status_bar && impl_->status_bar->IsRevealed(); }
bool Dravolith::IsStatusBarAnimating() const { return impl_->status_bar && impl_->status_bar->IsAnimating(); }
MainStatusBar* Dravolith::GetStatusBar() const { return impl_->status_bar.get(); }

bool Dravolith::IsToolBarRevealed() const { return impl_->tool_bar && impl_->tool_bar->IsRevealed(); }
bool Dravolith::IsToolBarAnimating() const { return impl_->tool_bar && impl_->tool_bar->IsAnimating(); }
MainToolBar* Dravolith::GetToolBar() const { return impl_->tool_bar.get(); }
bool Dravolith::IsOpenFilesPanelAnimating() const { return impl_->files_panel && impl_->files_panel->IsAnimating(); }
OpenFilesPanel* Dravolith::GetOpenFilesPanel() const { return impl_->files_panel.get(); }

// The width used by the last relayout, while GetDefaultBorderWidth works it out anew from the
// current scale.
int32_t Dravolith::GetBorderWidth() const { return impl_->border_width; }
int32_t Dravolith::GetDefaultBorderWidth() const { return qel::UIScaledPixels(kBorderWidth); }
// Depends on the window state: the last relayout chose between the normal and the maximised title
// height.
int32_t Dravolith::GetTitleHeight() const { return impl_->title_height; }

// Brings the title row in line with the image now shown. An empty file name means the image has no
// file yet: its source name is shown instead, together with the status icon.
void Dravolith::OnImageChanged(ImageItemInfo info) {
  DravolithImpl& d = *impl_;
  SetTitleFileName(info.file_name.empty() ? info.source_name : info.file_name);
  if (d.status_icon) {
    if (info.file_name.empty()) {
      d.status_icon->Show();
    } else {
      d.status_icon->Hide();
    }
  }
  if (d.kind_icon) {
    const qel::TextureLayer* layer = nullptr;
    if (info.kind == kKindOther || info.kind == kKindProcedural) layer = d.icon_layers[kImage2DLayer].get();
    if (info.kind == kKindVolume) layer = d.icon_layers[kVolumeLayer].get();
    if (info.kind == kKindCubemap) layer = d.icon_layers[kCubeMapLayer].get();
    // A kind that matches none of the cases keeps the picture of the image before.
    if (layer) {
      d.kind_icon->SetPaintLayer(layer);
      // Has to follow SetPaintLayer, because the size is taken from the texture of the layer just
      // set.
      d.kind_icon->SetSizeFromTexture();
    }
  }
  if (d.mip_icon) {
    // A single level is not a chain, so the icon appears from two levels on.
    if (info.mip_count < 2) {
      d.mip_icon->SetPaintLayer(nullptr);
      d.mip_icon->Hide();
    } else {
      d.mip_icon->SetPaintLayer(d.icon_layers[kMipChainLayer].get());
      d.mip_icon->SetSizeFromTexture();
      d.mip_icon->Show();
    }
  }
  if (d.counter_label && d.controller) {
    // Reads "[3/12]" for position 3 in a list of 12.
    d.counter_label->SetText("[" + std::to_string(d.controller->GetCurrentPosition()) + "/" +
                             std::to_string(d.controller->GetItemCount()) + "]");
  }
  if (d.product_label) d.product_label->Show();
  EnableImageCommands(true);
  if (d.decoration) d.decoration->RequestRedraw();
}

// Undoes what OnImageChanged set. The kind and mip icons lose their pictures instead of being
// hidden, and the next image gives them new ones.
void Dravolith::OnListEmptied() {
  DravolithImpl& d = *impl_;
  SetTitleFileName("");
  for (qel::TextureArea* area : {d.kind_icon, d.mip_icon}) {
    if (area) area->SetPaintLayer(nullptr);
  }
  if (d.product_label) d.product_label->Hide();
  if (d.status_icon) d.status_icon->Hide();
  if (d.counter_label) d.counter_label->SetText("");
  if (d.decoration) d.decoration->RequestRedraw();
  EnableImageCommands(false);
}

void Dravolith::OnItemUnsavedChanged(ImageItemInfo info, bool unsaved) {
  DravolithImpl& d = *impl_;
  if (d.status_icon) {
    // The icon goes only when the image both has a file and is saved. An image without a file
    // keeps it, whatever the flag says.
    if (!info.file_name.empty() && !unsaved) {
      d.status_icon->Hide();
    } else {
      d.status_icon->Show();
    }
  }
  // Without a file name the title is left alone, so the source name shown by OnImageChanged stays
  // until the image gets a file.
  if (!info.file_name.empty()) SetTitleFileName(info.file_name);
  if (d.decoration) d.decoration->RequestRedraw();
}

void Dravolith::EnableImageCommands(bool enable) {
  for (KeptMenuItem kept : {kExportItem, kCloseItem, kCloseAllItem}) {
    qel::ActionItem* item = impl_->menu_items[kept];
    // The items exist only after BuildMenuBar, so a call before that changes nothing.
    if (!item) continue;
    if (enable) {
      item->Enable();
    } else {
      item->Disable();
    }
  }
}

// Carries out a menu command when its event fires. The parts are tested because an event can still
// arrive after the loop_ended handler has removed the dialogs.
void Dravolith::OnMenuEvent(void*, MenuEvent event) {
  DravolithImpl& d = *impl_;
  qel::WindowThread* thread = GetMainWindowThread();
  switch (event) {
    case kOpenEvent: ShowOpenFileDialog(); break;
    case kCloseEvent:
      if (d.controller) d.controller->CloseCurrentImage();
      break;
    case kCloseAllEvent:
      if (d.controller) d.controller->CloseAllImages();
      break;
    case kQuitEvent:
      if (thread && thread->HasGraphicsDisplay()) thread->GetGraphicsDisplay()->PostQuit();
      break;
    case kAboutEvent:
      if (d.about_dialog) d.about_dialog->Show();
      break;
    case kHelpEvent:
      if (d.help_dialog) d.help_dialog->Show();
      break;
    case kOptionsEvent:
      if (d.options_dialog) d.options_dialog->Show();
      break;
    case kSidePanelEvent:
      if (d.controller) {
        d.controller->ToggleToolsWindow();
        if (qel::ActionItem* item = d.menu_items[kSidePanelItem]) {
          // The label follows what the controller reports after the toggle, so it stays right even
          // if the toggle had no effect.
          item->SetLabel(d.controller->IsToolsWindowShown() ? "Hide Side Panel" : "Show Side Panel");
        }
      }
      break;
    case kExportEvent:
      if (d.export_dialog) d.export_dialog->Show();
      break;
    case kCreateCompositorEvent:
      if (d.create_compositor_dialog) d.create_compositor_dialog->Show();
      break;
    case kFormatConversionEvent:
      if (d.format_conversion_dialog) d.format_conversion_dialog->Show();
      break;
    case kOutputModifiersEvent:
      if (d.controller) d.controller->ToggleModifierPanel();
      break;
    // Listed in place of a default, so a compiler that checks enum switches can point out a new
    // event that is not handled here.
    case kMenuEventCount: break;
  }
  if (event == kOpenEvent || event == kCloseEvent || event == kCloseAllEvent || event == kFormatConversionEvent) {
    d.menu_events[event]->ResetEvent();
  }
}

// The pointers handed out here and below stay owned by this object. They are null until
// CreateUserInterface has made the part, and the dialogs are null again once the window's loop has
// ended.
ImageController* Dravolith::GetController() const { return impl_->controller.get(); }
ImageCanvas* Dravolith::GetImageCanvas() const { return impl_->canvas.Get(); }
MessagePopup* Dravolith::GetMessagePopup() const { return impl_->popup.get(); }
AboutDialog* Dravolith::GetAboutDialog() const { return impl_->about_dialog.get(); }
HelpDialog* Dravolith::GetHelpDialog() const { return impl_->help_dialog.get(); }
OptionsDialog* Dravolith::GetOptionsDialog() const { return impl_->options_dialog.get(); }
CreateVorrelCompositorDialog* Dravolith::GetCreateCompositorDialog() const {
  return impl_->create_compositor_dialog.get();
}
ExportImageDialog* Dravolith::GetExportDialog() const { return impl_->export_dialog.get(); }
FormatConversionDialog* Dravolith::GetFormatConversionDialog() const { return impl_->format_conversion_dialog.get(); }
qel::WindowDecoration* Dravolith::GetDecoration() const { return impl_->decoration.get(); }
qel::MenuBar* Dravolith::GetMenuBar() const { return impl_->menu_bar; }
qel::StaticTextLine* Dravolith::GetTitleLabel() const { return impl_->title_label; }
qel::StaticTextLine* Dravolith::GetCounterLabel() const { return impl_->counter_label; }
// Null for the window's whole life when the system draws the frame, since the label is made only
// with a custom one.
qel::StaticTextLine* Dravolith::GetProductLabel() const { return impl_->product_label; }
qel::TextureArea* Dravolith::GetKindIconArea() const { return impl_->kind_icon; }
qel::TextureArea* Dravolith::GetMipIconArea() const { return impl_->mip_icon; }
qel::TextureArea* Dravolith::GetStatusIconArea() const { return impl_->status_icon; }
qel::ActionItem* Dravolith::GetMenuItem(KeptMenuItem item) const {
  // A value outside the kept items, the count included, gives null and does not read past the
  // array.
  return item >= 0 && item < kKeptMenuItemCount ? impl_->menu_items[item] : nullptr;
}
qel::Win32ThreadEvent* Dravolith::GetMenuEvent(MenuEvent event) const {
  return event >= 0 && event < kMenuEventCount ? impl_->menu_events[event] : nullptr;
}

}  // namespace dravolith
