#pragma once
// Small texture files made from code for the canvas and end-to-end tests: cube maps, cube-map arrays,
// volumes, 2D arrays and mip chains in which every face, slice, layer and level is one colour of its own,
// and single images of a few formats with known texels.
//
// Colours: surface n of a file is FixtureColour(n), where n counts level by level, each level's faces,
// layers or slices in order (SurfaceIndex, VolumeSurfaceIndex). Level 0's element k is colour k, so a
// one-level cube shows FixtureColour(0..5) on +X, −X, +Y, −Y, +Z, −Z, a cube array's cube c face f shows
// FixtureColour(6c + f), and a one-layer mip chain shows FixtureColour(level).
#include <cstdint>
#include <string>
#include <vector>

namespace qel::test {

struct FixtureTexel {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const FixtureTexel&) const = default;
};

// Opaque colours that differ from each other by 64 in at least one of red, green and blue for
// indices 0..63 (values 32, 96, 160 and 224); the index is taken modulo 64.
FixtureTexel FixtureColour(int index);

// Surface index of element `element` (face, layer) at `level` of a file with `elements` per level.
int SurfaceIndex(int element, int level, int elements);
// Surface index of `slice` at `level` of a volume `depth` slices deep at level 0 (each level holds
// max(depth >> level, 1) slices).
int VolumeSurfaceIndex(int slice, int level, int depth);

// Files as bytes, RGBA8 (DXGI 28 where the layout needs the extended header, the legacy RGBA8 masks
// otherwise). Sizes are of level 0; a level's side is max(size >> level, 1).
// A cube map: six size × size faces.
std::vector<uint8_t> MakeCubeDds(int size, int levels = 1);
// A cube-map array of `cubes` cubes (6 × cubes faces).
std::vector<uint8_t> MakeCubeArrayDds(int size, int cubes, int levels = 1);
// A volume of size × size × depth.
std::vector<uint8_t> MakeVolumeDds(int size, int depth, int levels = 1);
// A 2D array of `layers` layers.
std::vector<uint8_t> MakeArrayDds(int size, int layers, int levels = 1);
// A plain 2D texture with its mip chain (`levels` at most the full chain of size).
std::vector<uint8_t> MakeMipChainDds(int size, int levels);
// A size × size BC7 texture with its full mip chain (DXGI 98), every block one colour in mode 6: level 0
// a gradient of red across and green down, the other levels grey. Written block by block: TextureKit
// has decoders only.
std::vector<uint8_t> MakeBc7Dds(int size);

// Single images with the given texels, row by row from the top.
std::vector<uint8_t> MakeRgba8Dds(int width, int height, const std::vector<FixtureTexel>& texels);
// A8L8: each texel's r is its luminance, a its alpha.
std::vector<uint8_t> MakeA8L8Dds(int width, int height, const std::vector<FixtureTexel>& texels);
// R8: a grey PNG (the image codecs read 8-bit grey as R8_UNORM; DDS has no single-channel format the
// reader takes); each texel's r is its value.
std::vector<uint8_t> MakeR8Png(int width, int height, const std::vector<FixtureTexel>& texels);

// Writes the bytes to the path; false when the file cannot be written whole.
bool WriteFixtureFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qel::test
