#pragma once
// Paint layers fill a rectangle: with a colour, a texture or a nine-slice texture. Layers are passed by
// pointer and never adopted: every receiver keeps its own Clone, and the caller keeps and deletes what it
// passed. Rendering a layer leaves the colour mask and blend state as it found them.
#include <cstdint>
#include <memory>
#include <typeinfo>

#include "Qel/Areas/Geometry.h"
#include "QelCore/Color.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Engine/EngineRenderers.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace qel {

class GraphicsEngine;

class AbstractPaintLayer {
 public:
  enum Kind : int32_t { kColor = 1, kSliceScaledTexture = 3, kTexture = 4 };

  virtual ~AbstractPaintLayer() = default;
  // A new layer of the same kind, owned by the caller.
  virtual std::unique_ptr<AbstractPaintLayer> Clone() const = 0;
  // Turns this layer into what Clone of `other` gives, without allocating, when both are of the same class
  // and the class knows how; false (nothing changed) otherwise. The painter reuses its popped layers so:
  // every frame pushes layers under every view it draws.
  virtual bool CopyFrom(const AbstractPaintLayer&) { return false; }
  // Whether CopyFrom can turn this layer into another of its class.
  virtual bool IsReusable() const { return false; }
  // Lets go of what the layer holds (a texture), so that a layer kept for reuse keeps nothing alive.
  virtual void ReleaseResources() {}
  // Fills the layer's geometry; the painter has applied the layer's model-view matrix before.
  virtual void Render(GraphicsEngine& engine) = 0;
  virtual void SetGeometry(const Geometry& geometry) { geometry_ = geometry; }

  const Geometry& GetGeometry() const { return geometry_; }
  int32_t GetKind() const { return kind_; }
  void SetModelViewMatrix(const Matrix4& matrix) { model_view_ = matrix; }
  const Matrix4& GetModelViewMatrix() const { return model_view_; }
  // When set, the painter draws the layer in the normal look inside a disabled-UI scope.
  bool GetUIDisabledOverride() const { return ui_disabled_override_; }
  void EnableUIDisabledOverride() { ui_disabled_override_ = true; }
  void DisableUIDisabledOverride() { ui_disabled_override_ = false; }

 protected:
  explicit AbstractPaintLayer(Kind kind) : kind_(kind) {}
  AbstractPaintLayer(const AbstractPaintLayer&) = default;
  AbstractPaintLayer& operator=(const AbstractPaintLayer&) = default;
  // What Clone gives the texture layers: no geometry, the identity matrix, the override flag set.
  void ResetBase() {
    geometry_ = Geometry();
    model_view_ = Matrix4();
    ui_disabled_override_ = true;
  }
  // Exactly `Class`, not a subclass: a subclass may add members CopyFrom knows nothing of.
  template <class Class>
  bool IsExactly() const {
    return typeid(*this) == typeid(Class);
  }
  template <class Class>
  bool BothExactly(const AbstractPaintLayer& other) const {
    return IsExactly<Class>() && other.IsExactly<Class>();
  }

 private:
  Geometry geometry_;
  Matrix4 model_view_;
  int32_t kind_;
  bool ui_disabled_override_ = true;
};

class ColorLayer : public AbstractPaintLayer {
 public:

  // Without write_alpha the target's alpha channel is left as it is.
  explicit ColorLayer(const Color& colour, bool write_alpha = true,
                      const AlphaBlendState& blend = {false, BLEND_ONE, BLEND_ZERO});
  // Everything is copied, geometry, matrix and override flag too.
  std::unique_ptr<AbstractPaintLayer> Clone() const override { return std::make_unique<ColorLayer>(*this); }
  bool CopyFrom(const AbstractPaintLayer& other) override;
  bool IsReusable() const override { return IsExactly<ColorLayer>(); }
  void Render(GraphicsEngine& engine) override;

  Color GetColor() const { return colour_; }

 private:
  Color colour_;
  bool write_alpha_;
  AlphaBlendState blend_;
};

class TextureLayer : public AbstractPaintLayer {
 public:

  // premultiplied 1 draws with premultiplied alpha, any other value with straight alpha.
  TextureLayer(DeviceTextureRef texture, const TexCoordTransform& coordinates, const Color& colour, bool write_alpha,
               const AlphaBlendState& blend, int32_t premultiplied = 0);
  // A copy of the texture part on a fresh base: no geometry, the identity matrix, the override flag set.
  std::unique_ptr<AbstractPaintLayer> Clone() const override;
  bool CopyFrom(const AbstractPaintLayer& other) override;
  bool IsReusable() const override { return IsExactly<TextureLayer>(); }
  void ReleaseResources() override { texture_.Release(); }
  void Render(GraphicsEngine& engine) override;

  virtual DeviceTextureRef GetDeviceTexture() const { return texture_; }
  void SetColor(const Color& colour) { colour_ = colour; }
  int32_t GetTextureWidth() const { return texture_ ? texture_->GetWidth() : 0; }
  int32_t GetTextureHeight() const { return texture_ ? texture_->GetHeight() : 0; }

 private:
  DeviceTextureRef texture_;
  Color colour_;
  bool write_alpha_;
  AlphaBlendState blend_;
  TexCoordTransform coordinates_;
  int32_t premultiplied_;
};

// Draws through the current painter's nine-slice drawing, which sets its own blending.
class SliceScaledTextureLayer : public AbstractPaintLayer {
 public:

  // Borders in texels of the texture.
  SliceScaledTextureLayer(DeviceTextureRef texture, float left, float right, float top, float bottom,
                          const Color& colour, bool write_alpha, const AlphaBlendState& blend);
  // As for TextureLayer: the texture part on a fresh base.
  std::unique_ptr<AbstractPaintLayer> Clone() const override;
  bool CopyFrom(const AbstractPaintLayer& other) override;
  bool IsReusable() const override { return IsExactly<SliceScaledTextureLayer>(); }
  void ReleaseResources() override { texture_.Release(); }
  void Render(GraphicsEngine& engine) override;

  DeviceTextureRef GetDeviceTexture() const { return texture_; }

 private:
  DeviceTextureRef texture_;
  Color colour_;
  bool write_alpha_;
  AlphaBlendState blend_;
  float left_, right_, top_, bottom_;
};

}  // namespace qel
