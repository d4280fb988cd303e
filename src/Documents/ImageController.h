#pragma once
// The document side of the main window. So far: the signals of the cube view cycle, the canvas that
// rebuilds an item's geometry, and the one place where a finished image becomes an item.
#include <cstddef>
#include <list>
#include <memory>
#include <string>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace dravolith {

class ImageCanvas;
class ImageItem;

// One finished image on its way to the window thread.
struct ImageLoadRequest {
  std::string source_name;      // the name the image came with (a network image's own name)
  bool starts_unsaved = false;  // no file holds the content yet
  std::unique_ptr<qel::ImageInterface> image;
};

class ImageController : public sigc::trackable {
 public:
  // The canvas may be null: nothing is then rebuilt.
  explicit ImageController(ImageCanvas* canvas = nullptr);
  ~ImageController();
  ImageController(const ImageController&) = delete;
  ImageController& operator=(const ImageController&) = delete;

  ImageCanvas* GetImageCanvas() const { return canvas_; }

  // Window thread: makes an item of the request's image, appends it to the list and makes it current.
  // False, with nothing changed, when there is no image or no texture can be made of it.
  bool AddLoadedImage(ImageLoadRequest& request);
  std::shared_ptr<ImageItem> GetCurrentImage() const { return current_item_; }
  std::size_t GetItemCount() const { return items_.size(); }

  // Before each step of a cube item's view cycle.
  sigc::signal<void> cube_view_cycling;
  // When the cycle returns from the 3D cube to one face at a time.
  sigc::signal<void> cube_face_view_restored;

 private:
  ImageCanvas* canvas_;
  std::list<std::shared_ptr<ImageItem>> items_;
  std::shared_ptr<ImageItem> current_item_;
};

}  // namespace dravolith
