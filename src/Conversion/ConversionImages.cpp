/*
 * Copies viewer pixels into scratch images of the texture library, along two paths.
 * MakeScratchImageFromBitmap takes a 2D bitmap and reports why it failed; MakeConversionImage
 * takes an item's current texture and returns null on failure, with three public functions
 * choosing the kind. Both map the format first, let the library allocate the whole image, then
 * fill it surface by surface. A surface that cannot be copied discards the entire image, so no
 * caller receives a partly filled one.
 */
#include "Conversion/ConversionImages.h"

#include <algorithm>
#include <cstring>

#include "Documents/ImageItem.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {
namespace {

using texkit::DxgiFormat;
using texkit::Result;
using texkit::Status;

// The library number of a viewer format id, when the two name the same layout.
DxgiFormat LibraryFormat(qel::PixelFormatId id) {
  // Rejects ids outside the shared numbering before the cast; IsKnownFormat then rejects numbers
  // within the range that the library does not know.
  if (id < 1 || id > 114) return DxgiFormat::UNKNOWN;
  const auto format = static_cast<DxgiFormat>(id);
  return texkit::IsKnownFormat(format) ? format : DxgiFormat::UNKNOWN;
}

// Copies `rows` rows of a viewer surface into a library surface; false when the surface holds fewer bytes.
bool CopyRows(const qel::ImageSurface& from, int64_t pitch, int64_t rows, const texkit::Surface& to) {
  // The size test covers all rows asked for, before the count is cut below, and needs a positive
  // pitch to mean anything. Zero rows succeed without copying.
  if (!from.GetData() || pitch <= 0 || rows < 0 || pitch * rows > from.GetBufferSize()) return false;
  // Never writes more rows than the target has. These are block rows, so a compressed surface has
  // fewer of them than pixel rows.
  rows = std::min<int64_t>(rows, static_cast<int64_t>(texkit::ComputeBlockRows(to.format, to.height)));
  // The two sides may pad their rows differently. With pitches of 260 and 256, each row copies 256
  // bytes while the source advances by 260.
  const uint64_t bytes = std::min<uint64_t>(to.row_pitch, static_cast<uint64_t>(pitch));
  for (int64_t row = 0; row < rows; ++row)
    std::memcpy(to.pixels + row * to.row_pitch, from.GetData() + row * pitch, bytes);
  return true;
}

// Widens 3 bytes per pixel to 4. The loops follow the source's size, so the caller first checks
// that the data is there and that both sizes agree.
void ExpandRgb8(const qel::ImageSurface& from, bool bgr, const texkit::Surface& to) {
  for (int32_t y = 0; y < from.GetHeight(); ++y) {
    // Widened before multiplying, since row times pitch can exceed 32 bits in a large image.
    const uint8_t* in = from.GetData() + static_cast<int64_t>(y) * from.GetPitch();
    uint8_t* out = to.Row(static_cast<uint64_t>(y));
    for (int32_t x = 0; x < from.GetWidth(); ++x, in += 3, out += 4) {
      // With bgr set, the bytes 10, 20, 30 come out as 30, 20, 10, 255.
      out[0] = in[bgr ? 2 : 0];
      out[1] = in[1];
      out[2] = in[bgr ? 0 : 2];
      out[3] = 255;
    }
  }
}

// Selects the type check, the library initializer and what the first index of GetSurface means.
enum class TextureKind { k2D, kCube, kVolume };

// Shared by the three public functions. Each failure gives null; a refusal by the library is also
// logged with its message.
std::unique_ptr<texkit::ScratchImage> MakeConversionImage(const std::shared_ptr<ImageItem>& item, TextureKind kind) {
  if (!item) return nullptr;
  qel::ObjectRef<qel::BaseTexture> texture = item->GetCurrentTexture();
  if (!texture) return nullptr;
  const bool right_kind = kind == TextureKind::k2D     ? texture->IsTexture2D()
                          : kind == TextureKind::kCube ? texture->IsTextureCube()
                                                       : texture->IsTextureVolume();
  if (!right_kind) return nullptr;
  const qel::PixelFormatId id = texture->GetFormat();
  const int32_t mips = texture->GetNumMipmap();
  const int32_t width = texture->GetWidth();
  const int32_t height = texture->GetHeight();
  // Depth is asked of volumes alone; the other kinds count as one slice.
  const int32_t depth = kind == TextureKind::kVolume ? texture->GetDepth() : 1;
  const DxgiFormat format = LibraryFormat(id);
  const qel::ImageInterface* bitmap = texture->GetImage();
  if (format == DxgiFormat::UNKNOWN || !bitmap || mips < 1) return nullptr;

  auto image = std::make_unique<texkit::ScratchImage>();
  const Result made = kind == TextureKind::k2D     ? image->Initialize2D(format, width, height, 1, mips)
                      : kind == TextureKind::kCube ? image->InitializeCube(format, width, height, 1, mips)
                                                   : image->Initialize3D(format, width, height, depth, mips);
  if (!made.IsOk()) {
    qel::LogPrintf(1, "[MakeConversionImage] %s.", made.message.c_str());
    return nullptr;
  }
  const int32_t items = kind == TextureKind::kCube ? 6 : 1;
  for (int32_t face = 0; face < items; ++face) {
    for (int32_t level = 0; level < mips; ++level) {
      // Pitch and rows are worked out from the format, the top size and the level, not read from
      // the surface.
      const int64_t pitch = qel::GetLevelPitch(id, width, height, level);
      const int64_t rows = qel::GetLevelBlockRows(id, height, level);
      // The slice count is taken per level, because a volume's depth shrinks along with its width
      // and height.
      const int32_t slices = kind == TextureKind::kVolume ? qel::GetMipLevelDimension(depth, level) : 1;
      for (int32_t slice = 0; slice < slices; ++slice) {
        // The viewer has one index for both cases, the slice of a volume or the face of a cube,
        // while the library takes them separately.
        const qel::ImageSurface& from = bitmap->GetSurface(kind == TextureKind::kVolume ? slice : face, level);
        const texkit::Surface* to = image->GetImage(static_cast<uint64_t>(level), static_cast<uint64_t>(face),
                                                    static_cast<uint64_t>(slice));
        // A bitmap that gave its pixels to the device has none left to copy.
        if (!to || !CopyRows(from, pitch, rows, *to)) return nullptr;
      }
    }
  }
  return image;
}

}  // namespace

Result MakeScratchImageFromBitmap(const qel::ImageInterface& bitmap, texkit::ScratchImage* image) {
  // Whatever the image held is dropped first, so it is gone even when the call fails.
  image->Release();
  const int32_t mips = bitmap.GetNumMipmap();
  if (bitmap.GetKind() != qel::kBitmapImage2D || mips < 1)
    return Result::Fail(Status::kUnsupported, "only 2D images are converted");
  const qel::ImageSurface& top = bitmap.GetSurface(0, 0);
  const qel::PixelFormatId id = top.GetFormat();
  // 24-bit formats have no DXGI counterpart, so these are widened to four channels, and just their
  // top level is taken.
  const bool rgb8 = id == qel::RGB8_UNORM || id == qel::BGR8_UNORM;
  const DxgiFormat format = rgb8 ? DxgiFormat::R8G8B8A8_UNORM : LibraryFormat(id);
  if (format == DxgiFormat::UNKNOWN) return Result::Fail(Status::kUnsupported, "the image's format has no equivalent");
  Result r = image->Initialize2D(format, static_cast<uint64_t>(top.GetWidth()), static_cast<uint64_t>(top.GetHeight()),
                                 1, static_cast<uint64_t>(rgb8 ? 1 : mips));
  if (!r.IsOk()) return r;
  for (int32_t level = 0; level < (rgb8 ? 1 : mips); ++level) {
    const qel::ImageSurface& from = bitmap.GetSurface(0, level);
    const texkit::Surface* to = image->GetImage(static_cast<uint64_t>(level), 0, 0);
    bool copied = false;
    // The library derived its own size for this level; a surface of another size would not line up
    // with it, so it is refused.
    if (to && from.GetData() && from.GetWidth() == static_cast<int32_t>(to->width) &&
        from.GetHeight() == static_cast<int32_t>(to->height)) {
      if (rgb8) {
        ExpandRgb8(from, id == qel::BGR8_UNORM, *to);
        copied = true;
      } else {
        // Uses the surface's own pitch and counts block rows: a BC1 level 64 pixels high has 16.
        copied = CopyRows(from, from.GetPitch(), static_cast<int64_t>(texkit::ComputeBlockRows(format, to->height)), *to);
      }
    }
    if (!copied) {
      // Drops the levels already copied, so a failure leaves an empty image.
      image->Release();
      return Result::Fail(Status::kInvalidData, "the image's levels do not hold their texels");
    }
  }
  return Result::Ok();
}

std::unique_ptr<texkit::ScratchImage> MakeConversionImage2D(const std::shared_ptr<ImageItem>& item) {
  return MakeConversionImage(item, TextureKind::k2D);
}
std::unique_ptr<texkit::ScratchImage> MakeConversionImageCube(const std::shared_ptr<ImageItem>& item) {
  return MakeConversionImage(item, TextureKind::kCube);
}
std::unique_ptr<texkit::ScratchImage> MakeConversionImageVolume(const std::shared_ptr<ImageItem>& item) {
  return MakeConversionImage(item, TextureKind::kVolume);
}

}  // namespace dravolith
