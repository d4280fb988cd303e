// An instance of a toolkit program for the single-instance tests:
//   ProgramInstanceHelper <guard name> run <path>   the first instance opens its window and prints every
//       remote command with the hand-off text until one says "quit" ("busy" holds its window thread for a
//       moment); a later one hands the path over.
//   ProgramInstanceHelper <guard name> iconify      the first instance minimises its window once shown.
// Prints "first" or "second" on its first line; exits 0, or 2 on bad arguments or a failed start.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "Qel/Program/ProgramTemplate.h"
#include "Qel/Program/SingleInstanceGuard.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "support/KeepDriverLoaded.h"

namespace {

class Program : public qel::ProgramTemplate {
 public:
  Program(const std::string& title, bool iconify)
      : ProgramTemplate(title, 200, 150, 0, 20000, qel::kGraphicsApiOpenGL), iconify_(iconify) {}

  void OnLoopStarted() override {
    qel::WindowThread* thread = GetMainWindowThread();
    thread->remote_command.connect([thread](int type) {
      const std::string text = thread->GetGraphicsDisplay()->GetHandOffText();
      std::printf("remote %d %s\n", type, text.c_str());
      std::fflush(stdout);
      if (text == "quit") thread->RequestExit();
      // Keeps the window thread busy while later hand-offs arrive.
      if (text == "busy") std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    if (iconify_) {
      thread->GetGraphicsDisplay()->MinimizeWindow();
      std::printf("iconified\n");
    } else {
      std::printf("listening\n");
    }
    std::fflush(stdout);
  }

 private:
  bool iconify_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string name = argv[1], mode = argv[2];
  const std::string title = "instance " + name;
  qel::SingleInstanceGuard* guard = nullptr;
  qel::CreateSingleInstanceGuard(&guard, name, title, 101);
  if (guard->IsAnotherInstanceRunning()) {
    std::printf("second\n");
    if (mode == "run" && argc >= 4) {
      // The guard waits a few seconds for a first instance that is still starting; a loaded test machine
      // may need longer.
      int32_t sent = 0;
      for (int attempt = 0; attempt < 6 && !sent; ++attempt) sent = guard->SendToOtherInstance(argv[3]);
      std::printf("sent %d\n", sent);
    }
    delete guard;
    return 0;
  }
  std::printf("first\n");
  std::fflush(stdout);
  int code = 2;
  {
    Program program(title, mode == "iconify");
    if (program.Startup()) {
      qel::test::KeepOpenGLDriverLoaded();
      program.Run();
      code = 0;
    }
  }
  delete guard;
  return code;
}
