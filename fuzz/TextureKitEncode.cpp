// Random small images through every encoder: every block written must be valid, and decode.
// The first bytes choose the format, quality, size, source layout, sRGB flags and thread count;
// the rest are the texels (repeated when short; floats taken as they come, NaNs and infinities too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockEncode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  using texkit::Format;
  static constexpr Format kFormats[] = {Format::BC1_RGB,   Format::BC1_RGBA,  Format::BC2,       Format::BC3,
                                        Format::BC4_UNORM, Format::BC4_SNORM, Format::BC5_UNORM, Format::BC5_SNORM,
                                        Format::BC6H_UF16, Format::BC6H_SF16, Format::BC7};
  texkit::EncodeOptions options;
  options.format = kFormats[data[0] % 11];
  options.quality = static_cast<texkit::EncodeQuality>((data[0] / 11) % 3);  // the exhaustive level is too slow
  options.srgb_in = data[1] & 1;
  options.srgb_out = data[1] & 2;
  options.threads = 1 + ((data[1] >> 2) & 1);
  options.alpha_threshold = static_cast<float>(data[1] >> 3) / 31.0f;
  const bool floats = data[2] & 0x80;
  const uint32_t width = 1 + data[2] % 13, height = 1 + data[3] % 13;
  const uint32_t texel_bytes = floats ? 16 : 4;
  const size_t pitch = width * texel_bytes + (data[4] & 7);
  data += 5;
  size -= 5;
  std::vector<uint8_t> source(pitch * height);
  for (size_t i = 0; i < source.size(); ++i) source[i] = size ? data[i % size] : static_cast<uint8_t>(i);

  std::vector<uint8_t> blocks(texkit::CompressedSize(options.format, width, height));
  if (texkit::EncodeSurface(options, floats ? texkit::Layout::RGBA32F : texkit::Layout::RGBA8, source.data(),
                            source.size(), pitch, width, height, blocks.data(), blocks.size()) != texkit::EncodeStatus::Ok)
    abort();
  const uint32_t block_bytes = texkit::BlockBytes(options.format);
  for (size_t at = 0; at < blocks.size(); at += block_bytes)
    if (!texkit::IsValidBlock(options.format, &blocks[at])) abort();
  std::vector<float> decoded(size_t{width} * height * 4);
  if (!texkit::DecodeSurface(options.format, blocks.data(), blocks.size(), width, height, decoded.data(), width * 16,
                             texkit::Layout::RGBA32F))
    abort();
  return 0;
}
