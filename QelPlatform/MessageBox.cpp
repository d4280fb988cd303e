/*
 * Shows a message box by running a desktop helper and turning its exit code and output back into
 * an ID* answer. MessageBox asks the handler first if one is set, then tries zenity, then kdialog
 * when zenity did not start, and at last logs the text and takes the fallback answer. ButtonsOf
 * turns the style into the answers and labels that both helpers share, so the same button gives
 * the same ID* in either. The handler is shared between threads under g_handler_mutex.
 */
#include "QelPlatform/MessageBox.h"

#include <errno.h>
#include <stdlib.h>

#include <mutex>
#include <vector>

#include "QelPlatform/Debug.h"
#include "QelPlatform/Process.h"

namespace qel::platform {
namespace {

std::mutex g_handler_mutex;
MessageBoxHandler g_handler;

struct Buttons {
  // Answers of the helper's three outcomes: accept, the extra button, and reject (also closing the box).
  int accept;
  // 0 when the box has no extra button; extra_label is then null, so this value is not answered.
  int extra;
  int reject;
  const char* accept_label;
  const char* extra_label;  // null: no extra button
  const char* reject_label;
};

// Closing a box without choosing gives the reject answer, which is the cautious one wherever it matters.
Buttons ButtonsOf(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, 0, IDCANCEL, "OK", nullptr, "Cancel"};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE, "Abort", "Retry", "Ignore"};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL, "Yes", "No", "Cancel"};
    case MB_YESNO: return {IDYES, 0, IDNO, "Yes", nullptr, "No"};
    case MB_RETRYCANCEL: return {IDRETRY, 0, IDCANCEL, "Retry", nullptr, "Cancel"};
    case MB_CANCELTRYCONTINUE: return {IDCONTINUE, IDTRYAGAIN, IDCANCEL, "Continue", "Try Again", "Cancel"};
    // MB_OK and type values without a case land here. Accept and reject are both IDOK, so closing
    // the box also answers IDOK, and the null reject_label is what IsOkOnly looks for.
    default: return {IDOK, 0, IDOK, "OK", nullptr, nullptr};
  }
}

bool IsOkOnly(uint32_t style) { return ButtonsOf(style).reject_label == nullptr; }

std::string TrimLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Answers -1 when the helper cannot be started, so the next one is tried.
int RunHelper(std::vector<std::string> argv, const Buttons& buttons) {
  std::string output;
  int code = 0;
  if (!SpawnProcessCaptureOutput(argv, &output, &code)) return -1;
  if (code == 0) return buttons.accept;
  // The extra button and a reject both end with a nonzero code, so the printed label tells them
  // apart. For MB_YESNOCANCEL, code 1 with "No\n" is trimmed to "No" and gives IDNO; code 1 with
  // no output gives IDCANCEL.
  if (buttons.extra_label && TrimLine(output) == buttons.extra_label) return buttons.extra;
  return buttons.reject;
}

int RunZenity(const std::string& text, const std::string& caption, uint32_t style) {
  const Buttons buttons = ButtonsOf(style);
  std::vector<std::string> argv{"zenity"};
  if (IsOkOnly(style)) {
    uint32_t icon = style & MB_ICONMASK;
    argv.push_back(icon == MB_ICONERROR ? "--error" : icon == MB_ICONWARNING ? "--warning" : "--info");
  } else {
    argv.push_back("--question");
    argv.push_back(std::string("--ok-label=") + buttons.accept_label);
    argv.push_back(std::string("--cancel-label=") + buttons.reject_label);
    if (buttons.extra_label) argv.push_back(std::string("--extra-button=") + buttons.extra_label);
  }
  argv.push_back("--title=" + caption);
  argv.push_back("--text=" + text);
  // Keeps characters such as < and & in the text literal instead of having them read as Pango
  // markup.
  argv.push_back("--no-markup");
  return RunHelper(std::move(argv), buttons);
}

int RunKdialog(const std::string& text, const std::string& caption, uint32_t style) {
  const Buttons buttons = ButtonsOf(style);
  std::vector<std::string> argv{"kdialog", "--title", caption};
  if (IsOkOnly(style)) {
    uint32_t icon = style & MB_ICONMASK;
    argv.push_back(icon == MB_ICONERROR ? "--error" : icon == MB_ICONWARNING ? "--sorry" : "--msgbox");
    argv.push_back(text);
    // Accept and reject are the same for a lone OK, so the exit code does not change the answer.
    return RunHelper(std::move(argv), buttons);
  }
  argv.push_back(buttons.extra_label ? "--yesnocancel" : "--yesno");
  argv.push_back(text);
  argv.insert(argv.end(), {"--yes-label", buttons.accept_label});
  // kdialog's three outcomes are yes 0, no 1 and cancel 2; the extra button takes "no".
  if (buttons.extra_label) {
    argv.insert(argv.end(), {"--no-label", buttons.extra_label, "--cancel-label", buttons.reject_label});
  } else {
    argv.insert(argv.end(), {"--no-label", buttons.reject_label});
  }
  std::string output;
  int code = 0;
  if (!SpawnProcessCaptureOutput(argv, &output, &code)) return -1;
  if (code == 0) return buttons.accept;
  if (code == 1 && buttons.extra_label) return buttons.extra;
  return buttons.reject;
}

}  // namespace

int GetMessageBoxFallbackAnswer(uint32_t style) {
  switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    case MB_YESNO: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    default: return IDOK;
  }
}

int MessageBox(void* /*parent_window*/, const std::string& text, const std::string& caption, uint32_t style) {
  MessageBoxHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_handler_mutex);
    // Copied so that the call below runs without the lock; a handler that opens another box or
    // replaces the handler would otherwise block on this mutex.
    handler = g_handler;
  }
  if (handler) return handler(text, caption, style);

  const char* display = getenv("DISPLAY");
  if (display && *display) {
    int answer = RunZenity(text, caption, style);
    // Only a helper that did not start gives -1. A reject is a real answer, so the user is not
    // asked a second time by kdialog.
    if (answer < 0) answer = RunKdialog(text, caption, style);
    if (answer >= 0) return answer;
  }
  OutputDebugString((caption + ": " + text + "\n").c_str());
  return GetMessageBoxFallbackAnswer(style);
}

void SetMessageBoxHandlerForTesting(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> lock(g_handler_mutex);
  g_handler = std::move(handler);
}

}  // namespace qel::platform
