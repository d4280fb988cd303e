// The network image protocol read from a byte stream: what a conforming client's messages become, the
// stream staying in step from one message to the next, flipped images, and hostile headers that must
// close the connection before anything is allocated for them.
#include "Network/NetworkProtocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "src/Network/NetworkTestBytes.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "TextureKit/BlockDecode.h"

namespace dravolith {
namespace {

using namespace dravolith::test;

// The stream as the reader sees it; a read past the end fails like a peer that closed.
class BufferSource : public LumisendByteSource {
 public:
  explicit BufferSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  bool Read(void* buffer, int32_t count) override {
    if (count < 0 || bytes_.size() - position_ < static_cast<size_t>(count)) {
      position_ = bytes_.size();
      return false;
    }
    std::memcpy(buffer, bytes_.data() + position_, static_cast<size_t>(count));
    position_ += static_cast<size_t>(count);
    return true;
  }
  size_t Position() const { return position_; }
  size_t Left() const { return bytes_.size() - position_; }

 private:
  Bytes bytes_;
  size_t position_ = 0;
};

// Messages written word by word, independently of the encoders under test.
struct Writer {
  Bytes bytes;
  Writer& Word(uint32_t value) { return Raw(test::Word(value)); }
  Writer& Text(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
  Writer& Raw(const Bytes& raw) {
    bytes.insert(bytes.end(), raw.begin(), raw.end());
    return *this;
  }
  // Magic, type 2, two reserved words, then the fields.
  Writer& ImageHeader(int32_t width, int32_t height, int32_t row_pitch, int32_t format, int32_t flip = 0) {
    return Word(kLumisendMagic).Word(2).Word(0).Word(0).Word(width).Word(height).Word(row_pitch).Word(format).Word(0).Word(flip);
  }
  Writer& Header(int32_t type, int32_t count) { return Word(kLumisendMagic).Word(type).Word(1).Word(0).Word(count); }
};

LumisendReadStatus ReadOne(BufferSource& source, LumisendMessage* message, std::string* reason = nullptr) {
  return ReadLumisendMessage(source, message, reason);
}

TEST(NetworkProtocol, RgbaImageArrivesWithItsNameAndTexelsInRowOrder) {
  const Bytes texels = Sequence(24);
  Bytes flipped(texels.begin() + 12, texels.end());
  flipped.insert(flipped.end(), texels.begin(), texels.begin() + 12);
  struct Case {
    int32_t flip;
    Bytes expected;
  };
  for (const Case& c : {Case{0, texels}, Case{1, flipped}}) {
    SCOPED_TRACE(c.flip);
    Writer w;
    w.ImageHeader(3, 2, 12, qel::RGBA8_UNORM, c.flip).Word(9).Text(std::string("frame 12", 9)).Raw(texels);
    BufferSource source(w.bytes);
    LumisendMessage message;
    ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
    EXPECT_EQ(source.Left(), 0u);
    EXPECT_EQ(message.type, kLumisendImage);
    EXPECT_EQ(message.text, "frame 12");
    ASSERT_TRUE(message.image);
    EXPECT_EQ(message.image->GetFormat(), qel::RGBA8_UNORM);
    EXPECT_EQ(message.image->GetSourceFormat(), qel::RGBA8_UNORM);
    EXPECT_EQ(message.image->GetWidth(), 3);
    EXPECT_EQ(message.image->GetHeight(), 2);
    EXPECT_EQ(SurfaceRows(*message.image, 12), c.expected);
  }
}

// Payload sizes by format and height, each message followed by a client name that must read intact.
TEST(NetworkProtocol, PayloadRowsFollowTheFormatAndTheStreamStaysInStep) {
  struct Case {
    int32_t format, width, height, row_pitch;
    size_t payload;        // bytes the message carries
    int32_t taken_rows;    // image rows filled from the payload; the rest stay zero
  };
  const Case cases[] = {
      {qel::BC1_UNORM, 8, 8, 32, 64, 2},
      {qel::BC1_UNORM, 8, 2, 32, 32, 1},
      {qel::BC1_UNORM, 8, 6, 32, 32, 1},  // truncated: the second block row is not sent
      {qel::BC7_UNORM, 4, 4, 16, 16, 1},
      {qel::RGBA8_UNORM, 3, 2, 12, 24, 2},
      {qel::RGBA8_UNORM, 3, 2, 16, 32, 2},  // padded rows
      {qel::RGBA32_FLOAT, 1, 3, 16, 48, 3},
      {qel::RGB8_ETC2, 4, 8, 8, 64, 2},  // counted by texel rows: rows past the block rows are skipped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " height " << c.height << " pitch " << c.row_pitch);
    EXPECT_EQ(GetLumisendPayloadRows(c.format, c.height) * size_t(c.row_pitch), c.payload);
    const Bytes payload = Sequence(c.payload);
    Writer w;
    w.ImageHeader(c.width, c.height, c.row_pitch, c.format).Word(0).Raw(payload).Header(1, 4).Text(std::string("abc", 4));
    BufferSource source(w.bytes);
    LumisendMessage message;
    ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
    EXPECT_EQ(message.text, "");
    ASSERT_TRUE(message.image);
    const int32_t row_bytes = qel::GetLevelRowBytes(c.format, c.width, c.height, 0);
    Bytes expected(size_t(row_bytes) * message.image->GetSurface(0).GetBlockRowCount(), 0);
    for (int32_t row = 0; row < c.taken_rows; ++row) {
      std::memcpy(expected.data() + size_t(row) * row_bytes, payload.data() + size_t(row) * c.row_pitch, row_bytes);
    }
    EXPECT_EQ(SurfaceRows(*message.image, row_bytes), expected);
    ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
    EXPECT_EQ(message.type, kLumisendClientName);
    EXPECT_EQ(message.text, "abc");
    EXPECT_EQ(source.Left(), 0u);
  }
}

TEST(NetworkProtocol, NamesAndMarkerSetsReadAsTheClientWroteThem) {
  Writer w;
  w.Header(1, 0);                                   // an empty name: no bytes
  w.Header(1, 6).Text(std::string("ab\0cde", 6));  // a name ends at its first zero
  w.Header(3, 2);
  w.Word(7).Word(uint32_t(-3)).Word(0xFF00FF00).Word(5).Text(std::string("gain", 5));
  w.Word(8).Word(42).Word(0x80112233).Word(0);
  w.Header(3, 0);
  BufferSource source(w.bytes);
  LumisendMessage message;
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.type, kLumisendClientName);
  EXPECT_EQ(message.text, "");
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.text, "ab");
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.type, kLumisendMarkers);
  const std::vector<ClientMarker> expected = {{7, -3, int32_t(0xFF00FF00), "gain"}, {8, 42, int32_t(0x80112233), ""}};
  EXPECT_EQ(message.markers, expected);
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.type, kLumisendMarkers);
  EXPECT_TRUE(message.markers.empty());
  EXPECT_EQ(source.Left(), 0u);

  // What a client library writes reads back the same.
  BufferSource encoded(EncodeLumisendMarkers(expected));
  ASSERT_EQ(ReadOne(encoded, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.markers, expected);
}

// A negative image or marker name length is an empty name with no bytes on the stream: what follows
// the length word is read as what comes next.
TEST(NetworkProtocol, NegativeNameLengthsAreEmptyNamesWithoutBytes) {
  const Bytes texels = Sequence(24);
  Writer w;
  w.ImageHeader(3, 2, 12, qel::RGBA8_UNORM).Word(uint32_t(-1)).Raw(texels);
  w.Header(3, 2).Word(7).Word(1).Word(2).Word(uint32_t(-5)).Word(8).Word(3).Word(4).Word(0x80000000u);
  w.Header(1, 4).Text(std::string("abc", 4));
  BufferSource source(w.bytes);
  LumisendMessage message;
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.text, "");
  ASSERT_TRUE(message.image);
  EXPECT_EQ(SurfaceRows(*message.image, 12), texels);
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.markers, (std::vector<ClientMarker>{{7, 1, 2, ""}, {8, 3, 4, ""}}));
  ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
  EXPECT_EQ(message.text, "abc");
  EXPECT_EQ(source.Left(), 0u);
}

TEST(NetworkProtocol, ReplyCarriesIdValueAndTheNameWithItsZero) {
  Writer gain;
  gain.Header(3, 1).Word(7).Word(uint32_t(-3)).Word(5).Text(std::string("gain", 5));
  EXPECT_EQ(EncodeLumisendReply({7, -3, 0x12345678, "gain"}), gain.bytes);
  Writer empty;
  empty.Header(3, 1).Word(1).Word(2).Word(1).Raw({0});
  EXPECT_EQ(EncodeLumisendReply({1, 2, 0, ""}), empty.bytes);
  EXPECT_EQ(empty.bytes.size(), 33u);
  EXPECT_EQ(Bytes(empty.bytes.begin(), empty.bytes.begin() + 4), (Bytes{0x56, 0x41, 0x52, 0x44}));
}

// Decoded texels of a BC surface, top row first.
std::vector<float> Decode(int32_t format, const uint8_t* blocks, int32_t width, int32_t height) {
  texkit::Format kit;
  EXPECT_TRUE(texkit::FormatFromDxgi(format, &kit));
  std::vector<float> texels(size_t(width) * height * 4);
  EXPECT_TRUE(texkit::DecodeSurface(kit, blocks, texkit::CompressedSize(kit, width, height), width, height,
                                    texels.data(), size_t(width) * 16, texkit::Layout::RGBA32F));
  return texels;
}

TEST(NetworkProtocol, FlippedBlockImagesAreMirroredTexelForTexel) {
  std::mt19937 random(57);
  for (int32_t format : {qel::BC1_UNORM, qel::BC2_UNORM, qel::BC3_UNORM, qel::BC4_UNORM, qel::BC4_SNORM,
                         qel::BC5_UNORM, qel::BC5_SNORM}) {
    SCOPED_TRACE(format);
    const int32_t width = 8, height = 8;
    const int32_t pitch = qel::GetLevelPitch(format, width, height, 0);
    Bytes blocks(size_t(pitch) * 2);
    for (uint8_t& byte : blocks) byte = static_cast<uint8_t>(random());
    Writer w;
    w.ImageHeader(width, height, pitch, format, 1).Word(0).Raw(blocks);
    BufferSource source(w.bytes);
    LumisendMessage message;
    ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
    const std::vector<float> upright = Decode(format, blocks.data(), width, height);
    const std::vector<float> flipped = Decode(format, message.image->GetSurface(0).GetData(), width, height);
    for (int32_t y = 0; y < height; ++y) {
      const size_t row = size_t(width) * 4;
      ASSERT_TRUE(std::equal(upright.begin() + y * row, upright.begin() + (y + 1) * row,
                             flipped.begin() + (height - 1 - y) * row))
          << "texel row " << y;
    }
  }
}

TEST(NetworkProtocol, FlippedBlocksThatCannotBeRightedAreReadWholeAndRefused) {
  for (int32_t format : {qel::BC6H_UF16, qel::BC7_UNORM, qel::RGB8_ETC2}) {
    SCOPED_TRACE(format);
    const int32_t pitch = qel::GetLevelPitch(format, 4, 4, 0);
    Writer w;
    w.ImageHeader(4, 4, pitch, format, 1).Word(0);
    w.Raw(Bytes(size_t(pitch) * GetLumisendPayloadRows(format, 4), 0xAB)).Header(1, 2).Text("x");
    w.bytes.push_back(0);
    BufferSource source(w.bytes);
    LumisendMessage message;
    std::string reason;
    EXPECT_EQ(ReadOne(source, &message, &reason), LumisendReadStatus::kRefused);
    EXPECT_FALSE(message.image);
    EXPECT_NE(reason.find("cannot be flipped"), std::string::npos) << reason;
    ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMessage);
    EXPECT_EQ(message.text, "x");
  }
}

// Each of these closes the connection; none reads or allocates past the header that breaks a bound.
TEST(NetworkProtocol, HostileHeadersAreMalformedBeforeAnyAllocation) {
  const int32_t big = std::numeric_limits<int32_t>::max();
  const int32_t most_negative = std::numeric_limits<int32_t>::min();  // a count of 2^31
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"bad magic", Writer().Word(0x56415244).Word(1).bytes, "bad magic"},
      {"type 7", Writer().Word(kLumisendMagic).Word(7).bytes, "unknown message type 7"},
      {"type 0", Writer().Word(kLumisendMagic).Word(0).bytes, "unknown message type 0"},
      {"width -1", Writer().ImageHeader(-1, 2, 12, qel::RGBA8_UNORM).bytes, "image size"},
      {"width 16385", Writer().ImageHeader(16385, 2, 65540, qel::RGBA8_UNORM).bytes, "image size"},
      {"height 0", Writer().ImageHeader(2, 0, 8, qel::RGBA8_UNORM).bytes, "image size"},
      {"format 0", Writer().ImageHeader(2, 2, 8, 0).bytes, "format 0"},
      {"format 70", Writer().ImageHeader(8, 8, 16, 70).bytes, "format 70"},
      {"format 168", Writer().ImageHeader(2, 2, 8, 168).bytes, "format 168"},
      {"format -5", Writer().ImageHeader(2, 2, 8, -5).bytes, "format -5"},
      {"PVRTC", Writer().ImageHeader(8, 8, 16, qel::RGB_PVRTC_4BPPV1_IMG).bytes, "format 157"},
      {"pitch below a row", Writer().ImageHeader(3, 2, 11, qel::RGBA8_UNORM).bytes, "row pitch 11"},
      {"pitch negative", Writer().ImageHeader(3, 2, -12, qel::RGBA8_UNORM).bytes, "row pitch -12"},
      // 16384 rows of 2^18 + 4 bytes: above 2^32, and wraps to a small size in 32 bits.
      {"payload over 2^32", Writer().ImageHeader(16384, 16384, (1 << 18) + 4, qel::RGBA8_UNORM).bytes, "payload of"},
      {"payload over 1 GiB", Writer().ImageHeader(16384, 16384, 65540, qel::RGBA8_UNORM).bytes, "payload of"},
      {"image name 2^31 - 1", Writer().ImageHeader(2, 2, 8, qel::RGBA8_UNORM).Word(big).bytes, "image name of"},
      {"image name 4097", Writer().ImageHeader(2, 2, 8, qel::RGBA8_UNORM).Word(4097).bytes, "image name of"},
      {"client name 2^31 - 1", Writer().Header(1, big).bytes, "client name of"},
      {"client name count 2^31", Writer().Header(1, most_negative).bytes, "client name of"},
      {"markers count 2^31", Writer().Header(3, most_negative).bytes, "markers outside"},
      {"markers 4097", Writer().Header(3, 4097).bytes, "markers outside"},
      {"marker name 2^31 - 1", Writer().Header(3, 1).Word(1).Word(2).Word(3).Word(big).bytes, "marker name of"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whatever follows the header must stay unread.
    Bytes bytes = c.bytes;
    bytes.resize(bytes.size() + 64, 0);
    BufferSource source(bytes);
    LumisendMessage message;
    std::string reason;
    EXPECT_EQ(ReadOne(source, &message, &reason), LumisendReadStatus::kMalformed);
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(source.Position(), c.bytes.size());
    EXPECT_FALSE(message.image);
  }
}

// Each bound takes its limit and one below it and refuses one above: texts of 4096 bytes, 4096 markers,
// sides of 16384 texels and a payload of 1 GiB (read up to the missing payload, so the size passed).
TEST(NetworkProtocol, EachBoundTakesItsLimitAndRefusesOneAbove) {
  auto client_name = [](int32_t n) { return Writer().Header(1, n).Text(std::string(size_t(n), 'c')).bytes; };
  auto image_name = [](int32_t n) {
    return Writer().ImageHeader(1, 1, 4, qel::RGBA8_UNORM).Word(n).Text(std::string(size_t(n), 'i')).Word(7).bytes;
  };
  auto marker_name = [](int32_t n) {
    return Writer().Header(3, 1).Word(1).Word(2).Word(3).Word(n).Text(std::string(size_t(n), 'm')).bytes;
  };
  auto markers = [](int32_t n) {
    Writer w;
    w.Header(3, n);
    for (int32_t i = 0; i < n; ++i) w.Word(i).Word(0).Word(0).Word(0);
    return w.bytes;
  };
  auto wide = [](int32_t width) {
    return Writer().ImageHeader(width, 1, width * 4, qel::RGBA8_UNORM).Word(0).Raw(Bytes(size_t(width) * 4, 1)).bytes;
  };
  auto tall = [](int32_t height) {
    return Writer().ImageHeader(1, height, 4, qel::RGBA8_UNORM).Word(0).Raw(Bytes(size_t(height) * 4, 2)).bytes;
  };
  // `rows` rows of `pitch` bytes, 16384 texels wide, without the payload.
  auto payload = [](int32_t rows, int32_t pitch) {
    return Writer().ImageHeader(16384, rows, pitch, qel::RGBA8_UNORM).Word(0).bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    LumisendReadStatus status;
    const char* reason;  // for a malformed message
  };
  const LumisendReadStatus kTaken = LumisendReadStatus::kMessage, kClosed = LumisendReadStatus::kMalformed;
  const Case cases[] = {
      {"client name 4095", client_name(4095), kTaken, ""},
      {"client name 4096", client_name(4096), kTaken, ""},
      {"client name 4097", client_name(4097), kClosed, "client name of 4097 bytes"},
      {"image name 4095", image_name(4095), kTaken, ""},
      {"image name 4096", image_name(4096), kTaken, ""},
      {"image name 4097", image_name(4097), kClosed, "image name of 4097 bytes"},
      {"marker name 4095", marker_name(4095), kTaken, ""},
      {"marker name 4096", marker_name(4096), kTaken, ""},
      {"marker name 4097", marker_name(4097), kClosed, "marker name of 4097 bytes"},
      {"4095 markers", markers(4095), kTaken, ""},
      {"4096 markers", markers(4096), kTaken, ""},
      {"4097 markers", markers(4097), kClosed, "4097 markers outside"},
      {"width 16383", wide(16383), kTaken, ""},
      {"width 16384", wide(16384), kTaken, ""},
      {"width 16385", wide(16385), kClosed, "image size 16385 x 1"},
      {"height 16383", tall(16383), kTaken, ""},
      {"height 16384", tall(16384), kTaken, ""},
      {"height 16385", tall(16385), kClosed, "image size 1 x 16385"},
      {"payload 1 GiB less a row", payload(16383, 65536), kClosed, "payload did not arrive"},
      {"payload 1 GiB", payload(16384, 65536), kClosed, "payload did not arrive"},
      {"payload 1 GiB and 16 KiB", payload(16384, 65537), kClosed, "payload of 1073758208 bytes above 1073741824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BufferSource source(c.bytes);
    LumisendMessage message;
    std::string reason;
    EXPECT_EQ(ReadOne(source, &message, &reason), c.status) << reason;
    if (c.status == kClosed) {
      EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }
  }
}

// The 44 bytes that announce a 1 GiB image make none of it resident: memory fills as rows arrive. The
// source gives the header and stops where the payload begins, as a stalled peer would.
TEST(NetworkProtocol, AnAnnouncedImageBecomesResidentOnlyAsItsRowsArrive) {
  class HeaderOnly : public BufferSource {
   public:
    using BufferSource::BufferSource;
    bool Read(void* buffer, int32_t count) override {
      if (Left() == 0 && resident_at_payload == 0) resident_at_payload = ResidentBytes();
      return BufferSource::Read(buffer, count);
    }
    size_t resident_at_payload = 0;
  };
  HeaderOnly source(Writer().ImageHeader(16384, 16384, 65536, qel::RGBA8_UNORM).Word(0).bytes);
  const size_t before = ResidentBytes();
  LumisendMessage message;
  std::string reason;
  EXPECT_EQ(ReadOne(source, &message, &reason), LumisendReadStatus::kMalformed);
  EXPECT_NE(reason.find("payload did not arrive"), std::string::npos) << reason;
  ASSERT_NE(source.resident_at_payload, 0u);
  EXPECT_LT(source.resident_at_payload - std::min(before, source.resident_at_payload), size_t{64} << 20);
}

// A peer that goes away at any byte of a message leaves nothing behind: in a header, a name, a row read
// on its own or in a run, its padding, rows the image has no room for, or a payload read to be refused.
TEST(NetworkProtocol, EveryCutMessageIsMalformed) {
  Writer image;
  image.ImageHeader(3, 2, 16, qel::RGBA8_UNORM, 1).Word(9).Text(std::string("frame 12", 9)).Raw(Sequence(32));
  Writer markers;
  markers.Header(3, 2).Word(7).Word(1).Word(2).Word(5).Text(std::string("gain", 5)).Word(8).Word(1).Word(2).Word(0);
  Writer name;
  name.Header(1, 4).Text(std::string("abc", 4));
  const int32_t tight_pitch = qel::GetLevelPitch(qel::RGBA8_UNORM, 3, 2, 0);
  Writer tight;  // rows back to back on both sides
  tight.ImageHeader(3, 2, tight_pitch, qel::RGBA8_UNORM).Word(0).Raw(Sequence(size_t(tight_pitch) * 2));
  Writer surplus;  // eight texel rows of ETC2 for two block rows
  surplus.ImageHeader(4, 8, 8, qel::RGB8_ETC2).Word(0).Raw(Sequence(64));
  Writer refused;  // flipped BC7
  refused.ImageHeader(4, 4, 16, qel::BC7_UNORM, 1).Word(0).Raw(Sequence(16));
  struct Case {
    Bytes whole;
    LumisendReadStatus status;  // of the whole message
  };
  for (const Case& c : {Case{image.bytes, LumisendReadStatus::kMessage}, Case{markers.bytes, LumisendReadStatus::kMessage},
                        Case{name.bytes, LumisendReadStatus::kMessage}, Case{tight.bytes, LumisendReadStatus::kMessage},
                        Case{surplus.bytes, LumisendReadStatus::kMessage},
                        Case{refused.bytes, LumisendReadStatus::kRefused}}) {
    for (size_t cut = 0; cut < c.whole.size(); ++cut) {
      BufferSource source(Bytes(c.whole.begin(), c.whole.begin() + cut));
      LumisendMessage message;
      ASSERT_EQ(ReadOne(source, &message), LumisendReadStatus::kMalformed) << "cut at " << cut;
      EXPECT_FALSE(message.image);
    }
    BufferSource source(c.whole);
    LumisendMessage message;
    EXPECT_EQ(ReadOne(source, &message), c.status);
    EXPECT_EQ(source.Left(), 0u);
  }
}

}  // namespace
}  // namespace dravolith
