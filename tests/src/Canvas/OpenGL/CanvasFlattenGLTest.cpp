// The canvas renderer's targets and flattening on a window thread: the geometry of the current item with
// its device copies, targets made once at the grown target size and kept for a smaller item, a refused
// allocation shown as a memory failure while the targets of before stay.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "src/Canvas/OpenGL/CanvasTargetFakes.h"
#include "src/Canvas/OpenGL/ComputePassFixture.h"
#include "support/LogRecorder.h"
#include "support/SettingsHome.h"

namespace dravolith::test {
namespace {

using qel::ObjectRef;

const ::testing::Environment* const flatten_gl_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

class CanvasFlattenGLTest : public ComputePassTest {
 protected:
  void SetUp() override {
    ComputePassTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(OnWindow([this] {
      canvas_ = CreateImageCanvas(nullptr);
      canvas_->SetSize(640, 480);
      engine_ = display_->GetGraphicsEngine();
    }));
    ASSERT_TRUE(canvas_ && engine_);
  }
  void TearDown() override {
    if (harness_ && harness_->ok()) OnWindow([this] { canvas_.Release(); });
    ComputePassTest::TearDown();
  }

  ImageCanvasImpl& Impl() { return *canvas_->GetImpl(); }

  // On the window thread: the item made current and flattened through the engine.
  void ShowAndFlatten(const std::shared_ptr<ImageItem>& item, qel::GraphicsEngine& engine) {
    canvas_->SetImageItem(item, false);
    ObjectRef<qel::IOpenGLBaseTexture> texture = qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get());
    Impl().PrepareTargetsAndFlatten(engine, item, texture);
    if (qel::IOpenGLFrameBufferObject* frame_buffer = Impl().frame_buffer_.Get()) frame_buffer->Deactivate();
  }

  std::vector<const qel::IOpenGLBaseTexture*> Targets() {
    ImageCanvasImpl& impl = Impl();
    return {impl.depth_target_.Get(), impl.work_targets_[0].Get(), impl.work_targets_[1].Get(),
            impl.view_targets_[1].Get(), impl.image_target_.Get(), impl.view_targets_[0].Get(),
            impl.flatten_target_.Get(), impl.mask_target_.Get()};
  }

  ObjectRef<ImageCanvas> canvas_;
  qel::GraphicsEngine* engine_ = nullptr;
};

std::shared_ptr<ImageItem> FlattenGLItem(int32_t width, int32_t height) {
  return std::make_shared<ImageItem>(
      qel::CreateTextureFromBitmapData(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1), "<test>", 0),
      nullptr, nullptr);
}

TEST_F(CanvasFlattenGLTest, CurrentItemGetsItsMeshesAndDeviceCopies) {
  ASSERT_TRUE(OnWindow([&] {
    auto item = FlattenGLItem(1000, 500);
    canvas_->SetImageItem(item, false);
    ImageCanvasImpl& impl = Impl();
    const CanvasGeometry& geometry = impl.geometry_;
    EXPECT_EQ(geometry.GetCurrentProgramKind(), kProgram2D);
    ASSERT_TRUE(geometry.GetCurrentProgram());
    EXPECT_TRUE(geometry.GetCurrentProgram()->IsLinked());
    ASSERT_TRUE(geometry.GetCurrentMeshDevice() && geometry.GetCanvasQuadDevice());
    // The attributes the programs read are located; the normal, which no fragment stage reads, may not be.
    for (const auto* copy : {geometry.GetCurrentMeshDevice().Get(), geometry.GetCanvasQuadDevice().Get()}) {
      const auto& declaration = copy->GetCachedVertexDeclaration()->GetDeviceDeclaration();
      EXPECT_GE(declaration->GetAttributeLocation(0), 0);
      EXPECT_GE(declaration->GetAttributeLocation(2), 0);
    }
    // The canvas quad reads the region's rows from its top at h / H down to 0 of the grown targets.
    const qel::MeshData* quad = geometry.GetCanvasQuad()->GetMeshData();
    ASSERT_NE(quad, nullptr);
    const auto* vertices = reinterpret_cast<const CanvasVertex*>(quad->GetVertexArray());
    EXPECT_FLOAT_EQ(vertices[0].tex_coord[1], 500.0f / impl.target_height_);
    EXPECT_FLOAT_EQ(vertices[2].tex_coord[0], 1000.0f / impl.target_width_);
    EXPECT_FLOAT_EQ(vertices[2].tex_coord[1], 0.0f);

    // A new item drops the meshes of the kinds it does not use.
    auto cube = std::make_shared<CubemapImageItem>(
        qel::CreateTextureFromBitmapData(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 64, 64, 1), "<test>", 0),
        nullptr, nullptr);
    canvas_->SetImageItem(cube, false);
    EXPECT_FALSE(geometry.GetImageQuad());
    EXPECT_TRUE(geometry.GetFaceMesh());
    EXPECT_EQ(geometry.GetCurrentProgramKind(), kProgramCube);
  }));
}

TEST_F(CanvasFlattenGLTest, TargetsMadeOnceForTheLargestItemAndKept) {
  ASSERT_TRUE(OnWindow([&] {
    ShowAndFlatten(FlattenGLItem(8192, 1024), *engine_);
    ImageCanvasImpl& impl = Impl();
    EXPECT_EQ(impl.target_width_, 8192);
    EXPECT_EQ(impl.target_height_, 1024);
    const std::vector<const qel::IOpenGLBaseTexture*> made = Targets();
    for (const qel::IOpenGLBaseTexture* target : made) {
      ASSERT_NE(target, nullptr);
      EXPECT_EQ(target->GetWidth(), 8192);
      EXPECT_EQ(target->GetHeight(), 1024);
    }
    EXPECT_EQ(impl.flatten_target_->GetPixelFormat(), qel::RGBA16_FLOAT);
    EXPECT_EQ(impl.mask_target_->GetPixelFormat(), qel::RGBA8_UINT);
    const qel::IOpenGLFrameBufferObject* frame_buffer = impl.frame_buffer_.Get();

    auto small = FlattenGLItem(100, 100);
    ShowAndFlatten(small, *engine_);
    EXPECT_EQ(Targets(), made);
    EXPECT_EQ(impl.frame_buffer_.Get(), frame_buffer);
    EXPECT_EQ(impl.target_width_, 8192);
    EXPECT_EQ(small->GetStatus(), kStatusLoaded);
  }));
}

TEST_F(CanvasFlattenGLTest, RefusedTargetsShowAMemoryFailureAndKeepTheOldOnes) {
  ASSERT_TRUE(OnWindow([&] {
    ShowAndFlatten(FlattenGLItem(100, 100), *engine_);
    ImageCanvasImpl& impl = Impl();
    const std::vector<const qel::IOpenGLBaseTexture*> kept = Targets();
    ASSERT_NE(kept[0], nullptr);
    const int32_t kept_width = impl.target_width_;

    // A device that makes nothing larger than the targets of now.
    LimitedTargetDevice limited(display_->GetGpuDevice(), int64_t{kept_width} * impl.target_height_);
    qel::GraphicsEngine refusing(nullptr, &limited, qel::kGraphicsApiOpenGL);
    auto large = FlattenGLItem(5000, 3000);
    qel::test::LogRecorder log;
    ShowAndFlatten(large, refusing);
    EXPECT_EQ(large->GetStatus(), kStatusOutOfMemory);
    EXPECT_EQ(Targets(), kept);
    EXPECT_EQ(impl.target_width_, kept_width);
    EXPECT_EQ(log.lines().size(), 1u);

    // The next item that fits draws into the kept targets.
    auto small = FlattenGLItem(200, 120);
    ShowAndFlatten(small, *engine_);
    EXPECT_EQ(small->GetStatus(), kStatusLoaded);
    EXPECT_EQ(Targets(), kept);
  }));
}

}  // namespace
}  // namespace dravolith::test
