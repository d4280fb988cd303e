// The output modifier of the procedural draw path: the selected modifier's current pass post-processes the
// current procedural item's picture. Texture items never pass through here.
#include <memory>

#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/ProceduralDrawPath.h"
#include "Documents/ProceduralImageItem.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace dravolith {

void ImageCanvasImpl::RenderOutputModifier(qel::GraphicsEngine& engine, ProceduralImageItem& item, float delta,
                                           int32_t bw, int32_t bh) {
  modifier_picture_.Release();
  // Held for the call: the panel may drop its selection while a handler runs.
  const std::shared_ptr<ImageItem> selected = selected_modifier_;
  auto* modifier = dynamic_cast<ProceduralImageItem*>(selected.get());
  const std::shared_ptr<ShaderPass> shown = item.GetShaderPass(0);
  if (!modifier || modifier == &item || !shown || !shown->output_texture_) return;
  const std::shared_ptr<ShaderPass> pass = modifier->GetCurrentShaderPass();
  if (!pass || !pass->linked_ || !pass->program_ || !procedural_->frame_buffer) return;
  bool made = false;
  if (!EnsurePassTargets(engine.GetGpuDevice(), *pass, bw, bh, &made)) return;
  qel::IOpenGLFrameBufferObject& frame_buffer = *procedural_->frame_buffer;
  if (frame_buffer.SetTextureAttachment(0, pass->render_target_, 0) != 1) return;
  frame_buffer.Activate(false);
  // Slot 0 reads the item's picture for this one rendering; the modifier's own wiring comes back after.
  std::shared_ptr<ShaderPass> own_input = std::move(pass->input_passes_[0]);
  pass->input_passes_[0] = shown;
  RenderShaderPass(engine, modifier, pass.get(), item.time_, delta, bw, bh);
  pass->input_passes_[0] = std::move(own_input);
  modifier_picture_ = pass->render_target_;
}

}  // namespace dravolith
