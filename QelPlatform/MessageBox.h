#pragma once
// Message boxes shown by the desktop's dialog helper, blocking the caller like a modal box.
#include <cstdint>
#include <functional>
#include <string>

namespace qel::platform {

// Buttons.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr uint32_t MB_CANCELTRYCONTINUE = 0x6;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr uint32_t MB_ICONERROR = 0x10;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONWARNING = 0x30;
inline constexpr uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, uint32_t style)>;

// Shows the box (zenity, else kdialog) and answers the pressed button's ID*. With no display or no helper, writes
// caption and text to stderr and answers the safe default: Cancel when the box has one, No for Yes/No, else the
// first button.
int MessageBox(void* parent_window, const std::string& text, const std::string& caption, uint32_t style);
// The answer MessageBox gives when no box can be shown.
int GetMessageBoxFallbackAnswer(uint32_t style);
// Replaces the helper with a scripted answer; an empty handler restores the helper.
void SetMessageBoxHandlerForTesting(MessageBoxHandler handler);

}  // namespace qel::platform
