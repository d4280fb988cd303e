#include "Panels/OpenFilesPanel.h"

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

}  // namespace

struct OpenFilesPanelPrivate : public qel::AnimAreaPosition {
  OpenFilesPanel* owner = nullptr;
  qel::ObjectRef<qel::Frame> frame;
  ImageController* controller = nullptr;
  MainWindowInterface* application = nullptr;
  qel::ListView* list = nullptr;
  // The marker section: the client's name over one row per marker, scrolled when they outgrow it.
  qel::StaticTextLine* client_name = nullptr;
  qel::VLayout* marker_layout = nullptr;
  qel::Panel* marker_section = nullptr;
  ClientConnection connection;
  std::vector<ClientMarker> markers;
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
  // Until a client sends markers the list has the column to itself.
  d_->marker_section->Hide();

  auto* column = new qel::VLayout("OpenFilesLayout");
  column->AppendView(title, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  column->AppendLayout(list_column, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  column->AppendView(d_->marker_section, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
  d_->frame->SetLayout(column);

  if (MainWindowInterface* application = d_->application) {
    d_->updated.connect([application] { application->RelayoutMainWindow(0, 0, 0, 0); });
  }
}

OpenFilesPanel::~OpenFilesPanel() {
  d_->Stop();
  d_->SetArea(nullptr);
  d_->frame.Release();
  d_->markers.clear();
  d_.reset();
  item_selected.clear();
}

qel::ListEntry* OpenFilesPanel::AddFileEntry(const std::string& name, std::shared_ptr<void> item, int32_t cell_flag) {
  auto* row = new qel::CellStaticText(ToDisplayText(name), cell_flag != 0, __FILE__, __LINE__);
  row->SetUserData(std::move(item));
  d_->list->AddEntry(row);
  return row;
}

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
  for (MarkerView* row : GetMarkerViews()) {
    row->value_changed.clear();
    row->sync_requested.clear();
  }
  d_->marker_layout->Clear();
  d_->markers = markers;
  for (size_t i = 0; i < d_->markers.size(); ++i) {
    const ClientMarker& marker = d_->markers[i];
    auto* row = new MarkerView(static_cast<int32_t>(i), marker.name, marker.value, static_cast<uint32_t>(marker.colour),
                               __FILE__, __LINE__);
    d_->marker_layout->AppendView(row, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FIT, 100.0f);
    row->value_changed.connect(sigc::mem_fun(*this, &OpenFilesPanel::OnMarkerValueChanged));
    row->sync_requested.connect(sigc::mem_fun(*this, &OpenFilesPanel::OnMarkerSyncRequested));
  }
  d_->client_name->SetText(ToDisplayText(client_name));
  d_->connection = connection;
  d_->marker_section->Show();
  d_->marker_section->Relayout();
  d_->marker_layout->SetStretchFactor(1);
  d_->frame->RequestRedraw();
  if (qel::WindowThread* thread = qel::GetCurrentWindowThread()) thread->ScheduleRelayout(d_->frame.Get());
}

void OpenFilesPanel::OnMarkerValueChanged(int32_t row, int32_t value) {
  if (row >= 0 && static_cast<size_t>(row) < d_->markers.size()) d_->markers[row].value = value;
}

void OpenFilesPanel::OnMarkerSyncRequested(int32_t row) {
  if (!d_->controller || row < 0 || static_cast<size_t>(row) >= d_->markers.size()) return;
  d_->controller->SendMarkerToClient(d_->connection, d_->markers[row]);
}

const std::vector<ClientMarker>& OpenFilesPanel::GetMarkers() const { return d_->markers; }

std::vector<MarkerView*> OpenFilesPanel::GetMarkerViews() const {
  std::vector<MarkerView*> views;
  for (qel::Area* child : d_->marker_layout->GetChildren()) {
    if (auto* view = dynamic_cast<MarkerView*>(child)) views.push_back(view);
  }
  return views;
}

qel::StaticTextLine* OpenFilesPanel::GetClientNameLabel() const { return d_->client_name; }

void OpenFilesPanel::Reveal() { d_->revealed = true; }
void OpenFilesPanel::Hide() { d_->revealed = false; }
bool OpenFilesPanel::IsRevealed() const { return d_->revealed; }
bool OpenFilesPanel::IsAnimating() const { return d_->GetState() == qel::ANIMATION_RUNNING; }
qel::Frame* OpenFilesPanel::GetFrame() const { return d_->frame.Get(); }
qel::ListView* OpenFilesPanel::GetListView() const { return d_->list; }

void OpenFilesPanel::ComputeGeometry(int32_t, int32_t height, qel::Geometry& rectangle,
                                     MainWindowInterface* application) const {
  if (IsAnimating()) return;
  if (application && (application->IsStatusBarAnimating() || application->IsToolBarAnimating())) return;
  const PanelMetrics m = GetPanelMetrics(application);
  const bool tool_bar = application && application->IsToolBarRevealed();
  const bool status_bar = application && application->IsStatusBarRevealed();
  const int32_t width = ScaledPixels(kWidth);
  const int32_t offset = d_->revealed ? 0 : m.border + width;
  const int32_t bars = (tool_bar ? ScaledPixels(MainToolBar::kHeight) : 0) +
                       (status_bar ? ScaledPixels(MainWindowInterface::kStatusBarHeight) : 0);
  rectangle = {m.border - offset, m.title_height + (tool_bar ? ScaledPixels(MainToolBar::kHeight) : 0), width,
               height - m.border - m.title_height - bars};
}

void OpenFilesPanel::PlaceAtOnce(int32_t, int32_t height, MainWindowInterface* application) {
  d_->Stop();
  const PanelMetrics m = GetPanelMetrics(application);
  const bool status_bar = application && application->IsStatusBarRevealed();
  const int32_t x = m.border - (d_->revealed ? 0 : m.border + ScaledPixels(kWidth));
  int32_t panel_height = height - m.border - m.title_height;
  if (d_->revealed && status_bar) panel_height -= ScaledPixels(MainWindowInterface::kStatusBarHeight);
  qel::Frame* frame = d_->frame.Get();
  frame->SetGeometry(x, frame->GetY(), frame->GetWidth(), panel_height);
}

void OpenFilesPanel::AnimateToPlace(MainWindowInterface* application) {
  if (IsAnimating()) d_->Stop();
  qel::Frame* frame = d_->frame.Get();
  qel::Geometry target = frame->GetGeometry();
  const ClientSize window = GetClientAreaSize();
  ComputeGeometry(window.width, window.height, target, application);
  if (frame->GetY() == kUnplacedFrameY) {
    frame->SetGeometryFromRect(target);
    return;
  }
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
