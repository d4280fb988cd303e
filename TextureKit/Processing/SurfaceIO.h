// Whole surfaces to and from RGBA floats, with the sRGB transfer, the dithers and the alpha threshold
// that every operation applies the same way.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "TextureKit/BlockDecode.h"
#include "TextureKit/TextureProcessing.h"

namespace texkit::detail {

// Whether an operation reading `source` and writing `target` under `filter_flags` decodes sRGB on
// load and encodes it on store.
struct SrgbTransfer {
  bool decode;
  bool encode;
};
SrgbTransfer ChooseSrgbTransfer(DxgiFormat source, DxgiFormat target, uint32_t filter_flags);

// w x h texels, rows top to bottom. False for a format LoadRow cannot read.
bool LoadSurface(const Surface& surface, Float4* out, bool decode_srgb);

struct StoreOptions {
  bool encode_srgb = false;
  uint32_t dither = 0;  // kFilterDither, kFilterDitherDiffusion or 0
  float alpha_threshold = 0.5f;
};
StoreOptions MakeStoreOptions(const SrgbTransfer& transfer, uint32_t filter_flags, float alpha_threshold = 0.5f);

// Copies the level-0 bytes of every item (every slice of a volume) into the same images of `result`.
void CopyLevelZero(const ScratchImage& source, const ScratchImage& result);
// The per-texel part of a store into `format`: the sRGB encoding and the 1-bit alpha threshold.
// With no dither asked for, this and StoreRow row by row write what StoreSurface writes.
void PrepareTexels(Float4* texels, uint64_t count, DxgiFormat format, const StoreOptions& options);
// Writes w x h texels (the buffer is changed: encoded, dithered). False for a format StoreRow cannot write.
bool StoreSurface(Float4* texels, const Surface& surface, const StoreOptions& options);

// BC formats (not typeless) as the encoders and decoders know them; false for any other format.
bool BcCodecOf(DxgiFormat format, Format* codec);
// A BC surface of width x height texels (rows of blocks `pitch` bytes apart) from and to RGBA floats
// with the texels' rows packed; the encoder's default level, on every processor. False for another
// format or a size beyond the library's limits.
bool StoreBlocks(DxgiFormat format, const Float4* texels, uint64_t width, uint64_t height, uint8_t* out,
                 uint64_t pitch, float alpha_threshold);
bool LoadBlocks(DxgiFormat format, const uint8_t* blocks, uint64_t pitch, uint64_t width, uint64_t height, Float4* out);

// A zeroed float buffer of `count` texels; false (and a message in `result`) when it cannot be had.
bool AllocateTexels(uint64_t count, std::vector<Float4>* buffer, Result* result);
// The same, left unset: for buffers every texel of which is written before it is read.
bool AllocateTexels(uint64_t count, std::unique_ptr<Float4[]>* buffer, Result* result);

// The checks every operation makes of its source.
Result CheckSource(const ScratchImage& source, const char* operation);

}  // namespace texkit::detail
