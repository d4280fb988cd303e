/*
 * Counts a histogram with two dispatches on one descriptor set: the first adds the input's tiles
 * into the bins, the second draws the statistics from them. Both buffers have a fixed size, so the
 * constructor makes them once and successive counts share them, kept apart by barriers. Each count
 * copies its results into its own slot, from which the base's poll hands them to TakeReadBack.
 * constants_ outlives the call, so the range getters describe the last recorded count, which can
 * be newer than the counts last read back.
 */
#include "Canvas/Vulkan/ComputeHistogramVulkan.h"

#include "Canvas/Vulkan/CanvasSpirvFiles.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"

namespace dravolith {

// One set per slot is enough because each buffer keeps its binding in both dispatches. A slot's
// read-back bytes hold the bins followed by the statistics.
ComputeHistogramVulkan::ComputeHistogramVulkan(qel::GraphicsEngine* engine, qel::View* owner)
    : ComputeReadBackVk(engine, owner, kSpirvCsCanvasHistogram,
                        {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                         VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                        1, sizeof(Constants), kBinsBytes + kStatisticsBytes) {
  if (!IsReady()) return;
  const VkBufferUsageFlags usage =
      VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  // If the bins fail, the statistics are not tried. Either failure marks the pass not ready, so
  // Compute returns at once, and the destructor retires whichever buffer was made.
  if (!ReplaceBuffer(bins_, kBinsBytes, usage, "ComputeHistogramVulkan::ComputeHistogramVulkan") ||
      !ReplaceBuffer(statistics_buffer_, kStatisticsBytes, usage, "ComputeHistogramVulkan::ComputeHistogramVulkan")) {
    SetNotReady();
  }
}

ComputeHistogramVulkan::~ComputeHistogramVulkan() {
  RetireBuffer(bins_);
  RetireBuffer(statistics_buffer_);
}

// With 4096 bytes of bins, 32 of statistics and eight slots: 4128 + 8 * 4128 = 37152.
int64_t ComputeHistogramVulkan::GetBufferBytes() const {
  return int64_t{kBinsBytes} + kStatisticsBytes + int64_t{kBinsBytes + kStatisticsBytes} * kSlotCount;
}

void ComputeHistogramVulkan::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width,
                                     int32_t height, float low, float high) {
  if (!IsReady()) return;
  float min_value = 0.0f, max_value = 1.0f;
  // Checked before a slot is asked for, so a refused range leaves no recording open.
  if (!HistogramRange(low, high, &min_value, &max_value)) {
    qel::LogPrintf(1, "[ComputeHistogramVulkan::Compute] The range from %g to %g cannot be divided into bins.", low,
                   high);
    return;
  }
  if (!AcceptMeasurementInput("ComputeHistogramVulkan::Compute", texture.Get(), IsReadable, width, height)) return;
  VkCommandBuffer command_buffer = VK_NULL_HANDLE;
  const int32_t slot = BeginMeasurement("ComputeHistogramVulkan::Compute", &command_buffer);
  if (slot < 0) return;
  // Stored only once a slot is held: a refused or skipped count leaves the range getters on the
  // previous one.
  constants_.min_value = min_value;
  constants_.max_value = max_value;

  const VkDescriptorImageInfo image{VK_NULL_HANDLE, reinterpret_cast<VkImageView>(texture->GetImageView()),
                                    VK_IMAGE_LAYOUT_GENERAL};
  const VkDescriptorBufferInfo bins{bins_.buffer, 0, kBinsBytes}, statistics{statistics_buffer_.buffer, 0, kStatisticsBytes};
  VkWriteDescriptorSet writes[3] = {};
  for (int k = 0; k < 3; ++k) {
    writes[k].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    // The slot's earlier work has completed, so the GPU no longer reads this set and it can be
    // rewritten.
    writes[k].dstSet = GetSet(slot, 0);
    writes[k].dstBinding = static_cast<uint32_t>(k);
    writes[k].descriptorCount = 1;
    writes[k].descriptorType = k == 0 ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  writes[0].pImageInfo = &image;
  writes[1].pBufferInfo = &bins;
  writes[2].pBufferInfo = &statistics;
  vkUpdateDescriptorSets(vk_device_, 3, writes, 0, nullptr);

  const auto handle_of = reinterpret_cast<uint64_t>(command_buffer);
  // Matches the layout named in the image descriptor, and must be recorded ahead of the dispatch
  // that reads the image.
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_GENERAL, handle_of);
  // The last count's dispatches and copies are done with the bins before the fill zeroes them.
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                   VK_ACCESS_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
  // The tiles add into the bins, so without this fill the last measurement's counts would be
  // carried into this one.
  vkCmdFillBuffer(command_buffer, bins_.buffer, 0, kBinsBytes, 0);
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
  BindSet(command_buffer, slot, 0);
  // Rounded up so that partial tiles at the right and bottom edges are counted: 1920 x 1080 gives
  // 15 x 9 groups, and elements becomes 135.
  const auto groups_x = static_cast<uint32_t>((width + kTileSize - 1) / kTileSize);
  const auto groups_y = static_cast<uint32_t>((height + kTileSize - 1) / kTileSize);
  constants_.dimensions[0] = static_cast<uint32_t>(width);
  constants_.dimensions[1] = static_cast<uint32_t>(height);
  constants_.group_count[0] = groups_x;
  constants_.group_count[1] = groups_y;
  constants_.mode = 0;
  constants_.elements = groups_x * groups_y;
  PushConstants(command_buffer, &constants_);
  vkCmdDispatch(command_buffer, groups_x, groups_y, 1);
  // The second dispatch must see the finished counts of all tiles, not a partly written set of
  // bins.
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                   VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT);
  // The block can be changed here because the first dispatch's values are already recorded. The
  // dimensions stay as they were; the second dispatch is a single group.
  constants_.group_count[0] = constants_.group_count[1] = 1;
  constants_.mode = 2;
  constants_.elements = 1;
  PushConstants(command_buffer, &constants_);
  vkCmdDispatch(command_buffer, 1, 1, 1);
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_WRITE_BIT,
                   VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
  // Slot 2 starts at 2 * 4128 = 8256: its bins go there and its statistics to 8256 + 4096 = 12352.
  // TakeReadBack gets a pointer to the slot's start, so this order must match what the readout
  // expects.
  const VkBufferCopy bins_copy{0, GetReadBackOffset(slot), kBinsBytes};
  const VkBufferCopy statistics_copy{0, GetReadBackOffset(slot) + kBinsBytes, kStatisticsBytes};
  vkCmdCopyBuffer(command_buffer, bins_.buffer, GetReadBackBuffer(), 1, &bins_copy);
  vkCmdCopyBuffer(command_buffer, statistics_buffer_.buffer, GetReadBackBuffer(), 1, &statistics_copy);
  // The poll reads the mapped bytes once the work has completed; this barrier makes the two copies
  // visible to it.
  RecordHandOverVk(command_buffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_HOST_BIT, VK_ACCESS_HOST_READ_BIT);
  texture->TransitionImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, handle_of);
  FinishMeasurement(slot);
}

// The result goes back to OnPoll, which asks for a redraw of the owner only when it is true.
bool ComputeHistogramVulkan::TakeReadBack(const uint8_t* bytes) { return readout_.Take(bytes); }

// Answers from the last bytes taken, so it neither waits for the GPU nor shows a count still
// running.
void ComputeHistogramVulkan::GetHistogram(std::vector<float>& bins) const { readout_.GetBins(bins); }

}  // namespace dravolith
