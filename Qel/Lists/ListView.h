#pragma once
// A scrolling tree of rows: a Panel whose content is a ListLayout, followed by the key focus so that
// navigation keeps the focused row in view. A press on a row selects it and tells its user object.
#include <memory>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Scrolling/ScrollView.h"

namespace qel {

class ListEntry;
class ListLayout;

class ListView : public Panel {
  QEL_OBJECT_TYPE(ListView, ScrollView)

 public:
  explicit ListView(const char* file = nullptr, int line = 0);
  ~ListView() override;

  // Each ignores null.
  void AddEntry(ListEntry* entry);
  void RemoveEntry(ListEntry* entry);
  void RemoveAllEntries();
  void MarkEntries(const std::vector<ListEntry*>& entries);
  void SelectEntry(ListEntry* entry);
  ListLayout* GetListLayout() const { return list_layout_; }

  void RefreshStyle() override;
  // The bars first; a press that lands on a row also tells entry_pressed.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;

  sigc::signal<void, std::shared_ptr<void>> entry_pressed;

 private:
  ListLayout* list_layout_ = nullptr;
};

}  // namespace qel
