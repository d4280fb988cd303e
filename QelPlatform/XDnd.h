#pragma once
// Drag and drop onto the toolkit's windows, received through the XDND protocol (version 5, down to 3).
// A window registers a drop target; its thread's message loop then calls the target as a drag enters,
// moves over, leaves or drops on the window, with screen coordinates. Dropped file URIs arrive as local
// paths and text as UTF-8. The action answered to the source is always copy, so no source ever deletes
// what it dragged here.
#include <cstdint>
#include <string>
#include <vector>

#include "QelPlatform/WindowTypes.h"

namespace qel::platform {

// Drop effects.
inline constexpr uint32_t DROPEFFECT_NONE = 0;
inline constexpr uint32_t DROPEFFECT_COPY = 1;
inline constexpr uint32_t DROPEFFECT_MOVE = 2;
inline constexpr uint32_t DROPEFFECT_LINK = 4;

// Data formats a drag may carry.
inline constexpr uint32_t CF_TEXT = 1;    // text, UTF-8 here
inline constexpr uint32_t CF_HDROP = 15;  // a list of files and folders

// What the drag carries. Valid only during the target's call that receives it; the data itself can be read
// only in Drop.
class IDataObject {
 public:
  virtual ~IDataObject() = default;
  // Whether the drag offers the format.
  virtual bool QueryGetData(uint32_t format) const = 0;
  // The dropped text as the source sent it; false when it offers none or sends nothing.
  virtual bool GetText(std::string* text) = 0;
  // The dropped local paths in the order of the drop; names that are not local files are left out. False when
  // the drag offers no file list or sends nothing.
  virtual bool GetFiles(std::vector<std::string>* paths) = 0;
};

// Called on the thread that registered it. point is in screen coordinates; key_state holds MK_* bits;
// effect holds the effects the source allows and receives the one the target chooses.
class IDropTarget {
 public:
  virtual ~IDropTarget() = default;
  virtual void DragEnter(IDataObject& data, uint32_t key_state, POINT point, uint32_t* effect) = 0;
  virtual void DragOver(uint32_t key_state, POINT point, uint32_t* effect) = 0;
  virtual void DragLeave() = 0;
  virtual void Drop(IDataObject& data, uint32_t key_state, POINT point, uint32_t* effect) = 0;
};

// Makes a window of the calling thread accept drops, calling target (which the caller keeps alive until
// RevokeDragDrop). False when the window is not the calling thread's or already has a target.
bool RegisterDragDrop(HWND hwnd, IDropTarget* target);
// Ends the window's drops; a drag in progress over it is forgotten. False when it had no target.
bool RevokeDragDrop(HWND hwnd);

// The local path a file URI names (percent-decoded); false for other schemes, another host, a relative
// path, a malformed escape, or a path holding NUL, CR or LF.
bool FilePathFromUri(const std::string& uri, std::string* path);
// The paths of a text/uri-list in order; comments and blank lines are skipped, refused entries counted.
std::vector<std::string> FilePathsFromUriList(const std::string& list, size_t* refused);

}  // namespace qel::platform
