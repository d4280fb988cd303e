/*
 * Gives each overridable factory and frame-buffer call of the base device a do-nothing body, so a
 * concrete device overrides just what its interface supports. A factory that is not overridden
 * returns a null reference without logging, and the state calls do nothing. No state is kept here:
 * a frame-buffer object handed to the setter is dropped, and the getters still answer null
 * afterwards. The header only forward-declares the resource types, so their own headers are
 * included here, where the bodies build references to them.
 */
#include "QelGraphics/Device/GpuDevice.h"

#include "QelGraphics/Device/OpenGL/IOpenGLBuffer.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace qel {

// Does not delete the render-state block. The concrete device's destructor must do that, since it
// runs before this one and the base only holds the raw pointer.
GpuDevice::~GpuDevice() = default;

// The parameters are unnamed because the base reads none of them: valid and invalid sizes alike
// give null. Callers must test the reference before use, here and for every factory below.
ObjectRef<IOpenGLTexture1D> GpuDevice::CreateTexture1D(int32_t, int32_t, PixelFormatId, int32_t, const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLTexture2D> GpuDevice::CreateTexture2D(int32_t, int32_t, int32_t, PixelFormatId, int32_t,
                                                       const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLTexture2DArray> GpuDevice::CreateTexture2DArray(int32_t, int32_t, int32_t, int32_t, PixelFormatId,
                                                                 int32_t, const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLTexture2DSparse> GpuDevice::CreateTexture2DSparse(int32_t, int32_t, int32_t, PixelFormatId, int32_t,
                                                                   const char*, int) {
  return nullptr;
}
// Returns the same type as CreateTexture2D but does not fall back to it. A device that overrides
// only CreateTexture2D still answers null here.
ObjectRef<IOpenGLTexture2D> GpuDevice::CreateTexture2DEx(int32_t, int32_t, int32_t, int32_t, PixelFormatId, int32_t,
                                                         const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLRectangleTexture> GpuDevice::CreateRectangleTexture(int32_t, int32_t, int32_t, PixelFormatId,
                                                                     int32_t, const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLCubeTexture> GpuDevice::CreateCubeTexture(int32_t, int32_t, PixelFormatId, int32_t) {
  return nullptr;
}
ObjectRef<IOpenGLTextureCubeArray> GpuDevice::CreateTextureCubeArray(int32_t, int32_t, int32_t, PixelFormatId,
                                                                     int32_t, const char*, int) {
  return nullptr;
}
ObjectRef<IOpenGLVolumeTexture> GpuDevice::CreateVolumeTexture(int32_t, int32_t, int32_t, int32_t, PixelFormatId,
                                                               int32_t) {
  return nullptr;
}
ObjectRef<IOpenGLAnimatedTexture> GpuDevice::CreateAnimatedTexture(int32_t, int32_t, int32_t, PixelFormatId,
                                                                   int32_t) {
  return nullptr;
}
ObjectRef<IOpenGLTexture2DMS> GpuDevice::CreateTexture2DMS(int32_t, int32_t, int32_t, PixelFormatId, int32_t,
                                                           const char*, int) {
  return nullptr;
}
// A null vertex array or buffer means the device did not override the factory, so code that runs
// on several interfaces has to check for it.
ObjectRef<IOpenGLVertexArray> GpuDevice::CreateVertexArray() { return nullptr; }
ObjectRef<IOpenGLVertexBuffer> GpuDevice::CreateVertexBuffer(int32_t, int32_t) { return nullptr; }
ObjectRef<IOpenGLPersistentlyMappedPrimitiveBuffer> GpuDevice::CreatePersistentlyMappedPrimitiveBuffer(int32_t,
                                                                                                      int32_t,
                                                                                                      int32_t) {
  return nullptr;
}
ObjectRef<IOpenGLPersistentlyMappedIndexBuffer> GpuDevice::CreatePersistentlyMappedIndexBuffer(int32_t, int32_t,
                                                                                              int32_t) {
  return nullptr;
}
ObjectRef<IOpenGLIndexBuffer> GpuDevice::CreateIndexBuffer(int32_t, int32_t, int32_t) { return nullptr; }
ObjectRef<IOpenGLPixelBufferObject> GpuDevice::CreatePixelBufferObject(int32_t, int32_t) { return nullptr; }
ObjectRef<IOpenGLQuery> GpuDevice::CreateQuery(int32_t) { return nullptr; }
ObjectRef<IOpenGLVertexDeclaration> GpuDevice::CreateVertexDeclaration(const VertexElement*) { return nullptr; }
ObjectRef<IOpenGLFrameBufferObject> GpuDevice::CreateFrameBufferObject() { return nullptr; }
// The name is taken by value and simply destroyed on return.
ObjectRef<IOpenGLShaderProgram> GpuDevice::CreateShaderProgram(std::string) { return nullptr; }
ObjectRef<IOpenGLVertexShader> GpuDevice::CreateVertexShader(std::string) { return nullptr; }
ObjectRef<IOpenGLPixelShader> GpuDevice::CreatePixelShader(std::string) { return nullptr; }
ObjectRef<IOpenGLComputeShader> GpuDevice::CreateComputeShader(std::string) { return nullptr; }
ObjectRef<IOpenGLSampler> GpuDevice::CreateSampler(const SamplerDescription&, const char*, int) { return nullptr; }

// Null is also the answer for drawing to the window's own buffer, so this default reads as no
// frame-buffer object being current.
ObjectRef<IOpenGLFrameBufferObject> GpuDevice::GetCurrentFrameBufferObject() { return nullptr; }
// Keeps no reference, so the caller's object lives only as long as its other references do.
void GpuDevice::SetCurrentFrameBufferObject(ObjectRef<IOpenGLFrameBufferObject>) {}
ObjectRef<IOpenGLBaseTexture> GpuDevice::GetCurrentColorAttachment(int) { return nullptr; }
ObjectRef<IOpenGLBaseTexture> GpuDevice::GetCurrentDepthAttachment() { return nullptr; }
// The target, context and vertical sync calls are empty rather than pure, so a device with nothing
// to do for them need not override them.
void GpuDevice::ActivateDefaultFrameBuffer() {}
void GpuDevice::DeactivateFrameBuffer() {}
void GpuDevice::MakeCurrent() {}
void GpuDevice::EnableVSync() {}
void GpuDevice::DisableVSync() {}

}  // namespace qel
