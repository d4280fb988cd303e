#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "QelPlatform/ImageEncode.h"

namespace qel::platform {

EncodeStatus EncodePng(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                       std::string* error) {
  file->clear();
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  const uint32_t channels = EncodeLayoutChannels(frame.layout), bytes = EncodeLayoutBytes(frame.layout);
  const uint8_t colour = channels == 1 ? SPNG_COLOR_TYPE_GRAYSCALE
                         : channels == 3 ? SPNG_COLOR_TYPE_TRUECOLOR
                                         : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) {
    if (error) *error = "out of memory";
    return EncodeStatus::kFailed;
  }
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{frame.width, frame.height, static_cast<uint8_t>(8 * bytes), colour, 0, 0,
                 static_cast<uint8_t>(options.png_interlace ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE)};
  int rc = spng_set_ihdr(ctx.get(), &ihdr);
  if (!rc && options.srgb) rc = spng_set_srgb(ctx.get(), 0);
  std::string keyword = "Software";
  spng_text text{};
  if (!rc && !options.software.empty()) {
    std::memcpy(text.keyword, keyword.c_str(), keyword.size() + 1);
    text.type = SPNG_TEXT;
    text.length = options.software.size();
    text.text = const_cast<char*>(options.software.c_str());
    rc = spng_set_text(ctx.get(), &text, 1);
  }
  // Rows go in with host-order samples: the encoder writes 16-bit ones big-endian itself.
  // The encoder names the row it wants next (interlaced, each row once per pass) and takes whole rows.
  const size_t row_bytes = size_t{frame.width} * channels * bytes;
  std::vector<uint8_t> row(row_bytes);
  if (!rc) rc = spng_encode_image(ctx.get(), nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE);
  while (!rc) {
    spng_row_info info{};
    rc = spng_get_row_info(ctx.get(), &info);
    if (rc) break;
    std::memcpy(row.data(), frame.pixels + size_t{info.row_num} * frame.pitch, row_bytes);
    rc = spng_encode_row(ctx.get(), row.data(), row_bytes);
  }
  if (rc == SPNG_EOI) rc = 0;
  if (!rc) rc = spng_encode_chunks(ctx.get());
  size_t size = 0;
  int buffer_error = rc;
  uint8_t* buffer = rc ? nullptr : static_cast<uint8_t*>(spng_get_png_buffer(ctx.get(), &size, &buffer_error));
  if (!buffer) {
    if (error) *error = spng_strerror(buffer_error ? buffer_error : rc);
    return EncodeStatus::kFailed;
  }
  file->assign(buffer, buffer + size);
  std::free(buffer);
  return EncodeStatus::kOk;
}

}  // namespace qel::platform
