/*
 * Decides from descriptor counts when a refused item is worth asking for again. A caller takes a
 * Snapshot, asks for its textures and, on failure, hands the snapshot to Refused, which stores a
 * new count as the item's baseline. Releases on the device then run OnRelease, which calls
 * on_room_ once; RoomMadeFor ends the wait and makes the next notice possible.
 */
#include "Canvas/DescriptorRoomWaits.h"

#include <algorithm>

#include "Documents/ImageItem.h"
#include "QelGraphics/Device/D3D12/GpuDeviceD3D.h"

namespace dravolith {

DescriptorRoomWaits::Snapshot DescriptorRoomWaits::Take(qel::GpuDevice* device) {
  Snapshot snapshot;
  const auto* d3d = dynamic_cast<const qel::GpuDeviceD3D*>(device);
  if (!d3d) return snapshot;
  snapshot.refusals = d3d->GetDescriptorRefusals();
  for (size_t heap = 0; heap < snapshot.in_use.size(); ++heap) {
    snapshot.in_use[heap] = d3d->GetIndexesInUse(static_cast<qel::GpuDeviceD3D::Heap>(heap));
  }
  return snapshot;
}

bool DescriptorRoomWaits::Refused(qel::GpuDevice* device, const Snapshot& before,
                                  const std::shared_ptr<ImageItem>& item, std::function<void()> on_room) {
  auto* d3d = dynamic_cast<qel::GpuDeviceD3D*>(device);
  // An unchanged refusal count means that the attempt failed for some other reason than
  // descriptors, and no wait is started.
  if (!d3d || !item || d3d->GetDescriptorRefusals() == before.refusals) return false;
  // An item's earlier wait is replaced, so it waits at most once and against its newest baseline.
  std::erase_if(waits_, [&](const Wait& wait) { return wait.item.expired() || wait.item.lock() == item; });
  // What the heaps hold now, the attempt's own descriptors given back: any release from here makes room.
  waits_.push_back({item, Take(device).in_use});
  on_room_ = std::move(on_room);
  room_told_ = false;
  if (!watch_ || watched_ != device) {
    watched_ = device;
    // Replacing the shared pointer also ends the watch on a former device, which holds it weakly.
    watch_ = std::make_shared<const std::function<void()>>([this, device] { OnRelease(device); });
    d3d->WatchDescriptorReleases(watch_);
  }
  return true;
}

bool DescriptorRoomWaits::HasRoom(qel::GpuDevice* device, const Wait& wait) const {
  const Snapshot now = Take(device);
  for (size_t heap = 0; heap < now.in_use.size(); ++heap) {
    // One heap below its baseline is enough: from {10, 5, 0, 0}, {12, 4, 0, 0} counts as room and
    // {10, 6, 0, 0} does not.
    if (now.in_use[heap] < wait.in_use[heap]) return true;
  }
  return false;
}

void DescriptorRoomWaits::OnRelease(qel::GpuDevice* device) {
  if (room_told_) return;
  const bool room = std::any_of(waits_.begin(), waits_.end(), [&](const Wait& wait) {
    return !wait.item.expired() && HasRoom(device, wait);
  });
  if (!room) return;
  // Once until the next draw: every further release would only ask for the same frame.
  room_told_ = true;
  if (on_room_) on_room_();
}

bool DescriptorRoomWaits::RoomMadeFor(qel::GpuDevice* device, const ImageItem* item) {
  room_told_ = false;
  auto found = std::find_if(waits_.begin(), waits_.end(), [&](const Wait& wait) { return wait.item.lock().get() == item; });
  // Counts from another device cannot be compared with the baseline, so there the wait ends
  // without a check.
  if (found == waits_.end() || (device == watched_ && !HasRoom(device, *found))) return false;
  waits_.erase(found);
  std::erase_if(waits_, [](const Wait& wait) { return wait.item.expired(); });
  if (waits_.empty()) {
    watch_.reset();
    watched_ = nullptr;
  }
  return true;
}

}  // namespace dravolith
