#pragma once
// The toolkit's label: a view showing a text that its own text engine renders into a texture. It sizes
// itself to the measured text, renders again only when a setter marked the texture and the view is drawn,
// and places the texture inside its rectangle. StaticTextLine shows one line (with an optional prefix) and
// never wraps; StaticTextBox shows the text as given and wraps it at word boundaries.
#include <cstdint>
#include <memory>
#include <string>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "QelCore/Color.h"
#include "QelCore/Object.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace qel {

class TextEngine;

class StaticText : public View {
  QEL_OBJECT_TYPE(StaticText, View)

 public:
  // Where a texture narrower than the view goes.
  enum Placement : int32_t { kPlaceCenter = 0, kPlaceLeft = 1, kPlaceRight = 2 };

  // The default size, 12 points truncated to whole pixels.
  static constexpr int32_t kDefaultFontPixels = 15;

  StaticText(const std::string& text, bool multi_line, const char* file = nullptr, int line = 0);
  ~StaticText() override;

  // A single-line label keeps the first line (up to the first LF) behind the prefix. The view takes the
  // text's size, then text_changed is emitted.
  void SetText(const std::string& text);
  // The engine's text: for a single-line label the prefix and the first line.
  std::string GetText() const;
  // Takes effect at the next SetText.
  void SetPrefix(const std::string& prefix);
  const std::string& GetPrefix() const { return prefix_; }
  // A colour equal to the engine's changes nothing.
  void SetTextColor(const Color& colour);
  void SetBackgroundColor(const Color& colour);
  // The colour the texture is cleared to; shown from the next render on.
  void SetClearColor(const Color& colour);
  // The colour the texture is drawn with.
  void SetTextureTint(const Color& tint);
  const Color& GetTextureTint() const { return tint_; }
  void SetFontName(const std::string& family);
  // Sizes below 1 are ignored.
  void SetFontSize(int32_t pixels);
  // Sizes below 1 are ignored; the minimum size becomes a square of the pixel size, truncated.
  void SetFontSizePoints(int32_t points);
  void SetFontStyleItalic();
  void SetFontStyleNormal();
  void SetFontWeight(int32_t weight);
  void SetTextAlignmentLeft();
  void SetTextAlignmentCenter();
  void SetTextAlignmentRight();
  void SetParagraphAlignmentCenter();
  // 0 centred, 1 left, 2 right.
  void SetTextPlacement(int32_t placement);
  int32_t GetTextPlacement() const { return placement_; }
  // The label keeps the width its layout gives it: a longer text is cut at the view's edge.
  void DisableAutoWidth() { auto_width_off_ = true; }
  bool IsAutoWidth() const { return !auto_width_off_; }
  bool IsMultiLine() const { return multi_line_; }
  TextEngine* GetTextEngine() const { return engine_.get(); }

  // The text's width within the size limits.
  void ApplyMinimumWidth() override;
  int32_t ComputeContentSize() override;
  void Draw(GraphicsEngine& engine, bool force) override;

  bool NeedsRender() const { return needs_render_; }
  // The view's width while it is narrower than the text, else 0.
  int32_t GetClippedWidth() const { return clipped_width_; }
  const ObjectRef<IOpenGLBaseTexture>& GetTextTexture() const { return texture_; }
  // How often the text was rendered into a texture.
  uint32_t GetRenderCount() const { return render_count_; }

  sigc::signal<void, StaticText*> text_changed;

 protected:
  void GeometryChanged(bool moved, bool resized) override;

 private:
  void Mark() { needs_render_ = true; }
  // A change of the look: the texture is made again at the next draw, which is asked for.
  void Restyle();
  // The view's size from the engine's measure; a label that keeps its layout width takes only the height.
  void ResizeToText();
  void SetWidthFromText();
  // The engine's layout box; a new size marks the texture and asks for a draw.
  void SetLayoutBox(int32_t width, int32_t height);

  std::unique_ptr<TextEngine> engine_;
  ObjectRef<IOpenGLBaseTexture> texture_;
  std::string prefix_;
  Color tint_{1.0f, 1.0f, 1.0f, 1.0f};
  int32_t clipped_width_ = 0;
  int32_t box_width_ = -1;
  int32_t box_height_ = -1;
  int32_t placement_ = kPlaceCenter;
  uint32_t render_count_ = 0;
  bool needs_render_ = true;
  bool auto_width_off_ = false;
  const bool multi_line_;
};

}  // namespace qel
