#pragma once
// The application object: the toolkit program whose main window is the viewer's. It keeps the files named
// on the command line until the loop starts and takes the paths that later instances hand over.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Program/ProgramTemplate.h"

namespace dravolith {

struct DravolithImpl;

class Dravolith : public qel::ProgramTemplate {
 public:
  // The main window's title and frame are drawn by the toolkit.
  static constexpr int kMainWindowKind = 4;

  Dravolith(const std::string& title, int32_t width, int32_t height, int window_kind, int graphics_api);
  ~Dravolith() override;

  void CreateUserInterface() override;
  // Hands the pending files over (OpenFiles) and starts taking paths from later instances.
  void OnLoopStarted() override;

  // Replaces the pending list by a copy.
  void SetPendingFiles(const std::vector<std::string>& files);
  const std::vector<std::string>& GetPendingFiles() const;

  // Event type 31: the path another instance handed to the main window.
  void OnRemoteCommand(int event_type);

  // Files to show, from the command line or from another instance. Until the viewer's window exists they
  // are announced through files_requested and logged.
  void OpenFiles(const std::vector<std::string>& paths);
  sigc::signal<void, const std::vector<std::string>&> files_requested;

 private:
  std::unique_ptr<DravolithImpl> impl_;
};

}  // namespace dravolith
