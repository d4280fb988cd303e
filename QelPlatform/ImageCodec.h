#pragma once
// System image codecs: PNG, JPEG, BMP, TIFF and GIF decoded into the pixel layout that the
// Windows Imaging Component would report for the same file, with the colour metadata the image
// readers look at, and the format converter that turns such a frame into a reader's layout.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::platform {

// Pixel layouts, named after the WIC pixel formats. Multi-byte channels are little-endian;
// sub-byte formats pack the leftmost pixel into the most significant bits of each byte.
// "BGR" formats hold blue first in memory; the packed 16- and 32-bit ones hold blue in the low bits.
enum class WicPixelFormat : uint8_t {
  kUndefined = 0,
  kBlackWhite,
  k1bppIndexed,
  k2bppIndexed,
  k4bppIndexed,
  k8bppIndexed,
  k2bppGray,
  k4bppGray,
  k8bppGray,
  k16bppGray,
  k16bppGrayFixedPoint,
  k32bppGrayFixedPoint,
  k16bppGrayHalf,
  k32bppGrayFloat,
  k16bppBGR555,
  k16bppBGR565,
  k32bppBGR101010,
  k32bppRGBA1010102,
  k24bppBGR,
  k24bppRGB,
  k32bppBGR,
  k32bppBGRA,
  k32bppPBGRA,
  k32bppRGB,
  k32bppRGBA,
  k32bppPRGBA,
  k48bppRGB,
  k48bppBGR,
  k64bppRGB,
  k64bppRGBA,
  k64bppBGRA,
  k64bppPRGBA,
  k64bppPBGRA,
  k48bppRGBFixedPoint,
  k48bppBGRFixedPoint,
  k64bppRGBAFixedPoint,
  k64bppBGRAFixedPoint,
  k64bppRGBFixedPoint,
  k48bppRGBHalf,
  k64bppRGBHalf,
  k64bppRGBAHalf,
  k64bppPRGBAHalf,
  k128bppRGBAFloat,
  k128bppPRGBAFloat,
  k128bppRGBFloat,
  k128bppRGBAFixedPoint,
  k128bppRGBFixedPoint,
  k32bppRGBE,
  k32bppCMYK,
  k64bppCMYK,
  k40bppCMYKAlpha,
  k80bppCMYKAlpha,
  // Formats only the writer names (no decoder produces them).
  k8bppAlpha,
  k16bppBGRA5551,
  k32bppRGBA1010102XR,
};

uint32_t BitsPerPixel(WicPixelFormat format);
const char* WicPixelFormatName(WicPixelFormat format);

// The file format a decoder recognised (the decoder's container format).
enum class ImageContainer : uint8_t { kUnknown, kPng, kJpeg, kBmp, kTiff, kGif };

const char* ImageContainerName(ImageContainer container);
// Recognises a file by its first bytes; kUnknown when no codec takes it.
ImageContainer DetectImageContainer(const void* data, size_t size);

enum class DecodeStatus : uint8_t {
  kOk,
  kUnrecognised,  // no codec knows the data
  kUnsupported,   // recognised, but a layout the codecs do not decode
  kCorrupt,       // truncated or damaged data
  kTooLarge,      // beyond the limits, or larger than the data can hold
  kIoError,       // the file could not be read
};

const char* DecodeStatusName(DecodeStatus status);

// The metadata items the image readers query. An item is present only when the file holds it with
// the type a metadata query would report (the EXIF colour space only as an unsigned 16-bit value).
struct ImageMetadata {
  bool has_query_reader = false;                    // false for containers without metadata (BMP)
  std::optional<uint8_t> srgb_rendering_intent;      // PNG sRGB chunk
  std::optional<uint16_t> exif_color_space;          // EXIF ColorSpace tag (JPEG APP1, TIFF EXIF IFD)
  std::optional<uint32_t> png_gamma;                 // PNG gAMA chunk, the gamma times 100000
  std::optional<uint8_t> cicp_transfer;              // PNG cICP chunk's transfer function (8 linear)
  std::optional<bool> icc_linear;                    // PNG iCCP profile: whether its tone curve is the identity
};

// What a decoder knows of the first frame once its header is read, before any pixel is decoded.
struct ImageFrameInfo {
  ImageContainer container = ImageContainer::kUnknown;
  WicPixelFormat format = WicPixelFormat::kUndefined;  // the native layout
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> palette;  // 0xAARRGGBB, 1 << bits entries for the indexed formats
  ImageMetadata metadata;
};

// The first frame of a file, in its native layout, rows from top to bottom.
struct DecodedImage : ImageFrameInfo {
  size_t stride = 0;  // bytes per row, no padding beyond the last whole byte
  size_t size = 0;    // stride * height
  std::unique_ptr<uint8_t[]> pixels;

  uint8_t* Row(uint32_t y) { return pixels.get() + y * stride; }
  const uint8_t* Row(uint32_t y) const { return pixels.get() + y * stride; }
};

// The caller's storage for a frame in `format`: row y at pixels + y * pitch, `size` bytes in all.
struct PixelDestination {
  WicPixelFormat format = WicPixelFormat::kUndefined;
  uint8_t* pixels = nullptr;
  size_t pitch = 0;
  size_t size = 0;
};

// Called once the header is read and the frame passed the limits: allocates the storage and
// describes it, answering kOk; any other answer stops the decode with that status before a pixel
// is decoded. The storage must outlive the decode call.
using ChooseDestination =
    std::function<DecodeStatus(const ImageFrameInfo& frame, PixelDestination* destination)>;

// Caps on what one decode may allocate; a header beyond them is refused before anything is sized.
struct DecodeLimits {
  uint32_t max_dimension = 1u << 20;
  uint64_t max_pixels = 1ull << 28;
  uint64_t max_bytes = 1ull << 31;  // the decoded frame
  uint64_t max_file_size = 1ull << 31;
};

// Decodes the first frame. Any failure leaves `out` empty and, when `error` is given, says why.
DecodeStatus DecodeImageMemory(const void* data, size_t size, DecodedImage* out,
                               const DecodeLimits& limits = {}, std::string* error = nullptr);
DecodeStatus DecodeImageFile(const char* path, DecodedImage* out, const DecodeLimits& limits = {},
                             std::string* error = nullptr);

// An image file read front to back from wherever the caller holds it. `read` fills up to `size`
// bytes of `buffer` and answers how many it filled: 0 at the end of the data or on a failure.
struct ImageByteStream {
  uint64_t size = 0;  // the whole file's size: frames the data cannot hold are refused by it
  std::function<size_t(uint8_t* buffer, size_t size)> read;
};

// Decodes the first frame straight into the storage `choose` provides, in the layout it asks for
// (any the converter can make from the native one). PNG and JPEG ask their library for that
// layout where it has it and read their data as they go, so neither the file nor a second copy
// of the frame is ever held; the other codecs read the whole file, decode the native layout and
// convert it. On failure the storage holds no promised content.
DecodeStatus DecodeImageStreamInto(const ImageByteStream& stream, const ChooseDestination& choose,
                                   const DecodeLimits& limits = {}, std::string* error = nullptr);
DecodeStatus DecodeImageFileInto(const char* path, const ChooseDestination& choose,
                                 const DecodeLimits& limits = {}, std::string* error = nullptr);
DecodeStatus DecodeImageMemoryInto(const void* data, size_t size, const ChooseDestination& choose,
                                   const DecodeLimits& limits = {}, std::string* error = nullptr);

// One decoder each; they refuse data that is not theirs with kUnrecognised.
DecodeStatus DecodePng(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error);
DecodeStatus DecodeJpeg(const uint8_t* data, size_t size, DecodedImage* out,
                        const DecodeLimits& limits, std::string* error);
DecodeStatus DecodeBmp(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error);
DecodeStatus DecodeTiff(const uint8_t* data, size_t size, DecodedImage* out,
                        const DecodeLimits& limits, std::string* error);
DecodeStatus DecodeGif(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error);

// The format converter: writes the frame in `target` layout, row y at dst + y * dst_pitch.
// False, with nothing promised about dst, when the pair is not convertible or dst is too small.
bool CanConvertPixels(WicPixelFormat source, WicPixelFormat target);
bool ConvertPixels(const DecodedImage& source, WicPixelFormat target, uint8_t* dst, size_t dst_pitch,
                   size_t dst_size);

}  // namespace qel::platform
