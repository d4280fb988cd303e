#pragma once
// One row of a ListView: a view with a cell container (its content layout) that is also a node of the
// list's tree. The owner ListLayout places it and animates it between places; the row keeps the state
// that placement and the row animation read and write. Cells derive from it and fill the container.
#include <cstdint>
#include <memory>

#include "Qel/Areas/View.h"
#include "Qel/Lists/ListNode.h"

namespace qel {

class Area;
class HLayout;
class ListLayout;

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
  // Unlinks a child entry that lies in this entry's part of the tree; the entry is not released.
  virtual void RemoveChild(ListEntry* entry);
  // What a press on the expander does: flips the expanded state, turns the arrow towards it and lets the
  // owner lay the list out again with this row as the animation's anchor.
  void ToggleExpanded();
  // A row with an expander arrow turns it to the current angle (GetExpanderAngle, in degrees); the bare
  // row has no arrow.
  virtual void UpdateExpanderRotation() {}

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

  void Draw(GraphicsEngine&, bool) override {}
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // The layout places the row; its own size never follows its cells.
  void PositionContent(float, float) override {}
  void PreLayout() override {}
  int32_t PostLayout(int32_t) override { return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED; }

 private:
  friend class ListLayout;  // placement and the row animation step the row's state

  HLayout* cells_ = nullptr;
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
  // The list took a reference of its own when the entry was added at the top level.
  bool held_by_list_ = false;
  std::shared_ptr<void> user_data_;
};

}  // namespace qel
