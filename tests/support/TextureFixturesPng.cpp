// The PNG fixture apart from the DDS ones, so that programs without the image codecs' headers (the
// benchmarks) can build the rest.
#include "support/CodecSamples.h"
#include "support/TextureFixtures.h"

namespace qel::test {

std::vector<uint8_t> MakeR8Png(int width, int height, const std::vector<FixtureTexel>& texels) {
  PngOptions options;
  options.width = static_cast<uint32_t>(width);
  options.height = static_cast<uint32_t>(height);
  options.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  for (const FixtureTexel& t : texels) options.pixels.push_back(t.r);
  options.pixels.resize(static_cast<size_t>(width) * height);
  return EncodePng(options);
}

}  // namespace qel::test
