// The canvas meshes as vertex tables, without a window: the quad by orientation and flip, the six-face
// mesh, the cross on its grid, the 3D cube, and the rebuild that picks mesh and canvas quad for an item.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Canvas/CanvasGeometry.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/SettingsHome.h"

namespace dravolith {
namespace {

using qel::MeshBuffer;
using qel::ObjectRef;

const ::testing::Environment* const geometry_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// Copies the mesh's vertices out, so the result stays valid after the mesh is rebuilt or released.
// A null mesh, or one without data, gives an empty vector; check the size before indexing where
// nothing else has checked the mesh.
std::vector<CanvasVertex> GeometryVertices(const ObjectRef<MeshBuffer>& mesh) {
  std::vector<CanvasVertex> vertices;
  if (!mesh || !mesh->GetMeshData()) return vertices;
  const qel::MeshData* data = mesh->GetMeshData();
  vertices.resize(static_cast<size_t>(data->GetVertexCount()));
  // The raw copy relies on the mesh's stride being sizeof(CanvasVertex); ExpectGeometryMeshShape
  // pins that stride.
  std::memcpy(vertices.data(), data->GetVertexArray(), vertices.size() * sizeof(CanvasVertex));
  return vertices;
}

// Triangle list, indices 0 .. n-1, zero normals, w and q 1.
void ExpectGeometryMeshShape(const ObjectRef<MeshBuffer>& mesh, int32_t vertex_count) {
  // The ASSERT macros return from the function they stand in, which is why this helper is void: a
  // missing mesh or missing data ends it before the pointer is read.
  ASSERT_TRUE(mesh);
  const qel::MeshData* data = mesh->GetMeshData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetPrimitiveType(), qel::kPrimitiveTriangleList);
  // Four position floats, four texture coordinate floats and three normal floats: 11 * 4 = 44
  // bytes.
  EXPECT_EQ(data->GetVertexStride(), 44);
  ASSERT_EQ(data->GetVertexCount(), vertex_count);
  ASSERT_EQ(data->GetIndexCount(), vertex_count);
  // The index array is read as 32-bit values. Since index i is just i, the tests below can treat
  // the vertex table itself as the drawing order.
  const auto* indices = reinterpret_cast<const uint32_t*>(data->GetIndexArray());
  for (int32_t i = 0; i < vertex_count; ++i) EXPECT_EQ(indices[i], static_cast<uint32_t>(i));
  for (const CanvasVertex& v : GeometryVertices(mesh)) {
    EXPECT_EQ(v.position[3], 1.0f);
    EXPECT_EQ(v.tex_coord[3], 1.0f);
    EXPECT_EQ(v.normal[0], 0.0f);
    EXPECT_EQ(v.normal[1], 0.0f);
    EXPECT_EQ(v.normal[2], 0.0f);
  }
}

struct GeometryPoint {
  float x, y;
};
struct GeometryCoord {
  float s, t, p;
};

// For the flat meshes only, as z must be exactly 0; the 3D cube test compares its positions
// itself. The other values may differ by a few units in the last place, which allows for rounding
// in sums and quotients.
void ExpectGeometryVertex(const CanvasVertex& v, GeometryPoint position, GeometryCoord coord, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_FLOAT_EQ(v.position[0], position.x);
  EXPECT_FLOAT_EQ(v.position[1], position.y);
  EXPECT_EQ(v.position[2], 0.0f);
  EXPECT_FLOAT_EQ(v.tex_coord[0], coord.s);
  EXPECT_FLOAT_EQ(v.tex_coord[1], coord.t);
  EXPECT_FLOAT_EQ(v.tex_coord[2], coord.p);
}

TEST(CanvasGeometry, QuarterTurnedQuadOf300By200) {
  // The arguments are size, origin, first texture coordinate, texture extent, flip and
  // orientation. Orientation 2 turns the axes: u falls from 1 at the top to 0 at the bottom, and v
  // rises from 0 at the left to 1 at the right. Unequal sides would expose swapped positions.
  ObjectRef<MeshBuffer> mesh = CreateQuadMesh(300, 200, 0, 0, 0, 0, 1, 1, false, 2);
  ExpectGeometryMeshShape(mesh, 6);
  const std::vector<CanvasVertex> v = GeometryVertices(mesh);
  const GeometryPoint positions[6] = {{0, 0}, {0, 200}, {300, 200}, {0, 0}, {300, 200}, {300, 0}};
  const GeometryCoord coords[6] = {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  for (int i = 0; i < 6; ++i) ExpectGeometryVertex(v[i], positions[i], coords[i], "vertex " + std::to_string(i));
}

TEST(CanvasGeometry, QuadCoordinatesByOrientationAndFlip) {
  // u runs 0.25 .. 0.75; v 0.5 .. 0.625, or 0.5 down to 0.375 flipped.
  constexpr float U0 = 0.25f, U1 = 0.75f, V0 = 0.5f, V1 = 0.625f, F1 = 0.375f;
  struct Case {
    int32_t orientation;
    bool flip;
    float corners[4][2];  // top-left, bottom-left, bottom-right, top-right
  };
  // Orientations 2, 3 and 4 hold the coordinates of row 1 moved round the corners: 2 by one
  // corner, 3 by one the other way, 4 by two. A flip replaces V1 with F1 and leaves V0 alone.
  // Orientations outside 1 to 4 give zero coordinates, while the positions stay correct.
  const Case cases[] = {
      {1, false, {{U0, V0}, {U0, V1}, {U1, V1}, {U1, V0}}},
      {2, false, {{U1, V0}, {U0, V0}, {U0, V1}, {U1, V1}}},
      {3, false, {{U0, V1}, {U1, V1}, {U1, V0}, {U0, V0}}},
      {4, false, {{U1, V1}, {U1, V0}, {U0, V0}, {U0, V1}}},
      {1, true, {{U0, V0}, {U0, F1}, {U1, F1}, {U1, V0}}},
      {3, true, {{U0, F1}, {U1, F1}, {U1, V0}, {U0, V0}}},
      {0, false, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {5, true, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
      {-1, false, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    const std::string name = "orientation " + std::to_string(c.orientation) + (c.flip ? " flipped" : "");
    // The extents are added to the starts: 0.25 + 0.5 = 0.75 and 0.5 + 0.125 = 0.625, or 0.5 -
    // 0.125 = 0.375 flipped. Likewise the corners below end at 10 + 255 = 265 and 20 + 17 = 37.
    ObjectRef<MeshBuffer> mesh = CreateQuadMesh(255, 17, 10, 20, U0, V0, 0.5f, 0.125f, c.flip, c.orientation);
    ExpectGeometryMeshShape(mesh, 6);
    const std::vector<CanvasVertex> v = GeometryVertices(mesh);
    const GeometryPoint corners[4] = {{10, 20}, {10, 37}, {265, 37}, {265, 20}};
    for (int i = 0; i < 6; ++i) {
      // Spreads the four corners over the six vertices of two triangles, so the table needs each
      // corner just once.
      const int c4 = kQuadCornerOrder[i];
      ExpectGeometryVertex(v[i], corners[c4], {c.corners[c4][0], c.corners[c4][1], 0},
                           name + ", vertex " + std::to_string(i));
    }
  }
  // The volume quad is the upright unit quad.
  const std::vector<CanvasVertex> volume = GeometryVertices(CreateVolumeQuadMesh(8, 4, 0, 0));
  // Stops here if the mesh is missing, before vertices 2 and 5 are read.
  ASSERT_EQ(volume.size(), 6u);
  ExpectGeometryVertex(volume[2], {8, 4}, {1, 1, 0}, "volume bottom-right");
  ExpectGeometryVertex(volume[5], {8, 0}, {1, 0, 0}, "volume top-right");
}

// Cube directions of each face's corners (top-left, bottom-left, bottom-right, top-right) in face order
// +X, -X, +Y, -Y, +Z, -Z: each face upright as cube maps lay it out.
constexpr float kGeometryFaceCorners[6][4][3] = {
    {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}},     {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}},     {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},
};

TEST(CanvasGeometry, FaceMeshHoldsSixCoincidentFaces) {
  // The second argument, 999, must have no effect: the faces are 64 x 64 squares, from (3, 5) to
  // (67, 69).
  ObjectRef<MeshBuffer> mesh = CreateCubeFaceMesh(64, 999, 3, 5);
  ExpectGeometryMeshShape(mesh, 36);
  const std::vector<CanvasVertex> v = GeometryVertices(mesh);
  const GeometryPoint corners[4] = {{3, 5}, {3, 69}, {67, 69}, {67, 5}};
  // Every face covers the same square and differs only in its directions, so a face is chosen by
  // its vertex range: face f owns vertices 6 * f to 6 * f + 5, for example 24 to 29 for face 4
  // (+Z).
  for (int face = 0; face < 6; ++face) {
    for (int i = 0; i < 6; ++i) {
      const float* d = kGeometryFaceCorners[face][kQuadCornerOrder[i]];
      ExpectGeometryVertex(v[6 * face + i], corners[kQuadCornerOrder[i]], {d[0], d[1], d[2]},
                           "face " + std::to_string(face) + ", vertex " + std::to_string(i));
    }
  }
}

TEST(CanvasGeometry, CrossOf256FacesFillsItsGrid) {
  ObjectRef<MeshBuffer> mesh = CreateCubeCrossMesh(256, 0, 0, 0);
  ExpectGeometryMeshShape(mesh, 36);
  const std::vector<CanvasVertex> v = GeometryVertices(mesh);
  // The mesh's quad order is not the cube map's face order, so each cell carries the index into
  // kGeometryFaceCorners. Quad 2, for instance, is face 5 (-Z), in the last column of the middle
  // row.
  struct Cell {
    int face;  // cube-map face index
    float left, top;
  };
  // Vertex order -X, +X, -Z, +Z, -Y, +Y.
  const Cell cells[6] = {{1, 0, 256}, {0, 512, 256}, {5, 768, 256}, {4, 256, 256}, {3, 256, 512}, {2, 256, 0}};
  float max_x = 0, max_y = 0;
  for (int q = 0; q < 6; ++q) {
    const Cell& cell = cells[q];
    const GeometryPoint corners[4] = {{cell.left, cell.top},
                                      {cell.left, cell.top + 256},
                                      {cell.left + 256, cell.top + 256},
                                      {cell.left + 256, cell.top}};
    for (int i = 0; i < 6; ++i) {
      const int c = kQuadCornerOrder[i];
      const float* d = kGeometryFaceCorners[cell.face][c];
      ExpectGeometryVertex(v[6 * q + i], corners[c], {d[0], d[1], d[2]},
                           "quad " + std::to_string(q) + ", vertex " + std::to_string(i));
      max_x = std::max(max_x, v[6 * q + i].position[0]);
      max_y = std::max(max_y, v[6 * q + i].position[1]);
    }
  }
  // Four columns by three rows of 256: 4 * 256 = 1024 and 3 * 256 = 768.
  EXPECT_EQ(max_x, 1024.0f);
  EXPECT_EQ(max_y, 768.0f);

  // A gap moves the cells apart, an origin moves them all.
  const std::vector<CanvasVertex> spaced = GeometryVertices(CreateCubeCrossMesh(10, 2, 100, 50));
  // With faces of 10 and a gap of 2 the cells lie 12 apart. Quad 2 is in column 3, row 1, so its
  // bottom-right corner is (100 + 36 + 10, 50 + 12 + 10) = (146, 72).
  ExpectGeometryVertex(spaced[6 * 2 + 2], {100 + 3 * 12 + 10, 50 + 12 + 10}, {-1, -1, -1}, "-Z bottom-right");
}

TEST(CanvasGeometry, CubeTruncatesItsSizeAndKeepsDirections) {
  ObjectRef<MeshBuffer> two = CreateCubeMesh(2.0f);
  ExpectGeometryMeshShape(two, 36);
  const std::vector<CanvasVertex> v = GeometryVertices(two);
  const std::vector<CanvasVertex> truncated = GeometryVertices(CreateCubeMesh(2.9f));
  ASSERT_EQ(truncated.size(), v.size());
  // Sizes 2.9 and 2.0 must give the same bytes, not just nearly equal vertices.
  EXPECT_EQ(std::memcmp(truncated.data(), v.data(), v.size() * sizeof(CanvasVertex)), 0);
  // Faces -X, +X, -Z, +Z, -Y, +Y: the constant axis of each six vertices, at half size 1.
  const int axis[6] = {0, 0, 2, 2, 1, 1};
  const float sign[6] = {-1, 1, -1, 1, -1, 1};
  // i / 6 is the face: vertices 12 to 17 are -Z, so position[2] is -1 in all of them.
  for (int i = 0; i < 36; ++i) {
    SCOPED_TRACE("vertex " + std::to_string(i));
    EXPECT_EQ(v[i].position[axis[i / 6]], sign[i / 6]);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(std::fabs(v[i].position[k]), 1.0f);
    // The direction is the position with z negated.
    EXPECT_EQ(v[i].tex_coord[0], v[i].position[0]);
    EXPECT_EQ(v[i].tex_coord[1], v[i].position[1]);
    // So the face at z = +1 samples the cube map towards -Z, and the one at z = -1 towards +Z.
    EXPECT_EQ(v[i].tex_coord[2], -v[i].position[2]);
  }
  // The +Z face starts at (+1, +1, +1).
  EXPECT_EQ(v[18].position[0], 1.0f);
  // Vertex 18 = 3 * 6 opens the fourth face.
  EXPECT_EQ(v[18].position[2], 1.0f);
  // A size below 1 collapses the cube, its directions stay finite unit ones.
  for (const CanvasVertex& d : GeometryVertices(CreateCubeMesh(0.5f))) {
    // Size 0.5 truncates to 0. Directions derived by dividing the positions by the half size would
    // be 0 / 0 here, so they must not depend on the size.
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(d.position[k], 0.0f);
      EXPECT_EQ(std::fabs(d.tex_coord[k]), 1.0f);
    }
  }
}

// EXPECT rather than ASSERT, because a function that returns a value cannot hold an ASSERT. The
// texture is returned even when the check fails.
ObjectRef<qel::BaseTexture> GeometryTexture(std::unique_ptr<qel::ImageInterface> bitmap) {
  ObjectRef<qel::BaseTexture> texture = qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
  EXPECT_TRUE(texture);
  return texture;
}

TEST(CanvasGeometry, RebuildPicksTheMeshOfTheTextureKindAndViewMode) {
  auto flat = std::make_shared<ImageItem>(
      GeometryTexture(std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, 1000, 500, 1)), nullptr, nullptr);
  auto cube = std::make_shared<CubemapImageItem>(
      GeometryTexture(std::make_unique<qel::ImageCubemap>(qel::RGBA8_UNORM, 256, 256, 2)), nullptr, nullptr);
  auto volume = std::make_shared<VolumeImageItem>(
      GeometryTexture(std::make_unique<qel::Image3D>(qel::RGBA8_UNORM, 40, 30, 16, 1)), nullptr, nullptr);
  auto array = std::make_shared<Texture2DArrayItem>(
      GeometryTexture(std::make_unique<qel::Image2DArray>(qel::RGBA8_UNORM, 12, 34, 3, 1)), nullptr, nullptr);
  // The 4096 pair is what the canvas quad's texture coordinates are divided by, as the fractions
  // below show.
  CanvasGeometry::Sizes sizes{1024, 768, 4096, 4096};

  CanvasGeometry geometry;
  geometry.Update(flat.get(), sizes, true, nullptr);
  EXPECT_EQ(geometry.GetCurrentProgramKind(), kProgram2D);
  // Compares addresses: the current mesh must be the image quad object itself, not an equal copy.
  EXPECT_EQ(geometry.GetCurrentMesh().Get(), geometry.GetImageQuad().Get());
  EXPECT_FALSE(geometry.GetCurrentMeshDevice());  // no engine, no device copies
  // OpenGL reads the region's rows from qh / H down to 0; the other interfaces from 0 to qh / H.
  std::vector<CanvasVertex> quad = GeometryVertices(geometry.GetCanvasQuad());
  ASSERT_EQ(quad.size(), 6u);
  // Here v starts at 500 / 4096, about 0.122, and falls to 0 at the bottom; the same item updated
  // with false runs the other way.
  ExpectGeometryVertex(quad[0], {0, 0}, {0, 500.0f / 4096, 0}, "OpenGL top-left");
  ExpectGeometryVertex(quad[2], {1000, 500}, {1000.0f / 4096, 0, 0}, "OpenGL bottom-right");
  geometry.Update(flat.get(), sizes, false, nullptr);
  quad = GeometryVertices(geometry.GetCanvasQuad());
  ExpectGeometryVertex(quad[0], {0, 0}, {0, 0, 0}, "top-left");
  ExpectGeometryVertex(quad[2], {1000, 500}, {1000.0f / 4096, 500.0f / 4096, 0}, "bottom-right");

  // The mesh field indexes the meshes array in the loop below, so the two orders must change
  // together. The cross's 1024 x 768 is 4 * 256 by 3 * 256.
  struct Expect {
    const char* what;
    std::shared_ptr<ImageItem> item;
    ImageItemMode mode;
    ImageProgramKind kind;
    int mesh;  // 0 image quad, 1 cross, 2 cube, 3 face, 4 volume quad
    int32_t vertices;
    float quad_width, quad_height;
  };
  const Expect cases[] = {
      {"cube face", cube, kViewModeCubeFace, kProgramCube, 3, 36, 256, 256},
      {"cube cross", cube, kViewModeCubeCross, kProgramCube, 1, 36, 1024, 768},
      {"3D cube", cube, kViewModeCube3D, kProgramCube, 2, 36, 1024, 768},
      {"volume", volume, kViewModeVolume, kProgramVolume, 4, 6, 40, 30},
      {"array", array, kViewMode2D, kProgram2DArray, 0, 6, 12, 34},
  };
  // One geometry serves all rows, so each row also checks the switch from the previous row's mesh.
  // The cube rows share one item and differ only in the view mode set on it.
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.what);
    c.item->SetViewMode(c.mode);
    geometry.Update(c.item.get(), sizes, true, nullptr);
    EXPECT_EQ(geometry.GetCurrentProgramKind(), c.kind);
    // Fetched after Update, which can replace the meshes. The shape check that follows also rules
    // out two null pointers comparing equal.
    const MeshBuffer* meshes[5] = {geometry.GetImageQuad().Get(), geometry.GetCrossMesh().Get(),
                                   geometry.GetCubeMesh().Get(), geometry.GetFaceMesh().Get(),
                                   geometry.GetVolumeQuad().Get()};
    EXPECT_EQ(geometry.GetCurrentMesh().Get(), meshes[c.mesh]);
    ExpectGeometryMeshShape(geometry.GetCurrentMesh(), c.vertices);
    quad = GeometryVertices(geometry.GetCanvasQuad());
    ASSERT_EQ(quad.size(), 6u);
    // Vertex 2 is the bottom-right corner, and the quad starts at (0, 0), so its position is the
    // canvas size.
    EXPECT_EQ(quad[2].position[0], c.quad_width);
    EXPECT_EQ(quad[2].position[1], c.quad_height);
  }
  // The cube cross rebuilds at the next level's face size.
  cube->SetViewMode(kViewModeCubeCross);
  cube->NextMipLevel();
  geometry.Update(cube.get(), sizes, true, nullptr);
  // The face size halves from 256 to 128. The -X cell is in the middle row, so its bottom edge is
  // at 2 * 128 = 256; a mesh left from the first level would give 512.
  EXPECT_EQ(GeometryVertices(geometry.GetCrossMesh())[2].position[1], 128.0f * 2);  // -X bottom-right

  // A texture of another class, no texture, or no item: the mesh and program stay.
  const MeshBuffer* kept = geometry.GetCurrentMesh().Get();
  auto rectangle = std::make_shared<ImageItem>(
      ObjectRef<qel::BaseTexture>::Adopt(new qel::TextureRectangle("<test>", 0)), nullptr, nullptr);
  auto empty = std::make_shared<ImageItem>(nullptr, nullptr, nullptr);
  // The cast gives all three list entries the type ImageItem*; a bare nullptr would keep the
  // list's element type from being deduced.
  for (ImageItem* other : {rectangle.get(), empty.get(), static_cast<ImageItem*>(nullptr)}) {
    geometry.Update(other, sizes, true, nullptr);
    EXPECT_EQ(geometry.GetCurrentMesh().Get(), kept);
    // Still the kind of the cube cross drawn last, matching the mesh that was kept.
    EXPECT_EQ(geometry.GetCurrentProgramKind(), kProgramCube);
  }
  // Releasing must clear the current mesh too, not only the meshes it was picked from.
  geometry.ReleaseMeshes();
  EXPECT_FALSE(geometry.GetCurrentMesh());
  EXPECT_FALSE(geometry.GetCrossMesh());
  EXPECT_FALSE(geometry.GetCanvasQuad());
}

}  // namespace
}  // namespace dravolith
