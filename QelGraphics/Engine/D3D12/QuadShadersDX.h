#pragma once
// The Direct3D 12 quad shaders: HLSL of the Shaders folder, compiled into the library as text. The
// textured-quad, colour-quad and blur passes compile theirs at run time; the function graph's are compiled
// at build time into files below the compiled-shader root.
#include <string>
#include <string_view>

#include "QelPlatform/D3D12/D3D12.h"

namespace qel {

namespace hlsl {
// The text of a file of the Shaders folder by its name ("QuadColor.hlsl"); empty when there is none.
std::string_view FindShaderSource(std::string_view name);
}  // namespace hlsl

enum class QuadShaderDX { kTexture, kColor, kGaussianBlurHorizontal, kGaussianBlurVertical, kFunctionGraph2D };

struct QuadShaderEntryDX {
  const char* entry;
  const char* target;  // "vs_5_0" or "ps_5_0"
};

// The file a shader is made from ("QuadTexture.hlsl"), for messages.
const char* QuadShaderFileDX(QuadShaderDX shader);
// The text the pass compiles: the file's, the vertical blur's with BLUR_VERTICAL defined in front.
std::string QuadShaderSourceDX(QuadShaderDX shader);
// The entries a pass compiles, vertex shader first; *count receives their number.
const QuadShaderEntryDX* QuadShaderEntriesDX(QuadShaderDX shader, int* count);

// Compiles one entry of an HLSL text through D3DCompile. Null on failure, with *error naming the file
// and the entry, then the compiler's messages.
ID3DBlob* CompileHlslEntry(std::string_view source, const char* file, const QuadShaderEntryDX& entry,
                           std::string* error);

// The function graph's compiled files, below the compiled-shader root.
inline constexpr const char* kQuadShaderDxilFolder = "QelGraphics/QuadShaders/dxil";
inline constexpr const char* kFunctionGraph2DVertexFile = "hlsl_quad_function_graph_2d@VSMain.bin";
inline constexpr const char* kFunctionGraph2DPixelFile = "hlsl_quad_function_graph_2d@PSMain.bin";

// Reads a compiled file of the quad shaders' folder below the compiled-shader root (D3DReadFileToBlob).
// Null when it cannot be read, with *error naming the file.
ID3DBlob* ReadQuadShaderFileDX(const char* file, std::string* error);
// The same for a file of any folder below the compiled-shader root (the canvas passes' own).
ID3DBlob* ReadCompiledShaderFileDX(const char* folder, const char* file, std::string* error);

}  // namespace qel
