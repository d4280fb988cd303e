// The OpenGL device's resource factories: which requests they refuse, the level counts they pass on,
// and what the other factories build.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Runs the texture factories through a table of requests, each either refused with a null
// reference or answered with a texture whose level count is known, and then checks that
// descriptions and class types survive creation. One device serves the whole suite, and the size
// limit is read from it, so the boundary cases adapt to the driver. Table entries are small
// lambdas that receive the device and that limit; the loop after the table calls them and judges
// the result. Resources live in counted references, and a count of 1 after creation proves that
// the device keeps none for itself.
DRAV_USE_PRIVATE_X_SERVER();

// Shares one window and device between its tests, which is fine as long as a test releases what it
// makes and leaves no device state behind that others rely on.
class DeviceFactoriesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    gl_ = new test::GlTestDevice(8, 8, "DeviceFactoriesTest");
    // Borrowed from gl_, which owns it; it ends with gl_ in TearDownTestSuite.
    device_ = gl_->device();
  }
  static void TearDownTestSuite() { delete gl_; }
  void SetUp() override {
    // Checked before every test, because the device is made once for the suite and each test needs
    // it.
    ASSERT_TRUE(gl_->ok());
    max_ = device_->GetGpuInfo()->max_texture_size;
    // A limit of 0 would turn the maximum-size cases into zero-size ones.
    ASSERT_GT(max_, 0);
  }

  static test::GlTestDevice* gl_;
  static GpuDeviceOpenGL* device_;
  int32_t max_ = 0;
};

test::GlTestDevice* DeviceFactoriesTest::gl_ = nullptr;
GpuDeviceOpenGL* DeviceFactoriesTest::device_ = nullptr;

// A factory call, answering the texture it made (null when refused).
using Make = std::function<ObjectRef<IOpenGLBaseTexture>(GpuDevice& device, int32_t max)>;

// One request and its expected outcome; name is what a failing check prints.
struct FactoryCase {
  const char* name;
  int32_t levels;  // of the texture made; -1: refused
  Make make;
};

// Differs from -1 and from any real level count, so the loop can tell it from both.
constexpr int32_t kAccepted = -2;  // made, whatever its level count

// Handed over together with the trailing 1 to the factories that take these two arguments; the
// volume, cube and animated ones do not.
constexpr char kSite[] = "DeviceFactoriesTest";

// A full chain halves the largest side, rounding down, until it is 1: 256 x 64 gives 9 levels, 100
// gives 7 (100, 50, 25, 12, 6, 3, 1), and 4 x 4 gives 3. Where a level count is checked against
// the chain, the row at its length passes and the next one is refused.
TEST_F(DeviceFactoriesTest, TextureRequestsAreCheckedInOrder) {
  // The sparse and cube rows that expect 15 depend on the driver's limit: with 16384 the side is
  // 16385, which halves 14 times before reaching 1. A limit of 32768 would give 16 levels there.
  // The rectangle rows show that the requested count is still checked against the chain of 7 for a
  // side of 64, although the texture ends up with one level.
  const FactoryCase cases[] = {
      // 2D: sizes from 1 to the maximum, levels up to the chain, 0 for the full chain.
      {"2D 256x64 full chain", 9,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(256, 64, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D 256x64 9 levels", 9,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(256, 64, 9, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D 256x64 10 levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(256, 64, 10, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D width 0", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(0, 64, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D height 0", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(64, 0, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D maximum width", 1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2D(m, 1, 1, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D width past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2D(m + 1, 1, 1, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D height past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2D(1, m + 1, 1, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D negative levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2D(64, 64, -1, RGBA8_UNORM, 0, kSite, 1); }},
      // The extended form passes the requested count on, 0 included: the texture decides what 0 means.
      {"2D extended full chain", kAccepted,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DEx(7, 256, 64, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D extended 10 levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DEx(7, 256, 64, 10, RGBA8_UNORM, 0, kSite, 1); }},
      // 1D.
      {"1D full chain", 7,
       [](GpuDevice& d, int32_t) { return d.CreateTexture1D(100, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"1D width 0", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture1D(0, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"1D width past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture1D(m + 1, 1, RGBA8_UNORM, 0, kSite, 1); }},
      // Arrays: the layers play no part in the chain.
      {"2D array 4x4x64 3 levels", 3,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DArray(4, 4, 64, 3, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D array 4x4x64 4 levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DArray(4, 4, 64, 4, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D array 4x4x64 full chain", 3,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DArray(4, 4, 64, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D array past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2DArray(m + 1, 4, 2, 1, RGBA8_UNORM, 0, kSite, 1); }},
      {"2D array negative layers", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DArray(4, 4, -1, 1, RGBA8_UNORM, 0, kSite, 1); }},
      // Volumes: the depth counts in the chain, but is not held against the maximum.
      {"volume 4x4x64 7 levels", 7,
       [](GpuDevice& d, int32_t) { return d.CreateVolumeTexture(4, 4, 64, 7, RGBA8_UNORM, 0); }},
      {"volume 4x4x64 8 levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateVolumeTexture(4, 4, 64, 8, RGBA8_UNORM, 0); }},
      {"volume deeper than the maximum", 1,
       [](GpuDevice& d, int32_t m) { return d.CreateVolumeTexture(4, 4, m + 1, 1, RGBA8_UNORM, 0); }},
      {"volume width past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateVolumeTexture(m + 1, 4, 4, 1, RGBA8_UNORM, 0); }},
      // Rectangles always have one level.
      {"rectangle 7 levels", 1,
       [](GpuDevice& d, int32_t) { return d.CreateRectangleTexture(64, 64, 7, RGBA8_UNORM, 0, kSite, 1); }},
      {"rectangle 8 levels", -1,
       [](GpuDevice& d, int32_t) { return d.CreateRectangleTexture(64, 64, 8, RGBA8_UNORM, 0, kSite, 1); }},
      {"rectangle width 0", -1,
       [](GpuDevice& d, int32_t) { return d.CreateRectangleTexture(0, 64, 1, RGBA8_UNORM, 0, kSite, 1); }},
      // Sparse and cube textures are not held against the maximum size.
      {"sparse past the maximum", 15,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2DSparse(m + 1, 4, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"sparse levels past the chain", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DSparse(4, 4, 4, RGBA8_UNORM, 0, kSite, 1); }},
      {"sparse negative width", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DSparse(-4, 4, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"cube past the maximum", 15,
       [](GpuDevice& d, int32_t m) { return d.CreateCubeTexture(m + 1, 0, RGBA8_UNORM, 0); }},
      {"cube levels past the chain", -1,
       [](GpuDevice& d, int32_t) { return d.CreateCubeTexture(16, 6, RGBA8_UNORM, 0); }},
      {"cube negative size", -1,
       [](GpuDevice& d, int32_t) { return d.CreateCubeTexture(-16, 0, RGBA8_UNORM, 0); }},
      {"cube array full chain", 5,
       [](GpuDevice& d, int32_t) { return d.CreateTextureCubeArray(16, 3, 0, RGBA8_UNORM, 0, kSite, 1); }},
      {"cube array levels past the chain", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTextureCubeArray(16, 3, 6, RGBA8_UNORM, 0, kSite, 1); }},
      {"cube array negative count", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTextureCubeArray(16, -3, 1, RGBA8_UNORM, 0, kSite, 1); }},
      // Animated textures: sizes only; one level.
      {"animated", 1,
       [](GpuDevice& d, int32_t) { return d.CreateAnimatedTexture(32, 16, 5, RGBA8_UNORM, 0); }},
      {"animated height 0", -1,
       [](GpuDevice& d, int32_t) { return d.CreateAnimatedTexture(32, 0, 5, RGBA8_UNORM, 0); }},
      {"animated past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateAnimatedTexture(m + 1, 16, 5, RGBA8_UNORM, 0); }},
      {"animated negative frames", -1,
       [](GpuDevice& d, int32_t) { return d.CreateAnimatedTexture(32, 16, -5, RGBA8_UNORM, 0); }},
      // Multisample: no block-compressed format; 0 x 0 is accepted.
      {"multisample", 1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DMS(64, 64, 4, RGBA8_UNORM, 0, kSite, 1); }},
      {"multisample 0x0", 1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DMS(0, 0, 4, RGBA8_UNORM, 0, kSite, 1); }},
      {"multisample BC1", -1,
       [](GpuDevice& d, int32_t) { return d.CreateTexture2DMS(64, 64, 4, BC1_UNORM, 0, kSite, 1); }},
      {"multisample past the maximum", -1,
       [](GpuDevice& d, int32_t m) { return d.CreateTexture2DMS(m + 1, 64, 4, RGBA8_UNORM, 0, kSite, 1); }},
  };
  for (const FactoryCase& c : cases) {
    // The reference lives for one iteration, so a texture is released before the next request is
    // made.
    ObjectRef<IOpenGLBaseTexture> texture = c.make(*device_, max_);
    if (c.levels == -1) {
      EXPECT_FALSE(texture) << c.name;
      // A refusal has nothing further to inspect.
      continue;
    }
    // Stops the test, because the checks below dereference the texture.
    ASSERT_TRUE(texture) << c.name;
    if (c.levels != kAccepted) {
      EXPECT_EQ(texture->GetNumMipLevel(), c.levels) << c.name;
    }
    EXPECT_EQ(texture->GetGraphicsAPI(), GRAPHICS_API_OPENGL) << c.name;
    EXPECT_EQ(texture->GetReferenceCount(), 1) << c.name;  // the returned reference is the only one
  }
}

TEST_F(DeviceFactoriesTest, TexturesKeepTheirDescription) {
  // The sizes all differ, so that a swapped width, height or depth would be noticed.
  auto volume = device_->CreateVolumeTexture(8, 4, 16, 0, RGBA16_FLOAT, kTextureSampleSRGB);
  ASSERT_TRUE(volume);
  EXPECT_EQ(volume->GetResourceType(), GPU_RESOURCE_TEXTURE_VOLUME);
  EXPECT_EQ(volume->GetWidth(), 8);
  EXPECT_EQ(volume->GetHeight(), 4);
  EXPECT_EQ(volume->GetDepth(), 16);
  // The depth of 16 is the largest side: 16, 8, 4, 2, 1 makes 5 levels.
  EXPECT_EQ(volume->GetNumMipLevel(), 5);
  EXPECT_EQ(volume->GetPixelFormat(), RGBA16_FLOAT);
  EXPECT_EQ(volume->GetFlags(), kTextureSampleSRGB);
  // A texel of four 16-bit floats is 8 bytes, so each row length is a multiple of 8 and the
  // largest alignment OpenGL accepts fits.
  EXPECT_EQ(volume->GetRowAlignment(), 8);

  auto multisample = device_->CreateTexture2DMS(16, 8, 4, RGBA8_UNORM, 0, "", 0);
  EXPECT_EQ(multisample->GetSampleCount(), 4);
  // Multisampling does not show in the resource type; the sample count has to be asked for
  // separately.
  EXPECT_EQ(multisample->GetResourceType(), GPU_RESOURCE_TEXTURE_2D);
  auto array = device_->CreateTexture2DArray(4, 4, 6, 1, RGBA8_UNORM, 0, "", 0);
  // GetDepth also answers the layer count of an array and, in the next check, the frame count of
  // an animated texture.
  EXPECT_EQ(array->GetDepth(), 6);
  EXPECT_EQ(device_->CreateAnimatedTexture(4, 4, 9, RGBA8_UNORM, 0)->GetDepth(), 9);
}

TEST_F(DeviceFactoriesTest, OtherResourcesAreBuiltForOpenGL) {
  // A factory call with the exact class and the resource type expected from its result.
  struct Case {
    const char* name;
    std::function<ObjectRef<IOpenGLResource>()> make;
    const ObjectTypeInfo* type;
    GpuResourceType resource_type;
  };
  const VertexElement elements[] = {{0, 0, GL_FLOAT, 2, 8}, {kVertexElementEndStream, 0, 0, 0, 0}};
  SamplerDescription description;
  // A recognisable value, looked up again in the sampler's description at the end of the test.
  description.min_filter = 5;
  // The lambdas refer to elements and description by reference, so both must be declared before
  // the table and outlive the loop. Compute shaders report the same resource type as pixel
  // shaders, so for these two only the type info tells the classes apart.
  const Case cases[] = {
      {"vertex array", [&] { return ObjectRef<IOpenGLResource>(device_->CreateVertexArray()); },
       &IOpenGLVertexArray::kTypeInfo, GPU_RESOURCE_VERTEX_ARRAY},
      {"vertex buffer", [&] { return ObjectRef<IOpenGLResource>(device_->CreateVertexBuffer(64, GL_STATIC_DRAW)); },
       &IOpenGLVertexBuffer::kTypeInfo, GPU_RESOURCE_BUFFER},
      {"primitive ring",
       [&] { return ObjectRef<IOpenGLResource>(device_->CreatePersistentlyMappedPrimitiveBuffer(20, 100, 0)); },
       &IOpenGLPersistentlyMappedPrimitiveBuffer::kTypeInfo, GPU_RESOURCE_BUFFER},
      {"index ring", [&] { return ObjectRef<IOpenGLResource>(device_->CreatePersistentlyMappedIndexBuffer(4, 10, 0)); },
       &IOpenGLPersistentlyMappedIndexBuffer::kTypeInfo, GPU_RESOURCE_BUFFER},
      {"index buffer", [&] { return ObjectRef<IOpenGLResource>(device_->CreateIndexBuffer(64, GL_STATIC_DRAW, 2)); },
       &IOpenGLIndexBuffer::kTypeInfo, GPU_RESOURCE_INDEX_BUFFER},
      {"pixel buffer", [&] { return ObjectRef<IOpenGLResource>(device_->CreatePixelBufferObject(64, GL_STREAM_DRAW)); },
       &IOpenGLPixelBufferObject::kTypeInfo, GPU_RESOURCE_BUFFER},
      {"query", [&] { return ObjectRef<IOpenGLResource>(device_->CreateQuery(GL_SAMPLES_PASSED)); },
       &IOpenGLQuery::kTypeInfo, GPU_RESOURCE_QUERY},
      {"declaration", [&] { return ObjectRef<IOpenGLResource>(device_->CreateVertexDeclaration(elements)); },
       &IOpenGLVertexDeclaration::kTypeInfo, GPU_RESOURCE_VERTEX_DECLARATION},
      {"frame buffer", [&] { return ObjectRef<IOpenGLResource>(device_->CreateFrameBufferObject()); },
       &IOpenGLFrameBufferObject::kTypeInfo, GPU_RESOURCE_FRAMEBUFFER_OBJECT},
      {"program", [&] { return ObjectRef<IOpenGLResource>(device_->CreateShaderProgram("program")); },
       &IOpenGLShaderProgram::kTypeInfo, GPU_RESOURCE_SHADER_PROGRAM},
      {"vertex shader", [&] { return ObjectRef<IOpenGLResource>(device_->CreateVertexShader("vs")); },
       &IOpenGLVertexShader::kTypeInfo, GPU_RESOURCE_VERTEX_SHADER},
      {"pixel shader", [&] { return ObjectRef<IOpenGLResource>(device_->CreatePixelShader("ps")); },
       &IOpenGLPixelShader::kTypeInfo, GPU_RESOURCE_PIXEL_SHADER},
      {"compute shader", [&] { return ObjectRef<IOpenGLResource>(device_->CreateComputeShader("cs")); },
       &IOpenGLComputeShader::kTypeInfo, GPU_RESOURCE_PIXEL_SHADER},
      {"sampler", [&] { return ObjectRef<IOpenGLResource>(device_->CreateSampler(description, "", 0)); },
       &IOpenGLSampler::kTypeInfo, GPU_RESOURCE_SAMPLER},
  };
  for (const Case& c : cases) {
    ObjectRef<IOpenGLResource> resource = c.make();
    ASSERT_TRUE(resource) << c.name;
    // Compares addresses, since each class has its own static type info; an object of a derived or
    // related class would not match.
    EXPECT_EQ(&resource->GetTypeInfo(), c.type) << c.name;
    EXPECT_EQ(resource->GetResourceType(), c.resource_type) << c.name;
    EXPECT_EQ(resource->GetGraphicsAPI(), GRAPHICS_API_OPENGL) << c.name;
    // The factory's own typed reference is gone once make has returned, so the converted one is
    // the only holder left.
    EXPECT_EQ(resource->GetReferenceCount(), 1) << c.name;
  }
  // The frame buffer has a slot per colour attachment the driver offers.
  auto frame_buffer = device_->CreateFrameBufferObject();
  // Both limits come from the device's GpuInfo, so the test follows whatever the driver reports
  // instead of a fixed number.
  EXPECT_EQ(frame_buffer->GetColorSlotCount(), device_->GetGpuInfo()->max_color_attachments);
  EXPECT_EQ(frame_buffer->GetMaxDrawBuffers(), device_->GetGpuInfo()->max_draw_buffers);
  EXPECT_EQ(device_->CreateSampler(description, "", 0)->GetDescription().min_filter, 5);
}

}  // namespace
}  // namespace qel
