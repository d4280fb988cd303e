/*
 * Shows a list of files and, once a client has sent markers, a scrolled section of marker rows
 * below it, in a frame that slides in from the left edge. The markers are kept in a vector, and
 * row views exist only around the part in view, so the vector and not the rows holds the values.
 * Edits are written into that vector, and a sync click sends from it. Reveal and Hide set a flag
 * that takes effect when the frame is next placed, by a geometry request, PlaceAtOnce or
 * AnimateToPlace.
 */
#include "Panels/OpenFilesPanel.h"

#include <algorithm>
#include <deque>

#include "Common/PathText.h"
#include "Documents/ImageController.h"
#include "Panels/MainToolBar.h"
#include "Panels/MainWindowInterface.h"
#include "Panels/MarkerView.h"
#include "Panels/PanelGeometry.h"
#include "Qel/Animations/Animation.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Threads/WindowThread.h"

namespace dravolith {

namespace {

constexpr int32_t kTitleWeight = 700;
// The height taken for the marker section before it has been laid out: a tall screen's.
constexpr int32_t kUnplacedSectionHeight = 2160;

}  // namespace

struct OpenFilesPanelPrivate : public qel::AnimAreaPosition {
  OpenFilesPanel* owner = nullptr;
  qel::ObjectRef<qel::Frame> frame;
  ImageController* controller = nullptr;
  MainWindowInterface* application = nullptr;
  qel::ListView* list = nullptr;
  // The marker section: the client's name over one row per marker, scrolled when they outgrow it. Rows
  // exist only for the markers in view (and one either side); the layout's padding stands for the others.
  qel::StaticTextLine* client_name = nullptr;
  qel::VLayout* marker_layout = nullptr;
  qel::Panel* marker_section = nullptr;
  // The client that sent the present markers, to which a sync click sends them back.
  ClientConnection connection;
  // The panel's own copy, edits included. A row that scrolls out of view is dropped and later made
  // again from here.
  std::vector<ClientMarker> markers;
  // The index of the marker shown by rows.front(). The rows stand for an unbroken run of markers
  // from here to first_row + rows.size().
  size_t first_row = 0;
  std::deque<MarkerView*> rows;
  // Set while rows are being changed, so that a size or scroll signal raised by that work does not
  // start it again.
  bool showing_rows = false;
  bool revealed = false;
};

OpenFilesPanel::OpenFilesPanel(ImageController* controller, MainWindowInterface* window)
    : d_(std::make_unique<OpenFilesPanelPrivate>()) {
  d_->owner = this;
  d_->controller = controller;
  d_->application = window;

  d_->frame = MakePanelFrame(kBackgroundColor, d_->application);
  d_->frame->geometry_request.connect([this](int width, int height, qel::Geometry& rectangle, void* application) {
    ComputeGeometry(width, height, rectangle, static_cast<MainWindowInterface*>(application));
  });

  auto* title = new qel::StaticTextLine("Open Files", __FILE__, __LINE__);
  title->SetFontWeight(kTitleWeight);
  title->SetTextColor(qel::Color(0xFF808080u));
  title->SetBackgroundColor(qel::Color(0xFF000000u));
  title->DisableAutoWidth();

  d_->list = new qel::ListView(__FILE__, __LINE__);
  d_->list->EnableVerticalScrollBar();
  d_->list->entry_pressed.connect([this](std::shared_ptr<void> item) { item_selected.emit(item); });
  auto* list_column = new qel::VLayout("FileListColumn");
  list_column->AppendView(d_->list, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);

  d_->client_name = new qel::StaticTextLine("", __FILE__, __LINE__);
  d_->client_name->SetTextColor(qel::Color(0xFF808080u));
  d_->client_name->DisableAutoWidth();
  d_->marker_layout = new qel::VLayout("MarkerRows");
  auto* section_column = new qel::VLayout("MarkerSection");
  section_column->AppendView(d_->client_name, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  section_column->AppendLayout(d_->marker_layout, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  d_->marker_section = new qel::Panel(__FILE__, __LINE__);
  d_->marker_section->EnableVerticalScrollBar();
  d_->marker_section->SetContent(section_column, true);
  // Scrolling and resizing lay the section out themselves, or have it laid out before the next frame.
  d_->marker_section->scrolled.connect([this](int, int) { ShowMarkerRowsInView(false); });
  d_->marker_section->size_changed.connect([this](qel::Area*, int, int) { ShowMarkerRowsInView(false); });
  // Until a client sends markers the list has the column to itself.
  d_->marker_section->Hide();

  auto* column = new qel::VLayout("OpenFilesLayout");
  column->AppendView(title, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  column->AppendLayout(list_column, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  // Has the same stretch factor as the list above it, so the two share the height under the title
  // while the section is shown.
  column->AppendView(d_->marker_section, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  d_->frame->SetLayout(column);

  if (MainWindowInterface* application = d_->application) {
    // The window pointer is captured, not the panel, so the window has to outlive the animation.
    d_->updated.connect([application] { application->RelayoutMainWindow(0, 0, 0, 0); });
  }
}

OpenFilesPanel::~OpenFilesPanel() {
  // The slide is stopped and detached before its frame goes. The frame is released while the
  // private struct still exists, because a value field going away may commit its text, and
  // OnMarkerValueChanged would then write into the markers.
  d_->Stop();
  d_->SetArea(nullptr);
  d_->frame.Release();
  d_->markers.clear();
  d_.reset();
  item_selected.clear();
}

// Converts the name for display only. The returned row is the handle for SelectEntry and
// RemoveEntry, and should not be kept once it has been removed or the list cleared.
qel::ListEntry* OpenFilesPanel::AddFileEntry(const std::string& name, std::shared_ptr<void> item, int32_t cell_flag) {
  auto* row = new qel::CellStaticText(ToDisplayText(name), cell_flag != 0, __FILE__, __LINE__);
  row->SetUserData(std::move(item));
  d_->list->AddEntry(row);
  return row;
}

// The first row is selected and takes the key focus; the second, when given, is only marked. A
// null first row leaves everything as it was, the second included.
void OpenFilesPanel::SelectEntry(qel::ListEntry* row, qel::ListEntry* second) {
  if (!row) return;
  d_->list->SelectEntry(row);
  if (second) d_->list->GetListLayout()->MarkEntry(second);
  if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
    compositor->SetKeyFocusArea(row, qel::KEY_NAV_NONE);
  }
}

void OpenFilesPanel::RemoveEntry(qel::ListEntry* row) {
  if (row) d_->list->RemoveEntry(row);
}

void OpenFilesPanel::ClearEntries() { d_->list->RemoveAllEntries(); }

void OpenFilesPanel::SetClientMarkers(const std::string& client_name, ClientConnection connection,
                                      const std::vector<ClientMarker>& markers) {
  // The old rows go first and tell nothing on their way out: a value field losing the key focus as it goes
  // commits its text, which must not land in the markers that replace them.
  for (MarkerView* row : d_->rows) {
    row->value_changed.clear();
    row->sync_requested.clear();
  }
  d_->marker_layout->Clear();
  d_->rows.clear();
  // With no rows left, the shown run is the empty one from 0 to 0, the state ShowMarkerRowsInView
  // starts from.
  d_->first_row = 0;
  d_->markers = markers;
  d_->client_name->SetText(ToDisplayText(client_name));
  d_->connection = connection;
  d_->marker_section->Show();
  d_->marker_layout->SetStretchFactor(1);
  // Forced, because the run of rows may come out unchanged: with no markers it is 0 to 0 before
  // and after, yet the padding and the new name still need a layout.
  ShowMarkerRowsInView(true);
}

// Works out which markers lie in view, drops and makes rows until they match that run, and pads
// the layout by the height of the missing ones, so the scroll range stays that of the full list.
// With true it lays out at once, even if the run is unchanged; with false it returns early when
// nothing changed.
void OpenFilesPanel::ShowMarkerRowsInView(bool lay_out_now) {
  if (d_->showing_rows) return;
  const size_t count = d_->markers.size();
  // Must equal the fixed height MarkerView gives its layout, or the padding would not match the
  // rows it stands for.
  const int32_t row_height = MarkerView::kRowHeight;
  // The larger of the two heights is taken, so that too many rows are made rather than too few.
  // Before the first layout 2160 is used, which makes at most 2160 / 32 + 3 = 70 rows.
  int32_t height = std::max(d_->marker_section->GetViewport().height, d_->marker_section->GetHeight());
  if (height <= 0) height = kUnplacedSectionHeight;
  // How far the rows' top lies above the section's top, in whole rows; one row more either side, so that a
  // row half in view exists.
  const int32_t offset = d_->marker_section->GetOffsetY();
  // The offset is negative when scrolled down. At -3220 with a name 20 high, 3200 pixels of rows
  // lie above the view.
  const int64_t above = -int64_t{offset} - d_->client_name->GetHeight();
  // 3200 / 32 - 1 gives first 99, and a height of 640 gives last 99 + 20 + 3 = 122. Unscrolled,
  // the result is -1 and is raised to 0. An offset left from a longer list is held at the count,
  // so no index passes the end.
  const size_t first = static_cast<size_t>(std::clamp<int64_t>(above / row_height - 1, 0, int64_t(count)));
  const size_t last = std::min(count, first + static_cast<size_t>(height / row_height) + 3);
  if (!lay_out_now && first == d_->first_row && last == d_->first_row + d_->rows.size()) return;
  // Rows made or dropped here lay the section out again, which may tell its size once more.
  d_->showing_rows = true;

  size_t shown_first = d_->first_row;
  size_t shown_last = shown_first + d_->rows.size();
  // Rows dropped by scrolling keep their signals, unlike in SetClientMarkers: text committed as
  // the field goes still belongs to the same marker.
  auto drop = [&](MarkerView* row) { d_->marker_layout->RemoveChild(row); };
  // After a jump the old and new runs do not meet, as from 0-23 to 99-122, so all rows are
  // replaced. Without this the trimming loops below would go on popping after the deque is empty.
  if (first >= shown_last || last <= shown_first) {
    for (MarkerView* row : d_->rows) drop(row);
    d_->rows.clear();
    shown_first = shown_last = first;
  }
  for (; shown_first < first; ++shown_first, d_->rows.pop_front()) drop(d_->rows.front());
  for (; shown_last > last; --shown_last, d_->rows.pop_back()) drop(d_->rows.back());
  // Runs backwards and inserts at position 0, so a move from 99 to 96 adds 98, 97 and 96 and
  // leaves them in ascending order.
  while (shown_first > first) {
    --shown_first;
    MarkerView* row = MakeMarkerRow(shown_first);
    d_->marker_layout->AddChild(0, row, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FIT, 100.0f);
    d_->rows.push_front(row);
  }
  for (; shown_last < last; ++shown_last) {
    MarkerView* row = MakeMarkerRow(shown_last);
    d_->marker_layout->AppendView(row, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FIT, 100.0f);
    d_->rows.push_back(row);
  }
  d_->first_row = first;
  // For 1000 markers and the run 99 to 122, the padding is 3168 above and 28096 below. With 23
  // rows of 32 between them that makes 32000, the height of all 1000 rows.
  const int64_t below = int64_t(count - last) * row_height;
  d_->marker_layout->SetTopAndBottomPadding(static_cast<int32_t>(int64_t(first) * row_height),
                                            static_cast<int32_t>(below));
  if (lay_out_now) d_->marker_section->Relayout();
  d_->frame->RequestRedraw();
  // Has the frame laid out later by the window thread, so a scroll or resize handler need not do
  // it itself. Without a current thread only the redraw is requested.
  if (qel::WindowThread* thread = qel::GetCurrentWindowThread()) thread->ScheduleRelayout(d_->frame.Get());
  // Cleared before the call below, which would otherwise return at once.
  d_->showing_rows = false;
  // Fewer markers than before pull the scrolled offset back within them: the rows follow it.
  if (lay_out_now && d_->marker_section->GetOffsetY() != offset) ShowMarkerRowsInView(true);
}

// The index becomes the row's number, so signals from the row lead straight back to its marker.
// The value comes from the stored marker, which brings back an edit made before the row scrolled
// away.
MarkerView* OpenFilesPanel::MakeMarkerRow(size_t index) {
  const ClientMarker& marker = d_->markers[index];
  auto* row = new MarkerView(static_cast<int32_t>(index), marker.name, marker.value,
                             static_cast<uint32_t>(marker.colour), __FILE__, __LINE__);
  row->value_changed.connect(sigc::mem_fun(*this, &OpenFilesPanel::OnMarkerValueChanged));
  row->sync_requested.connect(sigc::mem_fun(*this, &OpenFilesPanel::OnMarkerSyncRequested));
  return row;
}

void OpenFilesPanel::OnMarkerValueChanged(int32_t row, int32_t value) {
  // Changes the panel's copy only; the client hears of the new value when sync is clicked.
  if (row >= 0 && static_cast<size_t>(row) < d_->markers.size()) d_->markers[row].value = value;
}

void OpenFilesPanel::OnMarkerSyncRequested(int32_t row) {
  if (!d_->controller || row < 0 || static_cast<size_t>(row) >= d_->markers.size()) return;
  // Sends the stored marker, so the last accepted edit goes out and text the field's check refused
  // does not.
  d_->controller->SendMarkerToClient(d_->connection, d_->markers[row]);
}

const std::vector<ClientMarker>& OpenFilesPanel::GetMarkers() const { return d_->markers; }

// Holds only the rows made for the part in view. The pointers do not outlast the next scroll,
// resize or new set of markers that drops those rows.
std::vector<MarkerView*> OpenFilesPanel::GetMarkerViews() const { return {d_->rows.begin(), d_->rows.end()}; }

qel::ScrollView* OpenFilesPanel::GetMarkerSection() const { return d_->marker_section; }

qel::StaticTextLine* OpenFilesPanel::GetClientNameLabel() const { return d_->client_name; }

void OpenFilesPanel::Reveal() { d_->revealed = true; }
void OpenFilesPanel::Hide() { d_->revealed = false; }
bool OpenFilesPanel::IsRevealed() const { return d_->revealed; }
bool OpenFilesPanel::IsAnimating() const { return d_->GetState() == qel::ANIMATION_RUNNING; }
qel::Frame* OpenFilesPanel::GetFrame() const { return d_->frame.Get(); }
qel::ListView* OpenFilesPanel::GetListView() const { return d_->list; }

void OpenFilesPanel::ComputeGeometry(int32_t, int32_t height, qel::Geometry& rectangle,
                                     MainWindowInterface* application) const {
  // The caller's rectangle stays as it was while this panel or either bar slides.
  if (IsAnimating()) return;
  if (application && (application->IsStatusBarAnimating() || application->IsToolBarAnimating())) return;
  const PanelMetrics m = GetPanelMetrics(application);
  const bool tool_bar = application && application->IsToolBarRevealed();
  const bool status_bar = application && application->IsStatusBarRevealed();
  const int32_t width = qel::UIScaledPixels(kWidth);
  // Hidden, x comes to minus the width, which puts the panel's right edge exactly on the window's
  // left edge.
  const int32_t offset = d_->revealed ? 0 : m.border + width;
  const int32_t bars = (tool_bar ? qel::UIScaledPixels(MainToolBar::kHeight) : 0) +
                       (status_bar ? qel::UIScaledPixels(MainWindowInterface::kStatusBarHeight) : 0);
  // With a border of 6, a title height of 30, scale 1 and both bars shown, a window 600 high gives
  // y 80 and height 600 - 6 - 30 - 78 = 486. The lower edge is then 566, leaving 28 for the status
  // bar and 6 for the border.
  rectangle = {m.border - offset, m.title_height + (tool_bar ? qel::UIScaledPixels(MainToolBar::kHeight) : 0), width,
               height - m.border - m.title_height - bars};
}

void OpenFilesPanel::PlaceAtOnce(int32_t, int32_t height, MainWindowInterface* application) {
  // A slide still running would move x away again after it is set here.
  d_->Stop();
  const PanelMetrics m = GetPanelMetrics(application);
  const bool status_bar = application && application->IsStatusBarRevealed();
  const int32_t x = m.border - (d_->revealed ? 0 : m.border + qel::UIScaledPixels(kWidth));
  int32_t panel_height = height - m.border - m.title_height;
  if (d_->revealed && status_bar) panel_height -= qel::UIScaledPixels(MainWindowInterface::kStatusBarHeight);
  qel::Frame* frame = d_->frame.Get();
  // Sets x and the height without a slide; y and the width stay as the frame has them.
  frame->SetGeometry(x, frame->GetY(), frame->GetWidth(), panel_height);
}

void OpenFilesPanel::AnimateToPlace(MainWindowInterface* application) {
  // Needed before ComputeGeometry, which answers nothing while this panel slides. If a bar is
  // sliding instead, the target stays the present place and nothing moves.
  if (IsAnimating()) d_->Stop();
  qel::Frame* frame = d_->frame.Get();
  qel::Geometry target = frame->GetGeometry();
  const ClientSize window = GetClientAreaSize();
  ComputeGeometry(window.width, window.height, target, application);
  // A frame still at this y has not been given a place, so it goes straight to its target instead
  // of sliding in from an arbitrary spot.
  if (frame->GetY() == kUnplacedFrameY) {
    frame->SetGeometryFromRect(target);
    return;
  }
  // Only x is animated. The other values jump to the target first, so the panel already has its
  // final height while it slides, and the function ends here if x is right.
  frame->SetGeometry(frame->GetX(), target.y, target.width, target.height);
  if (frame->GetX() == target.x) return;
  d_->SetArea(frame);
  d_->SetFlags(qel::ANIM_AREA_X);
  d_->SetStartGeometry(frame->GetX(), target.y, target.width, target.height);
  d_->SetEndGeometry(target.x, target.y, target.width, target.height);
  d_->SetDuration(kSlideMilliseconds);
  d_->Start();
}

}  // namespace dravolith
