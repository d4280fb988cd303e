// Texture upload: a 4096 x 4096 RGBA8 and a 4096 x 4096 BC7 level through a device texture's lock and
// unlock, next to a bare glTextureSubImage2D / glCompressedTextureSubImage2D loop from the bitmap into a
// texture of the same storage (the baseline), on the same context. Run under xvfb-run. LockUnlock times
// the lock machinery and the upload from the lent buffer, the goal being within 1.1x of the baseline;
// LockFillUnlock also times the caller's copy of the bitmap's rows into the lent buffer, which a caller
// of the lock makes and the baseline does not.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/BenchMain.h"
#include "QelCore/Platform.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelPlatform/Window.h"

namespace {

constexpr int32_t kSize = 4096;

// One window and device for the whole run.
qel::GpuDeviceOpenGL* Device() {
  static qel::GpuDeviceOpenGL* device = [] () -> qel::GpuDeviceOpenGL* {
    qel::InitializeCore();
    qel::InitializeGraphics();
    if (!qel::platform::InitializeWindowing()) return nullptr;
    qel::platform::WNDCLASSEX window_class;
    window_class.lpfnWndProc = qel::platform::DefWindowProc;
    window_class.lpszClassName = "bench/texture_upload";
    qel::platform::RegisterClassEx(window_class);
    qel::platform::HWND window = qel::platform::CreateWindowEx(0, "bench/texture_upload", "upload",
                                                               qel::platform::WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr);
    if (!window) return nullptr;
    auto* made = new qel::GpuDeviceOpenGL(window, 64, 64, qel::RGBA8_UNORM, -1, -1, false);
    return made->HasContext() ? made : nullptr;
  }();
  return device;
}

// The bitmap's level as a reader would hold it: rows at the format's pitch.
std::vector<uint8_t> Bitmap(qel::PixelFormatId format) {
  std::vector<uint8_t> bytes(static_cast<size_t>(qel::GetLevelSize(format, kSize, kSize, 0)));
  uint32_t state = 12345;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  if (qel::IsCompressedFormat(format)) {
    for (size_t i = 0; i < bytes.size(); i += 16) bytes[i] |= 0x40;
  }
  return bytes;
}

// fill: whether the caller's copy of the bitmap into the locked buffer is timed too.
void LockUnlock(benchmark::State& state, qel::PixelFormatId format, bool fill) {
  qel::GpuDeviceOpenGL* device = Device();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::vector<uint8_t> bitmap = Bitmap(format);
  const int32_t pitch = qel::GetLevelPitch(format, kSize, kSize, 0);
  const int32_t rows = qel::GetLevelBlockRows(format, kSize, 0);
  auto texture = device->CreateTexture2D(kSize, kSize, 1, format, 0, "bench", 0);
  // The first lock fills the level, so the buffer the later locks lend holds data, as a caller's would.
  qel::LockedRect first;
  if (texture->LockRect(0, &first, nullptr) == qel::kLockOk) {
    std::memcpy(first.bits, bitmap.data(), bitmap.size());
    texture->UnlockRect(0);
  }
  for (auto _ : state) {
    qel::LockedRect locked;
    if (texture->LockRect(0, &locked, nullptr) != qel::kLockOk) {
      state.SkipWithError("lock failed");
      return;
    }
    for (int32_t row = 0; fill && row < rows; ++row) {
      std::memcpy(static_cast<uint8_t*>(locked.bits) + int64_t{row} * locked.pitch,
                  bitmap.data() + int64_t{row} * pitch, static_cast<size_t>(pitch));
    }
    texture->UnlockRect(0);
    glFinish();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bitmap.size()));
}

void BareUpload(benchmark::State& state, qel::PixelFormatId format) {
  qel::GpuDeviceOpenGL* device = Device();
  if (!device) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  const std::vector<uint8_t> bitmap = Bitmap(format);
  const qel::PixelFormatInfo& info = qel::GetPixelFormatInfo(format);
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, static_cast<GLenum>(info.native_format), kSize, kSize);
  glPixelStorei(GL_UNPACK_ALIGNMENT, info.row_alignment);
  for (auto _ : state) {
    if (qel::IsCompressedFormat(format)) {
      glCompressedTextureSubImage2D(texture, 0, 0, 0, kSize, kSize, static_cast<GLenum>(info.native_format),
                                    static_cast<GLsizei>(bitmap.size()), bitmap.data());
    } else {
      glTextureSubImage2D(texture, 0, 0, 0, kSize, kSize, static_cast<GLenum>(info.gl_format),
                          static_cast<GLenum>(info.gl_type), bitmap.data());
    }
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glDeleteTextures(1, &texture);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bitmap.size()));
}

void BM_BareUploadRGBA8(benchmark::State& state) { BareUpload(state, qel::RGBA8_UNORM); }
void BM_LockUnlockRGBA8(benchmark::State& state) { LockUnlock(state, qel::RGBA8_UNORM, false); }
void BM_LockFillUnlockRGBA8(benchmark::State& state) { LockUnlock(state, qel::RGBA8_UNORM, true); }
void BM_BareUploadBC7(benchmark::State& state) { BareUpload(state, qel::BC7_UNORM); }
void BM_LockUnlockBC7(benchmark::State& state) { LockUnlock(state, qel::BC7_UNORM, false); }
void BM_LockFillUnlockBC7(benchmark::State& state) { LockUnlock(state, qel::BC7_UNORM, true); }

BENCHMARK(BM_BareUploadRGBA8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockUnlockRGBA8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockFillUnlockRGBA8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareUploadBC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockUnlockBC7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LockFillUnlockBC7)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

DRAV_BENCHMARK_MAIN({"BM_LockUnlockRGBA8", "BM_BareUploadRGBA8"}, {"BM_LockFillUnlockRGBA8", "BM_BareUploadRGBA8"},
                    {"BM_LockUnlockBC7", "BM_BareUploadBC7"}, {"BM_LockFillUnlockBC7", "BM_BareUploadBC7"})
