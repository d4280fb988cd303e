#pragma once
// Another X client owning the CLIPBOARD selection: xclip serving bytes as one target, for as long as the object
// lives (or until someone else takes the clipboard).
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/ScratchDir.h"

extern char** environ;

namespace qel::test {

// Leaves the clipboard without an owner.
inline void ClearClipboardOwner() {
  if (Display* display = XOpenDisplay(nullptr)) {
    XSetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False), None, CurrentTime);
    XCloseDisplay(display);
  }
}

class XclipOwner {
 public:
  XclipOwner(const std::string& target, const std::string& bytes) {
    ClearClipboardOwner();
    std::string file = dir_.WriteFile("clip", bytes);
    const char* argv[] = {"xclip", "-selection", "clipboard", "-t", target.c_str(), "-i", file.c_str(), "-quiet",
                          nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "xclip", &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    Display* display = XOpenDisplay(nullptr);
    if (!display || pid_ == 0) {
      if (display) XCloseDisplay(display);
      return;
    }
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!owns_ && std::chrono::steady_clock::now() < deadline) {
      owns_ = XGetSelectionOwner(display, clipboard) != None;
      if (!owns_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    XCloseDisplay(display);
  }
  ~XclipOwner() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  XclipOwner(const XclipOwner&) = delete;
  XclipOwner& operator=(const XclipOwner&) = delete;

  // True once xclip owns the clipboard.
  bool owns() const { return owns_; }

 private:
  ScratchDir dir_;
  pid_t pid_ = 0;
  bool owns_ = false;
};

}  // namespace qel::test
