#pragma once
// The OpenGL quad renderers of the engine. Each owns a GLSL program (ShaderQuadTex one per texture
// kind), a vertex array object and a ring of persistently mapped vertex buffers, and passes its
// constants through the engine's two uniform rings: the view-projection matrix as "vertex_ubo" at
// binding 0, its pixel record as "pixel_ubo" at binding 1; a sampler reads texture unit 0, as its GLSL
// says. A quad is four vertices drawn as a fan, in the engine's model-view space (pixels, y down); a
// model-view that only moves is applied to the vertices (see QuadPlacement). The renderers set no blend
// state: a quad blends as the render states stand.
//
// Once a renderer's programs exist no draw allocates. A draw the rings cannot take (the GPU still holds
// every buffer after the wait) is skipped with one log line; nothing is overwritten.
#include <cstdint>
#include <string>

#include "QelCore/Color.h"
#include "QelCore/Matrix4.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

class GraphicsEngineOpenGL;

// One program with what the draws need of it.
struct QuadProgram {
  static constexpr int kMaxInputs = 3;

  ObjectRef<IOpenGLShaderProgram> program;
  int32_t vertex_block = -1;
  int32_t pixel_block = -1;
  // Attribute locations of the inputs in the order looked up; -1 for an input the program lacks.
  int32_t locations[kMaxInputs] = {-1, -1, -1};
  int32_t input_count = 0;

  bool IsDrawable() const { return program && program->IsLinked(); }
};

// A vertex array and the ring buffer its attribute pointers were last set for.
struct QuadVertexArray {
  ObjectRef<IOpenGLVertexArray> array;
  uint32_t pointed_buffer = 0;
};

class ShaderQuad {
 public:
  // Vertex layouts in the rings.
  struct ColourVertex {
    float x, y, z, w;
    float red, green, blue, alpha;
  };
  static_assert(sizeof(ColourVertex) == 32);

  ShaderQuad(GraphicsEngineOpenGL& engine, std::string name);
  virtual ~ShaderQuad();
  ShaderQuad(const ShaderQuad&) = delete;
  ShaderQuad& operator=(const ShaderQuad&) = delete;

  const std::string& GetName() const { return name_; }

 protected:
  // The pixel records: the colour programs', and every texture kind's.
  struct ColourPixelData {
    uint32_t b_premultiply_alpha;
    uint32_t b_ui_disabled;
  };
  struct TexturePixelData {
    uint32_t b_premultiply_alpha;
    uint32_t b_ui_disabled;
    float array_slice;
  };

  // Program from the two embedded sources (the definitions inserted after "#version"), its uniform
  // blocks tied to bindings 0 and 1 and the inputs looked up by name. A program that does not link is
  // kept, logged once, and never drawn with.
  QuadProgram BuildQuadProgram(const char* vertex_source, const char* pixel_source, const std::string& definitions,
                               std::initializer_list<const char*> inputs);
  QuadVertexArray CreateVertexArray();
  // 1000 primitives of the type per buffer.
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> CreateRing(int32_t vertex_size,
                                                                 int32_t primitive_type = kPrimitiveQuadList);

  // Binds the vertex array and reserves one quad in the ring: the write pointer, its first vertex in
  // first. Null (logged, the array unbound) when the ring has no room.
  void* ReserveQuad(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer* ring, int32_t* first);
  // The same for count primitives, at most what one buffer holds.
  void* ReservePrimitives(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer* ring,
                          int32_t count, int32_t* first);
  // Points the program's inputs (four floats each, at 16-byte steps) at the ring's current buffer,
  // unless the vertex array already points there.
  void PointInputs(QuadVertexArray& vertex_array, IOpenGLPersistentlyMappedPrimitiveBuffer& ring,
                   const QuadProgram& program, int32_t vertex_size);
  // The view-projection matrix and the pixel record through the engine's rings, then count vertices
  // from first as mode; nothing is drawn when a ring refuses its block.
  void DrawVertices(uint32_t mode, int32_t first, int32_t count, const void* pixel_data, int32_t pixel_size);

  // Where the corners of a quad go. A model-view that only moves (every view's and layout's own) is
  // added to the corners and the matrix block holds the projection alone: the block then stays the same
  // from one view to the next and the ring binds it once, where a new block per view made the driver
  // take in new constants before every quad. Any other model-view stays in the matrix.
  struct QuadPlacement {
    float dx = 0.0f, dy = 0.0f, dz = 0.0f;
    Matrix4 view_projection;  // transposed, as the block holds it
  };
  QuadPlacement PlaceQuad() const;
  // The fan of one quad whose corners were written with the placement.
  void DrawQuad(const QuadPlacement& placement, const void* pixel_data, int32_t pixel_size, int32_t first);
  // The vertex block (the view-projection matrix first) and the pixel record through the engine's
  // rings; false when a ring refuses its block.
  bool BindBlocks(const void* vertex_data, int32_t vertex_size, const void* pixel_data, int32_t pixel_size);
  // b_ui_disabled: the engine is in a disabled scope and not told to ignore it.
  uint32_t IsUIDisabled() const;

  // The corners top-left, bottom-left, bottom-right, top-right, moved by the placement.
  static void QuadCorners(const QuadPlacement& placement, int32_t x, int32_t y, int32_t width, int32_t height,
                          float (&corners)[4][4]);
  static void WriteColourQuad(void* destination, const QuadPlacement& placement, int32_t x, int32_t y,
                              int32_t width, int32_t height, const Color& c0, const Color& c1, const Color& c2,
                              const Color& c3);
  // With the texture coordinates given per corner.
  static void WriteTexturedQuad(void* destination, const QuadPlacement& placement, int32_t x, int32_t y,
                                int32_t width, int32_t height, const float (&texcoords)[4][4], const Color& colour);
  // The (s, t) of the four corners from a computed transform.
  static void CornerTexCoords(const TexCoordTransform& transform, float (&texcoords)[4][4]);

  GraphicsEngineOpenGL& engine_;

 private:
  std::string name_;
};

class ShaderQuadColor : public ShaderQuad {
 public:
  explicit ShaderQuadColor(GraphicsEngineOpenGL& engine);
  ~ShaderQuadColor() override;
  // Corner colours top-left, bottom-left, bottom-right, top-right.
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0, const Color& c1,
                      const Color& c2, const Color& c3, int32_t premultiply);

 protected:
  ShaderQuadColor(GraphicsEngineOpenGL& engine, std::string name, const char* pixel_source);
  void BuildProgram(const char* pixel_source);
  // Draws with the pixel record given.
  void RenderWith(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0, const Color& c1,
                  const Color& c2, const Color& c3, uint32_t premultiply, uint32_t disabled);

  QuadProgram program_;
  QuadVertexArray vertex_array_;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
};

// The corner colours encoded to sRGB; the pixel record's flags have no effect.
class ShaderQuadColorSRGB : public ShaderQuadColor {
 public:
  explicit ShaderQuadColorSRGB(GraphicsEngineOpenGL& engine);
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, const Color& c0, const Color& c1, const Color& c2,
              const Color& c3);
};

// Textured vertices with a single program, for the heat map and the alpha mask.
class ShaderQuadTextured : public ShaderQuad {
 public:
  ~ShaderQuadTextured() override;

 protected:
  ShaderQuadTextured(GraphicsEngineOpenGL& engine, std::string name, const char* pixel_source,
                     std::initializer_list<const char*> inputs);
  // The texture on unit 0 and the quad drawn with both flags 0.
  void RenderTextured(int32_t x, int32_t y, int32_t width, int32_t height, IOpenGLBaseTexture* texture,
                      const TexCoordTransform& transform, const Color& colour);

  QuadProgram program_;
  QuadVertexArray vertex_array_;
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
};

// A ramp from black through blue, cyan, green, yellow, red and magenta to white across the quad; the
// texture only lends its size to the coordinates.
class ShaderQuadColorHeatmap : public ShaderQuadTextured {
 public:
  explicit ShaderQuadColorHeatmap(GraphicsEngineOpenGL& engine);
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, ObjectRef<IOpenGLBaseTexture> texture);
};

// The colour with the texel's alpha times its own.
class ShaderQuadColorModTexAlpha : public ShaderQuadTextured {
 public:
  explicit ShaderQuadColorModTexAlpha(GraphicsEngineOpenGL& engine);
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, ObjectRef<IOpenGLBaseTexture> texture,
              TexCoordTransform transform, const Color& colour);
};

// A textured quad tinted by a colour, with a program per texture kind made on the kind's first draw:
// 2D, volume, cube, 2D array and cube array (the exact classes; a subclass of one, a 1D or a rectangle
// texture draws nothing). All kinds share one vertex ring; each kind's vertex array is pointed again
// whenever the ring's buffer changed since it last drew. The slice picks the depth slice of a volume,
// the layer of a 2D array and the cube of a cube array; cubes show their +Y face.
class ShaderQuadTex : public ShaderQuad {
 public:
  enum Kind : int32_t {
    kKind2D = 0,
    kKindVolume = 1,
    kKindCube = 2,
    kKindArray = 3,
    kKindRectangle = 4,  // no program
    kKindCubeArray = 5,
    kKindCount = 6,
  };

  explicit ShaderQuadTex(GraphicsEngineOpenGL& engine);
  ~ShaderQuadTex() override;
  void Render(int32_t x, int32_t y, int32_t width, int32_t height, ObjectRef<IOpenGLBaseTexture> texture,
              TexCoordTransform transform, const Color& colour, int32_t premultiply);

  void SetArraySlice(float slice) { array_slice_ = slice; }
  float GetArraySlice() const { return array_slice_; }
  // kKindCount for a texture no program draws.
  static Kind FindKind(const IOpenGLBaseTexture& texture);
  bool HasProgram(Kind kind) const { return kind < kKindCount && programs_[kind].program; }
  // The program of a kind FindKind answers, built on the kind's first use: the textured triangles draw
  // with the same programs.
  const QuadProgram& GetProgram(Kind kind);

 private:
  void BuildProgram(Kind kind);

  QuadProgram programs_[kKindCount];
  QuadVertexArray vertex_arrays_[kKindCount];
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring_;
  float array_slice_ = 0.0f;
};

}  // namespace qel
