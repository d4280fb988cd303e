// The canvas's draw path for items that hold a texture: the image pass draws the shown level, layer, face or
// slice through the program of its kind into image_target_, each view copies it through its statistics,
// transform and tone-map chain into its view target, and the display pass puts the views on the canvas at
// the item's zoom and pan; overlays and panel readouts follow. An item that did not load shows its status
// text instead.
#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Canvas/CanvasPlacement.h"
#include "Canvas/CanvasTargets.h"
#include "Canvas/ChannelMatrices.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/OpenGL/ComputePixelProbe.h"
#include "Canvas/OpenGL/HalfTargetRule.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/ImagePrograms.h"
#include "Canvas/OpenGL/ToneMapPasses.h"
#include "Documents/ImageItem.h"
#include "Documents/ViewSettings.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextEngine.h"
#include "Qel/Text/TextFit.h"
#include "Qel/Text/StaticTextLine.h"
#include "QelCore/Matrix4.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/IOpenGLFrameBufferObject.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Engine/OpenGL/GraphicsEngineOpenGL.h"
#include "QelGraphics/Engine/TexCoordTransform.h"
#include "QelGraphics/Resources/EngineServices.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {
namespace {

const qel::Color kWhite(1.0f, 1.0f, 1.0f, 1.0f);

// Texture units of the image programs.
constexpr uint32_t kImageUnit = 0;
constexpr uint32_t kSplitUnit = 1;
constexpr uint32_t kCheckerUnit = 2;
constexpr uint32_t kMaskUnit = 3;

void CopyMatrix(qel::Matrix4 m, bool transpose, VertexConstants* constants) {
  if (transpose) qel::TransposeMatrix4(m.Data());
  std::memcpy(constants->view_projection_matrix, m.Data(), sizeof(constants->view_projection_matrix));
}

// The image pass's blocks as its interface reads them: the matrix in column order for Vulkan, as the
// canvas keeps it, and in the toolkit's row order for Direct3D 12.
void WriteImagePassBlocks(int api, const VertexConstants& vertex, const PixelConstants& pixel, FirstPass& pass) {
  VertexConstants matrix = vertex;
  if (api == qel::kGraphicsApiD3D12) qel::TransposeMatrix4(matrix.view_projection_matrix);
  std::memcpy(pass.vertex_block, &matrix, sizeof(pass.vertex_block));
  std::memcpy(pass.pixel_block, &pixel, sizeof(pass.pixel_block));
}

qel::Matrix4 TranslateScale(float x, float y, float scale) {
  qel::Matrix4 m;
  m(0, 0) = scale;
  m(1, 1) = scale;
  m(0, 3) = x;
  m(1, 3) = y;
  return m;
}

// The display pass's matrix: the canvas's, moved to the picture's corner and scaled by the zoom.
qel::Matrix4 DisplayQuadMatrix(const qel::Matrix4& mvp, const ImagePlacement& placement, float zoom) {
  return mvp.Multiply(TranslateScale(static_cast<float>(placement.x0), static_cast<float>(placement.y0), zoom));
}

// A perspective projection with a vertical field of view of 90 degrees, near 0.1 and far 1000.
qel::Matrix4 CubePerspective(float aspect) {
  const float n = 0.1f, f = 1000.0f, t = 0.1f * std::tan(0.25f * 3.14159265358979f), b = -t;
  const float r = t * aspect, l = -r;
  qel::Matrix4 m;
  m(0, 0) = 2.0f * n / (r - l);
  m(0, 2) = (r + l) / (r - l);
  m(1, 1) = 2.0f * n / (t - b);
  m(1, 2) = (t + b) / (t - b);
  m(2, 2) = -(f + n) / (f - n);
  m(2, 3) = -2.0f * f * n / (f - n);
  m(3, 2) = -1.0f;
  m(3, 3) = 0.0f;
  return m;
}

// Sampler uniforms point at their units whatever binding the source declares.
void SetSamplerUnit(qel::IOpenGLShaderProgram& program, const char* name, uint32_t unit) {
  const int32_t location = program.GetUniformLocation(name);
  if (location >= 0) glProgramUniform1i(program.GetOpenGLID(), location, static_cast<GLint>(unit));
}

// Linear filtering at the picture's far edges reads the texels just past the region a view holds (its near
// edges clamp): a copy of the region's last column and row there keeps every edge its own colour.
void ExtendRegionEdges(const qel::IOpenGLBaseTexture* view, int32_t w, int32_t h) {
  if (!view || w <= 0 || h <= 0 || w > view->GetWidth() || h > view->GetHeight()) return;
  const GLuint id = view->GetOpenGLID();
  if (w < view->GetWidth()) glCopyImageSubData(id, GL_TEXTURE_2D, 0, w - 1, 0, 0, id, GL_TEXTURE_2D, 0, w, 0, 0, 1, h, 1);
  if (h < view->GetHeight()) {
    const int32_t width = std::min(w + 1, view->GetWidth());
    glCopyImageSubData(id, GL_TEXTURE_2D, 0, 0, h - 1, 0, id, GL_TEXTURE_2D, 0, 0, h, 0, width, 1, 1);
  }
}

// Whether a load status shows a label instead of the picture.
bool ShowsStatusText(int32_t status) {
  return (status & (kStatusOutOfMemory | kStatusUnknownFormat | kStatusTooLarge)) != 0;
}

}  // namespace

bool TextureFrameKey::SameImagePass(const TextureFrameKey& other) const {
  return item == other.item && texture == other.texture && device_texture == other.device_texture &&
         image_target == other.image_target && target_width == other.target_width &&
         target_height == other.target_height && region_width == other.region_width &&
         region_height == other.region_height && mode == other.mode && level == other.level &&
         layer == other.layer && orientation == other.orientation && channel_mask == other.channel_mask &&
         grey == other.grey && background == other.background && srgb_sampling == other.srgb_sampling &&
         test_pattern == other.test_pattern && std::memcmp(&pattern, &other.pattern, sizeof(pattern)) == 0;
}

bool DisplayPlacement::operator==(const DisplayPlacement& other) const {
  return std::memcmp(matrix, other.matrix, sizeof(matrix)) == 0 && x0 == other.x0 && y0 == other.y0 &&
         zoom == other.zoom && viewport == other.viewport && scissor == other.scissor;
}

bool TextureFrameKey::operator==(const TextureFrameKey& other) const {
  return SameImagePass(other) && gamma_correct == other.gamma_correct && split_view == other.split_view &&
         sets[0] == other.sets[0] && sets[1] == other.sets[1];
}


float ComputeArraySlice(ImageProgramKind kind, int32_t layer, int32_t level_depth) {
  switch (kind) {
    case kProgram2DArray:
      return static_cast<float>(layer);
    case kProgramCubeArray:
      return static_cast<float>(layer / 6);
    case kProgramVolume:
      return level_depth > 0 ? (static_cast<float>(layer) + 0.5f) / static_cast<float>(level_depth) : 0.0f;
    default:
      return 0.0f;
  }
}

MeshRange ComputeMeshRange(ImageProgramKind kind, ImageItemMode mode, int32_t layer, int32_t index_count) {
  const bool whole_cube = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  if ((kind == kProgramCube || kind == kProgramCubeArray) && !whole_cube) {
    const int32_t first = 6 * (((layer % 6) + 6) % 6);
    if (first + 6 <= index_count) return {first, 6};
    return {0, 0};
  }
  return {0, index_count};
}

bool ImageCanvasImpl::DrawStatusText(qel::GraphicsEngine& engine, int32_t status) {
  qel::StaticText* label = StatusLabel(status);
  if (!label) return false;
  const int32_t dw = GetDrawableWidth(), dh = GetDrawableHeight();
  // Fitted again only when the label or the canvas size changed: fitting lays the text out several times.
  if (label != fitted_label_ || dw != fitted_width_ || dh != fitted_height_) {
    const int32_t margin = std::min(dw, dh) / 50;
    qel::FitLabelInBox(*label, qel::FontPointsToPixels(static_cast<float>(kLabelPoints)), kSmallestLabelPixels,
                       dw - 2 * margin, dh - 2 * margin);
    fitted_label_ = label;
    fitted_width_ = dw;
    fitted_height_ = dh;
  }
  label->ComputeContentSize();
  label->SetPosition((dw - label->GetWidth()) / 2, (dh - label->GetHeight()) / 2);
  label->DrawIfNeeded(engine, true);
  ++draw_state_.counts.status_texts;
  return true;
}

TextureFrameKey ImageCanvasImpl::MakeFrameKey(ImageItem& item, const qel::BaseTexture* texture,
                                              const qel::IOpenGLBaseTexture& device, int32_t w, int32_t h) const {
  TextureFrameKey key;
  key.item = &item;
  key.texture = texture;
  key.device_texture = &device;
  key.image_target = image_target_.Get();
  key.target_width = target_width_;
  key.target_height = target_height_;
  key.region_width = w;
  key.region_height = h;
  key.mode = item.GetViewMode();
  key.level = item.GetMipLevel();
  key.layer = item.GetLayerIndex();
  key.orientation = item.GetOrientation();
  key.channel_mask = channel_mask_;
  key.grey = ChannelMatrixReadsGreySetting(channel_mask_) &&
             DravolithConfig::GetInstance()->GetBool("rendering", "show_single_channel_as_level_of_gray");
  key.background = show_background_;
  key.srgb_sampling = item.srgb_sampling_;
  key.gamma_correct = item.gamma_correct_display_;
  key.split_view = item.split_view_;
  key.sets[0] = item.view_settings_index_[0];
  key.sets[1] = item.view_settings_index_[1];
  key.test_pattern = item.test_pattern_enabled_;
  key.pattern = item.test_pattern_;
  return key;
}

FirstPass* ImageCanvasImpl::GetImagePass(const qel::GraphicsEngine& engine) const {
  switch (engine.GetGraphicsAPI()) {
    case qel::kGraphicsApiVulkan: return first_pass_vk_.get();
    case qel::kGraphicsApiD3D12: return first_pass_dx_.get();
    default: return nullptr;
  }
}

bool ImageCanvasImpl::DrawImagePass(qel::GraphicsEngine& engine, ImageItem& item, const PictureSource& source,
                                    const qel::ObjectRef<qel::IOpenGLBaseTexture>& device, const ImagePlacement& placement,
                                    int32_t w, int32_t h, bool flatten) {
  const int api = engine.GetGraphicsAPI();
  // Vulkan and Direct3D 12 draw the meshes from the CPU through their image pass.
  const bool cpu_meshes = api == qel::kGraphicsApiVulkan || api == qel::kGraphicsApiD3D12;
  FirstPass* const image_pass = GetImagePass(engine);
  qel::IOpenGLShaderProgram* program = cpu_meshes ? nullptr : geometry_.GetCurrentProgram().Get();
  const qel::CachedMeshBuffer* mesh = cpu_meshes ? nullptr : geometry_.GetCurrentMeshDevice().Get();
  const ImageItemMode mode = item.GetViewMode();
  // The cube views flatten their shown face over the whole target, as a face of that size would be.
  const bool stretched_face = flatten && (mode == kViewModeCubeCross || mode == kViewModeCube3D);
  qel::ObjectRef<qel::MeshBuffer> unit_face;
  if (stretched_face) unit_face = CreateCubeFaceMesh(1, 0, 0, 0);
  const qel::MeshBuffer* cpu_mesh =
      !cpu_meshes ? nullptr : stretched_face ? unit_face.Get() : geometry_.GetCurrentMesh().Get();
  if (cpu_meshes ? !image_pass || !cpu_mesh || !cpu_mesh->GetVertexBuffer()
                 : !program || !mesh || !mesh->GetCachedIndexBuffer()) {
    return false;
  }
  const ImageProgramKind kind = source.kind;
  const int32_t layer = item.GetLayerIndex();
  const int32_t level = item.GetMipLevel();
  qel::ObjectRef<qel::IOpenGLBaseTexture> checker =
      qel::BaseTexture::GetDeviceTexture(checkerboard_texture_.Get());

  PixelConstants& pixel = pixel_constants_;
  pixel.show_background = show_background_ ? 1 : 0;
  const int32_t checker_width = checker ? std::max(checker->GetWidth(), 1) : 1;
  const int32_t checker_height = checker ? std::max(checker->GetHeight(), 1) : 1;
  pixel.bkg_texture_scale[0] = static_cast<float>(device->GetWidth() / checker_width);
  pixel.bkg_texture_scale[1] = static_cast<float>(device->GetHeight() / checker_height);
  pixel.flip_upside_down = 0;
  pixel.use_mask_texture = 0;
  pixel.split_view = 0;
  pixel.split_view_distance = 0.0f;
  pixel.lod_bias = static_cast<float>(level);
  pixel.array_slice = ComputeArraySlice(kind, layer, item.GetLevelDepth());
  SetChannelMatrix(source.format, pixel);
  if (flatten) {
    // The shown texels as they are: what the exposure measurement reads.
    SetIdentityChannels(pixel);
    pixel.show_background = 0;
  }
  // Values stay linear light until the tone map, the one pass that encodes for the screen.
  pixel.output_srgb = 0;
  FillRectConstants(pixel);

  const qel::Matrix4 mvp = engine.GetModelViewProjectionMatrix();
  if (stretched_face) {
    qel::Matrix4 stretch;
    stretch(0, 0) = static_cast<float>(w);
    stretch(1, 1) = static_cast<float>(h);
    CopyMatrix(mvp.Multiply(stretch), true, &vertex_constants_);
  } else if (mode == kViewModeCube3D) {
    const float aspect = static_cast<float>(std::max(GetDrawableWidth(), 1)) /
                         static_cast<float>(std::max(GetDrawableHeight(), 1));
    qel::Matrix4 projection = CubePerspective(aspect);
    if (cpu_meshes) {
      // Depth from 0 on both; Vulkan's clip space also has y down, as its engine's projection has it.
      qel::Matrix4 clip;
      clip(1, 1) = api == qel::kGraphicsApiVulkan ? -1.0f : 1.0f;
      clip(2, 2) = 0.5f;
      clip(2, 3) = 0.5f;
      projection = clip.Multiply(projection);
    }
    CopyMatrix(projection.Multiply(pointer_state_.rotation), true, &vertex_constants_);
  } else if (mode == kViewModeCubeCross) {
    CopyMatrix(mvp.Multiply(TranslateScale(static_cast<float>(placement.x0), static_cast<float>(placement.y0),
                                           item.GetZoom())),
               true, &vertex_constants_);
  } else if (image_part_ && !flatten) {
    // The part's first column and top row land at the target's origin.
    const float top = static_cast<float>(h - chain_part_.y - chain_part_.height);
    CopyMatrix(mvp.Multiply(TranslateScale(-static_cast<float>(chain_part_.x), -top, 1.0f)), true, &vertex_constants_);
  } else {
    CopyMatrix(mvp, true, &vertex_constants_);
  }
  const int32_t mesh_count = cpu_meshes ? cpu_mesh->GetVertexBuffer()->GetNumElement()
                                        : mesh->GetCachedIndexBuffer()->GetIndexCount();
  const MeshRange range = ComputeMeshRange(kind, stretched_face ? kViewModeCubeFace : mode, layer, mesh_count);
  if (range.count <= 0) return false;
  if (!flatten) ++draw_state_.counts.image_passes;
  if (cpu_meshes) {
    FirstPass& pass = *image_pass;
    WriteImagePassBlocks(api, vertex_constants_, pixel, pass);
    pass.kind = kind;
    pass.first_vertex = range.first;
    pass.vertex_count = range.count;
    pass.linear_filter = false;
    pass.SetTextures(device, checker, nullptr);
    return pass.Render(*cpu_mesh, device);
  }

  auto& gl_engine = static_cast<qel::GraphicsEngineOpenGL&>(engine);
  SetSamplerUnit(*program, "s_texture", kImageUnit);
  SetSamplerUnit(*program, "split_texture", kSplitUnit);
  SetSamplerUnit(*program, "checker_texture", kCheckerUnit);
  device->SetFiltering(device->GetNumMipLevel() > 1 ? qel::FILTER_NEAREST_MIPMAP_NEAREST : qel::FILTER_NEAREST,
                       qel::FILTER_NEAREST);
  gl_engine.SetTexture(GL_TEXTURE0 + kImageUnit, device);
  gl_engine.SetTexture(GL_TEXTURE0 + kSplitUnit, device);
  if (checker) gl_engine.SetTexture(GL_TEXTURE0 + kCheckerUnit, checker);
  return DrawImageMesh(gl_engine, program, mesh, vertex_constants_, pixel, range.first, range.count);
}

void ImageCanvasImpl::FillRectConstants(PixelConstants& pixel) const {
  const qel::Geometry canvas = canvas_->GetRenderTargetGeometry();
  int32_t root_height = canvas.height;
  if (qel::Area* root = canvas_->FindRenderRoot()) root_height = root->GetRenderTargetGeometry().height;
  pixel.rect_position[0] = static_cast<float>(canvas.x);
  pixel.rect_position[1] = static_cast<float>(root_height - canvas.y - GetDrawableHeight());
  pixel.rect_position[2] = 0.0f;
  pixel.rect_position[3] = 0.0f;
  pixel.rect_dimension[0] = static_cast<float>(GetDrawableWidth());
  pixel.rect_dimension[1] = static_cast<float>(root_height);
  pixel.rect_dimension[2] = 0.0f;
  pixel.rect_dimension[3] = 0.0f;
}

bool ImageCanvasImpl::DrawViews(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& shared_item) {
  ImageItem& item = *shared_item;
  frame_buffer_->SetTextureAttachment(1, nullptr, 0);
  if (item.view_settings_.empty()) return false;
  const bool part = chain_part_.width > 0 && chain_part_.height > 0;
  const bool screen = !part && screen_chain_;
  const qel::GpuRect* region = part ? (image_part_ ? &image_part_region_ : &chain_part_) : screen ? &screen_region_ : nullptr;
  // A part or the screen's extent is drawn from the targets' origin: viewport, projection and clipping of
  // its size.
  const auto draw_from_origin = [&engine, region] { DrawFromOrigin(engine, region->width, region->height); };
  if (region) draw_from_origin();
  const int32_t views = item.split_view_ ? 2 : 1;
  draw_state_.display_chain = display_chain_;
  draw_state_.display_reads_source = display_chain_ && display_reads_source_;
  if (display_chain_) {
    NoteChainShownByDisplay(item);
    ++draw_state_.counts.view_chains;
    ++draw_state_.counts.shown_chains;
    if (part) ++draw_state_.counts.partial_chains;
    if (screen) ++draw_state_.counts.screen_chains;
  }
  for (int32_t i = 0; i < views && !display_chain_; ++i) {
    int32_t set = item.view_settings_index_[i];
    if (set < 0 || set >= static_cast<int32_t>(item.view_settings_.size())) set = 0;
    ViewSettings& settings = item.view_settings_[set];
    std::memcpy(settings.transform_.to_AP0, srgb_to_ap0_, sizeof(srgb_to_ap0_));
    if (screen) {
      // The shown texels into the view's target, which the chain then reads and overwrites.
      if (!PickShownTexels(engine, item, view_targets_[i])) return false;
      draw_from_origin();
    }
    // Straight from the image pass's picture into the view's target: each pass overwrites what it draws.
    const bool ran = RunViewChain(engine, shared_item, settings, screen ? view_targets_[i] : image_target_,
                                  work_targets_[1], view_targets_[i], region, !procedural_picture_);
    ++draw_state_.counts.view_chains;
    if (part) ++draw_state_.counts.partial_chains;
    if (screen) ++draw_state_.counts.screen_chains;
    if (!ran) return false;
  }
  draw_state_.chain_whole = !part && !screen;
  draw_state_.chain_screen = screen;
  if (screen) draw_state_.screen_placement = display_placement_;
  if (part) {
    // Back to the picture's rows, top row first.
    const int32_t h = item.GetMipHeight();
    draw_state_.chain_region = {chain_part_.x, h - chain_part_.y - chain_part_.height, chain_part_.width,
                                chain_part_.height};
  }
  return true;
}

qel::GpuRect ImageCanvasImpl::ComputeShownTexels(const ImageItem& item, const ImagePlacement& placement, int32_t w,
                                                 int32_t h) const {
  const double zoom = static_cast<double>(item.GetZoom());
  if (!(zoom > 0.0) || !std::isfinite(zoom) || w <= 0 || h <= 0) return {};
  const qel::Geometry local = canvas_->GetLocalGeometry();
  // The texels under the canvas's first and last pixels, widened by one for the filter's second texel.
  const double x = static_cast<double>(local.x) - placement.x0, y = static_cast<double>(local.y) - placement.y0;
  const double left = std::floor(x / zoom) - 1.0;
  const double top = std::floor(y / zoom) - 1.0;
  const double right = std::ceil((x + local.width) / zoom) + 1.0;
  const double bottom = std::ceil((y + local.height) / zoom) + 1.0;
  const double x0 = std::clamp(left, 0.0, static_cast<double>(w)), x1 = std::clamp(right, 0.0, static_cast<double>(w));
  const double y0 = std::clamp(top, 0.0, static_cast<double>(h)), y1 = std::clamp(bottom, 0.0, static_cast<double>(h));
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

namespace {

// The part's first texel on an axis: centred on the shown texels, kept inside the picture.
int32_t CentrePart(int32_t shown_start, int32_t shown_size, int32_t part_size, int32_t picture_size) {
  const int64_t start = int64_t{shown_start} - (int64_t{part_size} - shown_size) / 2;
  return static_cast<int32_t>(std::clamp<int64_t>(start, 0, int64_t{picture_size} - part_size));
}

int32_t RoundUpToTargetGranule(int32_t size) {
  const int64_t granule = ImageCanvasImpl::kTargetGranule;
  return static_cast<int32_t>((int64_t{std::max(size, 1)} + granule - 1) / granule * granule);
}

}  // namespace

bool ImageCanvasImpl::ViewsReadWhole(const ImageItem& item) const {
  const ImageItemMode mode = item.GetViewMode();
  // The histogram counts and the probe reads the whole views; the cross and the cube draw the canvas.
  // Linear filtering weighs two texels by where the pixel falls between them, and a part's own texture
  // coordinates put that a rounding away from the whole picture's: a few pixels would differ by a level.
  // Dynamic Range reads the flattened image itself; read for a part, a few texels differed from the whole.
  return mode == kViewModeCubeCross || mode == kViewModeCube3D || HistogramDue(item) ||
         (marked_texel_[0] >= 0.0f && marked_texel_[1] >= 0.0f) || linear_filtering_ || ShowsDynamicRange(item);
}

bool ImageCanvasImpl::ShowsDynamicRange(const ImageItem& item) {
  for (int32_t i = 0; i < (item.split_view_ ? 2 : 1); ++i) {
    const int32_t set = item.view_settings_index_[i];
    if (set >= 0 && set < static_cast<int32_t>(item.view_settings_.size()) &&
        item.view_settings_[set].tonemap_operator_ == kToneMapDynamicRange) {
      return true;
    }
  }
  return false;
}

bool ImageCanvasImpl::KeepsFlattenedImage(const ImageItem& item) const {
  return item.IsProcedural() || ShowsDynamicRange(item);
}

bool ImageCanvasImpl::DisplayShowsViewChain(const ImageItem& item) const {
  if (!opengl_ || !hdr_transform_pass_ || !compute_parts_ || pending_export_ || item.split_view_ ||
      item.IsProcedural() || procedural_picture_ || ViewsReadWhole(item)) {
    return false;
  }
  const ImageItemMode mode = item.GetViewMode();
  if (mode < kViewMode2D || mode > kViewModeVolume) return false;
  // The display pass reads image_target_ where it would read the views: the same layout, the part (or
  // the whole picture) from the origin of targets of one size. Zoomed out, it picks each pixel's texel
  // out of image_target_ as the chains' pick into the screen-sized views would.
  const bool part = chain_part_.width > 0 && chain_part_.height > 0;
  if (part != image_part_) return false;
  int32_t set = item.view_settings_index_[0];
  if (set < 0 || set >= static_cast<int32_t>(item.view_settings_.size())) set = 0;
  if (item.view_settings_.empty()) return false;
  const ViewSettings& settings = item.view_settings_[set];
  // Its results are held as the driver's half-float targets hold them, so it needs the driver's rule.
  return settings.tonemap_operator_ == kToneMapSDR && hdr_transform_pass_->ShowsViewChain(settings.transform_) &&
         ProbeHalfTargetRule().known;
}

bool ImageCanvasImpl::DisplayReadsSource(const ImageItem& item, ImageProgramKind kind) const {
  return !show_background_ && !item.test_pattern_enabled_ &&
         item.GetOrientation() == 1 && (kind == kProgram2D || kind == kProgram2DArray || kind == kProgramVolume);
}

bool ImageCanvasImpl::ImageTargetHoldsChainInput() const {
  if (!IsCanvasTargetSized(image_target_, ImageTargetWidth(), ImageTargetHeight())) return false;
  return image_part_ ? image_region_ == chain_part_ : image_region_ == qel::GpuRect{};
}

void ImageCanvasImpl::ChoosePart(const ImageItem& item, const qel::GpuRect& shown, int32_t w, int32_t h,
                                 ImageProgramKind kind) {
  chain_part_ = {};
  screen_chain_ = false;
  image_part_ = false;
  if (ViewsReadWhole(item) || pending_export_ || !compute_parts_ || shown.width <= 0 || shown.height <= 0) return;
  // While the histogram is shown, the count after each edit computes the whole picture: the targets keep
  // the whole size between counts instead of being made again (and filled by the driver) for each one.
  const bool keep_whole = HistogramShown();
  if (ChainsComputeShownPicture(item, w, h)) {
    const qel::GpuRect& scissor = display_placement_.scissor;
    screen_chain_ = true;
    screen_region_ = {0, 0, scissor.x + scissor.width, scissor.y + scissor.height};
    screen_target_width_ = RoundUpToTargetGranule(screen_region_.width);
    screen_target_height_ = RoundUpToTargetGranule(screen_region_.height);
    if (keep_whole && screen_target_width_ <= target_width_ && screen_target_height_ <= target_height_) {
      screen_target_width_ = target_width_;
      screen_target_height_ = target_height_;
    }
    return;
  }
  // The display pass that reads the picture's texture picks from the whole picture's layout and needs no
  // part of it in a target.
  if (DisplayShowsViewChain(item) && DisplayReadsSource(item, kind)) return;
  int32_t target_w = std::min(RoundUpToTargetGranule(shown.width), target_width_);
  int32_t target_h = std::min(RoundUpToTargetGranule(shown.height), target_height_);
  const int32_t part_w = std::min(target_w, w), part_h = std::min(target_h, h);
  if (part_w >= w && part_h >= h) return;
  if (keep_whole) {
    target_w = target_width_;
    target_h = target_height_;
  }
  // Only the chains read the image pass's picture of a texture item (a test pattern draws its own).
  // The checkerboard behind is sampled where some pixels fall on the edge of a cell: drawn from another
  // origin, the rasteriser's rounding puts a few of them in the next cell, so the background keeps the
  // whole picture.
  const ImageItemMode mode = item.GetViewMode();
  image_part_ = !item.IsProcedural() && !procedural_picture_ && !item.test_pattern_enabled_ &&
                !show_background_ && mode >= kViewMode2D && mode <= kViewModeVolume;
  // Vulkan and Direct3D 12 keep the image pass's rows from the top: their chains read a part only from
  // the origin of a target the image pass drew it into.
  if (!opengl_ && !image_part_) return;
  int32_t x = CentrePart(shown.x, shown.width, part_w, w);
  int32_t y = CentrePart(shown.y, shown.height, part_h, h);
  // The part the image pass last drew serves again while it holds the shown texels: a change of what only
  // the chains read runs no image pass.
  const int32_t held_top = h - image_region_.y - image_region_.height;
  if (image_part_ && image_region_.width == part_w && image_region_.height == part_h && image_region_.x >= 0 &&
      held_top >= 0 && image_region_.x + part_w <= w && held_top + part_h <= h && shown.x >= image_region_.x &&
      shown.x + shown.width <= image_region_.x + part_w && shown.y >= held_top &&
      shown.y + shown.height <= held_top + part_h) {
    x = image_region_.x;
    y = held_top;
  }
  // Rows from the bottom, as the targets hold them.
  chain_part_ = {x, h - y - part_h, part_w, part_h};
  image_part_region_ = {0, 0, part_w, part_h};
  part_target_width_ = target_w;
  part_target_height_ = target_h;
}

bool ImageCanvasImpl::ViewsHoldShownTexels(const ImageItem& item, const qel::GpuRect& shown) const {
  if (draw_state_.chain_whole) return true;
  if (pending_export_) return false;
  const ImageItemMode mode = item.GetViewMode();
  if (mode == kViewModeCubeCross || mode == kViewModeCube3D || HistogramDue(item) ||
      (marked_texel_[0] >= 0.0f && marked_texel_[1] >= 0.0f) || linear_filtering_ || shown.width <= 0 ||
      shown.height <= 0) {
    return false;
  }
  if (draw_state_.chain_screen) return draw_state_.screen_placement == display_placement_;
  const qel::GpuRect& held = draw_state_.chain_region;
  return shown.x >= held.x && shown.y >= held.y && shown.x + shown.width <= held.x + held.width &&
         shown.y + shown.height <= held.y + held.height;
}

void ImageCanvasImpl::FitCanvasQuadToViews(ImageItem& item) {
  const bool part = chain_part_.width > 0 && chain_part_.height > 0;
  CanvasGeometry::Sizes sizes = quad_sizes_;
  sizes.drawable_width = GetDrawableWidth();
  sizes.drawable_height = GetDrawableHeight();
  sizes.target_width = target_width_;
  sizes.target_height = target_height_;
  sizes.view_x = part ? chain_part_.x : 0;
  sizes.view_y = part ? chain_part_.y : 0;
  sizes.view_width = part ? part_target_width_ : 0;
  sizes.view_height = part ? part_target_height_ : 0;
  sizes.view_rows = part ? chain_part_.height : 0;
  if (std::memcmp(&sizes, &quad_sizes_, sizeof(sizes)) == 0 && geometry_.GetCanvasQuadDevice()) return;
  quad_sizes_ = sizes;
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  geometry_.UpdateCanvasQuad(&item, sizes, opengl_, opengl_ && display ? display->GetGraphicsEngine() : nullptr);
}

bool ImageCanvasImpl::DrawDisplayPass(qel::GraphicsEngine& engine, ImageItem& item, const ImagePlacement& placement) {
  const int api = engine.GetGraphicsAPI();
  const bool cpu_meshes = api == qel::kGraphicsApiVulkan || api == qel::kGraphicsApiD3D12;
  FirstPass* const image_pass = GetImagePass(engine);
  qel::IOpenGLShaderProgram* program = cpu_meshes ? nullptr : geometry_.GetProgram(kProgram2D).Get();
  const qel::CachedMeshBuffer* quad = cpu_meshes ? nullptr : geometry_.GetCanvasQuadDevice().Get();
  const qel::MeshBuffer* cpu_quad = cpu_meshes ? geometry_.GetCanvasQuad().Get() : nullptr;
  const bool views_made = view_targets_[0] || (!cpu_meshes && draw_state_.display_chain);
  if (!views_made || (cpu_meshes ? !image_pass || !cpu_quad : !program || !quad)) return false;
  const ImageItemMode mode = item.GetViewMode();
  PixelConstants& pixel = pixel_constants_;
  pixel.flip_upside_down = 0;
  pixel.use_mask_texture = mode == kViewModeCubeCross ? 1 : 0;
  pixel.split_view = item.split_view_ ? 1 : 0;
  pixel.split_view_distance = split_position_;
  SetIdentityChannels(pixel);
  pixel.output_srgb = 0;
  pixel.lod_bias = 0.0f;
  pixel.array_slice = 0.0f;

  const qel::Matrix4 mvp = engine.GetModelViewProjectionMatrix();
  const bool whole_canvas = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  CopyMatrix(whole_canvas ? mvp : DisplayQuadMatrix(mvp, placement, item.GetZoom()), true, &vertex_constants_);

  qel::ObjectRef<qel::IOpenGLBaseTexture> checker = qel::BaseTexture::GetDeviceTexture(checkerboard_texture_.Get());
  if (cpu_meshes) {
    FirstPass& pass = *image_pass;
    WriteImagePassBlocks(api, vertex_constants_, pixel, pass);
    pass.kind = kProgram2D;
    pass.first_vertex = 0;
    pass.vertex_count = -1;
    pass.linear_filter = linear_filtering_;
    pass.SetTextures(view_targets_[1] ? view_targets_[1] : view_targets_[0], checker, mask_target_);
    ++draw_state_.counts.display_passes;
    return pass.Render(*cpu_quad, view_targets_[0]);
  }
  auto& gl_engine = static_cast<qel::GraphicsEngineOpenGL&>(engine);
  if (draw_state_.display_chain) return DrawViewChainOnWindow(gl_engine, item, quad);
  const int32_t filter = linear_filtering_ ? qel::FILTER_LINEAR : qel::FILTER_NEAREST;
  for (const auto& view : view_targets_) {
    if (view) view->SetFiltering(filter, filter);
    if (view) view->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
  }
  SetSamplerUnit(*program, "s_texture", kImageUnit);
  SetSamplerUnit(*program, "split_texture", kSplitUnit);
  SetSamplerUnit(*program, "checker_texture", kCheckerUnit);
  SetSamplerUnit(*program, "mask_texture", kMaskUnit);
  gl_engine.SetTexture(GL_TEXTURE0 + kImageUnit, view_targets_[0]);
  gl_engine.SetTexture(GL_TEXTURE0 + kSplitUnit, view_targets_[1] ? view_targets_[1] : view_targets_[0]);
  if (checker) gl_engine.SetTexture(GL_TEXTURE0 + kCheckerUnit, checker);
  if (mask_target_) {
    mask_target_->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
    gl_engine.SetTexture(GL_TEXTURE0 + kMaskUnit, mask_target_);
  }
  ++draw_state_.counts.display_passes;
  const int32_t indices = quad->GetCachedIndexBuffer() ? quad->GetCachedIndexBuffer()->GetIndexCount() : 0;
  // Views computed at the canvas's pixels are copied pixel for pixel.
  pixel.rect_position[3] = draw_state_.chain_screen ? 1.0f : 0.0f;
  // Nearest by the programs' own rule, as the pick of the shown texels chooses, wherever this draws.
  pixel.rect_dimension[2] = linear_filtering_ ? 0.0f : 1.0f;
  const bool drawn = DrawImageMesh(gl_engine, program, quad, vertex_constants_, pixel, 0, indices);
  pixel.rect_position[3] = 0.0f;
  pixel.rect_dimension[2] = 0.0f;
  return drawn;
}

bool ImageCanvasImpl::DrawViewChainOnWindow(qel::GraphicsEngineOpenGL& engine, ImageItem& item,
                                             const qel::CachedMeshBuffer* quad) {
  const bool from_source = draw_state_.display_reads_source;
  if ((from_source ? !shown_source_ || !shown_device_ : !image_target_) || !hdr_transform_pass_ ||
      item.view_settings_.empty() || !quad->GetCachedIndexBuffer()) {
    return false;
  }
  int32_t set = item.view_settings_index_[0];
  if (set < 0 || set >= static_cast<int32_t>(item.view_settings_.size())) set = 0;
  ViewSettings& settings = item.view_settings_[set];
  std::memcpy(settings.transform_.to_AP0, srgb_to_ap0_, sizeof(srgb_to_ap0_));
  // The record as the chain's transform would take it.
  HDRTransformPass& pass = *hdr_transform_pass_;
  MakeMeasurementPasses();
  pass.SetAutoExposureTexture(exposure_pass_gl_ ? exposure_pass_gl_->GetResultTexture() : 0);
  std::memcpy(static_cast<void*>(&pass.parameters_), &settings.transform_, HDRTransformParams::kOpenGLUploadSize);
  pass.SetGradingFlagBytesFor(settings.transform_.input_texture_color_space);
  PixelConstants encoding{};
  UpdateOutputSRGB(item.GetTextureFormat(), encoding);
  if (from_source) return DrawSourceChainOnWindow(engine, item, quad, encoding.output_srgb != 0);
  qel::IOpenGLShaderProgram* program = pass.ShownViewChainProgram(encoding.output_srgb != 0);
  const bool part = chain_part_.width > 0 && chain_part_.height > 0;
  // Clamped to the picture, zoomed out too: a pick past its last column or row takes the edge texel, as
  // the whole views (which hold a copy of it there) show it, never what image_target_ holds beyond.
  const int32_t region_w = part ? chain_part_.width : item.GetMipWidth();
  const int32_t region_h = part ? chain_part_.height : item.GetMipHeight();
  if (!program || !pass.UploadShownViewChainRecord(region_w, region_h)) return false;
  SetSamplerUnit(*program, "texInput", kImageUnit);
  image_target_->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
  engine.SetTexture(GL_TEXTURE0 + kImageUnit, image_target_);
  ++draw_state_.counts.display_passes;
  return DrawImageMesh(engine, program, quad, vertex_constants_, pixel_constants_, 0,
                       quad->GetCachedIndexBuffer()->GetIndexCount());
}

bool ImageCanvasImpl::DrawSourceChainOnWindow(qel::GraphicsEngineOpenGL& engine, ImageItem& item,
                                               const qel::CachedMeshBuffer* quad, bool encode) {
  using Kind = HDRTransformPass::ShownSourceKind;
  const ImageProgramKind kind = shown_source_->kind;
  // The image pass's own constants: the channel matrix of the format, the level, the layer or slice.
  PixelConstants pixel = pixel_constants_;
  SetChannelMatrix(shown_source_->format, pixel);
  pixel.lod_bias = static_cast<float>(item.GetMipLevel());
  pixel.array_slice = ComputeArraySlice(kind, item.GetLayerIndex(), item.GetLevelDepth());
  const Kind shown_kind = kind == kProgram2DArray ? Kind::k2DArray : kind == kProgramVolume ? Kind::kVolume : Kind::k2D;
  HDRTransformPass& pass = *hdr_transform_pass_;
  qel::IOpenGLShaderProgram* program = pass.ShownSourceChainProgram(encode, shown_kind, !HasIdentityChannels(pixel));
  if (!program || !pass.UploadShownViewChainRecord(item.GetMipWidth(), item.GetMipHeight())) return false;
  SetSamplerUnit(*program, "s_texture", kImageUnit);
  // The pick in the target the image pass would draw into, which the display quad's coordinates span.
  const int32_t pick_size = program->GetUniformLocation("pickSize");
  if (pick_size >= 0) glProgramUniform2i(program->GetOpenGLID(), pick_size, target_width_, target_height_);
  // Sampled as the image pass samples it.
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& source = *shown_device_;
  if (!source) return false;
  source->SetFiltering(source->GetNumMipLevel() > 1 ? qel::FILTER_NEAREST_MIPMAP_NEAREST : qel::FILTER_NEAREST,
                       qel::FILTER_NEAREST);
  engine.SetTexture(GL_TEXTURE0 + kImageUnit, source);
  ++draw_state_.counts.display_passes;
  return DrawImageMesh(engine, program, quad, vertex_constants_, pixel, 0, quad->GetCachedIndexBuffer()->GetIndexCount());
}

DisplayPlacement ImageCanvasImpl::MakeDisplayPlacement(const qel::GraphicsEngine& engine, const ImageItem& item,
                                                       const ImagePlacement& placement) const {
  DisplayPlacement shown;
  std::memcpy(shown.matrix, engine.GetModelViewProjectionMatrix().Data(), sizeof(shown.matrix));
  shown.x0 = placement.x0;
  shown.y0 = placement.y0;
  shown.zoom = item.GetZoom();
  shown.viewport = engine.GetViewportRect();
  shown.scissor = engine.GetScissorRect();
  return shown;
}

bool ImageCanvasImpl::ChainsComputeShownPicture(const ImageItem& item, int32_t w, int32_t h) const {
  // The Vulkan display pass has no pixel-for-pixel copy yet; a procedural picture keeps its own road.
  if (!opengl_ || !hdr_transform_pass_ || item.IsProcedural() || procedural_picture_) return false;
  const ImageItemMode mode = item.GetViewMode();
  if (mode == kViewModeCubeCross || mode == kViewModeCube3D || !(item.GetZoom() < 1.0f)) return false;
  const qel::GpuRect& scissor = display_placement_.scissor;
  if (scissor.x < 0 || scissor.y < 0 || scissor.width <= 0 || scissor.height <= 0) return false;
  const int64_t extent = int64_t{scissor.x + scissor.width} * (scissor.y + scissor.height);
  return extent < int64_t{w} * h;
}

bool ImageCanvasImpl::PickShownTexels(qel::GraphicsEngine& engine, const ImageItem& item,
                                      const qel::ObjectRef<qel::IOpenGLBaseTexture>& target) {
  qel::IOpenGLShaderProgram* program = geometry_.GetProgram(kProgram2D).Get();
  const qel::CachedMeshBuffer* quad = geometry_.GetCanvasQuadDevice().Get();
  if (!program || !quad || !quad->GetCachedIndexBuffer() || !image_target_ || !target || !frame_buffer_ ||
      target->GetWidth() < screen_region_.width || target->GetHeight() < screen_region_.height) {
    return false;
  }
  frame_buffer_->SetSizeAndFormat(target->GetWidth(), target->GetHeight(), target_color_format_);
  frame_buffer_->SetTextureAttachment(0, target, 0);
  frame_buffer_->SetTextureAttachment(1, nullptr, 0);
  frame_buffer_->Activate(false);
  // The display pass's own state, as RestoreCanvasTarget gives it back: the canvas's matrices, viewport
  // and scissor, so that each pixel's texture coordinate is the very one the display pass would compute.
  const DisplayPlacement& shown = display_placement_;
  engine.ApplyModelViewMatrix();
  engine.SetOrthographicProjection(shown.viewport.width, shown.viewport.height);
  engine.SetViewport(shown.viewport.x, shown.viewport.y, shown.viewport.width, shown.viewport.height);
  engine.EnableScissoring(true);
  engine.SetScissor(shown.scissor.x, shown.scissor.y, shown.scissor.width, shown.scissor.height);
  VertexConstants vertex{};
  CopyMatrix(DisplayQuadMatrix(engine.GetModelViewProjectionMatrix(), ImagePlacement{shown.x0, shown.y0}, item.GetZoom()),
             true, &vertex);
  // The texel as it is: the chains and the display pass do the rest.
  PixelConstants pixel = pixel_constants_;
  SetIdentityChannels(pixel);
  pixel.show_background = 0;
  pixel.flip_upside_down = 0;
  pixel.use_mask_texture = 0;
  pixel.split_view = 0;
  pixel.output_srgb = 0;
  pixel.lod_bias = 0.0f;
  pixel.array_slice = 0.0f;
  pixel.rect_position[2] = 0.0f;
  pixel.rect_position[3] = 0.0f;
  pixel.rect_dimension[2] = 1.0f;
  auto& gl_engine = static_cast<qel::GraphicsEngineOpenGL&>(engine);
  image_target_->SetFiltering(qel::FILTER_NEAREST, qel::FILTER_NEAREST);
  image_target_->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);
  SetSamplerUnit(*program, "s_texture", kImageUnit);
  SetSamplerUnit(*program, "split_texture", kSplitUnit);
  gl_engine.SetTexture(GL_TEXTURE0 + kImageUnit, image_target_);
  gl_engine.SetTexture(GL_TEXTURE0 + kSplitUnit, image_target_);
  const int32_t indices = quad->GetCachedIndexBuffer()->GetIndexCount();
  return DrawImageMesh(gl_engine, program, quad, vertex, pixel, 0, indices);
}

qel::GpuRect ImageCanvasImpl::ComputeDisplayPassCover(const ImageItem& item, const ImagePlacement& placement) const {
  const ImageItemMode mode = item.GetViewMode();
  const double quad_width = geometry_.GetCanvasQuadWidth(), quad_height = geometry_.GetCanvasQuadHeight();
  if (mode == kViewModeCubeCross || quad_width <= 0.0 || quad_height <= 0.0) return {};
  // The cube is drawn into the views at the canvas's size; the other modes' quad moves and scales.
  const bool whole_canvas = mode == kViewModeCube3D;
  const double scale = whole_canvas ? 1.0 : static_cast<double>(item.GetZoom());
  const double x = whole_canvas ? 0.0 : placement.x0, y = whole_canvas ? 0.0 : placement.y0;
  const qel::Geometry local = canvas_->GetLocalGeometry();
  // Whole pixels inside the quad, less one on each side: the edge pixels get the background too and are
  // drawn over, however the rasteriser rounds the quad's edges.
  const double left = std::max(std::ceil(x) + 1.0, static_cast<double>(local.x));
  const double top = std::max(std::ceil(y) + 1.0, static_cast<double>(local.y));
  const double right = std::min(std::floor(x + quad_width * scale) - 1.0, static_cast<double>(local.x + local.width));
  const double bottom =
      std::min(std::floor(y + quad_height * scale) - 1.0, static_cast<double>(local.y + local.height));
  if (!std::isfinite(left + top + right + bottom) || !(right > left) || !(bottom > top)) return {};
  return {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
}

void ImageCanvasImpl::FillBackground(qel::GraphicsEngine& engine, const qel::Color& colour,
                                     const qel::GpuRect& covered) {
  const qel::Geometry local = canvas_->GetLocalGeometry();
  if (covered.width <= 0 || covered.height <= 0) {
    engine.DrawColorQuad(local.x, local.y, local.width, local.height, colour);
    return;
  }
  // The bands above and below the covered rectangle, then those left and right of it.
  const int32_t right = local.x + local.width, bottom = local.y + local.height;
  const int32_t covered_right = covered.x + covered.width, covered_bottom = covered.y + covered.height;
  const qel::GpuRect bands[4] = {
      {local.x, local.y, local.width, covered.y - local.y},
      {local.x, covered_bottom, local.width, bottom - covered_bottom},
      {local.x, covered.y, covered.x - local.x, covered.height},
      {covered_right, covered.y, right - covered_right, covered.height},
  };
  for (const qel::GpuRect& band : bands) {
    if (band.width > 0 && band.height > 0) engine.DrawColorQuad(band.x, band.y, band.width, band.height, colour);
  }
}

void ImageCanvas::DrawTextureItem(qel::GraphicsEngine& engine, const qel::Color& background) {
  ImageCanvasImpl& impl = *impl_;
  // Held for the frame: a handler run meanwhile may change the current item.
  const std::shared_ptr<ImageItem> item = item_;
  qel::GpuDevice* gpu = engine.GetGpuDevice();
  const DescriptorRoomWaits::Snapshot before = DescriptorRoomWaits::Take(gpu);
  if (item && item->GetStatus() == kStatusOutOfMemory && impl.descriptor_waits_.RoomMadeFor(gpu, item.get())) {
    // Asked for as when it was first shown: targets of its size (a refusal left the target size at the
    // targets kept), and its texture, whose copy the device refused stays empty until updated.
    item->SetStatus(kStatusLoaded);
    impl.FitTargetSize();
    if (const qel::ObjectRef<qel::BaseTexture> refused = item->GetTexture();
        refused && !qel::BaseTexture::GetDeviceTexture(refused.Get())) {
      if (qel::EngineServices* services = qel::GetThreadEngineServices()) services->UpdateResource(refused.Get());
    }
    ++impl.draw_state_.counts.room_retries;
  }
  if (!item || ShowsStatusText(item->GetStatus())) {
    impl.FillBackground(engine, background);
    if (item) impl.DrawStatusText(engine, item->GetStatus());
    return;
  }

  const qel::ObjectRef<qel::BaseTexture> texture = item->GetTexture();
  qel::ObjectRef<qel::IOpenGLBaseTexture> device =
      texture ? qel::BaseTexture::GetDeviceTexture(texture.Get()) : qel::ObjectRef<qel::IOpenGLBaseTexture>();
  if (!device) {
    // A texture the device refused: its memory or descriptors ran out.
    if (texture) impl.MarkMemoryFailure(gpu, item, before);
    impl.FillBackground(engine, background);
    impl.DrawStatusText(engine, item->GetStatus());
    return;
  }
  device->SetWrap(qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE, qel::WRAP_CLAMP_TO_EDGE);

  const qel::Geometry local = GetLocalGeometry();
  engine.PushClippingRectangle(qel::GpuRect{local.x, local.y, local.width, local.height});
  UpdateZoom();
  const int32_t dw = impl.GetDrawableWidth(), dh = impl.GetDrawableHeight();
  const ImageItemMode mode = item->GetViewMode();
  // The probe reads the texel under the pointer from the same corner.
  const std::array<int32_t, 2> corner = ComputePictureCorner();
  const ImagePlacement placement{corner[0], corner[1]};
  if (item->srgb_sampling_) {
    device->EnableSRGBDecode();
  } else {
    device->DisableSRGBDecode();
  }
  if (GetImageProgramKind(texture.Get()) == kImageProgramCount) {
    impl.FillBackground(engine, background);
    engine.PopClippingRectangle();
    return;
  }
  const bool whole_canvas = mode == kViewModeCubeCross || mode == kViewModeCube3D;
  const int32_t w = whole_canvas ? dw : item->GetMipWidth();
  const int32_t h = whole_canvas ? dh : item->GetMipHeight();
  const bool drawn_mode = mode >= kViewMode2D && mode <= kViewModeVolume;
  // OpenGL has its image programs, Vulkan and Direct3D 12 their image pass.
  const bool opengl = impl.opengl_ && engine.GetGraphicsAPI() == qel::kGraphicsApiOpenGL;
  if (drawn_mode && w > 0 && h > 0 && (opengl || impl.GetImagePass(engine))) {
    impl.DrawPicture(engine, item, *texture, device, placement, w, h, background);
  } else {
    impl.FillBackground(engine, background);
  }
  impl.DrawOverlaysAndReadouts(engine, *item, placement);
  engine.PopClippingRectangle();
}

bool ImageCanvasImpl::HistogramShown() const {
  return tools_ && tools_->IsImageTabActive() && tools_->GetView() && tools_->GetView()->IsVisible();
}

bool ImageCanvasImpl::HistogramDue(const ImageItem& item) const {
  if (!HistogramShown()) return false;
  if (item.IsProcedural() || item_changed_) return true;
  return !histogram_settling_ && (item.display_settings_changed_ || histogram_owed_);
}

void ImageCanvasImpl::DrawPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                  const qel::BaseTexture& texture, const qel::ObjectRef<qel::IOpenGLBaseTexture>& device,
                                  const ImagePlacement& placement, int32_t w, int32_t h,
                                  const qel::Color& background) {
  const PictureSource source{&texture, GetImageProgramKind(&texture), static_cast<int32_t>(texture.GetFormat())};
  DrawPicture(engine, item, source, device, placement, w, h, background);
}

void ImageCanvasImpl::DrawPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                  const PictureSource& source, const qel::ObjectRef<qel::IOpenGLBaseTexture>& device,
                                  const ImagePlacement& placement, int32_t w, int32_t h,
                                  const qel::Color& background) {
  PutOffHistogramOfEdit(*item);
  const TextureFrameKey key = MakeFrameKey(*item, source.texture, *device, w, h);
  display_placement_ = MakeDisplayPlacement(engine, *item, placement);
  // Whether the image pass's picture of the last frame is still this frame's: nothing it reads changed
  // (the cross and the cube draw zoom and pan into the image itself; a picture made this frame is new).
  const bool same_image = source.texture && draw_state_.results_valid && !item_changed_ &&
                          item->GetViewMode() != kViewModeCubeCross &&
                          item->GetViewMode() != kViewModeCube3D && key.SameImagePass(draw_state_.last_key) &&
                          (draw_state_.display_chain ||
                           IsCanvasTargetSized(view_targets_[0], ChainTargetWidth(), ChainTargetHeight())) &&
                          (flatten_target_ || !KeepsFlattenedImage(*item));
  // A picture drawn unflattened last frame is flattened and measured now, before the chains that might
  // read the measurement (automatic exposure turned on since).
  if (same_image && measurement_owed_) MeasureOwedPicture(engine, item, device);
  // Only zoom or pan changed: the display pass alone.
  const qel::GpuRect shown = ComputeShownTexels(*item, placement, w, h);
  // Views the display pass computed itself last frame are not in their targets: shown by another route
  // now, they are computed again.
  const bool reuse = same_image && key == draw_state_.last_key && !item->display_settings_changed_ &&
                     !HistogramDue(*item) && ViewsHoldShownTexels(*item, shown) &&
                     (!draw_state_.display_chain || DisplayShowsViewChain(*item));
  // Otherwise, with the same image pass, only the chains run again (exposure, operator, curves, grading,
  // split, the view's settings set, an owed histogram, a pan or zoom past the part the views hold).
  const bool chains_only = same_image && !reuse;
  bool views_ready = reuse;
  if (!reuse) {
    draw_state_.results_valid = false;
    ChoosePart(*item, shown, w, h, source.kind);
    display_chain_ = DisplayShowsViewChain(*item);
    display_reads_source_ = display_chain_ && chain_part_.width <= 0 && DisplayReadsSource(*item, source.kind);
    // The pick draws the display pass's quad, which must be the whole picture's.
    if (screen_chain_) FitCanvasQuadToViews(*item);
    qel::GpuDevice* gpu = engine.GetGpuDevice();
    const qel::ObjectRef<qel::IOpenGLFrameBufferObject> saved_frame_buffer =
        gpu ? gpu->GetCurrentFrameBufferObject() : qel::ObjectRef<qel::IOpenGLFrameBufferObject>();
    const qel::GpuRect saved_viewport = engine.GetViewportRect();
    {
      qel::AlphaBlendScope no_blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
      // The same image: the chains alone when the image pass's picture holds what they read, else the
      // image pass again without the flattening (a part past the one it drew, or the whole picture).
      // Read from the picture's texture, the display pass needs no image pass's picture.
      views_ready = !chains_only ? DrawOffscreen(engine, item, source, device, placement, w, h)
                    : display_reads_source_ || ImageTargetHoldsChainInput()
                        ? DrawChainsOnly(engine, item, w, h)
                        : DrawOffscreen(engine, item, source, device, placement, w, h, false);
    }
    RestoreCanvasTarget(engine, saved_frame_buffer, saved_viewport, frame_buffer_.Get());
    if (views_ready) {
      const bool part = chain_part_.width > 0 && chain_part_.height > 0;
      if (opengl_ && !draw_state_.chain_screen && !display_chain_) {
        for (const auto& view : view_targets_) {
          ExtendRegionEdges(view.Get(), part ? chain_part_.width : w, part ? chain_part_.height : h);
        }
      }
      FitCanvasQuadToViews(*item);
      draw_state_.last_key = MakeFrameKey(*item, source.texture, *device, w, h);
      draw_state_.results_valid = true;
    }
  } else {
    ++draw_state_.counts.reused_frames;
  }
  if (!views_ready) {
    FillBackground(engine, background);
    return;
  }
  if (pending_export_ && draw_state_.chain_whole) WritePendingExport(engine, w, h);
  // The background only where the picture will not replace it: drawn under the picture as well, it would
  // cost a whole pass over the canvas in every frame.
  const qel::GpuRect covered = ComputeDisplayPassCover(*item, placement);
  FillBackground(engine, background, covered);
  bool drawn = false;
  {
    qel::AlphaBlendScope no_blend(engine, false, qel::BLEND_ONE, qel::BLEND_ZERO);
    shown_source_ = &source;
    shown_device_ = &device;
    drawn = DrawDisplayPass(engine, *item, placement);
    shown_source_ = nullptr;
    shown_device_ = nullptr;
  }
  if (!drawn && covered.width > 0 && covered.height > 0) {
    engine.DrawColorQuad(covered.x, covered.y, covered.width, covered.height, background);
  }
}

bool ImageCanvasImpl::DrawChainsOnly(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item, int32_t w,
                                     int32_t h) {
  if (!frame_buffer_ || w > target_width_ || h > target_height_) return false;
  // A view turned on by the split gets its target here; the flattened image is not made again.
  if (!PrepareTargets(engine.GetGpuDevice(), false)) return false;
  PrepareOffscreenTarget(engine, w, h);
  if (!DrawViews(engine, item)) return false;
  GiveBackFlattenedImage(*item);
  return true;
}

void ImageCanvasImpl::GiveBackFlattenedImage(const ImageItem& item) {
  // Once measured, the flattened image is given back unless a view reads it; the next image pass makes it
  // again (turning Dynamic Range on asks for one).
  if (exposure_measured_ && !KeepsFlattenedImage(item)) flatten_target_.Release();
}

bool ImageCanvasImpl::DrawOffscreen(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                    const PictureSource& source, const qel::ObjectRef<qel::IOpenGLBaseTexture>& device,
                                    const ImagePlacement& placement, int32_t w, int32_t h, bool flatten) {
  if (flatten) {
    PrepareTargetsAndFlatten(engine, item, device, true);
  } else if (frame_buffer_ && w <= target_width_ && h <= target_height_ &&
             PrepareTargets(engine.GetGpuDevice(), false)) {
    PrepareOffscreenTarget(engine, w, h);
  }
  // Nothing held until the image pass has drawn.
  image_region_ = {-1, -1, -1, -1};
  // The flattening refuses what the targets cannot hold; nothing further is drawn then.
  // The display pass that runs the chain draws nothing into the chain's targets, and one that reads the
  // picture's texture needs no image target either.
  if (!frame_buffer_ || w > target_width_ || h > target_height_ ||
      (!display_reads_source_ && !IsCanvasTargetSized(image_target_, ImageTargetWidth(), ImageTargetHeight())) ||
      (!display_chain_ && (!IsCanvasTargetSized(work_targets_[1], ChainTargetWidth(), ChainTargetHeight()) ||
                           !IsCanvasTargetSized(view_targets_[0], ChainTargetWidth(), ChainTargetHeight()))) ||
      (item->split_view_ && !IsCanvasTargetSized(view_targets_[1], ChainTargetWidth(), ChainTargetHeight()))) {
    return false;
  }
  if (display_reads_source_) return DrawChainsOnly(engine, item, w, h);
  if (image_part_) {
    // The part alone, from the image target's origin.
    frame_buffer_->SetSizeAndFormat(ImageTargetWidth(), ImageTargetHeight(), target_color_format_);
    DrawFromOrigin(engine, chain_part_.width, chain_part_.height);
    frame_buffer_->SetViewport(0, 0, chain_part_.width, chain_part_.height);
  } else {
    frame_buffer_->SetViewport(0, 0, w, h);
  }
  if (frame_buffer_->SetTextureAttachment(0, image_target_, 0) != 1) return false;
  frame_buffer_->SetTextureAttachment(1, nullptr, 0);
  frame_buffer_->Activate(false);
  // The quad of a level, a face or a slice covers the whole region; only the cross and the cube leave
  // texels undrawn, which show blue.
  const ImageItemMode mode = item->GetViewMode();
  if (!opengl_) {
    if (!ClearCubeTargets(engine, mode)) return false;
  } else if (mode == kViewModeCubeCross || mode == kViewModeCube3D) {
    const GLfloat blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, blue);
  }
  if (opengl_ && mode == kViewModeCubeCross) {
    if (frame_buffer_->SetTextureAttachment(1, mask_target_, 0) != 1) return false;
    frame_buffer_->Activate(false);
    const GLuint nothing[4] = {0, 0, 0, 0};
    glClearBufferuiv(GL_COLOR, 1, nothing);
  }
  if (item->test_pattern_enabled_ && tone_map_test_pattern_) {
    // The pattern replaces the picture; its input is bound but not read, and the pass takes 2D input only.
    tone_map_test_pattern_->parameters_ = item->test_pattern_;
    qel::TexCoordTransform transform;
    const qel::ObjectRef<qel::IOpenGLBaseTexture>& input =
        source.kind == kProgram2D ? device : flatten_target_;
    ++draw_state_.counts.image_passes;
    if (!tone_map_test_pattern_->Render(0, 0, w, h, input, transform, kWhite, 0)) return false;
  } else if (!DrawImagePass(engine, *item, source, device, placement, w, h)) {
    return false;
  }
  image_region_ = image_part_ ? chain_part_ : qel::GpuRect{};
  if (!DrawViews(engine, item)) return false;
  GiveBackFlattenedImage(*item);
  return true;
}

bool ImageCanvasImpl::ClearCubeTargets(qel::GraphicsEngine& engine, ImageItemMode mode) {
  if (mode != kViewModeCubeCross && mode != kViewModeCube3D) return true;
  qel::GpuDevice* device = engine.GetGpuDevice();
  if (!device) return false;
  // The device clears the first target only: the mask is cleared there (zero bits, as an unsigned zero),
  // then takes the second place.
  if (mode == kViewModeCubeCross) {
    if (frame_buffer_->SetTextureAttachment(0, mask_target_, 0) != 1) return false;
    frame_buffer_->Activate(false);
    device->Clear(qel::Color(0.0f, 0.0f, 0.0f, 0.0f), 1.0f, 0, true, false, false);
    if (frame_buffer_->SetTextureAttachment(0, image_target_, 0) != 1 ||
        frame_buffer_->SetTextureAttachment(1, mask_target_, 0) != 1) {
      return false;
    }
    frame_buffer_->Activate(false);
  }
  device->Clear(qel::Color(0.0f, 0.0f, 1.0f, 1.0f), 1.0f, 0, true, false, false);
  return true;
}

void ImageCanvasImpl::DrawOverlaysAndReadouts(qel::GraphicsEngine& engine, ImageItem& item,
                                              const ImagePlacement& placement) {
  DrawPixelGrid(engine, &item, placement.x0, placement.y0);
  if (item.split_view_ && split_handle_texture_) {
    qel::AlphaBlendScope blend(engine, true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA);
    engine.DrawTexturedQuadPremultiplied(split_handle_x_, split_handle_y_, split_handle_width_, split_handle_height_,
                                         split_handle_texture_, qel::TexCoordTransform(), kWhite);
    const float cx = static_cast<float>(split_handle_x_ + split_handle_width_ / 2);
    const qel::Color line(1.0f, 1.0f, 1.0f, 0.1f);
    engine.DrawLineTwoColorsPremultiplied(cx, 0.0f, cx, static_cast<float>(GetDrawableHeight()), line, line);
  }
  item.display_settings_changed_ = false;
  HandHistogramToPanel();
  ProbeMarkedTexel(engine, item);
  ShowExposureReadouts();
}

void ImageCanvasImpl::HandHistogramToPanel() {
  qel::Histogram* histogram = tools_ ? tools_->GetHistogram() : nullptr;
  if (!histogram) return;
  ComputeHistogramPass* pass = GetInterfacePasses().histogram;
  if (!opengl_ && pass) {
    // The same counts, through the interface's float bins.
    pass->GetHistogram(histogram_floats_);
    interface_histogram_.resize(histogram_floats_.size() / 4);
    for (size_t i = 0; i < interface_histogram_.size(); ++i) {
      const float* bin = &histogram_floats_[4 * i];
      interface_histogram_[i] = {static_cast<uint32_t>(bin[0]), static_cast<uint32_t>(bin[1]),
                              static_cast<uint32_t>(bin[2]), static_cast<uint32_t>(bin[3])};
    }
  } else if (!opengl_ || !histogram_pass_gl_) {
    return;
  }
  const std::vector<HistogramCounts>& bins = opengl_ ? histogram_pass_gl_->GetHistogram() : interface_histogram_;
  // The bins of the last completed read-back, which need not be this frame's.
  if (bins.empty() || bins == handed_histogram_) return;
  handed_histogram_ = bins;
  histogram_bins_.resize(bins.size());
  for (size_t i = 0; i < bins.size(); ++i) {
    histogram_bins_[i] = {static_cast<float>(bins[i].red), static_cast<float>(bins[i].green),
                          static_cast<float>(bins[i].blue), static_cast<float>(bins[i].log_luminance)};
  }
  histogram->SetBins(histogram_bins_);
}

void ImageCanvasImpl::ShowExposureReadouts() {
  if (!tools_) return;
  std::array<double, 2> values{};
  ComputeExposurePass* exposure = GetInterfacePasses().exposure;
  if (opengl_ && exposure_pass_gl_) {
    values = {exposure_pass_gl_->GetLogAverageLuminance(), exposure_pass_gl_->GetMeanLuminance()};
  } else if (!opengl_ && exposure) {
    // The geometric mean of Y + 0.0001 and the mean, as OpenGL shows them.
    values = {std::exp(exposure->GetReadbackValue()), exposure->GetMeanLuminance()};
  } else {
    return;
  }
  if (std::memcmp(values.data(), shown_readouts_.data(), sizeof(values)) == 0) return;
  shown_readouts_ = values;
  tools_->ShowExposureReadouts(values[0], values[1]);
}

void ImageCanvasImpl::ProbeMarkedTexel(qel::GraphicsEngine& engine, ImageItem& item) {
  if (!opengl_ || marked_texel_[0] < 0.0f || marked_texel_[1] < 0.0f) return;
  MakeMeasurementPasses();
  if (!probe_pass_gl_) return;
  // The views must hold this frame's picture; a texel marked at a larger level is outside this one.
  const int32_t width = item.GetMipWidth(), height = item.GetMipHeight();
  const auto x = static_cast<int32_t>(marked_texel_[0]), y = static_cast<int32_t>(marked_texel_[1]);
  if (!draw_state_.results_valid || x >= width || y >= height) return;
  probe_pass_gl_->Compute(image_target_, width, height, x, y, 0);
  if (draw_state_.chain_whole) probe_pass_gl_->Compute(view_targets_[0], width, height, x, y, 1);
  for (int slot = 0; slot < ComputePixelProbe::kSlotCount; ++slot) {
    probe_value_ = probe_pass_gl_->GetPixelColor(slot);
    profile_samples_ = probe_pass_gl_->GetTexelLine(slot);
    // Until its first read-back a slot holds a row of another width; only a row of this level is drawn.
    if (static_cast<int32_t>(profile_samples_.size()) != width) continue;
    DrawLuminanceProfile(engine, profile_samples_, marked_position_, marked_texel_, width, height,
                         slot == 0 ? qel::Color(1.0f, 0.0f, 0.0f, 1.0f) : qel::Color(0.0f, 1.0f, 0.0f, 1.0f));
  }
}

}  // namespace dravolith
