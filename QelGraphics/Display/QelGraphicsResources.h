#pragma once
// The folders in which the toolkit's resource files (the painter's "Painter.xml" and its images, fonts,
// meshes) are looked up: a process global.
#include <string>
#include <vector>

#include "QelCore/OutputDevice.h"
#include "QelCore/SearchPathList.h"
#include "QelGraphics/Display/GraphicsGlobals.h"

namespace qel {

class QelGraphicsResources {
 public:
  QelGraphicsResources() = default;
  virtual ~QelGraphicsResources() = default;
  QelGraphicsResources(const QelGraphicsResources&) = delete;
  QelGraphicsResources& operator=(const QelGraphicsResources&) = delete;

  // Appends the toolkit's folders (each skipped when already listed), then the extra folders.
  void InitializeSearchPaths();
  // The first existing path for the name, or "" (logged when report_failure is set).
  std::string FindResourceLocation(const std::string& name, bool report_failure);
  void AddSearchPath(const std::string& folder) { search_paths_.AddSearchPath(folder); }
  // Empties the list, its initial empty entry too.
  void ClearSearchPaths() { search_paths_.Clear(); }
  const std::vector<std::string>& GetSearchPaths() const { return search_paths_.GetSearchPaths(); }

 private:
  // Further folders for fonts, meshes and textures; nothing fills them in this system.
  std::vector<std::string> font_folders_;
  std::vector<std::string> mesh_folders_;
  std::vector<std::string> texture_folders_;
  SearchPathList search_paths_;
};

namespace globals {
extern QelGraphicsResources* graphics_resources;
}  // namespace globals

inline QelGraphicsResources& GetQelGraphicsResources() {
  return RequireGlobal(globals::graphics_resources, "QelGraphicsResources", sites::kGraphicsResources);
}

}  // namespace qel
