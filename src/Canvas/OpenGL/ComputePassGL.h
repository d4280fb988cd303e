#pragma once
// What the canvas's OpenGL compute passes share: their program, built from a source the program carries,
// the check of the texture they read, the engine's uniform ring for their constants, and the rule by which
// a fenced read-back is registered with the window thread and judged when it arrives.
#include <cstdint>
#include <string>

#include <sigc++/slot.h>

#include "QelCore/Object.h"
#include "QelGraphics/Engine/OpenGL/BufferRings.h"

namespace qel {
class GraphicsDisplay;
class IOpenGLBaseTexture;
class IOpenGLComputeShader;
class IOpenGLShaderProgram;
}  // namespace qel

namespace dravolith {

struct ComputeProgramGL {
  qel::ObjectRef<qel::IOpenGLComputeShader> shader;
  qel::ObjectRef<qel::IOpenGLShaderProgram> program;  // null unless it linked
};

// On an OpenGL display, the compute shader of the source and its linked program; otherwise empty. A
// program that does not link is logged under caller and left null.
ComputeProgramGL BuildComputeProgramGL(qel::GraphicsDisplay* display, const std::string& name, const char* source,
                                       const char* caller);

// Whether width x height texels of the texture can be read: an RGBA16F 2D texture at least that large,
// both sizes above 0. Otherwise one log line under caller.
bool CheckComputeInputGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width, int32_t height,
                         const char* caller);

// The uniform ring through which the engine of an OpenGL display binds constants at binding 0; null for
// any other display.
qel::UniformBufferRing* GetComputeUniformRingGL(qel::GraphicsDisplay* display);

// Whether the calling thread is a window thread whose poller can take read-backs; logged under caller
// when not. A pass asks before it fences anything: a ring read-back that nobody polls would hold up every
// later one of its ring.
bool CanPollReadBacksGL(const char* caller);
// Hands the poll to the calling window thread, which calls it about every 16 ms until it answers 0.
void AddReadBackPollGL(sigc::slot<int, void*> poll);

// A ring of three regions may give the region of a range to the range bound three after it, so a read-back
// whose range has been followed by that many others may hold later data (or the zeros a later range was
// filled with): its values are dropped. ranges_bound counts the ranges bound so far, range is the index of
// the read-back's own range.
inline bool IsReadBackOverwritten(uint64_t range, uint64_t ranges_bound) {
  return ranges_bound - range > static_cast<uint64_t>(qel::StorageBufferRing::kRegionCount);
}

// Level 0 of the texture as the read-only RGBA16F image at unit 0, and unbound again.
void BindInputImageGL(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture);
void UnbindInputImageGL();

}  // namespace dravolith
