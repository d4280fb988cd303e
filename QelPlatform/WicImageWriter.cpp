/*
 * Writes one in-memory picture to an image file. The DXGI format number is first mapped to a pixel
 * layout, then MakeFrame wraps the caller's pixels, or a reordered copy of them, in the frame that
 * the encoders read. PNG is streamed into an atomic file writer, while JPEG, BMP and TIFF are
 * encoded into a buffer and then written atomically. Each step reports a negative result with a
 * reason, and WriteWICImageFile logs it in one place. The caller's pixels must stay valid until
 * the call returns.
 */
#include "QelPlatform/WicImageWriter.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "QelPlatform/AtomicFile.h"
#include "QelPlatform/ImageEncode.h"
#include "QelPlatform/Internal/PlatformLog.h"

namespace qel::platform {
namespace {

using F = WicPixelFormat;

// DXGIToWICPixelFormat searches this table after its own special cases. A row here does not mean
// the picture can be written: MakeFrame accepts fewer layouts than the table lists.
constexpr DxgiWicRow kDxgiWic[] = {
    {F::k128bppRGBAFloat, 2, false},    {F::k64bppRGBAHalf, 10, false},   {F::k64bppRGBA, 11, true},
    {F::k32bppRGBA, 28, true},          {F::k32bppBGRA, 87, true},        {F::k32bppBGR, 88, true},
    {F::k32bppRGBA1010102XR, 89, true}, {F::k32bppRGBA1010102, 24, true}, {F::k16bppBGRA5551, 86, true},
    {F::k16bppBGR565, 85, true},        {F::k32bppGrayFloat, 41, false},  {F::k16bppGrayHalf, 54, false},
    {F::k16bppGray, 56, true},          {F::k8bppGray, 61, true},         {F::k8bppAlpha, 65, false},
    {F::kBlackWhite, 66, false},
};

constexpr uint32_t kSrgbFormats[] = {29, 72, 75, 78, 91, 93, 99};
constexpr char kSoftware[] = "Dravolith";

// Decides just the sRGB flag given to the encoder; no pixel value is converted. Of the listed
// numbers, 29, 91 and 93 have a layout, and the writer refuses the others before it asks.
bool IsSrgbFormat(uint32_t dxgi) {
  for (uint32_t id : kSrgbFormats)
    if (id == dxgi) return true;
  return false;
}

int32_t Fail(std::string* error, int32_t result, const std::string& reason) {
  if (error) *error = reason;
  return result;
}

// The frame the encoders take. RGBA and grey layouts are handed over as they are; BGR orders are
// copied into RGB order first.
int32_t MakeFrame(const uint8_t* pixels, uint32_t width, uint32_t height, size_t pitch, WicPixelFormat format,
                  EncodeFrame* frame, std::vector<uint8_t>* copy, std::string* error) {
  *frame = {EncodeLayout::kRgba8, width, height, pixels, pitch};
  switch (format) {
    // This layout and the next three point straight at the caller's memory and leave copy empty.
    case F::k32bppRGBA: break;
    case F::k64bppRGBA: frame->layout = EncodeLayout::kRgba16; break;
    case F::k8bppGray: frame->layout = EncodeLayout::kGray8; break;
    case F::k16bppGray: frame->layout = EncodeLayout::kGray16; break;
    case F::k32bppBGRA:
    case F::k32bppBGR: {
      const bool alpha = format == F::k32bppBGRA;
      frame->layout = alpha ? EncodeLayout::kRgba8 : EncodeLayout::kRgb8;
      // Checked before the width and height are used to size the copy.
      if (std::string reason; encode::CheckFrame(*frame, &reason) != EncodeStatus::kOk)
        return Fail(error, kWicErrInvalidArg, reason);
      // The source has four bytes a pixel even when the frame says kRgb8: a width of 100 needs a
      // pitch of 400, not 300. The 64-bit product keeps a large width from wrapping.
      if (pitch < uint64_t{width} * 4) return Fail(error, kWicErrInvalidArg, "row pitch shorter than a row");
      const size_t out_pixel = alpha ? 4 : 3, out_pitch = size_t{width} * out_pixel;
      try {
        copy->resize(out_pitch * height);
      } catch (const std::bad_alloc&) {
        return Fail(error, kWicErrEncoderFailed, "out of memory");
      }
      for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* in = pixels + y * pitch;
        uint8_t* out = copy->data() + y * out_pitch;
        for (uint32_t x = 0; x < width; ++x, in += 4, out += out_pixel) {
          // Source bytes 10 20 30 40 come out as 30 20 10 40 with alpha, or as 30 20 10 without
          // it.
          out[0] = in[2], out[1] = in[1], out[2] = in[0];
          if (alpha) out[3] = in[3];
        }
      }
      frame->pixels = copy->data();
      frame->pitch = out_pitch;
      break;
    }
    // Reached by formats that have a layout but no encoder form, such as the half-float and 16-bit
    // packed ones.
    default:
      return Fail(error, kWicErrUnsupportedPixelFormat,
                  std::string("the encoders do not store ") + WicPixelFormatName(format) + " pixels");
  }
  return kWicOk;
}

}  // namespace

// Error 2 gives 0x80070002. The top bit makes the result negative whatever the number, so a test
// for below zero catches it.
int32_t WicResultFromErrno(int error) { return static_cast<int32_t>(0x80070000u | (static_cast<uint32_t>(error) & 0xFFFFu)); }

std::span<const DxgiWicRow> DxgiWicTable() { return kDxgiWic; }

// The switch comes before the table, so its answers win. The writer leaves exchange false, which
// keeps 28 and 29 in RGBA order and spares them the copy in MakeFrame.
bool DXGIToWICPixelFormat(uint32_t dxgi_format, WicPixelFormat* out, bool exchange) {
  WicPixelFormat found = F::kUndefined;
  switch (dxgi_format) {
    case 28:
    case 29: found = exchange ? F::k32bppBGRA : F::k32bppRGBA; break;
    case 40: found = F::k32bppGrayFloat; break;
    case 55: found = F::k16bppGray; break;
    case 91: found = F::k32bppBGRA; break;
    case 93: found = F::k32bppBGR; break;
    case 6: break;  // R32G32B32_FLOAT: no equivalent
    default:
      for (const DxgiWicRow& row : kDxgiWic)
        if (row.dxgi == dxgi_format) {
          found = row.wic;
          break;
        }
  }
  *out = found;
  return found != F::kUndefined;
}

int JpegQualityFromWic(float quality) {
  // Written as a negated comparison because every comparison with NaN is false, so NaN ends up as
  // 0 too.
  if (!(quality >= 0.0f)) quality = 0.0f;  // NaN too
  const long q = std::lround(double{quality} * 100.0);
  // 0.9 gives 90, 0.004 rounds to 0 and is raised to 1, and 1.5 gives 150 and is cut to 100.
  return q < 1 ? 1 : q > 100 ? 100 : static_cast<int>(q);
}

int32_t WriteWICImageFile(const void* pixels, uint32_t width, uint32_t height, size_t row_pitch, size_t,
                          uint32_t dxgi_format, const std::string& path, const WICWriteOptions& options,
                          std::string* error) {
  std::string reason;
  // The work sits in a lambda so that every early return passes through the logging below.
  const int32_t result = [&]() -> int32_t {
    // An enum can hold a number outside its named values, so both ends of the range are tested.
    if (options.container == WicContainer::kOther || static_cast<int32_t>(options.container) < 0 ||
        options.container > WicContainer::kOther)
      return Fail(&reason, kWicErrComponentNotFound, "no encoder for this container");
    // A zero byte inside the name would end it early in the system's file calls, and another file
    // would be written.
    if (path.empty() || path.find('\0') != std::string::npos) return Fail(&reason, kWicErrInvalidArg, "no file name");
    WicPixelFormat format = F::kUndefined;
    if (!DXGIToWICPixelFormat(dxgi_format, &format))
      return Fail(&reason, kWicErrUnsupportedPixelFormat,
                  "pixel format " + std::to_string(dxgi_format) + " has no image-file equivalent");
    EncodeFrame frame;
    // Must live as long as frame, whose pixel pointer may lead into it.
    std::vector<uint8_t> copy;
    if (int32_t r = MakeFrame(static_cast<const uint8_t*>(pixels), width, height, row_pitch, format, &frame, &copy,
                              &reason);
        r < 0)
      return r;
    EncodeOptions encode;
    encode.software = kSoftware;
    encode.srgb = IsSrgbFormat(dxgi_format);
    encode.png_interlace = options.interlace != 0;
    encode.jpeg_quality = JpegQualityFromWic(options.quality);
    encode.jpeg_ignore_alpha = true;
    const auto file_failure = [&](const AtomicWriteResult& written) {
      return Fail(&reason, WicResultFromErrno(written.error),
                  std::string(written.step) + ": " + std::strerror(written.error));
    };
    const auto encoder_failure = [](EncodeStatus status) {
      switch (status) {
        case EncodeStatus::kOk: return kWicOk;
        case EncodeStatus::kUnsupported: return kWicErrUnsupportedPixelFormat;
        case EncodeStatus::kInvalid: return kWicErrInvalidArg;
        case EncodeStatus::kFailed: break;
      }
      return kWicErrEncoderFailed;
    };
    if (options.container == WicContainer::kPng) {
      // Streamed into the temporary file as it is made: a large picture's file is never held whole.
      AtomicFileWriter out(path, AtomicFileMode::kDocument);
      if (!out.ok()) return file_failure(out.Result());
      const EncodeStatus status =
          EncodePngTo(frame, encode, [&out](const void* data, size_t size) { return out.Write(data, size); }, &reason);
      // Asked before the encoder's status: a failed write can also stop the encoder, and the
      // system's error then tells the real cause.
      if (!out.ok()) return file_failure(out.Result());
      if (status != EncodeStatus::kOk) return encoder_failure(status);
      copy = {};
      const AtomicWriteResult written = out.Commit();
      return written.ok ? kWicOk : file_failure(written);
    }
    std::vector<uint8_t> file;
    EncodeStatus status = EncodeStatus::kFailed;
    // These encoders build the whole file in memory, so running out of it is turned into a result
    // instead of an exception leaving the function.
    try {
      switch (options.container) {
        case WicContainer::kJpeg: status = EncodeJpeg(frame, encode, &file, &reason); break;
        case WicContainer::kBmp: status = EncodeBmp(frame, encode, &file, &reason); break;
        case WicContainer::kTiff: status = EncodeTiff({frame}, encode, &file, &reason); break;
        // Both were dealt with above; the cases just complete the switch, and status would stay
        // kFailed.
        case WicContainer::kPng:
        case WicContainer::kOther: break;
      }
    } catch (const std::bad_alloc&) {
      return Fail(&reason, kWicErrEncoderFailed, "out of memory");
    }
    copy = {};
    if (status != EncodeStatus::kOk) return encoder_failure(status);
    const AtomicWriteResult written = WriteFileAtomically(path, file.data(), file.size(), AtomicFileMode::kDocument);
    if (!written.ok) return file_failure(written);
    return kWicOk;
  }();
  // On success the caller's error string is left untouched, so the result, not the string, tells
  // whether the call failed.
  if (result < 0) {
    LogPlatformError("[WriteWICImageFile] %s: %s", path.c_str(), reason.c_str());
    if (error) *error = reason;
  }
  return result;
}

}  // namespace qel::platform
