#pragma once
// The description of a pop-up menu, filled by the application and built into a MenuPage the first time the
// menu is needed; entries added afterwards add their rows to the built page at once. Each action entry
// owns the ActionItem the application keeps to enable, disable or relabel the command.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Controls/ActionItem.h"
#include "QelCore/Object.h"

namespace qel {

class Frame;
class MenuPage;

struct MenuEntry {
  enum Kind : int32_t { kAction = 0, kSeparator = 2 };
  int32_t kind = kAction;
  std::unique_ptr<ActionItem::StoreValue> value;
  std::string label;
  ObjectRef<ActionItem> item;
  int32_t id = 0;
  sigc::signal<void> activation;
};

class MenuPageDescriptor : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(MenuPageDescriptor, InitiallyUnownedObject)

 public:
  static constexpr int32_t kDefaultWidth = 120;

  explicit MenuPageDescriptor(const char* file = nullptr, int line = 0);
  ~MenuPageDescriptor() override;

  // Appends an action whose item shares the connections of `signal`; the entry keeps the item.
  ActionItem* AddAction(const std::string& label, const sigc::signal<void>& signal);
  // An action carrying a clone of `value` before entry `position`; a negative position or one at or past
  // the count appends. On a built page the row goes to the end whatever the position.
  ActionItem* InsertItem(int32_t position, const std::string& label, const ActionItem::StoreValue* value);
  void AddSeparator();
  // At least 12 points in pixels, truncated: 15 for anything smaller.
  void SetWidth(int32_t width);
  int32_t GetWidth() const { return width_; }

  // Indices count every entry, separators included.
  int32_t GetCount() const { return static_cast<int32_t>(entries_.size()); }
  std::string GetLabelAt(int32_t index) const;
  ActionItem* GetActionItemAt(int32_t index) const;
  const ActionItem::StoreValue* GetValueAt(int32_t index) const;
  // The first entry whose value equals the probe; -1 when none does.
  int32_t FindValue(const ActionItem::StoreValue* value) const;

  // The page, built for `frame` on the first call.
  MenuPage* BuildPage(Frame* frame);
  MenuPage* GetPage() const { return page_.Get(); }

  // A menu title took the descriptor; it serves no other.
  void Attach() { attached_ = true; }
  bool IsAttached() const { return attached_; }

 private:
  const MenuEntry* EntryAt(int32_t index) const;
  ActionItem* AddEntry(size_t position, const std::string& label, const ActionItem::StoreValue* value,
                       const sigc::signal<void>& signal);

  ObjectRef<MenuPage> page_;
  int32_t width_ = kDefaultWidth;
  std::vector<std::unique_ptr<MenuEntry>> entries_;
  bool attached_ = false;
};

}  // namespace qel
