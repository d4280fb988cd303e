/*
 * Sets only the minimum size; the fraction keeps its in-class default.
 */
#include "Qel/Controls/ProgressBar.h"

namespace qel {

ProgressBar::ProgressBar(const char*, int) { SetMinimumSize(32, 18); }

ProgressBar::~ProgressBar() = default;

}  // namespace qel
