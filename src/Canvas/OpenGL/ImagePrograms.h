#pragma once
// The five OpenGL programs through which the canvas samples an image of each texture kind (2D, 2D array,
// cube, cube array, volume): one vertex stage for all, a fragment stage per kind that samples at an
// explicit level, mixes the channels by the matrix of PixelConstants, blends over the checkerboard and may
// encode to sRGB. Also the draw of a canvas mesh through one of them.
#include <cstdint>

#include "QelCore/Object.h"

namespace qel {
class CachedMeshBuffer;
class GraphicsEngineOpenGL;
class IOpenGLShaderProgram;
}  // namespace qel

namespace dravolith {

struct PixelConstants;
struct VertexConstants;

// Sources in GLSL 4.50.
extern const char* const kImageVertexSource;
extern const char* const kTexture2DFragmentSource;
extern const char* const kTexture2DArrayFragmentSource;
extern const char* const kCubeFragmentSource;
extern const char* const kCubeArrayFragmentSource;
extern const char* const kVolumeFragmentSource;

// Each builds its program through the calling thread's OpenGL device: null without one. A program that
// does not compile or link is returned all the same; its logs stay in its shaders and itself.
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateTexture2DProgram();
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateTexture2DArrayProgram();
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateCubeProgram();
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateCubeArrayProgram();
qel::ObjectRef<qel::IOpenGLShaderProgram> CreateVolumeProgram();

// A draw through a program the Create functions made runs the variant of that program for its constants:
// the flags (split, mask, checkerboard, sRGB, flip), an identity channel matrix and level 0 written in,
// built on first use and dropped with the program. The variants built so far; 0 for any other program.
int32_t GetImageProgramVariantCount(const qel::IOpenGLShaderProgram* program);

// Uploads the two blocks through the engine's uniform rings (vertex block at binding 0, pixel block at
// binding 1), binds the program's blocks to them and draws index_count indices of the mesh from
// first_index as triangles, with the program current. The caller binds the textures. False, with nothing
// drawn, for a missing program or mesh, a program that did not link, or indices outside the mesh.
bool DrawImageMesh(qel::GraphicsEngineOpenGL& engine, qel::IOpenGLShaderProgram* program,
                   const qel::CachedMeshBuffer* mesh, const VertexConstants& vertex_constants,
                   const PixelConstants& pixel_constants, int32_t first_index, int32_t index_count);

}  // namespace dravolith
