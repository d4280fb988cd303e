#pragma once
// VLayout stacks its visible children top to bottom, HLayout left to right. Along the axis they share the
// space by stretch factor within each child's limits; across it each child is sized by its minor size
// policy and placed by its minor position; the content-stacking mode places the whole run. Children that
// lay out content of their own can change what the parent must give them, so a computation repeats its
// pass until nothing moves. Both are one class, LinearLayout, told which axis is its own.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Qel/Layouts/Layout.h"

namespace qel {

class LinearLayout : public Layout {
  QEL_OBJECT_TYPE(LinearLayout, Layout)

 public:
  // Gives the children their sizes and places, then takes the size of the content across the axis (and
  // along it, when the children need more). Answers how the size across the axis changed, with the main
  // axis marked unchanged.
  int32_t ComputeContentSize() override;
  // Places the children without sizing them; the offsets move them all.
  void PositionContent(float offset_x, float offset_y) override;
  // Along the axis, the child next to the one on the focus chain (or the first or last child when the
  // focus is outside); null when the search leaves the layout.
  Area* FindKeyFocusTarget(KeyNavDirection direction) override;
  // The largest stretch factor among the visible children whose place is not settled yet.
  int32_t GetChildrenStretch() const override;
  void CollectViews(std::vector<View*>& views) override;

  // Negative becomes 0.
  void SetSpaceBetweenChildren(int32_t gap) { space_between_children_ = gap < 0 ? 0 : gap; }
  bool IsVertical() const { return vertical_; }
  // How many passes the last computation took.
  int32_t GetPassCount() const { return pass_count_; }
  // A computation stops after this many passes even when a child still changes: one that grows or shrinks
  // on every pass would otherwise hold the window thread for ever. Settling takes at most one pass per
  // child whose size along the axis changes, and one more.
  static int64_t MaximumPasses(size_t visible_children) { return 2 * static_cast<int64_t>(visible_children) + 2; }

 protected:
  LinearLayout(bool vertical, std::string name);
  // Shares the inner size along the axis among the stretching children; the others keep their minimum
  // or the size their content needs.
  virtual void Distribute(int32_t inner_width, int32_t inner_height);

 private:
  // Sizes along the axis are "main", across it "cross"; these read and write them for either axis.
  int32_t Main(const Area* area) const { return vertical_ ? area->GetHeight() : area->GetWidth(); }
  int32_t Cross(const Area* area) const { return vertical_ ? area->GetWidth() : area->GetHeight(); }
  void SetMain(Area* area, int64_t size) const;
  void SetCross(Area* area, int64_t size) const;
  int32_t MainStart() const { return vertical_ ? top_padding_ : left_padding_; }
  int32_t MainEnd() const { return vertical_ ? bottom_padding_ : right_padding_; }
  int32_t CrossStart() const { return vertical_ ? left_padding_ : top_padding_; }
  int32_t CrossEnd() const { return vertical_ ? right_padding_ : bottom_padding_; }
  // The inner sizes, never negative.
  int32_t InnerCross() const;
  int32_t InnerMain(size_t visible) const;
  size_t CountVisibleChildren() const;
  // Step 3 of a computation: a layout that does not stretch shrinks first, so that it can grow back to
  // its content.
  void ShrinkToGrow();
  // Places the visible children one after the other; with `size_across` they are first sized across
  // the axis by their policy.
  void Arrange(bool size_across, float offset_x, float offset_y);

  const bool vertical_;
  int32_t pass_count_ = 0;
  bool pass_bound_logged_ = false;
};

class VLayout : public LinearLayout {
  QEL_OBJECT_TYPE(VLayout, LinearLayout)

 public:
  VLayout() : LinearLayout(true, {}) {}
  explicit VLayout(std::string name) : LinearLayout(true, std::move(name)) {}

  void DistributeHeight(int32_t inner_width, int32_t inner_height) { Distribute(inner_width, inner_height); }
};

class HLayout : public LinearLayout {
  QEL_OBJECT_TYPE(HLayout, LinearLayout)

 public:
  HLayout() : LinearLayout(false, {}) {}
  explicit HLayout(std::string name) : LinearLayout(false, std::move(name)) {}

  void DistributeWidth(int32_t inner_width, int32_t inner_height) { Distribute(inner_width, inner_height); }
};

}  // namespace qel
