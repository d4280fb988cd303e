#pragma once
// The image canvas's renderer state: everything the canvas needs to draw and to follow the pointer — the
// pass objects of the graphics interface in use, the checkerboard and keyboard textures, the split handle,
// the pointer state, the offscreen target size, the status labels and the Tools window. One per canvas,
// made first by the canvas and deleted last; it lives on the canvas's window thread and is never locked.
//
// Members whose passes are not built yet stay null, and every user tests them for null.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/trackable.h>

#include "Canvas/CanvasExport.h"
#include "Canvas/CanvasGeometry.h"
#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/CanvasPlacement.h"
#include "Canvas/CanvasPointerState.h"
#include "Canvas/CanvasToolsInterface.h"
#include "Canvas/DescriptorRoomWaits.h"
#include "Canvas/OpenGL/ComputeHistogramGL.h"
#include "Canvas/TextureDrawPath.h"
#include "Qel/Areas/Geometry.h"
#include "Qel/Controls/Histogram.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/Object.h"
#include "QelGraphics/Bitmap/PixelFormat.h"

namespace qel {
struct Color;
struct GpuRect;
class Area;
class GpuDevice;
class CachedMeshBuffer;
class GraphicsEngine;
class GraphicsEngineOpenGL;
class IOpenGLBaseTexture;
class IOpenGLFrameBufferObject;
class IOpenGLTexture2D;
class StaticText;
class StaticTextLine;
class BaseTexture;
class Texture2D;
struct TexCoordTransform;
}  // namespace qel

namespace dravolith {

class HDRTransformPass;
class ToneMapSDR;
class ToneMapLinear;
class ToneMapReinhard;
class ToneMapSimple;
class ToneMapParameterizedACES;
class ToneMapLUTACES;
class ToneMapTestPattern;
struct ViewSettings;
class ComputeExposureGL;
class ComputeHistogramGL;
class ComputePixelProbe;
class TextureToRGBA16FloatRenderer;
class ImageCanvas;
class ImageItem;
class ProceduralImageItem;
class ShaderPass;
struct ProceduralDrawState;

class ImageCanvasImpl : public sigc::trackable {
 public:
  // Texels of the keyboard texture: one row of keys held down, one of keys toggled on.
  static constexpr int32_t kKeyboardWidth = 256;
  static constexpr int32_t kKeyboardHeight = 2;
  // Offscreen targets are sized in steps of this many texels on each axis: the chain's texture
  // coordinates, and so the picture, stay those of every size before.
  static constexpr int32_t kTargetGranule = 256;
  static constexpr uint32_t kStatusLabelColor = 0xff3d3d40u;
  static constexpr int32_t kLabelPoints = 72;
  // The smallest a status label is made to fit a small canvas.
  static constexpr float kSmallestLabelPixels = 8.0f;
  // The busy indicator's period while files keep loading, in milliseconds.
  static constexpr int32_t kBusyPeriod = 132;
  static constexpr uint32_t kCheckerDark = 0xff252526u;
  static constexpr uint32_t kCheckerLight = 0xff323232u;

  // Mouse-state bits of the toolkit's pointer signals.
  static constexpr unsigned long kLeftPressed = 0x10000;
  static constexpr unsigned long kRightPressed = 0x40000;
  static constexpr unsigned long kLeftReleased = 0x1000;
  static constexpr unsigned long kRightReleased = 0x4000;

  // Builds what the display allows; without a display (a canvas made for tests of the items alone) every
  // device object stays null and the rest still works.
  explicit ImageCanvasImpl(ImageCanvas* canvas);
  ~ImageCanvasImpl();
  ImageCanvasImpl(const ImageCanvasImpl&) = delete;
  ImageCanvasImpl& operator=(const ImageCanvasImpl&) = delete;

  // ---- The drawable area: the whole canvas ----
  int32_t GetDrawableWidth() const;
  int32_t GetDrawableHeight() const;
  int32_t GetDrawableLeft() const { return 0; }
  int32_t GetDrawableTop() const { return 0; }
  // The part of the drawable area the picture is fitted, centred and panned in, in canvas pixels: the
  // wider strip beside the Tools window while the window is shown over the canvas, else the whole area.
  // A strip narrower than kMinimumPictureWidth gives the whole area back.
  qel::Geometry GetPictureArea() const;
  static constexpr int32_t kMinimumPictureWidth = 64;

  // ---- Offscreen target size ----
  // Grows the target size to hold the current item's shown region (its level, or the drawable area in the
  // cross and cube views), in steps of kTargetGranule. Items that did not load grow nothing.
  void GrowTargetSize();
  // The target size made that of the current item's shown region in steps of kTargetGranule, smaller as
  // well as larger; without a shown item every target and the picture programs are given back and the
  // size is 0.
  void FitTargetSize();
  // Gives back the frame buffer and every intermediate target.
  void ReleaseTargets();

  // ---- Zoom and pointer input ----
  // The zoom table's next step up (direction > 0) or down, kept at two pixels along the shorter side.
  void StepZoom(int32_t direction);
  // The texel under a canvas position, -1 on an axis outside the image; (0, 0) without an item.
  std::array<float, 2> CursorToTexel(int32_t x, int32_t y) const;
  void OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnMouseClick(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseMove(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnMouseLeave(int x, int y, unsigned long buttons, unsigned long keys);
  // A positive delta is the wheel turned away from the user: it zooms in.
  void OnMouseWheel(int x, int y, int delta, unsigned long buttons, unsigned long keys);
  void OnFilesDropped(int x, int y);
  void OnCanvasResized(qel::Area* area, int width, int height);
  // Puts the split handle on the split line, halfway down.
  void PlaceSplitHandle();

  // ---- Keyboard texture ----
  void OnKeyDown(unsigned long event_type, unsigned long key, unsigned long modifiers, const char* text,
                 unsigned short repeat_count);
  void OnKeyUp(unsigned long key, unsigned long key_symbol, unsigned long modifiers);
  // Copies key_states_ into the keyboard texture; false when there is none or it cannot be written.
  bool UploadKeyStates();

  // ---- Geometry, channel matrix, targets and flattening ----
  // Rebuilds the meshes and canvas quad of the canvas's current item.
  void UpdateGeometry();
  // The channel rows for the texture's format and channel_mask_; the grey setting is read only for the
  // masks that depend on it.
  void SetChannelMatrix(int32_t format, PixelConstants& constants) const;
  static void SetIdentityChannels(PixelConstants& constants);
  // output_srgb: 1 for an sRGB format or a current item shown gamma-corrected, unless that item samples sRGB
  // from a texture that has no sRGB storage (which nothing decodes).
  void UpdateOutputSRGB(int32_t format, PixelConstants& constants) const;
  // The frame buffer at the target size drawing the region (0, 0, w, h), and the engine's viewport,
  // projection and clipping over that region.
  void PrepareOffscreenTarget(qel::GraphicsEngine& engine, int32_t w, int32_t h);
  // The engine's viewport, projection and clipping over a width x height region from the target's origin.
  static void DrawFromOrigin(qel::GraphicsEngine& engine, int32_t width, int32_t height);
  // The intermediate targets the current item's view needs, at the target size: the image, flattened,
  // transformed and first view targets always, the second view target in split view, the mask in the
  // cross and the depth target in the 3D cube; the others are given back. Without flattened the flattened
  // target is neither made nor given back. A refusal keeps the targets of before and brings the target
  // size back to theirs: false.
  bool PrepareTargets(qel::GpuDevice* device, bool flattened = true);
  // The frame buffer and targets, then the item's shown level, layer, slice or face copied into
  // flatten_target_. An item whose targets the device refuses gets status 4 (memory failure). With
  // may_put_off, a flattening MayPutOffMeasurement allows is left for the next frame (measurement_owed_).
  void PrepareTargetsAndFlatten(qel::GraphicsEngine& engine, std::shared_ptr<ImageItem> item,
                                qel::ObjectRef<qel::IOpenGLBaseTexture> texture, bool may_put_off = false);
  // Whether the flattening is for the measurement alone and is measured as it is drawn, band by band
  // (OpenGL): nothing reads the flattened image afterwards and the exposure pass exists.
  bool MeasuresInBands(qel::GraphicsEngine& engine, const ImageItem& item);
  // The item's w x h picture flattened into band_target_ a band at a time and measured as it goes;
  // band_target_ is given back after. False when the device refuses the band (a failed measurement logs).
  bool FlattenAndMeasureInBands(qel::GraphicsEngine& engine, ImageItem& item,
                                const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t w, int32_t h);

  // ---- Overlays drawn over the picture ----
  // The pixel grid of the item's shown level with its top-left corner at canvas (x0, y0): chooses the
  // spacing and the one or two levels to draw and keeps the spacing in grid_spacing_. Nothing unless the
  // grid is shown, without an item, or at a zoom of 0 or less.
  void DrawPixelGrid(qel::GraphicsEngine& engine, const ImageItem* item, int32_t x0, int32_t y0);
  // One grid level, marks every spacing texels, at the opacity in grid_opacity_.
  void DrawGridLevel(qel::GraphicsEngine& engine, const ImageItem* item, int32_t x0, int32_t y0, int32_t spacing);
  // The luminance of one texel row (RGBA floats) as a curve across the canvas, white near the marked texel's
  // column, and a cross-hair through the marked canvas position. Reads only the samples given.
  void DrawLuminanceProfile(qel::GraphicsEngine& engine, const std::vector<std::array<float, 4>>& samples,
                            std::array<float, 2> marked_position, std::array<float, 2> marked_texel,
                            int32_t mip_width, int32_t mip_height, const qel::Color& color);

  // ---- Per-view statistics, colour transform and tone map ----
  // ---- The part of the picture the chains compute ----
  // Zoomed in, the chains compute only the texels on screen and the filter's margin: the part, in
  // image_target_ texels (rows from the bottom), lands at the origin of the work and view targets, which
  // are then of part_target_width_ x part_target_height_. Width 0: the chains compute the whole picture
  // into targets of the target size. The flattening always covers the whole picture (the exposure and the
  // flattened reads are of the whole image); the image pass covers the part alone where image_part_ says.
  qel::GpuRect chain_part_{};
  // This frame's image pass draws only chain_part_, at the origin of an image_target_ of the part's
  // target size: chosen with the part where nothing but the chains reads the image pass's picture (a
  // texture item without a test pattern).
  bool image_part_ = false;
  // The part of the picture image_target_ holds at its origin since the image pass last drew it (rows from
  // the bottom); empty when it holds the whole picture.
  qel::GpuRect image_region_{};
  int32_t ImageTargetWidth() const { return image_part_ ? part_target_width_ : target_width_; }
  int32_t ImageTargetHeight() const { return image_part_ ? part_target_height_ : target_height_; }
  // Whether image_target_ holds what this frame's chains read: the part, or the whole picture.
  bool ImageTargetHoldsChainInput() const;
  // Where the chains read a part out of image_target_: chain_part_ of a whole picture, or the part from
  // the target's origin.
  qel::GpuRect image_part_region_{};
  // False: the chains always compute the whole picture (to compare both ways of drawing a view).
  bool compute_parts_ = true;
  int32_t part_target_width_ = 0;
  int32_t part_target_height_ = 0;
  int32_t ChainTargetWidth() const {
    return chain_part_.width > 0 ? part_target_width_ : screen_chain_ ? screen_target_width_ : target_width_;
  }
  int32_t ChainTargetHeight() const {
    return chain_part_.height > 0 ? part_target_height_ : screen_chain_ ? screen_target_height_ : target_height_;
  }
  // ---- The picture as shown, computed at the canvas's pixels (minified views) ----
  // Minified, the display pass would pick one texel a pixel out of a whole-size chain result, and where a
  // pixel's centre falls on a texel boundary only the rasteriser's rounding decides which. So the chains
  // start with that very pick: the display quad, with the display pass's matrix, texture coordinates,
  // viewport and scissor, copies from image_target_ the texel each canvas pixel shows into a view target
  // as large as the canvas's extent in window pixels (screen_region_, from the window's origin); the
  // chains then run on that one texel a pixel, and the display pass copies each pixel's own texel. The
  // targets are of the screen's size, and a pan or zoom runs the chains again. Chosen by
  // ChainsComputeShownPicture; the whole picture is computed instead where the views are read whole.
  // Where the display pass runs the chain itself (DisplayShowsViewChain), it makes that pick and the
  // chain's steps in one pass over the canvas, and nothing is drawn into the views.
  bool screen_chain_ = false;
  qel::GpuRect screen_region_{};
  int32_t screen_target_width_ = 0;
  int32_t screen_target_height_ = 0;
  // This frame's display placement, taken before anything is drawn offscreen.
  DisplayPlacement display_placement_;
  DisplayPlacement MakeDisplayPlacement(const qel::GraphicsEngine& engine, const ImageItem& item,
                                        const ImagePlacement& placement) const;
  // Whether this frame's chains compute the picture at the canvas's pixels: zoomed out (fitted included)
  // and nothing reads the views whole, on an interface whose display pass copies pixel for pixel (OpenGL
  // so far), for a texture item, when the canvas's extent holds fewer pixels than the picture texels.
  bool ChainsComputeShownPicture(const ImageItem& item, int32_t w, int32_t h) const;
  // The display pass's pick out of image_target_ into target (see above). False when something is missing.
  bool PickShownTexels(qel::GraphicsEngine& engine, const ImageItem& item, const qel::ObjectRef<qel::IOpenGLBaseTexture>& target);
  // The texels of the w x h picture that a frame at this placement shows, with one texel of margin on
  // every side for linear filtering (image texels, top row first), clamped to the picture; empty when
  // none is on screen.
  qel::GpuRect ComputeShownTexels(const ImageItem& item, const ImagePlacement& placement, int32_t w, int32_t h) const;
  // Chooses what the chains compute for this frame: a part around the shown texels, as large as its
  // targets (in steps of kTargetGranule) allow, or the whole picture when the part would hold it all or
  // when something reads the whole views (the histogram, the probe, the cross and the cube).
  // Where the display pass reads the picture's texture (DisplayReadsSource for kind), no part.
  void ChoosePart(const ImageItem& item, const qel::GpuRect& shown, int32_t w, int32_t h, ImageProgramKind kind);
  // Whether something this frame reads the views whole or through the picture's own texture coordinates
  // (the histogram, the probe, linear filtering, Dynamic Range, the cross and the cube): the chains then
  // compute the whole picture, and a procedural item's picture is never shown without them.
  bool ViewsReadWhole(const ImageItem& item) const;
  // Whether this frame's display pass runs the view's transform and SDR tone map itself, texel by texel
  // out of image_target_, instead of the chain running into the views' targets first: one view, nearest
  // texels, nothing reading the views whole, on OpenGL, where image_target_ holds the picture (or the part)
  // in the views' own layout. Changes of what the chain reads then run no pass but the display pass. Read
  // with the part ChoosePart chose last.
  bool DisplayShowsViewChain(const ImageItem& item) const;
  // The bookkeeping of a view chain that the display pass runs instead: the owed measurement of the
  // flattened image, and the histogram owed by a change.
  void NoteChainShownByDisplay(const ImageItem& item);
  // This frame's choice of DisplayShowsViewChain, made with the part.
  bool display_chain_ = false;
  // Whether the display pass, where it runs the chain (DisplayShowsViewChain, with no part), reads each
  // picked texel from the picture's texture itself and does the image pass's work on it (HDRTransformPass::
  // ShownSourceChainProgram): then there is no image pass and no image target, so a picture holds nothing
  // of its size beside its texture, fitted, at 1:1 or zoomed in. It picks as the display pass picks out of
  // the whole picture's target, so every zoom and pan shows the texels the whole chain shows. An upright
  // 2D texture, a 2D array's layer or a volume's slice, without the background or the test pattern.
  bool DisplayReadsSource(const ImageItem& item, ImageProgramKind kind) const;
  // This frame's choice of DisplayReadsSource.
  bool display_reads_source_ = false;
  // Whether a shown view (both in split view) tone-maps with Dynamic Range.
  static bool ShowsDynamicRange(const ImageItem& item);
  // Whether flatten_target_ stays once the exposure is measured: a view reads it (Dynamic Range) or the
  // item is procedural (its picture stands in). A texture item's flattened target is otherwise given back.
  bool KeepsFlattenedImage(const ImageItem& item) const;
  // flatten_target_ released after the views' chains when it is measured and not kept.
  void GiveBackFlattenedImage(const ImageItem& item);
  // Whether the views as the chains last computed them hold every texel this frame shows.
  bool ViewsHoldShownTexels(const ImageItem& item, const qel::GpuRect& shown) const;
  // The canvas quad again when the views' part or size is not the one it was made for.
  void FitCanvasQuadToViews(ImageItem& item);
  CanvasGeometry::Sizes quad_sizes_;

  // Exposure of flatten_target_, the view's HDR transform from work_targets_[s] into work_targets_[1 - s]
  // and its tone map back into work_targets_[s], then the histogram when the panel shows it and something
  // changed. The index of the work target holding the view's picture.
  // Needs both work targets.
  int32_t ComputeStatisticsAndToneMap(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                                      ViewSettings& settings, int32_t s);
  // The same chain between any targets: picture through the HDR transform into transformed, tone-mapped
  // into result, the histogram of result when due. The exposure is measured only when the flattening ran
  // since the last measurement (or for a procedural item). With a part (picture texels, rows from the
  // bottom) the transform and the tone map compute only its texels, into the origin of transformed and
  // result, and no histogram is counted of a result computed in part. flatten_upside_down: picture holds the image pass's rows, which run the other
  // way from flatten_target_'s (the work targets hold them as the flattening does). False when a target
  // is missing.
  bool RunViewChain(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item, ViewSettings& settings,
                    const qel::ObjectRef<qel::IOpenGLBaseTexture>& picture,
                    const qel::ObjectRef<qel::IOpenGLBaseTexture>& transformed,
                    const qel::ObjectRef<qel::IOpenGLBaseTexture>& result, const qel::GpuRect* region = nullptr,
                    bool flatten_upside_down = false);
  // Whether this frame's chains count the histogram: the "Image" tab is the active one of a shown Tools
  // window, and the item is procedural, its settings or the item changed, or a histogram is owed.
  bool HistogramDue(const ImageItem& item) const;
  // Set when the settings or the item changed but no histogram was counted (the Tools window hidden, the
  // "Image" tab not active, the views drawn in part, or an edit still settling); the next frame it can be
  // counted, it is.
  bool histogram_owed_ = false;
  // Whether the "Image" tab of a shown Tools window shows the histogram.
  bool HistogramShown() const;
  // A display-settings edit's frame draws only what the screen needs: the whole chain and the histogram
  // of the latest settings wait until no edit came for kHistogramSettleMs, so a slider drag counts once,
  // for its last value. Without a timer handler the count is not put off.
  static constexpr int32_t kHistogramSettleMs = 150;
  int32_t histogram_settle_ms_ = kHistogramSettleMs;
  bool histogram_settling_ = false;
  double last_settings_edit_ms_ = 0.0;
  qel::TimerHandle histogram_timer_;
  std::unique_ptr<qel::TimerFunctor> histogram_functor_;
  // Called by the frame before it chooses its passes: an edit of the item's settings starts (or extends)
  // the wait while the histogram is shown.
  void PutOffHistogramOfEdit(const ImageItem& item);
  void OnHistogramTimer(void*);
  void StopHistogramTimer();
  // The part of the picture the tone map computes, while a chain computes a part; and whether the
  // flattened image it may read has its rows the other way from the target's.
  const qel::GpuRect* chain_region_ = nullptr;
  bool flatten_upside_down_ = false;
  // Draws the operator's tone map from source into destination over the item's region; an operator
  // without a pass on this interface draws nothing.
  void ApplyToneMap(int32_t tone_map_operator, const qel::ObjectRef<qel::IOpenGLBaseTexture>& destination,
                    const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const std::shared_ptr<ImageItem>& item,
                    ViewSettings& settings, qel::TexCoordTransform& transform);
  // How many histograms and exposure measurements the chain has asked for.
  int64_t histogram_dispatches_ = 0;
  int64_t exposure_dispatches_ = 0;
  // Whether the exposure pass holds the measurement of flatten_target_ as it is now.
  bool exposure_measured_ = false;
  // The exposure measurement of the flattened picture over the chains' region, by the interface's pass,
  // counted.
  void MeasureFlattenedImage(const ImageItem& item);

  // ---- The flattening and measurement put off past a new picture's first frame ----
  // Nothing a new picture's first frame shows may need them: a texture item without a test
  // pattern, not in the cross or the 3D cube (which flatten every frame), whose shown views neither expose
  // automatically nor show Dynamic Range, and a timer handler to
  // ask for the next frame. That frame is then drawn without the flattening, and the next one flattens
  // and measures (the readouts arrive a frame later; they are read back asynchronously anyway).
  bool MayPutOffMeasurement(const ImageItem& item) const;
  // Off: always flatten and measure before the first frame (to compare both orders).
  bool put_off_measurement_ = true;
  // Off: the measurement alone flattens the whole picture into flatten_target_ too (to compare both ways).
  bool measure_in_bands_ = true;
  // Set by a frame that drew a new picture unflattened; the frame that flattens and measures clears it.
  bool measurement_owed_ = false;
  // Flattens and measures what the views show when a measurement is owed, then gives the flattened image
  // back (unless a view reads it); the canvas's target is put back after.
  void MeasureOwedPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                          const qel::ObjectRef<qel::IOpenGLBaseTexture>& device);
  // The canvas's own timer that asks for the frame doing owed work, after this many milliseconds.
  int32_t owed_work_delay_ms_ = 0;
  qel::TimerHandle owed_work_timer_;
  std::unique_ptr<qel::TimerFunctor> owed_work_functor_;
  void AskForOwedWorkFrame();
  void OnOwedWorkTimer(void*);
  void StopOwedWorkTimer();

  // ---- Texture-item draw path (ImageCanvasDraw.cpp) ----
  // The status label of a load status that has no picture, centred; false (nothing drawn) for a loaded item.
  bool DrawStatusText(qel::GraphicsEngine& engine, int32_t status);
  // The label a load status shows instead of the picture, made when first shown (ImageCanvasImpl.cpp);
  // null for a status that shows the picture.
  qel::StaticText* StatusLabel(int32_t status);
  // Image pass, views and display pass of a w x h region, or the display pass alone when the views of the
  // last frame still hold the picture; the canvas's target, viewport and projection are put back after.
  // The canvas outside the display pass's quad is filled with background, all of it when no display pass
  // draws.
  void DrawPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item,
                   const qel::BaseTexture& texture, const qel::ObjectRef<qel::IOpenGLBaseTexture>& device,
                   const ImagePlacement& placement, int32_t w, int32_t h, const qel::Color& background);
  // What the image pass draws from: a texture resource, or a picture the GPU made this frame (a procedural
  // item's), which has no resource, is drawn by the 2D program and is never taken from the last frame.
  struct PictureSource {
    const qel::BaseTexture* texture = nullptr;
    ImageProgramKind kind = kProgram2D;
    int32_t format = 0;
  };
  // The picture the display pass reads while DrawPicture draws it; null otherwise.
  const PictureSource* shown_source_ = nullptr;
  const qel::ObjectRef<qel::IOpenGLBaseTexture>* shown_device_ = nullptr;
  // The image pass of the engine's interface (Vulkan's or Direct3D 12's, which draw the canvas meshes from
  // the CPU); null on OpenGL, which has its image programs, and when the interface's pass could not be made.
  FirstPass* GetImagePass(const qel::GraphicsEngine& engine) const;
  void DrawPicture(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item, const PictureSource& source,
                   const qel::ObjectRef<qel::IOpenGLBaseTexture>& device, const ImagePlacement& placement, int32_t w,
                   int32_t h, const qel::Color& background);
  // Fills the canvas with the colour except the covered rectangle (canvas pixels; empty: none).
  void FillBackground(qel::GraphicsEngine& engine, const qel::Color& colour, const qel::GpuRect& covered = {});
  // The canvas pixels that the display pass certainly replaces, inside the canvas: empty in the cross
  // (its empty cells are discarded) and without a canvas quad.
  qel::GpuRect ComputeDisplayPassCover(const ImageItem& item, const ImagePlacement& placement) const;
  // Split handle, panel readouts and the frame's flags, after the picture.
  void DrawOverlaysAndReadouts(qel::GraphicsEngine& engine, ImageItem& item, const ImagePlacement& placement);
  TextureDrawState draw_state_;
  // The item shows a memory failure from now on instead of being asked for, and refused, again every
  // frame; refused for want of descriptors, it is asked for once more when room is made (before: the
  // heaps before the textures were asked for).
  void MarkMemoryFailure(qel::GpuDevice* device, const std::shared_ptr<ImageItem>& item,
                         const DescriptorRoomWaits::Snapshot& before);
  DescriptorRoomWaits descriptor_waits_;
  // The marked texel as the probe last read it.
  std::array<float, 4> probe_value_ = {0.0f, 0.0f, 0.0f, 1.0f};

  // ---- Procedural-item draw path (ProceduralDrawPath.cpp) ----
  // The current procedural item's passes rendered into buffers of its render size, last pass first, and
  // pass 0's picture shown at the item's zoom and pan. Nothing but the background while its passes are
  // pending or its current pass is not linked, and on other interfaces than OpenGL.
  void DrawProceduralItem(qel::GraphicsEngine& engine, const qel::Color& background);
  // One pass into the frame buffer bound on entry, with its built-in uniforms and its first four samplers
  // (in name order) bound to units 0..3.
  void RenderShaderPass(qel::GraphicsEngine& engine, ProceduralImageItem* item, ShaderPass* pass, float time,
                        float delta, int32_t bw, int32_t bh);
  // Every pass holds a picture of the render size from an earlier draw.
  bool PassPicturesReady(const ProceduralImageItem& item, int32_t bw, int32_t bh) const;
  // Whether pass 0's picture may go to the canvas as it is: nothing on the item would change its values
  // (one view whose transform gives back what it reads, the SDR tone map without encoding, the channels and
  // no background or test pattern) and nothing reads the views (ViewsReadWhole), at a whole zoom of 1 or more
  // (at 2.5 a few pixel centres on texel edges pick the other texel than the chains' targets do).
  // A neutral grade (which still changes what lies outside AP0's positive range) qualifies too: graded is
  // then set, and the picture is shown through the grade's round trip.
  bool ShowsPassPictureAsIs(const ProceduralImageItem& item, bool* graded) const;
  // The program that shows a picture through a neutral grade of the canvas's to_AP0, built when missing or
  // made for another matrix; null (with one log line when built) when it does not link.
  qel::IOpenGLShaderProgram* NeutralGradeProgram();
  // Pass 0's picture at the item's zoom and pan through the display program, clamped by the canvas as the
  // tone map would clamp it and opaque; the exposure readouts measure it while the Tools window is shown.
  // The canvas around it is filled with background (all of it when nothing was drawn).
  void ShowPassPicture(qel::GraphicsEngine& engine, ProceduralImageItem& item,
                       const qel::ObjectRef<qel::IOpenGLBaseTexture>& picture, const ImagePlacement& placement,
                       const qel::Color& background, bool graded);
  // Both buffers of the pass at width x height, made anew when missing or of another size; made tells
  // whether they were.
  bool EnsurePassTargets(qel::GpuDevice* device, ShaderPass& pass, int32_t width, int32_t height, bool* made);
  void StartAnimationTimer();
  void StopAnimationTimer();
  void OnAnimationTick(void* user_data);
  // The item's clock brought up to the canvas clock as it becomes current (or restarted).
  void TakeItemClock(ProceduralImageItem& item, bool restart);
  void RestartShaderClock();
  // The pointer as the current procedural item's passes see it (their "mouse" built-in).
  enum PassPointerPhase { kPassPointerPressed, kPassPointerDragged, kPassPointerReleased };
  void TrackPassPointer(int x, int y, PassPointerPhase phase);
  // Whether a pass of the item, or the selected modifier's, reads the pointer.
  bool PassesReadPointer(const ProceduralImageItem& item) const;
  std::unique_ptr<ProceduralDrawState> procedural_;
  // Pass 0's picture while the frame that rendered it runs through the views' chains: read where a texture
  // item's flattened image is, so that flatten_target_ never stands for a pass buffer. Empty between frames.
  qel::ObjectRef<qel::IOpenGLBaseTexture> procedural_picture_;
  // The image the exposure and the Dynamic Range view read: that picture, else flatten_target_.
  const qel::ObjectRef<qel::IOpenGLBaseTexture>& FlattenedPicture() const {
    return procedural_picture_ ? procedural_picture_ : flatten_target_;
  }
  // Frames the procedural path has drawn a picture in.
  uint64_t procedural_frames_ = 0;

  // ---- Output modifier (OutputModifierDraw.cpp) ----
  // The selected modifier's current pass, fed pass 0's picture of the item in slot 0, rendered into its
  // target buffer at the item's render size; that buffer is what the frame shows. Nothing without a
  // selected, linked modifier. Runs with the passes' frame buffer bound.
  void RenderOutputModifier(qel::GraphicsEngine& engine, ProceduralImageItem& item, float delta, int32_t bw,
                            int32_t bh);
  // The modifier's picture of this frame; empty between frames and without a modifier.
  qel::ObjectRef<qel::IOpenGLBaseTexture> modifier_picture_;

  // ---- Direct3D 12 and Vulkan passes (null until those back ends are built) ----
  std::unique_ptr<FirstPassVk> first_pass_vk_;
  std::unique_ptr<FirstPassDX> first_pass_dx_;
  std::unique_ptr<CanvasGridVk> grid_pass_vk_;
  std::unique_ptr<CanvasGridDX> grid_pass_dx_;

  ImageCanvas* canvas_;
  bool pixel_grid_shown_ = false;
  bool linear_filtering_ = false;
  bool show_background_ = false;
  std::array<float, 2> wheel_position_ = {-1.0f, -1.0f};
  std::array<float, 2> hover_texel_ = {-1.0f, -1.0f};
  std::array<float, 2> marked_texel_ = {-1.0f, -1.0f};
  std::array<float, 2> marked_position_ = {-1.0f, -1.0f};
  // The marked texel's row as the probe last read it, one RGBA float sample per texel.
  std::vector<std::array<float, 4>> profile_samples_;
  int32_t channel_mask_ = 0;
  CanvasPointerState pointer_state_;
  // That of the current item's shown region (grown when its level grows); 0 without one.
  int32_t target_width_ = 0;
  int32_t target_height_ = 0;

  // Status labels shown instead of an image that cannot be drawn, and the product label of the empty canvas.
  // Each wraps at word boundaries and is made smaller until it fits the canvas. The status labels are made
  // when a status first shows one: most runs never lay them out.
  qel::ObjectRef<qel::StaticText> unknown_format_label_;
  qel::ObjectRef<qel::StaticText> too_large_label_;
  qel::ObjectRef<qel::StaticText> memory_failure_label_;
  // The label last fitted and the canvas size it was fitted to.
  const qel::StaticText* fitted_label_ = nullptr;
  int32_t fitted_width_ = 0;
  int32_t fitted_height_ = 0;
  qel::ObjectRef<qel::StaticTextLine> product_label_;

  qel::TimerHandle busy_timer_;
  std::unique_ptr<qel::TimerFunctor> busy_functor_;

  qel::ObjectRef<qel::IOpenGLTexture2D> split_handle_texture_;
  int32_t split_handle_width_ = 0;
  int32_t split_handle_height_ = 0;
  int32_t split_handle_x_ = 0;
  int32_t split_handle_y_ = 0;
  bool split_handle_interactive_ = true;
  bool split_handle_grabbed_ = false;
  float split_position_ = 0.5f;

  // Null when the device makes no 2D texture; key_states_ is kept all the same.
  qel::ObjectRef<qel::IOpenGLTexture2D> keyboard_texture_;
  int32_t keyboard_width_ = kKeyboardWidth;
  int32_t keyboard_height_ = kKeyboardHeight;
  std::vector<uint8_t> key_states_;

  std::vector<std::shared_ptr<ImageItem>> modifiers_;
  // One of modifiers_, or none. It applies to procedural items only.
  std::shared_ptr<ImageItem> selected_modifier_;
  // Local time at construction: year, month, day, hour, minute, second, microseconds.
  std::array<int32_t, 7> date_ = {};

  qel::ObjectRef<qel::Texture2D> checkerboard_texture_;

  // OpenGL measurement passes, made (and their programs compiled) by the first frame that shows an image;
  // the probe is made on every interface, the others on OpenGL only.
  std::unique_ptr<ComputeHistogramGL> histogram_pass_gl_;
  std::unique_ptr<ComputeExposureGL> exposure_pass_gl_;
  std::unique_ptr<ComputePixelProbe> probe_pass_gl_;
  bool measurement_passes_made_ = false;
  void MakeMeasurementPasses();
  // The flattening and chain passes, their programs compiled when a frame first draws with them.
  void MakeQuadPasses();
  // With nothing shown, the programs that only pictures draw with go (the image programs, the flattening,
  // the chain and the measurement passes), as they were before the first picture. OpenGL, programs
  // built when needed, only; nothing is done until a picture has been shown since (a start, or an image
  // still loading, neither remakes the passes nor hands heap pages back for the next allocations to fault in).
  void ReleasePicturePrograms();
  bool picture_shown_since_release_ = false;
  // OpenGL quad passes of the HDR display; the two ACES passes are made but no operator selects them.
  std::unique_ptr<HDRTransformPass> hdr_transform_pass_;
  std::unique_ptr<ToneMapSDR> tone_map_sdr_;
  std::unique_ptr<ToneMapLinear> tone_map_linear_;
  std::unique_ptr<ToneMapReinhard> tone_map_reinhard_;
  std::unique_ptr<ToneMapSimple> tone_map_simple_;
  std::unique_ptr<ToneMapParameterizedACES> tone_map_aces_;
  std::unique_ptr<ToneMapLUTACES> tone_map_aces_lut_;
  std::unique_ptr<ToneMapTestPattern> tone_map_test_pattern_;

  std::unique_ptr<ColorGradeTransformInput> color_grade_dx_;
  std::unique_ptr<ToneMapSDRDX> tone_map_sdr_dx_;
  std::unique_ptr<FlattenTextureDX> flatten_dx_;
  std::unique_ptr<ComputeExposureDX> exposure_dx_;
  std::unique_ptr<ComputeHistogramDX> histogram_dx_;
  std::unique_ptr<ColorGradeTransformInputVk> color_grade_vk_;
  std::unique_ptr<TonemapSDRVk> tone_map_sdr_vk_;
  std::unique_ptr<FlattenTextureVk> flatten_vk_;
  std::unique_ptr<ComputeExposureVk> exposure_vk_;
  std::unique_ptr<ComputeHistogramVk> histogram_vk_;
  // The Direct3D 12 or Vulkan passes, chosen by the display's interface (all null on OpenGL and for passes
  // that interface could not make).
  struct InterfacePasses {
    ComputeExposurePass* exposure = nullptr;
    ComputeHistogramPass* histogram = nullptr;
    ColorGradeTransformPass* grade = nullptr;
    ToneMapSDRPass* tone_map_sdr = nullptr;
  };
  InterfacePasses GetInterfacePasses() const;

  // The Tools window with the HDR panel; null until one is attached.
  std::unique_ptr<CanvasToolsInterface> tools_;
  int32_t compositor_tab_ = -1;

  // Set when an item becomes current, cleared by the frame that draws it.
  bool item_changed_ = false;
  int32_t grid_spacing_ = 1;
  float grid_opacity_ = 1.0f;
  // Linear sRGB to ACES AP0, rows of four (the fourth column 0).
  float srgb_to_ap0_[3][4] = {};

  // Meshes, device copies and image programs of the current item.
  CanvasGeometry geometry_;
  // Whether the display draws with OpenGL, read once at construction.
  bool opengl_ = true;
  int graphics_api_ = -1;  // the display's interface, set by the constructor
  // The OpenGL copies of the image programs' blocks.
  PixelConstants pixel_constants_{};
  VertexConstants vertex_constants_{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
  // Every offscreen pass draws through it; made on first use.
  qel::ObjectRef<qel::IOpenGLFrameBufferObject> frame_buffer_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> depth_target_;
  qel::PixelFormatId target_color_format_ = qel::RGBA16_FLOAT;
  qel::PixelFormatId target_depth_format_ = qel::D24_UNORM_S8_UINT;
  // The intermediate targets, all of the target size; only those the view needs exist. The draw path
  // uses work_targets_[1] alone.
  qel::ObjectRef<qel::IOpenGLBaseTexture> work_targets_[2];
  qel::ObjectRef<qel::IOpenGLBaseTexture> view_targets_[2];
  // The view export asked for: the next frame computes the views whole and writes view 1's picture.
  std::unique_ptr<ExportSettings> pending_export_;
  // What the last export did; read by the canvas once the frame ends.
  std::unique_ptr<ViewExportResult> export_result_;
  // Reads view 1 back and writes it as the pending request asks (called by the draw once the views hold
  // the whole picture of w x h).
  void WritePendingExport(qel::GraphicsEngine& engine, int32_t w, int32_t h);
  qel::ObjectRef<qel::IOpenGLBaseTexture> image_target_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> flatten_target_;
  // The band of the flattened picture being measured; held only during the measurement.
  qel::ObjectRef<qel::IOpenGLBaseTexture> band_target_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> mask_target_;
  // Copies the shown level, layer, slice or face into flatten_target_; draws on OpenGL only.
  std::unique_ptr<TextureToRGBA16FloatRenderer> flatten_pass_gl_;

 private:
  bool RenderProceduralPasses(qel::GraphicsEngine& engine, ProceduralImageItem& item, int32_t bw, int32_t bh);
  // Back to the canvas's own target, viewport and projection after off-screen passes, with its clipping
  // rectangle applied again; `own` is the off-screen frame buffer, left if no target was bound before.
  void RestoreCanvasTarget(qel::GraphicsEngine& engine, const qel::ObjectRef<qel::IOpenGLFrameBufferObject>& saved,
                           const qel::GpuRect& saved_viewport, qel::IOpenGLFrameBufferObject* own);
  TextureFrameKey MakeFrameKey(ImageItem& item, const qel::BaseTexture* texture, const qel::IOpenGLBaseTexture& device,
                               int32_t w, int32_t h) const;
  // The views' chains again on the image pass's last picture, when only their settings changed.
  bool DrawChainsOnly(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item, int32_t w, int32_t h);
  // Vulkan: the cube views' image target blue where no face is drawn, and the cross's mask empty and
  // current as the second target.
  bool ClearCubeTargets(qel::GraphicsEngine& engine, ImageItemMode mode);
  // Image pass and views; with flatten the flattening first (a new image), without it the image pass
  // alone for another part of the same image.
  bool DrawOffscreen(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item, const PictureSource& source,
                     const qel::ObjectRef<qel::IOpenGLBaseTexture>& device, const ImagePlacement& placement,
                     int32_t w, int32_t h, bool flatten = true);
  // With flatten (flattening through the image pass), the shown texels unmixed and without the
  // checkerboard, uncounted.
  bool DrawImagePass(qel::GraphicsEngine& engine, ImageItem& item, const PictureSource& source,
                     const qel::ObjectRef<qel::IOpenGLBaseTexture>& device, const ImagePlacement& placement,
                     int32_t w, int32_t h, bool flatten = false);
  // Draws image_target_ through each view's chain into its view target, the whole picture or chain_part_,
  // and notes what the views then hold.
  bool DrawViews(qel::GraphicsEngine& engine, const std::shared_ptr<ImageItem>& item);
  // False when nothing was drawn.
  bool DrawDisplayPass(qel::GraphicsEngine& engine, ImageItem& item, const ImagePlacement& placement);
  // The display pass through the view's own chain (draw_state_.display_chain), out of image_target_ onto
  // the quad; false when something is missing or the program does not build.
  bool DrawViewChainOnWindow(qel::GraphicsEngineOpenGL& engine, ImageItem& item, const qel::CachedMeshBuffer* quad);
  // DrawViewChainOnWindow's draw where the display pass reads the picture's texture (display_reads_source_).
  bool DrawSourceChainOnWindow(qel::GraphicsEngineOpenGL& engine, ImageItem& item, const qel::CachedMeshBuffer* quad,
                               bool encode);
  // rect_position and rect_dimension: the canvas's place in the surface it draws into, y up.
  void FillRectConstants(PixelConstants& pixel) const;
  // Reads the marked texel before and after tone mapping and draws the two profiles of its row.
  void ProbeMarkedTexel(qel::GraphicsEngine& engine, ImageItem& item);
  // The latest histogram and exposure values to the display-settings panel, only when they changed: the
  // panel's views redraw whenever they are handed values.
  void HandHistogramToPanel();
  void ShowExposureReadouts();
  std::vector<HistogramCounts> handed_histogram_;
  std::vector<float> histogram_floats_;            // Vulkan's bins as its pass gives them
  std::vector<HistogramCounts> interface_histogram_;  // and as counts
  std::vector<qel::HistogramBin> histogram_bins_;
  std::array<double, 2> shown_readouts_ = {-1.0, -1.0};

  // The current item when it has something to zoom: a level of at least 1 x 1.
  ImageItem* ZoomableItem(int32_t* width, int32_t* height) const;
  void ApplyZoom(ImageItem& item, int32_t width, int32_t height, float n, bool keep_point, float px, float py);
  // Stores the zoom, kept above 0, and reports it in percent.
  void SetItemZoom(ImageItem& item, float zoom);
  // The pan that places the image zoomed to n, kept at the right and bottom edges: the image's left and
  // top at the canvas's edges, then moved so that the texel (u, v) lies under (px, py), or centred when
  // there is no such point.
  std::array<int32_t, 2> PanForZoom(int32_t width, int32_t height, float n, bool keep_point, float u, float v,
                                    float px, float py) const;
};

}  // namespace dravolith
