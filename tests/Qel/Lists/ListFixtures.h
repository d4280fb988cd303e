#pragma once
// What the list tests share: a window thread on a fake clock, rows made by name into trees, and a look at
// the places placement gave them.
#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <memory>
#include <string>

#include "Qel/Lists/ListEntry.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "support/FakeClockWindow.h"

namespace qel::test {

class ListFixture : public FakeClockWindow {
 protected:
  // The lists go before their window thread.
  void TearDown() override {
    view_ = nullptr;
    layout_ = nullptr;
    FakeClockWindow::TearDown();
  }
  // A row whose user object is its name.
  ListEntry* Row(const std::string& name, bool expanded = true) {
    auto* entry = new ListEntry(expanded);
    entry->SetUserData(std::make_shared<std::string>(name));
    rows_[name] = entry;
    return entry;
  }
  ListEntry* At(const std::string& name) { return rows_.at(name); }
  static std::string NameOf(const std::shared_ptr<void>& data) {
    return data ? *static_cast<std::string*>(data.get()) : std::string("(none)");
  }
  // Builds the children of `parent` under it: Tree(a, {"a1", "a2"}).
  void Children(ListEntry* parent, std::initializer_list<const char*> names) {
    for (const char* name : names) parent->AppendChild(Row(name));
  }
  // A layout 200 wide holding the rows, laid out once.
  ListLayout* NewLayout() {
    layout_ = ObjectRef<ListLayout>::Adopt(new ListLayout());
    layout_->SetGeometry(0, 0, 200, 400);
    return layout_.Get();
  }

  std::map<std::string, ListEntry*> rows_;
  ObjectRef<ListLayout> layout_;
  ObjectRef<ListView> view_;
};

}  // namespace qel::test
