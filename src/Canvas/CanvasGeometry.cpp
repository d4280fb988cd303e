#include "Canvas/CanvasGeometry.h"

#include <cmath>
#include <cstring>

#include "Canvas/OpenGL/ImagePrograms.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {
namespace {

// Cube-map directions of each face's corners, in the order top-left, bottom-left, bottom-right, top-right,
// each face upright as cube maps lay it out; indexed by cube-map face +X, -X, +Y, -Y, +Z, -Z.
constexpr float kFaceDirections[6][4][3] = {
    {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}},          // +X
    {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},      // -X
    {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},          // +Y
    {{-1, -1, 1}, {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}},      // -Y
    {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}},          // +Z
    {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},      // -Z
};
enum MeshFace { kMeshPosX, kMeshNegX, kMeshPosY, kMeshNegY, kMeshPosZ, kMeshNegZ };

// The cross: faces in vertex order with their grid cells (column, row).
struct CrossCell {
  MeshFace face;
  int32_t column;
  int32_t row;
};
constexpr CrossCell kCrossCells[6] = {{kMeshNegX, 0, 1}, {kMeshPosX, 2, 1}, {kMeshNegZ, 3, 1},
                                      {kMeshPosZ, 1, 1}, {kMeshNegY, 1, 2}, {kMeshPosY, 1, 0}};

// The 3D cube's vertex positions in units of the half size, six per face in the order -X, +X, -Z, +Z,
// -Y, +Y.
constexpr float kCubePositions[36][3] = {
    {-1, 1, 1},  {-1, -1, 1},  {-1, -1, -1}, {-1, 1, 1},  {-1, -1, -1}, {-1, 1, -1},   // -X
    {1, 1, -1},  {1, -1, -1},  {1, -1, 1},   {1, 1, -1},  {1, -1, 1},   {1, 1, 1},     // +X
    {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1},  {-1, 1, -1}, {1, -1, -1},  {1, 1, -1},    // -Z
    {1, 1, 1},   {1, -1, 1},   {-1, -1, 1},  {1, 1, 1},   {-1, -1, 1},  {-1, 1, 1},    // +Z
    {-1, -1, -1}, {-1, -1, 1}, {1, -1, 1},   {-1, -1, -1}, {1, -1, 1},  {1, -1, -1},   // -Y
    {-1, 1, 1},  {-1, 1, -1},  {1, 1, -1},   {-1, 1, 1},  {1, 1, -1},   {1, 1, 1},     // +Y
};

CanvasVertex MakeVertex(float x, float y, float z, float s, float t, float p) {
  return CanvasVertex{{x, y, z, 1.0f}, {0.0f, 0.0f, 0.0f}, {s, t, p, 1.0f}};
}

// The corners of the rectangle (x, y) .. (x + width, y + height) in QuadCorner order.
void RectangleCorners(float x, float y, float width, float height, float corners[4][2]) {
  const float left = x, right = x + width, top = y, bottom = y + height;
  const float values[4][2] = {{left, top}, {left, bottom}, {right, bottom}, {right, top}};
  std::memcpy(corners, values, sizeof(values));
}

// Appends one quad's six vertices from its four corners' positions and texture coordinates.
void AppendQuad(CanvasVertex* vertices, const float positions[4][2], const float coords[4][3]) {
  for (int i = 0; i < 6; ++i) {
    const int c = kQuadCornerOrder[i];
    vertices[i] = MakeVertex(positions[c][0], positions[c][1], 0.0f, coords[c][0], coords[c][1], coords[c][2]);
  }
}

// The mesh of these vertices, numbered 0 .. n-1, as a MeshBuffer.
qel::ObjectRef<qel::MeshBuffer> MakeMesh(const CanvasVertex* vertices, int32_t count) {
  qel::MeshModel1 model;
  if (!model.Allocate(count / 3, qel::kPrimitiveTriangleList, count)) return {};
  std::memcpy(model.GetVertexArray(), vertices, static_cast<size_t>(count) * sizeof(CanvasVertex));
  auto* indices = reinterpret_cast<uint32_t*>(model.GetIndexArray());
  for (int32_t i = 0; i < count; ++i) indices[i] = static_cast<uint32_t>(i);
  auto mesh = qel::ObjectRef<qel::MeshBuffer>::Adopt(new qel::MeshBuffer(__FILE__, __LINE__));
  if (!mesh->Update(&model)) return {};
  return mesh;
}

void CubeFaceQuad(CanvasVertex* vertices, MeshFace face, float x, float y, float size) {
  float positions[4][2];
  RectangleCorners(x, y, size, size, positions);
  AppendQuad(vertices, positions, kFaceDirections[face]);
}

}  // namespace

qel::ObjectRef<qel::MeshBuffer> CreateQuadMesh(int32_t width, int32_t height, int32_t x, int32_t y, float u_start,
                                               float v_start, float u_scale, float v_scale, bool flip,
                                               int32_t orientation) {
  const float u0 = u_start, u1 = u_start + u_scale;
  const float v0 = v_start, v1 = flip ? v_start - v_scale : v_start + v_scale;
  // Corner coordinates top-left, bottom-left, bottom-right, top-right of each orientation.
  float coords[4][3] = {};
  const float table[4][4][2] = {
      {{u0, v0}, {u0, v1}, {u1, v1}, {u1, v0}},
      {{u1, v0}, {u0, v0}, {u0, v1}, {u1, v1}},
      {{u0, v1}, {u1, v1}, {u1, v0}, {u0, v0}},
      {{u1, v1}, {u1, v0}, {u0, v0}, {u0, v1}},
  };
  if (orientation >= 1 && orientation <= 4) {
    for (int c = 0; c < 4; ++c) {
      coords[c][0] = table[orientation - 1][c][0];
      coords[c][1] = table[orientation - 1][c][1];
    }
  }
  float positions[4][2];
  RectangleCorners(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                   static_cast<float>(height), positions);
  CanvasVertex vertices[6];
  AppendQuad(vertices, positions, coords);
  return MakeMesh(vertices, 6);
}

qel::ObjectRef<qel::MeshBuffer> CreateVolumeQuadMesh(int32_t width, int32_t height, int32_t x, int32_t y) {
  return CreateQuadMesh(width, height, x, y, 0.0f, 0.0f, 1.0f, 1.0f, false, 1);
}

qel::ObjectRef<qel::MeshBuffer> CreateCubeFaceMesh(int32_t size, int32_t, int32_t x, int32_t y) {
  CanvasVertex vertices[36];
  for (int face = 0; face < 6; ++face) {
    CubeFaceQuad(vertices + 6 * face, static_cast<MeshFace>(face), static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(size));
  }
  return MakeMesh(vertices, 36);
}

qel::ObjectRef<qel::MeshBuffer> CreateCubeCrossMesh(int32_t size, int32_t gap, int32_t x, int32_t y) {
  CanvasVertex vertices[36];
  // In 64 bits: a cell's offset may pass the int range for sizes no canvas has.
  const int64_t pitch = static_cast<int64_t>(size) + gap;
  for (int i = 0; i < 6; ++i) {
    const CrossCell& cell = kCrossCells[i];
    CubeFaceQuad(vertices + 6 * i, cell.face, static_cast<float>(x + cell.column * pitch),
                 static_cast<float>(y + cell.row * pitch), static_cast<float>(size));
  }
  return MakeMesh(vertices, 36);
}

qel::ObjectRef<qel::MeshBuffer> CreateCubeMesh(float size) {
  const float half = std::trunc(size) * 0.5f;
  CanvasVertex vertices[36];
  for (int i = 0; i < 36; ++i) {
    const float* unit = kCubePositions[i];
    // The direction comes from the unit cube, not position / half: a cube of half size 0 keeps its
    // directions instead of dividing by zero.
    vertices[i] = MakeVertex(unit[0] * half, unit[1] * half, unit[2] * half, unit[0], unit[1], -unit[2]);
  }
  return MakeMesh(vertices, 36);
}

qel::ObjectRef<qel::CachedMeshBuffer> GetMeshDeviceCopy(qel::EngineServices* engine, qel::MeshBuffer* mesh,
                                                        const qel::IOpenGLShaderProgram* program) {
  if (!engine || !mesh) return {};
  auto copy = qel::ObjectRef<qel::CachedMeshBuffer>::CastConstruct(engine->GetCachedResource(mesh));
  if (!copy || !copy->GetCachedVertexDeclaration()) return copy;
  const qel::ObjectRef<qel::IOpenGLVertexDeclaration>& declaration =
      copy->GetCachedVertexDeclaration()->GetDeviceDeclaration();
  if (!declaration) return copy;
  static const char* const kNames[3] = {"in_vertex", "in_normal", "in_tex_coord"};
  for (int element = 0; element < 3; ++element) {
    declaration->SetAttributeLocation(element, program ? program->GetAttributeLocation(kNames[element]) : -1);
  }
  return copy;
}

ImageProgramKind GetImageProgramKind(const qel::BaseTexture* texture) {
  if (!texture) return kImageProgramCount;
  const qel::ObjectTypeInfo* type = &texture->GetTypeInfo();
  if (type == &qel::Texture2D::kTypeInfo) return kProgram2D;
  if (type == &qel::Texture2DArray::kTypeInfo) return kProgram2DArray;
  if (type == &qel::TextureCube::kTypeInfo) return kProgramCube;
  if (type == &qel::TextureCubeArray::kTypeInfo) return kProgramCubeArray;
  if (type == &qel::TextureVolume::kTypeInfo) return kProgramVolume;
  return kImageProgramCount;
}

void CanvasGeometry::Update(ImageItem* item, const Sizes& sizes, bool opengl, qel::EngineServices* engine) {
  if (!item) return;
  const qel::ObjectRef<qel::BaseTexture> texture = item->GetTexture();
  // A procedural item's picture is a 2D buffer its passes render, rows from the bottom.
  const bool procedural = item->IsProcedural();
  if (!texture && !procedural) return;
  const int32_t w = item->GetMipWidth();
  const int32_t h = item->GetMipHeight();
  const ImageItemMode mode = item->GetViewMode();
  const ImageProgramKind kind = procedural ? kProgram2D : GetImageProgramKind(texture.Get());

  if (build_when_needed_) {
    if (kind != kImageProgramCount && !programs_[kind]) BuildProgram(kind);
    if (!programs_[kProgram2D]) BuildProgram(kProgram2D);
  }
  if (kind != kImageProgramCount) {
    current_kind_ = kind;
    current_program_ = programs_[kind];
    qel::ObjectRef<qel::MeshBuffer>* slot = nullptr;
    switch (kind) {
      case kProgram2D:
      case kProgram2DArray:
        image_quad_.Release();
        image_quad_ = procedural ? CreateQuadMesh(w, h, 0, 0, 0.0f, 1.0f, 1.0f, 1.0f, true, 1)
                                 : CreateQuadMesh(w, h, 0, 0, 0.0f, 0.0f, 1.0f, 1.0f, false, item->GetOrientation());
        slot = &image_quad_;
        break;
      case kProgramCube:
      case kProgramCubeArray:
        if (mode == kViewModeCubeCross) {
          cross_mesh_.Release();
          cross_mesh_ = CreateCubeCrossMesh(w, 0, 0, 0);
          slot = &cross_mesh_;
        } else if (mode == kViewModeCube3D) {
          cube_mesh_.Release();
          cube_mesh_ = CreateCubeMesh(2.0f);
          slot = &cube_mesh_;
        } else {
          face_mesh_.Release();
          face_mesh_ = CreateCubeFaceMesh(w, 0, 0, 0);
          slot = &face_mesh_;
        }
        break;
      case kProgramVolume:
        volume_quad_.Release();
        volume_quad_ = CreateVolumeQuadMesh(w, h, 0, 0);
        slot = &volume_quad_;
        break;
      default:
        break;
    }
    current_mesh_ = *slot;
    current_mesh_device_.Release();
    if (engine && current_mesh_) {
      current_mesh_device_ = GetMeshDeviceCopy(engine, current_mesh_.Get(), current_program_.Get());
    }
  }

  UpdateCanvasQuad(item, sizes, opengl, engine);
}

void CanvasGeometry::UpdateCanvasQuad(ImageItem* item, const Sizes& sizes, bool opengl, qel::EngineServices* engine) {
  if (!item || (!item->GetTexture() && !item->IsProcedural())) return;
  // The canvas quad samples the view targets, which hold the picture in their region (0, 0, qw, qh), or
  // its part from (view_x, view_y) at their origin.
  const ImageItemMode mode = item->GetViewMode();
  const bool whole_canvas = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  const int32_t qw = whole_canvas ? sizes.drawable_width : item->GetMipWidth();
  const int32_t qh = whole_canvas ? sizes.drawable_height : item->GetMipHeight();
  const bool part = sizes.view_width > 0 && sizes.view_height > 0;
  const int32_t view_w = part ? sizes.view_width : sizes.target_width;
  const int32_t view_h = part ? sizes.view_height : sizes.target_height;
  const float target_w = static_cast<float>(view_w > 0 ? view_w : 1);
  const float target_h = static_cast<float>(view_h > 0 ? view_h : 1);
  const float x0 = part ? static_cast<float>(sizes.view_x) : 0.0f;
  const float y0 = part ? static_cast<float>(sizes.view_y) : 0.0f;
  const float su = static_cast<float>(qw) / target_w;
  const float sv = static_cast<float>(qh) / target_h;
  canvas_quad_.Release();
  canvas_quad_device_.Release();
  // OpenGL keeps the region's top row at qh / H (rows count from the bottom), so the quad reads its rows
  // from qh / H down to 0 and never relies on wrapping. A part starts x0 texels in and y0 rows up.
  // Vulkan and Direct3D 12 keep rows from the top: a part's top row, qh - y0 - rows from the top, lies at
  // the views' origin.
  const float top = part ? static_cast<float>(qh) - y0 - static_cast<float>(sizes.view_rows) : 0.0f;
  canvas_quad_ = opengl ? (part ? CreateQuadMesh(qw, qh, 0, 0, -x0 / target_w, (static_cast<float>(qh) - y0) / target_h,
                                                 su, sv, true, 1)
                                : CreateQuadMesh(qw, qh, 0, 0, 0.0f, sv, su, sv, true, 1))
                        : CreateQuadMesh(qw, qh, 0, 0, -x0 / target_w, -top / target_h, su, sv, false, 1);
  canvas_quad_width_ = qw;
  canvas_quad_height_ = qh;
  if (engine && canvas_quad_) {
    canvas_quad_device_ = GetMeshDeviceCopy(engine, canvas_quad_.Get(), programs_[kProgram2D].Get());
  }
}

void CanvasGeometry::ReleaseMeshes() {
  current_mesh_device_.Release();
  canvas_quad_device_.Release();
  current_mesh_.Release();
  canvas_quad_.Release();
  image_quad_.Release();
  cross_mesh_.Release();
  cube_mesh_.Release();
  face_mesh_.Release();
  volume_quad_.Release();
}

void CanvasGeometry::BuildProgram(ImageProgramKind kind) {
  switch (kind) {
    case kProgram2D: programs_[kind] = CreateTexture2DProgram(); break;
    case kProgram2DArray: programs_[kind] = CreateTexture2DArrayProgram(); break;
    case kProgramCube: programs_[kind] = CreateCubeProgram(); break;
    case kProgramCubeArray: programs_[kind] = CreateCubeArrayProgram(); break;
    case kProgramVolume: programs_[kind] = CreateVolumeProgram(); break;
    default: break;
  }
}

void CanvasGeometry::BuildPrograms() {
  for (int kind = 0; kind < kImageProgramCount; ++kind) BuildProgram(static_cast<ImageProgramKind>(kind));
  if (current_kind_ != kImageProgramCount) current_program_ = programs_[current_kind_];
}

void CanvasGeometry::ReleasePrograms() {
  current_program_.Release();
  for (auto& program : programs_) program.Release();
}

}  // namespace dravolith
