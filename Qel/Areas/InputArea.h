#pragma once
// An area that takes input; the compositor routes mouse, keyboard and drag-and-drop events to these.
#include "Qel/Areas/Area.h"

namespace qel {

class InputArea : public Area {
  QEL_OBJECT_TYPE(InputArea, Area)

 public:
  InputArea() = default;
};

}  // namespace qel
