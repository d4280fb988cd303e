#pragma once
// The bytes client programs and the viewer exchange over TCP: client names, images and marker sets
// from the client, one marker back from the viewer. Every integer is 32 bits, little-endian, without
// padding; each message begins with the magic and its type.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"

namespace dravolith {

// "DRAV" with the D in the most significant byte: on the stream 0x56 0x41 0x52 0x44.
inline constexpr uint32_t kLumisendMagic = 0x44524156;

enum LumisendMessageType : int32_t {
  kLumisendClientName = 1,
  kLumisendImage = 2,
  kLumisendMarkers = 3,  // also the viewer's reply
};

// What a peer may ask the viewer to allocate; anything larger closes its connection.
inline constexpr int32_t kLumisendMaxSide = 16384;
inline constexpr int64_t kLumisendMaxPayloadBytes = int64_t{1} << 30;
inline constexpr int32_t kLumisendMaxTextBytes = 4096;
inline constexpr int32_t kLumisendMaxMarkers = 4096;

// The header of client names, marker sets and the reply (20 bytes).
struct LumisendHeader {
  uint32_t magic = kLumisendMagic;
  int32_t type = 0;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t count = 0;  // name bytes, or marker records
};

// The header of an image (40 bytes); the name length, the name and the payload rows follow.
struct LumisendImageHeader {
  uint32_t magic = kLumisendMagic;
  int32_t type = kLumisendImage;
  int32_t reserved0 = 0;
  int32_t reserved1 = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t row_pitch = 0;  // bytes from one payload row to the next (a row of 4 × 4 blocks for BC formats)
  int32_t format = 0;     // pixel-format id
  int32_t reserved2 = 0;
  int32_t flip_rows = 0;  // non-zero: the first payload row is the bottom row
};

static_assert(sizeof(LumisendHeader) == 20 && sizeof(LumisendImageHeader) == 40);

struct ClientMarker {
  int32_t id = 0;
  int32_t value = 0;
  int32_t colour = 0;  // 0xAARRGGBB
  std::string name;
  bool operator==(const ClientMarker&) const = default;
};

// One accepted connection. A new value is drawn for every accept, so a value kept by a marker row
// never names a later client that happens to reuse the socket.
struct ClientConnection {
  uint64_t generation = 0;
  bool operator==(const ClientConnection&) const = default;
};

struct ClientMarkerSet {
  std::string client_name;  // what the connection last sent as its name; empty when none
  ClientConnection connection;
  std::vector<ClientMarker> markers;
};

// Payload rows an image message carries: a row of blocks per four texel rows, truncated but at
// least one, for BC1 to BC5 and BC6H to BC7; one per texel row for every other id.
int32_t GetLumisendPayloadRows(int32_t format, int32_t height);

// A format id the viewer takes: a row of the format table that OpenGL can make a texture of.
bool IsLumisendImageFormat(int32_t format);

// Where the reader takes a message's bytes from. A read delivers every byte asked for or fails
// (time-out, close, error); after a failure the stream has lost its framing.
class LumisendByteSource {
 public:
  virtual ~LumisendByteSource() = default;
  virtual bool Read(void* buffer, int32_t count) = 0;
};

struct LumisendMessage {
  int32_t type = 0;
  std::string text;  // the client name, or the image name
  std::unique_ptr<qel::Image2D> image;
  std::vector<ClientMarker> markers;
};

enum class LumisendReadStatus {
  kMessage,    // one whole, valid message
  kRefused,    // read whole but not taken; the stream stays in step
  kMalformed,  // the connection must close
};

// Asked with the bytes an image will take once its header is known, before anything is allocated for
// it; false drops the image (its bytes are read and thrown away, the stream stays in step).
using LumisendImageAdmission = std::function<bool(int64_t image_bytes)>;

// Reads one message. Every size is checked against its bound before anything is allocated for it,
// and an image's payload goes row by row into its bitmap, padding skipped. `reason` says why a
// message was refused or malformed.
LumisendReadStatus ReadLumisendMessage(LumisendByteSource& source, LumisendMessage* message, std::string* reason,
                                       const LumisendImageAdmission& admit = {});

// The messages as a client writes them, and the viewer's reply.
std::vector<uint8_t> EncodeLumisendClientName(const std::string& name);
std::vector<uint8_t> EncodeLumisendMarkers(const std::vector<ClientMarker>& markers);
// The name goes with a terminating zero; the payload as given, row_pitch × rows bytes.
std::vector<uint8_t> EncodeLumisendImage(const LumisendImageHeader& header, const std::string& name,
                                         const uint8_t* payload, size_t payload_size);
// Id, value and the name with its zero; no colour.
std::vector<uint8_t> EncodeLumisendReply(const ClientMarker& marker);

}  // namespace dravolith
