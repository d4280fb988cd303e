// Whole surfaces to and from RGBA floats, with the sRGB transfer, the dithers and the alpha threshold
// that every operation applies the same way.
#pragma once

#include <cstdint>
#include <vector>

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
// Writes w x h texels (the buffer is changed: encoded, dithered). False for a format StoreRow cannot write.
bool StoreSurface(Float4* texels, const Surface& surface, const StoreOptions& options);

// A zeroed float buffer of `count` texels; false (and a message in `result`) when it cannot be had.
bool AllocateTexels(uint64_t count, std::vector<Float4>* buffer, Result* result);

// The checks every operation makes of its source.
Result CheckSource(const ScratchImage& source, const char* operation);

}  // namespace texkit::detail
