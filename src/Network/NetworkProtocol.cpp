#include "Network/NetworkProtocol.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/OpenGL/OpenGLFormatColumns.h"

namespace dravolith {

namespace {

using qel::PixelFormatId;

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  return text;
}

LumisendReadStatus Fail(std::string* reason, std::string text) {
  if (reason) *reason = std::move(text);
  return LumisendReadStatus::kMalformed;
}

// The text up to its first zero byte.
std::string CutAtZero(std::string text) {
  const size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

// Reads a text of `length` bytes; 0 or less is an empty text with no bytes on the stream.
bool ReadText(LumisendByteSource& source, int32_t length, const char* what, std::string* text,
              std::string* reason) {
  text->clear();
  if (length <= 0) return true;
  if (length > kLumisendMaxTextBytes) {
    *reason = Printf("%s of %d bytes, above %d", what, length, kLumisendMaxTextBytes);
    return false;
  }
  std::string bytes(static_cast<size_t>(length), '\0');
  if (!source.Read(bytes.data(), length)) {
    *reason = Printf("%s of %d bytes did not arrive", what, length);
    return false;
  }
  *text = CutAtZero(std::move(bytes));
  return true;
}

// Throws away `count` bytes of the stream.
bool Skip(LumisendByteSource& source, int64_t count) {
  uint8_t scratch[64 * 1024];
  while (count > 0) {
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(count, sizeof(scratch)));
    if (!source.Read(scratch, part)) return false;
    count -= part;
  }
  return true;
}

// Blocks store their four texel rows top first; flipping an image upside down reverses them inside
// every block as well as the order of the block rows.
void FlipColourIndices(uint8_t* block) {  // BC1 and the colour half of BC2 and BC3: a byte per row
  std::swap(block[4], block[7]);
  std::swap(block[5], block[6]);
}

void FlipExplicitAlpha(uint8_t* block) {  // BC2 alpha: two bytes per row
  std::swap(block[0], block[6]);
  std::swap(block[1], block[7]);
  std::swap(block[2], block[4]);
  std::swap(block[3], block[5]);
}

void FlipInterpolatedIndices(uint8_t* block) {  // BC3 alpha, BC4 and each half of BC5: 12 bits per row
  uint64_t bits = 0;
  for (int i = 0; i < 6; ++i) bits |= uint64_t{block[2 + i]} << (8 * i);
  uint64_t flipped = 0;
  for (int row = 0; row < 4; ++row) flipped |= ((bits >> (12 * row)) & 0xFFF) << (12 * (3 - row));
  for (int i = 0; i < 6; ++i) block[2 + i] = static_cast<uint8_t>(flipped >> (8 * i));
}

using BlockFlip = void (*)(uint8_t* block);

// The flip inside one block of a format whose blocks can be flipped without re-encoding; null for others.
BlockFlip GetBlockFlip(PixelFormatId format) {
  switch (format) {
    case qel::BC1_UNORM:
    case qel::BC1_UNORM_SRGB: return FlipColourIndices;
    case qel::BC2_UNORM:
    case qel::BC2_UNORM_SRGB:
      return [](uint8_t* block) {
        FlipExplicitAlpha(block);
        FlipColourIndices(block + 8);
      };
    case qel::BC3_UNORM:
    case qel::BC3_UNORM_SRGB:
      return [](uint8_t* block) {
        FlipInterpolatedIndices(block);
        FlipColourIndices(block + 8);
      };
    case qel::BC4_UNORM:
    case qel::BC4_SNORM: return FlipInterpolatedIndices;
    case qel::BC5_UNORM:
    case qel::BC5_SNORM:
      return [](uint8_t* block) {
        FlipInterpolatedIndices(block);
        FlipInterpolatedIndices(block + 8);
      };
    default: return nullptr;
  }
}

// Reads the payload into the level-0 surface: payload row i becomes image row i, or the mirrored
// row when flipping, its blocks flipped as it arrives; rows the payload lacks are zero, rows beyond
// the image are skipped. The surface was not cleared (its memory becomes resident as rows arrive), so
// every byte the payload does not write is zeroed here.
bool ReadPayload(LumisendByteSource& source, const LumisendImageHeader& header, int32_t payload_rows,
                 qel::ImageSurface& surface) {
  const int32_t image_rows = qel::GetLevelBlockRows(header.format, header.height, 0);
  const int32_t pitch = surface.GetPitch();
  uint8_t* data = surface.GetData();
  const bool flip = header.flip_rows != 0;
  const int32_t taken_rows = std::min(payload_rows, image_rows);
  const BlockFlip flip_block = flip ? GetBlockFlip(header.format) : nullptr;
  const int32_t block_bytes = qel::GetPixelFormatInfo(header.format).block_bytes;
  const int32_t blocks = (header.width + 3) / 4;
  if (!flip && header.row_pitch == pitch) {
    // Rows back to back on both sides: read them in long runs.
    constexpr int64_t kRun = int64_t{8} << 20;
    const int64_t total = int64_t{taken_rows} * pitch;
    for (int64_t done = 0; done < total;) {
      const int32_t part = static_cast<int32_t>(std::min(kRun, total - done));
      if (!source.Read(data + done, part)) return false;
      done += part;
    }
  } else {
    const int32_t copied = std::min(pitch, header.row_pitch);
    for (int32_t i = 0; i < taken_rows; ++i) {
      const int32_t row = flip ? image_rows - 1 - i : i;
      uint8_t* target = data + int64_t{row} * pitch;
      if (!source.Read(target, copied)) return false;
      std::memset(target + copied, 0, static_cast<size_t>(pitch - copied));
      if (!Skip(source, header.row_pitch - copied)) return false;
      // Rows the payload lacks hold zero blocks, which stay the same flipped.
      if (flip_block) {
        for (int32_t b = 0; b < blocks; ++b) flip_block(target + int64_t{b} * block_bytes);
      }
    }
  }
  // Rows the payload lacks: below the rows read, or above them when flipped; then the buffer's tail.
  const int64_t missing = int64_t{image_rows - taken_rows} * pitch;
  std::memset(data + (flip ? 0 : int64_t{taken_rows} * pitch), 0, static_cast<size_t>(missing));
  const int64_t used = int64_t{image_rows} * pitch;
  if (surface.GetBufferSize() > used) std::memset(data + used, 0, static_cast<size_t>(surface.GetBufferSize() - used));
  return Skip(source, int64_t{payload_rows - taken_rows} * header.row_pitch);
}

LumisendReadStatus ReadImage(LumisendByteSource& source, const uint8_t* start, LumisendMessage* message,
                             std::string* reason, const LumisendImageAdmission& admit) {
  uint8_t bytes[sizeof(LumisendImageHeader)];
  std::memcpy(bytes, start, 8);
  if (!source.Read(bytes + 8, sizeof(bytes) - 8)) return Fail(reason, "the image header did not arrive");
  LumisendImageHeader header;
  std::memcpy(static_cast<void*>(&header), bytes, sizeof(header));
  if (header.width < 1 || header.width > kLumisendMaxSide || header.height < 1 || header.height > kLumisendMaxSide) {
    return Fail(reason, Printf("image size %d x %d outside 1..%d", header.width, header.height, kLumisendMaxSide));
  }
  if (!IsLumisendImageFormat(header.format)) {
    return Fail(reason, Printf("format %d has no texture format", header.format));
  }
  const int32_t level_pitch = qel::GetLevelPitch(header.format, header.width, header.height, 0);
  if (level_pitch <= 0 || header.row_pitch < level_pitch) {
    return Fail(reason, Printf("row pitch %d below the %d bytes of a row", header.row_pitch, level_pitch));
  }
  const int32_t payload_rows = GetLumisendPayloadRows(header.format, header.height);
  const int64_t payload_bytes = int64_t{payload_rows} * header.row_pitch;
  if (payload_bytes > kLumisendMaxPayloadBytes) {
    return Fail(reason, Printf("payload of %" PRId64 " bytes above %" PRId64, payload_bytes, kLumisendMaxPayloadBytes));
  }
  int32_t name_length = 0;
  if (!source.Read(&name_length, 4)) return Fail(reason, "the image name length did not arrive");
  if (!ReadText(source, name_length, "image name", &message->text, reason)) return LumisendReadStatus::kMalformed;

  // Upside-down blocks of the other compressed formats cannot be righted without re-encoding them.
  if (header.flip_rows != 0 && qel::IsCompressedFormat(header.format) && !GetBlockFlip(header.format)) {
    if (!Skip(source, payload_bytes)) return Fail(reason, "the image payload did not arrive");
    *reason = Printf("format %d cannot be flipped", header.format);
    return LumisendReadStatus::kRefused;
  }
  const int64_t image_bytes = int64_t{level_pitch} * qel::GetLevelBlockRows(header.format, header.height, 0);
  if (admit && !admit(image_bytes)) {
    if (!Skip(source, payload_bytes)) return Fail(reason, "the image payload did not arrive");
    *reason = Printf("an image of %" PRId64 " bytes does not fit in what received images may hold", image_bytes);
    return LumisendReadStatus::kRefused;
  }
  auto image = std::make_unique<qel::Image2D>();
  // A header alone must not make the whole image resident: its pages fill as its rows arrive.
  image->SetClearOnAllocate(false);
  if (!image->Allocate(header.format, header.width, header.height, 1)) {
    return Fail(reason, Printf("no memory for a %d x %d image", header.width, header.height));
  }
  if (!ReadPayload(source, header, payload_rows, image->GetSurface(0))) {
    return Fail(reason, "the image payload did not arrive");
  }
  image->SetSourceFormat(header.format);
  message->image = std::move(image);
  return LumisendReadStatus::kMessage;
}

LumisendReadStatus ReadMarkers(LumisendByteSource& source, int32_t count, LumisendMessage* message,
                               std::string* reason) {
  if (count < 0 || count > kLumisendMaxMarkers) {
    return Fail(reason, Printf("%d markers outside 0..%d", count, kLumisendMaxMarkers));
  }
  message->markers.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t fields[4];  // id, value, colour, name length
    if (!source.Read(fields, sizeof(fields))) return Fail(reason, Printf("marker %d did not arrive", i));
    ClientMarker marker{fields[0], fields[1], fields[2], {}};
    if (!ReadText(source, fields[3], "marker name", &marker.name, reason)) return LumisendReadStatus::kMalformed;
    message->markers.push_back(std::move(marker));
  }
  return LumisendReadStatus::kMessage;
}

void AppendWord(std::vector<uint8_t>* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendHeader(std::vector<uint8_t>* bytes, int32_t type, int32_t count) {
  AppendWord(bytes, kLumisendMagic);
  AppendWord(bytes, static_cast<uint32_t>(type));
  AppendWord(bytes, 1);
  AppendWord(bytes, 0);
  AppendWord(bytes, static_cast<uint32_t>(count));
}

// Length (with the zero) and bytes of a text.
void AppendText(std::vector<uint8_t>* bytes, const std::string& text) {
  AppendWord(bytes, static_cast<uint32_t>(text.size() + 1));
  bytes->insert(bytes->end(), text.begin(), text.end());
  bytes->push_back(0);
}

}  // namespace

int32_t GetLumisendPayloadRows(int32_t format, int32_t height) {
  // The ids of BC1 to BC5 (71 to 84) and BC6H to BC7 (94 to 99); BC1_TYPELESS (70) counts by texel rows.
  const bool bc = (format >= 71 && format <= 84) || (format >= 94 && format <= 99);
  return bc ? std::max(height / 4, 1) : height;
}

bool IsLumisendImageFormat(int32_t format) {
  if (format <= 0 || format >= qel::kPixelFormatRowCount) return false;
  const qel::PixelFormatInfo& row = qel::GetPixelFormatInfo(format);
  return row.valid && row.block_bytes > 0 && row.block_width > 0 && row.block_height > 0 &&
         qel::GetOpenGLFormatColumns(format).internal_format != 0;
}

LumisendReadStatus ReadLumisendMessage(LumisendByteSource& source, LumisendMessage* message, std::string* reason,
                                       const LumisendImageAdmission& admit) {
  *message = LumisendMessage();
  std::string ignored;
  if (!reason) reason = &ignored;
  uint8_t start[20];
  if (!source.Read(start, 8)) return Fail(reason, "the message header did not arrive");
  uint32_t magic = 0;
  std::memcpy(&magic, start, 4);
  std::memcpy(&message->type, start + 4, 4);
  if (magic != kLumisendMagic) return Fail(reason, Printf("bad magic 0x%08X", magic));
  switch (message->type) {
    case kLumisendImage: return ReadImage(source, start, message, reason, admit);
    case kLumisendClientName:
    case kLumisendMarkers: break;
    default: return Fail(reason, Printf("unknown message type %d", message->type));
  }
  if (!source.Read(start + 8, 12)) return Fail(reason, "the message header did not arrive");
  LumisendHeader header;
  std::memcpy(static_cast<void*>(&header), start, sizeof(header));
  if (header.type == kLumisendMarkers) return ReadMarkers(source, header.count, message, reason);
  if (header.count < 0) return Fail(reason, Printf("client name of %d bytes", header.count));
  if (!ReadText(source, header.count, "client name", &message->text, reason)) return LumisendReadStatus::kMalformed;
  return LumisendReadStatus::kMessage;
}

std::vector<uint8_t> EncodeLumisendClientName(const std::string& name) {
  std::vector<uint8_t> bytes;
  AppendHeader(&bytes, kLumisendClientName, static_cast<int32_t>(name.size() + 1));
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  return bytes;
}

std::vector<uint8_t> EncodeLumisendMarkers(const std::vector<ClientMarker>& markers) {
  std::vector<uint8_t> bytes;
  AppendHeader(&bytes, kLumisendMarkers, static_cast<int32_t>(markers.size()));
  for (const ClientMarker& marker : markers) {
    AppendWord(&bytes, static_cast<uint32_t>(marker.id));
    AppendWord(&bytes, static_cast<uint32_t>(marker.value));
    AppendWord(&bytes, static_cast<uint32_t>(marker.colour));
    AppendText(&bytes, marker.name);
  }
  return bytes;
}

std::vector<uint8_t> EncodeLumisendImage(const LumisendImageHeader& header, const std::string& name,
                                         const uint8_t* payload, size_t payload_size) {
  std::vector<uint8_t> bytes(sizeof(header));
  std::memcpy(bytes.data(), static_cast<const void*>(&header), sizeof(header));
  AppendText(&bytes, name);
  if (payload_size > 0) bytes.insert(bytes.end(), payload, payload + payload_size);
  return bytes;
}

std::vector<uint8_t> EncodeLumisendReply(const ClientMarker& marker) {
  std::vector<uint8_t> bytes;
  AppendHeader(&bytes, kLumisendMarkers, 1);
  AppendWord(&bytes, static_cast<uint32_t>(marker.id));
  AppendWord(&bytes, static_cast<uint32_t>(marker.value));
  AppendText(&bytes, marker.name);
  return bytes;
}

}  // namespace dravolith
