#include "Documents/ImageController.h"

#include "Documents/ImageItem.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {

ImageController::ImageController(ImageCanvas* canvas) : canvas_(canvas) {}

ImageController::~ImageController() = default;

bool ImageController::AddLoadedImage(ImageLoadRequest& request) {
  if (!request.image) return false;
  const int32_t source_format = request.image->GetSourceFormat();
  qel::ObjectRef<qel::BaseTexture> texture =
      qel::CreateTextureFromBitmapData(std::move(request.image), "<undefined>", 0);
  if (!texture) return false;
  auto item = std::make_shared<ImageItem>(std::move(texture), this, nullptr);
  item->SetPixelFormat(source_format);
  item->source_name_ = request.source_name;
  item->unsaved_ = request.starts_unsaved;
  items_.push_back(item);
  current_item_ = std::move(item);
  return true;
}

}  // namespace dravolith
