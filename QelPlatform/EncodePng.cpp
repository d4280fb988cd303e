/*
 * Encodes one frame as PNG with libspng, either into a byte vector or piece by piece through a
 * caller's sink. Both entry points check the frame, create an encoder context and choose where its
 * output goes, then hand the context to one shared routine. That routine sets the header and
 * optional chunks, feeds rows in the order the encoder asks for and finishes the file. libspng
 * codes travel back as plain ints, where 0 is success, and become a status and an error text at
 * the top.
 */
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "QelPlatform/ImageEncode.h"

namespace qel::platform {
namespace {

using Context = std::unique_ptr<spng_ctx, void (*)(spng_ctx*)>;

// The header, the chunks and the rows of the frame through an encoder whose output is already set.
int EncodeInto(spng_ctx* ctx, const EncodeFrame& frame, const EncodeOptions& options) {
  const uint32_t channels = EncodeLayoutChannels(frame.layout), bytes = EncodeLayoutBytes(frame.layout);
  const uint8_t colour = channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE
                         : channels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR
                                         : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  // The depth is per sample: 1-byte samples give 8, 2-byte samples give 16.
  spng_ihdr ihdr{frame.width, frame.height, static_cast<uint8_t>(8 * bytes), colour, 0, 0,
                 static_cast<uint8_t>(options.png_interlace ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
  int rc = spng_set_ihdr(ctx, &ihdr);
  if (!rc && options.srgb) rc = spng_set_srgb(ctx, 0);
  std::string keyword = "Software";
  spng_text text{};
  if (!rc && !options.software.empty()) {
    std::memcpy(text.keyword, keyword.c_str(), keyword.size() + 1);
    text.type = SPNG_TEXT;
    text.length = options.software.size();
    text.text = const_cast<char*>(options.software.c_str());
    rc = spng_set_text(ctx, &text, 1);
  }
  // Rows go in with host-order samples: the encoder writes 16-bit ones big-endian itself.
  // The encoder names the row it wants next (interlaced, each row once per pass) and takes whole rows,
  // which it only reads.
  const size_t row_bytes = size_t{frame.width} * channels * bytes;
  // No image pointer or size is passed because the rows follow one at a time; SPNG_FMT_PNG says
  // they already have the layout the header describes.
  if (!rc) rc = spng_encode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE);
  while (!rc) {
    spng_row_info info{};
    rc = spng_get_row_info(ctx, &info);
    if (rc) break;
    // Rows start pitch bytes apart but only row_bytes are handed over, so padding stays out: 10
    // RGB pixels of 8 bits are 30 bytes, and with a pitch of 32 row 2 starts at byte 64.
    rc = spng_encode_row(ctx, frame.pixels + size_t{info.row_num} * frame.pitch, row_bytes);
  }
  // The encoder reports the last row with SPNG_EOI, which is the normal end and not a failure.
  if (rc == SPNG_EOI) rc = 0;
  // Finalizing was not requested when encoding began, so this call writes what follows the image
  // data, including the end chunk.
  if (!rc) rc = spng_encode_chunks(ctx);
  return rc;
}

EncodeStatus OutOfMemory(std::string* error) {
  if (error) *error = "out of memory";
  return EncodeStatus::kFailed;
}

}  // namespace

EncodeStatus EncodePng(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                       std::string* error) {
  file->clear();
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return OutOfMemory(error);
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  const int rc = EncodeInto(ctx.get(), frame, options);
  size_t size = 0;
  int buffer_error = rc;
  uint8_t* buffer = rc ? nullptr : static_cast<uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &buffer_error));
  if (!buffer) {
    if (error) *error = spng_strerror(buffer_error ? buffer_error : rc);
    return EncodeStatus::kFailed;
  }
  file->assign(buffer, buffer + size);
  // libspng hands over ownership of the buffer, which came from malloc.
  std::free(buffer);
  return EncodeStatus::kOk;
}

EncodeStatus EncodePngTo(const EncodeFrame& frame, const EncodeOptions& options, const EncodeSink& sink,
                         std::string* error) {
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  Context ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return OutOfMemory(error);
  struct Stream {
    const EncodeSink* sink;
    bool refused = false;
  } stream{&sink};
  spng_rw_fn* write = [](spng_ctx*, void* user, void* data, size_t length) {
    auto* s = static_cast<Stream*>(user);
    if ((*s->sink)(data, length)) return 0;
    s->refused = true;
    return static_cast<int>(SPNG_IO_ERROR);
  };
  int rc = spng_set_png_stream(ctx.get(), write, &stream);
  if (!rc) rc = EncodeInto(ctx.get(), frame, options);
  if (rc) {
    // When the sink refused data, the error text is left as it is.
    if (error && !stream.refused) *error = spng_strerror(rc);
    return EncodeStatus::kFailed;
  }
  return EncodeStatus::kOk;
}

}  // namespace qel::platform
