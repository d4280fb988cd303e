#pragma once
// The modifier bits of the editor's key tests, short enough for their tables.
#include <cstdint>

#include "QelGraphics/Display/Event.h"

namespace qel::test {

inline constexpr uint32_t kShift = kKeyModifierShift;
inline constexpr uint32_t kCtrl = kKeyModifierControl;

}  // namespace qel::test
