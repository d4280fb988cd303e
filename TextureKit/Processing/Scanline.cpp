// Load and store of one row of texels as RGBA floats, per format.
#include <bit>
#include <cstring>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/BlockEncode.h"
#include "TextureKit/Processing/FormatTable.h"
#include "TextureKit/Processing/PixelValues.h"
#include "TextureKit/Processing/SurfaceIO.h"
#include "TextureKit/TextureProcessing.h"

namespace texkit {

using namespace detail;

namespace {

using F = DxgiFormat;

// Uses memcpy because a texel pointer into a row need not be aligned for T, and reading through a
// cast pointer would break the aliasing rules. The value takes the host's byte order, and the
// shifts and masks below expect the first byte to be the lowest.
template <typename T>
T Get(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
// T comes from the argument and sets how many bytes are written, so callers cast to uint16_t for a
// 16-bit field. An uncast uint32_t would overwrite the next channel or texel.
template <typename T>
void Put(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// Channel kinds of the plain formats: n channels of one type, in RGBA order.
enum class Kind { kFloat32, kHalf, kUnorm, kSnorm, kUint, kSint };

struct Plain {
  int channels;
  int bytes;  // per channel
  Kind kind;
};

// Fills *p and returns true only for formats whose channels are whole 1-, 2- or 4-byte values in
// RGBA order. On false *p stays unset and the caller tries the next layout. LoadRow and StoreRow
// share this table, so an edit here changes both directions.
bool PlainLayout(DxgiFormat format, Plain* p) {
  switch (format) {
    case F::R32G32B32A32_FLOAT: *p = {4, 4, Kind::kFloat32}; return true;
    case F::R32G32B32A32_UINT: *p = {4, 4, Kind::kUint}; return true;
    case F::R32G32B32A32_SINT: *p = {4, 4, Kind::kSint}; return true;
    case F::R32G32B32_FLOAT: *p = {3, 4, Kind::kFloat32}; return true;
    case F::R32G32B32_UINT: *p = {3, 4, Kind::kUint}; return true;
    case F::R32G32B32_SINT: *p = {3, 4, Kind::kSint}; return true;
    case F::R16G16B16A16_FLOAT: *p = {4, 2, Kind::kHalf}; return true;
    case F::R16G16B16A16_UNORM: *p = {4, 2, Kind::kUnorm}; return true;
    case F::R16G16B16A16_UINT: *p = {4, 2, Kind::kUint}; return true;
    case F::R16G16B16A16_SNORM: *p = {4, 2, Kind::kSnorm}; return true;
    case F::R16G16B16A16_SINT: *p = {4, 2, Kind::kSint}; return true;
    case F::R32G32_FLOAT: *p = {2, 4, Kind::kFloat32}; return true;
    case F::R32G32_UINT: *p = {2, 4, Kind::kUint}; return true;
    case F::R32G32_SINT: *p = {2, 4, Kind::kSint}; return true;
    // The sRGB variant shares the linear entry: codes pass through unchanged here, and the
    // transfer curve is applied by LoadSurface and PrepareTexels.
    case F::R8G8B8A8_UNORM: case F::R8G8B8A8_UNORM_SRGB: *p = {4, 1, Kind::kUnorm}; return true;
    case F::R8G8B8A8_UINT: *p = {4, 1, Kind::kUint}; return true;
    case F::R8G8B8A8_SNORM: *p = {4, 1, Kind::kSnorm}; return true;
    case F::R8G8B8A8_SINT: *p = {4, 1, Kind::kSint}; return true;
    case F::R16G16_FLOAT: *p = {2, 2, Kind::kHalf}; return true;
    case F::R16G16_UNORM: *p = {2, 2, Kind::kUnorm}; return true;
    case F::R16G16_UINT: *p = {2, 2, Kind::kUint}; return true;
    case F::R16G16_SNORM: *p = {2, 2, Kind::kSnorm}; return true;
    case F::R16G16_SINT: *p = {2, 2, Kind::kSint}; return true;
    case F::R32_FLOAT: case F::D32_FLOAT: *p = {1, 4, Kind::kFloat32}; return true;
    case F::R32_UINT: *p = {1, 4, Kind::kUint}; return true;
    case F::R32_SINT: *p = {1, 4, Kind::kSint}; return true;
    case F::R8G8_UNORM: *p = {2, 1, Kind::kUnorm}; return true;
    case F::R8G8_UINT: *p = {2, 1, Kind::kUint}; return true;
    case F::R8G8_SNORM: *p = {2, 1, Kind::kSnorm}; return true;
    case F::R8G8_SINT: *p = {2, 1, Kind::kSint}; return true;
    case F::R16_FLOAT: *p = {1, 2, Kind::kHalf}; return true;
    case F::R16_UNORM: case F::D16_UNORM: *p = {1, 2, Kind::kUnorm}; return true;
    case F::R16_UINT: *p = {1, 2, Kind::kUint}; return true;
    case F::R16_SNORM: *p = {1, 2, Kind::kSnorm}; return true;
    case F::R16_SINT: *p = {1, 2, Kind::kSint}; return true;
    case F::R8_UNORM: *p = {1, 1, Kind::kUnorm}; return true;
    case F::R8_UINT: *p = {1, 1, Kind::kUint}; return true;
    case F::R8_SNORM: *p = {1, 1, Kind::kSnorm}; return true;
    case F::R8_SINT: *p = {1, 1, Kind::kSint}; return true;
    default: return false;
  }
}

// Normalised kinds are scaled by their largest code, while integer kinds keep their numeric value:
// an 8-bit kUint code of 200 loads as 200.0, not as a fraction.
float LoadChannel(const uint8_t* p, int bytes, Kind kind) {
  switch (kind) {
    case Kind::kFloat32: return Get<float>(p);
    case Kind::kHalf: return HalfBitsToFloat(Get<uint16_t>(p));
    case Kind::kUnorm:
      return bytes == 1 ? UnormToFloat(p[0], 0xFF) : UnormToFloat(Get<uint16_t>(p), 0xFFFF);
    case Kind::kSnorm:
      // The signed type has to be applied before the conversion, so that byte 0x81 is read as -127
      // and not as 129.
      return bytes == 1 ? SnormToFloat(static_cast<int8_t>(p[0]), 0x7F) : SnormToFloat(Get<int16_t>(p), 0x7FFF);
    case Kind::kUint:
      // A float holds whole numbers exactly up to 2^24, so 8- and 16-bit codes load exactly, while
      // a 32-bit 16777217 loads as 16777216.
      return bytes == 1 ? p[0] : bytes == 2 ? Get<uint16_t>(p) : static_cast<float>(Get<uint32_t>(p));
    case Kind::kSint:
      return bytes == 1 ? static_cast<int8_t>(p[0]) : bytes == 2 ? Get<int16_t>(p) : static_cast<float>(Get<int32_t>(p));
  }
  return 0.0f;
}

// Mirrors LoadChannel. The range goes to the conversion helpers as the largest code, or as both
// ends for kSint, and the width written must match bytes so that the neighbouring channel is not
// touched.
void StoreChannel(uint8_t* p, int bytes, Kind kind, float f) {
  switch (kind) {
    case Kind::kFloat32: Put(p, f); return;
    case Kind::kHalf: Put(p, FloatToHalfNearest(f)); return;
    case Kind::kUnorm:
      if (bytes == 1) p[0] = static_cast<uint8_t>(FloatToUnorm(f, 0xFF));
      else Put(p, static_cast<uint16_t>(FloatToUnorm(f, 0xFFFF)));
      return;
    case Kind::kSnorm:
      // Going through int8_t keeps the bit pattern of a negative code: -127 is stored as 0x81,
      // which LoadChannel reads back as -127.
      if (bytes == 1) p[0] = static_cast<uint8_t>(static_cast<int8_t>(FloatToSnorm(f, 0x7F)));
      else Put(p, static_cast<int16_t>(FloatToSnorm(f, 0x7FFF)));
      return;
    case Kind::kUint:
      if (bytes == 1) p[0] = static_cast<uint8_t>(FloatToUint(f, 0xFF));
      else if (bytes == 2) Put(p, static_cast<uint16_t>(FloatToUint(f, 0xFFFF)));
      else Put(p, FloatToUint(f, 0xFFFFFFFFu));
      return;
    case Kind::kSint:
      if (bytes == 1) p[0] = static_cast<uint8_t>(static_cast<int8_t>(FloatToSint(f, -128, 127)));
      else if (bytes == 2) Put(p, static_cast<int16_t>(FloatToSint(f, -32768, 32767)));
      else Put(p, FloatToSint(f, INT32_MIN, INT32_MAX));
      return;
  }
}

// A packed 32- or 16-bit texel of fields (shift, bits), in RGBA order; bits 0 means absent.
struct Field {
  uint32_t shift, bits;
};
struct Packed {
  int bytes;
  // The index is the output channel, not the position in the word: for B5G6R5, f[0] is red at
  // shift 11 and f[2] is blue at shift 0.
  Field f[4];
};

// Same contract as PlainLayout, for texels whose channels share one word or lie in BGR order. The
// fields of an entry must not overlap, because StoreRow joins them with OR.
bool PackedUnormLayout(DxgiFormat format, Packed* p) {
  switch (format) {
    case F::R10G10B10A2_UNORM: *p = {4, {{0, 10}, {10, 10}, {20, 10}, {30, 2}}}; return true;
    case F::B5G6R5_UNORM: *p = {2, {{11, 5}, {5, 6}, {0, 5}, {0, 0}}}; return true;
    case F::B5G5R5A1_UNORM: *p = {2, {{10, 5}, {5, 5}, {0, 5}, {15, 1}}}; return true;
    case F::B4G4R4A4_UNORM: *p = {2, {{8, 4}, {4, 4}, {0, 4}, {12, 4}}}; return true;
    case F::B8G8R8A8_UNORM: case F::B8G8R8A8_UNORM_SRGB: *p = {4, {{16, 8}, {8, 8}, {0, 8}, {24, 8}}}; return true;
    case F::B8G8R8X8_UNORM: case F::B8G8R8X8_UNORM_SRGB: *p = {4, {{16, 8}, {8, 8}, {0, 8}, {0, 0}}}; return true;
    default: return false;
  }
}

uint32_t GetPacked(const uint8_t* p, int bytes) { return bytes == 2 ? Get<uint16_t>(p) : Get<uint32_t>(p); }
void PutPacked(uint8_t* p, int bytes, uint32_t v) {
  if (bytes == 2) Put(p, static_cast<uint16_t>(v));
  else Put(p, v);
}

// The packed YUV formats: which code of each texel (or pair) sits where, as 8-, 16- or 32-bit fields.
void LoadYuv(DxgiFormat format, const uint8_t* row, uint64_t width, Float4* out) {
  // Takes the codes in y, u, v order whatever their order in memory, so each case below does its
  // own reordering. Alpha arrives already converted because the matrix yields only three channels.
  auto emit = [&](uint64_t x, const YuvMatrix& m, uint32_t y, uint32_t u, uint32_t v, float a) {
    float rgb[3];
    YuvToRgb(m, y, u, v, rgb);
    out[x] = {rgb[0], rgb[1], rgb[2], a};
  };
  for (uint64_t x = 0; x < width; ++x) {
    switch (format) {
      case F::AYUV: {
        const uint8_t* p = row + 4 * x;
        emit(x, YuvMatrixForBits(8), p[2], p[1], p[0], UnormToFloat(p[3], 0xFF));
        break;
      }
      case F::Y410: {
        const uint32_t v = Get<uint32_t>(row + 4 * x);
        // From the low bit up the word holds u, y and v with ten bits each, then two bits of
        // alpha, whose largest code is 3.
        emit(x, YuvMatrixForBits(10), (v >> 10) & 0x3FF, v & 0x3FF, (v >> 20) & 0x3FF, UnormToFloat(v >> 30, 3));
        break;
      }
      case F::Y416: {
        const uint8_t* p = row + 8 * x;
        emit(x, YuvMatrixForBits(16), Get<uint16_t>(p + 2), Get<uint16_t>(p), Get<uint16_t>(p + 4),
             UnormToFloat(Get<uint16_t>(p + 6), 0xFFFF));
        break;
      }
      case F::YUY2: {
        // Two texels share four bytes: luma at 0 and 2, u at 1, v at 3. Texel 5 belongs to pair 2
        // at byte 8, so its luma is row[10] and its chroma is row[9] and row[11].
        const uint8_t* p = row + 4 * (x / 2);
        emit(x, YuvMatrixForBits(8), p[(x & 1) * 2], p[1], p[3], 1.0f);
        break;
      }
      case F::Y210: case F::Y216: {
        const uint8_t* p = row + 8 * (x / 2);
        // Y210 keeps its 10-bit codes in the high bits of 16-bit fields, so they move down by 6
        // before the 10-bit matrix sees them: 0xFFC0 becomes 1023. Y216 uses the whole field.
        const uint32_t shift = format == F::Y210 ? 6 : 0;
        emit(x, YuvMatrixForBits(format == F::Y210 ? 10 : 16), Get<uint16_t>(p + (x & 1) * 4) >> shift,
             Get<uint16_t>(p + 2) >> shift, Get<uint16_t>(p + 6) >> shift, 1.0f);
        break;
      }
      default: break;
    }
  }
}

// Writes the formats with full chroma texel by texel, then handles the rest as pairs. Any format
// not named here would be laid out as Y216, so the caller must test IsPackedYuv first.
void StoreYuv(DxgiFormat format, const Float4* in, uint64_t width, uint8_t* row) {
  if (format == F::AYUV || format == F::Y410 || format == F::Y416) {
    const uint32_t bits = format == F::AYUV ? 8 : format == F::Y410 ? 10 : 16;
    const YuvMatrix& m = YuvMatrixForBits(bits);
    for (uint64_t x = 0; x < width; ++x) {
      uint32_t y, u, v;
      RgbToYuv(m, in[x].r, in[x].g, in[x].b, &y, &u, &v);
      if (format == F::AYUV) {
        uint8_t* p = row + 4 * x;
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(u), p[2] = static_cast<uint8_t>(y);
        p[3] = static_cast<uint8_t>(FloatToUnorm(in[x].a, 0xFF));
      } else if (format == F::Y410) {
        // Each code has to fit its field, since OR would let a larger one spill into its
        // neighbour. The order matches the one LoadYuv reads.
        Put(row + 4 * x, u | y << 10 | v << 20 | FloatToUnorm(in[x].a, 3) << 30);
      } else {
        uint8_t* p = row + 8 * x;
        Put(p, static_cast<uint16_t>(u)), Put(p + 2, static_cast<uint16_t>(y)), Put(p + 4, static_cast<uint16_t>(v));
        Put(p + 6, static_cast<uint16_t>(FloatToUnorm(in[x].a, 0xFFFF)));
      }
    }
    return;
  }
  // 4:2:2: each pair keeps both lumas and the chroma of its average colour; an odd last texel pairs
  // with itself.
  const uint32_t bits = format == F::YUY2 ? 8 : format == F::Y210 ? 10 : 16;
  const YuvMatrix& m = YuvMatrixForBits(bits);
  // For width 5 the loop runs at x = 0, 2 and 4, and the last pass still writes a full pair, so
  // the row needs room for (width + 1) / 2 pairs.
  for (uint64_t x = 0; x < width; x += 2) {
    const Float4& a = in[x];
    const Float4& b = x + 1 < width ? in[x + 1] : in[x];
    uint32_t y0, y1, u, v, unused_u, unused_v;
    // Only the luma of a single texel is kept; the stored chroma comes from RgbToChroma on the
    // averaged colour below.
    RgbToYuv(m, a.r, a.g, a.b, &y0, &unused_u, &unused_v);
    RgbToYuv(m, b.r, b.g, b.b, &y1, &unused_u, &unused_v);
    RgbToChroma(m, (a.r + b.r) * 0.5f, (a.g + b.g) * 0.5f, (a.b + b.b) * 0.5f, &u, &v);
    if (format == F::YUY2) {
      uint8_t* p = row + 2 * x;
      p[0] = static_cast<uint8_t>(y0), p[1] = static_cast<uint8_t>(u), p[2] = static_cast<uint8_t>(y1);
      p[3] = static_cast<uint8_t>(v);
    } else {
      const uint32_t shift = format == F::Y210 ? 6 : 0;
      uint8_t* p = row + 4 * x;
      Put(p, static_cast<uint16_t>(y0 << shift)), Put(p + 2, static_cast<uint16_t>(u << shift));
      Put(p + 4, static_cast<uint16_t>(y1 << shift)), Put(p + 6, static_cast<uint16_t>(v << shift));
    }
  }
}

}  // namespace

namespace detail {

// The tests run left to right, so FormatFromDxgi is asked only about block formats that are not
// typeless. *codec is meaningful only when the result is true.
bool BcCodecOf(DxgiFormat format, Format* codec) {
  return HasFlag(format, kBc) && !HasFlag(format, kTypeless) && FormatFromDxgi(static_cast<uint32_t>(format), codec);
}

// Compresses a whole surface from tightly packed texels; out_pitch is the distance between rows of
// blocks, not of texels. Zero sizes are refused because block_rows - 1 would wrap round, and the
// upper limit is tested before the sizes are narrowed to uint32_t.
bool StoreBlocks(DxgiFormat format, const Float4* texels, uint64_t width, uint64_t height, uint8_t* out,
                 uint64_t out_pitch, float alpha_threshold) {
  Format codec;
  if (!BcCodecOf(format, &codec) || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return false;
  EncodeOptions options;
  options.format = codec;
  options.quality = EncodeQuality::Default;
  options.alpha_threshold = alpha_threshold;
  options.threads = 0;  // the blocks do not depend on the thread count
  const uint64_t block_rows = (height + 3) / 4;
  // The output size counts a full pitch for each block row but the last, which needs just its own
  // blocks. With 16-byte blocks, 10 x 6 texels give two block rows of three blocks: out_pitch + 48
  // bytes.
  return EncodeSurface(options, Layout::RGBA32F, texels, width * height * sizeof(Float4), width * sizeof(Float4),
                       static_cast<uint32_t>(width), static_cast<uint32_t>(height), out,
                       (block_rows - 1) * out_pitch + (width + 3) / 4 * BlockBytes(codec), out_pitch) == EncodeStatus::Ok;
}

// The reverse of StoreBlocks, with the same limits and size formula. out receives width * height
// texels with no padding, even when the sizes are not multiples of 4.
bool LoadBlocks(DxgiFormat format, const uint8_t* blocks, uint64_t pitch, uint64_t width, uint64_t height, Float4* out) {
  Format codec;
  if (!BcCodecOf(format, &codec) || width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension)
    return false;
  const uint64_t block_rows = (height + 3) / 4;
  return DecodeSurface(codec, blocks, (block_rows - 1) * pitch + (width + 3) / 4 * BlockBytes(codec),
                       static_cast<uint32_t>(width), static_cast<uint32_t>(height), out, width * sizeof(Float4),
                       Layout::RGBA32F, pitch);
}

}  // namespace detail

// A known format may still be refused: without a number type, or with its texels spread over
// planes, one row cannot be turned into colours. An unknown format finds no table row and gives
// false.
bool CanLoad(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  return row && !(row->flags & (kTypeless | kPlanar | kLegacy));
}

// Storing has its own flag, so a readable format can still be refused here. LoadRow, for one, has
// depth-stencil cases that StoreRow lacks.
bool CanStore(DxgiFormat format) {
  const FormatRow* row = FindFormat(format);
  return row && (row->flags & kOutput);
}

// Tries the block codec, then the plain and packed layout tables, then packed YUV, and last the
// formats that need a case of their own. For a block format, row is one row of blocks and out must
// hold 4 * width texels instead of width.
bool LoadRow(DxgiFormat format, const uint8_t* row, uint64_t width, Float4* out) {
  if (!CanLoad(format)) return false;
  // A height of 4 makes one block row, so the pitch is multiplied by zero in the size and 0 can be
  // passed.
  if (HasFlag(format, kBc)) return LoadBlocks(format, row, 0, width, 4, out);
  Plain plain;
  if (PlainLayout(format, &plain)) {
    const int stride = plain.channels * plain.bytes;
    for (uint64_t x = 0; x < width; ++x) {
      // Channels the format lacks keep these values, so R8G8 loads as (r, g, 0, 1).
      float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      for (int i = 0; i < plain.channels; ++i) c[i] = LoadChannel(row + x * stride + i * plain.bytes, plain.bytes, plain.kind);
      out[x] = {c[0], c[1], c[2], c[3]};
    }
    return true;
  }
  Packed packed;
  if (PackedUnormLayout(format, &packed)) {
    for (uint64_t x = 0; x < width; ++x) {
      const uint32_t v = GetPacked(row + x * packed.bytes, packed.bytes);
      float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
      for (int i = 0; i < 4; ++i) {
        const Field& f = packed.f[i];
        // The mask doubles as the largest code. For B5G6R5 the word 0xF800 gives red (0xF800 >>
        // 11) & 31 = 31 out of 31.
        if (f.bits) c[i] = UnormToFloat((v >> f.shift) & ((1u << f.bits) - 1), (1u << f.bits) - 1);
      }
      out[x] = {c[0], c[1], c[2], c[3]};
    }
    return true;
  }
  if (IsPackedYuv(format)) {
    LoadYuv(format, row, width, out);
    return true;
  }
  for (uint64_t x = 0; x < width; ++x) {
    // Fits the four-byte formats only. Cases with one or eight bytes per texel, or with paired
    // texels, work out their own address from row.
    const uint8_t* p = row + 4 * x;
    switch (format) {
      case F::R10G10B10A2_UINT: {
        const uint32_t v = Get<uint32_t>(p);
        out[x] = {float(v & 0x3FF), float((v >> 10) & 0x3FF), float((v >> 20) & 0x3FF), float(v >> 30)};
        break;
      }
      case F::R11G11B10_FLOAT: {
        const uint32_t v = Get<uint32_t>(p);
        // Red and green take 11 bits each and blue the remaining 10, which is why blue passes 5
        // where the others pass 6.
        out[x] = {UnpackSmallFloat(v & 0x7FF, 6, false), UnpackSmallFloat((v >> 11) & 0x7FF, 6, false),
                  UnpackSmallFloat(v >> 22, 5, false), 1.0f};
        break;
      }
      case F::R9G9B9E5_SHAREDEXP: {
        float rgb[3];
        UnpackRgb9e5(Get<uint32_t>(p), rgb);
        out[x] = {rgb[0], rgb[1], rgb[2], 1.0f};
        break;
      }
      case F::R10G10B10_XR_BIAS_A2_UNORM: {
        const uint32_t v = Get<uint32_t>(p);
        out[x] = {XrBiasToFloat(v & 0x3FF), XrBiasToFloat((v >> 10) & 0x3FF), XrBiasToFloat((v >> 20) & 0x3FF),
                  UnormToFloat(v >> 30, 3)};
        break;
      }
      case F::A8_UNORM: out[x] = {0.0f, 0.0f, 0.0f, UnormToFloat(row[x], 0xFF)}; break;
      case F::R8G8_B8G8_UNORM: case F::G8R8_G8B8_UNORM: {
        // A pair shares red and blue; each texel has its own green.
        const uint8_t* q = row + 4 * (x / 2);
        const bool rg = format == F::R8G8_B8G8_UNORM;
        const uint8_t r = rg ? q[0] : q[1], b = rg ? q[2] : q[3];
        // Green sits at bytes 1 and 3 in the first format and at 0 and 2 in the second, so texel 1
        // of a pair reads q[3] or q[2].
        const uint8_t g = rg ? q[1 + 2 * (x & 1)] : q[2 * (x & 1)];
        out[x] = {UnormToFloat(r, 0xFF), UnormToFloat(g, 0xFF), UnormToFloat(b, 0xFF), 1.0f};
        break;
      }
      // Depth and stencil: depth in red, the stencil value in green.
      case F::D32_FLOAT_S8X24_UINT: out[x] = {Get<float>(row + 8 * x), float(row[8 * x + 4]), 0.0f, 1.0f}; break;
      case F::R32_FLOAT_X8X24_TYPELESS: out[x] = {Get<float>(row + 8 * x), 0.0f, 0.0f, 1.0f}; break;
      case F::X32_TYPELESS_G8X24_UINT: out[x] = {0.0f, float(row[8 * x + 4]), 0.0f, 1.0f}; break;
      case F::D24_UNORM_S8_UINT: {
        const uint32_t v = Get<uint32_t>(p);
        // Depth is the low 24 bits and stencil the top byte: 0x80FFFFFF gives the largest depth
        // code and stencil 128.
        out[x] = {UnormToFloat(v & 0xFFFFFF, 0xFFFFFF), float(v >> 24), 0.0f, 1.0f};
        break;
      }
      case F::R24_UNORM_X8_TYPELESS: out[x] = {UnormToFloat(Get<uint32_t>(p) & 0xFFFFFF, 0xFFFFFF), 0.0f, 0.0f, 1.0f}; break;
      case F::X24_TYPELESS_G8_UINT: out[x] = {0.0f, float(p[3]), 0.0f, 1.0f}; break;
      default: return false;
    }
  }
  return true;
}

// Follows the same order of layouts as LoadRow. A block format reads 4 * width texels from in and
// uses a fixed alpha threshold of 0.5. No sRGB encoding or dithering happens here; StoreSurface
// does both beforehand.
bool StoreRow(DxgiFormat format, const Float4* in, uint64_t width, uint8_t* row) {
  if (!CanStore(format)) return false;
  if (HasFlag(format, kBc)) return StoreBlocks(format, in, width, 4, row, 0, 0.5f);
  Plain plain;
  if (PlainLayout(format, &plain)) {
    const int stride = plain.channels * plain.bytes;
    for (uint64_t x = 0; x < width; ++x) {
      const float c[4] = {in[x].r, in[x].g, in[x].b, in[x].a};
      for (int i = 0; i < plain.channels; ++i) StoreChannel(row + x * stride + i * plain.bytes, plain.bytes, plain.kind, c[i]);
    }
    return true;
  }
  Packed packed;
  if (PackedUnormLayout(format, &packed)) {
    for (uint64_t x = 0; x < width; ++x) {
      const float c[4] = {in[x].r, in[x].g, in[x].b, in[x].a};
      uint32_t v = 0;
      for (int i = 0; i < 4; ++i) {
        const Field& f = packed.f[i];
        // Pure red in B5G6R5 becomes 31 << 11 = 0xF800. Fields with 0 bits are skipped, so their
        // channel is dropped.
        if (f.bits) v |= FloatToUnorm(c[i], (1u << f.bits) - 1) << f.shift;
      }
      // The unused byte is filled with ones, so the same bits read as B8G8R8A8 come out opaque.
      if (format == F::B8G8R8X8_UNORM || format == F::B8G8R8X8_UNORM_SRGB) v |= 0xFF000000u;
      PutPacked(row + x * packed.bytes, packed.bytes, v);
    }
    return true;
  }
  if (IsPackedYuv(format)) {
    StoreYuv(format, in, width, row);
    return true;
  }
  if (format == F::R8G8_B8G8_UNORM || format == F::G8R8_G8B8_UNORM) {
    const bool rg = format == F::R8G8_B8G8_UNORM;
    for (uint64_t x = 0; x < width; x += 2) {
      const Float4& a = in[x];
      // With an odd width the last texel pairs with itself, and the full four bytes of the pair
      // are still written.
      const Float4& b = x + 1 < width ? in[x + 1] : in[x];
      const uint8_t r = static_cast<uint8_t>(FloatToUnorm((a.r + b.r) * 0.5f, 0xFF));
      const uint8_t bl = static_cast<uint8_t>(FloatToUnorm((a.b + b.b) * 0.5f, 0xFF));
      const uint8_t g0 = static_cast<uint8_t>(FloatToUnorm(a.g, 0xFF)), g1 = static_cast<uint8_t>(FloatToUnorm(b.g, 0xFF));
      uint8_t* q = row + 2 * x;
      if (rg) q[0] = r, q[1] = g0, q[2] = bl, q[3] = g1;
      else q[0] = g0, q[1] = r, q[2] = g1, q[3] = bl;
    }
    return true;
  }
  for (uint64_t x = 0; x < width; ++x) {
    const Float4& c = in[x];
    uint8_t* p = row + 4 * x;
    switch (format) {
      case F::R10G10B10A2_UINT:
        Put(p, FloatToUint(c.r, 0x3FF) | FloatToUint(c.g, 0x3FF) << 10 | FloatToUint(c.b, 0x3FF) << 20 |
                   FloatToUint(c.a, 3) << 30);
        break;
      case F::R11G11B10_FLOAT:
        Put(p, PackSmallFloat(c.r, 6, false) | PackSmallFloat(c.g, 6, false) << 11 | PackSmallFloat(c.b, 5, false) << 22);
        break;
      // The three channels share one exponent, so they have to be packed together in one call.
      case F::R9G9B9E5_SHAREDEXP: Put(p, PackRgb9e5(c.r, c.g, c.b)); break;
      case F::R10G10B10_XR_BIAS_A2_UNORM:
        Put(p, FloatToXrBias(c.r) | FloatToXrBias(c.g) << 10 | FloatToXrBias(c.b) << 20 | FloatToUnorm(c.a, 3) << 30);
        break;
      // One byte per texel, hence row[x] and not p.
      case F::A8_UNORM: row[x] = static_cast<uint8_t>(FloatToUnorm(c.a, 0xFF)); break;
      default: return false;
    }
  }
  return true;
}

}  // namespace texkit
