/*
 * Builds, sizes and tears down the renderer state of one image canvas, for whichever graphics
 * interface the thread's display uses. Objects that need a device are made only when there is one,
 * so pass and texture pointers may be null afterwards. FitTargetSize turns the current item into a
 * rounded target size and notes that a picture was shown; once there is no picture it releases the
 * targets and the programs, and the quad passes are made afresh for the next one. Key events
 * change key_states_ first, and UploadKeyStates then copies the whole table to the texture. A
 * matrix for the step from linear sRGB to ACES AP0 is worked out once, in double precision, and
 * stored as floats.
 */
#include "Canvas/ImageCanvasImpl.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <sigc++/functors/mem_fun.h>

#include "Canvas/D3D12/ColorGradeTransformInputD3D12.h"
#include "Canvas/D3D12/ComputeExposureD3D12.h"
#include "Canvas/D3D12/ComputeHistogramD3D12.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/OpenGL/ComputeExposureGL.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/OpenGL/AcesToneMapPasses.h"
#include "Canvas/OpenGL/ComputePixelProbe.h"
#include "Canvas/OpenGL/HDRTransformPass.h"
#include "Canvas/OpenGL/QuadRenderer.h"
#include "Canvas/ProceduralDrawPath.h"
#include "Canvas/D3D12/CanvasPassesDX.h"
#include "Canvas/Vulkan/CanvasPassesVk.h"
#include "Canvas/Vulkan/ComputeExposureVulkan.h"
#include "Canvas/Vulkan/ComputeHistogramVulkan.h"
#include "Common/PixelPicture.h"
#include "Documents/ImageItem.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/StaticTextBox.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/TextureViews/MovableView.h"
#include "QelCore/ColorSpaceInfo.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/Resources/RawDataTextures.h"
#include "QelPlatform/Memory.h"

namespace dravolith {
namespace {

constexpr int32_t kSplitHandleSize = 64;

// The split handle: a light bar down the middle with a round grip and an arrow to each side.
const std::vector<uint8_t>& SplitHandlePicture() {
  // The lambda runs on the first call and its result lives as long as the program, so the returned
  // reference stays valid and later canvases reuse the same bytes.
  static const std::vector<uint8_t> block = [] {
    PixelPicture picture(kSplitHandleSize, kSplitHandleSize);
    const PictureColor bar{220, 220, 220, 255};
    const PictureColor shade{40, 40, 44, 230};
    // Columns 30 to 33 straddle the middle of the 64-pixel square. The drawing order matters: the
    // grip goes over the bar, and the arrows go over the grip.
    picture.Fill(30, 0, 4, kSplitHandleSize, bar);
    // The dark disc of radius 14 under the light one of radius 12 leaves a dark ring 2 pixels wide
    // around the grip.
    picture.Disc(32.0f, 32.0f, 14.0f, shade);
    picture.Disc(32.0f, 32.0f, 12.0f, bar);
    picture.Triangle(22.0f, 32.0f, 29.0f, 26.0f, 29.0f, 38.0f, shade);
    picture.Triangle(42.0f, 32.0f, 35.0f, 26.0f, 35.0f, 38.0f, shade);
    return picture.Dump();
  }();
  return block;
}

// Makes a centred label in the shared point size; StatusLabel calls it the first time a status
// needs its text.
qel::ObjectRef<qel::StaticText> MakeLabel(const char* text, const qel::Color& colour) {
  auto label = qel::ObjectRef<qel::StaticText>::Adopt(new qel::StaticTextBox(text, __FILE__, __LINE__));
  label->SetFontSizePoints(ImageCanvasImpl::kLabelPoints);
  label->SetTextColor(colour);
  label->SetTextAlignmentCenter();
  return label;
}

using Matrix3d = std::array<std::array<double, 3>, 3>;

Matrix3d Multiply(const Matrix3d& a, const Matrix3d& b) {
  // The braces zero the matrix, which the sums below rely on because they add to what is there.
  Matrix3d m{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) m[i][j] += a[i][k] * b[k][j];
    }
  }
  return m;
}

// Inverse by cofactors divided by the determinant. A singular matrix comes back unchanged, so
// callers get finite numbers but no inverse and are not told.
Matrix3d Invert(const Matrix3d& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  Matrix3d r{};
  if (det == 0.0) return m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // Taking the indices cyclically builds the cofactor's sign into the order of the products,
      // and using j for rows and i for columns transposes. For i = 0, j = 1 they are a = 2, b = 0,
      // c = 1, d = 2, giving (m21 * m02 - m22 * m01) / det, which is the negative minor the
      // inverse needs there.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  }
  return r;
}

std::array<double, 3> Apply(const Matrix3d& m, const std::array<double, 3>& v) {
  return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
          m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// The nine values are taken row by row: m[3] becomes row 1, column 0.
Matrix3d ToDouble(const qel::Matrix3& m) {
  return {{{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}}};
}

// Linear RGB to XYZ from the space's primaries, scaled so that RGB white is the space's white point.
Matrix3d RgbToXyz(const qel::ColorSpaceInfo& space) {
  // Each column holds one primary's XYZ. Dividing a column by its Y keeps the chromaticity and
  // drops the stored brightness, which the white point sets again below.
  const Matrix3d xyz = ToDouble(space.GetPrimaries());
  Matrix3d m{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[r][c] = xyz[r][c] / xyz[1][c];
  }
  const std::array<float, 3> white = space.GetWhiteXyz();
  // Solves m * scale = white. With its columns multiplied by this scale the matrix sends RGB (1,
  // 1, 1), the sum of the columns, exactly to the white point, up to rounding.
  const std::array<double, 3> scale = Apply(Invert(m), {white[0], white[1], white[2]});
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m[r][c] *= scale[c];
  }
  return m;
}

// Linear RGB of source to linear RGB of target with Bradford adaptation, built from the spaces' chromaticities
// in double precision. The stored conversion matrices of sRGB and AP0 assume whites a little off the spaces'
// white points, so through them white would land up to 2e-4 away from white.
Matrix3d ChromaticityConversion(const qel::ColorSpaceInfo& target, const qel::ColorSpaceInfo& source) {
  const Matrix3d bradford = ToDouble(qel::GetBradfordMatrix());
  const std::array<float, 3> source_white = source.GetWhiteXyz(), target_white = target.GetWhiteXyz();
  // Both whites are expressed in Bradford's cone-like responses, where adaptation is one ratio per
  // channel. Equal whites give ratios of 1, and the adaptation is then the identity.
  const std::array<double, 3> rho_source = Apply(bradford, {source_white[0], source_white[1], source_white[2]});
  const std::array<double, 3> rho_target = Apply(bradford, {target_white[0], target_white[1], target_white[2]});
  const Matrix3d scale = {{{rho_target[0] / rho_source[0], 0, 0},
                           {0, rho_target[1] / rho_source[1], 0},
                           {0, 0, rho_target[2] / rho_source[2]}}};
  const Matrix3d adaptation = Multiply(Invert(bradford), Multiply(scale, bradford));
  // Read from right to left: source RGB to XYZ, source white to target white, XYZ to target RGB.
  // Source (1, 1, 1) becomes the source white, then the target white, then (1, 1, 1) again, so
  // neutral colours stay neutral.
  return Multiply(Invert(RgbToXyz(target)), Multiply(adaptation, RgbToXyz(source)));
}

// Rounds up to a multiple of kTargetGranule: 1 and 256 give 256, 257 gives 512, and 0 or a
// negative size gives 0.
int32_t RoundUpToGranule(int64_t size) {
  const int64_t granule = ImageCanvasImpl::kTargetGranule;
  // The sum is done in 64 bits because adding 255 to a size near INT32_MAX would overflow 32 bits.
  const int64_t rounded = (std::max<int64_t>(size, 0) + granule - 1) / granule * granule;
  // The cap is the largest multiple of 256 that fits an int32_t, 2147483392, so even a clamped
  // result is a whole number of granules.
  return static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX / granule * granule));
}

}  // namespace

// The order matters in places: canvas_ must be set before the signals are connected and before
// UploadKeyStates, which asks the canvas for a redraw. The slots made with mem_fun end with this
// object because the class is a sigc::trackable.
ImageCanvasImpl::ImageCanvasImpl(ImageCanvas* canvas)
    : procedural_(std::make_unique<ProceduralDrawState>()), canvas_(canvas) {
  procedural_->animation_functor = std::make_unique<qel::TimerFunctor>();
  procedural_->animation_functor->tick.connect(sigc::mem_fun(*this, &ImageCanvasImpl::OnAnimationTick));
  histogram_functor_ = std::make_unique<qel::TimerFunctor>();
  histogram_functor_->tick.connect(sigc::mem_fun(*this, &ImageCanvasImpl::OnHistogramTimer));
  const qel::ColorSpaceInfo* ap0 = qel::FindColorSpace("ACES AP0");
  const qel::ColorSpaceInfo* srgb = qel::FindColorSpace("sRGB");
  // If either space is unknown, srgb_to_ap0_ keeps its initial zeros.
  if (ap0 && srgb) {
    const Matrix3d m = ChromaticityConversion(*ap0, *srgb);
    for (int row = 0; row < 3; ++row) {
      // Columns 0 to 2 are filled; the fourth stays 0, as the rows of four are declared.
      for (int column = 0; column < 3; ++column) srgb_to_ap0_[row][column] = static_cast<float>(m[row][column]);
    }
  }
  qel::GetLocalTimeFields(&date_[0], &date_[1], &date_[2], &date_[3], &date_[4], &date_[5], &date_[6]);

  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  qel::GpuDevice* device = display ? display->GetGpuDevice() : nullptr;
  if (device) {
    keyboard_texture_ = device->CreateTexture2D(keyboard_width_, keyboard_height_, 1, qel::R8_UNORM, 0, __FILE__,
                                                __LINE__);
  }
  // Two rows of 256 bytes, all released and untoggled. The table exists without a texture too, so
  // the key handlers can index it in either case.
  key_states_.assign(static_cast<size_t>(keyboard_width_) * keyboard_height_, 0);
  // Gives the new texture defined contents before a pass can read it.
  UploadKeyStates();
  canvas_->key_down.connect(sigc::mem_fun(*this, &ImageCanvasImpl::OnKeyDown));
  canvas_->key_up.connect(sigc::mem_fun(*this, &ImageCanvasImpl::OnKeyUp));

  const qel::Image2D checkerboard(64, 64, qel::Color(kCheckerDark), qel::Color(kCheckerLight), 8, 8);
  checkerboard_texture_ = qel::ObjectRef<qel::Texture2D>::Adopt(new qel::Texture2D(__FILE__, __LINE__));
  checkerboard_texture_->Update(&checkerboard, true);

  MakeQuadPasses();
  if (display && display->GetGraphicsAPI() == qel::kGraphicsApiVulkan && device) {
    // A pass that could not load its shaders or make its samplers is not kept: the canvas then shows no picture.
    qel::GraphicsEngine* engine = display->GetGraphicsEngine();
    // Each pass is built in a local pointer and moved to its member once it reports ready.
    // Otherwise the local destroys it at the end of the block and the member stays null, which is
    // what users of the pass test for.
    auto first = std::make_unique<FirstPassVulkan>(engine);
    if (first->IsReady()) first_pass_vk_ = std::move(first);
    auto sdr = std::make_unique<TonemapSDRVulkan>(engine);
    if (sdr->IsReady()) tone_map_sdr_vk_ = std::move(sdr);
    auto grade = std::make_unique<ColorGradeTransformInputVulkan>(engine);
    if (grade->IsReady()) color_grade_vk_ = std::move(grade);
    auto grid = std::make_unique<CanvasGridVulkan>(engine);
    if (grid->IsReady()) grid_pass_vk_ = std::move(grid);
    auto exposure = std::make_unique<ComputeExposureVulkan>(engine, canvas_);
    if (exposure->IsReady()) exposure_vk_ = std::move(exposure);
    auto histogram = std::make_unique<ComputeHistogramVulkan>(engine, canvas_);
    if (histogram->IsReady()) histogram_vk_ = std::move(histogram);
  }
  if (display && display->GetGraphicsAPI() == qel::kGraphicsApiD3D12 && device) {
    // As on Vulkan: a pass that could not read its shaders is not kept, and the canvas shows no picture.
    qel::GraphicsEngine* engine = display->GetGraphicsEngine();
    auto first = std::make_unique<FirstPassD3D12>(engine);
    if (first->IsReady()) first_pass_dx_ = std::move(first);
    auto sdr = std::make_unique<ToneMapSDRD3D12>(engine);
    if (sdr->IsReady()) tone_map_sdr_dx_ = std::move(sdr);
    auto flatten = std::make_unique<FlattenTextureD3D12>(engine);
    if (flatten->IsReady()) flatten_dx_ = std::move(flatten);
    auto grid = std::make_unique<CanvasGridD3D12>(engine);
    if (grid->IsReady()) grid_pass_dx_ = std::move(grid);
    auto grade = std::make_unique<ColorGradeTransformInputD3D12>(engine);
    if (grade->IsReady()) color_grade_dx_ = std::move(grade);
    auto exposure = std::make_unique<ComputeExposureD3D12>(engine, canvas_);
    if (exposure->IsReady()) exposure_dx_ = std::move(exposure);
    auto histogram = std::make_unique<ComputeHistogramD3D12>(engine, canvas_);
    if (histogram->IsReady()) histogram_dx_ = std::move(histogram);
  }
  // Without a display the canvas counts as an OpenGL one, here and in graphics_api_, so the two
  // agree.
  opengl_ = !display || display->IsOpenGL();
  graphics_api_ = display ? display->GetGraphicsAPI() : qel::kGraphicsApiOpenGL;
  // Programs are compiled when a frame first needs them: a canvas with nothing to show compiles none.
  if (display && display->IsOpenGL() && device) geometry_.BuildProgramsWhenNeeded();

  const std::vector<uint8_t>& handle = SplitHandlePicture();
  // The size is set even without a device, when the texture itself stays null.
  split_handle_width_ = kSplitHandleSize;
  split_handle_height_ = kSplitHandleSize;
  if (device) split_handle_texture_ = qel::CreateDeviceTextureFromRawData(handle.data(), handle.size());
}

// Returns a label that a member owns, so the caller must not release it. The status is a set of
// bits, and one carrying both the memory and the size bit shows the memory message.
qel::StaticText* ImageCanvasImpl::StatusLabel(int32_t status) {
  // Tested in the order memory, format, size.
  qel::ObjectRef<qel::StaticText>* label = nullptr;
  const char* text = nullptr;
  if (status & kStatusOutOfMemory) {
    label = &memory_failure_label_, text = "Memory Allocation\nFailure";
  } else if (status & kStatusUnknownFormat) {
    label = &unknown_format_label_, text = "Unknown Format";
  } else if (status & kStatusTooLarge) {
    label = &too_large_label_, text = "Size Too Large";
  } else {
    return nullptr;
  }
  // Made once for each kind of failure; later calls return the same object.
  if (!*label) *label = MakeLabel(text, qel::Color(kStatusLabelColor));
  return label->Get();
}

// The timers stop first, so that no tick reaches state that is already gone; procedural_ holds the
// functor that the animation timer ticks through. Members not named here are destroyed after this
// body, in reverse order of declaration.
ImageCanvasImpl::~ImageCanvasImpl() {
  StopAnimationTimer();
  StopOwedWorkTimer();
  StopHistogramTimer();
  procedural_.reset();
  first_pass_vk_.reset();
  first_pass_dx_.reset();
  grid_pass_vk_.reset();
  grid_pass_dx_.reset();
  tools_.reset();
  geometry_.ReleaseMeshes();
  geometry_.ReleasePrograms();
  unknown_format_label_.Release();
  too_large_label_.Release();
  memory_failure_label_.Release();
  product_label_.Release();
  // The selection shares ownership with the list, so it has to be dropped as well before clearing
  // the list can free that modifier.
  selected_modifier_.reset();
  modifiers_.clear();
  checkerboard_texture_.Release();
  flatten_pass_gl_.reset();
  probe_pass_gl_.reset();
  histogram_pass_gl_.reset();
  exposure_pass_gl_.reset();
  hdr_transform_pass_.reset();
  tone_map_sdr_.reset();
  tone_map_linear_.reset();
  tone_map_reinhard_.reset();
  tone_map_simple_.reset();
  tone_map_aces_.reset();
  tone_map_aces_lut_.reset();
  tone_map_test_pattern_.reset();
}

// Runs at construction and again from ReleasePicturePrograms, where assigning new objects destroys
// the old passes along with whatever they hold.
void ImageCanvasImpl::MakeQuadPasses() {
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  qel::GraphicsEngine* engine = display ? display->GetGraphicsEngine() : nullptr;
  // Made on every interface, with a null engine when there is no display; the passes after the
  // return need OpenGL and a device.
  flatten_pass_gl_ = std::make_unique<TextureToRGBA16FloatRenderer>(engine);
  if (!display || !display->IsOpenGL() || !display->GetGpuDevice()) return;
  hdr_transform_pass_ = std::make_unique<HDRTransformPass>(engine);
  tone_map_sdr_ = std::make_unique<ToneMapSDR>(engine);
  tone_map_linear_ = std::make_unique<ToneMapLinear>(engine);
  tone_map_reinhard_ = std::make_unique<ToneMapReinhard>(engine);
  tone_map_simple_ = std::make_unique<ToneMapSimple>(engine);
  tone_map_aces_ = std::make_unique<ToneMapParameterizedACES>(engine);
  tone_map_aces_lut_ = std::make_unique<ToneMapLUTACES>(engine);
  tone_map_test_pattern_ = std::make_unique<ToneMapTestPattern>(engine);
}

void ImageCanvasImpl::ReleasePicturePrograms() {
  // The exchange comes last on purpose: the flag is consumed only if the first two tests let the
  // release go ahead. A second call with no picture in between finds it false and returns at once.
  if (!opengl_ || !geometry_.BuildsProgramsWhenNeeded() || !std::exchange(picture_shown_since_release_, false)) return;
  // The software driver keeps megabytes of compiled code for each program; the next picture compiles them
  // again, as the first did.
  geometry_.ReleasePrograms();
  MakeQuadPasses();
  probe_pass_gl_.reset();
  histogram_pass_gl_.reset();
  exposure_pass_gl_.reset();
  // Without clearing this flag, MakeMeasurementPasses would return early and the three passes just
  // reset would stay null.
  measurement_passes_made_ = false;
  // Comes last, when the memory of the old passes and programs has already been freed.
  qel::platform::GiveFreedHeapMemoryBack();
}

void ImageCanvasImpl::MakeMeasurementPasses() {
  // The flag is set before anything is built, so the work is attempted once even if there is no
  // device; ReleasePicturePrograms is what allows another attempt.
  if (std::exchange(measurement_passes_made_, true)) return;
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  probe_pass_gl_ = std::make_unique<ComputePixelProbe>(display, canvas_);
  if (display && display->IsOpenGL() && display->GetGpuDevice()) {
    histogram_pass_gl_ = std::make_unique<ComputeHistogramGL>(display, canvas_);
    exposure_pass_gl_ = std::make_unique<ComputeExposureGL>(display, canvas_);
  }
}

int32_t ImageCanvasImpl::GetDrawableWidth() const { return canvas_->GetWidth(); }

int32_t ImageCanvasImpl::GetDrawableHeight() const { return canvas_->GetHeight(); }

// Finds the free strips left and right of the panel and returns the wider one at full canvas
// height, even if the panel covers only part of that height. On a canvas 1000 wide with the panel
// from 700 to 1000, left is 700 and after is 0, so the result starts at 0 and is 700 wide.
qel::Geometry ImageCanvasImpl::GetPictureArea() const {
  const int32_t width = GetDrawableWidth();
  const int32_t height = GetDrawableHeight();
  const qel::Geometry whole{0, 0, width, height};
  const qel::MovableView* panel = tools_ ? tools_->GetView() : nullptr;
  if (!panel || !panel->IsVisible()) return whole;
  // The panel is fixed over the canvas: the picture goes beside it, where the user can see all of it.
  const qel::Geometry canvas = canvas_->GetAbsoluteGeometry();
  const qel::Geometry over = panel->GetAbsoluteGeometry();
  // Both rectangles are absolute, so subtracting the canvas's origin gives canvas coordinates. The
  // sums are done in 64 bits to avoid overflow, and clamping cuts off what hangs over the edge.
  const int64_t left = std::clamp<int64_t>(int64_t{over.x} - canvas.x, 0, width);
  const int64_t right = std::clamp<int64_t>(int64_t{over.x} + over.width - canvas.x, 0, width);
  const int64_t top = std::clamp<int64_t>(int64_t{over.y} - canvas.y, 0, height);
  const int64_t bottom = std::clamp<int64_t>(int64_t{over.y} + over.height - canvas.y, 0, height);
  // After clamping, a panel entirely outside the canvas has no extent left on some axis and takes
  // no room from the picture.
  if (right <= left || bottom <= top) return whole;
  const int64_t after = width - right;
  if (std::max(left, after) < kMinimumPictureWidth) return whole;
  // With equal strips the right one wins.
  if (after >= left) return {static_cast<int32_t>(right), 0, static_cast<int32_t>(after), height};
  return {0, 0, static_cast<int32_t>(left), height};
}

namespace {

// The region the current item shows: its level, or the drawable area in the cross and cube views; 0 x 0
// for an item that did not load.
std::array<int32_t, 2> ShownRegion(const ImageCanvasImpl& impl, const ImageItem* item) {
  // A procedural item counts without a texture, since its passes make the picture.
  if (!item || item->GetStatus() != kStatusLoaded || (!item->GetTexture() && !item->IsProcedural())) return {0, 0};
  const ImageItemMode mode = item->GetViewMode();
  // These views are laid out over the canvas rather than over one level's texels, so the drawable
  // area sets the size.
  if (mode == kViewModeCubeCross || mode == kViewModeCube3D) {
    return {std::max(impl.GetDrawableWidth(), 0), std::max(impl.GetDrawableHeight(), 0)};
  }
  return {std::max(item->GetMipWidth(), 0), std::max(item->GetMipHeight(), 0)};
}

}  // namespace

// Each axis only grows, and separately: a 300 x 200 region gives 512 x 256, and a following 100 x
// 600 one makes it 512 x 768. An empty region rounds to 0 and changes nothing.
void ImageCanvasImpl::GrowTargetSize() {
  const std::array<int32_t, 2> region = ShownRegion(*this, canvas_->GetImageItem().get());
  target_width_ = std::max(target_width_, RoundUpToGranule(region[0]));
  target_height_ = std::max(target_height_, RoundUpToGranule(region[1]));
}

void ImageCanvasImpl::FitTargetSize() {
  const std::shared_ptr<ImageItem>& item = canvas_->GetImageItem();
  // Nothing to show now or soon: targets go first, then programs. An item that has a texture but
  // failed to load does not come here; it is caught by the region test below.
  if (!item || (!item->IsProcedural() && !item->GetTexture())) {
    ReleaseTargets();
    ReleasePicturePrograms();
    return;
  }
  // Arms the next ReleasePicturePrograms, which does nothing until this is set.
  picture_shown_since_release_ = true;
  const std::array<int32_t, 2> region = ShownRegion(*this, item.get());
  // An item that did not load keeps what there is: the next one is likely of the same size.
  if (region[0] <= 0 || region[1] <= 0) return;
  // Plain assignment, so the size can shrink: after 512 x 768, a 100 x 100 region gives 256 x 256.
  // Only the numbers change here; existing targets are not touched.
  target_width_ = RoundUpToGranule(region[0]);
  target_height_ = RoundUpToGranule(region[1]);
}

void ImageCanvasImpl::ReleaseTargets() {
  // The loop goes over the members' addresses so that Release empties the members themselves and
  // not copies of them.
  for (qel::ObjectRef<qel::IOpenGLBaseTexture>* target :
       {&depth_target_, &work_targets_[0], &work_targets_[1], &view_targets_[0], &view_targets_[1], &image_target_,
        &flatten_target_, &band_target_, &mask_target_}) {
    target->Release();
  }
  frame_buffer_.Release();
  target_width_ = 0;
  target_height_ = 0;
  // The fields from here on describe what the released targets held. Left as they were, a later
  // frame could take new or missing targets for ones that still hold a finished picture.
  chain_part_ = {};
  screen_chain_ = false;
  image_part_ = false;
  image_region_ = {};
  draw_state_.results_valid = false;
  exposure_measured_ = false;
}

// The key is the second argument here but the first in OnKeyUp. Row 0 of the table holds 255 while
// a key is down; repeated presses just store 255 again.
void ImageCanvasImpl::OnKeyDown(unsigned long, unsigned long key, unsigned long, const char*, unsigned short) {
  // Key codes arrive as unsigned longs; a negative code wraps round to a huge one and is ignored with the
  // codes past the table.
  if (static_cast<long>(key) < 0 || key >= static_cast<unsigned long>(keyboard_width_)) return;
  key_states_[key] = 255;
  UploadKeyStates();
}

void ImageCanvasImpl::OnKeyUp(unsigned long key, unsigned long, unsigned long) {
  if (static_cast<long>(key) < 0 || key >= static_cast<unsigned long>(keyboard_width_)) return;
  // Row 1 starts keyboard_width_ bytes in, so key 65 has its held byte at 65 and its toggle at
  // 321. The toggle flips on release, so auto-repeat while the key is held cannot flip it: the
  // first press and release leaves 255, the second 0.
  uint8_t& toggle = key_states_[keyboard_width_ + key];
  toggle = toggle == 0 ? 255 : 0;
  key_states_[key] = 0;
  UploadKeyStates();
}

// The table stays the authority: when there is no texture or the lock fails, key_states_ keeps the
// new state and the next successful upload carries it, since both rows are copied each time.
bool ImageCanvasImpl::UploadKeyStates() {
  if (!keyboard_texture_) return false;
  qel::LockedRect locked;
  if (keyboard_texture_->LockRect(0, &locked, nullptr) != qel::kLockOk || !locked.bits) {
    qel::LogPrintf(1, "[ImageCanvasImpl::UploadKeyStates] The keyboard texture cannot be written.");
    return false;
  }
  auto* bits = static_cast<uint8_t*>(locked.bits);
  for (int32_t row = 0; row < keyboard_height_; ++row) {
    // Copied row by row because the texture's pitch may be larger than the 256 bytes of a table
    // row; a single copy would then put the toggle row in the wrong place.
    std::memcpy(bits + static_cast<size_t>(row) * locked.pitch, &key_states_[static_cast<size_t>(row) * keyboard_width_],
                static_cast<size_t>(keyboard_width_));
  }
  // Unlocked before the redraw is requested, so the frame that follows finds the new bytes in
  // place.
  keyboard_texture_->UnlockRect(0);
  // A pass may read the keyboard.
  canvas_->RequestRedraw();
  return true;
}

}  // namespace dravolith
