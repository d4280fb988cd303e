#pragma once
// The base of every Direct3D 12 compute pass: compute pipeline states by entry name (each made once; the
// first one made is the pass's current one for good) and the dispatch, executed at once or only recorded
// (a pass of several dispatches executes them as one list). A derived pass
// makes its buffers, root signature and shaders in its own constructor, records its root signature, heaps
// and root parameters before each Dispatch, and owns whatever it reads back.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "QelGraphics/Device/D3D12/BasePassDX.h"

namespace qel {

class BaseComputeDX : public BasePassDX {
 public:
  explicit BaseComputeDX(GraphicsEngine* engine);
  ~BaseComputeDX() override;

  // Slots 1 to 3: each pass defines them and calls them from its own constructor.
  virtual void CreateBuffers() = 0;
  virtual bool CreateRootSignature() = 0;
  virtual bool LoadShaders() = 0;
  // Slot 4: the pipeline state of the blob stored under the entry; an entry that has one already is left
  // alone. False (logged) without such a blob or root signature; throws D3D12CallFailed when the device
  // refuses the state.
  virtual bool CreatePipelineState(const std::string& entry);

  // Sets the current pipeline state, records the dispatch and executes the list; false, nothing recorded,
  // when the pass is not ready or has no pipeline state.
  bool Dispatch(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);
  // The same without the execution: the pass executes the list itself once its work is recorded.
  bool RecordDispatch(uint32_t groups_x, uint32_t groups_y, uint32_t groups_z);

  const std::string& GetCurrentEntry() const { return current_entry_; }
  ID3D12PipelineState* GetCurrentPipelineState() const { return current_state_; }
  size_t GetPipelineCount() const { return pipelines_.size(); }

 protected:
  // Stores a blob under its entry (taking over the reference), replacing one stored before.
  void StoreComputeBlob(const std::string& entry, ID3DBlob* blob);

  std::map<std::string, ID3DBlob*> compute_blobs_;

 private:
  struct Entry {
    std::string name;
    ID3D12PipelineState* state;
  };
  std::vector<Entry> pipelines_;
  std::string current_entry_;
  ID3D12PipelineState* current_state_ = nullptr;
};

}  // namespace qel
