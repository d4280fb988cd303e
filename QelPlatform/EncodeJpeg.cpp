/*
 * Compresses an 8-bit grey or RGB frame into a JPEG in memory with libjpeg. EncodeJpeg checks the
 * frame and owns a block of plain C state; Compress runs the library on it. Library errors do not
 * return: they jump back into Compress, which reports false, and EncodeJpeg then frees everything
 * in one place for both outcomes.
 */
#include <cstdio>
// jpeglib.h needs FILE declared first.
#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>

#include "QelPlatform/ImageEncode.h"

namespace qel::platform {
namespace {

struct ErrorManager {
  // Must stay the first member: the library only knows this part, and ExitWithError casts its
  // address back to the whole structure.
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Only plain data lives between setjmp and longjmp.
struct JpegWriteState {
  jpeg_compress_struct cinfo;
  ErrorManager error;
  unsigned char* buffer;
  unsigned long size;
};

// The library requires that this handler does not return. The message is formatted before the
// jump, while the failing state is still at hand.
[[noreturn]] void ExitWithError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// An EXIF block whose only entry is the colour space 1 (sRGB): IFD0 points to an EXIF IFD holding it.
constexpr JOCTET kSrgbExif[] = {'E', 'x', 'i', 'f', 0, 0,
          'I', 'I', 42, 0, 8, 0, 0, 0,                        // little-endian, IFD0 at 8
          1, 0, 0x69, 0x87, 4, 0, 1, 0, 0, 0, 26, 0, 0, 0,   // one entry: EXIF IFD pointer (LONG) -> 26
          0, 0, 0, 0,                                          // no next IFD
          1, 0, 0x01, 0xA0, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,    // one entry: ColorSpace (SHORT) = 1
          0, 0, 0, 0};

bool Compress(JpegWriteState* state, const EncodeFrame& frame, const EncodeOptions& options) {
  // A jump lands here with a nonzero value. Objects with destructors must not be created below, as
  // the jump would skip them.
  if (setjmp(state->error.jump)) return false;
  jpeg_compress_struct& cinfo = state->cinfo;
  jpeg_create_compress(&cinfo);
  // The library allocates the buffer and may replace it as it grows; the caller frees it.
  jpeg_mem_dest(&cinfo, &state->buffer, &state->size);
  cinfo.image_width = frame.width;
  cinfo.image_height = frame.height;
  cinfo.input_components = static_cast<int>(EncodeLayoutChannels(frame.layout));
  // RGBX reads four bytes per pixel and ignores the fourth.
  cinfo.in_color_space = cinfo.input_components == 1   ? JCS_GRAYSCALE
                         : cinfo.input_components == 4 ? JCS_EXT_RGBX
                                                       : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  // Clamped to 1 to 100, so 0 becomes 1 and 150 becomes 100.
  jpeg_set_quality(&cinfo, options.jpeg_quality < 1 ? 1 : options.jpeg_quality > 100 ? 100 : options.jpeg_quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // Markers have to come after the start of compression and before the first scanline.
  if (!options.software.empty())
    jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(options.software.data()),
                      static_cast<unsigned>(options.software.size()));
  if (options.srgb) {
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, kSrgbExif, sizeof(kSrgbExif));
  }
  while (cinfo.next_scanline < cinfo.image_height) {
    // The cast only satisfies the library's type; rows are read in place at the frame's pitch.
    JSAMPROW row = const_cast<JSAMPROW>(frame.pixels + size_t{cinfo.next_scanline} * frame.pitch);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

}  // namespace

EncodeStatus EncodeJpeg(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                        std::string* error) {
  file->clear();
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  if (frame.layout != EncodeLayout::kGray8 && frame.layout != EncodeLayout::kRgb8 &&
      !(frame.layout == EncodeLayout::kRgba8 && options.jpeg_ignore_alpha)) {
    if (error) *error = "JPEG takes 8-bit grey or RGB only";
    return EncodeStatus::kUnsupported;
  }
  // Zeroed memory makes the clean-up valid even if compression fails before a buffer exists.
  auto* state = static_cast<JpegWriteState*>(std::calloc(1, sizeof(JpegWriteState)));
  if (!state) return EncodeStatus::kFailed;
  // Set before Compress, because creating the compressor can already raise an error.
  state->cinfo.err = jpeg_std_error(&state->error.pub);
  state->error.pub.error_exit = ExitWithError;
  const bool ok = Compress(state, frame, options);
  if (ok) file->assign(state->buffer, state->buffer + state->size);
  else if (error) *error = state->error.message;
  jpeg_destroy_compress(&state->cinfo);
  std::free(state->buffer);
  std::free(state);
  return ok ? EncodeStatus::kOk : EncodeStatus::kFailed;
}

}  // namespace qel::platform
