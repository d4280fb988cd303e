/*
 * Gives a window its OpenGL context, records what the driver offers, and issues clears and indexed
 * draws through it. Construction runs in a fixed order, because each step relies on the one
 * before: context, version, entry points, limits and extension flags, render states and formats,
 * then the default frame buffer and vertex array. MakeCurrent and DeleteContext keep a per-thread
 * record of the current context in step with the platform. If no context can be had, the device
 * still exists with render states and format tables, so code that needs the context tests context_
 * first.
 */
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"

#include <GL/glew.h>

#include <cctype>

#include "QelCore/SourceSites.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/OpenGLDispatch.h"
#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"
#include "QelPlatform/Memory.h"

namespace qel {
namespace {

struct Version {
  int32_t major;
  int32_t minor;
};

// The versions the device asks the driver for, newest first.
constexpr Version kSupportedVersions[] = {{4, 6}, {4, 5}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0}, {3, 3}, {3, 2},
                                          {3, 1}, {3, 0}, {2, 1}, {2, 0}, {1, 5}, {1, 4}, {1, 3}, {1, 2}, {1, 1}};

// The context current on this thread as this layer made it current, and its device; the platform layer
// has no query for it.
thread_local platform::HGLRC t_current_context = nullptr;
// A borrowed pointer, not an owning one. It is written wherever t_current_context is written, so
// the two change together.
thread_local GpuDeviceOpenGL* t_current_device = nullptr;

void ShowErrorBox(const char* text) { ShowMessageBox(nullptr, "Error", 0, 5, 0, "%s", text); }

// The decimal number at the start of the text; 0 when it does not start with a digit.
int32_t LeadingNumber(const char* text, const char* end) {
  // The wide type lets the limit be tested after each digit without overflowing first. Reading
  // stops at the first character that is not a digit, so "6.0 Core" gives 6, while a number past
  // 2147483647, such as 4294967296, gives 0 and is not clamped.
  int64_t value = 0;
  for (const char* p = text; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > 0x7FFFFFFF) return 0;
  }
  return static_cast<int32_t>(value);
}

std::string GetGLString(GLenum name) {
  // glGetString returns null when the query fails, and building a std::string from null is
  // undefined, so that case becomes an empty string.
  const char* text = reinterpret_cast<const char*>(glGetString(name));
  return text ? std::string(text) : std::string();
}

int32_t GetInteger(GLenum name) {
  // Starts at 0 because a query the context does not know writes nothing, so an unsupported limit
  // reads as 0. The error it raises stays queued until someone collects it.
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

GpuDeviceOpenGL* GetCurrentOpenGLDevice() { return t_current_device; }

// The parameters without names are ignored. A negative major or minor means no particular version
// is wanted. Construction does not report failure to the caller: context_ is simply null at the
// end.
GpuDeviceOpenGL::GpuDeviceOpenGL(platform::HWND window, int32_t, int32_t, PixelFormatId, int32_t major,
                                 int32_t minor, bool)
    : window_(window), gpu_info_(std::make_unique<GpuInfo>()) {
  // The software driver copies its draw state into memory it takes and frees with every frame; handed back
  // to the system each time (whether it is depends on what else sits at the heap's top), it was faulted in
  // again every frame.
  platform::KeepFreedHeapTop();
  // The window's frame-buffer configuration was chosen with the window (X needs the visual then), so the
  // context goes straight onto it: the core context of the version asked for, or the newest one. Only a
  // driver that makes none gets the newest compatibility context first, to learn its version from; a
  // context made and dropped costs its start (llvmpipe starts and stops a rasteriser thread per core).
  const bool any_version = major < 0 || minor < 0;
  bool core_made = false;
  // Versions 1.x and 2.x, and pairs missing from the table, skip the core attempt and take the
  // compatibility context below. Asking for 3.3 tries core at once; asking for 2.1 or 5.0 does
  // not.
  if (any_version || (major > 2 && IsSupportedVersion(major, minor))) {
    context_ = platform::CreateGlContext(window_, any_version ? -1 : major, any_version ? -1 : minor, true, false);
    core_made = context_ != nullptr;
  }
  if (!context_) context_ = platform::CreateGlContext(window_, -1, -1, false, false);
  if (!context_) {
    ShowErrorBox("SetPixelFormat failed.");
  } else {
    MakeCurrent();
  }
  // Tested again because MakeCurrent deletes the context when it cannot be made current.
  if (context_) {
    // Nothing is presented here: the window's first present is its first drawn frame, never an empty one.
    GetOpenGLVersion();
    // A -1 in either number replaces both with the driver's own version, which then becomes the
    // target of the second attempt below.
    if (major == -1 || minor == -1) {
      major = major_version_;
      minor = minor_version_;
    }
    // Reached with a compatibility context in use, when the driver turned out to be 3.0 or newer.
    // If the core context cannot be made, the compatibility one stays.
    if (!core_made && major_version_ > 2 && IsSupportedVersion(major, minor)) {
      if (platform::HGLRC upgraded = platform::CreateGlContext(window_, major, minor, true, false)) {
        // The thread lets go of the old context before it is deleted, and both thread records are
        // cleared with it so that they do not name a deleted context.
        platform::MakeGlContextCurrent(nullptr, nullptr);
        t_current_context = nullptr;
        t_current_device = nullptr;
        platform::DeleteGlContext(context_);
        context_ = upgraded;
        MakeCurrent();
      }
    }
    // The entry points are loaded once the context in use is current, so that the extension flags
    // describe it.
    if (context_ && !InitializeOpenGLEntryPoints()) DeleteContext();
  }
  if (context_) {
    vendor_ = GetGLString(GL_VENDOR);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 can be.
    for (char& c : vendor_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    renderer_ = GetGLString(GL_RENDERER);
    version_text_ = GetGLString(GL_VERSION);
    vendor_code_ = ClassifyVendor(vendor_);
    QueryGpuInfo();
  } else {
    // The version may already have been read before the entry points failed to load, so it is
    // reset: a device without a context reports 0.0 and no text.
    major_version_ = 0;
    minor_version_ = 0;
    version_text_.clear();
  }
  // Made even without a context. It receives a plain pointer to gpu_info_, so the GpuInfo has to
  // outlive it.
  render_states_ = new GpuRSOpenGL(vendor_code_, gpu_info_.get());
  swap_control_ = gpu_info_->swap_control;
  InitializeOpenGLFormats();
  if (!context_) return;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Uploads and read-backs share one row alignment. At an alignment of 4, for example, a 15-byte
  // row takes 16 bytes in client memory, so code that computes strides must use the same value.
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, pack_alignment_);
  gl.PixelStorei(GL_PACK_ALIGNMENT, pack_alignment_);
  if (gpu_info_->ext_framebuffer_object) {
    default_frame_buffer_ = ObjectRef<IOpenGLFrameBufferObject>::Adopt(new IOpenGLFrameBufferObject(
        gpu_info_->max_color_attachments, gpu_info_->max_draw_buffers, GRAPHICS_API_OPENGL, sites::kUndefined.file,
        sites::kUndefined.line));
    default_frame_buffer_->Deactivate();
  }
  // A core context accepts no attribute setup or draw without a bound vertex array, so one is kept
  // for DrawIndexedPrimitive to bind.
  default_vertex_array_ = CreateVertexArray();
}

GpuDeviceOpenGL::~GpuDeviceOpenGL() {
  // The resources let go of their OpenGL objects while the context is still there.
  MakeCurrent();
  // Released by hand, since members are otherwise destroyed after this body, when DeleteContext
  // has already run. The render states go before gpu_info_ because they were given a pointer to
  // it.
  default_frame_buffer_.Release();
  current_frame_buffer_.Release();
  default_vertex_array_.Release();
  delete render_states_;
  render_states_ = nullptr;
  gpu_info_.reset();
  DeleteContext();
}

// The unchecked cast holds because the constructor stores a GpuRSOpenGL in this member.
GpuRSOpenGL* GpuDeviceOpenGL::GetRenderStatesOpenGL() const { return static_cast<GpuRSOpenGL*>(render_states_); }

void GpuDeviceOpenGL::GetOpenGLVersion() {
  version_text_ = GetGLString(GL_VERSION);
  ParseOpenGLVersion(version_text_.empty() ? nullptr : version_text_.c_str(), &major_version_, &minor_version_);
  // The integer queries exist from OpenGL 3.0 on. On an older context they would fail and turn
  // both numbers into 0, so the text decides first whether to ask.
  if (major_version_ > 2) {
    major_version_ = GetInteger(GL_MAJOR_VERSION);
    minor_version_ = GetInteger(GL_MINOR_VERSION);
  }
}

// Writes through both pointers without a test, so neither may be null. The major number is read up
// to the first dot and the minor from the digits after it: "4.6.0 Core" gives 4 and 6, "4" gives 4
// and 0, and null text gives 0 and 0.
void GpuDeviceOpenGL::ParseOpenGLVersion(const char* text, int32_t* major, int32_t* minor) {
  *major = 0;
  *minor = 0;
  if (!text) return;
  const char* end = text;
  while (*end) ++end;
  const char* dot = text;
  while (dot < end && *dot != '.') ++dot;
  *major = LeadingNumber(text, dot);
  if (dot < end) *minor = LeadingNumber(dot + 1, end);
}

int32_t GpuDeviceOpenGL::ClassifyVendor(const std::string& vendor) {
  std::string upper = vendor;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("NVIDIA") != std::string::npos) return kGpuVendorNVIDIA;
  if (upper.find("ATI") != std::string::npos) return kGpuVendorATI;
  if (upper.find("TUNGSTEN") != std::string::npos) return kGpuVendorIntel;
  if (upper.find("INTEL") != std::string::npos) return kGpuVendorIntel;
  return kGpuVendorOther;
}

// Matches the exact pair, not a range: 3.3 is found, while 3.4 is not, nor is a version newer than
// the table such as 4.7.
bool GpuDeviceOpenGL::IsSupportedVersion(int32_t major, int32_t minor) {
  for (const Version& version : kSupportedVersions) {
    if (version.major == major && version.minor == minor) return true;
  }
  return false;
}

// Needs the context current and the entry points loaded, because the GLEW flags copied here are
// filled in when GLEW is initialised.
void GpuDeviceOpenGL::QueryGpuInfo() {
  GpuInfo& info = *gpu_info_;
  info.gl_version_1_1 = GLEW_VERSION_1_1;
  info.gl_version_1_2 = GLEW_VERSION_1_2;
  info.gl_version_1_3 = GLEW_VERSION_1_3;
  info.gl_version_1_4 = GLEW_VERSION_1_4;
  info.gl_version_1_5 = GLEW_VERSION_1_5;
  info.gl_version_2_0 = GLEW_VERSION_2_0;
  info.gl_version_2_1 = GLEW_VERSION_2_1;
  info.gl_version_3_0 = GLEW_VERSION_3_0;
  info.gl_version_3_1 = GLEW_VERSION_3_1;
  info.gl_version_3_2 = GLEW_VERSION_3_2;

  info.max_texture_size = GetInteger(GL_MAX_TEXTURE_SIZE);
  info.max_3d_texture_size = GetInteger(GL_MAX_3D_TEXTURE_SIZE);
  info.max_array_texture_layers = GetInteger(GL_MAX_ARRAY_TEXTURE_LAYERS);
  info.max_cube_map_texture_size = GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
  // Asked only where the extension exists; otherwise these three fields keep the values they were
  // created with.
  if (GLEW_ARB_sparse_texture) {
    info.max_sparse_texture_size = GetInteger(GL_MAX_SPARSE_TEXTURE_SIZE_ARB);
    info.max_sparse_3d_texture_size = GetInteger(GL_MAX_SPARSE_3D_TEXTURE_SIZE_ARB);
    info.max_sparse_array_texture_layers = GetInteger(GL_MAX_SPARSE_ARRAY_TEXTURE_LAYERS_ARB);
  }
  info.max_texture_image_units = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
  // This limit belongs to fixed-function texturing, which the core profile dropped, so it is set
  // to 0 without a query.
  info.max_texture_coords = 0;
  info.max_fragment_texture_image_units = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS);
  info.max_color_attachments = GetInteger(GL_MAX_COLOR_ATTACHMENTS);
  info.max_draw_buffers = GetInteger(GL_MAX_DRAW_BUFFERS);
  info.max_vertex_attributes = GetInteger(GL_MAX_VERTEX_ATTRIBS);
  info.max_uniform_buffer_bindings = GetInteger(GL_MAX_UNIFORM_BUFFER_BINDINGS);
  info.max_uniform_block_size = GetInteger(GL_MAX_UNIFORM_BLOCK_SIZE);
  info.max_shader_storage_block_size = GetInteger(GL_MAX_SHADER_STORAGE_BLOCK_SIZE);
  info.max_vertex_uniform_blocks = GetInteger(GL_MAX_VERTEX_UNIFORM_BLOCKS);
  info.max_fragment_uniform_blocks = GetInteger(GL_MAX_FRAGMENT_UNIFORM_BLOCKS);
  info.max_geometry_uniform_blocks = GetInteger(GL_MAX_GEOMETRY_UNIFORM_BLOCKS);
  info.max_compute_uniform_blocks = GetInteger(GL_MAX_COMPUTE_UNIFORM_BLOCKS);
  info.max_tess_control_uniform_blocks = GetInteger(GL_MAX_TESS_CONTROL_UNIFORM_BLOCKS);
  info.max_tess_evaluation_uniform_blocks = GetInteger(GL_MAX_TESS_EVALUATION_UNIFORM_BLOCKS);
  info.max_combined_texture_image_units = GetInteger(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  info.max_compute_shared_memory_size = GetInteger(GL_MAX_COMPUTE_SHARED_MEMORY_SIZE);
  // An indexed query older contexts lack.
  if (glGetIntegeri_v) {
    // The indices 0 to 2 are the x, y and z axes of a compute work group.
    for (GLuint i = 0; i < 3; ++i) {
      glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, i, &info.max_compute_work_group_count[i]);
      glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_SIZE, i, &info.max_compute_work_group_size[i]);
    }
  }
  // Queries a context does not know leave their field 0 and an error that is not ours.
  while (glGetError() != GL_NO_ERROR) {
  }

  // The driver's default interval; the answer tells whether it can be changed at all.
  info.swap_control = platform::SetSwapInterval(window_, 1);
  info.arb_vertex_program = GLEW_ARB_vertex_program;
  info.arb_fragment_program = GLEW_ARB_fragment_program;
  info.arb_shader_objects = GLEW_ARB_shader_objects;
  info.arb_vertex_shader = GLEW_ARB_vertex_shader;
  info.arb_fragment_shader = GLEW_ARB_fragment_shader;
  info.arb_vertex_buffer_object = GLEW_ARB_vertex_buffer_object;
  info.arb_texture_non_power_of_two = GLEW_ARB_texture_non_power_of_two;
  info.ext_framebuffer_object = GLEW_EXT_framebuffer_object;
  info.ext_draw_range_elements = GLEW_EXT_draw_range_elements;
  info.ext_stencil_two_side = GLEW_EXT_stencil_two_side;
  info.ext_texture_rectangle = GLEW_EXT_texture_rectangle;
  info.arb_texture_rectangle = GLEW_ARB_texture_rectangle;
  info.nv_texture_rectangle = GLEW_NV_texture_rectangle;
  info.arb_pixel_buffer_object = GLEW_ARB_pixel_buffer_object;
  info.ext_blend_equation_separate = GLEW_EXT_blend_equation_separate;
  // Set without asking the driver; packed depth-stencil formats are part of core OpenGL from 3.0.
  info.packed_depth_stencil = true;
  info.ext_texture_srgb = GLEW_EXT_texture_sRGB;
  info.ext_texture_srgb_decode = GLEW_EXT_texture_sRGB_decode;
  info.ext_framebuffer_srgb = GLEW_EXT_framebuffer_sRGB;
  info.arb_framebuffer_srgb = GLEW_ARB_framebuffer_sRGB;
  info.arb_texture_swizzle = GLEW_ARB_texture_swizzle;
  info.khr_texture_compression_astc_hdr = GLEW_KHR_texture_compression_astc_hdr;
  info.khr_texture_compression_astc_ldr = GLEW_KHR_texture_compression_astc_ldr;
  info.angle_texture_compression_dxt1 = GLEW_ANGLE_texture_compression_dxt1;
  info.angle_texture_compression_dxt3 = GLEW_ANGLE_texture_compression_dxt3;
  info.angle_texture_compression_dxt5 = GLEW_ANGLE_texture_compression_dxt5;
  info.arb_texture_compression_bptc = GLEW_ARB_texture_compression_bptc;
  info.arb_sparse_texture = GLEW_ARB_sparse_texture;
  info.arb_sparse_texture2 = GLEW_ARB_sparse_texture2;
  info.arb_sparse_texture_clamp = GLEW_ARB_sparse_texture_clamp;
  info.ext_shader_image_load_store = GLEW_EXT_shader_image_load_store;
  info.ext_texture_array = GLEW_EXT_texture_array;
  info.arb_es2_compatibility = GLEW_ARB_ES2_compatibility;
  info.arb_es3_compatibility = GLEW_ARB_ES3_compatibility;
  info.arb_es3_1_compatibility = GLEW_ARB_ES3_1_compatibility;
  info.arb_es3_2_compatibility = GLEW_ARB_ES3_2_compatibility;
}

void GpuDeviceOpenGL::InitializeOpenGLFormats() { WriteOpenGLFormatColumns(); }

ObjectRef<IOpenGLFrameBufferObject> GpuDeviceOpenGL::GetCurrentFrameBufferObject() { return current_frame_buffer_; }

// Only records the object for the attachment queries below; no OpenGL binding changes here.
void GpuDeviceOpenGL::SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject> frame_buffer) {
  current_frame_buffer_ = std::move(frame_buffer);
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceOpenGL::GetCurrentColorAttachment(int index) {
  return current_frame_buffer_ ? current_frame_buffer_->GetTextureAttachment(index) : nullptr;
}

ObjectRef<IOpenGLBaseTexture> GpuDeviceOpenGL::GetCurrentDepthAttachment() {
  return current_frame_buffer_ ? current_frame_buffer_->GetDepthTextureAttachment() : nullptr;
}

void GpuDeviceOpenGL::ActivateDefaultFrameBuffer() {
  if (gpu_info_->ext_framebuffer_object && default_frame_buffer_) default_frame_buffer_->Activate(false);
}

void GpuDeviceOpenGL::DeactivateFrameBuffer() {
  if (!gpu_info_->ext_framebuffer_object) return;
  current_frame_buffer_.Release();
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // Frame buffer 0 must be bound before the buffer choice below: draw and read buffers are state
  // of the bound frame buffer, and GL_BACK is valid only for the window's own.
  gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  gl.BindRenderbuffer(GL_RENDERBUFFER, 0);
  gl.DrawBuffer(GL_BACK);
  gl.ReadBuffer(GL_BACK);
}

void GpuDeviceOpenGL::MakeCurrent() {
  // The record is per thread, so a repeated call on the same thread costs one comparison. After a
  // failed switch context_ is null, so callers that go on to use OpenGL must test it again.
  if (!context_ || t_current_context == context_) return;
  if (!platform::MakeGlContextCurrent(window_, context_)) {
    ShowErrorBox("wglMakeCurrent failed.");
    DeleteContext();
    return;
  }
  t_current_context = context_;
  t_current_device = this;
}

// Unbinds whatever context this thread has current; the destructor calls MakeCurrent first, so
// there it is the device's own. A failing step shows a message and the teardown carries on, and
// since context_ ends up null, a second call does nothing.
void GpuDeviceOpenGL::DeleteContext() {
  if (!context_) return;
  if (!platform::MakeGlContextCurrent(nullptr, nullptr)) ShowErrorBox("wglMakeCurrent failed during shutdown.");
  t_current_context = nullptr;
  t_current_device = nullptr;
  if (!platform::DeleteGlContext(context_)) ShowErrorBox("OpenGL rendering context (HGLRC) release failed.");
  context_ = nullptr;
}

void GpuDeviceOpenGL::Clear(const Color& colour, float depth, int stencil, bool clear_colour, bool clear_depth,
                            bool clear_stencil) {
  if (!context_) return;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The mask gathers the requested buffers so that one call clears them together; buffers not
  // asked for keep their stored clear value too. glClear obeys the scissor box and the write
  // masks, which are left as they stand, so with depth writes off the depth buffer keeps its
  // contents.
  uint32_t mask = 0;
  if (clear_colour) {
    gl.ClearColor(colour.red, colour.green, colour.blue, colour.alpha);
    mask |= GL_COLOR_BUFFER_BIT;
  }
  if (clear_depth) {
    gl.ClearDepth(depth);
    mask |= GL_DEPTH_BUFFER_BIT;
  }
  if (clear_stencil) {
    gl.ClearStencil(stencil);
    mask |= GL_STENCIL_BUFFER_BIT;
  }
  gl.Clear(mask);
}

void GpuDeviceOpenGL::BindDefaultVertexArray() {
  if (default_vertex_array_) default_vertex_array_->Bind();
}

void GpuDeviceOpenGL::InvalidateTextureUnit(uint32_t unit) {
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The unit stays selected after the call. Bindings of targets outside the list, such as 2D
  // arrays, are not touched.
  gl.ActiveTexture(unit);
  for (GLenum target : {GL_TEXTURE_2D, GL_TEXTURE_1D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D, GL_TEXTURE_RECTANGLE}) {
    gl.BindTexture(target, 0);
  }
}

int GpuDeviceOpenGL::DrawIndexedPrimitive(ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> index_buffer,
                                          ObjectRef<IOpenGLVertexDeclaration> declaration, uint32_t primitive_mode,
                                          int index_count, const void* index_offset) {
  // Without indices the draw would read whatever the element binding holds.
  if (!declaration || !index_buffer) return 1;
  OpenGLDispatch& gl = GetOpenGLDispatch();
  // The flags live in the declaration and may remain from an earlier draw. Clearing them first
  // means the loop after the draw disables just the locations this draw enabled.
  declaration->ClearAttributesEnabled();
  BindDefaultVertexArray();
  const std::vector<VertexElement>& elements = declaration->GetElements();
  for (size_t i = 0; i < elements.size() && elements[i].stream != kVertexElementEndStream; ++i) {
    const VertexElement& element = elements[i];
    const int32_t location = declaration->GetAttributeLocation(static_cast<int>(i));
    // Locations past the enabled flags could not be disabled again after the draw.
    if (location < 0 || location >= IOpenGLVertexDeclaration::kAttributeCount) continue;
    using PrimitiveBuffer = IOpenGLPersistentlyMappedPrimitiveBuffer;
    auto buffer = ObjectRef<PrimitiveBuffer>::CastConstruct(declaration->GetVertexBuffer(element.stream));
    // VertexAttribPointer captures the array buffer bound at the moment it is called, so each
    // stream's buffer is bound ahead of it.
    if (buffer) buffer->Bind();
    const auto index = static_cast<uint32_t>(location);
    gl.EnableVertexAttribArray(index);
    // The false turns normalisation off, so a byte of 255 reaches the shader as 255.0 and not 1.0.
    // The offset is a byte position in the bound buffer, passed as a pointer because the OpenGL
    // signature asks for one.
    gl.VertexAttribPointer(index, element.component_count, static_cast<uint32_t>(element.type), false, element.stride,
                           reinterpret_cast<const void*>(static_cast<intptr_t>(element.offset)));
    declaration->SetAttributeEnabled(location, true);
  }
  // Comes after the vertex array is bound, because the element buffer binding is part of the
  // vertex array's state.
  index_buffer->Bind();
  // A size of 4 selects 32-bit indices and any other size is drawn as 16-bit. index_offset counts
  // bytes, so starting at the seventh 16-bit index means an offset of 12.
  const uint32_t index_type = index_buffer->GetSize() == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
  gl.DrawElementsBaseVertex(primitive_mode, index_count, index_type, index_offset, 0);
  for (int location = 0; location < IOpenGLVertexDeclaration::kAttributeCount; ++location) {
    if (declaration->IsAttributeEnabled(location)) gl.DisableVertexAttribArray(static_cast<uint32_t>(location));
  }
  // The vertex array is unbound before the element buffer is reset, so that the reset does not
  // alter the default vertex array's own element binding.
  gl.BindVertexArray(0);
  if (GpuRSOpenGL* states = GetRenderStatesOpenGL()) {
    states->BindArrayBuffer(0);
    states->BindElementArrayBuffer(0);
  }
  return 0;
}

}  // namespace qel
