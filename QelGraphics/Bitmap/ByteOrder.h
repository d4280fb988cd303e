#pragma once
// Multi-byte values read from file bytes at any alignment, in the byte order the format stores.
#include <bit>
#include <cstdint>
#include <cstring>

namespace qel {

static_assert(std::endian::native == std::endian::little, "the bitmap code reads files on little-endian hosts");

inline uint16_t LoadLE16(const void* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t LoadLE32(const void* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint16_t LoadBE16(const void* p) { return __builtin_bswap16(LoadLE16(p)); }
inline uint32_t LoadBE32(const void* p) { return __builtin_bswap32(LoadLE32(p)); }

inline void StoreLE16(void* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Reverse the bytes of each of count consecutive 16- or 32-bit values in place: data written in
// the other byte order.
inline void SwapBytes16(void* data, int64_t count) {
  auto* p = static_cast<unsigned char*>(data);
  for (int64_t i = 0; i < count; ++i) StoreLE16(p + i * 2, LoadBE16(p + i * 2));
}
inline void SwapBytes32(void* data, int64_t count) {
  auto* p = static_cast<unsigned char*>(data);
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t v = LoadBE32(p + i * 4);
    std::memcpy(p + i * 4, &v, 4);
  }
}

// The 32-bit code of four characters as little-endian files store it ("DDS ", "DX10").
constexpr uint32_t FourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

}  // namespace qel
