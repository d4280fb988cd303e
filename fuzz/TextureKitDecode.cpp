// Arbitrary bytes through every block decoder, and as a surface of a format, size, layout and
// decoder path chosen by the first three bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockDecoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  using texkit::Layout;
  const auto format = static_cast<texkit::Format>(data[0] % texkit::kFormatCount);
  static constexpr Layout kLayouts[] = {Layout::Native, Layout::RGB8, Layout::RGBA32F, Layout::RGBA8, Layout::R16S};
  // The first byte serves twice: its remainder chose the format and its quotient chooses the
  // layout, so the two vary independently.
  const Layout layout = kLayouts[(data[0] / texkit::kFormatCount) % 5];
  const uint32_t width = data[1] % 41, height = data[2] % 41;
  // The top bit is also part of the width: 0x80 is 128, which gives width 5 with padded rows.
  const bool padded_source = (data[1] & 0x80) != 0;
  texkit::detail::UseSimd((data[2] & 0x80) == 0);  // the portable paths too
  data += 3;
  size -= 3;

  alignas(16) uint8_t texels[16 * 16];
  float floats[16][4];
  for (int f = 0; f < texkit::kFormatCount; ++f) {
    const auto each = static_cast<texkit::Format>(f);
    const uint32_t block_bytes = texkit::BlockBytes(each);
    // A last piece shorter than a block is left out, as the block decoders are given no size.
    for (size_t offset = 0; offset + block_bytes <= size; offset += block_bytes) {
      texkit::DecodeBlock(each, data + offset, texels);
      texkit::DecodeBlockFloat(each, data + offset, floats);
    }
  }

  const uint32_t texel_bytes = texkit::TexelBytes(layout == Layout::Native ? texkit::NativeLayout(format) : layout);
  // The 3 extra bytes put rows at odd addresses, and a texel size of 0 counts as 1.
  const size_t pitch = size_t{width} * (texel_bytes ? texel_bytes : 1) + 3;
  // The extra byte keeps the buffer from being empty when the height is 0.
  std::vector<uint8_t> out(pitch * height + 1);
  const size_t src_pitch = padded_source ? ((width + 3) / 4) * texkit::BlockBytes(format) + 5 : 0;
  texkit::DecodeSurface(format, data, size, width, height, out.data(), pitch, layout, src_pitch);
  return 0;
}
