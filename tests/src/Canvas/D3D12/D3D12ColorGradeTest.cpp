// The colour-grade transform on Direct3D 12 drawn into a 1 x 1 RGBA16F target and read back: the cases
// every interface's pass is held to, one after the other through one pass, and the automatic exposure
// reading the measurement's result buffer (a key over e to the mean logarithm).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/D3D12/ColorGradeTransformInputD3D12.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Device/D3D12/D3D12DeviceFixture.h"
#include "QelGraphics/Device/D3D12/GpuRSDirectX.h"
#include "QelGraphics/Device/D3D12/PipelineDescDX.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "src/Canvas/ColorGradeCases.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

// Draws single texels through the Direct3D 12 colour-grade pass and compares what comes back with
// values computed on the CPU. The fixture's Start builds the device, engine and 1 x 1 target. A
// test then fills the pass's block, and Draw uploads the input, renders it and decodes the half
// floats read back. A case table checks which shader entry point a set of step bits selects,
// without drawing. Start has to succeed before a pass is built, because the pass takes the engine
// made there.
DRAV_USE_PRIVATE_X_SERVER();

class PlainEngineDX : public qel::GraphicsEngine {
 public:
  explicit PlainEngineDX(qel::GpuDeviceD3D* device) : qel::GraphicsEngine(nullptr, device, 0) {}
};

class D3D12ColorGrade : public qel::test::D3D12DeviceTest {
 protected:
  // Returns false only when the target is missing or cannot be attached, so callers assert on it.
  // Viewport, scissor and projection all span one pixel, which makes the 1 x 1 rectangle Draw
  // renders cover the whole target.
  bool Start() {
    device_d3d_ = Headless();
    engine_ = std::make_unique<PlainEngineDX>(device_d3d_);
    colour_ = device_d3d_->CreateTexture2D(1, 1, 1, qel::RGBA16_FLOAT, qel::kTextureRenderTarget, "test", 0);
    frame_buffer_ = device_d3d_->CreateFrameBufferObject();
    frame_buffer_->SetSizeAndFormat(1, 1, qel::RGBA16_FLOAT);
    if (!colour_ || frame_buffer_->SetTextureAttachment(0, colour_, 0) != 1) return false;
    device_d3d_->SetCurrentFrameBufferObject(frame_buffer_);
    engine_->SetViewport(0, 0, 1, 1);
    engine_->SetScissor(0, 0, 1, 1);
    engine_->SetOrthographicProjection(1, 1);
    // With blending off, the pass's output replaces the cleared texel instead of mixing with it,
    // so the readback is the shader's own result.
    static_cast<qel::GpuRSDirectX*>(device_d3d_->GetRenderStates())->SetBlendEnable(false, 0);
    return true;
  }
  // Drops the textures, the target and the engine before the base teardown runs. A new member that
  // refers to the device belongs here too, ahead of that call.
  void TearDown() override {
    device_d3d_ = nullptr;
    textures_.clear();
    frame_buffer_.Release();
    colour_.Release();
    engine_.reset();
    qel::test::D3D12DeviceTest::TearDown();
  }
  // A 1 x 1 source holding the four floats, or null if it cannot be created, locked or unlocked.
  // It is RGBA32F so that inputs such as -70000, beyond the half float range of about 65504, reach
  // the shader unchanged.
  qel::ObjectRef<qel::IOpenGLTexture2D> Texel(const std::array<float, 4>& texel) {
    qel::ObjectRef<qel::IOpenGLTexture2D> texture =
        device_d3d_->CreateTexture2D(1, 1, 1, qel::RGBA32_FLOAT, 0, "test", 0);
    qel::LockedRect locked;
    if (!texture || texture->LockRect(0, &locked, nullptr) != qel::kLockOk) return nullptr;
    std::memcpy(locked.bits, texel.data(), sizeof(float) * 4);
    if (texture->UnlockRect(0) != qel::kLockOk) return nullptr;
    textures_.push_back(texture);
    return texture;
  }
  // Every failure path returns four zeros. The case test still notices a short readback, since it
  // expects alpha 1.
  std::array<float, 4> Draw(ColorGradeTransformInputD3D12& pass, const std::array<float, 4>& in) {
    device_d3d_->Clear(qel::Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    qel::ObjectRef<qel::IOpenGLTexture2D> texel = Texel(in);
    EXPECT_TRUE(texel);
    if (!texel) return {};
    pass.Render(0, 0, 1, 1, texel, qel::TexCoordTransform(), qel::Color(1.0f, 1.0f, 1.0f, 1.0f));
    const std::vector<uint8_t> data =
        qel::ReadD3D12Subresource(*device_d3d_, qel::GetD3D12Resource(*colour_), 0,
                                  static_cast<D3D12_RESOURCE_STATES>(colour_->GetResourceState()));
    std::array<float, 4> out{};
    // One RGBA16F texel is four halves of 2 bytes, 8 bytes in all.
    if (data.size() < 8) return out;
    for (int c = 0; c < 4; ++c) {
      uint16_t half = 0;
      std::memcpy(&half, data.data() + 2 * c, 2);
      out[c] = qel::HalfToFloat(half);
    }
    return out;
  }

  qel::GpuDeviceD3D* device_d3d_ = nullptr;
  std::unique_ptr<PlainEngineDX> engine_;
  qel::ObjectRef<qel::IOpenGLTexture2D> colour_;
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer_;
  // Gains one source texture per Draw and holds them until TearDown, so each outlives the draw
  // that reads it.
  std::vector<qel::ObjectRef<qel::IOpenGLTexture2D>> textures_;
};

// Read sampled and texel by texel: each draw runs the trimmed build its steps choose.
TEST_F(D3D12ColorGrade, TheTransformMatchesItsCPUReference) {
  ASSERT_TRUE(Start());
  // A local of the test body, so it is destroyed before TearDown releases the engine it points to.
  ColorGradeTransformInputD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  // Both rounds use the same pass, so the 13 cases make 26 draws in a row and the second round
  // starts with whatever the last case of the first left behind.
  for (const uint32_t filter : {1u, 0u}) {
    for (const test::ColorGradeCase& c : test::ColorGradeCases()) {
      HDRTransformParams record = test::ColorGradeRecord(c);
      // Set on this copy only: ColorGradeExpected builds its own record from the case, so both
      // ways of reading are held to the same reference.
      record.filterr = filter;
      std::memcpy(pass.block, &record, ColorGradeTransformPass::kBlockBytes);
      // Written for every case, or the flags of the case before would stay. Only bytes 0 to 2 are
      // copied; the fourth is 0 in every case.
      std::copy(c.flag_bytes, c.flag_bytes + 3, pass.grading_flags);
      const std::array<float, 4> got = Draw(pass, c.in);
      const std::array<float, 4> expected = test::ColorGradeExpected(c);
      const std::string where = std::string(c.name) + (filter == 0 ? ", texel by texel" : ", sampled");
      // For the nearest-half cases the tolerance is 0, so the channel must match exactly.
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], expected[k], test::ColorGradeTolerance(c)) << where << ", channel " << k;
      ASSERT_NE(pass.GetCurrentPipeline(), nullptr) << where;
      // The steps come from the block of the draw just made, so this ties the pipeline to those
      // steps; it does not check that the steps suit the case.
      EXPECT_EQ(pass.GetCurrentPipeline()->pixel_entry,
                ColorGradeTransformInputD3D12::ChoosePixelEntry(pass.GetLastBlock().steps))
          << where;
    }
  }
}

// Which build the steps take: the way the source is read, and the costly steps only when taken.
TEST_F(D3D12ColorGrade, TheStepsChooseTheBuildThatKeepsThem) {
  using B = ColorGradePixelBlock;
  // The suffix starts with S, or T when the texel-exact bit is set, then adds X for expansion and
  // F for a full grade, in that order. The third case sets six other bits and still gets plain S.
  const struct {
    uint32_t steps;
    const char* entry;
  } cases[] = {
      {0, "PSMainStepsS"},
      {B::kStepTexelExact, "PSMainStepsT"},
      {B::kStepUVTransform | B::kStepOutsideBlack | B::kStepAutoExposure | B::kStepExposure | B::kStepGradeNeutral |
           B::kStepRightHalf,
       "PSMainStepsS"},
      {B::kStepTexelExact | B::kStepExpansion, "PSMainStepsTX"},
      {B::kStepTexelExact | B::kStepGradeFull | B::kStepRightHalf, "PSMainStepsTF"},
      {B::kStepUVTransform | B::kStepExpansion | B::kStepGradeFull, "PSMainStepsSXF"},
  };
  for (const auto& c : cases) EXPECT_EQ(ColorGradeTransformInputD3D12::ChoosePixelEntry(c.steps), c.entry) << c.steps;
}

// The measured mean of ln Y divides as e^mean, the geometric mean luminance, scaled to the key; the buffer
// is referenced by the pass, so the caller may let go of its own reference.
TEST_F(D3D12ColorGrade, AutomaticExposureDividesTheKeyByTheGeometricMean) {
  ASSERT_TRUE(Start());
  ColorGradeTransformInputD3D12 pass(engine_.get());
  ASSERT_TRUE(pass.IsReady()) << pass.GetError();
  HDRTransformParams record;
  record.applyAutoExposure = 1;
  // Written once: the three draws below share this block and differ only in the buffer.
  std::memcpy(pass.block, &record, ColorGradeTransformPass::kBlockBytes);
  for (const float mean_log : {0.0f, std::log(0.36f), std::log(4.0f)}) {
    // An upload heap can be mapped by the CPU, and Direct3D 12 requires its resources to be
    // created in the generic read state. A buffer is described by its width in bytes, here two
    // floats, with every other extent 1 and a row-major layout.
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_UPLOAD;
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = 8;
    desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* buffer = nullptr;
    ASSERT_TRUE(SUCCEEDED(device_d3d_->GetDevice()->CreateCommittedResource(
        &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ, nullptr, __uuidof(ID3D12Resource),
        reinterpret_cast<void**>(&buffer))));
    void* mapped = nullptr;
    ASSERT_TRUE(SUCCEEDED(buffer->Map(0, nullptr, &mapped)));
    const float values[2] = {mean_log, 0.0f};
    std::memcpy(mapped, values, sizeof(values));
    buffer->Unmap(0, nullptr);
    pass.SetExposureBuffer(buffer);
    // Has to follow SetExposureBuffer: this is the test's only reference, and releasing it earlier
    // would destroy the buffer before the pass held it.
    buffer->Release();
    const std::array<float, 4> got = Draw(pass, {0.1f, 0.2f, 0.05f, 1.0f});
    // For a mean of ln 4 the exponential gives back 4, so red should be 0.1 times a quarter of the
    // key; for a mean of 0 the divisor is 1 and the factor is the key itself.
    const float factor = record.exposureKeyValue / std::exp(mean_log);
    EXPECT_NEAR(got[0], std::min(0.1f * factor, 1.0f), 2e-3f) << mean_log;
    EXPECT_NEAR(got[1], std::min(0.2f * factor, 1.0f), 2e-3f) << mean_log;
    EXPECT_NEAR(got[2], std::min(0.05f * factor, 1.0f), 2e-3f) << mean_log;
  }
}

}  // namespace
}  // namespace dravolith
