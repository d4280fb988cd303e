/*
 * Builds small DDS files in memory and can write such bytes to disk. Each maker fills in a header
 * description, lays out the pixel bytes in the order that kind of file stores them, and hands both
 * to MakeDds. Cubes, arrays and mip chains share one element-by-element layout, while a volume
 * needs its own loop because its slice count shrinks with the level. BC7 blocks are packed bit by
 * bit, and the single-image makers take the caller's texels instead of generated colours.
 */
#include "support/TextureFixtures.h"

#include <algorithm>
#include <fstream>

#include "support/DdsWriter.h"

namespace qel::test {
namespace {

constexpr uint32_t kMipCountFlag = 0x20000;
constexpr uint32_t kDepthFlag = 0x800000;
constexpr uint32_t kCubeCaps = 0xFE00;  // cube map and all six faces
constexpr uint32_t kVolumeCaps = 0x200000;
constexpr uint32_t kDxgiRgba8 = 28;
constexpr uint32_t kDxgiBc7 = 98;
constexpr uint32_t kCubeMisc = 4;

// Stops at 1, so a size of 8 gives 8, 4, 2, 1 and then 1 again. A volume's depth shrinks by the
// same rule.
int Side(int size, int level) { return std::max(size >> level, 1); }

void AppendFilled(std::vector<uint8_t>& data, int side, FixtureTexel colour) {
  for (int i = 0; i < side * side; ++i) data.insert(data.end(), {colour.r, colour.g, colour.b, colour.a});
}

DdsDescription Rgba8Description(int size, int levels) {
  DdsDescription d;
  d.width = d.height = static_cast<uint32_t>(size);
  d.mips = static_cast<uint32_t>(levels);
  if (levels > 1) d.flags |= kMipCountFlag;
  return d;
}

DdsDescription Rgba8ArrayDescription(int size, int levels, int array_size) {
  DdsDescription d = DdsDX10Format(kDxgiRgba8);
  d.width = d.height = static_cast<uint32_t>(size);
  d.mips = static_cast<uint32_t>(levels);
  if (levels > 1) d.flags |= kMipCountFlag;
  d.array_size = static_cast<uint32_t>(array_size);
  return d;
}

// Files keep each element's whole chain together; the colours count level by level.
std::vector<uint8_t> ElementMajorData(int size, int elements, int levels) {
  std::vector<uint8_t> data;
  // With two elements and two levels the surfaces are written in the colour order 0, 2, 1, 3:
  // element 0's two levels, then element 1's.
  for (int e = 0; e < elements; ++e)
    for (int l = 0; l < levels; ++l) AppendFilled(data, Side(size, l), FixtureColour(SurfaceIndex(e, l, elements)));
  return data;
}

// Bits of a 128-bit block written from the lowest bit up.
class BlockBits {
 public:
  // The position carries over between calls, so fields follow each other without padding and may
  // straddle a byte. Bits are only ever set, which relies on the array starting zeroed, and the
  // calls together must not exceed 128 bits.
  void Put(uint32_t value, int bits) {
    for (int i = 0; i < bits; ++i, ++at_) {
      if (value >> i & 1) bytes_[at_ / 8] = static_cast<uint8_t>(bytes_[at_ / 8] | 1 << (at_ % 8));
    }
  }
  const uint8_t* data() const { return bytes_; }

 private:
  uint8_t bytes_[16] = {};
  int at_ = 0;
};

// A BC7 block of mode 6 whose every texel is endpoint 0: seven bits a channel and one shared low bit.
void AppendSolidBc7Block(std::vector<uint8_t>& data, uint8_t r, uint8_t g, uint8_t b) {
  BlockBits bits;
  // Six zeros and then a one mark mode 6.
  bits.Put(1u << 6, 7);
  for (uint8_t v : {r, g, b, uint8_t{255}}) {
    // Both endpoints get the same value. The block adds up to 7 mode bits, 56 endpoint bits, 2 low
    // bits and 63 index bits, 128 in all.
    bits.Put(v >> 1, 7);
    bits.Put(v >> 1, 7);
  }
  // One low bit per endpoint serves all four channels. Set to 1 it keeps alpha at 255, but makes
  // even values odd: 128 decodes as 129 and 0 as 1.
  bits.Put(1, 1);
  bits.Put(1, 1);
  // The 63 index bits stay 0.
  data.insert(data.end(), bits.data(), bits.data() + 16);
}

}  // namespace

FixtureTexel FixtureColour(int index) {
  // Adding 64 before the second modulo brings negative indices into range too: -1 becomes 63.
  const int i = ((index % 64) + 64) % 64;
  auto level = [](int bits) { return static_cast<uint8_t>(32 + 64 * (bits & 3)); };
  // Two bits of the index pick each channel: 27 has the pairs 3, 2 and 1 from the lowest up,
  // giving red 224, green 160 and blue 96.
  return {level(i), level(i >> 2), level(i >> 4), 255};
}

int SurfaceIndex(int element, int level, int elements) { return level * elements + element; }

int VolumeSurfaceIndex(int slice, int level, int depth) {
  int index = 0;
  // Earlier levels hold fewer and fewer slices, so they are summed: for a depth of 4, level 2
  // starts at 4 + 2 = 6.
  for (int l = 0; l < level; ++l) index += Side(depth, l);
  return index + slice;
}

std::vector<uint8_t> MakeCubeDds(int size, int levels) {
  DdsDescription d = Rgba8Description(size, levels);
  d.caps2 = kCubeCaps;
  return MakeDds(d, ElementMajorData(size, 6, levels));
}

std::vector<uint8_t> MakeCubeArrayDds(int size, int cubes, int levels) {
  // The header counts whole cubes, while the data below counts faces, six for each cube.
  DdsDescription d = Rgba8ArrayDescription(size, levels, cubes);
  d.caps2 = kCubeCaps;
  d.misc = kCubeMisc;
  return MakeDds(d, ElementMajorData(size, 6 * cubes, levels));
}

std::vector<uint8_t> MakeVolumeDds(int size, int depth, int levels) {
  DdsDescription d = Rgba8Description(size, levels);
  d.flags |= kDepthFlag;
  d.depth = static_cast<uint32_t>(depth);
  d.caps2 = kVolumeCaps;
  // Volumes keep each level's slices together.
  std::vector<uint8_t> data;
  for (int l = 0; l < levels; ++l)
    for (int s = 0; s < Side(depth, l); ++s) AppendFilled(data, Side(size, l), FixtureColour(VolumeSurfaceIndex(s, l, depth)));
  return MakeDds(d, data);
}

std::vector<uint8_t> MakeArrayDds(int size, int layers, int levels) {
  return MakeDds(Rgba8ArrayDescription(size, levels, layers), ElementMajorData(size, layers, levels));
}

std::vector<uint8_t> MakeMipChainDds(int size, int levels) {
  return MakeDds(Rgba8Description(size, levels), ElementMajorData(size, 1, levels));
}

std::vector<uint8_t> MakeBc7Dds(int size) {
  // Counts levels until the side reaches 1: a size of 8 gives 4 levels.
  int levels = 1;
  while (Side(size, levels - 1) > 1) ++levels;
  DdsDescription d = DdsDX10Format(kDxgiBc7);
  d.width = d.height = static_cast<uint32_t>(size);
  d.mips = static_cast<uint32_t>(levels);
  d.flags |= kMipCountFlag;
  std::vector<uint8_t> data;
  for (int l = 0; l < levels; ++l) {
    // Rounds up to whole 4 × 4 blocks, so sides of 2 and 1 still take one block.
    const int blocks = (Side(size, l) + 3) / 4;
    data.reserve(data.size() + static_cast<size_t>(blocks) * blocks * 16);
    for (int by = 0; by < blocks; ++by)
      for (int bx = 0; bx < blocks; ++bx) {
        if (l == 0) {
          // Four blocks across step through 0, 85, 170 and 255. The max avoids dividing by zero
          // when the level is a single block.
          AppendSolidBc7Block(data, static_cast<uint8_t>(bx * 255 / std::max(blocks - 1, 1)),
                              static_cast<uint8_t>(by * 255 / std::max(blocks - 1, 1)), 128);
        } else {
          AppendSolidBc7Block(data, 128, 128, 128);
        }
      }
  }
  return MakeDds(d, data);
}

std::vector<uint8_t> MakeRgba8Dds(int width, int height, const std::vector<FixtureTexel>& texels) {
  // The 1 × 1 size is only a placeholder, replaced just below.
  DdsDescription d = Rgba8Description(1, 1);
  d.width = static_cast<uint32_t>(width);
  d.height = static_cast<uint32_t>(height);
  std::vector<uint8_t> data;
  for (const FixtureTexel& t : texels) data.insert(data.end(), {t.r, t.g, t.b, t.a});
  // Makes the data fit the header: texels not given become transparent black, and surplus ones are
  // dropped.
  data.resize(static_cast<size_t>(width) * height * 4);
  return MakeDds(d, data);
}

std::vector<uint8_t> MakeA8L8Dds(int width, int height, const std::vector<FixtureTexel>& texels) {
  DdsDescription d;
  d.width = static_cast<uint32_t>(width);
  d.height = static_cast<uint32_t>(height);
  d.pixel_flags = 0x20001;  // luminance with alpha
  d.bit_count = 16;
  d.masks[0] = 0x00FF;
  d.masks[1] = d.masks[2] = 0;
  d.masks[3] = 0xFF00;
  std::vector<uint8_t> data;
  // The masks put luminance in the low byte, so it is written before alpha.
  for (const FixtureTexel& t : texels) data.insert(data.end(), {t.r, t.a});
  data.resize(static_cast<size_t>(width) * height * 2);
  return MakeDds(d, data);
}

bool WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so a late write error shows up in the check that
  // follows.
  out.close();
  return !out.fail();
}

}  // namespace qel::test
