#pragma once
// The drop-down selector. AbstractComboBox is the drawn part: the selected label, a down-arrow and the
// hover look. ComboBox adds the items (action items with an optional user value), the list (a menu page in
// a scroll view inside a floating window directly below the box) and the selection. While the list is open
// its window holds the compositor's pointer grab; every way of closing the list lets the grab go again, or
// the window would keep routing the mouse to a hidden list.
#include <cstdint>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Controls/ActionItem.h"
#include "QelCore/Color.h"
#include "QelCore/Object.h"

namespace qel {

class BasicView;
class Frame;
class MenuPage;
class MenuPageDescriptor;
class ScrollView;
class StaticTextLine;
class Texture2D;

class AbstractComboBox : public View {
  QEL_OBJECT_TYPE(AbstractComboBox, View)

 public:
  static constexpr uint32_t kLabelColour = 0xFFCACACAu;
  static constexpr uint32_t kOutlineColour = 0xFF878787u;
  static constexpr uint32_t kIdleArrowColour = 0xFF666666u;
  static constexpr uint32_t kActiveArrowColour = 0xFFC3C3C3u;

  explicit AbstractComboBox(const char* file = nullptr, int line = 0);
  ~AbstractComboBox() override;

  void RefreshStyle() override;
  void Draw(GraphicsEngine& engine, bool force) override;
  virtual bool IsDropDownShown() const { return false; }

  // The arrow's colour now: bright while the pointer is on the box or the list is open.
  Color GetStateColor() const;
  StaticTextLine* GetLabel() const { return label_; }
  BasicView* GetArrowArea() const { return arrow_area_; }
  BasicView* GetContainer() const { return container_; }
  Texture2D* GetArrowTexture() const { return arrow_texture_.Get(); }
  // The list is open as far as the box knows.
  bool IsShown() const { return shown_; }

 protected:
  // The pointer is on the label, the arrow or the box's padding.
  bool IsPointerOnBox() const;

  BasicView* arrow_area_ = nullptr;
  BasicView* container_ = nullptr;
  StaticTextLine* label_ = nullptr;
  ObjectRef<Texture2D> arrow_texture_;
  bool shown_ = false;
  // Set by the press that opened the list, cleared by the release that follows it.
  bool just_opened_ = false;
};

class ComboBox : public AbstractComboBox {
  QEL_OBJECT_TYPE(ComboBox, AbstractComboBox)

 public:
  static constexpr int32_t kDefaultWidth = 120;
  static constexpr int32_t kDefaultMaximumRows = 10;

  explicit ComboBox(int32_t width, const char* file = nullptr, int line = 0);
  explicit ComboBox(const char* file = nullptr, int line = 0) : ComboBox(kDefaultWidth, file, line) {}
  ~ComboBox() override;

  // Appends an item carrying a clone of the value (null allowed); the first item's label is shown.
  ActionItem* AddItem(const std::string& label, const ActionItem::StoreValue* value);
  // The first item whose value has the probe's kind and payload; -1 when none (items without a value never
  // match).
  int32_t FindItem(const ActionItem::StoreValue* value) const;
  // The chosen item's value, before any choice the value at the selected index; null when there is none.
  const ActionItem::StoreValue* GetSelectedValue() const;
  // Chooses the item at the index, the first one for an index out of range, with all three signals; on a
  // box without items only the selection is cleared.
  void SetSelectedIndex(int32_t index);
  // The list's width (at least 12 points in pixels, truncated: 15) and its most rows (at least 1).
  void SetPopupSize(int32_t width, int32_t rows);
  // Shown while the label is empty.
  void SetHintText(const std::string& text, const Color& colour);
  // Closes the list, shows the item and reports it; null is ignored.
  void SelectItem(ActionItem* item);
  // No item chosen: the label empties (the hint shows), GetSelectedValue answers null, and the change is
  // reported as a selection change.
  void ClearSelection();

  bool IsDropDownShown() const override;
  // The arrow, else the label, else the box's padding; a wheel event the box itself when it takes the wheel.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;

  // The list's rectangle in window coordinates, directly below the box.
  Geometry ComputeListGeometry() const;
  int32_t GetItemCount() const;
  ActionItem* GetSelectedItem() const { return selected_item_.Get(); }
  int32_t GetSelectedIndex() const { return selected_index_; }
  int32_t GetListWidth() const { return list_width_; }
  int32_t GetMaximumRows() const { return maximum_rows_; }
  Frame* GetFrame() const { return frame_.Get(); }
  // The list's page, with a row for every item.
  MenuPage* GetPage() {
    AddMissingRows();
    return page_.Get();
  }
  ScrollView* GetScrollView() const { return scroll_view_; }
  MenuPageDescriptor* GetDescriptor() const { return descriptor_.Get(); }

  sigc::signal<void, ComboBox*> selection_changed;
  sigc::signal<void, ActionItem*> item_selected;
  sigc::signal<void> selection_changed_notify;

 private:
  // A press on the arrow, the label or the padding: opens the list, or closes it when open.
  void OpenOrCloseOnPress(InputArea* pressed);
  void OnRelease(int x, int y, unsigned long buttons, unsigned long keys);
  void OnDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys, InputArea* area);
  void OnDismissed();
  void OnPressedOutside(int x, int y, unsigned long buttons, unsigned long keys);
  void OnGeometryRequest(int window_width, int window_height, Geometry& rectangle, void* user_data);
  // Rows are made when the list is needed, all at once: the page lays itself out once, not once per item.
  void AddMissingRows();
  // Every way of closing the list ends here: the grab goes, the window hides, the page forgets the pointer.
  void CloseList();

  ObjectRef<Frame> frame_;
  ScrollView* scroll_view_ = nullptr;
  ObjectRef<MenuPage> page_;
  ObjectRef<MenuPageDescriptor> descriptor_;
  ObjectWeakRef<ActionItem> selected_item_;
  int32_t selected_index_ = 0;
  int32_t list_width_ = kDefaultWidth;
  int32_t maximum_rows_ = kDefaultMaximumRows;
  int32_t width_ = kDefaultWidth;
};

}  // namespace qel
