#pragma once
// The export's image writer: one image held in memory in a DXGI pixel format, written to a PNG, JPEG, BMP
// or TIFF file. Results keep the HRESULT shape (negative means failure). The file is written to a
// temporary file beside the path and renamed over it only once it is whole, so a failure leaves nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "QelPlatform/ImageCodec.h"

namespace qel::platform {

enum class WicContainer : int32_t { kPng, kJpeg, kBmp, kTiff, kOther };

struct WICWriteOptions {
  int32_t interlace = 0;  // PNG only: non-zero asks for Adam7
  float quality = 0.9f;   // JPEG only: 0.0 to 1.0
  WicContainer container = WicContainer::kPng;
};

inline constexpr int32_t kWicOk = 0;
inline constexpr int32_t kWicErrInvalidArg = static_cast<int32_t>(0x80070057);
inline constexpr int32_t kWicErrEncoderFailed = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kWicErrComponentNotFound = static_cast<int32_t>(0x88982F50);  // no encoder
inline constexpr int32_t kWicErrUnsupportedPixelFormat = static_cast<int32_t>(0x88982F80);
// A failed file call: the system's error number in the low 16 bits.
int32_t WicResultFromErrno(int error);

struct DxgiWicRow {
  WicPixelFormat wic;
  uint32_t dxgi;
  bool srgb_capable;
};
// The sixteen formats with a direct equivalent, in lookup order.
std::span<const DxgiWicRow> DxgiWicTable();

// True and the layout when the DXGI format has an equivalent; false and kUndefined otherwise.
// `exchange` lets RGB and BGR order be swapped (8-bit RGBA only).
bool DXGIToWICPixelFormat(uint32_t dxgi_format, WicPixelFormat* out, bool exchange = false);

// The JPEG library's quality for a quality of 0.0 to 1.0: round(q * 100), kept in 1 to 100.
int JpegQualityFromWic(float quality);

// Writes height rows of row_pitch bytes from pixels. The slice pitch is not used. `error`, when given,
// receives the reason of a failure.
int32_t WriteWICImageFile(const void* pixels, uint32_t width, uint32_t height, size_t row_pitch, size_t slice_pitch,
                          uint32_t dxgi_format, const std::string& path, const WICWriteOptions& options,
                          std::string* error = nullptr);

}  // namespace qel::platform
