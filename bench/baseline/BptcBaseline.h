// Today's BC6H and BC7 decoders, kept as the block-decoder benchmark's baseline. The same source is
// built twice: into bptc_today at the benchmarks' release flags and into bptc_today_flags at
// TextureKit's own flags, so that the gain of the flags and the gain of the code show apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bptc_baseline {

enum class Kind { BC6H_UF16, BC6H_SF16, BC7 };

// Decodes a tightly packed width x height surface (multiples of 4) into its native layout
// (RGBA16F, RGBA8) or, with `floats`, into RGBA32F, as DecodeSurface did.
using SurfaceFn = void (*)(Kind kind, const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out,
                           size_t dst_pitch, bool floats);

}  // namespace bptc_baseline

namespace bptc_today {
void DecodeSurface(bptc_baseline::Kind kind, const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out,
                   size_t dst_pitch, bool floats);
}
namespace bptc_today_flags {
void DecodeSurface(bptc_baseline::Kind kind, const uint8_t* in, uint32_t width, uint32_t height, uint8_t* out,
                   size_t dst_pitch, bool floats);
}
