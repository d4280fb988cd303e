#pragma once
// The baselines of the codec benchmarks: each library used the way its own example programs use it,
// reading the file through a stdio stream and decoding the whole image to RGBA (8 bits a channel)
// into one buffer that is allocated, not cleared, once the size is known.
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <spng.h>

namespace qel::bench {

struct RgbaImage {
  std::unique_ptr<uint8_t[]> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

inline bool DecodePngFileToRgba(const char* path, RgbaImage* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_file(ctx, file);
  spng_ihdr ihdr{};
  size_t size = 0;
  bool ok = spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  if (ok) {
    out->pixels.reset(new uint8_t[size]);
    out->width = ihdr.width;
    out->height = ihdr.height;
    ok = spng_decode_image(ctx, out->pixels.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  }
  spng_ctx_free(ctx);
  std::fclose(file);
  return ok;
}

namespace detail {
struct JpegError {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};
[[noreturn]] inline void JpegExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1); }

// Apart from the caller so that nothing with a destructor lives across the jump.
inline bool ReadJpegRgba(jpeg_decompress_struct* cinfo, JpegError* error, RgbaImage* out) {
  if (setjmp(error->jump)) return false;
  jpeg_read_header(cinfo, TRUE);
  cinfo->out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  out->width = cinfo->output_width;
  out->height = cinfo->output_height;
  const size_t stride = size_t{out->width} * 4;
  out->pixels.reset(new uint8_t[stride * out->height]);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = out->pixels.get() + cinfo->output_scanline * stride;
    jpeg_read_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}
}  // namespace detail

inline bool DecodeJpegFileToRgba(const char* path, RgbaImage* out) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  jpeg_decompress_struct cinfo;
  detail::JpegError error;
  cinfo.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = detail::JpegExit;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  const bool ok = detail::ReadJpegRgba(&cinfo, &error, out);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(file);
  return ok;
}

}  // namespace qel::bench
