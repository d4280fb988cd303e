#include "QelGraphics/ImageIO/PathName.h"

namespace qel {

std::string PathName::GetExtension() const {
  const size_t dot = path_.rfind('.');
  return dot == std::string::npos ? std::string() : path_.substr(dot + 1);
}

}  // namespace qel
