#pragma once
// A command of a menu or an entry of a combo box: the object the application keeps to enable, disable or
// relabel the command, whose `activated` signal runs it. It may carry a user value (the combo box's item).
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "QelCore/Object.h"

namespace qel {

class MenuItem;
class MenuPage;

class ActionItem : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(ActionItem, InitiallyUnownedObject)

 public:
  // A user value attached to an item; owned by its holder, copied with Clone, never shared.
  class StoreValue {
   public:
    enum Kind : int32_t { kString = 0, kInt = 2 };
    explicit StoreValue(int32_t kind) : kind_(kind) {}
    virtual ~StoreValue() = default;
    virtual std::unique_ptr<StoreValue> Clone() const = 0;
    // Same kind and equal payload; false for null.
    virtual bool Equals(const StoreValue* other) const = 0;
    int32_t GetKind() const { return kind_; }

   private:
    int32_t kind_;
  };
  class StoreInt : public StoreValue {
   public:
    explicit StoreInt(int32_t value) : StoreValue(kInt), value_(value) {}
    std::unique_ptr<StoreValue> Clone() const override { return std::make_unique<StoreInt>(value_); }
    bool Equals(const StoreValue* other) const override {
      return other && other->GetKind() == kInt && static_cast<const StoreInt*>(other)->value_ == value_;
    }
    int32_t GetInt() const { return value_; }

   private:
    int32_t value_;
  };
  class StoreString : public StoreValue {
   public:
    explicit StoreString(std::string value) : StoreValue(kString), value_(std::move(value)) {}
    std::unique_ptr<StoreValue> Clone() const override { return std::make_unique<StoreString>(value_); }
    bool Equals(const StoreValue* other) const override {
      return other && other->GetKind() == kString && static_cast<const StoreString*>(other)->value_ == value_;
    }
    const std::string& GetString() const { return value_; }

   private:
    std::string value_;
  };

  // Takes a clone of the value (null allowed); `activated` shares the connections of `activation`.
  ActionItem(const std::string& label, const StoreValue* value, int32_t id, const sigc::signal<void>& activation);
  ~ActionItem() override;

  // Emits `activated` while enabled.
  void Activate();
  // No redraw is requested: the row draws the new state the next time the page is drawn.
  void Enable() { enabled_ = true; }
  void Disable() { enabled_ = false; }
  bool IsEnabled() const { return enabled_; }
  std::string GetLabel() const { return label_; }
  // Re-renders the row's label when the item has a row on a page that still exists; a page built later
  // takes the label from the item.
  void SetLabel(const std::string& label);
  const StoreValue* GetValue() const { return value_.get(); }
  int32_t GetId() const { return id_; }

  // Set by the page when it makes the item's row from a descriptor entry.
  void SetRow(MenuPage* page, MenuItem* row);
  MenuItem* GetRow() const { return row_.Get(); }
  MenuPage* GetPage() const { return page_.Get(); }

  sigc::signal<void> activated;

 private:
  // Weak: the page and its rows may go before the item (the descriptor holds both).
  ObjectWeakRef<MenuItem> row_;
  ObjectWeakRef<MenuPage> page_;
  std::unique_ptr<StoreValue> value_;
  std::string label_;
  bool enabled_ = true;
  int32_t id_ = 0;
};

}  // namespace qel
