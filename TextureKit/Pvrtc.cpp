#include "TextureKit/Pvrtc.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace texkit {
namespace {

constexpr int kWordHeight = 4;
constexpr int kMaxWordWidth = 8;
constexpr int kPunchThrough = 14;  // weight 4 with alpha forced to 0

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

struct Word {
  uint32_t modulation;
  uint32_t colour;
};

struct Colour {
  int r, g, b, a;
};

int Widen4(uint32_t v) { return static_cast<int>((v << 1) | (v >> 3)); }
int Widen3(uint32_t v) { return static_cast<int>((v << 2) | (v >> 1)); }

// Colours widened to 5-bit red, green and blue and 4-bit alpha.
Colour ColourA(uint32_t c) {
  if (c & 0x8000) return {int((c >> 10) & 0x1F), int((c >> 5) & 0x1F), Widen4((c >> 1) & 0xF), 15};
  return {Widen4((c >> 8) & 0xF), Widen4((c >> 4) & 0xF), Widen3((c >> 1) & 0x7), int((c >> 12) & 0x7) << 1};
}

Colour ColourB(uint32_t c) {
  if (c & 0x80000000u) return {int((c >> 26) & 0x1F), int((c >> 21) & 0x1F), int((c >> 16) & 0x1F), 15};
  return {Widen4((c >> 24) & 0xF), Widen4((c >> 20) & 0xF), Widen4((c >> 16) & 0xF), int((c >> 28) & 0x7) << 1};
}

enum class Interpolation { kNone, kBoth, kHorizontal, kVertical };

// Modulation weights of one word's texels; texels of a 2-bit interpolated word that are not
// stored get -1 and are filled from their neighbours later.
Interpolation WordWeights(const Word& word, bool two_bit, int weights[kWordHeight][kMaxWordWidth]) {
  const bool mode = word.colour & 1;
  uint32_t m = word.modulation;
  if (!two_bit) {
    static constexpr int kTable[2][4] = {{0, 3, 5, 8}, {0, 4, kPunchThrough, 8}};
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) weights[y][x] = kTable[mode][(m >> (2 * (4 * y + x))) & 3];
    return Interpolation::kNone;
  }
  if (!mode) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) weights[y][x] = (m >> (8 * y + x)) & 1 ? 8 : 0;
    return Interpolation::kNone;
  }
  Interpolation interpolation = Interpolation::kBoth;
  if (m & 1) {
    interpolation = (m & (1u << 20)) ? Interpolation::kVertical : Interpolation::kHorizontal;
    m = (m & ~(1u << 20)) | (((m >> 21) & 1) << 20);
  }
  m = (m & ~1u) | ((m >> 1) & 1);
  static constexpr int kStored[4] = {0, 3, 5, 8};
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      if ((x + y) % 2 == 0) {
        weights[y][x] = kStored[m & 3];
        m >>= 2;
      } else {
        weights[y][x] = -1;
      }
    }
  }
  return interpolation;
}

// 64-bit word index of word (x, y) in a grid of words_x × words_y words, both powers of two.
uint64_t Twiddle(uint64_t x, uint64_t y, uint64_t words_x, uint64_t words_y) {
  const uint64_t m = std::min(words_x, words_y);
  uint64_t index = 0;
  int bits = 0;
  for (; (uint64_t{1} << bits) < m; ++bits) {
    index |= ((y >> bits) & 1) << (2 * bits);
    index |= ((x >> bits) & 1) << (2 * bits + 1);
  }
  const uint64_t rest = (words_x <= words_y ? y : x) >> bits;
  return index | (rest << (2 * bits));
}

class PvrtcImage {
 public:
  PvrtcImage(const uint8_t* data, bool two_bit, int64_t words_x, int64_t words_y)
      : data_(data), two_bit_(two_bit), word_width_(two_bit ? 8 : 4), words_x_(words_x), words_y_(words_y) {}

  // Decodes the padded image into dst, (words_x × word width) texels a row.
  void Decode(uint8_t* dst) const {
    const int64_t dst_pitch = words_x_ * word_width_ * 4;
    for (int64_t wy = -1; wy <= words_y_ - 2; ++wy)
      for (int64_t wx = -1; wx <= words_x_ - 2; ++wx) DecodeNeighbourhood(wx, wy, dst, dst_pitch);
  }

 private:
  Word ReadWord(int64_t wx, int64_t wy) const {
    const uint8_t* p = data_ + 8 * Twiddle(static_cast<uint64_t>(wx), static_cast<uint64_t>(wy), words_x_, words_y_);
    Word word;
    std::memcpy(&word.modulation, p, 4);
    std::memcpy(&word.colour, p + 4, 4);
    return word;
  }

  int64_t Wrap(int64_t v, int64_t n) const { return (v % n + n) % n; }

  // The block of word-width × 4 texels between the centres of words P (wx, wy), Q to its right,
  // R below and S below right.
  void DecodeNeighbourhood(int64_t wx, int64_t wy, uint8_t* dst, int64_t dst_pitch) const {
    const int ww = word_width_;
    const int h = ww / 2;
    const int64_t xs[2] = {Wrap(wx, words_x_), Wrap(wx + 1, words_x_)};
    const int64_t ys[2] = {Wrap(wy, words_y_), Wrap(wy + 1, words_y_)};
    Word words[2][2];  // [row][column]: P, Q / R, S
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) words[j][i] = ReadWord(xs[i], ys[j]);

    // Weights of the four words side by side, with each texel's interpolation mode.
    int grid[2 * kWordHeight][2 * kMaxWordWidth];
    Interpolation modes[2][2];
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        int weights[kWordHeight][kMaxWordWidth];
        modes[j][i] = WordWeights(words[j][i], two_bit_, weights);
        for (int y = 0; y < kWordHeight; ++y)
          for (int x = 0; x < ww; ++x) grid[j * kWordHeight + y][i * ww + x] = weights[y][x];
      }
    }

    Colour a[2][2], b[2][2];
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 2; ++i) {
        a[j][i] = ColourA(words[j][i].colour);
        b[j][i] = ColourB(words[j][i].colour);
      }

    for (int y = 0; y < kWordHeight; ++y) {
      for (int x = 0; x < ww; ++x) {
        const int gx = x + h, gy = y + 2;
        int w = grid[gy][gx];
        if (w < 0) {
          // Neighbours of a texel that is not stored are stored ones or plain weights: parity
          // is the same in every word, since word sizes are even.
          const int left = grid[gy][gx - 1], right = grid[gy][gx + 1];
          const int up = grid[gy - 1][gx], down = grid[gy + 1][gx];
          switch (modes[gy / kWordHeight][gx / ww]) {
            case Interpolation::kHorizontal: w = (left + right + 1) / 2; break;
            case Interpolation::kVertical: w = (up + down + 1) / 2; break;
            default: w = (left + right + up + down + 2) / 4; break;
          }
        }
        const Colour ca = Upscale(a, x, y);
        const Colour cb = Upscale(b, x, y);
        bool punch = false;
        if (w > 10) {
          w -= 10;
          punch = true;
        }
        uint8_t* out = dst + ImageY(wy, y) * dst_pitch + ImageX(wx, x) * 4;
        out[0] = static_cast<uint8_t>((ca.r * (8 - w) + cb.r * w) / 8);
        out[1] = static_cast<uint8_t>((ca.g * (8 - w) + cb.g * w) / 8);
        out[2] = static_cast<uint8_t>((ca.b * (8 - w) + cb.b * w) / 8);
        out[3] = punch ? 0 : static_cast<uint8_t>((ca.a * (8 - w) + cb.a * w) / 8);
      }
    }
  }

  // Bilinear upscaling of one colour of the four words to block texel (x, y), then to 8 bits.
  Colour Upscale(const Colour c[2][2], int x, int y) const {
    auto channel = [&](int Colour::*field) {
      const int p = c[0][0].*field, q = c[0][1].*field, r = c[1][0].*field, s = c[1][1].*field;
      const int scale = two_bit_ ? 8 : 4;
      const int hp = scale * p + x * (q - p);
      const int hr = scale * r + x * (s - r);
      return (4 - y) * hp + y * hr;
    };
    Colour out;
    const int vr = channel(&Colour::r), vg = channel(&Colour::g), vb = channel(&Colour::b), va = channel(&Colour::a);
    if (two_bit_) {
      out.r = (vr >> 7) + (vr >> 2);
      out.g = (vg >> 7) + (vg >> 2);
      out.b = (vb >> 7) + (vb >> 2);
      out.a = (va >> 5) + (va >> 1);
    } else {
      out.r = (vr >> 6) + (vr >> 1);
      out.g = (vg >> 6) + (vg >> 1);
      out.b = (vb >> 6) + (vb >> 1);
      out.a = (va >> 4) + va;
    }
    return out;
  }

  // Image column of block texel x of the neighbourhood whose top-left word column is wx: the
  // left half lies in P's or R's right half, the right half in Q's or S's left half.
  int64_t ImageX(int64_t wx, int x) const {
    const int h = word_width_ / 2;
    return x < h ? Wrap(wx, words_x_) * word_width_ + x + h : Wrap(wx + 1, words_x_) * word_width_ + x - h;
  }
  int64_t ImageY(int64_t wy, int y) const {
    return y < 2 ? Wrap(wy, words_y_) * kWordHeight + y + 2 : Wrap(wy + 1, words_y_) * kWordHeight + y - 2;
  }

  const uint8_t* data_;
  bool two_bit_;
  int word_width_;
  int64_t words_x_, words_y_;
};

}  // namespace

int64_t GetPVRTCDataSize(bool two_bit_mode, int64_t width, int64_t height) {
  // Sides of any size are answered without overflow: a size beyond 64 bits stays at the largest.
  const int64_t bits = two_bit_mode ? 2 : 4;
  int64_t texels, total;
  if (__builtin_mul_overflow(std::max<int64_t>(width, two_bit_mode ? 16 : 8), std::max<int64_t>(height, 8), &texels) ||
      __builtin_mul_overflow(texels, bits, &total) || total > INT64_MAX - 7)
    return INT64_MAX;
  return (total + 7) / 8;
}

bool IsPVRTCSizeDecodable(bool two_bit_mode, int64_t width, int64_t height) {
  return width > 0 && height > 0 && IsPowerOfTwo(std::max<int64_t>(width, two_bit_mode ? 16 : 8)) &&
         IsPowerOfTwo(std::max<int64_t>(height, 8));
}

int64_t DecodePVRTC(const void* data, size_t data_size, int32_t do_2bit_mode, int32_t width, int32_t height,
                    uint8_t* output) {
  const bool two_bit = do_2bit_mode == 1;
  if (!data || !output || !IsPVRTCSizeDecodable(two_bit, width, height)) return 0;
  const int64_t padded_width = std::max<int64_t>(width, two_bit ? 16 : 8);
  const int64_t padded_height = std::max<int64_t>(height, 8);
  const int64_t words_x = padded_width / (two_bit ? 8 : 4);
  const int64_t words_y = padded_height / kWordHeight;
  const int64_t compressed = words_x * words_y * 8;
  if (static_cast<uint64_t>(compressed) > data_size) return 0;

  const PvrtcImage image(static_cast<const uint8_t*>(data), two_bit, words_x, words_y);
  if (padded_width == width && padded_height == height) {
    image.Decode(output);
    return compressed;
  }
  std::vector<uint8_t> padded;
  try {
    padded.resize(static_cast<size_t>(padded_width * padded_height * 4));
  } catch (const std::bad_alloc&) {
    return 0;
  }
  image.Decode(padded.data());
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(output + int64_t{y} * width * 4, padded.data() + y * padded_width * 4, static_cast<size_t>(width) * 4);
  return compressed;
}

}  // namespace texkit
