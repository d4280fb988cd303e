// Runs the shader-free scenario on the reference implementation and writes what it read back to the file
// named by the first argument (exit 0), or the failed step to the standard error stream (exit 1).
#include <cstdio>
#include <string>
#include <vector>

// The reference's methods use the Windows calling convention and return structures through a pointer:
// its vtables differ from the layer's, so the scenario is compiled a second time here.
#define NOMINMAX
#define INITGUID
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#include <vkd3d_utils.h>

#define SCENARIO_IID(type) IID_##type
#include "D3D12Scenario.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  ID3D12Device* device = nullptr;
  if (FAILED(D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, IID_ID3D12Device, (void**)&device))) {
    std::fprintf(stderr, "no reference device\n");
    return 1;
  }
  d3d12_scenario::Outcome outcome;
  {
    d3d12_scenario::Run run(device);
    outcome = run.Go();
  }
  device->Release();
  if (!outcome.failure.empty()) {
    std::fprintf(stderr, "%s\n", outcome.failure.c_str());
    return 1;
  }
  FILE* file = std::fopen(argv[1], "wb");
  if (!file) return 1;
  std::fwrite(outcome.bytes.data(), 1, outcome.bytes.size(), file);
  return std::fclose(file) == 0 ? 0 : 1;
}
