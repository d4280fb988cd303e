#pragma once
// What reaches the window thread to become an item: from a file-loading worker or from the network receiver.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Common/DecodeBudget.h"
#include "QelGraphics/Bitmap/ImageInterface.h"

namespace dravolith {

class DravContext;
class ImageItem;

enum class ImageLoadKind : int32_t {
  ImageFile = 0,         // one bitmap in `image`, or the layers of a multi-layer file in `layers`
  ShaderPassSource = 1,  // a parsed shader pass
  CompositionFile = 2,   // a composition file named by `path`, read on the window thread
};

// One unit of work on its way from a worker (or the network receiver) to the window thread.
struct ImageLoadRequest {
  std::string text;             // a shader pass's source
  std::string path;             // the file it was read from; empty for images from elsewhere
  std::string name;             // a shader pass's name
  std::string source_name;      // the name the image came with (a network image's own name)
  bool starts_unsaved = false;  // no file holds the content yet
  std::unique_ptr<qel::ImageInterface> image;
  std::vector<std::unique_ptr<qel::ImageInterface>> layers;
  ImageLoadKind kind = ImageLoadKind::ImageFile;
  int32_t sub_kind = 0;
  // A shader pass's parsed source, held by the request alone until a pass takes it; null for the end of a
  // batch.
  std::shared_ptr<DravContext> context;
  // The procedural item a pass is for; empty: the current one (or a new item, by sub_kind).
  std::shared_ptr<ImageItem> target_item;
  // What the decoded image holds of the loads' shared budget, until the request is done with.
  DecodeBudget::Hold budget;
};

}  // namespace dravolith
