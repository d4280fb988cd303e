/*
 * Paints a small coloured square that can carry an outline and a marker. The flag setters pass
 * through SetFlag, which requests a redraw only on a real change, and Draw reads the flags when
 * the frame is painted. The marker texture is created inside Draw the first time a mark is shown
 * and reused afterwards.
 */
#include "Panels/ColorGradeThumbnail.h"

#include <vector>

#include "Panels/ColorGradePictures.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace dravolith {
namespace {

constexpr qel::Color kOutline(1.0f, 1.0f, 1.0f, 1.0f);
constexpr qel::Color kView1Tint(1.0f, 1.0f, 1.0f, 1.0f);
constexpr qel::Color kView2Tint(0.0f, 0.0f, 0.0f, 1.0f);

}  // namespace

ColorGradeThumbnail::ColorGradeThumbnail(const char* file, int line) : ColorView(qel::RandomColor(), file, line) {}

ColorGradeThumbnail::~ColorGradeThumbnail() { marker_texture_ = nullptr; }

void ColorGradeThumbnail::SetFlag(bool& flag, bool value) {
  if (flag == value) return;
  flag = value;
  RequestRedraw();
}

void ColorGradeThumbnail::SetSelected(bool selected) { SetFlag(selected_, selected); }
void ColorGradeThumbnail::SetView1Mark(bool mark) { SetFlag(view1_mark_, mark); }
void ColorGradeThumbnail::SetView2Mark(bool mark) { SetFlag(view2_mark_, mark); }

void ColorGradeThumbnail::ClearFlags() {
  SetSelected(false);
  SetView1Mark(false);
  SetView2Mark(false);
}

void ColorGradeThumbnail::Draw(qel::GraphicsEngine& engine, bool) {
  const qel::Geometry r = GetLocalGeometry();
  // The fill comes first, since the outline and the marker are painted over it.
  engine.DrawColorQuad(0, 0, r.width, r.height, GetColor());
  if (selected_) engine.DrawQuadOutline(0.0f, 0.0f, static_cast<float>(r.width), static_cast<float>(r.height), kOutline);
  if (!view1_mark_ && !view2_mark_) return;
  if (!marker_texture_ && !marker_tried_) {
    // One attempt: a display that cannot make it would fail again on every frame.
    marker_tried_ = true;
    const std::vector<uint8_t> block = DrawGradeMarkerPicture();
    marker_texture_ = qel::CreateDeviceTextureFromRawData(block.data(), block.size());
  }
  // Without a texture the thumbnail still shows its fill and outline.
  if (!marker_texture_) return;
  qel::GpuRS* states = engine.GetRenderStates();
  // The marker's colour is already multiplied by its alpha, so the source factor is one.
  if (states) states->SetAlphaBlend(true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA, 0, true);
  // If both marks are set, the view 1 tint wins.
  engine.DrawTexturedQuadPremultiplied(0, 0, marker_texture_->GetWidth(), marker_texture_->GetHeight(),
                                       marker_texture_, qel::TexCoordTransform(),
                                       view1_mark_ ? kView1Tint : kView2Tint);
  // Off rather than back to what it was: the thumbnails' row draws opaque.
  if (states) states->SetAlphaBlend(false, qel::BLEND_ONE, qel::BLEND_ZERO, 0, true);
}

}  // namespace dravolith
