#pragma once
// Curves y = f(x) on x 0..1 and y 0..1 given by knots and interpolated by a cubic spline. The knot list
// helpers keep a list sorted by x with no two knots at one x, so the spline always gets strictly rising x.
// SplineCurveEditor is the large view where the user adds (a press on the curve), moves (a drag) and
// deletes (Delete or Backspace) knots; the curve is shaded through the function-graph renderer of its
// window's interface from a 256-column look-up texture.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/View.h"
#include "Qel/Controls/CurveRenderer.h"
#include "QelCore/CubicSpline.h"
#include "QelGraphics/Engine/EngineRenderers.h"

namespace qel {

class TextureLayer;

struct SplineKnot {
  double x = 0.0;
  double y = 0.0;
  bool selected = false;
  // Knots with this set are left out of the spline; nothing sets it.
  bool reserved = false;
};

using SplineKnotList = std::vector<SplineKnot>;

// An existing knot at exactly (x, y) stays as it is; one at exactly x takes y and the flag; otherwise the
// knot joins the list, which is sorted by x again.
void AddOrUpdateKnot(SplineKnotList& list, double x, double y, bool selected);
// The target becomes an exact copy of the source (the default (0, 0), (1, 1) when it is the source itself).
void AssignKnots(SplineKnotList& target, const SplineKnotList& source);
// The list (0, 0), (1, 1).
SplineKnotList DefaultKnots();
// The spline through the list's knots with natural ends; fewer than two knots leave it empty.
void BuildSpline(CubicSpline& spline, const SplineKnotList& list);

// The look-up columns of a spline over the fixed ranges: column c samples x = c / 256 (in single precision)
// and holds truncate(clamp(y, 0, 1) x 255) in all four channels of every row.
constexpr int32_t kSplineLookupWidth = 256;
constexpr int32_t kSplineLookupHeight = 4;
// False, with a log line, when the texture cannot be locked.
bool FillSplineLookup(IOpenGLBaseTexture& texture, const CubicSpline& spline, bool has_curve);

// The curve's two shades: below with alpha 0.6, above opaque.
extern const Color kSplineBelowCurve;
extern const Color kSplineAboveCurve;

class SplineCurveEditor : public View {
  QEL_OBJECT_TYPE(SplineCurveEditor, View)

 public:
  // The curve area leaves this much on every side.
  static constexpr int32_t kInset = 20;
  // A press within this many pixels of a knot's centre grabs it.
  static constexpr int32_t kGrabDistance = 4;
  // What a drag keeps between neighbouring knots.
  static constexpr double kKnotGap = 0.01;

  SplineCurveEditor(const char* file = nullptr, int line = 0);
  ~SplineCurveEditor() override;

  // The knot joins the list, the spline is rebuilt, curve_changed is emitted and a redraw queued.
  void AddKnot(double x, double y, bool selected);
  // Back to (0, 0), (1, 1) without rebuilding the spline or telling anyone.
  void ResetKnots();
  // A copy of the list; the spline is rebuilt, nothing is told, nothing redrawn.
  void SetKnots(const SplineKnotList& knots);
  const SplineKnotList& GetKnots() const { return knots_; }
  // 0 with fewer than two knots; the end knots' y beyond them, the spline between; clamped to the y range.
  double GetClampedValue(double x) const;
  // The pixel of a knot in the view's own coordinates.
  int32_t KnotPixelX(double x) const;
  int32_t KnotPixelY(double y) const;
  float GetGrabOffsetX() const { return grab_x_; }
  float GetGrabOffsetY() const { return grab_y_; }

  // Pointer positions in the view's own coordinates.
  void OnMouseDown(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseUp(int x, int y, unsigned long buttons, unsigned long keys);
  void OnMouseDrag(int x, int y, int dx, int dy, unsigned long buttons, unsigned long keys);
  void OnKeyDown(unsigned long event_type, unsigned long key, unsigned long modifiers, const char* text,
                 unsigned short repeat);

  // Delete and Backspace reach the editor while it has the key focus.
  bool WantsKeyEvent(uint32_t event_type, uint32_t key_symbol, const char* text) override;
  void Draw(GraphicsEngine& engine, bool force) override;

  bool HasRenderer() const { return renderer_.IsAvailable(); }
  const DeviceTextureRef& GetLookupTexture() const { return lookup_; }

  sigc::signal<void, SplineCurveEditor*> curve_changed;

 private:
  void Rebuild() { BuildSpline(spline_, knots_); }
  // Keeps knot `index` strictly between its neighbours, 0.01 from each where they leave room.
  void KeepGaps(size_t index);
  void DrawCurve(GraphicsEngine& engine, const Geometry& area);

  float x_minimum_ = 0.0f;
  float y_minimum_ = 0.0f;
  float x_maximum_ = 1.0f;
  float y_maximum_ = 1.0f;
  float grab_x_ = 0.0f;
  float grab_y_ = 0.0f;
  SplineKnotList knots_ = DefaultKnots();
  CubicSpline spline_;
  CurveRenderer renderer_;
  DeviceTextureRef lookup_;
  std::unique_ptr<TextureLayer> checkerboard_;
  std::unique_ptr<TextureLayer> knot_layer_;
  // The curve's vertices, reserved once for the widest area seen.
  std::vector<TexturedVertex> polyline_;
};

// The checkerboard under both curve views: 64 x 64 texels of the two greys in square cells of this size,
// repeated over any rectangle at one texel per pixel.
std::unique_ptr<TextureLayer> MakeCurveCheckerboard(int32_t cell);

// Appends the line from (x0, y0) to (x1, y1) to a line list.
void AppendCurveLine(std::vector<TexturedVertex>& lines, float x0, float y0, float x1, float y1, const Color& colour);

}  // namespace qel
