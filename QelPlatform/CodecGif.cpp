// GIF through giflib: the first frame at its own size, as 8bppIndexed with a 256-entry palette
// in which the transparent index has alpha 0, as a Windows GIF decoder reports it.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QelPlatform/ImageCodec.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"
#include "QelPlatform/SharedLibrary.h"

namespace qel::platform {

namespace {

using codec::Fail;

// The one list of giflib functions used here. It is expanded twice in GifLibrary, once to declare
// the members and once to bind them, so a new function needs adding only here.
#define QEL_GIF_SYMBOLS(X)                                                                                    \
  X(DGifCloseFile) X(DGifExtensionToGCB) X(DGifGetExtension) X(DGifGetExtensionNext) X(DGifGetImageDesc)      \
  X(DGifGetLine) X(DGifGetRecordType) X(DGifOpen) X(GifErrorString)

// giflib, loaded when the first GIF file is read.
struct GifLibrary {
  QEL_GIF_SYMBOLS(QEL_LIBRARY_SYMBOL)
  bool Bind(const SharedLibrary& library, std::string* error) { return true QEL_GIF_SYMBOLS(QEL_BIND_SYMBOL); }
};

// The file bytes and the read position that giflib reaches through UserData. The bytes are
// borrowed, and position never exceeds size because ReadInput takes no more than what is left.
struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t position;
};

// Read callback for DGifOpen. It returns the number of bytes copied, which is short at the end of
// the data: with 2 bytes left and 5 wanted it copies 2, and the next call returns 0. A negative
// request counts as zero.
int ReadInput(GifFileType* gif, GifByteType* buffer, int wanted) {
  auto* input = static_cast<MemoryInput*>(gif->UserData);
  size_t take = std::min(static_cast<size_t>(std::max(wanted, 0)), input->size - input->position);
  std::memcpy(buffer, input->data + input->position, take);
  input->position += take;
  return static_cast<int>(take);
}

// Closes the handle on every way out of DecodeGif. It carries the library pointer because
// DGifCloseFile is known only at run time. The close result is dropped, as the decode's outcome is
// already settled by then.
struct GifCloser {
  const GifLibrary* giflib;
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    giflib->DGifCloseFile(gif, &ignored);
  }
};

std::string LibraryError(const GifLibrary& giflib, int code) {
  const char* text = giflib.GifErrorString(code);
  return text ? text : "GIF error " + std::to_string(code);
}

// LZW codes are at least 3 bits and a code stands for at most 4096 pixels once the table is
// built, so the data bounds the frame size.
constexpr uint64_t kLzwRatio = 4096;

}  // namespace

DecodeStatus DecodeGif(const uint8_t* data, size_t size, DecodedImage* out, const DecodeLimits& limits,
                       std::string* error) {
  *out = DecodedImage();
  if (DetectImageContainer(data, size) != ImageContainer::kGif)
    return Fail(out, error, DecodeStatus::kUnrecognised, "not a GIF file");

  std::string library_failure;
  const GifLibrary* loaded = BindSharedLibrary<GifLibrary>(DRAV_GIF_LIBRARY, &library_failure);
  // A library that cannot be loaded says nothing about the file, so this is reported as
  // unsupported, not corrupt.
  if (!loaded) return Fail(out, error, DecodeStatus::kUnsupported, library_failure);
  const GifLibrary& giflib = *loaded;
  MemoryInput input{data, size, 0};
  int code = 0;
  // The input is declared before the handle and so outlives it. When opening fails there is no
  // handle to ask, so the error arrives in code; later failures are read from gif->Error.
  std::unique_ptr<GifFileType, GifCloser> gif(giflib.DGifOpen(&input, ReadInput, &code), GifCloser{loaded});
  if (!gif) return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, code));

  // Stays -1 when no graphics control comes before the image. If there are several, the last one
  // wins, and one without a transparent colour sets this back to -1.
  int transparent = -1;
  for (bool found = false; !found;) {
    GifRecordType type;
    if (giflib.DGifGetRecordType(gif.get(), &type) == GIF_ERROR)
      return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, gif->Error));
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int function = 0;
        GifByteType* block = nullptr;
        if (giflib.DGifGetExtension(gif.get(), &function, &block) == GIF_ERROR)
          return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, gif->Error));
        GraphicsControlBlock control{};
        // The first byte of the block is its length and the payload follows, hence block + 1.
        if (function == GRAPHICS_EXT_FUNC_CODE && block &&
            giflib.DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
          transparent = control.TransparentColor;
        // All remaining sub-blocks have to be read, for unknown extensions too, or the next record
        // type would be taken from the middle of this one.
        while (block) {
          if (giflib.DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
            return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, gif->Error));
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE:
        if (giflib.DGifGetImageDesc(gif.get()) == GIF_ERROR)
          return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, gif->Error));
        // The stream now stands at the first frame's pixel data. Ending the loop here leaves later
        // frames unread.
        found = true;
        break;
      case TERMINATE_RECORD_TYPE:
        return Fail(out, error, DecodeStatus::kCorrupt, "no image in the file");
      default:
        return Fail(out, error, DecodeStatus::kCorrupt, "unexpected record");
    }
  }

  const GifImageDesc& desc = gif->Image;
  if (desc.Width <= 0 || desc.Height <= 0)
    return Fail(out, error, DecodeStatus::kCorrupt, "empty frame");
  const uint32_t width = static_cast<uint32_t>(desc.Width), height = static_cast<uint32_t>(desc.Height);
  // Checked before the frame is allocated. The constant part gives short files some slack: 1000
  // bytes allow 4096000 + 16777216 = 20873216 pixels, so a 5000 x 5000 frame is refused.
  if (uint64_t{width} * height > kLzwRatio * size + (1u << 24))
    return Fail(out, error, DecodeStatus::kCorrupt, "the file is too short for its frame size");

  // Colours past the map (or all of them, without a map) are opaque black.
  std::vector<uint32_t> palette(256, 0xff000000u);
  // The frame's own colour map takes precedence over the file's global one.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (map && map->Colors) {
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      palette[static_cast<size_t>(i)] = 0xff000000u | (uint32_t{c.Red} << 16) | (uint32_t{c.Green} << 8) | c.Blue;
    }
  }
  // Clears only the alpha and keeps the colour. This has to follow the loop above, which sets
  // every mapped entry opaque. An index past the map is accepted as well.
  if (transparent >= 0 && transparent < 256) palette[static_cast<size_t>(transparent)] &= 0x00ffffffu;

  if (DecodeStatus status = codec::AllocateFrame(out, ImageContainer::kGif, WicPixelFormat::k8bppIndexed,
                                                 width, height, limits, error);
      status != DecodeStatus::kOk)
    return status;
  out->palette = std::move(palette);
  out->metadata.has_query_reader = true;

  // First row and row distance of the four interlace passes. With 10 rows they deliver 0 8, then
  // 4, then 2 6, then 1 3 5 7 9, so each row is written once.
  static constexpr uint32_t kPassStart[] = {0, 4, 2, 1};
  static constexpr uint32_t kPassStep[] = {8, 8, 4, 2};
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t start = desc.Interlace ? kPassStart[pass] : 0;
    const uint32_t step = desc.Interlace ? kPassStep[pass] : 1;
    // Lines arrive in stream order, so the loops must visit rows in exactly this order. A pass
    // whose first row lies beyond a small image reads nothing: with height 1 only the first pass
    // has a row.
    for (uint32_t y = start; y < height; y += step) {
      if (giflib.DGifGetLine(gif.get(), out->Row(y), desc.Width) == GIF_ERROR)
        return Fail(out, error, DecodeStatus::kCorrupt, LibraryError(giflib, gif->Error));
    }
  }
  return DecodeStatus::kOk;
}

}  // namespace qel::platform
