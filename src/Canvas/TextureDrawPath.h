#pragma once
// What the canvas's texture draw path keeps between frames and the small rules it applies: the count of
// passes it ran (the tests read them), what a frame's image pass and per-view chains depended on (a frame
// that changes only zoom or pan reuses their results and draws only the display pass and overlays; one
// that changes only what the chains read runs the chains alone), the part of the views the chains last
// drew, the slice coordinate the image programs sample and the part of the mesh one frame draws.
#include <cstdint>

#include "Canvas/CanvasGeometry.h"
#include "Documents/ImageItem.h"
#include "QelGraphics/Device/GpuRenderStates.h"

namespace dravolith {

struct DrawPathCounts {
  uint64_t frames = 0;          // draws of the canvas, whatever it showed
  uint64_t reshown = 0;         // draws only to put the last frame's picture on the window again
  uint64_t status_texts = 0;    // frames that showed a status text instead of the picture
  uint64_t room_retries = 0;    // items refused for want of descriptors asked for again once room was made
  uint64_t flattenings = 0;     // shown levels, faces or slices copied into flatten_target_
  uint64_t image_passes = 0;    // image passes and test patterns drawn into image_target_
  uint64_t view_chains = 0;     // per-view statistics, transform and tone-map chains
  uint64_t display_passes = 0;  // views put on the canvas
  uint64_t reused_frames = 0;   // display passes that reused the last frame's views
  uint64_t partial_chains = 0;  // view chains that computed only the part of the picture on screen
  uint64_t screen_chains = 0;   // view chains that computed the picture at the canvas's pixels
  uint64_t shown_chains = 0;    // view chains left to the display pass, which runs them in every draw (counted
                                // in view_chains too)
};

// Everything the image pass and the chains read, besides the zoom, the pan and the display pass's filter.
struct TextureFrameKey {
  const void* item = nullptr;
  const void* texture = nullptr;
  const void* device_texture = nullptr;
  const void* image_target = nullptr;
  int32_t target_width = 0;
  int32_t target_height = 0;
  int32_t region_width = 0;
  int32_t region_height = 0;
  int32_t mode = 0;
  int32_t level = 0;
  int32_t layer = 0;
  int32_t orientation = 0;
  int32_t channel_mask = 0;
  bool grey = false;
  bool background = false;
  bool srgb_sampling = false;
  bool gamma_correct = false;
  bool split_view = false;
  int32_t sets[2] = {0, 0};
  bool test_pattern = false;
  TestPatternParams pattern;

  bool operator==(const TextureFrameKey& other) const;
  // Equal in everything the flattening and the image pass read: what differs is read by the chains only
  // (the display gamma, the split and the views' setting sets).
  bool SameImagePass(const TextureFrameKey& other) const;
};

// Where the display pass puts the picture on the canvas: its matrix (before the item's zoom and pan), the
// corner and zoom, the viewport and the scissor. A picture computed at the canvas's own pixels holds for
// one placement only.
struct DisplayPlacement {
  float matrix[16] = {};
  int32_t x0 = 0;
  int32_t y0 = 0;
  float zoom = 0.0f;
  qel::GpuRect viewport;
  qel::GpuRect scissor;

  bool operator==(const DisplayPlacement& other) const;
};

struct TextureDrawState {
  DrawPathCounts counts;
  // The key of the last frame whose image pass and chains all ran; valid only while results_valid.
  TextureFrameKey last_key;
  bool results_valid = false;
  // The picture's texels (top row first) that the views hold since the chains last ran; whole pictures
  // when chain_whole.
  qel::GpuRect chain_region;
  bool chain_whole = false;
  // The views hold the picture as the canvas showed it at screen_placement, one texel a canvas pixel at
  // the pixel's own window position.
  bool chain_screen = false;
  DisplayPlacement screen_placement;
  // The display pass runs the view's chain itself on image_target_, which holds what chain_region (or
  // chain_whole) names: the views' targets hold nothing current.
  bool display_chain = false;
  // It reads the picture's texture itself: there is no image pass's picture.
  bool display_reads_source = false;
};


// array_slice of the image pass: the layer of a 2D array, the cube of a cube array (layer / 6), and for a
// volume the centre of the slice within the shown level's depth, (slice + 0.5) / depth, so that the
// sampler never lands on the boundary of two slices. 0 for the other kinds.
float ComputeArraySlice(ImageProgramKind kind, int32_t layer, int32_t level_depth);

// The indices one frame draws of the item's mesh: a cube map shown one face at a time draws only the six
// of its face, anything else the whole mesh.
struct MeshRange {
  int32_t first = 0;
  int32_t count = 0;
};
MeshRange ComputeMeshRange(ImageProgramKind kind, ImageItemMode mode, int32_t layer, int32_t index_count);

}  // namespace dravolith
