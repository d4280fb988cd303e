#include "Documents/ImageController.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "Common/PathText.h"
#include "Composition/CompositionFolder.h"
#include "Composition/PassSource.h"
#include "Documents/ExportChannel.h"
#include "Documents/ImageCanvasInterface.h"
#include "Documents/ImageItem.h"
#include "Documents/ProceduralImageItem.h"
#include "Documents/PixelProbe.h"
#include "Network/NetworkReceiver.h"
#include "Popups/MessagePopup.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListEntry.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileManager/WholeFile.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "Settings/DravolithConfig.h"

namespace dravolith {
namespace {

// Only regular files are read: a FIFO or a device would block the reader on its first read, and a
// device such as /dev/zero never ends. Empty when the file may be read, else why not.
std::string WhyNotReadable(const std::string& path) {
  if (path.empty()) return "no file named";
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return "the file does not exist";
  if (std::filesystem::is_directory(status)) return "it is a folder";
  if (!std::filesystem::is_regular_file(status)) return "it is not a regular file";
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    std::fclose(file);
  } else {
    return std::string("it cannot be read (") + std::strerror(errno) + ")";
  }
  return {};
}

// Why a readable file gave no image: the readers say no more than that none of them took it.
std::string WhyNotDecoded(const std::string& path) {
  std::error_code error;
  if (std::filesystem::file_size(path, error) == 0 && !error) return "the file is empty";
  return "not an image the viewer reads, or damaged or cut short";
}

// The extension of a pass source, compared exactly: "X.DVW" goes to the image readers.
bool IsPassSource(const std::string& extension) { return extension == "dvw"; }
bool IsComposition(const std::string& extension) { return extension == kCompositionExtension; }

// A pass source file parsed into the request (a new procedural item); why not, or empty when it was.
std::string ParsePassFile(ImageLoadRequest& request) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(request.path, error);
  if (error) return "it cannot be read";
  if (size == 0) return "the file is empty";
  if (size > kMaxPassSourceBytes) return "the pass source is too large";
  std::string text;
  if (qel::LoadFileToString(&text, request.path) <= 0) return "it cannot be read";
  request.name = qel::PathName(request.path).GetFileName();
  request.context = ParseWrappedPassSource(request.name, request.path, text);
  if (!request.context) return "its pass definition does not parse";
  request.text = std::move(text);
  request.kind = ImageLoadKind::ShaderPassSource;
  request.sub_kind = static_cast<int32_t>(ShaderPassTarget::NewItem);
  return {};
}

// The request that ends a batch of pass sources: the item its first source made stops waiting for passes.
std::unique_ptr<ImageLoadRequest> EndOfBatchRequest() {
  auto request = std::make_unique<ImageLoadRequest>();
  request->kind = ImageLoadKind::ShaderPassSource;
  request->sub_kind = static_cast<int32_t>(ShaderPassTarget::CancelPending);
  return request;
}

// Whether the worker is to stop: its controller is going away, or its window thread has ended its loop
// and asks its children to stop (nothing would serve the event any more).
bool ShouldStop(const qel::AbstractThread& thread, const LoadJob& job) {
  return job.cancelled.load() || thread.GetThreadState() == qel::kThreadStopped;
}

// How often a waiting worker looks whether it is to stop.
constexpr uint32_t kStopCheckMs = 10;

// The most files one load decodes at once, however many cores there are.
constexpr std::size_t kMostDecoders = 16;

// Waits until the window thread has taken what the worker queued (the event's slots have run), the event
// is closed or the worker is to stop. The event wakes the worker as soon as its slots have run.
void WaitUntilTaken(const qel::AbstractThread& thread, LoadJob& job) {
  while (!job.event->IsClosed() && !ShouldStop(thread, job) && !job.event->WaitUntilServed(kStopCheckMs)) {
  }
}

// The end of every worker: one more call of the handler, which finds nothing new, then the job says it is
// done. Notified under the lock: the controller deletes the job once it holds the lock after this.
void FinishJob(const qel::AbstractThread& thread, LoadJob& job) {
  WaitUntilTaken(thread, job);
  job.event->SignalEvent();
  WaitUntilTaken(thread, job);
  std::lock_guard lock(job.finished_mutex);
  job.finished = true;
  job.finished_changed.notify_all();
}

void LogLoadFailure(const char* method, const LoadFailure& failure) {
  qel::LogPrintf(1, "[ImageController::%s] \"%s\": %s.", method, ToDisplayText(failure.path).c_str(),
                 failure.reason.c_str());
}

// Decodes one request; why it gives nothing to show, or empty when it does.
std::string Decode(ImageLoadRequest& request) {
  if (const std::string why = WhyNotReadable(request.path); !why.empty()) return why;
  const std::string extension = qel::PathName(request.path).GetExtension();
  if (IsPassSource(extension)) return ParsePassFile(request);
  if (IsComposition(extension)) {
    // Read on the window thread, where its passes are made.
    request.kind = ImageLoadKind::CompositionFile;
    return {};
  }
  if (qel::IsOpenEXRFile(request.path)) {
    request.layers = qel::LoadBitmapLayersFromFile(request.path, ImageController::kImageLoadOption);
    return request.layers.empty() ? "no layer could be read" : "";
  }
  request.image = qel::LoadBitmapFromFile(request.path, ImageController::kImageLoadOption);
  return request.image ? "" : WhyNotDecoded(request.path);
}

// What the request's decoded bitmaps take.
int64_t DecodedBytes(const ImageLoadRequest& request) {
  int64_t bytes = request.image ? request.image->GetDataSize() : 0;
  for (const std::unique_ptr<qel::ImageInterface>& layer : request.layers) bytes += layer ? layer->GetDataSize() : 0;
  return bytes;
}

// What the request's file will take once decoded; nothing for what will not be read (a FIFO would block
// the look at its first bytes).
int64_t EstimatedBytes(const ImageLoadRequest& request) {
  return WhyNotReadable(request.path).empty() ? qel::EstimateBitmapBytes(request.path) : 0;
}

// Decodes the request within its part of the budget, which then becomes what the image really takes; why
// it gives nothing to show, or empty when it does.
std::string DecodeHeld(ImageLoadRequest& request) {
  std::string why = Decode(request);
  request.budget.Resize(why.empty() ? DecodedBytes(request) : 0);
  return why;
}

// Decodes the job's file i outside the lock, then under it keeps why the file failed (its request reset:
// it gives nothing to show) and marks it decoded. A request without a path names no file: it is dropped
// without a word.
std::atomic<FileDecodeObserver> g_decode_observer{nullptr};

void DecodeRequest(LoadJob& job, std::size_t i, std::unique_lock<std::mutex>& lock) {
  ImageLoadRequest* request = job.requests[i].get();
  if (FileDecodeObserver observer = g_decode_observer.load(); observer && request && !request->path.empty()) {
    observer(request->path);
  }
  std::string why = request && !request->path.empty() ? DecodeHeld(*request) : std::string();
  // Logged here, once, as soon as it is known; the window thread names the files when the load has ended.
  if (!why.empty()) LogLoadFailure("LoadFiles", {request->path, why});
  lock.lock();
  if (!why.empty() || (request && request->path.empty())) {
    if (!why.empty()) job.failures.push_back({i, LoadFailure{request->path, std::move(why)}});
    job.requests[i].reset();
  }
  job.decoded[i] = 1;
  lock.unlock();
}

// Whether the job's decoders are to stop (under decode_mutex).
bool DecodersStop(const LoadJob& job) { return job.stopping || job.cancelled.load(); }

// One decoder of a load: takes the next file while fewer than decoder_count files wait and its part of the
// shared budget is free, decodes it in place and marks it done. Several decoders run at once, so each
// faults in its own fresh pixel memory.
void DecodeFiles(LoadJob* job) {
  const auto stop = [job] {
    std::lock_guard lock(job->decode_mutex);
    return DecodersStop(*job);
  };
  for (;;) {
    ImageLoadRequest* request = nullptr;
    std::size_t index = 0;
    // One decoder at a time waits for the next file's part, so that files take their parts in order.
    std::unique_lock take(job->take_mutex);
    {
      std::unique_lock lock(job->decode_mutex);
      while (!DecodersStop(*job) && job->next_to_decode < job->requests.size() &&
             job->next_to_decode >= job->handed_over + job->decoder_count) {
        job->decode_changed.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
      }
      if (DecodersStop(*job) || job->next_to_decode >= job->requests.size()) return;
      index = job->next_to_decode;
      request = job->requests[index].get();
    }
    // Until next_to_decode moves on, the hand-off does not look at requests[index] (it is not decoded).
    DecodeBudget::Hold part;
    if (request) {
      part = job->budget->Acquire(EstimatedBytes(*request), stop);
      if (stop()) return;
    }
    {
      std::lock_guard lock(job->decode_mutex);
      ++job->next_to_decode;
    }
    take.unlock();
    // The hand-off takes requests[index] only once it is marked decoded, so it is this decoder's until then.
    if (request) request->budget = std::move(part);
    std::unique_lock lock(job->decode_mutex, std::defer_lock);
    DecodeRequest(*job, index, lock);
    job->decode_changed.notify_all();
  }
}

// "LoadFiles Thread": starts the load's decoders and hands their files over in order, each as soon as it
// and those before it are decoded, and the next one only once the window thread has taken the last.
// Starts the job's decoders; fewer only read fewer files at once, and with none the hand-off worker decodes
// the files itself.
void StartDecoders(LoadJob& job) {
  job.decoders_started = true;
  const std::size_t count = job.requests.size();
  for (std::size_t d = 0; d < job.decoder_count && d < count; ++d) {
    try {
      job.decoders.emplace_back(&DecodeFiles, &job);
    } catch (const std::system_error& error) {
      qel::LogPrintf(1, "[ImageController::LoadFiles] A decoding thread did not start: %s.", error.what());
      break;
    }
  }
  if (job.decoders.size() < job.decoder_count) {
    std::lock_guard lock(job.decode_mutex);
    job.decoder_count = std::max<std::size_t>(job.decoders.size(), 1);
  }
}

// Tells the job's decoders to stop after the file they read and waits for them.
void StopDecoders(LoadJob& job) {
  {
    std::lock_guard lock(job.decode_mutex);
    job.stopping = true;
  }
  job.decode_changed.notify_all();
  for (std::thread& decoder : job.decoders) decoder.join();
  job.decoders.clear();
}

// A job of the paths, made absolute against the current folder, with no decoder started.
std::unique_ptr<LoadJob> MakeLoadJob(const std::vector<std::string>& paths, DecodeBudget* budget) {
  auto job = std::make_unique<LoadJob>();
  const std::string folder = CurrentFolder();
  for (const std::string& path : paths) {
    auto request = std::make_unique<ImageLoadRequest>();
    request->path = MakeAbsolutePath(path, folder);  // links kept
    job->requests.push_back(std::move(request));
  }
  job->decoded.assign(job->requests.size(), 0);
  job->decoder_count = LoadDecoderCount(job->requests.size());
  job->budget = budget;
  return job;
}

void LoadFilesWorker(qel::AbstractThread* thread, void* data) {
  LoadJob& job = *static_cast<LoadJob*>(data);
  const std::size_t count = job.requests.size();
  if (!job.decoders_started) StartDecoders(job);
  const std::vector<std::thread>& decoders = job.decoders;
  for (std::size_t i = job.first_to_hand_over; i < count; ++i) {
    // Whatever was queued before file i has become an item.
    WaitUntilTaken(*thread, job);
    if (ShouldStop(*thread, job)) break;
    if (decoders.empty()) {
      // No decoder thread: decode here, one file at a time.
      if (ImageLoadRequest* request = job.requests[i].get()) {
        request->budget = job.budget->Acquire(EstimatedBytes(*request),
                                              [&] { return ShouldStop(*thread, job); });
        if (ShouldStop(*thread, job)) break;
      }
      std::unique_lock lock(job.decode_mutex, std::defer_lock);
      DecodeRequest(job, i, lock);
    }
    std::unique_ptr<ImageLoadRequest> request;
    {
      std::unique_lock lock(job.decode_mutex);
      job.handed_over = i;
      job.decode_changed.notify_all();
      while (!job.decoded[i] && !ShouldStop(*thread, job)) {
        job.decode_changed.wait_for(lock, std::chrono::milliseconds(kStopCheckMs));
      }
      if (!job.decoded[i]) break;
      request = std::move(job.requests[i]);
    }
    if (!request) continue;
    const bool pass_source = request->kind == ImageLoadKind::ShaderPassSource;
    job.controller->AppendHandOff(std::move(request));
    job.event->SignalEvent();
    if (pass_source) {
      // A pass file is a batch of one: its end follows, so that the new item is drawn.
      WaitUntilTaken(*thread, job);
      if (ShouldStop(*thread, job)) break;
      job.controller->AppendHandOff(EndOfBatchRequest());
      job.event->SignalEvent();
    }
  }
  StopDecoders(job);
  FinishJob(*thread, job);
}

// The shader-compile worker: parses each source of the job in order and hands it over, the next one only
// once the window thread has taken the last. A source that does not parse ends the batch: the sources after
// it are dropped, but its end-of-batch request is still handed over, so that the item its first source made
// is drawn.
void CompileWorker(qel::AbstractThread* thread, void* data) {
  LoadJob& job = *static_cast<LoadJob*>(data);
  bool batch_failed = false;
  for (std::unique_ptr<ImageLoadRequest>& request : job.requests) {
    if (ShouldStop(*thread, job)) break;
    if (!request) continue;
    if (request->text.empty()) {
      if (request->sub_kind != static_cast<int32_t>(ShaderPassTarget::CancelPending)) continue;
    } else {
      if (batch_failed) continue;
      request->context = ParseWrappedPassSource(request->name, request->path, request->text);
      if (!request->context) {
        qel::LogPrintf(1, "[ImageController::CompileShaderSource] \"%s\": its pass definition does not parse.",
                       ToDisplayText(request->name).c_str());
        batch_failed = true;
        continue;
      }
    }
    request->kind = ImageLoadKind::ShaderPassSource;
    job.controller->AppendHandOff(std::move(request));
    job.event->SignalEvent();
    WaitUntilTaken(*thread, job);
  }
  FinishJob(*thread, job);
}

// The name of a pasted source, which has no file.
constexpr const char* kPastedPassName = "Pasted pass";

// Once the shown bitmap is on the OpenGL device, the device copy is the only one kept: the probe and the
// export read it back. Elsewhere (no display, another interface) the bitmap keeps its pixels.
bool ReleaseShownBitmap(ImageItem& item) {
  ImageItem* shown = item.IsMultiLayer() ? static_cast<MultiLayerImageItem&>(item).GetCurrentLayerItem() : &item;
  if (!shown || shown->GetStatus() != kStatusLoaded) return false;
  const qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  if (!display || !display->IsOpenGL()) return false;
  const qel::ObjectRef<qel::BaseTexture> texture = shown->GetTexture();
  return texture && texture->HoldsPixels() && texture->ReleasePixelsToDevice();
}

int32_t LimitStatus(int64_t size, int32_t limit) {
  // OpenGL takes a texture exactly as large as its limit.
  return limit > 0 && size > limit ? kStatusTooLarge : kStatusLoaded;
}

}  // namespace

std::size_t LoadDecoderCount(std::size_t files) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(std::min({files, cores, kMostDecoders}), 1);
}

int32_t ComputeLoadStatus(const qel::ImageInterface& bitmap, const qel::GpuInfo* limits) {
  switch (bitmap.GetKind()) {
    case qel::kBitmapUndefined:
    case qel::kBitmapFileError:
      return kStatusUnknownFormat;
    case qel::kBitmapNotEnoughMemory:
      return kStatusOutOfMemory;
    default:
      break;
  }
  if (!limits) return kStatusLoaded;
  const int32_t side = std::max(bitmap.GetWidth(), bitmap.GetHeight());
  switch (bitmap.GetKind()) {
    case qel::kBitmapImage3D:
      return std::max({LimitStatus(side, limits->max_3d_texture_size),
                       LimitStatus(bitmap.GetDepth(), limits->max_3d_texture_size)});
    case qel::kBitmapImageCubemap:
      return LimitStatus(side, limits->max_cube_map_texture_size);
    case qel::kBitmapImageCubemapArray:
      return std::max({LimitStatus(side, limits->max_cube_map_texture_size),
                       LimitStatus(bitmap.GetDepth(), limits->max_array_texture_layers)});
    case qel::kBitmapImage2DArray:
      return std::max({LimitStatus(side, limits->max_texture_size),
                       LimitStatus(bitmap.GetDepth(), limits->max_array_texture_layers)});
    default:
      return LimitStatus(side, limits->max_texture_size);
  }
}

std::string LayerRowLabel(const ImageItem& layer) {
  std::string label;
  for (int part = 0; part < 2; ++part) {
    if (!layer.layer_name_parts_[part].empty()) label += layer.layer_name_parts_[part] + ".";
  }
  return label + layer.layer_name_parts_[2] + "\n";
}

ImageController::ImageController(ImageCanvasInterface* canvas) : canvas_(canvas), export_(MakeExportChannel(this)) {}

ImageController::~ImageController() {
  // The receiver's thread ends first: nothing received reaches the items while they go.
  receiver_.reset();
  // Workers still reading stop after their file; they touch the job, the event and the queue until
  // they say they are done, so all three stay until then.
  for (LoadJob* job : jobs_) {
    job->cancelled.store(true);
    // Under the lock, so that no decoder misses it between its check and its wait.
    { std::lock_guard lock(job->decode_mutex); }
    job->decode_changed.notify_all();
  }
  for (LoadJob* job : jobs_) {
    {
      std::unique_lock lock(job->finished_mutex);
      job->finished_changed.wait(lock, [job] { return job->finished; });
    }
    delete job->event;
    delete job;
  }
  jobs_.clear();
  {
    std::lock_guard lock(handoff_lock_);
    handoff_queue_.clear();
  }
  // The canvas may outlive the controller in a layout: it must not draw items that point back here.
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  pending_shader_item_.reset();
  current_item_.reset();
  items_.clear();
  layer_rows_.clear();
}

void SetFileDecodeObserver(FileDecodeObserver observer) { g_decode_observer.store(observer); }

LoadJob::~LoadJob() { StopDecoders(*this); }

EarlyLoad::EarlyLoad(const std::vector<std::string>& paths, DecodeBudget* budget)
    : paths_(paths), job_(MakeLoadJob(paths, budget)) {
  StartDecoders(*job_);
}

EarlyLoad::~EarlyLoad() = default;

std::size_t EarlyLoad::GetDecodedCount() const {
  if (!job_) return 0;
  std::lock_guard lock(job_->decode_mutex);
  std::size_t count = 0;
  while (count < job_->decoded.size() && job_->decoded[count]) ++count;
  return count;
}

void ImageController::LoadFiles(const std::vector<std::string>& paths) {
  if (!qel::GetCurrentWindowThread()) {
    qel::LogPrintf(0, "[ImageController::LoadFiles] Files load only on a window thread.");
    return;
  }
  StartLoad(MakeLoadJob(paths, decode_budget_));
}

void ImageController::LoadFiles(std::unique_ptr<EarlyLoad> early) {
  if (!early || !early->job_) return;
  if (!qel::GetCurrentWindowThread()) {
    qel::LogPrintf(0, "[ImageController::LoadFiles] Files load only on a window thread.");
    return;
  }
  std::unique_ptr<LoadJob> job = std::move(early->job_);
  // What has decoded while the window was made becomes items now, in order, and shows on the next frame
  // rather than a loop turn later.
  std::vector<std::unique_ptr<ImageLoadRequest>> ready;
  {
    std::lock_guard lock(job->decode_mutex);
    std::size_t& first = job->first_to_hand_over;
    while (first < job->requests.size() && job->decoded[first]) ready.push_back(std::move(job->requests[first++]));
    job->handed_over = first;
  }
  job->decode_changed.notify_all();
  for (std::unique_ptr<ImageLoadRequest>& request : ready) {
    if (request) AppendHandOff(std::move(request));
  }
  StartLoad(std::move(job));
  OnFilesLoaded();
}

void ImageController::GetItemFileNames(std::vector<std::string>* names) const {
  for (const std::shared_ptr<ImageItem>& item : items_) names->push_back(item->file_name_);
}

void ImageController::StartLoad(std::unique_ptr<LoadJob> job) {
  StartWorker(std::move(job), &LoadFilesWorker, "{LoadFiles event thread}", "LoadFiles Thread", "LoadFiles");
}

bool ImageController::StartWorker(std::unique_ptr<LoadJob> job, void (*worker_main)(qel::AbstractThread*, void*),
                                  const char* event_name, const char* thread_name, const char* method) {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread) {
    qel::LogPrintf(0, "[ImageController::%s] Only a window thread loads.", method);
    return false;
  }
  job->controller = this;
  job->event = qel::CreateThreadEvent(this, true, event_name);
  job->event->fired.connect([this](void*) { OnFilesLoaded(); });
  qel::AbstractThread* worker = qel::MakeWorkerThread(thread, worker_main, job.get(), thread_name);
  if (!thread->WatchThreadEvent(job->event)) {
    qel::LogPrintf(0, "[ImageController::%s] The window thread cannot watch another event.", method);
    delete job->event;
    delete worker;
    return false;
  }
  // Through the trackable controller, so that a worker ending after the controller reaches nothing.
  worker->thread_terminated.connect(sigc::mem_fun(*this, &ImageController::OnWorkerEnded));
  LoadJob* raw = job.release();
  jobs_.push_back(raw);
  running_loads_.Increment();
  if (worker->Start() == qel::kThreadStartFailed) {
    qel::LogPrintf(0, "[ImageController::%s] The worker thread did not start.", method);
    running_loads_.Decrement();
    jobs_.pop_back();
    delete raw->event;
    delete raw;
    return false;
  }
  if (canvas_) canvas_->StartBusyIndicator(kBusyIndicatorPeriod);
  return true;
}

void ImageController::CompileShaderSource(std::shared_ptr<ImageItem> target, const std::string& name,
                                          const std::string& text, const std::string& path,
                                          ShaderPassTarget sub_kind) {
  auto request = std::make_unique<ImageLoadRequest>();
  request->text = text;
  request->path = path.empty() ? path : MakeAbsolutePath(path, CurrentFolder());
  request->name = name;
  request->sub_kind = static_cast<int32_t>(sub_kind);
  request->target_item = std::move(target);
  auto job = std::make_unique<LoadJob>();
  job->requests.push_back(std::move(request));
  StartWorker(std::move(job), &CompileWorker, "{Event LoadProceduralShader}", "LoadProceduralShader",
              "CompileShaderSource");
}

bool ImageController::LoadShaderFile(const std::string& path, ShaderPassTarget sub_kind,
                                    std::shared_ptr<ImageItem> target) {
  std::error_code error;
  const uintmax_t size = std::filesystem::file_size(path, error);
  std::string text;
  if (error || size == 0 || size > kMaxPassSourceBytes || qel::LoadFileToString(&text, path) <= 0) {
    qel::LogPrintf(1, "[ImageController::LoadShaderFile] No pass source read from %s.", path.c_str());
    return false;
  }
  CompileShaderSource(std::move(target), qel::PathName(path).GetFileName(), text, path, sub_kind);
  return true;
}

void ImageController::LoadRawDynamicShader(const std::vector<std::pair<std::string, std::string>>& sources) {
  if (sources.empty()) return;
  auto job = std::make_unique<LoadJob>();
  const std::string folder = CurrentFolder();
  for (const auto& [text, path] : sources) {
    auto request = std::make_unique<ImageLoadRequest>();
    request->text = text;
    // Made absolute before anything takes a folder of it.
    request->path = path.empty() ? path : MakeAbsolutePath(path, folder);
    request->name = path.empty() ? kPastedPassName : qel::PathName(request->path).GetFileName();
    request->sub_kind = static_cast<int32_t>(job->requests.empty() ? ShaderPassTarget::NewItem
                                                                    : ShaderPassTarget::AddToItem);
    job->requests.push_back(std::move(request));
  }
  job->requests.push_back(EndOfBatchRequest());
  StartWorker(std::move(job), &CompileWorker, "{Event LoadRawDynamicShader}", "LoadRawDynamicShader",
              "LoadRawDynamicShader");
}

std::shared_ptr<ProceduralImageItem> ImageController::CreateProceduralItem(std::shared_ptr<DravContext> context,
                                                                           ShaderPassTarget) {
  if (!context) return nullptr;
  auto item = std::make_shared<ProceduralImageItem>(this, std::move(context), false);
  if (item->GetShaderPassCount() == 0) {
    CompileShaderSource(item, kTestPassName, kTestPassSource, kTestPassPath, ShaderPassTarget::AddToItem);
  }
  return item;
}

void ImageController::ReportCompileMessage(const std::string& text) {
  qel::LogPrintf(2, "%s", text.c_str());
  compile_message_reported.emit(text);
}

void ImageController::AppendHandOff(std::unique_ptr<ImageLoadRequest> request) {
  std::lock_guard lock(handoff_lock_);
  handoff_queue_.push_back(std::move(request));
}

std::size_t ImageController::GetWaitingRequestCount() {
  std::lock_guard lock(handoff_lock_);
  return handoff_queue_.size();
}

void ImageController::OnFilesLoaded() {
  for (;;) {
    std::unique_ptr<ImageLoadRequest> request;
    {
      std::lock_guard lock(handoff_lock_);
      if (handoff_queue_.empty()) return;
      request = std::move(handoff_queue_.front());
      handoff_queue_.pop_front();
    }
    // Made into an item outside the lock: the slots it fires may take their time.
    if (request && !AddLoadedImage(*request) && request->kind == ImageLoadKind::ImageFile && !request->path.empty()) {
      unshown_failures_.push_back({request->path, "no texture could be made of it"});
      LogLoadFailure("LoadFiles", unshown_failures_.back());
    }
  }
}

void ImageController::OnWorkerEnded(void* job) { OnLoadThreadFinished(static_cast<LoadJob*>(job)); }

void ImageController::OnLoadThreadFinished(LoadJob* job) {
  auto found = std::find(jobs_.begin(), jobs_.end(), job);
  if (found == jobs_.end()) return;
  jobs_.erase(found);
  running_loads_.Decrement();
  // The worker has ended: no decoder touches the failures any more.
  std::sort(job->failures.begin(), job->failures.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LoadFailure> failures;
  for (auto& [index, failure] : job->failures) failures.push_back(std::move(failure));
  for (LoadFailure& failure : unshown_failures_) failures.push_back(std::move(failure));
  unshown_failures_.clear();
  // Each was logged when it failed.
  if (!failures.empty()) ShowMessage(LoadFailureMessage(failures));
  // The worker has ended, so nothing signals the event any more.
  delete job->event;
  delete job;
}

void ImageController::LoadDroppedFiles() {
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  if (!display) return;
  const std::vector<std::string> paths = display->GetDroppedFiles();
  if (!paths.empty()) LoadFiles(paths);
}

bool ImageController::LoadImageOnCanvas(const std::string& path) {
  qel::LogPrintf(2, "[ImageController::LoadImageOnCanvas] %s.", ToDisplayText(path).c_str());
  if (const std::string why = WhyNotReadable(path); !why.empty()) {
    ReportLoadFailure(path, why);
    return false;
  }
  if (IsComposition(qel::PathName(path).GetExtension())) {
    ImageLoadRequest request;
    request.path = path;
    request.kind = ImageLoadKind::CompositionFile;
    return AddCompositionRequest(request);
  }
  std::shared_ptr<ImageItem> item;
  if (qel::IsOpenEXRFile(path)) {
    std::vector<std::unique_ptr<qel::ImageInterface>> layers = qel::LoadBitmapLayersFromFile(path, kImageLoadOption);
    if (layers.empty()) {
      ReportLoadFailure(path, "no layer could be read");
      return false;
    }
    item = MakeMultiLayerItem(std::move(layers), path);
  } else {
    std::unique_ptr<qel::ImageInterface> image = qel::LoadBitmapFromFile(path, kImageLoadOption);
    if (!image) {
      ReportLoadFailure(path, WhyNotDecoded(path));
      return false;
    }
    item = MakeBitmapItem(std::move(image), path, nullptr);
  }
  if (!item) {
    ReportLoadFailure(path, "no texture could be made of it");
    return false;
  }
  if (!ShowNewItem(item, false)) return false;
  item->unsaved_ = false;
  return true;
}

bool ImageController::AddShaderPassRequest(ImageLoadRequest& request) {
  const auto sub_kind = static_cast<ShaderPassTarget>(request.sub_kind);
  if (sub_kind == ShaderPassTarget::CancelPending) {
    if (pending_shader_item_) {
      pending_shader_item_->passes_pending_ = false;
      if (canvas_) canvas_->RequestCanvasRedraw();
    }
    pending_shader_item_.reset();
    return false;
  }
  if (!request.context) return false;
  switch (sub_kind) {
    case ShaderPassTarget::NewItem:
    case ShaderPassTarget::OutputModifier: {
      std::shared_ptr<ProceduralImageItem> item = CreateProceduralItem(std::move(request.context), sub_kind);
      if (!item) return false;
      if (sub_kind == ShaderPassTarget::OutputModifier) {
        // Named by its file in the modifier list.
        if (!request.path.empty()) item->SetFilePath(request.path);
        return canvas_ && canvas_->AddOutputModifier(item);
      }
      pending_shader_item_ = item;
      if (!request.path.empty()) item->SetFilePath(request.path);
      if (!ShowNewItem(item, true)) return false;
      item->source_name_ = request.source_name;
      item->unsaved_ = request.starts_unsaved;
      return true;
    }
    case ShaderPassTarget::AddToItem: {
      if (request.target_item) {
        auto* target = dynamic_cast<ProceduralImageItem*>(request.target_item.get());
        if (!target) return false;
        target->CompileShaderPass(std::move(request.context));
        target->passes_pending_ = false;
        target->passes_changed.emit();
      } else if (auto* current = dynamic_cast<ProceduralImageItem*>(current_item_.get())) {
        current->CompileShaderPass(std::move(request.context));
      } else {
        return false;
      }
      if (canvas_) canvas_->RequestCanvasRedraw();
      return true;
    }
    default:
      return false;
  }
}

bool ImageController::AddLoadedImage(ImageLoadRequest& request) {
  if (request.kind == ImageLoadKind::ShaderPassSource) return AddShaderPassRequest(request);
  if (request.kind == ImageLoadKind::CompositionFile) return AddCompositionRequest(request);
  if (request.kind != ImageLoadKind::ImageFile) return false;
  std::shared_ptr<ImageItem> item;
  if (!request.layers.empty()) {
    item = MakeMultiLayerItem(std::move(request.layers), request.path);
  } else if (request.image) {
    item = MakeBitmapItem(std::move(request.image), request.path, nullptr);
  }
  if (!item) return false;
  // Named before it becomes current, so that image_changed reports the name it came with.
  item->source_name_ = request.source_name;
  item->unsaved_ = request.starts_unsaved;
  return ShowNewItem(item, true);
}

std::shared_ptr<ImageItem> ImageController::MakeBitmapItem(std::unique_ptr<qel::ImageInterface> image,
                                                           const std::string& path,
                                                           const std::shared_ptr<ImageItem>& parent) {
  const int32_t source_format = image->GetSourceFormat();
  const int32_t status = ComputeLoadStatus(*image, GetDeviceLimits());
  // A bitmap without a format (a reader's placeholder) becomes an empty texture that shows nothing.
  qel::ObjectRef<qel::BaseTexture> texture =
      image->GetFormat() == 0 ? qel::ObjectRef<qel::BaseTexture>::Adopt(new qel::Texture2D(__FILE__, __LINE__))
                              : qel::CreateTextureFromBitmapData(std::move(image), "<undefined>", 0);
  std::shared_ptr<ImageItem> item = CreateImageItem(std::move(texture), parent);
  if (!item) return nullptr;
  if (!path.empty()) item->SetFilePath(path);
  item->SetPixelFormat(source_format);
  item->SetStatus(status);
  return item;
}

std::shared_ptr<ImageItem> ImageController::MakeMultiLayerItem(
    std::vector<std::unique_ptr<qel::ImageInterface>> layers, const std::string& path) {
  std::shared_ptr<MultiLayerImageItem> item = CreateMultiLayerItem();
  if (!path.empty()) item->SetFilePath(path);
  for (std::unique_ptr<qel::ImageInterface>& bitmap : layers) {
    if (!bitmap) continue;
    const std::string parts[3] = {bitmap->GetFirstText(), bitmap->GetSecondText(), bitmap->GetThirdText()};
    std::shared_ptr<ImageItem> layer = MakeBitmapItem(std::move(bitmap), path, item);
    if (!layer) return nullptr;
    for (int p = 0; p < 3; ++p) layer->layer_name_parts_[p] = parts[p];
    item->AddLayer(std::move(layer));
  }
  return item;
}

std::shared_ptr<ImageItem> ImageController::CreateImageItem(qel::ObjectRef<qel::BaseTexture> texture,
                                                            const std::shared_ptr<ImageItem>& parent) {
  if (!texture) return nullptr;
  // The exact class decides, not an is-a test.
  const qel::ObjectTypeInfo* type = &texture->GetTypeInfo();
  if (type == &qel::TextureCube::kTypeInfo) return std::make_shared<CubemapImageItem>(std::move(texture), this, parent);
  if (type == &qel::TextureVolume::kTypeInfo) return std::make_shared<VolumeImageItem>(std::move(texture), this, parent);
  if (type == &qel::Texture2DArray::kTypeInfo) {
    return std::make_shared<Texture2DArrayItem>(std::move(texture), this, parent);
  }
  if (type == &qel::TextureCubeArray::kTypeInfo) {
    return std::make_shared<TextureCubeArrayItem>(std::move(texture), this, parent);
  }
  if (texture->GetFormat() == 0) return std::make_shared<UnknownImageItem>(std::move(texture), parent);
  return std::make_shared<ImageItem>(std::move(texture), this, parent);
}

std::shared_ptr<MultiLayerImageItem> ImageController::CreateMultiLayerItem() {
  return std::make_shared<MultiLayerImageItem>(this, nullptr);
}

bool ImageController::ShowNewItem(const std::shared_ptr<ImageItem>& item, bool newly_loaded, bool with_file_row) {
  items_.push_back(item);
  if (with_file_row) AddFileListEntry(item);
  if (!SetCurrentImage(item, newly_loaded)) return false;
  if (DravolithConfig::GetInstance()->GetBool("rendering", "load_images_scaled_to_canvas")) {
    FitImageToCanvas();
  } else {
    ShowImageActualSize();
  }
  return true;
}

bool ImageController::SetCurrentImage(std::shared_ptr<ImageItem> item, bool newly_loaded) {
  if (!item) return false;
  current_item_ = item;
  int32_t position = 1;
  for (const std::shared_ptr<ImageItem>& listed : items_) {
    if (listed == item) {
      current_position_ = position;
      break;
    }
    ++position;
  }
  if (canvas_) canvas_->SetImageItem(item, newly_loaded);
  // A texture that let go of its pixels now may have taken the place of one the probe kept tiles of.
  if (ReleaseShownBitmap(*item) && texel_cache_) texel_cache_->Clear();
  image_changed.emit(item->GetImageInfo());
  if (auto* multi = dynamic_cast<MultiLayerImageItem*>(item.get())) {
    std::shared_ptr<ImageItem> layer = multi->GetCurrentLayer();
    list_row_selected.emit(layer ? layer->list_cell_ : nullptr, item->list_cell_);
  } else {
    list_row_selected.emit(item->list_cell_, nullptr);
  }
  return true;
}

void ImageController::AddFileListEntry(std::shared_ptr<ImageItem> item) {
  if (!item || item->list_cell_) return;
  const ImageItemInfo info = item->GetImageInfo();
  // An image that came without a file (a network image) is listed by the name it came with.
  const std::string label = info.file_name.empty() ? info.source_name : qel::PathName(info.file_name).GetFileName();
  item->list_cell_ = file_list_row_requested.emit(label, item, true);
  auto* multi = dynamic_cast<MultiLayerImageItem*>(item.get());
  if (!multi || !item->list_cell_) return;
  for (const std::shared_ptr<ImageItem>& layer : multi->GetLayers()) {
    qel::ObjectRef<qel::CellStaticText> row =
        qel::ObjectRef<qel::CellStaticText>::Adopt(new qel::CellStaticText(LayerRowLabel(*layer), true, __FILE__, __LINE__));
    row->SetUserData(layer);
    // Each one first: the rows end up in reverse layer order.
    item->list_cell_->PrependChild(row.Get());
    layer->list_cell_ = row.Get();
    layer_rows_.push_back(std::move(row));
  }
}

void ImageController::RemoveFileListEntry(std::shared_ptr<ImageItem> item) {
  if (!item || !item->list_cell_) return;
  file_list_row_removed.emit(item->list_cell_);
  item->list_cell_ = nullptr;
  if (auto* multi = dynamic_cast<MultiLayerImageItem*>(item.get())) {
    for (const std::shared_ptr<ImageItem>& layer : multi->GetLayers()) {
      std::erase_if(layer_rows_, [&](const qel::ObjectRef<qel::CellStaticText>& row) { return row.Get() == layer->list_cell_; });
      layer->list_cell_ = nullptr;
    }
  }
}

void ImageController::SelectFirstImage() {
  if (!items_.empty()) SetCurrentImage(items_.front(), false);
}

void ImageController::SelectLastImage() {
  if (!items_.empty()) SetCurrentImage(items_.back(), false);
}

void ImageController::SelectNextImage() { SelectNeighbour(true); }

void ImageController::SelectPreviousImage() { SelectNeighbour(false); }

void ImageController::SelectNeighbour(bool next) {
  if (items_.empty()) return;
  if (!current_item_) {
    SelectFirstImage();
    return;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it != current_item_) continue;
    // Nothing past either end of the list.
    if (next && std::next(it) != items_.end()) SetCurrentImage(*std::next(it), false);
    if (!next && it != items_.begin()) SetCurrentImage(*std::prev(it), false);
    return;
  }
}

void ImageController::OnFileListRowActivated(std::shared_ptr<ImageItem> item) {
  if (!item) return;
  if (std::shared_ptr<ImageItem> parent = item->GetParent()) {
    if (auto* multi = dynamic_cast<MultiLayerImageItem*>(parent.get())) {
      multi->SetCurrentLayer(item);
      SetCurrentImage(parent, false);
      return;
    }
  }
  if (std::find(items_.begin(), items_.end(), item) != items_.end()) SetCurrentImage(item, false);
}

void ImageController::CloseCurrentImage() {
  if (!current_item_) return;
  std::shared_ptr<ImageItem> neighbour;
  std::shared_ptr<ImageItem> closed = current_item_;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it != current_item_) continue;
    if (std::next(it) != items_.end()) {
      neighbour = *std::next(it);
    } else if (it != items_.begin()) {
      neighbour = *std::prev(it);
    }
    items_.erase(it);
    break;
  }
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  RemoveFileListEntry(closed);
  current_item_.reset();
  if (neighbour) {
    SetCurrentImage(std::move(neighbour), false);
  } else {
    current_position_ = 0;
    list_emptied.emit();
  }
}

void ImageController::CloseAllImages() {
  const bool had_items = !items_.empty() || current_item_;
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  all_closed.emit();
  items_.clear();
  layer_rows_.clear();
  current_item_.reset();
  current_position_ = 0;
  // The window's title row follows list_emptied: without it the closed file's name would stay there.
  if (had_items) list_emptied.emit();
}

void ImageController::CancelPassInputSelection() {
  if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
    compositor->SetKeyFocusArea(nullptr, qel::KEY_NAV_NONE);
  }
}

void ImageController::NextMipLevel() {
  if (!current_item_) return;
  if (canvas_) canvas_->NextMipLevel();
  mip_changed.emit(current_item_->GetMipLevel(), current_item_->GetMipWidth(), current_item_->GetMipHeight());
  // A smaller level of a volume has fewer slices: the one shown may have moved.
  if (current_item_->IsVolume()) slice_changed.emit(current_item_->GetLayerIndex());
}

void ImageController::PreviousMipLevel() {
  if (!current_item_) return;
  if (canvas_) canvas_->PreviousMipLevel();
  mip_changed.emit(current_item_->GetMipLevel(), current_item_->GetMipWidth(), current_item_->GetMipHeight());
  if (current_item_->IsVolume()) slice_changed.emit(current_item_->GetLayerIndex());
}

void ImageController::NextLayer() { StepLayer(true); }

void ImageController::PreviousLayer() { StepLayer(false); }

void ImageController::StepLayer(bool next) {
  if (!current_item_ || current_item_->GetStatus() != kStatusLoaded) return;
  ImageItem* item = current_item_.get();
  if (auto* volume = dynamic_cast<VolumeImageItem*>(item)) {
    if (item->GetViewMode() != kViewModeVolume) return;
    next ? volume->NextSlice() : volume->PreviousSlice();
    slice_changed.emit(item->GetLayerIndex());
  } else if (auto* cube_array = dynamic_cast<TextureCubeArrayItem*>(item)) {
    next ? cube_array->NextLayer() : cube_array->PreviousLayer();
    layer_changed.emit(item->GetLayerIndex());
  } else if (auto* cube = dynamic_cast<CubemapImageItem*>(item)) {
    if (item->GetViewMode() != kViewModeCubeFace) return;
    next ? cube->NextFace() : cube->PreviousFace();
    layer_changed.emit(item->GetLayerIndex());
  } else if (auto* array = dynamic_cast<Texture2DArrayItem*>(item)) {
    if (item->GetViewMode() != kViewMode2D) return;
    next ? array->NextLayer() : array->PreviousLayer();
    layer_changed.emit(item->GetLayerIndex());
  } else {
    return;
  }
  if (canvas_) canvas_->RequestCanvasRedraw();
}

void ImageController::CycleViewMode() {
  if (canvas_) canvas_->CycleViewMode();
}

void ImageController::FitImageToCanvas() {
  if (canvas_) canvas_->FitImageToCanvas();
  fit_mode_changed.emit(true);
}

void ImageController::ShowImageActualSize() {
  if (canvas_) canvas_->ShowImageActualSize();
  fit_mode_changed.emit(false);
}

void ImageController::ZoomIn() {
  if (canvas_) canvas_->ZoomIn();
}

void ImageController::ZoomOut() {
  if (canvas_) canvas_->ZoomOut();
}

void ImageController::ShowAllChannels() {
  if (canvas_) canvas_->ShowAllChannels();
}

void ImageController::ShowRedChannel() {
  if (canvas_) canvas_->ShowRedChannel();
}

void ImageController::ShowGreenChannel() {
  if (canvas_) canvas_->ShowGreenChannel();
}

void ImageController::ShowBlueChannel() {
  if (canvas_) canvas_->ShowBlueChannel();
}

void ImageController::ShowAlphaChannel() {
  if (canvas_) canvas_->ShowAlphaChannel();
}

void ImageController::ShowBackground() {
  if (canvas_) canvas_->ShowBackground();
}

void ImageController::HideBackground() {
  if (canvas_) canvas_->HideBackground();
}

bool ImageController::IsBackgroundShown() const { return canvas_ && canvas_->IsBackgroundShown(); }

void ImageController::ShowPixelGrid() {
  if (canvas_) canvas_->ShowPixelGrid();
}

void ImageController::HidePixelGrid() {
  if (canvas_) canvas_->HidePixelGrid();
}

bool ImageController::IsPixelGridShown() const { return canvas_ && canvas_->IsPixelGridShown(); }

void ImageController::TogglePixelGrid() {
  if (!canvas_) return;
  canvas_->IsPixelGridShown() ? canvas_->HidePixelGrid() : canvas_->ShowPixelGrid();
  pixel_grid_toggled.emit();
}

void ImageController::ToggleLinearFiltering() {
  if (!canvas_) return;
  const bool on = !canvas_->IsLinearFilteringEnabled();
  on ? canvas_->EnableLinearFiltering() : canvas_->DisableLinearFiltering();
  filtering_changed.emit(on);
}

void ImageController::EnableSrgbSampling() {
  if (canvas_) canvas_->EnableSRGBSampling();
}

void ImageController::DisableSrgbSampling() {
  if (canvas_) canvas_->DisableSRGBSampling();
}

bool ImageController::IsSrgbSamplingEnabled() const { return canvas_ && canvas_->IsSRGBSamplingEnabled(); }

void ImageController::EnableGammaCorrection() {
  if (canvas_) canvas_->EnableGammaCorrection();
}

void ImageController::DisableGammaCorrection() {
  if (canvas_) canvas_->DisableGammaCorrection();
}

bool ImageController::IsGammaCorrectionEnabled() const { return canvas_ && canvas_->IsGammaCorrectionEnabled(); }

void ImageController::ToggleToolsWindow() {
  if (canvas_) canvas_->ToggleToolsWindow();
}

bool ImageController::IsToolsWindowShown() const { return canvas_ && canvas_->IsToolsWindowShown(); }

void ImageController::ToggleModifierPanel() {
  if (canvas_) canvas_->ToggleOutputModifiersPanel();
}

void ImageController::RedrawCanvas() {
  if (canvas_) canvas_->RequestCanvasRedraw();
}

void ImageController::RotateQuarterTurn() {
  if (!current_item_) return;
  current_item_->StepOrientationForward();
  if (canvas_) canvas_->SetImageItem(current_item_, false);
}

void ImageController::RotateQuarterTurnBack() {
  if (!current_item_) return;
  current_item_->StepOrientationBackward();
  if (canvas_) canvas_->SetImageItem(current_item_, false);
}

std::string LoadFailureMessage(const std::vector<LoadFailure>& failures) {
  // The popup has room for a few lines; the log names every file.
  constexpr std::size_t kMostNamed = 6;
  auto name = [](const LoadFailure& failure) {
    return "\"" + ToDisplayText(qel::PathName(failure.path).GetFileName()) + "\"";
  };
  if (failures.empty()) return {};
  if (failures.size() == 1) return "Cannot open " + name(failures[0]) + ":\n" + failures[0].reason;
  std::string message = "Cannot open " + std::to_string(failures.size()) + " files:";
  for (std::size_t i = 0; i < failures.size() && i < kMostNamed; ++i) {
    message += "\n" + name(failures[i]) + ": " + failures[i].reason;
  }
  if (failures.size() > kMostNamed) message += "\nand " + std::to_string(failures.size() - kMostNamed) + " more";
  return message;
}

void ImageController::ReportLoadFailure(const std::string& path, const std::string& reason) {
  LogLoadFailure("LoadImageOnCanvas", {path, reason});
  ShowMessage(LoadFailureMessage({{path, reason}}));
}

const qel::GpuInfo* ImageController::GetDeviceLimits() const {
  if (device_limits_) return device_limits_;
  // Only OpenGL refuses textures above these limits here; the other interfaces check nothing.
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay() || !thread->GetGraphicsDisplay()->IsOpenGL()) return nullptr;
  auto* device = dynamic_cast<qel::GpuDeviceOpenGL*>(thread->GetGraphicsDisplay()->GetGpuDevice());
  return device ? device->GetGpuInfo() : nullptr;
}

}  // namespace dravolith
