// The per-view chain between the image pass and the display pass: exposure statistics of the flattened
// image, the HDR transform from one work target into the other, the tone map back, and the histogram of
// the result while the panel shows it and something changed. The draw path runs it from the image pass's
// picture through one work target into the view's target; nothing is allocated per view or per frame.
#include <cmath>
#include <cstring>

#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/TexCoordTransform.h"

namespace dravolith {
namespace {

const qel::Color kChainWhite(1.0f, 1.0f, 1.0f, 1.0f);

// The region every pass of the chain draws or reads: the level shown, or the whole canvas in the cross
// and cube views.
void ChainRegion(const ImageItem& item, const ImageCanvasImpl& impl, int32_t* w, int32_t* h) {
  const ImageItemMode mode = item.GetViewMode();
  const bool whole_canvas = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  *w = whole_canvas ? impl.GetDrawableWidth() : item.GetMipWidth();
  *h = whole_canvas ? impl.GetDrawableHeight() : item.GetMipHeight();
}

// The target becomes colour attachment 0 of the frame buffer, drawn over the w x h region, or only over
// the texels of the part given.
void AttachChainTarget(qel::IOpenGLFrameBufferObject& frame_buffer,
                       const qel::ObjectRef<qel::IOpenGLBaseTexture>& target, int32_t w, int32_t h,
                       const qel::GpuRect* part = nullptr) {
  frame_buffer.SetTextureAttachment(0, target, 0);
  frame_buffer.SetViewport(0, 0, w, h);
  frame_buffer.Activate(false);
  if (part) frame_buffer.ApplyScissor(part->x, part->y, part->width, part->height);
}

// A marked texel's integer coordinate, -1 when none is marked.
int32_t MarkedCoordinate(float c) { return c >= 0.0f && std::isfinite(c) ? static_cast<int32_t>(c) : -1; }

}  // namespace

int32_t ImageCanvasImpl::ComputeStatisticsAndToneMap(qel::GraphicsEngine& engine,
                                                     const std::shared_ptr<ImageItem>& item, ViewSettings& settings,
                                                     int32_t s) {
  if (s != 0 && s != 1) return s;
  RunViewChain(engine, item, settings, work_targets_[s], work_targets_[1 - s], work_targets_[s]);
  return s;
}

bool ImageCanvasImpl::RunViewChain(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                   ViewSettings& settings, const qel::ObjectRef<qel::IOpenGLBaseTexture>& picture,
                                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& transformed,
                                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& result,
                                   const qel::GpuRect* region, bool flatten_upside_down) {
  if (!item || !frame_buffer_ || !picture || !transformed || !result) return false;
  int32_t w = 0, h = 0;
  ChainRegion(*item, *this, &w, &h);
  if (w <= 0 || h <= 0 || target_width_ <= 0 || target_height_ <= 0) return false;

  qel::TexCoordTransform transform;
  transform.ClearFlips();
  transform.SetScale(static_cast<float>(w) / static_cast<float>(target_width_),
                     static_cast<float>(h) / static_cast<float>(target_height_));

  // The measurement is of the flattened image alone: it runs again only when the flattening did.
  const bool measure = !exposure_measured_ || item->IsProcedural();
  const int api = engine.GetGraphicsAPI();
  if (api == qel::kGraphicsApiOpenGL) {
    MakeMeasurementPasses();
    if (exposure_pass_gl_ && measure) {
      exposure_pass_gl_->Compute(flatten_target_, w, h);
      ++exposure_dispatches_;
    }
    if (hdr_transform_pass_) {
      HDRTransformPass& pass = *hdr_transform_pass_;
      pass.SetAutoExposureTexture(exposure_pass_gl_ ? exposure_pass_gl_->GetResultTexture() : 0);
      // The uploaded part of the record; input_texture_color_space only chooses the flag bytes.
      std::memcpy(static_cast<void*>(&pass.parameters_), &settings.transform_, HDRTransformParams::kOpenGLUploadSize);
      pass.SetGradingFlagBytesFor(settings.transform_.input_texture_color_space);
      AttachChainTarget(*frame_buffer_, transformed, w, h, region);
      pass.Render(0, 0, w, h, picture, transform, kChainWhite, 0);
    }
  } else {
    ComputeExposurePass* exposure = api == qel::kGraphicsApiD3D12 ? static_cast<ComputeExposurePass*>(exposure_dx_.get())
                                                                  : exposure_vk_.get();
    ColorGradeTransformPass* grade = api == qel::kGraphicsApiD3D12
                                         ? static_cast<ColorGradeTransformPass*>(color_grade_dx_.get())
                                         : color_grade_vk_.get();
    if (exposure && measure) {
      exposure->Compute(flatten_target_, w, h);
      ++exposure_dispatches_;
    }
    if (grade) {
      if (exposure) grade->SetExposureBuffer(exposure->GetResultBuffer());
      HDRTransformParams record = settings.transform_;
      record.readback_pos[0] = MarkedCoordinate(marked_texel_[0]);
      record.readback_pos[1] = MarkedCoordinate(marked_texel_[1]);
      std::memcpy(grade->block, &record, ColorGradeTransformPass::kBlockBytes);
      const bool ipt = settings.transform_.input_texture_color_space == 1;
      grade->grading_flags[0] = 0;
      grade->grading_flags[1] = ipt ? 0 : 1;
      grade->grading_flags[2] = ipt ? 1 : 0;
      AttachChainTarget(*frame_buffer_, transformed, w, h, region);
      grade->Render(0, 0, w, h, picture, transform, kChainWhite);
    }
  }
  exposure_measured_ = true;

  chain_region_ = region;
  flatten_upside_down_ = flatten_upside_down;
  ApplyToneMap(settings.tonemap_operator_, result, transformed, item, settings, transform);
  chain_region_ = nullptr;
  flatten_upside_down_ = false;
  if (region) frame_buffer_->ResetClippingRect();

  // A histogram of a result drawn in part would count old texels; one that could not be shown is owed.
  const bool changed = item->IsProcedural() || item->display_settings_changed_ || item_changed_;
  if (!HistogramDue(*item) || region) {
    if (changed) histogram_owed_ = true;
  } else {
    histogram_owed_ = false;
    ComputeHistogramPass* histogram = nullptr;
    if (api == qel::kGraphicsApiD3D12) histogram = histogram_dx_.get();
    if (api == qel::kGraphicsApiVulkan) histogram = histogram_vk_.get();
    if (api == qel::kGraphicsApiOpenGL && histogram_pass_gl_) {
      histogram_pass_gl_->Compute(result, w, h, 0.0f, 1.0f);
      ++histogram_dispatches_;
    } else if (histogram) {
      histogram->Compute(result, w, h, 0.0f, 1.0f);
      ++histogram_dispatches_;
    }
  }
  return true;
}

void ImageCanvasImpl::ApplyToneMap(int32_t tone_map_operator, const qel::ObjectRef<qel::IOpenGLBaseTexture>& destination,
                                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                                   const std::shared_ptr<ImageItem>& item, ViewSettings& settings,
                                   qel::TexCoordTransform& transform) {
  if (!item || !frame_buffer_) return;
  int32_t w = 0, h = 0;
  ChainRegion(*item, *this, &w, &h);
  if (w <= 0 || h <= 0) return;
  AttachChainTarget(*frame_buffer_, destination, w, h, chain_region_);
  if (!opengl_) {
    // Only the SDR map exists on Direct3D 12 and Vulkan.
    CanvasQuadPass* sdr = tone_map_sdr_dx_ ? static_cast<CanvasQuadPass*>(tone_map_sdr_dx_.get())
                                           : static_cast<CanvasQuadPass*>(tone_map_sdr_vk_.get());
    if (tone_map_operator == kToneMapSDR && sdr) sdr->Render(0, 0, w, h, source, transform, kChainWhite);
    return;
  }
  switch (tone_map_operator) {
    case kToneMapSDR:
      if (!tone_map_sdr_) return;
      // Linear light up to here: the SDR map encodes what an sRGB format or the display-gamma flag asks.
      {
        PixelConstants encoding{};
        UpdateOutputSRGB(item->GetTextureFormat(), encoding);
        tone_map_sdr_->SetEncodeSRGB(encoding.output_srgb != 0);
      }
      tone_map_sdr_->Render(0, 0, w, h, source, transform, kChainWhite, 0);
      return;
    case kToneMapLinear:
      if (!tone_map_linear_) return;
      // The block and, after it, the output primaries.
      tone_map_linear_->parameters_ = settings.linear_;
      tone_map_linear_->Render(0, 0, w, h, source, transform, kChainWhite, 0);
      return;
    case kToneMapReinhard:
      if (!tone_map_reinhard_) return;
      tone_map_reinhard_->parameters_ = settings.reinhard_;
      tone_map_reinhard_->Render(0, 0, w, h, source, transform, kChainWhite, 0);
      return;
    case kToneMapDynamicRange:
      // The false-colour stops show the image's own values, before exposure and grading.
      if (tone_map_simple_) {
        qel::TexCoordTransform flatten = transform;
        if (flatten_upside_down_) {
          // Read from the region's last row back to its first.
          flatten.SetOffset(transform.u_offset, transform.v_offset + transform.v_scale);
          flatten.SetScale(transform.u_scale, -transform.v_scale);
        }
        tone_map_simple_->Render(0, 0, w, h, flatten_target_, flatten, kChainWhite, 0);
      }
      return;
    default:
      return;
  }
}

}  // namespace dravolith
