#include "QelGraphics/ImageIO/ImageLoader.h"

#include <OpenEXR/ImfTestFile.h>

#include <algorithm>
#include <exception>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelGraphics/ImageIO/DdsReader.h"
#include "QelGraphics/ImageIO/HdrReader.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/KtxReader.h"
#include "QelGraphics/ImageIO/OpenEXRReader.h"
#include "QelGraphics/ImageIO/PfmReader.h"
#include "QelGraphics/ImageIO/PnmReader.h"
#include "QelGraphics/ImageIO/PvrReader.h"
#include "QelGraphics/ImageIO/QoiReader.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "QelGraphics/ImageIO/TgaReader.h"
#include "QelGraphics/ImageIO/WicReader.h"

namespace qel {

std::span<const ImageReader* const> GetImageReaders() {
  static const RawReader raw;
  static const DdsReader dds;
  static const PnmReader pnm;
  static const OpenEXRReader exr;
  static const KtxReader ktx;
  static const HdrReader hdr;
  static const PvrReader pvr;
  static const QoiReader qoi;
  static const PfmReader pfm;
  static const TgaReader tga;
  static const WicReader wic;
  // The trial order of the chain: each reader joins with one row at its place.
  static const ImageReader* const kReaders[] = {&raw, &dds, &pnm, &exr, &ktx, &hdr, &pvr, &qoi, &pfm, &tga, &wic};
  return kReaders;
}

std::unique_ptr<ImageInterface> ImageReader::LoadFile(const std::string& path) const {
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? Load(*source) : nullptr;
}

ImageHead ReadImageHead(ImageDataSource& source) {
  ImageHead head;
  const int64_t size = std::clamp<int64_t>(source.Size(), 0, kImageHeadBytes);
  if (source.ReadAt(0, head.bytes, size)) head.size = static_cast<size_t>(size);
  return head;
}

std::unique_ptr<ImageInterface> LoadBitmapFromFile(const std::string& path, int32_t load_option) {
  if (!GetFileManager().FileExists(path)) return nullptr;
  std::unique_ptr<FileDataSource> source = FileDataSource::Open(path);
  return source ? LoadBitmap(*source, load_option) : nullptr;
}

std::unique_ptr<ImageInterface> LoadBitmap(ImageDataSource& source, int32_t load_option) {
  const ImageHead head = ReadImageHead(source);
  for (const ImageReader* reader : GetImageReaders()) {
    if (!reader->MayRead(head.Span())) continue;
    std::unique_ptr<ImageInterface> bitmap = reader->Load(source);
    if (bitmap) {
      bitmap->SetLoadOption(load_option);
      return bitmap;
    }
  }
  return nullptr;
}

std::vector<std::unique_ptr<ImageInterface>> LoadBitmapLayersFromFile(const std::string& path, int32_t load_option) {
  std::vector<std::unique_ptr<ImageInterface>> layers = LoadOpenEXRLayersFromFile(path);
  for (auto& bitmap : layers)
    if (bitmap) bitmap->SetLoadOption(load_option);
  return layers;
}

bool IsOpenEXRFile(const std::string& path) {
  const std::string copy = path;
  try {
    return Imf::isOpenExrFile(copy.c_str());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace qel
