// Per-format block decoders behind BlockDecode.h. Each writes the 4 x 4 texels of one block in the
// format's native layout, four rows `pitch` bytes apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace texkit::detail {

using BlockFn = void (*)(const uint8_t* block, uint8_t* dst, size_t pitch);

void DecodeBc1Rgb(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc1Rgba(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc2(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc3(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc4U(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc4S(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc5U(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc5S(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc6hU(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc6hS(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeBc7(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEtc2Rgb(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEtc2Rgba(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEtc2Rgb8A1(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEacR11U(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEacR11S(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEacRg11U(const uint8_t* block, uint8_t* dst, size_t pitch);
void DecodeEacRg11S(const uint8_t* block, uint8_t* dst, size_t pitch);

// The decoder of BC6H blocks straight into RGBA32F texels (16 bytes each, four rows `pitch` bytes
// apart): with F16C widening the half floats where the processor has it and the SIMD paths are on.
BlockFn Bc6hFloatDecoder(bool is_signed);

// Turns the SIMD paths of the decoders on or off (they are on where the processor has them);
// returns whether they are on. For tests and fuzzing that check both paths; not to be called while
// another thread decodes.
bool UseSimd(bool enable);
// Whether they are on, as last set by UseSimd; the decoders read it for each block.
extern bool g_use_simd;

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // little-endian hosts only, as everywhere in this tree
}
inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline uint64_t Load64BigEndian(const uint8_t* p) { return __builtin_bswap64(Load64(p)); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace texkit::detail
