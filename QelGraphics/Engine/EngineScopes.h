#pragma once
// Scopes that views and painters open on the stack around what they draw: the disabled look and its
// override, and blend and colour-mask states that are put back exactly as they were found.
#include <cstdint>

namespace qel {

class GraphicsEngine;

// The toolkit's blend factors, in OpenGL's order; the render states map them to each interface.
enum BlendFactor : int32_t {
  BLEND_ZERO = 0,
  BLEND_ONE = 1,
  BLEND_SRC_COLOR = 2,
  BLEND_ONE_MINUS_SRC_COLOR = 3,
  BLEND_SRC_ALPHA = 4,
  BLEND_ONE_MINUS_SRC_ALPHA = 5,
  BLEND_DST_ALPHA = 6,
  BLEND_ONE_MINUS_DST_ALPHA = 7,
  BLEND_DST_COLOR = 8,
  BLEND_ONE_MINUS_DST_COLOR = 9,
  BLEND_SRC_ALPHA_SATURATE = 10,
  BLEND_CONSTANT_COLOR = 11,
  BLEND_ONE_MINUS_CONSTANT_COLOR = 12,
  BLEND_SRC1_COLOR = 13,
  BLEND_ONE_MINUS_SRC1_COLOR = 14,
  BLEND_SRC1_ALPHA = 15,
  BLEND_ONE_MINUS_SRC1_ALPHA = 16,
};

struct AlphaBlendState {
  AlphaBlendState(bool enable_blend, int32_t source_factor, int32_t destination_factor)
      : enable(enable_blend), source(source_factor), destination(destination_factor) {}
  bool enable;
  int32_t source;
  int32_t destination;
};

// While open (and begun), the quad shaders draw in the disabled look. Scopes nest: the engine counts them.
class UIDisabledScope {
 public:
  UIDisabledScope(GraphicsEngine& engine, bool begin);
  ~UIDisabledScope() { End(); }
  UIDisabledScope(const UIDisabledScope&) = delete;
  UIDisabledScope& operator=(const UIDisabledScope&) = delete;

  // Each counts once per scope, however often called.
  void Begin();
  void End();

 private:
  GraphicsEngine& engine_;
  bool counted_ = false;
};

// Draws in the normal look inside a disabled scope, until End or destruction.
class UIDisabledOverrideScope {
 public:
  explicit UIDisabledOverrideScope(GraphicsEngine& engine) : engine_(engine) {}
  ~UIDisabledOverrideScope() { End(); }
  UIDisabledOverrideScope(const UIDisabledOverrideScope&) = delete;
  UIDisabledOverrideScope& operator=(const UIDisabledOverrideScope&) = delete;

  void Begin();
  void End();

 private:
  GraphicsEngine& engine_;
  bool set_ = false;
};

// Sets blending (the same factors for colour and alpha) at once and puts back what was there, at Restore
// or destruction, whichever comes first.
class AlphaBlendScope {
 public:
  AlphaBlendScope(GraphicsEngine& engine, bool enable, int32_t source, int32_t destination);
  AlphaBlendScope(GraphicsEngine& engine, const AlphaBlendState& state)
      : AlphaBlendScope(engine, state.enable, state.source, state.destination) {}
  ~AlphaBlendScope() { Restore(); }
  AlphaBlendScope(const AlphaBlendScope&) = delete;
  AlphaBlendScope& operator=(const AlphaBlendScope&) = delete;

  void Restore();

 private:
  GraphicsEngine& engine_;
  int saved_enable_ = 0;
  int saved_source_ = BLEND_ONE;
  int saved_destination_ = BLEND_ZERO;
  bool active_ = false;
};

// Sets the colour write mask and puts back what was there, at Restore or destruction.
class ColorMaskScope {
 public:
  ColorMaskScope(GraphicsEngine& engine, bool red, bool green, bool blue, bool alpha);
  ~ColorMaskScope() { Restore(); }
  ColorMaskScope(const ColorMaskScope&) = delete;
  ColorMaskScope& operator=(const ColorMaskScope&) = delete;

  void Restore();

 private:
  GraphicsEngine& engine_;
  int saved_[4] = {1, 1, 1, 1};
  bool active_ = false;
};

}  // namespace qel
