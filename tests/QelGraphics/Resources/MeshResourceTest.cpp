// Mesh and buffer resources and their device copies: mesh allocation by primitive type, the buffers a
// mesh builds, cached buffers that keep or replace their device ring, refused primitive types, the
// mesh's streams, and a triangle drawn through the cached mesh into a frame buffer.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Resources/MeshBuffer.h"
#include "support/DriverAllocations.h"
#include "support/LogRecorder.h"
#include "support/ResourceDisplay.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

TEST(MeshData, AllocatesVerticesAndIndicesByPrimitiveType) {
  MeshModel1 mesh;
  // The arguments are primitive count, primitive type and vertex count. Twelve triangles need 36
  // indices, and 36 vertices of 44 bytes make the 1584 checked next.
  ASSERT_TRUE(mesh.Allocate(12, kPrimitiveTriangleList, 36));
  EXPECT_EQ(mesh.GetVertexCount() * mesh.GetVertexStride(), 1584);
  EXPECT_EQ(mesh.GetIndexCount(), 36);
  EXPECT_EQ(mesh.GetIndexSize(), 4);
  ASSERT_NE(mesh.GetVertexArray(), nullptr);

  struct Case {
    int32_t type;
    int32_t indices;  // for 10 primitives
  };
  // For n = 10 primitives, type 0 needs 3n indices, types 1, 2 and 8 need n + 2, type 3 needs 2n,
  // types 4 and 5 need n + 1, type 6 needs n and type 7 needs 4n. The value 42 is counted like
  // type 0 but is still stored as given. It comes last, so the checks after the loop see its 30
  // indices and 4 vertices.
  for (const Case& c : {Case{0, 30}, Case{1, 12}, Case{2, 12}, Case{8, 12}, Case{3, 20}, Case{4, 11}, Case{5, 11},
                        Case{6, 10}, Case{7, 40}, Case{42, 30}}) {
    ASSERT_TRUE(mesh.Allocate(10, c.type, 4)) << c.type;
    EXPECT_EQ(mesh.GetIndexCount(), c.indices) << c.type;
    EXPECT_EQ(mesh.GetPrimitiveType(), c.type);
  }

  // No vertices: refused, the previous arrays kept.
  mesh.GetVertexArray()[0] = 0x5A;
  // The primitive count and type are valid here, so the zero vertex count alone causes the
  // refusal. The marker byte shows that the old array was neither replaced nor cleared.
  EXPECT_FALSE(mesh.Allocate(3, kPrimitiveTriangleList, 0));
  EXPECT_EQ(mesh.GetVertexCount(), 4);
  EXPECT_EQ(mesh.GetVertexArray()[0], 0x5A);

  // A clone carries the same bytes but a vertex declaration object of its own, so the two meshes
  // do not share one.
  std::unique_ptr<MeshData> clone = mesh.Clone();
  EXPECT_EQ(clone->GetIndexCount(), 30);
  EXPECT_EQ(std::memcmp(clone->GetVertexArray(), mesh.GetVertexArray(), 4 * 44), 0);
  EXPECT_NE(clone->GetVertexDeclaration(), mesh.GetVertexDeclaration());
  EXPECT_EQ(clone->GetVertexDeclaration()->GetElements().size(), 4u);
  const VertexElement& colour = clone->GetVertexDeclaration()->GetElements()[2];
  // The colour follows four position floats and three normal floats, (4 + 3) * 4 = 28 bytes in.
  // Its own 16 bytes end at 44, the stride.
  EXPECT_EQ(colour.offset, 28);
  EXPECT_EQ(colour.component_count, 4);
  EXPECT_EQ(colour.stride, 44);

  // Cloning a mesh that was not allocated must still give an object, with a null vertex array.
  MeshModel1 empty;
  EXPECT_EQ(empty.Clone()->GetVertexArray(), nullptr);
}

TEST(MeshData, BuffersAllocateZerosOrNothing) {
  auto vertices = ObjectRef<VertexBuffer>::Adopt(new VertexBuffer(kPrimitiveTriangleList));
  EXPECT_EQ(vertices->GetData(), nullptr);
  EXPECT_EQ(vertices->GetNumElement(), 0);
  vertices->Allocate(5, 12);
  EXPECT_EQ(vertices->GetSize(), 60);
  EXPECT_EQ(vertices->GetNumElement(), 5);
  // Byte 59 is the last of the 5 * 12, so the zero fill is checked up to the end.
  EXPECT_EQ(vertices->GetData()[59], 0);
  // A zero or negative argument empties the buffer instead of keeping the old contents, unlike the
  // refusal in MeshData::Allocate. The first pair drops the 60 bytes allocated above; the other
  // two start from an empty buffer.
  for (auto [count, stride] : {std::pair{0, 12}, std::pair{5, 0}, std::pair{-1, 12}}) {
    vertices->Allocate(count, stride);
    EXPECT_EQ(vertices->GetData(), nullptr);
    EXPECT_EQ(vertices->GetStride(), 0);
  }
  auto indices = ObjectRef<IndexBuffer>::Adopt(new IndexBuffer(kPrimitiveTriangleList));
  indices->Allocate(6, 2);
  EXPECT_EQ(indices->GetSize(), 12);
  // The 12 bytes from the call before are dropped, and the index size goes back to 0 instead of
  // keeping -2.
  indices->Allocate(6, -2);
  EXPECT_EQ(indices->GetData(), nullptr);
  EXPECT_EQ(indices->GetIndexSize(), 0);

  auto mesh = ObjectRef<MeshBuffer>::Adopt(new MeshBuffer);
  EXPECT_FALSE(mesh->Update(nullptr));
  MeshModel1 model;
  ASSERT_TRUE(model.Allocate(2, kPrimitiveTriangleList, 4));
  // The 176 byte values all fit in 8 bits, so each byte equals its own position and byte 100 must
  // read 100 after the copy.
  for (int i = 0; i < 4 * 44; ++i) model.GetVertexArray()[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(mesh->Update(&model));
  EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), 4 * 44);
  EXPECT_EQ(mesh->GetVertexBuffer()->GetStride(), 44);
  EXPECT_EQ(mesh->GetVertexBuffer()->GetData()[100], 100);
  EXPECT_EQ(mesh->GetIndexBuffer()->GetIndexCount(), 6);
  EXPECT_EQ(mesh->GetIndexBuffer()->GetPrimitiveType(), kPrimitiveTriangleList);
  // The mesh buffer holds mesh data of its own and does not keep the address of the caller's
  // model.
  EXPECT_NE(mesh->GetMeshData(), &model);
}

// Supplies a display with an engine whose cache makes the device copies. The engine pointer is
// borrowed from the display and must not be used after TearDown.
class MeshResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display_ = std::make_unique<test::ResourceDisplay>("MeshResourceTest", 32, 32);
    ASSERT_TRUE(display_->ok());
    engine_ = display_->engine();
  }
  void TearDown() override { display_.reset(); }

  // Asks the engine for the resource's device copy and casts it to the expected class. Callers
  // assert the result before using it.
  template <class T>
  ObjectRef<T> Cached(ResourceData* resource) {
    return ObjectRef<T>::CastConstruct(engine_->GetCachedResource(resource));
  }

  std::unique_ptr<test::ResourceDisplay> display_;
  EngineServices* engine_ = nullptr;
};

TEST_F(MeshResourceTest, CachedBufferKeepsItsRingWhileTheSizeStays) {
  auto vertices = ObjectRef<VertexBuffer>::Adopt(new VertexBuffer(kPrimitiveTriangleList));
  vertices->Allocate(4, 16);  // a triangle and one vertex more
  // Values run from 1 to 64, so memory left at zero cannot pass the comparison with the mapping.
  for (int i = 0; i < 64; ++i) vertices->GetData()[i] = static_cast<uint8_t>(i + 1);
  auto cached = Cached<CachedVertexBuffer>(vertices.Get());
  ASSERT_TRUE(cached);
  ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> ring = cached->GetDeviceBuffer();
  ASSERT_TRUE(ring);
  // The byte size is that of the data, 4 * 16 = 64, not of the larger room reserved in the ring.
  // Four vertices at three per triangle round up to two primitives, so that room is 2 * 3 * 16 =
  // 96.
  EXPECT_EQ(cached->GetByteSize(), 64);
  EXPECT_EQ(cached->GetStride(), 16);
  // Room for every vertex, the partial primitive included.
  EXPECT_EQ(ring->GetRing().GetBufferSize(), 2 * 3 * 16);
  EXPECT_EQ(std::memcmp(ring->GetRing().GetMapping(0), vertices->GetData(), 64), 0);

  // The same size goes into fresh room of the same ring.
  vertices->GetData()[0] = 0xEE;
  // Writing to the resource does not reach the device copy by itself; this call passes the change
  // on. The ring then moves from buffer 0 to buffer 1, where the new first byte is read.
  engine_->UpdateResource(vertices.Get());
  EXPECT_EQ(cached->GetDeviceBuffer().Get(), ring.Get());
  EXPECT_EQ(ring->GetRing().GetCurrentBuffer(), 1);
  EXPECT_EQ(static_cast<const uint8_t*>(ring->GetRing().GetMapping(1))[0], 0xEE);

  // Another size makes another ring.
  vertices->Allocate(6, 16);
  engine_->UpdateResource(vertices.Get());
  // The new data is 6 * 16 = 96 bytes and would fit the old ring's room, but the byte size went
  // from 64 to 96 and that decides. The test still holds the old ring, so its address cannot be
  // reused and the comparison means something.
  EXPECT_NE(cached->GetDeviceBuffer().Get(), ring.Get());
  EXPECT_EQ(cached->GetByteSize(), 96);

  // An empty resource and a null one leave no device buffer; another class is refused.
  vertices->Allocate(0, 16);
  // Called on the cached buffer directly, to see the return value. True covers updates that end
  // without a device buffer, from an empty or null resource; false is for a resource of the wrong
  // class.
  EXPECT_TRUE(cached->UpdateResource(vertices.Get()));
  EXPECT_FALSE(cached->GetDeviceBuffer());
  auto indices = ObjectRef<IndexBuffer>::Adopt(new IndexBuffer(kPrimitiveTriangleList));
  EXPECT_FALSE(cached->UpdateResource(indices.Get()));
  EXPECT_TRUE(cached->UpdateResource(nullptr));
  EXPECT_EQ(cached->GetByteSize(), 0);
}

TEST_F(MeshResourceTest, PrimitiveTypesWithoutAFixedSizeAreRefused) {
  test::LogRecorder log;
  auto strip = ObjectRef<VertexBuffer>::Adopt(new VertexBuffer(kPrimitiveTriangleStrip));
  // The count and stride are valid, so the primitive type alone is the reason for the refusal.
  // Strips share vertices between primitives and have no fixed number of them for each one, which
  // the ring's sizing relies on.
  strip->Allocate(4, 16);
  auto cached_strip = Cached<CachedVertexBuffer>(strip.Get());
  ASSERT_TRUE(cached_strip);  // made and cached, without a device buffer
  EXPECT_FALSE(cached_strip->GetDeviceBuffer());
  // A refusal does not keep the object out of the cache, so callers must check the device buffer
  // and not only the cached object.
  EXPECT_TRUE(engine_->GetResourceCache().IsCached(strip.Get()));

  auto fan = ObjectRef<IndexBuffer>::Adopt(new IndexBuffer(kPrimitiveTriangleFan));
  fan->Allocate(4, 2);
  auto cached_fan = Cached<CachedIndexBuffer>(fan.Get());
  ASSERT_TRUE(cached_fan);
  EXPECT_FALSE(cached_fan->GetDeviceBuffer());
  // One line for each refused resource. The count is asserted first because the lines are indexed
  // below.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0].text, "[CachedVertexBuffer::UpdateResource] Invalid primitive type.");
  EXPECT_EQ(log.lines()[1].text, "[CachedIndexBuffer::UpdateResource] Invalid primitive type.");
  EXPECT_EQ(log.lines()[1].severity, 1);
}

// The mesh's position, normal, colour and remaining element lie interleaved in one buffer, so the
// streams share a single vertex ring and the 44-byte stride.
TEST_F(MeshResourceTest, CachedMeshBindsItsVertexRingToEveryDeclaredStream) {
  MeshModel1 model;
  ASSERT_TRUE(model.Allocate(1, kPrimitiveTriangleList, 3));
  auto mesh = ObjectRef<MeshBuffer>::Adopt(new MeshBuffer);
  ASSERT_TRUE(mesh->Update(&model));
  auto cached = Cached<CachedMeshBuffer>(mesh.Get());
  ASSERT_TRUE(cached);
  ASSERT_TRUE(cached->GetCachedVertexBuffer() && cached->GetCachedIndexBuffer() && cached->GetCachedVertexDeclaration());
  EXPECT_EQ(cached->GetPrimitiveType(), kPrimitiveTriangleList);
  const ObjectRef<IOpenGLVertexDeclaration>& declaration = cached->GetCachedVertexDeclaration()->GetDeviceDeclaration();
  ASSERT_TRUE(declaration);
  EXPECT_EQ(declaration->GetStride(0), 44);
  for (int stream = 0; stream < IOpenGLVertexDeclaration::kStreamCount; ++stream) {
    // MeshModel1 declares four vertex elements, which take streams 0 to 3. Streams beyond those
    // must have no buffer bound.
    const bool bound = stream < 4;
    EXPECT_EQ(declaration->GetVertexBuffer(stream).Get(),
              bound ? cached->GetCachedVertexBuffer()->GetDeviceBuffer().Get() : nullptr)
        << stream;
  }
  EXPECT_EQ(cached->GetCachedIndexBuffer()->GetIndexCount(), 3);
}

// Vertex: position (4 floats), normal (3, unused here), colour (4).
void PutVertex(MeshData* mesh, int index, float x, float y, const float colour[4]) {
  // The fourth position value is 1, so x and y pass through the vertex shader as final device
  // coordinates. Eleven floats make exactly one 44-byte vertex.
  float vertex[11] = {x, y, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, colour[0], colour[1], colour[2], colour[3]};
  // Vertex index starts at byte index * 44, so index 2 starts at 88. The index has to be below the
  // allocated vertex count, as nothing here checks it.
  std::memcpy(mesh->GetVertexArray() + index * 44, vertex, sizeof(vertex));
}

// Follows a mesh from CPU arrays to pixels: build the model, let the engine cache it, connect its
// declaration to the shader's inputs, draw into a texture and read that back.
TEST_F(MeshResourceTest, TriangleDrawnThroughTheCachedMeshIntoAFrameBuffer) {
  constexpr int kSize = 32;
  GpuDeviceOpenGL* device = display_->device();
  auto program = device->CreateShaderProgram("mesh");
  std::string log;
  ASSERT_TRUE(program->LoadShader(kShaderKindVertex, R"(#version 330 core
in vec4 position;
in vec4 colour;
out vec4 vertex_colour;
void main() { vertex_colour = colour; gl_Position = position; })", "", &log)) << log;
  ASSERT_TRUE(program->LoadShader(kShaderKindPixel, R"(#version 330 core
in vec4 vertex_colour;
out vec4 result;
void main() { result = vertex_colour; })", "", &log)) << log;
  ASSERT_TRUE(program->Link()) << program->GetLinkLog();

  // The lower left half of the target: two triangles of one quad, the second degenerate, so that the
  // index data holds more than one primitive.
  MeshModel1 model;
  // Two triangles give room for six indices over three vertices, which matches the array copied in
  // below. Indices take 4 bytes each, hence uint32_t.
  ASSERT_TRUE(model.Allocate(2, kPrimitiveTriangleList, 3));
  const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
  PutVertex(&model, 0, -1.0f, -1.0f, green);
  PutVertex(&model, 1, 1.0f, -1.0f, green);
  PutVertex(&model, 2, -1.0f, 1.0f, green);
  const uint32_t indices[6] = {0, 1, 2, 2, 2, 2};
  std::memcpy(model.GetIndexArray(), indices, sizeof(indices));
  auto mesh = ObjectRef<MeshBuffer>::Adopt(new MeshBuffer);
  ASSERT_TRUE(mesh->Update(&model));
  auto cached = Cached<CachedMeshBuffer>(mesh.Get());
  ASSERT_TRUE(cached);
  ObjectRef<IOpenGLVertexDeclaration> declaration = cached->GetCachedVertexDeclaration()->GetDeviceDeclaration();
  // Locations can only be asked for once the program is linked. The numbers 0 to 2 follow the
  // order of the vertex elements: position, normal, colour.
  declaration->SetAttributeLocation(0, program->GetAttributeLocation("position"));
  // The shader has no normal input, so that element gets -1 instead of a location.
  declaration->SetAttributeLocation(1, -1);
  declaration->SetAttributeLocation(2, program->GetAttributeLocation("colour"));

  auto target = device->CreateTexture2D(kSize, kSize, 1, RGBA8_UNORM, kTextureRenderTarget, "", 0);
  ASSERT_TRUE(target);
  auto frame_buffer = device->CreateFrameBufferObject();
  frame_buffer->SetSizeAndFormat(kSize, kSize, RGBA8_UNORM);
  ASSERT_EQ(frame_buffer->SetTextureAttachment(0, target, 0), 1);
  frame_buffer->Activate(true);
  EXPECT_EQ(device->GetCurrentFrameBufferObject().Get(), frame_buffer.Get());
  // Comes after Activate, so the clear goes to the texture and not to the window. Its opaque black
  // is the value expected outside the triangle.
  device->Clear(Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0, true, false, false);
  program->Begin(true);
  const ObjectRef<CachedIndexBuffer>& index_copy = cached->GetCachedIndexBuffer();
  // With an index buffer bound, OpenGL reads the pointer argument as a byte offset. The mesh's
  // indices may start anywhere in the ring, so the first index is scaled by its size: index 6 at 4
  // bytes each would give 24.
  const auto offset = static_cast<intptr_t>(index_copy->GetFirstIndex()) * index_copy->GetIndexSize();
  {
    test::DriverAllocationScope driver;
    EXPECT_EQ(device->DrawIndexedPrimitive(index_copy->GetDeviceBuffer(), declaration, GL_TRIANGLES,
                                           index_copy->GetIndexCount(), reinterpret_cast<const void*>(offset)),
              0);
  }
  program->End(true);
  // After this the device must report no current frame buffer object, so later drawing does not
  // land in the texture.
  frame_buffer->Deactivate();
  EXPECT_FALSE(device->GetCurrentFrameBufferObject());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  std::vector<uint8_t> pixels(kSize * kSize * 4);
  // Reads level 0 by texture name, without binding it, and therefore after the frame buffer has
  // been released.
  glGetTextureImage(target->GetOpenGLID(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(pixels.size()),
                    pixels.data());
  auto pixel = [&](int x, int y) {  // bottom-left origin, as OpenGL stores rows
    const uint8_t* p = &pixels[(y * kSize + x) * 4];
    // Packs red into the top byte and alpha into the lowest, so opaque green is 0x00FF00FF and
    // opaque black 0x000000FF.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  };
  // The slanted edge runs where x + y = 32 in pixels. Pixels (24, 2) and (2, 24) have centres
  // summing to 27 and lie inside, while (29, 29) sums to 59 and keeps the clear colour. The
  // samples stay off the edge, where coverage depends on rasterisation rules.
  EXPECT_EQ(pixel(2, 2), 0x00FF00FFu);
  EXPECT_EQ(pixel(kSize - 8, 2), 0x00FF00FFu);
  EXPECT_EQ(pixel(2, kSize - 8), 0x00FF00FFu);
  EXPECT_EQ(pixel(kSize - 3, kSize - 3), 0x000000FFu);
}

}  // namespace
}  // namespace qel
