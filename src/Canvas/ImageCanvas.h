#pragma once
// The central view that shows the current item. Only what the documents call of it so far.

namespace dravolith {

class ImageCanvas {
 public:
  virtual ~ImageCanvas() = default;

  // Rebuilds the meshes of the current item after its view mode or mip level changed.
  virtual void UpdateItemGeometry() = 0;
};

}  // namespace dravolith
