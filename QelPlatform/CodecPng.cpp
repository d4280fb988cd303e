// PNG through libspng, in the layouts a Windows PNG decoder reports: grey stays grey (1 bit is
// BlackWhite), palette images stay indexed, colour is blue first, and grey with alpha or any
// tRNS transparency becomes BGRA (8 bit) or RGBA (16 bit). A caller that wants RGBA, 16-bit RGBA
// or 8-bit grey gets it from the library directly, streamed from the file into its storage.
#include <spng.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"

namespace qel::platform {

namespace {

using codec::Fail;

struct ContextDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

// Ancillary chunks (text, ICC profiles) are cached by the library; we read only those that say how the
// values are encoded, so a generous cap only guards against decompression bombs in those chunks.
constexpr size_t kChunkCacheLimit = 64u << 20;

// Whether an ICC profile's tone curve (red, or grey for a grey profile) is the identity: a 'curv' of no
// points or of gamma 1.0, or a 'para' of function type 0 with gamma 1.0. Anything else, or a profile too
// short for what it claims, is not linear.
bool IsLinearIccProfile(const uint8_t* profile, size_t size) {
  auto u32 = [&](size_t at) {
    return uint32_t{profile[at]} << 24 | uint32_t{profile[at + 1]} << 16 | uint32_t{profile[at + 2]} << 8 | profile[at + 3];
  };
  if (!profile || size < 132) return false;
  const uint64_t tags = u32(128);
  if (132 + tags * 12 > size) return false;
  for (uint64_t t = 0; t < tags; ++t) {
    const size_t entry = 132 + static_cast<size_t>(t) * 12;
    const uint32_t signature = u32(entry);
    if (signature != 0x72545243u /* rTRC */ && signature != 0x6B545243u /* kTRC */) continue;
    const uint64_t offset = u32(entry + 4), length = u32(entry + 8);
    if (length < 12 || offset + length > size) return false;
    const uint8_t* curve = profile + offset;
    const uint32_t type = u32(offset);
    if (type == 0x63757276u /* curv */) {
      const uint32_t points = u32(offset + 8);
      if (points == 0) return true;
      return points == 1 && length >= 14 && curve[12] == 1 && curve[13] == 0;
    }
    if (type == 0x70617261u /* para */) {
      return length >= 16 && curve[8] == 0 && curve[9] == 0 && u32(offset + 12) == 0x00010000u;
    }
    return false;
  }
  return false;
}

// What the file says of its transfer: the cICP chunk, an ICC profile, the sRGB chunk and the gamma, each only
// when present.
void ReadTransferMetadata(spng_ctx* ctx, ImageMetadata& metadata) {
  uint32_t gamma = 0;
  if (spng_get_gama_int(ctx, &gamma) == 0) metadata.png_gamma = gamma;
  spng_iccp iccp{};
  if (spng_get_iccp(ctx, &iccp) == 0) {
    metadata.icc_linear = IsLinearIccProfile(reinterpret_cast<const uint8_t*>(iccp.profile), iccp.profile_len);
  }
  uint32_t count = 0;
  if (spng_get_unknown_chunks(ctx, nullptr, &count) != 0 || count == 0) return;
  std::vector<spng_unknown_chunk> chunks(count);
  if (spng_get_unknown_chunks(ctx, chunks.data(), &count) != 0) return;
  for (const spng_unknown_chunk& chunk : chunks) {
    if (std::memcmp(chunk.type, "cICP", 4) == 0 && chunk.length >= 4 && chunk.data) {
      metadata.cicp_transfer = static_cast<const uint8_t*>(chunk.data)[1];
    }
  }
}

// Deflate turns one byte into at most 1032, so a header that promises more than that cannot be
// satisfied by the data that follows.
constexpr uint64_t kDeflateRatio = 1032;

void SwapRedBlueScalar(uint8_t* row, uint32_t from, uint32_t width, int channels) {
  for (uint32_t x = from; x < width; ++x) {
    uint8_t* p = row + size_t{x} * channels;
    uint8_t red = p[0];
    p[0] = p[2];
    p[2] = red;
  }
}

#if defined(__x86_64__)
// Five 3-byte or four 4-byte pixels per 16-byte shuffle. The loop stops while a whole 16 bytes
// still lie inside the row; the scalar loop finishes it.
__attribute__((target("ssse3"))) void SwapRedBlueSsse3(uint8_t* row, uint32_t width, int channels) {
  const __m128i order = channels == 4
                            ? _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15)
                            : _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const uint32_t step = channels == 4 ? 4 : 5;
  const size_t row_bytes = size_t{width} * channels;
  uint32_t x = 0;
  for (; size_t{x} * channels + 16 <= row_bytes; x += step) {
    uint8_t* p = row + size_t{x} * channels;
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi8(v, order));
  }
  SwapRedBlueScalar(row, x, width, channels);
}
#endif

void SwapRedBlue(uint8_t* row, uint32_t width, int channels) {
#if defined(__x86_64__)
  static const bool ssse3 = __builtin_cpu_supports("ssse3");
  if (ssse3) return SwapRedBlueSsse3(row, width, channels);
#endif
  SwapRedBlueScalar(row, 0, width, channels);
}

// How the library produces one layout.
struct Plan {
  WicPixelFormat format;
  int spng_format;
  int flags;
  int swap_channels;  // 3 or 4 when red and blue change places after decoding; 0 otherwise
};

// The native layout.
Plan ChoosePlan(const spng_ihdr& ihdr, bool has_trns) {
  const bool deep = ihdr.bit_depth == 16;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_GRAYSCALE:
      if (has_trns) {
        return deep ? Plan{WicPixelFormat::k64bppRGBA, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS, 0}
                    : Plan{WicPixelFormat::k32bppBGRA, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 4};
      }
      switch (ihdr.bit_depth) {
        case 1: return {WicPixelFormat::kBlackWhite, SPNG_FMT_PNG, 0, 0};
        case 2: return {WicPixelFormat::k2bppGray, SPNG_FMT_PNG, 0, 0};
        case 4: return {WicPixelFormat::k4bppGray, SPNG_FMT_PNG, 0, 0};
        case 8: return {WicPixelFormat::k8bppGray, SPNG_FMT_PNG, 0, 0};
        default: return {WicPixelFormat::k16bppGray, SPNG_FMT_PNG, 0, 0};
      }
    case SPNG_COLOR_TYPE_TRUECOLOR:
      if (has_trns) {
        return deep ? Plan{WicPixelFormat::k64bppRGBA, SPNG_FMT_RGBA16, SPNG_DECODE_TRNS, 0}
                    : Plan{WicPixelFormat::k32bppBGRA, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 4};
      }
      return deep ? Plan{WicPixelFormat::k48bppRGB, SPNG_FMT_PNG, 0, 0}
                  : Plan{WicPixelFormat::k24bppBGR, SPNG_FMT_PNG, 0, 3};
    case SPNG_COLOR_TYPE_INDEXED:
      switch (ihdr.bit_depth) {
        case 1: return {WicPixelFormat::k1bppIndexed, SPNG_FMT_PNG, 0, 0};
        case 2: return {WicPixelFormat::k2bppIndexed, SPNG_FMT_PNG, 0, 0};
        case 4: return {WicPixelFormat::k4bppIndexed, SPNG_FMT_PNG, 0, 0};
        default: return {WicPixelFormat::k8bppIndexed, SPNG_FMT_PNG, 0, 0};
      }
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA:
      return deep ? Plan{WicPixelFormat::k64bppRGBA, SPNG_FMT_RGBA16, 0, 0}
                  : Plan{WicPixelFormat::k32bppBGRA, SPNG_FMT_RGBA8, 0, 4};
    default:  // truecolour with alpha
      return deep ? Plan{WicPixelFormat::k64bppRGBA, SPNG_FMT_PNG, 0, 0}
                  : Plan{WicPixelFormat::k32bppBGRA, SPNG_FMT_PNG, 0, 4};
  }
}

// The library's own output for `target` where it gives the pixels the converter would make from
// the native layout: 8-bit samples to RGBA (16-bit ones the library narrows by truncation, the
// converter rounds), 16-bit samples to 16-bit RGBA, and grey of 1, 2 or 4 bits widened to 8.
std::optional<Plan> LibraryPlan(const spng_ihdr& ihdr, bool has_trns, const Plan& native, WicPixelFormat target) {
  if (target == native.format) return native;
  const int trns = has_trns ? SPNG_DECODE_TRNS : 0;
  switch (target) {
    case WicPixelFormat::k32bppRGBA:
      if (ihdr.bit_depth <= 8) return Plan{target, SPNG_FMT_RGBA8, trns, 0};
      break;
    case WicPixelFormat::k64bppRGBA:
      if (ihdr.bit_depth == 16) return Plan{target, SPNG_FMT_RGBA16, trns, 0};
      break;
    case WicPixelFormat::k8bppGray:
      if (ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE && !has_trns && ihdr.bit_depth < 8)
        return Plan{target, SPNG_FMT_G8, 0, 0};
      break;
    default: break;
  }
  return std::nullopt;
}

uint32_t StoredBitsPerPixel(const spng_ihdr& ihdr) {
  int channels = 1;
  switch (ihdr.color_type) {
    case SPNG_COLOR_TYPE_TRUECOLOR: channels = 3; break;
    case SPNG_COLOR_TYPE_GRAYSCALE_ALPHA: channels = 2; break;
    case SPNG_COLOR_TYPE_TRUECOLOR_ALPHA: channels = 4; break;
    default: break;
  }
  return static_cast<uint32_t>(channels * ihdr.bit_depth);
}

// Scatters the scanlines of interlaced 1-, 2- and 4-bit images into the rows ourselves: the
// library's own placement of sub-byte pixels across passes is not reliable.
int DecodeInterlacedPacked(spng_ctx* ctx, const PixelDestination& out, uint32_t width, uint32_t height,
                           uint32_t bits) {
  static constexpr uint32_t kStartX[] = {0, 4, 0, 2, 0, 1, 0}, kStepX[] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr uint32_t kStartY[] = {0, 0, 4, 0, 2, 0, 1}, kStepY[] = {8, 8, 8, 4, 4, 2, 2};
  if (int rc = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) return rc;
  const size_t row_bytes = (size_t{width} * bits + 7) / 8;
  for (uint32_t y = 0; y < height; ++y) std::memset(out.pixels + y * out.pitch, 0, row_bytes);
  std::vector<uint8_t> line(row_bytes);
  const uint32_t mask = (1u << bits) - 1;
  for (;;) {
    spng_row_info info{};
    if (int rc = spng_get_row_info(ctx, &info)) return rc == SPNG_EOI ? 0 : rc;
    int rc = spng_decode_scanline(ctx, line.data(), line.size());
    if (rc != 0 && rc != SPNG_EOI) return rc;
    if (info.pass < 0 || info.pass > 6) return SPNG_EINTERNAL;
    const uint32_t y = kStartY[info.pass] + info.scanline_idx * kStepY[info.pass];
    if (y < height) {
      uint8_t* row = out.pixels + y * out.pitch;
      for (uint32_t i = 0, x = kStartX[info.pass]; x < width; ++i, x += kStepX[info.pass]) {
        uint32_t value = (line[i * bits / 8] >> (8 - bits - i * bits % 8)) & mask;
        row[x * bits / 8] = static_cast<uint8_t>(row[x * bits / 8] | (value << (8 - bits - x * bits % 8)));
      }
    }
    if (rc == SPNG_EOI) return 0;
  }
}

// Decodes the image row by row into the destination's rows (the library places the pixels of
// interlaced passes itself), then swaps red and blue where the plan asks for it.
int DecodeWithPlan(spng_ctx* ctx, const spng_ihdr& ihdr, const Plan& plan, const PixelDestination& out) {
  if (ihdr.interlace_method != SPNG_INTERLACE_NONE && ihdr.bit_depth < 8 && plan.spng_format == SPNG_FMT_PNG)
    return DecodeInterlacedPacked(ctx, out, ihdr.width, ihdr.height, ihdr.bit_depth);
  size_t image_size = 0;
  if (int rc = spng_decoded_image_size(ctx, plan.spng_format, &image_size)) return rc;
  const size_t row_bytes = image_size / ihdr.height;
  if (row_bytes != codec::RowBytes(plan.format, ihdr.width)) return SPNG_EINTERNAL;
  if (int rc = spng_decode_image(ctx, nullptr, 0, plan.spng_format, plan.flags | SPNG_DECODE_PROGRESSIVE))
    return rc;
  for (;;) {
    spng_row_info info{};
    // The last row of a small interlaced image can end the image without saying so (empty last passes).
    if (int rc = spng_get_row_info(ctx, &info)) return rc == SPNG_EOI ? 0 : rc;
    if (info.row_num >= ihdr.height) return SPNG_EINTERNAL;
    int rc = spng_decode_row(ctx, out.pixels + size_t{info.row_num} * out.pitch, row_bytes);
    if (rc == SPNG_EOI) break;
    if (rc) return rc;
  }
  if (plan.swap_channels)
    for (uint32_t y = 0; y < ihdr.height; ++y) SwapRedBlue(out.pixels + y * out.pitch, ihdr.width, plan.swap_channels);
  return 0;
}

int ReadStream(spng_ctx*, void* user, void* destination, size_t length) {
  return static_cast<codec::StreamReader*>(user)->ReadAll(static_cast<uint8_t*>(destination), length) ? 0
                                                                                                       : SPNG_IO_EOF;
}

std::string LibraryError(const char* what, int code) {
  return std::string(what) + ": " + spng_strerror(code);
}

}  // namespace

DecodeStatus DecodePng(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error) {
  return codec::DecodeNative(codec::DecodePngInto, ImageContainer::kPng, data, size, out, limits, error);
}

namespace codec {

DecodeStatus DecodePngInto(const CodecInput& input, const ChooseDestination& choose, const DecodeLimits& limits,
                           std::string* error) {
  // The stream's Adler-32 stays checked: the library may finish the image before it reaches the
  // CRC at the end of the last IDAT chunk.
  std::unique_ptr<spng_ctx, ContextDeleter> ctx(spng_ctx_new(0));
  if (!ctx) return Fail(error, DecodeStatus::kTooLarge, "out of memory");
  int rc = input.stream ? spng_set_png_stream(ctx.get(), ReadStream, input.stream)
                        : spng_set_png_buffer(ctx.get(), input.data, input.size);
  if (rc) return Fail(error, DecodeStatus::kIoError, LibraryError("input", rc));
  uint32_t dimension_limit = std::min<uint32_t>(limits.max_dimension, 0x7fffffffu);
  spng_set_image_limits(ctx.get(), dimension_limit, dimension_limit);
  spng_set_chunk_limits(ctx.get(), input.size, kChunkCacheLimit);
  // Kept for the cICP chunk, which the library does not know.
  spng_set_option(ctx.get(), SPNG_KEEP_UNKNOWN_CHUNKS, 1);

  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) {
    DecodeStatus status = rc == SPNG_EWIDTH || rc == SPNG_EHEIGHT || rc == SPNG_EUSER_WIDTH ||
                                  rc == SPNG_EUSER_HEIGHT
                              ? DecodeStatus::kTooLarge
                              : DecodeStatus::kCorrupt;
    return Fail(error, status, LibraryError("header", rc));
  }

  uint64_t stored_row = (uint64_t{ihdr.width} * StoredBitsPerPixel(ihdr) + 7) / 8 + 1;
  if (stored_row * ihdr.height > kDeflateRatio * input.size + 4096)
    return Fail(error, DecodeStatus::kCorrupt, "the file is too short for its image size");

  spng_trns trns{};
  bool has_trns = spng_get_trns(ctx.get(), &trns) == 0;
  uint8_t intent = 0;
  const bool has_srgb = spng_get_srgb(ctx.get(), &intent) == 0;

  const Plan native = ChoosePlan(ihdr, has_trns);
  ImageFrameInfo frame;
  frame.container = ImageContainer::kPng;
  frame.format = native.format;
  frame.width = ihdr.width;
  frame.height = ihdr.height;
  frame.metadata.has_query_reader = true;
  if (has_srgb) frame.metadata.srgb_rendering_intent = intent;
  ReadTransferMetadata(ctx.get(), frame.metadata);
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED) {
    spng_plte plte{};
    if (int rc = spng_get_plte(ctx.get(), &plte))
      return Fail(error, DecodeStatus::kCorrupt, LibraryError("palette", rc));
    // Entries past the stored palette are opaque black, so every index has a colour.
    frame.palette.assign(size_t{1} << ihdr.bit_depth, 0xff000000u);
    for (uint32_t i = 0; i < plte.n_entries && i < frame.palette.size(); ++i) {
      uint32_t alpha = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
      frame.palette[i] = (alpha << 24) | (uint32_t{plte.entries[i].red} << 16) |
                         (uint32_t{plte.entries[i].green} << 8) | plte.entries[i].blue;
    }
  }

  PixelDestination destination;
  if (DecodeStatus status = ChooseFor(frame, choose, limits, &destination, error); status != DecodeStatus::kOk)
    return status;

  if (std::optional<Plan> plan = LibraryPlan(ihdr, has_trns, native, destination.format)) {
    if (int rc = DecodeWithPlan(ctx.get(), ihdr, *plan, destination))
      return Fail(error, DecodeStatus::kCorrupt, LibraryError("decode", rc));
    return DecodeStatus::kOk;
  }
  // A layout the library does not make: the native frame, then the converter.
  DecodedImage whole;
  if (DecodeStatus status = AllocateFrame(&whole, frame.container, frame.format, frame.width, frame.height,
                                          limits, error);
      status != DecodeStatus::kOk)
    return status;
  if (int rc = DecodeWithPlan(ctx.get(), ihdr, native, {whole.format, whole.pixels.get(), whole.stride, whole.size}))
    return Fail(error, DecodeStatus::kCorrupt, LibraryError("decode", rc));
  ConvertRows(frame, whole.pixels.get(), whole.stride, whole.height, destination.format, destination.pixels,
              destination.pitch);
  return DecodeStatus::kOk;
}

}  // namespace codec
}  // namespace qel::platform
