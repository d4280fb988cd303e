// Texture processing: scratch images (2D, arrays, cube maps, volumes, mip chains) of DXGI-numbered
// formats, and the operations a texture converter runs on them: load and store of every format as
// RGBA floats, typeless and planar forms made concrete, decompression, flipping, resizing, format
// conversion, mip generation, alpha premultiplication and the alpha mode.
//
// Value rules (one place each, PixelValues.cpp): UNORM and SNORM round to nearest, SNORM reads -MAX-1
// as -1, NaN stores as 0 in every normalised and integer format; float -> half rounds to nearest
// even and keeps NaN and infinities; 11- and 10-bit floats round to nearest even, clamp negatives
// to 0 and overflow to the largest finite value; RGB9E5 shares the largest channel's exponent; the
// XR-bias format reads (v - 384) / 510. Integer formats load their integer values as floats.
//
// Formats without an alpha channel load alpha 1; missing colour channels load 0. The packed YUV
// formats load as RGB through one matrix per bit depth: 8-bit BT.601, 10- and 16-bit BT.2020, both
// in studio range (PixelValues.cpp). Loads never decode sRGB: the operations do that by their flags.
//
// Sizes are checked in 64 bits before anything is allocated; every failure returns a Result whose
// message can be printed as it stands and whose code has the shape of a Windows HRESULT.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace texkit {

// DXGI_FORMAT numbers (the names without the DXGI_FORMAT_ prefix; OPAQUE_420 is 420_OPAQUE).
enum class DxgiFormat : uint32_t {
  UNKNOWN = 0,
  R32G32B32A32_TYPELESS, R32G32B32A32_FLOAT, R32G32B32A32_UINT, R32G32B32A32_SINT,
  R32G32B32_TYPELESS, R32G32B32_FLOAT, R32G32B32_UINT, R32G32B32_SINT,
  R16G16B16A16_TYPELESS, R16G16B16A16_FLOAT, R16G16B16A16_UNORM, R16G16B16A16_UINT, R16G16B16A16_SNORM,
  R16G16B16A16_SINT,
  R32G32_TYPELESS, R32G32_FLOAT, R32G32_UINT, R32G32_SINT,
  R32G8X24_TYPELESS, D32_FLOAT_S8X24_UINT, R32_FLOAT_X8X24_TYPELESS, X32_TYPELESS_G8X24_UINT,
  R10G10B10A2_TYPELESS, R10G10B10A2_UNORM, R10G10B10A2_UINT, R11G11B10_FLOAT,
  R8G8B8A8_TYPELESS, R8G8B8A8_UNORM, R8G8B8A8_UNORM_SRGB, R8G8B8A8_UINT, R8G8B8A8_SNORM, R8G8B8A8_SINT,
  R16G16_TYPELESS, R16G16_FLOAT, R16G16_UNORM, R16G16_UINT, R16G16_SNORM, R16G16_SINT,
  R32_TYPELESS, D32_FLOAT, R32_FLOAT, R32_UINT, R32_SINT,
  R24G8_TYPELESS, D24_UNORM_S8_UINT, R24_UNORM_X8_TYPELESS, X24_TYPELESS_G8_UINT,
  R8G8_TYPELESS, R8G8_UNORM, R8G8_UINT, R8G8_SNORM, R8G8_SINT,
  R16_TYPELESS, R16_FLOAT, D16_UNORM, R16_UNORM, R16_UINT, R16_SNORM, R16_SINT,
  R8_TYPELESS, R8_UNORM, R8_UINT, R8_SNORM, R8_SINT, A8_UNORM, R1_UNORM,
  R9G9B9E5_SHAREDEXP, R8G8_B8G8_UNORM, G8R8_G8B8_UNORM,
  BC1_TYPELESS, BC1_UNORM, BC1_UNORM_SRGB, BC2_TYPELESS, BC2_UNORM, BC2_UNORM_SRGB,
  BC3_TYPELESS, BC3_UNORM, BC3_UNORM_SRGB, BC4_TYPELESS, BC4_UNORM, BC4_SNORM,
  BC5_TYPELESS, BC5_UNORM, BC5_SNORM,
  B5G6R5_UNORM, B5G5R5A1_UNORM, B8G8R8A8_UNORM, B8G8R8X8_UNORM, R10G10B10_XR_BIAS_A2_UNORM,
  B8G8R8A8_TYPELESS, B8G8R8A8_UNORM_SRGB, B8G8R8X8_TYPELESS, B8G8R8X8_UNORM_SRGB,
  BC6H_TYPELESS, BC6H_UF16, BC6H_SF16, BC7_TYPELESS, BC7_UNORM, BC7_UNORM_SRGB,
  AYUV, Y410, Y416, NV12, P010, P016, OPAQUE_420, YUY2, Y210, Y216, NV11, AI44, IA44, P8, A8P8,
  B4G4R4A4_UNORM,  // 115
  P208 = 130, V208, V408,
};
inline constexpr uint32_t kDxgiFormatLimit = 133;  // one past the largest number the table knows

// The 75 formats a conversion can produce, in the order of the conversion window's table, and the
// 34 further ones that can only be read.
std::span<const DxgiFormat> OutputFormats();
std::span<const DxgiFormat> ReadOnlyFormats();

// "R8G8B8A8_UNORM" and the like; "" for a number the table does not know.
const char* FormatName(DxgiFormat format);
// Case-insensitive lookup of FormatName; UNKNOWN when no format has the name.
DxgiFormat FormatFromName(const std::string& name);

bool IsKnownFormat(DxgiFormat format);
bool IsCompressed(DxgiFormat format);   // BC1 to BC7, typeless forms included
bool IsTypeless(DxgiFormat format);     // no value interpretation: must be made UNORM or FLOAT first
bool IsPlanar(DxgiFormat format);       // NV12, P010, P016, 420_OPAQUE, NV11, P208, V208, V408
bool IsPackedYuv(DxgiFormat format);    // AYUV, Y410, Y416, YUY2, Y210, Y216
bool IsSrgb(DxgiFormat format);
bool HasAlpha(DxgiFormat format);
// Bits of one texel (of the average texel for block, packed and planar formats).
uint32_t BitsPerPixel(DxgiFormat format);
// The texels one block spans: 4 x 4 for BC, 2 x 1 for the 4:2:2 packed formats, else 1 x 1.
uint32_t BlockWidth(DxgiFormat format);
uint32_t BlockHeight(DxgiFormat format);
// The format a typeless one is read as: its UNORM form, or its FLOAT form; the format itself when
// it is not typeless, UNKNOWN when the typeless format has no such form.
DxgiFormat MakeTypelessUnorm(DxgiFormat format);
DxgiFormat MakeTypelessFloat(DxgiFormat format);
DxgiFormat MakeSrgb(DxgiFormat format);    // the _SRGB partner, else the format itself
DxgiFormat MakeLinear(DxgiFormat format);  // the format without _SRGB
// The format Decompress produces for a BC format; UNKNOWN for any other.
DxgiFormat DecompressedFormat(DxgiFormat format);
// The packed format ConvertToSinglePlane produces for a planar one; UNKNOWN for any other.
DxgiFormat SinglePlaneFormat(DxgiFormat format);

enum class Status : uint8_t {
  kOk,
  kInvalidArgument,   // zero sizes, an index out of range, a flag that does not apply
  kUnsupported,       // a format or combination the operation does not handle
  kTypeless,          // a typeless format where a concrete one is needed
  kTooLarge,          // a size whose bytes overflow or pass the library's limit
  kOutOfMemory,
  kInvalidData,       // a file or buffer whose content contradicts itself or is cut short
  kIoError,
};

struct [[nodiscard]] Result {
  Status status = Status::kOk;
  std::string message;

  bool IsOk() const { return status == Status::kOk; }
  // The code printed as "%x": 0 on success, a negative HRESULT value otherwise.
  uint32_t GetCode() const;
  static Result Ok() { return {}; }
  static Result Fail(Status status, std::string message) { return {status, std::move(message)}; }
};

// Bytes of a row and of a whole 2D image of a format (whole blocks; planar formats: all planes).
// kPitchLegacyDword rounds rows up to 4 bytes, as old DDS writers did for uncompressed formats.
enum : uint32_t { kPitchDefault = 0, kPitchLegacyDword = 1 };
Result ComputePitch(DxgiFormat format, uint64_t width, uint64_t height, uint64_t* row_pitch,
                    uint64_t* slice_pitch, uint32_t flags = kPitchDefault);
// Rows of blocks in an image of that height (the planes of planar formats included).
uint64_t ComputeBlockRows(DxgiFormat format, uint64_t height);
// floor(log2(max(width, height, depth))) + 1; 0 when a size is 0.
uint32_t CountMipLevels(uint64_t width, uint64_t height, uint64_t depth = 1);

// The largest image the library allocates: every product is checked against this first.
inline constexpr uint64_t kMaxImageBytes = uint64_t{1} << 32;
inline constexpr uint64_t kMaxDimension = uint64_t{1} << 20;
inline constexpr uint64_t kMaxArraySize = 2048;

enum class Dimension : uint8_t { kTexture1D = 2, kTexture2D = 3, kTexture3D = 4 };
// The DDS header's alpha-mode values.
enum class AlphaMode : uint8_t { kUnknown = 0, kStraight = 1, kPremultiplied = 2, kOpaque = 3, kCustom = 4 };

struct TextureDescription {
  uint64_t width = 0;
  uint64_t height = 1;
  uint64_t depth = 1;       // volumes only
  uint64_t array_size = 1;  // a cube map counts its six faces
  uint64_t mip_levels = 1;
  bool cube = false;
  AlphaMode alpha_mode = AlphaMode::kUnknown;
  DxgiFormat format = DxgiFormat::UNKNOWN;
  Dimension dimension = Dimension::kTexture2D;

  bool IsVolume() const { return dimension == Dimension::kTexture3D; }
  // The index of (mip, item, slice) in the image list: items (array elements or faces) each hold
  // their mip chain; a volume lists each level's slices in turn.
  uint64_t ImageIndex(uint64_t mip, uint64_t item, uint64_t slice) const;
};

// One 2D image of a scratch image: one mip level of one item or one slice of a volume level.
struct Surface {
  uint64_t width = 0;
  uint64_t height = 0;
  DxgiFormat format = DxgiFormat::UNKNOWN;
  uint64_t row_pitch = 0;
  uint64_t slice_pitch = 0;
  uint8_t* pixels = nullptr;

  uint8_t* Row(uint64_t block_row) const { return pixels + block_row * row_pitch; }
};

// Owns the pixels of a texture: every image of every item and level in one block, rows packed to
// whole bytes (no padding beyond the last block).
class ScratchImage {
 public:
  ScratchImage() = default;
  ScratchImage(ScratchImage&&) noexcept = default;
  ScratchImage& operator=(ScratchImage&&) noexcept = default;

  Result Initialize(const TextureDescription& description);
  Result Initialize2D(DxgiFormat format, uint64_t width, uint64_t height, uint64_t array_size, uint64_t mips);
  Result InitializeCube(DxgiFormat format, uint64_t width, uint64_t height, uint64_t cubes, uint64_t mips);
  Result Initialize3D(DxgiFormat format, uint64_t width, uint64_t height, uint64_t depth, uint64_t mips);
  void Release();

  bool IsEmpty() const { return images_ == nullptr; }
  const TextureDescription& GetDescription() const { return description_; }
  // Null for an index outside the image.
  const Surface* GetImage(uint64_t mip, uint64_t item, uint64_t slice) const;
  std::span<const Surface> GetImages() const { return {images_.get(), image_count_}; }
  uint8_t* GetPixels() const { return pixels_.get(); }
  uint64_t GetPixelsSize() const { return pixels_size_; }

  void SetAlphaMode(AlphaMode mode) { description_.alpha_mode = mode; }
  // Relabels the pixels with a format of the same layout (a typeless format made concrete, an
  // sRGB partner); false, changing nothing, for a format of another layout.
  bool OverrideFormat(DxgiFormat format);

 private:
  TextureDescription description_;
  std::unique_ptr<uint8_t[]> pixels_;
  uint64_t pixels_size_ = 0;
  std::unique_ptr<Surface[]> images_;
  size_t image_count_ = 0;
};

// One texel as RGBA floats.
struct Float4 {
  float r, g, b, a;
};

// Reads `width` texels of one row of blocks into out (planar formats go through ConvertToSinglePlane,
// typeless ones are relabelled first). A row of BC blocks holds four rows of texels: out receives
// 4 x width texels, row after row. False for a format it cannot read.
bool LoadRow(DxgiFormat format, const uint8_t* row, uint64_t width, Float4* out);
// Writes `width` texels into one row of blocks (BC: four rows of `width` texels, row after row, through
// the block encoder's default level; BC1's alpha threshold 0.5). False for a format it cannot write
// (typeless, planar).
bool StoreRow(DxgiFormat format, const Float4* in, uint64_t width, uint8_t* row);
bool CanLoad(DxgiFormat format);
bool CanStore(DxgiFormat format);

// Filter flags of resize, convert and mips.
enum FilterFlags : uint32_t {
  kFilterDefault = 0,
  kFilterWrap = 1u << 0,
  kFilterMirror = 1u << 1,
  kFilterSeparateAlpha = 1u << 2,  // alpha does not weight colour while filtering
  kFilterDither = 1u << 3,         // 4 x 4 ordered dither
  kFilterDitherDiffusion = 1u << 4,  // Floyd-Steinberg error diffusion
  kFilterSrgbIn = 1u << 5,
  kFilterSrgbOut = 1u << 6,
  kFilterSrgb = kFilterSrgbIn | kFilterSrgbOut,
  kFilterPoint = 1u << 8,
  kFilterLinear = 2u << 8,   // 2 x 2 taps at the sample point
  kFilterCubic = 3u << 8,    // Catmull-Rom, 4 x 4 taps at the sample point
  kFilterBox = 4u << 8,      // the covered area's average (FANT is the same filter)
  kFilterFant = kFilterBox,
  kFilterTriangle = 5u << 8,  // a tent as wide as the scale factor (at least one texel)
  kFilterMask = 7u << 8,
};
// The flags of a conversion filter name (POINT ... TRIANGLE_DITHER_DIFFUSION); false for another name.
bool FilterFromName(const std::string& name, uint32_t* flags);

// The operations read `source` and fill `result` (released first); on failure `result` is empty.
// Decompresses BC images into DecompressedFormat.
Result Decompress(const ScratchImage& source, ScratchImage* result);
// A planar image as its single-plane packed form (odd sizes where the planes need even ones fail).
Result ConvertToSinglePlane(const ScratchImage& source, ScratchImage* result);
enum FlipFlags : uint32_t { kFlipHorizontal = 1, kFlipVertical = 2 };
Result Flip(const ScratchImage& source, uint32_t flip_flags, ScratchImage* result);
// Level 0 of every item (or the volume's level 0) resized; the result has one level.
Result Resize(const ScratchImage& source, uint64_t width, uint64_t height, uint32_t filter_flags,
              ScratchImage* result);
// Every image converted to `format`; alpha below `alpha_threshold` stores as 0 in 1-bit alpha.
Result Convert(const ScratchImage& source, DxgiFormat format, uint32_t filter_flags, float alpha_threshold,
               ScratchImage* result);
// A mip chain from level 0 of each item: `levels` levels (0: the full chain). Cube faces and array
// items are filtered apart; GenerateMipMaps3D filters volumes, whose levels halve the depth too.
Result GenerateMipMaps(const ScratchImage& source, uint32_t filter_flags, uint64_t levels, ScratchImage* result);
Result GenerateMipMaps3D(const ScratchImage& source, uint32_t filter_flags, uint64_t levels, ScratchImage* result);
// Level 0 alone (of each item; of the volume).
Result CopyTopLevel(const ScratchImage& source, ScratchImage* result);
// Colour times alpha (in linear light with the sRGB flags); the result's alpha mode is premultiplied.
Result PremultiplyAlpha(const ScratchImage& source, uint32_t filter_flags, ScratchImage* result);
// True when every texel of every image has alpha 1 (formats without alpha: always).
bool IsAlphaAllOpaque(const ScratchImage& image);
// The alpha mode a converted image is written with: opaque when every alpha is opaque, premultiplied
// when it is so already, custom with separate alpha, else straight; kUnknown for formats without
// alpha and for A8_UNORM.
AlphaMode ChooseAlphaMode(const ScratchImage& image, bool separate_alpha);

}  // namespace texkit
