/*
 * Tests the program entry, the colour texture and the vertex range in turn, and fills the draw
 * only once all have passed, so a refused mesh leaves it untouched.
 */
#include "Canvas/CanvasPassInterfaces.h"

#include "Canvas/CanvasGeometry.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Resources/MeshBuffer.h"

namespace dravolith {

bool FirstPass::CheckMeshDraw(const char* pass, const char* entry, const qel::MeshBuffer& mesh,
                              const qel::IOpenGLBaseTexture* colour, bool sampled, MeshDraw* draw) {
  if (!*entry) {
    qel::LogPrintf(0, "[%s::Render] No image program of kind %d.", pass, kind);
    return false;
  }
  if (!colour || !sampled) {
    // Only the last refused pointer is kept, for comparison; it starts null, so a null colour logs
    // nothing at first.
    if (colour != refused_) qel::LogPrintf(0, "[%s::Render] The texture is not one a float sampler reads.", pass);
    refused_ = colour;
    return false;
  }
  const qel::VertexBuffer* vertices = mesh.GetVertexBuffer();
  // The byte offset below counts in CanvasVertex sizes, so another stride would misplace it.
  if (!vertices || !vertices->GetData() || vertices->GetStride() != static_cast<int32_t>(sizeof(CanvasVertex))) {
    return false;
  }
  const int64_t total = vertices->GetNumElement();
  const int64_t first = first_vertex;
  // In 64 bits first + count cannot wrap; of 6 vertices, first 2 with count -1 gives 4.
  const int64_t count = vertex_count < 0 ? total - first : vertex_count;
  if (first < 0 || count <= 0 || first + count > total) {
    qel::LogPrintf(0, "[%s::Render] Vertices %lld + %lld lie outside the mesh of %lld.", pass,
                   static_cast<long long>(first), static_cast<long long>(count), static_cast<long long>(total));
    return false;
  }
  draw->vertices = vertices->GetData() + first * static_cast<int64_t>(sizeof(CanvasVertex));
  draw->count = count;
  return true;
}

}  // namespace dravolith
