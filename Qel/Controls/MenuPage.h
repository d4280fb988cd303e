#pragma once
// A pop-up menu page: a view shown inside a floating window while its menu is open. It stacks one row per
// action item and one separator line per separator, tracks the pointer over the rows and, when the button
// is released on an enabled row, runs the row's item and reports the choice. The window compositor keeps
// the open pages of a menu chain (each page knows the page that opened it), routes presses to them first
// and reads three flags: whether the page is still open after a press, whether the pointer rests on a row
// that holds the menu open, and whether a press outside the menu also reaches the window below.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "QelCore/Object.h"

namespace qel {

class ActionItem;
class Frame;
class Texture2D;
class VLayout;
struct TextBlock;

// One row of a page: an item's label texture, lit while the cursor is over it.
class MenuItem : public View {
  QEL_OBJECT_TYPE(MenuItem, View)

 public:
  MenuItem(ActionItem* item, ObjectRef<Texture2D> label);
  ~MenuItem() override;

  ActionItem* GetItem() const { return item_.Get(); }
  Texture2D* GetLabelTexture() const { return label_.Get(); }
  void SetLabelTexture(ObjectRef<Texture2D> label);
  bool IsHighlighted() const { return highlighted_; }
  void SetHighlighted(bool highlighted) { highlighted_ = highlighted; }
  void Draw(GraphicsEngine& engine, bool force) override;

 private:
  ObjectWeakRef<ActionItem> item_;
  ObjectRef<Texture2D> label_;
  bool highlighted_ = false;
};

class MenuSeparator : public View {
  QEL_OBJECT_TYPE(MenuSeparator, View)

 public:
  void Draw(GraphicsEngine& engine, bool force) override;
};

class MenuPage : public View {
  QEL_OBJECT_TYPE(MenuPage, View)

 public:
  static constexpr int32_t kRowHeight = 23;
  // Label column (18 + 5 + 5) plus 5 on the right.
  static constexpr int32_t kRowExtraWidth = 33;
  static constexpr int32_t kLabelOffset = 28;
  static constexpr int32_t kSeparatorHeight = 4;
  static constexpr int32_t kSeparatorExtraWidth = 10;

  // A width of 0 or less, or below 12 points in pixels, becomes the default widget width.
  explicit MenuPage(const std::string& name = std::string(), int32_t width = 0, Frame* frame = nullptr,
                    const char* file = nullptr, int line = 0);
  ~MenuPage() override;

  // ---- Rows; rows are never removed ----
  // A row for a descriptor's item: the item learns its row and page.
  void AddActionRow(ActionItem* item, const std::string& label);
  // A row showing the item's label; the item keeps no link to it (the combo box's rows).
  void AddItemRow(ActionItem* item);
  // The rows AddItemRow would add one by one, with the page's size computed once at the end: a list of
  // thousands of items is not laid out again for every row.
  void AddItemRows(std::span<ActionItem* const> items);
  void AddSeparatorRow();
  // Renders the row's label again; nothing for a row that is not on this page.
  void UpdateRowLabel(MenuItem* row, const std::string& label);

  int32_t GetRowCount() const { return static_cast<int32_t>(rows_.size()); }
  MenuItem* GetRow(int32_t index) const;
  int32_t GetSeparatorCount() const { return static_cast<int32_t>(separators_.size()); }
  int32_t GetHighlightedIndex() const { return highlighted_; }
  int32_t GetTextWidth() const { return width_; }
  const std::string& GetName() const { return name_; }
  Frame* GetFrame() const { return frame_.Get(); }
  bool IsArmed() const { return armed_; }
  bool WasChosen() const { return chosen_; }

  // A release another view received while it holds the pointer: runs the highlighted enabled row when the
  // pointer is inside the page. `inside` is set (never cleared) when it is. Answers whether a row ran.
  bool HandleRelease(int x, int y, unsigned long buttons, unsigned long keys, bool* inside);
  // Unarms, drops the highlight and the disabled-row hold, leaves the compositor's open pages and hides the
  // frame. Closing a closed page is harmless.
  virtual void Close();
  // The compositor calls it when it lists the page: the page stays listed after presses until it closes.
  void MarkOpen() { stay_open_ = true; }

  // The page that opened this one; null for a root page. Forgotten when that page is destroyed.
  MenuPage* GetParentPage() const { return parent_page_.Get(); }
  void SetParentPage(MenuPage* page) { parent_page_ = page; }
  // Read after a press routed to the open pages: pages not open any more leave the compositor's list.
  bool IsStayOpen() const { return stay_open_; }
  // Set while the pointer is over a row that cannot be chosen: a press there keeps the pages open.
  bool IsOverDisabledRow() const { return over_disabled_row_; }
  // On a root page: a press outside every open page also reaches the window below.
  bool GetOutsidePressFlag() const { return outside_press_; }

  // Moves the page to the rectangle's corner; its size comes from its rows.
  void SetGeometryFromRect(const Geometry& geometry) override;
  // The page itself takes every pointer event inside it and inside its frame, so rows never receive input.
  Area* FindInputAreaAt(const Point& point, uint32_t event_type) override;
  void Draw(GraphicsEngine& engine, bool force) override;
  // Between full draws only the rows that asked a redraw: a full draw drew them all in Draw.
  void PaintContent(GraphicsEngine& engine, bool force) override;
  // While the page draws its rows: the cursor in window client coordinates, read once for all of them
  // (each read is a round trip to the display server). Null at other times.
  const Point* GetDrawingCursor() const { return drawing_ ? &drawing_cursor_ : nullptr; }

  // (page, chosen item): after the item's own `activated` ran, before the page closes.
  sigc::signal<void, MenuPage*, ActionItem*> action_triggered;
  // A release outside the page while armed.
  sigc::signal<void> dismissed;
  // Emitted on the root page of the open chain when a press lands outside every open page.
  sigc::signal<void, MenuPage*> pressed_outside;

 protected:
  bool stay_open_ = false;
  bool over_disabled_row_ = false;
  bool outside_press_ = false;

 private:
  void OnMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnPress(int x, int y, unsigned long buttons, unsigned long keys);
  void OnRelease(int x, int y, unsigned long buttons, unsigned long keys);
  void OnLeave(int x, int y, unsigned long buttons, unsigned long keys);
  void OnEnter(int x, int y, unsigned long buttons, unsigned long keys);
  void TrackPointer(int x, int y);
  void ClearHighlight();
  // Runs the highlighted row when its item is enabled; answers whether it ran.
  bool ChooseHighlighted();
  ObjectRef<Texture2D> RenderLabel(const std::string& label);
  void AppendRow(MenuItem* row, bool compute_size = true);
  // Draws the rows with the cursor read once for them.
  void DrawRows(GraphicsEngine& engine, bool force);

  std::string name_;
  int32_t highlighted_ = -1;
  VLayout* layout_ = nullptr;
  bool armed_ = false;
  bool chosen_ = false;
  TextBlock* text_block_ = nullptr;
  int32_t width_ = 0;
  std::vector<ObjectRef<MenuItem>> rows_;
  std::vector<ObjectRef<MenuSeparator>> separators_;
  ObjectWeakRef<Frame> frame_;
  ObjectWeakRef<MenuPage> parent_page_;
  bool drawing_ = false;
  Point drawing_cursor_;
};

}  // namespace qel
