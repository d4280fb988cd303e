// The separable resampler behind resize and mip generation: each filter is a table of taps per
// destination texel along one axis; images pass one axis at a time in RGBA floats.
#pragma once

#include <cstdint>
#include <vector>

#include "TextureKit/TextureProcessing.h"

namespace texkit::detail {

struct AxisKernel {
  std::vector<uint32_t> first;   // per destination texel, its first tap; one more entry at the end
  std::vector<uint32_t> source;  // the source texel of each tap, after addressing
  std::vector<float> weight;     // the taps of a texel add up to 1
};

// The taps that take `from` texels to `to` along one axis, by the filter and addressing of `flags`.
AxisKernel BuildAxisKernel(uint64_t from, uint64_t to, uint32_t flags);

// Resamples a width x height x depth block of texels (x fastest) to the new sizes; an axis whose
// size stays is copied. `scratch` is reused between calls.
void ResampleBlock(const std::vector<Float4>& source, uint64_t width, uint64_t height, uint64_t depth,
                   std::vector<Float4>* result, uint64_t new_width, uint64_t new_height, uint64_t new_depth,
                   uint32_t flags, std::vector<Float4>* scratch);

// Colour weighted by alpha while filtering unless alpha is separate (or already premultiplied):
// transparent texels then lend no colour to their neighbours.
bool WeightsColourByAlpha(const ScratchImage& image, uint32_t flags);
void MultiplyColourByAlpha(std::vector<Float4>& texels);
// Where the filtered alpha is 0 the colour is 0 as well.
void DivideColourByAlpha(std::vector<Float4>& texels);

struct StoreOptions;
// Loads one level of an item (of a volume: all its slices) as filtering wants it: linear when
// `decode_srgb`, colour times alpha when `weight`.
bool LoadBlock(const ScratchImage& image, uint64_t item, uint64_t level, bool decode_srgb, bool weight,
               std::vector<Float4>* texels, Result* r);
// Stores a filtered block into a level of an item; `texels` stays as it is for the next level.
bool StoreBlock(const std::vector<Float4>& texels, const ScratchImage& image, uint64_t item, uint64_t level,
                bool weighted, const StoreOptions& options, std::vector<Float4>* scratch);

}  // namespace texkit::detail
