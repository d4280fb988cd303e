#pragma once
// Lays out a tree of ListEntry rows: one row per line in tree order, indented by depth, children only under
// expanded rows. When rows move (a subtree expands or collapses, rows come or go) a 250 ms animation slides
// them to their new places, fades the rows of the subtree that opened or closed and turns the expander
// arrows. The layout's child list holds every row in the order it was first attached: drawing, hit tests and
// the animation walk that list, placement walks the tree. A press on a row selects it.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Qel/Layouts/Layout.h"
#include "Qel/Lists/ListEntry.h"

namespace qel {

struct ListLayoutState;

class ListLayout : public Layout {
  QEL_OBJECT_TYPE(ListLayout, Layout)

 public:
  static constexpr int32_t kAnimationDuration = 250;

  explicit ListLayout(const char* file = nullptr, int line = 0);
  // Removes every row, then the root entry.
  ~ListLayout() override;

  // Places the rows (placement answers 3) and grows the layout to their height. Rows are placed again only
  // after the tree, an expanded state or the width changed (or placement resumed); otherwise the pass keeps
  // them where they are and only asks a redraw.
  int32_t ComputeContentSize() override;
  // The first shown row hit; a press selects it, or clears the selection when it hits none.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  // Moves between shown rows; right and left leave the focus where it is.
  Area* FindKeyFocusTarget(KeyNavDirection direction) override;
  // Every row goes; no selection and no marked rows are left.
  void Clear() override;
  // The rows, then the space below them that moving rows left behind.
  void DrawIfNeeded(GraphicsEngine& engine, bool force) override;
  // The shown rows inside the visible region, each with its separator line; a queued list draws them in
  // full. Once the rows rest where placement put them, only the rows on screen are looked at.
  void DrawVisibleChildren(GraphicsEngine& engine, bool force) override;
  // Queues the list alone: the rows it shows draw in full when it draws, so rows off screen cost nothing.
  void RequestRedraw(WindowThread* thread = nullptr) override;
  // The list's own flags; drawn rows cleared theirs as they drew, rows off screen keep theirs until drawn.
  void ResetDrawQueued() override;
  // A row taken out directly: the tree no longer matches what placement saw.
  void RemoveChild(Area* child) override;
  // Rows are no children in the linear layouts' sense.
  bool HasChild(const Area*) const override { return false; }
  bool IsEmpty() const override { return true; }

  // The root takes one reference and the entry's subtree joins the top level; nothing for null or a row
  // this layout holds already.
  virtual void AddEntry(ListEntry* entry);
  // Takes the entry and its descendants out of the tree and the list, at any depth, and lets them go;
  // nothing for null or an entry that is no row here.
  virtual void RemoveEntry(ListEntry* entry);

  // Both ignore null and entries that are no rows of this layout.
  void SelectEntry(ListEntry* entry);
  void MarkEntry(ListEntry* entry);
  void UnmarkAll();
  ListEntry* GetSelectedEntry() const;
  const std::vector<ListEntry*>& GetMarkedEntries() const;
  bool IsRow(const ListEntry* entry) const { return entry && entry->GetParent() == this; }
  bool IsTopLevelEntry(const ListEntry* entry) const;
  ListEntry* GetRootEntry() const { return root_.Get(); }
  int32_t GetIndentWidth() const;
  bool IsUpdateDeferred() const { return update_deferred_; }
  void SetAnimationAnchor(ListEntry* entry);
  void SuspendPlacement();
  void ResumePlacement();
  // Children before their parent; only CellStaticText rows refresh. Null: the whole tree.
  void RefreshEntryStyles(ListEntry* entry = nullptr);
  int32_t GetRowsBottom() const;
  // The next ComputeContentSize places every row again. Tree changes call it; so may anything else that
  // changes what placement reads.
  void InvalidatePlacement();

  // Puts the row in the child list (taking it from another parent first); used while rows get an owner.
  void AttachRow(ListEntry* entry);
  // Every row from `entry` down leaves the child list (the list's reference goes) and forgets its owner;
  // a selection, marks or animation anchor inside the subtree go too. Used when an entry leaves the tree
  // or is destroyed while it is still a row.
  void UnregisterSubtree(ListEntry* entry);

 private:
  void OnRowAnimation(float t);
  void OnRowAnimationFinished();
  // Every row leaves the child list, then the root lets the top-level rows go with their subtrees.
  void RemoveAllRows();
  void SetSelected(ListEntry* entry);
  // True while every shown row stands at its placed line, in tree order: no change since the last
  // placement and no slide running.
  bool AreRowsSettled() const;
  // Of the settled shown rows, the index range whose lines meet [top, bottom) in the layout's coordinates.
  std::pair<size_t, size_t> SettledRowsBetween(int64_t top, int64_t bottom) const;

  std::unique_ptr<ListLayoutState> state_;
  bool update_deferred_ = false;
  ObjectRef<ListEntry> root_;
};

}  // namespace qel
