#pragma once
// Procedural items: images that the GPU computes every frame from one or more user GLSL passes. A pass is
// one parsed pass source (its definition block and GLSL) compiled into a program, with two buffers it
// renders into in turn and four input slots; the item keeps the passes in composition order with the
// clock, frame counter and render size that the canvas's procedural draw path drives.
//
// Window-thread objects: passes are built from contexts that a worker parsed and handed over.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Composition/CompositionFolder.h"
#include "Documents/ImageItem.h"
#include "QelCore/Object.h"

namespace qel {
class BaseTexture;
class IOpenGLBaseTexture;
class IOpenGLShaderProgram;
}  // namespace qel

namespace dravolith {

class DravContext;

// One user texture of an input slot.
struct ShaderPassInput {
  qel::ObjectRef<qel::BaseTexture> texture_;
  std::string file_name_;
};

class ShaderPass {
 public:
  static constexpr int32_t kInputSlots = 4;

  explicit ShaderPass(std::string id);
  ~ShaderPass();
  ShaderPass(const ShaderPass&) = delete;
  ShaderPass& operator=(const ShaderPass&) = delete;

  // Slot i reads this pass's output when set.
  std::array<std::shared_ptr<ShaderPass>, kInputSlots> input_passes_;
  // The last result, and the buffer the next rendering writes; exchanged after each rendering.
  qel::ObjectRef<qel::IOpenGLBaseTexture> output_texture_;
  qel::ObjectRef<qel::IOpenGLBaseTexture> render_target_;
  std::string name_ = "Undefined";
  std::string source_;
  std::string file_path_;
  std::string description_ = "Undefined";
  std::shared_ptr<DravContext> context_;
  // OpenGL only; null elsewhere.
  qel::ObjectRef<qel::IOpenGLShaderProgram> program_;
  // Textures read from the files the definition block names for its samplers, by sampler name; a sampler
  // whose file could not be read has no entry.
  std::map<std::string, qel::ObjectRef<qel::BaseTexture>> named_textures_;
  std::array<ShaderPassInput, kInputSlots> inputs_;
  std::array<bool, kInputSlots> keymap_inputs_ = {};
  bool linked_ = false;
  std::string id_;
  // The pass's input page, made by the panels on first use and freed with the pass; it refers back to the
  // pass without owning it.
  std::shared_ptr<void> input_page_;
};

// The fragment source of a pass's program: the context's assembled GLSL (BuildGlslHeader must have run).
// The vertex stage every pass shares.
extern const char* const kShaderPassVertexSource;

// The pass given to a procedural item that would otherwise have none: a red-green gradient over the buffer
// whose blue pulses with time.
extern const char* const kTestPassSource;
inline constexpr const char* kTestPassName = "RandUndefined";
inline constexpr const char* kTestPassPath = "TestColorLayer";

// Reads the files a parsed definition names for its samplers, each resolved against the folder of
// source_path: only a relative name that stays inside that folder and names a regular file that decodes as
// an image. Each sampler that gets nothing is logged once. Window thread (textures are made on its device).
std::map<std::string, qel::ObjectRef<qel::BaseTexture>> LoadSamplerFiles(const DravContext& context,
                                                                         const std::string& source_path);

class ProceduralImageItem : public ImageItem {
 public:
  // With a parsed context the item gets its first pass from it; without one it has none and, unless
  // keep_pending, stops waiting for passes at once.
  ProceduralImageItem(ImageController* controller, std::shared_ptr<DravContext> context, bool keep_pending);
  // A composition: read from composition_path when that file exists; else a new, empty composition in
  // "<info.folder>/<info.name>/", written at once into "<info.name>.vrlcompositor" there.
  ProceduralImageItem(const NewCompositionInfo& info, ImageController* controller,
                      const std::string& composition_path);
  ~ProceduralImageItem() override;

  // The render size: the buffer size the composition declares, else the canvas's drawable size.
  int32_t GetWidth() const override { return buffer_width_ > 0 ? buffer_width_ : canvas_width_; }
  int32_t GetHeight() const override { return buffer_height_ > 0 ? buffer_height_ : canvas_height_; }
  int32_t GetMipWidth() const override { return GetWidth(); }
  int32_t GetMipHeight() const override { return GetHeight(); }
  int32_t GetLevelWidth() const override { return GetWidth(); }
  int32_t GetLevelHeight() const override { return GetHeight(); }
  int32_t GetDepth() const override { return 1; }
  int32_t GetMipLevel() override { return 0; }
  int32_t GetLayerIndex() override { return 0; }
  bool IsProcedural() const override { return true; }

  int32_t GetShaderPassCount() const { return static_cast<int32_t>(passes_.size()); }
  // Empty outside 0 .. count - 1.
  std::shared_ptr<ShaderPass> GetShaderPass(int32_t index) const;
  std::shared_ptr<ShaderPass> GetCurrentShaderPass() const { return current_pass_; }
  // Appends the pass unless that very pass is listed already.
  void AddShaderPass(std::shared_ptr<ShaderPass> pass);
  // Makes a pass of a context that parsed without error and met the end of its block, compiles its GLSL
  // for the calling thread's graphics interface (reporting through the controller), appends it and makes
  // it current. Null for a null context.
  std::shared_ptr<ShaderPass> CompileShaderPass(std::shared_ptr<DravContext> context);
  bool IsCurrentPassLinked() const;
  void ResetFrameCounter() { frame_counter_ = 0; }
  // Restarts the canvas's shader clock through the controller and the frame count.
  void RestartClock();
  // Slot 0..3 of the current pass; nothing for another slot or without a current pass.
  void SetPassInputTexture(int32_t slot, qel::ObjectRef<qel::BaseTexture> texture);

  std::vector<std::shared_ptr<ShaderPass>> passes_;
  std::shared_ptr<ShaderPass> current_pass_;
  // Shader time in seconds; advanced by the canvas while playing.
  float time_ = 0.0f;
  bool playing_ = true;
  // Frames rendered since the last restart; 0 makes the next frame clear the pass buffers.
  int32_t frame_counter_ = 0;
  // The frame timer's reading at the previous frame in milliseconds; 0 before the first.
  double last_frame_time_ = 0.0;
  // The clock: animation ticks counted while playing, the canvas tick it was last brought up to, and the
  // canvas clock epoch it last took.
  uint64_t animation_frames_ = 0;
  uint64_t animation_tick_base_ = 0;
  int64_t animation_epoch_ = 0;
  std::string pass_name_ = "Undefined";
  std::string pass_description_ = "Undefined";
  // Passes are still arriving: the canvas draws nothing for the item.
  bool passes_pending_ = true;
  // The drawable size, written by the canvas every frame.
  int32_t canvas_width_ = 0;
  int32_t canvas_height_ = 0;
  // Declared by the composition; 0 or less follows the canvas.
  int32_t buffer_width_ = 0;
  int32_t buffer_height_ = 0;
  // An item made from one pass source never writes a composition.
  bool save_suppressed_ = true;
  sigc::signal<void> passes_changed;

  // ---- The composition file (ProceduralComposition.cpp) ----
  // Reads the file into the item, its folder becoming the composition folder. False, with a log line,
  // when it is not a composition; a pass whose record or source is unusable is left out, with a log line.
  bool LoadComposition(const std::string& path);
  // Drops the passes and reads the composition file again.
  bool RebuildComposition();
  // Writes the composition into its folder, unless the item is being made or read (true: nothing to do). A
  // composition without a folder asks for one first (the folder picker); cancelling writes nothing and
  // keeps the item unsaved.
  bool SaveComposition();
  // Writes the pass sources, texture copies and the document into the folder; a failure leaves the old
  // files whole, is told through the controller's message and keeps the item unsaved.
  bool WriteComposition(const std::string& folder);
  // Stores what differs and saves.
  bool SetCompositionInfo(const std::string& description, const std::string& author);
  // Renames and describes the current pass, in its source too, and saves; a rename then removes the old
  // pass folder when that is safe. False for a name that is not one ordinary file name.
  bool SetShaderPassInfo(const std::string& description, const std::string& name);

  std::string composition_name_;
  std::string composition_description_;
  std::string composition_author_;
  std::string composition_version_;
  std::string object_version_;
  std::string composition_folder_;
  // The document saves go to; empty until the composition has one.
  std::string composition_path_;
  // Numbers the files of passes never saved: "Layer <n>.dvw".
  int32_t next_layer_number_ = 0;
  bool composition_reading_ = false;

 private:
  // Asks for a folder and writes the composition as "<folder>/<name>.vrlcompositor" there, refusing a
  // folder that does not exist, a name that is not one ordinary component and a document already there.
  bool SaveCompositionToPickedFolder();
  // Logs each failure, tells them in one message and answers false.
  bool ReportWriteFailures(const std::vector<std::string>& failures);
};

}  // namespace dravolith
