/*
 * Changes engine or render state when a scope begins and undoes it when the scope ends. Each scope
 * remembers in a flag whether it made its change, so ending it twice, or ending one that never
 * took effect, does nothing. The blend and mask scopes read the old values before setting new
 * ones.
 */
#include "QelGraphics/Engine/EngineScopes.h"

#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {

UIDisabledScope::UIDisabledScope(GraphicsEngine& engine, bool begin) : engine_(engine) {
  if (begin) Begin();
}

void UIDisabledScope::Begin() {
  if (counted_) return;
  // A count rather than a flag, so an inner scope that ends leaves the outer one's disabled look
  // in force.
  engine_.ui_disabled_count_.fetch_add(1);
  counted_ = true;
}

void UIDisabledScope::End() {
  if (!counted_) return;
  engine_.ui_disabled_count_.fetch_sub(1);
  counted_ = false;
}

void UIDisabledOverrideScope::Begin() {
  if (set_) return;
  engine_.ui_disabled_ignored_ = true;
  set_ = true;
}

void UIDisabledOverrideScope::End() {
  if (!set_) return;
  engine_.ui_disabled_ignored_ = false;
  set_ = false;
}

AlphaBlendScope::AlphaBlendScope(GraphicsEngine& engine, bool enable, int32_t source, int32_t destination)
    : engine_(engine) {
  GpuRS* states = engine_.GetRenderStates();
  // Leaves active_ false, so Restore won't write back values that were never read.
  if (!states) return;
  states->GetTavalBlendFactor(&saved_enable_, &saved_source_, &saved_destination_);
  states->SetAlphaBlend(enable, source, destination, 0, true);
  active_ = true;
}

void AlphaBlendScope::Restore() {
  if (!active_) return;
  // Cleared first, so the destructor does nothing after an explicit Restore.
  active_ = false;
  if (GpuRS* states = engine_.GetRenderStates()) {
    states->SetAlphaBlend(saved_enable_ != 0, saved_source_, saved_destination_, 0, true);
  }
}

ColorMaskScope::ColorMaskScope(GraphicsEngine& engine, bool red, bool green, bool blue, bool alpha)
    : engine_(engine) {
  GpuRS* states = engine_.GetRenderStates();
  if (!states) return;
  states->GetColorMask(&saved_[0], &saved_[1], &saved_[2], &saved_[3]);
  states->SetColorMask(red, green, blue, alpha);
  active_ = true;
}

void ColorMaskScope::Restore() {
  if (!active_) return;
  active_ = false;
  if (GpuRS* states = engine_.GetRenderStates()) states->SetColorMask(saved_[0], saved_[1], saved_[2], saved_[3]);
}

}  // namespace qel
