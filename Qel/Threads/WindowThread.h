#pragma once
// The thread that owns one top-level window: its display (window, device and engine), painter, timers and
// compositor, the window's main layout and relayout queues, redraw requests from any thread, its child
// window threads with the modal state between them, and the event loop. The loop waits on the wait list
// (child threads, waitable timers, thread events, change notifications) and the message queue together,
// turns messages into toolkit events, dispatches them and draws frames on demand.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Areas/Geometry.h"
#include "Qel/Threads/AbstractThread.h"
#include "Qel/Threads/FiringSignal.h"
#include "Qel/Timers/TimerHandler.h"
#include "QelGraphics/Display/Event.h"
#include "QelPlatform/CriticalSection.h"

namespace qel {

class AbstractPaintLayer;
class Area;
class BasePainter;
class GraphicsDisplay;
class GraphicsEngine;
class PainterImageList;
class View;
class WindowCompositor;

// Asynchronous work polled about every 16 ms (GPU read-backs): a poll answering 0, or having no slot,
// drops the object.
struct SyncObject {
  AnsweringSignal<int, void*> poll;  // polled many times a second: fired without a per-emission node
  void* user_data = nullptr;
};

// Toolkit thread-local slot of the window threads.
inline constexpr int kWindowThreadSlot = 0;

class WindowThread : public AbstractThread {
 public:
  static constexpr ObjectTypeInfo kTypeInfo{"WindowThread", &AbstractThread::kTypeInfo};
  const ObjectTypeInfo& GetTypeInfo() const override { return kTypeInfo; }

  // Nothing runs on a thread yet; the wake-up and child-ended events are watched from the start.
  WindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent, bool modal,
               int graphics_api);
  // Cleans up first when the thread has not (the main window thread, deleted on its own thread).
  ~WindowThread() override;

  // ---- Life on the thread ----
  // A thread with a parent is launched by it.
  int32_t Start(uintptr_t parameter = 0) override;
  // On the thread that will run the loop: registers the thread, creates the display of the graphics
  // interface (false without one: unknown interface, no window or no device), the painter, timer handler
  // and compositor. True at once when already done.
  bool InitThread() override;
  // Runs the user function once, then Execute; nothing unless called on this thread after InitThread.
  void Run(uintptr_t parameter) override;
  // Shows the window (a child's; the main window is shown by the loop), runs the loop, reports the end to
  // the parent, then ends and deletes the children still held.
  void Execute();
  // Tears down, once: compositor, timers, painter and display are deleted on this thread.
  bool CleanupThread() override;

  // ---- Children and modal state ----
  // Starts the child and watches its end; a window-thread child is listed, and a modal one holds this
  // window tree. Nothing starts while a modal child holds this window (the child's state is answered).
  int32_t LaunchChild(AbstractThread* child) override;
  void RegisterChild(AbstractThread* child) override;
  void UnregisterChild(AbstractThread* child) override;
  // Called on the child's thread when its loop or work ended: the child marks itself ended and queues
  // itself; the modal state and the children list change on this thread when the loop serves the
  // child-ended event.
  void OnChildFinished(AbstractThread* child) override;
  // Every listed child is asked to stop; window threads also to leave their loops.
  void StopChildren() override;
  // On this thread after a window-thread child ended: releases the modal hold the child had and brings this
  // window to the front. Answers the child's state (0 when it is not listed).
  virtual int32_t RestoreAfterChild(AbstractThread* child);
  void BeginModal(WindowThread* child);
  void EndModal(WindowThread* child);
  // Asks each child still running (window threads to exit, workers to stop) and waits for its end.
  void WaitForChildren();
  // Callable from any thread: the loop ends at the end of its current pass.
  void RequestExit();

  // ---- The loop ----
  void EventLoop();
  // 1 when the event was handled, 0 when the loop must end (the loop then posts a quit message).
  int32_t DispatchEvent(const Event& event);
  // Draws the window through the compositor when the event or a request calls for it, and presents what
  // was drawn. The first frame is drawn in full.
  int32_t RenderFrame(const Event& event, bool forced);
  // The display calls this from its window procedure when the window must be drawn while the loop
  // cannot run: DispatchEvent, then RenderFrame without forcing.
  static void DispatchAndRender(const Event& event, void* window_thread);
  // Callable from any thread. On this thread during a dispatch, render or timer run the frame that follows
  // draws it; from another thread the loop is woken once however often it is asked before it wakes.
  void RequestRedraw();

  // ---- Wait list ----
  // A periodic waitable timer (first expiry after ms) whose only job is to wake the loop; answers its id,
  // or 0 when the wait list is full or the timer cannot be made (nothing is watched then).
  int32_t AddWaitableTimer(int32_t ms, bool redraw, const std::string& name);
  int32_t AddWaitableTimer(int32_t ms, const std::string& name) { return AddWaitableTimer(ms, true, name); }
  void RemoveWaitableTimer(int32_t id);
  // Stops watching the handle: deletes a child thread (taking it out of the children list first) or thread
  // event, closes a waitable timer; a change notification stays with its creator.
  void RemoveWaitObject(platform::Handle handle);
  // Called by the loop for a signalled thread event or change notification.
  void OnThreadEventFired(platform::Handle handle, WaitObject* wait_object);
  void OnFileChangeFired(platform::Handle handle, WaitObject* wait_object);
  // Called when the loop ends: closes every handle (events and notifications stay, closed) and empties the list.
  void CloseWaitObjects();
  // Set by AddWaitableTimer: the loop's next wait does not poll.
  bool IsWaitableTimerAdded() const { return waitable_timer_added_; }
  void ClearWaitableTimerAdded() { waitable_timer_added_ = false; }
  Win32ThreadEvent* GetWakeUpEvent() const { return wake_up_event_; }
  Win32ThreadEvent* GetChildEndedEvent() const { return child_ended_event_; }

  // ---- Members (each getter logs once per call when its member is missing) ----
  GraphicsDisplay* GetGraphicsDisplay() const;
  GraphicsEngine* GetGraphicsEngine() const;
  BasePainter* GetPainter() const;
  TimerHandler* GetTimerHandler() const;
  WindowCompositor* GetWindowCompositor() const;
  // Made on first use.
  PainterImageList* GetPainterImageList();
  // Without logging: whether the member is still there (the clean-up deletes it).
  bool HasWindowCompositor() const { return compositor_ != nullptr; }
  bool HasGraphicsDisplay() const { return display_ != nullptr; }
  Area* GetMainLayout() const { return main_layout_; }
  int GetGraphicsAPI() const { return graphics_api_; }
  bool IsComputingLayout() const { return computing_layout_; }
  bool IsDisplayReady() const;
  bool IsModal() const { return modal_; }
  bool IsHeldByModalChild() const { return held_by_modal_child_; }
  WindowThread* GetModalChild() const { return modal_child_; }
  bool IsInitialised() const { return initialised_; }
  const std::string& GetTitle() const { return title_; }
  int GetWindowKind() const { return window_kind_; }
  void SetWindowKind(int kind) { window_kind_ = kind; }

  // ---- Window ----
  void ShowWindow();
  void HideWindow();
  // Execute leaves the window hidden.
  void StartHidden() { show_on_start_ = false; }
  void HideMouseCursor();
  void ShowMouseCursor();
  // Negative sizes are made positive, 0 becomes 1; the client area gets that size.
  void SetWindowSize(int32_t width, int32_t height);
  // The compositor keeps a copy; null is ignored.
  void SetWindowBackgroundLayer(const AbstractPaintLayer* layer);

  // ---- Main layout: position and size follow the window ----
  // Takes a reference on the layout (releasing the one it replaces) and lays it out at once.
  void SetLayout(Area* layout);
  void SetLayoutPosition(int32_t x, int32_t y);
  // Main layout width = int(window width × factor + offset); the same for the height.
  void SetLayoutWidthFactor(float factor, int32_t offset);
  void SetLayoutHeightFactor(float factor, int32_t offset);
  void ResizeMainLayout();
  void RelayoutMainLayout();
  // Called by the compositor: paints the window background when the main layout queued a draw, then
  // draws the layout.
  void DrawLayout(GraphicsEngine& engine, bool force);
  // The view's absolute rectangle, kept until the end of the frame.
  void AddDirtyRect(View* view);
  const std::vector<Geometry>& GetDirtyRects() const { return dirty_rects_; }

  // ---- Relayout queues (the two queue operations may be called from any thread) ----
  // Queues the area once: in the floating queue when its render root is a floating window. False for null.
  bool ScheduleRelayout(Area* area);
  bool RemoveFromRelayoutQueues(Area* area);
  void RelayoutArea(Area* area, bool keep_computing_flag);
  void ProcessRelayoutQueue();
  void ProcessFloatingRelayoutQueue();
  size_t GetRelayoutQueueSize() const;
  size_t GetFloatingRelayoutQueueSize() const;

  // ---- Sync objects ----
  // Keeps a copy and polls it every 16 ms until its poll answers 0.
  void AddSyncObject(const SyncObject& object);
  size_t GetSyncObjectCount() const { return sync_objects_.size(); }

  // ---- Signals, all emitted on this thread ----
  // By every RequestRedraw (one made on another thread is told when the loop wakes for it).
  sigc::signal<void> redraw_requested;
  // On a size configuration, with the client rectangle.
  sigc::signal<void, int&, int&, int&, int&> window_configuration_changed;
  // On a close request: no slot, or a last slot answering true, ends the loop.
  sigc::signal<bool> close_requested;
  // Once, after the first wait of the loop; and after the loop ended.
  sigc::signal<void> loop_started;
  sigc::signal<void> loop_ended;
  // For a command from another instance (the event type, 31); the text is the display's hand-off text.
  sigc::signal<void, int> remote_command;
  // Every event DispatchEvent receives, before it acts on it.
  FiringSignal<const Event&> event_dispatched;
  // Right after each present, with the number of frames presented so far (1 for the first). What the
  // window shows cannot change before the slots return.
  sigc::signal<void, uint64_t> frame_presented;

  // Frames presented since the thread started (read from any thread).
  uint64_t GetPresentedFrameCount() const { return presented_frames_.load(std::memory_order_relaxed); }

 private:
  void OnWakeUpEvent(void* owner);
  void OnChildEndedEvent(void* owner);
  void PollSyncObjects(void* user_data);
  // The redraw_requested emissions owed to requests made on other threads.
  void EmitForeignRedrawRequests();
  // Step 7.1 of a pass: one signalled child, thread event or notification gets its turn.
  void ServeOneSignalledObject();
  // A signalled watched handle, by its kind; timer passes may end the loop through `quit`.
  void ServeWaitHandle(platform::Handle handle, Event& event, bool* rendered, bool* quit);
  // Whether the main window must still wait before it is shown: a child is still starting.
  bool IsHeldBackByStartingChild();
  // The window tree below this thread, except that child's, disabled (this thread's window included).
  void DisableWindows(WindowThread* except);
  // The window tree enabled again, each window brought to the front after the windows below it.
  void EnableWindows();
  // This thread's own window enabled and brought to the front while the thread runs with a display.
  void RaiseOwnWindow();
  // Sets the main layout's geometry from the window size and the placement values.
  void PlaceMainLayout();

  // Areas in the order they were queued, each once. Thousands of rows may be queued (and destroyed)
  // at a time, so membership is looked up by hash; a removed area leaves an empty slot, which keeps the
  // places of the others while the queue is being run.
  struct RelayoutQueue {
    std::vector<Area*> order;

    bool Add(Area* area);
    bool Remove(Area* area);
    size_t Size() const { return count_; }
    void Clear();

   private:
    // Open addressing from area to its slot in order. A table slot counts only while its stamp is the
    // current one, so clearing is one increment and the table keeps its memory: queuing the same
    // number of areas frame after frame allocates nothing.
    struct Slot {
      Area* area = nullptr;
      size_t place = 0;  // kRemovedPlace once its area left the queue
      uint32_t stamp = 0;
    };
    static constexpr size_t kRemovedPlace = ~size_t{0};
    size_t FindSlot(Area* area) const;  // index of the live slot of area, or slots_.size()
    void Insert(Area* area, size_t place);
    void Rehash(size_t capacity);

    std::vector<Slot> slots_;
    uint32_t stamp_ = 1;
    size_t count_ = 0;  // areas queued
    size_t used_ = 0;   // slots of this stamp, removed ones included
  };
  void ProcessQueue(RelayoutQueue& queue);
  // The main layout after a resize, then both queues; nothing while the window is minimised.
  void ProcessPendingRelayouts();
  // A child whose thread ended: out of every list, its modal hold released when nobody did it yet.
  void ForgetEndedChild(AbstractThread* child);

  std::string title_;
  int32_t requested_width_;
  int32_t requested_height_;
  bool modal_;
  int graphics_api_;
  int window_kind_ = 0;

  float layout_x_ = 0, layout_y_ = 0;
  float width_factor_ = 1.0f, height_factor_ = 1.0f;
  int32_t width_offset_ = 0, height_offset_ = 0;

  // Read by children and by other threads asking for a redraw or an exit.
  std::atomic<bool> held_by_modal_child_{false};
  WindowThread* modal_child_ = nullptr;
  bool show_on_start_ = true;
  bool dispatching_ = false;
  bool rendering_ = false;
  bool running_timers_ = false;
  std::atomic<bool> redraw_pending_{false};
  std::atomic<bool> redraw_requested_{false};
  std::atomic<int32_t> foreign_redraw_requests_{0};
  bool computing_layout_ = false;
  bool main_layout_resized_ = false;
  bool first_frame_ = true;
  bool user_init_done_ = false;
  std::atomic<bool> initialised_{false};
  std::atomic<bool> exit_requested_{false};
  bool ending_ = false;
  bool window_dirty_ = false;
  bool loop_started_emitted_ = false;
  bool waitable_timer_added_ = false;
  std::atomic<uint64_t> presented_frames_{0};

  mutable platform::CriticalSection relayout_lock_;  // guards the two relayout queues
  RelayoutQueue relayout_queue_;
  RelayoutQueue floating_relayout_queue_;
  std::vector<Geometry> dirty_rects_;
  Area* main_layout_ = nullptr;

  GraphicsDisplay* display_ = nullptr;
  BasePainter* painter_ = nullptr;
  TimerHandler* timer_handler_ = nullptr;
  WindowCompositor* compositor_ = nullptr;
  PainterImageList* painter_image_list_ = nullptr;
  TimerFunctor* sync_functor_ = nullptr;
  TimerHandle sync_timer_;
  std::vector<SyncObject> sync_objects_;

  // Children that reported their end on their threads and wait for this thread to act on it.
  platform::CriticalSection finished_lock_;
  std::vector<AbstractThread*> finished_children_;
  // Children taken off the list when they ended, deleted once their thread handle is served (or when this
  // thread ends), and the workers still watched when the loop ended.
  std::vector<AbstractThread*> ended_children_;

  // The loop's copies of the wait list, kept to spare an allocation per pass.
  std::vector<platform::Handle> wait_handles_copy_;
  std::vector<platform::Handle> object_handles_;

  // The event whose slots run now: deleting it under its own signal would leave the signal's list behind,
  // so a removal from those slots deletes it once they returned.
  Win32ThreadEvent* firing_event_ = nullptr;
  bool delete_firing_event_ = false;
  Win32ThreadEvent* wake_up_event_ = nullptr;
  Win32ThreadEvent* child_ended_event_ = nullptr;
};

// ---- Creation (the graphics interface numbers are those of GraphicsDisplay) ----
// A window thread with the calling thread's graphics interface (OpenGL on a thread without window thread).
WindowThread* CreateWindowThread(const std::string& title, int32_t width, int32_t height, AbstractThread* parent,
                                 bool modal);
// Only on a thread without window thread: made and initialised on the calling thread; null when that
// fails. Sizes below 2 become 1; the modal flag counts only with a parent.
WindowThread* MakeMainWindowThread(const std::string& title, int32_t width, int32_t height, int window_kind,
                                   AbstractThread* parent, bool modal, ThreadUserFunction user_function,
                                   void* user_data, int graphics_api);
// Only on a window thread: a child window thread of `parent`, not started. Sizes below 2 become 1.
WindowThread* MakeChildWindowThread(int window_kind, const std::string& title, int32_t width, int32_t height,
                                    AbstractThread* parent, ThreadUserFunction user_function, void* user_data);
WindowThread* MakeModalWindowThread(int window_kind, const std::string& title, int32_t width, int32_t height,
                                    AbstractThread* parent, ThreadUserFunction user_function, void* user_data);
// A worker child of the window thread, not started.
AbstractThread* MakeWorkerThread(WindowThread* parent, ThreadUserFunction user_function, void* user_data,
                                 const std::string& name);
// Once per process, on the main thread before any window thread: core and graphics start-up, the
// windowing layer and the window-thread slot.
void InitializeToolkit();

// ---- The calling thread's window thread and its members (null on other threads) ----
WindowThread* GetCurrentWindowThread();
WindowCompositor* GetWindowCompositor();
BasePainter* GetCurrentPainter();
TimerHandler* GetCurrentTimerHandler();
PainterImageList* GetCurrentPainterImageList();

// The process's list of window threads: added once; null is refused.
bool RegisterWindowThread(WindowThread* thread);
void UnregisterWindowThread(WindowThread* thread);
bool IsWindowThreadRegistered(const WindowThread* thread);

}  // namespace qel
