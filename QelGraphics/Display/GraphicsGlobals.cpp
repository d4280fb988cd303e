/*
 * Counts the live initializer objects and lets the count decide when the module's two
 * heap-allocated globals exist, then offers the start-up step that uses them. A source file that
 * includes the header gets its own initializer, so static construction raises the count and static
 * destruction lowers it. InitializeGraphics needs the globals already built, and it allocates the
 * thread-local slot that GetThreadGraphicsDisplay reads. Resource lookups go through the list that
 * InitializeSearchPaths fills.
 */
#include "QelGraphics/Display/GraphicsGlobals.h"

#include "QelCore/NThread.h"
#include "QelCore/SystemUtilities.h"
#include "QelGraphics/Device/D3D12/D3D12DisplayBackend.h"
#include "QelGraphics/Device/OpenGL/OpenGLDisplayBackend.h"
#include "QelGraphics/Device/Vulkan/VulkanDisplayBackend.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Display/RunTimeStats.h"

namespace qel {

namespace globals {
RenderingStats* rendering_stats = nullptr;
QelGraphicsResources* graphics_resources = nullptr;
}  // namespace globals

namespace {

// Static construction and destruction run on the main thread, one at a time: no interlocking.
int g_live_initializers = 0;
bool g_ready = false;

}  // namespace

GraphicsGlobalsInitializer::GraphicsGlobalsInitializer() {
  // The test sees the count before the increment: three initializers see 0, 1 and 2, and the one
  // that sees 0 allocates.
  if (g_live_initializers++ != 0) return;
  globals::rendering_stats = new RenderingStats;
  globals::graphics_resources = new QelGraphicsResources;
  g_ready = true;
}

GraphicsGlobalsInitializer::~GraphicsGlobalsInitializer() {
  // Here the count is tested after the decrement, so three initializers give 2, 1 and 0, and the
  // one reaching 0 frees the globals.
  if (--g_live_initializers != 0 || !globals::rendering_stats) return;
  // Readiness drops before anything is freed. The deletes then run in the reverse order of
  // construction, and each pointer is nulled so that it never outlives its object.
  g_ready = false;
  delete globals::graphics_resources;
  globals::graphics_resources = nullptr;
  delete globals::rendering_stats;
  globals::rendering_stats = nullptr;
}

int GraphicsGlobalsInitializer::GetLiveCount() { return g_live_initializers; }

bool GraphicsGlobalsInitializer::IsReady() { return g_ready; }

void InitializeGraphics() {
  AllocThreadLocalSlot(kDisplayThreadSlot);
  // This goes through RequireGlobal, so an initializer must have built the resources first.
  GetQelGraphicsResources().InitializeSearchPaths();
  InitializePixelFormatTable();
  RegisterOpenGLDisplayBackend();
  RegisterVulkanDisplayBackend();
  RegisterD3D12DisplayBackend();
}

GraphicsDisplay* GetThreadGraphicsDisplay() {
  return static_cast<GraphicsDisplay*>(GetThreadLocalValue(kDisplayThreadSlot));
}

void QelGraphicsResources::InitializeSearchPaths() {
  // The art the build puts beside the program comes first: a program on Linux is rarely started from
  // its own folder, so the working-folder entries below cannot be relied on to find it.
  const std::string program_folder = ComputeProgramDirectory();
  if (!program_folder.empty()) search_paths_.AddSearchPath(program_folder + "data/UITextures");
  static const char* const kFolders[] = {"",
                                         "./",
                                         "../",
                                         "../../",
                                         "../data",
                                         "../data/Fonts",
                                         "../data/Meshes",
                                         "../data/UITextures",
                                         "../../data",
                                         "../../data/Fonts",
                                         "../../data/Meshes",
                                         "../../data/UITextures"};
  for (const char* folder : kFolders) search_paths_.AddSearchPath(folder);
  search_paths_.AddSearchPaths(font_folders_);
  search_paths_.AddSearchPaths(mesh_folders_);
  search_paths_.AddSearchPaths(texture_folders_);
}

std::string QelGraphicsResources::FindResourceLocation(const std::string& name, bool report_failure) {
  std::string found = search_paths_.FindFile(name);
  // An empty result means not found; passing false for report_failure lets a caller probe for a
  // file without a log line.
  if (found.empty() && report_failure) {
    LogPrintf(0, "[QelGraphicsResources::FindResourceLocation] Failed to locate resource file: %s.", name.c_str());
  }
  return found;
}

}  // namespace qel
