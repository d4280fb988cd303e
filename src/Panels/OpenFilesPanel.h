#pragma once
// The column that slides in from the main window's left edge: the list of open images, where choosing a
// row makes its image current, and under it the named markers one client program sent, each with a field
// to edit its value and a "sync" button that sends the marker back to that client.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Network/NetworkProtocol.h"

namespace qel {
class Frame;
class ListEntry;
class ListView;
class ScrollView;
class StaticTextLine;
struct Geometry;
}  // namespace qel

namespace dravolith {

class MainWindowInterface;
class ImageController;
class MarkerView;
struct OpenFilesPanelPrivate;

class OpenFilesPanel : public sigc::trackable {
 public:
  // In pixels at UI scale 1.
  static constexpr int32_t kWidth = 250;
  static constexpr int32_t kSlideMilliseconds = 250;
  static constexpr uint32_t kBackgroundColor = 0xFF1A1A1Au;

  // Starts hidden. The frame's user data and the relayout after each slide step are the main window's
  // (none without one).
  explicit OpenFilesPanel(ImageController* controller, MainWindowInterface* window = nullptr);
  ~OpenFilesPanel();
  OpenFilesPanel(const OpenFilesPanel&) = delete;
  OpenFilesPanel& operator=(const OpenFilesPanel&) = delete;

  // ---- The file list ----
  // A row with the name (shown as the bytes allow) whose user data is the item; answers the row.
  qel::ListEntry* AddFileEntry(const std::string& name, std::shared_ptr<void> item, int32_t cell_flag);
  // Selects the row, or both rows, and gives the first the key focus; nothing for a null row.
  void SelectEntry(qel::ListEntry* row, qel::ListEntry* second);
  // Nothing for null.
  void RemoveEntry(qel::ListEntry* row);
  void ClearEntries();
  // The item of the row the user chose.
  sigc::signal<void, std::shared_ptr<void>> item_selected;

  // ---- Markers ----
  // Replaces every marker by these, in order. Rows are made only for the markers in view of the scrolled
  // section (and one either side), however many there are.
  void SetClientMarkers(const std::string& client_name, ClientConnection connection,
                        const std::vector<ClientMarker>& markers);
  // The panel's copy, with the values committed in the rows.
  const std::vector<ClientMarker>& GetMarkers() const;
  // The rows made, in order: GetRow() tells which marker each shows.
  std::vector<MarkerView*> GetMarkerViews() const;
  qel::ScrollView* GetMarkerSection() const;
  qel::StaticTextLine* GetClientNameLabel() const;

  // ---- Showing and placing ----
  // Only the flag: the application writes the setting.
  void Reveal();
  void Hide();
  bool IsRevealed() const;
  bool IsAnimating() const;
  qel::Frame* GetFrame() const;
  qel::ListView* GetListView() const;
  // The frame's place in a client area of width x height: along the left edge between the title row (and
  // a revealed tool bar) and a revealed status bar when revealed, left of the window when hidden. Untouched
  // while any bar or panel slides.
  void ComputeGeometry(int32_t width, int32_t height, qel::Geometry& rectangle, MainWindowInterface* application) const;
  // Stops the slide and sets x and height at once, without the tool bar's share of the height.
  void PlaceAtOnce(int32_t width, int32_t height, MainWindowInterface* application);
  // Takes y and height at once and slides x to the computed place over 250 ms; a frame never placed yet
  // goes there at once.
  void AnimateToPlace(MainWindowInterface* application);

 private:
  // Makes the rows of the markers in view and drops the others; lays the section out at once, or only
  // when the rows changed and before the next frame.
  void ShowMarkerRowsInView(bool lay_out_now);
  MarkerView* MakeMarkerRow(size_t index);
  void OnMarkerValueChanged(int32_t row, int32_t value);
  void OnMarkerSyncRequested(int32_t row);

  std::unique_ptr<OpenFilesPanelPrivate> d_;
};

}  // namespace dravolith
