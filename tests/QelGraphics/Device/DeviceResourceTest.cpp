// The device resource base: accessors of another interface, unknown interfaces, the Direct3D 12
// reference it holds, and the type records of the resource classes.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLResource.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "support/LogRecorder.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Builds resource objects mostly by hand: a test calls `new` with an interface number, adopts the
// result into an ObjectRef and looks at what the object answers and logs. That lets the same
// constructor run with known and unknown interfaces. Log lines are caught by a LogRecorder that
// lives just around the calls of interest. Only the vertex array test opens a GL device, and it
// compares the recorded GL calls with the buffer bindings cached by the render states.
DRAV_USE_PRIVATE_X_SERVER();

// Does not delete itself at zero, so the count can still be read after the last release. It starts
// at 1, the reference that the creating test hands on.
class CountedD3DResource : public D3D12Resource {
 public:
  uint32_t AddRef() override { return ++references; }
  uint32_t Release() override { return --references; }
  uint32_t references = 1;
};

// A resource of any interface that holds the objects a back end would give it.
class TestResource : public IOpenGLResource {
  QEL_OBJECT_TYPE(TestResource, IOpenGLResource)

 public:
  TestResource(int32_t api, uint32_t name, D3D12Resource* d3d, uint64_t vk)
      : IOpenGLResource(GPU_RESOURCE_BUFFER, api, "<undefined>", 0) {
    SetOpenGLID(name);
    // The resource takes over the caller's reference without adding one: the count stays 1 here,
    // and 0 is reached when the resource is destroyed.
    SetD3DResource(d3d);
    SetVkObject(vk);
  }
};

// A wrong interface is reported but never changes the answer. The value 3 matches none of the
// three interfaces, so there all three texts must appear.
TEST(DeviceResource, AccessorsOfAnotherInterfaceLogInvalidCall) {
  const std::string gl_text = "[IOpenGLResource::GetOpenGLID] Invalid call.";
  const std::string d3d_text = "[IOpenGLResource::GetD3DResource] Invalid call.";
  const std::string vk_text = "[IOpenGLResource::VkObjectPtr] Invalid call.";
  for (int32_t api : {int32_t{GRAPHICS_API_D3D12}, int32_t{GRAPHICS_API_OPENGL}, int32_t{GRAPHICS_API_VULKAN}, 3}) {
    auto* d3d = new CountedD3DResource;
    {
      auto resource = ObjectRef<TestResource>::Adopt(new TestResource(api, 7, d3d, 0x1234));
      // Created after the resource, so that lines logged during construction do not enter the
      // counts.
      test::LogRecorder log;
      for (int call = 0; call < 2; ++call) {
        EXPECT_EQ(resource->GetOpenGLID(), 7u);  // the stored value, whatever the interface
        EXPECT_EQ(resource->VkObjectPtr(), 0x1234u);
        D3D12Resource* held = resource->GetD3DResource();
        EXPECT_EQ(held, d3d);
        EXPECT_EQ(d3d->references, 2u);  // one more for the caller
        // Returns the caller's reference; otherwise the second pass would see 3 instead of 2.
        held->Release();
      }
      // Two passes give two lines: a repeated invalid call is logged again, not just the first
      // time.
      EXPECT_EQ(log.Count(gl_text), api == GRAPHICS_API_OPENGL ? 0 : 2) << api;
      EXPECT_EQ(log.Count(d3d_text), api == GRAPHICS_API_D3D12 ? 0 : 2) << api;
      EXPECT_EQ(log.Count(vk_text), api == GRAPHICS_API_VULKAN ? 0 : 2) << api;
      for (const auto& line : log.lines()) EXPECT_EQ(line.severity, 0);
    }
    // Destroying the resource released exactly its own reference.
    EXPECT_EQ(d3d->references, 0u) << api;
    delete d3d;
  }
}

TEST(DeviceResource, UnknownInterfaceBuildsNothingAndSaysSo) {
  struct Case {
    const char* name;
    std::function<ObjectRef<IOpenGLResource>(int32_t api)> make;
    std::string text;
  };
  const Case cases[] = {
      {"vertex array",
       [](int32_t api) { return ObjectRef<IOpenGLResource>::Adopt(new IOpenGLVertexArray(api, "", 0)); },
       "[IOpenGLVertexArray::IOpenGLVertexArray] Unknown backend API."},
      {"1D texture",
       [](int32_t api) {
         return ObjectRef<IOpenGLResource>::Adopt(new IOpenGLTexture1D(16, 1, RGBA8_UNORM, 0, api, "", 0));
       },
       "[IOpenGLTexture1D::IOpenGLTexture1D] Unknown backend API."},
      {"2D texture",
       [](int32_t api) {
         return ObjectRef<IOpenGLResource>::Adopt(new IOpenGLTexture2D(16, 16, 1, RGBA8_UNORM, 0, api, "", 0));
       },
       "[IOpenGLTexture2D::IOpenGLTexture2D] Unknown backend API."},
      {"2D array texture",
       [](int32_t api) {
         return ObjectRef<IOpenGLResource>::Adopt(new IOpenGLTexture2DArray(16, 16, 2, 1, RGBA8_UNORM, 0, api, "", 0));
       },
       "[IOpenGLTexture2DArray::IOpenGLTexture2DArray] Unknown backend API."},
  };
  // Each constructor runs with two known interfaces and with 3 and -1, one value above and one
  // below the valid ones.
  for (const Case& c : cases) {
    for (int32_t api : {int32_t{GRAPHICS_API_D3D12}, int32_t{GRAPHICS_API_VULKAN}, 3, -1}) {
      test::LogRecorder log;
      ObjectRef<IOpenGLResource> resource = c.make(api);
      const bool known = api == GRAPHICS_API_D3D12 || api == GRAPHICS_API_VULKAN;
      // An assertion rather than an expectation, because `lines()[0]` is read below and must
      // exist.
      ASSERT_EQ(log.lines().size(), known ? 0u : 1u) << c.name << " " << api;
      if (!known) {
        EXPECT_EQ(log.lines()[0].text, c.text);
        EXPECT_EQ(log.lines()[0].severity, 1);
      }
      // The number is kept as it was passed, even when it names no interface.
      EXPECT_EQ(resource->GetGraphicsAPI(), api);
      log.Clear();
      EXPECT_EQ(resource->VkObjectPtr(), 0u);
    }
  }
}

TEST(DeviceResource, VertexArrayOnOpenGL) {
  // Declared first and so destroyed last: the array references below are dropped while the context
  // still exists.
  test::GlTestDevice gl_device(8, 8, "VertexArrayOnOpenGL");
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  GpuRSOpenGL& states = *device.GetRenderStatesOpenGL();
  ObjectRef<IOpenGLVertexArray> array = device.CreateVertexArray();
  ASSERT_NE(array->GetOpenGLID(), 0u);

  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  test::RecordingGlDispatch gl;
  array->Bind();
  EXPECT_TRUE(glIsVertexArray(array->GetOpenGLID()));
  states.BindArrayBuffer(buffer);
  states.BindElementArrayBuffer(buffer);
  // Drops the calls made so far, so that the next Take holds nothing but the other array's bind.
  gl.Take();
  // Another array's bindings replace the cached ones, so the cache forgets them.
  auto other = device.CreateVertexArray();
  other->Bind();
  // One GL call in total: the cached buffers are reset in memory, without unbinding them through
  // GL.
  EXPECT_EQ(gl.Take(),
            std::vector<std::string>{test::RecordingGlDispatch::Call("BindVertexArray", {other->GetOpenGLID()})});
  EXPECT_EQ(states.GetArrayBuffer(), 0u);
  // In OpenGL the element buffer binding belongs to the vertex array, so the value cached for the
  // earlier array says nothing about this one.
  EXPECT_EQ(states.GetElementArrayBuffer(), 0u);

  // An array without a name binds nothing and leaves the cache alone.
  states.BindArrayBuffer(buffer);
  auto nameless = ObjectRef<IOpenGLVertexArray>::Adopt(new IOpenGLVertexArray(GRAPHICS_API_VULKAN, "", 0));
  gl.Take();
  nameless->Bind();
  EXPECT_TRUE(gl.Take().empty());
  EXPECT_EQ(states.GetArrayBuffer(), buffer);

  // The name is copied first, since the array can no longer be asked for it once released.
  const GLuint name = array->GetOpenGLID();
  array.Release();
  EXPECT_FALSE(glIsVertexArray(name));
  glDeleteBuffers(1, &buffer);
}

// Follows the parent pointers from the object's own record until one is null, so the most derived
// name comes first.
std::vector<std::string> TypeChain(const IOpenGLResource& resource) {
  std::vector<std::string> names;
  for (const ObjectTypeInfo* info = &resource.GetTypeInfo(); info; info = info->parent) names.push_back(info->name);
  return names;
}

TEST(DeviceResource, TypeRecordsChainToTheBase) {
  auto array = ObjectRef<IOpenGLTexture2DArray>::Adopt(
      new IOpenGLTexture2DArray(4, 4, 2, 1, RGBA8_UNORM, 0, GRAPHICS_API_OPENGL, "", 0));
  const std::vector<std::string> chain = TypeChain(*array);
  // Guards the `begin() + 5` below, which would run past the end of a shorter chain.
  ASSERT_GE(chain.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + 5),
            (std::vector<std::string>{"IOpenGLTexture2DArray", "IOpenGLTextureArray", "IOpenGLBaseTexture",
                                      "IOpenGLResource", "Object"}));
  EXPECT_TRUE(array->IsA(IOpenGLBaseTexture::kTypeInfo));
  EXPECT_EQ(array->GetResourceType(), GPU_RESOURCE_TEXTURE_2D_ARRAY);

  // A null element list is accepted and gives a declaration without elements from the caller.
  auto declaration = ObjectRef<IOpenGLVertexDeclaration>::Adopt(new IOpenGLVertexDeclaration(nullptr, 1));
  EXPECT_FALSE(declaration->IsA(IOpenGLBaseTexture::kTypeInfo));
  EXPECT_TRUE(declaration->IsA(IOpenGLResource::kTypeInfo));
  // A cast through the record finds the texture only where it is one.
  ObjectRef<IOpenGLResource> as_resource = array;
  EXPECT_TRUE(ObjectRef<IOpenGLBaseTexture>::CastConstruct(as_resource));
  // The texture stays alive through `array`; only this reference moves to the declaration.
  as_resource = declaration;
  EXPECT_FALSE(ObjectRef<IOpenGLBaseTexture>::CastConstruct(as_resource));
}

TEST(DeviceResource, VertexDeclarationSumsStreamStrides) {
  const VertexElement elements[] = {{0, 0, GL_FLOAT, 4, 28},
                                    {0, 16, GL_FLOAT, 3, 28},
                                    {1, 0, GL_UNSIGNED_BYTE, 4, 4},
                                    {9, 0, GL_FLOAT, 4, 16},  // no such stream
                                    {kVertexElementEndStream, 0, 0, 0, 0}};
  auto declaration = ObjectRef<IOpenGLVertexDeclaration>::Adopt(new IOpenGLVertexDeclaration(elements, 1));
  // Four floats at offset 0 and three at 16 take 16 + 12 = 28 bytes. Both entries also carry 28,
  // and the answer is 28, not 56.
  EXPECT_EQ(declaration->GetStride(0), 28);
  EXPECT_EQ(declaration->GetStride(1), 4);
  // Five entries go in and four remain: the one for stream 9 is dropped, and the end marker is
  // kept as the last element.
  ASSERT_EQ(declaration->GetElements().size(), 4u);
  EXPECT_EQ(declaration->GetElements().back().stream, kVertexElementEndStream);
  EXPECT_EQ(declaration->GetAttributeLocation(8), -1);
  // An index out of range is ignored: the loop below shows that no location from 0 to 7 was
  // changed by it.
  declaration->SetAttributeLocation(9, 3);
  for (int element = 0; element < 8; ++element) EXPECT_EQ(declaration->GetAttributeLocation(element), -1);
}

}  // namespace
}  // namespace qel
