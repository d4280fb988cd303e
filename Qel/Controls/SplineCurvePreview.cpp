/*
 * Shows a small spline curve and lets a click open it for editing in a modal window that runs on
 * its own thread. OpenEditor notes the current list as the one to go back to and starts that
 * thread; BuildSplineCurveWindow then runs there and connects slots that write the shared record.
 * A one-shot timer brings PollEditor round again on the preview's side, where it copies the
 * committed knots into knots_, rebuilds the spline and asks for a redraw. The two threads exchange
 * knots only through the record and its mutex, so knots_ and spline_ need no lock.
 */
#include "Qel/Controls/SplineCurvePreview.h"

#include <algorithm>
#include <cmath>

#include "Qel/Controls/Button.h"
#include "Qel/Controls/RangeValue.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Engine/EngineScopes.h"
#include "QelGraphics/Engine/GraphicsEngine.h"

namespace qel {
namespace {

const Color kPreviewFill(0xFFAAAAAAu);
const Color kPreviewOutline(0xFF868686u);
const Color kCurveLine(1.0f, 1.0f, 1.0f, 1.0f);
// A tool window with a caption.
constexpr int kEditorWindowKind = 3;

}  // namespace

void BuildSplineCurveWindow(AbstractThread* thread, void* data) {
  auto* window = dynamic_cast<WindowThread*>(thread);
  if (!window) return;
  std::shared_ptr<SplineEditState> state;
  // The thread passes a bare pointer, and shared_from_this turns it into a share of the ownership,
  // which the slots below copy. It needs a record that a shared_ptr already owns, as state_ does.
  if (data) state = static_cast<SplineEditState*>(data)->shared_from_this();

  auto* layout = new VLayout;
  auto* editor = new SplineCurveEditor(__FILE__, __LINE__);
  if (state) {
    // The list is copied out so that the mutex is free again before the editor is called. The
    // mutex is not recursive, so a slot that locks it must not run while it is held here.
    SplineKnotList committed;
    {
      std::lock_guard lock(state->mutex);
      committed = state->committed;
    }
    editor->SetKnots(committed);
    // Connected after SetKnots, so loading the list cannot mark the record as changed.
    editor->curve_changed.connect([state](SplineCurveEditor* source) {
      std::lock_guard lock(state->mutex);
      AssignKnots(state->committed, source->GetKnots());
      state->changed = true;
    });
  } else {
    editor->ResetKnots();
    editor->AddKnot(0.0, 0.0, false);
    editor->AddKnot(1.0, 1.0, false);
  }

  auto* row = new HLayout("Dialog Buttons");
  auto* ok = new StyledButton("Ok", __FILE__, __LINE__);
  auto* cancel = new StyledButton("Cancel", __FILE__, __LINE__);
  for (Button* button : {ok, cancel}) {
    button->SetMinimumWidth(60);
    button->SetMinimumHeight(20);
  }
  // The editor and the buttons live in the window's layout, which goes only after the loop ended: the
  // slots never outlive them.
  ok->mouse_click_notify.connect([state, editor, window] {
    // Clearing open makes the next poll the last one. That poll reads the committed list whatever
    // the changed flag says, so the list has to be stored under the same lock.
    if (state) {
      std::lock_guard lock(state->mutex);
      AssignKnots(state->committed, editor->GetKnots());
      AssignKnots(state->working, state->committed);
      state->changed = true;
      state->open = false;
    }
    window->RequestExit();
  });
  cancel->mouse_click_notify.connect([state, window] {
    if (state) {
      std::lock_guard lock(state->mutex);
      // The working list has not been touched since OpenEditor filled it, so this undoes every
      // live edit that the curve_changed slot stored.
      AssignKnots(state->committed, state->working);
      state->changed = true;
      state->open = false;
    }
    window->RequestExit();
  });

  row->SetSpaceBetweenChildren(6);
  row->SetVerticalPadding(2);
  row->AddChild(static_cast<size_t>(-1), ok, 0, 0, 0, 100.0f);
  row->AddChild(static_cast<size_t>(-1), cancel, 0, 0, 0, 100.0f);
  row->SetSpaceBetweenChildren(18);
  row->SetHorizontalPadding(10);
  // The buttons sit at the right end.
  row->SetContentStacking(2);

  layout->AddChild(static_cast<size_t>(-1), editor, 1, 0, 0, 100.0f);
  layout->AddChild(static_cast<size_t>(-1), row, 0, 0, 0, 100.0f);
  window->SetLayout(layout);
  // The window opens at the layout's smallest size.
  layout->SetWidth(1);
  layout->SetHeight(1);
  layout->ComputeContentSize();
  window->SetWindowSize(layout->GetWidth(), layout->GetHeight());
}

SplineCurvePreview::SplineCurvePreview(const char*, int) {
  SetFixedSize(kSide, kSide);
  lookup_ = renderer_.CreateCurveTexture(kSplineLookupWidth, kSplineLookupHeight);
  checkerboard_ = MakeCurveCheckerboard(4);
  // The spline is built from the default knots here, so the first draw has a curve even if
  // SetKnots is never called.
  Rebuild();
  mouse_click.connect([this](int, int, unsigned long, unsigned long) { OpenEditor(); });
  functor_.expired.connect(sigc::mem_fun(*this, &SplineCurvePreview::PollEditor));
}

SplineCurvePreview::~SplineCurvePreview() {
  // The slot on the parent's loop and the timer go first, as the timer's slot points at this
  // object. The record may outlive the preview through the editor thread's slots.
  parent_loop_ended_.disconnect();
  RemoveTimer(timer_);
  std::lock_guard lock(state_->mutex);
  state_->open = false;
  if (WindowThread* editor = std::exchange(state_->editor_thread, nullptr)) editor->RequestExit();
}

// The shared copy is what the next OpenEditor saves for Cancel and what the builder loads into the
// editor. Knots set while an editor is open do not reach its working list.
void SplineCurvePreview::SetKnots(const SplineKnotList& knots) {
  AssignKnots(knots_, knots);
  {
    std::lock_guard lock(state_->mutex);
    AssignKnots(state_->committed, knots_);
  }
  Rebuild();
  RequestRedraw();
}

void SplineCurvePreview::OpenEditor() {
  WindowThread* parent = GetCurrentWindowThread();
  TimerHandler* timers = GetCurrentTimerHandler();
  if (!parent || !timers) return;
  {
    std::lock_guard lock(state_->mutex);
    // After Ok or Cancel the open flag is already down while polling_ stays up until the last
    // poll, so a click in between opens no second editor.
    if (polling_ || state_->open || state_->editor_thread) return;
    AssignKnots(state_->working, state_->committed);
  }
  WindowThread* editor = MakeModalWindowThread(kEditorWindowKind, "Spline Curve", 200, 200, parent,
                                               &BuildSplineCurveWindow, state_.get());
  if (!editor) {
    LogPrintf(0, "[SplineCurvePreview::OpenEditor] Cannot make the editor's window thread.");
    return;
  }
  // These slots hold the state for as long as the thread object lives, so the builder and the editor's
  // slots always find it. Both run on this thread, before the parent's loop deletes the thread object.
  std::shared_ptr<SplineEditState> state = state_;
  editor->thread_terminated.connect([state](void*) {
    std::lock_guard lock(state->mutex);
    state->editor_thread = nullptr;
  });
  // A weak pointer, so the parent's signal does not keep the record alive after the preview and
  // the editor have let go of it.
  std::weak_ptr<SplineEditState> weak = state_;
  parent_loop_ended_ = parent->loop_ended.connect([weak] {
    if (std::shared_ptr<SplineEditState> held = weak.lock()) {
      std::lock_guard lock(held->mutex);
      held->editor_thread = nullptr;
    }
  });
  {
    // Set before Start, because the new thread may run its slots at once. Setting open afterwards
    // could overwrite the false that a quick Ok or Cancel had stored.
    std::lock_guard lock(state_->mutex);
    state_->editor_thread = editor;
    state_->open = true;
  }
  if (editor->Start() == kThreadStartFailed) {
    LogPrintf(0, "[SplineCurvePreview::OpenEditor] The editor's window thread did not start.");
    // Undoes what was set up for the thread. polling_ is still false here, so a later click can
    // try again.
    parent_loop_ended_.disconnect();
    std::lock_guard lock(state_->mutex);
    state_->editor_thread = nullptr;
    state_->open = false;
    return;
  }
  polling_ = true;
  timers->AddOneShotTimer(timer_, kFirstPollMs, &functor_, nullptr);
}

void SplineCurvePreview::PollEditor(void*) {
  if (!polling_) return;
  bool take = false;
  bool editor_alive = false;
  SplineKnotList knots;
  {
    std::lock_guard lock(state_->mutex);
    // Only edits from an open editor are taken here; once open is down, the end of this method
    // fetches the final list instead.
    if (state_->changed && state_->open) {
      state_->changed = false;
      knots = state_->committed;
      take = true;
    }
    // The pointer is tested before the thread is asked for its state, since the termination slots
    // set it to null.
    editor_alive = state_->editor_thread && state_->editor_thread->GetThreadState() != kThreadStopped &&
                   state_->open;
  }
  // Applied after the lock is released, so the editor's thread does not wait while the spline is
  // rebuilt.
  if (take) {
    AssignKnots(knots_, knots);
    Rebuild();
    RequestRedraw();
  }
  if (editor_alive) {
    // The timer fires once, so each poll has to arm the next. Without a timer handler the code
    // falls through and ends the polling with a last copy.
    if (TimerHandler* timers = GetCurrentTimerHandler()) {
      timers->AddOneShotTimer(timer_, kPollMs, &functor_, nullptr);
      return;
    }
  }
  StopPolling();
  {
    std::lock_guard lock(state_->mutex);
    knots = state_->committed;
  }
  AssignKnots(knots_, knots);
  Rebuild();
  RequestRedraw();
}

// With polling_ false, a timer call that still arrives returns at the top of PollEditor.
void SplineCurvePreview::StopPolling() {
  if (timer_.IsActive()) RemoveTimer(timer_);
  timer_.Release();
  polling_ = false;
  parent_loop_ended_.disconnect();
  // The last poll: the window has gone or is going, and this preview no longer looks at its thread.
  std::lock_guard lock(state_->mutex);
  state_->editor_thread = nullptr;
}

int32_t SplineCurvePreview::CurvePixelY(double x) const {
  const Geometry r = GetLocalGeometry();
  const int32_t height = std::max(r.height - 2, 0);
  // Fewer than two knots make no curve, so y counts as 0. In the 47-pixel view the inner height is
  // 45: y = 1 gives pixel 1, and y = 0.5 gives 0.5 * 45 + 1 = 23.5, cut to 23.
  const double y = knots_.size() >= 2 ? spline_.Evaluate(x) : 0.0;
  return TruncateToPixel((1.0 - (y - y_minimum_) / (double{y_maximum_} - y_minimum_)) * height + 1);
}

void SplineCurvePreview::Draw(GraphicsEngine& engine, bool) {
  const Geometry r = GetLocalGeometry();
  if (BasePainter* painter = GetCurrentPainter()) painter->PaintBackground(engine, r);
  engine.DrawColorQuad(r.x, r.y, r.width, r.height, kPreviewFill);
  engine.DrawQuadOutline(static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.width),
                         static_cast<float>(r.height), kPreviewOutline);
  // One pixel is left on each side for the outline, and the clipping keeps the curve off it. A
  // view under two pixels wide or high gives an empty rectangle, not a negative one.
  const Geometry inner{r.x + 1, r.y + 1, std::max(r.width - 2, 0), std::max(r.height - 2, 0)};
  engine.PushClippingRectangle({inner.x, inner.y, inner.width, inner.height});
  const bool has_curve = knots_.size() >= 2;
  // The lookup texture is refilled at every draw, before Plot reads it, so Rebuild only has to
  // update the spline.
  if (lookup_ && renderer_.IsAvailable()) FillSplineLookup(*lookup_, spline_, has_curve);
  if (checkerboard_) {
    checkerboard_->SetGeometry(inner);
    checkerboard_->Render(engine);
  }
  {
    AlphaBlendScope blend(engine, true, BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA);
    renderer_.Plot(*this, inner, lookup_, kSplineBelowCurve, kSplineAboveCurve);
    // Alpha writes are off for the line, so it changes the colours but leaves the target's alpha
    // as it was.
    ColorMaskScope mask(engine, true, true, true, false);
    const int32_t n = inner.width;
    // Two columns are the least that make a segment, and the test also keeps n - 1 from being a
    // zero divisor below.
    if (n > 1) {
      // Clearing keeps the vector's memory, so later draws of the same size need not allocate
      // again.
      polyline_.clear();
      const double span = double{x_maximum_} - x_minimum_;
      const double step = span / (n - 1);
      int32_t previous_x = 0;
      int32_t previous_y = 0;
      for (int32_t k = 0; k < n; ++k) {
        const double x = x_minimum_ + step * k;
        // With n = 45 and inner.x = 1 the step is 1/44: k = 0 gives pixel 1, k = 22 gives x = 0.5
        // and 23.5, cut to 23, and k = 44 gives 46.
        const int32_t px = TruncateToPixel((x - x_minimum_) * n / span + inner.x);
        const int32_t py = CurvePixelY(x);
        if (k > 0) {
          AppendCurveLine(polyline_, static_cast<float>(previous_x), static_cast<float>(previous_y),
                          static_cast<float>(px), static_cast<float>(py), kCurveLine);
        }
        previous_x = px;
        previous_y = py;
      }
      const auto* bytes = reinterpret_cast<const uint8_t*>(polyline_.data());
      engine.DrawLineList({bytes, polyline_.size() * sizeof(TexturedVertex)},
                          static_cast<int32_t>(polyline_.size()));
    }
  }
  engine.PopClippingRectangle();
}

}  // namespace qel
