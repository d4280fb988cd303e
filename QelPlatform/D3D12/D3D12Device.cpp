/*
 * Stands up a Vulkan 1.3 device behind the Direct3D 12 device interface and makes the objects an
 * application asks it for. Submit numbers the work on one timeline semaphore, which the waits for
 * completion, the allocators and the event thread all read. Descriptor handles and buffer
 * addresses are looked up in ordered maps from a base to its owner, under a mutex. The view makers
 * find the slot, check the description and overwrite the slot last. Process-wide command counters
 * and a one-shot injected result come at the end, with the exported function that creates the
 * device.
 */
#include <algorithm>
#include <cinttypes>
#include <mutex>
#include <string>

#include "QelPlatform/D3D12/D3D12Pipeline.h"
#include "QelPlatform/Event.h"
#include "QelPlatform/VulkanSurface.h"

namespace qel::platform::d3d12 {

namespace {

// Every slot is one record of the heap's array; the increment is the record's size for every type.
constexpr UINT kIncrement = sizeof(Descriptor);
// Largest texture side at feature level 11_0, and the most array layers.
constexpr uint64_t kMaxTexture1D2D = 16384;
constexpr uint64_t kMaxTexture3D = 2048;
constexpr uint64_t kMaxArray = 2048;
// The largest heap the layer accepts (a sampler heap holds at most 2048 at this level).
constexpr UINT kMaxDescriptors = 1000000;
constexpr UINT kMaxSamplers = 2048;

// Works for alignments that are not powers of two as well, because it divides rather than masks.
// AlignUp(400, 256) is 512, and a value that is already aligned stays as it is. The alignment must
// not be zero.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

}  // namespace

// Returns the code so that a caller can log and return in one statement. Methods that return
// nothing call it for the log line alone.
HRESULT NotImplemented(const char* method) {
  LogPlatformError("[%s] not implemented", method);
  return E_NOTIMPL;
}

// Steps that fail return at once and leave the handles made so far in the members. The caller then
// releases the device, and the destructor takes down what exists. A null device_uuid accepts the
// first device that fits.
HRESULT Device::Init(const uint8_t* device_uuid) {
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "Dravolith";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo instance_info{};
  instance_info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  instance_info.pApplicationInfo = &app;
  // Windows are shown through surfaces whenever the driver offers them: a swap chain may be asked for at
  // any time after the device is made.
  uint32_t instance_extension_count = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &instance_extension_count, nullptr);
  std::vector<VkExtensionProperties> instance_available(instance_extension_count);
  vkEnumerateInstanceExtensionProperties(nullptr, &instance_extension_count, instance_available.data());
  const char* surface_extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, GetVulkanSurfaceExtensionName()};
  // Both extensions are needed together, since the general one is of no use without the one for
  // the window system. Without them the device is still made, but presentable_ stays false.
  const bool surfaces = std::all_of(std::begin(surface_extensions), std::end(surface_extensions), [&](const char* name) {
    return std::any_of(instance_available.begin(), instance_available.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
  });
  if (surfaces) {
    instance_info.enabledExtensionCount = 2;
    instance_info.ppEnabledExtensionNames = surface_extensions;
  }
  VkResult result = vkCreateInstance(&instance_info, nullptr, &instance_);
  if (result != VK_SUCCESS) {
    LogPlatformError("[D3D12CreateDevice] vkCreateInstance failed: %d", result);
    return E_FAIL;
  }
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> physicals(count);
  vkEnumeratePhysicalDevices(instance_, &count, physicals.data());
  for (VkPhysicalDevice candidate : physicals) {
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(candidate, &properties);
    // Older devices are passed over because dynamic rendering, which the command lists rely on, is
    // core from 1.3.
    if (properties.apiVersion < VK_API_VERSION_1_3) continue;
    if (device_uuid) {
      VkPhysicalDeviceIDProperties id{};
      id.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_ID_PROPERTIES;
      VkPhysicalDeviceProperties2 properties2{};
      properties2.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
      properties2.pNext = &id;
      vkGetPhysicalDeviceProperties2(candidate, &properties2);
      // The UUID ties the device to the adapter the application chose, whatever the order in which
      // Vulkan lists the devices.
      if (std::memcmp(id.deviceUUID, device_uuid, VK_UUID_SIZE) != 0) continue;
    }
    uint32_t families = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
    std::vector<VkQueueFamilyProperties> family_properties(families);
    vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, family_properties.data());
    for (uint32_t i = 0; i < families; ++i) {
      // One family must do both graphics and compute, because a single queue carries all the work.
      // A candidate without such a family leaves physical_ null and the outer loop goes on to the
      // next.
      if ((family_properties[i].queueFlags & (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) ==
          (VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT)) {
        physical_ = candidate;
        queue_family_ = i;
        break;
      }
    }
    if (physical_) break;
  }
  if (!physical_) {
    LogPlatformError("[D3D12CreateDevice] no Vulkan 1.3 device with a graphics queue");
    return E_FAIL;
  }
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  VkPhysicalDeviceVulkan13Features features13{};
  features13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  // Features must be switched on even where the version makes them core. Dynamic rendering serves
  // the clears and draws, and timeline semaphores serve the fences and the submission numbers.
  features13.dynamicRendering = VK_TRUE;
  features13.synchronization2 = VK_TRUE;
  VkPhysicalDeviceVulkan12Features features12{};
  features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  features12.timelineSemaphore = VK_TRUE;
  features12.pNext = &features13;
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue_info{};
  queue_info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue_info.queueFamilyIndex = queue_family_;
  queue_info.queueCount = 1;
  queue_info.pQueuePriorities = &priority;
  // Shaders compiled from HLSL keep their vertex inputs' semantics in decorations of these extensions.
  uint32_t extension_count = 0;
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &extension_count, nullptr);
  std::vector<VkExtensionProperties> available(extension_count);
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &extension_count, available.data());
  std::vector<const char*> extensions;
  // These two are required, so a device without either is refused. The swap chain extension below
  // is optional.
  for (const char* name : {VK_GOOGLE_DECORATE_STRING_EXTENSION_NAME, VK_GOOGLE_HLSL_FUNCTIONALITY_1_EXTENSION_NAME}) {
    if (std::none_of(available.begin(), available.end(),
                     [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; })) {
      LogPlatformError("[D3D12CreateDevice] the Vulkan device lacks %s", name);
      return E_FAIL;
    }
    extensions.push_back(name);
  }
  // Showing a window takes the surface extensions on the instance and the swap chain extension on
  // the device. presentable_ is true when both are there.
  presentable_ = surfaces && std::any_of(available.begin(), available.end(), [](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
  });
  if (presentable_) extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  // Cube-array views and blend states that differ between targets need their features; a device without
  // them refuses cube-array views when they are made.
  VkPhysicalDeviceFeatures supported{};
  vkGetPhysicalDeviceFeatures(physical_, &supported);
  VkPhysicalDeviceFeatures enabled{};
  // Support is copied rather than demanded, because asking for a feature the device lacks would
  // make vkCreateDevice fail.
  enabled.imageCubeArray = supported.imageCubeArray;
  enabled.independentBlend = supported.independentBlend;
  cube_arrays_ = supported.imageCubeArray == VK_TRUE;
  VkDeviceCreateInfo device_info{};
  device_info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  device_info.pNext = &features12;
  device_info.pEnabledFeatures = &enabled;
  device_info.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  device_info.ppEnabledExtensionNames = extensions.data();
  device_info.queueCreateInfoCount = 1;
  device_info.pQueueCreateInfos = &queue_info;
  result = vkCreateDevice(physical_, &device_info, nullptr, &device_);
  if (result != VK_SUCCESS) {
    LogPlatformError("[D3D12CreateDevice] vkCreateDevice failed: %d", result);
    return E_FAIL;
  }
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);

  VkSemaphoreTypeCreateInfo timeline{};
  // The initial value stays 0 from the zeroed structure, so the semaphore counts upward from there
  // as submissions complete.
  timeline.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  VkSemaphoreCreateInfo semaphore_info{};
  semaphore_info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  semaphore_info.pNext = &timeline;
  VkCommandPoolCreateInfo pool_info{};
  pool_info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool_info.queueFamilyIndex = queue_family_;
  if (vkCreateSemaphore(device_, &semaphore_info, nullptr, &submissions_) != VK_SUCCESS ||
      vkCreateCommandPool(device_, &pool_info, nullptr, &internal_pool_) != VK_SUCCESS) {
    LogPlatformError("[D3D12CreateDevice] cannot make the device's semaphores");
    return E_FAIL;
  }
  // The thread starts last, when the semaphore and the device it uses exist. An earlier failure
  // therefore leaves no thread to join.
  waiter_thread_ = std::thread([this] { WaitLoop(); });
  return S_OK;
}

// The thread is stopped first, because it reads semaphores of the device. stopping_ is set under
// the mutex so that the thread cannot miss it between testing its condition and going to sleep.
// The later parts are guarded because Init may have stopped halfway.
Device::~Device() {
  if (waiter_thread_.joinable()) {
    {
      std::lock_guard lock(waiters_mutex_);
      stopping_ = true;
    }
    waiters_moved_.notify_all();
    waiter_thread_.join();
  }
  if (device_) {
    vkDeviceWaitIdle(device_);
    vkDestroyCommandPool(device_, internal_pool_, nullptr);
    vkDestroySemaphore(device_, submissions_, nullptr);
    vkDestroyDevice(device_, nullptr);
  }
  if (instance_) vkDestroyInstance(instance_, nullptr);
}

// Call with waiters_mutex_ held. Waiters whose fence has reached their value get their event set
// and are removed in the same pass, so each fires once. A fence at 7 fires a waiter for 5 and
// keeps one for 8.
void Device::FireReachedWaiters() {
  std::erase_if(waiters_, [&](const FenceWaiter& waiter) {
    uint64_t value = 0;
    vkGetSemaphoreCounterValue(device_, waiter.semaphore, &value);
    if (value < waiter.value) return false;
    SetEvent(static_cast<Handle>(waiter.event));
    return true;
  });
}

// Each pass fires what is due and then picks one of three sleeps: until a waiter arrives when
// there is none, until something moves when no queued submission can help, or on the device
// semaphore when one can. The mutex is released during all three, so submissions and new waiters
// are not held up.
void Device::WaitLoop() {
  // A submission stuck behind a fence nobody signals must not keep the thread from stopping.
  constexpr uint64_t kLongestSleepNs = 50'000'000;
  std::unique_lock lock(waiters_mutex_);
  for (;;) {
    if (stopping_) return;
    FireReachedWaiters();
    if (waiters_.empty()) {
      waiters_moved_.wait(lock, [&] { return stopping_ || !waiters_.empty(); });
      continue;
    }
    // The first submission queued to bring an owed fence to its value.
    uint64_t soonest = UINT64_MAX;
    // queued_signals_ holds the latest value queued for a semaphore and the submission that brings
    // it. If a fence is queued to reach 7 in submission 12, a waiter for 5 depends on 12 at the
    // latest. Of several such submissions the smallest number is slept on.
    for (const FenceWaiter& waiter : waiters_) {
      const auto queued = queued_signals_.find(waiter.semaphore);
      if (queued != queued_signals_.end() && queued->second.value >= waiter.value) {
        soonest = std::min(soonest, queued->second.submission);
      }
    }
    if (soonest == UINT64_MAX) {
      // Only a submission not yet made or a signal from the CPU can move them.
      const uint64_t seen = moves_;
      waiters_moved_.wait(lock, [&] { return stopping_ || moves_ != seen; });
      continue;
    }
    lock.unlock();
    // In this case a sleep on the device semaphore would return at once, so the thread gives up
    // its time slice and tests the fence again.
    if (CompletedSubmission() >= soonest) {
      // Done, but its fence's semaphore may show the value a moment after the device's own.
      std::this_thread::yield();
    } else {
      VkSemaphoreWaitInfo wait{};
      wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
      wait.semaphoreCount = 1;
      wait.pSemaphores = &submissions_;
      wait.pValues = &soonest;
      // The limit is 50 ms, after which the loop comes round to test stopping_ and the waiters
      // again. Whether the wait succeeded or timed out makes no difference, so the result is not
      // needed.
      vkWaitSemaphores(device_, &wait, kLongestSleepNs);
    }
    lock.lock();
  }
}

// Counting a new waiter as a move wakes a thread that sleeps because nothing was queued for the
// older ones. If the fence has already reached the value, the next pass fires the event.
void Device::AddWaiter(const FenceWaiter& waiter) {
  {
    std::lock_guard lock(waiters_mutex_);
    waiters_.push_back(waiter);
    ++moves_;
  }
  waiters_moved_.notify_all();
}

// Has to run before the semaphore is destroyed, or the thread would query a dead handle. The
// queued entry goes too, since a later semaphore may be given the same handle value.
void Device::ForgetWaiters(VkSemaphore semaphore) {
  std::lock_guard lock(waiters_mutex_);
  std::erase_if(waiters_, [&](const FenceWaiter& waiter) { return waiter.semaphore == semaphore; });
  queued_signals_.erase(semaphore);
}

// Wakes the event thread after a fence may have moved. With a queued signal it also notes which
// submission will bring the value; without one it just makes the thread look again.
void Device::NoteFenceMoved(const SemaphoreValue* queued, uint64_t submission) {
  {
    std::lock_guard lock(waiters_mutex_);
    ++moves_;
    if (queued) queued_signals_[queued->semaphore] = {queued->value, submission};
  }
  waiters_moved_.notify_all();
}

// The one place that calls vkQueueSubmit here. It returns the number of the submission, or 0 on
// failure, which no successful one has because the counter is raised first. The wait and the
// signal are optional and take the second place in each array.
uint64_t Device::Submit(uint32_t buffer_count, const VkCommandBuffer* buffers, const SemaphoreValue* wait,
                        const SemaphoreValue* signal, const char* method) {
  // The number is drawn and submitted under one lock. Vulkan requires calls on a queue to be
  // serialised, and submissions must also reach it in the order of their numbers.
  std::unique_lock lock(queue_mutex);
  const uint64_t value = ++submitted_;
  // Every submission waits for the one before: a queue's wait for a fence then holds back everything
  // submitted after it, as it does on the API being stood in for.
  VkSemaphore wait_semaphores[2] = {submissions_, wait ? wait->semaphore : VK_NULL_HANDLE};
  // Submission 7 waits for 6 and signals 7. The timeline thus shows the last submission finished,
  // and all earlier ones are known to be done too.
  uint64_t wait_values[2] = {value - 1, wait ? wait->value : 0};
  const VkPipelineStageFlags stages[2] = {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT};
  VkSemaphore signal_semaphores[2] = {submissions_, signal ? signal->semaphore : VK_NULL_HANDLE};
  uint64_t signal_values[2] = {value, signal ? signal->value : 0};
  VkTimelineSemaphoreSubmitInfo timeline{};
  timeline.sType = VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO;
  // The counts decide whether the second entry is read, so the null handle and the zero in it do
  // no harm when there is no wait or signal.
  timeline.waitSemaphoreValueCount = wait ? 2 : 1;
  timeline.pWaitSemaphoreValues = wait_values;
  timeline.signalSemaphoreValueCount = signal ? 2 : 1;
  timeline.pSignalSemaphoreValues = signal_values;
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.pNext = &timeline;
  submit.waitSemaphoreCount = timeline.waitSemaphoreValueCount;
  submit.pWaitSemaphores = wait_semaphores;
  submit.pWaitDstStageMask = stages;
  submit.commandBufferCount = buffer_count;
  submit.pCommandBuffers = buffers;
  submit.signalSemaphoreCount = timeline.signalSemaphoreValueCount;
  submit.pSignalSemaphores = signal_semaphores;
  const VkResult result = vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
  if (result != VK_SUCCESS) {
    LogPlatformError("[%s] vkQueueSubmit failed: %d", method, result);
    return 0;
  }
  Count(Counted::kSubmission);
  // The queue lock is let go before NoteFenceMoved takes the waiters' lock, so the two are not
  // held together.
  lock.unlock();
  // A binary semaphore (value 0) is no fence.
  NoteFenceMoved(signal && signal->value ? signal : nullptr, value);
  return value;
}

// Blocks without a time limit until the submission with this number is done. A number already
// passed returns at once. False means that the wait itself failed, for example because the device
// was lost.
bool Device::WaitSubmission(uint64_t value) const {
  Count(Counted::kHostWait);
  VkSemaphoreWaitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  wait.semaphoreCount = 1;
  wait.pSemaphores = &submissions_;
  wait.pValues = &value;
  return vkWaitSemaphores(device_, &wait, UINT64_MAX) == VK_SUCCESS;
}

// Does not block. The answer can be out of date at once, but it just grows, so a submission
// reported as done stays done.
uint64_t Device::CompletedSubmission() const {
  uint64_t value = 0;
  vkGetSemaphoreCounterValue(device_, submissions_, &value);
  return value;
}

// Records, submits and waits for one short piece of work. It returns true when the GPU has
// finished, so the caller may then use the result or free what the commands read.
bool Device::RunNow(const std::function<void(VkCommandBuffer)>& record) {
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = internal_pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
  // The queue's mutex also guards internal_pool_, since a command pool may not be used by two
  // threads at once. record runs with it held, so it must not submit work itself.
  std::unique_lock lock(queue_mutex);
  if (vkAllocateCommandBuffers(device_, &allocate, &buffer) != VK_SUCCESS) return false;
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(buffer, &begin);
  record(buffer);
  vkEndCommandBuffer(buffer);
  // Submit takes this mutex itself, so it has to be free by then. It is taken again below to
  // return the buffer to the pool.
  lock.unlock();
  const uint64_t value = Submit(1, &buffer, nullptr, nullptr, "ID3D12Device::CreateCommittedResource");
  VkSemaphoreWaitInfo wait{};
  wait.sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO;
  wait.semaphoreCount = 1;
  wait.pSemaphores = &submissions_;
  wait.pValues = &value;
  Count(Counted::kHostWait);
  // A value of 0 means the submission failed, and the wait is skipped. The buffer can be freed
  // after the wait because the GPU has left it.
  const bool done = value && vkWaitSemaphores(device_, &wait, UINT64_MAX) == VK_SUCCESS;
  lock.lock();
  vkFreeCommandBuffers(device_, internal_pool_, 1, &buffer);
  return done;
}

// Returns the first type that has the required and the preferred flags, or else the first with the
// required ones. If types 1 and 3 meet the requirement and just type 3 has the preferred flags,
// the answer is 3. UINT32_MAX means no type fits, and the caller must test for it.
uint32_t Device::FindMemoryType(uint32_t allowed, VkMemoryPropertyFlags required,
                                VkMemoryPropertyFlags preferred) const {
  uint32_t fallback = UINT32_MAX;
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    const VkMemoryPropertyFlags flags = memory_.memoryTypes[i].propertyFlags;
    if (!(allowed & (1u << i)) || (flags & required) != required) continue;
    if ((flags & preferred) == preferred) return i;
    if (fallback == UINT32_MAX) fallback = i;
  }
  return fallback;
}

// The cases fill in the caller's structure and return S_OK. A break means the size or the content
// was wrong and leads to the shared error below the switch, while a feature without a case is
// reported as not implemented.
HRESULT Device::CheckFeatureSupport(D3D12_FEATURE feature, void* data, UINT size) {
  if (!data) {
    LogPlatformError("[ID3D12Device::CheckFeatureSupport] no data");
    return E_INVALIDARG;
  }
  switch (feature) {
    case D3D12_FEATURE_D3D12_OPTIONS5: {
      if (size != sizeof(D3D12_FEATURE_DATA_D3D12_OPTIONS5)) break;
      // No ray tracing, no render passes beyond what the runtime emulates.
      *static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS5*>(data) = {};
      static_cast<D3D12_FEATURE_DATA_D3D12_OPTIONS5*>(data)->RaytracingTier = D3D12_RAYTRACING_TIER_NOT_SUPPORTED;
      return S_OK;
    }
    case D3D12_FEATURE_ARCHITECTURE: {
      // The size is compared before the cast, because NodeIndex is an input that is read from the
      // caller's memory.
      if (size != sizeof(D3D12_FEATURE_DATA_ARCHITECTURE)) break;
      auto* architecture = static_cast<D3D12_FEATURE_DATA_ARCHITECTURE*>(data);
      if (architecture->NodeIndex != 0) break;
      // One memory for processor and device: integrated and processor-drawn devices whose device-local
      // memory the host can map, coherently.
      VkPhysicalDeviceProperties properties{};
      vkGetPhysicalDeviceProperties(physical_, &properties);
      bool shared = false;
      constexpr VkMemoryPropertyFlags kShared = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
      for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
        // A single memory type must have all three flags. One type that is device-local and
        // another that is host-visible do not add up to shared memory.
        shared = shared || (memory_.memoryTypes[i].propertyFlags & kShared) == kShared;
      }
      // The device type is tested as well because discrete cards can also offer device-local
      // memory that the host can map, and these must not be reported as unified.
      const bool uma = shared && (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU ||
                                  properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU);
      architecture->TileBasedRenderer = FALSE;
      architecture->UMA = uma;
      architecture->CacheCoherentUMA = uma;
      return S_OK;
    }
    case D3D12_FEATURE_ROOT_SIGNATURE: {
      if (size != sizeof(D3D12_FEATURE_DATA_ROOT_SIGNATURE)) break;
      auto* root = static_cast<D3D12_FEATURE_DATA_ROOT_SIGNATURE*>(data);
      // The field is both question and answer: it comes in as the highest version the caller knows
      // and goes out as the highest both sides know. 1_1 and 1_0 are left as they are.
      if (root->HighestVersion > D3D_ROOT_SIGNATURE_VERSION_1_1) {
        root->HighestVersion = D3D_ROOT_SIGNATURE_VERSION_1_1;
      } else if (root->HighestVersion < D3D_ROOT_SIGNATURE_VERSION_1_0) {
        break;
      }
      return S_OK;
    }
    case D3D12_FEATURE_FEATURE_LEVELS: {
      if (size != sizeof(D3D12_FEATURE_DATA_FEATURE_LEVELS)) break;
      auto* levels = static_cast<D3D12_FEATURE_DATA_FEATURE_LEVELS*>(data);
      if (levels->NumFeatureLevels == 0 || !levels->pFeatureLevelsRequested) break;
      levels->MaxSupportedFeatureLevel = static_cast<D3D_FEATURE_LEVEL>(0);
      for (UINT i = 0; i < levels->NumFeatureLevels; ++i) {
        const D3D_FEATURE_LEVEL level = levels->pFeatureLevelsRequested[i];
        // Picks the highest requested level up to 11_0, in whatever order the list comes. A
        // request for 12_0, 11_0 and 10_0 gives 11_0. If the whole list lies above 11_0 the answer
        // stays 0, and the call still succeeds.
        if (level <= D3D_FEATURE_LEVEL_11_0 && level > levels->MaxSupportedFeatureLevel) {
          levels->MaxSupportedFeatureLevel = level;
        }
      }
      return S_OK;
    }
    default:
      return NotImplemented("ID3D12Device::CheckFeatureSupport");
  }
  LogPlatformError("[ID3D12Device::CheckFeatureSupport] feature %d: wrong size %u or content", feature, size);
  return E_INVALIDARG;
}

HRESULT Device::CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid, void** queue) {
  if (!desc || desc->Type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    LogPlatformError("[ID3D12Device::CreateCommandQueue] only direct queues are made");
    // A missing description is the caller's error, while a compute or copy queue is a valid
    // request that this device turns down, so the codes differ.
    return desc ? E_NOTIMPL : E_INVALIDARG;
  }
  return Hand(new CommandQueue(this, *desc), riid, queue);
}

HRESULT Device::CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid, void** allocator) {
  if (type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    LogPlatformError("[ID3D12Device::CreateCommandAllocator] only direct allocators are made (type %d)", type);
    return E_NOTIMPL;
  }
  // The pool is made without the flag for resetting single buffers. Its buffers are reset together
  // by the allocator's Reset, which is why the allocator takes a fresh one for each recording.
  VkCommandPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.queueFamilyIndex = queue_family_;
  VkCommandPool pool = VK_NULL_HANDLE;
  if (vkCreateCommandPool(device_, &info, nullptr, &pool) != VK_SUCCESS) {
    LogPlatformError("[ID3D12Device::CreateCommandAllocator] vkCreateCommandPool failed");
    return E_OUTOFMEMORY;
  }
  return Hand(new CommandAllocator(this, type, pool), riid, allocator);
}

HRESULT Device::CreateCommandList(UINT, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                                  ID3D12PipelineState* state, REFIID riid, void** list) {
  if (!allocator || type != D3D12_COMMAND_LIST_TYPE_DIRECT) {
    LogPlatformError("[ID3D12Device::CreateCommandList] needs a direct allocator");
    return E_INVALIDARG;
  }
  // A list is born open, as Direct3D 12 expects, so Begin runs here as it does in Reset. If the
  // allocator is already in use, Begin fails and the release destroys the new list.
  auto* made = new CommandList(this, type);
  const HRESULT result = made->Begin(static_cast<CommandAllocator*>(allocator));
  if (FAILED(result)) {
    made->Release();
    return result;
  }
  if (state) made->SetPipelineState(state);
  return Hand(made, riid, list);
}

// The limits are checked before anything is allocated. Just shader-visible heaps get a base for
// GPU handles; the others keep 0, which Forget reads as having none.
HRESULT Device::CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid, void** heap) {
  if (!desc || desc->Type < D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || desc->Type > D3D12_DESCRIPTOR_HEAP_TYPE_DSV) {
    LogPlatformError("[ID3D12Device::CreateDescriptorHeap] no description or an unknown type");
    return E_INVALIDARG;
  }
  const UINT limit = desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER ? kMaxSamplers : kMaxDescriptors;
  if (desc->NumDescriptors == 0 || desc->NumDescriptors > limit) {
    LogPlatformError("[ID3D12Device::CreateDescriptorHeap] %u descriptors (1 to %u)", desc->NumDescriptors, limit);
    return E_INVALIDARG;
  }
  const bool shader_visible = desc->Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  if (shader_visible && (desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_RTV || desc->Type == D3D12_DESCRIPTOR_HEAP_TYPE_DSV)) {
    LogPlatformError("[ID3D12Device::CreateDescriptorHeap] render-target and depth heaps are never shader-visible");
    return E_INVALIDARG;
  }
  uint64_t gpu_base = 0;
  DescriptorHeap* made;
  {
    // The heap is made and entered in both maps under one lock, so another thread cannot look up a
    // handle of a heap that is half registered.
    std::lock_guard lock(heaps_mutex_);
    if (shader_visible) {
      gpu_base = next_heap_gpu_;
      // GPU bases are made-up numbers, not memory. The next one advances by the heap's size
      // rounded up to 64 KiB and does not come back, so a handle into a destroyed heap cannot hit
      // a newer one. A heap of 100000 bytes moves it on by 131072.
      next_heap_gpu_ += AlignUp(uint64_t{desc->NumDescriptors} * kIncrement, 0x10000);
    }
    made = new DescriptorHeap(this, *desc, gpu_base);
    heaps_[made->cpu_base()] = made;
    if (shader_visible) gpu_heaps_[gpu_base] = made;
  }
  return Hand(made, riid, heap);
}

// Takes a heap out of the lookups, so that its handles no longer resolve. The bases are the keys
// used when it was registered.
void Device::Forget(DescriptorHeap* heap) {
  std::lock_guard lock(heaps_mutex_);
  heaps_.erase(heap->cpu_base());
  if (heap->gpu_base()) gpu_heaps_.erase(heap->gpu_base());
}

// upper_bound gives the first heap that starts after the handle, so the one before it is the sole
// heap that can contain it. An iterator already at the beginning means the handle lies below all
// heaps.
Descriptor* Device::FindGpuSlot(uint64_t handle, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* method) {
  std::lock_guard lock(heaps_mutex_);
  auto it = gpu_heaps_.upper_bound(handle);
  if (it != gpu_heaps_.begin()) {
    --it;
    DescriptorHeap* heap = it->second;
    const uint64_t offset = handle - it->first;
    // The handle must fall within the heap and exactly on a slot. Offset divided by the increment
    // gives the index, and a remainder shows that the handle was computed wrongly.
    if (offset / kIncrement < heap->desc().NumDescriptors && offset % kIncrement == 0) {
      if (heap->desc().Type != type) {
        LogPlatformError("[%s] the descriptor is of a heap of another type", method);
        return nullptr;
      }
      return heap->slots() + offset / kIncrement;
    }
  }
  LogPlatformError("[%s] the GPU handle names no descriptor of this device", method);
  return nullptr;
}

// Translates a GPU virtual address into a buffer and the distance from its start. It returns null
// without a log line and leaves offset untouched when the address belongs to no buffer, so read
// offset after testing the result.
Resource* Device::FindAddress(D3D12_GPU_VIRTUAL_ADDRESS address, uint64_t* offset) {
  std::lock_guard lock(addresses_mutex_);
  auto it = addresses_.upper_bound(address);
  if (it == addresses_.begin()) return nullptr;
  --it;
  // The comparison uses the buffer's real size. A buffer of 70000 bytes takes up 131072 addresses,
  // and an address in the gap behind it is not accepted.
  if (address - it->first >= it->second.second) return nullptr;
  *offset = address - it->first;
  return it->second.first;
}

UINT Device::GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) {
  if (type < D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV || type > D3D12_DESCRIPTOR_HEAP_TYPE_DSV) {
    LogPlatformError("[ID3D12Device::GetDescriptorHandleIncrementSize] unknown type %d", type);
    return 0;
  }
  // The same for the four heap types, as their slots are records of one kind. FindSlot and
  // FindGpuSlot divide by this number, so applications must step by exactly this much.
  return kIncrement;
}

// The counterpart of FindGpuSlot for CPU handles, which exist for heaps of all types. The pointer
// it returns is used after the lock is released, so the heap has to stay alive for as long as the
// caller uses the slot.
Descriptor* Device::FindSlot(D3D12_CPU_DESCRIPTOR_HANDLE handle, D3D12_DESCRIPTOR_HEAP_TYPE type, const char* method) {
  std::lock_guard lock(heaps_mutex_);
  auto it = heaps_.upper_bound(handle.ptr);
  if (it != heaps_.begin()) {
    --it;
    DescriptorHeap* heap = it->second;
    const size_t offset = handle.ptr - it->first;
    if (offset / kIncrement < heap->desc().NumDescriptors && offset % kIncrement == 0) {
      if (heap->desc().Type != type) {
        LogPlatformError("[%s] the descriptor is of a heap of another type", method);
        return nullptr;
      }
      return heap->slots() + offset / kIncrement;
    }
  }
  LogPlatformError("[%s] the handle names no descriptor of this device", method);
  return nullptr;
}

// Gives a buffer a range of addresses of its own, starting on a multiple of 64 KiB from the first
// base. FindAddress finds the buffer again from an address within the range.
D3D12_GPU_VIRTUAL_ADDRESS Device::MapAddress(Resource* buffer, uint64_t size) {
  std::lock_guard lock(addresses_mutex_);
  const D3D12_GPU_VIRTUAL_ADDRESS address = next_address_;
  next_address_ += AlignUp(size, 0x10000);
  addresses_[address] = {buffer, size};
  return address;
}

// Must be called with the base that MapAddress returned. The range is not given out again, so an
// old address stays unresolved instead of pointing into another buffer.
void Device::UnmapAddress(D3D12_GPU_VIRTUAL_ADDRESS address) {
  std::lock_guard lock(addresses_mutex_);
  addresses_.erase(address);
}

void Device::CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, "ID3D12Device::CreateConstantBufferView");
  if (!slot) return;
  // A bad size leaves the slot with its former content. The check comes before the slot is cleared
  // for that reason.
  if (!desc || desc->SizeInBytes % 256 != 0) {
    LogPlatformError("[ID3D12Device::CreateConstantBufferView] the size must be a multiple of 256");
    return;
  }
  *slot = {};
  slot->kind = Descriptor::Kind::kConstantBuffer;
  // The address is stored as given and not resolved to a buffer here, so the descriptor takes no
  // hold of the resource.
  slot->address = desc->BufferLocation;
  slot->size = desc->SizeInBytes;
}

// Takes the sampler's destination as a parameter and works without a descriptor slot. The handle
// is written on success alone, and the caller then owns it.
bool MakeSampler(VkDevice device, const D3D12_SAMPLER_DESC& desc, VkSampler* sampler, const char* method) {
  auto address = [](D3D12_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
      case D3D12_TEXTURE_ADDRESS_MODE_MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
      case D3D12_TEXTURE_ADDRESS_MODE_CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
      case D3D12_TEXTURE_ADDRESS_MODE_BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
      default: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    }
  };
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  // The filter packs one bit per stage, set for linear: 0x10 for minification, 0x4 for
  // magnification and 0x1 between mips. 0x14 therefore gives linear, linear and nearest, and 0x15
  // gives linear for all three.
  const bool point_min = !(desc.Filter & 0x10), point_mag = !(desc.Filter & 0x4), point_mip = !(desc.Filter & 0x1);
  info.minFilter = point_min ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
  info.magFilter = point_mag ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
  info.mipmapMode = point_mip ? VK_SAMPLER_MIPMAP_MODE_NEAREST : VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = address(desc.AddressU);
  info.addressModeV = address(desc.AddressV);
  info.addressModeW = address(desc.AddressW);
  info.mipLodBias = desc.MipLODBias;
  info.minLod = desc.MinLOD;
  info.maxLod = desc.MaxLOD;
  // Comparison filters (the 0x80 bit) compare with the sampler's function.
  if ((desc.Filter & 0x180) == 0x80 && desc.ComparisonFunc >= D3D12_COMPARISON_FUNC_NEVER &&
      desc.ComparisonFunc <= D3D12_COMPARISON_FUNC_ALWAYS) {
    info.compareEnable = VK_TRUE;
    // Both enumerations list the eight functions in the same order, but Direct3D starts at 1 and
    // Vulkan at 0. LESS is 2 there and 1 here.
    info.compareOp = static_cast<VkCompareOp>(desc.ComparisonFunc - D3D12_COMPARISON_FUNC_NEVER);
  }
  // Vulkan offers fixed border colours without an extension, so the four floats are reduced to
  // three cases. Zero alpha gives transparent black; otherwise red decides, with zero for black
  // and anything else for white.
  info.borderColor = desc.BorderColor[3] == 0.0f   ? VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK
                     : desc.BorderColor[0] == 0.0f ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                                                   : VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  if (vkCreateSampler(device, &info, nullptr, sampler) != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreateSampler failed", method);
    return false;
  }
  return true;
}

void Device::CreateSampler(const D3D12_SAMPLER_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  const char* method = "ID3D12Device::CreateSampler";
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, method);
  if (!slot) return;
  if (!desc) {
    LogPlatformError("[%s] no description", method);
    return;
  }
  // The new sampler is made before the slot is touched, so a failure keeps the old one in place.
  VkSampler sampler = VK_NULL_HANDLE;
  if (!MakeSampler(device_, *desc, &sampler, method)) return;
  // The slot holds a bare handle, unlike views, which are shared. It has to be destroyed before
  // the slot is cleared, or the handle would be lost.
  if (slot->sampler) vkDestroySampler(device_, slot->sampler, nullptr);
  *slot = {};
  slot->kind = Descriptor::Kind::kSampler;
  slot->sampler = sampler;
}

namespace {

// A view of a texture's mip and layers for a render-target or depth descriptor; false (logged) when the
// resource or the description does not fit.
bool MakeTargetView(Device* device, Resource* resource, DXGI_FORMAT format, uint32_t mip, uint32_t first_layer,
                    uint32_t layers, Descriptor& slot, const char* method) {
  const FormatInfo* info = format == DXGI_FORMAT_UNKNOWN ? resource->format() : FindFormat(format);
  const D3D12_RESOURCE_DESC& desc = resource->desc();
  if (!resource->is_buffer() && info && !ViewFormatFits(*resource->format(), *info)) {
    LogPlatformError("[%s] format %d cannot view a texture of format %d", method, info->dxgi, resource->format()->dxgi);
    return false;
  }
  // A buffer is refused here, before its missing format could be used. The layers are added in 64
  // bits, so a first layer near the top of the range cannot wrap round and pass.
  if (resource->is_buffer() || !info || mip >= desc.MipLevels || first_layer + uint64_t{layers} > resource->layers()) {
    LogPlatformError("[%s] the view does not fit the resource", method);
    return false;
  }
  VkImageViewCreateInfo view_info{};
  view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_info.image = resource->image();
  // Targets are viewed as arrays even with one layer, so the same view type serves single slices
  // and ranges of slices.
  view_info.viewType = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ? VK_IMAGE_VIEW_TYPE_1D_ARRAY
                       : desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? VK_IMAGE_VIEW_TYPE_3D
                                                                              : VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  view_info.format = info->vk;
  view_info.subresourceRange = {info->aspect, mip, 1, first_layer, layers};
  // Shared ownership lets a command list keep the view alive after the slot has been given another
  // descriptor.
  auto view = std::make_shared<ImageView>();
  view->device = device->vk();
  if (vkCreateImageView(device->vk(), &view_info, nullptr, &view->view) != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreateImageView failed", method);
    return false;
  }
  // Written last, so a refused view leaves the old descriptor as it was. The kind is cleared along
  // with the rest, and the caller sets it when this returns true.
  slot = {};
  slot.resource = resource;
  slot.view = std::move(view);
  slot.mip = mip;
  slot.first_layer = first_layer;
  slot.layers = layers;
  return true;
}

}  // namespace

// The description is boiled down to a format, a mip and a range of layers for MakeTargetView. An
// unknown format stands for the resource's own.
void Device::CreateRenderTargetView(ID3D12Resource* resource, const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  const char* method = "ID3D12Device::CreateRenderTargetView";
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, method);
  if (!slot) return;
  if (!resource) {
    LogPlatformError("[%s] null views are not made", method);
    return;
  }
  auto* target = static_cast<Resource*>(resource);
  uint32_t mip = 0, first = 0, layers = target->layers();
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  if (desc) {
    format = desc->Format;
    switch (desc->ViewDimension) {
      case D3D12_RTV_DIMENSION_TEXTURE1D: mip = desc->Texture1D.MipSlice; layers = 1; break;
      case D3D12_RTV_DIMENSION_TEXTURE2D: mip = desc->Texture2D.MipSlice; layers = 1; break;
      case D3D12_RTV_DIMENSION_TEXTURE2DARRAY:
        mip = desc->Texture2DArray.MipSlice;
        first = desc->Texture2DArray.FirstArraySlice;
        layers = desc->Texture2DArray.ArraySize;
        break;
      case D3D12_RTV_DIMENSION_TEXTURE3D:
        mip = desc->Texture3D.MipSlice;
        layers = 1;
        break;
      default:
        LogPlatformError("[%s] view dimension %d is not made", method, desc->ViewDimension);
        return;
    }
  } else {
    // Without a description the view covers mip 0 of the first layer.
    layers = 1;
  }
  if (MakeTargetView(this, target, format, mip, first, layers, *slot, method)) {
    slot->kind = Descriptor::Kind::kRenderTarget;
  }
}

// Works as CreateRenderTargetView does, but for depth heaps and for two dimensions only, plain and
// array. Without a description it too shows mip 0 of layer 0.
void Device::CreateDepthStencilView(ID3D12Resource* resource, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                    D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  const char* method = "ID3D12Device::CreateDepthStencilView";
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, method);
  if (!slot) return;
  if (!resource) {
    LogPlatformError("[%s] null views are not made", method);
    return;
  }
  auto* target = static_cast<Resource*>(resource);
  uint32_t mip = 0, first = 0, layers = 1;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  if (desc) {
    format = desc->Format;
    if (desc->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2D) {
      mip = desc->Texture2D.MipSlice;
    } else if (desc->ViewDimension == D3D12_DSV_DIMENSION_TEXTURE2DARRAY) {
      mip = desc->Texture2DArray.MipSlice;
      first = desc->Texture2DArray.FirstArraySlice;
      layers = desc->Texture2DArray.ArraySize;
    } else {
      LogPlatformError("[%s] view dimension %d is not made", method, desc->ViewDimension);
      return;
    }
  }
  if (MakeTargetView(this, target, format, mip, first, layers, *slot, method)) {
    slot->kind = Descriptor::Kind::kDepthStencil;
  }
}

namespace {

// A shader view of a texture's mips and layers; false (logged) when it does not fit the resource.
bool MakeShaderView(Device* device, Resource* resource, DXGI_FORMAT format, VkImageViewType type, uint32_t mip,
                    uint32_t mips, uint32_t first_layer, uint32_t layers, Descriptor& slot, const char* method) {
  const FormatInfo* info = format == DXGI_FORMAT_UNKNOWN ? resource->format() : FindFormat(format);
  const D3D12_RESOURCE_DESC& desc = resource->desc();
  // UINT32_MAX asks for the rest: with 10 mips, starting at mip 3 gives 7. If the start is already
  // past the end the value is left alone, and the range check below refuses it.
  if (mips == UINT32_MAX && mip < desc.MipLevels) mips = desc.MipLevels - mip;
  if (layers == UINT32_MAX && first_layer < resource->layers()) layers = resource->layers() - first_layer;
  const bool is_3d = desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  if (info && resource->format() && !ViewFormatFits(*resource->format(), *info)) {
    LogPlatformError("[%s] format %d cannot view a texture of format %d", method, info->dxgi, resource->format()->dxgi);
    return false;
  }
  // Cube views need square faces in groups of six. A 3D view goes with a 3D texture and no other,
  // which the comparison of the two flags tests in both directions.
  if (!info || mips == 0 || uint64_t{mip} + mips > desc.MipLevels || layers == 0 ||
      uint64_t{first_layer} + layers > resource->layers() || is_3d != (type == VK_IMAGE_VIEW_TYPE_3D) ||
      ((type == VK_IMAGE_VIEW_TYPE_CUBE || type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY) &&
       (layers % 6 || desc.Width != desc.Height)) ||
      (type == VK_IMAGE_VIEW_TYPE_CUBE_ARRAY && !device->cube_arrays())) {
    LogPlatformError("[%s] the view does not fit the resource", method);
    return false;
  }
  VkImageViewCreateInfo view_info{};
  view_info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  view_info.image = resource->image();
  view_info.viewType = type;
  view_info.format = info->vk;
  // Depth textures are read through their depth.
  const VkImageAspectFlags aspect =
      (info->aspect & VK_IMAGE_ASPECT_DEPTH_BIT) ? VkImageAspectFlags{VK_IMAGE_ASPECT_DEPTH_BIT} : info->aspect;
  view_info.subresourceRange = {aspect, mip, mips, first_layer, layers};
  auto view = std::make_shared<ImageView>();
  view->device = device->vk();
  if (vkCreateImageView(device->vk(), &view_info, nullptr, &view->view) != VK_SUCCESS) {
    LogPlatformError("[%s] vkCreateImageView failed", method);
    return false;
  }
  // The slot is cleared and filled after the last step that can fail. The kind is left for the
  // caller, since shader resource and unordered access views both come through here.
  slot = {};
  slot.resource = resource;
  slot.view = std::move(view);
  slot.view_type = type;
  slot.mip = mip;
  slot.first_layer = first_layer;
  slot.layers = layers;
  return true;
}

// A view of a range of a buffer's elements; false (logged) when it lies outside the buffer.
bool MakeBufferView(Resource* resource, uint64_t first, uint64_t count, uint64_t stride, Descriptor& slot,
                    const char* method) {
  // Counted in whole elements to avoid overflow. A buffer of 100 bytes with a stride of 16 holds
  // 6, so from element 4 a view may take 2 but not 3. The zero stride is tested first because the
  // division follows.
  if (!resource->is_buffer() || stride == 0 || count == 0 || first > resource->desc().Width / stride ||
      count > resource->desc().Width / stride - first) {
    LogPlatformError("[%s] the view does not fit the buffer", method);
    return false;
  }
  slot = {};
  slot.resource = resource;
  // The range is kept as an address and a size in bytes, the same form in which a constant buffer
  // is described. No Vulkan view is made for it.
  slot.address = resource->GetGPUVirtualAddress() + first * stride;
  slot.size = count * stride;
  return true;
}

// Raw views count in units of 4 bytes, whatever the structure stride says. A result of 0 tells the
// callers to report the view as not implemented.
uint64_t StrideOf(DXGI_FORMAT format, UINT structure_stride, bool raw) {
  if (raw) return 4;
  if (structure_stride) return structure_stride;
  return 0;  // typed buffer views are not made
}

}  // namespace

void Device::CreateShaderResourceView(ID3D12Resource* resource, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                      D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  const char* method = "ID3D12Device::CreateShaderResourceView";
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, method);
  if (!slot) return;
  if (!resource) {
    LogPlatformError("[%s] null views are not made", method);
    return;
  }
  auto* target = static_cast<Resource*>(resource);
  bool made = false;
  // Without a description the whole texture is shown, with all mips and layers, and the view type
  // follows its dimension and layer count. A buffer cannot be viewed this way, since nothing gives
  // the size of its elements.
  if (!desc) {
    const D3D12_RESOURCE_DESC& rd = target->desc();
    const VkImageViewType type = rd.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D   ? VK_IMAGE_VIEW_TYPE_3D
                                 : rd.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE1D ? (rd.DepthOrArraySize > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D)
                                 : rd.DepthOrArraySize > 1                             ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                                                      : VK_IMAGE_VIEW_TYPE_2D;
    made = !target->is_buffer() &&
           MakeShaderView(this, target, DXGI_FORMAT_UNKNOWN, type, 0, UINT32_MAX, 0, UINT32_MAX, *slot, method);
    if (target->is_buffer()) LogPlatformError("[%s] a buffer view needs a description", method);
  } else {
    const DXGI_FORMAT f = desc->Format;
    switch (desc->ViewDimension) {
      case D3D12_SRV_DIMENSION_BUFFER: {
        const uint64_t stride = StrideOf(f, desc->Buffer.StructureByteStride, desc->Buffer.Flags & D3D12_BUFFER_SRV_FLAG_RAW);
        if (!stride) {
          NotImplemented("ID3D12Device::CreateShaderResourceView of a typed buffer");
          return;
        }
        made = MakeBufferView(target, desc->Buffer.FirstElement, desc->Buffer.NumElements, stride, *slot, method);
        break;
      }
      case D3D12_SRV_DIMENSION_TEXTURE1D:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_1D, desc->Texture1D.MostDetailedMip, desc->Texture1D.MipLevels, 0, 1, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURE1DARRAY:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_1D_ARRAY, desc->Texture1DArray.MostDetailedMip, desc->Texture1DArray.MipLevels,
                              desc->Texture1DArray.FirstArraySlice, desc->Texture1DArray.ArraySize, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURE2D:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_2D, desc->Texture2D.MostDetailedMip, desc->Texture2D.MipLevels, 0, 1, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_2D_ARRAY, desc->Texture2DArray.MostDetailedMip, desc->Texture2DArray.MipLevels,
                              desc->Texture2DArray.FirstArraySlice, desc->Texture2DArray.ArraySize, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURECUBE:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_CUBE, desc->TextureCube.MostDetailedMip, desc->TextureCube.MipLevels, 0, 6, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURECUBEARRAY:
        // Cubes are converted to layers, 3 cubes making 18. If the product would not fit in 32
        // bits, 0 is passed instead, which MakeShaderView refuses as an empty range.
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, desc->TextureCubeArray.MostDetailedMip, desc->TextureCubeArray.MipLevels,
                              desc->TextureCubeArray.First2DArrayFace, uint64_t{desc->TextureCubeArray.NumCubes} * 6 > UINT32_MAX ? 0 : desc->TextureCubeArray.NumCubes * 6, *slot, method);
        break;
      case D3D12_SRV_DIMENSION_TEXTURE3D:
        made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_3D, desc->Texture3D.MostDetailedMip, desc->Texture3D.MipLevels, 0, 1, *slot, method);
        break;
      default:
        LogPlatformError("[%s] view dimension %d is not made", method, desc->ViewDimension);
        return;
    }
  }
  // Set after the slot was filled, because filling it clears the kind. When the view was refused
  // the old kind stays with the old content.
  if (made) slot->kind = Descriptor::Kind::kShaderResource;
}

void Device::CreateUnorderedAccessView(ID3D12Resource* resource, ID3D12Resource* counter,
                                       const D3D12_UNORDERED_ACCESS_VIEW_DESC* desc, D3D12_CPU_DESCRIPTOR_HANDLE dest) {
  const char* method = "ID3D12Device::CreateUnorderedAccessView";
  Descriptor* slot = FindSlot(dest, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, method);
  if (!slot) return;
  if (!resource || counter) {
    LogPlatformError("[%s] null views and counters are not made", method);
    return;
  }
  auto* target = static_cast<Resource*>(resource);
  bool made = false;
  const DXGI_FORMAT f = desc ? desc->Format : DXGI_FORMAT_UNKNOWN;
  // A buffer without a description gets the unknown dimension and ends in the default case. That
  // is what makes it right to read desc without a test in the buffer case.
  const D3D12_UAV_DIMENSION dimension = desc ? desc->ViewDimension
                                        : target->is_buffer() ? D3D12_UAV_DIMENSION_UNKNOWN
                                        : target->desc().Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? D3D12_UAV_DIMENSION_TEXTURE3D
                                        : target->desc().DepthOrArraySize > 1 ? D3D12_UAV_DIMENSION_TEXTURE2DARRAY
                                                                               : D3D12_UAV_DIMENSION_TEXTURE2D;
  // Textures need the flag from their creation, since the image's usage is fixed then. Buffers are
  // let through without it.
  if (!target->is_buffer() && !(target->desc().Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS)) {
    LogPlatformError("[%s] the texture does not allow unordered access", method);
    return;
  }
  switch (dimension) {
    case D3D12_UAV_DIMENSION_BUFFER: {
      const uint64_t stride = StrideOf(f, desc->Buffer.StructureByteStride, desc->Buffer.Flags & D3D12_BUFFER_UAV_FLAG_RAW);
      if (!stride) {
        NotImplemented("ID3D12Device::CreateUnorderedAccessView of a typed buffer");
        return;
      }
      made = MakeBufferView(target, desc->Buffer.FirstElement, desc->Buffer.NumElements, stride, *slot, method);
      break;
    }
    case D3D12_UAV_DIMENSION_TEXTURE2D:
      made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_2D, desc ? desc->Texture2D.MipSlice : 0, 1, 0, 1, *slot, method);
      break;
    case D3D12_UAV_DIMENSION_TEXTURE2DARRAY:
      // An unordered access view covers one mip. Without a description it takes mip 0 and all the
      // layers, through the UINT32_MAX that MakeShaderView resolves.
      made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_2D_ARRAY, desc ? desc->Texture2DArray.MipSlice : 0, 1,
                            desc ? desc->Texture2DArray.FirstArraySlice : 0, desc ? desc->Texture2DArray.ArraySize : UINT32_MAX, *slot, method);
      break;
    case D3D12_UAV_DIMENSION_TEXTURE3D:
      made = MakeShaderView(this, target, f, VK_IMAGE_VIEW_TYPE_3D, desc ? desc->Texture3D.MipSlice : 0, 1, 0, 1, *slot, method);
      break;
    default:
      LogPlatformError("[%s] view dimension %d is not made", method, dimension);
      return;
  }
  if (made) slot->kind = Descriptor::Kind::kUnorderedAccess;
}

// Checks the description in full, fills in the mip count and then leaves the Vulkan work to the
// resource's Init. format stays null for buffers, and later steps use that to tell the two apart.
HRESULT Device::CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS,
                                        const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state,
                                        const D3D12_CLEAR_VALUE*, REFIID riid, void** resource) {
  const char* method = "ID3D12Device::CreateCommittedResource";
  if (!heap || !desc) {
    LogPlatformError("[%s] no heap properties or description", method);
    return E_INVALIDARG;
  }
  if (heap->Type != D3D12_HEAP_TYPE_DEFAULT && heap->Type != D3D12_HEAP_TYPE_UPLOAD &&
      heap->Type != D3D12_HEAP_TYPE_READBACK) {
    LogPlatformError("[%s] heap type %d is not made", method, heap->Type);
    return E_NOTIMPL;
  }
  const FormatInfo* format = nullptr;
  if (desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    // A buffer has to be described as a single row without mips. The upper bound of 2^40 bytes
    // also keeps later sums on the width far from overflow.
    if (desc->Width == 0 || desc->Height != 1 || desc->DepthOrArraySize != 1 || desc->MipLevels != 1 ||
        desc->Layout != D3D12_TEXTURE_LAYOUT_ROW_MAJOR || desc->Width > (uint64_t{1} << 40)) {
      LogPlatformError("[%s] a buffer of %" PRIu64 " bytes with a texture's shape", method, desc->Width);
      return E_INVALIDARG;
    }
  } else {
    format = FindFormat(desc->Format);
    const bool is_3d = desc->Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    const uint64_t max_side = is_3d ? kMaxTexture3D : kMaxTexture1D2D;
    // A 3D texture is held to the smaller limit on all three sides. For the others the third
    // number counts layers and has a limit of its own.
    const bool shape_ok =
        desc->Width >= 1 && desc->Width <= max_side && desc->Height >= 1 && desc->Height <= max_side &&
        desc->DepthOrArraySize >= 1 && desc->DepthOrArraySize <= (is_3d ? kMaxTexture3D : kMaxArray) &&
        (desc->Dimension != D3D12_RESOURCE_DIMENSION_TEXTURE1D || desc->Height == 1) &&
        desc->SampleDesc.Count == 1 && desc->Dimension >= D3D12_RESOURCE_DIMENSION_TEXTURE1D && desc->Dimension <= D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    if (!format || !shape_ok) {
      LogPlatformError("[%s] texture %" PRIu64 "x%u x%u of format %d is not made", method, desc->Width, desc->Height,
                       desc->DepthOrArraySize, desc->Format);
      return E_INVALIDARG;
    }
    if (heap->Type != D3D12_HEAP_TYPE_DEFAULT) {
      LogPlatformError("[%s] textures live on the default heap only", method);
      return E_INVALIDARG;
    }
    // Bytes at full size for every texture of up to 16384² of 16-byte texels: a 4 GiB limit keeps the
    // largest the level allows (16384² at 16 bytes) and refuses what no device of this kind holds.
    const uint64_t bytes = desc->Width * desc->Height * desc->DepthOrArraySize * format->block_bytes /
                           (format->block_size * format->block_size);
    // The product cannot overflow, as the sides were limited above. For compressed formats it is
    // divided by the texels in a block: 1024x1024 in 4x4 blocks of 8 bytes is 524288 bytes. Layers
    // count, mips do not.
    if (bytes > (uint64_t{1} << 32)) {
      LogPlatformError("[%s] texture of %" PRIu64 " bytes is too large", method, bytes);
      return E_OUTOFMEMORY;
    }
  }
  D3D12_RESOURCE_DESC full = *desc;
  // Zero mips asks for the full chain, down to one texel. A largest side of 1024 is halved ten
  // times, which gives 11 levels. The copy is changed because the description belongs to the
  // caller.
  if (!full.MipLevels && format) {
    uint64_t side = std::max<uint64_t>({full.Width, full.Height, full.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D ? full.DepthOrArraySize : 1u});
    full.MipLevels = 1;
    while (side > 1) side /= 2, ++full.MipLevels;
  }
  // 15 is the full chain of the largest side allowed, 16384, which is 2 to the 14th.
  if (format && full.MipLevels > 15) {
    LogPlatformError("[%s] %u mip levels", method, full.MipLevels);
    return E_INVALIDARG;
  }
  auto* made = new Resource(this, full, heap->Type, state);
  const HRESULT result = made->Init(format);
  // A failed Init still leaves an object with one reference, and the release lets its destructor
  // clear up whatever was made.
  if (FAILED(result)) {
    made->Release();
    return result;
  }
  return Hand(made, riid, resource);
}

HRESULT Device::CreateFence(UINT64 value, D3D12_FENCE_FLAGS flags, REFIID riid, void** fence) {
  if (flags != D3D12_FENCE_FLAG_NONE) return NotImplemented("ID3D12Device::CreateFence with flags");
  VkSemaphoreTypeCreateInfo timeline{};
  timeline.sType = VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO;
  timeline.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  // The fence is a timeline semaphore, so its value is the counter itself. It can start above
  // zero, and GPU submissions and the CPU can both wait for it.
  timeline.initialValue = value;
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  info.pNext = &timeline;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  if (vkCreateSemaphore(device_, &info, nullptr, &semaphore) != VK_SUCCESS) {
    LogPlatformError("[ID3D12Device::CreateFence] vkCreateSemaphore failed");
    return E_OUTOFMEMORY;
  }
  return Hand(new Fence(this, semaphore), riid, fence);
}

// Works from the description alone, so the resource need not exist. The four outputs are optional
// and tested one by one. The layouts follow the alignment rules that CopyTextureRegion checks, so
// they can be passed straight to it.
void Device::GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT first, UINT count, UINT64 base_offset,
                                   D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* rows, UINT64* row_sizes,
                                   UINT64* total) {
  const char* method = "ID3D12Device::GetCopyableFootprints";
  // Set first, so that each early return below reports failure through it. The method has no other
  // way to return an error.
  if (total) *total = UINT64_MAX;
  if (!desc) return;
  if (desc->Dimension == D3D12_RESOURCE_DIMENSION_BUFFER) {
    if (first != 0 || count != 1) {
      LogPlatformError("[%s] a buffer has one subresource", method);
      return;
    }
    if (layouts) {
      layouts[0].Offset = base_offset;
      layouts[0].Footprint = {DXGI_FORMAT_UNKNOWN, static_cast<UINT>(desc->Width), 1, 1,
                              static_cast<UINT>(AlignUp(desc->Width, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT))};
    }
    if (rows) rows[0] = 1;
    if (row_sizes) row_sizes[0] = desc->Width;
    if (total) *total = desc->Width;
    return;
  }
  const FormatInfo* format = FindFormat(desc->Format);
  const bool is_3d = desc->Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
  const uint32_t mips = desc->MipLevels ? desc->MipLevels : 1;
  const uint64_t layers = is_3d ? 1 : desc->DepthOrArraySize;
  // The sum is made in 64 bits and compared with the number of subresources. A texture of 5 mips
  // and 2 layers has 10, so starting at 8 leaves room for 2.
  if (!format || desc->Width == 0 || desc->Width > kMaxTexture1D2D || desc->Height == 0 ||
      desc->Height > kMaxTexture1D2D || uint64_t{first} + count > mips * layers) {
    LogPlatformError("[%s] subresources %u+%u of a texture that is not made", method, first, count);
    return;
  }
  uint64_t offset = base_offset;
  for (UINT i = 0; i < count; ++i) {
    // Mips run fastest, so the remainder gives the mip. The layer is not needed, because layers
    // are equal in size.
    const uint32_t mip = (first + i) % mips;
    const uint64_t width = std::max<uint64_t>(desc->Width >> mip, 1);
    const uint64_t height = std::max<uint64_t>(desc->Height >> mip, 1);
    const uint64_t depth = is_3d ? std::max<uint64_t>(desc->DepthOrArraySize >> mip, 1) : 1;
    const uint64_t block_rows = (height + format->block_size - 1) / format->block_size;
    const uint64_t row_bytes = (width + format->block_size - 1) / format->block_size * format->block_bytes;
    const uint64_t pitch = AlignUp(row_bytes, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT);
    // Aligned to 512 bytes before each subresource. For 100x50 texels of 4 bytes, a row has 400
    // bytes and a pitch of 512, so mip 0 takes 512 * 49 + 400 = 25488 bytes and mip 1 starts at
    // 25600.
    offset = AlignUp(offset, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    if (layouts) {
      layouts[i].Offset = offset;
      // Small levels of compressed formats are rounded up to whole blocks: a 2x2 level with 4x4
      // blocks is given as 4x4.
      layouts[i].Footprint = {desc->Format, static_cast<UINT>(AlignUp(width, format->block_size)),
                              static_cast<UINT>(AlignUp(height, format->block_size)), static_cast<UINT>(depth),
                              static_cast<UINT>(pitch)};
    }
    if (rows) rows[i] = static_cast<UINT>(block_rows);
    if (row_sizes) row_sizes[i] = row_bytes;
    // The last row of the last slice needs only its own bytes.
    const uint64_t size = pitch * (block_rows * depth - 1) + row_bytes;
    // Overwritten in each round, so the last one leaves the distance from base_offset to the end.
    // It includes the padding between subresources but none behind the last.
    if (total) *total = offset + size - base_offset;
    offset += size;
  }
}

}  // namespace qel::platform::d3d12

namespace qel::platform::d3d12 {
namespace {

// One counter for each of the nine fields that RecordedCommandCounts fills. They are shared by the
// whole process, not kept per device, and are not reset here.
std::atomic<uint64_t> g_counts[9];

// Guards the name and the result together, so that a reader cannot pair the name of one injection
// with the result of another.
std::mutex g_injected_mutex;
std::string g_injected_method;
HRESULT g_injected_result = S_OK;

}  // namespace

// There is room for one injection. A second call replaces an earlier one that has not been taken
// yet.
void InjectNextResult(const char* method, HRESULT result) {
  std::lock_guard<std::mutex> lock(g_injected_mutex);
  g_injected_method = result == S_OK || !method ? "" : method;
  g_injected_result = result;
}

void Count(Counted what, uint64_t amount) {
  // Relaxed order is enough, since the counters are sums that no other memory depends on. Adding
  // atomically keeps counts from several threads from being lost.
  g_counts[static_cast<size_t>(what)].fetch_add(amount, std::memory_order_relaxed);
}

// The counters are read one after another, so while other threads record, the fields may come from
// slightly different moments. For exact numbers compare two readings taken while nothing records.
CommandCounts RecordedCommandCounts() {
  auto get = [](Counted what) { return g_counts[static_cast<size_t>(what)].load(std::memory_order_relaxed); };
  CommandCounts counts;
  counts.barriers = get(Counted::kBarrier);
  counts.rendering_instances = get(Counted::kRenderingInstance);
  counts.clears = get(Counted::kClear);
  counts.copies = get(Counted::kCopy);
  counts.descriptor_sets = get(Counted::kDescriptorSet);
  counts.descriptor_writes = get(Counted::kDescriptorWrite);
  counts.descriptor_binds = get(Counted::kDescriptorBind);
  counts.submissions = get(Counted::kSubmission);
  counts.host_waits = get(Counted::kHostWait);
  return counts;
}

// Returns true once per injection, and just for the method it names. A call from another method
// leaves it waiting, and result is written on true alone.
bool TakeInjectedResult(const char* method, HRESULT* result) {
  std::lock_guard<std::mutex> lock(g_injected_mutex);
  if (g_injected_method.empty() || g_injected_method != method) return false;
  *result = g_injected_result;
  g_injected_method.clear();
  return true;
}

}  // namespace qel::platform::d3d12

// The injected result is looked at before anything else, so it can stand in for a failure without
// touching Vulkan. A new device is released when Init fails, which also takes down a half-made
// instance.
extern "C" HRESULT D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimum_feature_level, REFIID riid,
                                     void** device) {
  using namespace qel::platform;
  HRESULT injected = S_OK;
  // The pointer is tested first, so a call without one leaves the injection for a later call.
  if (device && d3d12::TakeInjectedResult("D3D12CreateDevice", &injected)) return injected;
  uint8_t uuid[VK_UUID_SIZE];
  if (adapter && !d3d12::AdapterDeviceUuid(adapter, uuid)) {
    LogPlatformError("[D3D12CreateDevice] the adapter is not one of the factory's");
    return E_INVALIDARG;
  }
  // The level is a minimum: asking for 11_0 or less succeeds, and more is refused because the
  // device reports no higher level in CheckFeatureSupport.
  if (minimum_feature_level > D3D_FEATURE_LEVEL_11_0) {
    LogPlatformError("[D3D12CreateDevice] feature level 0x%x is above 11_0", minimum_feature_level);
    return E_INVALIDARG;
  }
  auto* made = new d3d12::Device();
  // Without an adapter uuid was not filled in, so null is passed and Init picks the first device
  // that fits.
  const HRESULT result = made->Init(adapter ? uuid : nullptr);
  if (FAILED(result)) {
    made->Release();
    return result;
  }
  return d3d12::Hand(made, riid, device);
}
