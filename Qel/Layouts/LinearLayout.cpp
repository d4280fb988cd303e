/*
 * Sizes and places a run of children along one axis; the same code serves both directions by
 * translating "main" and "cross" into height and width through vertical_. ComputeContentSize
 * drives everything in repeated passes: Distribute shares the main size, Arrange sets cross sizes
 * and positions, then the children compute their own content, and any change that affects siblings
 * asks for another pass. The layout-done flag on each child carries state between these steps,
 * marking a main size that must no longer be shared out. PositionContent only places again without
 * resizing, and FindKeyFocusTarget walks the same child order for key navigation.
 */
#include "Qel/Layouts/LinearLayout.h"

#include <algorithm>
#include <utility>

#include "Qel/Areas/View.h"
#include "QelCore/OutputDevice.h"

namespace qel {

namespace {

// A negative stretch factor counts as 0: shares are computed from ratios to the largest factor.
int32_t StretchOf(const Area* area) { return std::max(area->GetStretchFactor(), 0); }

bool IsFullPolicy(int32_t policy) {
  return policy != MINOR_SIZE_PERCENTAGE && policy != MINOR_SIZE_OWN && policy != MINOR_SIZE_FIT;
}

// Tested by exclusion, so a stacking value outside the enum spreads as well.
bool IsSpread(int32_t stacking) { return stacking != STACK_CENTER && stacking != STACK_START && stacking != STACK_END; }

// Callers subtract paddings and gaps in 64 bits first; a layout smaller than its paddings
// therefore gets an inner size of 0, not a negative or wrapped one.
int32_t ClampSize(int64_t size) { return ClampToInt32(std::max<int64_t>(size, 0)); }

// What a child is, from one walk up its type records: a computation asks for every child on every pass.
struct Kind {
  bool view = false;
  bool layout = false;
  bool space = false;
  // Exactly a VLayout or HLayout, whose content is placed at the end of its own computation.
  bool plain_linear = false;
};

// Walks from the most derived record upwards. A SpaceLayout passes its own record before Layout's,
// so it comes out as both space and layout, while a class derived from VLayout or HLayout is a
// layout but not plain_linear.
Kind KindOf(const Area* area) {
  Kind kind;
  const ObjectTypeInfo& type = area->GetTypeInfo();
  kind.plain_linear = &type == &VLayout::kTypeInfo || &type == &HLayout::kTypeInfo;
  for (const ObjectTypeInfo* record = &type; record; record = record->parent) {
    if (record == &View::kTypeInfo) {
      kind.view = true;
      break;
    }
    if (record == &SpaceLayout::kTypeInfo) kind.space = true;
    if (record == &Layout::kTypeInfo) {
      kind.layout = true;
      break;
    }
  }
  return kind;
}

}  // namespace

// Replaces the spreading default of Layout: a linear layout packs its children at the start unless
// told otherwise.
LinearLayout::LinearLayout(bool vertical, std::string name) : Layout(std::move(name)), vertical_(vertical) {
  content_stacking_ = STACK_START;
}

void LinearLayout::SetMain(Area* area, int64_t size) const {
  if (vertical_) {
    area->SetHeight(ClampToInt32(size));
  } else {
    area->SetWidth(ClampToInt32(size));
  }
}

void LinearLayout::SetCross(Area* area, int64_t size) const {
  if (vertical_) {
    area->SetWidth(ClampToInt32(size));
  } else {
    area->SetHeight(ClampToInt32(size));
  }
}

int32_t LinearLayout::InnerCross() const { return ClampSize(int64_t{Cross(this)} - CrossStart() - CrossEnd()); }

int32_t LinearLayout::InnerMain(size_t visible) const {
  // n visible children have n - 1 gaps: three children 5 apart give 10. The test for 0 keeps the
  // unsigned subtraction from wrapping.
  const int64_t gaps = visible > 0 ? static_cast<int64_t>(visible - 1) * space_between_children_ : 0;
  return ClampSize(int64_t{Main(this)} - MainStart() - MainEnd() - gaps);
}

size_t LinearLayout::CountVisibleChildren() const {
  const std::vector<Area*>& children = GetChildren();
  return static_cast<size_t>(std::count_if(children.begin(), children.end(), [](const Area* child) {
    return child->IsVisible();
  }));
}

// Unlike the base version, this ignores hidden and settled children. The result can therefore drop
// while Distribute settles children, and 0 tells it that nobody is left to share the space.
int32_t LinearLayout::GetChildrenStretch() const {
  int32_t stretch = 0;
  for (const Area* child : GetChildren()) {
    if (child->IsVisible() && !child->IsLayoutDone()) stretch = std::max(stretch, StretchOf(child));
  }
  return stretch;
}

// Depth first in list order, hidden children included. A spacer adds nothing, since it inherits
// the empty version from Layout.
void LinearLayout::CollectViews(std::vector<View*>& views) {
  for (Area* child : GetChildren()) {
    if (child->IsView()) {
      views.push_back(static_cast<View*>(child));
    } else if (child->IsLayout()) {
      static_cast<Layout*>(child)->CollectViews(views);
    }
  }
}

// ---------------------------------------------------------------------------------------------------------
// Computation

void LinearLayout::ShrinkToGrow() {
  // Collapses a stretchless layout to 1 so that it regrows from its content. Under a parent of the
  // same direction only the main size collapses, because the cross size is the one that parent
  // assigns; under any other parent, or none, both may collapse.
  const Area* parent = GetParent();
  const ObjectTypeInfo* parent_type = parent ? &parent->GetTypeInfo() : nullptr;
  const ObjectTypeInfo* same = vertical_ ? &VLayout::kTypeInfo : &HLayout::kTypeInfo;
  const ObjectTypeInfo* crossing = vertical_ ? &HLayout::kTypeInfo : &VLayout::kTypeInfo;
  if (parent_type == crossing) {
    // That parent shares its axis, which is this layout's cross axis.
    SetCross(this, 1);
    return;
  }
  if (parent_type != same) SetCross(this, 1);
  SetMain(this, 1);
}

int32_t LinearLayout::ComputeContentSize() {
  const std::vector<Area*>& children = GetChildren();
  pass_count_ = 0;
  if (children.empty()) return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
  // Must precede Distribute: a flag left from the previous computation would keep a child out of
  // the sharing.
  for (Area* child : children) child->SetLayoutDone(false);
  // Read before ShrinkToGrow, because the result reports the change against the size on entry, not
  // against the collapsed size.
  const int32_t cross_before = Cross(this);
  if (StretchOf(this) == 0) ShrinkToGrow();

  const size_t visible = CountVisibleChildren();
  const int64_t gaps = visible > 0 ? static_cast<int64_t>(visible - 1) * space_between_children_ : 0;
  const int64_t max_passes = MaximumPasses(visible);
  const int32_t cross_smaller = vertical_ ? SIZE_WIDTH_SMALLER : SIZE_HEIGHT_SMALLER;
  int64_t running_main = 0;
  int64_t content_cross = 0;
  bool again = false;
  do {
    again = false;
    ++pass_count_;
    // Read anew on each pass, since the end of the previous pass may have enlarged the cross size.
    const int32_t inner_cross = InnerCross();
    const int32_t inner_main = InnerMain(visible);
    if (vertical_) {
      Distribute(inner_cross, inner_main);
    } else {
      Distribute(inner_main, inner_cross);
    }
    // Children need their cross size before they compute their content, as content such as wrapped
    // text may depend on it.
    Arrange(true, 0.0f, 0.0f);

    // Starts at the space on offer and only grows within a pass, so narrow children do not pull
    // the layout in.
    content_cross = inner_cross;
    running_main = int64_t{MainStart()} + MainEnd() + gaps;
    // The smallest cross size of a full-policy child that could still grow.
    int64_t smallest_full_cross = INT64_MAX;
    for (Area* child : children) {
      if (!child->IsVisible()) continue;
      int32_t change = 0;
      const Kind kind = KindOf(child);
      if (kind.view || kind.layout) {
        const int32_t main_before = Main(child);
        const int32_t cross_was = Cross(child);
        change = child->ComputeContentSize();
        const int32_t cross_now = Cross(child);
        // The content forced another main size. Marking the child done makes the next Distribute
        // treat that size as taken and share only the rest among the others. A child already done
        // does not ask for a pass again.
        if (Main(child) != main_before && !child->IsLayoutDone()) {
          child->SetLayoutDone(true);
          again = true;
        }
        const bool stretchless_layout = kind.layout && StretchOf(child) == 0;
        // Remembers full-policy children that may be left behind by a wider sibling. In a vertical
        // layout 100 wide inside, if one child grows to 140 and another stays at 100, the check
        // after the loop finds 100 < 140 and the next pass offers both 140.
        if (cross_now >= cross_was && IsFullPolicy(child->GetMinorSizePolicy()) &&
            cross_now < (vertical_ ? child->GetMaximumWidth() : child->GetMaximumHeight()) && !stretchless_layout) {
          smallest_full_cross = std::min<int64_t>(smallest_full_cross, cross_now);
        }
        // Arrange sizes such a child by its minimum, so the computed size is stored there and a
        // further pass applies it.
        if (cross_now != cross_was && child->GetMinorSizePolicy() == MINOR_SIZE_FIT) {
          if (vertical_) {
            child->SetMinimumWidth(cross_now);
          } else {
            child->SetMinimumHeight(cross_now);
          }
          again = true;
        }
      }
      running_main += Main(child);
      // A spacer counts along the axis but has no say in the cross size.
      if (kind.space) continue;
      const int64_t child_cross = Cross(child);
      // A child that reports having shrunk, yet still exceeds the content, widens it only while
      // this layout is below its own maximum, and the siblings then need a pass at the new size.
      if (StretchOf(this) != 0 && (change & cross_smaller)) {
        const int32_t own_maximum = vertical_ ? GetMaximumWidth() : GetMaximumHeight();
        if (child_cross > content_cross && content_cross < own_maximum) {
          content_cross = child_cross;
          again = true;
        }
      } else if (child_cross >= content_cross) {
        content_cross = child_cross;
      }
    }
    // Has to come before the comparison below, which reads the enlarged inner size through
    // InnerCross.
    SetCross(this, content_cross + CrossStart() + CrossEnd());
    if (smallest_full_cross < InnerCross()) again = true;
  } while (again && pass_count_ < max_passes);
  // Reached with a pass still wanted only when the bound ended the loop; the last pass's sizes
  // stand. The flag keeps the message from repeating on every later computation.
  if (again && !pass_bound_logged_) {
    pass_bound_logged_ = true;
    LogPrintf(1, "[%s::ComputeContentSize] Stopped after %d passes: a child changes its size on every pass.",
              vertical_ ? "VLayout" : "HLayout", pass_count_);
  }

  const int32_t cross_content = ClampToInt32(content_cross + CrossStart() + CrossEnd());
  const int32_t main_content = ClampToInt32(running_main);
  content_width_ = vertical_ ? cross_content : main_content;
  content_height_ = vertical_ ? main_content : cross_content;
  // Grows to fit the children but never shrinks here, so a layout stretched by its parent keeps
  // its spare space for the stacking mode.
  if (Main(this) < running_main) SetMain(this, running_main);
  // As PositionContent (0, 0), except that plain linear children placed their content at the end of their
  // own computation in the last pass, and placing it again would give the same places: in a deep tree
  // every level would otherwise place every level below it once more.
  Arrange(false, 0.0f, 0.0f);
  for (Area* child : children) {
    if (!child->IsVisible()) continue;
    const Kind kind = KindOf(child);
    if ((kind.layout || kind.view) && !kind.plain_linear) child->PositionContent(0.0f, 0.0f);
  }

  // The main axis is always reported as unchanged, even if it grew; a linear parent compares main
  // sizes itself. A vertical layout going from 200 to 150 wide returns width smaller with height
  // unchanged.
  const int32_t main_unchanged = vertical_ ? SIZE_HEIGHT_UNCHANGED : SIZE_WIDTH_UNCHANGED;
  const int32_t cross_larger = vertical_ ? SIZE_WIDTH_LARGER : SIZE_HEIGHT_LARGER;
  if (Cross(this) > cross_before) return cross_larger | main_unchanged;
  if (Cross(this) < cross_before) return cross_smaller | main_unchanged;
  return SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED;
}

// Stretchless children take their minimum and the others divide the rest by factor. With 300 in
// total, a fixed child of 60 and factors 1 and 2, 240 is free, parts is 0.5 + 1 = 1.5 and the unit
// 160, giving shares of 80 and 160.
void LinearLayout::Distribute(int32_t inner_width, int32_t inner_height) {
  const std::vector<Area*>& children = GetChildren();
  const int64_t total = vertical_ ? inner_height : inner_width;
  auto minimum_main = [this](const Area* a) { return vertical_ ? a->GetMinimumHeight() : a->GetMinimumWidth(); };
  auto maximum_main = [this](const Area* a) { return vertical_ ? a->GetMaximumHeight() : a->GetMaximumWidth(); };
  auto apply_minimum_main = [this](Area* a) {
    if (vertical_) {
      a->ApplyMinimumHeight();
    } else {
      a->ApplyMinimumWidth();
    }
  };
  auto settled = [](const Area* a) { return StretchOf(a) == 0 || a->IsLayoutDone(); };

  // Each restart settles one more child, so there are at most as many as children.
  for (size_t round = 0; round <= children.size(); ++round) {
    const int32_t largest = GetChildrenStretch();
    for (Area* child : children) {
      // One that is done has already grown to its content, and its minimum would undo that.
      if (child->IsVisible() && StretchOf(child) == 0 && !child->IsLayoutDone()) apply_minimum_main(child);
    }
    if (largest == 0) return;

    int64_t free = total;
    for (const Area* child : children) {
      if (child->IsVisible() && settled(child)) free -= Main(child);
    }
    // Too little is left to share. Every visible stretching child falls back to its minimum,
    // settled or not, and is marked done so that its later growth does not ask for another pass.
    if (free <= 2) {
      for (Area* child : children) {
        if (!child->IsVisible() || StretchOf(child) == 0) continue;
        apply_minimum_main(child);
        child->SetLayoutDone(true);
      }
      return;
    }

    float parts = 0.0f;
    const Area* last = nullptr;
    for (const Area* child : children) {
      if (!child->IsVisible() || settled(child)) continue;
      parts += static_cast<float>(StretchOf(child)) / static_cast<float>(largest);
      last = child;
    }
    // The child with the largest factor counts 1, so parts >= 1 and the unit is at most `free`.
    const int64_t unit = static_cast<int64_t>(static_cast<float>(free) / parts);
    // Only the stretching children's shares count here, so that the rounding remainder of `free` goes
    // to the last of them.
    int64_t allocated = 0;
    bool restart = false;
    for (Area* child : children) {
      if (!child->IsVisible()) continue;
      if (settled(child)) {
        // Re-applies its limits.
        child->SetGeometryFromRect(child->GetGeometry());
        continue;
      }
      const int32_t stretch = StretchOf(child);
      int64_t share = stretch == largest ? unit : stretch * unit / largest;
      allocated += share;
      // Three equal children in 100 get a unit of 33 each, and the last receives 34.
      if (child == last && free - allocated > 0) {
        share += free - allocated;
        allocated = free;
      }
      const int32_t minimum = minimum_main(child);
      const int32_t maximum = maximum_main(child);
      // A settled child changes what is free for the rest, hence the restart. With 300 for two
      // equal views, one limited to 100, the share of 150 is cut to 100 and the next round gives
      // the other 200.
      if (share < minimum || share > maximum) {
        SetMain(child, share < minimum ? minimum : maximum);
        // A child layout keeps its clamped size and goes on sharing; any other child is settled.
        const Kind kind = KindOf(child);
        if (!kind.layout || kind.space) {
          child->SetLayoutDone(true);
          restart = true;
          break;
        }
      } else {
        SetMain(child, share);
      }
    }
    if (!restart) return;
  }
}

// With size_across the cross sizes are set from each child's policy first; without it only
// positions change, which preserves sizes the children grew to. Hidden children take neither space
// nor a gap.
void LinearLayout::Arrange(bool size_across, float offset_x, float offset_y) {
  const std::vector<Area*>& children = GetChildren();
  const size_t visible = CountVisibleChildren();
  const int32_t inner_cross = InnerCross();
  int64_t free = InnerMain(visible);
  for (const Area* child : children) {
    if (child->IsVisible()) free -= Main(child);
  }
  const int64_t per = visible > 0 ? free / static_cast<int64_t>(visible) : 0;
  const bool spread = IsSpread(content_stacking_);
  // With 60 free and three children, per is 20 and half 10: 10 before the first, 20 between
  // neighbours on top of the fixed gap, and 10 after the last. An overfull run gets no spread.
  const int64_t half = spread && per > 0 ? per / 2 : 0;
  int64_t position = 0;
  // The lower bound of 0 makes an overfull run begin at the start padding and overflow at the end,
  // whatever the stacking.
  if (content_stacking_ == STACK_CENTER) position = std::max<int64_t>(0, free / 2);
  if (content_stacking_ == STACK_END) position = std::max<int64_t>(0, free);

  const float cross_offset = vertical_ ? offset_x : offset_y;
  const float main_offset = vertical_ ? offset_y : offset_x;
  const int64_t cross_start = static_cast<int64_t>(static_cast<float>(CrossStart()) + cross_offset);
  position += static_cast<int64_t>(static_cast<float>(MainStart()) + main_offset);
  for (Area* child : children) {
    if (!child->IsVisible()) continue;
    position += half;
    if (size_across) {
      const int32_t policy = child->GetMinorSizePolicy();
      if (policy == MINOR_SIZE_PERCENTAGE) {
        SetCross(child, static_cast<int64_t>(static_cast<float>(inner_cross) * child->GetMinorSizePercentage() /
                                             100.0f));
      } else if (policy == MINOR_SIZE_FIT) {
        if (vertical_) {
          child->ApplyMinimumWidth();
        } else {
          child->ApplyMinimumHeight();
        }
      } else if (policy != MINOR_SIZE_OWN) {
        SetCross(child, inner_cross);
      }
    }
    int64_t cross = cross_start;
    const int32_t child_cross = Cross(child);
    // With 100 inside and a child of 40, the end position adds 60 and the centre 30. A child as
    // large as the space or larger stays at the start.
    if (child_cross < inner_cross) {
      if (child->GetMinorPosition() == MINOR_POSITION_END) {
        cross += inner_cross - child_cross;
      } else if (child->GetMinorPosition() != MINOR_POSITION_START) {
        cross += (inner_cross - child_cross) / 2;
      }
    }
    if (vertical_) {
      child->SetPosition(ClampToInt32(cross), ClampToInt32(position));
    } else {
      child->SetPosition(ClampToInt32(position), ClampToInt32(cross));
    }
    position += Main(child) + half + space_between_children_;
  }
}

// Hands the same offsets on to every visible child layout and view, plain linear ones included,
// since here no computation has just placed their content.
void LinearLayout::PositionContent(float offset_x, float offset_y) {
  Arrange(false, offset_x, offset_y);
  for (Area* child : GetChildren()) {
    if (!child->IsVisible()) continue;
    const Kind kind = KindOf(child);
    if (kind.layout || kind.view) child->PositionContent(offset_x, offset_y);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Key navigation

Area* LinearLayout::FindKeyFocusTarget(KeyNavDirection direction) {
  const std::vector<Area*>& children = GetChildren();
  if (children.empty() || !IsVisible()) return nullptr;
  const KeyNavDirection backward_key = vertical_ ? KEY_NAV_UP : KEY_NAV_LEFT;
  const KeyNavDirection forward_key = vertical_ ? KEY_NAV_DOWN : KEY_NAV_RIGHT;
  // Previous and next follow the child order on either axis, whereas an arrow key counts only
  // along this layout's own axis.
  const bool backward = direction == backward_key || direction == KEY_NAV_PREVIOUS;
  const bool forward = direction == forward_key || direction == KEY_NAV_NEXT;

  // Finds the child through which the focus currently runs; the end iterator means the focus lies
  // outside this layout.
  const auto on_chain = std::find(children.begin(), children.end(), GetKeyFocusChainChild());
  if (on_chain == children.end()) {
    // The focus comes from outside: enter from the end the key points away from.
    if (backward) {
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (Area* found = (*it)->FindKeyFocusTarget(direction)) return found;
      }
    } else {
      // An arrow across the axis also lands here, so entering a horizontal layout with the up key
      // tries its first child first.
      for (Area* child : children) {
        if (Area* found = child->FindKeyFocusTarget(direction)) return found;
      }
    }
    return nullptr;
  }
  // Keys across the axis, and the ends of the run, leave the search to an enclosing layout.
  if (backward) {
    // The reversed iterator refers to the element before on_chain, so the search starts at the
    // previous sibling and is empty when the focused child is the first.
    for (auto it = std::make_reverse_iterator(on_chain); it != children.rend(); ++it) {
      if (Area* found = (*it)->FindKeyFocusTarget(direction)) return found;
    }
  } else if (forward) {
    for (auto it = on_chain + 1; it != children.end(); ++it) {
      if (Area* found = (*it)->FindKeyFocusTarget(direction)) return found;
    }
  }
  return nullptr;
}

}  // namespace qel
