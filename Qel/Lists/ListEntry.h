#pragma once
// One row of a ListView: a view with a cell container (its content layout) that is also a node of the
// list's tree. The owner ListLayout places it and animates it between places; the row keeps the state
// that placement and the row animation read and write. Cells derive from it and fill the container.
//
// Ownership: an entry holds one reference on each child it linked (AppendChild, PrependChild) and lets its
// children go when it is destroyed, so a subtree goes with its root. While an entry belongs to a list, the
// list's register (its child list) holds one more reference on every row of the tree. Removing a child
// takes it and its subtree out of the register and hands the parent's reference to the caller; destroying
// an entry that is still registered takes its subtree out of the register first.
#include <cstdint>
#include <memory>
#include <string>

#include "Qel/Areas/View.h"
#include "Qel/Lists/ListNode.h"
#include "QelCore/Color.h"

namespace qel {

class Area;
class HLayout;
class ListLayout;
class StaticTextLine;
class TextureArea;

class ListEntry : public View, public ListNode {
  QEL_OBJECT_TYPE(ListEntry, View)

 public:
  explicit ListEntry(bool expanded, const char* file = nullptr, int line = 0);
  ~ListEntry() override;

  // The parent in the area tree (the owner layout for a row); the tree parent is GetParentNode.
  using View::GetParent;
  ListNode* GetParentNode() const { return ListNode::GetParent(); }
  ListEntry* AsEntry() override { return this; }
  static ListEntry* FromNode(ListNode* node) { return node ? node->AsEntry() : nullptr; }

  // ---- Placement, called by the owner layout ----
  // False and nothing else without an owner layout. Otherwise moves the row towards (x, y) at the row
  // height and answers whether it must animate there (its y changed); the height argument is not used.
  bool PlaceRow(int32_t x, int32_t y, int32_t width, int32_t height, bool visible);
  // Attaches this row and every row below it to the layout's child list; null only forgets the owner.
  void SetOwnerLayout(ListLayout* layout);
  ListLayout* GetOwnerLayout() const { return owner_layout_; }
  virtual int32_t GetRowHeight() const;
  // Link a child as the last or first child (unlinking it from where it was), take a reference on it
  // unless one is held for its parent already, and give its subtree this entry's list. The first child
  // brings the expander arrow. Nothing for null, this entry or one of its ancestors.
  virtual void AppendChild(ListEntry* child);
  virtual void PrependChild(ListEntry* child);
  // Unlinks an entry that lies in this entry's part of the tree and takes it and its subtree out of the
  // list's register. The entry stays alive: the reference its parent held is now the caller's, to drop
  // (RemoveReference or delete) or to keep.
  virtual void RemoveChild(ListEntry* entry);
  // The node operations that change the tree tell the owner list to place its rows again.
  void InsertAfter(ListNode* node) override;
  void InsertBefore(ListNode* node) override;
  void Unlink() override;
  // What a double click on the row or a click on the arrow does: nothing without children; otherwise flips
  // the expanded state, turns the arrow towards it and lets the owner lay the list out again with this row
  // as the animation's anchor.
  void ToggleExpanded();
  // Turns the arrow, when there is one, to the current angle (GetExpanderAngle, in degrees).
  virtual void UpdateExpanderRotation();

  // ---- Selection and user data ----
  void Select() { selected_ = true; }
  void Unselect() { selected_ = false; }
  bool IsSelected() const { return selected_; }
  void SetUserData(std::shared_ptr<void> data) { user_data_ = std::move(data); }
  std::shared_ptr<void> GetUserData() const { return user_data_; }

  // ---- State read by the layout and the tests ----
  bool IsExpanded() const { return expanded_; }
  bool IsShown() const { return shown_; }
  bool IsVisibleTarget() const { return visible_target_; }
  bool IsAnimating() const { return animating_; }
  bool IsFirstPlacement() const { return first_placement_; }
  int32_t GetDepth() const { return depth_; }
  int32_t GetTargetY() const { return target_y_; }
  int32_t GetStartY() const { return start_y_; }
  float GetOpacity() const { return opacity_; }
  float GetExpanderAngle() const { return current_angle_; }
  float GetExpanderTargetAngle() const { return target_angle_; }
  HLayout* GetCellContainer() const { return cells_; }
  // Null until the first child is added.
  TextureArea* GetExpanderArrow() const { return arrow_; }
  const Color& GetDebugColor() const { return debug_colour_; }

  // ---- Drawing ----
  // The row's clip: the whole row at the top level; below the parent row's lower edge for a child, so a
  // row sliding out from under its parent shows only below it.
  void PushRowClip(GraphicsEngine& engine);
  void PopRowClip(GraphicsEngine& engine);
  // 0xFF101010 over the row while it is selected or has the key focus.
  void DrawSelectionHighlight(GraphicsEngine& engine);

  // The bare row: its debug colour from the indent on, then its cells, clipped to the row.
  void Draw(GraphicsEngine& engine, bool force) override;
  // Between full draws only the cells that asked redraw, clipped the same way.
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // The layout places the row; its own size never follows its cells.
  void PositionContent(float, float) override {}
  void PreLayout() override {}
  int32_t PostLayout(int32_t) override { return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED; }

 protected:
  // ---- What the cells share ----
  // The cells' draw: the container clipped to the row, without background or highlight.
  void DrawCells(GraphicsEngine& engine);
  // A cell's label: white, left aligned, as wide as the cell label column.
  static StaticTextLine* MakeCellLabel(const std::string& text);
  // The label, then the control, each centred across the row with its stretch; the run starts at the
  // row's left.
  void PlaceCells(View* label, int32_t label_stretch, View* control, int32_t control_stretch);
  // Whenever the control asks a redraw, the row asks one too, so that the list draws it.
  void RelayRedraw(View* control);

 private:
  friend class ListLayout;  // placement and the row animation step the row's state

  // Links the child and takes it into this entry's list; false when it cannot go there.
  bool LinkChild(ListEntry* child, bool append);
  // Unlinks the child, takes its subtree out of the register and answers whether this entry held a
  // reference on it, which the caller now holds.
  bool DetachChild(ListEntry* child);
  // Lets every child go, deepest first, so that no destructor runs inside another however deep the tree.
  void ReleaseChildren();
  void CreateArrow(bool append);

  HLayout* cells_ = nullptr;
  TextureArea* arrow_ = nullptr;
  bool cells_laid_out_ = false;
  ListLayout* owner_layout_ = nullptr;
  bool expanded_;
  bool shown_ = true;
  bool visible_target_ = true;
  bool animating_ = true;
  bool first_placement_ = true;
  int32_t depth_ = 0;
  int32_t target_y_ = 0;
  int32_t start_y_ = 0;
  // Degrees: 90 while expanded, 0 while collapsed.
  float target_angle_;
  float start_angle_;
  float current_angle_;
  float opacity_ = 1.0f;
  Geometry previous_geometry_;
  bool selected_ = false;
  // The tree parent (the list's root for a top-level row) holds one reference on this entry.
  bool held_by_parent_ = false;
  Color debug_colour_;
  std::shared_ptr<void> user_data_;
};

}  // namespace qel
