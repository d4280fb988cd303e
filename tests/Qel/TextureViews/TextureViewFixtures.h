#pragma once
// What the texture-view tests share: the drawing window of the compositor tests, raw RGBA images made in
// memory with the 0xRRGGBB each texel shows, and the two-colour checkerboards the canvas and its movable
// views start with.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sigc++/adaptors/bind.h>

#include "Qel/Compositor/DrawingFixtures.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelGraphics/ImageIO/RawReader.h"

namespace qel::test {

// A raw RGBA dump of width x height texels, texel(x, y) giving 0xAARRGGBB.
inline std::vector<uint8_t> MakeRawImage(uint32_t width, uint32_t height,
                                         const std::function<uint32_t(uint32_t, uint32_t)>& texel) {
  std::vector<uint8_t> block(16 + size_t{width} * height * 4);
  const uint32_t header[4] = {kRawDataMagic, 0, width, height};
  std::memcpy(block.data(), header, sizeof(header));
  uint8_t* p = block.data() + 16;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t argb = texel(x, y);
      *p++ = static_cast<uint8_t>(argb >> 16);
      *p++ = static_cast<uint8_t>(argb >> 8);
      *p++ = static_cast<uint8_t>(argb);
      *p++ = static_cast<uint8_t>(argb >> 24);
    }
  }
  return block;
}

// Opaque texels that differ from their neighbours in every channel, so a texel drawn one place off shows.
inline uint32_t PatternTexel(uint32_t x, uint32_t y) {
  return 0xff000000u | ((x * 29 + y * 7 + 16) & 0xff) << 16 | ((y * 31 + 40) & 0xff) << 8 | ((x * 13 + y * 17 + 3) & 0xff);
}

// Where the first mismatch of a checkerboard of `cell` pixels in two colours lies inside the rectangle of
// the pixels read (row by row, `width` wide); the colour of the top-left cell is taken from the pixels
// and must be one of the two. Empty when every pixel matches.
inline std::string CheckerboardMismatch(const std::vector<uint32_t>& pixels, int32_t width, int32_t cell,
                                        uint32_t colour_a, uint32_t colour_b, int32_t phase_x = 0,
                                        int32_t phase_y = 0) {
  if (pixels.empty()) return "no pixels";
  auto cell_of = [&](int32_t x, int32_t y) { return (((x + phase_x) / cell) + ((y + phase_y) / cell)) & 1; };
  const uint32_t first = pixels[0];
  if (first != colour_a && first != colour_b) return "top-left is " + std::to_string(first);
  const uint32_t other = first == colour_a ? colour_b : colour_a;
  const int32_t first_parity = cell_of(0, 0);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int32_t x = static_cast<int32_t>(i) % width, y = static_cast<int32_t>(i) / width;
    const uint32_t expected = cell_of(x, y) == first_parity ? first : other;
    if (pixels[i] != expected) {
      return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(pixels[i]) +
             ", expected " + std::to_string(expected);
    }
  }
  return {};
}

constexpr uint32_t kCanvasDark = CanvasView::kDarkCell & 0xFFFFFF;
constexpr uint32_t kCanvasLight = CanvasView::kLightCell & 0xFFFFFF;
constexpr uint32_t kMovableDark = MovableView::kDarkCell & 0xFFFFFF;
constexpr uint32_t kMovableBlack = MovableView::kBlackCell & 0xFFFFFF;
constexpr uint32_t kGripTriangle = MovableView::kGripColor & 0xFFFFFF;

inline bool ShowsMovableBody(uint32_t pixel) { return pixel == kMovableDark || pixel == kMovableBlack; }

// Where the grip of a view of this size sits.
inline Geometry GripCorner(int32_t width, int32_t height) {
  return {width - MovableView::kGripSize, height - MovableView::kGripSize, MovableView::kGripSize,
          MovableView::kGripSize};
}

// Hosts the view on the canvas the way an owner does: its presses and drags move it.
inline void AddDraggable(CanvasView* canvas, MovableView* view) {
  canvas->AddMovableView(view);
  view->mouse_down.connect(sigc::bind(sigc::mem_fun(*canvas, &CanvasView::OnChildMouseDown), view));
  view->mouse_drag.connect(sigc::bind(sigc::mem_fun(*canvas, &CanvasView::OnChildMouseDrag), view));
}

}  // namespace qel::test
