// HD Photo through the system's JPEG XR library, lossless, written into memory through a stream of
// our own; the library is loaded with the first file written. Built without its headers, it says so.
#include "QelPlatform/ImageEncode.h"

#if DRAV_HAVE_JXR
#include <JXRGlue.h>

#include <cstring>
#include <exception>

#include "QelPlatform/SharedLibrary.h"

namespace qel::platform {
namespace {

// The codec factory, and the identifiers it is asked with; the rest is reached through its tables.
#define QEL_JXR_SYMBOLS(X)                                                                                      \
  X(PKCreateCodecFactory) X(IID_PKImageWmpEncode) X(GUID_PKPixelFormat8bppGray) X(GUID_PKPixelFormat16bppGray)  \
  X(GUID_PKPixelFormat24bppRGB) X(GUID_PKPixelFormat32bppRGBA) X(GUID_PKPixelFormat48bppRGB)                    \
  X(GUID_PKPixelFormat64bppRGBA)

// The symbol list is expanded twice, once to declare the members and once to bind them, so an
// added name gets both.
struct JxrLibrary {
  QEL_JXR_SYMBOLS(QEL_LIBRARY_SYMBOL)
  bool Bind(const SharedLibrary& library, std::string* error) { return true QEL_JXR_SYMBOLS(QEL_BIND_SYMBOL); }
};

// The library writes, seeks and may read back through these; `state.pvObj` holds the sink.
struct Sink {
  // Not owned: this is the caller's output vector, which must outlive the stream.
  std::vector<uint8_t>* bytes;
  // Position of the next read or write; it may lie beyond the end after a seek.
  size_t at = 0;
};

Sink* SinkOf(WMPStream* stream) { return static_cast<Sink*>(stream->state.pvObj); }

// Only clears the library's pointer and frees nothing.
ERR SinkClose(WMPStream** stream) {
  *stream = nullptr;  // the stream lives on the encoder's caller's stack
  return WMP_errSuccess;
}

Bool SinkEos(WMPStream* stream) {
  const Sink* sink = SinkOf(stream);
  return sink->at >= sink->bytes->size();
}

// Tests the position first so that the subtraction cannot wrap. With 100 bytes and the position at
// 90, a read of 20 exceeds the remaining 10 and fails without copying anything.
ERR SinkRead(WMPStream* stream, void* to, size_t count) {
  const Sink* sink = SinkOf(stream);
  if (sink->at > sink->bytes->size() || count > sink->bytes->size() - sink->at) return WMP_errFileIO;
  std::memcpy(to, sink->bytes->data() + sink->at, count);
  SinkOf(stream)->at += count;
  return WMP_errSuccess;
}

ERR SinkWrite(WMPStream* stream, const void* from, size_t count) {
  Sink* sink = SinkOf(stream);
  // An exception must not travel through the C library's frames, so it becomes an error code here.
  try {
    // Grows only when the write passes the end, so rewriting earlier bytes keeps what follows.
    // With 10 bytes held and the position at 20, writing 4 makes the size 24 and leaves bytes 10
    // to 19 zero.
    if (sink->at + count > sink->bytes->size()) sink->bytes->resize(sink->at + count);
  } catch (const std::exception&) {
    return WMP_errOutOfMemory;
  }
  if (count) std::memcpy(sink->bytes->data() + sink->at, from, count);
  sink->at += count;
  return WMP_errSuccess;
}

// Accepts any position; a later write fills the gap, while a read beyond the end fails.
ERR SinkSetPos(WMPStream* stream, size_t at) {
  SinkOf(stream)->at = at;
  return WMP_errSuccess;
}

ERR SinkGetPos(WMPStream* stream, size_t* at) {
  *at = SinkOf(stream)->at;
  return WMP_errSuccess;
}

// The caller dereferences the result unchecked, so a new layout must get a case here before it
// reaches the encoder.
const PKPixelFormatGUID* PixelFormatOf(const JxrLibrary& jxr, EncodeLayout layout) {
  switch (layout) {
    case EncodeLayout::kGray8: return jxr.GUID_PKPixelFormat8bppGray;
    case EncodeLayout::kGray16: return jxr.GUID_PKPixelFormat16bppGray;
    case EncodeLayout::kRgb8: return jxr.GUID_PKPixelFormat24bppRGB;
    case EncodeLayout::kRgba8: return jxr.GUID_PKPixelFormat32bppRGBA;
    case EncodeLayout::kRgb16: return jxr.GUID_PKPixelFormat48bppRGB;
    case EncodeLayout::kRgba16: return jxr.GUID_PKPixelFormat64bppRGBA;
  }
  return nullptr;
}

// Returns the status as well, so a failing step can report and leave in one statement.
EncodeStatus JxrFailure(std::string* error, const char* step, ERR code) {
  if (error) *error = std::string("JPEG XR ") + step + " failed (" + std::to_string(code) + ")";
  return EncodeStatus::kFailed;
}

}  // namespace

// Wraps the output vector in a stream, packs the rows and then drives the library's encoder step
// by step. Factory and encoder have to be released on every path after their creation.
EncodeStatus EncodeHdPhoto(const EncodeFrame& frame, const EncodeOptions&, std::vector<uint8_t>* file,
                           std::string* error) {
  file->clear();
  if (EncodeStatus s = encode::CheckFrame(frame, error); s != EncodeStatus::kOk) return s;
  const uint32_t channels = EncodeLayoutChannels(frame.layout);
  const size_t row_bytes = size_t{frame.width} * channels * EncodeLayoutBytes(frame.layout);

  const JxrLibrary* jxr = BindSharedLibrary<JxrLibrary>(DRAV_JXR_LIBRARY, error);
  if (!jxr) return EncodeStatus::kFailed;
  PKCodecFactory* factory = nullptr;
  // The library signals failure with negative codes, hence the tests for less than zero.
  ERR err = jxr->PKCreateCodecFactory(&factory, WMP_SDK_VERSION);
  if (err < 0) return JxrFailure(error, "set-up", err);
  PKImageEncode* encoder = nullptr;
  err = factory->CreateCodec(jxr->IID_PKImageWmpEncode, reinterpret_cast<void**>(&encoder));
  if (err < 0) {
    factory->Release(&factory);
    return JxrFailure(error, "set-up", err);
  }

  // Sink and stream live in this function's frame, so the encoder that points to them must be
  // released before it returns.
  Sink sink{file};
  WMPStream stream{};
  stream.state.pvObj = &sink;
  stream.fMem = TRUE;
  stream.Close = SinkClose;
  stream.EOS = SinkEos;
  stream.Read = SinkRead;
  stream.Write = SinkWrite;
  stream.SetPos = SinkSetPos;
  stream.GetPos = SinkGetPos;

  // Quantiser index 1 keeps every sample: the file holds exactly what it was given.
  CWMIStrCodecParam params{};
  params.bVerbose = FALSE;
  params.uiDefaultQPIndex = 1;
  params.uiDefaultQPIndexAlpha = 1;
  // Grey has no chroma planes; colour keeps chroma at full resolution, since subsampling would
  // lose data.
  params.cfColorFormat = channels == 1 ? Y_ONLY : YUV_444;
  params.bdBitDepth = BD_LONG;
  params.olOverlap = OL_ONE;
  params.bfBitstreamFormat = SPATIAL;
  // Mode 2 codes alpha along with the colour; 0 means there is none.
  params.uAlphaMode = channels == 4 ? 2 : 0;
  params.sbSubband = SB_ALL;

  // The library reads rows through a non-const pointer: a copy of the frame's rows, packed.
  std::vector<uint8_t> pixels;
  // The frame limits still allow terabytes of pixels, so a failed allocation is an expected
  // outcome and must release both objects.
  try {
    pixels.resize(row_bytes * frame.height);
  } catch (const std::exception&) {
    encoder->Release(&encoder);
    factory->Release(&factory);
    if (error) *error = "out of memory";
    return EncodeStatus::kFailed;
  }
  for (uint32_t y = 0; y < frame.height; ++y)
    std::memcpy(pixels.data() + y * row_bytes, frame.pixels + y * frame.pitch, row_bytes);

  // Names the step under way for the error message. Each later step sets the name before its call
  // and is skipped once err is negative, so the name stays at the step that failed.
  const char* step = "initialise";
  err = encoder->Initialize(encoder, &stream, &params, sizeof params);
  if (err >= 0) step = "pixel format", err = encoder->SetPixelFormat(encoder, *PixelFormatOf(*jxr, frame.layout));
  if (err >= 0) step = "size", err = encoder->SetSize(encoder, static_cast<I32>(frame.width), static_cast<I32>(frame.height));
  if (err >= 0) step = "resolution", err = encoder->SetResolution(encoder, 96.0f, 96.0f);
  // Hands over all rows in one call, with the packed row size as the stride instead of the frame's
  // pitch.
  if (err >= 0)
    step = "write", err = encoder->WritePixels(encoder, frame.height, pixels.data(), static_cast<U32>(row_bytes));
  encoder->Release(&encoder);
  factory->Release(&factory);
  if (err < 0) {
    // The stream may have written part of the file already; a failure must not leave it with the
    // caller.
    file->clear();
    return JxrFailure(error, step, err);
  }
  return EncodeStatus::kOk;
}

bool CanEncodeHdPhoto() { return true; }

}  // namespace qel::platform

#else

namespace qel::platform {

// Empties the output as the real encoder does, so callers see no stale bytes.
EncodeStatus EncodeHdPhoto(const EncodeFrame&, const EncodeOptions&, std::vector<uint8_t>* file, std::string* error) {
  file->clear();
  if (error) *error = "built without the JPEG XR library";
  return EncodeStatus::kUnsupported;
}

// Lets callers find out about support without attempting an encode.
bool CanEncodeHdPhoto() { return false; }

}  // namespace qel::platform

#endif
