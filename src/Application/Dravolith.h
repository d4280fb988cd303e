#pragma once
// The application object: the toolkit program whose main window is the viewer's. It builds the window's
// chrome (frame, title row with the menu bar, title-bar buttons), the document controller with its canvas,
// the message popup and the dialogs; it lays the canvas out between the frame and the panels whenever the
// window changes and keeps the window size in the settings; it hands the command line's files to the
// controller once the loop runs and takes the paths that later instances hand over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Panels/MainWindowInterface.h"
#include "Qel/Program/ProgramTemplate.h"

namespace qel {
class ActionItem;
class MenuBar;
class StaticTextLine;
class TextureArea;
class Win32ThreadEvent;
class WindowDecoration;
}  // namespace qel

namespace dravolith {

struct DravolithImpl;
class AboutDialog;
class CreateVorrelCompositorDialog;
class ExportImageDialog;
class FormatConversionDialog;
class HelpDialog;
class ImageCanvas;
class ImageController;
class MainStatusBar;
class MainToolBar;
class MessagePopup;
class OpenFilesPanel;
class OptionsDialog;
struct ImageItemInfo;

class Dravolith : public qel::ProgramTemplate, public MainWindowInterface {
 public:
  // The main window's title and frame are drawn by the toolkit.
  static constexpr int kMainWindowKind = 4;
  // In pixels at UI scale 1 (the border, title and status bar heights are the window interface's).
  static constexpr int32_t kMaximizedTitleHeight = 24;
  static constexpr int32_t kButtonSize = 24;
  static constexpr int32_t kToolBarHeight = 50;
  static constexpr int32_t kOpenFilesPanelWidth = 250;
  static constexpr uint32_t kTitleTextColor = 0xFF999999u;
  // A window size unchanged this long (ms) has come to rest and is written; checked at every tick.
  static constexpr int32_t kSizeRestMs = 500;
  static constexpr int32_t kSizeRestTickMs = 100;

  // The menu events, in the order they are made.
  enum MenuEvent {
    kOpenEvent,
    kCloseEvent,
    kCloseAllEvent,
    kQuitEvent,
    kAboutEvent,
    kHelpEvent,
    kOptionsEvent,
    kSidePanelEvent,
    kExportEvent,
    kFormatConversionEvent,
    kCreateCompositorEvent,
    kOutputModifiersEvent,
    kMenuEventCount,
  };
  // The menu items whose label or state changes while the program runs.
  enum KeptMenuItem { kFileListItem, kSidePanelItem, kExportItem, kCloseItem, kCloseAllItem, kKeptMenuItemCount };

  Dravolith(const std::string& title, int32_t width, int32_t height, int window_kind, int graphics_api);
  // Ends the dialogs, takes the canvas out of the window and deletes the controller before the rest.
  ~Dravolith() override;

  // Builds the main window on the main window thread.
  void CreateUserInterface() override;
  // Hands the pending files to the controller.
  void OnLoopStarted() override;

  // Replaces the pending list by a copy and starts decoding those files, so that they decode while the
  // window is made; the loop's start shows them.
  void SetPendingFiles(const std::vector<std::string>& files);
  const std::vector<std::string>& GetPendingFiles() const;

  // Event type 31: the path another instance handed to the main window, loaded at once.
  void OnRemoteCommand(int event_type);
  // Files to show, from the command line or from another instance; announced through files_requested,
  // then loaded when the window exists.
  void OpenFiles(const std::vector<std::string>& paths);
  sigc::signal<void, const std::vector<std::string>&> files_requested;

  // Keys pressed in the main window, before the compositor routes them; true consumes the key.
  bool DispatchKey(uint32_t event_type, uint32_t key_symbol, uint32_t modifiers, const char* text, int direction);
  // The chosen files go to the controller; a cancelled dialog does nothing.
  void ShowOpenFileDialog();
  // Hides a revealed tool bar, reveals a hidden one and slides it there; false, with nothing changed, while
  // the open-files panel slides.
  bool ToggleToolBar();
  // Hides a revealed status bar, reveals a hidden one and slides it there; false, with nothing changed,
  // while the tool bar or the open-files panel slides.
  bool ToggleStatusBar();

  // A blank and the part of the path after its last separator; an empty path empties the title.
  void SetTitleFileName(const std::string& path);
  // The main window shows no network state: nothing changes.
  void SetNetworkClientName(const std::string& name) {}
  void ToggleOpenFilesPanel();
  void UpdateViewMenuLabels();
  // The values of the window's size signal; callers outside that signal pass zeros. The normal-state size
  // is written when it starts to change, then once more when it has rested, and at the end.
  void RelayoutMainWindow(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // How long a changed size must stay unchanged before it is written (kSizeRestMs).
  void SetSizeRestMs(int32_t ms);

  int32_t GetBorderWidth() const override;
  int32_t GetDefaultBorderWidth() const;
  int32_t GetTitleHeight() const override;
  bool IsToolBarRevealed() const override;
  bool IsToolBarAnimating() const override;
  bool IsStatusBarRevealed() const override;
  bool IsStatusBarAnimating() const override;
  bool IsOpenFilesPanelAnimating() const override;
  MainToolBar* GetToolBar() const;
  MainStatusBar* GetStatusBar() const;
  OpenFilesPanel* GetOpenFilesPanel() const;

  ImageController* GetController() const;
  // The main window's canvas; null before the window is built.
  ImageCanvas* GetImageCanvas() const;
  MessagePopup* GetMessagePopup() const;
  AboutDialog* GetAboutDialog() const;
  HelpDialog* GetHelpDialog() const;
  OptionsDialog* GetOptionsDialog() const;
  CreateVorrelCompositorDialog* GetCreateCompositorDialog() const;
  ExportImageDialog* GetExportDialog() const;
  FormatConversionDialog* GetFormatConversionDialog() const;
  qel::WindowDecoration* GetDecoration() const;
  qel::MenuBar* GetMenuBar() const;
  qel::StaticTextLine* GetTitleLabel() const;
  qel::StaticTextLine* GetCounterLabel() const;
  qel::StaticTextLine* GetProductLabel() const;
  qel::TextureArea* GetKindIconArea() const;
  qel::TextureArea* GetMipIconArea() const;
  qel::TextureArea* GetStatusIconArea() const;
  qel::ActionItem* GetMenuItem(KeptMenuItem item) const;
  qel::Win32ThreadEvent* GetMenuEvent(MenuEvent event) const;

 private:
  void BuildWindowChrome();
  void BuildMenuBar();
  void OnImageChanged(ImageItemInfo info);
  void OnListEmptied();
  void OnItemUnsavedChanged(ImageItemInfo info, bool unsaved);
  void OnMenuEvent(void* owner, MenuEvent event);
  void EnableImageCommands(bool enable);
  // Writes the last normal-state size when it differs from the one written.
  void SaveWindowSize();
  void StopSizeRestTimer();
  void OnSizeRestTick();

  std::unique_ptr<DravolithImpl> impl_;
};

}  // namespace dravolith
