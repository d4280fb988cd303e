// The Direct3D 12-shaped layer against libvkd3d on the same Vulkan device (lavapipe), in one process:
// - RoundTrip: what a back end does for every draw — record a clear of a 64 x 64 render target and its
//   copy into a read-back buffer, Close, ExecuteCommandLists, Signal, wait on the fence, Reset the
//   allocator and the list (goal: at least libvkd3d's round trips per second, i.e. time ratio <= 1);
// - Buffers: 1000 committed 64 KiB buffers on the default heap plus 1000 constant-buffer views written
//   into a shader-visible heap, released untimed and the C heap trimmed (goal <= 1.5x libvkd3d's time);
// - memory per committed 64 KiB buffer, measured after the timed cases in fresh child processes (one per
//   side and repetition, interleaved): heap bytes allocated (which is where lavapipe's device memory comes
//   from) and resident set growth over 1000 buffers (goal on the allocated bytes: <= libvkd3d's).
//
// The two sides declare the same interfaces with different calling conventions, so this file is compiled
// twice: once against libvkd3d's declarations (D3D12_BENCH_REFERENCE, an object library) and once
// against the layer's. libvkd3d's D3D12CreateDevice has the layer's name, so it is looked up in the
// library opened at run time rather than linked by name.
#include <dlfcn.h>
#include <malloc.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifdef D3D12_BENCH_REFERENCE
#define NOMINMAX
#define INITGUID
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <vkd3d_utils.h>
#define BENCH_IID(type) IID_##type
#else
#include <benchmark/benchmark.h>

#include "QelPlatform/D3D12/D3D12.h"
#include "common/BenchMain.h"
#define BENCH_IID(type) __uuidof(type)
#endif

namespace d3d12_bench {

constexpr int kBuffers = 1000;
constexpr uint64_t kBufferBytes = 64 * 1024;
constexpr UINT kTarget = 64;

// What both sides do, in plain types only: the two sets of declarations never meet.
class Work {
 public:
  virtual ~Work() = default;
  virtual bool RoundTrip() = 0;
  virtual bool MakeBuffers(int count) = 0;  // committed buffers, each with a view written
  virtual void DropBuffers() = 0;
  virtual const std::string& failure() const = 0;
};

std::unique_ptr<Work> MakeLayerWork();
std::unique_ptr<Work> MakeReferenceWork();

}  // namespace d3d12_bench

namespace {

using d3d12_bench::kBufferBytes;
using d3d12_bench::kTarget;

class Side final : public d3d12_bench::Work {
 public:
  explicit Side(ID3D12Device* device) : device_(device) {
    if (!device_) {
      failure_ = "no device";
      return;
    }
    Setup();
  }
  ~Side() override {
    DropBuffers();
    if (queue_ && fence_) Wait();
    for (IUnknown* object : objects_) object->Release();
    device_->Release();
  }

  const std::string& failure() const override { return failure_; }

  bool RoundTrip() override {
    if (!failure_.empty()) return false;
    const FLOAT color[4] = {0.25f, 0.5f, static_cast<float>(value_ % 8) / 8.0f, 1.0f};
    list_->ClearRenderTargetView(rtv_, color, 0, nullptr);
    Barrier(D3D12_RESOURCE_STATE_RENDER_TARGET, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{}, from{};
    from.pResource = target_;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    to.pResource = back_;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint.Footprint = {DXGI_FORMAT_R8G8B8A8_UNORM, kTarget, kTarget, 1, kTarget * 4};
    list_->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    Barrier(D3D12_RESOURCE_STATE_COPY_SOURCE, D3D12_RESOURCE_STATE_RENDER_TARGET);
    if (!Check(list_->Close(), "Close")) return false;
    ID3D12CommandList* lists[] = {list_};
    queue_->ExecuteCommandLists(1, lists);
    return Wait() && Check(allocator_->Reset(), "allocator Reset") && Check(list_->Reset(allocator_, nullptr), "Reset");
  }

  bool MakeBuffers(int count) override {
    if (!failure_.empty()) return false;
    D3D12_HEAP_PROPERTIES heap{};
    heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    const D3D12_RESOURCE_DESC desc = BufferDesc(kBufferBytes);
    D3D12_CPU_DESCRIPTOR_HANDLE slot = views_->GetCPUDescriptorHandleForHeapStart();
    for (int i = 0; i < count; ++i) {
      ID3D12Resource* buffer = nullptr;
      if (!Check(device_->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COMMON,
                                                  nullptr, BENCH_IID(ID3D12Resource), (void**)&buffer),
                 "CreateCommittedResource")) {
        return false;
      }
      buffers_.push_back(buffer);
      const D3D12_CONSTANT_BUFFER_VIEW_DESC view{buffer->GetGPUVirtualAddress(), static_cast<UINT>(kBufferBytes)};
      device_->CreateConstantBufferView(&view, slot);
      slot.ptr += view_increment_;
    }
    return true;
  }

  void DropBuffers() override {
    for (ID3D12Resource* buffer : buffers_) buffer->Release();
    buffers_.clear();
  }

 private:
  bool Check(HRESULT result, const char* step) {
    if (SUCCEEDED(result)) return true;
    if (failure_.empty()) failure_ = std::string(step) + " failed: " + std::to_string(result);
    return false;
  }

  template <class T>
  T* Keep(T* object) {
    objects_.push_back(object);
    return object;
  }

  static D3D12_RESOURCE_DESC BufferDesc(uint64_t size) {
    D3D12_RESOURCE_DESC desc{};
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = desc.DepthOrArraySize = desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    return desc;
  }

  void Barrier(D3D12_RESOURCE_STATES before, D3D12_RESOURCE_STATES after) {
    D3D12_RESOURCE_BARRIER barrier{};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = target_;
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = before;
    barrier.Transition.StateAfter = after;
    list_->ResourceBarrier(1, &barrier);
  }

  // Both sides wait alike: polling the fence, yielding the processor between looks.
  bool Wait() {
    ++value_;
    if (!Check(queue_->Signal(fence_, value_), "Signal")) return false;
    while (fence_->GetCompletedValue() < value_) sched_yield();
    return true;
  }

  template <class T>
  bool Make(HRESULT result, T*& out, const char* step) {
    if (!Check(result, step)) return false;
    Keep(out);
    return true;
  }

  void Setup() {
    D3D12_COMMAND_QUEUE_DESC queue_desc{};
    queue_desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
    D3D12_DESCRIPTOR_HEAP_DESC rtv_desc{};
    rtv_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_RTV;
    rtv_desc.NumDescriptors = 1;
    D3D12_DESCRIPTOR_HEAP_DESC view_desc{};
    view_desc.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
    view_desc.NumDescriptors = d3d12_bench::kBuffers;
    view_desc.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
    D3D12_HEAP_PROPERTIES default_heap{}, readback_heap{};
    default_heap.Type = D3D12_HEAP_TYPE_DEFAULT;
    readback_heap.Type = D3D12_HEAP_TYPE_READBACK;
    D3D12_RESOURCE_DESC target_desc = BufferDesc(kTarget);
    target_desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    target_desc.Height = kTarget;
    target_desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    target_desc.Layout = D3D12_TEXTURE_LAYOUT_UNKNOWN;
    target_desc.Flags = D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    const D3D12_RESOURCE_DESC back_desc = BufferDesc(uint64_t{kTarget} * kTarget * 4);
    const bool made =
        Make(device_->CreateCommandQueue(&queue_desc, BENCH_IID(ID3D12CommandQueue), (void**)&queue_), queue_,
             "CreateCommandQueue") &&
        Make(device_->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, BENCH_IID(ID3D12CommandAllocator),
                                             (void**)&allocator_),
             allocator_, "CreateCommandAllocator") &&
        Make(device_->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, allocator_, nullptr,
                                        BENCH_IID(ID3D12GraphicsCommandList), (void**)&list_),
             list_, "CreateCommandList") &&
        Make(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE, BENCH_IID(ID3D12Fence), (void**)&fence_), fence_,
             "CreateFence") &&
        Make(device_->CreateDescriptorHeap(&rtv_desc, BENCH_IID(ID3D12DescriptorHeap), (void**)&rtvs_), rtvs_,
             "CreateDescriptorHeap") &&
        Make(device_->CreateDescriptorHeap(&view_desc, BENCH_IID(ID3D12DescriptorHeap), (void**)&views_), views_,
             "CreateDescriptorHeap") &&
        Make(device_->CreateCommittedResource(&default_heap, D3D12_HEAP_FLAG_NONE, &target_desc,
                                              D3D12_RESOURCE_STATE_RENDER_TARGET, nullptr, BENCH_IID(ID3D12Resource),
                                              (void**)&target_),
             target_, "render target") &&
        Make(device_->CreateCommittedResource(&readback_heap, D3D12_HEAP_FLAG_NONE, &back_desc,
                                              D3D12_RESOURCE_STATE_COPY_DEST, nullptr, BENCH_IID(ID3D12Resource),
                                              (void**)&back_),
             back_, "read-back buffer");
    if (!made) return;
    rtv_ = rtvs_->GetCPUDescriptorHandleForHeapStart();
    D3D12_RENDER_TARGET_VIEW_DESC rtv_view{};
    rtv_view.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    rtv_view.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
    device_->CreateRenderTargetView(target_, &rtv_view, rtv_);
    view_increment_ = device_->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  }

  ID3D12Device* device_;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12CommandAllocator* allocator_ = nullptr;
  ID3D12GraphicsCommandList* list_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  ID3D12DescriptorHeap* rtvs_ = nullptr;
  ID3D12DescriptorHeap* views_ = nullptr;
  ID3D12Resource* target_ = nullptr;
  ID3D12Resource* back_ = nullptr;
  D3D12_CPU_DESCRIPTOR_HANDLE rtv_{};
  UINT view_increment_ = 0;
  UINT64 value_ = 0;
  std::vector<IUnknown*> objects_;
  std::vector<ID3D12Resource*> buffers_;
  std::string failure_;
};

}  // namespace

#ifdef D3D12_BENCH_REFERENCE

std::unique_ptr<d3d12_bench::Work> d3d12_bench::MakeReferenceWork() {
  // RTLD_DEEPBIND: the library's own calls stay inside it, whatever the program defines by those names.
  static void* library = dlopen("libvkd3d-utils.so.1", RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
  if (!library) return std::make_unique<Side>(nullptr);
  auto create = reinterpret_cast<decltype(&D3D12CreateDevice)>(dlsym(library, "D3D12CreateDevice"));
  ID3D12Device* device = nullptr;
  if (!create || FAILED(create(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, (void**)&device))) device = nullptr;
  return std::make_unique<Side>(device);
}

#else

std::unique_ptr<d3d12_bench::Work> d3d12_bench::MakeLayerWork() {
  ID3D12Device* device = nullptr;
  if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device), (void**)&device))) {
    device = nullptr;
  }
  return std::make_unique<Side>(device);
}

namespace {

d3d12_bench::Work* Layer() {
  static std::unique_ptr<d3d12_bench::Work> work = d3d12_bench::MakeLayerWork();
  return work.get();
}

d3d12_bench::Work* Reference() {
  static std::unique_ptr<d3d12_bench::Work> work = d3d12_bench::MakeReferenceWork();
  return work.get();
}

void RoundTrips(benchmark::State& state, d3d12_bench::Work* work) {
  if (!work->failure().empty()) return state.SkipWithError(work->failure().c_str());
  for (auto _ : state) {
    if (!work->RoundTrip()) return state.SkipWithError(work->failure().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}

void Buffers(benchmark::State& state, d3d12_bench::Work* work) {
  if (!work->failure().empty()) return state.SkipWithError(work->failure().c_str());
  for (auto _ : state) {
    if (!work->MakeBuffers(d3d12_bench::kBuffers)) return state.SkipWithError(work->failure().c_str());
    state.PauseTiming();
    work->DropBuffers();
    // lavapipe takes device memory from the C heap, which both sides share: each round starts from a
    // trimmed heap, or its time would depend on what the other side left free.
    malloc_trim(0);
    state.ResumeTiming();
  }
}

void BM_RoundTrip(benchmark::State& state) { RoundTrips(state, Layer()); }
void BM_Vkd3dRoundTrip(benchmark::State& state) { RoundTrips(state, Reference()); }
void BM_Buffers(benchmark::State& state) { Buffers(state, Layer()); }
void BM_Vkd3dBuffers(benchmark::State& state) { Buffers(state, Reference()); }

BENCHMARK(BM_RoundTrip)->UseRealTime();
BENCHMARK(BM_Vkd3dRoundTrip)->UseRealTime();
BENCHMARK(BM_Buffers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vkd3dBuffers)->UseRealTime()->Unit(benchmark::kMillisecond);

// Heap bytes in use and resident bytes of this process.
struct Footprint {
  double heap = 0;
  double resident = 0;
};

Footprint Now() {
  const struct mallinfo2 info = mallinfo2();
  Footprint now;
  now.heap = static_cast<double>(info.uordblks + info.hblkhd);
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  now.resident = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
  return now;
}

// The child's side of the memory case: one warm-up buffer (first-use pools), then 1000 more; prints the
// growth per buffer.
int MeasureMemory(bool reference) {
  std::unique_ptr<d3d12_bench::Work> work = reference ? d3d12_bench::MakeReferenceWork() : d3d12_bench::MakeLayerWork();
  if (!work->MakeBuffers(1)) {
    std::fprintf(stderr, "%s\n", work->failure().c_str());
    return 1;
  }
  const Footprint before = Now();
  if (!work->MakeBuffers(d3d12_bench::kBuffers)) {
    std::fprintf(stderr, "%s\n", work->failure().c_str());
    return 1;
  }
  const Footprint after = Now();
  std::printf("%.0f %.0f\n", (after.heap - before.heap) / d3d12_bench::kBuffers,
              (after.resident - before.resident) / d3d12_bench::kBuffers);
  return 0;
}

bool MemoryOf(const char* side, Footprint& out) {
  // The shell popen starts would be /proc/self/exe in the command: the program's own path is read first.
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return false;
  const std::string command = "'" + std::string(self) + "' --memory-child=" + side;
  FILE* child = popen(command.c_str(), "r");
  if (!child) return false;
  const bool read = std::fscanf(child, "%lf %lf", &out.heap, &out.resident) == 2;
  return pclose(child) == 0 && read;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void MemoryCase(int repetitions) {
  std::vector<double> heap[2], resident[2];
  for (int i = 0; i < repetitions; ++i) {
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) % 2;  // alternate which side goes first
      Footprint figure;
      if (!MemoryOf(side ? "vkd3d" : "layer", figure)) {
        std::printf("memory: the %s child failed\n", side ? "vkd3d" : "layer");
        return;
      }
      heap[side].push_back(figure.heap);
      resident[side].push_back(figure.resident);
    }
  }
  std::printf("memory per 64 KiB buffer, median of %d (bytes): allocated layer %.0f vkd3d %.0f; resident layer %.0f vkd3d %.0f\n",
              repetitions, Median(heap[0]), Median(heap[1]), Median(resident[0]), Median(resident[1]));
  const double ratio = Median(heap[0]) / Median(heap[1]);
  std::printf("ratio allocated per buffer BM_Buffers : BM_Vkd3dBuffers  median %.3f  (%d repetitions)  goal <= 1.00 %s\n",
              ratio, repetitions, ratio <= 1.0 ? "met" : "missed");
  std::printf("ratio resident per buffer BM_Buffers : BM_Vkd3dBuffers  median %.3f  (%d repetitions)\n",
              Median(resident[0]) / Median(resident[1]), repetitions);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]).rfind("--memory-child=", 0) == 0) {
    return MeasureMemory(std::string(argv[1]) == "--memory-child=vkd3d");
  }
  const int result = qel::bench::Main(argc, argv,
                                      {{"BM_RoundTrip", "BM_Vkd3dRoundTrip", 1.0}, {"BM_Buffers", "BM_Vkd3dBuffers", 1.5}});
  if (result == 0) MemoryCase(5);
  return result;
}

#endif
