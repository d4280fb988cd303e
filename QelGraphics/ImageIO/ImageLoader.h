#pragma once
// The load chain: a file is opened once and offered to every image reader in a fixed order.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/ImageIO/ImageReader.h"
// The raw dump is the chain's first format and the form of the toolkit's built-in images.
#include "QelGraphics/ImageIO/RawReader.h"

namespace qel {

// Bit 0 of the load option asks for sRGB sampling; the option is stored in every bitmap returned.
std::unique_ptr<ImageInterface> LoadBitmapFromFile(const std::string& path, int32_t load_option);
// The chain over a source that is already open.
std::unique_ptr<ImageInterface> LoadBitmap(ImageDataSource& source, int32_t load_option);
// One bitmap per channel group of every layer of an OpenEXR file; empty when it cannot be read.
std::vector<std::unique_ptr<ImageInterface>> LoadBitmapLayersFromFile(const std::string& path, int32_t load_option);
bool IsOpenEXRFile(const std::string& path);
// The memory the bitmaps read from the file will take, judged from its first bytes without decoding it:
// from the header's sizes for PNG, QOI, OpenEXR and JPEG; for a format that stores its texels as they are
// loaded (DDS, KTX, PVR, PFM, PNM), its size with room for an added alpha channel; four times its size for
// anything else. 0 when the file cannot be opened. Only for regular files: opening a FIFO blocks.
int64_t EstimateBitmapBytes(const std::string& path);

}  // namespace qel
