#include "Dialogs/HelpDialog.h"

namespace dravolith {

HelpDialog::HelpDialog(ImageController* controller) : MessageBoxDialog(controller, "Help") {}

std::string HelpDialog::GetText() const {
  return "Keyboard shortcuts\n"
         "Ctrl+O\tOpen files\n"
         "Ctrl+F4\tClose the current image\n"
         "Ctrl+Left / Ctrl+Right\tPrevious / next image\n"
         "Home / End\tFirst / last image\n"
         "Ctrl+S\tExport the current image as TGA\n"
         "Ctrl+V\tCompile the clipboard's text as a shader pass\n"
         "Ctrl+Numpad + / -\tZoom in / out\n"
         "Up / Down\tNext / previous face, slice or layer\n"
         "Shift+Up / Shift+Down\tNext / previous mip level\n"
         "Enter\tCycle the cube map view\n"
         "1 2 3 4 5\tAll channels, red, green, blue, alpha\n"
         "6\tLinear filtering on or off\n"
         "7 / 8\tFit to the canvas / actual size\n"
         "9\tPixel grid on or off\n"
         "Space / Ctrl+Space\tStatus bar / tool bar\n"
         "Escape\tClose the message\n"
         "F1\tThis help";
}

}  // namespace dravolith
