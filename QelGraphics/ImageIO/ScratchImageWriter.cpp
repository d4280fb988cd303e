/*
 * Saves a scratch image as a picture file of the requested type. DDS takes the whole image and TGA
 * goes through the toolkit's own bitmap writer; the other types are packed into plain 8- or 16-bit
 * samples and handed to a platform encoder. Packing makes each surface readable, loads it as float
 * rows and quantises them into a layout chosen from the pixel format and the file type. The
 * encoder works in memory, and the path is opened only after it has succeeded.
 */
#include "QelGraphics/ImageIO/ScratchImageWriter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/BitmapShape.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/ImageIO/ScratchDds.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelPlatform/ImageEncode.h"

namespace qel {
namespace {

using texkit::DxgiFormat;
using texkit::Result;
using texkit::Status;
using F = DxgiFormat;

constexpr const char* kSoftware = "Dravolith";

Result Fail(Status status, const std::string& message) {
  LogPrintf(1, "[SaveScratchImageFile] %s", message.c_str());
  return Result::Fail(status, message);
}

// Decides both whether a grey layout is used and whether red is repeated into green and blue.
// A8_UNORM is left out, as its one channel is alpha rather than a grey value.
bool IsSingleChannel(DxgiFormat f) {
  switch (f) {
    case F::R32_FLOAT: case F::R32_UINT: case F::R32_SINT: case F::R16_FLOAT: case F::R16_UNORM: case F::R16_UINT:
    case F::R16_SNORM: case F::R16_SINT: case F::R8_UNORM: case F::R8_UINT: case F::R8_SNORM: case F::R8_SINT:
    case F::BC4_UNORM: case F::BC4_SNORM:
      return true;
    default: return false;
  }
}

// Formats of at most 8 bits a channel: written at 8 bits everywhere.
bool IsEightBit(DxgiFormat f) {
  // MakeLinear folds the sRGB variants into their linear formats, so only those need a case. BC6H
  // and R10G10B10A2 are not listed and count as deeper than 8 bits.
  switch (texkit::MakeLinear(f)) {
    case F::R8G8B8A8_UNORM: case F::R8G8B8A8_UINT: case F::R8G8B8A8_SNORM: case F::R8G8B8A8_SINT:
    case F::B8G8R8A8_UNORM: case F::B8G8R8X8_UNORM: case F::R8G8_UNORM: case F::R8G8_UINT: case F::R8G8_SNORM:
    case F::R8G8_SINT: case F::R8_UNORM: case F::R8_UINT: case F::R8_SNORM: case F::R8_SINT: case F::A8_UNORM:
    case F::B5G6R5_UNORM: case F::B5G5R5A1_UNORM: case F::B4G4R4A4_UNORM: case F::R8G8_B8G8_UNORM:
    case F::G8R8_G8B8_UNORM: case F::AYUV: case F::YUY2: case F::BC1_UNORM: case F::BC2_UNORM: case F::BC3_UNORM:
    case F::BC4_UNORM: case F::BC4_SNORM: case F::BC5_UNORM: case F::BC5_SNORM: case F::BC7_UNORM:
      return true;
    default: return false;
  }
}

// Sixteen bits are used only where the file type can hold them and the format has more than 8.
// R16_UNORM becomes kGray16 for PNG and kGray8 for JPEG, while BMP gets colour samples. JPEG has
// no alpha channel, so alpha is dropped there.
platform::EncodeLayout ChooseLayout(DxgiFormat f, ScratchFileType type) {
  using L = platform::EncodeLayout;
  const bool deep =
      (type == ScratchFileType::kPng || type == ScratchFileType::kTiff || type == ScratchFileType::kHdPhoto) && !IsEightBit(f);
  if (IsSingleChannel(f) && type != ScratchFileType::kBmp) return deep ? L::kGray16 : L::kGray8;
  const bool alpha = texkit::HasAlpha(f) && type != ScratchFileType::kJpeg;
  return alpha ? (deep ? L::kRgba16 : L::kRgba8) : (deep ? L::kRgb16 : L::kRgb8);
}

// One image as RGBA floats readable by LoadRow: BC and planar images are made plain first.
Result MakeReadable(const texkit::Surface& surface, texkit::ScratchImage* readable) {
  // The conversions take a scratch image, not a bare surface, so the surface is first copied into
  // one of its own; a volume slice becomes an ordinary 2D image this way.
  texkit::ScratchImage one;
  Result r = one.Initialize2D(surface.format, surface.width, surface.height, 1, 1);
  if (!r.IsOk()) return r;
  // One block copy is enough only because both surfaces have the same format and size and so the
  // same packed rows.
  std::memcpy(one.GetPixels(), surface.pixels, surface.slice_pitch);
  if (texkit::IsCompressed(surface.format)) return texkit::Decompress(one, readable);
  if (texkit::IsPlanar(surface.format)) return texkit::ConvertToSinglePlane(one, readable);
  // A typeless format does not say how to interpret its bits, so there are no values to load.
  if (texkit::IsTypeless(surface.format))
    return Result::Fail(Status::kTypeless, std::string("Typeless format ") + texkit::FormatName(surface.format));
  *readable = std::move(one);
  return Result::Ok();
}

// The samples of a frame in `layout`, rows packed.
Result PackFrame(const texkit::Surface& surface, platform::EncodeLayout layout, std::vector<uint8_t>* samples) {
  // Owns the converted texels, so it must live as long as the surface reference taken from it.
  texkit::ScratchImage readable;
  Result r = MakeReadable(surface, &readable);
  if (!r.IsOk()) return r;
  const texkit::Surface& s = readable.GetImages()[0];
  const uint32_t channels = platform::EncodeLayoutChannels(layout), bytes = platform::EncodeLayoutBytes(layout);
  // The test uses the surface's original format, since decompressing BC4 may have changed the one
  // in s.
  const uint32_t max = bytes == 2 ? 0xFFFF : 0xFF;
  // A single channel written as colour is grey.
  const bool grey = IsSingleChannel(surface.format) && channels >= 3;
  samples->assign(s.width * s.height * channels * bytes, 0);
  std::vector<texkit::Float4> row(s.width);
  for (uint64_t y = 0; y < s.height; ++y) {
    // Loads a row as floats whatever the format, so the quantising below needs no case per format.
    if (!texkit::LoadRow(s.format, s.Row(y), s.width, row.data()))
      return Result::Fail(Status::kUnsupported, std::string("Cannot read ") + texkit::FormatName(s.format));
    uint8_t* out = samples->data() + y * s.width * channels * bytes;
    for (uint64_t x = 0; x < s.width; ++x) {
      // Channels beyond the layout's count are not written: a grey layout takes red alone, an RGB
      // layout drops alpha.
      const float c[4] = {row[x].r, grey ? row[x].r : row[x].g, grey ? row[x].r : row[x].b, row[x].a};
      for (uint32_t i = 0; i < channels; ++i) {
        const float v = c[i];
        // Writing the test as !(v > 0) sends NaN to 0 along with negative values, and anything
        // from 1 up is held at max before the cast. In between, adding 0.5 rounds to nearest: 0.5
        // at 8 bits is 127.5 + 0.5, so 128.
        const uint32_t q = !(v > 0.0f) ? 0 : v >= 1.0f ? max : static_cast<uint32_t>(v * max + 0.5f);
        // Copies the low two bytes of q, which come first on a little-endian machine.
        if (bytes == 2) std::memcpy(out + (x * channels + i) * 2, &q, 2);
        else out[x * channels + i] = static_cast<uint8_t>(q);
      }
    }
  }
  return Result::Ok();
}

// Writes only the first image, at 8 bits a channel. A single-channel format is stored as grey RGB.
Result SaveTga(const texkit::ScratchImage& image, const std::string& path) {
  const texkit::Surface& first = image.GetImages()[0];
  const bool alpha = texkit::HasAlpha(first.format);
  const platform::EncodeLayout layout = alpha ? platform::EncodeLayout::kRgba8 : platform::EncodeLayout::kRgb8;
  // TGA keeps width and height in 16-bit fields; a larger value could not be stored.
  if (first.width > 0xFFFF || first.height > 0xFFFF)
    return Fail(Status::kInvalidArgument, "TGA holds at most 65535 x 65535 texels");
  std::vector<uint8_t> samples;
  Result r = PackFrame(first, layout, &samples);
  if (!r.IsOk()) return r;
  BitmapShape shape;
  shape.width = static_cast<int32_t>(first.width);
  shape.height = static_cast<int32_t>(first.height);
  std::unique_ptr<ImageInterface> bitmap = AllocateBitmap(shape, alpha ? RGBA8_UNORM : RGB8_UNORM);
  if (!bitmap) return Fail(Status::kOutOfMemory, "Memory allocation failed");
  ImageSurface& surface = bitmap->GetSurface(0);
  const size_t row = first.width * (alpha ? 4 : 3);
  // Copied row by row because the bitmap's pitch may be larger than the packed row of the samples.
  for (uint64_t y = 0; y < first.height; ++y)
    std::memcpy(surface.GetData() + y * surface.GetPitch(), samples.data() + y * row, row);
  if (!SaveTGABitmapToFile(path, bitmap.get())) return Fail(Status::kIoError, "Writing " + path + " failed");
  return Result::Ok();
}

}  // namespace

// Ignores case and expects the name without a dot, so "PNG" matches and ".png" does not. A null
// type just asks whether the name is known; without a match the target is not touched.
bool ScratchFileTypeFromName(const std::string& name, ScratchFileType* type) {
  static constexpr struct {
    const char* name;
    ScratchFileType type;
  } kNames[] = {{"bmp", ScratchFileType::kBmp},   {"jpg", ScratchFileType::kJpeg}, {"jpeg", ScratchFileType::kJpeg},
                {"png", ScratchFileType::kPng},   {"dds", ScratchFileType::kDds},  {"tga", ScratchFileType::kTga},
                {"tif", ScratchFileType::kTiff},  {"tiff", ScratchFileType::kTiff}, {"wdp", ScratchFileType::kHdPhoto},
                {"hdp", ScratchFileType::kHdPhoto}};
  std::string lower;
  // tolower is undefined for negative values, which a plain char can have, hence the cast.
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& n : kNames) {
    if (lower != n.name) continue;
    if (type) *type = n.type;
    return true;
  }
  return false;
}

// Gives one spelling per type, so a name does not always come back as it was given: "jpeg" returns
// as "jpg", "hdp" as "wdp".
const char* ScratchFileTypeExtension(ScratchFileType type) {
  switch (type) {
    case ScratchFileType::kBmp: return "bmp";
    case ScratchFileType::kJpeg: return "jpg";
    case ScratchFileType::kPng: return "png";
    case ScratchFileType::kDds: return "dds";
    case ScratchFileType::kTga: return "tga";
    case ScratchFileType::kTiff: return "tif";
    case ScratchFileType::kHdPhoto: return "wdp";
  }
  // Reached only by a value that matches none of the cases.
  return "unknown";
}

Result SaveScratchImageFile(const texkit::ScratchImage& image, ScratchFileType type, const std::string& path,
                            uint32_t dds_flags) {
  if (image.IsEmpty()) return Fail(Status::kInvalidArgument, "Empty image");
  switch (type) {
    // These two types have their own writers and return here; dds_flags has no effect on any other
    // type.
    case ScratchFileType::kDds: return SaveDDSScratchImageToFile(image, dds_flags, path);
    case ScratchFileType::kTga: return SaveTga(image, path);
    default: break;
  }
  const texkit::TextureDescription& d = image.GetDescription();
  // Starts with the top level of the first item. Only TIFF adds further pages, one per volume
  // slice or array item, so a cube map gives six; smaller mip levels are not written.
  std::vector<const texkit::Surface*> surfaces = {&image.GetImages()[0]};
  if (type == ScratchFileType::kTiff) {
    const uint64_t items = d.IsVolume() ? d.depth : d.array_size;
    for (uint64_t i = 1; i < items; ++i) surfaces.push_back(d.IsVolume() ? image.GetImage(0, 0, i) : image.GetImage(0, i, 0));
  }
  const platform::EncodeLayout layout = ChooseLayout(d.format, type);
  // The frames hold raw pointers into these buffers, which must stay alive and unchanged until the
  // encoder returns.
  std::vector<std::vector<uint8_t>> samples(surfaces.size());
  std::vector<platform::EncodeFrame> frames;
  for (size_t i = 0; i < surfaces.size(); ++i) {
    Result r = PackFrame(*surfaces[i], layout, &samples[i]);
    if (!r.IsOk()) return Fail(r.status, r.message);
    platform::EncodeFrame frame;
    frame.layout = layout;
    frame.width = static_cast<uint32_t>(surfaces[i]->width);
    frame.height = static_cast<uint32_t>(surfaces[i]->height);
    frame.pixels = samples[i].data();
    // Rows are packed without padding: 256 texels of kRgba16 take 256 x 4 x 2 = 2048 bytes.
    frame.pitch = frame.width * platform::EncodeLayoutChannels(layout) * platform::EncodeLayoutBytes(layout);
    frames.push_back(frame);
  }
  platform::EncodeOptions options;
  // Taken from the image's own format, not from the readable copies, whose format may differ after
  // conversion.
  options.srgb = texkit::IsSrgb(d.format);
  options.software = kSoftware;
  std::vector<uint8_t> file;
  std::string error;
  // Starts as a failure, so a type without an encoder below ends as an error instead of writing an
  // empty file.
  platform::EncodeStatus status = platform::EncodeStatus::kFailed;
  switch (type) {
    case ScratchFileType::kBmp: status = platform::EncodeBmp(frames[0], options, &file, &error); break;
    case ScratchFileType::kJpeg: status = platform::EncodeJpeg(frames[0], options, &file, &error); break;
    case ScratchFileType::kPng: status = platform::EncodePng(frames[0], options, &file, &error); break;
    case ScratchFileType::kTiff: status = platform::EncodeTiff(frames, options, &file, &error); break;
    case ScratchFileType::kHdPhoto: status = platform::EncodeHdPhoto(frames[0], options, &file, &error); break;
    default: break;
  }
  // Invalid and unsupported input keep their meaning for the caller; every other encoder failure
  // is reported as an I/O error.
  if (status != platform::EncodeStatus::kOk)
    return Fail(status == platform::EncodeStatus::kInvalid       ? Status::kInvalidArgument
                : status == platform::EncodeStatus::kUnsupported ? Status::kUnsupported
                                                                 : Status::kIoError,
                "Encoding " + path + " failed: " + error);
  return WriteImageFileBytes(path, file, "SaveScratchImageFile");
}

}  // namespace qel
