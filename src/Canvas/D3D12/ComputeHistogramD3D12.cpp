/*
 * Counts in two dispatches of one shader, told apart by the mode in the constants: 0 counts the
 * texels tile by tile, 2 runs as a single group over the finished counts. Compute only records and
 * submits; the bytes arrive later, when the base's poll calls TakeReadBack. In a read-back slot
 * the statistics lie directly behind the bins, a layout the sizes given to the base and the copies
 * in Compute must agree on.
 */
#include "Canvas/D3D12/ComputeHistogramD3D12.h"

#include "Canvas/D3D12/CanvasDxilFiles.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/IOpenGLTexture.h"

namespace dravolith {

ComputeHistogramD3D12::ComputeHistogramD3D12(qel::GraphicsEngine* engine, qel::View* owner)
    : ComputeReadBackDX(engine, owner, kDxilCsCanvasHistogram, sizeof(Constants) / 4,
                        kHistogramBinsBytes + kHistogramStatisticsBytes, kHistogramBinsBytes) {
  if (!IsReady()) return;
  if (!ReplaceBuffer(bins_, kHistogramBinsBytes, "ComputeHistogramD3D12::ComputeHistogramD3D12") ||
      !ReplaceBuffer(statistics_, kHistogramStatisticsBytes, "ComputeHistogramD3D12::ComputeHistogramD3D12")) {
    SetNotReady("The histogram's buffers could not be made.");
  }
}

ComputeHistogramD3D12::~ComputeHistogramD3D12() {
  RetireBuffer(bins_);
  RetireBuffer(statistics_);
}

int64_t ComputeHistogramD3D12::GetBufferBytes() const {
  // The second share of the bins' size is the base's upload buffer of zeros. With 4096 and 32
  // bytes and eight slots: 8192 + 32 + 8 * 4128 = 41248.
  return int64_t{kHistogramBinsBytes} * 2 + kHistogramStatisticsBytes +
         int64_t{kHistogramBinsBytes + kHistogramStatisticsBytes} * kSlotCount;
}

void ComputeHistogramD3D12::Compute(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, int32_t width,
                                    int32_t height, float low, float high) {
  if (!IsReady()) return;
  float min_value = 0.0f, max_value = 1.0f;
  if (!HistogramRange(low, high, &min_value, &max_value)) {
    qel::LogPrintf(1, "[ComputeHistogramD3D12::Compute] The range from %g to %g cannot be divided into bins.", low,
                   high);
    return;
  }
  if (!AcceptMeasurementInput("ComputeHistogramD3D12::Compute", texture.Get(), IsReadable, width, height)) return;
  // Asked for after the input checks, since taking a slot can drop a finished result still waiting
  // for its poll; a rejected input must not cost one.
  const int32_t slot = BeginMeasurement("ComputeHistogramD3D12::Compute");
  if (slot < 0) return;
  constants_.min_value = min_value;
  constants_.max_value = max_value;

  texture->TransitionResourceState(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  RecordZero(bins_, kHistogramBinsBytes);
  Transition(bins_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  Transition(statistics_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  // Rounded up so that a partial tile at the edge is counted too: 1000 texels in tiles of 128 need
  // 8 groups.
  const auto groups_x = static_cast<uint32_t>((width + kHistogramTileSize - 1) / kHistogramTileSize);
  const auto groups_y = static_cast<uint32_t>((height + kHistogramTileSize - 1) / kHistogramTileSize);
  constants_.dimensions[0] = static_cast<uint32_t>(width);
  constants_.dimensions[1] = static_cast<uint32_t>(height);
  constants_.group_count[0] = groups_x;
  constants_.group_count[1] = groups_y;
  constants_.mode = 0;
  constants_.elements = groups_x * groups_y;
  BindInputs(*texture, &constants_, bins_, statistics_);
  if (!RecordDispatch(groups_x, groups_y, 1)) return;
  ++dispatches_;
  // The state does not change here, so this records a UAV barrier: the second dispatch must see
  // the finished counts.
  Transition(bins_, D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
  constants_.group_count[0] = constants_.group_count[1] = 1;
  constants_.mode = 2;
  constants_.elements = 1;
  // Bound again because root constants are copied into the list as they are recorded; changing
  // constants_ alone would not reach the dispatch.
  BindInputs(*texture, &constants_, bins_, statistics_);
  if (!RecordDispatch(1, 1, 1)) return;
  ++dispatches_;
  RecordReadBackCopy(slot, bins_, kHistogramBinsBytes, 0);
  RecordReadBackCopy(slot, statistics_, kHistogramStatisticsBytes, kHistogramBinsBytes);
  FinishMeasurement(slot);
}

bool ComputeHistogramD3D12::TakeReadBack(const uint8_t* bytes) { return readout_.Take(bytes); }

}  // namespace dravolith
