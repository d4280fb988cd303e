// The OpenGL device on a window of a private X server: the context it makes, what it reads from the
// driver, clearing and presenting, the frame-buffer slots and the indexed draw.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelPlatform/Memory.h"
#include "support/ChildTest.h"
#include "support/RecordingGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// The tests that need a device judge it in two ways: by state and pixels read back from the real
// driver, or by the calls a RecordingGlDispatch took down. Take() returns the recorded calls and
// empties the list, so calls left over from set-up must be taken first or they turn up in the next
// comparison. The version and vendor parsers are static and are tested without a window.
// LegacyContextIsRefused runs LegacyContextChild in a second process, because its driver setting
// must not reach the other tests.
DRAV_USE_PRIVATE_X_SERVER();

using test::TestWindow;
using test::RecordingGlDispatch;

// LegacyContextIsRefused hands this name to RunChildTest and LegacyContextChild looks for the same
// one; if the two differed, the child would skip itself.
constexpr char kLegacyChildVariable[] = "DRAV_GL_LEGACY_CHILD";

// GoogleTest has no current test outside a running one and returns null then, so call this only
// from within a test.
std::string TestTitle() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

// Needs a current context. A name the driver rejects leaves value untouched, so the result is 0
// and the error stays pending for the next glGetError.
int32_t GetInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

TEST(GpuDevice, CreatesTheNewestCoreContextAndReadsTheDriver) {
  test::GlTestDevice gl_device(64, 64, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  EXPECT_EQ(GetCurrentOpenGLDevice(), &device);

  // llvmpipe gives 4.5; the first (compatibility) context was replaced by a core one of that version.
  EXPECT_EQ(device.GetOpenGLMajorVersion(), 4);
  EXPECT_EQ(device.GetOpenGLMinorVersion(), 5);
  // The literals above pin the driver used here; these two comparisons tie the device's numbers to
  // the live context on any driver.
  EXPECT_EQ(device.GetOpenGLMajorVersion(), GetInteger(GL_MAJOR_VERSION));
  EXPECT_EQ(device.GetOpenGLMinorVersion(), GetInteger(GL_MINOR_VERSION));
  EXPECT_NE(device.GetVersionText().find("Core Profile"), std::string::npos) << device.GetVersionText();
  EXPECT_EQ(GetInteger(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT, GL_CONTEXT_CORE_PROFILE_BIT);

  // The vendor text is kept upper-cased, and it names none of the vendors that have a code of
  // their own.
  EXPECT_EQ(device.GetVendor(), "MESA/X.ORG");
  EXPECT_EQ(device.GetVendorCode(), kGpuVendorOther);
  EXPECT_NE(device.GetRenderer().find("llvmpipe"), std::string::npos);

  const GpuInfo& info = *device.GetGpuInfo();
  EXPECT_TRUE(info.gl_version_1_1 && info.gl_version_2_0 && info.gl_version_3_2);
  EXPECT_TRUE(info.packed_depth_stencil);
  EXPECT_TRUE(info.ext_framebuffer_object);
  EXPECT_EQ(info.max_texture_size, GetInteger(GL_MAX_TEXTURE_SIZE));
  EXPECT_EQ(info.max_3d_texture_size, GetInteger(GL_MAX_3D_TEXTURE_SIZE));
  EXPECT_EQ(info.max_array_texture_layers, GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS));
  EXPECT_EQ(info.max_cube_map_texture_size, GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE));
  // Texture coordinate sets belong to the fixed-function pipeline, which a core context lacks. The
  // limit is therefore 0 and is left out of the list of positive limits below.
  EXPECT_EQ(info.max_texture_coords, 0);
  for (int32_t limit :
       {info.max_texture_size, info.max_3d_texture_size, info.max_array_texture_layers,
        info.max_cube_map_texture_size, info.max_texture_image_units, info.max_fragment_texture_image_units,
        info.max_color_attachments, info.max_draw_buffers, info.max_vertex_attributes, info.max_uniform_buffer_bindings,
        info.max_uniform_block_size, info.max_shader_storage_block_size, info.max_vertex_uniform_blocks,
        info.max_fragment_uniform_blocks, info.max_geometry_uniform_blocks, info.max_compute_uniform_blocks,
        info.max_tess_control_uniform_blocks, info.max_tess_evaluation_uniform_blocks,
        info.max_combined_texture_image_units, info.max_compute_shared_memory_size,
        info.max_compute_work_group_count[0], info.max_compute_work_group_count[2],
        info.max_compute_work_group_size[0], info.max_compute_work_group_size[2]}) {
    EXPECT_GT(limit, 0);
  }
  // Holds both ways: a size without the extension fails, and so does the extension without a size.
  EXPECT_EQ(info.max_sparse_texture_size > 0, info.arb_sparse_texture);

  // What the device leaves behind: its alignments, frame buffer 0 and the back buffer.
  EXPECT_EQ(GetInteger(GL_UNPACK_ALIGNMENT), 4);
  // With an alignment of 4, each row of a pixel transfer is padded to a multiple of four bytes:
  // three one-byte texels take 4 bytes, not 3. Code with tightly packed rows has to set 1 first.
  EXPECT_EQ(GetInteger(GL_PACK_ALIGNMENT), 4);
  EXPECT_EQ(GetInteger(GL_DRAW_FRAMEBUFFER_BINDING), 0);
  // An OpenGL error stays pending until it is read, so this covers the queries above as well as
  // anything left by making the device.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_NE(device.GetRenderStates(), nullptr);
  // The heap keeps what the driver frees with every frame.
  EXPECT_TRUE(platform::WasFreedHeapTopAsked());
}

TEST(GpuDevice, ParsesTheStartOfTheVersionText) {
  struct Case {
    const char* text;
    int32_t major, minor;
  };
  // The major number must stand at the very start, while the minor is read after the first dot.
  // "OpenGL ES 3.2" therefore gives 0 and 2, and "3" gives 3 and 0. A number too large for int32_t
  // counts as 0 and does not spoil the other: "99999999999.1" gives 0 and 1.
  const Case cases[] = {
      {"4.6.0 NVIDIA 535.54.03", 4, 6},
      {"4.5 (Core Profile) Mesa 22.3.6", 4, 5},
      {"2.1 Mesa 22.3.6", 2, 1},
      {"3", 3, 0},
      {"", 0, 0},
      {nullptr, 0, 0},
      {"OpenGL ES 3.2", 0, 2},
      {"99999999999.1", 0, 1},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes a parser that leaves its outputs unwritten fail even on the rows that
    // expect 0.
    int32_t major = -1, minor = -1;
    GpuDeviceOpenGL::ParseOpenGLVersion(c.text, &major, &minor);
    EXPECT_EQ(major, c.major) << (c.text ? c.text : "(null)");
    EXPECT_EQ(minor, c.minor) << (c.text ? c.text : "(null)");
  }
}

TEST(GpuDevice, ClassifiesTheVendorUpperCased) {
  struct Case {
    const char* vendor;
    int32_t code;
  };
  // NVIDIA has to win over ATI when both match. This matters for real texts too, because
  // "CORPORATION" contains the letters ATI. An empty vendor is Other.
  const Case cases[] = {
      {"NVIDIA Corporation", kGpuVendorNVIDIA}, {"ati technologies", kGpuVendorATI},
      {"nvidia with ati inside", kGpuVendorNVIDIA}, {"Tungsten Graphics, Inc", kGpuVendorIntel},
      {"intel", kGpuVendorIntel}, {"Mesa/X.org", kGpuVendorOther}, {"", kGpuVendorOther},
  };
  for (const Case& c : cases) EXPECT_EQ(GpuDeviceOpenGL::ClassifyVendor(c.vendor), c.code) << c.vendor;
}

TEST(GpuDevice, UpgradesOnlyToAVersionOfItsList) {
  TestWindow window(32, 32, TestTitle());
  ASSERT_NE(window.hwnd(), nullptr);
  struct Case {
    int32_t major, minor;
    bool core;
  };
  // 3.4 is no OpenGL version: the first (compatibility) context stays.
  for (const Case& c : {Case{3, 3, true}, Case{3, 4, false}, Case{1, 0, false}}) {
    // All three devices use the same window, one at a time: each is destroyed at the end of its
    // pass, before the next is made.
    GpuDeviceOpenGL device(window.hwnd(), 32, 32, RGBA8_UNORM, c.major, c.minor, false);
    ASSERT_TRUE(device.HasContext());
    EXPECT_EQ((GetInteger(GL_CONTEXT_PROFILE_MASK) & GL_CONTEXT_CORE_PROFILE_BIT) != 0, c.core)
        << c.major << "." << c.minor << ": " << device.GetVersionText();
    // A requested version is a minimum. For 3.3 the driver may return a later compatible context,
    // so the major version is 4 here as well.
    EXPECT_EQ(device.GetOpenGLMajorVersion(), 4);
  }
}

// Runs in a child process whose driver claims OpenGL 2.1: the device keeps its first context, and its
// major version is the one start-up refuses.
TEST(GpuDevice, LegacyContextChild) {
  // In an ordinary run the driver reports its real version and the 2.1 checks below would fail, so
  // the test skips itself there.
  if (!test::IsChildTest(kLegacyChildVariable)) GTEST_SKIP() << "run by LegacyContextIsRefused";
  test::GlTestDevice gl_device(32, 32, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(device.GetVersionText().rfind("2.1", 0), 0u) << device.GetVersionText();
  EXPECT_EQ(device.GetOpenGLMajorVersion(), 2);
  EXPECT_EQ(device.GetOpenGLMinorVersion(), 1);
  EXPECT_LT(device.GetOpenGLMajorVersion(), 3);
  EXPECT_FALSE(device.GetGpuInfo()->gl_version_3_0);
}

TEST(GpuDevice, LegacyContextIsRefused) {
  EXPECT_TRUE(test::RunChildTest("GpuDevice.LegacyContextChild", kLegacyChildVariable,
                                 {"MESA_GL_VERSION_OVERRIDE=2.1"}));
}

// A device whose context cannot be made reports version 0.0 (which start-up refuses), says so once in a
// box, and makes no OpenGL call through entry points that were never loaded.
TEST(GpuDevice, WithoutAContextNothingReachesOpenGL) {
  TestWindow window(8, 8, TestTitle());  // starts the windowing layer
  // The handler below holds this vector by reference, so it has to be replaced before the vector
  // goes out of scope; the last statement of the test does that.
  std::vector<std::string> boxes;
  platform::SetMessageBoxHandlerForTesting([&boxes](const std::string& text, const std::string& caption, uint32_t) {
    boxes.push_back(caption + ": " + text);
    return platform::IDOK;
  });
  // The recorder is in place before the device is made and is read after the inner scope has
  // destroyed it. Construction, use and destruction are all covered.
  RecordingGlDispatch gl(false);
  {
    // The null window handle is what makes the context fail.
    GpuDeviceOpenGL device(nullptr, 8, 8, RGBA8_UNORM, -1, -1, false);
    EXPECT_FALSE(device.HasContext());
    EXPECT_EQ(device.GetOpenGLMajorVersion(), 0);
    EXPECT_EQ(device.GetOpenGLMinorVersion(), 0);
    EXPECT_TRUE(device.GetVersionText().empty() && device.GetVendor().empty() && device.GetRenderer().empty());
    EXPECT_EQ(device.GetGpuInfo()->max_texture_size, 0);
    EXPECT_NE(device.GetRenderStates(), nullptr);
    // The OpenGL values in the pixel-format table do not depend on a context, so they are present
    // even here.
    EXPECT_EQ(GetPixelFormatInfo(RGBA32_FLOAT).native_format, GL_RGBA32F);
    EXPECT_FALSE(device.CreateTexture2D(4, 4, 1, RGBA8_UNORM, 0, "", 0));  // past a maximum size of 0
    device.MakeCurrent();
    device.Clear(Color(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0, true, true, true);
    device.DeactivateFrameBuffer();
  }
  EXPECT_TRUE(gl.Take().empty());
  // Comparing the whole vector also proves that the box appeared exactly once.
  EXPECT_EQ(boxes, std::vector<std::string>{"Error: SetPixelFormat failed."});
  platform::SetMessageBoxHandlerForTesting([](const std::string&, const std::string&, uint32_t style) {
    return platform::GetMessageBoxFallbackAnswer(style);
  });
}

TEST(GpuDevice, ClearThenPresentShowsTheClearColour) {
  test::GlTestDevice gl_device(48, 40, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();

  uint32_t rgb = 0;
  // Presents before the test has cleared anything, so the pixel shows what the device itself put
  // in the back buffer.
  ASSERT_TRUE(platform::SwapBuffers(device.GetWindow()));
  // Waits until the OpenGL commands issued so far are complete, so that the pixel is not read too
  // early.
  glFinish();
  ASSERT_TRUE(gl_device.window().ReadPixel(3, 3, &rgb));
  EXPECT_EQ(rgb, 0x000000u) << std::hex << rgb;  // the device starts the window black

  device.Clear(Color(1.0f, 0.5f, 0.25f, 1.0f), 1.0f, 0, true, true, true);
  ASSERT_TRUE(platform::SwapBuffers(device.GetWindow()));
  glFinish();
  // Two opposite corners and an inner point; (47, 39) is the last pixel of the 48 by 40 window.
  for (auto [x, y] : {std::pair{0, 0}, std::pair{47, 39}, std::pair{20, 17}}) {
    ASSERT_TRUE(gl_device.window().ReadPixel(x, y, &rgb));
    // The pixel is packed as 0xRRGGBB. A tolerance of 1 allows for rounding: 0.5 * 255 is 127.5
    // and 0.25 * 255 is 63.75.
    EXPECT_NEAR(static_cast<int>(rgb >> 16), 255, 1) << x << "," << y;
    EXPECT_NEAR(static_cast<int>((rgb >> 8) & 0xFF), 128, 1) << x << "," << y;
    EXPECT_NEAR(static_cast<int>(rgb & 0xFF), 64, 1) << x << "," << y;
  }
}

TEST(GpuDevice, ClearIssuesOneClearForTheRequestedParts) {
  test::GlTestDevice gl_device(16, 16, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  // Made after the device, so the calls of its construction are not in the record.
  RecordingGlDispatch gl;
  using R = RecordingGlDispatch;
  struct Case {
    bool colour, depth, stencil;
    std::vector<std::string> calls;
  };
  // The recorder writes floating-point arguments in thousandths, so 0.25 appears as 250, while the
  // integer stencil value stays 7. A clear value is set only for a requested part, and the parts
  // share one Clear with a combined mask. With nothing requested, Clear is still called, with mask
  // 0.
  const Case cases[] = {
      {false, false, false, {R::Call("Clear", {0})}},
      {true, false, false, {R::Call("ClearColor", {250, 500, 750, 1000}), R::Call("Clear", {GL_COLOR_BUFFER_BIT})}},
      {false, true, true,
       {R::Call("ClearDepth", {250}), R::Call("ClearStencil", {7}),
        R::Call("Clear", {GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT})}},
  };
  for (const Case& c : cases) {
    device.Clear(Color(0.25f, 0.5f, 0.75f, 1.0f), 0.25f, 7, c.colour, c.depth, c.stencil);
    EXPECT_EQ(gl.Take(), c.calls);
  }
}

TEST(GpuDevice, FrameBufferSlotsAndTextureUnits) {
  test::GlTestDevice gl_device(16, 16, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  EXPECT_EQ(device.GetCurrentFrameBufferObject(), nullptr);
  EXPECT_EQ(device.GetCurrentColorAttachment(0), nullptr);
  EXPECT_EQ(device.GetCurrentDepthAttachment(), nullptr);

  ObjectRef<IOpenGLFrameBufferObject> frame_buffer = device.CreateFrameBufferObject();
  ASSERT_TRUE(frame_buffer);
  device.SetCurrentFrameBufferObject(frame_buffer);
  EXPECT_EQ(device.GetCurrentFrameBufferObject(), frame_buffer);
  // One reference is held by this test and one by the device's slot; DeactivateFrameBuffer below
  // gives the second back.
  EXPECT_EQ(frame_buffer->GetReferenceCount(), 2);
  EXPECT_EQ(device.GetCurrentColorAttachment(0), nullptr);  // an empty slot

  RecordingGlDispatch gl;
  using R = RecordingGlDispatch;
  device.DeactivateFrameBuffer();
  // The order matters: GL_BACK is a valid draw or read buffer only for the window's frame buffer,
  // so frame buffer 0 must be bound first.
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{R::Call("BindFramebuffer", {GL_FRAMEBUFFER, 0}),
                                                 R::Call("BindRenderbuffer", {GL_RENDERBUFFER, 0}),
                                                 R::Call("DrawBuffer", {GL_BACK}), R::Call("ReadBuffer", {GL_BACK})}));
  EXPECT_EQ(device.GetCurrentFrameBufferObject(), nullptr);
  EXPECT_EQ(frame_buffer->GetReferenceCount(), 1);

  // Takes the unit as an OpenGL enum, not as the index 3. BindTexture acts on the active unit, so
  // ActiveTexture comes first, and each target has a binding of its own to clear.
  device.InvalidateTextureUnit(GL_TEXTURE0 + 3);
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{
                           R::Call("ActiveTexture", {GL_TEXTURE3}), R::Call("BindTexture", {GL_TEXTURE_2D, 0}),
                           R::Call("BindTexture", {GL_TEXTURE_1D, 0}), R::Call("BindTexture", {GL_TEXTURE_CUBE_MAP, 0}),
                           R::Call("BindTexture", {GL_TEXTURE_3D, 0}),
                           R::Call("BindTexture", {GL_TEXTURE_RECTANGLE, 0})}));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GpuDevice, DrawIndexedPrimitiveEnablesOnlyTheLocatedAttributes) {
  test::GlTestDevice gl_device(16, 16, TestTitle());
  ASSERT_TRUE(gl_device.ok());
  GpuDeviceOpenGL& device = *gl_device.device();
  // Stream 0 interleaves four floats at offset 0 with three at offset 16, which makes 16 + 12 = 28
  // bytes a vertex. Stream 1 holds four bytes a vertex. The end marker closes the list.
  const VertexElement elements[] = {{0, 0, GL_FLOAT, 4, 28}, {0, 16, GL_FLOAT, 3, 28}, {1, 0, GL_UNSIGNED_BYTE, 4, 4},
                                    {kVertexElementEndStream, 0, 0, 0, 0}};
  ObjectRef<IOpenGLVertexDeclaration> declaration = device.CreateVertexDeclaration(elements);
  ASSERT_TRUE(declaration);
  // The first argument is the element's index in the list above, the second the attribute location
  // in the program.
  declaration->SetAttributeLocation(0, 0);
  declaration->SetAttributeLocation(1, -1);  // not fed by this program
  declaration->SetAttributeLocation(2, 5);

  RecordingGlDispatch gl;
  // Draws are recorded but kept from the driver, since the test sets up no program and no vertex
  // data.
  gl.set_forward_draws(false);
  using R = RecordingGlDispatch;
  struct Case {
    int32_t index_size;
    uint32_t index_type;
  };
  // The index size in bytes selects the type passed to the draw: 4 gives GL_UNSIGNED_INT, 2 gives
  // GL_UNSIGNED_SHORT.
  for (const Case& c : {Case{4, GL_UNSIGNED_INT}, Case{2, GL_UNSIGNED_SHORT}}) {
    auto indices = device.CreatePersistentlyMappedIndexBuffer(c.index_size, 10, 0);
    gl.Take();  // the ring's own buffers
    EXPECT_EQ(device.DrawIndexedPrimitive(indices, declaration, GL_TRIANGLES, 6, nullptr), 0);
    std::vector<std::string> calls = gl.Take();
    // Elements 0 and 2 are enabled at locations 0 and 5, and the same two are disabled after the
    // draw; element 1, at -1, leaves no call. The vertex array is unbound before the index buffer
    // because the index buffer binding is part of the vertex array's state, and the other order
    // would detach it from the array.
    const std::vector<std::string> expected_tail = {
        R::Call("EnableVertexAttribArray", {0}), R::Call("VertexAttribPointer", {0, 4, GL_FLOAT, 0, 28, 0}),
        R::Call("EnableVertexAttribArray", {5}), R::Call("VertexAttribPointer", {5, 4, GL_UNSIGNED_BYTE, 0, 4, 0}),
        R::Call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, indices->GetRing().GetBufferName(0)}),
        R::Call("DrawElementsBaseVertex", {GL_TRIANGLES, 6, c.index_type, 0, 0}),
        R::Call("DisableVertexAttribArray", {0}), R::Call("DisableVertexAttribArray", {5}),
        R::Call("BindVertexArray", {0}), R::Call("BindBuffer", {GL_ELEMENT_ARRAY_BUFFER, 0})};
    // Must stop the test on failure: with fewer calls, the iterator arithmetic below would go
    // before the start of the vector.
    ASSERT_GE(calls.size(), expected_tail.size());
    // The array's name is not fixed, so only the call's name is compared.
    EXPECT_EQ(calls.front().rfind("BindVertexArray ", 0), 0u);  // the device's default array
    EXPECT_EQ(std::vector<std::string>(calls.end() - static_cast<long>(expected_tail.size()), calls.end()),
              expected_tail);
  }
  auto unused_indices = device.CreatePersistentlyMappedIndexBuffer(4, 10, 0);
  gl.Take();
  // Without a declaration the draw returns 1 and issues no OpenGL call. The Take() before it
  // removed the calls made by creating the buffer.
  EXPECT_EQ(device.DrawIndexedPrimitive(unused_indices, nullptr, GL_TRIANGLES, 6, nullptr), 1);
  EXPECT_TRUE(gl.Take().empty());
}

// Through the display: its window gets the device, and what the device clears is presented on it.
TEST(GpuDevice, AnOpenGLDisplayMakesItsDevice) {
  ASSERT_TRUE(test::StartToolkit());
  const std::string title = TestTitle();
  std::unique_ptr<GraphicsDisplay> display(GetDisplayAccessController().CreateGraphicsDisplayOpenGL(
      title, 40, 30, GraphicsDisplay::kKindWindow, nullptr));
  ASSERT_NE(display, nullptr);
  // The display hands out its device by a general type; the cast gives null if it is not the
  // OpenGL one.
  auto* device = dynamic_cast<GpuDeviceOpenGL*>(display->GetGpuDevice());
  ASSERT_NE(device, nullptr);
  ASSERT_TRUE(device->HasContext());
  EXPECT_EQ(GetCurrentOpenGLDevice(), device);
  EXPECT_EQ(device->GetWindow(), display->GetWindowHandle());

  display->ShowWindow();
  device->Clear(Color(0.0f, 1.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
  display->SwapBuffer(true);
  glFinish();
  // A separate connection to the X server reads the pixel, finding the window by its title, so the
  // title must match the one given to the display.
  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  uint32_t rgb = 0;
  EXPECT_TRUE(test::ReadWindowPixel(x, title, 20, 15, &rgb));
  // Compared exactly, because 0 and 1 convert to 0 and 255 without rounding.
  EXPECT_EQ(rgb, 0x00FF00u) << std::hex << rgb;
  XCloseDisplay(x);
  // Destroying the display also ends its device, so the raw device pointer must not be used from
  // here on, and no device may remain current.
  display.reset();
  EXPECT_EQ(GetCurrentOpenGLDevice(), nullptr);
}

}  // namespace
}  // namespace qel
