/*
 * Describes pixel layouts and holds the frame check that encoders run before they touch any
 * pixels.
 */
#include "QelPlatform/ImageEncode.h"

namespace qel::platform {

uint32_t EncodeLayoutChannels(EncodeLayout layout) {
  switch (layout) {
    case EncodeLayout::kGray8: case EncodeLayout::kGray16: return 1;
    case EncodeLayout::kRgb8: case EncodeLayout::kRgb16: return 3;
    // Covers the RGBA layouts; a new layout with fewer channels needs its own case.
    default: return 4;
  }
}

uint32_t EncodeLayoutBytes(EncodeLayout layout) {
  return layout == EncodeLayout::kGray16 || layout == EncodeLayout::kRgb16 || layout == EncodeLayout::kRgba16 ? 2 : 1;
}

namespace encode {

EncodeStatus CheckFrame(const EncodeFrame& frame, std::string* error) {
  // Widened to 64 bits before multiplying, so a huge width cannot wrap and slip past the pitch
  // test.
  const uint64_t row = uint64_t{frame.width} * EncodeLayoutChannels(frame.layout) * EncodeLayoutBytes(frame.layout);
  const char* why = nullptr;
  // The first failed test supplies the message.
  if (!frame.pixels) why = "no pixels";
  else if (frame.width == 0 || frame.height == 0) why = "zero image size";
  else if (frame.width > (1u << 20) || frame.height > (1u << 20)) why = "image size beyond the limit";
  else if (frame.pitch < row) why = "pitch shorter than a row";
  if (!why) return EncodeStatus::kOk;
  if (error) *error = why;
  return EncodeStatus::kInvalid;
}

}  // namespace encode
}  // namespace qel::platform
