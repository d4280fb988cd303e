/*
 * Recognises an encoded image by its first bytes, runs the decoder for that container, and
 * delivers pixels in the file's own layout or in storage the caller picks. Files go through
 * DecodeFile to DecodeImageStreamInto, which passes PNG and JPEG on as streams and reads other
 * kinds whole for DecodeImageMemoryInto to decode and convert. The ChooseDestination callback
 * joins the two kinds of delivery: it is told the frame's size and format and answers with
 * storage, and NativeFrame is the one that allocates a DecodedImage. The codec namespace adds
 * limit checks, a stream reader that replays bytes already read, and a bounds-checked TIFF
 * directory reader for Exif data.
 */
#include "QelPlatform/ImageCodec.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "QelPlatform/FileSystem.h"
#include "QelPlatform/Internal/ImageCodecInternal.h"

namespace qel::platform {

namespace {

struct FormatInfo {
  WicPixelFormat format;
  uint32_t bits;
  const char* name;
};

// The first row doubles as the answer for a format not listed, so kUndefined with its 0 bits has
// to stay first. A format missing here gets a row size of 0, which CheckFrame refuses.
constexpr FormatInfo kFormats[] = {
    {WicPixelFormat::kUndefined, 0, "Undefined"},
    {WicPixelFormat::kBlackWhite, 1, "BlackWhite"},
    {WicPixelFormat::k1bppIndexed, 1, "1bppIndexed"},
    {WicPixelFormat::k2bppIndexed, 2, "2bppIndexed"},
    {WicPixelFormat::k4bppIndexed, 4, "4bppIndexed"},
    {WicPixelFormat::k8bppIndexed, 8, "8bppIndexed"},
    {WicPixelFormat::k2bppGray, 2, "2bppGray"},
    {WicPixelFormat::k4bppGray, 4, "4bppGray"},
    {WicPixelFormat::k8bppGray, 8, "8bppGray"},
    {WicPixelFormat::k16bppGray, 16, "16bppGray"},
    {WicPixelFormat::k16bppGrayFixedPoint, 16, "16bppGrayFixedPoint"},
    {WicPixelFormat::k32bppGrayFixedPoint, 32, "32bppGrayFixedPoint"},
    {WicPixelFormat::k16bppGrayHalf, 16, "16bppGrayHalf"},
    {WicPixelFormat::k32bppGrayFloat, 32, "32bppGrayFloat"},
    {WicPixelFormat::k16bppBGR555, 16, "16bppBGR555"},
    {WicPixelFormat::k16bppBGR565, 16, "16bppBGR565"},
    {WicPixelFormat::k32bppBGR101010, 32, "32bppBGR101010"},
    {WicPixelFormat::k32bppRGBA1010102, 32, "32bppRGBA1010102"},
    {WicPixelFormat::k24bppBGR, 24, "24bppBGR"},
    {WicPixelFormat::k24bppRGB, 24, "24bppRGB"},
    {WicPixelFormat::k32bppBGR, 32, "32bppBGR"},
    {WicPixelFormat::k32bppBGRA, 32, "32bppBGRA"},
    {WicPixelFormat::k32bppPBGRA, 32, "32bppPBGRA"},
    {WicPixelFormat::k32bppRGB, 32, "32bppRGB"},
    {WicPixelFormat::k32bppRGBA, 32, "32bppRGBA"},
    {WicPixelFormat::k32bppPRGBA, 32, "32bppPRGBA"},
    {WicPixelFormat::k48bppRGB, 48, "48bppRGB"},
    {WicPixelFormat::k48bppBGR, 48, "48bppBGR"},
    {WicPixelFormat::k64bppRGB, 64, "64bppRGB"},
    {WicPixelFormat::k64bppRGBA, 64, "64bppRGBA"},
    {WicPixelFormat::k64bppBGRA, 64, "64bppBGRA"},
    {WicPixelFormat::k64bppPRGBA, 64, "64bppPRGBA"},
    {WicPixelFormat::k64bppPBGRA, 64, "64bppPBGRA"},
    {WicPixelFormat::k48bppRGBFixedPoint, 48, "48bppRGBFixedPoint"},
    {WicPixelFormat::k48bppBGRFixedPoint, 48, "48bppBGRFixedPoint"},
    {WicPixelFormat::k64bppRGBAFixedPoint, 64, "64bppRGBAFixedPoint"},
    {WicPixelFormat::k64bppBGRAFixedPoint, 64, "64bppBGRAFixedPoint"},
    {WicPixelFormat::k64bppRGBFixedPoint, 64, "64bppRGBFixedPoint"},
    {WicPixelFormat::k48bppRGBHalf, 48, "48bppRGBHalf"},
    {WicPixelFormat::k64bppRGBHalf, 64, "64bppRGBHalf"},
    {WicPixelFormat::k64bppRGBAHalf, 64, "64bppRGBAHalf"},
    {WicPixelFormat::k64bppPRGBAHalf, 64, "64bppPRGBAHalf"},
    {WicPixelFormat::k128bppRGBAFloat, 128, "128bppRGBAFloat"},
    {WicPixelFormat::k128bppPRGBAFloat, 128, "128bppPRGBAFloat"},
    {WicPixelFormat::k128bppRGBFloat, 128, "128bppRGBFloat"},
    {WicPixelFormat::k128bppRGBAFixedPoint, 128, "128bppRGBAFixedPoint"},
    {WicPixelFormat::k128bppRGBFixedPoint, 128, "128bppRGBFixedPoint"},
    {WicPixelFormat::k32bppRGBE, 32, "32bppRGBE"},
    {WicPixelFormat::k32bppCMYK, 32, "32bppCMYK"},
    {WicPixelFormat::k64bppCMYK, 64, "64bppCMYK"},
    {WicPixelFormat::k40bppCMYKAlpha, 40, "40bppCMYKAlpha"},
    {WicPixelFormat::k80bppCMYKAlpha, 80, "80bppCMYKAlpha"},
    {WicPixelFormat::k8bppAlpha, 8, "8bppAlpha"},
    {WicPixelFormat::k16bppBGRA5551, 16, "16bppBGRA5551"},
    {WicPixelFormat::k32bppRGBA1010102XR, 32, "32bppRGBA1010102XR"},
};

// Returns a reference into the static table, so the name it carries stays valid for the life of
// the process.
const FormatInfo& Info(WicPixelFormat format) {
  for (const FormatInfo& info : kFormats)
    if (info.format == format) return info;
  return kFormats[0];
}

// The size is tested before the compare, so data shorter than the magic is never read past its
// end. The length is passed in because some magics contain zero bytes, where strlen would stop
// early.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

}  // namespace

uint32_t BitsPerPixel(WicPixelFormat format) { return Info(format).bits; }
const char* WicPixelFormatName(WicPixelFormat format) { return Info(format).name; }

// With no default case, a compiler that checks switches can point out a container added to the
// enum but not here; kUnknown and stray values fall through to the last line.
const char* ImageContainerName(ImageContainer container) {
  switch (container) {
    case ImageContainer::kPng: return "PNG";
    case ImageContainer::kJpeg: return "JPEG";
    case ImageContainer::kBmp: return "BMP";
    case ImageContainer::kTiff: return "TIFF";
    case ImageContainer::kGif: return "GIF";
    case ImageContainer::kUnknown: break;
  }
  return "unknown";
}

const char* DecodeStatusName(DecodeStatus status) {
  switch (status) {
    case DecodeStatus::kOk: return "ok";
    case DecodeStatus::kUnrecognised: return "unrecognised";
    case DecodeStatus::kUnsupported: return "unsupported";
    case DecodeStatus::kCorrupt: return "corrupt";
    case DecodeStatus::kTooLarge: return "too large";
    case DecodeStatus::kIoError: return "input/output error";
  }
  return "unknown";
}

// Looks only at the leading bytes, so the start of a stream is enough; a match does not mean the
// rest of the image is sound. Null data counts as unknown whatever the size.
ImageContainer DetectImageContainer(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  if (!p) return ImageContainer::kUnknown;
  if (StartsWith(p, size, "\x89PNG\r\n\x1a\n", 8)) return ImageContainer::kPng;
  // The first two bytes open a JPEG stream, and the third begins the marker that has to follow.
  if (StartsWith(p, size, "\xff\xd8\xff", 3)) return ImageContainer::kJpeg;
  if (StartsWith(p, size, "GIF87a", 6) || StartsWith(p, size, "GIF89a", 6)) return ImageContainer::kGif;
  // Classic and big TIFF, either byte order.
  if (StartsWith(p, size, "II*\0", 4) || StartsWith(p, size, "MM\0*", 4) ||
      StartsWith(p, size, "II+\0", 4) || StartsWith(p, size, "MM\0+", 4))
    return ImageContainer::kTiff;
  // "BM" alone is too common a start for text; the DIB header size must be one Windows writes.
  if (StartsWith(p, size, "BM", 2) && size >= 18) {
    // The DIB header comes after the 14-byte file header and begins with its own size, so its four
    // bytes lie at 14 to 17; hence the demand for at least 18 bytes above.
    switch (codec::ReadLe32(p + 14)) {
      case 12: case 40: case 52: case 56: case 108: case 124: return ImageContainer::kBmp;
      default: break;
    }
  }
  return ImageContainer::kUnknown;
}

// The result is emptied before the container is looked at, so pixels of an earlier decode never
// survive a call that fails to recognise its data.
DecodeStatus DecodeImageMemory(const void* data, size_t size, DecodedImage* out,
                               const DecodeLimits& limits, std::string* error) {
  *out = DecodedImage();
  const auto* p = static_cast<const uint8_t*>(data);
  switch (DetectImageContainer(data, size)) {
    case ImageContainer::kPng: return DecodePng(p, size, out, limits, error);
    case ImageContainer::kJpeg: return DecodeJpeg(p, size, out, limits, error);
    case ImageContainer::kBmp: return DecodeBmp(p, size, out, limits, error);
    case ImageContainer::kTiff: return DecodeTiff(p, size, out, limits, error);
    case ImageContainer::kGif: return DecodeGif(p, size, out, limits, error);
    case ImageContainer::kUnknown: break;
  }
  return codec::Fail(out, error, DecodeStatus::kUnrecognised, "no codec recognises the data");
}

// PNG and JPEG decoders take the callback themselves. For the rest, a whole native frame is
// decoded first and the callback is asked afterwards, so both the frame and the caller's storage
// are in memory during the conversion.
DecodeStatus DecodeImageMemoryInto(const void* data, size_t size, const ChooseDestination& choose,
                                   const DecodeLimits& limits, std::string* error) {
  const auto* p = static_cast<const uint8_t*>(data);
  const ImageContainer container = DetectImageContainer(data, size);
  if (container == ImageContainer::kPng) return codec::DecodePngInto({p, size, nullptr}, choose, limits, error);
  if (container == ImageContainer::kJpeg) return codec::DecodeJpegInto({p, size, nullptr}, choose, limits, error);
  // The other libraries have no layouts of their own to offer: the native frame is converted.
  DecodedImage frame;
  if (DecodeStatus status = DecodeImageMemory(data, size, &frame, limits, error); status != DecodeStatus::kOk)
    return status;
  PixelDestination destination;
  // ChooseFor also verifies that the pitch and size hold every row and that the conversion exists;
  // ConvertRows below is given no storage size and depends on that.
  if (DecodeStatus status = codec::ChooseFor(frame, choose, limits, &destination, error); status != DecodeStatus::kOk)
    return status;
  codec::ConvertRows(frame, frame.pixels.get(), frame.stride, frame.height, destination.format,
                     destination.pixels, destination.pitch);
  return DecodeStatus::kOk;
}

// The stream is only ever read forwards: the bytes taken to recognise the container are handed to
// a second reader, which gives them out again before going on with the stream.
DecodeStatus DecodeImageStreamInto(const ImageByteStream& stream, const ChooseDestination& choose,
                                   const DecodeLimits& limits, std::string* error) {
  // This tests the size the stream claims, before anything is read or allocated.
  if (stream.size > limits.max_file_size) return codec::Fail(error, DecodeStatus::kTooLarge, "file larger than the limit");
  uint8_t head[32];
  codec::StreamReader unread(stream, nullptr, 0);
  size_t head_size = 0;
  // A read may bring fewer bytes than asked, so it is repeated until the head is full or a read
  // brings nothing. Detection needs at most 18 bytes; a shorter file just leaves head_size
  // smaller.
  for (size_t got; head_size < sizeof(head) && (got = unread.Read(head + head_size, sizeof(head) - head_size)) > 0;)
    head_size += got;
  codec::StreamReader reader(stream, head, head_size);
  // Null data with a reader marks streamed input; the memory path passes the reverse, data and a
  // null reader.
  const codec::CodecInput input{nullptr, static_cast<size_t>(stream.size), &reader};
  switch (DetectImageContainer(head, head_size)) {
    case ImageContainer::kPng: return codec::DecodePngInto(input, choose, limits, error);
    case ImageContainer::kJpeg: return codec::DecodeJpegInto(input, choose, limits, error);
    case ImageContainer::kUnknown: return codec::Fail(error, DecodeStatus::kUnrecognised, "no codec recognises the data");
    default: break;
  }
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[stream.size ? stream.size : 1]);
  if (!bytes) return codec::Fail(error, DecodeStatus::kTooLarge, "out of memory for the file");
  // The file may be shorter than it said; decode what was really read.
  size_t got = 0;
  // Reading stops at the claimed size even if the stream has more, since the buffer was allocated
  // for that many bytes.
  for (size_t n; got < stream.size && (n = reader.Read(bytes.get() + got, stream.size - got)) > 0;) got += n;
  // The reader replayed the head into the buffer, so it holds the file from its first byte and the
  // container can be detected again.
  return DecodeImageMemoryInto(bytes.get(), got, choose, limits, error);
}

namespace {

// Owns the descriptor from the open to the close; the stream's callback borrows it and read_error
// by capture, so neither the stream nor a copy of its callback may be used after this returns.
DecodeStatus DecodeFile(const char* path, const ChooseDestination& choose, const DecodeLimits& limits,
                        std::string* error) {
  if (!path) return codec::Fail(error, DecodeStatus::kIoError, "no path");
  // Only a regular file is opened: a FIFO in its place would hold the caller for good.
  const int fd = OpenFileForReading(path);
  if (fd < 0) return codec::Fail(error, DecodeStatus::kIoError, std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The code is saved first because close may change errno.
    const int code = errno;
    ::close(fd);
    return codec::Fail(error, DecodeStatus::kIoError, std::strerror(code));
  }
  int read_error = 0;
  ImageByteStream stream;
  stream.size = static_cast<uint64_t>(st.st_size);
  // The stream's callback can answer only with a byte count, so a failed read looks like the end
  // of the file. The errno kept in read_error lets the code below tell the two apart.
  stream.read = [fd, &read_error](uint8_t* buffer, size_t size) -> size_t {
    ssize_t n;
    // A signal can interrupt a read before any byte arrives; that is repeated, not taken for the
    // end of the file.
    do n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    if (n < 0) read_error = errno;
    return n > 0 ? static_cast<size_t>(n) : 0;
  };
  DecodeStatus status = DecodeImageStreamInto(stream, choose, limits, error);
  ::close(fd);
  // To a decoder a failed read is merely missing data, which it may call corrupt; the system's
  // error replaces that verdict. A decode that succeeded anyway keeps its result.
  if (status != DecodeStatus::kOk && read_error)
    return codec::Fail(error, DecodeStatus::kIoError, std::strerror(read_error));
  return status;
}

}  // namespace

// NativeFrame fills the result as soon as the frame is described, before decoding has ended, so a
// later failure has to empty it again or the caller would see a partly decoded image.
DecodeStatus DecodeImageFile(const char* path, DecodedImage* out, const DecodeLimits& limits,
                             std::string* error) {
  *out = DecodedImage();
  DecodeStatus status = DecodeFile(path, codec::NativeFrame(out, limits), limits, error);
  if (status != DecodeStatus::kOk) *out = DecodedImage();
  return status;
}

DecodeStatus DecodeImageFileInto(const char* path, const ChooseDestination& choose, const DecodeLimits& limits,
                                 std::string* error) {
  return DecodeFile(path, choose, limits, error);
}

namespace codec {

// Hands the status back so that a caller can report and return in one statement. A null error is
// allowed and drops the message.
DecodeStatus Fail(std::string* error, DecodeStatus status, const std::string& message) {
  if (error) *error = message;
  return status;
}

// The overload for callers that own a result: it is emptied too, which frees pixels already
// allocated.
DecodeStatus Fail(DecodedImage* out, std::string* error, DecodeStatus status, const std::string& message) {
  *out = DecodedImage();
  return Fail(error, status, message);
}

// Rounds up to whole bytes with no further padding: 10 pixels at 1 bit give (10 + 7) / 8 = 2
// bytes, 3 pixels at 24 bits give 9. The width is widened first, as 32 bits could overflow in the
// product.
uint64_t RowBytes(WicPixelFormat format, uint32_t width) {
  return (static_cast<uint64_t>(width) * BitsPerPixel(format) + 7) / 8;
}

// Judges a frame by its description alone, before memory is committed to it. Callers rely on
// success meaning that width and height are at least 1 and that stride times height fits in
// size_t.
DecodeStatus CheckFrame(const ImageFrameInfo& frame, const DecodeLimits& limits, std::string* error) {
  const uint32_t width = frame.width, height = frame.height;
  if (width == 0 || height == 0) return Fail(error, DecodeStatus::kCorrupt, "empty image");
  if (width > limits.max_dimension || height > limits.max_dimension ||
      static_cast<uint64_t>(width) * height > limits.max_pixels)
    return Fail(error, DecodeStatus::kTooLarge,
                std::to_string(width) + " x " + std::to_string(height) + " is beyond the pixel limit");
  uint64_t stride = RowBytes(frame.format, width);
  uint64_t bytes = 0;
  // A stride of 0 comes from a format without a bit count. The product is checked for overflow
  // before it is compared, since a wrapped value could slip under the limit; the SIZE_MAX test
  // matters where size_t is 32 bits.
  if (stride == 0 || __builtin_mul_overflow(stride, uint64_t{height}, &bytes) ||
      bytes > limits.max_bytes || bytes > SIZE_MAX)
    return Fail(error, DecodeStatus::kTooLarge, "decoded frame beyond the byte limit");
  return DecodeStatus::kOk;
}

// The description is written into the result first because CheckFrame reads it from there; any
// failure empties the result again. The pixels are left uninitialised for the decoder to fill.
DecodeStatus AllocateFrame(DecodedImage* out, ImageContainer container, WicPixelFormat format,
                           uint32_t width, uint32_t height, const DecodeLimits& limits,
                           std::string* error) {
  out->container = container;
  out->format = format;
  out->width = width;
  out->height = height;
  if (DecodeStatus status = CheckFrame(*out, limits, error); status != DecodeStatus::kOk) {
    *out = DecodedImage();
    return status;
  }
  const uint64_t stride = RowBytes(format, width);
  // CheckFrame has already made this multiplication without overflow, so it is not tested again.
  const uint64_t bytes = stride * height;
  // The non-throwing form gives null when memory runs out, which becomes a status instead of an
  // exception.
  out->pixels.reset(new (std::nothrow) uint8_t[bytes]);
  if (!out->pixels) return Fail(out, error, DecodeStatus::kTooLarge, "out of memory for the frame");
  out->stride = static_cast<size_t>(stride);
  out->size = static_cast<size_t>(bytes);
  return DecodeStatus::kOk;
}

// Puts the callback between two checks: the frame must be within the limits before it is asked,
// and the storage it names must hold the frame before a decoder writes there.
DecodeStatus ChooseFor(const ImageFrameInfo& frame, const ChooseDestination& choose,
                       const DecodeLimits& limits, PixelDestination* destination, std::string* error) {
  if (DecodeStatus status = CheckFrame(frame, limits, error); status != DecodeStatus::kOk) return status;
  *destination = PixelDestination();
  // The callback's own status is passed on; only the message is chosen here.
  if (DecodeStatus status = choose(frame, destination); status != DecodeStatus::kOk)
    return Fail(error, status,
                status == DecodeStatus::kTooLarge ? "no memory for the frame" : "the frame's layout was refused");
  const uint64_t row_bytes = RowBytes(destination->format, frame.width);
  uint64_t last_row = 0;
  // The last row needs only its pixels, not a full pitch: 3 pixels at 32 bits are 12 bytes, so
  // with a pitch of 16 and 3 rows the storage needs 2 * 16 + 12 = 44 bytes. CheckFrame has ruled
  // out a height of 0, so height - 1 cannot wrap.
  if (!destination->pixels || !CanConvertPixels(frame.format, destination->format) ||
      destination->pitch < row_bytes ||
      __builtin_mul_overflow(uint64_t{destination->pitch}, uint64_t{frame.height - 1}, &last_row) ||
      last_row + row_bytes > destination->size)
    return Fail(error, DecodeStatus::kUnsupported,
                std::string("no storage for ") + WicPixelFormatName(frame.format) + " frames as " +
                    WicPixelFormatName(destination->format));
  return DecodeStatus::kOk;
}

// The head is copied, so the caller's buffer need not outlive the reader; anything beyond the room
// in head_ is cut off.
StreamReader::StreamReader(const ImageByteStream& stream, const uint8_t* head, size_t head_size)
    : stream_(stream), head_size_(std::min(head_size, sizeof(head_))) {
  if (head_size_) std::memcpy(head_, head, head_size_);
}

// A call is served from the head or from the stream, never both: with 32 head bytes left, a
// request for 100 returns 32 and the next call goes to the stream. Callers must therefore accept
// short reads or use ReadAll.
size_t StreamReader::Read(uint8_t* buffer, size_t size) {
  if (head_read_ < head_size_) {
    const size_t n = std::min(size, head_size_ - head_read_);
    std::memcpy(buffer, head_ + head_read_, n);
    head_read_ += n;
    return n;
  }
  // The clamp keeps a callback that reports more than it was asked for from pushing the caller's
  // count past its buffer. A missing callback reads as the end.
  return size && stream_.read ? std::min(stream_.read(buffer, size), size) : 0;
}

// Returns false as soon as a read brings nothing; the bytes before that are consumed and already
// in the buffer. A size of 0 succeeds without reading.
bool StreamReader::ReadAll(uint8_t* buffer, size_t size) {
  for (size_t got = 0, n; got < size; got += n)
    if ((n = Read(buffer + got, size - got)) == 0) return false;
  return true;
}

// Gives a decoder that works through a callback the plain form that fills a DecodedImage. The
// container is checked first, so a decoder is not run on another kind of file.
DecodeStatus DecodeNative(IntoDecoder decode, ImageContainer container, const uint8_t* data, size_t size,
                          DecodedImage* out, const DecodeLimits& limits, std::string* error) {
  *out = DecodedImage();
  if (DetectImageContainer(data, size) != container)
    return Fail(out, error, DecodeStatus::kUnrecognised, std::string("not a ") + ImageContainerName(container) + " file");
  DecodeStatus status = decode({data, size, nullptr}, NativeFrame(out, limits), limits, error);
  if (status != DecodeStatus::kOk) *out = DecodedImage();
  return status;
}

// The callback keeps the pointer to the result but its own copy of the limits: the result must
// outlive the callback, the limits need not.
ChooseDestination NativeFrame(DecodedImage* out, const DecodeLimits& limits) {
  return [out, limits](const ImageFrameInfo& frame, PixelDestination* destination) {
    // No error text is asked for, since ChooseFor writes its own message when a callback refuses.
    if (AllocateFrame(out, frame.container, frame.format, frame.width, frame.height, limits, nullptr) !=
        DecodeStatus::kOk)
      return DecodeStatus::kTooLarge;
    // Copied only after the allocation succeeded, because a failed one empties the result.
    out->palette = frame.palette;
    out->metadata = frame.metadata;
    *destination = {out->format, out->pixels.get(), out->stride, out->size};
    return DecodeStatus::kOk;
  };
}

// The header takes 8 bytes: byte order, the number 42 and the first directory's offset. Anything
// else leaves the structure invalid, including big TIFF, which DetectImageContainer does
// recognise.
TiffStructure::TiffStructure(const uint8_t* data, size_t size) : data_(data), size_(size) {
  if (!data || size < 8) return;
  little_ = data[0] == 'I' && data[1] == 'I';
  if (!little_ && !(data[0] == 'M' && data[1] == 'M')) return;
  // The byte order must be settled before this, as U16 depends on it.
  valid_ = U16(2) == 42;
}

// Out of range reads give 0, which a caller cannot tell from a stored 0. The test subtracts
// instead of adding, so a huge position cannot wrap round and pass.
uint16_t TiffStructure::U16(size_t at) const {
  if (at > size_ || size_ - at < 2) return 0;
  return little_ ? static_cast<uint16_t>(data_[at] | (data_[at + 1] << 8))
                 : static_cast<uint16_t>((data_[at] << 8) | data_[at + 1]);
}

uint32_t TiffStructure::U32(size_t at) const {
  if (at > size_ || size_ - at < 4) return 0;
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would be shifted into the sign bit.
  return little_ ? ReadLe32(data_ + at)
                 : (static_cast<uint32_t>(data_[at]) << 24) | (static_cast<uint32_t>(data_[at + 1]) << 16) |
                       (static_cast<uint32_t>(data_[at + 2]) << 8) | data_[at + 3];
}

// Gives the byte positions of a directory's 12-byte entries, which follow a 2-byte count: at
// offset 8 with 3 entries they are 10, 22 and 34. A directory that does not fit whole in the data
// yields none.
std::vector<size_t> TiffStructure::Entries(uint64_t offset) const {
  std::vector<size_t> entries;
  if (!valid_ || offset + 2 > size_) return entries;
  uint16_t count = U16(static_cast<size_t>(offset));
  if (offset + 2 + uint64_t{count} * 12 > size_) return entries;
  for (uint16_t i = 0; i < count; ++i) entries.push_back(static_cast<size_t>(offset + 2 + uint64_t{i} * 12));
  return entries;
}

// Returns where the entry starts, not its value: the tag is at +0, the type at +2, the count at +4
// and the value or its offset at +8. The first of several equal tags wins.
std::optional<size_t> TiffStructure::Find(uint64_t directory, uint16_t tag) const {
  for (size_t entry : Entries(directory))
    if (U16(entry) == tag) return entry;
  return std::nullopt;
}

// Tells whether the values an entry refers to lie within the data. An unknown type passes, because
// its size cannot be worked out.
bool TiffStructure::ValuesFit(size_t entry) const {
  static constexpr uint8_t kTypeSize[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
  uint16_t type = U16(entry + 2);
  if (type == 0 || type >= sizeof(kTypeSize)) return true;
  uint64_t bytes = uint64_t{U32(entry + 4)} * kTypeSize[type];
  // Up to 4 bytes are stored in the entry itself, and more at the offset held in +8: three values
  // of type 3 take 6 bytes, so at offset 100 the data must be at least 106 long.
  return bytes <= 4 || uint64_t{U32(entry + 8)} + bytes <= size_;
}

// Follows the first directory's pointer to the Exif directory and reads the colour space there. A
// missing tag, a wrong type or a count of 0 gives nullopt, so the caller can tell absence from a
// stored number.
std::optional<uint16_t> ReadExifColorSpace(const uint8_t* data, size_t size) {
  constexpr uint16_t kExifIfdTag = 34665, kColorSpaceTag = 40961;
  constexpr uint16_t kShort = 3, kLong = 4, kIfd = 13;
  TiffStructure tiff(data, size);
  if (!tiff.IsValid()) return std::nullopt;
  auto pointer = tiff.Find(tiff.FirstDirectory(), kExifIfdTag);
  if (!pointer) return std::nullopt;
  uint16_t pointer_type = tiff.U16(*pointer + 2);
  if ((pointer_type != kLong && pointer_type != kIfd) || tiff.U32(*pointer + 4) < 1) return std::nullopt;
  // The offset comes from the file unchecked; Entries bounds it, and a bad one simply finds no
  // entry.
  auto entry = tiff.Find(tiff.U32(*pointer + 8), kColorSpaceTag);
  if (!entry || tiff.U16(*entry + 2) != kShort || tiff.U32(*entry + 4) < 1) return std::nullopt;
  // A 2-byte value sits at the start of the 4-byte field in either byte order. Read as 32 bits, a
  // big-endian 1 would come out as 65536.
  return tiff.U16(*entry + 8);
}

}  // namespace codec
}  // namespace qel::platform
