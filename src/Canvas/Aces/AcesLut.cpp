#include "Canvas/Aces/AcesLut.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "QelCore/OutputDevice.h"
#include "QelCore/WorkerPool.h"
#include "QelGraphics/Bitmap/HalfFloat.h"

namespace dravolith::aces {

namespace {

bool IsValidSize(int32_t size) { return size >= 1 && size <= AcesLut::kMaxSize; }

// The decoded scene values at the centres of the n entries of one axis.
std::vector<float> AxisValues(const AcesLutConstants& constants, int32_t n) {
  std::vector<float> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    values[static_cast<size_t>(i)] =
        AcesShaperDecode(constants, (static_cast<float>(i) + 0.5f) / static_cast<float>(n));
  }
  return values;
}

}  // namespace

bool SameAcesLutRequest(const AcesLutRequest& a, const AcesLutRequest& b) {
  return std::memcmp(&a, &b, sizeof(AcesLutRequest)) == 0;
}

AcesLutConstants MakeAcesLutConstants(int32_t shaper_mode, int32_t output_mode, float min_luminance,
                                      float max_luminance) {
  AcesLutConstants constants;
  constants.scRGB_output = output_mode == kAcesOutputScRGB ? 1 : 0;
  constants.shaper_mode = static_cast<uint32_t>(shaper_mode);
  if (shaper_mode == kAcesShaperLog2) {
    const float log_min = std::log2(std::max(min_luminance, 1e-7f));
    constants.scale = 1.0f / (std::log2(max_luminance) - log_min);
    constants.bias = -constants.scale * log_min;
  } else if (shaper_mode == kAcesShaperPQ) {
    constants.scale = 10000.0f / (max_luminance - min_luminance);
    constants.bias = -constants.scale * min_luminance;
  }
  return constants;
}

float AcesShaperEncode(const AcesLutConstants& constants, float value) {
  switch (static_cast<int32_t>(constants.shaper_mode)) {
    case kAcesShaperLog2: return std::log2(value) * constants.scale + constants.bias;
    case kAcesShaperPQ: return pq_r(value * constants.scale + constants.bias);
    default: return value * constants.scale + constants.bias;
  }
}

float AcesShaperDecode(const AcesLutConstants& constants, float coordinate) {
  switch (static_cast<int32_t>(constants.shaper_mode)) {
    case kAcesShaperLog2: return std::exp2((coordinate - constants.bias) / constants.scale);
    case kAcesShaperPQ: return (10000.0f * pq_f(coordinate) - constants.bias) / constants.scale;
    default: return (coordinate - constants.bias) / constants.scale;
  }
}

uint16_t TruncateFloatToHalf(float x) {
  const uint32_t bits = std::bit_cast<uint32_t>(x);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
  const uint32_t exponent = (bits >> 23) & 0xFFu;
  // Biased exponent 112 or less: below the smallest normal half.
  if (exponent <= 112) return sign;
  // NaN too: an entry the shader reads must not poison the trilinear blend of its neighbours with NaN.
  if (exponent > 142) return static_cast<uint16_t>(sign | 0x7C00u);
  return qel::FloatToHalf(x);
}

AcesLut::AcesLut() { built_.width = built_.height = built_.depth = 0; }

bool AcesLut::NeedsBuild() const {
  return !SameAcesLutRequest(requested_, built_) && !(has_refused_ && SameAcesLutRequest(requested_, refused_));
}

bool AcesLut::BuildLut(unsigned thread_count) {
  const AcesLutRequest request = requested_;
  if (!IsValidSize(request.width) || !IsValidSize(request.height) || !IsValidSize(request.depth)) {
    if (!has_refused_ || !SameAcesLutRequest(request, refused_)) {
      qel::LogPrintf(0, "[AcesLut::BuildLut] A table of %d x %d x %d entries is refused: each side is 1 to %d.",
                     request.width, request.height, request.depth, kMaxSize);
    }
    refused_ = request;
    has_refused_ = true;
    return false;
  }
  built_ = request;
  const OdtEvaluationRecord record = MakeOdtEvaluationRecord(request);
  constants_ = MakeAcesLutConstants(request.shaper_mode, request.output_mode, record.odt.minLuminance,
                                    record.odt.maxLuminance);

  const std::vector<float> reds = AxisValues(constants_, request.width);
  const std::vector<float> greens = AxisValues(constants_, request.height);
  const std::vector<float> blues = AxisValues(constants_, request.depth);
  const size_t width = reds.size();
  // Every entry is written below: a table of the same size keeps its storage as it stands.
  entries_.resize(width * greens.size() * blues.size() * 4);

  // Entries are independent: the pool's threads take rows of red in turn, so that a thread the machine
  // runs less takes fewer. The threads are made once: starting them for every table cost more than a
  // small table gains.
  const int rows = request.height * request.depth;
  auto fill_row = [&](int64_t row) {
    const float green = greens[static_cast<size_t>(row % request.height)];
    const float blue = blues[static_cast<size_t>(row / request.height)];
    uint16_t* out = entries_.data() + static_cast<size_t>(row) * width * 4;
    for (size_t k = 0; k < width; ++k, out += 4) {
      const Float3 rgb = EvaluateParameterizedOdt({reds[k], green, blue}, record);
      out[0] = TruncateFloatToHalf(rgb[0]);
      out[1] = TruncateFloatToHalf(rgb[1]);
      out[2] = TruncateFloatToHalf(rgb[2]);
      out[3] = kAcesLutAlpha;
    }
  };
  qel::WorkerPool::Shared().ParallelFor(rows, thread_count, fill_row);
  return true;
}

}  // namespace dravolith::aces
