#pragma once
// A pop-up menu page: a view shown inside a floating window while its menu is open. The window compositor
// keeps the open pages of a menu chain (each page knows the page that opened it), routes presses to them
// first and reads three flags: whether the page is still open after a press, whether the pointer rests on
// a row that holds the menu open, and whether a press outside the menu also reaches the window below.
#include <sigc++/signal.h>

#include "Qel/Areas/View.h"

namespace qel {

class MenuPage : public View {
  QEL_OBJECT_TYPE(MenuPage, View)

 public:
  MenuPage() = default;

  // Takes the page out of the compositor's open pages (when registered there) and clears the open flag.
  virtual void Close();

  // The page that opened this one; null for a root page. Forgotten when that page is destroyed.
  MenuPage* GetParentPage() const { return parent_page_.Get(); }
  void SetParentPage(MenuPage* page) { parent_page_ = page; }
  // Read after a press routed to the open pages: pages not open any more leave the compositor's list.
  bool IsStayOpen() const { return stay_open_; }
  // Set while the pointer is over a row that cannot be chosen: a press there keeps the pages open.
  bool IsOverDisabledRow() const { return over_disabled_row_; }
  // On a root page: a press outside every open page also reaches the window below.
  bool GetOutsidePressFlag() const { return outside_press_; }

  void Draw(GraphicsEngine&, bool) override {}

  // Emitted on the root page of the open chain when a press lands outside every open page.
  sigc::signal<void, MenuPage*> pressed_outside;

 protected:
  bool stay_open_ = false;
  bool over_disabled_row_ = false;
  bool outside_press_ = false;

 private:
  ObjectWeakRef<MenuPage> parent_page_;
};

}  // namespace qel
