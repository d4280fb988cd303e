#pragma once
// The pixels a text engine renders, read back for the tests of this folder.
#include <cstdint>
#include <vector>

#include "Qel/Text/TextEditor.h"

namespace qel::test {

struct Pixels {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // B, G, R, A rows, packed
  const uint8_t* at(uint32_t x, uint32_t y) const { return &bytes[(size_t{y} * width + x) * 4]; }
};

// Renders and copies the target; bytes the copy leaves out stay 0xCD.
inline Pixels Rendered(TextEditor& editor) {
  editor.Render();
  Pixels pixels;
  pixels.width = editor.GetTargetSize().width;
  pixels.height = editor.GetTargetSize().height;
  pixels.bytes.assign(size_t{pixels.width} * pixels.height * 4, 0xCD);
  editor.CopyPixels(pixels.width * 4, static_cast<uint32_t>(pixels.bytes.size()), pixels.bytes.data());
  return pixels;
}

}  // namespace qel::test
