// JPEG through libjpeg, in the layouts a Windows JPEG decoder reports: 8bppGray, 24bppBGR, or
// 32bppCMYK with 0 meaning no ink. A caller that wants RGBA gets it from the library's own colour
// conversion, streamed from the file into its storage; CMYK goes through the converter a strip at
// a time. Every warning about damaged or missing data fails the decode; the library would
// otherwise fill the missing part with grey and carry on.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"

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

// The library's source over a stream. At the end of the data it inserts an end-of-image marker
// with the warning that OnMessage turns into a failure, as the library's own sources do.
struct StreamSource {
  jpeg_source_mgr manager;
  codec::StreamReader* reader;
  JOCTET buffer[16384];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
  size_t got = source->reader->Read(source->buffer, sizeof(source->buffer));
  if (got == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->buffer[0] = 0xff;
    source->buffer[1] = JPEG_EOI;
    got = 2;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = got;
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* source = cinfo->src;
  while (static_cast<size_t>(count) > source->bytes_in_buffer) {
    count -= static_cast<long>(source->bytes_in_buffer);
    FillInputBuffer(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<size_t>(count);
}

// Runs the header read; false with the library's message on a failure.
bool ReadHeader(JpegState* state, const codec::CodecInput& input, StreamSource* source, long memory_limit) {
  if (setjmp(state->error.jump)) return false;
  jpeg_create_decompress(&state->cinfo);
  state->cinfo.mem->max_memory_to_use = memory_limit;
  if (input.stream) {
    source->manager = {};
    source->manager.init_source = InitSource;
    source->manager.fill_input_buffer = FillInputBuffer;
    source->manager.skip_input_data = SkipInputData;
    source->manager.resync_to_restart = jpeg_resync_to_restart;
    source->manager.term_source = TermSource;
    source->reader = input.stream;
    state->cinfo.src = &source->manager;
  } else {
    jpeg_mem_src(&state->cinfo, input.data, static_cast<unsigned long>(input.size));
  }
  jpeg_save_markers(&state->cinfo, JPEG_APP0 + 1, 0xffff);
  if (jpeg_read_header(&state->cinfo, TRUE) != JPEG_HEADER_OK) {
    std::strcpy(state->error.message, "no image in the stream");
    return false;
  }
  return true;
}

// Where the scanlines go: straight into the destination or, given a strip, into the strip, which
// `finish` turns into destination rows (inverted ink, converted layouts).
struct Output {
  uint8_t* pixels = nullptr;
  size_t pitch = 0;
  uint32_t width = 0, height = 0;
  int components = 0;  // the library's output samples per pixel
  std::vector<uint8_t>* strip = nullptr;
  std::function<void(const uint8_t* rows, uint32_t first, uint32_t count)> finish;
};

bool ReadPixels(JpegState* state, const Output& out) {
  if (setjmp(state->error.jump)) return false;
  jpeg_decompress_struct& cinfo = state->cinfo;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != out.width || cinfo.output_height != out.height ||
      cinfo.output_components != out.components) {
    std::strcpy(state->error.message, "output size differs from the header");
    return false;
  }
  constexpr int kBatch = 16;
  const size_t strip_stride = size_t{cinfo.output_width} * out.components;
  if (out.strip) out.strip->resize(strip_stride * kBatch);
  JSAMPROW rows[kBatch];
  while (cinfo.output_scanline < cinfo.output_height) {
    const JDIMENSION first = cinfo.output_scanline;
    JDIMENSION left = cinfo.output_height - first;
    int count = left < kBatch ? static_cast<int>(left) : kBatch;
    for (int i = 0; i < count; ++i)
      rows[i] = out.strip ? out.strip->data() + i * strip_stride : out.pixels + (size_t{first} + i) * out.pitch;
    JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(count));
    if (got == 0) {
      std::strcpy(state->error.message, "no scanlines decoded");
      return false;
    }
    if (out.strip) out.finish(out.strip->data(), first, got);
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
  return codec::DecodeNative(codec::DecodeJpegInto, ImageContainer::kJpeg, data, size, out, limits, error);
}

namespace codec {

DecodeStatus DecodeJpegInto(const CodecInput& input, const ChooseDestination& choose, const DecodeLimits& limits,
                            std::string* error) {
  JpegState state;
  std::memset(&state, 0, sizeof(state));
  state.cinfo.err = jpeg_std_error(&state.error.pub);
  state.error.pub.error_exit = ExitWithError;
  state.error.pub.emit_message = OnMessage;
  state.error.pub.output_message = SilentOutput;
  // Progressive files keep every coefficient in memory (two bytes per sample); beyond that the
  // library has no backing store and fails.
  uint64_t memory_limit = limits.max_bytes < (1ull << 40) ? limits.max_bytes * 4 + (64u << 20) : (1ull << 42);

  std::unique_ptr<StreamSource> source(input.stream ? new StreamSource : nullptr);
  struct Destroyer {
    jpeg_decompress_struct* cinfo;
    ~Destroyer() { jpeg_destroy_decompress(cinfo); }
  } destroyer{&state.cinfo};

  if (!ReadHeader(&state, input, source.get(), static_cast<long>(memory_limit)))
    return Fail(error, DecodeStatus::kCorrupt, state.error.message);

  jpeg_decompress_struct& cinfo = state.cinfo;
  // Every 8 x 8 block of the full-resolution component costs at least one bit with Huffman
  // coding, even with chroma-only scans at most one bit per 1024 pixels; so the data bounds
  // the size. Arithmetic coding can go below that, so there only the caps apply.
  uint64_t pixels = uint64_t{cinfo.image_width} * cinfo.image_height;
  if (!cinfo.arith_code && pixels > 8192 * uint64_t{input.size} + (1u << 20))
    return Fail(error, DecodeStatus::kCorrupt, "the file is too short for its image size");

  ImageFrameInfo frame;
  frame.container = ImageContainer::kJpeg;
  frame.width = cinfo.image_width;
  frame.height = cinfo.image_height;
  J_COLOR_SPACE native_space;
  int components;
  bool invert = false;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      native_space = JCS_GRAYSCALE;
      components = 1;
      frame.format = WicPixelFormat::k8bppGray;
      break;
    case JCS_YCbCr:
    case JCS_RGB:
      native_space = JCS_EXT_BGR;
      components = 3;
      frame.format = WicPixelFormat::k24bppBGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      native_space = JCS_CMYK;
      components = 4;
      frame.format = WicPixelFormat::k32bppCMYK;
      // Adobe applications store CMYK inverted and say so with their marker.
      invert = cinfo.saw_Adobe_marker;
      break;
    default:
      return Fail(error, DecodeStatus::kUnsupported, "unsupported JPEG colour space");
  }
  frame.metadata.has_query_reader = true;
  frame.metadata.exif_color_space = ExifColorSpace(cinfo);

  PixelDestination destination;
  if (DecodeStatus status = ChooseFor(frame, choose, limits, &destination, error); status != DecodeStatus::kOk)
    return status;

  Output out;
  out.pixels = destination.pixels;
  out.pitch = destination.pitch;
  out.width = frame.width;
  out.height = frame.height;
  out.components = components;
  std::vector<uint8_t> strip;
  cinfo.out_color_space = native_space;
  if (destination.format == WicPixelFormat::k32bppRGBA && native_space == JCS_EXT_BGR) {
    // The library's colour conversion writes red first with opaque alpha: the same samples as
    // blue first, turned around by the converter.
    cinfo.out_color_space = JCS_EXT_RGBA;
    out.components = 4;
  } else if (destination.format != frame.format || invert) {
    out.strip = &strip;
    out.finish = [&](const uint8_t* rows, uint32_t first, uint32_t count) {
      const size_t stride = size_t{frame.width} * components;
      if (invert)
        for (uint8_t* p = strip.data(), *end = p + stride * count; p < end; ++p) *p = static_cast<uint8_t>(255 - *p);
      ConvertRows(frame, rows, stride, count, destination.format, destination.pixels + first * destination.pitch,
                  destination.pitch);
    };
  }
  if (!ReadPixels(&state, out)) return Fail(error, DecodeStatus::kCorrupt, state.error.message);
  return DecodeStatus::kOk;
}

}  // namespace codec
}  // namespace qel::platform
