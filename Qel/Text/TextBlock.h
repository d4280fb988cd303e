#pragma once
// A measured text for views that draw their text themselves (menu rows, graph values, list rows): a text
// engine whose layout box fits the text exactly, one pixel wider than the text, optionally limited to a
// maximum width. Reached through a handle that its owner creates and destroys on its window thread; every
// operation takes the handle and does nothing for a null one. Only SetText measures: set the font, colours
// and maximum width first, and set the text again whenever it changes.
#include <cstdint>
#include <memory>
#include <string>

#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {

class TextEngine;
class Texture2D;

struct TextBlock {
  // The box a text is measured in before it gets its own.
  static constexpr int32_t kMeasureBoxSide = 10000;

  // Fills the handle with a new block (null when it cannot be made) and answers it.
  static TextBlock* Create(TextBlock*& handle);
  // Deletes the block and empties the handle.
  static void Destroy(TextBlock*& handle);

  static void SetText(TextBlock* handle, const std::string& text);
  // Positive values limit the measured width from the next SetText on; 0 or less means no limit.
  static void SetMaxWidth(TextBlock* handle, int32_t width);
  static void SetFontName(TextBlock* handle, const std::string& family);
  static void SetFontSize(TextBlock* handle, uint32_t pixels);
  static void SetFontStyleItalic(TextBlock* handle);
  static void SetFontWeight(TextBlock* handle, int32_t weight);
  static void SetTextColor(TextBlock* handle, const Color& colour);
  // The background and the colour the texture is cleared to.
  static void SetBackgroundColor(TextBlock* handle, const Color& colour);
  // 0 none, 1 at a character, 2 at a word.
  static void SetTrimming(TextBlock* handle, int32_t mode);
  static void SetWordWrap(TextBlock* handle, bool wrap);
  // The engine's texture, made again only when the size changed; null without a device.
  static ObjectRef<IOpenGLBaseTexture> RenderToDeviceTexture(TextBlock* handle);
  static ObjectRef<IOpenGLBaseTexture> RenderToDeviceTextureForced(TextBlock* handle);
  // A new CPU texture that the caller owns.
  static ObjectRef<Texture2D> CreateTexture(TextBlock* handle);

  TextBlock();
  ~TextBlock();
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  std::unique_ptr<TextEngine> engine;
  int32_t max_width = -1;
  // The layout box of the last SetText.
  int32_t width = 0;
  int32_t height = 0;
};

}  // namespace qel
