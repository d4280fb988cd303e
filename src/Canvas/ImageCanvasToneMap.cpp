// The per-view chain between the image pass and the display pass: exposure statistics of the flattened
// image, the HDR transform from one work target into the other, the tone map back, and the histogram of
// the result while the panel shows it and something changed. The draw path runs it from the image pass's
// picture through one work target into the view's target; nothing is allocated per view or per frame.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "Qel/Threads/WindowThread.h"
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

// The target becomes colour attachment 0 of the frame buffer, which takes the target's size, drawn over
// the w x h region from its origin.
void AttachChainTarget(qel::IOpenGLFrameBufferObject& frame_buffer,
                       const qel::ObjectRef<qel::IOpenGLBaseTexture>& target, qel::PixelFormatId format, int32_t w,
                       int32_t h) {
  frame_buffer.SetSizeAndFormat(target->GetWidth(), target->GetHeight(), format);
  frame_buffer.SetTextureAttachment(0, target, 0);
  frame_buffer.SetViewport(0, 0, w, h);
  frame_buffer.Activate(false);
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

  // A part lies inside the picture (the screen's extent, or a part the image pass drew alone, inside its
  // own target) and fits the targets it is computed into.
  const bool part = region != nullptr;
  const bool screen = part && (region == &screen_region_ || region == &image_part_region_);
  const int32_t inside_w = screen ? picture->GetWidth() : w, inside_h = screen ? picture->GetHeight() : h;
  if (part && (region->x < 0 || region->y < 0 || region->width <= 0 || region->height <= 0 ||
               region->width > inside_w - region->x || region->height > inside_h - region->y ||
               region->width > std::min(transformed->GetWidth(), result->GetWidth()) ||
               region->height > std::min(transformed->GetHeight(), result->GetHeight()))) {
    return false;
  }
  const int32_t out_w = part ? region->width : w, out_h = part ? region->height : h;

  // How the transform reads the picture: the whole region, or the part's texels, each at its centre.
  const auto picture_w = static_cast<float>(screen ? picture->GetWidth() : target_width_);
  const auto picture_h = static_cast<float>(screen ? picture->GetHeight() : target_height_);
  qel::TexCoordTransform transform;
  transform.ClearFlips();
  transform.SetScale(static_cast<float>(out_w) / picture_w, static_cast<float>(out_h) / picture_h);
  if (part) {
    transform.SetOffset(static_cast<float>(region->x) / picture_w, static_cast<float>(region->y) / picture_h);
  }
  // How the tone map reads the transformed part, which starts at its target's origin.
  qel::TexCoordTransform part_transform;
  part_transform.ClearFlips();
  part_transform.SetScale(static_cast<float>(out_w) / static_cast<float>(transformed->GetWidth()),
                          static_cast<float>(out_h) / static_cast<float>(transformed->GetHeight()));

  // The measurement is of the flattened image alone: it runs again only when the flattening did (not
  // while both are put off to the next frame).
  const bool measure = (!exposure_measured_ && !measurement_owed_) || item->IsProcedural();
  if (measure) MeasureFlattenedImage(*item);
  const int api = engine.GetGraphicsAPI();
  if (api == qel::kGraphicsApiOpenGL) {
    MakeMeasurementPasses();
    if (hdr_transform_pass_) {
      HDRTransformPass& pass = *hdr_transform_pass_;
      pass.SetAutoExposureTexture(exposure_pass_gl_ ? exposure_pass_gl_->GetResultTexture() : 0);
      // The uploaded part of the record; input_texture_color_space only chooses the flag bytes.
      std::memcpy(static_cast<void*>(&pass.parameters_), &settings.transform_, HDRTransformParams::kOpenGLUploadSize);
      pass.SetGradingFlagBytesFor(settings.transform_.input_texture_color_space);
      AttachChainTarget(*frame_buffer_, transformed, target_color_format_, out_w, out_h);
      pass.Render(0, 0, out_w, out_h, picture, transform, kChainWhite, 0);
    }
  } else {
    const InterfacePasses passes = GetInterfacePasses();
    ComputeExposurePass* exposure = passes.exposure;
    ColorGradeTransformPass* grade = passes.grade;
    if (grade) {
      if (exposure) grade->SetExposureBuffer(exposure->GetResultBuffer());
      HDRTransformParams record = settings.transform_;
      record.readback_pos[0] = MarkedCoordinate(marked_texel_[0]);
      record.readback_pos[1] = MarkedCoordinate(marked_texel_[1]);
      std::memcpy(grade->block, &record, ColorGradeTransformPass::kBlockBytes);
      std::memcpy(grade->to_AP0, record.to_AP0, sizeof(grade->to_AP0));
      const bool ipt = settings.transform_.input_texture_color_space == 1;
      grade->grading_flags[0] = 0;
      grade->grading_flags[1] = ipt ? 0 : 1;
      grade->grading_flags[2] = ipt ? 1 : 0;
      AttachChainTarget(*frame_buffer_, transformed, target_color_format_, out_w, out_h);
      grade->Render(0, 0, out_w, out_h, picture, transform, kChainWhite);
    }
  }
  if (!measurement_owed_) exposure_measured_ = true;

  chain_region_ = region;
  flatten_upside_down_ = flatten_upside_down;
  // Without a transform pass on this interface the tone map reads the picture itself.
  const bool transformed_drawn =
      api == qel::kGraphicsApiOpenGL ? hdr_transform_pass_ != nullptr : GetInterfacePasses().grade != nullptr;
  if (transformed_drawn) {
    ApplyToneMap(settings.tonemap_operator_, result, transformed, item, settings, part ? part_transform : transform);
  } else {
    ApplyToneMap(settings.tonemap_operator_, result, picture, item, settings, transform);
  }
  chain_region_ = nullptr;
  flatten_upside_down_ = false;

  // A histogram of a result drawn in part would count old texels; one that could not be shown is owed.
  const bool changed = item->IsProcedural() || item->display_settings_changed_ || item_changed_;
  if (!HistogramDue(*item) || part) {
    if (changed) histogram_owed_ = true;
  } else {
    histogram_owed_ = false;
    ComputeHistogramPass* histogram = api == qel::kGraphicsApiOpenGL ? nullptr : GetInterfacePasses().histogram;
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

void ImageCanvasImpl::NoteChainShownByDisplay(const ImageItem& item) {
  // As the chain does: the measurement first, the histogram owed (nothing counts a picture shown so).
  if ((!exposure_measured_ && !measurement_owed_) || item.IsProcedural()) MeasureFlattenedImage(item);
  if (!measurement_owed_) exposure_measured_ = true;
  if (item.IsProcedural() || item.display_settings_changed_ || item_changed_) histogram_owed_ = true;
}

void ImageCanvasImpl::MeasureFlattenedImage(const ImageItem& item) {
  int32_t w = 0, h = 0;
  ChainRegion(item, *this, &w, &h);
  if (w <= 0 || h <= 0) return;
  if (!opengl_) {
    // Read back asynchronously: the values arrive through the window thread's poll.
    ComputeExposurePass* exposure = GetInterfacePasses().exposure;
    if (!exposure) return;
    exposure->Compute(FlattenedPicture(), w, h);
    ++exposure_dispatches_;
    return;
  }
  MakeMeasurementPasses();
  if (!exposure_pass_gl_) return;
  exposure_pass_gl_->Compute(FlattenedPicture(), w, h);
  ++exposure_dispatches_;
}

namespace {

double SteadyMilliseconds() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void ImageCanvasImpl::PutOffHistogramOfEdit(const ImageItem& item) {
  // A new item or a procedural picture is counted at once.
  if (item.IsProcedural() || item_changed_ || !item.display_settings_changed_ || !HistogramShown()) {
    return;
  }
  qel::TimerHandler* handler = qel::GetCurrentTimerHandler();
  if (!handler || !histogram_functor_) return;
  histogram_owed_ = true;
  histogram_settling_ = true;
  last_settings_edit_ms_ = SteadyMilliseconds();
  // One timer for the whole drag: when it fires early it waits out the rest.
  if (!histogram_timer_.IsActive()) {
    handler->AddOneShotTimer(histogram_timer_, histogram_settle_ms_, histogram_functor_.get(), this);
  }
}

void ImageCanvasImpl::OnHistogramTimer(void*) {
  const double quiet = SteadyMilliseconds() - last_settings_edit_ms_;
  qel::TimerHandler* handler = qel::GetCurrentTimerHandler();
  if (handler && quiet < histogram_settle_ms_) {
    const auto rest = static_cast<int32_t>(std::ceil(histogram_settle_ms_ - quiet));
    handler->AddOneShotTimer(histogram_timer_, std::max(rest, 1), histogram_functor_.get(), this);
    return;
  }
  StopHistogramTimer();
  histogram_settling_ = false;
  // Nothing to count when a frame since (a new item) counted it, or when the panel is no longer shown.
  if (histogram_owed_ && HistogramShown()) canvas_->RequestRedraw();
}

void ImageCanvasImpl::StopHistogramTimer() { qel::RemoveTimer(histogram_timer_); }

void ImageCanvasImpl::ApplyToneMap(int32_t tone_map_operator, const qel::ObjectRef<qel::IOpenGLBaseTexture>& destination,
                                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& source,
                                   const std::shared_ptr<ImageItem>& item, ViewSettings& settings,
                                   qel::TexCoordTransform& transform) {
  if (!item || !frame_buffer_) return;
  int32_t w = 0, h = 0;
  ChainRegion(*item, *this, &w, &h);
  if (w <= 0 || h <= 0) return;
  if (chain_region_) {
    w = chain_region_->width;
    h = chain_region_->height;
  }
  AttachChainTarget(*frame_buffer_, destination, target_color_format_, w, h);
  // Linear light up to here: the SDR map encodes what an sRGB format or the display-gamma flag asks.
  PixelConstants encoding{};
  UpdateOutputSRGB(item->GetTextureFormat(), encoding);
  if (!opengl_) {
    // Only the SDR map exists on Direct3D 12 and Vulkan.
    ToneMapSDRPass* sdr = GetInterfacePasses().tone_map_sdr;
    if (tone_map_operator != kToneMapSDR || !sdr) return;
    sdr->encode_srgb = encoding.output_srgb != 0;
    sdr->Render(0, 0, w, h, source, transform, kChainWhite);
    return;
  }
  switch (tone_map_operator) {
    case kToneMapSDR:
      if (!tone_map_sdr_) return;
      tone_map_sdr_->SetEncodeSRGB(encoding.output_srgb != 0);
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
      if (const qel::ObjectRef<qel::IOpenGLBaseTexture>& flattened = FlattenedPicture(); tone_map_simple_ && flattened) {
        // The transform addresses targets of the target size; a procedural picture is of its own size.
        const float su = static_cast<float>(target_width_) / static_cast<float>(flattened->GetWidth());
        const float sv = static_cast<float>(target_height_) / static_cast<float>(flattened->GetHeight());
        qel::TexCoordTransform flatten = transform;
        flatten.SetOffset(transform.u_offset * su, transform.v_offset * sv);
        flatten.SetScale(transform.u_scale * su, transform.v_scale * sv);
        if (flatten_upside_down_) {
          // Read from the region's last row back to its first.
          flatten.SetOffset(flatten.u_offset, flatten.v_offset + flatten.v_scale);
          flatten.SetScale(flatten.u_scale, -flatten.v_scale);
        }
        tone_map_simple_->Render(0, 0, w, h, flattened, flatten, kChainWhite, 0);
      }
      return;
    default:
      return;
  }
}

ImageCanvasImpl::InterfacePasses ImageCanvasImpl::GetInterfacePasses() const {
  InterfacePasses passes;
  if (graphics_api_ == qel::kGraphicsApiD3D12) {
    passes = {exposure_dx_.get(), histogram_dx_.get(), color_grade_dx_.get(), tone_map_sdr_dx_.get()};
  } else if (graphics_api_ == qel::kGraphicsApiVulkan) {
    passes = {exposure_vk_.get(), histogram_vk_.get(), color_grade_vk_.get(), tone_map_sdr_vk_.get()};
  }
  return passes;
}

}  // namespace dravolith
