#pragma once
// The colour-grade input transform on Direct3D 12: exposure (measured and set), expansion and the ACEScc
// grade of the block, the steps every interface takes for the same record (MakeColorGradePixelBlock);
// clamped to [0, 1] with alpha 1. Root parameters: 0 the matrix (b0), 1 the pixel block (b1), 2 the source's
// table (t0), 3 the sampler's table (s0, nearest, clamped), 4 the exposure measurement's result buffer as a
// root view (t1; a zero stand-in while there is none). The result buffer is read in the state the exposure
// pass leaves it in; this pass never changes it.
#include <cstdint>
#include <string>
#include <vector>

#include "Canvas/CanvasPassInterfaces.h"
#include "Canvas/ColorGradeBlock.h"
#include "QelGraphics/Engine/D3D12/ShaderQuadDX.h"

namespace dravolith {

class ColorGradeTransformInputD3D12 : public ColorGradeTransformInput, public qel::ShaderQuadDX {
 public:
  explicit ColorGradeTransformInputD3D12(qel::GraphicsEngine* engine);
  ~ColorGradeTransformInputD3D12() override;

  bool CreateRootSignature() override;
  bool LoadShaders() override;
  void CreateInputLayout() override;

  // buffer: the exposure pass's ID3D12Resource (GetResultBuffer), referenced here; null for none.
  void SetExposureBuffer(void* buffer) override;
  void Render(int32_t x, int32_t y, int32_t width, int32_t height,
              const qel::ObjectRef<qel::IOpenGLBaseTexture>& source, const qel::TexCoordTransform& transform,
              const qel::Color& colour) override;

  // The entry a draw of the steps runs: the trimmed build that reads the source as the steps do and keeps
  // the costly steps they take (expansion, the full grade).
  static std::string ChoosePixelEntry(uint32_t steps);

  // The block of the last draw.
  const ColorGradePixelBlock& GetLastBlock() const { return last_block_; }

 private:
  // Reads a trimmed build the first time a draw needs it; false (logged once) when it cannot be read.
  bool HasPixelEntry(const std::string& entry);

  ID3D12Resource* exposure_ = nullptr;
  ID3D12Resource* zero_exposure_ = nullptr;
  ColorGradePixelBlock last_block_{};
  // Trimmed builds that could not be read: their draws take the whole entry.
  std::vector<std::string> missing_entries_;
};

}  // namespace dravolith
