/*
 * Receives drags from the system and keeps what was dropped for the application to read.
 * CDropTarget takes the drag callbacks, stores position and data in the display, and posts
 * messages that PollEvent turns into events. The display owns the target, the list of drop areas
 * and the dropped data in one state object made on first use. Drop relies on DragOver having found
 * the area under the cursor beforehand.
 */
#include "QelGraphics/Display/DropTarget.h"

#include <algorithm>

#include "QelPlatform/FileSystem.h"
#include "QelPlatform/MessageQueue.h"
#include "QelPlatform/Window.h"

namespace qel {

using namespace platform;

namespace {

// Only whole absolute names are opened; anything a name cannot hold on this system is refused.
bool IsDroppableName(const std::string& path) {
  // The explicit length 3 is needed because the set begins with a null character; without it the
  // string would be empty and nothing would be refused.
  return !path.empty() && path[0] == '/' && path.find_first_of(std::string("\0\n\r", 3)) == std::string::npos;
}

}  // namespace

uint32_t ChooseDropEffect(uint32_t /*key_state*/, uint32_t allowed_effects) {
  // Copying is the only effect offered, so a source that allows just moving or linking gets none.
  return (allowed_effects & DROPEFFECT_COPY) ? DROPEFFECT_COPY : DROPEFFECT_NONE;
}

CDropTarget::CDropTarget(GraphicsDisplay* display, HWND window) : window_(window), display_(display) {}

void CDropTarget::DragEnter(IDataObject& /*data*/, uint32_t key_state, POINT point, uint32_t* effect) {
  // Decided once on entry; DragOver and Drop go by this answer for the rest of the drag.
  accepting_ = display_->HasDropTarget();
  if (!accepting_) {
    *effect = DROPEFFECT_NONE;
    return;
  }
  *effect = ChooseDropEffect(key_state, *effect);
  display_->SetDropPosition(point);
  // The point is posted in screen coordinates; PollEvent converts it.
  PostMessage(window_, display_->GetDragEnterMessage(), static_cast<WPARAM>(point.x), point.y);
}

void CDropTarget::DragOver(uint32_t key_state, POINT point, uint32_t* effect) {
  DropArea found;
  // Runs even when the drag is not accepted, because the search also records the area whose kind
  // Drop reads.
  bool in_area = display_->FindDropAreaAt(point, &found);
  *effect = (accepting_ && in_area) ? ChooseDropEffect(key_state, *effect) : DROPEFFECT_NONE;
  PostMessage(window_, display_->GetDragOverMessage(), static_cast<WPARAM>(point.x), point.y);
  display_->SetDropPosition(point);
}

void CDropTarget::DragLeave() { PostMessage(window_, display_->GetDragLeaveMessage(), 0, 0); }

void CDropTarget::Drop(IDataObject& data, uint32_t key_state, POINT point, uint32_t* effect) {
  if (!accepting_) {
    *effect = DROPEFFECT_NONE;
    return;
  }
  // Leftovers of an earlier drop must not mix with this one.
  display_->ClearDropData();
  const int32_t kind = display_->GetDropAreaKindUnderCursor();
  // Text needs an exact match while files need only their bit, so an area whose kind combines
  // files with other bits takes files.
  if (kind == kDropKindText) {
    std::string text;
    // The text is cut at its first null character; without one, find returns npos and the whole
    // text is kept.
    if (data.QueryGetData(CF_TEXT) && data.GetText(&text)) display_->SetDroppedText(text.substr(0, text.find('\0')));
  } else if (kind & kDropKindFiles) {
    std::vector<std::string> paths;
    if (data.QueryGetData(CF_HDROP) && data.GetFiles(&paths)) {
      for (const std::string& path : paths) {
        // An empty name ends the list, whereas a refused name is only skipped.
        if (path.empty()) break;
        if (!IsDroppableName(path)) continue;
        // A name whose attributes cannot be read counts as a folder, as one with every attribute bit set would.
        PathInfo info;
        if (!QueryPath(path, &info) || info.is_directory) {
          display_->AddDroppedDirectory(path);
        } else {
          display_->AddDroppedFile(path);
        }
      }
    }
  }
  *effect = ChooseDropEffect(key_state, *effect);
  // Posted after the data is stored, so the application finds it when the drop event arrives.
  PostMessage(window_, display_->GetDropMessage(), static_cast<WPARAM>(point.x), point.y);
}

DisplayDropState& GraphicsDisplay::DropState() {
  if (!drop_state_) drop_state_ = std::make_unique<DisplayDropState>();
  return *drop_state_;
}

void GraphicsDisplay::RegisterDropTarget() {
  DisplayDropState& state = DropState();
  // Repeated calls do nothing, and without a window there is nothing to register.
  if (state.registered || !hwnd_) return;
  auto target = std::make_unique<CDropTarget>(this, hwnd_);
  // On failure the target is destroyed on return and the state stays unregistered, so a later call
  // can try again.
  if (!RegisterDragDrop(hwnd_, target.get())) return;
  state.target = std::move(target);
  state.registered = true;
}

void GraphicsDisplay::RevokeDropTarget() {
  if (!drop_state_ || !drop_state_->registered) return;
  // The registration was given a plain pointer to the target, so it is withdrawn before the target
  // is destroyed.
  if (hwnd_) RevokeDragDrop(hwnd_);
  drop_state_->registered = false;
  drop_state_->target.reset();
}

bool GraphicsDisplay::HasDropTarget() const { return drop_state_ && drop_state_->registered; }

void GraphicsDisplay::AddDropArea(InputArea* area, const DisplayRect& rect, int32_t kind) {
  if (!area) return;
  std::vector<DropArea>& areas = DropState().areas;
  // An area is listed once. Adding it again changes neither rectangle nor kind; the two setters
  // below do that.
  if (std::any_of(areas.begin(), areas.end(), [area](const DropArea& entry) { return entry.area == area; })) return;
  areas.push_back({rect, area, kind});
}

void GraphicsDisplay::RemoveDropArea(InputArea* area) {
  if (!drop_state_) return;
  std::vector<DropArea>& areas = drop_state_->areas;
  areas.erase(std::remove_if(areas.begin(), areas.end(), [area](const DropArea& entry) { return entry.area == area; }),
              areas.end());
}

void GraphicsDisplay::SetDropAreaRect(InputArea* area, const DisplayRect& rect) {
  if (!drop_state_) return;
  for (DropArea& entry : drop_state_->areas) {
    if (entry.area == area) entry.rect = rect;
  }
}

void GraphicsDisplay::SetDropAreaKind(InputArea* area, int32_t kind) {
  if (!drop_state_) return;
  for (DropArea& entry : drop_state_->areas) {
    if (entry.area == area) entry.kind = kind;
  }
}

bool GraphicsDisplay::FindDropAreaAt(POINT screen_point, DropArea* entry) {
  DisplayDropState& state = DropState();
  // Cleared first, so a miss leaves no area and GetDropAreaKindUnderCursor returns 0.
  state.area_under_cursor.reset();
  ScreenToClient(hwnd_, &screen_point);
  // Where areas overlap, the one added first wins.
  for (const DropArea& candidate : state.areas) {
    if (candidate.rect.Contains(screen_point.x, screen_point.y)) {
      state.area_under_cursor = candidate;
      if (entry) *entry = candidate;
      return true;
    }
  }
  return false;
}

int32_t GraphicsDisplay::GetDropAreaKindUnderCursor() const {
  return drop_state_ && drop_state_->area_under_cursor ? drop_state_->area_under_cursor->kind : 0;
}

void GraphicsDisplay::SetDropPosition(POINT screen_point) {
  ScreenToClient(hwnd_, &screen_point);
  DropState().position = screen_point;
}

void GraphicsDisplay::ClearDropData() {
  if (!drop_state_) return;
  drop_state_->text.clear();
  drop_state_->files.clear();
  drop_state_->directories.clear();
}

void GraphicsDisplay::SetDroppedText(const std::string& text) {
  if (!text.empty()) DropState().text = text;
}

void GraphicsDisplay::AddDroppedFile(const std::string& path) {
  if (!path.empty()) DropState().files.push_back(path);
}

void GraphicsDisplay::AddDroppedDirectory(const std::string& path) {
  if (!path.empty()) DropState().directories.push_back(path);
}

std::vector<std::string> GraphicsDisplay::GetDroppedFiles() const {
  // Returns a copy, so the caller's list survives the clearing at the next drop.
  return drop_state_ ? drop_state_->files : std::vector<std::string>();
}

std::vector<std::string> GraphicsDisplay::GetDroppedDirectories() const {
  return drop_state_ ? drop_state_->directories : std::vector<std::string>();
}

std::string GraphicsDisplay::GetDroppedText() const { return drop_state_ ? drop_state_->text : std::string(); }

}  // namespace qel
