// The canvas's Direct3D 12 passes on a device without a window, drawn into a frame-buffer object and read
// back: the same tables the Vulkan passes meet (image pass, levels, SDR tone map, grid), then what only
// this interface has to show — the image pass and flattening reading the chosen layer, face and slice of
// every texture kind (2D arrays and cube arrays included), and the image pass drawing with no mask held.
// The fixture checks that the validation layer reported nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Canvas/D3D12/CanvasPassesDX.h"
#include "Canvas/TextureDrawPath.h"
#include "../CanvasPassTables.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/D3D12/D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/D3D12TextureBackend.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"
#include "QelGraphics/Engine/D3D12/GraphicsEngineD3D.h"

namespace dravolith {
namespace {

using test::CanvasTexel;

class CanvasPassesDX : public qel::test::D3D12DeviceTest, public test::CanvasPassRig {
 protected:
  // The device, an engine on it, and a cleared width x height RGBA16F target with the engine's pixel
  // projection, blending off.
  bool Start(int32_t width, int32_t height) {
    device_d3d_ = Headless();
    engine_ = std::make_unique<qel::GraphicsEngineD3D>(nullptr, device_d3d_);
    colour_ = device_d3d_->CreateTexture2D(width, height, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "test", 0);
    frame_buffer_ = device_d3d_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(width, height, qel::RGBA16_FLOAT);
    if (!colour_ || frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return false;
    device_d3d_->SetCurrentFrameBufferObject(frame_buffer_);
    engine_->SetViewport(0, 0, width, height);
    engine_->SetScissor(0, 0, width, height);
    engine_->SetOrthographicProjection(width, height);
    static_cast<qel::GpuRSDirectX*>(device_d3d_->GetRenderStates())->SetBlendEnable(false, 0);
    Clear();
    return true;
  }
  void TearDown() override {
    if (device_d3d_) device_d3d_->WaitForGpuIdle();
    frame_buffer_.Release();
    colour_.Release();
    engine_.reset();
    qel::test::D3D12DeviceTest::TearDown();
  }

  qel::GraphicsEngine& Engine() override { return *engine_; }
  void Clear() override { device_d3d_->Clear(qel::Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false); }
  qel::ObjectRef<qel::IOpenGLTexture2D> MakeTexture(int32_t width, int32_t height, int32_t levels,
                                                    qel::PixelFormatId format) override {
    return device_d3d_->CreateTexture2D(width, height, levels, format, 0, "test", 0);
  }
  // The image pass on this interface reads the matrix in the toolkit's row order.
  void WriteImageMatrix(FirstPass& pass) override {
    const qel::Matrix4 matrix = engine_->GetModelViewProjectionMatrix();
    std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
  }
  // The draw ran the build chosen for its block: none was missing.
  void CheckImageDraw(FirstPass& pass, const PixelConstants& block, const std::string& what) override {
    auto& ours = static_cast<FirstPassD3D12&>(pass);
    ASSERT_NE(ours.GetCurrentPipeline(), nullptr) << what;
    EXPECT_EQ(ours.GetCurrentPipeline()->pixel_entry, FirstPassD3D12::ChoosePixelEntry(pass.kind, false, block))
        << what;
  }
  std::vector<CanvasTexel> Read() override {
    const std::vector<uint8_t> data =
        qel::ReadD3D12Subresource(*device_d3d_, qel::GetD3D12Resource(*colour_), 0,
                                  static_cast<D3D12_RESOURCE_STATES>(colour_->GetResourceState()));
    std::vector<CanvasTexel> texels;
    for (size_t at = 0; at + 8 <= data.size(); at += 8) {
      float v[4];
      for (int c = 0; c < 4; ++c) {
        uint16_t bits = 0;
        std::memcpy(&bits, data.data() + at + 2 * c, 2);
        v[c] = qel::HalfToFloat(bits);
      }
      texels.push_back({v[0], v[1], v[2], v[3]});
    }
    return texels;
  }

  // Writes one RGBA32F colour over every texel of each layer (or slice) of a level-0 box of the texture.
  template <class Texture>
  bool FillLayers(Texture& texture, int32_t side, const std::vector<CanvasTexel>& layers) {
    std::vector<CanvasTexel> texels;
    for (const CanvasTexel& layer : layers) texels.insert(texels.end(), static_cast<size_t>(side * side), layer);
    qel::LockedBox box;
    if (texture.LockBox(0, &box, nullptr) != qel::kLockOk) return false;
    for (size_t layer = 0; layer < layers.size(); ++layer) {
      for (int32_t y = 0; y < side; ++y) {
        std::memcpy(static_cast<uint8_t*>(box.bits) + layer * box.slice_pitch + y * box.row_pitch,
                    &texels[(layer * side + y) * side], static_cast<size_t>(side) * sizeof(CanvasTexel));
      }
    }
    return texture.UnlockBox(0) == qel::kLockOk;
  }

  qel::GpuDeviceD3D* device_d3d_ = nullptr;
  std::unique_ptr<qel::GraphicsEngineD3D> engine_;
  qel::ObjectRef<qel::IOpenGLTexture2D> colour_;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer_;
};

// ---- The shared tables ----

TEST_F(CanvasPassesDX, TheImagePassMatchesItsCPUReference) {
  ASSERT_TRUE(Start(test::kImagePassWidth, test::kImagePassHeight));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::ExpectTheImagePassMatchesItsCPUReference(*this, pass);
}

// The image pass runs a build trimmed to the steps each block takes: every combination of them gives the
// picture the whole program gives.
TEST_F(CanvasPassesDX, EveryTrimmedImageProgramMatchesItsCPUReference) {
  ASSERT_TRUE(Start(test::kImagePassWidth, test::kImagePassHeight));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::ExpectTheImagePassMatchesItsCPUReference(*this, pass, true);
}

// Which build a block takes: only the steps it takes; the whole program when it encodes or flips; split
// and mask only on the 2D kind.
TEST_F(CanvasPassesDX, TheImagePassChoosesTheBuildOfTheStepsItsBlockTakes) {
  const auto identity = [](PixelConstants& p) { p.chan_r[0] = p.chan_g[1] = p.chan_b[2] = p.chan_a[3] = 1.0f; };
  const struct {
    ImageProgramKind kind;
    bool mask_output;
    std::function<void(PixelConstants&)> change;
    const char* entry;
  } cases[] = {
      {kProgram2D, false, nullptr, "PSImage2DSteps"},
      {kProgram2D, false, [](PixelConstants& p) { p.show_background = 1; }, "PSImage2DStepsB"},
      {kProgram2D, false, [](PixelConstants& p) {
         p.split_view = p.use_mask_texture = p.show_background = 1;
         p.chan_r[1] = 0.5f;
       }, "PSImage2DStepsSMBX"},
      {kProgram2D, false, [](PixelConstants& p) { p.chan_offset[3] = 1.0f; }, "PSImage2DStepsX"},
      {kProgram2D, false, [](PixelConstants& p) { p.output_srgb = 1; }, "PSImage2D"},
      {kProgram2D, false, [](PixelConstants& p) { p.flip_upside_down = 1; }, "PSImage2D"},
      {kProgram2DArray, false, [](PixelConstants& p) { p.split_view = p.use_mask_texture = 1; p.chan_a[3] = 0.0f; },
       "PSImage2DArrayStepsX"},
      {kProgramCube, true, [](PixelConstants& p) { p.show_background = 1; }, "PSImageCubeMaskStepsB"},
      {kProgramCubeArray, false, [](PixelConstants& p) { p.show_background = 1; p.chan_g[0] = 1.0f; },
       "PSImageCubeArrayStepsBX"},
      {kProgramVolume, false, [](PixelConstants& p) { p.output_srgb = 1; p.show_background = 1; }, "PSImageVolume"},
      {static_cast<ImageProgramKind>(9), false, nullptr, ""},
  };
  for (const auto& c : cases) {
    PixelConstants block{};
    identity(block);
    if (c.change) c.change(block);
    EXPECT_EQ(FirstPassD3D12::ChoosePixelEntry(c.kind, c.mask_output, block), c.entry);
  }
}

// A fractional level takes the nearest level here.
TEST_F(CanvasPassesDX, TheImagePassReadsTheBlocksLevelPointWise) {
  ASSERT_TRUE(Start(2, 2));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::ExpectTheImagePassReadsTheBlocksLevel(*this, pass, true);
}

TEST_F(CanvasPassesDX, TheToneMapMatchesItsCPUReference) {
  ASSERT_TRUE(Start(1, 1));
  ToneMapSDRD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::ExpectTheToneMapMatchesItsCPUReference(*this, pass);
}

TEST_F(CanvasPassesDX, TheGridPutsEachInstanceInItsCell) {
  ASSERT_TRUE(Start(16, 16));
  CanvasGridD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  test::ExpectTheGridPutsEachInstanceInItsCell(*this, pass);
}

// ---- Every texture kind, the chosen layer, face or slice ----

constexpr int32_t kSide = 2;
constexpr uint32_t kFirstFace = 0x8515;  // the +X face's target

// A colour of its own for each layer, face or slice.
CanvasTexel ElementColour(int32_t i) {
  return {0.1f * static_cast<float>(i + 1), 1.0f - 0.05f * static_cast<float>(i), 0.3f * static_cast<float>(i % 3), 1.0f};
}
std::vector<CanvasTexel> ElementColours(int32_t count) {
  std::vector<CanvasTexel> colours;
  for (int32_t i = 0; i < count; ++i) colours.push_back(ElementColour(i));
  return colours;
}

struct KindCase {
  const char* name;
  ImageProgramKind kind;
  int32_t elements;  // layers, slices or faces the texture holds
  int32_t shown;     // the one the canvas shows: layer (cube x 6 + face for a cube array) or slice
};
const KindCase kKindCases[] = {
    {"2D array, layer 2 of 3", kProgram2DArray, 3, 2},
    {"volume, slice 1 of 4", kProgramVolume, 4, 1},
    {"cube, face -Y", kProgramCube, 6, 3},
    {"cube array, cube 1 face +Z", kProgramCubeArray, 12, 10},
    {"cube array, cube 0 face -X", kProgramCubeArray, 12, 1},
};

class CanvasPassKindsDX : public CanvasPassesDX {
 protected:
  // A kSide-square texture of the case's kind, each element in its own colour, ready to be read.
  qel::ObjectRef<qel::IOpenGLBaseTexture> MakeKindTexture(const KindCase& c) {
    const std::vector<CanvasTexel> colours = ElementColours(c.elements);
    qel::ObjectRef<qel::IOpenGLBaseTexture> made;
    switch (c.kind) {
      case kProgram2DArray: {
        auto array = device_d3d_->CreateTexture2DArray(kSide, kSide, c.elements, 1, qel::RGBA32_FLOAT, 0, "test", 0);
        if (!array || !FillLayers(*array, kSide, colours)) return nullptr;
        made = array;
        break;
      }
      case kProgramVolume: {
        auto volume = device_d3d_->CreateVolumeTexture(kSide, kSide, c.elements, 1, qel::RGBA32_FLOAT, 0);
        if (!volume || !FillLayers(*volume, kSide, colours)) return nullptr;
        made = volume;
        break;
      }
      case kProgramCube: {
        auto cube = device_d3d_->CreateCubeTexture(kSide, 1, qel::RGBA32_FLOAT, 0);
        if (!cube) return nullptr;
        for (uint32_t face = 0; face < 6; ++face) {
          qel::LockedRect locked;
          if (cube->LockRect(kFirstFace + face, 0, &locked, nullptr) != qel::kLockOk) return nullptr;
          for (int32_t y = 0; y < kSide; ++y) {
            for (int32_t x = 0; x < kSide; ++x) {
              std::memcpy(static_cast<uint8_t*>(locked.bits) + y * locked.pitch + x * sizeof(CanvasTexel), &colours[face],
                          sizeof(CanvasTexel));
            }
          }
          if (cube->UnlockRect(kFirstFace + face, 0) != qel::kLockOk) return nullptr;
        }
        made = cube;
        break;
      }
      default: {
        auto cubes = device_d3d_->CreateTextureCubeArray(kSide, c.elements / 6, 1, qel::RGBA32_FLOAT, 0, "test", 0);
        if (!cubes || !FillLayers(*cubes, kSide, colours)) return nullptr;
        made = cubes;
        break;
      }
    }
    made->TransitionResourceState(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE);
    return made;
  }
  void ExpectEverywhere(const CanvasTexel& want, const std::string& what) {
    const std::vector<CanvasTexel> out = Read();
    ASSERT_EQ(out.size(), static_cast<size_t>(kSide * kSide)) << what;
    for (const CanvasTexel& got : out) {
      const float g[4] = {got.r, got.g, got.b, got.a}, w[4] = {want.r, want.g, want.b, want.a};
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(g[k], w[k], 2e-3f) << what << ", channel " << k;
    }
  }
};

// The image pass as the canvas drives it: the block's array slice, and for the cube kinds the shown face's
// quad of the face mesh stretched over the target.
TEST_F(CanvasPassKindsDX, TheImagePassShowsTheChosenElementOfEveryKind) {
  ASSERT_TRUE(Start(kSide, kSide));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(kSide, kSide, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  const qel::ObjectRef<qel::MeshBuffer> faces = CreateCubeFaceMesh(1, 0, 0, 0);
  ASSERT_TRUE(quad && faces);
  // Each kind through each of its trimmed builds: with the background (hidden by opaque texels) and with a
  // matrix swapping red and blue.
  for (const KindCase& c : kKindCases) {
    for (int steps = 0; steps < 4; ++steps) {
      const std::string name =
          std::string(c.name) + (steps & 1 ? ", background" : "") + (steps & 2 ? ", swapped" : "");
      const qel::ObjectRef<qel::IOpenGLBaseTexture> texture = MakeKindTexture(c);
      ASSERT_TRUE(texture) << c.name;
      const bool cube = c.kind == kProgramCube || c.kind == kProgramCubeArray;
      PixelConstants pixel{};
      pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
      if (steps & 2) {
        pixel.chan_r[0] = pixel.chan_b[2] = 0.0f;
        pixel.chan_r[2] = pixel.chan_b[0] = 1.0f;
      }
      pixel.show_background = steps & 1;
      pixel.rect_dimension[0] = pixel.rect_dimension[1] = static_cast<float>(kSide);
      pixel.array_slice = ComputeArraySlice(c.kind, c.shown, c.elements);
      std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
      qel::Matrix4 stretch;
      stretch(0, 0) = stretch(1, 1) = static_cast<float>(kSide);
      const qel::Matrix4 matrix = cube ? engine_->GetModelViewProjectionMatrix().Multiply(stretch)
                                       : engine_->GetModelViewProjectionMatrix();
      std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
      pass.kind = c.kind;
      pass.first_vertex = cube ? 6 * (c.shown % 6) : 0;
      pass.vertex_count = cube ? 6 : -1;
      pass.SetTextures(nullptr, nullptr, nullptr);
      Clear();
      ASSERT_TRUE(pass.Render(cube ? *faces : *quad, texture)) << name;
      CheckImageDraw(pass, pixel, name);
      CanvasTexel want = ElementColour(c.shown);
      if (steps & 2) std::swap(want.r, want.b);
      ExpectEverywhere(want, name);
    }
  }
}

// With a second target the cube kinds mark what they draw there (the cross's mask), as on Vulkan: every
// attachment is drawn into.
TEST_F(CanvasPassKindsDX, TheCubeKindsMarkTheMaskInTheSecondTarget) {
  ASSERT_TRUE(Start(kSide, kSide));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  const qel::ObjectRef<qel::IOpenGLTexture2D> mask =
      device_d3d_->CreateTexture2D(kSide, kSide, 1, qel::RGBA8_UINT, qel::kTextureRenderTarget, "test", 0);
  ASSERT_TRUE(mask);
  ASSERT_EQ(frame_buffer_->SetTextureAttachment(0, mask, 0), 1);
  device_d3d_->SetCurrentFrameBufferObject(frame_buffer_);
  Clear();
  ASSERT_EQ(frame_buffer_->SetTextureAttachment(0, colour_, 0), 1);
  ASSERT_EQ(frame_buffer_->SetTextureAttachment(1, mask, 0), 1);
  device_d3d_->SetCurrentFrameBufferObject(frame_buffer_);
  Clear();
  const KindCase cube{"cube, face +Z", kProgramCube, 6, 4};
  const qel::ObjectRef<qel::IOpenGLBaseTexture> texture = MakeKindTexture(cube);
  const qel::ObjectRef<qel::MeshBuffer> faces = CreateCubeFaceMesh(1, 0, 0, 0);
  ASSERT_TRUE(texture && faces);
  PixelConstants pixel{};
  pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
  pixel.rect_dimension[0] = pixel.rect_dimension[1] = static_cast<float>(kSide);
  std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
  qel::Matrix4 stretch;
  stretch(0, 0) = stretch(1, 1) = static_cast<float>(kSide);
  const qel::Matrix4 matrix = engine_->GetModelViewProjectionMatrix().Multiply(stretch);
  std::memcpy(pass.vertex_block, matrix.Data(), sizeof(pass.vertex_block));
  pass.kind = kProgramCube;
  pass.first_vertex = 6 * 4;
  pass.vertex_count = 6;
  // Blending as the canvas leaves it on: it applies to the colour target, not to the unsigned mask.
  auto* states = static_cast<qel::GpuRSDirectX*>(device_d3d_->GetRenderStates());
  states->SetBlendEnable(true, 0);
  const bool drawn = pass.Render(*faces, texture);
  states->SetBlendEnable(false, 0);
  ASSERT_TRUE(drawn);
  ExpectEverywhere(ElementColour(4), cube.name);
  const std::vector<uint8_t> marks = qel::ReadD3D12Subresource(
      *device_d3d_, qel::GetD3D12Resource(*mask), 0, static_cast<D3D12_RESOURCE_STATES>(mask->GetResourceState()));
  ASSERT_EQ(marks.size(), static_cast<size_t>(4 * kSide * kSide));
  for (uint8_t mark : marks) EXPECT_EQ(mark, 255);
  frame_buffer_->SetTextureAttachment(1, nullptr, 0);
}

// Flattening reads the same element from the slice argument (the face of a cube, cube x 6 + face of a cube
// array, 0..1 across a volume); a 2D array or a cube array is no longer refused.
TEST_F(CanvasPassKindsDX, FlatteningCopiesTheChosenElementOfEveryKind) {
  ASSERT_TRUE(Start(kSide, kSide));
  FlattenTextureD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  for (const KindCase& c : kKindCases) {
    const qel::ObjectRef<qel::IOpenGLBaseTexture> texture = MakeKindTexture(c);
    ASSERT_TRUE(texture) << c.name;
    const float slice = c.kind == kProgramVolume ? ComputeArraySlice(c.kind, c.shown, c.elements)
                                                 : static_cast<float>(c.shown);
    Clear();
    pass.Render(0, 0, kSide, kSide, texture, qel::TexCoordTransform(), qel::Color(1.0f, 1.0f, 1.0f, 1.0f), 0, slice);
    ExpectEverywhere(ElementColour(c.shown), c.name);
  }
}

// With no mask, checkerboard or split texture held the pass still sets every table (stand-ins), so the
// draw is valid and the colour comes through.
TEST_F(CanvasPassesDX, TheImagePassDrawsWithNothingHeld) {
  ASSERT_TRUE(Start(kSide, kSide));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(kSide, kSide, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  const CanvasTexel red{1.0f, 0.0f, 0.0f, 1.0f};
  const qel::ObjectRef<qel::IOpenGLTexture2D> texture = Texels(kSide, kSide, std::vector<CanvasTexel>(4, red));
  ASSERT_TRUE(quad && texture);
  PixelConstants pixel{};
  pixel.chan_r[0] = pixel.chan_g[1] = pixel.chan_b[2] = pixel.chan_a[3] = 1.0f;
  pixel.rect_dimension[0] = pixel.rect_dimension[1] = static_cast<float>(kSide);
  std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
  WriteImageMatrix(pass);
  pass.kind = kProgram2D;
  pass.SetTextures(nullptr, nullptr, nullptr);
  ASSERT_TRUE(pass.Render(*quad, texture));
  const std::vector<CanvasTexel> out = Read();
  ASSERT_EQ(out.size(), 4u);
  for (const CanvasTexel& got : out) EXPECT_NEAR(got.r, 1.0f, 2e-3f);
}

// An integer texture is refused with one line, not drawn.
TEST_F(CanvasPassesDX, TheImagePassRefusesAnIntegerTexture) {
  ASSERT_TRUE(Start(kSide, kSide));
  FirstPassD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  const qel::ObjectRef<qel::MeshBuffer> quad = CreateQuadMesh(kSide, kSide, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
  const std::vector<uint8_t> bytes(16, 7);
  const qel::ObjectRef<qel::IOpenGLTexture2D> integer = Fill(kSide, kSide, qel::RGBA8_UINT, bytes.data(), 4);
  ASSERT_TRUE(quad && integer);
  WriteImageMatrix(pass);
  pass.kind = kProgram2D;
  EXPECT_FALSE(pass.Render(*quad, integer));
  const uint64_t executions = pass.GetExecutionCount();
  EXPECT_FALSE(pass.Render(*quad, integer));
  EXPECT_EQ(pass.GetExecutionCount(), executions);
}

}  // namespace
}  // namespace dravolith
