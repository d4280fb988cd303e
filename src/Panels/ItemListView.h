#pragma once
// An ordered list of named rows, one per object of the caller (its payload). A press makes a row current;
// dragging it vertically reorders the rows while the ones it passes slide to their new places; Delete
// removes the current row; the current row's edit icon can be clicked; a row's drag-out icon starts a drag
// out of the view while a translucent square follows the pointer. A row shrinks a little while the pointer
// rests on it. The view reports its content height through its minimum height, so a scroll view around it
// scrolls it.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Threads/FiringSignal.h"
#include "QelCore/Color.h"

namespace qel {

class IOpenGLBaseTexture;
struct UIItemListViewImpl;

// One row. Rectangles are in the view's own coordinates.
struct UIItemListViewItem {
  Color even_row_colour{0xff2a2a2au};
  Color odd_row_colour{0xff1a1a1au};
  Geometry current;  // where the row is drawn and culled now
  Geometry start, target;  // the two ends of the running animation
  float progress = 0.0f;
  bool hover = false;   // direction of the hover animation
  bool moving = false;  // the slide after a reorder runs
  ObjectRef<IOpenGLBaseTexture> name_texture;  // this row's alone
  std::shared_ptr<void> payload;
  bool edit_hover = false, drag_out_hover = false, grip_hover = false;
};

class UIItemListView : public View {
  QEL_OBJECT_TYPE(UIItemListView, View)

 public:
  // Pixels at a UI scale of 1.
  static constexpr int32_t kIconMargin = 4;
  static constexpr int32_t kGripWidth = 16, kGripHeight = 13;
  static constexpr int32_t kDragOutWidth = 24, kDragOutHeight = 16;
  static constexpr int32_t kEditWidth = 16, kEditHeight = 16;
  // A press this close to the right edge, outside the drag-out icon, arms nothing.
  static constexpr int32_t kRightDeadZone = 30;
  static constexpr int32_t kInsetHeightChange = -10;
  static constexpr int32_t kDragSquareSide = 20;
  static constexpr uint32_t kDragSquareColour = 0xbb868686u;
  static constexpr uint32_t kBackgroundColour = 0xff101010u;
  static constexpr float kTickMs = 16.0f;
  static constexpr float kAnimationStep = 0.2f;
  // Names wider than this are cut: a texture per row, and a row is never that wide.
  static constexpr int32_t kMaxNameWidth = 1024;
  // Virtual key of Delete.
  static constexpr uint32_t kDeleteKey = 0x2e;

  explicit UIItemListView(const char* file = nullptr, int line = 0);
  ~UIItemListView() override;

  // Appends a row for the payload with the name rendered into a texture of its own; neither selects it
  // nor signals.
  void AddItem(const std::string& name, const std::shared_ptr<void>& payload);
  // Deletes every row and forgets the current, hovered and drag-out rows. No signal.
  void RemoveAllItems();
  // The first row whose payload points to the same object becomes current; none: nothing. No signal.
  void SelectItem(const std::shared_ptr<void>& payload);
  // Renders the first matching row's name again; none: nothing.
  void SetItemName(const std::shared_ptr<void>& payload, const std::string& name);

  // Runs the layout pass; 33 when the height grew, 9 when it shrank, else 3.
  int32_t ComputeContentSize() override;
  // Only a key-down of Delete.
  bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) override;
  // The drag-out square under the pointer.
  void DrawOverlay(GraphicsEngine& engine) override;
  void Draw(GraphicsEngine& engine, bool force) override;

  // The row under a point in the view's coordinates (by the rows' slots, not where they are drawn), or null.
  UIItemListViewItem* FindItemAt(int32_t x, int32_t y) const;
  // Where the parts of a row with this rectangle lie.
  Geometry GetGripRect(const Geometry& row) const;
  Geometry GetNameRect(const Geometry& row, const UIItemListViewItem& item) const;
  Geometry GetEditRect(const Geometry& row) const;
  Geometry GetDragOutRect(const Geometry& row) const;

  size_t GetItemCount() const;
  // Null past the end.
  UIItemListViewItem* GetItem(size_t index) const;
  UIItemListViewItem* GetCurrentItem() const;
  UIItemListViewItem* GetHoveredItem() const;
  UIItemListViewItem* GetDragOutItem() const;
  bool IsPressArmed() const;
  bool IsDragOutActive() const;
  bool IsEditPressed() const;
  size_t GetHoverListSize() const;
  size_t GetMoveListSize() const;
  int32_t GetItemHeight() const;
  // Rows drawn by the last draw, the current row included.
  size_t GetDrawnItemCount() const;

  // Each passes the row's payload. The three a drag fires at pointer moves and its release allocate nothing
  // when fired.
  sigc::signal<void, const std::shared_ptr<void>&> item_selected;
  FiringSignal<const std::shared_ptr<void>&> item_drag_moved;
  FiringSignal<const std::shared_ptr<void>&> item_drag_released;
  sigc::signal<void, const std::shared_ptr<void>&> item_removed;
  sigc::signal<void, const std::shared_ptr<void>&> item_edit_clicked;
  // A reorder by dragging: the row's payload and its new index.
  FiringSignal<const std::shared_ptr<void>&, size_t> item_moved;

 private:
  void OnMouseMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnMouseEnterLeave(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  void OnKeyDown(unsigned long event_type, unsigned long key_code, unsigned long modifiers, const char* text,
                 unsigned short repeat_count);
  void OnHoverTick(void*);
  void OnMoveTick(void*);

  void RunLayoutPass();
  void UpdateHover(int32_t x, int32_t y);
  void DeleteCurrentItem();
  void RenderName(UIItemListViewItem& item, const std::string& name);
  void ClearOverlay();
  void DrawItem(GraphicsEngine& engine, const UIItemListViewItem& item, size_t index, bool mask_alpha);

  std::unique_ptr<UIItemListViewImpl> impl_;
};

}  // namespace qel
