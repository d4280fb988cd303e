#include "QelPlatform/Process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "QelPlatform/Internal/FdUtil.h"

extern char** environ;

namespace qel::platform {
namespace {

// Helpers answer with paths and labels; more than this is not an answer.
constexpr size_t kMaxCapturedOutput = 16u << 20;

// Starts argv with stdout redirected to stdout_fd (when >= 0). Every descriptor above stderr is closed in the
// child whatever flags it was opened with, and signal handling starts from the defaults.
bool Start(const std::vector<std::string>& argv, int stdout_fd, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) {
    errno = EINVAL;
    return false;
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdout_fd >= 0) posix_spawn_file_actions_adddup2(&actions, stdout_fd, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attributes, &no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  int result = posix_spawnp(pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    errno = result;
    return false;
  }
  return true;
}

int WaitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// A child nobody waits for is reaped in the background, so it leaves no zombie behind.
void ReapLater(pid_t pid) {
  try {
    std::thread([pid] { WaitForExit(pid); }).detach();
  } catch (const std::system_error&) {
    // Without a thread the child stays a zombie until this process ends; nothing else is lost.
  }
}

}  // namespace

bool SpawnProcess(const std::vector<std::string>& argv, bool wait, int* exit_code) {
  pid_t pid = 0;
  if (!Start(argv, -1, &pid)) return false;
  if (!wait) {
    ReapLater(pid);
    return true;
  }
  int code = WaitForExit(pid);
  if (exit_code) *exit_code = code;
  return true;
}

bool SpawnProcessCaptureOutput(const std::vector<std::string>& argv, std::string* output, int* exit_code) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  pid_t pid = 0;
  bool started = Start(argv, pipe_fds[1], &pid);
  int start_error = errno;
  CloseFd(pipe_fds[1]);
  if (!started) {
    CloseFd(pipe_fds[0]);
    errno = start_error;
    return false;
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the rest is read and dropped so the child is not blocked on a full pipe.
    if (text.size() < kMaxCapturedOutput) {
      text.append(buffer, std::min(static_cast<size_t>(n), kMaxCapturedOutput - text.size()));
    }
  }
  CloseFd(pipe_fds[0]);
  int code = WaitForExit(pid);
  if (output) *output = std::move(text);
  if (exit_code) *exit_code = code;
  return true;
}

bool OpenDocument(const std::string& path) {
  if (path.empty()) return false;
  // A name starting with '-' must reach the handler as a name, not as an option.
  std::string target = path[0] == '-' ? "./" + path : path;
  return SpawnProcess({"xdg-open", target}, false, nullptr);
}

void EndProcessNow(int code) {
  std::fflush(nullptr);
  _exit(code);
}

}  // namespace qel::platform
