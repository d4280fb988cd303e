// A second instance for the settings tests, changing settings through the process's store.
//   SettingsWriterHelper strings SECTION KEY PREFIX N
//       sets the string setting to PREFIX-0 ... PREFIX-(N-1)
//   SettingsWriterHelper kills
//       for each line "MICROSECONDS" on stdin: starts a writer (a forked process that starts the store and
//       changes window_size to (i, i + 1) for i = 0, 1, ... without end), kills it with SIGKILL that long after
//       its first change, and answers "killed" once it is gone. Forking spares each writer the program's start.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Settings/DravolithConfig.h"

namespace {

[[noreturn]] void WriteForEver(int ready) {
  dravolith::ConfigJson* store = dravolith::DravolithConfig::GetInstance();
  for (int32_t i = 0;; i = (i + 1) % 1000000) {
    store->SetIntPair("application", "window_size", {i, i + 1});
    if (i == 0 && (::write(ready, "r", 1) != 1 || ::close(ready) != 0)) ::_exit(3);
  }
}

int RunKills() {
  char line[64];
  while (std::fgets(line, sizeof(line), stdin)) {
    const useconds_t delay = static_cast<useconds_t>(std::strtoul(line, nullptr, 10));
    int ready[2];
    if (::pipe(ready) != 0) return 4;
    const pid_t writer = ::fork();
    if (writer < 0) return 4;
    if (writer == 0) {
      ::close(ready[0]);
      WriteForEver(ready[1]);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (started) ::usleep(delay);
    ::kill(writer, SIGKILL);
    int status = 0;
    ::waitpid(writer, &status, 0);
    const bool killed = started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    std::printf("%s\n", killed ? "killed" : "failed");
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !std::strcmp(argv[1], "kills")) return RunKills();
  if (argc == 6 && !std::strcmp(argv[1], "strings")) {
    dravolith::ConfigJson* store = dravolith::DravolithConfig::GetInstance();
    const int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      if (!store->SetString(argv[2], argv[3], std::string(argv[4]) + "-" + std::to_string(i))) return 2;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: SettingsWriterHelper strings SECTION KEY PREFIX COUNT | kills\n");
  return 2;
}
