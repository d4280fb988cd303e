#pragma once
// The document side of the main window: the list of opened items and the current one, the loading of
// files on worker threads and their hand-off to the window thread, the making of items of the right kind,
// the view commands that reach the canvas, and the signals through which the window and its panels learn
// what changed.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "Common/ImageLoadRequest.h"
#include "Documents/ExportSettings.h"
#include "Network/NetworkProtocol.h"
#include "Qel/Threads/FiringSignal.h"
#include "QelCore/Object.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {
class AbstractThread;
class CellStaticText;
class ListEntry;
class Win32ThreadEvent;
struct GpuInfo;
}  // namespace qel

namespace dravolith {

class DeviceTexelCache;
class ImageCanvasInterface;
class ImageController;
class ImageItem;
class LumisendReceiver;
class MessagePopup;
class MultiLayerImageItem;
class ProceduralImageItem;
struct ImageItemInfo;
struct NewCompositionInfo;

// The sub-kind of a shader-pass request.
enum class ShaderPassTarget : int32_t {
  NewItem = 0,
  OutputModifier = 1,
  AddToItem = 2,
  CancelPending = 3,
};

// A file that gave no item, and why.
struct LoadFailure {
  std::string path;
  std::string reason;
};

// The message the popup shows for the files of one load that gave no item: each file's name and reason, one
// a line, the first few of a long list and how many more.
std::string LoadFailureMessage(const std::vector<LoadFailure>& failures);

// One LoadFiles call: its decoders read several files at once, and its hand-off worker passes them to the
// window thread through the event strictly in order, one at a time.
struct LoadJob {
  // Stops and waits for decoders still running.
  ~LoadJob();

  ImageController* controller = nullptr;
  qel::Win32ThreadEvent* event = nullptr;
  // The files in order. A decoder fills requests[i] in place and then sets decoded[i]; one that gave
  // nothing to show is reset to null. Both under decode_mutex.
  std::vector<std::unique_ptr<ImageLoadRequest>> requests;
  std::vector<uint8_t> decoded;
  // The files that gave nothing to show, with their index, as the decoders finish them.
  std::vector<std::pair<std::size_t, LoadFailure>> failures;
  // Set by the controller going away: every decoder stops after the file it is reading.
  std::atomic<bool> cancelled{false};
  std::mutex decode_mutex;
  std::condition_variable decode_changed;
  // Held by the decoder that takes the next file and waits for its part of the shared budget: files take
  // their part in their order, so the earliest file not yet handed over always has its part.
  std::mutex take_mutex;
  // The budget the decoders share; the process's own unless a test gives another.
  DecodeBudget* budget = &DecodeBudget::Shared();
  // The next file a decoder takes; the files before handed_over are items or gave nothing. A decoder takes
  // file i only while i < handed_over + decoder_count, so at most that many decoded files wait.
  std::size_t next_to_decode = 0;
  std::size_t handed_over = 0;
  std::size_t decoder_count = 1;
  // The decoder threads, once started (for a load begun before its window, before the hand-off worker).
  bool decoders_started = false;
  std::vector<std::thread> decoders;
  // The first file the hand-off worker hands over; those before were taken on the window thread.
  std::size_t first_to_hand_over = 0;
  // Set by the hand-off worker when it ends early: the decoders stop too.
  bool stopping = false;
  // Set by the worker, under the mutex, as the last thing it does with the job.
  std::mutex finished_mutex;
  std::condition_variable finished_changed;
  bool finished = false;
};

// Files that start decoding before there is a window thread to take them (the command line's, while the
// main window and its context are made); ImageController::LoadFiles takes the load over. Dropped untaken,
// its decoders stop after the file they read.
class EarlyLoad {
 public:
  explicit EarlyLoad(const std::vector<std::string>& paths, DecodeBudget* budget = &DecodeBudget::Shared());
  ~EarlyLoad();
  EarlyLoad(const EarlyLoad&) = delete;
  EarlyLoad& operator=(const EarlyLoad&) = delete;
  // The paths as given.
  const std::vector<std::string>& GetPaths() const { return paths_; }
  // How many files, from the first on, have decoded; 0 once taken over.
  std::size_t GetDecodedCount() const;

 private:
  friend class ImageController;
  std::vector<std::string> paths_;
  std::unique_ptr<LoadJob> job_;
};

// Called on a decoder thread as it begins to decode a file of a load, with the file's absolute path: for
// tests. Null for none.
using FileDecodeObserver = void (*)(const std::string& path);
void SetFileDecodeObserver(FileDecodeObserver observer);

// How many files a load of `files` decodes at once (at least 1): one per core, at most 16. As many decoded
// files wait for their turn at most.
std::size_t LoadDecoderCount(std::size_t files);

// The load status of an item made from this bitmap (ImageItemStatus): the readers' placeholders say why
// there is no image; sizes above the device's limits for the bitmap's kind are too large. Without limits
// (an interface other than OpenGL) no size is checked. A limit of 0 is unknown and checks nothing.
int32_t ComputeLoadStatus(const qel::ImageInterface& bitmap, const qel::GpuInfo* limits);

// A multi-layer file's layer row label: the non-empty first and second name parts each followed by ".",
// then the third part and a line feed.
std::string LayerRowLabel(const ImageItem& layer);

class ImageController : public sigc::trackable {
 public:
  // Handed to every bitmap load.
  static constexpr int32_t kImageLoadOption = 1;
  // The busy indicator's first period while files load, in milliseconds.
  static constexpr int32_t kBusyIndicatorPeriod = 1000;

  // A controller of an existing canvas, which may be null (nothing is then drawn or rebuilt).
  explicit ImageController(ImageCanvasInterface* canvas = nullptr);
  // Loads still running are stopped after the file they read; what they decoded is dropped.
  virtual ~ImageController();
  ImageController(const ImageController&) = delete;
  ImageController& operator=(const ImageController&) = delete;

  ImageCanvasInterface* GetCanvas() const { return canvas_; }
  // The main window's canvas, made by the application after the controller (it needs the controller); the
  // application keeps it alive longer than the controller.
  void SetCanvas(ImageCanvasInterface* canvas) { canvas_ = canvas; }
  // Where messages are shown (the application's popup, which outlives the controller); none by default.
  void SetMessagePopup(MessagePopup* popup) { popup_ = popup; }
  int32_t GetImageLoadOption() const { return kImageLoadOption; }

  // ---- Loading ----
  // Window thread: decodes the files on a few workers at once and makes each an item on this thread, in
  // the order given, as soon as it and those before it are decoded; the last one is current. Paths are
  // made absolute first. Files that cannot be read are dropped; the others still load. Once the load has
  // ended, the files it dropped are logged and named in one message. Without a window thread nothing happens.
  void LoadFiles(const std::vector<std::string>& paths);
  // Window thread: the same for a load whose decoding began earlier; the files it has decoded by now become
  // items at once, so that the next frame shows them. Null does nothing.
  void LoadFiles(std::unique_ptr<EarlyLoad> early);
  // Reads one file on this thread and makes it the current item (a second instance's path). False, with
  // a message naming the file and nothing changed, for what is not a readable image.
  bool LoadImageOnCanvas(const std::string& path);
  // Window thread: loads the files of the last drop on this thread's display as LoadFiles does.
  void LoadDroppedFiles();
  // Window thread: the handler of every load event; passes each waiting request to AddLoadedImage.
  void OnFilesLoaded();
  // Window thread: makes an item of the request, appends it to the list and makes it current. False, with
  // nothing changed, when there is no image or no texture can be made of it.
  bool AddLoadedImage(ImageLoadRequest& request);
  // Any thread: queues a finished request for the window thread's next OnFilesLoaded.
  void AppendHandOff(std::unique_ptr<ImageLoadRequest> request);
  // Window thread: the end of a load's worker.
  void OnLoadThreadFinished(LoadJob* job);
  // Requests handed over and not yet taken by OnFilesLoaded; each load queues at most one (its other
  // decoded files wait in the load until their turn).
  std::size_t GetWaitingRequestCount();
  // True while a load's worker runs.
  bool IsLoadingFiles() const { return running_loads_.GetValue() != 0; }
  // The device limits the size check reads; null asks the window thread's OpenGL device (and checks
  // nothing on the other interfaces). The record must outlive its use.
  void SetDeviceLimits(const qel::GpuInfo* limits) { device_limits_ = limits; }
  // The budget later loads' decoders share (the process's own by default); it must outlive them.
  void SetDecodeBudget(DecodeBudget* budget) { decode_budget_ = budget; }

  // ---- Item creation ----
  // The item class that suits the texture's exact class; null for a null texture.
  std::shared_ptr<ImageItem> CreateImageItem(qel::ObjectRef<qel::BaseTexture> texture,
                                             const std::shared_ptr<ImageItem>& parent);
  std::shared_ptr<MultiLayerImageItem> CreateMultiLayerItem();

  // ---- The item list ----
  // False, with nothing changed, for an empty item.
  bool SetCurrentImage(std::shared_ptr<ImageItem> item, bool newly_loaded);
  std::shared_ptr<ImageItem> GetCurrentImage() const { return current_item_; }
  std::shared_ptr<ImageItem> GetCurrentItem() const { return current_item_; }
  // Appends each listed item's file name (without its folder), in list order.
  void GetItemFileNames(std::vector<std::string>* names) const;
  // 1-based; 0 before the first item.
  int32_t GetCurrentPosition() const { return current_position_; }
  std::size_t GetItemCount() const { return items_.size(); }
  const std::list<std::shared_ptr<ImageItem>>& GetItems() const { return items_; }
  void SelectFirstImage();
  void SelectLastImage();
  void SelectNextImage();
  void SelectPreviousImage();
  // The file list's row activation: a layer selects its multi-layer item with this layer current.
  virtual void OnFileListRowActivated(std::shared_ptr<ImageItem> item);
  void CloseCurrentImage();
  void CloseAllImages();
  // The item's rows in the file list, made through file_list_row_requested; once per item.
  void AddFileListEntry(std::shared_ptr<ImageItem> item);
  void RemoveFileListEntry(std::shared_ptr<ImageItem> item);

  // ---- View commands ----
  // Takes the key focus away from the focused area.
  void CancelPassInputSelection();
  // The current item's next smaller or larger level; its face, slice or layer; its cube view.
  void NextMipLevel();
  void PreviousMipLevel();
  void NextLayer();
  void PreviousLayer();
  void CycleViewMode();
  virtual void FitImageToCanvas();
  virtual void ShowImageActualSize();
  void ZoomIn();
  void ZoomOut();
  // The tool bar's commands are virtual, so that the bars can be tried against a controller that records
  // its calls.
  virtual void ShowAllChannels();
  virtual void ShowRedChannel();
  virtual void ShowGreenChannel();
  virtual void ShowBlueChannel();
  virtual void ShowAlphaChannel();
  virtual void ShowBackground();
  virtual void HideBackground();
  virtual bool IsBackgroundShown() const;
  virtual void ShowPixelGrid();
  virtual void HidePixelGrid();
  virtual bool IsPixelGridShown() const;
  virtual void TogglePixelGrid();
  virtual void ToggleLinearFiltering();
  virtual void EnableSrgbSampling();
  virtual void DisableSrgbSampling();
  virtual bool IsSrgbSamplingEnabled() const;
  virtual void EnableGammaCorrection();
  virtual void DisableGammaCorrection();
  virtual bool IsGammaCorrectionEnabled() const;
  void ToggleToolsWindow();
  bool IsToolsWindowShown() const;
  void ToggleModifierPanel();
  void RedrawCanvas();
  virtual void RotateQuarterTurn();
  virtual void RotateQuarterTurnBack();
  void NotifyViewPanned() { view_panned.Fire(); }

  // ---- Pixel probe and export ----
  // The canvas's pointer over texel (x, y) of the shown level, in the item's displayed orientation; negative
  // outside the image. Emits the texel's position in the unrotated level and, when the shown surface holds a
  // value the colour view can show, one of the value signals; outside the image, that the position is
  // cleared. A multi-layer item is probed in its current layer.
  void ProbePixel(int32_t x, int32_t y);
  // Ctrl+S: saves level 0 of the current item's 8-bit 2D bitmap as TGA where the user chooses; an item that
  // had no file takes the written path as its names.
  void ExportCurrentImageAsTga();
  // In the message popup; nowhere without one.
  virtual void ShowMessage(const std::string& text);
  // Any thread: the export dialog's request, read by the export event's handler.
  void SetExportSettings(const ExportSettings& settings);
  ExportSettings GetExportSettings() const;
  // Any thread: signals "{ImageController Export Image}"; the window thread that made the controller runs
  // ExportView when it handles it.
  void RequestExport();
  // Window thread: the canvas writes its view 1 as the stored request asks.
  void ExportView();

  // ---- Shader passes ----
  // Window thread: parses one pass source on a compile worker and hands it to AddLoadedImage as a pass of
  // the sub-kind (ShaderPassTarget) for the target item (empty: by sub-kind). Without a window thread
  // nothing happens.
  void CompileShaderSource(std::shared_ptr<ImageItem> target, const std::string& name, const std::string& text,
                           const std::string& path, ShaderPassTarget sub_kind);
  // Window thread: the pass source file compiled as CompileShaderSource does; false, with a log line, for a
  // file that is missing, empty or larger than a pass source may be.
  bool LoadShaderFile(const std::string& path, ShaderPassTarget sub_kind, std::shared_ptr<ImageItem> target);
  // Window thread: one compile of a batch of (text, path): the first source makes a new procedural item,
  // the others are added to it, and the end of the batch makes it drawable. A source that fails to parse
  // ends the batch there; the item made so far is still drawn.
  void LoadRawDynamicShader(const std::vector<std::pair<std::string, std::string>>& sources);
  // The paste command: one source without a file.
  void LoadRawDynamicShaderFromText(const std::string& text) { LoadRawDynamicShader({{text, std::string()}}); }
  // A procedural item with the parsed pass; null for a null context. An item left without a pass is given
  // the built-in test pass.
  std::shared_ptr<ProceduralImageItem> CreateProceduralItem(std::shared_ptr<DravContext> context,
                                                            ShaderPassTarget sub_kind);
  // Window thread: a procedural item read from a composition file; null, with a log line, when the file is
  // no composition. A composition that names no pass at all is given the test pass.
  std::shared_ptr<ProceduralImageItem> OpenComposition(const std::string& path, ShaderPassTarget sub_kind);
  // Window thread: a new composition in "<folder>/<name>/", written there at once, made current without a
  // file-list row and marked unsaved; with the test pass unless it is to start empty. False, told in the
  // message, for a name that is not one ordinary file name or a folder that is none.
  bool CreateComposition(const NewCompositionInfo& info);
  // The compile and link messages of shader passes: logged, and told to compile_message_reported.
  void ReportCompileMessage(const std::string& text);
  // The item made by the last batch's first source while the rest of its batch is still arriving.
  std::shared_ptr<ProceduralImageItem> GetPendingShaderItem() const { return pending_shader_item_; }
  // Starts receiving images, client names and markers from client programs over TCP, on a thread of its
  // own; nothing while it runs already, or off a window thread. Received images become current items,
  // unsaved; a client's name and marker sets are emitted.
  void StartLumisendServer();
  bool IsLumisendServerRunning() const;
  // The port a later start listens on (2001).
  void SetLumisendPort(uint32_t port) { lumisend_port_ = port; }
  // The marker row's "sync": the marker goes back to the client that sent it, if it is still connected.
  virtual void SendMarkerToClient(ClientConnection connection, const ClientMarker& marker);

  // ---- Signals ----
  sigc::signal<void, const std::string&> compile_message_reported;
  sigc::signal<void, ImageItemInfo> image_changed;
  // A network client named itself ("Connected" for an empty name).
  sigc::signal<void, const std::string&> network_client_named;
  // A network client's markers, each set replacing the last: its name, its connection (for
  // SendMarkerToClient) and the markers.
  sigc::signal<void, const std::string&, ClientConnection, const std::vector<ClientMarker>&> client_markers_received;
  // The row to select and its parent's row (a layer's multi-layer item), or null.
  sigc::signal<void, qel::ListEntry*, qel::ListEntry*> list_row_selected;
  // The item's info and its unsaved flag, when that flag changes.
  sigc::signal<void, ImageItemInfo, bool> item_unsaved_changed;
  // No item is left: the last one was closed, or all were.
  sigc::signal<void> list_emptied;
  // The file list makes and inserts a row with the label and answers it.
  sigc::signal<qel::ListEntry*, std::string, std::shared_ptr<ImageItem>, bool> file_list_row_requested;
  sigc::signal<void, qel::ListEntry*> file_list_row_removed;
  sigc::signal<void> all_closed;
  // Before each step of a cube item's view cycle.
  sigc::signal<void> cube_view_cycling;
  // When the cycle returns from the 3D cube to one face at a time.
  sigc::signal<void> cube_face_view_restored;
  sigc::signal<void, int> slice_changed;
  sigc::signal<void, int> layer_changed;
  // Level, and its width and height.
  sigc::signal<void, int, int, int> mip_changed;
  // In percent. Fired without allocating: a wheel turn sends one.
  qel::FiringSignal<float> zoom_changed;
  // True when the image is fitted to the canvas, false at actual size.
  sigc::signal<void, bool> fit_mode_changed;
  sigc::signal<void, bool> filtering_changed;
  sigc::signal<void> pixel_grid_toggled;
  qel::FiringSignal<> view_panned;
  sigc::signal<void> network_started;
  // The probe runs on every pointer move: its signals are fired without allocating.
  // The probed texel in the unrotated level.
  qel::FiringSignal<int, int> pixel_position_changed;
  // The pointer left the image (or the canvas): no texel is under it.
  qel::FiringSignal<> pixel_position_cleared;
  // Its channel values (r, g, b, a), the channels it has (kProbeChannel bits), the representations the colour
  // view may offer (kPixelMode bits) and the value of full intensity. Unorm: 8-bit data and 16-bit luminance
  // as fractions; float: floating-point data; uint: 16-bit unsigned data as stored.
  qel::FiringSignal<float, float, float, float, int, int, int> pixel_unorm_changed;
  qel::FiringSignal<float, float, float, float, int, int, int> pixel_float_changed;
  qel::FiringSignal<int, int, int, int, int, int, int> pixel_uint_changed;

 private:
  // A worker thread's end, with its job.
  void OnWorkerEnded(void* job);
  // Window thread: takes the job over and starts its hand-off worker.
  void StartLoad(std::unique_ptr<LoadJob> job);
  // The current item's face, slice or layer one step on, as its kind and view mode allow.
  void StepLayer(bool next);
  // The item after (or before) the current one; the first when none is current.
  void SelectNeighbour(bool next);
  // An item of one bitmap with its path, format and status; null when no texture can be made.
  std::shared_ptr<ImageItem> MakeBitmapItem(std::unique_ptr<qel::ImageInterface> image, const std::string& path,
                                            const std::shared_ptr<ImageItem>& parent);
  // The multi-layer item of a file's layers; null when a layer's texture cannot be made.
  std::shared_ptr<ImageItem> MakeMultiLayerItem(std::vector<std::unique_ptr<qel::ImageInterface>> layers,
                                                const std::string& path);
  // A composition file's request made into an item (AddLoadedImage's part for them); a file that is no
  // composition is told with the load's other failures.
  bool AddCompositionRequest(ImageLoadRequest& request);
  // A parsed shader request made into an item or a pass (AddLoadedImage's part for them).
  bool AddShaderPassRequest(ImageLoadRequest& request);
  // Starts the job's worker on this window thread with its hand-off event; the busy indicator runs while it
  // does. False, with one log line naming the method, when it cannot start.
  bool StartWorker(std::unique_ptr<LoadJob> job, void (*worker_main)(qel::AbstractThread*, void*),
                   const char* event_name, const char* thread_name, const char* method);
  // Appends the item, lists it, makes it current and fits or shows it at actual size by the setting.
  bool ShowNewItem(const std::shared_ptr<ImageItem>& item, bool newly_loaded, bool with_file_row = true);
  // One line in the log and, with a message popup, in it.
  void ReportLoadFailure(const std::string& path, const std::string& reason);
  // The limits the size check reads; null when no size is checked.
  const qel::GpuInfo* GetDeviceLimits() const;

  MessagePopup* popup_ = nullptr;
  ImageCanvasInterface* canvas_ = nullptr;
  struct ExportChannel;
  static std::unique_ptr<ExportChannel> MakeExportChannel(ImageController* controller);
  std::unique_ptr<ExportChannel> export_;
  // Appended to by workers and drained by the window thread, each under the lock.
  std::mutex handoff_lock_;
  std::deque<std::unique_ptr<ImageLoadRequest>> handoff_queue_;
  std::list<std::shared_ptr<ImageItem>> items_;
  std::shared_ptr<ImageItem> current_item_;
  int32_t current_position_ = 0;
  std::shared_ptr<ProceduralImageItem> pending_shader_item_;
  qel::AtomicCounter running_loads_;
  // The loads whose worker has not been reported ended.
  std::vector<LoadJob*> jobs_;
  // Files decoded but made into no item since the last load ended; told with the next load's failures.
  std::vector<LoadFailure> unshown_failures_;
  // The layer rows made for multi-layer items, released with their item's row.
  std::vector<qel::ObjectRef<qel::CellStaticText>> layer_rows_;
  const qel::GpuInfo* device_limits_ = nullptr;
  DecodeBudget* decode_budget_ = &DecodeBudget::Shared();
  // Tiles the probe read back from device textures whose bitmap let go of its pixels; made on first use.
  std::unique_ptr<DeviceTexelCache> texel_cache_;
  // Made by the first start of the network receiver; its signals reach this controller on the window thread.
  std::unique_ptr<LumisendReceiver> receiver_;
  uint32_t lumisend_port_ = 2001;
  // An exported item's name drops these extensions (compared without regard to case).
  const std::vector<std::string> readable_extensions_ = {"tga", "bmp", "jpg", "dds", "png",
                                                         "exr", "ktx", "hdr", "gif", "tif"};
};

}  // namespace dravolith
