#pragma once
// Bitmaps of the viewer as scratch images of the texture library: the files the conversion tool reads
// through the viewer's readers, and the current item's texture that a conversion job hands in.
#include <memory>

#include "TextureKit/TextureProcessing.h"

namespace qel {
class ImageInterface;
}

namespace dravolith {

class ImageItem;

// Every level of a 2D bitmap. Formats 1 to 114 are copied as they are (their ids are the library's format
// numbers); 24-bit RGB and BGR become R8G8B8A8_UNORM with opaque alpha; any other format fails.
texkit::Result MakeScratchImageFromBitmap(const qel::ImageInterface& bitmap, texkit::ScratchImage* image);

// A copy of the item's texture, every level (and face, or slice); null for a texture of another kind,
// a format above 114, a texture whose pixels the bitmap no longer holds, or a refused size.
std::unique_ptr<texkit::ScratchImage> MakeConversionImage2D(const std::shared_ptr<ImageItem>& item);
std::unique_ptr<texkit::ScratchImage> MakeConversionImageCube(const std::shared_ptr<ImageItem>& item);
std::unique_ptr<texkit::ScratchImage> MakeConversionImageVolume(const std::shared_ptr<ImageItem>& item);

}  // namespace dravolith
