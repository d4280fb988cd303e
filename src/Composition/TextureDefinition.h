#pragma once
// One sampler that a pass's definition block declares.
#include <string>

namespace dravolith {

enum class TextureKind : int {
  k2D = 0,
  k3D = 1,
  kCube = 2,
  k2DArray = 3,
  kCubeArray = 4,
  kRect = 5,
};

struct TextureDefinition {
  TextureKind kind = TextureKind::k2D;
  // The quoted file name of the statement, loaded as the sampler's content when no input is bound to it.
  std::string second_name;
  // How many entries the map held when this definition was made; the pass's inputs address textures by it.
  int index = 0;
};

}  // namespace dravolith
