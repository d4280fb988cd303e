/*
 * Routes the window's events to areas and keeps the state this needs: the area under the mouse,
 * the mouse owner, the key focus, the grabs, the open menu pages, the drop target and the floating
 * windows. RouteEvent sorts events by type; a press goes to open menus first, other mouse events
 * run through hover, button and motion steps in that order. Slots may destroy areas at any emit,
 * so pointers are read again from weak references before further use. Lists of grabs, menus and
 * windows have their active, root or topmost entry at the front, and searches start there.
 */
#include "Qel/Compositor/WindowCompositor.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Qel/Areas/Frame.h"
#include "Qel/Areas/InputArea.h"
#include "Qel/Controls/InputAreaProximity.h"
#include "Qel/Controls/MenuPage.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

namespace {

// The cast rests on IsInputArea; null and areas of other kinds both give null, so callers need a
// single check.
InputArea* AsInputArea(Area* area) { return area && area->IsInputArea() ? static_cast<InputArea*>(area) : nullptr; }

// The point relative to the area's absolute geometry; far-away points clamp instead of wrapping.
Point Local(const Area* area, int64_t x, int64_t y) {
  // The coordinates come in as 64-bit values, so the subtraction cannot overflow before the clamp.
  // A point (120, 80) over an area at (100, 50) becomes (20, 30).
  const Geometry g = area->GetAbsoluteGeometry();
  return {ClampToInt32(x - g.x), ClampToInt32(y - g.y)};
}

Point Local(const Area* area, const Event& event) { return Local(area, event.x, event.y); }

bool IsPress(uint32_t type) { return type == QEL_MOUSE_PRESSED || type == QEL_MOUSE_DOUBLECLICK_EVENT; }

// Only a key-down yields a direction; releases and characters give KEY_NAV_NONE. Tab with Shift
// held gives KEY_NAV_PREVIOUS, without it KEY_NAV_NEXT.
KeyNavDirection DirectionOfKey(const Event& event) {
  if (event.type != QEL_KEYDOWN) return KEY_NAV_NONE;
  switch (event.key_symbol) {
    case 9:  // Tab
      return (event.modifiers & kKeyModifierShift) ? KEY_NAV_PREVIOUS : KEY_NAV_NEXT;
    case 13:      // Enter
    case 0xAAAA:  // the internal commit key
      return KEY_NAV_ENTER;
    case 37:
      return KEY_NAV_LEFT;
    case 38:
      return KEY_NAV_UP;
    case 39:
      return KEY_NAV_RIGHT;
    case 40:
      return KEY_NAV_DOWN;
    case 0xAAAB:  // the internal backward key
      return KEY_NAV_PREVIOUS;
    default:
      return KEY_NAV_NONE;
  }
}

constexpr uint32_t kDndPathFirst = QEL_DND_MOVE_EVENT;
constexpr uint32_t kDndPathLast = 26;
constexpr uint32_t kDragEnteredAgain = 26;

}  // namespace

WindowCompositor::WindowCompositor(WindowThread* owner)
    : owner_(owner),
      background_(std::make_unique<ColorLayer>(kDefaultBackground, false, AlphaBlendState{true, BLEND_ONE,
                                                                                          BLEND_ONE_MINUS_SRC_ALPHA})) {
  // Bounded lists of rectangles, so that no frame allocates for them.
  for (std::vector<Geometry>* list : {&rebuilt_, &redrawn_textures_, &windows_drawn_, &windows_drawn_before_}) {
    list->reserve(kMostRectanglesToPresent);
  }
  to_present_.reserve(kMostRectanglesToPresent);
  CreateRenderTargets();
}

WindowCompositor::~WindowCompositor() { ReleaseDropTarget(); }

// ---------------------------------------------------------------------------------------------------------
// Routing

void WindowCompositor::RouteEvent(const Event& event) {
  // The type is copied first, and each event takes one branch at most; types outside the listed
  // ranges are dropped.
  const uint32_t type = event.type;
  if (type == QEL_MOUSE_PRESSED && HasOpenMenus()) {
    // Cleared before the menus see the press, as ProcessMenuMouseEvent sets it only when the press
    // hits a page.
    menu_hold_open_ = false;
    ProcessMenuMouseEvent(event);
    if (menu_hold_open_) {
      // The press hit a disabled row: the pages stay listed, and forgetting the menu's mouse owner
      // lets the next press be routed through them again.
      ResetMouseOwnership();
    } else {
      // After an ordinary press, pages that are not marked to stay open leave the list too, and
      // menu mode ends with the last of them.
      PruneMenus(true);
      if (menu_pages_.empty() && menu_mode_) LeaveMenuMode();
      // A press outside the menus reaches the areas below only when the root page asked for it;
      // otherwise it is used up by the menus.
      if (pass_through_) ProcessMouseEvent(event);
    }
  } else if ((type >= QEL_MOUSE_PRESSED && type <= QEL_MOUSE_WHEEL_EVENT) || type == QEL_NC_WINDOW_CONFIGURATION ||
             type == QEL_WINDOW_MOUSELEAVE) {
    // The press a menu page took is over: the next press is routed through the open pages again.
    if (type == QEL_MOUSE_RELEASED) menu_mouse_owner_ = nullptr;
    ProcessMouseEvent(event);
  } else if (type == QEL_KEYDOWN || type == QEL_KEYUP || type == QEL_CHARACTER_EVENT) {
    ProcessKeyEvent(event);
  } else if (type == QEL_WINDOW_EXIT_FOCUS) {
    InputArea* pointer_grab = GetPointerGrabArea();
    if (pointer_grab) pointer_grab->window_focus_lost.emit();
    // The slot may have ended either grab.
    InputArea* keyboard_grab = GetKeyboardGrabArea();
    if (keyboard_grab && keyboard_grab != pointer_grab) keyboard_grab->window_focus_lost.emit();
    // An area held pressed (a repeating arrow) hears it too: what the user does next goes to another window.
    InputArea* owner = mouse_owner_.Get();
    if (owner && owner != pointer_grab && owner != GetKeyboardGrabArea()) owner->window_focus_lost.emit();
  } else if (type >= kDndPathFirst && type <= kDndPathLast) {
    ProcessDndEvent(event);
  }
  // The flag holds for one event only; left set, it would let a later press through the menus.
  pass_through_ = false;
}

// The order matters. The hover step settles which area is under the pointer, the button step picks
// or releases the owner from that, and the motion step comes last because it overwrites the
// previous position that its deltas are measured from.
void WindowCompositor::ProcessMouseEvent(const Event& event) {
  const uint32_t type = event.type;
  if (type == QEL_MOUSE_MOVE || type == QEL_WINDOW_MOUSELEAVE) FeedProximityWatchers({event.x, event.y});
  const bool changed = UpdateMouseOverArea(event);
  DispatchMouseButtons(event, changed);
  TrackMouseMotion(event, changed);
  if (type == QEL_MOUSE_WHEEL_EVENT) {
    // The wheel goes to the area under the pointer, even while another area owns the mouse.
    if (InputArea* over = mouse_over_.Get()) {
      const Point local = Local(over, event);
      over->EmitMouseWheel(local.x, local.y, event.wheel_delta, event.mouse_state, event.modifiers);
    }
  }
  if (IsPress(type)) {
    if (InputArea* owner = mouse_owner_.Get()) {
      // The search starts at the owner's parent and stops at the first flagged ancestor, so the
      // nearest one is the candidate.
      for (Area* ancestor = owner->GetParent(); ancestor; ancestor = ancestor->GetParent()) {
        InputArea* candidate = AsInputArea(ancestor);
        if (candidate && candidate->HasMouseTakeover()) {
          takeover_candidate_ = candidate;
          break;
        }
      }
    }
  }
  if (InputArea* candidate = takeover_candidate_.Get()) {
    // A candidate is asked at each mouse event until it claims the mouse or the button is
    // released. On a claim the old owner hears a cancel instead of a release.
    if (candidate->ClaimMouseOwnership(event)) {
      if (InputArea* owner = mouse_owner_.Get()) owner->EmitMouseCancel();
      // The cancel slot may have destroyed the candidate, so it is read again before it becomes
      // the owner.
      if ((candidate = takeover_candidate_.Get())) {
        mouse_owner_ = candidate;
        owner_local_position_ = Local(candidate, event);
      }
      takeover_candidate_ = nullptr;
    }
  }
  if (type == QEL_MOUSE_RELEASED && takeover_candidate_) takeover_candidate_ = nullptr;
}

void WindowCompositor::SetMouseOver(InputArea* area) {
  // Assigning only on a change leaves the weak reference's connection alone while the pointer
  // stays on one area.
  if (mouse_over_.Get() != area) mouse_over_ = area;
}

// Finds the area for the event, sends the leave and enter hooks and answers whether the area under
// the mouse is now another than before. DispatchMouseButtons and TrackMouseMotion both use that
// answer.
bool WindowCompositor::UpdateMouseOverArea(const Event& event) {
  const uint32_t type = event.type;
  const Point point{event.x, event.y};
  InputArea* before = mouse_over_.Get();
  InputArea* found = nullptr;
  // With an owner the whole window is searched, so that leaving and re-entering the owner can be
  // noticed. With a grab and no owner, only the grabbing area's branch can be hit.
  if (mouse_owner_ || pointer_grabs_.empty()) {
    found = FindAreaUnderPointer(point, type);
  } else {
    found = AsInputArea(pointer_grabs_.front()->FindInputAreaAt(point, type));
  }

  // A hook's slot may destroy the area found: it is read again after each one.
  const ObjectWeakRef<InputArea> found_ref(found);
  if (InputArea* owner = mouse_owner_.Get()) {
    // While the button is held only the owner hears of the pointer.
    if (type == QEL_MOUSE_MOVE) {
      // Leave and enter are sent only when the pointer crosses the owner's border, not while it
      // moves over other areas. On leaving, the area found is recorded without an enter hook of
      // its own.
      if (before == owner && found != owner) {
        const Point local = Local(owner, event);
        owner->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
        SetMouseOver(found_ref.Get());
      } else if (before != owner && found == owner) {
        const Point local = Local(owner, event);
        owner->EmitMouseEnter(local.x, local.y, event.mouse_state, event.modifiers);
        SetMouseOver(mouse_owner_.Get());
      }
    } else if (type == QEL_MOUSE_RELEASED) {
      // The release settles what lies under the pointer, which DispatchMouseButtons then compares
      // with the owner to decide on a click.
      SetMouseOver(found);
    }
    return mouse_over_.Get() != before;
  }

  if (type == QEL_WINDOW_MOUSELEAVE) {
    if (InputArea* over = mouse_over_.Get()) {
      // The cursor's position is asked from the display if there is one; the last tracked position
      // stands in otherwise.
      Point cursor = mouse_position_;
      if (owner_ && owner_->HasGraphicsDisplay()) {
        const platform::POINT p = owner_->GetGraphicsDisplay()->GetMouseClientPosition();
        cursor = {p.x, p.y};
      }
      const Point local = Local(over, cursor.x, cursor.y);
      // Cleared before the hook, so a slot already sees that no area is under the mouse.
      mouse_over_ = nullptr;
      over->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
      found = found_ref.Get();
    }
  }
  InputArea* over = mouse_over_.Get();
  if (found && found != over) {
    if (over) {
      const Point local = Local(over, event);
      over->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
    }
    // The leave hook of the old area may have destroyed the new one; then null is recorded and no
    // enter hook follows.
    found = found_ref.Get();
    SetMouseOver(found);
    // The focus moves before the enter hook, so the area's enter slots run with the focus already
    // settled.
    if (found && key_focus_area_.Get() != found && found->AcceptsKeyFocusOnMouseEnter()) {
      SetKeyFocusArea(found, KEY_NAV_NONE);
    }
    if ((found = found_ref.Get())) {
      const Point local = Local(found, event);
      found->EmitMouseEnter(local.x, local.y, event.mouse_state, event.modifiers);
    }
  } else if (!found) {
    if (over && type != QEL_MOUSE_WHEEL_EVENT) {
      const Point local = Local(over, event);
      over->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
    }
    mouse_over_ = nullptr;
  }
  return mouse_over_.Get() != before;
}

// Has three cases: no owner but an area under the pointer (a press makes it the owner), neither of
// them (a press outside), and an owner, where only the release matters.
void WindowCompositor::DispatchMouseButtons(const Event& event, bool mouse_over_changed) {
  const uint32_t type = event.type;
  InputArea* owner = mouse_owner_.Get();
  InputArea* over = mouse_over_.Get();
  if (!owner && over) {
    if (IsPress(type)) {
      // Ownership is set before the focus and press hooks, so their slots can see, change or reset
      // it.
      mouse_owner_ = over;
      if (over->AcceptsKeyFocusOnMouseDown()) {
        if (key_focus_area_.Get() != over) {
          InputArea* grab = GetKeyboardGrabArea();
          // While a keyboard grab is active, a press outside its branch gives the focus to the
          // grabbing area, as SetKeyFocusArea would refuse the pressed one.
          SetKeyFocusArea(grab && !over->IsChildOf(grab) ? grab : over, KEY_NAV_NONE);
        }
      } else if (InputArea* focus = AsInputArea(key_focus_area_.Get())) {
        const Point local = Local(focus, event);
        // The pressed area leaves the focus where it is, so the focused area is told of the press
        // instead.
        focus->EmitMouseNotify(local.x, local.y, event.mouse_state, event.modifiers);
      }
      // A focus slot may have destroyed the area.
      if (!(over = mouse_over_.Get())) return;
      const Point local = Local(over, event);
      // A double click replaces the press hook. It needs the area's consent and a pointer that was
      // already on the area; otherwise the second press counts as an ordinary one.
      if (type == QEL_MOUSE_DOUBLECLICK_EVENT && over->IsDoubleClickEnabled() && !mouse_over_changed) {
        over->EmitMouseDoubleClick(local.x, local.y, event.mouse_state, event.modifiers);
      } else {
        over->EmitMouseDown(local.x, local.y, event.mouse_state, event.modifiers);
      }
    } else if (type == QEL_MOUSE_RELEASED) {
      const Point local = Local(over, event);
      over->EmitMouseUp(local.x, local.y, event.mouse_state, event.modifiers);
    }
  } else if (!owner && !over) {
    if (type != QEL_MOUSE_PRESSED && type != QEL_NC_WINDOW_CONFIGURATION) return;
    if (InputArea* grab = GetPointerGrabArea()) {
      // A press that hits nothing belongs to the pointer grab first; the focused area hears of it
      // only when there is no grab.
      const Point local = Local(grab, event);
      grab->EmitMouseDownOutside(local.x, local.y, event.mouse_state, event.modifiers);
    } else if (type == QEL_MOUSE_PRESSED) {
      if (InputArea* focus = AsInputArea(key_focus_area_.Get())) {
        const Point local = Local(focus, event);
        focus->EmitMouseNotify(local.x, local.y, event.mouse_state, event.modifiers);
      }
    }
  } else if (owner && type == QEL_MOUSE_RELEASED) {
    Point local = Local(owner, event);
    owner->EmitMouseUp(local.x, local.y, event.mouse_state, event.modifiers);
    // A click needs the release to happen over the owner. Pressed on A and released over B, A gets
    // the release but no click, and B gets neither. The owner is read again because the release
    // slot may have destroyed it or reset the ownership.
    if ((owner = mouse_owner_.Get()) && owner == mouse_over_.Get()) {
      local = Local(owner, event);
      owner->EmitMouseClick(local.x, local.y, event.mouse_state, event.modifiers);
    }
    mouse_owner_ = nullptr;
    owner_local_position_ = {};
  }
}

// Turns moves into drags for the owner or plain moves for the area under the pointer, and records
// the position for the next delta.
void WindowCompositor::TrackMouseMotion(const Event& event, bool mouse_over_changed) {
  const uint32_t type = event.type;
  const Point point{event.x, event.y};
  if (InputArea* owner = mouse_owner_.Get()) {
    if (IsPress(type)) {
      owner_local_position_ = Local(owner, event);
    } else if (type == QEL_MOUSE_RELEASED) {
      owner_local_position_ = {};
    } else if (type == QEL_MOUSE_MOVE) {
      const Point local = Local(owner, event);
      // Widened to 64 bits before subtracting, then clamped. From (100, 50) to (104, 47) the delta
      // is (4, -3).
      const Point delta{ClampToInt32(int64_t{point.x} - mouse_position_.x),
                        ClampToInt32(int64_t{point.y} - mouse_position_.y)};
      motion_delta_ = delta;
      if (owner->IsDragSource()) {
        // The sums are signed, so moving back cancels moving forth: steps of 4 and -3 leave 1.
        // Either axis passing the threshold ends the ownership. A drag source gets no drag hook
        // for these moves.
        owner_motion_.x = ClampToInt32(int64_t{owner_motion_.x} + delta.x);
        owner_motion_.y = ClampToInt32(int64_t{owner_motion_.y} + delta.y);
        if (std::abs(int64_t{owner_motion_.y}) > kDragThreshold ||
            std::abs(int64_t{owner_motion_.x}) > kDragThreshold) {
          // The drag has left the area: the last position stays, so the next move is measured from here.
          ResetMouseOwnership();
          return;
        }
      } else {
        owner->EmitMouseDrag(local.x, local.y, delta.x, delta.y, event.mouse_state, event.modifiers);
      }
      owner_local_position_ = local;
    }
  } else if (type == QEL_MOUSE_MOVE) {
    if (InputArea* over = mouse_over_.Get()) {
      const Point local = Local(over, event);
      Point delta{ClampToInt32(int64_t{point.x} - mouse_position_.x),
                  ClampToInt32(int64_t{point.y} - mouse_position_.y)};
      motion_delta_ = delta;
      // The first move on a newly entered area reports no distance, since the way there was made
      // over something else; motion_delta_ keeps the real one.
      if (mouse_over_changed) delta = {};
      over->EmitMouseMove(local.x, local.y, delta.x, delta.y, event.mouse_state, event.modifiers);
    }
  }
  mouse_position_ = point;
}

// Floating windows come before the main layout, front to back, and hidden or destroyed ones are
// passed over. The window is written only when the hit lies in a floating one, so null with an
// area found means the main layout.
InputArea* WindowCompositor::FindAreaUnderPointer(const Point& point, uint32_t event_type, Frame** window) {
  if (window) *window = nullptr;
  for (size_t i = 0; i < windows_.size(); ++i) {
    Frame* frame = windows_[i].Get();
    if (!frame || !frame->IsVisible()) continue;
    if (InputArea* found = AsInputArea(frame->FindInputAreaAt(point, event_type))) {
      if (window) *window = frame;
      return found;
    }
  }
  Area* main_layout = owner_ ? owner_->GetMainLayout() : nullptr;
  return main_layout ? AsInputArea(main_layout->FindInputAreaAt(point, event_type)) : nullptr;
}

void WindowCompositor::SetMouseOwnerArea(InputArea* area) {
  if (mouse_owner_.Get() != area) mouse_owner_ = area;
}

// Forgets hover, ownership and drag distance without any leave or release hook. The last pointer
// position stays, so the next delta is still measured from it.
void WindowCompositor::ResetMouseOwnership() {
  mouse_over_ = nullptr;
  mouse_owner_ = nullptr;
  owner_motion_ = {};
  menu_mouse_owner_ = nullptr;
  menu_hover_ = nullptr;
}

void WindowCompositor::FeedProximityWatchers(const Point& point) {
  // Counts nested calls, as a slot may bring about another feed. While the count is above zero,
  // removed watchers only become null, which keeps the indices of the running loops valid; the
  // outermost call then takes the nulls out.
  ++feeding_watchers_;
  // By index: a watcher's slot may add or remove watchers.
  for (size_t i = 0; i < watchers_.size(); ++i) {
    if (InputAreaProximity* watcher = watchers_[i]) watcher->OnPointerMove(point);
  }
  if (--feeding_watchers_ == 0) std::erase(watchers_, nullptr);
}

void WindowCompositor::AddProximityWatcher(InputAreaProximity* watcher) {
  // A watcher added by a slot lands at the end and is reached by the running loop as well.
  if (watcher) watchers_.push_back(watcher);
}

void WindowCompositor::RemoveProximityWatcher(InputAreaProximity* watcher) {
  if (!watcher) return;
  if (feeding_watchers_ > 0) {
    std::replace(watchers_.begin(), watchers_.end(), watcher, static_cast<InputAreaProximity*>(nullptr));
  } else {
    std::erase(watchers_, watcher);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Menus

void WindowCompositor::PruneMenus(bool closed_too) {
  // Runs from the back, so that taking out an entry does not shift those still to be looked at.
  for (size_t i = menu_pages_.size(); i-- > 0;) {
    const MenuPage* page = menu_pages_[i]->Get();
    // Destroyed pages go in either case; with closed_too also those that no longer stay open.
    if (!page || (closed_too && !page->IsStayOpen())) DropMenuLink(i);
  }
}

// Prefers the spare link that already points to this page, then the first one whose page is gone,
// and allocates only when neither exists. Reopening the same menu thus needs no new link and no
// new connection.
WindowCompositor::MenuPageLink WindowCompositor::TakeMenuLink(MenuPage* page) {
  size_t reusable = spare_menu_links_.size();
  for (size_t i = 0; i < spare_menu_links_.size(); ++i) {
    MenuPage* linked = spare_menu_links_[i]->Get();
    if (linked == page) {
      reusable = i;
      break;
    }
    // The link of a destroyed page serves another one.
    if (!linked && reusable == spare_menu_links_.size()) reusable = i;
  }
  MenuPageLink link;
  if (reusable < spare_menu_links_.size()) {
    link = std::move(spare_menu_links_[reusable]);
    // The last link fills the gap; the order of the spare links has no meaning.
    spare_menu_links_[reusable] = std::move(spare_menu_links_.back());
    spare_menu_links_.pop_back();
  } else {
    link = std::make_unique<ObjectWeakRef<MenuPage>>();
  }
  if (link->Get() != page) link->Connect(page);
  return link;
}

void WindowCompositor::DropMenuLink(size_t index) {
  // Enough for every menu and combo box of a window; links past it are let go.
  constexpr size_t kSpareMenuLinks = 64;
  // Moved out before the erase, so the link survives with its connection and can go to the spare
  // list.
  MenuPageLink link = std::move(menu_pages_[index]);
  menu_pages_.erase(menu_pages_.begin() + static_cast<ptrdiff_t>(index));
  if (spare_menu_links_.size() < kSpareMenuLinks) spare_menu_links_.push_back(std::move(link));
}

// Not a plain question: it drops destroyed pages first, and ends menu mode when none are left,
// which also resets the mouse ownership.
bool WindowCompositor::HasOpenMenus() {
  PruneMenus(false);
  // Pages destroyed while open end the menu as closing them would.
  if (menu_pages_.empty() && menu_mode_) LeaveMenuMode();
  return !menu_pages_.empty();
}

void WindowCompositor::LeaveMenuMode() {
  menu_mode_ = false;
  ResetMouseOwnership();
  // The owner is answered only in menu mode; its link is kept for the next opening.
}

std::vector<MenuPage*> WindowCompositor::GetOpenMenus() const {
  std::vector<MenuPage*> pages;
  for (const MenuPageLink& link : menu_pages_) {
    if (MenuPage* page = link->Get()) pages.push_back(page);
  }
  return pages;
}

// Handles one press while menus are open. A hit moves the hover, the focus and the press hook to
// the area in the page; a miss tells the root page and finds out whether the press may go on to
// the areas below.
void WindowCompositor::ProcessMenuMouseEvent(const Event& event) {
  mouse_position_ = {event.x, event.y};
  // An earlier press still belongs to a menu area until the release clears this, so a second
  // button changes nothing but the position.
  if (menu_mouse_owner_) return;
  InputArea* hit = nullptr;
  ObjectWeakRef<MenuPage> hit_page;
  // Pages are asked from the front of the list, and the first hit ends the search.
  for (size_t i = 0; i < menu_pages_.size() && !hit; ++i) {
    MenuPage* page = menu_pages_[i]->Get();
    if (!page) continue;
    if ((hit = AsInputArea(page->FindInputAreaAt({event.x, event.y}, event.type)))) hit_page = page;
  }
  InputArea* hover = menu_hover_.Get();
  if (hit) {
    // The leave, focus and press hooks can run slots that destroy the pressed area. It is read
    // again after the first two, and the handling stops if it is gone.
    ObjectWeakRef<InputArea> pressed(hit);
    if (hover && hover != hit) {
      const Point local = Local(hover, event);
      hover->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
      if (!(hit = pressed.Get())) return;
    }
    owner_local_position_ = Local(hit, event);
    menu_hover_ = hit;
    menu_mouse_owner_ = hit;
    if (key_focus_area_.Get() != hit && hit->GetKeyFocusOnMouseDown()) {
      SetKeyFocusArea(hit, KEY_NAV_NONE);
      if (!(hit = pressed.Get())) return;
    }
    const Point local = Local(hit, event);
    hit->EmitMouseDown(local.x, local.y, event.mouse_state, event.modifiers);
    // Read after the press hook and through the weak reference, because the press may have
    // destroyed the page.
    menu_hold_open_ = hit_page && hit_page->IsOverDisabledRow();
    return;
  }
  if (hover) {
    const Point local = Local(hover, event);
    hover->EmitMouseLeave(local.x, local.y, event.mouse_state, event.modifiers);
  }
  // The leave slot above may have destroyed pages, and the front entry is about to be used.
  PruneMenus(false);
  if (!menu_pages_.empty()) {
    ObjectWeakRef<MenuPage> root(menu_pages_.front()->Get());
    root->pressed_outside.emit(root.Get());
    // The root's flag is asked only after its slots have run, and a root destroyed by them counts
    // as no.
    pass_through_ = root && root->GetOutsidePressFlag();
  }
  menu_hover_ = nullptr;
}

// Lists a page together with its parents. Into an empty list, page C with parent B and root A goes
// in as C, then B, C, then A, B, C: each insertion is at the front, so the root ends up first.
void WindowCompositor::AddMenu(MenuPage* page, Object* owner_data, bool close_others) {
  if (!page) return;
  PruneMenus(false);
  if (menu_pages_.empty()) menu_mode_ = true;
  for (const MenuPageLink& listed : menu_pages_) {
    if (listed->Get() == page) return;
  }
  // A page that is not a direct child of the listed root belongs to another chain; without
  // close_others it is ignored, with it the listed pages are closed first, from the last to the
  // root.
  if (!menu_pages_.empty() && page->GetParentPage() != menu_pages_.front()->Get()) {
    if (!close_others) return;
    while (!menu_pages_.empty()) {
      const size_t count = menu_pages_.size();
      if (MenuPage* last = menu_pages_.back()->Get()) last->Close();
      // A page whose Close does not unregister it (or a destroyed one) still leaves the list.
      PruneMenus(false);
      if (menu_pages_.size() >= count) DropMenuLink(menu_pages_.size() - 1);
    }
  }
  // Closing the old chain may have left menu mode; the new chain starts it again.
  if (menu_pages_.empty()) menu_mode_ = true;
  if (menu_owner_data_.Get() != owner_data) menu_owner_data_ = owner_data;
  menu_chain_.clear();
  for (MenuPage* link = page; link; link = link->GetParentPage()) {
    // A parent chain that loops back ends here.
    if (std::find(menu_chain_.begin(), menu_chain_.end(), link) != menu_chain_.end()) break;
    menu_chain_.push_back(link);
  }
  for (MenuPage* link : menu_chain_) {
    // A listed page stays listed through presses until it closes.
    link->MarkOpen();
    menu_pages_.insert(menu_pages_.begin(), TakeMenuLink(link));
  }
}

// Takes out one entry of the page, and menu mode ends when the list becomes empty. A page that is
// not listed only causes the clean-up.
void WindowCompositor::RemoveMenu(MenuPage* page) {
  if (!page) return;
  for (size_t i = 0; i < menu_pages_.size(); ++i) {
    if (menu_pages_[i]->Get() == page) {
      DropMenuLink(i);
      break;
    }
  }
  PruneMenus(false);
  if (menu_mode_ && menu_pages_.empty()) LeaveMenuMode();
}

// ---------------------------------------------------------------------------------------------------------
// Keys and focus

void WindowCompositor::ProcessKeyEvent(const Event& event) {
  const uint32_t type = event.type;
  const KeyNavDirection direction = DirectionOfKey(event);
  // A filter that answers true uses up the key: neither the focus nor any area sees it.
  if (key_event_filter.emit(type, event.key_symbol, event.modifiers, event.text, direction)) return;

  Area* candidate = nullptr;
  // With a keyboard grab only the grabbing area's branch is searched for a focus; otherwise the
  // floating windows and then the main layout are.
  if (InputArea* grab = GetKeyboardGrabArea()) {
    candidate = grab->FindKeyFocusInChain(type, event.key_symbol, event.modifiers);
  } else {
    candidate = FindKeyFocusAreaInWindows(event);
  }
  // Finding no candidate clears the focus, since null drops the current one.
  SetKeyFocusArea(candidate, candidate ? direction : KEY_NAV_NONE);

  Area* focus = key_focus_area_.Get();
  if (!focus) return;
  // The focused area comes first. A key it does not want is used for navigation if it has a
  // direction, and otherwise climbs to the nearest ancestor that wants it.
  if (focus->WantsKeyEvent(type, event.key_symbol, event.text)) {
    SendKeyEvent(focus, event);
  } else if (direction != KEY_NAV_NONE && (type == QEL_KEYDOWN || type == QEL_CHARACTER_EVENT)) {
    if (direction == KEY_NAV_ENTER) {
      if (!focus->IsInputArea()) return;
      ObjectWeakRef<Area> activated(focus);
      // Enter moves no focus: it reports the focused area as activated, first on the compositor
      // and then on the area itself if it still exists.
      key_activated.emit(focus);
      if (Area* area = activated.Get()) area->key_activated.emit(area);
      return;
    }
    // Climbs until an ancestor offers a target in this direction. The walk stops there, even if
    // the target then refuses the focus.
    for (Area* ancestor = focus->GetParent(); ancestor; ancestor = ancestor->GetParent()) {
      if (Area* target = ancestor->FindKeyFocusTarget(direction)) {
        SetKeyFocusArea(target, direction);
        break;
      }
    }
  } else {
    for (Area* ancestor = focus->GetParent(); ancestor; ancestor = ancestor->GetParent()) {
      if (ancestor->WantsKeyEvent(type, event.key_symbol, event.text)) {
        SendKeyEvent(ancestor, event);
        break;
      }
    }
  }
}

void WindowCompositor::SendKeyEvent(Area* area, const Event& event) {
  InputArea* input = AsInputArea(area);
  if (!input) return;
  if (event.type == QEL_KEYUP) {
    // The event carries the virtual key alone: it stands for the key code too.
    input->EmitKeyUp(event.key_symbol, event.key_symbol, event.modifiers);
  } else {
    input->EmitKeyDown(event.type, event.key_symbol, event.modifiers, event.text, event.repeat_count);
  }
}

Area* WindowCompositor::FindKeyFocusAreaInWindows(const Event& event) {
  for (size_t i = 0; i < windows_.size(); ++i) {
    Frame* frame = windows_[i].Get();
    if (!frame || !frame->IsVisible()) continue;
    if (Area* found = frame->FindKeyFocusInChain(event.type, event.key_symbol, event.modifiers)) return found;
  }
  Area* main_layout = owner_ ? owner_->GetMainLayout() : nullptr;
  return main_layout ? main_layout->FindKeyFocusInChain(event.type, event.key_symbol, event.modifiers) : nullptr;
}

// The focus is cleared before the first signal, so slots see none. The area hears end_key_focus
// first, then its chain is undone, then the compositor's and the area's own change signals follow;
// each step checks that the area still lives.
void WindowCompositor::DropKeyFocus(KeyNavDirection direction, bool redraw) {
  Area* current = key_focus_area_.Get();
  if (!current) return;
  key_focus_area_ = nullptr;
  ObjectWeakRef<Area> lost(current);
  if (current->IsInputArea()) static_cast<InputArea*>(current)->end_key_focus.emit();
  if (!(current = lost.Get())) return;
  current->ClearKeyFocusChainUp();
  if (current->IsInputArea()) {
    key_focus_changed.emit(current, false, direction);
    if ((current = lost.Get())) current->key_focus_changed.emit(current, false, direction);
  }
  if (redraw && (current = lost.Get()) && current->IsView()) static_cast<View*>(current)->RequestRedraw();
}

// Moves the focus, or clears it for null. While a keyboard grab is active, an area that is not in
// the grab's branch is turned down with the old focus untouched. The answer is whether some area
// has the focus once the slots have run.
bool WindowCompositor::SetKeyFocusArea(Area* area, KeyNavDirection direction) {
  if (area) {
    InputArea* grab = GetKeyboardGrabArea();
    if (grab && !area->IsChildOf(grab)) return false;
  }
  if (area && area == key_focus_area_.Get()) return true;
  ObjectWeakRef<Area> gaining(area);
  // Asked before the old focus is dropped, but a refusal still drops it: the call then answers
  // false and no area has the focus.
  const bool refused = area && area->IsInputArea() && !static_cast<InputArea*>(area)->AcceptsKeyFocus(direction);
  DropKeyFocus(direction, false);
  if (refused || !(area = gaining.Get())) return false;
  key_focus_area_ = area;
  area->SetKeyFocusChain();
  if (area->IsInputArea()) {
    static_cast<InputArea*>(area)->begin_key_focus.emit();
    if ((area = gaining.Get())) key_focus_changed.emit(area, true, direction);
    if ((area = gaining.Get())) area->key_focus_changed.emit(area, true, direction);
  }
  if ((area = gaining.Get())) area->child_focus_changed.emit(area);
  return key_focus_area_.Get() != nullptr;
}

// Puts the area in front of the earlier grabs, which stay listed and take over again when it
// leaves. The previous one is told that its grab ended before the new one is listed.
bool WindowCompositor::GrabKeyboard(InputArea* area) {
  if (!area) return false;
  InputArea* previous = GetKeyboardGrabArea();
  if (previous == area) return true;
  ObjectWeakRef<InputArea> grabbing(area);
  if (previous) previous->end_keyboard_grab.emit(previous);
  if (!(area = grabbing.Get())) return false;
  keyboard_grabs_.insert(keyboard_grabs_.begin(), area);
  WatchGrab(area);
  // The old focus may lie outside the new grab, so it is dropped, with a redraw, before the
  // grabbing area is offered the focus.
  DropKeyFocus(KEY_NAV_NONE, true);
  if ((area = grabbing.Get())) SetKeyFocusArea(area, KEY_NAV_NONE);
  if ((area = grabbing.Get())) area->begin_keyboard_grab.emit(area);
  return true;
}

bool WindowCompositor::UngrabKeyboard(InputArea* area) {
  if (!area) return false;
  auto it = std::find(keyboard_grabs_.begin(), keyboard_grabs_.end(), area);
  if (it == keyboard_grabs_.end()) return false;
  // Worked out before the erase, which makes the iterator invalid. An entry further back was not
  // the active grab, so it gets no end signal.
  const bool was_active = it == keyboard_grabs_.begin();
  keyboard_grabs_.erase(it);
  UnwatchGrab(area);
  if (was_active) area->end_keyboard_grab.emit(area);
  // The last grab is gone: the focus is cleared and not given back to the area that had it before
  // the grab.
  if (keyboard_grabs_.empty()) {
    SetKeyFocusArea(nullptr, KEY_NAV_NONE);
    return true;
  }
  DropKeyFocus(KEY_NAV_NONE, true);
  if (InputArea* next = GetKeyboardGrabArea()) {
    SetKeyFocusArea(next, KEY_NAV_NONE);
    // Read again, since a focus slot may have ended this grab too.
    if ((next = GetKeyboardGrabArea())) next->begin_keyboard_grab.emit(next);
  }
  return true;
}

bool WindowCompositor::GrabPointer(InputArea* area) {
  if (!area) return false;
  if (GetPointerGrabArea() == area) return true;
  pointer_grabs_.insert(pointer_grabs_.begin(), area);
  WatchGrab(area);
  // Clears hover and ownership left from before the grab. The area then becomes both hovered and
  // owner, so moves reach it as drags until a release ends the ownership; after that the grab only
  // limits the hit search.
  ResetMouseOwnership();
  mouse_over_ = area;
  mouse_owner_ = area;
  return true;
}

bool WindowCompositor::UngrabPointer(InputArea* area) {
  if (!area) return false;
  auto it = std::find(pointer_grabs_.begin(), pointer_grabs_.end(), area);
  if (it == pointer_grabs_.end()) return false;
  pointer_grabs_.erase(it);
  UnwatchGrab(area);
  ResetMouseOwnership();
  return true;
}

// One connection per area is enough, however often it is listed and whether for the pointer, the
// keyboard or both.
void WindowCompositor::WatchGrab(InputArea* area) {
  for (const auto& watch : grab_watches_) {
    if (watch.first == area) return;
  }
  grab_watches_.emplace_back(area, area->destroyed.connect(sigc::mem_fun(*this, &WindowCompositor::OnGrabDestroyed)));
}

// The watch goes only when the area is in neither list any more, so call this after erasing the
// entry.
void WindowCompositor::UnwatchGrab(InputArea* area) {
  if (std::find(pointer_grabs_.begin(), pointer_grabs_.end(), area) != pointer_grabs_.end() ||
      std::find(keyboard_grabs_.begin(), keyboard_grabs_.end(), area) != keyboard_grabs_.end()) {
    return;
  }
  std::erase_if(grab_watches_, [area](std::pair<InputArea*, sigc::connection>& watch) {
    if (watch.first != area) return false;
    watch.second.disconnect();
    return true;
  });
}

void WindowCompositor::OnGrabDestroyed(Object* object) {
  auto* area = static_cast<InputArea*>(object);
  // Repeated because the area may be listed several times, and a raw pointer left behind would
  // outlive it.
  while (UngrabPointer(area)) {
  }
  while (UngrabKeyboard(area)) {
  }
}

// ---------------------------------------------------------------------------------------------------------
// Drag and drop

void WindowCompositor::ProcessDndEvent(const Event& event) {
  const Point point{event.x, event.y};
  switch (event.type) {
    case QEL_DND_MOVE_EVENT: {
      InputArea* old = drop_target_;
      Frame* window = nullptr;
      InputArea* area = FindAreaUnderPointer(point, event.type, &window);
      InputArea* candidate = nullptr;
      // The area hit counts if it is a drop target or is the floating window itself; failing that,
      // the window around it may take the drop.
      if (area && (area->IsDropTarget() || static_cast<Area*>(area) == window)) {
        candidate = area;
      } else if (window && window->IsDropTarget()) {
        candidate = window;
      }
      if (!candidate) {
        if (old) {
          const Point local = Local(old, event);
          old->drag_leave.emit(local.x, local.y);
        }
        ReleaseDropTarget();
        return;
      }
      // The candidate's parent holds it, and a reference keeps the old target alive until it is released.
      ObjectWeakRef<InputArea> entering(candidate);
      if (!old) {
        if (candidate->IsDropTarget()) {
          const Point local = Local(candidate, event);
          candidate->drag_enter.emit(local.x, local.y);
        }
      } else if (old != candidate) {
        Point local = Local(old, event);
        old->drag_leave.emit(local.x, local.y);
        if ((candidate = entering.Get())) {
          local = Local(candidate, event);
          candidate->drag_enter.emit(local.x, local.y);
        }
      }
      // Slots may have destroyed the candidate or switched its target flag off, and a bare window
      // may never have had it; nothing is held in these cases.
      if (!(candidate = entering.Get()) || !candidate->IsDropTarget()) {
        ReleaseDropTarget();
        return;
      }
      if (drop_target_ != candidate) {
        // The new target is held before the old one is released, since that release may destroy
        // the old target and run further slots.
        candidate->AddReference();
        ReleaseDropTarget();
        drop_target_ = candidate;
      }
      const Point local = Local(candidate, event);
      candidate->drag_over.emit(local.x, local.y);
      break;
    }
    case QEL_DND_DROP_EVENT:
      if (InputArea* target = drop_target_) {
        // The target may have moved since the last drag move, so a drop outside its present
        // rectangle is ignored.
        if (!Contains(target->GetAbsoluteGeometry(), point.x, point.y)) break;
        const Point local = Local(target, event);
        target->drop.emit(local.x, local.y);
        // Comparing the pointers touches nothing of the target: if the drop slot released it, the
        // target may be gone.
        if (drop_target_ == target) target->drop_notify.emit();
      }
      break;
    case kDragEnteredAgain:
      // The old target is let go without a drag_leave signal.
      ReleaseDropTarget();
      break;
    default:
      break;
  }
}

void WindowCompositor::ReleaseDropTarget() {
  // The member is cleared before the reference is given back, so code run by the destruction finds
  // no target and cannot release it a second time.
  if (InputArea* target = std::exchange(drop_target_, nullptr)) target->RemoveReference();
}

void WindowCompositor::ClearDropTarget() { ReleaseDropTarget(); }

void WindowCompositor::ClearFocusAndDropTarget() {
  // The chain's references would keep the focused branch alive past the window.
  if (Area* focus = key_focus_area_.Get()) focus->ClearKeyFocusChainUp();
  key_focus_area_ = nullptr;
  ReleaseDropTarget();
}

// ---------------------------------------------------------------------------------------------------------
// Floating windows

void WindowCompositor::RegisterFrame(Frame* frame) {
  if (!frame) return;
  for (const ObjectWeakRef<Frame>& listed : windows_) {
    if (listed.Get() == frame) return;
  }
  // A new window goes to the front, so it is the first to be hit. A frame already listed keeps its
  // place and gets no second connection.
  windows_.insert(windows_.begin(), ObjectWeakRef<Frame>(frame));
  frame->destroyed.connect(sigc::mem_fun(*this, &WindowCompositor::OnFrameDestroyed));
  AddWindowRenderTargets(frame);
}

void WindowCompositor::OnFrameDestroyed(Object* object) {
  // Only addresses are compared here, so nothing of the dying frame is used.
  std::erase_if(window_targets_, [object](const auto& entry) { return static_cast<Object*>(entry.first) == object; });
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [object](const ObjectWeakRef<Frame>& listed) { return listed.Get() == object; });
  if (it == windows_.end()) {
    // The weak reference may already read as null when this runs; the first empty entry is then
    // the one to take out.
    it = std::find_if(windows_.begin(), windows_.end(), [](const ObjectWeakRef<Frame>& listed) { return !listed; });
  }
  if (it != windows_.end()) windows_.erase(it);
}

void WindowCompositor::SendWindowToBack(Frame* frame) {
  if (!frame) return;
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [frame](const ObjectWeakRef<Frame>& listed) { return listed.Get() == frame; });
  if (it == windows_.end()) return;
  // The entry is erased and added again at the end: A, B, C becomes B, C, A for A.
  windows_.erase(it);
  windows_.emplace_back(frame);
}

void WindowCompositor::RaiseFrame(Frame* frame) {
  if (!frame) return;
  auto it = std::find_if(windows_.begin(), windows_.end(),
                         [frame](const ObjectWeakRef<Frame>& listed) { return listed.Get() == frame; });
  if (it == windows_.end()) return;
  // Rotating moves the frame to the front and keeps the order of the others: A, B, C becomes C, A,
  // B for C.
  std::rotate(windows_.begin(), it, std::next(it));
}

void WindowCompositor::AddModalWindow(Frame* frame) {
  if (!frame) return;
  for (const ObjectWeakRef<Frame>& listed : modal_windows_) {
    if (listed.Get() == frame) return;
  }
  // The newest modal window comes first, and a second call for the same frame changes nothing.
  modal_windows_.insert(modal_windows_.begin(), ObjectWeakRef<Frame>(frame));
}

std::vector<Frame*> WindowCompositor::GetWindows() const {
  std::vector<Frame*> frames;
  for (const ObjectWeakRef<Frame>& listed : windows_) {
    if (listed) frames.push_back(listed.Get());
  }
  return frames;
}

std::vector<Frame*> WindowCompositor::GetModalWindows() const {
  std::vector<Frame*> frames;
  for (const ObjectWeakRef<Frame>& listed : modal_windows_) frames.push_back(listed.Get());
  return frames;
}

void WindowCompositor::NotifyWindowsOfResize(int32_t, int32_t) {
  // By index: a placement slot may destroy a window, which takes it out of the list.
  for (size_t i = 0; i < windows_.size(); ++i) {
    Frame* frame = windows_[i].Get();
    // Hidden frames are passed over and keep their geometry.
    if (frame && frame->IsVisible()) frame->UpdateGeometryFromWindow();
  }
}

}  // namespace qel
