#pragma once
// The engine's GLSL sources, compiled into the library from the files of the Shaders folder.
#include <string_view>

namespace qel {

// The source of a file of the Shaders folder by its name ("QuadColor.vert"); empty when there is none.
std::string_view FindShaderSource(std::string_view name);

}  // namespace qel
