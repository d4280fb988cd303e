// The renderer state's geometry, channel matrix, offscreen targets and flattening.
#include <iterator>
#include <span>

#include "Canvas/CanvasFlatten.h"
#include "Canvas/CanvasTargets.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/MeasurementRules.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "Qel/Threads/WindowThread.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {

void ImageCanvasImpl::UpdateGeometry() {
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  CanvasGeometry::Sizes sizes;
  sizes.drawable_width = GetDrawableWidth();
  sizes.drawable_height = GetDrawableHeight();
  sizes.target_width = target_width_;
  sizes.target_height = target_height_;
  if (chain_part_.width > 0 && chain_part_.height > 0) {
    sizes.view_x = chain_part_.x;
    sizes.view_y = chain_part_.y;
    sizes.view_width = part_target_width_;
    sizes.view_height = part_target_height_;
    sizes.view_rows = chain_part_.height;
  }
  quad_sizes_ = sizes;
  // Device copies exist only on OpenGL.
  qel::EngineServices* engine = opengl_ && display ? display->GetGraphicsEngine() : nullptr;
  geometry_.Update(canvas_->GetImageItem().get(), sizes, opengl_, engine);
  // Outside any frame: making them binds buffers and textures, which a frame's draws must not see change.
  if (canvas_->GetImageItem()) MakeMeasurementPasses();
}

void ImageCanvasImpl::SetChannelMatrix(int32_t format, PixelConstants& constants) const {
  const bool grey = ChannelMatrixReadsGreySetting(channel_mask_) &&
                    DravolithConfig::GetInstance()->GetBool("rendering", "show_single_channel_as_level_of_gray");
  FillChannelMatrix(format, channel_mask_, grey, &constants);
}

void ImageCanvasImpl::SetIdentityChannels(PixelConstants& constants) { FillIdentityChannels(&constants); }

void ImageCanvasImpl::UpdateOutputSRGB(int32_t format, PixelConstants& constants) const {
  const std::shared_ptr<ImageItem>& item = canvas_->GetImageItem();
  const auto id = static_cast<qel::PixelFormatId>(format);
  const bool srgb_format = qel::IsSRGBFormat(id);
  // An 8-bit texture made for sRGB sampling has sRGB storage; any other is not decoded however its item
  // samples it, and encoding it for the display would show its stored values brighter than they are.
  bool srgb_storage = srgb_format;
  if (!srgb_storage && item && item->GetTexture()) {
    const qel::ObjectRef<qel::IOpenGLBaseTexture> device = qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get());
    srgb_storage = device && device->HasSRGBStorage();
  }
  const bool undecoded_srgb = item && item->srgb_sampling_ && !srgb_storage;
  const bool gamma = item && item->gamma_correct_display_ && !undecoded_srgb;
  constants.output_srgb = srgb_format || gamma ? 1 : 0;
}

void ImageCanvasImpl::PrepareOffscreenTarget(qel::GraphicsEngine& engine, int32_t w, int32_t h) {
  if (!frame_buffer_) return;
  frame_buffer_->SetSizeAndFormat(target_width_, target_height_, target_color_format_);
  if (frame_buffer_->CanAttachDepth()) {
    const bool depth = IsCanvasTargetSized(depth_target_, target_width_, target_height_);
    frame_buffer_->SetDepthTextureAttachment(depth ? depth_target_ : nullptr, 0);
  }
  frame_buffer_->SetViewport(0, 0, w, h);
  frame_buffer_->ResetClippingRect();
  DrawFromOrigin(engine, w, h);
}

void ImageCanvasImpl::DrawFromOrigin(qel::GraphicsEngine& engine, int32_t width, int32_t height) {
  engine.SetWindowViewport(0, 0, width, height);
  if (qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay()) {
    if (qel::GraphicsEngine* own = display->GetGraphicsEngine()) {
      own->SetModelViewMatrix(qel::Matrix4());
      own->SetOrthographicProjection(width, height);
      own->SetClippingRectangle(0, 0, width, height);
    }
  }
}

bool ImageCanvasImpl::PrepareTargets(qel::GpuDevice* device, bool flattened) {
  const std::shared_ptr<ImageItem>& item = canvas_->GetImageItem();
  const ImageItemMode mode = item ? item->GetViewMode() : kViewMode2D;
  const bool split = item && item->split_view_;
  // What this view does not draw into is given back before anything is made, so that the old and the
  // new set are never held together.
  qel::ObjectRef<qel::IOpenGLBaseTexture>* const optional[] = {&depth_target_, &view_targets_[1], &mask_target_,
                                                              &work_targets_[0]};
  const bool wanted[] = {mode == kViewModeCube3D, split, mode == kViewModeCubeCross, false};
  for (size_t i = 0; i < std::size(optional); ++i) {
    if (!wanted[i]) optional[i]->Release();
  }
  // The display pass that runs the chain draws nothing into the chain's targets; reading the picture's
  // texture, it needs no image target either. The frame buffer lets go of them too. While the histogram
  // is shown they stay: the count after each edit computes the whole picture into them.
  const bool keep_whole = HistogramShown();
  const bool chain_targets = !display_chain_ || keep_whole;
  const bool image_made = !display_reads_source_ || keep_whole;
  if ((!chain_targets && (work_targets_[1] || view_targets_[0])) || (!image_made && image_target_)) {
    if (frame_buffer_) frame_buffer_->SetTextureAttachment(0, nullptr, 0);
    if (!chain_targets) {
      work_targets_[1].Release();
      view_targets_[0].Release();
    }
    if (!image_made) image_target_.Release();
  }
  // In creation order; the depth target first, as the offscreen frame buffer takes it. The work and view
  // targets are of the chains' size, the image target of the part its pass draws, the others of the
  // target size.
  CanvasTargetSlot slots[5];
  size_t count = 0;
  if (wanted[0]) slots[count++] = {&depth_target_, target_depth_format_, qel::kTextureDepthTarget};
  const CanvasTargetSlot image_slot = {&image_target_, target_color_format_, kCanvasStorageTargetFlags};
  if (!image_part_ && image_made) slots[count++] = image_slot;
  if (flattened) slots[count++] = {&flatten_target_, target_color_format_, kCanvasStorageTargetFlags};
  if (wanted[2]) slots[count++] = {&mask_target_, qel::RGBA8_UINT, kCanvasRenderTargetFlags};
  CanvasTargetSlot chain_slots[3];
  size_t chain_count = 0;
  if (chain_targets) {
    chain_slots[chain_count++] = {&work_targets_[1], target_color_format_, kCanvasStorageTargetFlags};
    if (split) chain_slots[chain_count++] = {&view_targets_[1], target_color_format_, kCanvasStorageTargetFlags};
    chain_slots[chain_count++] = {&view_targets_[0], target_color_format_, kCanvasStorageTargetFlags};
  }
  int32_t made = 0;
  if (EnsureCanvasTargets(device, target_width_, target_height_, std::span(slots, count), &made) &&
      (!image_part_ || EnsureCanvasTargets(device, ImageTargetWidth(), ImageTargetHeight(), std::span(&image_slot, 1))) &&
      EnsureCanvasTargets(device, ChainTargetWidth(), ChainTargetHeight(), std::span(chain_slots, chain_count))) {
    // Direct3D 12 samples the mask, which it makes in the render-target state.
    if (made > 0 && mask_target_ && mask_target_->GetGraphicsAPI() == qel::GRAPHICS_API_D3D12) {
      mask_target_->TransitionResourceState(qel::kD3D12StatePixelShaderResource);
    }
    return true;
  }
  // The size the kept targets have; none kept leaves it to grow from nothing. An image target of a part
  // tells nothing of it.
  if (image_part_ || !image_made) return false;
  target_width_ = image_target_ ? image_target_->GetWidth() : 0;
  target_height_ = image_target_ ? image_target_->GetHeight() : 0;
  return false;
}

void ImageCanvasImpl::PrepareTargetsAndFlatten(qel::GraphicsEngine& engine, std::shared_ptr<ImageItem> item,
                                               qel::ObjectRef<qel::IOpenGLBaseTexture> texture, bool may_put_off) {
  if (!item) return;
  const ImageItemMode mode = item->GetViewMode();
  const bool whole_canvas = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  const int32_t w = whole_canvas ? GetDrawableWidth() : item->GetMipWidth();
  const int32_t h = whole_canvas ? GetDrawableHeight() : item->GetMipHeight();
  qel::GpuDevice* device = engine.GetGpuDevice();
  if (!frame_buffer_ && device) frame_buffer_ = device->CreateFrameBufferObject();
  if (!frame_buffer_) return;
  if (item.get() == canvas_->GetImageItem().get() && (w > target_width_ || h > target_height_)) GrowTargetSize();
  if (w > target_width_ || h > target_height_) return;
  // Put off, the flattened image of an earlier picture goes at once: it is made again to be measured.
  // Measured band by band, it is not made at all.
  const bool put_off = may_put_off && MayPutOffMeasurement(*item);
  const bool banded = !put_off && MeasuresInBands(engine, *item);
  if (put_off || banded) flatten_target_.Release();
  const DescriptorRoomWaits::Snapshot before = DescriptorRoomWaits::Take(device);
  if (!PrepareTargets(device, !put_off && !banded)) {
    MarkMemoryFailure(device, item, before);
    return;
  }
  PrepareOffscreenTarget(engine, w, h);
  // Procedural items flatten on a road of their own; nothing of theirs lands in this target.
  if (mode == kViewModeProcedural) return;
  if (put_off) {
    exposure_measured_ = false;
    measurement_owed_ = true;
    AskForOwedWorkFrame();
    return;
  }
  measurement_owed_ = false;
  if (banded) {
    // Tried once, as a measurement of the whole flattened image is.
    const bool band = FlattenAndMeasureInBands(engine, *item, texture, w, h);
    ++draw_state_.counts.flattenings;
    ++exposure_dispatches_;
    exposure_measured_ = true;
    PrepareOffscreenTarget(engine, w, h);
    if (!band) MarkMemoryFailure(device, item, before);
    return;
  }
  frame_buffer_->SetTextureAttachment(0, flatten_target_, 0);
  frame_buffer_->SetTextureAttachment(1, nullptr, 0);
  frame_buffer_->SetViewport(0, 0, w, h);
  frame_buffer_->Activate(false);
  if (flatten_pass_gl_ && engine.GetGraphicsAPI() == qel::kGraphicsApiOpenGL) {
    FlattenTextureItem(*flatten_pass_gl_, *item, texture, w, h);
    ++draw_state_.counts.flattenings;
    exposure_measured_ = false;
  } else if (GetImagePass(engine) && item->GetTexture()) {
    // Vulkan and Direct3D 12 flatten through the image pass itself: the shown level, layer, face or slice,
    // unmixed, so that both measure the same texels.
    const qel::BaseTexture* shown = item->GetTexture().Get();
    const PictureSource source{shown, GetImageProgramKind(shown), static_cast<int32_t>(shown->GetFormat())};
    DrawImagePass(engine, *item, source, texture, ImagePlacement{0, 0}, w, h, true);
    ++draw_state_.counts.flattenings;
    exposure_measured_ = false;
  }
}

bool ImageCanvasImpl::MeasuresInBands(qel::GraphicsEngine& engine, const ImageItem& item) {
  // Only a flattened image that nothing but the measurement reads: a view reading it (Dynamic Range), the
  // test pattern's input, the cross and the cube (flattened at the canvas's size every frame) keep it whole.
  const ImageItemMode mode = item.GetViewMode();
  if (!measure_in_bands_ || !opengl_ || !flatten_pass_gl_ || engine.GetGraphicsAPI() != qel::kGraphicsApiOpenGL ||
      KeepsFlattenedImage(item) || item.test_pattern_enabled_ || mode == kViewModeCubeCross ||
      mode == kViewModeCube3D) {
    return false;
  }
  MakeMeasurementPasses();
  return exposure_pass_gl_ && exposure_pass_gl_->HasProgram();
}

bool ImageCanvasImpl::FlattenAndMeasureInBands(qel::GraphicsEngine& engine, ImageItem& item,
                                               const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t w,
                                               int32_t h) {
  const int32_t band_rows = MeasurementBandRows(w, h);
  const CanvasTargetSlot slot = {&band_target_, target_color_format_, kCanvasStorageTargetFlags};
  if (band_rows <= 0 || !EnsureCanvasTargets(engine.GetGpuDevice(), w, band_rows, std::span(&slot, 1))) return false;
  exposure_pass_gl_->ComputeInBands(band_target_, w, h, [&](int32_t first, int32_t rows) {
    frame_buffer_->SetSizeAndFormat(w, band_rows, target_color_format_);
    frame_buffer_->SetTextureAttachment(0, band_target_, 0);
    frame_buffer_->SetTextureAttachment(1, nullptr, 0);
    frame_buffer_->SetViewport(0, 0, w, rows);
    frame_buffer_->ResetClippingRect();
    DrawFromOrigin(engine, w, rows);
    frame_buffer_->Activate(false);
    // The picture's top row is the band's at first + rows == h: placed that far up, rows
    // [first, first + rows) from its bottom land on the band's.
    return FlattenTextureItem(*flatten_pass_gl_, item, texture, w, h, first + rows - h);
  });
  // The frame buffer holds what it draws into: let go, the band is given back.
  frame_buffer_->SetTextureAttachment(0, nullptr, 0);
  band_target_.Release();
  return true;
}

void ImageCanvasImpl::MarkMemoryFailure(qel::GpuDevice* device, const std::shared_ptr<ImageItem>& item,
                                        const DescriptorRoomWaits::Snapshot& before) {
  item->SetStatus(kStatusOutOfMemory);
  descriptor_waits_.Refused(device, before, item, [this] { canvas_->RequestRedraw(); });
}

bool ImageCanvasImpl::MayPutOffMeasurement(const ImageItem& item) const {
  // The cross and the 3D cube draw every frame from the flattening on: there is no next frame to leave it to.
  const ImageItemMode mode = item.GetViewMode();
  if (!put_off_measurement_ || KeepsFlattenedImage(item) || item.test_pattern_enabled_ ||
      mode == kViewModeCubeCross || mode == kViewModeCube3D || item.view_settings_.empty() ||
      !qel::GetCurrentTimerHandler()) {
    return false;
  }
  // Automatic exposure reads the measurement in this very frame; the views read the settings set as the
  // chains pick it.
  for (int32_t i = 0; i < (item.split_view_ ? 2 : 1); ++i) {
    int32_t set = item.view_settings_index_[i];
    if (set < 0 || set >= static_cast<int32_t>(item.view_settings_.size())) set = 0;
    if (item.view_settings_[set].transform_.applyAutoExposure != 0) return false;
  }
  return true;
}

void ImageCanvasImpl::MeasureOwedPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                         const qel::ObjectRef<qel::IOpenGLBaseTexture>& device) {
  if (!measurement_owed_ || !item) return;
  // Tried once: a refused target shows as a memory failure instead.
  measurement_owed_ = false;
  qel::GpuDevice* gpu = engine.GetGpuDevice();
  const qel::ObjectRef<qel::IOpenGLFrameBufferObject> saved_frame_buffer =
      gpu ? gpu->GetCurrentFrameBufferObject() : qel::ObjectRef<qel::IOpenGLFrameBufferObject>();
  const qel::GpuRect saved_viewport = engine.GetViewportRect();
  const uint64_t flattened = draw_state_.counts.flattenings;
  {
    qel::AlphaBlendScope no_blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
    PrepareTargetsAndFlatten(engine, item, device);
  }
  // A flattening in bands measured as it went.
  if (draw_state_.counts.flattenings != flattened && !exposure_measured_) {
    MeasureFlattenedImage(*item);
    exposure_measured_ = true;
  }
  // The frame buffer holds what it draws into: let go, the flattened image can be given back.
  if (frame_buffer_) frame_buffer_->SetTextureAttachment(0, nullptr, 0);
  GiveBackFlattenedImage(*item);
  RestoreCanvasTarget(engine, saved_frame_buffer, saved_viewport, frame_buffer_.Get());
}

void ImageCanvasImpl::AskForOwedWorkFrame() {
  qel::TimerHandler* handler = qel::GetCurrentTimerHandler();
  if (!handler || owed_work_timer_.IsActive()) return;
  if (!owed_work_functor_) {
    owed_work_functor_ = std::make_unique<qel::TimerFunctor>();
    owed_work_functor_->tick.connect(sigc::mem_fun(*this, &ImageCanvasImpl::OnOwedWorkTimer));
  }
  handler->AddOneShotTimer(owed_work_timer_, owed_work_delay_ms_, owed_work_functor_.get(), this);
}

void ImageCanvasImpl::OnOwedWorkTimer(void*) {
  StopOwedWorkTimer();
  // Nothing when a frame since did the work (the picture changed again and was flattened at once).
  if (measurement_owed_) canvas_->RequestRedraw();
}

void ImageCanvasImpl::StopOwedWorkTimer() { qel::RemoveTimer(owed_work_timer_); }

}  // namespace dravolith
