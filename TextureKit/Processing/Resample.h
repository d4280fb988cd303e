// The separable resampler behind resize and mip generation: each filter is a table of taps per
// destination texel along one axis; images pass one axis at a time in RGBA floats.
#pragma once

#include <cstdint>
#include <functional>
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

// Source row y of a 2D level: either a pointer into the level's texels or `buffer` (width texels)
// filled by the callee; null when the row cannot be read.
using RowSource = std::function<const Float4*(uint64_t y, Float4* buffer)>;
// Takes a finished row of the new level; `spare` holds new_width texels free for the callee's use.
// Called from several threads at once, for different rows.
using RowSink = std::function<bool(uint64_t y, const Float4* row, Float4* spare)>;

// Resamples a 2D level row band by row band over the processors, reading each source row once per
// band (through `source`) and handing each new row, stored in `result`, to `sink`. The values are the
// same as ResampleBlock's for the same sizes. False when a source row or the sink fails.
bool ResampleLevel2D(const RowSource& source, uint64_t width, uint64_t height, Float4* result, uint64_t new_width,
                     uint64_t new_height, uint32_t flags, const RowSink& sink);

// Colour weighted by alpha while filtering unless alpha is separate (or already premultiplied):
// transparent texels then lend no colour to their neighbours.
bool WeightsColourByAlpha(const ScratchImage& image, uint32_t flags);
void MultiplyColourByAlpha(std::vector<Float4>& texels);
// Where the filtered alpha is 0 the colour is 0 as well.
void DivideColourByAlpha(std::vector<Float4>& texels);
void DivideColourByAlpha(Float4* texels, uint64_t count);

struct StoreOptions;
// Loads one level of an item (of a volume: all its slices) as filtering wants it: linear when
// `decode_srgb`, colour times alpha when `weight`.
bool LoadBlock(const ScratchImage& image, uint64_t item, uint64_t level, bool decode_srgb, bool weight,
               std::vector<Float4>* texels, Result* r);
// Stores a filtered block into a level of an item; `texels` stays as it is for the next level.
bool StoreBlock(const std::vector<Float4>& texels, const ScratchImage& image, uint64_t item, uint64_t level,
                bool weighted, const StoreOptions& options, std::vector<Float4>* scratch);

}  // namespace texkit::detail
