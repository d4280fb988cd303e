#pragma once
// Items the Direct3D 12 device refused for want of descriptors (its shader-visible heap full): each is
// shown as a memory failure until room is made, then asked for once more. Room counts as made only when a
// heap holds fewer descriptors than after the refusal, so what a refused attempt gives back on its way (a
// set of targets made in part) does not ask again, and a heap that stays full asks nothing.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace qel {
class GpuDevice;
}  // namespace qel

namespace dravolith {

class ImageItem;

class DescriptorRoomWaits {
 public:
  // The device's heaps as they were before textures were asked for.
  struct Snapshot {
    uint64_t refusals = 0;
    std::array<uint32_t, 4> in_use{};
  };
  // Empty on a device that is not Direct3D 12's.
  static Snapshot Take(qel::GpuDevice* device);

  // After the device refused the item's texture or targets: true when it was for want of descriptors;
  // the item then waits for room, and on_room is called once when a released descriptor makes it.
  bool Refused(qel::GpuDevice* device, const Snapshot& before, const std::shared_ptr<ImageItem>& item,
               std::function<void()> on_room);
  // Whether item waited and room has been made since (or the device is another): its wait ends, and it
  // may be asked for again.
  bool RoomMadeFor(qel::GpuDevice* device, const ImageItem* item);

 private:
  struct Wait {
    std::weak_ptr<ImageItem> item;
    std::array<uint32_t, 4> in_use{};
  };
  bool HasRoom(qel::GpuDevice* device, const Wait& wait) const;
  void OnRelease(qel::GpuDevice* device);

  std::vector<Wait> waits_;
  std::function<void()> on_room_;
  bool room_told_ = false;
  // Held while an item waits; the device calls it weakly.
  std::shared_ptr<const std::function<void()>> watch_;
  qel::GpuDevice* watched_ = nullptr;
};

}  // namespace dravolith
