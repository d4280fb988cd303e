#pragma once
// System image encoders: PNG, JPEG, BMP, TIFF and HD Photo files made in memory from rows of 8- or 16-bit
// samples, the counterpart of the decoders in ImageCodec.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qel::platform {

// Samples in R, G, B, A order; 16-bit samples in the host's (little-endian) order.
enum class EncodeLayout : uint8_t { kGray8, kGray16, kRgb8, kRgba8, kRgb16, kRgba16 };

uint32_t EncodeLayoutChannels(EncodeLayout layout);
uint32_t EncodeLayoutBytes(EncodeLayout layout);  // of one sample

// One frame: rows top to bottom, `pitch` bytes apart.
struct EncodeFrame {
  EncodeLayout layout = EncodeLayout::kRgba8;
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* pixels = nullptr;
  size_t pitch = 0;
};

struct EncodeOptions {
  int jpeg_quality = 90;  // 1 to 100
  bool srgb = false;      // the samples are sRGB: said where the container can (PNG's sRGB chunk)
  std::string software;   // PNG tEXt "Software", TIFF tag 305, a JPEG comment; nothing when empty
  bool png_interlace = false;    // Adam7
  bool jpeg_ignore_alpha = false;  // JPEG takes 8-bit RGBA and drops the alpha (else kUnsupported)
};

enum class EncodeStatus : uint8_t {
  kOk,
  kUnsupported,  // a layout the container does not take (JPEG with alpha or 16 bits, BMP with 16 bits)
  kInvalid,      // zero or too large sizes, a pitch shorter than a row, no pixels
  kFailed,       // the library failed
};

// Each fills `file` or leaves it empty and says why in `error`.
EncodeStatus EncodePng(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                       std::string* error);
// The same PNG handed to `sink` in pieces as it is made, never held whole; a sink answering false stops
// the encoder (kFailed, the reason left to the sink's owner).
using EncodeSink = std::function<bool(const void* data, size_t size)>;
EncodeStatus EncodePngTo(const EncodeFrame& frame, const EncodeOptions& options, const EncodeSink& sink,
                         std::string* error);
EncodeStatus EncodeJpeg(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                        std::string* error);
// 24-bit RGB, or 32-bit with an alpha mask in a version-5 header.
EncodeStatus EncodeBmp(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                       std::string* error);
// HD Photo (JPEG XR), lossless: every layout. kUnsupported when built without the JPEG XR library.
EncodeStatus EncodeHdPhoto(const EncodeFrame& frame, const EncodeOptions& options, std::vector<uint8_t>* file,
                           std::string* error);
bool CanEncodeHdPhoto();
// One page per frame.
EncodeStatus EncodeTiff(const std::vector<EncodeFrame>& frames, const EncodeOptions& options,
                        std::vector<uint8_t>* file, std::string* error);

namespace encode {
// The checks every encoder makes of a frame; kOk or kInvalid with the reason.
EncodeStatus CheckFrame(const EncodeFrame& frame, std::string* error);
}  // namespace encode

}  // namespace qel::platform
