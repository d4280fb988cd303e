#pragma once
// Where the text engine draws: a counted drawing surface that is at the same time the renderer a text layout
// draws its glyph runs and decorations through.
#include <cstdint>

#include "QelCore/Color.h"
#include "QelPlatform/Text/TextLayout.h"
#include "QelPlatform/Text/TextTypes.h"

namespace qel {

class DrawingEffect;

// Left, top, right, bottom.
struct RectF {
  float left = 0, top = 0, right = 0, bottom = 0;
};

struct SizeU {
  uint32_t width = 0, height = 0;
};

class RenderTarget : public platform::TextRenderer {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

  virtual void BeginDraw() = 0;
  virtual bool EndDraw() = 0;
  virtual void Clear(const Color& color) = 0;
  virtual void Resize(uint32_t width, uint32_t height) = 0;
  virtual SizeU GetSize() const = 0;
  virtual uint32_t GetWidth() const = 0;
  virtual uint32_t GetHeight() const = 0;
  virtual void SetTransform(const platform::TextMatrix& matrix) = 0;
  virtual void GetTransform(platform::TextMatrix* matrix) const = 0;
  virtual void SetAntialiasing(bool antialiased) = 0;
  virtual void DrawTextLayout(const platform::TextLayout* layout, float x, float y) = 0;
  virtual void FillRectangle(const RectF& rect, DrawingEffect* effect) = 0;

 protected:
  ~RenderTarget() override = default;
};

}  // namespace qel
