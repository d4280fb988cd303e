#include "Panels/CanvasDisplaySettings.h"
#include "Qel/Layouts/LinearLayout.h"

namespace dravolith {

// The colour-grading section: empty until its controls and thumbnails are built.
qel::VLayout* CanvasDisplaySettings::BuildColorGradingSection() { return new qel::VLayout(); }

void CanvasDisplaySettings::MarkThumbnailsForItem() {}

void CanvasDisplaySettings::SelectGradingSet(ColorGradeThumbnail*) {}

}  // namespace dravolith
