#include "QelGraphics/ImageIO/WicReader.h"

#include <algorithm>
#include <cstdint>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelPlatform/ImageCodec.h"

namespace qel {
namespace {

using platform::WicPixelFormat;
using F = WicPixelFormat;

struct WicFormatRow {
  WicPixelFormat frame;
  WicPixelFormat target;  // what the converter turns the frame into
  PixelFormatId format;
  PixelFormatId source_format;  // 0: none recorded
};

// Searched from the top; the first row of the frame's layout wins.
constexpr WicFormatRow kWicFormats[] = {
    {F::k32bppBGR, F::k32bppRGBA, RGBA8_UNORM, BGR8_UNORM},
    {F::k16bppGray, F::k16bppGray, R16_UNORM, GRAY16},
    {F::k32bppBGRA, F::k32bppRGBA, RGBA8_UNORM, BGRA8_UNORM},
    {F::k8bppGray, F::k8bppGray, R8_UNORM, GRAY8},
    {F::kBlackWhite, F::k32bppRGBA, RGBA8_UNORM, R8_UNORM},
    {F::k1bppIndexed, F::k32bppRGBA, RGBA8_UNORM, PALETTE1},
    {F::k2bppIndexed, F::k32bppRGBA, RGBA8_UNORM, PALETTE2},
    {F::k4bppIndexed, F::k32bppRGBA, RGBA8_UNORM, PALETTE4},
    {F::k8bppIndexed, F::k32bppRGBA, RGBA8_UNORM, PALETTE8},
    {F::k2bppGray, F::k8bppGray, R8_UNORM, GRAY2},
    {F::k4bppGray, F::k8bppGray, R8_UNORM, GRAY4},
    {F::k16bppGrayFixedPoint, F::k16bppGrayHalf, R16_FLOAT, 0},
    {F::k32bppGrayFixedPoint, F::k32bppGrayFloat, R32_FLOAT, 0},
    // Kept in its own 5-5-5 layout: widened to 5-6-5 the texels would not match the format.
    {F::k16bppBGR555, F::k16bppBGR555, BGR_5_5_5, 0},
    {F::k16bppBGR565, F::k16bppBGR565, BGR_5_6_5, 0},
    {F::k32bppBGR101010, F::k32bppRGBA1010102, R10G10B10A2_UINT, 0},
    {F::k24bppBGR, F::k32bppRGBA, RGBA8_UNORM, BGR8_UNORM},
    {F::k24bppRGB, F::k32bppRGBA, RGBA8_UNORM, RGB8_UNORM},
    {F::k32bppPBGRA, F::k32bppRGBA, RGBA8_UNORM, BGRA8_UNORM},
    {F::k32bppPRGBA, F::k32bppRGBA, RGBA8_UNORM, RGBA8_UNORM},
    {F::k48bppRGB, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k48bppBGR, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k64bppBGRA, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k64bppPRGBA, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k64bppPBGRA, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k64bppRGBA, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k48bppRGBFixedPoint, F::k64bppRGBAHalf, RGBA16_FLOAT, RGB16_FLOAT},
    {F::k48bppBGRFixedPoint, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
    {F::k64bppRGBAFixedPoint, F::k64bppRGBAHalf, RGBA16_FLOAT, RGBA16_FLOAT},
    {F::k64bppBGRAFixedPoint, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
    {F::k64bppRGBFixedPoint, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
    {F::k64bppRGBHalf, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
    {F::k48bppRGBHalf, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
    {F::k128bppPRGBAFloat, F::k128bppRGBAFloat, RGBA32_FLOAT, 0},
    {F::k128bppRGBFloat, F::k128bppRGBAFloat, RGBA32_FLOAT, 0},
    {F::k128bppRGBAFixedPoint, F::k128bppRGBAFloat, RGBA32_FLOAT, 0},
    {F::k128bppRGBFixedPoint, F::k128bppRGBAFloat, RGBA32_FLOAT, 0},
    {F::k32bppRGBE, F::k128bppRGBAFloat, RGBA32_FLOAT, 0},
    {F::k32bppCMYK, F::k32bppRGBA, RGBA8_UNORM, 0},
    {F::k64bppCMYK, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k40bppCMYKAlpha, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k80bppCMYKAlpha, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k32bppRGB, F::k32bppRGBA, RGBA8_UNORM, 0},
    {F::k64bppRGB, F::k64bppRGBA, RGBA16_UNORM, 0},
    {F::k64bppPRGBAHalf, F::k64bppRGBAHalf, RGBA16_FLOAT, 0},
};

const WicFormatRow* FindRow(WicPixelFormat frame) {
  for (const WicFormatRow& row : kWicFormats)
    if (row.frame == frame) return &row;
  return nullptr;
}

// PNG declares sRGB with its sRGB chunk (any rendering intent); the other containers through the
// EXIF colour space 1. Files without metadata declare nothing.
bool DeclaresSRGB(const platform::ImageFrameInfo& frame) {
  const platform::ImageMetadata& metadata = frame.metadata;
  if (!metadata.has_query_reader) return false;
  if (frame.container == platform::ImageContainer::kPng) return metadata.srgb_rendering_intent.has_value();
  return metadata.exif_color_space == 1;
}

// 16-bit PNG colour data is sRGB-encoded as 8-bit data is, unless the file says its values are linear: a
// cICP transfer function 8, else an ICC profile with an identity tone curve, else (without an sRGB chunk) a
// gamma of 1.0.
bool EncodesSRGB16(const platform::ImageFrameInfo& frame, PixelFormatId format) {
  if (frame.container != platform::ImageContainer::kPng || format != RGBA16_UNORM) return false;
  const platform::ImageMetadata& metadata = frame.metadata;
  if (metadata.cicp_transfer) return *metadata.cicp_transfer != 8;
  if (metadata.icc_linear) return !*metadata.icc_linear;
  if (metadata.srgb_rendering_intent) return true;
  if (metadata.png_gamma) return *metadata.png_gamma < 99000 || *metadata.png_gamma > 101000;
  return true;
}

}  // namespace

bool FindWicReaderConversion(platform::WicPixelFormat frame, WicReaderConversion* out) {
  const WicFormatRow* row = FindRow(frame);
  if (!row) return false;
  *out = {row->target, row->format, row->source_format};
  return true;
}

bool WicReader::MayRead(std::span<const uint8_t> head) const {
  return platform::DetectImageContainer(head.data(), head.size()) != platform::ImageContainer::kUnknown;
}

std::unique_ptr<ImageInterface> WicReader::Load(ImageDataSource& source) const { return LoadWICBitmap(source); }

std::unique_ptr<Image2D> LoadWICBitmapFromFile(const std::string& path) {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadWICBitmap(*source) : nullptr;
}

std::unique_ptr<Image2D> LoadWICBitmap(ImageDataSource& source) {
  // The codec reads the source front to back as it decodes.
  platform::ImageByteStream stream;
  stream.size = static_cast<uint64_t>(std::max<int64_t>(source.Size(), 0));
  stream.read = [&source, offset = int64_t{0}](uint8_t* buffer, size_t size) mutable -> size_t {
    const int64_t length = std::min<int64_t>(static_cast<int64_t>(std::min<size_t>(size, INT64_MAX)), source.Size() - offset);
    if (length <= 0 || !source.ReadAt(offset, buffer, length)) return 0;
    offset += length;
    return static_cast<size_t>(length);
  };
  // The bitmap is made as soon as the header is known, and the codec decodes into its surface in
  // the row's layout.
  std::unique_ptr<Image2D> image;
  const WicFormatRow* row = nullptr;
  bool srgb = false, srgb_encoded = false;
  auto choose = [&](const platform::ImageFrameInfo& frame, platform::PixelDestination* destination) {
    row = FindRow(frame.format);
    if (!row) return platform::DecodeStatus::kUnsupported;
    image = std::make_unique<Image2D>(row->format, static_cast<int32_t>(frame.width),
                                      static_cast<int32_t>(frame.height), 1);
    if (image->GetNumMipmap() == 0) return platform::DecodeStatus::kTooLarge;
    srgb = DeclaresSRGB(frame);
    srgb_encoded = EncodesSRGB16(frame, row->format);
    ImageSurface& surface = image->GetSurface(0);
    *destination = {row->target, surface.GetData(), static_cast<size_t>(std::max(surface.GetPitch(), 0)),
                    static_cast<size_t>(std::max<int64_t>(surface.GetDataSize(), 0))};
    return platform::DecodeStatus::kOk;
  };
  std::string error;
  switch (platform::DecodeImageStreamInto(stream, choose, {}, &error)) {
    case platform::DecodeStatus::kOk:
      break;
    case platform::DecodeStatus::kUnrecognised:
    case platform::DecodeStatus::kIoError:
      return nullptr;  // not ours: the chain reports that no reader took it
    default:
      if (image && image->GetNumMipmap() == 0) return image;  // no memory for the surface: format 0, unusable
      // Unsaid here: the caller of the load chain reports the file once.
      return nullptr;
  }
  if (srgb) image->SetSRGBDeclared();
  if (srgb_encoded) image->SetSRGBEncoded();
  if (row->source_format != 0) image->SetSourceFormat(row->source_format);
  return image;
}

}  // namespace qel
