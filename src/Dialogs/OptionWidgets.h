#pragma once
// The labelled controls the option pages are built from, at a given point size. Each comes with the
// toolkit's floating reference, which the caller's layout or owner takes over. A negative size (below 1
// for the text line) leaves the toolkit's default size.
#include <cstdint>
#include <string>

namespace qel {
class CheckBox;
class RadioButton;
class StaticTextLine;
}  // namespace qel

namespace dravolith {

// Not ticked.
qel::CheckBox* CreateCheckBox(std::string label, int32_t points);
// Inactive and in no group until the caller adds it to one.
qel::RadioButton* CreateRadioButton(std::string label, int32_t points);
qel::StaticTextLine* CreateStaticTextLine(std::string text, int32_t points);

}  // namespace dravolith
