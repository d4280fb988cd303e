// JPEG through libjpeg, in the layouts a Windows JPEG decoder reports: 8bppGray, 24bppBGR, or
// 32bppCMYK with 0 meaning no ink. Every warning about damaged or missing data fails the decode;
// the library would otherwise fill the missing part with grey and carry on.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/ImageCodecInternal.h"

namespace qel::platform {

namespace {

using codec::Fail;

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Only plain data lives between setjmp and longjmp: the decoder state and our error record.
struct JpegState {
  jpeg_decompress_struct cinfo;
  ErrorManager error;
};

[[noreturn]] void ExitWithError(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

void OnMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace output
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      ExitWithError(cinfo);
    default:
      // Stray bytes before a marker, an unknown JFIF revision or Adobe transform: the image
      // itself is intact.
      cinfo->err->num_warnings++;
      return;
  }
}

void SilentOutput(j_common_ptr) {}

// Runs the header read; false with the library's message on a failure.
bool ReadHeader(JpegState* state, const uint8_t* data, size_t size, long memory_limit) {
  if (setjmp(state->error.jump)) return false;
  jpeg_create_decompress(&state->cinfo);
  state->cinfo.mem->max_memory_to_use = memory_limit;
  jpeg_mem_src(&state->cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&state->cinfo, JPEG_APP0 + 1, 0xffff);
  if (jpeg_read_header(&state->cinfo, TRUE) != JPEG_HEADER_OK) {
    std::strcpy(state->error.message, "no image in the stream");
    return false;
  }
  return true;
}

bool ReadPixels(JpegState* state, uint8_t* pixels, size_t stride) {
  if (setjmp(state->error.jump)) return false;
  jpeg_decompress_struct& cinfo = state->cinfo;
  jpeg_start_decompress(&cinfo);
  constexpr int kBatch = 16;
  JSAMPROW rows[kBatch];
  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION left = cinfo.output_height - cinfo.output_scanline;
    int count = left < kBatch ? static_cast<int>(left) : kBatch;
    for (int i = 0; i < count; ++i) rows[i] = pixels + (size_t{cinfo.output_scanline} + i) * stride;
    if (jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count)) == 0) {
      std::strcpy(state->error.message, "no scanlines decoded");
      return false;
    }
  }
  return true;
}

std::optional<uint16_t> ExifColorSpace(const jpeg_decompress_struct& cinfo) {
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
    if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 &&
        std::memcmp(marker->data, "Exif\0\0", 6) == 0)
      return codec::ReadExifColorSpace(marker->data + 6, marker->data_length - 6);
  }
  return std::nullopt;
}

}  // namespace

DecodeStatus DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out,
                        const DecodeLimits& limits, std::string* error) {
  *out = DecodedImage();
  if (DetectImageContainer(data, size) != ImageContainer::kJpeg)
    return Fail(out, error, DecodeStatus::kUnrecognised, "not a JPEG file");

  JpegState state;
  std::memset(&state, 0, sizeof(state));
  state.cinfo.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = ExitWithError;
  state.error.pub.emit_message = OnMessage;
  state.error.pub.output_message = SilentOutput;
  // Progressive files keep every coefficient in memory (two bytes per sample); beyond that the
  // library has no backing store and fails.
  uint64_t memory_limit = limits.max_bytes < (1ull << 40) ? limits.max_bytes * 4 + (64u << 20) : (1ull << 42);

  struct Destroyer {
    jpeg_decompress_struct* cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&state.cinfo};

  if (!ReadHeader(&state, data, size, static_cast<long>(memory_limit)))
    return Fail(out, error, DecodeStatus::kCorrupt, state.error.message);

  jpeg_decompress_struct& cinfo = state.cinfo;
  // Every 8 x 8 block of the full-resolution component costs at least one bit with Huffman
  // coding, even with chroma-only scans at most one bit per 1024 pixels; so the data bounds
  // the size. Arithmetic coding can go below that, so there only the caps apply.
  uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
  if (!cinfo.arith_code && pixels > 8192 * uint64_t{size} + (1u << 20))
    return Fail(out, error, DecodeStatus::kCorrupt, "the file is too short for its image size");

  WicPixelFormat format;
  bool invert = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      format = WicPixelFormat::k8bppGray;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo.out_color_space = JCS_EXT_BGR;
      format = WicPixelFormat::k24bppBGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      format = WicPixelFormat::k32bppCMYK;
      // Adobe applications store CMYK inverted and say so with their marker.
      invert = cinfo.saw_Adobe_marker;
      break;
    default:
      return Fail(out, error, DecodeStatus::kUnsupported, "unsupported JPEG colour space");
  }

  ImageMetadata metadata;
  metadata.has_query_reader = true;
  metadata.exif_color_space = ExifColorSpace(cinfo);

  if (DecodeStatus status = codec::AllocateFrame(out, ImageContainer::kJpeg, format, cinfo.image_width,
                                                 cinfo.image_height, limits, error);
      status != DecodeStatus::kOk)
    return status;
  out->metadata = metadata;

  if (!ReadPixels(&state, out->pixels.get(), out->stride))
    return Fail(out, error, DecodeStatus::kCorrupt, state.error.message);
  if (cinfo.output_width != out->width || cinfo.output_height != out->height)
    return Fail(out, error, DecodeStatus::kCorrupt, "output size differs from the header");
  if (invert) {
    uint8_t* p = out->pixels.get();
    for (size_t i = 0; i < out->size; ++i) p[i] = static_cast<uint8_t>(255 - p[i]);
  }
  return DecodeStatus::kOk;
}

}  // namespace qel::platform
