// The format converter: any decoded frame to 32bppRGBA or 64bppRGBA, grey frames to 8- or 16-bit
// grey, and the packed 16- and 32-bit frames to their packed targets. Uncommon pairs go through a
// row of 16-bit RGBA; the frequent 8-bit ones have direct loops.
#include <algorithm>
#include <cstring>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"

namespace qel::platform {

namespace {

using codec::ReadLe16;
using codec::ReadLe32;

// Channel order of the byte- and word-per-channel layouts; -1 for a channel that is absent.
struct ChannelLayout {
  WicPixelFormat format;
  int channel_bytes;
  // Counts stored slots, padding included, so k32bppBGR has 4 channels although its alpha is -1.
  // UnpackRow multiplies it by channel_bytes to step from pixel to pixel.
  int channels;
  // Positions are counted in channels, not bytes; a 16-bit layout doubles them when reading.
  int red, green, blue, alpha;
  bool premultiplied;
};

// A row here is enough to make a format a valid source, since CanUnpack looks it up and UnpackRow
// reads it through the generic loop.
constexpr ChannelLayout kChannelLayouts[] = {
    {WicPixelFormat::k24bppBGR, 1, 3, 2, 1, 0, -1, false},
    {WicPixelFormat::k24bppRGB, 1, 3, 0, 1, 2, -1, false},
    {WicPixelFormat::k32bppBGR, 1, 4, 2, 1, 0, -1, false},
    {WicPixelFormat::k32bppRGB, 1, 4, 0, 1, 2, -1, false},
    {WicPixelFormat::k32bppBGRA, 1, 4, 2, 1, 0, 3, false},
    {WicPixelFormat::k32bppPBGRA, 1, 4, 2, 1, 0, 3, true},
    {WicPixelFormat::k32bppRGBA, 1, 4, 0, 1, 2, 3, false},
    {WicPixelFormat::k32bppPRGBA, 1, 4, 0, 1, 2, 3, true},
    {WicPixelFormat::k48bppRGB, 2, 3, 0, 1, 2, -1, false},
    {WicPixelFormat::k48bppBGR, 2, 3, 2, 1, 0, -1, false},
    {WicPixelFormat::k64bppRGB, 2, 4, 0, 1, 2, -1, false},
    {WicPixelFormat::k64bppRGBA, 2, 4, 0, 1, 2, 3, false},
    {WicPixelFormat::k64bppBGRA, 2, 4, 2, 1, 0, 3, false},
    {WicPixelFormat::k64bppPRGBA, 2, 4, 0, 1, 2, 3, true},
    {WicPixelFormat::k64bppPBGRA, 2, 4, 2, 1, 0, 3, true},
};

// Null means the format has no plain per-channel layout. Grey, indexed, CMYK and packed formats
// are recognised by the predicates below instead.
const ChannelLayout* FindChannelLayout(WicPixelFormat format) {
  for (const ChannelLayout& layout : kChannelLayouts)
    if (layout.format == format) return &layout;
  return nullptr;
}

// Fixed-point, half and float greys are left out. UnpackRow reads any grey without its own case as
// 16-bit little-endian, so a format added here needs a case there too.
bool IsGray(WicPixelFormat f) {
  return f == WicPixelFormat::kBlackWhite || f == WicPixelFormat::k2bppGray ||
         f == WicPixelFormat::k4bppGray || f == WicPixelFormat::k8bppGray || f == WicPixelFormat::k16bppGray;
}
bool IsIndexed(WicPixelFormat f) {
  return f == WicPixelFormat::k1bppIndexed || f == WicPixelFormat::k2bppIndexed ||
         f == WicPixelFormat::k4bppIndexed || f == WicPixelFormat::k8bppIndexed;
}
bool IsCmyk(WicPixelFormat f) {
  return f == WicPixelFormat::k32bppCMYK || f == WicPixelFormat::k64bppCMYK ||
         f == WicPixelFormat::k40bppCMYKAlpha || f == WicPixelFormat::k80bppCMYKAlpha;
}
// Each format listed here needs its own case in UnpackRow. Without one it would reach the channel
// table lookup there, which answers null for it.
bool IsPacked(WicPixelFormat f) {
  return f == WicPixelFormat::k16bppBGR555 || f == WicPixelFormat::k16bppBGR565 ||
         f == WicPixelFormat::k32bppBGR101010;
}
// What the 16-bit RGBA row can be filled from.
bool CanUnpack(WicPixelFormat f) {
  return IsGray(f) || IsIndexed(f) || IsCmyk(f) || IsPacked(f) || FindChannelLayout(f);
}

// 257 is 0x101, so the byte is repeated: 0x80 becomes 0x8080 and 255 becomes 65535. Narrow16 turns
// the result back into exactly the same byte.
constexpr uint16_t Expand8(uint32_t v) { return static_cast<uint16_t>(v * 257); }
// 16 to 8 bit, rounded to nearest.
constexpr uint8_t Narrow16(uint32_t v) { return static_cast<uint8_t>((v * 255 + 32895) >> 16); }
// A field of `bits` bits widened to 8 by repeating its top bits.
constexpr uint32_t Widen(uint32_t v, int bits) { return (v << (8 - bits)) | (v >> (2 * bits - 8)); }

// Works for widths of 1, 2 and 4, where no pixel straddles two bytes. With 2 bits and x = 5 the
// pixel starts at bit 10, so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3.
uint32_t SubByte(const uint8_t* row, uint32_t x, uint32_t bits) {
  uint32_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

uint16_t Unpremultiply(uint32_t c, uint32_t a) {
  // A fully transparent pixel has no recoverable colour; black is returned and the division by
  // zero avoided.
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: c = 16384 with a = 32768 gives 32768. The largest sum, 65535 *
  // 65535 + 32767, still fits in 32 bits. The clamp handles a colour greater than its alpha, which
  // would otherwise wrap in the cast.
  return static_cast<uint16_t>(std::min<uint32_t>(65535, (c * 65535 + a / 2) / a));
}

uint16_t InkToLight(uint32_t ink, uint32_t black) {
  // Light is what both the ink and the black let through, rounded to nearest. No ink and no black
  // give 65535, while full ink or full black gives 0. Inputs must not exceed 65535, or the
  // subtraction wraps.
  return static_cast<uint16_t>(((65535 - ink) * (65535 - black) + 32767) / 65535);
}

// Fills `rgba` with the row as 16-bit red, green, blue, alpha.
void UnpackRow(const ImageFrameInfo& image, const uint8_t* row, uint16_t* rgba) {
  // The caller must have checked the format with CanUnpack and provide 4 * width values in `rgba`.
  // Alpha always leaves here straight, never premultiplied.
  const uint32_t width = image.width;
  const WicPixelFormat f = image.format;
  auto put = [&](uint32_t x, uint16_t r, uint16_t g, uint16_t b, uint16_t a) {
    rgba[4 * x] = r;
    rgba[4 * x + 1] = g;
    rgba[4 * x + 2] = b;
    rgba[4 * x + 3] = a;
  };
  if (IsGray(f)) {
    for (uint32_t x = 0; x < width; ++x) {
      uint16_t v;
      switch (f) {
        case WicPixelFormat::kBlackWhite: v = SubByte(row, x, 1) ? 65535 : 0; break;
        // The multiplier repeats the bits across the word, so the top value reaches full white: 3
        // * 0x5555 and 15 * 0x1111 are both 65535.
        case WicPixelFormat::k2bppGray: v = static_cast<uint16_t>(SubByte(row, x, 2) * 0x5555); break;
        case WicPixelFormat::k4bppGray: v = static_cast<uint16_t>(SubByte(row, x, 4) * 0x1111); break;
        case WicPixelFormat::k8bppGray: v = Expand8(row[x]); break;
        default: v = ReadLe16(row + 2 * x); break;
      }
      // All three colours carry the same value, which is why the grey routes can read red alone.
      put(x, v, v, v, 65535);
    }
    return;
  }
  if (IsIndexed(f)) {
    const uint32_t bits = BitsPerPixel(f);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t index = bits == 8 ? row[x] : SubByte(row, x, bits);
      // A pixel may name an entry beyond the palette; it becomes opaque black instead of reading
      // out of bounds.
      uint32_t c = index < image.palette.size() ? image.palette[index] : 0xff000000u;
      put(x, Expand8((c >> 16) & 0xff), Expand8((c >> 8) & 0xff), Expand8(c & 0xff), Expand8(c >> 24));
    }
    return;
  }
  if (IsCmyk(f)) {
    const bool deep = f == WicPixelFormat::k64bppCMYK || f == WicPixelFormat::k80bppCMYKAlpha;
    const bool alpha = f == WicPixelFormat::k40bppCMYKAlpha || f == WicPixelFormat::k80bppCMYKAlpha;
    const uint32_t channels = alpha ? 5 : 4;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v[5];
      // Bytes are expanded first so that InkToLight always sees the 0 to 65535 range. Slot 3 is
      // black, which darkens each of the other three inks, and slot 4 is alpha, passed through
      // unchanged.
      for (uint32_t i = 0; i < channels; ++i)
        v[i] = deep ? ReadLe16(row + 2 * (x * channels + i)) : Expand8(row[x * channels + i]);
      put(x, InkToLight(v[0], v[3]), InkToLight(v[1], v[3]), InkToLight(v[2], v[3]),
          static_cast<uint16_t>(alpha ? v[4] : 65535));
    }
    return;
  }
  switch (f) {
    case WicPixelFormat::k16bppBGR555:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t w = ReadLe16(row + 2 * x);
        // Repeating the top bits keeps both ends of the range exact: 31 becomes 248 | 7 = 255, and
        // 16 becomes 128 | 4 = 132.
        put(x, Expand8(Widen((w >> 10) & 31, 5)), Expand8(Widen((w >> 5) & 31, 5)), Expand8(Widen(w & 31, 5)), 65535);
      }
      return;
    case WicPixelFormat::k16bppBGR565:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t w = ReadLe16(row + 2 * x);
        put(x, Expand8(Widen(w >> 11, 5)), Expand8(Widen((w >> 5) & 63, 6)), Expand8(Widen(w & 31, 5)), 65535);
      }
      return;
    case WicPixelFormat::k32bppBGR101010:
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t w = ReadLe32(row + 4 * x);
        // Ten bits become sixteen by the same repetition: 1023 gives 65535 and 512 gives 32800.
        // The word's top two bits are ignored.
        auto ten = [](uint32_t v) { return static_cast<uint16_t>((v << 6) | (v >> 4)); };
        put(x, ten((w >> 20) & 1023), ten((w >> 10) & 1023), ten(w & 1023), 65535);
      }
      return;
    default: break;
  }
  // The dereference relies on CanUnpack: a format that got past the branches above can only have
  // been accepted through this table.
  const ChannelLayout& layout = *FindChannelLayout(f);
  const uint32_t step = static_cast<uint32_t>(layout.channel_bytes * layout.channels);
  for (uint32_t x = 0; x < width; ++x) {
    const uint8_t* p = row + x * step;
    auto channel = [&](int i) -> uint32_t {
      return layout.channel_bytes == 1 ? Expand8(p[i]) : ReadLe16(p + 2 * i);
    };
    uint32_t r = channel(layout.red), g = channel(layout.green), b = channel(layout.blue);
    uint32_t a = layout.alpha >= 0 ? channel(layout.alpha) : 65535;
    // Alpha must be divided out here because the later steps treat the row as straight colour.
    if (layout.premultiplied) {
      put(x, Unpremultiply(r, a), Unpremultiply(g, a), Unpremultiply(b, a), static_cast<uint16_t>(a));
    } else {
      put(x, static_cast<uint16_t>(r), static_cast<uint16_t>(g), static_cast<uint16_t>(b), static_cast<uint16_t>(a));
    }
  }
}

// Direct loops for the frames that most files decode to.
bool FastRgba8Row(const ImageFrameInfo& image, const uint8_t* src, uint8_t* dst) {
  // Answers false without touching `dst` for any other format, and ConvertRows then takes the
  // 16-bit path. Premultiplied layouts are not handled here, since they need the division.
  const uint32_t width = image.width;
  switch (image.format) {
    case WicPixelFormat::k24bppBGR:
      for (uint32_t x = 0; x < width; ++x, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 255;
      }
      return true;
    case WicPixelFormat::k32bppBGR:
    case WicPixelFormat::k32bppBGRA: {
      // The fourth byte of k32bppBGR is padding, so its content must not reach alpha.
      const bool opaque = image.format == WicPixelFormat::k32bppBGR;
      for (uint32_t x = 0; x < width; ++x, src += 4, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = opaque ? 255 : src[3];
      }
      return true;
    }
    case WicPixelFormat::k8bppIndexed:
      for (uint32_t x = 0; x < width; ++x, dst += 4) {
        // Uses the same opaque black as UnpackRow for an index beyond the palette.
        uint32_t c = src[x] < image.palette.size() ? image.palette[src[x]] : 0xff000000u;
        dst[0] = static_cast<uint8_t>(c >> 16);
        dst[1] = static_cast<uint8_t>(c >> 8);
        dst[2] = static_cast<uint8_t>(c);
        dst[3] = static_cast<uint8_t>(c >> 24);
      }
      return true;
    default: return false;
  }
}

enum class Route { kNone, kCopy, kRgba8, kRgba16, kGray8, kGray16, k555To565, kRgba1010102 };

Route FindRoute(WicPixelFormat source, WicPixelFormat target) {
  // Checked before the equality test, so even a plain copy is refused for a source that cannot be
  // unpacked, such as k128bppRGBAFloat.
  if (source == WicPixelFormat::kUndefined || !CanUnpack(source)) return Route::kNone;
  if (source == target) return Route::kCopy;
  switch (target) {
    case WicPixelFormat::k32bppRGBA: return Route::kRgba8;
    case WicPixelFormat::k64bppRGBA: return Route::kRgba16;
    // Colour is never reduced to grey; only grey sources have these two routes.
    case WicPixelFormat::k8bppGray: return IsGray(source) ? Route::kGray8 : Route::kNone;
    case WicPixelFormat::k16bppGray: return IsGray(source) ? Route::kGray16 : Route::kNone;
    case WicPixelFormat::k16bppBGR565:
      return source == WicPixelFormat::k16bppBGR555 ? Route::k555To565 : Route::kNone;
    case WicPixelFormat::k32bppRGBA1010102: return Route::kRgba1010102;
    default: return Route::kNone;
  }
}

}  // namespace

bool CanConvertPixels(WicPixelFormat source, WicPixelFormat target) {
  return FindRoute(source, target) != Route::kNone;
}

bool ConvertPixels(const DecodedImage& source, WicPixelFormat target, uint8_t* dst, size_t dst_pitch,
                   size_t dst_size) {
  // The source buffer is verified against its own stride and height before any row is read. Zero
  // height is refused here, so height - 1 below cannot wrap.
  if (FindRoute(source.format, target) == Route::kNone || !source.pixels || !dst || source.width == 0 ||
      source.height == 0 || source.size < uint64_t{source.stride} * source.height ||
      source.stride < codec::RowBytes(source.format, source.width))
    return false;
  const uint64_t row_bytes = codec::RowBytes(target, source.width);
  // The last row needs only its pixels, not a full pitch. A 10 by 3 RGBA frame of 40-byte rows at
  // pitch 64 needs 64 * 2 + 40 = 168 bytes, not 192.
  if (dst_pitch < row_bytes || uint64_t{dst_pitch} * (source.height - 1) + row_bytes > dst_size) return false;
  codec::ConvertRows(source, source.pixels.get(), source.stride, source.height, target, dst, dst_pitch);
  return true;
}

namespace codec {

void ConvertRows(const ImageFrameInfo& frame, const uint8_t* src, size_t src_stride, uint32_t rows,
                 WicPixelFormat target, uint8_t* dst, size_t dst_pitch) {
  // Buffer sizes are not checked here; the caller must guarantee them. Only the width, format and
  // palette are taken from `frame`, so `rows` may cover just a part of its height.
  const Route route = FindRoute(frame.format, target);
  if (route == Route::kNone) return;
  const uint32_t width = frame.width;
  const size_t row_bytes = static_cast<size_t>(RowBytes(target, width));
  std::vector<uint16_t> rgba;
  // One row buffer serves the whole call. The two routes that work directly on the source bytes do
  // without it.
  if (route != Route::kCopy && route != Route::k555To565) rgba.resize(size_t{width} * 4);
  for (uint32_t y = 0; y < rows; ++y, src += src_stride) {
    uint8_t* out = dst + uint64_t{y} * dst_pitch;
    // In this switch `continue` finishes the row, while `break` falls through to UnpackRow below.
    switch (route) {
      case Route::kCopy:
        std::memcpy(out, src, row_bytes);
        continue;
      case Route::k555To565:
        for (uint32_t x = 0; x < width; ++x) {
          uint32_t w = ReadLe16(src + 2 * x);
          uint32_t g5 = (w >> 5) & 31;
          // Red moves up one bit, blue stays, and green grows from 5 to 6 bits by repeating its
          // top bit: 16 becomes 33 and 31 becomes 63. The unused top bit of the source is dropped.
          uint32_t v = ((w & 0x7c00) << 1) | (((g5 << 1) | (g5 >> 4)) << 5) | (w & 31);
          out[2 * x] = static_cast<uint8_t>(v);
          out[2 * x + 1] = static_cast<uint8_t>(v >> 8);
        }
        continue;
      case Route::kRgba8:
        if (FastRgba8Row(frame, src, out)) continue;
        break;
      default: break;
    }
    UnpackRow(frame, src, rgba.data());
    switch (route) {
      case Route::kRgba8:
        for (size_t i = 0; i < size_t{width} * 4; ++i) out[i] = Narrow16(rgba[i]);
        break;
      case Route::kRgba16:
        for (size_t i = 0; i < size_t{width} * 4; ++i) {
          // The low byte goes first, so the output is little-endian whatever the host's byte
          // order.
          out[2 * i] = static_cast<uint8_t>(rgba[i]);
          out[2 * i + 1] = static_cast<uint8_t>(rgba[i] >> 8);
        }
        break;
      case Route::kGray8:
        for (uint32_t x = 0; x < width; ++x) out[x] = Narrow16(rgba[4 * x]);
        break;
      case Route::kGray16:
        for (uint32_t x = 0; x < width; ++x) {
          out[2 * x] = static_cast<uint8_t>(rgba[4 * x]);
          out[2 * x + 1] = static_cast<uint8_t>(rgba[4 * x] >> 8);
        }
        break;
      case Route::kRgba1010102:
        for (uint32_t x = 0; x < width; ++x) {
          // Red goes in the low bits. Values are cut, not rounded: colours keep their top 10 bits
          // and alpha its top 2, so an alpha of 65535 becomes 3 and 32768 becomes 2. Ten-bit
          // source fields come through unchanged.
          uint32_t v = (uint32_t{rgba[4 * x]} >> 6) | ((uint32_t{rgba[4 * x + 1]} >> 6) << 10) |
                       ((uint32_t{rgba[4 * x + 2]} >> 6) << 20) | ((uint32_t{rgba[4 * x + 3]} >> 14) << 30);
          // memcpy lets `out` have any alignment, which a write through a 32-bit pointer would
          // not.
          std::memcpy(out + 4 * x, &v, 4);
        }
        break;
      default: break;
    }
  }
}

}  // namespace codec
}  // namespace qel::platform
