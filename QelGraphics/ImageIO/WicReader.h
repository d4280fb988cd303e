#pragma once
// The last reader of the load chain: every file no earlier reader took goes to the system image
// codecs (PNG, JPEG, BMP, TIFF, GIF), which decode its first frame.
#include <memory>
#include <string>

#include "QelGraphics/ImageIO/ImageReader.h"
#include "QelPlatform/ImageCodec.h"

namespace qel {

class WicReader final : public ImageReader {
 public:
  const char* GetName() const override { return "system codecs"; }
  bool MayRead(std::span<const uint8_t> head) const override;
  std::unique_ptr<ImageInterface> Load(ImageDataSource& source) const override;
};

// An Image2D of one level in the format the frame's layout maps to, with the source format and the
// sRGB declaration of the file's metadata; null when no codec decodes the file or its layout has
// no format. A frame that cannot be allocated gives an Image2D without surfaces (format 0).
std::unique_ptr<Image2D> LoadWICBitmapFromFile(const std::string& path);

// The reader's conversion of a frame layout: the layout the converter makes, the bitmap's format and the
// source format recorded with it (0: none). False for a layout the reader does not take.
struct WicReaderConversion {
  platform::WicPixelFormat target = platform::WicPixelFormat::kUndefined;
  PixelFormatId format = 0;
  PixelFormatId source_format = 0;
};
bool FindWicReaderConversion(platform::WicPixelFormat frame, WicReaderConversion* out);
std::unique_ptr<Image2D> LoadWICBitmap(ImageDataSource& source);

}  // namespace qel
