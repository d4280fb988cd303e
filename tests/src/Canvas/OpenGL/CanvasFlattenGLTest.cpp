// The canvas renderer's targets and flattening on a window thread: the geometry of the current item with
// its device copies, targets made once at the grown target size and kept for a smaller item, a refused
// allocation shown as a memory failure while the targets of before stay.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "src/Canvas/OpenGL/CanvasTargetFakes.h"
#include "src/Canvas/OpenGL/CanvasWindowFixture.h"
#include "support/LogRecorder.h"
#include "support/SettingsHome.h"

namespace dravolith::test {
namespace {

using qel::ObjectRef;

const ::testing::Environment* const flatten_gl_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

class CanvasFlattenGLTest : public CanvasWindowTest {
 protected:
  // On the window thread: the item made current and flattened through the engine.
  void ShowAndFlatten(const std::shared_ptr<ImageItem>& item, qel::GraphicsEngine& engine) {
    canvas_->SetImageItem(item, false);
    ObjectRef<qel::IOpenGLBaseTexture> texture = qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get());
    // The whole flattened image is what these tests read; measured in bands, none would stay.
    Impl().measure_in_bands_ = false;
    Impl().PrepareTargetsAndFlatten(engine, item, texture);
    if (qel::IOpenGLFrameBufferObject* frame_buffer = Impl().frame_buffer_.Get()) frame_buffer->Deactivate();
  }

  // The four every view needs, then those of the split, the cross, the 3D cube and the chain's own.
  std::vector<const qel::IOpenGLBaseTexture*> Targets() {
    ImageCanvasImpl& impl = Impl();
    return {impl.image_target_.Get(),   impl.flatten_target_.Get(), impl.work_targets_[1].Get(),
            impl.view_targets_[0].Get(), impl.view_targets_[1].Get(), impl.mask_target_.Get(),
            impl.depth_target_.Get(),   impl.work_targets_[0].Get()};
  }
};

std::shared_ptr<ImageItem> FlattenGLItem(int32_t width, int32_t height) {
  return std::make_shared<ImageItem>(
      qel::CreateTextureFromBitmapData(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1), "<test>", 0),
      nullptr, nullptr);
}

// The stored byte of a texel channel: distinct across elements, levels, positions and channels.
uint8_t FlattenByte(int32_t element, int32_t level, int32_t x, int32_t y, int32_t channel) {
  return static_cast<uint8_t>(17 + 29 * element + 53 * level + 11 * x + 37 * y + 61 * channel);
}

// Every surface of the bitmap filled with FlattenByte, or with half floats of FlattenByte / 64 for RGBA16F.
void FillFlattenBitmap(qel::ImageInterface& bitmap, int32_t elements_per_level) {
  for (int32_t level = 0; level < bitmap.GetNumMipmap(); ++level) {
    for (int32_t element = 0; element < elements_per_level; ++element) {
      qel::ImageSurface& surface = bitmap.GetSurface(element, level);
      const int32_t bytes = surface.GetBlockBytes();
      for (int32_t y = 0; y < surface.GetHeight(); ++y) {
        uint8_t* row = surface.GetData() + static_cast<int64_t>(y) * surface.GetPitch();
        for (int32_t x = 0; x < surface.GetWidth(); ++x) {
          if (surface.GetFormat() == qel::RGBA16_FLOAT) {
            for (int32_t c = 0; c < 4; ++c) {
              const uint16_t half = qel::FloatToHalf(FlattenByte(element, level, x, y, c) / 64.0f);
              std::memcpy(row + x * 8 + c * 2, &half, 2);
            }
          } else {
            for (int32_t c = 0; c < bytes; ++c) row[x * bytes + c] = FlattenByte(element, level, x, y, c);
          }
        }
      }
    }
  }
}

float DecodeFlattenSrgb(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

struct FlattenTexel {
  float v[4];
};

// What sampling gives for the stored bytes of a texel of the format.
FlattenTexel ExpectedFlattenTexel(qel::PixelFormatId format, int32_t element, int32_t level, int32_t x, int32_t y) {
  auto unorm = [&](int32_t c) { return FlattenByte(element, level, x, y, c) / 255.0f; };
  switch (format) {
    case qel::RGBA8_UNORM_SRGB:
      return {{DecodeFlattenSrgb(unorm(0)), DecodeFlattenSrgb(unorm(1)), DecodeFlattenSrgb(unorm(2)), unorm(3)}};
    case qel::RGBA16_FLOAT: {
      FlattenTexel t;
      for (int32_t c = 0; c < 4; ++c) t.v[c] = qel::HalfToFloat(qel::FloatToHalf(FlattenByte(element, level, x, y, c) / 64.0f));
      return t;
    }
    case qel::R8_UNORM:
    case qel::L8:
      return {{unorm(0), 0, 0, 1}};
    case qel::A8L8:
      return {{unorm(0), unorm(1), 0, 1}};
    default:
      return {{unorm(0), unorm(1), unorm(2), unorm(3)}};
  }
}

TEST_F(CanvasFlattenGLTest, FlattenCopiesTheShownTexelsDecoded) {
  struct Case {
    const char* what;
    qel::PixelFormatId format;
    int32_t kind;  // 0 2D, 1 array, 2 volume, 3 cube, 4 cube array
    int32_t levels;
    int32_t steps;  // layer, slice or face steps from the first
    int32_t mip;    // mip steps
    bool srgb_sampling;
    int32_t element;  // the element shown
  };
  const Case cases[] = {
      {"RGBA8 sRGB", qel::RGBA8_UNORM_SRGB, 0, 1, 0, 0, true, 0},
      {"RGBA16F", qel::RGBA16_FLOAT, 0, 1, 0, 0, false, 0},
      {"R8", qel::R8_UNORM, 0, 1, 0, 0, false, 0},
      {"L8", qel::L8, 0, 1, 0, 0, false, 0},
      {"A8L8", qel::A8L8, 0, 1, 0, 0, false, 0},
      {"RGBA8 level 1", qel::RGBA8_UNORM, 0, 3, 0, 1, false, 0},
      {"array layer 2", qel::RGBA8_UNORM, 1, 1, 2, 0, false, 2},
      {"volume slice 3", qel::RGBA8_UNORM, 2, 1, 3, 0, false, 3},
      {"cube face 4", qel::RGBA8_UNORM, 3, 1, 4, 0, false, 4},
      {"cube face 1", qel::RGBA8_UNORM, 3, 1, 1, 0, false, 1},
      {"cube array cube 1 face 3", qel::RGBA8_UNORM, 4, 1, 9, 0, false, 9},
  };
  constexpr int32_t kWidth = 12, kHeight = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> read;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(OnWindow([&] {
      std::unique_ptr<qel::ImageInterface> bitmap;
      int32_t elements = 1;
      const int32_t side = c.kind >= 3 ? kHeight : kWidth;
      switch (c.kind) {
        case 0: bitmap = std::make_unique<qel::Image2D>(c.format, kWidth, kHeight, c.levels); break;
        case 1: bitmap = std::make_unique<qel::Image2DArray>(c.format, kWidth, kHeight, elements = 4, c.levels); break;
        case 2: bitmap = std::make_unique<qel::Image3D>(c.format, kWidth, kHeight, elements = 5, c.levels); break;
        case 3: bitmap = std::make_unique<qel::ImageCubemap>(c.format, side, side, c.levels); elements = 6; break;
        default: bitmap = std::make_unique<qel::ImageCubemapArray>(c.format, side, side, 2, c.levels); elements = 12; break;
      }
      FillFlattenBitmap(*bitmap, elements);
      ObjectRef<qel::BaseTexture> texture = qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
      ASSERT_TRUE(texture);
      std::shared_ptr<ImageItem> item;
      switch (c.kind) {
        case 0: item = std::make_shared<ImageItem>(texture, nullptr, nullptr); break;
        case 1: item = std::make_shared<Texture2DArrayItem>(texture, nullptr, nullptr); break;
        case 2: item = std::make_shared<VolumeImageItem>(texture, nullptr, nullptr); break;
        case 3: item = std::make_shared<CubemapImageItem>(texture, nullptr, nullptr); break;
        default: item = std::make_shared<TextureCubeArrayItem>(texture, nullptr, nullptr); break;
      }
      for (int32_t i = 0; i < c.steps; ++i) {
        if (auto* a = dynamic_cast<Texture2DArrayItem*>(item.get())) a->NextLayer();
        if (auto* v = dynamic_cast<VolumeImageItem*>(item.get())) v->NextSlice();
        if (auto* f = dynamic_cast<CubemapImageItem*>(item.get())) f->NextFace();
        if (auto* ca = dynamic_cast<TextureCubeArrayItem*>(item.get())) ca->NextLayer();
      }
      for (int32_t i = 0; i < c.mip; ++i) item->NextMipLevel();
      item->srgb_sampling_ = c.srgb_sampling;
      ShowAndFlatten(item, *engine_);
      ASSERT_EQ(item->GetStatus(), kStatusLoaded);
      w = item->GetMipWidth();
      h = item->GetMipHeight();
      read.resize(static_cast<size_t>(w) * h * 4);
      glGetTextureSubImage(Impl().flatten_target_->GetOpenGLID(), 0, 0, 0, 0, w, h, 1, GL_RGBA, GL_FLOAT,
                           static_cast<GLsizei>(read.size() * sizeof(float)), read.data());
    }));
    ASSERT_GT(w, 0);
    // The software rasteriser decodes sRGB by an approximation good to about 1/700, not to the last bit.
    const float tolerance = c.format == qel::RGBA8_UNORM_SRGB ? 1.0f / 512 : 1.0f / 1024;
    int wrong = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        // The region's top row is the target's row h - 1.
        const float* got = &read[(static_cast<size_t>(h - 1 - y) * w + x) * 4];
        const FlattenTexel want = ExpectedFlattenTexel(c.format, c.element, c.mip, x, y);
        for (int32_t ch = 0; ch < 4; ++ch) {
          if (std::fabs(got[ch] - want.v[ch]) > tolerance && ++wrong <= 4) {
            ADD_FAILURE() << "texel " << x << ", " << y << " channel " << ch << ": " << got[ch] << ", want "
                          << want.v[ch];
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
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

TEST_F(CanvasFlattenGLTest, TargetsOfTheShownSizeAndOnlyThoseTheViewNeeds) {
  ASSERT_TRUE(OnWindow([&] {
    ImageCanvasImpl& impl = Impl();
    auto split = FlattenGLItem(600, 200);
    split->split_view_ = true;
    const struct {
      const char* name;
      std::shared_ptr<ImageItem> item;
      int32_t width, height;  // in steps of 256
      size_t made;            // of Targets(), in order
    } cases[] = {
        {"8192 x 1024", FlattenGLItem(8192, 1024), 8192, 1024, 4},
        {"a smaller one", FlattenGLItem(100, 100), 256, 256, 4},
        {"split", split, 768, 256, 5},
    };
    const qel::IOpenGLFrameBufferObject* frame_buffer = nullptr;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      ShowAndFlatten(c.item, *engine_);
      EXPECT_EQ(impl.target_width_, c.width);
      EXPECT_EQ(impl.target_height_, c.height);
      const std::vector<const qel::IOpenGLBaseTexture*> made = Targets();
      for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(made[i] != nullptr, i < c.made) << i;
        if (!made[i]) continue;
        EXPECT_EQ(made[i]->GetWidth(), c.width);
        EXPECT_EQ(made[i]->GetHeight(), c.height);
      }
      EXPECT_EQ(impl.flatten_target_->GetPixelFormat(), qel::RGBA16_FLOAT);
      EXPECT_EQ(c.item->GetStatus(), kStatusLoaded);
      // One frame buffer for every size.
      if (frame_buffer) {
        EXPECT_EQ(impl.frame_buffer_.Get(), frame_buffer);
      }
      frame_buffer = impl.frame_buffer_.Get();
    }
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

    // The next item that fits gets targets of its own size.
    auto small = FlattenGLItem(200, 120);
    ShowAndFlatten(small, *engine_);
    EXPECT_EQ(small->GetStatus(), kStatusLoaded);
    ASSERT_TRUE(impl.image_target_);
    EXPECT_EQ(impl.image_target_->GetWidth(), 256);
    EXPECT_EQ(impl.image_target_->GetHeight(), 256);
  }));
}

}  // namespace
}  // namespace dravolith::test
