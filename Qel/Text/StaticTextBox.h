#pragma once
// A label of any number of lines, wrapped at word boundaries at the width its layout gives it.
#include <string>

#include "Qel/Text/StaticText.h"

namespace qel {

class StaticTextBox : public StaticText {
  QEL_OBJECT_TYPE(StaticTextBox, StaticText)

 public:
  explicit StaticTextBox(const std::string& text, const char* file = nullptr, int line = 0)
      : StaticText(text, true, file, line) {}
};

}  // namespace qel
