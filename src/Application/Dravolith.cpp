#include "Application/Dravolith.h"

#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Display/Event.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "Startup/CommandLine.h"

namespace dravolith {

struct DravolithImpl {
  std::vector<std::string> pending_files;
};

Dravolith::Dravolith(const std::string& title, int32_t width, int32_t height, int window_kind, int graphics_api)
    : ProgramTemplate(title, width, height, window_kind, 0, graphics_api), impl_(std::make_unique<DravolithImpl>()) {}

Dravolith::~Dravolith() = default;

void Dravolith::CreateUserInterface() {}

void Dravolith::OnLoopStarted() {
  if (qel::WindowThread* thread = GetMainWindowThread()) {
    thread->remote_command.connect(sigc::mem_fun(*this, &Dravolith::OnRemoteCommand));
  }
  if (!impl_->pending_files.empty()) OpenFiles(impl_->pending_files);
}

void Dravolith::SetPendingFiles(const std::vector<std::string>& files) {
  if (&files != &impl_->pending_files) impl_->pending_files = files;
}

const std::vector<std::string>& Dravolith::GetPendingFiles() const { return impl_->pending_files; }

void Dravolith::OnRemoteCommand(int event_type) {
  if (event_type != qel::QEL_REMOTE_COMMAND_EVENT) return;
  qel::WindowThread* thread = GetMainWindowThread();
  qel::GraphicsDisplay* display = thread ? thread->GetGraphicsDisplay() : nullptr;
  if (!display) return;
  const std::string path = display->GetHandOffText();
  if (!path.empty()) OpenFiles({path});
}

void Dravolith::OpenFiles(const std::vector<std::string>& paths) {
  files_requested.emit(paths);
  for (const std::string& path : paths) {
    qel::LogPrintf(1, "[Dravolith::OpenFiles] %s: the viewer's window is not built yet.",
                   ToDisplayText(path).c_str());
  }
}

}  // namespace dravolith
