#pragma once
// Helpers shared by the codecs; not for use outside them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "QelPlatform/ImageCodec.h"

namespace qel::platform::codec {

// Records the message (and empties `out`) and hands the status back, so a decoder can
// `return Fail(...)`.
DecodeStatus Fail(std::string* error, DecodeStatus status, const std::string& message);
DecodeStatus Fail(DecodedImage* out, std::string* error, DecodeStatus status, const std::string& message);

// Bytes of one row of `width` pixels, rounded up to a whole byte.
uint64_t RowBytes(WicPixelFormat format, uint32_t width);

// Checks the frame against the limits in 64-bit arithmetic, before anything is sized by it.
DecodeStatus CheckFrame(const ImageFrameInfo& frame, const DecodeLimits& limits, std::string* error);

// Checks the frame, then allocates it in its native layout (not zero-filled; the decoder writes
// every byte or fails). Sets format, size, stride and container.
DecodeStatus AllocateFrame(DecodedImage* out, ImageContainer container, WicPixelFormat format,
                           uint32_t width, uint32_t height, const DecodeLimits& limits,
                           std::string* error);

// A caller's stream with the first bytes, already read to recognise the file, put back in front.
class StreamReader {
 public:
  StreamReader(const ImageByteStream& stream, const uint8_t* head, size_t head_size);
  // Fills up to `size` bytes; 0 at the end of the data.
  size_t Read(uint8_t* buffer, size_t size);
  // Fills exactly `size` bytes, or answers false at the end of the data.
  bool ReadAll(uint8_t* buffer, size_t size);

 private:
  const ImageByteStream& stream_;
  uint8_t head_[32];
  size_t head_size_, head_read_ = 0;
};

// Where a codec reads its bytes: `data` in memory, or else `stream` front to back. `size` is the
// byte count either way.
struct CodecInput {
  const uint8_t* data = nullptr;
  size_t size = 0;
  StreamReader* stream = nullptr;
};

// Checks the frame against the limits, lets `choose` provide the storage and checks that the
// storage holds the frame in a layout the converter can make.
DecodeStatus ChooseFor(const ImageFrameInfo& frame, const ChooseDestination& choose,
                       const DecodeLimits& limits, PixelDestination* destination, std::string* error);

// A chooser that allocates `out` in the frame's native layout and copies the frame's description.
ChooseDestination NativeFrame(DecodedImage* out, const DecodeLimits& limits);

// Converts `rows` rows of the frame's native layout, `src_stride` apart, into `target` rows
// `dst_pitch` apart. The caller has checked both sides.
void ConvertRows(const ImageFrameInfo& frame, const uint8_t* src, size_t src_stride, uint32_t rows,
                 WicPixelFormat target, uint8_t* dst, size_t dst_pitch);

// The codecs whose library can produce other layouts than the native one.
DecodeStatus DecodePngInto(const CodecInput& input, const ChooseDestination& choose,
                           const DecodeLimits& limits, std::string* error);
DecodeStatus DecodeJpegInto(const CodecInput& input, const ChooseDestination& choose,
                            const DecodeLimits& limits, std::string* error);

// Fills `out` in the native layout through such a codec, refusing data of another container.
using IntoDecoder = DecodeStatus (*)(const CodecInput&, const ChooseDestination&, const DecodeLimits&,
                                     std::string*);
DecodeStatus DecodeNative(IntoDecoder decode, ImageContainer container, const uint8_t* data, size_t size,
                          DecodedImage* out, const DecodeLimits& limits, std::string* error);

// A classic TIFF structure (TIFF files, EXIF blocks) read with bounds checks.
class TiffStructure {
 public:
  TiffStructure(const uint8_t* data, size_t size);
  bool IsValid() const { return valid_; }
  uint16_t U16(size_t at) const;
  uint32_t U32(size_t at) const;
  uint32_t FirstDirectory() const { return U32(4); }
  // Offsets of the 12-byte entries of the directory at `offset`; empty when it does not fit.
  std::vector<size_t> Entries(uint64_t offset) const;
  // Offset of the entry with `tag`, if the directory has one.
  std::optional<size_t> Find(uint64_t directory, uint16_t tag) const;
  // Whether the values of the entry at `entry` lie inside the data (values of up to 4 bytes
  // live in the entry itself). Unknown types count as fitting.
  bool ValuesFit(size_t entry) const;

 private:
  const uint8_t* data_;
  size_t size_;
  bool little_ = true;
  bool valid_ = false;
};

// The EXIF ColorSpace (tag 40961) of a TIFF-structured block, found through IFD0's EXIF pointer;
// present only when stored as one or more unsigned shorts.
std::optional<uint16_t> ReadExifColorSpace(const uint8_t* data, size_t size);

inline uint16_t ReadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace qel::platform::codec
