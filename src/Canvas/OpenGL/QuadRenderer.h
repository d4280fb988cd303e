#pragma once
// The base of the canvas's OpenGL passes that draw one textured quad through a program of their own: a
// program per kind of input texture (the exact class picks it), built on the kind's first draw from the
// engine's textured-quad vertex source and a fragment source the pass supplies; the quad's four vertices
// stream through a persistently mapped ring of that kind. Passes exist on every graphics interface but
// create and draw nothing off OpenGL.
//
// Each program index has a ring and a vertex array of its own, so a vertex array only ever points into
// its own ring: its attributes are set again when a quad starts one of that ring's buffers (or a new
// variant adds an input), and passes that alternate texture kinds never draw from a buffer another kind
// has moved past.
//
// A pass may build several programs of one index, its variants: a variant leaves out at compile time what
// the draw's flags do not ask for, so that work a branch would skip costs nothing per pixel. Variants of
// an index share its ring and vertex array (the vertex stage fixes the attribute locations).
#include <cstdint>
#include <vector>

#include "QelCore/Color.h"
#include "QelCore/Matrix4.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Engine/OpenGL/ShaderQuad.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {
class GraphicsEngine;
class GraphicsEngineOpenGL;
}  // namespace qel

namespace dravolith {

// Program indices are the engine's texture kinds, which the input texture's exact class picks
// (ShaderQuadTex::FindKind); rectangle textures and classes outside the table have none.
using QuadKinds = qel::ShaderQuadTex;

// Faces of a cube texture, in OpenGL's layer order.
enum CubeFace : int32_t {
  kCubeFacePositiveX = 0,
  kCubeFaceNegativeX = 1,
  kCubeFacePositiveY = 2,
  kCubeFaceNegativeY = 3,
  kCubeFacePositiveZ = 4,
  kCubeFaceNegativeZ = 5,
};

class QuadRenderer {
 public:
  struct Vertex {
    float position[4];
    float texcoord[4];
    float color[4];
  };
  static_assert(sizeof(Vertex) == 48);
  static constexpr int32_t kQuadsPerRingBuffer = 1000;

  // Keeps the engine (not owned); creates nothing on the device.
  explicit QuadRenderer(qel::GraphicsEngine* engine);
  virtual ~QuadRenderer();
  QuadRenderer(const QuadRenderer&) = delete;
  QuadRenderer& operator=(const QuadRenderer&) = delete;

  // Draws the texture over (x, y, w, h) into the current target, the transform's corners computed in
  // place. The slice picks the layer of a 2D array, the cube of a cube array and the depth slice of a
  // volume (slice k is sampled at its centre). False, with nothing drawn, off OpenGL, for a null texture,
  // a kind the pass does not take (a rectangle texture, a class outside the table), a layer or cube past
  // the texture's count, a program that did not link or a ring with no free buffer.
  virtual bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
                      qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float slice);

  // The face that cube and cube-array textures show, as stored: texel (s, t) of the face at the quad's
  // (s, t). +Y at construction.
  void SetCubeFace(int32_t face);
  int32_t GetCubeFace() const { return cube_face_; }

  // Whether a program of the index, of any variant, has been built.
  bool HasProgram(int32_t index) const;
  int32_t GetCurrentIndex() const { return current_index_; }
  // The variant of the last draw and the number of programs built so far.
  uint32_t GetCurrentVariant() const { return current_variant_; }
  int32_t GetProgramCount() const { return static_cast<int32_t>(programs_.size()); }
  // The vertex ring of a program index; null before the index's first draw.
  const qel::IOpenGLPersistentlyMappedPrimitiveBuffer* GetVertexRing(int32_t index) const;

 protected:
  // Binds the input texture and the pass's uniform blocks; called between making the program current
  // and the draw.
  virtual void UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                              const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture);
  // Adds the pixel shader of the index to the program's attach list.
  virtual void BuildFragmentShader(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program);
  // Keeps the input sampler of the linked program in sampler_parameters_[index].
  virtual void BindTextures(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program);
  // Builds the program of the index in the current variant, and the index's vertex array and ring when
  // it has none.
  virtual void PrepareProgram(int32_t index);
  // The variant a draw needs; read before the program is looked up, so it may depend on the pass's
  // record as well as on the arguments. 0 in the base.
  virtual uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                                 int32_t premultiply) const {
    return 0;
  }
  // The variant being built (in BuildFragmentShader) or drawn (in UpdateUniforms).
  uint32_t GetVariant() const { return current_variant_; }
  // Whether the pass has a program for the index; every kind but the rectangle in the base.
  virtual bool TakesProgramIndex(int32_t index) const { return index != QuadKinds::kKindRectangle; }

  // Null off OpenGL.
  qel::GraphicsEngineOpenGL* GetEngineOpenGL() const { return engine_opengl_; }
  // A pixel shader of the source, added to the program's attach list.
  void AddPixelShader(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program, const std::string& source,
                      const std::string& definitions = std::string());
  // The texture on unit 0 and the current index's sampler, when the program has it, set to that unit.
  void BindInputTexture(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture);
  // size bytes through the engine's pixel uniform ring at binding 1; when block_name is given the
  // program's block of that name is tied to binding 1. False when the ring refuses the block.
  bool UploadPixelBlock(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program, const char* block_name,
                        const void* data, int32_t size);

  qel::Matrix4 view_projection_;
  // The smallest and largest texture coordinates of the quad being drawn: u, v, u, v.
  float texcoord_bounds_[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  uint32_t premultiply_ = 0;
  float slice_ = 0.0f;
  qel::GraphicsEngine* engine_;
  qel::GraphicsEngineOpenGL* engine_opengl_ = nullptr;
  // Attribute locations of "vertex", "texcoord0" and "vertex_color" per program index; -1 when absent.
  int32_t attribute_locations_[QuadKinds::kKindCount][3];
  // Whether the vertex array of the index points at every input of attribute_locations_.
  bool attributes_pointed_[QuadKinds::kKindCount] = {};
  qel::GLShaderParameter* sampler_parameters_[QuadKinds::kKindCount] = {};
  qel::ObjectRef<qel::IOpenGLVertexArray> vertex_arrays_[QuadKinds::kKindCount];
  qel::ObjectRef<qel::IOpenGLPersistentlyMappedPrimitiveBuffer> vertex_rings_[QuadKinds::kKindCount];
  int32_t current_index_ = QuadKinds::kKindCount;
  uint32_t current_variant_ = 0;
  int32_t premultiply_by_index_[QuadKinds::kKindCount] = {};

 private:
  struct Program {
    int32_t index;
    uint32_t variant;
    qel::ObjectRef<qel::IOpenGLShaderProgram> program;
    qel::GLShaderParameter* sampler;
    // The block name tied to binding 1, so that the lookup is made once per program.
    const char* bound_block;
  };
  Program* FindProgram(int32_t index, uint32_t variant);

  // The texture coordinates of the four corners for the index.
  void CornerTexCoords(int32_t index, const qel::TexCoordTransform& transform, float (&texcoords)[4][4]) const;
  // Whether the slice names a layer (or cube) the texture has.
  static bool HasSlice(int32_t index, const qel::IOpenGLBaseTexture& texture, float slice);

  int32_t cube_face_ = kCubeFacePositiveY;
  // Every program built, kept when it does not link so that it is not built again; a handful per pass.
  std::vector<Program> programs_;
  Program* current_program_ = nullptr;
  // The pixel shader made last, for the log of a program that does not link.
  qel::ObjectRef<qel::IOpenGLPixelShader> pixel_shader_;
};

// Copies any texture kind into the current target as it samples (an sRGB texture decoded), for the
// flattened image of the canvas: the rgb times alpha when premultiply is set, then times the colour. The
// plain copy (no premultiplication, a white colour) is its own variant, a bare sample.
class TextureToRGBA16FloatRenderer : public QuadRenderer {
 public:
  enum : uint32_t {
    kVariantPremultiply = 0x1,
    kVariantTint = 0x2,
  };

  explicit TextureToRGBA16FloatRenderer(qel::GraphicsEngine* engine) : QuadRenderer(engine) {}

  bool Render(int32_t x, int32_t y, int32_t w, int32_t h, qel::ObjectRef<qel::IOpenGLBaseTexture> texture,
              qel::TexCoordTransform& transform, const qel::Color& color, int32_t premultiply, float slice) override;

 protected:
  void UpdateUniforms(const qel::ObjectRef<qel::IOpenGLShaderProgram>& program,
                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture) override;
  void BuildFragmentShader(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override;
  void BindTextures(int32_t index, const qel::ObjectRef<qel::IOpenGLShaderProgram>& program) override;
  uint32_t ChooseVariant(int32_t index, const qel::IOpenGLBaseTexture& texture, const qel::Color& color,
                         int32_t premultiply) const override;
};

// The copy's fragment source; TEXTURE_KIND, PREMULTIPLY and TINT are defined ahead of it.
extern const char kTextureCopyFragmentSource[];

}  // namespace dravolith
