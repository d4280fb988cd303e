/*
 * Holds a cloned value, a label and an enabled flag for one command, emits its signal on request,
 * and passes label changes on to its menu row.
 */
#include "Qel/Controls/ActionItem.h"

#include "Qel/Controls/MenuPage.h"

namespace qel {

ActionItem::ActionItem(const std::string& label, const StoreValue* value, int32_t id,
                       const sigc::signal<void>& activation)
    : activated(activation), value_(value ? value->Clone() : nullptr), label_(label), id_(id) {}

ActionItem::~ActionItem() = default;

void ActionItem::Activate() {
  if (enabled_) activated.emit();
}

void ActionItem::SetLabel(const std::string& label) {
  label_ = label;
  MenuPage* page = page_.Get();
  MenuItem* row = row_.Get();
  // label_ is already stored, so a vanished page or row costs nothing.
  if (page && row) page->UpdateRowLabel(row, label_);
}

void ActionItem::SetRow(MenuPage* page, MenuItem* row) {
  page_ = page;
  row_ = row;
}

}  // namespace qel
