// Arbitrary byte streams through the network message reader, message after message until the stream
// ends or a message is malformed. Whatever the reader takes stays within its bounds, used exactly the
// bytes its header announced and holds the payload's rows; names and marker sets read back the same
// after a client library writes them again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Network/NetworkProtocol.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace {

using dravolith::LumisendMessage;
using dravolith::LumisendReadStatus;

// Trapping ends the process at once, so the fuzzer keeps the input that broke the rule; unlike
// assert, it still works when NDEBUG is defined.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Serves the reader from a buffer it does not own. position_ never passes size_, so the
// subtraction in Read cannot wrap.
class StreamSource : public dravolith::LumisendByteSource {
 public:
  StreamSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Read(void* buffer, int32_t count) override {
    Check(count >= 0);
    if (size_ - position_ < static_cast<size_t>(count)) {
      // A short read uses up the rest of the stream, so Position() then equals the size and the
      // message loop has nothing more to read.
      position_ = size_;
      return false;
    }
    std::memcpy(buffer, data_ + position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return true;
  }
  size_t Position() const { return position_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

bool ValidText(const std::string& text) {
  return text.size() <= static_cast<size_t>(dravolith::kLumisendMaxTextBytes) && text.find('\0') == std::string::npos;
}

// Works out from the raw message bytes what the reader should have produced, then compares that
// with the message it returned.
void CheckImage(const uint8_t* message_bytes, size_t used, LumisendReadStatus status, const LumisendMessage& message) {
  dravolith::LumisendImageHeader header;
  // Copied out because a message can start at any offset in the input, so the bytes may not be
  // aligned for the header type.
  std::memcpy(static_cast<void*>(&header), message_bytes, sizeof(header));
  Check(header.width >= 1 && header.width <= dravolith::kLumisendMaxSide);
  Check(header.height >= 1 && header.height <= dravolith::kLumisendMaxSide);
  Check(dravolith::IsLumisendImageFormat(header.format));
  const int32_t name_length = static_cast<int32_t>(qel::LoadLE32(message_bytes + sizeof(header)));
  const int32_t rows = dravolith::GetLumisendPayloadRows(header.format, header.height);
  // Widened before multiplying, so a large pitch times many rows cannot overflow 32 bits.
  const int64_t payload = int64_t{rows} * header.row_pitch;
  Check(payload <= dravolith::kLumisendMaxPayloadBytes);
  // The 4 is the name length field. A zero or negative length adds no name bytes: with a length of
  // 5 and a payload of 64, the message takes the header plus 73 bytes.
  Check(used == sizeof(header) + 4 + static_cast<size_t>(name_length > 0 ? name_length : 0) + static_cast<size_t>(payload));
  Check(ValidText(message.text));
  // A refused image has still been read to its end, which is why the size check comes first: the
  // next message must start right after it.
  if (status == LumisendReadStatus::kRefused) {
    Check(!message.image && header.flip_rows != 0 && qel::IsCompressedFormat(header.format));
    return;
  }
  Check(message.image && message.image->GetWidth() == header.width && message.image->GetHeight() == header.height &&
        message.image->GetFormat() == header.format);
  if (header.flip_rows != 0 && qel::IsCompressedFormat(header.format)) return;  // blocks flipped inside
  const qel::ImageSurface& surface = message.image->GetSurface(0);
  const int32_t image_rows = surface.GetBlockRowCount();
  // The surface and the message may pad rows differently, so only the shorter pitch is compared:
  // 16 against 12 compares 12 bytes.
  const size_t copied = static_cast<size_t>(std::min(surface.GetPitch(), header.row_pitch));
  // The payload comes last, so counting back from the end skips the name whatever its length.
  const uint8_t* payload_bytes = message_bytes + used - payload;
  for (int32_t i = 0; i < image_rows; ++i) {
    // With four flipped rows, payload row 0 lands in image row 3 and payload row 3 in image row 0.
    const int32_t row = header.flip_rows != 0 ? image_rows - 1 - i : i;
    const uint8_t* target = surface.GetData() + int64_t{row} * surface.GetPitch();
    // Image rows the payload does not reach must be zero. In a flipped image these are the top
    // ones: with 5 image rows and 4 payload rows, i = 4 checks row 0.
    if (i < rows) {
      Check(std::memcmp(target, payload_bytes + int64_t{i} * header.row_pitch, copied) == 0);
    } else {
      for (size_t b = 0; b < copied; ++b) Check(target[b] == 0);
    }
  }
}

// What reading a client library's bytes for the message gives: one whole message.
LumisendMessage ReadBack(const std::vector<uint8_t>& encoded) {
  StreamSource source(encoded.data(), encoded.size());
  LumisendMessage copy;
  Check(dravolith::ReadLumisendMessage(source, &copy, nullptr) == LumisendReadStatus::kMessage);
  Check(source.Position() == encoded.size());
  return copy;
}

}  // namespace

// The largest image a peer may send takes a little more than 1 GiB of (untouched) memory.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // Static, because argv keeps pointing into this vector after the function returns. libFuzzer
  // parses its flags after this hook, so the added limit takes effect.
  static std::vector<char*> arguments(*argv, *argv + *argc);
  static char limit[] = "-malloc_limit_mb=1200";
  arguments.push_back(limit);
  // The argument list ends in a null pointer that argc does not count, hence the minus one below.
  arguments.push_back(nullptr);
  *argc = static_cast<int>(arguments.size()) - 1;
  *argv = arguments.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  StreamSource source(data, size);
  for (int i = 0; i < 64 && source.Position() < size; ++i) {
    const size_t start = source.Position();
    LumisendMessage message;
    std::string reason;
    const LumisendReadStatus status = dravolith::ReadLumisendMessage(source, &message, &reason);
    // After a malformed message there is no known start for the next one, so the rest of the
    // stream is left alone.
    if (status == LumisendReadStatus::kMalformed) {
      Check(!message.image && !reason.empty());
      break;
    }
    Check(reason.empty() == (status == LumisendReadStatus::kMessage));
    const size_t used = source.Position() - start;
    const uint8_t* bytes = data + start;
    switch (message.type) {
      case dravolith::kLumisendImage: CheckImage(bytes, used, status, message); break;
      case dravolith::kLumisendClientName: {
        Check(status == LumisendReadStatus::kMessage && ValidText(message.text));
        // The text length sits at offset 16 and the text at offset 20, so a 5-byte name takes 25
        // bytes.
        Check(used == 20 + size_t{qel::LoadLE32(bytes + 16)});
        Check(ReadBack(dravolith::EncodeLumisendClientName(message.text)).text == message.text);
        break;
      }
      case dravolith::kLumisendMarkers: {
        Check(status == LumisendReadStatus::kMessage);
        Check(message.markers.size() == qel::LoadLE32(bytes + 16));
        for (const dravolith::ClientMarker& marker : message.markers) Check(ValidText(marker.name));
        Check(ReadBack(dravolith::EncodeLumisendMarkers(message.markers)).markers == message.markers);
        break;
      }
      // An accepted message of a type not listed here traps, so a new message type needs its own
      // case.
      default: Check(false);
    }
  }
  return 0;
}
