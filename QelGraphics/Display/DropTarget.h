#pragma once
// Drops onto a display's window: the drop target that chooses the effect, reads the dropped data into the
// display and tells the window thread through the display's drag messages, and the display's drop areas.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelPlatform/XDnd.h"

namespace qel {

class InputArea;

// Accepted kinds of a drop area.
inline constexpr int32_t kDropKindFiles = 1;  // bit 0: files and folders
inline constexpr int32_t kDropKindText = 4;

// A part of the window that accepts drops, in client coordinates.
struct DropArea {
  DisplayRect rect;
  InputArea* area = nullptr;
  int32_t kind = 0;
};

// The answer to a drag: copy whenever the source allows it, whatever keys are held, else none. A move would
// let the source delete the user's originals once they are dropped here.
uint32_t ChooseDropEffect(uint32_t key_state, uint32_t allowed_effects);

class CDropTarget : public platform::IDropTarget {
 public:
  CDropTarget(GraphicsDisplay* display, platform::HWND window);

  void DragEnter(platform::IDataObject& data, uint32_t key_state, platform::POINT point, uint32_t* effect) override;
  void DragOver(uint32_t key_state, platform::POINT point, uint32_t* effect) override;
  void DragLeave() override;
  void Drop(platform::IDataObject& data, uint32_t key_state, platform::POINT point, uint32_t* effect) override;

 private:
  platform::HWND window_;
  bool accepting_ = false;
  GraphicsDisplay* display_;
};

// What a display keeps of drag and drop.
struct DisplayDropState {
  std::unique_ptr<CDropTarget> target;
  bool registered = false;
  std::vector<DropArea> areas;  // in registration order
  std::optional<DropArea> area_under_cursor;
  platform::POINT position;  // client coordinates
  std::string text;
  std::vector<std::string> files;
  std::vector<std::string> directories;
};

}  // namespace qel
