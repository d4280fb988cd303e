/*
 * Turns one texel of a bitmap surface into a list of typed values, each holding named channels
 * that can be read as numbers or text. GetTexelValues checks the position, then takes one of two
 * paths: block-compressed formats have their whole block decoded and one texel picked from it,
 * while the rest are read straight from the texel's bytes. Both paths choose the value class by
 * format id and append to the list the caller receives. Anything that cannot be read, such as a
 * position outside the surface or an unsupported format, yields an empty list instead of an error.
 */
#include "QelGraphics/Bitmap/TexelValues.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/Bitmap/HalfFloat.h"
#include "TextureKit/BlockDecode.h"

namespace qel {
namespace {

// Signed copies of the channel flags, matching the int32_t flag parameter of the TexelChannel
// factories.
constexpr int32_t kR = kChannelRed, kG = kChannelGreen, kB = kChannelBlue, kA = kChannelAlpha;

// In these helpers index counts elements, not bytes: index 1 here reads bytes 2 and 3.
uint16_t Word16(const uint8_t* p, int index) { return LoadLE16(p + 2 * index); }
int16_t Signed16(const uint8_t* p, int index) { return static_cast<int16_t>(Word16(p, index)); }
uint32_t Word32(const uint8_t* p, int index) { return LoadLE32(p + 4 * index); }
// Copies through memcpy because a texel's address need not be aligned for a float.
float Float32(const uint8_t* p, int index) {
  float v;
  std::memcpy(&v, p + 4 * index, 4);
  return v;
}
// Maps 0 to 0.0 and 65535 to 1.0; the signed version below maps 32767 to 1.0 and -32767 to -1.0.
float Unorm16(uint16_t w) { return static_cast<float>(w) / 65535.0f; }
float Snorm16(int16_t w) { return static_cast<float>(w) / 32767.0f; }
float Half(const uint8_t* p, int index) { return HalfToFloat(Word16(p, index)); }

// Builds the value in place and hands its ownership to the list. Arguments are deduced as they are
// written, which is why callers pass 0u and uint32_t{...} to match the constructor parameters.
template <class T, class... Args>
void Append(TexelValueList* list, Args... args) {
  list->push_back(std::make_unique<T>(args...));
}

// Both values of a 3-channel 8-bit colour: the bytes and the same as fractions.
void AppendRGB8(TexelValueList* list, uint32_t r, uint32_t g, uint32_t b) {
  // The byte form goes in first, so it precedes the fractions in the list; a byte of 51 appears as
  // 51 and then as 0.2.
  Append<TexelValueRGB8>(list, r, g, b);
  Append<TexelValueRGB32F>(list, r / 255.0f, g / 255.0f, b / 255.0f);
}

// A 16-bit colour word with red in the high bits, as the readers store it and OpenGL uploads it: 5-6-5,
// or 5-5-5 with the top bit unused. Each field is scaled to 0-255 and truncated.
void AppendRGB16(TexelValueList* list, uint16_t w, bool green_6_bits) {
  // The 5-6-5 case needs no mask, as shifting a 16-bit word by 11 leaves just five bits; the 5-5-5
  // case masks to drop the unused top bit. For example, 0x8410 read as 5-6-5 has fields 16, 32 and
  // 16, which become 131, 129 and 131.
  const uint32_t red = green_6_bits ? (w >> 11) : ((w >> 10) & 0x1Fu);
  const uint32_t green = green_6_bits ? ((w >> 5) & 0x3Fu) * 255 / 63 : ((w >> 5) & 0x1Fu) * 255 / 31;
  AppendRGB8(list, red * 255 / 31, green, (w & 0x1Fu) * 255 / 31);
}

// Linear and sRGB ids share a decoder, so the values shown are the stored ones with no gamma
// conversion. On false the decoder is left unset and must not be used.
bool DecoderOf(PixelFormatId format, texkit::Format* decoder) {
  switch (format) {
    case BC1_UNORM: case BC1_UNORM_SRGB: *decoder = texkit::Format::BC1_RGBA; return true;
    case BC2_UNORM: case BC2_UNORM_SRGB: *decoder = texkit::Format::BC2; return true;
    case BC3_UNORM: case BC3_UNORM_SRGB: *decoder = texkit::Format::BC3; return true;
    case BC7_UNORM: case BC7_UNORM_SRGB: *decoder = texkit::Format::BC7; return true;
    case BC4_UNORM: *decoder = texkit::Format::BC4_UNORM; return true;
    case BC4_SNORM: *decoder = texkit::Format::BC4_SNORM; return true;
    case BC5_UNORM: *decoder = texkit::Format::BC5_UNORM; return true;
    case BC5_SNORM: *decoder = texkit::Format::BC5_SNORM; return true;
    case BC6H_UF16: *decoder = texkit::Format::BC6H_UF16; return true;
    case BC6H_SF16: *decoder = texkit::Format::BC6H_SF16; return true;
    default: return false;
  }
}

// A signed 8-bit channel scaled by 255 / 127 and truncated; negative values keep their low 8
// bits when stored.
uint32_t SignedByteTimes255(int8_t v) { return static_cast<uint32_t>(int32_t{v} * 255 / 127); }

// Decodes all 16 texels of the block and appends the one at index, which counts row by row from 0
// to 15. The decoded texel size depends on the format: 1 byte for BC4, 2 for BC5, 8 for BC6H and 4
// for the others. The buffer is sized for the largest, 8 bytes.
void ReadCompressedTexel(PixelFormatId format, texkit::Format decoder, const uint8_t* block, int index,
                         TexelValueList* list) {
  uint8_t texels[16 * 8];
  texkit::DecodeBlock(decoder, block, texels);
  switch (format) {
    case BC4_UNORM: Append<TexelValueRGB8>(list, texels[index], 0u, 0u); return;
    case BC4_SNORM:
      Append<TexelValueRGB8>(list, SignedByteTimes255(static_cast<int8_t>(texels[index])), 0u, 0u);
      return;
    case BC5_UNORM: Append<TexelValueRGB8>(list, texels[2 * index], texels[2 * index + 1], 0u); return;
    case BC5_SNORM:
      Append<TexelValueRGB8>(list, SignedByteTimes255(static_cast<int8_t>(texels[2 * index])),
                             SignedByteTimes255(static_cast<int8_t>(texels[2 * index + 1])), 0u);
      return;
    case BC6H_UF16:
    case BC6H_SF16: {
      // Texels are 8 bytes apart but only the first three half floats are colour; the last two
      // bytes are skipped.
      const uint8_t* t = texels + 8 * index;
      Append<TexelValueRGB16F>(list, Half(t, 0), Half(t, 1), Half(t, 2));
      return;
    }
    // Reached by the BC1, BC2, BC3 and BC7 ids, linear and sRGB alike, as DecoderOf admits no
    // others.
    default: {
      const uint8_t* t = texels + 4 * index;
      Append<TexelValueRGBA8>(list, t[0], t[1], t[2], t[3]);
      return;
    }
  }
}

// Appends the values of one uncompressed texel; false for a format the inspector does not read.
bool ReadTexel(PixelFormatId format, const uint8_t* p, TexelValueList* list) {
  // The caller must have checked that p has the format's full texel size behind it, since nothing
  // is checked here. The 24-bit and 16-bit colour cases append two values through AppendRGB8; the
  // other supported formats append one.
  switch (format) {
    // Palette ids are read as four colour bytes, just like RGBA8; no palette lookup takes place
    // here.
    case RGBA8_UNORM: case PALETTE1: case PALETTE2: case PALETTE4: case PALETTE8:
      Append<TexelValueRGBA8>(list, p[0], p[1], p[2], p[3]);
      return true;
    // Stored blue first, so bytes 2 and 0 are swapped to keep the channels in R, G, B, A order.
    case BGRA8_UNORM: Append<TexelValueRGBA8>(list, p[2], p[1], p[0], p[3]); return true;
    case RGB8_UNORM: AppendRGB8(list, p[0], p[1], p[2]); return true;
    case BGR8_UNORM: AppendRGB8(list, p[2], p[1], p[0]); return true;
    case RGB_5_6_5: case BGR_5_6_5: AppendRGB16(list, Word16(p, 0), true); return true;
    case BGR_5_5_5: AppendRGB16(list, Word16(p, 0), false); return true;
    // The 2-bit and 4-bit gray ids are read as one whole byte per texel, with no bit unpacking.
    case R8_UNORM: case GRAY2: case GRAY4: case GRAY8: Append<TexelValueR8>(list, p[0]); return true;
    case A8_UNORM: Append<TexelValueA8>(list, p[0]); return true;
    case L8: Append<TexelValueL8>(list, p[0]); return true;
    case L16: Append<TexelValueL16>(list, Word16(p, 0)); return true;
    case R16_UNORM: case GRAY16: Append<TexelValueR16F>(list, Unorm16(Word16(p, 0))); return true;
    case R16_SNORM: Append<TexelValueR16F>(list, Snorm16(Signed16(p, 0))); return true;
    case R16_SINT: Append<TexelValueR16I>(list, int32_t{Signed16(p, 0)}); return true;
    case R16_UINT: Append<TexelValueR16UI>(list, uint32_t{Word16(p, 0)}); return true;
    case R16_FLOAT: Append<TexelValueFloat>(list, Half(p, 0)); return true;
    case RG16_UNORM: Append<TexelValueRG16F>(list, Unorm16(Word16(p, 0)), Unorm16(Word16(p, 1))); return true;
    case RG16_SNORM: Append<TexelValueRG16F>(list, Snorm16(Signed16(p, 0)), Snorm16(Signed16(p, 1))); return true;
    case RG16_SINT: Append<TexelValueRG16I>(list, int32_t{Signed16(p, 0)}, int32_t{Signed16(p, 1)}); return true;
    case RG16_UINT: Append<TexelValueRG16UI>(list, uint32_t{Word16(p, 0)}, uint32_t{Word16(p, 1)}); return true;
    case RG16_FLOAT: Append<TexelValueRG16F>(list, Half(p, 0), Half(p, 1)); return true;
    // Gives the raw words 0 to 65535, unlike the one- and two-channel UNORM cases above, which
    // give fractions.
    case RGBA16_UNORM:
      Append<TexelValueRGBA16UI>(list, uint32_t{Word16(p, 0)}, uint32_t{Word16(p, 1)}, uint32_t{Word16(p, 2)},
                                 uint32_t{Word16(p, 3)});
      return true;
    case RGBA16_FLOAT: Append<TexelValueRGBA16F>(list, Half(p, 0), Half(p, 1), Half(p, 2), Half(p, 3)); return true;
    case RGB16_FLOAT: Append<TexelValueRGB16F>(list, Half(p, 0), Half(p, 1), Half(p, 2)); return true;
    case R11G11B10_FLOAT: {
      // Red is in bits 0 to 10, green in 11 to 21 and blue in 22 to 31, so the last shift leaves
      // exactly blue's ten bits and needs no mask.
      const uint32_t d = Word32(p, 0);
      Append<TexelValueRGB16F>(list, Float11ToFloat(d & 0x7FF), Float11ToFloat((d >> 11) & 0x7FF),
                               Float10ToFloat(static_cast<int32_t>(d >> 22)));
      return true;
    }
    case RGB9E5: {
      float r, g, b;
      RGB9E5ToFloat(Word32(p, 0), &r, &g, &b);
      Append<TexelValueRGB16F>(list, r, g, b);
      return true;
    }
    case RGBA32_FLOAT:
      Append<TexelValueRGBA32F>(list, Float32(p, 0), Float32(p, 1), Float32(p, 2), Float32(p, 3));
      return true;
    case RGB32_FLOAT: Append<TexelValueRGB32F>(list, Float32(p, 0), Float32(p, 1), Float32(p, 2)); return true;
    case R32_FLOAT: Append<TexelValueFloat>(list, Float32(p, 0)); return true;
    case R32_UINT: Append<TexelValueUInt32>(list, Word32(p, 0)); return true;
    // Depth is repeated in red, green and blue with alpha 1, so it reads as an opaque gray.
    case D32_FLOAT: {
      const float d = Float32(p, 0);
      Append<TexelValueRGBA32F>(list, d, d, d, 1.0f);
      return true;
    }
    // The low three bytes are the depth, least significant first, and the fourth is the stencil.
    // Dividing by 16777215, the largest 24-bit number, maps the depth to 0 to 1; a float holds
    // every 24-bit integer exactly, so the cast loses nothing.
    case D24_UNORM_S8_UINT:
      Append<TexelValueDepthStencil>(list, static_cast<float>(p[2] * 65536 + p[1] * 256 + p[0]) / 16777215.0f,
                                     uint32_t{p[3]});
      return true;
    default: return false;
  }
}

}  // namespace

// Each factory sets the type tag together with the union member it names. The two must stay
// paired, because GetValue and GetValueText pick the member to read by the tag. Integer arguments
// are cut to the member's width, so 0x1FF is stored here as 0xFF.
TexelChannel TexelChannel::Unsigned8(const char* name, int32_t flag, uint32_t v) {
  return {name, flag, TexelValueType::kUnsigned8, {.u8 = static_cast<uint8_t>(v)}};
}
TexelChannel TexelChannel::Signed16(const char* name, int32_t flag, int32_t v) {
  return {name, flag, TexelValueType::kSigned16, {.i16 = static_cast<int16_t>(v)}};
}
TexelChannel TexelChannel::Unsigned16(const char* name, int32_t flag, uint32_t v) {
  return {name, flag, TexelValueType::kUnsigned16, {.u16 = static_cast<uint16_t>(v)}};
}
TexelChannel TexelChannel::Float32(const char* name, int32_t flag, float v) {
  return {name, flag, TexelValueType::kFloat32, {.f32 = v}};
}
TexelChannel TexelChannel::Unsigned32(const char* name, int32_t flag, uint32_t v) {
  return {name, flag, TexelValueType::kUnsigned32, {.u32 = v}};
}

// A double represents each of these types exactly, including the full 32-bit unsigned range.
double TexelChannel::GetValue() const {
  switch (type) {
    case TexelValueType::kUnsigned8: return value.u8;
    case TexelValueType::kSigned16: return value.i16;
    case TexelValueType::kUnsigned16: return value.u16;
    case TexelValueType::kFloat32: return value.f32;
    case TexelValueType::kUnsigned32: return value.u32;
  }
  // Reached only if type holds none of the listed values.
  return 0;
}

// Nine significant digits are enough to tell any two different floats apart. The integer types
// pass through GetValue and int64_t, so one format string serves signed and unsigned alike.
std::string TexelChannel::GetValueText() const {
  char text[32];
  if (type == TexelValueType::kFloat32)
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value.f32));
  else
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(GetValue()));
  return text;
}

using C = TexelChannel;

// The constructors from here on fix the kind, the channel names and the channel order of each
// value; the factories do the narrowing, so callers can pass plain 32-bit numbers.
TexelValueRGBA8::TexelValueRGBA8(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    : TexelValueOf(kTexelValueRGBA8, {C::Unsigned8("R", kR, r), C::Unsigned8("G", kG, g), C::Unsigned8("B", kB, b),
                                      C::Unsigned8("A", kA, a)}) {}
TexelValueRGB8::TexelValueRGB8(uint32_t r, uint32_t g, uint32_t b)
    : TexelValueOf(kTexelValueRGB8, {C::Unsigned8("R", kR, r), C::Unsigned8("G", kG, g), C::Unsigned8("B", kB, b)}) {}
TexelValueDepthStencil::TexelValueDepthStencil(float depth, uint32_t stencil)
    : TexelValueOf(kTexelValueDepthStencil,
                   {C::Float32("D", kChannelDepth, depth), C::Unsigned8("S", kChannelStencil, stencil)}) {}
TexelValueR16F::TexelValueR16F(float r) : TexelValueOf(kTexelValueR16F, {C::Float32("R", kR, r)}) {}
// Shares its kind with TexelValueR16UI below, so only the channel's type tells signed from
// unsigned; the two-channel versions have separate kinds.
TexelValueR16I::TexelValueR16I(int32_t r) : TexelValueOf(kTexelValueR16, {C::Signed16("R", kR, r)}) {}
TexelValueR16UI::TexelValueR16UI(uint32_t r) : TexelValueOf(kTexelValueR16, {C::Unsigned16("R", kR, r)}) {}
TexelValueRG16F::TexelValueRG16F(float r, float g)
    : TexelValueOf(kTexelValueRG16F, {C::Float32("R", kR, r), C::Float32("G", kG, g)}) {}
TexelValueRG16I::TexelValueRG16I(int32_t r, int32_t g)
    : TexelValueOf(kTexelValueRG16I, {C::Signed16("R", kR, r), C::Signed16("G", kG, g)}) {}
TexelValueRG16UI::TexelValueRG16UI(uint32_t r, uint32_t g)
    : TexelValueOf(kTexelValueRG16UI, {C::Unsigned16("R", kR, r), C::Unsigned16("G", kG, g)}) {}
TexelValueRGB16F::TexelValueRGB16F(float r, float g, float b)
    : TexelValueOf(kTexelValueRGB16F, {C::Float32("R", kR, r), C::Float32("G", kG, g), C::Float32("B", kB, b)}) {}
TexelValueRGB32F::TexelValueRGB32F(float r, float g, float b)
    : TexelValueOf(kTexelValueRGB32F, {C::Float32("R", kR, r), C::Float32("G", kG, g), C::Float32("B", kB, b)}) {}
TexelValueRGBA16F::TexelValueRGBA16F(float r, float g, float b, float a)
    : TexelValueOf(kTexelValueRGBA16F, {C::Float32("R", kR, r), C::Float32("G", kG, g), C::Float32("B", kB, b),
                                        C::Float32("A", kA, a)}) {}
TexelValueRGBA16UI::TexelValueRGBA16UI(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
    : TexelValueOf(kTexelValueRGBA16UI, {C::Unsigned16("R", kR, r), C::Unsigned16("G", kG, g),
                                         C::Unsigned16("B", kB, b), C::Unsigned16("A", kA, a)}) {}
TexelValueRGBA32F::TexelValueRGBA32F(float r, float g, float b, float a)
    : TexelValueOf(kTexelValueRGBA32F, {C::Float32("R", kR, r), C::Float32("G", kG, g), C::Float32("B", kB, b),
                                        C::Float32("A", kA, a)}) {}
TexelValueR8::TexelValueR8(uint32_t r) : TexelValueOf(kTexelValueR8, {C::Unsigned8("R", kR, r)}) {}
TexelValueA8::TexelValueA8(uint32_t a) : TexelValueOf(kTexelValueA8, {C::Unsigned8("A", kA, a)}) {}
TexelValueL8::TexelValueL8(uint32_t l) : TexelValueOf(kTexelValueL8, {C::Unsigned8("L", kChannelLuminance, l)}) {}
TexelValueL16::TexelValueL16(uint32_t l) : TexelValueOf(kTexelValueL16, {C::Unsigned16("L", kChannelLuminance, l)}) {}
TexelValueFloat::TexelValueFloat(float r) : TexelValueOf(kTexelValueFloat, {C::Float32("R", kR, r)}) {}
TexelValueUInt32::TexelValueUInt32(uint32_t r) : TexelValueOf(kTexelValueUInt32, {C::Unsigned32("R", kR, r)}) {}

void ClearTexelValues(TexelValueList* list) { list->clear(); }

// Replaces the target's contents with clones, so the two lists share no values. They must be
// different lists: clearing the target first would otherwise empty the source.
void CopyTexelValues(const TexelValueList& source, TexelValueList* target) {
  ClearTexelValues(target);
  for (const auto& value : source) target->push_back(value->Clone());
}

TexelValueList GetTexelValues(const ImageSurface& surface, int32_t x, int32_t y) {
  TexelValueList list;
  // Rejecting negative positions here keeps the divisions, remainders and offsets below from going
  // negative through x or y.
  if (x < 0 || y < 0 || x >= surface.GetWidth() || y >= surface.GetHeight()) return list;
  const uint8_t* data = surface.GetData();
  if (!data) return list;
  const PixelFormatId format = surface.GetFormat();
  const PixelFormatInfo& info = GetPixelFormatInfo(format);
  const int64_t pitch = surface.GetPitch();

  texkit::Format decoder;
  if (DecoderOf(format, &decoder)) {
    // Pitch counts the bytes of one row of blocks. With 4x4 blocks of 8 bytes and a pitch of 64,
    // texel (6, 5) lies in block column 1 and block row 1, at offset 8 + 64 = 72, and has index 2
    // + 4 * 1 = 6 inside the block. The 64-bit arithmetic keeps large surfaces from overflowing.
    const int64_t offset = int64_t{x / info.block_width} * info.block_bytes + int64_t{y / info.block_height} * pitch;
    const int64_t block_bytes = texkit::BlockBytes(decoder);
    // A buffer that ends before the block does gives an empty list rather than a partial read.
    if (offset + block_bytes > surface.GetBufferSize()) return list;
    uint8_t block[16];
    std::memcpy(block, data + offset, static_cast<size_t>(block_bytes));
    ReadCompressedTexel(format, decoder, block, x % info.block_width + 4 * (y % info.block_height), &list);
    return list;
  }
  const int64_t offset = int64_t{x} * info.block_bytes + int64_t{y} * pitch;
  // A block width other than 1 here means a block format with no decoder above, which cannot be
  // addressed texel by texel. A row without a positive size is refused too, as the bounds check
  // would mean nothing for it.
  if (info.block_width != 1 || info.block_bytes <= 0 || offset + info.block_bytes > surface.GetBufferSize())
    return list;
  // The result can be ignored, because a false return has appended nothing and the empty list
  // already says so.
  ReadTexel(format, data + offset, &list);
  return list;
}

}  // namespace qel
