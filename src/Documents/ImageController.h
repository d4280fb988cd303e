#pragma once
// The document side of the main window. Only what the items reach through their controller so far: the
// signals of the cube view cycle and the canvas that rebuilds an item's geometry.
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

namespace dravolith {

class ImageCanvas;

class ImageController : public sigc::trackable {
 public:
  // The canvas may be null: nothing is then rebuilt.
  explicit ImageController(ImageCanvas* canvas = nullptr) : canvas_(canvas) {}
  ImageController(const ImageController&) = delete;
  ImageController& operator=(const ImageController&) = delete;

  ImageCanvas* GetImageCanvas() const { return canvas_; }

  // Before each step of a cube item's view cycle.
  sigc::signal<void> cube_view_cycling;
  // When the cycle returns from the 3D cube to one face at a time.
  sigc::signal<void> cube_face_view_restored;

 private:
  ImageCanvas* canvas_;
};

}  // namespace dravolith
