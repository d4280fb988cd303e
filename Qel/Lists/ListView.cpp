/*
 * Wraps a ListLayout in a scrolling panel. Calls that add or remove rows go to the layout and then
 * request a redraw, and removal also recomputes the content size. Presses are found by the scroll
 * view first, and the layout's selection then supplies what entry_pressed reports.
 */
#include "Qel/Lists/ListView.h"

#include "Qel/Lists/ListLayout.h"
#include "Qel/Scrolling/ScrollBars.h"
#include "QelGraphics/Display/Event.h"

namespace qel {

ListView::ListView(const char* file, int line) : Panel(file, line) {
  list_layout_ = new ListLayout(file, line);
  SetContent(list_layout_, true);
  EnableVerticalScrollBar();
}

ListView::~ListView() = default;

void ListView::AddEntry(ListEntry* entry) {
  if (!entry) return;
  list_layout_->AddEntry(entry);
  RequestRedraw();
}

void ListView::RemoveEntry(ListEntry* entry) {
  if (!entry) return;
  list_layout_->RemoveEntry(entry);
  ComputeContentSize();
  RequestRedraw();
}

void ListView::RemoveAllEntries() {
  // Placement resumes only after the content size has been computed for the emptied list.
  list_layout_->SuspendPlacement();
  list_layout_->Clear();
  ComputeContentSize();
  list_layout_->ResumePlacement();
  RequestRedraw();
}

void ListView::MarkEntries(const std::vector<ListEntry*>& entries) {
  list_layout_->UnmarkAll();
  for (ListEntry* entry : entries) list_layout_->MarkEntry(entry);
}

void ListView::SelectEntry(ListEntry* entry) {
  if (!entry) return;
  // Earlier marks are cleared first, so the new selection does not join them.
  list_layout_->UnmarkAll();
  list_layout_->SelectEntry(entry);
}

void ListView::RefreshStyle() { list_layout_->RefreshEntryStyles(nullptr); }

Area* ListView::FindInputAreaAt(const Point& point, uint32_t event_type) {
  Area* hit = ScrollView::FindInputAreaAt(point, event_type);
  if (!hit || event_type != QEL_MOUSE_PRESSED) return hit;
  // A press on a bar is the bar's own.
  if ((IsVerticalScrollBarShown() && hit->IsChildOf(GetVerticalScrollBar())) ||
      (IsHorizontalScrollBarShown() && hit->IsChildOf(GetHorizontalScrollBar()))) {
    return hit;
  }
  // The signal carries the selected row's user data; without a selection nothing is emitted.
  if (ListEntry* selected = list_layout_->GetSelectedEntry()) entry_pressed.emit(selected->GetUserData());
  return hit;
}

}  // namespace qel
