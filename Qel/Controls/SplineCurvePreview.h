#pragma once
// A 47 x 47 view of a spline curve; a click opens the curve editor in a modal tool window "Spline Curve" on
// a window thread of its own, which the preview follows live by polling the state they share ("Ok" keeps
// the edits, "Cancel" brings back the curve from before, the window's close button keeps the live edits).
#include <cstdint>
#include <memory>
#include <mutex>

#include <sigc++/connection.h>

#include "Qel/Areas/View.h"
#include "Qel/Controls/CurveRenderer.h"
#include "Qel/Controls/SplineCurveEditor.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelCore/CubicSpline.h"

namespace qel {

class AbstractThread;
class TextureLayer;
class WindowThread;

// What a preview and its editor window share. The editor's thread writes the committed list and the flags
// in its slots, the preview's thread reads them in its poll, both under the mutex. The record is kept alive
// by the preview and by the editor thread's slots, whichever goes last.
struct SplineEditState : std::enable_shared_from_this<SplineEditState> {
  std::mutex mutex;
  // The list as it was when the window opened.
  SplineKnotList working;
  // The list the preview shows.
  SplineKnotList committed = DefaultKnots();
  bool changed = false;
  bool open = false;
  // The editor window's thread, touched only on the preview's thread: its parent's loop, which runs there
  // too, deletes it, and the slots that see that coming clear this first.
  WindowThread* editor_thread = nullptr;
};

// Builds the editor window on its new thread; `data` is the SplineEditState (null: a window of its own
// with the identity curve).
void BuildSplineCurveWindow(AbstractThread* thread, void* data);

class SplineCurvePreview : public View {
 public:
  static constexpr int32_t kSide = 47;
  // Milliseconds before the first poll of an open editor and between the later ones.
  static constexpr int32_t kFirstPollMs = 33;
  static constexpr int32_t kPollMs = 30;

  SplineCurvePreview(const char* file = nullptr, int line = 0);
  // An open editor window is asked to close; it keeps the shared state until it has.
  ~SplineCurvePreview() override;

  // On a window thread: opens the editor over this view's window and starts polling it. Nothing while
  // one is open.
  void OpenEditor();
  // The timer's slot: takes live edits, and once the window has gone the final curve.
  void PollEditor(void* unused);

  void Draw(GraphicsEngine& engine, bool force) override;

  const SplineKnotList& GetKnots() const { return knots_; }
  // Shown at the next draw; the editor opens with them.
  void SetKnots(const SplineKnotList& knots);
  const std::shared_ptr<SplineEditState>& GetEditState() const { return state_; }
  bool IsPolling() const { return polling_; }
  bool HasRenderer() const { return renderer_.IsAvailable(); }
  const DeviceTextureRef& GetLookupTexture() const { return lookup_; }
  // The y pixel of the curve at x, as the white line is drawn over the inner rectangle.
  int32_t CurvePixelY(double x) const;

 private:
  void Rebuild() { BuildSpline(spline_, knots_); }
  void StopPolling();

  float x_minimum_ = 0.0f;
  float y_minimum_ = 0.0f;
  float x_maximum_ = 1.0f;
  float y_maximum_ = 1.0f;
  TimerHandle timer_;
  TimerFunctor functor_;
  bool polling_ = false;
  DeviceTextureRef lookup_;
  CurveRenderer renderer_;
  std::shared_ptr<SplineEditState> state_ = std::make_shared<SplineEditState>();
  SplineKnotList knots_ = DefaultKnots();
  CubicSpline spline_;
  std::unique_ptr<TextureLayer> checkerboard_;
  std::vector<TexturedVertex> polyline_;
  // The parent loop's end, which deletes the children it still holds.
  sigc::connection parent_loop_ended_;
};

}  // namespace qel
