// The system's file and folder dialogs, each shown modally over the display's window.
#include "QelCore/FileDialogs.h"
#include "QelGraphics/Display/GraphicsDisplay.h"

namespace qel {

bool GraphicsDisplay::ShowOpenFileDialog(FileDialog& dialog) { return RunOpenFileDialog(hwnd_, dialog); }

bool GraphicsDisplay::ShowSaveFileDialog(FileDialog& dialog) { return RunSaveFileDialog(hwnd_, dialog); }

bool GraphicsDisplay::ShowFolderDialog(FileDialog& dialog) { return RunFolderDialog(hwnd_, dialog); }

bool GraphicsDisplay::ShowBrowseFolderDialog(FileDialog& dialog) { return RunBrowseFolderDialog(hwnd_, dialog); }

}  // namespace qel
