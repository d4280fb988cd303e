#pragma once
// The constant blocks of the exposure measurement and the histogram, the same on every interface: a
// uniform block (std140) on OpenGL, push constants on Vulkan.
#include <cstdint>

namespace dravolith {

struct ExposureConstants {
  uint32_t dimensions[2] = {0, 0};
  uint32_t group_count[2] = {0, 0};
  uint32_t mode = 0;  // 0 first pass, 1 reduction pass, 3 final pass
  uint32_t elements = 0;
  float scale = 1.0f;
  float min_log_luminance = 0.0f;
  float log_luminance_range = 1.0f;
};
static_assert(sizeof(ExposureConstants) == 36);

struct HistogramConstants {
  uint32_t dimensions[2] = {0, 0};
  uint32_t group_count[2] = {0, 0};
  uint32_t mode = 0;  // 0 counting pass, 2 statistics pass
  uint32_t elements = 0;
  float min_value = 0.0f;
  float max_value = 1.0f;
  float min_log_luminance = -4.0f;  // the log2-luminance bins' range
  float max_log_luminance = 0.0f;
};
static_assert(sizeof(HistogramConstants) == 40);

}  // namespace dravolith
