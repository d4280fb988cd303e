/*
 * Collects validation messages through a named pipe into one string in memory. A background thread
 * keeps emptying the pipe, and End and Since also empty it themselves, so they need not wait for
 * that thread's next turn. A test takes a mark with End, does its work and passes the mark to
 * Since.
 */
#include "support/ValidationLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "support/ScratchDir.h"

namespace qel::test {

struct ValidationLog::State {
  ScratchDir dir;
  std::string settings_path;
  // Stays -1 when the pipe could not be made or opened; the text then stays empty. It is set
  // before the reader starts.
  int fd = -1;
  std::mutex mutex;
  std::string text;
  std::atomic<bool> stop{false};
  std::thread reader;

  // Reads what the pipe holds now, without waiting.
  void Drain() {
    // Held across reading and appending, so two threads draining at once cannot append their
    // chunks out of order.
    std::lock_guard<std::mutex> lock(mutex);
    char buffer[16384];
    for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  }
  ~State() {
    // The reader must be joined before the descriptor is closed and the members it uses are
    // destroyed.
    stop = true;
    if (reader.joinable()) reader.join();
    if (fd >= 0) close(fd);
  }
};

ValidationLog& ValidationLog::Get() {
  static ValidationLog log;
  return log;
}

ValidationLog::ValidationLog() : state_(std::make_unique<State>()) {
  const std::string pipe = state_->dir.Path("validation.pipe");
  // Held open for reading and writing, the pipe never blocks a writer's open or reports its end.
  if (mkfifo(pipe.c_str(), 0600) == 0) state_->fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  state_->settings_path = state_->dir.WriteFile("vk_layer_settings.txt",
                                                "khronos_validation.debug_action = VK_DBG_LAYER_ACTION_LOG_MSG\n"
                                                "khronos_validation.report_flags = error,warn\n"
                                                "khronos_validation.log_filename = " +
                                                    pipe + "\n");
  // A writer that filled the pipe would wait for a reader: one is always there.
  State* state = state_.get();
  state_->reader = std::thread([state] {
    while (!state->stop) {
      // The 50 ms limit lets the thread notice stop even when nothing is written.
      pollfd watched{state->fd, POLLIN, 0};
      if (state->fd < 0 || poll(&watched, 1, 50) > 0) state->Drain();
      if (state->fd < 0) return;
    }
  });
}

ValidationLog::~ValidationLog() = default;

const std::string& ValidationLog::SettingsPath() const { return state_->settings_path; }

size_t ValidationLog::End() {
  // Drain takes and releases the mutex itself, so it has to run before the lock below.
  state_->Drain();
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->text.size();
}

std::string ValidationLog::Since(size_t mark) {
  state_->Drain();
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A mark at or past the end gives an empty string; the result is a copy, as the reader may
  // extend the text later.
  return mark < state_->text.size() ? state_->text.substr(mark) : std::string();
}

}  // namespace qel::test
