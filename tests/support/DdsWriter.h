/*
 * Turns a plain description into file bytes: a test starts from the defaults or a format helper,
 * changes the fields it cares about, and MakeDds copies them to fixed header offsets ahead of the
 * surface data. Nothing is checked or derived, so sizes, flags and data length may contradict each
 * other.
 */
#pragma once
// Builds DDS files in memory for tests and benchmarks: a header (legacy or with the DX10
// extension) followed by the caller's surface bytes.
#include <cstdint>
#include <cstring>
#include <vector>

namespace qel::test {

// The first character goes in the lowest byte: 'D', 'D', 'S', ' ' gives 0x20534444. The uint8_t
// casts keep a negative char from sign-extending over the other bytes.
constexpr uint32_t DdsFourCC(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

struct DdsDescription {
  uint32_t width = 4;
  uint32_t height = 4;
  uint32_t depth = 0;
  uint32_t mips = 1;
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t caps2 = 0;
  // Legacy pixel format.
  uint32_t pixel_flags = 0x40;
  uint32_t fourcc = 0;
  uint32_t bit_count = 32;
  uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
  // DX10 extension.
  bool dx10 = false;
  uint32_t dxgi_format = 28;
  uint32_t dimension = 3;
  uint32_t misc = 0;
  uint32_t array_size = 1;
  // Overrides for broken files.
  uint32_t header_size = 124;
  uint32_t pixel_format_size = 32;
};

inline DdsDescription DdsFourCCFormat(uint32_t code) {
  DdsDescription d;
  d.pixel_flags = 0x4;
  d.fourcc = code;
  d.bit_count = 0;
  for (uint32_t& m : d.masks) m = 0;
  return d;
}

inline DdsDescription DdsDX10Format(uint32_t dxgi_format) {
  // The code and the dx10 flag are set together, since MakeDds adds the extension by the flag
  // alone.
  DdsDescription d = DdsFourCCFormat(DdsFourCC('D', 'X', '1', '0'));
  d.dx10 = true;
  d.dxgi_format = dxgi_format;
  return d;
}

inline std::vector<uint8_t> MakeDds(const DdsDescription& d, const std::vector<uint8_t>& data) {
  // 4 bytes of magic plus a 124-byte header, and 20 more for the extension; header_size changes
  // only the stored value, not this layout.
  std::vector<uint8_t> file(d.dx10 ? 148 : 128, 0);
  auto put = [&](size_t offset, uint32_t v) { std::memcpy(file.data() + offset, &v, 4); };
  put(0, DdsFourCC('D', 'D', 'S', ' '));
  put(4, d.header_size);
  put(8, d.flags);
  put(12, d.height);
  put(16, d.width);
  put(24, d.depth);
  put(28, d.mips);
  put(76, d.pixel_format_size);
  put(80, d.pixel_flags);
  put(84, d.fourcc);
  put(88, d.bit_count);
  for (int i = 0; i < 4; ++i) put(92 + 4 * i, d.masks[i]);
  put(108, 0x1000);
  put(112, d.caps2);
  if (d.dx10) {
    put(128, d.dxgi_format);
    put(132, d.dimension);
    put(136, d.misc);
    put(140, d.array_size);
  }
  file.insert(file.end(), data.begin(), data.end());
  return file;
}

}  // namespace qel::test
