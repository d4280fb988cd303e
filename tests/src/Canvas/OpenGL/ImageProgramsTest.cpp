// The five image programs drawing their texture kind through the canvas meshes into an RGBA16F target that
// is read back: 2D with flip, explicit level, split view and mask; array layers; volume slices; every face
// of a cube through the face mesh and the cross, with the mask target; cube arrays; the checkerboard behind
// transparent texels; channel mixing and the sRGB curve. Any OpenGL error fails the test.
#include "Canvas/OpenGL/ImagePrograms.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/ChannelMatrices.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/SamplerState.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "src/Canvas/OpenGL/ComputePassFixture.h"

namespace dravolith::test {
namespace {

using qel::ObjectRef;

// One RGBA colour, used both for what a test stores in a texture and for what it expects to read
// back. The values are unclamped floats, so 1.5 or an infinity passes through unchanged.
struct ProgramTexel {
  float r, g, b, a;
};

// What one draw puts where: the textures by unit, the mesh and the indices drawn, the constants.
struct ProgramDraw {
  ImageProgramKind kind = kProgram2D;
  // The index is the texture unit and a null entry is left unbound. Units mean different things to
  // different programs: the 2D program takes its split texture on 1, the checkerboard on 2 and the
  // mask on 3, while the array and cube programs take the checkerboard on 1.
  ObjectRef<qel::IOpenGLBaseTexture> units[4];
  ObjectRef<qel::MeshBuffer> mesh;
  // Counted in indices, six to a quad, so face f of the cube face mesh starts at 6 * f.
  int32_t first_index = 0;
  int32_t index_count = 6;
  int32_t width = 4;  // the region drawn, also the target's size
  int32_t height = 4;
  // Attaches the second, integer target. Without it ProgramPicture::mask has no meaning, since
  // nothing clears or draws the texture it is read from.
  bool mask_target = false;
  // Starts zeroed, which is no usable channel matrix. Assign PlainProgramConstants first and
  // change single fields after it.
  PixelConstants constants{};
};

// The target read back, rows from the top.
struct ProgramPicture {
  int32_t width = 0;
  int32_t height = 0;
  // Four floats a pixel. Stays empty when DrawProgram could not make its targets, so tests assert
  // the size before they call At().
  std::vector<float> rgba;
  std::vector<uint8_t> mask;  // red of the mask target
  // Has no bounds check. In a picture 4 wide, At(1, 2) starts at float (2 * 4 + 1) * 4 = 36.
  ProgramTexel At(int32_t x, int32_t y) const {
    const float* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// The clear colour of every target: a value no texture here holds.
constexpr ProgramTexel kProgramClear{0.0f, 0.0f, 1.0f, 1.0f};

std::string DescribeProgramTexel(const ProgramTexel& t) {
  return "(" + std::to_string(t.r) + ", " + std::to_string(t.g) + ", " + std::to_string(t.b) + ", " +
         std::to_string(t.a) + ")";
}

::testing::AssertionResult ProgramTexelNear(const ProgramTexel& got, const ProgramTexel& want, float tolerance) {
  // The bounds are inclusive, so a tolerance of 0 asks for equality. A NaN fails every comparison,
  // and so does an infinity against itself, because inf - inf is NaN; compare infinities directly
  // instead.
  if (std::fabs(got.r - want.r) <= tolerance && std::fabs(got.g - want.g) <= tolerance &&
      std::fabs(got.b - want.b) <= tolerance && std::fabs(got.a - want.a) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "got " << DescribeProgramTexel(got) << ", want "
                                       << DescribeProgramTexel(want);
}

// Texel values exact in half floats.
ProgramTexel FlatTexel(int32_t x, int32_t y, int32_t level) { return {x / 16.0f, y / 16.0f, level / 4.0f, 1.0f}; }
// Steps of 1/8 where FlatTexel has 1/16, with the layer in blue: layer 2 gives 0.5 and layer 5
// gives 0.875. These are exact in half floats too.
ProgramTexel LayerTexel(int32_t x, int32_t y, int32_t layer) { return {x / 8.0f, y / 8.0f, 0.25f + layer / 8.0f, 1.0f}; }
// Red alone tells the face and the cube: cube 0 runs from 0.125 to 0.75 and cube 1 from 1.125 to
// 1.75, so no two faces share a value and none has the clear colour's red of 0.
ProgramTexel FaceTexel(int32_t cube, int32_t face, int32_t x, int32_t y, float alpha = 1.0f) {
  return {(face + 1) / 8.0f + cube, x / 4.0f, y / 4.0f, alpha};
}
// A checkerboard of four distinct colours.
constexpr ProgramTexel kProgramChecker[2][2] = {{{0.5f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.5f, 0.0f, 1.0f}},
                                                {{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.5f, 0.5f, 1.0f}}};  // [y][x]

// Tests create textures, meshes and targets inside OnWindow, on the thread that has the OpenGL
// context, and compare the returned picture outside it. The programs are built anew for each test,
// so state left in one, such as a sampler's unit or a built variant, does not reach the next test.
class ImageProgramsTest : public ComputePassTest {
 protected:
  void SetUp() override {
    ComputePassTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function. Without this check the
    // code below would go on to use a display that may not have been set up.
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OnWindow([this] {
      // The cast is unchecked: the fixture's display has to run on the OpenGL engine.
      engine_ = static_cast<qel::GraphicsEngineOpenGL*>(display_->GetGraphicsEngine());
      device_ = display_->GetGpuDevice();
      geometry_.BuildPrograms();
    }));
    // Relies on the kinds being numbered from 0 without gaps. A failure here is fatal, so the test
    // body is skipped, and the link log goes into the message.
    for (int kind = 0; kind < kImageProgramCount; ++kind) {
      ASSERT_TRUE(geometry_.GetProgram(static_cast<ImageProgramKind>(kind))) << kind;
      ASSERT_TRUE(geometry_.GetProgram(static_cast<ImageProgramKind>(kind))->IsLinked())
          << kind << ": " << geometry_.GetProgram(static_cast<ImageProgramKind>(kind))->GetLinkLog();
    }
  }
  void TearDown() override {
    // TearDown also runs after a SetUp that failed, when there may be no working harness. The
    // programs are released on the window thread, and before the base class takes the window down.
    if (harness_ && harness_->ok()) OnWindow([this] { geometry_.ReleasePrograms(); });
    ComputePassTest::TearDown();
  }

  // On the window thread: a texture of the kind with every level, layer and face filled by texel(level,
  // layer, x, y); sampled nearest and clamped.
  template <class Fill>
  ObjectRef<qel::IOpenGLBaseTexture> MakeProgramTexture(ImageProgramKind kind, int32_t width, int32_t height,
                                                        int32_t layers, int32_t levels, Fill texel) {
    ObjectRef<qel::IOpenGLBaseTexture> texture;
    // What layers counts depends on the kind: slices for a volume, array layers for a 2D array,
    // faces for cubes. It must be 1 for a 2D texture and 6 for a cube, because the fill below
    // loops over it for every kind.
    switch (kind) {
      case kProgram2D:
        texture = device_->CreateTexture2D(width, height, levels, qel::RGBA16_FLOAT, 0, "", 0);
        break;
      case kProgram2DArray:
        texture = device_->CreateTexture2DArray(width, height, layers, levels, qel::RGBA16_FLOAT, 0, "", 0);
        break;
      case kProgramCube:
        texture = device_->CreateCubeTexture(width, levels, qel::RGBA16_FLOAT, 0);
        break;
      case kProgramCubeArray:
        // The array is created by cubes but filled by faces: 12 layers make 2 cubes, and layer 10
        // is face 4 of cube 1.
        texture = device_->CreateTextureCubeArray(width, layers / 6, levels, qel::RGBA16_FLOAT, 0, "", 0);
        break;
      default:
        texture = device_->CreateVolumeTexture(width, height, layers, levels, qel::RGBA16_FLOAT, 0);
        break;
    }
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one. The caller receives the null reference.
    EXPECT_TRUE(texture);
    if (!texture) return texture;
    for (int32_t level = 0; level < levels; ++level) {
      // Each level halves the size and stops at 1: a texture 8 wide has 4 at level 1 and 2 at
      // level 2.
      const int32_t w = std::max(1, width >> level), h = std::max(1, height >> level);
      // Only a volume loses depth from level to level. Four slices become 2 at level 1, while an
      // array of 3 layers still has 3.
      const int32_t d = kind == kProgramVolume ? std::max(1, layers >> level) : layers;
      std::vector<float> data;
      // The nesting is the order OpenGL reads an upload in: x fastest, then rows, then layers. At
      // four floats a texel the rows need no padding under any unpack alignment.
      for (int32_t z = 0; z < d; ++z) {
        for (int32_t y = 0; y < h; ++y) {
          for (int32_t x = 0; x < w; ++x) {
            const ProgramTexel t = texel(level, z, x, y);
            data.insert(data.end(), {t.r, t.g, t.b, t.a});
          }
        }
      }
      if (kind == kProgram2D) {
        glTextureSubImage2D(texture->GetOpenGLID(), level, 0, 0, w, h, GL_RGBA, GL_FLOAT, data.data());
      } else {
        // For a cube texture this call takes the faces as layers, so one upload fills all six.
        glTextureSubImage3D(texture->GetOpenGLID(), level, 0, 0, 0, w, h, d, GL_RGBA, GL_FLOAT, data.data());
      }
    }
    // With a plain nearest minifying filter OpenGL reads the base level only, and an explicit
    // level would have no effect. The mipmap filter picks one level without blending, so the
    // result stays exact.
    texture->SetFiltering(levels > 1 ? qel::FILTER_NEAREST_MIPMAP_NEAREST : qel::FILTER_NEAREST, qel::FILTER_NEAREST);
    texture->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
    return texture;
  }

  ObjectRef<qel::IOpenGLBaseTexture> MakeProgramChecker() {
    ObjectRef<qel::IOpenGLBaseTexture> checker =
        MakeProgramTexture(kProgram2D, 2, 2, 1, 1, [](int, int, int x, int y) { return kProgramChecker[y][x]; });
    // Replaces the clamping set by MakeProgramTexture. The checkerboard is looked up past 1 when
    // it is scaled, and clamped it would smear its last texels instead of repeating.
    if (checker) checker->SetWrap(qel::WRAP_REPEAT, qel::WRAP_REPEAT, qel::WRAP_REPEAT);
    return checker;
  }

  // Constants of a plain draw: identity channels, level 0, nothing else on.
  static PixelConstants PlainProgramConstants(int32_t width) {
    PixelConstants constants{};
    // Has to come after the zeroing above: this is what makes the output equal the sampled colour.
    FillIdentityChannels(&constants);
    constants.rect_dimension[0] = static_cast<float>(width);
    constants.bkg_texture_scale[0] = constants.bkg_texture_scale[1] = 1.0f;
    return constants;
  }

  // On the window thread: the draw into a fresh target (and mask target) of the region's size, cleared
  // first, read back.
  ProgramPicture DrawProgram(const ProgramDraw& draw) {
    ProgramPicture picture;
    picture.width = draw.width;
    picture.height = draw.height;
    ObjectRef<qel::IOpenGLTexture2D> target =
        device_->CreateTexture2D(draw.width, draw.height, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "", 0);
    // Made for every draw, so that the read-back below needs no second path, but attached only
    // when the draw asks for it.
    ObjectRef<qel::IOpenGLTexture2D> mask =
        device_->CreateTexture2D(draw.width, draw.height, 1, qel::RGBA8_UINT, qel::kTextureRenderTarget, "", 0);
    ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer = device_->CreateFrameBufferObject();
    EXPECT_TRUE(target && mask && frame_buffer);
    // The picture goes back with its size set and no pixels, which the size assertion in each test
    // turns into a failure.
    if (!target || !mask || !frame_buffer) return picture;
    frame_buffer->SetSizeAndFormat(draw.width, draw.height, qel::RGBA16_FLOAT);
    EXPECT_EQ(frame_buffer->SetTextureAttachment(0, target, 0), 1);
    if (draw.mask_target) {
      EXPECT_EQ(frame_buffer->SetTextureAttachment(1, mask, 0), 1);
    }
    frame_buffer->SetViewport(0, 0, draw.width, draw.height);
    frame_buffer->Activate(false);
    engine_->SetWindowViewport(0, 0, draw.width, draw.height);
    // An identity model-view and a projection of the region's size put one mesh unit on one target
    // pixel. Fragment centres then fall on texel centres, which is what lets tests compare with no
    // tolerance. All of this must be set before the combined matrix is read further down.
    engine_->SetModelViewMatrix(qel::Matrix4());
    engine_->SetOrthographicProjection(draw.width, draw.height);
    engine_->SetClippingRectangle(0, 0, draw.width, draw.height);
    const float clear[4] = {kProgramClear.r, kProgramClear.g, kProgramClear.b, kProgramClear.a};
    // Each attachment is cleared by its own call because their types differ: the colour target
    // takes floats and the mask target unsigned integers, for which a float clear is undefined.
    glClearBufferfv(GL_COLOR, 0, clear);
    const GLuint zero[4] = {0, 0, 0, 0};
    if (draw.mask_target) glClearBufferuiv(GL_COLOR, 1, zero);

    qel::IOpenGLShaderProgram* program = geometry_.GetProgram(draw.kind).Get();
    ObjectRef<qel::CachedMeshBuffer> copy = GetMeshDeviceCopy(engine_, draw.mesh.Get(), program);
    // Binding happens before the draw, and empty entries are skipped, so the draw relies on the
    // clean-up below having left those units without a texture.
    for (uint32_t unit = 0; unit < 4; ++unit) {
      if (draw.units[unit]) engine_->SetTexture(GL_TEXTURE0 + unit, draw.units[unit]);
    }
    VertexConstants vertex{};
    const qel::Matrix4 matrix = engine_->GetTransposedModelViewProjection();
    std::memcpy(vertex.view_projection_matrix, matrix.Data(), sizeof(vertex.view_projection_matrix));
    EXPECT_TRUE(DrawImageMesh(*engine_, program, copy.Get(), vertex, draw.constants, draw.first_index,
                              draw.index_count));
    frame_buffer->Deactivate();
    // Leaves nothing bound for the next draw to sample by accident. Each unit is unbound at its
    // texture's own target: binding 0 to GL_TEXTURE_2D would leave a cube or a volume in place.
    for (uint32_t unit = 0; unit < 4; ++unit) {
      glActiveTexture(GL_TEXTURE0 + unit);
      glBindTexture(draw.units[unit] ? draw.units[unit]->GetBindTarget() : GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);

    picture.rgba.resize(static_cast<size_t>(draw.width) * draw.height * 4);
    std::vector<float> rows(picture.rgba.size());
    // Reads the texture itself, so it works with the frame buffer already deactivated. The size
    // argument is in bytes, four to a float.
    glGetTextureImage(target->GetOpenGLID(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(rows.size() * 4),
                      rows.data());
    std::vector<uint8_t> mask_rows(static_cast<size_t>(draw.width) * draw.height * 4);
    // An integer texture can only be read with an integer format; GL_RGBA here would raise an
    // OpenGL error.
    glGetTextureImage(mask->GetOpenGLID(), 0, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, static_cast<GLsizei>(mask_rows.size()),
                      mask_rows.data());
    picture.mask.resize(static_cast<size_t>(draw.width) * draw.height);
    // OpenGL stores rows from the bottom; the region's top row is the target's last.
    const size_t row_floats = static_cast<size_t>(draw.width) * 4;
    for (int32_t y = 0; y < draw.height; ++y) {
      // With a height of 4, picture row 0 comes from stored row 3 and row 3 from stored row 0.
      const size_t from = static_cast<size_t>(draw.height - 1 - y);
      std::memcpy(&picture.rgba[y * row_floats], &rows[from * row_floats], row_floats * sizeof(float));
      // Takes every fourth byte, the red one. For a 4 x 4 target, pixel (1, 0) is byte (3 * 4 + 1)
      // * 4 = 52.
      for (int32_t x = 0; x < draw.width; ++x) picture.mask[y * draw.width + x] = mask_rows[(from * draw.width + x) * 4];
    }
    return picture;
  }

  // Borrowed from the fixture's display and set in SetUp; neither pointer may be used once the
  // base TearDown has run.
  qel::GraphicsEngineOpenGL* engine_ = nullptr;
  qel::GpuDevice* device_ = nullptr;
  CanvasGeometry geometry_;
};

// Runs flips, explicit levels, array layers and volume slices through the same loop. All stored
// values are exact in half floats and the sampling is nearest, so the comparison allows no error.
TEST_F(ImageProgramsTest, FlatTexturesByFlipLevelLayerAndSlice) {
  struct Case {
    const char* what;
    ImageProgramKind kind;
    int32_t layers;
    int32_t levels;
    bool flip;
    float lod;
    // An array takes the layer's index, a volume a depth from 0 to 1: slice 2 of 4 has its centre
    // at 2.5 / 4 = 0.625.
    float slice;
    // Equals the size of the level drawn, 8 >> lod, so that one texel still covers one pixel.
    int32_t region;                                 // square region drawn
    // A plain function pointer, so the expectations in the table cannot capture anything.
    ProgramTexel (*expect)(int32_t x, int32_t y);  // at the region's texel
  };
  const Case cases[] = {
      {"2D", kProgram2D, 1, 1, false, 0, 0, 8, [](int32_t x, int32_t y) { return FlatTexel(x, y, 0); }},
      {"2D flipped", kProgram2D, 1, 1, true, 0, 0, 8, [](int32_t x, int32_t y) { return FlatTexel(x, 7 - y, 0); }},
      {"2D level 1", kProgram2D, 1, 3, false, 1, 0, 4, [](int32_t x, int32_t y) { return FlatTexel(x, y, 1); }},
      {"2D level 2 flipped", kProgram2D, 1, 3, true, 2, 0, 2,
       [](int32_t x, int32_t y) { return FlatTexel(x, 1 - y, 2); }},
      {"array layer 2", kProgram2DArray, 3, 1, false, 0, 2, 8, [](int32_t x, int32_t y) { return LayerTexel(x, y, 2); }},
      {"array layer 0 level 1", kProgram2DArray, 3, 2, false, 1, 0, 4,
       [](int32_t x, int32_t y) { return FlatTexel(x, y, 1); }},
      // A slice is sampled at its centre.
      {"volume slice 2", kProgramVolume, 4, 1, false, 0, 2.5f / 4, 8,
       [](int32_t x, int32_t y) { return LayerTexel(x, y, 2); }},
      {"volume slice 3 flipped", kProgramVolume, 4, 1, true, 0, 3.5f / 4, 8,
       [](int32_t x, int32_t y) { return LayerTexel(x, 7 - y, 3); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      ProgramDraw draw;
      draw.kind = c.kind;
      // Array layers beyond the first hold LayerTexel; levels above 0 FlatTexel of their level.
      draw.units[0] = MakeProgramTexture(c.kind, 8, 8, c.layers, c.levels, [](int level, int layer, int x, int y) {
        return level > 0 || layer == 0 ? FlatTexel(x, y, level) : LayerTexel(x, y, layer);
      });
      if (c.kind == kProgramVolume) {
        // Replaces the texture made just above. Every slice of this one, the first included, holds
        // LayerTexel, so a slice's blue tells which one was sampled.
        draw.units[0] = MakeProgramTexture(c.kind, 8, 8, c.layers, 1,
                                           [](int, int layer, int x, int y) { return LayerTexel(x, y, layer); });
      }
      draw.mesh = c.kind == kProgramVolume ? CreateVolumeQuadMesh(c.region, c.region, 0, 0)
                                           : CreateQuadMesh(c.region, c.region, 0, 0, 0, 0, 1, 1, false, 1);
      draw.width = draw.height = c.region;
      draw.constants = PlainProgramConstants(c.region);
      draw.constants.flip_upside_down = c.flip ? 1 : 0;
      draw.constants.lod_bias = c.lod;
      draw.constants.array_slice = c.slice;
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(c.region * c.region * 4));
    for (int32_t y = 0; y < c.region; ++y) {
      for (int32_t x = 0; x < c.region; ++x) {
        EXPECT_TRUE(ProgramTexelNear(picture.At(x, y), c.expect(x, y), 0.0f)) << "at " << x << ", " << y;
      }
    }
  }
}

// Face f of the cube holds FaceTexel(0, f, x, y); texel rows from the face's top.
TEST_F(ImageProgramsTest, EveryCubeFaceThroughTheFaceMeshAndTheCross) {
  constexpr int32_t kSize = 4;
  // The face mesh: one face at a time, its six indices at 6f.
  for (ImageProgramKind kind : {kProgramCube, kProgramCubeArray}) {
    for (int32_t face = 0; face < 6; ++face) {
      SCOPED_TRACE(std::string(kind == kProgramCube ? "cube" : "cube array") + " face " + std::to_string(face));
      ProgramPicture picture;
      // The array is tested on its second cube: a program that ignored the slice would show the
      // first one, whose red is lower by exactly 1.
      const int32_t cube = kind == kProgramCube ? 0 : 1;
      ASSERT_TRUE(OnWindow([&] {
        ProgramDraw draw;
        draw.kind = kind;
        draw.units[0] = MakeProgramTexture(kind, kSize, kSize, kind == kProgramCube ? 6 : 12, 1,
                                           [](int, int layer, int x, int y) { return FaceTexel(layer / 6, layer % 6, x, y); });
        draw.mesh = CreateCubeFaceMesh(kSize, 0, 0, 0);
        draw.first_index = 6 * face;
        draw.width = draw.height = kSize;
        draw.mask_target = true;
        draw.constants = PlainProgramConstants(kSize);
        // For cube arrays the slice counts cubes, not faces; the face comes from the part of the
        // mesh that is drawn.
        draw.constants.array_slice = static_cast<float>(cube);
        picture = DrawProgram(draw);
      }));
      ASSERT_EQ(picture.mask.size(), static_cast<size_t>(kSize * kSize));
      for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) {
          EXPECT_TRUE(ProgramTexelNear(picture.At(x, y), FaceTexel(cube, face, x, y), 0.0f)) << "at " << x << ", " << y;
          // The mask target starts at 0, so 255 shows that the program wrote to its second output
          // at this pixel.
          EXPECT_EQ(picture.mask[y * kSize + x], 255) << "at " << x << ", " << y;
        }
      }
    }
  }

  // The cross: every face in its cell, the four empty cells untouched, the mask 255 exactly on the faces.
  ProgramPicture cross;
  ASSERT_TRUE(OnWindow([&] {
    ProgramDraw draw;
    draw.kind = kProgramCube;
    draw.units[0] = MakeProgramTexture(kProgramCube, kSize, kSize, 6, 1,
                                       [](int, int layer, int x, int y) { return FaceTexel(0, layer, x, y); });
    draw.mesh = CreateCubeCrossMesh(kSize, 0, 0, 0);
    // All six faces in one draw, 6 * 6 indices.
    draw.index_count = 36;
    draw.width = 4 * kSize;
    draw.height = 3 * kSize;
    draw.mask_target = true;
    draw.constants = PlainProgramConstants(draw.width);
    cross = DrawProgram(draw);
  }));
  // The cross is 4 by 3 cells, hence 12 faces' worth of pixels, of which 6 are drawn.
  ASSERT_EQ(cross.mask.size(), static_cast<size_t>(12 * kSize * kSize));
  // The cell grid by rows: the face shown there, -1 for none.
  const int cells[3][4] = {{-1, 2, -1, -1}, {1, 4, 0, 5}, {-1, 3, -1, -1}};
  for (int32_t y = 0; y < 3 * kSize; ++y) {
    for (int32_t x = 0; x < 4 * kSize; ++x) {
      // Pixel (9, 5) lies in cell row 1, column 2, which shows face 0, and there at texel (1, 1).
      const int face = cells[y / kSize][x / kSize];
      const ProgramTexel want = face < 0 ? kProgramClear : FaceTexel(0, face, x % kSize, y % kSize);
      EXPECT_TRUE(ProgramTexelNear(cross.At(x, y), want, 0.0f)) << "at " << x << ", " << y;
      EXPECT_EQ(cross.mask[y * cross.width + x], face < 0 ? 0 : 255) << "at " << x << ", " << y;
    }
  }
}

// Checks the blend over the checkerboard for every kind and for all six cube faces, since each
// face gets its background coordinates from its own part of the mesh.
TEST_F(ImageProgramsTest, CheckerboardShowsBehindTransparentTexelsOfEveryKind) {
  constexpr int32_t kSize = 4;
  struct Case {
    const char* what;
    ImageProgramKind kind;
    int32_t face;  // cube kinds: the face drawn
  };
  std::vector<Case> cases = {{"2D", kProgram2D, 0}, {"array", kProgram2DArray, 0}, {"volume", kProgramVolume, 0}};
  for (int32_t face = 0; face < 6; ++face) cases.push_back({"cube", kProgramCube, face});
  // The slice stays 0, so this is face 4 of the first cube.
  cases.push_back({"cube array", kProgramCubeArray, 4});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " face " + std::to_string(c.face));
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      const bool cube = c.kind == kProgramCube || c.kind == kProgramCubeArray;
      ProgramDraw draw;
      draw.kind = c.kind;
      // Every texel transparent except the top-left one, which is half so.
      auto texel = [](int, int, int x, int y) {
        // The colour is far from zero even where alpha is 0, so a program that added it without
        // weighting by alpha would be caught.
        return ProgramTexel{0.25f, 0.75f, 1.0f, x == 0 && y == 0 ? 0.5f : 0.0f};
      };
      // Both layers of the array and the volume hold the same texels, so the choice of slice has
      // no part in this test.
      draw.units[0] = MakeProgramTexture(c.kind, kSize, kSize, cube ? (c.kind == kProgramCube ? 6 : 12) : 2, 1, texel);
      // The checkerboard's unit: 2 beside the split texture of the 2D and volume programs, else 1.
      draw.units[c.kind == kProgram2D || c.kind == kProgramVolume ? 2 : 1] = MakeProgramChecker();
      draw.mesh = cube ? CreateCubeFaceMesh(kSize, 0, 0, 0) : CreateQuadMesh(kSize, kSize, 0, 0, 0, 0, 1, 1, false, 1);
      draw.first_index = 6 * c.face;
      draw.width = draw.height = kSize;
      draw.constants = PlainProgramConstants(kSize);
      draw.constants.show_background = 1;
      // Texture size over checkerboard size, 2 on each axis; flipping the image leaves it in place.
      draw.constants.bkg_texture_scale[0] = draw.constants.bkg_texture_scale[1] = 2.0f;
      draw.constants.flip_upside_down = c.kind == kProgram2D ? 1 : 0;
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(kSize * kSize * 4));
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        // The 2 x 2 checkerboard is repeated twice over the 4 x 4 region. Its row follows the
        // region's y even when the image is flipped.
        const ProgramTexel bg = kProgramChecker[y % 2][x % 2];
        // The flipped 2D image brings its half-transparent texel to the bottom-left.
        const bool half = x == 0 && y == (c.kind == kProgram2D ? kSize - 1 : 0);
        const float a = half ? 0.5f : 0.0f;
        // Colour is the image weighted by alpha over the checkerboard, but the alpha written is
        // the image's own. At the half-transparent top-left texel, over (0.5, 0, 0), that is
        // (0.375, 0.375, 0.5, 0.5).
        const ProgramTexel want{a * 0.25f + (1 - a) * bg.r, a * 0.75f + (1 - a) * bg.g, a * 1.0f + (1 - a) * bg.b, a};
        EXPECT_TRUE(ProgramTexelNear(picture.At(x, y), want, 1.0f / 1024)) << "at " << x << ", " << y;
      }
    }
  }
}

TEST_F(ImageProgramsTest, ChannelsSrgbSplitAndMaskOfTheFlatProgram) {
  constexpr int32_t kSize = 4;
  struct Case {
    const char* what;
    // Changes only what the case is about, on top of the plain constants.
    void (*setup)(PixelConstants* constants);
    bool with_split;
    bool with_mask;
    // The colour at the region's texel; kProgramClear where the fragment is discarded.
    ProgramTexel (*expect)(int32_t x, int32_t y);
  };
  const Case cases[] = {
      {"green only", [](PixelConstants* k) { FillChannelMatrix(qel::RGBA16_FLOAT, 2, false, k); }, false, false,
       [](int32_t x, int32_t y) { return ProgramTexel{0, y / 16.0f, 0, 1}; }},
      {"alpha as grey, offset", [](PixelConstants* k) {
         FillChannelMatrix(qel::RGBA16_FLOAT, 8, false, k);
         // Offsets are added after the matrix, one for each output channel: 1 + 0.5 gives 1.5 in
         // red and 1 - 0.5 gives 0.5 in alpha. The float target keeps the 1.5 unclamped.
         k->chan_offset[0] = 0.5f;
         k->chan_offset[3] = -0.5f;
       },
       false, false, [](int32_t, int32_t) { return ProgramTexel{1.5f, 1, 1, 0.5f}; }},
      {"sRGB curve", [](PixelConstants* k) { k->output_srgb = 1; }, false, false,
       [](int32_t x, int32_t y) {
         auto encode = [](float c) {
           return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
         };
         // Alpha does not go through the curve. Of the inputs used here only 0 takes the linear
         // part; 1/16 becomes about 0.277.
         return ProgramTexel{encode(x / 16.0f), encode(y / 16.0f), 0, 1};
       }},
      // Left of the split (x <= 0.5 of the width) the first texture, right of it the second.
      {"split view", [](PixelConstants* k) {
         k->split_view = 1;
         // On a region 4 wide the pixel centres lie at 0.125, 0.375, 0.625 and 0.875, so the split
         // falls between columns 1 and 2 and no pixel sits on the boundary.
         k->split_view_distance = 0.5f;
       },
       true, false, [](int32_t x, int32_t y) { return x < 2 ? FlatTexel(x, y, 0) : LayerTexel(x, y, 5); }},
      {"mask", [](PixelConstants* k) { k->use_mask_texture = 1; }, false, true,
       [](int32_t x, int32_t y) { return (x + y) % 2 == 0 ? FlatTexel(x, y, 0) : kProgramClear; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      ProgramDraw draw;
      draw.kind = kProgram2D;
      draw.units[0] = MakeProgramTexture(kProgram2D, kSize, kSize, 1, 1,
                                         [](int, int, int x, int y) { return FlatTexel(x, y, 0); });
      if (c.with_split) {
        draw.units[1] = MakeProgramTexture(kProgram2D, kSize, kSize, 1, 1,
                                           [](int, int, int x, int y) { return LayerTexel(x, y, 5); });
      }
      if (c.with_mask) {
        // 255 in red, green and blue on the texels whose x + y is even; one of the three 0 elsewhere.
        std::vector<uint8_t> bytes;
        for (int y = 0; y < kSize; ++y) {
          for (int x = 0; x < kSize; ++x) {
            const bool keep = (x + y) % 2 == 0;
            // Column 1 fails by green, column 2 by blue, columns 0 and 3 by red. A program that
            // tested only one channel would let some of these texels through.
            const int zero = x % 3;  // which channel fails
            for (int ch = 0; ch < 3; ++ch) bytes.push_back(keep || ch != zero ? 255 : 0);
            bytes.push_back(0);  // alpha is not tested
          }
        }
        ObjectRef<qel::IOpenGLBaseTexture> mask =
            device_->CreateTexture2D(kSize, kSize, 1, qel::RGBA8_UINT, 0, "", 0);
        glTextureSubImage2D(mask->GetOpenGLID(), 0, 0, 0, kSize, kSize, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE,
                            bytes.data());
        // Integer textures cannot be filtered linearly; with a linear filter the texture would be
        // incomplete and its samples undefined.
        mask->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
        draw.units[3] = mask;
      }
      draw.mesh = CreateQuadMesh(kSize, kSize, 0, 0, 0, 0, 1, 1, false, 1);
      draw.constants = PlainProgramConstants(kSize);
      // Must follow the assignment above, which would otherwise wipe out what the case sets. The
      // region keeps ProgramDraw's default of 4 x 4, the same as kSize.
      c.setup(&draw.constants);
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(kSize * kSize * 4));
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        EXPECT_TRUE(ProgramTexelNear(picture.At(x, y), c.expect(x, y), 1.0f / 1024)) << "at " << x << ", " << y;
      }
    }
  }
}

// A draw runs the variant of its constants, built once per set of flags; with an identity channel matrix
// the channels are not mixed, so a non-finite value stays in its own channel.
TEST_F(ImageProgramsTest, VariantsAreBuiltOncePerFlagSet) {
  constexpr int32_t kSize = 2;
  // The raw pointer stays valid because geometry_ holds the program until TearDown.
  const qel::IOpenGLShaderProgram* program = geometry_.GetProgram(kProgram2D).Get();
  struct Case {
    const char* what;
    bool background;
    bool mixed;
    // A running total, so the order of the cases matters: a repeated flag set must leave the count
    // of the case before it unchanged.
    int32_t variants;  // built after the draw
  };
  const Case cases[] = {
      {"plain", false, false, 1},
      {"plain again", false, false, 1},
      {"checkerboard", true, false, 2},
      {"plain once more", false, false, 2},
      {"channels mixed", false, true, 3},
  };
  // Building the programs in SetUp makes no variant; the first draw does.
  EXPECT_EQ(GetImageProgramVariantCount(program), 0);
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      ProgramDraw draw;
      draw.kind = kProgram2D;
      draw.units[0] = MakeProgramTexture(kProgram2D, kSize, kSize, 1, 1, [inf](int, int, int x, int y) {
        // The infinity would spread if a matrix were applied: its zero entries times infinity give
        // NaN in the other channels. Finite neighbours in this texel therefore show that the
        // mixing was left out.
        return x == 0 && y == 0 ? ProgramTexel{inf, 0.5f, 0.25f, 1.0f} : FlatTexel(x, y, 0);
      });
      // Bound in every case, so the cases differ in their constants alone and not in their
      // textures.
      draw.units[2] = MakeProgramChecker();
      draw.mesh = CreateQuadMesh(kSize, kSize, 0, 0, 0, 0, 1, 1, false, 1);
      draw.width = draw.height = kSize;
      draw.constants = PlainProgramConstants(kSize);
      draw.constants.show_background = c.background ? 1 : 0;
      // Red and green swapped.
      if (c.mixed) std::swap(draw.constants.chan_r, draw.constants.chan_g);
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(kSize * kSize * 4));
    EXPECT_EQ(GetImageProgramVariantCount(program), c.variants);
    const ProgramTexel flat = FlatTexel(1, 1, 0);
    const ProgramTexel want = c.mixed ? ProgramTexel{flat.g, flat.r, flat.b, flat.a} : flat;
    EXPECT_TRUE(ProgramTexelNear(picture.At(1, 1), want, 1.0f / 1024));
    if (!c.mixed) {
      const ProgramTexel first = picture.At(0, 0);
      EXPECT_EQ(first.r, inf);
      // Red is replaced by 0 on both sides because ProgramTexelNear cannot match an infinity; the
      // line above has already compared it.
      EXPECT_TRUE(ProgramTexelNear({0.0f, first.g, first.b, first.a}, {0.0f, 0.5f, 0.25f, 1.0f}, 1.0f / 1024));
    }
  }
}

// A caller that points a sampler of the program at another unit finds the variant drawn in its place
// reading that unit too: the array program's checkerboard moved from unit 1 to unit 2.
TEST_F(ImageProgramsTest, VariantsReadTheUnitsTheProgramWasGiven) {
  constexpr int32_t kSize = 2;
  ProgramPicture picture;
  ASSERT_TRUE(OnWindow([&] {
    qel::IOpenGLShaderProgram* program = geometry_.GetProgram(kProgram2DArray).Get();
    const GLint checker = glGetUniformLocation(program->GetOpenGLID(), "checker_texture");
    // Leaves only the lambda. The picture then stays empty and the size assertion after it ends
    // the test.
    ASSERT_GE(checker, 0);
    // Sets the uniform on the program that was asked for, not on a variant, and before the first
    // draw, when no variant exists yet.
    glProgramUniform1i(program->GetOpenGLID(), checker, 2);
    ProgramDraw draw;
    draw.kind = kProgram2DArray;
    // Fully transparent, so every pixel shows whichever texture the checkerboard sampler reads.
    draw.units[0] = MakeProgramTexture(kProgram2DArray, kSize, kSize, 1, 1,
                                       [](int, int, int, int) { return ProgramTexel{1.0f, 1.0f, 1.0f, 0.0f}; });
    // Unit 1, where the program's binding would look, holds a plain colour the checkerboard never has.
    draw.units[1] = MakeProgramTexture(kProgram2D, kSize, kSize, 1, 1,
                                       [](int, int, int, int) { return ProgramTexel{0.125f, 0.125f, 0.125f, 1.0f}; });
    draw.units[2] = MakeProgramChecker();
    draw.mesh = CreateQuadMesh(kSize, kSize, 0, 0, 0, 0, 1, 1, false, 1);
    draw.width = draw.height = kSize;
    draw.constants = PlainProgramConstants(kSize);
    draw.constants.show_background = 1;
    picture = DrawProgram(draw);
  }));
  ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(kSize * kSize * 4));
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      // The background scale is 1 and the region 2 x 2, so the checkerboard appears exactly once
      // and needs no modulo.
      const ProgramTexel bg = kProgramChecker[y][x];
      EXPECT_TRUE(ProgramTexelNear(picture.At(x, y), {bg.r, bg.g, bg.b, 0.0f}, 1.0f / 1024)) << "at " << x << ", " << y;
    }
  }
}

// The channel matrix of each format layout on real textures of those formats, two texels each.
TEST_F(ImageProgramsTest, ChannelViewsOfSingleLuminanceAndAlphaFormats) {
  struct Case {
    const char* what;
    qel::PixelFormatId format;
    int32_t mask;
    bool grey;
    // Indexed by the texel's x in the 2 x 1 texture.
    ProgramTexel want[2];
  };
  // Stored bytes: RGBA (200, 100, 50, 255) and (40, 80, 120, 0); one channel 200 and 40; luminance-alpha
  // (200, 255) and (40, 0).
  constexpr float V0 = 200 / 255.0f, V1 = 40 / 255.0f;
  const Case cases[] = {
      {"RGBA8 green", qel::RGBA8_UNORM, 2, false, {{0, 100 / 255.0f, 0, 1}, {0, 80 / 255.0f, 0, 0}}},
      {"R8 all", qel::R8_UNORM, 0, false, {{V0, V0, V0, 1}, {V1, V1, V1, 1}}},
      {"R8 red", qel::R8_UNORM, 1, false, {{V0, 0, 0, 1}, {V1, 0, 0, 1}}},
      {"R8 red as grey", qel::R8_UNORM, 1, true, {{V0, V0, V0, 1}, {V1, V1, V1, 1}}},
      {"L8 blue", qel::L8, 4, false, {{0, 0, V0, 1}, {0, 0, V1, 1}}},
      {"L8 blue as grey", qel::L8, 4, true, {{V0, V0, V0, 1}, {V1, V1, V1, 1}}},
      {"A8L8 alpha", qel::A8L8, 8, false, {{1, 1, 1, 1}, {0, 0, 0, 0}}},
      {"A8L8 all", qel::A8L8, 0, false, {{V0, V0, V0, 1}, {V1, V1, V1, 0}}},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // An A8 texture shows its value in all four channels whatever the mask and the grey switch say,
  // so the same expectation serves all ten combinations.
  for (int32_t mask : {0, 1, 2, 4, 8}) {
    for (bool grey : {false, true}) all.push_back({"A8", qel::A8_UNORM, mask, grey, {{V0, V0, V0, V0}, {V1, V1, V1, V1}}});
  }
  for (const Case& c : all) {
    SCOPED_TRACE(std::string(c.what) + ", mask " + std::to_string(c.mask) + (c.grey ? " grey" : ""));
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      ProgramDraw draw;
      ObjectRef<qel::IOpenGLBaseTexture> texture = device_->CreateTexture2D(2, 1, 1, c.format, 0, "", 0);
      // Returns from the lambda before anything is drawn, and the size check below then stops the
      // test.
      ASSERT_TRUE(texture);
      const uint8_t rgba[8] = {200, 100, 50, 255, 40, 80, 120, 0};
      const uint8_t single[2] = {200, 40};
      const uint8_t pairs[4] = {200, 255, 40, 0};
      const bool two = c.format == qel::A8L8;
      // R8, L8 and A8 alike are uploaded as a single red channel, and A8L8 as red and green. Which
      // output channels the values reach is therefore decided after the upload.
      const bool one = c.format != qel::RGBA8_UNORM && !two;
      // The one- and two-channel rows are not a multiple of the default four bytes in every case;
      // the default is put back after the upload for the other textures.
      glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
      glTextureSubImage2D(texture->GetOpenGLID(), 0, 0, 0, 2, 1, one ? GL_RED : two ? GL_RG : GL_RGBA,
                          GL_UNSIGNED_BYTE, one ? single : two ? pairs : rgba);
      glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
      texture->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
      draw.units[0] = texture;
      draw.mesh = CreateQuadMesh(2, 1, 0, 0, 0, 0, 1, 1, false, 1);
      draw.width = 2;
      draw.height = 1;
      draw.constants = PlainProgramConstants(2);
      // Overwrites the identity channels that PlainProgramConstants filled in, so it has to come
      // second.
      FillChannelMatrix(c.format, c.mask, c.grey, &draw.constants);
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), 8u);
    // Values such as 200 / 255 are not exact in half floats. Between 0.5 and 1 neighbouring halves
    // are 1/2048 apart, so the tolerance covers the rounding.
    for (int32_t x = 0; x < 2; ++x) EXPECT_TRUE(ProgramTexelNear(picture.At(x, 0), c.want[x], 1.0f / 1024)) << "texel " << x;
  }
}

TEST_F(ImageProgramsTest, OddSizesAndRefusedDraws) {
  // A 255 x 17 image and a 1 x 1 one fill their regions texel for texel.
  for (auto [w, h] : {std::pair{255, 17}, std::pair{1, 1}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    ProgramPicture picture;
    ASSERT_TRUE(OnWindow([&] {
      ProgramDraw draw;
      draw.units[0] = MakeProgramTexture(kProgram2D, w, h, 1, 1, [](int, int, int x, int y) {
        // Red repeats every 64 columns while blue keeps rising, so a shift by any number of
        // columns shows. All the quotients have power-of-two divisors and are exact in half
        // floats, up to 254 / 256.
        return ProgramTexel{(x % 64) / 64.0f, y / 32.0f, x / 256.0f, 1.0f};
      });
      draw.mesh = CreateQuadMesh(w, h, 0, 0, 0, 0, 1, 1, false, 1);
      draw.width = w;
      draw.height = h;
      draw.constants = PlainProgramConstants(w);
      picture = DrawProgram(draw);
    }));
    ASSERT_EQ(picture.rgba.size(), static_cast<size_t>(w * h * 4));
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const ProgramTexel want{(x % 64) / 64.0f, y / 32.0f, x / 256.0f, 1.0f};
        // Every mismatch is counted, but only the first three are reported by position, so one bad
        // draw does not print thousands of lines. The total is checked after the loop.
        if (!ProgramTexelNear(picture.At(x, y), want, 0.0f) && ++wrong <= 3) ADD_FAILURE() << "at " << x << ", " << y;
      }
    }
    EXPECT_EQ(wrong, 0);
  }

  // No program, no mesh, indices outside the mesh: nothing drawn, no OpenGL error.
  ASSERT_TRUE(OnWindow([&] {
    ObjectRef<qel::MeshBuffer> mesh = CreateQuadMesh(4, 4, 0, 0, 0, 0, 1, 1, false, 1);
    qel::IOpenGLShaderProgram* program = geometry_.GetProgram(kProgram2D).Get();
    ObjectRef<qel::CachedMeshBuffer> copy = GetMeshDeviceCopy(engine_, mesh.Get(), program);
    const VertexConstants vertex{};
    const PixelConstants pixel = PlainProgramConstants(4);
    // Each refusal changes one argument of an otherwise valid call, so a false result can be put
    // down to that argument.
    EXPECT_FALSE(DrawImageMesh(*engine_, nullptr, copy.Get(), vertex, pixel, 0, 6));
    EXPECT_FALSE(DrawImageMesh(*engine_, program, nullptr, vertex, pixel, 0, 6));
    // The quad has six indices, so starting at 6 reaches past its end although the count by itself
    // would fit.
    EXPECT_FALSE(DrawImageMesh(*engine_, program, copy.Get(), vertex, pixel, 6, 6));
    EXPECT_FALSE(DrawImageMesh(*engine_, program, copy.Get(), vertex, pixel, -1, 6));
    EXPECT_FALSE(DrawImageMesh(*engine_, program, copy.Get(), vertex, pixel, 0, 0));
  }));
}

TEST(ImagePrograms, SourcesNeedNoExtensions) {
  for (const char* source : {kImageVertexSource, kTexture2DFragmentSource, kTexture2DArrayFragmentSource,
                             kCubeFragmentSource, kCubeArrayFragmentSource, kVolumeFragmentSource}) {
    // rfind with position 0 can match only at the very start, which makes it a prefix test. GLSL
    // allows nothing but white space and comments ahead of #version.
    EXPECT_EQ(std::string(source).rfind("#version 450\n", 0), 0u);
    EXPECT_EQ(std::string(source).find("#extension"), std::string::npos);
  }
  // Without an OpenGL display on this thread no program is made.
  EXPECT_FALSE(CreateTexture2DProgram());
  // This test uses no fixture, so its thread has no OpenGL context; creation is expected to give
  // back a null reference rather than fail in an OpenGL call.
  EXPECT_FALSE(CreateCubeArrayProgram());
}

}  // namespace
}  // namespace dravolith::test
