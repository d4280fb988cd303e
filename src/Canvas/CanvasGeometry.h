#pragma once
// The triangles the canvas draws: a flat quad for 2D textures, arrays and volumes, one of three cube
// meshes (one face, an unfolded cross, a 3D cube) for cube maps, and the canvas quad that puts the final
// picture, held in targets of the renderer's target size, on the canvas. Also the two uniform blocks the
// image programs share and the geometry state the canvas renderer keeps for its current item.
//
// Every mesh is a MeshModel1 of 44-byte vertices (position, normal, texture coordinate) drawn as a
// triangle list with indices 0 .. n-1. A quad's six vertices are its corners top-left, bottom-left,
// bottom-right, top-left, bottom-right, top-right, "top" being the smaller y (canvas pixels, y down).
#include <cstddef>
#include <cstdint>

#include "QelCore/Object.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace qel {
class BaseTexture;
class EngineServices;
}  // namespace qel

namespace dravolith {

class ImageItem;

// One vertex of the canvas meshes, the MeshModel1 layout.
struct CanvasVertex {
  float position[4];   // x, y, z, 1
  float normal[3];     // always 0
  float tex_coord[4];  // s, t, p, 1
};
static_assert(sizeof(CanvasVertex) == 44);

// The corner order of every quad of these meshes.
enum QuadCorner : int32_t { kCornerTopLeft, kCornerBottomLeft, kCornerBottomRight, kCornerTopRight };
inline constexpr int32_t kQuadCornerOrder[6] = {kCornerTopLeft,  kCornerBottomLeft, kCornerBottomRight,
                                                kCornerTopLeft,  kCornerBottomRight, kCornerTopRight};

// Each builder returns a new mesh whose reference passes to the caller.
// Texture coordinates by orientation (1 upright, 2 and 3 the quarter turns, 4 the half turn; any other
// code gives every corner (0, 0)); with flip the v range runs from v_start down by v_scale.
qel::ObjectRef<qel::MeshBuffer> CreateQuadMesh(int32_t width, int32_t height, int32_t x, int32_t y, float u_start,
                                               float v_start, float u_scale, float v_scale, bool flip,
                                               int32_t orientation);
// An upright quad with texture coordinates 0..1.
qel::ObjectRef<qel::MeshBuffer> CreateVolumeQuadMesh(int32_t width, int32_t height, int32_t x, int32_t y);
// Six coincident face quads in the cube-map face order +X, -X, +Y, -Y, +Z, -Z, each carrying the cube
// directions of its corners; vertices 6f .. 6f + 5 are face f.
qel::ObjectRef<qel::MeshBuffer> CreateCubeFaceMesh(int32_t size, int32_t unused, int32_t x, int32_t y);
// The horizontal cross on a 4 x 3 grid of cells size + gap apart: -X, +Z, +X, -Z across the middle row,
// +Y above +Z and -Y below it (vertex order -X, +X, -Z, +Z, -Y, +Y).
qel::ObjectRef<qel::MeshBuffer> CreateCubeCrossMesh(int32_t size, int32_t gap, int32_t x, int32_t y);
// A cube centred on the origin of half size trunc(size) / 2, texture coordinates the face directions with
// z negated, so that a camera looking down -z sees +Z in front.
qel::ObjectRef<qel::MeshBuffer> CreateCubeMesh(float size);

// The fragment block pixel_ubo (std140, binding 1) of the image programs.
struct PixelConstants {
  float chan_r[4];
  float chan_g[4];
  float chan_b[4];
  float chan_a[4];
  float chan_offset[4];
  float rect_position[4];   // window pixels, bottom-left origin; x is read, and z other than 0 clamps to [0, 1]
  float rect_dimension[4];  // only the width is read
  float bkg_texture_scale[2];
  float lod_bias;
  float array_slice;
  int32_t split_view;
  float split_view_distance;
  int32_t output_srgb;
  int32_t show_background;
  int32_t flip_upside_down;
  int32_t use_mask_texture;
};
static_assert(sizeof(PixelConstants) == 152);
static_assert(offsetof(PixelConstants, bkg_texture_scale) == 112);
static_assert(offsetof(PixelConstants, array_slice) == 124);
static_assert(offsetof(PixelConstants, use_mask_texture) == 148);

// The vertex block vertex_ubo (std140, binding 0).
struct VertexConstants {
  float view_projection_matrix[16];
};
static_assert(sizeof(VertexConstants) == 64);

inline constexpr uint32_t kVertexBlockBinding = 0;
inline constexpr uint32_t kPixelBlockBinding = 1;

// The image programs, indexed as the geometry keeps them.
enum ImageProgramKind : int32_t {
  kProgram2D,
  kProgram2DArray,
  kProgramCube,
  kProgramCubeArray,
  kProgramVolume,
  kImageProgramCount
};

// The geometry the canvas renderer holds for its current item: the meshes of each kind, which of them is
// current, their device copies (OpenGL) and the five image programs (OpenGL).
class CanvasGeometry {
 public:
  // What a rebuild reads besides the item.
  struct Sizes {
    int32_t drawable_width = 0;
    int32_t drawable_height = 0;
    int32_t target_width = 4096;
    int32_t target_height = 4096;
    // The part of the picture the view targets hold, when the chains computed only that part: its first
    // column and row in the image pass's target (rows from the bottom) and the view targets' size. A
    // width of 0: the view targets hold the whole picture at the target size.
    int32_t view_x = 0;
    int32_t view_y = 0;
    int32_t view_width = 0;
    int32_t view_height = 0;
    // The part's height in texels: where its top row lies for the interfaces whose rows run from the top.
    int32_t view_rows = 0;
  };

  // Rebuilds the item's mesh and the canvas quad (a procedural item's: the 2D quad over its picture, whose
  // rows run from the bottom). Nothing changes without an item, or a texture for any other; a texture
  // of another class (rectangle, sparse, animated) keeps the program and mesh it had. With an engine (the
  // OpenGL one) the device copies are fetched and their attributes located in the programs; opengl
  // selects the canvas quad's row addressing.
  void Update(ImageItem* item, const Sizes& sizes, bool opengl, qel::EngineServices* engine);
  // The canvas quad alone, for the views' part and size in sizes: its corners stay where the whole
  // picture's are, and only its texture coordinates move, so that a pixel samples the same texel either way.
  void UpdateCanvasQuad(ImageItem* item, const Sizes& sizes, bool opengl, qel::EngineServices* engine);
  // Drops the six meshes and the device copies; the programs stay.
  void ReleaseMeshes();
  // Builds the five programs through the calling thread's OpenGL device; a program that fails to compile
  // or link is kept all the same.
  void BuildPrograms();
  // Builds each program the first time an Update needs it instead (the canvas quad's is the 2D one), so
  // that a canvas with nothing to show compiles none.
  void BuildProgramsWhenNeeded() { build_when_needed_ = true; }
  bool BuildsProgramsWhenNeeded() const { return build_when_needed_; }
  void ReleasePrograms();

  const qel::ObjectRef<qel::MeshBuffer>& GetCanvasQuad() const { return canvas_quad_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetImageQuad() const { return image_quad_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetCrossMesh() const { return cross_mesh_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetCubeMesh() const { return cube_mesh_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetFaceMesh() const { return face_mesh_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetVolumeQuad() const { return volume_quad_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetCurrentMesh() const { return current_mesh_; }
  const qel::ObjectRef<qel::MeshBuffer>& GetCurrentQuad() const { return canvas_quad_; }
  const qel::ObjectRef<qel::CachedMeshBuffer>& GetCurrentMeshDevice() const { return current_mesh_device_; }
  const qel::ObjectRef<qel::CachedMeshBuffer>& GetCanvasQuadDevice() const { return canvas_quad_device_; }
  // The canvas quad's width and height in pixels before the display pass scales it; 0 without one.
  int32_t GetCanvasQuadWidth() const { return canvas_quad_ ? canvas_quad_width_ : 0; }
  int32_t GetCanvasQuadHeight() const { return canvas_quad_ ? canvas_quad_height_ : 0; }
  const qel::ObjectRef<qel::IOpenGLShaderProgram>& GetProgram(ImageProgramKind kind) const { return programs_[kind]; }
  const qel::ObjectRef<qel::IOpenGLShaderProgram>& GetCurrentProgram() const { return current_program_; }
  // The program index of the current program; kImageProgramCount when none.
  ImageProgramKind GetCurrentProgramKind() const { return current_kind_; }

 private:
  qel::ObjectRef<qel::MeshBuffer> canvas_quad_;
  qel::ObjectRef<qel::MeshBuffer> image_quad_;
  qel::ObjectRef<qel::MeshBuffer> cross_mesh_;
  qel::ObjectRef<qel::MeshBuffer> cube_mesh_;
  qel::ObjectRef<qel::MeshBuffer> face_mesh_;
  qel::ObjectRef<qel::MeshBuffer> volume_quad_;
  qel::ObjectRef<qel::MeshBuffer> current_mesh_;
  qel::ObjectRef<qel::CachedMeshBuffer> current_mesh_device_;
  qel::ObjectRef<qel::CachedMeshBuffer> canvas_quad_device_;
  int32_t canvas_quad_width_ = 0;
  int32_t canvas_quad_height_ = 0;
  qel::ObjectRef<qel::IOpenGLShaderProgram> programs_[kImageProgramCount];
  qel::ObjectRef<qel::IOpenGLShaderProgram> current_program_;
  ImageProgramKind current_kind_ = kImageProgramCount;
  bool build_when_needed_ = false;

  void BuildProgram(ImageProgramKind kind);
};

// The device copy of a mesh in the engine's cache, its elements 0, 1 and 2 located as "in_vertex",
// "in_normal" and "in_tex_coord" of the program (-1, left disabled when drawing, where the program has no
// such attribute or there is no program).
qel::ObjectRef<qel::CachedMeshBuffer> GetMeshDeviceCopy(qel::EngineServices* engine, qel::MeshBuffer* mesh,
                                                        const qel::IOpenGLShaderProgram* program);

// The image program that draws a texture resource of this exact class; kImageProgramCount for any other.
ImageProgramKind GetImageProgramKind(const qel::BaseTexture* texture);

}  // namespace dravolith
