// The OpenGL buffers that are not textures: the rings of persistently mapped buffers (sizes, offsets,
// switching, fences and the waits on them, refused requests), plain buffers, queries and vertex
// declarations.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "support/LogRecorder.h"
#include "support/ResourceGlDispatch.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

// Exercises buffer objects on a real device, mostly rings of three mapped buffers that hand out
// room for vertices or indices. Allocate returns a pointer into the current mapping and the index
// of the first element there; when the request no longer fits, the ring fences the current buffer,
// waits for the next one's fence if it has one, and moves on. Tests follow this through GetRing()
// and a dispatch that records the fence calls and can fake the result of a wait. Shared throughout
// is the device's render-state cache, whose bindings must stay in step with OpenGL.
DRAV_USE_PRIVATE_X_SERVER();

using test::ResourceGlDispatch;
using R = ResourceGlDispatch;

// Timeout expected in the recorded glClientWaitSync call, which counts in nanoseconds.
constexpr int64_t kOneSecondNs = 1000000000;

// Gives each test its own window and device, so cached bindings and made buffers never carry over
// from one test to the next.
class DeviceBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<test::TestWindow>(8, 8, "DeviceBufferTest");
    ASSERT_NE(window_->hwnd(), nullptr);
    device_ = std::make_unique<GpuDeviceOpenGL>(window_->hwnd(), 8, 8, RGBA8_UNORM, -1, -1, false);
    ASSERT_TRUE(device_->HasContext());
  }
  void TearDown() override {
    // The device's context belongs to the window, so the device has to go first.
    device_.reset();
    window_.reset();
  }

  // Queries by name instead of through a binding point, so looking at a buffer cannot disturb the
  // bindings under test. Answers 0 if the query fails.
  static int64_t BufferSize(uint32_t name) {
    GLint64 size = 0;
    glGetNamedBufferParameteri64v(name, GL_BUFFER_SIZE, &size);
    return size;
  }
  // Byte distance of an allocation from the start of the given buffer's mapping. It is meaningful
  // only if the pointer came from that same buffer.
  static int32_t Offset(const MappedBufferRing& ring, int buffer, const void* pointer) {
    return static_cast<int32_t>(static_cast<const uint8_t*>(pointer) -
                                static_cast<const uint8_t*>(ring.GetMapping(buffer)));
  }

  std::unique_ptr<test::TestWindow> window_;
  std::unique_ptr<GpuDeviceOpenGL> device_;
};

TEST_F(DeviceBufferTest, PrimitiveRingMapsThreeBuffersAndHandsOutConsecutiveRoom) {
  auto ring = device_->CreatePersistentlyMappedPrimitiveBuffer(20, 100, kPrimitiveTriangleList);
  const MappedBufferRing& r = ring->GetRing();
  ASSERT_TRUE(r.HasBuffers());
  // 20 bytes per vertex, 3 vertices per triangle, 100 triangles: 20 * 3 * 100 = 6000 bytes.
  EXPECT_EQ(r.GetBufferSize(), 6000);
  auto expect_mapped = [&](int i) {
    EXPECT_EQ(BufferSize(r.GetBufferName(i)), 6000) << i;
    GLint flags = 0;
    glGetNamedBufferParameteriv(r.GetBufferName(i), GL_BUFFER_STORAGE_FLAGS, &flags);
    // Masked, so the driver may report further storage flags, but these three must all be present.
    EXPECT_EQ(flags & (GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_MAP_WRITE_BIT),
              GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT | GL_MAP_WRITE_BIT);
    EXPECT_NE(r.GetMapping(i), nullptr) << i;
  };
  // Only the first buffer is made with the ring (the driver clears each new one); each other one when
  // the ring first moves on to it.
  EXPECT_EQ(r.GetMadeBufferCount(), 1);
  expect_mapped(0);
  EXPECT_EQ(r.GetBufferName(1), 0u);
  EXPECT_EQ(r.GetBufferName(2), 0u);
  // The set-up left the cached binding alone.
  EXPECT_EQ(device_->GetRenderStatesOpenGL()->GetArrayBuffer(), 0u);
  {
    // A second ring, so that filling and switching here leaves the first one untouched for the
    // offset checks further down.
    auto filled = device_->CreatePersistentlyMappedPrimitiveBuffer(20, 100, kPrimitiveTriangleList);
    const MappedBufferRing& f = filled->GetRing();
    int32_t first = -1;
    // Each pass tops up the current buffer to 100 primitives, checks that no further buffer was
    // made for that, and then takes one more, which must create and enter the next buffer.
    for (int buffer = 1; buffer < MappedBufferRing::kRingSize; ++buffer) {
      while (f.GetUsedPrimitives() < 100) ASSERT_NE(filled->Allocate(&first), nullptr);
      EXPECT_EQ(f.GetMadeBufferCount(), buffer);
      const void* moved = filled->Allocate(&first);
      ASSERT_EQ(moved, f.GetMapping(buffer));
      EXPECT_EQ(f.GetMadeBufferCount(), buffer + 1);
      EXPECT_EQ(BufferSize(f.GetBufferName(buffer)), 6000) << buffer;
    }
    // Round again: no buffer more.
    while (f.GetUsedPrimitives() < 100) ASSERT_NE(filled->Allocate(&first), nullptr);
    // The third buffer is full now, so this request goes round to buffer 0 and uses its existing
    // mapping.
    EXPECT_EQ(filled->Allocate(&first), f.GetMapping(0));
    EXPECT_EQ(f.GetMadeBufferCount(), MappedBufferRing::kRingSize);
    EXPECT_EQ(device_->GetRenderStatesOpenGL()->GetArrayBuffer(), 0u);
  }

  int32_t first = -1;
  void* room = ring->Allocate(&first);
  EXPECT_EQ(room, r.GetMapping(0));
  EXPECT_EQ(first, 0);
  room = ring->Allocate(&first);
  // The first triangle took 3 vertices of 20 bytes, so the second starts at byte 60 and at vertex
  // 3.
  EXPECT_EQ(Offset(r, 0, room), 60);
  EXPECT_EQ(first, 3);

  // What is written through the mapping is what the GPU holds, without a flush.
  const float texel[5] = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f};
  // Five floats are 20 bytes, exactly one vertex of this ring.
  std::memcpy(room, texel, sizeof(texel));
  glFinish();
  float read[5] = {};
  // Reads back from byte 60, the offset of the second allocation, through the buffer's name and
  // not its mapping.
  glGetNamedBufferSubData(r.GetBufferName(0), 60, sizeof(read), read);
  EXPECT_EQ(std::memcmp(read, texel, sizeof(read)), 0);

  ring->Bind();
  // Bind has to go through the render-state cache; a direct glBindBuffer would leave the old name
  // here.
  EXPECT_EQ(device_->GetRenderStatesOpenGL()->GetArrayBuffer(), r.GetBufferName(0));
}

TEST_F(DeviceBufferTest, RingSwitchesBuffersBehindFencesAndWaitsBeforeReuse) {
  auto ring = device_->CreatePersistentlyMappedPrimitiveBuffer(20, 100, kPrimitiveTriangleList);
  const MappedBufferRing& r = ring->GetRing();
  // Created after the ring, so the recording starts with the first allocation.
  ResourceGlDispatch gl;
  int32_t first = -1;
  for (int i = 0; i < 100; ++i) ring->Allocate(&first);
  // All 100 triangles fit in buffer 0, so handing them out needs no fence and no wait.
  EXPECT_TRUE(gl.Take().empty());

  // The 101st fences buffer 0 and moves to buffer 1, which has no fence to wait for.
  const void* moved = ring->Allocate(&first);
  EXPECT_EQ(moved, r.GetMapping(1));
  EXPECT_EQ(first, 0);
  // Fences are numbered from 0 as they are created, which in this test matches the number of the
  // buffer they guard. Buffer 1 is also made during this call, but that is not among the recorded
  // calls.
  EXPECT_EQ(gl.Take(), std::vector<std::string>{R::Call("FenceSync", {0})});
  EXPECT_TRUE(r.HasFence(0));

  // Buffer 1 already holds one triangle: 99 more fill it and another 100 fill buffer 2, 199 in
  // all. Buffer 2 is then full but not fenced yet, as a fence is set on leaving a buffer.
  for (int i = 0; i < 199; ++i) ring->Allocate(&first);
  EXPECT_EQ(r.GetCurrentBuffer(), 2);
  gl.Take();
  // The 301st fences buffer 2 and waits, flushing, for buffer 0's fence before reusing it.
  EXPECT_EQ(ring->Allocate(&first), r.GetMapping(0));
  EXPECT_EQ(gl.Take(), (std::vector<std::string>{R::Call("FenceSync", {2}),
                                                 R::Call("ClientWaitSync", {0, GL_SYNC_FLUSH_COMMANDS_BIT, kOneSecondNs}),
                                                 R::Call("DeleteSync", {0})}));
  // The fence was deleted once the wait succeeded; buffer 0 gets a new one the next time the ring
  // leaves it.
  EXPECT_FALSE(r.HasFence(0));
  EXPECT_TRUE(r.HasFence(1) && r.HasFence(2));
}

TEST_F(DeviceBufferTest, BufferWhoseFenceHasNotSignalledIsNotOverwritten) {
  auto ring = device_->CreatePersistentlyMappedIndexBuffer(4, 10, kPrimitiveTriangleList);
  const MappedBufferRing& r = ring->GetRing();
  ResourceGlDispatch gl;
  int32_t first = -1;
  // Fill all three buffers so that the next switch comes back to buffer 0 and its fence.
  for (int i = 0; i < 3; ++i) ASSERT_NE(ring->Allocate(&first, 10), nullptr);
  ASSERT_EQ(r.GetCurrentBuffer(), 2);
  ASSERT_TRUE(r.HasFence(0));
  gl.Take();

  // A failed wait is handled like an expired one: without proof that the GPU is done, the memory
  // must not be handed out.
  for (uint32_t still_busy : {uint32_t{GL_TIMEOUT_EXPIRED}, uint32_t{GL_WAIT_FAILED}}) {
    gl.set_wait_result(still_busy);
    EXPECT_EQ(ring->Allocate(&first, 1), nullptr);
    // A refused switch leaves the position as it was, so the caller can simply ask again later.
    EXPECT_EQ(r.GetCurrentBuffer(), 2);
    EXPECT_EQ(r.GetUsedPrimitives(), 10);
    EXPECT_TRUE(r.HasFence(0));
  }
  // Each refused switch replaced buffer 2's fence, so it covers every draw issued since.
  std::vector<std::string> calls = gl.Take();
  // The first refusal creates fence 2 and the second one replaces it, so fence 2 is deleted
  // exactly once.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), R::Call("DeleteSync", {2})), 1) << ::testing::PrintToString(calls);

  gl.set_wait_result(GL_CONDITION_SATISFIED);
  // The same request goes through once the wait reports success, with no other repair of the ring
  // needed.
  EXPECT_EQ(ring->Allocate(&first, 1), r.GetMapping(0));
  EXPECT_EQ(first, 0);
  EXPECT_FALSE(r.HasFence(0));
  EXPECT_TRUE(r.HasFence(2));
}

TEST_F(DeviceBufferTest, IndexRingRefusesWhatItCannotHold) {
  auto ring = device_->CreatePersistentlyMappedIndexBuffer(2, 10, kPrimitiveTriangleList);
  const MappedBufferRing& r = ring->GetRing();
  // 2 bytes per index, 3 indices per triangle, 10 triangles: 60 bytes.
  ASSERT_EQ(r.GetBufferSize(), 60);
  test::LogRecorder log;
  int32_t first = -1;

  // Without a place for the first index the request is refused before anything is used up. It is
  // not logged either: the three lines counted below all belong to the loop.
  EXPECT_EQ(ring->Allocate(nullptr, 1), nullptr);
  EXPECT_EQ(r.GetUsedPrimitives(), 0);

  // 11 is more than an empty buffer holds, so switching could not help and the ring must not move.
  // Negative counts are refused in the same way.
  for (int32_t count : {11, 1000, -1}) {
    EXPECT_EQ(ring->Allocate(&first, count), nullptr) << count;
    EXPECT_EQ(r.GetUsedPrimitives(), 0);
    EXPECT_EQ(r.GetCurrentBuffer(), 0);
  }
  ASSERT_EQ(log.lines().size(), 3u);
  EXPECT_EQ(log.lines()[0].text, "[IOpenGLPersistentlyMappedIndexBuffer::Allocate] 11 primitives do not fit in a "
                                 "buffer of 10.");

  // A whole buffer is fine; 4 more when 7 are used switches first (3 left is fewer than 4).
  EXPECT_EQ(ring->Allocate(&first, 7), r.GetMapping(0));
  const void* moved = ring->Allocate(&first, 4);
  EXPECT_EQ(moved, r.GetMapping(1));
  EXPECT_EQ(first, 0);
  // The 4 triangles before it take 4 * 3 indices of 2 bytes, so this one starts at byte 24 and
  // index 12. With 4 + 6 = 10 the buffer is exactly full, and no switch happens.
  EXPECT_EQ(ring->Allocate(&first, 6), static_cast<const uint8_t*>(r.GetMapping(1)) + 4 * 3 * 2);
  EXPECT_EQ(first, 12);
  EXPECT_EQ(r.GetUsedPrimitives(), 10);
}

// A ring makes its next buffer in the middle of a frame: the vertex array bound then keeps its index buffer
// and the cached bindings stay true.
TEST_F(DeviceBufferTest, ABufferMadeOnTheWayLeavesTheBoundVertexArrayAlone) {
  auto ring = device_->CreatePersistentlyMappedIndexBuffer(4, 10, kPrimitiveTriangleList);
  auto vertices = device_->CreatePersistentlyMappedPrimitiveBuffer(16, 10, kPrimitiveTriangleList);
  const MappedBufferRing& r = ring->GetRing();
  GLuint array = 0, indices = 0;
  glCreateVertexArrays(1, &array);
  glCreateBuffers(1, &indices);
  glBindVertexArray(array);
  // The element binding is stored in the bound vertex array. If the ring bound a new buffer to
  // that target while creating it, the array would lose this one.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
  vertices->Bind();
  // Remembered after Bind, so it is the name of the vertex ring's first buffer.
  const uint32_t cached_array_buffer = device_->GetRenderStatesOpenGL()->GetArrayBuffer();
  int32_t first = -1;
  // Both rings must still be on their one buffer, or the switches below would not create anything.
  for (auto* made : {&r, &vertices->GetRing()}) ASSERT_EQ(made->GetMadeBufferCount(), 1);
  ASSERT_NE(ring->Allocate(&first, 10), nullptr);
  const void* moved = ring->Allocate(&first, 1);
  ASSERT_EQ(moved, r.GetMapping(1));
  // Ten triangles fill the first buffer and the eleventh makes the second.
  for (int i = 0; i < 11; ++i) ASSERT_NE(vertices->Allocate(&first), nullptr);
  EXPECT_EQ(vertices->GetRing().GetMadeBufferCount(), 2);
  GLint bound = 0;
  glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), indices);
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
  // OpenGL and the cache are both held against the remembered name, so neither may have moved
  // without the other.
  EXPECT_EQ(static_cast<uint32_t>(bound), cached_array_buffer);
  EXPECT_EQ(device_->GetRenderStatesOpenGL()->GetArrayBuffer(), cached_array_buffer);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &array);
  glDeleteBuffers(1, &indices);
}

TEST_F(DeviceBufferTest, RingsOfTypesWithoutAFixedSizeHaveNoBuffers) {
  // Strips and fans have no fixed number of vertices per primitive, so a primitive count gives no
  // buffer size. The ring objects are still made, but their allocations answer null.
  for (int32_t type : std::vector<int32_t>{kPrimitiveTriangleStrip, kPrimitiveTriangleFan, kPrimitiveLineStrip, 5, 9}) {
    auto primitive_ring = device_->CreatePersistentlyMappedPrimitiveBuffer(16, 10, type);
    auto index_ring = device_->CreatePersistentlyMappedIndexBuffer(4, 10, type);
    int32_t first = -1;
    EXPECT_FALSE(primitive_ring->GetRing().HasBuffers()) << type;
    EXPECT_EQ(primitive_ring->Allocate(&first), nullptr);
    EXPECT_EQ(index_ring->Allocate(&first, 1), nullptr);
    // Binding a ring without buffers must be harmless: the cached binding stays at 0.
    primitive_ring->Bind();
    EXPECT_EQ(device_->GetRenderStatesOpenGL()->GetArrayBuffer(), 0u);
  }
  struct Case {
    int32_t type, per_primitive;
  };
  for (const Case& c : {Case{kPrimitiveTriangleList, 3}, Case{kPrimitiveLineList, 2}, Case{kPrimitivePointList, 1},
                        Case{kPrimitiveQuadList, 4}}) {
    auto ring = device_->CreatePersistentlyMappedPrimitiveBuffer(8, 5, c.type);
    // Stride 8 and 5 primitives give 120 bytes for triangles, 80 for lines, 40 for points and 160
    // for quads.
    EXPECT_EQ(ring->GetRing().GetBufferSize(), 8 * 5 * c.per_primitive) << c.type;
  }
}

TEST_F(DeviceBufferTest, PlainBuffersAndQueriesHoldOpenGLObjects) {
  GpuRSOpenGL& states = *device_->GetRenderStatesOpenGL();
  auto vertices = device_->CreateVertexBuffer(64, GL_STATIC_DRAW);
  auto indices = device_->CreateIndexBuffer(32, GL_DYNAMIC_DRAW, 2);
  auto pixels = device_->CreatePixelBufferObject(128, GL_STREAM_DRAW);
  struct Case {
    uint32_t name;
    int64_t size;
    GLint usage;
  };
  for (const Case& c : {Case{vertices->GetOpenGLID(), 64, GL_STATIC_DRAW}, Case{indices->GetOpenGLID(), 32, GL_DYNAMIC_DRAW},
                        Case{pixels->GetOpenGLID(), 128, GL_STREAM_DRAW}}) {
    ASSERT_NE(c.name, 0u);
    EXPECT_EQ(BufferSize(c.name), c.size);
    GLint usage = 0;
    glGetNamedBufferParameteriv(c.name, GL_BUFFER_USAGE, &usage);
    EXPECT_EQ(usage, c.usage);
  }
  // Creating and sizing the buffers must not leave any of them in the cached bindings.
  EXPECT_EQ(states.GetArrayBuffer(), 0u);
  EXPECT_EQ(states.GetElementArrayBuffer(), 0u);

  pixels->Bind();
  GLint bound = 0;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<uint32_t>(bound), pixels->GetOpenGLID());
  // Undone by hand, because pixel uploads read from the unpack buffer for as long as one is bound.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);

  // A buffer the cache holds as bound is unbound as it goes.
  const uint32_t name = vertices->GetOpenGLID();
  states.BindArrayBuffer(name);
  vertices.Release();
  EXPECT_FALSE(glIsBuffer(name));
  EXPECT_EQ(states.GetArrayBuffer(), 0u);

  auto query = device_->CreateQuery(GL_SAMPLES_PASSED);
  ASSERT_NE(query->GetOpenGLID(), 0u);
  // A generated query name counts as a query object only after it has been begun, so this pair has
  // to precede glIsQuery.
  glBeginQuery(GL_SAMPLES_PASSED, query->GetOpenGLID());
  glEndQuery(GL_SAMPLES_PASSED);
  EXPECT_TRUE(glIsQuery(query->GetOpenGLID()));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DeviceBufferTest, VertexDeclarationSumsStridesPerStream) {
  // Elements are stream, offset, type, component count and stride. Stream 0 holds 4 floats at byte
  // 0 and 3 floats at byte 16, 16 + 12 = 28 bytes; stream 1 holds 4 bytes.
  const VertexElement elements[] = {{0, 0, GL_FLOAT, 4, 28},
                                    {0, 16, GL_FLOAT, 3, 28},
                                    {1, 0, GL_UNSIGNED_BYTE, 4, 4},
                                    {kVertexElementEndStream, 0, 0, 0, 0}};
  auto declaration = device_->CreateVertexDeclaration(elements);
  EXPECT_EQ(declaration->GetStride(0), 28);
  EXPECT_EQ(declaration->GetStride(1), 4);
  // The end marker is kept as a fourth element, so code walking the list can stop at it.
  ASSERT_EQ(declaration->GetElements().size(), 4u);
  EXPECT_EQ(declaration->GetElements().back().stream, kVertexElementEndStream);

  declaration->SetAttributeLocation(9, 3);
  declaration->SetAttributeLocation(2, 6);
  // Index 8 was never given a location and answers -1.
  EXPECT_EQ(declaration->GetAttributeLocation(8), -1);
  EXPECT_EQ(declaration->GetAttributeLocation(2), 6);

  auto buffer = device_->CreatePersistentlyMappedPrimitiveBuffer(28, 4, kPrimitiveTriangleList);
  declaration->SetVertexBuffer(8, buffer);
  declaration->SetVertexBuffer(1, buffer);
  // One reference is the local one and one belongs to stream 1; the attempt with stream 8 stored
  // nothing and took no reference.
  EXPECT_EQ(buffer->GetReferenceCount(), 2);
  EXPECT_EQ(declaration->GetVertexBuffer(1).Get(), buffer.Get());
  EXPECT_FALSE(declaration->GetVertexBuffer(8));
  // Setting null empties the stream and gives its reference back.
  declaration->SetVertexBuffer(1, nullptr);
  EXPECT_EQ(buffer->GetReferenceCount(), 1);
}

}  // namespace
}  // namespace qel
