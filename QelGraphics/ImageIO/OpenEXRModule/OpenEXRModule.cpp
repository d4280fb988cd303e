// The module that holds every call into the OpenEXR library (see OpenEXRModule.h). It links nothing of
// the viewer's: no exception and no type of the library leaves it.
#include "QelGraphics/ImageIO/OpenEXRModule/OpenEXRModule.h"

#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfIntAttribute.h>
#include <OpenEXR/ImfPartType.h>
#include <OpenEXR/ImfRgbaYca.h>
#include <OpenEXR/ImfStandardAttributes.h>
#include <OpenEXR/ImfThreading.h>
#include <OpenEXR/ImfTiledInputFile.h>
#include <OpenEXR/ImfVersion.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

// DravExrOpen first parses the part headers itself through a stream over the caller's read
// function, totals the chunks they call for and rejects what exceeds the limits; then it rewinds
// and lets the library open the same stream as a tiled or scan-line file. The DravExrFile it
// returns keeps the stream, the library object and the channel records handed out. DravExrRead
// points a frame buffer at the caller's memory and decodes the whole data window into it.
// DravExrClose ends the file's life and that of the header's pointers.
#define DRAV_EXR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Sides up to 2^24 keep an area within 2^48, so the 64-bit products in CheckHeader cannot
// overflow.
constexpr int64_t kMaxExrSide = int64_t{1} << 24;

// Rounds toward minus infinity where plain division rounds toward zero: FloorDiv(-3, 2) is -2 and
// CeilDiv(-3, 2) is -1. b must be positive.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// Lets the library read the caller's source.
class SourceIStream final : public Imf::IStream {
 public:
  explicit SourceIStream(const DravExrSource& source) : Imf::IStream("<image>"), source_(source) {}

  bool read(char c[], int n) override {
    const uint64_t size = static_cast<uint64_t>(source_.size);
    // The position is compared first because seekg accepts any value; past the end, size -
    // position_ would wrap to a huge number.
    if (n < 0 || position_ > size || static_cast<uint64_t>(n) > size - position_)
      throw Iex::InputExc("Early end of file.");
    if (!source_.read_at(source_.context, static_cast<int64_t>(position_), c, n))
      throw Iex::InputExc("Error reading the file.");
    position_ += static_cast<uint64_t>(n);
    // False once the last byte has been consumed, as IStream expects; a short read throws instead.
    return position_ < size;
  }
  uint64_t tellg() override { return position_; }
  void seekg(uint64_t position) override { position_ = position; }

 private:
  // The record is copied, but its context is still the caller's and must outlive every read.
  const DravExrSource source_;
  uint64_t position_ = 0;
};

// Scan lines stored together in one block. This sets both the number of offset table entries and
// the size of a decoded chunk.
int LinesPerChunk(Imf::Compression compression) {
  switch (compression) {
    case Imf::ZIP_COMPRESSION:
    case Imf::PXR24_COMPRESSION: return 16;
    case Imf::PIZ_COMPRESSION:
    case Imf::B44_COMPRESSION:
    case Imf::B44A_COMPRESSION:
    case Imf::DWAA_COMPRESSION: return 32;
    case Imf::DWAB_COMPRESSION: return 256;
    default: return 1;
  }
}

// Why a header cannot be read within the limit, or null when it can.
const char* CheckHeader(const Imf::Header& header, bool tiled, bool first_part, int64_t limit, int64_t* chunks) {
  const Imath::Box2i& window = header.dataWindow();
  // Widened before subtracting, since corners at opposite ends of the int range would overflow 32
  // bits.
  const int64_t width = int64_t{window.max.x} - window.min.x + 1;
  const int64_t height = int64_t{window.max.y} - window.min.y + 1;
  if (width < 1 || height < 1 || width > kMaxExrSide || height > kMaxExrSide) return "Invalid data window.";
  if (header.hasType() && Imf::isDeepData(header.type())) return "Deep data is not supported.";
  // In a multi-part file each part states its own kind in the type attribute, so the version flag
  // alone is not enough.
  tiled = tiled || (header.hasType() && header.type() == Imf::TILEDIMAGE);
  int64_t chunk_area = 0;
  if (tiled) {
    if (!header.hasTileDescription()) return "Missing tile description.";
    const Imf::TileDescription& tiles = header.tileDescription();
    if (tiles.xSize < 1 || tiles.ySize < 1 || tiles.xSize > kMaxExrSide || tiles.ySize > kMaxExrSide)
      return "Invalid tile size.";
    *chunks = CeilDiv(width, tiles.xSize) * CeilDiv(height, tiles.ySize);
    chunk_area = int64_t{tiles.xSize} * tiles.ySize;
  } else {
    const int lines = LinesPerChunk(header.compression());
    *chunks = CeilDiv(height, lines);
    chunk_area = width * lines;
  }
  // A larger count stated by the file replaces the computed one, which covers only full-resolution
  // tiles; a smaller or negative one changes nothing.
  if (const Imf::IntAttribute* count = header.findTypedAttribute<Imf::IntAttribute>("chunkCount"))
    *chunks = std::max<int64_t>(*chunks, count->value());
  // Later parts only add to the chunk total; their pixels are not decoded.
  if (!first_part) return nullptr;

  // Every channel may become a bitmap of its own with three full-resolution components, and the
  // layers entry keeps them all; the library's chunk buffers hold whole chunks of every channel.
  int64_t pixel_bytes = 0;
  for (auto c = header.channels().begin(); c != header.channels().end(); ++c) {
    if (c.channel().xSampling < 1 || c.channel().ySampling < 1) return "Invalid sampling.";
    pixel_bytes += c.channel().type == Imf::HALF ? 2 : 4;
    // Dividing the limit avoids an overflowing product. Three HALF channels at 1920 x 1080 make 6
    // bytes, tripled to 18 per pixel, so the limit must be at least 37,324,800.
    if (pixel_bytes * 3 > limit / (width * height)) return "Image too large for the file.";
  }
  // The lower bound of 1 prevents a division by zero when the header has no channels.
  if (chunk_area > limit / std::max<int64_t>(pixel_bytes, 1)) return "Chunks too large.";
  return nullptr;
}

void SetError(const char* text, char* error, size_t error_size) {
  if (!error || error_size == 0) return;
  const size_t length = std::min(std::strlen(text), error_size - 1);
  std::memcpy(error, text, length);
  error[length] = '\0';
}

}  // namespace

// The library's file object over the source, and the header as handed out.
struct DravExrFile {
  explicit DravExrFile(const DravExrSource& source) : stream(source) {}
  // Valid only after DravExrOpen has set one of the two file objects.
  const Imf::Header& Header() const { return tiles ? tiles->header() : scan_lines->header(); }

  // Declared before the library objects, so it is destroyed after them; they read through a
  // reference to it.
  SourceIStream stream;
  std::unique_ptr<Imf::InputFile> scan_lines;
  std::unique_ptr<Imf::TiledInputFile> tiles;
  Imath::Box2i window;
  std::vector<std::string> names;
  std::vector<DravExrChannel> channels;
};

DRAV_EXR_EXPORT DravExrFile* DravExrOpen(const DravExrSource* source, int32_t version, int64_t decoded_bytes_limit,
                                         DravExrHeader* header, char* error, size_t error_size) {
  const bool tiled = Imf::isTiled(version);
  const bool multi_part = Imf::isMultiPart(version);
  try {
    auto exr = std::make_unique<DravExrFile>(*source);
    // Skips the magic number and version, which the caller has already checked.
    exr->stream.seekg(8);
    int64_t chunks = 0;
    for (int part = 0;; ++part) {
      // A zero byte in place of another header ends the list. Any other byte begins the next
      // attribute name, so the stream steps back over it.
      if (multi_part && part > 0) {
        char c;
        exr->stream.read(&c, 1);
        if (c == 0) break;
        exr->stream.seekg(exr->stream.tellg() - 1);
      }
      Imf::Header part_header;
      // readFrom takes the version by reference, so each part gets its own copy.
      int header_version = version;
      part_header.readFrom(exr->stream, header_version);
      int64_t part_chunks = 0;
      if (const char* problem = CheckHeader(part_header, tiled, part == 0, decoded_bytes_limit, &part_chunks))
        throw Iex::InputExc(problem);
      chunks += part_chunks;
      // Each chunk has an 8-byte offset in the file: 1080 ZIP lines make 68 chunks and need 544
      // bytes of table.
      if (chunks > source->size / 8) throw Iex::InputExc("Chunk table larger than the file.");
      if (!multi_part) break;
    }
    exr->stream.seekg(0);
    if (tiled) {
      exr->tiles = std::make_unique<Imf::TiledInputFile>(exr->stream, Imf::globalThreadCount());
    } else {
      exr->scan_lines = std::make_unique<Imf::InputFile>(exr->stream, Imf::globalThreadCount());
    }
    const Imf::Header& file_header = exr->Header();
    exr->window = file_header.dataWindow();
    // All names are stored before any pointer is taken, because a growing vector would move the
    // strings.
    for (auto c = file_header.channels().begin(); c != file_header.channels().end(); ++c) exr->names.push_back(c.name());
    size_t i = 0;
    for (auto c = file_header.channels().begin(); c != file_header.channels().end(); ++c, ++i)
      exr->channels.push_back({exr->names[i].c_str(), static_cast<int32_t>(c.channel().type), c.channel().xSampling,
                               c.channel().ySampling});
    // Files without chromaticities get the library's default, the Rec. 709 primaries.
    const Imf::Chromaticities chromaticities =
        Imf::hasChromaticities(file_header) ? Imf::chromaticities(file_header) : Imf::Chromaticities();
    const Imath::V3f weights = Imf::RgbaYca::computeYw(chromaticities);
    *header = {exr->window.min.x, exr->window.min.y, exr->window.max.x, exr->window.max.y,
               static_cast<int32_t>(exr->channels.size()), exr->channels.data(), {weights.x, weights.y, weights.z}};
    // Ownership passes to the caller here; a throw before this point frees everything.
    return exr.release();
  } catch (const std::exception& e) {
    SetError(e.what(), error, error_size);
  } catch (...) {
    SetError("Unknown failure.", error, error_size);
  }
  return nullptr;
}

// The library addresses sample (x, y) at base + floor(x / xs) x-stride + floor(y / ys) y-stride; the base
// is chosen so the window's first sample lands on the slice's data.
DRAV_EXR_EXPORT int DravExrRead(DravExrFile* exr, const DravExrSlice* slices, int32_t count, char* error,
                                size_t error_size) {
  try {
    Imf::FrameBuffer frame;
    const Imath::Box2i& window = exr->window;
    for (int32_t i = 0; i < count; ++i) {
      const DravExrSlice& c = slices[i];
      // Integer arithmetic, as the base may lie outside the buffer. With min.x -3 and sampling 2,
      // the first sample is x = -2 in column -1, so the base is one stride after data.
      const uintptr_t base =
          reinterpret_cast<uintptr_t>(c.data) -
          static_cast<uintptr_t>(CeilDiv(window.min.x, c.x_sampling) * static_cast<int64_t>(c.x_stride)) -
          static_cast<uintptr_t>(CeilDiv(window.min.y, c.y_sampling) * static_cast<int64_t>(c.y_stride));
      frame.insert(c.name, Imf::Slice(static_cast<Imf::PixelType>(c.pixel_type), reinterpret_cast<char*>(base),
                                      c.x_stride, c.y_stride, c.x_sampling, c.y_sampling, 0.0));
    }
    if (exr->tiles) {
      exr->tiles->setFrameBuffer(frame);
      // Tile ranges include both ends, hence the - 1; the final zeros select the full-resolution
      // level.
      exr->tiles->readTiles(0, exr->tiles->numXTiles(0) - 1, 0, exr->tiles->numYTiles(0) - 1, 0, 0);
    } else {
      exr->scan_lines->setFrameBuffer(frame);
      exr->scan_lines->readPixels(window.min.y, window.max.y);
    }
    return 1;
  } catch (const std::exception& e) {
    SetError(e.what(), error, error_size);
  } catch (...) {
    SetError("Unknown failure.", error, error_size);
  }
  return 0;
}

// Deleting null does nothing, so a null file is accepted.
DRAV_EXR_EXPORT void DravExrClose(DravExrFile* exr) { delete exr; }
