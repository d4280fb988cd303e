#pragma once
// What the item list's tests share: a list view 200 pixels wide in a window whose loop never runs (its
// timers run on a clock the test moves), rows whose payloads are numbers, and a log of the list's signals
// naming the payload's number.
#include <memory>
#include <string>
#include <vector>

#include "Panels/ItemListView.h"
#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "QelGraphics/Display/Event.h"

namespace qel::test {

class ItemListWindow : public ControlWindow {
 protected:
  static constexpr int32_t kListWidth = 200;
  // Where a row's parts lie in a list of that width, row-relative (rows are 31 high).
  static constexpr int32_t kEditX = 160, kDragOutX = 184, kIconY = 15, kBodyX = 60;

  void SetUp() override {
    ControlWindow::SetUp();
    list_ = Make(new UIItemListView(__FILE__, __LINE__));
    list_->SetGeometry(0, 0, kListWidth, 0);
    Watch(list_.Get());
  }
  void TearDown() override {
    list_ = nullptr;
    ControlWindow::TearDown();
  }

  void Watch(UIItemListView* list) {
    auto note = [this](const char* what) {
      return [this, what](const std::shared_ptr<void>& payload) {
        log_.push_back(std::string(what) + " " + (payload ? std::to_string(*static_cast<int*>(payload.get())) : "none"));
      };
    };
    list->item_selected.connect(note("selected"));
    list->item_drag_moved.connect(note("moved"));
    list->item_drag_released.connect(note("released"));
    list->item_removed.connect(note("removed"));
    list->item_edit_clicked.connect(note("edit"));
  }

  // Rows named A, B, C, ... with the payloads 0, 1, 2, ...
  void Fill(int count, UIItemListView* list = nullptr) {
    for (int i = 0; i < count; ++i) {
      payloads_.push_back(std::make_shared<int>(i));
      (list ? list : list_.Get())->AddItem(std::string(1, static_cast<char>('A' + i % 26)), payloads_.back());
    }
  }
  // The payload numbers in display order.
  std::vector<int> Order() const {
    std::vector<int> order;
    for (size_t i = 0; i < list_->GetItemCount(); ++i) order.push_back(*static_cast<int*>(list_->GetItem(i)->payload.get()));
    return order;
  }
  int NumberOf(const UIItemListViewItem* item) const {
    return item ? *static_cast<int*>(item->payload.get()) : -1;
  }

  // Public: the tests' tables of steps call them on the fixture.
 public:
  void Press(int x, int y) { list_->EmitMouseDown(x, y, 1, 0); }
  void Drag(int x, int y, int dx, int dy) { list_->EmitMouseDrag(x, y, dx, dy, 1, 0); }
  void Release(int x, int y) { list_->EmitMouseUp(x, y, 1, 0); }
  void Move(int x, int y) { list_->EmitMouseMove(x, y, 0, 0, 0, 0); }
  void Delete() { list_->EmitKeyDown(QEL_KEYDOWN, UIItemListView::kDeleteKey, 0, "", 1); }
  // Runs the animation timers once more, one tick later.
  void Tick() { RunAt(now_ + UIItemListView::kTickMs); }

 protected:
  ObjectRef<UIItemListView> list_;
  std::vector<std::shared_ptr<int>> payloads_;
  std::vector<std::string> log_;
};

}  // namespace qel::test
