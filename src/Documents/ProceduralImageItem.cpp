/*
 * Builds a GPU image item out of GLSL passes and keeps those passes in order. A parsed context
 * becomes a pass, is compiled against the thread's OpenGL device, gets the textures its definition
 * names, and is then listed, made current and saved with the composition. A failed compile or link
 * still leaves a listed pass, with its linked flag false, so code that draws must check the flag.
 * The current pass is shared state: input textures go to it, and the link query answers for it.
 */
#include "Documents/ProceduralImageItem.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Common/PathText.h"
#include "Composition/DravContext.h"
#include "Documents/ImageCanvasInterface.h"
#include "Documents/ImageController.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/StringUtilities.h"
#include "QelGraphics/Device/GpuDevice.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Display/GraphicsGlobals.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {

const char* const kShaderPassVertexSource = R"(#version 450
in vec4 vertex;
uniform mat4 view_projection_matrix;
void main()
{
    gl_Position = view_projection_matrix * vertex;
}
)";

// Defines only mainImage, so the GLSL it is joined with has to supply main, iResolution and
// iGlobalTime. Blue stays within 0 to 1: at time 0 the sine is 0 and blue is 0.5.
const char* const kTestPassSource = R"(
void mainImage(out vec4 fragColor, in vec2 fragCoord)
{
    vec2 uv = fragCoord.xy / iResolution.xy;
    fragColor = vec4(uv.x, uv.y, 0.5 + 0.5 * sin(iGlobalTime), 1.0);
}
)";

namespace {

// The file a sampler names, inside the source's folder; empty, with why, when it is not to be read.
std::string SamplerFilePath(const std::string& name, const std::string& source_path, std::string* why) {
  if (source_path.empty()) {
    *why = "the pass has no folder to read it from";
    return {};
  }
  const std::filesystem::path relative(name);
  // is_absolute alone is not enough on Windows: "C:a.png" has a root name and "\a.png" a root
  // directory, yet neither is absolute, and joining either would drop some or all of the pass's
  // folder.
  if (name.empty() || relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
    *why = "only a name inside the pass's folder is read";
    return {};
  }
  // Compares whole components, so "a..b.png" passes, while "sub/../a.png" is refused even though
  // it would end up inside the folder.
  for (const std::filesystem::path& part : relative) {
    if (part == "..") {
      *why = "only a name inside the pass's folder is read";
      return {};
    }
  }
  // The source path names a file, so its last component goes first: "/art/fire/main.dvw" with
  // "img/noise.png" gives "/art/fire/img/noise.png".
  const std::filesystem::path full = std::filesystem::path(source_path).parent_path() / relative;
  std::error_code error;
  // The error_code overload answers false for a missing or unreachable path instead of throwing.
  if (!std::filesystem::is_regular_file(full, error)) {
    *why = "it is not a regular file";
    return {};
  }
  return full.string();
}

}  // namespace

std::map<std::string, qel::ObjectRef<qel::BaseTexture>> LoadSamplerFiles(const DravContext& context,
                                                                         const std::string& source_path) {
  std::map<std::string, qel::ObjectRef<qel::BaseTexture>> textures;
  for (const auto& [sampler, definition] : context.GetTextures()) {
    // A sampler that names no file is normal and is passed over without a log line.
    if (definition.second_name.empty()) continue;
    std::string why;
    const std::string path = SamplerFilePath(definition.second_name, source_path, &why);
    qel::ObjectRef<qel::BaseTexture> texture;
    if (!path.empty()) {
      std::unique_ptr<qel::ImageInterface> image = qel::LoadBitmapFromFile(path, ImageController::kImageLoadOption);
      if (image && image->GetFormat() != 0) {
        texture = qel::CreateTextureFromBitmapData(std::move(image), __FILE__, __LINE__);
      }
      // Reached only with a usable path, so a reason set by SamplerFilePath is never overwritten.
      if (!texture) why = "it is not an image the viewer reads";
    }
    if (!texture) {
      qel::LogPrintf(1, "[ProceduralImageItem::LoadSamplerFiles] Sampler %s: \"%s\" is not read: %s.",
                     sampler.c_str(), ToDisplayText(definition.second_name).c_str(), why.c_str());
      continue;
    }
    textures.emplace(sampler, std::move(texture));
  }
  return textures;
}

ShaderPass::ShaderPass(std::string id) : id_(std::move(id)) {}

ShaderPass::~ShaderPass() = default;

ProceduralImageItem::ProceduralImageItem(ImageController* controller, std::shared_ptr<DravContext> context,
                                         bool keep_pending)
    : ImageItem(qel::ObjectRef<qel::BaseTexture>(), controller, nullptr) {
  view_mode_ = kViewModeProcedural;
  // The passes render in floating point: nothing to decode or encode.
  srgb_sampling_ = false;
  srgb_sampling_locked_ = true;
  gamma_correct_display_ = false;
  // keep_pending matters only without a context.
  if (context) {
    CompileShaderPass(std::move(context));
  } else if (!keep_pending) {
    passes_pending_ = false;
  }
}

ProceduralImageItem::~ProceduralImageItem() {
  // A pass that reads itself (feedback) or a later pass holds a reference back: drop them all, or the
  // passes would keep each other alive.
  for (const std::shared_ptr<ShaderPass>& pass : passes_) pass->input_passes_ = {};
}

std::shared_ptr<ShaderPass> ProceduralImageItem::GetShaderPass(int32_t index) const {
  if (index < 0 || index >= GetShaderPassCount()) return nullptr;
  return passes_[static_cast<size_t>(index)];
}

void ProceduralImageItem::AddShaderPass(std::shared_ptr<ShaderPass> pass) {
  // Compares pointers, not contents: two passes compiled from the same source are both listed.
  if (!pass || std::find(passes_.begin(), passes_.end(), pass) != passes_.end()) return;
  passes_.push_back(std::move(pass));
}

bool ProceduralImageItem::IsCurrentPassLinked() const { return current_pass_ && current_pass_->linked_; }

void ProceduralImageItem::RestartClock() {
  if (controller_) {
    if (ImageCanvasInterface* canvas = controller_->GetCanvas()) canvas->RestartShaderClock();
  }
  // Reset even without a controller or canvas.
  frame_counter_ = 0;
}

void ProceduralImageItem::SetPassInputTexture(int32_t slot, qel::ObjectRef<qel::BaseTexture> texture) {
  // The range check comes before the cast, which would turn a negative slot into a huge index.
  if (slot < 0 || slot >= ShaderPass::kInputSlots || !current_pass_) return;
  current_pass_->inputs_[static_cast<size_t>(slot)].texture_ = std::move(texture);
}

std::shared_ptr<ShaderPass> ProceduralImageItem::CompileShaderPass(std::shared_ptr<DravContext> context) {
  if (!context) return nullptr;
  auto pass = std::make_shared<ShaderPass>(qel::GuidToString(qel::CreateGuid()));
  // Taken before the move below empties the parameter; it stays valid because the pass then owns
  // the context.
  DravContext& parsed = *context;
  pass->context_ = std::move(context);

  const std::string& declared_name = parsed.GetSlot(DravSlotId::kName).text;
  pass->name_ = declared_name.empty() ? parsed.GetName() : declared_name;
  pass_name_ = pass->name_;
  pass->file_path_ = parsed.GetPath();
  const std::string& declared_description = parsed.GetSlot(DravSlotId::kDescription).text;
  if (!declared_description.empty()) {
    pass->description_ = declared_description;
    pass_description_ = declared_description;
  }
  pass->source_ = parsed.GetSource();
  // Has to run before GetGlslSource is handed to the compiler further down.
  parsed.BuildGlslHeader();
  // A pasted source has no file: its messages name the pass.
  std::string file = qel::PathName(pass->file_path_).GetFileName();
  if (file.empty()) file = pass->name_;

  const auto report = [this](const std::string& text) {
    if (controller_) {
      controller_->ReportCompileMessage(text);
    } else {
      qel::LogPrintf(2, "%s", text.c_str());
    }
  };
  qel::GraphicsDisplay* display = qel::GetThreadGraphicsDisplay();
  // A missing display and one that is not OpenGL both end as a null device, and so share the
  // failure branch.
  qel::GpuDevice* device = display && display->IsOpenGL() ? display->GetGpuDevice() : nullptr;
  if (device) {
    pass->program_ = device->CreateShaderProgram("");
    std::string vertex_log, fragment_log;
    const bool vertex = pass->program_->LoadShader(qel::kShaderKindVertex, kShaderPassVertexSource, "", &vertex_log);
    // Loaded even when the vertex stage failed, so one attempt reports the errors of both stages.
    const bool fragment = pass->program_->LoadShader(qel::kShaderKindPixel, parsed.GetGlslSource(), "", &fragment_log);
    if (vertex && fragment) {
      report("glsl compile " + file + " : succeeded");
      pass->linked_ = pass->program_->Link();
      if (pass->linked_) {
        report("glsl program link " + file + " : succeeded");
      } else {
        report("glsl program link " + file + " : failed");
        report(pass->program_->GetLinkLog());
      }
    } else {
      if (!vertex) report(vertex_log);
      if (!fragment) {
        report("glsl compile " + file + " : failed");
        report(fragment_log);
      }
    }
  } else {
    // Other interfaces draw no procedural item: the pass is listed but never linked.
    report("glsl compile " + file + " : failed");
  }
  // A pass that did not link reads no files, and so logs nothing about its samplers.
  if (pass->linked_) pass->named_textures_ = LoadSamplerFiles(parsed, pass->file_path_);

  AddShaderPass(pass);
  current_pass_ = pass;
  // Nothing is written for an item of one pass source, nor while a composition is being read.
  SaveComposition();
  return pass;
}

}  // namespace dravolith
