/*
 * Writes a list of frames as one TIFF in memory, one directory per frame, through the libtiff
 * function table that LoadTiffLibrary returns. libtiff works on a client file whose callbacks
 * read, write and seek in the caller's vector, since it returns to earlier offsets to link the
 * directories. For each frame the tags are set first, then the scanlines are written, then the
 * directory. The callbacks and the error handler share one state object, which must outlive the
 * TIFF handle.
 */
#include <algorithm>
#include <cstring>
#include <memory>

#include "QelPlatform/ImageEncode.h"
#include "QelPlatform/Internal/TiffLibrary.h"

namespace qel::platform {
namespace {

// A growable file in memory behind libtiff's client procedures.
struct MemoryOutput {
  std::vector<uint8_t>* bytes;
  // May lie past the end after a seek; the next write then grows the vector and the gap is filled
  // with zeros.
  uint64_t position;
  std::string first_error;
};

tmsize_t ReadOut(thandle_t h, void* data, tmsize_t size) {
  auto* m = static_cast<MemoryOutput*>(h);
  // Reads stop at the end: with 10 bytes held and position 8, a request for 4 yields 2, and at or
  // past the end it yields 0.
  const uint64_t n = m->position < m->bytes->size() ? std::min<uint64_t>(size, m->bytes->size() - m->position) : 0;
  std::memcpy(data, m->bytes->data() + m->position, n);
  m->position += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t WriteOut(thandle_t h, void* data, tmsize_t size) {
  auto* m = static_cast<MemoryOutput*>(h);
  // Grows only when the write passes the end, so earlier bytes can be patched in place: 8 bytes at
  // position 96 of 100 make the size 104.
  if (m->position + size > m->bytes->size()) m->bytes->resize(m->position + size);
  std::memcpy(m->bytes->data() + m->position, data, static_cast<size_t>(size));
  m->position += size;
  return size;
}
toff_t SeekOut(thandle_t h, toff_t offset, int whence) {
  auto* m = static_cast<MemoryOutput*>(h);
  const uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : m->bytes->size();
  // toff_t is unsigned, so a negative offset arrives wrapped and the addition wraps it back: base
  // 100 with an offset of -4 gives 96.
  m->position = base + offset;
  return m->position;
}
int CloseOut(thandle_t) { return 0; }
toff_t SizeOut(thandle_t h) { return static_cast<MemoryOutput*>(h)->bytes->size(); }
// Answering 0 says the file cannot be mapped, so libtiff uses ReadOut instead.
int MapOut(thandle_t, void**, toff_t*) { return 0; }
void UnmapOut(thandle_t, void*, toff_t) {}
int OnTiffError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* m = static_cast<MemoryOutput*>(user);
  // Only the first message is kept, since later ones often just follow from it; it is cut to 255
  // characters.
  if (m->first_error.empty()) {
    char text[256];
    std::vsnprintf(text, sizeof text, format, args);
    m->first_error = std::string(module ? module : "libtiff") + ": " + text;
  }
  // A non-zero answer keeps libtiff from passing the message on to its global handler.
  return 1;
}
int OnTiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  const TiffLibrary* libtiff;
  void operator()(TIFF* t) const { libtiff->TIFFClose(t); }
};

}  // namespace

EncodeStatus EncodeTiff(const std::vector<EncodeFrame>& frames, const EncodeOptions& options,
                        std::vector<uint8_t>* file, std::string* error) {
  file->clear();
  if (frames.empty()) {
    if (error) *error = "no frames";
    return EncodeStatus::kInvalid;
  }
  for (const EncodeFrame& frame : frames)
    if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  const TiffLibrary* loaded = LoadTiffLibrary(error);
  if (!loaded) return EncodeStatus::kFailed;
  const TiffLibrary& libtiff = *loaded;
  MemoryOutput out{file, 0, {}};
  std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> open(libtiff.TIFFOpenOptionsAlloc(),
                                                                     libtiff.TIFFOpenOptionsFree);
  if (!open) return EncodeStatus::kFailed;
  libtiff.TIFFOpenOptionsSetErrorHandlerExtR(open.get(), OnTiffError, &out);
  libtiff.TIFFOpenOptionsSetWarningHandlerExtR(open.get(), OnTiffWarning, &out);
  std::unique_ptr<TIFF, TiffCloser> tiff(libtiff.TIFFClientOpenExt("memory", "w", &out, ReadOut, WriteOut, SeekOut,
                                                                   CloseOut, SizeOut, MapOut, UnmapOut, open.get()),
                                         TiffCloser{loaded});
  bool ok = static_cast<bool>(tiff);
  for (size_t page = 0; ok && page < frames.size(); ++page) {
    const EncodeFrame& frame = frames[page];
    const uint16_t channels = static_cast<uint16_t>(EncodeLayoutChannels(frame.layout));
    TIFF* t = tiff.get();
    libtiff.TIFFSetField(t, TIFFTAG_IMAGEWIDTH, frame.width);
    libtiff.TIFFSetField(t, TIFFTAG_IMAGELENGTH, frame.height);
    libtiff.TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, channels);
    libtiff.TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * EncodeLayoutBytes(frame.layout)));
    libtiff.TIFFSetField(t, TIFFTAG_PHOTOMETRIC, channels == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    libtiff.TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    libtiff.TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    libtiff.TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    // The 0 lets libtiff pick the strip height from the row size, so width, samples and depth must
    // be set before this.
    libtiff.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, libtiff.TIFFDefaultStripSize(t, 0));
    if (channels == 4) {
      // Declares the fourth sample as alpha that is not premultiplied into the colours.
      const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
      libtiff.TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (frames.size() > 1) {
      libtiff.TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      // Page numbers count from 0: the second of three frames is stored as 1 of 3.
      libtiff.TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(frames.size()));
    }
    if (!options.software.empty()) libtiff.TIFFSetField(t, TIFFTAG_SOFTWARE, options.software.c_str());
    const size_t row_bytes = size_t{frame.width} * channels * EncodeLayoutBytes(frame.layout);
    // libtiff takes a non-const row and may change it while encoding, so each row is copied and
    // the caller's frame stays intact.
    std::vector<uint8_t> row(row_bytes);
    for (uint32_t y = 0; ok && y < frame.height; ++y) {
      std::memcpy(row.data(), frame.pixels + y * frame.pitch, row_bytes);
      ok = libtiff.TIFFWriteScanline(t, row.data(), y, 0) == 1;
    }
    // Ends the page and starts an empty directory, which is why the tags are set again for each
    // frame.
    ok = ok && libtiff.TIFFWriteDirectory(t);
  }
  if (tiff) ok = ok && libtiff.TIFFFlush(tiff.get()) == 1;
  // Closing can still write through the callbacks, so it comes before the vector is cleared or
  // returned.
  tiff.reset();
  if (!ok) {
    if (error) *error = out.first_error.empty() ? "libtiff failed" : out.first_error;
    file->clear();
    return EncodeStatus::kFailed;
  }
  return EncodeStatus::kOk;
}

}  // namespace qel::platform
