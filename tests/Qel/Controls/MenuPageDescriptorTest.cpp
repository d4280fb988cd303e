// Menu descriptors and action items without a display: widths, where entries go, the getters' answers
// outside the entries, value look-ups, the page built from a descriptor and kept in step with it, and
// items that outlive their page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Controls/ActionItem.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Controls/MenuPageDescriptor.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
namespace {

using StoreInt = ActionItem::StoreInt;
using StoreString = ActionItem::StoreString;

ObjectRef<MenuPageDescriptor> NewDescriptor(const std::vector<std::string>& labels) {
  auto descriptor = ObjectRef<MenuPageDescriptor>::Adopt(new MenuPageDescriptor());
  for (const std::string& label : labels) descriptor->AddAction(label, sigc::signal<void>());
  return descriptor;
}

std::vector<std::string> Labels(const MenuPageDescriptor& descriptor) {
  std::vector<std::string> labels;
  for (int32_t i = 0; i < descriptor.GetCount(); ++i) labels.push_back(descriptor.GetLabelAt(i));
  return labels;
}

TEST(MenuPageDescriptor, Widths) {
  struct Case {
    int32_t requested, page_width;
  };
  for (const Case& c : {Case{0, 120}, Case{-5, 120}, Case{15, 120}, Case{16, 16}, Case{300, 300}}) {
    auto page = ObjectRef<MenuPage>::Adopt(new MenuPage("p", c.requested));
    EXPECT_EQ(page->GetTextWidth(), c.page_width) << c.requested;
  }
  struct WidthCase {
    int32_t set, stored;
  };
  auto descriptor = NewDescriptor({});
  EXPECT_EQ(descriptor->GetWidth(), 120);
  for (const WidthCase& c : {WidthCase{10, 15}, WidthCase{-3, 15}, WidthCase{15, 15}, WidthCase{16, 16}}) {
    descriptor->SetWidth(c.set);
    EXPECT_EQ(descriptor->GetWidth(), c.stored) << c.set;
  }
}

TEST(MenuPageDescriptor, InsertItemAppendsUnlessThePositionLiesInside) {
  struct Case {
    int32_t position;
    std::vector<std::string> labels;
  };
  const Case cases[] = {{-1, {"a", "b", "c", "new"}},
                        {-7, {"a", "b", "c", "new"}},
                        {3, {"a", "b", "c", "new"}},
                        {7, {"a", "b", "c", "new"}},
                        {1, {"a", "new", "b", "c"}},
                        {0, {"new", "a", "b", "c"}}};
  for (const Case& c : cases) {
    auto descriptor = NewDescriptor({"a", "b", "c"});
    const StoreInt value(c.position);
    ActionItem* item = descriptor->InsertItem(c.position, "new", &value);
    EXPECT_EQ(Labels(*descriptor), c.labels) << c.position;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetLabel(), "new");
    // The entry and the item each hold a copy of the value.
    ASSERT_NE(item->GetValue(), nullptr);
    EXPECT_NE(item->GetValue(), &value);
    EXPECT_TRUE(item->GetValue()->Equals(&value));
  }
}

TEST(MenuPageDescriptor, GettersOutsideTheEntriesAnswerEmpty) {
  auto descriptor = NewDescriptor({"a"});
  const StoreInt eight(8);
  descriptor->InsertItem(-1, "b", &eight);
  descriptor->AddSeparator();
  ASSERT_EQ(descriptor->GetCount(), 3);
  for (int32_t index : {-1, 3, 100}) {
    EXPECT_EQ(descriptor->GetLabelAt(index), "") << index;
    EXPECT_EQ(descriptor->GetActionItemAt(index), nullptr) << index;
    EXPECT_EQ(descriptor->GetValueAt(index), nullptr) << index;
  }
  EXPECT_EQ(descriptor->GetActionItemAt(2), nullptr);  // the separator
  EXPECT_EQ(descriptor->GetValueAt(0), nullptr);
  ASSERT_NE(descriptor->GetValueAt(1), nullptr);
  EXPECT_TRUE(descriptor->GetValueAt(1)->Equals(&eight));
  // Every entry has an id of its own, in order.
  EXPECT_LT(descriptor->GetActionItemAt(0)->GetId(), descriptor->GetActionItemAt(1)->GetId());
}

TEST(MenuPageDescriptor, FindValueComparesKindAndPayload) {
  auto descriptor = NewDescriptor({"no value"});
  const StoreInt eight(8), nine(9);
  const StoreString text("8"), other_text("x");
  descriptor->InsertItem(-1, "eight", &eight);
  descriptor->InsertItem(-1, "text", &text);
  descriptor->InsertItem(-1, "eight again", &eight);
  struct Case {
    const char* name;
    const ActionItem::StoreValue* probe;
    int32_t index;
  };
  const Case cases[] = {{"int", &eight, 1},
                        {"string", &text, 2},
                        {"other int", &nine, -1},
                        {"other text", &other_text, -1},
                        {"null", nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(descriptor->FindValue(c.probe), c.index) << c.name;
  // The kinds differ: the text "8" never equals the integer 8.
  auto ints_only = NewDescriptor({});
  ints_only->InsertItem(-1, "eight", &eight);
  EXPECT_EQ(ints_only->FindValue(&text), -1);
  EXPECT_FALSE(eight.Equals(&text));
  EXPECT_FALSE(text.Equals(&eight));
}

TEST(ActionItem, ActivatesOnlyWhileEnabledAndSharesTheHandlersPassedIn) {
  auto descriptor = NewDescriptor({});
  int runs = 0;
  sigc::signal<void> command;
  command.connect([&runs] { ++runs; });
  ActionItem* item = descriptor->AddAction("Open", command);
  item->Activate();
  EXPECT_EQ(runs, 1);
  item->Disable();
  EXPECT_FALSE(item->IsEnabled());
  item->Activate();
  EXPECT_EQ(runs, 1);
  item->Enable();
  item->Activate();
  EXPECT_EQ(runs, 2);
  // A handler connected later to the application's signal is the item's too.
  command.connect([&runs] { runs += 10; });
  item->Activate();
  EXPECT_EQ(runs, 13);
}

TEST(MenuPageDescriptor, BuiltPageFollowsTheDescriptor) {
  auto descriptor = NewDescriptor({"a", "b"});
  descriptor->AddSeparator();
  MenuPage* page = descriptor->BuildPage(nullptr);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(descriptor->BuildPage(nullptr), page);
  EXPECT_EQ(page->GetName(), "_ui_child_menu_");
  EXPECT_EQ(page->GetRowCount(), 2);
  EXPECT_EQ(page->GetSeparatorCount(), 1);
  EXPECT_EQ(page->GetHeight(), 2 * 23 + 4);
  EXPECT_EQ(descriptor->GetActionItemAt(0)->GetRow(), page->GetRow(0));
  EXPECT_EQ(descriptor->GetActionItemAt(0)->GetPage(), page);

  // Later entries add rows at once; an inserted one goes to the end of the page.
  descriptor->InsertItem(0, "first entry, last row", nullptr);
  descriptor->AddSeparator();
  EXPECT_EQ(page->GetRowCount(), 3);
  EXPECT_EQ(page->GetRow(2)->GetItem(), descriptor->GetActionItemAt(0));
  EXPECT_EQ(page->GetHeight(), 3 * 23 + 2 * 4);
  EXPECT_EQ(page->GetRow(0)->GetWidth(), 120 + 33);
  EXPECT_EQ(page->GetRow(3), nullptr);

  auto empty = NewDescriptor({});
  // As small as an area gets.
  EXPECT_EQ(empty->BuildPage(nullptr)->GetRowCount(), 0);
  EXPECT_LE(empty->BuildPage(nullptr)->GetHeight(), 1);
}

TEST(MenuPageDescriptor, AWideLabelWidensOnlyTheRowsAddedAfterIt) {
  auto descriptor = NewDescriptor({"a"});
  descriptor->SetWidth(16);
  MenuPage* page = descriptor->BuildPage(nullptr);
  descriptor->AddAction(std::string(10000, 'W'), sigc::signal<void>());
  descriptor->AddAction("b", sigc::signal<void>());
  const int32_t first = page->GetRow(0)->GetWidth();
  EXPECT_EQ(first, 16 + 33);
  // The long label is cut at the page width (with an ellipsis), so the page grows by the block's extra pixel.
  EXPECT_GT(page->GetRow(1)->GetWidth(), first);
  EXPECT_LE(page->GetRow(1)->GetLabelTexture()->GetWidth(), 16 + 1);
  EXPECT_EQ(page->GetRow(2)->GetWidth(), page->GetRow(1)->GetWidth());
  EXPECT_EQ(page->GetRow(0)->GetWidth(), first);
}

TEST(ActionItem, SetLabelRendersTheRowOfADescriptorItemOnly) {
  auto descriptor = NewDescriptor({"Open"});
  MenuPage* page = descriptor->BuildPage(nullptr);
  ActionItem* item = descriptor->GetActionItemAt(0);
  Texture2D* before = page->GetRow(0)->GetLabelTexture();
  // Invalid UTF-8 is rendered without harm.
  item->SetLabel("Save as\xff\xfe...");
  EXPECT_EQ(item->GetLabel(), "Save as\xff\xfe...");
  EXPECT_NE(page->GetRow(0)->GetLabelTexture(), before);

  // A row made for a free item (as a combo box makes them) keeps its texture.
  auto free_item = ObjectRef<ActionItem>::Adopt(new ActionItem("free", nullptr, 0, sigc::signal<void>()));
  page->AddItemRow(free_item.Get());
  Texture2D* free_texture = page->GetRow(1)->GetLabelTexture();
  free_item->SetLabel("renamed");
  EXPECT_EQ(free_item->GetLabel(), "renamed");
  EXPECT_EQ(page->GetRow(1)->GetLabelTexture(), free_texture);
  EXPECT_EQ(free_item->GetRow(), nullptr);
  // A row of another page is not this page's to change.
  auto other = ObjectRef<MenuPage>::Adopt(new MenuPage());
  other->UpdateRowLabel(page->GetRow(0), "x");
  other->UpdateRowLabel(nullptr, "x");
}

TEST(ActionItem, OutlivesItsPage) {
  ActionItem* item = nullptr;
  {
    auto descriptor = NewDescriptor({"Quit"});
    descriptor->BuildPage(nullptr);
    item = descriptor->GetActionItemAt(0);
    item->AddReference();
  }
  EXPECT_EQ(item->GetPage(), nullptr);
  EXPECT_EQ(item->GetRow(), nullptr);
  item->SetLabel("still here");
  EXPECT_EQ(item->GetLabel(), "still here");
  item->RemoveReference();
}

}  // namespace
}  // namespace qel
