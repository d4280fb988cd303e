#pragma once
// Rendering statistics: a process global that nothing records into yet.
#include <cstdint>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {

class RenderingStats {
 public:
  RenderingStats() = default;
  virtual ~RenderingStats() = default;
  RenderingStats(const RenderingStats&) = delete;
  RenderingStats& operator=(const RenderingStats&) = delete;

 private:
  std::vector<uint32_t> frame_values_;
  std::vector<uint32_t> resource_values_;
};

namespace globals {
extern RenderingStats* rendering_stats;
}  // namespace globals

inline RenderingStats& GetRenderingStats() {
  return RequireGlobal(globals::rendering_stats, "RenderingStats", sites::kRenderingStats);
}

}  // namespace qel
