// Arbitrary bytes as "Painter.xml": parsing never crashes or runs away, refused text adds no record, and
// every record read has a style from the name table (or none) and borders of zero or more. With no search
// folders only names of existing files resolve; a record whose name found nothing has an empty image.
#include <cstddef>
#include <cstdint>
#include <string>

#include "QelCore/Platform.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Resources/PainterImageList.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    qel::InitializeCore();
    qel::InitializeGraphics();
    // Names then resolve to nothing: the target reads no file but the input.
    qel::GetQelGraphicsResources().ClearSearchPaths();
    return true;
  }();
  Check(ready);
  const std::string text(reinterpret_cast<const char*>(data), size);
  qel::PainterImageList list{qel::PainterImageList::Empty{}};
  const bool parsed = qel::ParsePainterXml(text, list);
  if (!parsed) Check(list.GetImages().empty());
  for (const qel::PainterImage& image : list.GetImages()) {
    Check(image.style == qel::eIMAGE_STYLE_NONE || qel::GetPainterImageStyleName(image.style) != nullptr);
    Check(image.border_left >= 0 && image.border_right >= 0 && image.border_top >= 0 && image.border_bottom >= 0);
    // Whatever file a name found is not read here: the image readers have their own targets.
    if (image.file.empty()) Check(qel::LoadPainterTexture(image.file)->GetWidth() == 0);
  }
  return 0;
}
