/*
 * Reads DDS data into a texkit scratch image and turns a scratch image back into DDS bytes.
 * Loading settles one texture description and one source format from either the DX10 block or the
 * legacy pixel format, compares the bytes the header claims with the size of the source, and only
 * then allocates and fills the surfaces. Loading from memory or from a path wraps the input in a
 * data source and runs the same routine. Saving chooses between the two header kinds, builds the
 * whole file in memory and leaves the disk to a separate byte writer. The reader's format mapping
 * and the writer's table must agree for a file to survive a round trip.
 */
#include "QelGraphics/ImageIO/ScratchDds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ByteOrder.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/SaturatingMath.h"

namespace qel {
namespace {

using texkit::DxgiFormat;
using texkit::Result;
using texkit::Status;
using F = DxgiFormat;

constexpr uint32_t kFlagsRequired = 0x1007;  // caps, height, width, pixel format
// This flag and kFlagLinearSize say how to read the one size field they share: bytes per row for
// plain formats, bytes of the whole top image for compressed ones.
constexpr uint32_t kFlagPitch = 0x8;
constexpr uint32_t kFlagMipCount = 0x20000;
constexpr uint32_t kFlagLinearSize = 0x80000;
constexpr uint32_t kFlagDepth = 0x800000;
constexpr uint32_t kPixelAlphaPixels = 0x1;
constexpr uint32_t kPixelAlpha = 0x2;
constexpr uint32_t kPixelFourCC = 0x4;
constexpr uint32_t kPixelPalette8 = 0x20;
constexpr uint32_t kPixelRGB = 0x40;
constexpr uint32_t kPixelLuminance = 0x20000;
constexpr uint32_t kPixelBumpDuDv = 0x80000;
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2Cube = 0x200;
// Six bits, 0x400 to 0x8000, one for each face of the cube.
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;
constexpr uint32_t kMiscCube = 0x4;
constexpr uint32_t kDimension1D = 2, kDimension2D = 3, kDimension3D = 4;
constexpr int64_t kPaletteBytes = 256 * 4;

// Logs the message and also returns it, so code that passes the result upwards need not log it
// again.
Result Fail(Status status, const std::string& message) {
  LogPrintf(1, "[LoadDDSScratchImage] %s", message.c_str());
  return Result::Fail(status, message);
}

// How the texels of a legacy format are widened on the way in.
enum class Expand { kNone, kOpaqueAlpha, kRgb24, kBgr24, kA2R10G10B10, kL8, kL16, kA8L8, kA4L4, kP8, kA8P8 };

// What the file stores against what the scratch image will hold: format is the target, expand the
// way the file's texels become it. With Expand::kNone the bytes are copied as they are and
// texel_bytes is not consulted.
struct SourceFormat {
  DxgiFormat format = F::UNKNOWN;
  Expand expand = Expand::kNone;
  uint32_t texel_bytes = 0;  // of an expanded format, in the file
  bool premultiplied = false;
};

// The default of 4 covers the two widenings that keep their size, kOpaqueAlpha and kA2R10G10B10.
// It is also returned for kNone, where the pitch comes from the DXGI format instead.
uint32_t ExpandedTexelBytes(Expand e) {
  switch (e) {
    case Expand::kRgb24: case Expand::kBgr24: return 3;
    case Expand::kL16: case Expand::kA8L8: case Expand::kA8P8: return 2;
    case Expand::kL8: case Expand::kA4L4: case Expand::kP8: return 1;
    default: return 4;
  }
}

// Tries the four-character code first, then the palette flag, then the channel masks, and returns
// at the first kind that applies. The output is written only through set, so a refused format
// leaves it as it was.
Result LegacyFormat(const DdsPixelFormat& pf, uint32_t flags, SourceFormat* out) {
  const bool expand = flags & kDdsReadExpandLuminance;
  // Fills all four fields together, keeping texel_bytes in step with the chosen widening, and
  // returns Ok so that each case can be a single return.
  auto set = [&](DxgiFormat f, Expand e = Expand::kNone, bool premultiplied = false) {
    out->format = f;
    out->expand = e;
    out->texel_bytes = ExpandedTexelBytes(e);
    out->premultiplied = premultiplied;
    return Result::Ok();
  };
  // For formats that have no DXGI counterpart to be copied into: without the expand flag they fail
  // instead of being widened unasked.
  auto needs_expanding = [&](const char* name) {
    return Fail(Status::kUnsupported, std::string("Legacy format ") + name + " needs expanding (-xlum)");
  };
  if (pf.flags & kPixelFourCC) {
    switch (pf.four_cc) {
      case FourCC('D', 'X', 'T', '1'): return set(F::BC1_UNORM);
      // DXT2 and DXT4 hold the same blocks as DXT3 and DXT5; the only difference is the
      // premultiplied mark, which the loader turns into the alpha mode.
      case FourCC('D', 'X', 'T', '2'): return set(F::BC2_UNORM, Expand::kNone, true);
      case FourCC('D', 'X', 'T', '3'): return set(F::BC2_UNORM);
      case FourCC('D', 'X', 'T', '4'): return set(F::BC3_UNORM, Expand::kNone, true);
      case FourCC('D', 'X', 'T', '5'): return set(F::BC3_UNORM);
      case FourCC('A', 'T', 'I', '1'): case FourCC('B', 'C', '4', 'U'): return set(F::BC4_UNORM);
      case FourCC('B', 'C', '4', 'S'): return set(F::BC4_SNORM);
      case FourCC('A', 'T', 'I', '2'): case FourCC('B', 'C', '5', 'U'): return set(F::BC5_UNORM);
      case FourCC('B', 'C', '5', 'S'): return set(F::BC5_SNORM);
      case FourCC('R', 'G', 'B', 'G'): return set(F::R8G8_B8G8_UNORM);
      case FourCC('G', 'R', 'G', 'B'): return set(F::G8R8_G8B8_UNORM);
      case FourCC('Y', 'U', 'Y', '2'): return set(F::YUY2);
      // From here the field holds a plain number instead of four letters. kLegacyCodes writes the
      // same numbers, so a change here needs the matching change there.
      case 36: return set(F::R16G16B16A16_UNORM);
      case 110: return set(F::R16G16B16A16_SNORM);
      case 111: return set(F::R16_FLOAT);
      case 112: return set(F::R16G16_FLOAT);
      case 113: return set(F::R16G16B16A16_FLOAT);
      case 114: return set(F::R32_FLOAT);
      case 115: return set(F::R32G32_FLOAT);
      case 116: return set(F::R32G32B32A32_FLOAT);
      default: return Fail(Status::kUnsupported, "Unsupported four-character code " + std::to_string(pf.four_cc));
    }
  }
  if (pf.flags & kPixelPalette8) {
    // 8 bits are a palette index alone, 16 bits an index followed by an alpha byte.
    if (pf.rgb_bit_count != 8 && pf.rgb_bit_count != 16) return Fail(Status::kUnsupported, "Unsupported palette format");
    if (!expand) return needs_expanding(pf.rgb_bit_count == 8 ? "P8" : "A8P8");
    return set(F::R8G8B8A8_UNORM, pf.rgb_bit_count == 8 ? Expand::kP8 : Expand::kA8P8);
  }
  // Recognised by its exact masks before the shared lookup is asked. All four must match, so a
  // 5-5-5 format without the alpha bit goes on to the lookup below.
  if ((pf.flags & kPixelRGB) && pf.rgb_bit_count == 16 && pf.r_mask == 0x7C00 && pf.g_mask == 0x3E0 &&
      pf.b_mask == 0x1F && pf.a_mask == 0x8000)
    return set(F::B5G5R5A1_UNORM);
  switch (GetFormatFromDDSPixelFormat(pf)) {
    // DXGI has no RGBX counterpart to B8G8R8X8, so a missing alpha mask is made good by writing
    // 255 into every alpha byte. The BGR order below can name the X8 format and copy its texels
    // untouched.
    case RGBA8_UNORM: return set(F::R8G8B8A8_UNORM, pf.a_mask ? Expand::kNone : Expand::kOpaqueAlpha);
    case BGRA8_UNORM: return set(pf.a_mask ? F::B8G8R8A8_UNORM : F::B8G8R8X8_UNORM);
    case RGB_5_6_5: return set(F::B5G6R5_UNORM);
    case BGRA4_UNORM: return set(F::B4G4R4A4_UNORM);
    // DXGI has no 24-bit formats, so both byte orders are widened to RGBA whatever the flags say.
    case RGB8_UNORM: return set(F::R8G8B8A8_UNORM, Expand::kRgb24);
    case BGR8_UNORM: return set(F::R8G8B8A8_UNORM, Expand::kBgr24);
    case R10G10B10A2_UINT: return set(F::R10G10B10A2_UNORM);
    case A2R10G10B10: return set(F::R10G10B10A2_UNORM, Expand::kA2R10G10B10);
    case RG16_UINT: return set(F::R16G16_UNORM);
    case R32_FLOAT: return set(F::R32_FLOAT);
    // Without the expand flag luminance lands in the red channel, and for A8L8 alpha lands in
    // green; with it, grey is repeated over red, green and blue.
    case L8: return expand ? set(F::R8G8B8A8_UNORM, Expand::kL8) : set(F::R8_UNORM);
    case L16: return expand ? set(F::R16G16B16A16_UNORM, Expand::kL16) : set(F::R16_UNORM);
    case A8L8: return expand ? set(F::R8G8B8A8_UNORM, Expand::kA8L8) : set(F::R8G8_UNORM);
    case A4L4: return expand ? set(F::R8G8B8A8_UNORM, Expand::kA4L4) : needs_expanding("A4L4");
    case A8_UNORM: return set(F::A8_UNORM);
    case Q8W8V8U8: return set(F::R8G8B8A8_SNORM);
    case V8U8: return set(F::R8G8_SNORM);
    case V16U16: return set(F::R16G16_SNORM);
    default: return Fail(Status::kUnsupported, "Unsupported legacy pixel format");
  }
}

// Widens one row of an expanded legacy format into RGBA texels of the scratch image's format.
void ExpandRow(Expand e, const uint8_t* in, uint64_t width, const uint8_t* palette, uint8_t* out) {
  // Input and output must be separate buffers, since most cases write more bytes than they read.
  // The input row needs width times texel_bytes bytes; the palette is read only by the two palette
  // cases.
  for (uint64_t x = 0; x < width; ++x) {
    uint8_t* o = out + 4 * x;
    switch (e) {
      case Expand::kOpaqueAlpha: std::memcpy(o, in + 4 * x, 3), o[3] = 0xFF; break;
      case Expand::kRgb24: o[0] = in[3 * x], o[1] = in[3 * x + 1], o[2] = in[3 * x + 2], o[3] = 0xFF; break;
      case Expand::kBgr24: o[0] = in[3 * x + 2], o[1] = in[3 * x + 1], o[2] = in[3 * x], o[3] = 0xFF; break;
      case Expand::kA2R10G10B10: {
        uint32_t v;
        std::memcpy(&v, in + 4 * x, 4);
        // Alpha (bits 30 and 31) and green (bits 10 to 19) stay in place while red and blue change
        // ends. Alpha 3 with full red, 0xFFF00000, becomes 0xC00003FF: red has moved from bits 20
        // to 29 down to bits 0 to 9.
        v = (v & 0xC00FFC00u) | (v >> 20 & 0x3FF) | (v & 0x3FF) << 20;
        std::memcpy(o, &v, 4);
        break;
      }
      case Expand::kL8: o[0] = o[1] = o[2] = in[x], o[3] = 0xFF; break;
      case Expand::kL16: {
        // The one case with 8-byte output texels, so it computes its own position and leaves o
        // alone. The two bytes of the grey value are copied in file order, and alpha becomes
        // 0xFFFF.
        uint8_t* o16 = out + 8 * x;
        for (int c = 0; c < 3; ++c) o16[2 * c] = in[2 * x], o16[2 * c + 1] = in[2 * x + 1];
        o16[6] = o16[7] = 0xFF;
        break;
      }
      case Expand::kA8L8: o[0] = o[1] = o[2] = in[2 * x], o[3] = in[2 * x + 1]; break;
      case Expand::kA4L4: {
        const uint8_t l = in[x] & 0xF, a = in[x] >> 4;
        // Multiplying by 17 repeats the nibble, so 0 stays 0 and 15 becomes 255. The byte 0x8F has
        // luminance 15 and alpha 8, giving grey 255 with alpha 136.
        o[0] = o[1] = o[2] = static_cast<uint8_t>(l * 17), o[3] = static_cast<uint8_t>(a * 17);
        break;
      }
      // Palette entries are 4 bytes, but only the first three are used; alpha is set to opaque
      // here and comes from the texel's second byte in A8P8.
      case Expand::kP8: std::memcpy(o, palette + 4 * in[x], 3), o[3] = 0xFF; break;
      case Expand::kA8P8: std::memcpy(o, palette + 4 * in[2 * x], 3), o[3] = in[2 * x + 1]; break;
      // Not reached from the loader, which copies such rows itself.
      case Expand::kNone: break;
    }
  }
}

}  // namespace

// The image is emptied first and assigned only once the last surface has been read, so any failure
// leaves it empty rather than half filled. The pixels are built in a local scratch image until
// then.
Result LoadDDSScratchImage(ImageDataSource& source, uint32_t flags, texkit::ScratchImage* image) {
  image->Release();
  const int64_t size = source.Size();
  DdsHeader h;
  // The size is tested before the read, and both size fields must hold their fixed values: 124 for
  // the header without its magic, 32 for the pixel format inside it.
  if (size < int64_t(sizeof h) || !source.ReadAt(0, &h, sizeof h) || h.magic != FourCC('D', 'D', 'S', ' ') ||
      h.size != 124 || h.pixel_format.size != 32)
    return Fail(Status::kInvalidData, "Not a DDS file");
  // The code counts only when the four-CC flag is set; otherwise the field is ignored and the
  // masks decide.
  const bool dx10 = (h.pixel_format.flags & kPixelFourCC) && h.pixel_format.four_cc == FourCC('D', 'X', '1', '0');
  DdsHeaderDX10 x{};
  if (dx10 && !source.ReadAt(sizeof h, &x, sizeof x)) return Fail(Status::kInvalidData, "The DX10 header is cut short");
  // From here on offset is the position of the next unread byte: 128 after a legacy header, 148
  // after a DX10 one, then moved past the palette and past each surface in turn.
  int64_t offset = int64_t(sizeof h) + (dx10 ? int64_t(sizeof x) : 0);

  texkit::TextureDescription d;
  d.width = h.width;
  d.height = h.height;
  // A count of 0, or one without its flag, means just the top level. An oversized count is kept,
  // for the scratch image to refuse.
  d.mip_levels = (h.flags & kFlagMipCount) && h.mip_map_count > 1 ? h.mip_map_count : 1;
  SourceFormat format;
  if (dx10) {
    format.format = static_cast<DxgiFormat>(x.dxgi_format);
    // These numbers are refused even where the library knows them.
    const bool legacy_number = format.format == F::AI44 || format.format == F::IA44 || format.format == F::P8 ||
                               format.format == F::A8P8 || format.format == F::R1_UNORM;
    if (!texkit::IsKnownFormat(format.format) || legacy_number)
      return Fail(Status::kUnsupported, "Unsupported DXGI format " + std::to_string(x.dxgi_format));
    if (x.array_size == 0) return Fail(Status::kInvalidData, "Array size 0");
    // Only the low three bits hold the alpha mode. They can reach 7 while the enum is cast only up
    // to 4, so 5 to 7 become kUnknown instead of an invalid enum value.
    const uint32_t alpha_mode = x.misc_flags2 & 7;
    d.alpha_mode = alpha_mode <= 4 ? static_cast<texkit::AlphaMode>(alpha_mode) : texkit::AlphaMode::kUnknown;
    switch (x.resource_dimension) {
      case kDimension1D:
        // Kept as 2D images one texel high.
        if (h.height > 1) return Fail(Status::kInvalidData, "A 1D texture more than one texel high");
        d.array_size = x.array_size;
        break;
      case kDimension2D:
        d.cube = x.misc_flag & kMiscCube;
        // The DX10 header counts whole cubes, the description counts faces: 2 cubes give 12. The
        // product is taken in 64 bits, because 0x30000000 cubes times 6 would wrap in 32 bits and
        // look like a smaller array.
        d.array_size = d.cube ? SatMul(x.array_size, 6) : x.array_size;
        break;
      case kDimension3D:
        if (x.array_size != 1) return Fail(Status::kInvalidData, "A volume array");
        d.dimension = texkit::Dimension::kTexture3D;
        // A depth of 0 is taken as a single slice.
        d.depth = std::max<uint32_t>(h.depth, 1);
        break;
      default: return Fail(Status::kInvalidData, "Unknown resource dimension " + std::to_string(x.resource_dimension));
    }
  } else {
    // The failure has already been logged, so the result is passed on as it is.
    Result r = LegacyFormat(h.pixel_format, flags, &format);
    if (!r.IsOk()) return r;
    // The cube bit is tested before the volume bits, so a header carrying both is read as a cube
    // map.
    if (h.caps2 & kCaps2Cube) {
      if ((h.caps2 & kCaps2AllFaces) != kCaps2AllFaces) return Fail(Status::kUnsupported, "A cube map without all six faces");
      d.cube = true;
      d.array_size = 6;
    } else if ((h.caps2 & kCaps2Volume) || (h.flags & kFlagDepth)) {
      d.dimension = texkit::Dimension::kTexture3D;
      d.depth = std::max<uint32_t>(h.depth, 1);
    }
    if (format.premultiplied) d.alpha_mode = texkit::AlphaMode::kPremultiplied;
  }
  d.format = format.format;

  // The file's rows: expanded formats by their texel bytes, the rest by the format; -dword pads them.
  const uint32_t pitch_flags = (flags & kDdsReadLegacyDword) ? texkit::kPitchLegacyDword : texkit::kPitchDefault;
  // Bytes of one stored row of the given width. The size check and the reading loop both rely on
  // it, so they cannot disagree about where a surface ends.
  auto file_pitch = [&](uint64_t w, uint64_t* pitch) {
    if (format.expand == Expand::kNone)
      return texkit::ComputePitch(d.format, w, 1, pitch, nullptr, pitch_flags);
    *pitch = w * format.texel_bytes;
    // Rounds up to a multiple of 4: three 24-bit texels take 9 bytes and are stored in 12.
    if (pitch_flags) *pitch = (*pitch + 3) / 4 * 4;
    return Result::Ok();
  };
  uint64_t top_pitch = 0;
  if (d.width == 0 || d.height == 0) return Fail(Status::kInvalidArgument, "Zero image size");
  // The width is clamped only to keep the pitch arithmetic in range; the description keeps the
  // real width, which the scratch image judges later.
  if (Result r = file_pitch(std::min<uint64_t>(d.width, texkit::kMaxDimension), &top_pitch); !r.IsOk()) return r;
  // The stated pitch is compared only where it must mean bytes per row: flagged as a pitch, not
  // zero, uncompressed, neither widened nor padded. A 100-texel RGBA8 row needs 400 bytes, so a
  // pitch of 300 is refused. Rows are still located by the computed pitch, not by this field.
  if ((h.flags & kFlagPitch) && !(h.flags & kFlagLinearSize) && !texkit::IsCompressed(d.format) &&
      h.pitch_or_linear_size != 0 && h.pitch_or_linear_size < top_pitch && format.expand == Expand::kNone &&
      !pitch_flags)
    return Fail(Status::kInvalidData, "Pitch " + std::to_string(h.pitch_or_linear_size) + " is smaller than a row of " +
                                          std::to_string(top_pitch) + " bytes");

  std::vector<uint8_t> palette;
  // The 256-entry palette lies between the headers and the first texel, so offset has to move past
  // it before the size check and the reads.
  if (format.expand == Expand::kP8 || format.expand == Expand::kA8P8) {
    palette.resize(kPaletteBytes);
    if (!source.ReadAt(offset, palette.data(), kPaletteBytes)) return Fail(Status::kInvalidData, "The palette is cut short");
    offset += kPaletteBytes;
  }

  // Every image's bytes must lie in the file before anything is allocated: a header alone must
  // not cost the memory it claims.
  {
    // The slices of a volume are counted per level below, as they halve with each mip; array items
    // and cube faces keep their number at every level.
    const uint64_t items = d.dimension == texkit::Dimension::kTexture3D ? 1 : d.array_size;
    // A header may claim billions of levels. The cap bounds the loop and keeps the shift counts
    // below 64, beyond which shifting a 64-bit value is undefined.
    const uint64_t levels = std::min<uint64_t>(d.mip_levels, 64);
    int64_t claimed = offset;
    for (uint64_t l = 0; l < levels; ++l) {
      const uint64_t w = std::min<uint64_t>(std::max<uint64_t>(d.width >> l, 1), texkit::kMaxDimension);
      // Inside this loop h is the height of the level and hides the file header of the same name.
      const uint64_t h = std::max<uint64_t>(d.height >> l, 1);
      const uint64_t slices =
          d.dimension == texkit::Dimension::kTexture3D ? std::max<uint64_t>(d.depth >> l, 1) : 1;
      uint64_t pitch = 0;
      if (!file_pitch(w, &pitch).IsOk()) break;
      // Compressed formats count rows of 4 x 4 blocks. A 256 x 256 BC1 level has a pitch of 512
      // bytes and 64 block rows, so 32768 bytes; with one level behind a legacy header the claim
      // is 32896.
      const int64_t level = SatMul(int64_t(pitch), int64_t(texkit::ComputeBlockRows(d.format, h)));
      // Saturating arithmetic keeps a huge claim huge, so it cannot wrap to a small number and
      // pass the comparison.
      claimed = SatAdd(claimed, SatMul(SatMul(level, int64_t(slices)), int64_t(std::min<uint64_t>(items, INT32_MAX))));
    }
    const bool within_limits = d.width <= texkit::kMaxDimension && d.height <= texkit::kMaxDimension &&
                               d.depth <= texkit::kMaxDimension && d.array_size <= texkit::kMaxArraySize &&
                               uint64_t(claimed - offset) <= texkit::kMaxImageBytes;
    // Beyond the limits the scratch image refuses it, still before allocating, and says why.
    if (within_limits && claimed > size)
      return Fail(Status::kInvalidData, "The header claims " + std::to_string(claimed) + " bytes; the file holds " +
                                            std::to_string(size));
  }

  // The scratch image checks sizes and the chain, then every image's bytes are read.
  texkit::ScratchImage scratch;
  // The pixel memory is allocated here, after the size check. This result did not come from Fail,
  // so it is logged by hand.
  if (Result r = scratch.Initialize(d); !r.IsOk()) {
    LogPrintf(1, "[LoadDDSScratchImage] %s", r.message.c_str());
    return r;
  }

  // One row buffer serves all surfaces and is resized to the pitch of each.
  std::vector<uint8_t> row;
  // Relies on GetImages listing the surfaces in file order, since offset simply advances from one
  // to the next.
  for (const texkit::Surface& s : scratch.GetImages()) {
    uint64_t pitch = 0;
    (void)file_pitch(s.width, &pitch);
    const uint64_t rows = texkit::ComputeBlockRows(s.format, s.height);
    // Rows that match the file byte for byte are read as a whole surface at once. Padded or
    // widened rows take the slower path through the row buffer.
    if (pitch == s.row_pitch && format.expand == Expand::kNone) {
      if (!source.ReadAt(offset, s.pixels, int64_t(s.slice_pitch))) return Fail(Status::kIoError, "Read error");
    } else {
      row.resize(pitch);
      for (uint64_t y = 0; y < rows; ++y) {
        if (!source.ReadAt(offset + int64_t(y * pitch), row.data(), int64_t(pitch))) return Fail(Status::kIoError, "Read error");
        // Copies only the packed part of the row and drops the padding: three B5G6R5 texels are 6
        // bytes of an 8-byte padded row.
        if (format.expand == Expand::kNone) std::memcpy(s.Row(y), row.data(), s.row_pitch);
        else ExpandRow(format.expand, row.data(), s.width, palette.data(), s.Row(y));
      }
    }
    // Advances by the bytes in the file, which differ from the surface's own size when rows are
    // padded or widened.
    offset += int64_t(pitch * rows);
  }
  *image = std::move(scratch);
  return Result::Ok();
}

// The source object lives only for this call; the texels are read into the scratch image's own
// memory.
Result LoadDDSScratchImageFromMemory(const void* data, size_t size, uint32_t flags, texkit::ScratchImage* image) {
  MemoryDataSource source(data, size);
  return LoadDDSScratchImage(source, flags, image);
}

Result LoadDDSScratchImageFromFile(const std::string& path, uint32_t flags, texkit::ScratchImage* image) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  if (!source) {
    // The shared loader, which empties the image first, is not reached on this path, so it is done
    // here to keep the same state after a failure.
    image->Release();
    return Fail(Status::kIoError, "Cannot open " + path);
  }
  return LoadDDSScratchImage(*source, flags, image);
}

namespace {

// One way of spelling a format in a legacy header. The zero defaults let the four-CC rows leave
// out the bit count and the masks.
struct LegacyCode {
  DxgiFormat format;
  uint32_t flags = 0, four_cc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
};

// The formats a legacy header can name without loss.
constexpr LegacyCode kLegacyCodes[] = {
    {F::R8G8B8A8_UNORM, kPixelRGB | kPixelAlphaPixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {F::B8G8R8A8_UNORM, kPixelRGB | kPixelAlphaPixels, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {F::B8G8R8X8_UNORM, kPixelRGB, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {F::B5G6R5_UNORM, kPixelRGB, 0, 16, 0xF800, 0x7E0, 0x1F, 0},
    {F::B5G5R5A1_UNORM, kPixelRGB | kPixelAlphaPixels, 0, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {F::B4G4R4A4_UNORM, kPixelRGB | kPixelAlphaPixels, 0, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {F::R10G10B10A2_UNORM, kPixelRGB | kPixelAlphaPixels, 0, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {F::R16G16_UNORM, kPixelRGB, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {F::A8_UNORM, kPixelAlpha, 0, 8, 0, 0, 0, 0xFF},
    {F::R8G8B8A8_SNORM, kPixelBumpDuDv, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {F::R8G8_SNORM, kPixelBumpDuDv, 0, 16, 0xFF, 0xFF00, 0, 0},
    {F::R16G16_SNORM, kPixelBumpDuDv, 0, 32, 0xFFFF, 0xFFFF0000, 0, 0},
    {F::BC1_UNORM, kPixelFourCC, FourCC('D', 'X', 'T', '1')},
    {F::BC2_UNORM, kPixelFourCC, FourCC('D', 'X', 'T', '3')},
    {F::BC3_UNORM, kPixelFourCC, FourCC('D', 'X', 'T', '5')},
    {F::BC4_UNORM, kPixelFourCC, FourCC('B', 'C', '4', 'U')},
    {F::BC4_SNORM, kPixelFourCC, FourCC('B', 'C', '4', 'S')},
    {F::BC5_UNORM, kPixelFourCC, FourCC('A', 'T', 'I', '2')},
    {F::BC5_SNORM, kPixelFourCC, FourCC('B', 'C', '5', 'S')},
    {F::R8G8_B8G8_UNORM, kPixelFourCC, FourCC('R', 'G', 'B', 'G')},
    {F::G8R8_G8B8_UNORM, kPixelFourCC, FourCC('G', 'R', 'G', 'B')},
    {F::YUY2, kPixelFourCC, FourCC('Y', 'U', 'Y', '2')},
    {F::R16G16B16A16_UNORM, kPixelFourCC, 36},
    {F::R16G16B16A16_SNORM, kPixelFourCC, 110},
    {F::R16_FLOAT, kPixelFourCC, 111},
    {F::R16G16_FLOAT, kPixelFourCC, 112},
    {F::R16G16B16A16_FLOAT, kPixelFourCC, 113},
    {F::R32_FLOAT, kPixelFourCC, 114},
    {F::R32G32_FLOAT, kPixelFourCC, 115},
    {F::R32G32B32A32_FLOAT, kPixelFourCC, 116},
};

// Writes in the machine's byte order, which matches the file's on little-endian hosts. There is no
// bounds check: the vector must already hold offset + 4 bytes.
void Put32(std::vector<uint8_t>& file, size_t offset, uint32_t v) { std::memcpy(file.data() + offset, &v, 4); }

}  // namespace

// Settles first whether a legacy header can describe the image, then writes the fields at their
// byte offsets and appends the pixels. The DX10 header is the fallback for whatever the legacy one
// cannot say.
Result SaveDDSScratchImage(const texkit::ScratchImage& image, uint32_t flags, std::vector<uint8_t>* file) {
  file->clear();
  if (image.IsEmpty()) return Result::Fail(Status::kInvalidArgument, "SaveDDSScratchImage: empty image");
  const texkit::TextureDescription& d = image.GetDescription();
  const bool premultiplied = d.alpha_mode == texkit::AlphaMode::kPremultiplied;
  LegacyCode code{};
  bool legacy = false;
  // Each format occurs once in the table, so running on after a match changes nothing. Formats
  // missing from it, such as R8_UNORM, leave legacy false.
  for (const LegacyCode& c : kLegacyCodes) {
    if (c.format != d.format) continue;
    code = c;
    legacy = true;
  }
  // DXT2 and DXT4 are the legacy names of premultiplied BC2 and BC3.
  if (legacy && premultiplied) {
    if (d.format == F::BC2_UNORM) code.four_cc = FourCC('D', 'X', 'T', '2');
    else if (d.format == F::BC3_UNORM) code.four_cc = FourCC('D', 'X', 'T', '4');
    else legacy = false;
  }
  // The legacy header has no alpha mode field, so a custom mode would be lost in it.
  if (d.alpha_mode == texkit::AlphaMode::kCustom) legacy = false;
  // Without the DX10 block a file holds one 2D image, one cube of six faces or one volume; 12
  // faces already need the longer header.
  if ((flags & kDdsWriteForceDX10) || (!d.IsVolume() && d.array_size != (d.cube ? 6u : 1u))) legacy = false;

  const size_t header_bytes = sizeof(DdsHeader) + (legacy ? 0 : sizeof(DdsHeaderDX10));
  const uint64_t total = header_bytes + image.GetPixelsSize();
  if (total > texkit::kMaxImageBytes + header_bytes) return Result::Fail(Status::kTooLarge, "SaveDDSScratchImage: too large");
  try {
    // The header is zero-filled first, so the fields not set below are written as 0. Reserving the
    // full size inside the try block means the append at the end does not have to allocate.
    file->assign(header_bytes, 0);
    file->reserve(total);
  } catch (const std::bad_alloc&) {
    return Result::Fail(Status::kOutOfMemory, "SaveDDSScratchImage: memory allocation failed");
  }
  const texkit::Surface& top = image.GetImages()[0];
  const bool compressed = texkit::IsCompressed(d.format);
  uint32_t header_flags = kFlagsRequired | (compressed ? kFlagLinearSize : kFlagPitch);
  if (d.mip_levels > 1) header_flags |= kFlagMipCount;
  if (d.IsVolume()) header_flags |= kFlagDepth;
  Put32(*file, 0, FourCC('D', 'D', 'S', ' '));
  Put32(*file, 4, 124);
  Put32(*file, 8, header_flags);
  Put32(*file, 12, static_cast<uint32_t>(d.height));
  Put32(*file, 16, static_cast<uint32_t>(d.width));
  // Matches the flag chosen above: a 256 x 256 BC1 image states 32768, the size of its top level,
  // while an RGBA8 image of that width states 1024 per row.
  Put32(*file, 20, static_cast<uint32_t>(compressed ? top.slice_pitch : top.row_pitch));
  Put32(*file, 24, d.IsVolume() ? static_cast<uint32_t>(d.depth) : 0);
  // Written even when it is 1; the flag is set only for longer chains, and the loader ignores the
  // count without it.
  Put32(*file, 28, static_cast<uint32_t>(d.mip_levels));
  Put32(*file, 76, 32);
  if (legacy) {
    Put32(*file, 80, code.flags);
    Put32(*file, 84, code.four_cc);
    Put32(*file, 88, code.bits);
    Put32(*file, 92, code.r);
    Put32(*file, 96, code.g);
    Put32(*file, 100, code.b);
    Put32(*file, 104, code.a);
  } else {
    // The four-CC alone announces the DX10 block; bit count and masks stay 0.
    Put32(*file, 80, kPixelFourCC);
    Put32(*file, 84, FourCC('D', 'X', '1', '0'));
  }
  uint32_t caps = kCapsTexture;
  if (d.mip_levels > 1) caps |= kCapsComplex | kCapsMipMap;
  if (d.cube || d.IsVolume()) caps |= kCapsComplex;
  Put32(*file, 108, caps);
  // The loader insists on all six face bits for a legacy cube, so they are set together with the
  // cube bit.
  Put32(*file, 112, d.cube ? kCaps2Cube | kCaps2AllFaces : d.IsVolume() ? kCaps2Volume : 0);
  if (!legacy) {
    Put32(*file, 128, static_cast<uint32_t>(d.format));
    // A 1D texture was loaded as a 2D image one texel high, and is written back as 2D.
    Put32(*file, 132, d.IsVolume() ? kDimension3D : kDimension2D);
    Put32(*file, 136, d.cube ? kMiscCube : 0);
    // Back from faces to whole cubes, the reverse of the loader's multiplication: 12 faces are
    // stored as 2.
    Put32(*file, 140, static_cast<uint32_t>(d.cube ? d.array_size / 6 : d.array_size));
    Put32(*file, 144, static_cast<uint32_t>(d.alpha_mode));
  }
  // The scratch image's rows are packed as a DDS file wants them, in the same order of images.
  file->insert(file->end(), image.GetPixels(), image.GetPixels() + image.GetPixelsSize());
  return Result::Ok();
}

// Opening with "wb" truncates an existing file at once, so after a failed write its former
// contents are gone as well. The caller's name only labels the log lines.
Result WriteImageFileBytes(const std::string& path, const std::vector<uint8_t>& bytes, const char* caller) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    LogPrintf(1, "[%s] Cannot create \"%s\".", caller, path.c_str());
    return Result::Fail(Status::kIoError, "Cannot create " + path);
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Closing flushes buffered bytes and can fail on a full disk even when fwrite succeeded, so both
  // results count. The file is closed in either case, before it is removed.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed) {
    std::remove(path.c_str());
    LogPrintf(1, "[%s] Writing \"%s\" failed.", caller, path.c_str());
    return Result::Fail(Status::kIoError, "Writing " + path + " failed");
  }
  return Result::Ok();
}

// The file is complete in memory before the path is opened, so an image that cannot be encoded
// leaves an existing file untouched.
Result SaveDDSScratchImageToFile(const texkit::ScratchImage& image, uint32_t flags, const std::string& path) {
  std::vector<uint8_t> file;
  Result r = SaveDDSScratchImage(image, flags, &file);
  if (!r.IsOk()) return r;
  return WriteImageFileBytes(path, file, "SaveDDSScratchImageToFile");
}

}  // namespace qel
