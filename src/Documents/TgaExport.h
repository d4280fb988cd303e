#pragma once
// Saving the current item as an uncompressed TGA file (ImageController::ExportCurrentImageAsTga): which
// items can be written and the name the save dialog offers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qel {
class BaseTexture;
}  // namespace qel

namespace dravolith {

// The message shown instead of the dialog for an item that cannot be written.
inline constexpr const char* kTgaFormatMessage = "This image's pixel format \ncannot be saved yet!";
// The message for a texture that is not one flat picture, followed by what it is.
inline constexpr const char* kTgaKindMessage = "Only a 2D image can be saved as TGA;\nthis one is ";
// What a texture that is not one flat picture is ("a cube map"); null for a 2D texture or none.
const char* TgaUnsavedKindName(const qel::BaseTexture* texture);
// The save dialog's name field holds no more; a longer name opens no dialog.
inline constexpr std::size_t kMaxOfferedNameBytes = 518;

// The 8-bit formats the TGA writer takes: RGBA8 and BGRA8 as 32-bit, RGB8 and BGR8 as 24-bit true colour,
// A8 as 8-bit grey.
bool IsTgaExportFormat(int32_t format);

// The name to offer for an item named `name`: without its extension and dot when the extension is one of
// `readable` (compared without regard to case), else unchanged. A name whose only dot starts it is offered
// whole.
std::string OfferedTgaName(const std::string& name, const std::vector<std::string>& readable);

}  // namespace dravolith
