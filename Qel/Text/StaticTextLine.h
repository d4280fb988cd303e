#pragma once
// A label of one line: the first line of its text behind an optional prefix, never wrapped; its width
// follows the text from construction on.
#include <string>

#include "Qel/Text/StaticText.h"

namespace qel {

class StaticTextLine : public StaticText {
  QEL_OBJECT_TYPE(StaticTextLine, StaticText)

 public:
  explicit StaticTextLine(const std::string& text, const char* file = nullptr, int line = 0)
      : StaticText(text, false, file, line) {}
};

}  // namespace qel
