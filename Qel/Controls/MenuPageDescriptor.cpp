/*
 * Keeps an ordered list of menu entries and creates the page showing them only when BuildPage is
 * first called. Until then an addition changes the list alone; afterwards it also adds a row or a
 * separator to the existing page. Indices count separators as well as actions, and a lookup
 * outside the list gives null or an empty label. The descriptor holds a reference to the page and
 * closes it when destroyed.
 */
#include "Qel/Controls/MenuPageDescriptor.h"

#include <algorithm>

#include "Qel/Controls/MenuPage.h"
#include "Qel/Text/TextEngine.h"
#include "QelCore/NUniqueIndex.h"

namespace qel {

MenuPageDescriptor::MenuPageDescriptor(const char*, int) {}

MenuPageDescriptor::~MenuPageDescriptor() {
  // The page goes first, so that no row outlives the item it shows.
  if (MenuPage* page = page_.Get()) page->Close();
  page_ = nullptr;
}

ActionItem* MenuPageDescriptor::AddEntry(size_t position, const std::string& label,
                                         const ActionItem::StoreValue* value, const sigc::signal<void>& signal) {
  // The entry is allocated on its own, so when entries_ grows only pointers move and the value's
  // address given to the item stays valid. Value, id and activation are filled in first because
  // the item's constructor takes them.
  auto entry = std::make_unique<MenuEntry>();
  entry->kind = MenuEntry::kAction;
  entry->value = value ? value->Clone() : nullptr;
  entry->label = label;
  entry->id = static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex());
  entry->activation = signal;
  entry->item = ObjectRef<ActionItem>::Adopt(new ActionItem(label, entry->value.get(), entry->id, entry->activation));
  ActionItem* item = entry->item.Get();
  // A position past the end is clamped: with 3 entries, position 7 inserts at 3, which appends.
  entries_.insert(entries_.begin() + static_cast<ptrdiff_t>(std::min(position, entries_.size())), std::move(entry));
  if (MenuPage* page = page_.Get()) page->AddActionRow(item, label);
  return item;
}

ActionItem* MenuPageDescriptor::AddAction(const std::string& label, const sigc::signal<void>& signal) {
  return AddEntry(entries_.size(), label, nullptr, signal);
}

// With 3 entries, position -1 turns into 4294967295, which AddEntry clamps to 3.
ActionItem* MenuPageDescriptor::InsertItem(int32_t position, const std::string& label,
                                           const ActionItem::StoreValue* value) {
  // As an unsigned index every negative position lies past the end.
  return AddEntry(static_cast<size_t>(static_cast<uint32_t>(position)), label, value, sigc::signal<void>());
}

void MenuPageDescriptor::AddSeparator() {
  // A separator has an id but no item or value, so the lookups for those give null at its index.
  auto entry = std::make_unique<MenuEntry>();
  entry->kind = MenuEntry::kSeparator;
  entry->id = static_cast<int32_t>(GetUniqueIndexSource().GetUniqueIndex());
  entries_.push_back(std::move(entry));
  if (MenuPage* page = page_.Get()) page->AddSeparatorRow();
}

// Zero and negative widths are raised to the limit too. The width is read when the page is built,
// so a later change does not reach an existing page.
void MenuPageDescriptor::SetWidth(int32_t width) {
  const float smallest = FontPointsToPixels(12.0f);
  width_ = static_cast<float>(width) < smallest ? static_cast<int32_t>(smallest) : width;
}

const MenuEntry* MenuPageDescriptor::EntryAt(int32_t index) const {
  return index >= 0 && index < GetCount() ? entries_[static_cast<size_t>(index)].get() : nullptr;
}

std::string MenuPageDescriptor::GetLabelAt(int32_t index) const {
  const MenuEntry* entry = EntryAt(index);
  return entry ? entry->label : std::string();
}

ActionItem* MenuPageDescriptor::GetActionItemAt(int32_t index) const {
  const MenuEntry* entry = EntryAt(index);
  return entry ? entry->item.Get() : nullptr;
}

const ActionItem::StoreValue* MenuPageDescriptor::GetValueAt(int32_t index) const {
  const MenuEntry* entry = EntryAt(index);
  return entry ? entry->value.get() : nullptr;
}

// Returns the first match; entries without a value are skipped but still counted in the index.
int32_t MenuPageDescriptor::FindValue(const ActionItem::StoreValue* value) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i]->value && entries_[i]->value->Equals(value)) return static_cast<int32_t>(i);
  }
  return -1;
}

MenuPage* MenuPageDescriptor::BuildPage(Frame* frame) {
  // Once the page exists, later calls return it and ignore their frame.
  if (page_) return page_.Get();
  page_ = ObjectRef<MenuPage>::Adopt(new MenuPage("_ui_child_menu_", width_, frame));
  for (const std::unique_ptr<MenuEntry>& entry : entries_) {
    if (entry->kind == MenuEntry::kSeparator) {
      page_->AddSeparatorRow();
    } else {
      // The item's label: one set before the page existed shows on it.
      page_->AddActionRow(entry->item.Get(), entry->item->GetLabel());
    }
  }
  return page_.Get();
}

}  // namespace qel
