#include "Documents/TgaExport.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "Common/PathText.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Popups/MessagePopup.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileDialogs.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/ImageIO/TgaReader.h"

namespace dravolith {
namespace {

bool EqualNoCase(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

// The window thread's own dialog; without a display (a controller used on its own) one without an owner.
bool ShowSaveDialog(qel::FileDialog& dialog) {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (thread && thread->HasGraphicsDisplay()) return thread->GetGraphicsDisplay()->ShowSaveFileDialog(dialog);
  return qel::RunSaveFileDialog(nullptr, dialog);
}

// Level 0 of a texture whose bitmap let go of its pixels, read back from the device texture that holds them.
std::unique_ptr<qel::Image2D> ReadFirstLevelFromDevice(const qel::BaseTexture& texture) {
  qel::IOpenGLBaseTexture* device = texture.GetPixelHolder().Get();
  if (!device) return nullptr;
  auto image = std::make_unique<qel::Image2D>();
  image->Allocate(device->GetPixelFormat(), device->GetWidth(), device->GetHeight(), 1);
  if (!device->ReadRegion(0, 0, 0, 0, device->GetWidth(), device->GetHeight(), &image->GetSurface(0))) {
    qel::LogPrintf(0, "[ImageController::ExportCurrentImageAsTga] The device did not give the image back.");
    return nullptr;
  }
  return image;
}

}  // namespace

bool IsTgaExportFormat(int32_t format) {
  switch (format) {
    case qel::RGBA8_UNORM:
    case qel::BGRA8_UNORM:
    case qel::RGB8_UNORM:
    case qel::BGR8_UNORM:
    case qel::A8_UNORM:
      return true;
    default:
      return false;
  }
}

const char* TgaUnsavedKindName(const qel::BaseTexture* texture) {
  if (!texture) return nullptr;
  const qel::ObjectTypeInfo* type = &texture->GetTypeInfo();
  if (type == &qel::TextureCube::kTypeInfo) return "a cube map";
  if (type == &qel::TextureCubeArray::kTypeInfo) return "a cube map array";
  if (type == &qel::TextureVolume::kTypeInfo) return "a volume";
  if (type == &qel::Texture2DArray::kTypeInfo) return "a texture array";
  return nullptr;
}

std::string OfferedTgaName(const std::string& name, const std::vector<std::string>& readable) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  const std::string extension = name.substr(dot + 1);
  for (const std::string& known : readable) {
    if (EqualNoCase(extension, known)) return name.substr(0, dot);
  }
  return name;
}

void ImageController::ShowMessage(const std::string& text) {
  if (popup_) popup_->Show(text);
}

void ImageController::ExportCurrentImageAsTga() {
  if (!current_item_) return;
  const std::shared_ptr<ImageItem> item = current_item_;
  const qel::ObjectRef<qel::BaseTexture> texture = item->GetTexture();
  // Only a 2D texture's bitmap is written: a cube map, volume or array is refused here, before the user has
  // chosen a file for nothing, and told why.
  if (const char* kind = TgaUnsavedKindName(texture.Get())) {
    ShowMessage(std::string(kTgaKindMessage) + kind);
    return;
  }
  const qel::ImageInterface* bitmap =
      texture && &texture->GetTypeInfo() == &qel::Texture2D::kTypeInfo ? texture->GetImage() : nullptr;
  if (!bitmap || !IsTgaExportFormat(item->GetTextureFormat())) {
    ShowMessage(kTgaFormatMessage);
    return;
  }
  const std::string& name = !item->file_name_.empty() ? item->file_name_ : item->source_name_;
  if (name.empty()) return;
  // An item saved before holds its path as its name: its folder is where the dialog starts.
  const bool absolute = !name.empty() && name[0] == '/';
  const std::string offered =
      OfferedTgaName(absolute ? std::filesystem::path(name).filename().string() : name, readable_extensions_);
  if (offered.size() > kMaxOfferedNameBytes) {
    qel::LogPrintf(1, "[ImageController::ExportCurrentImageAsTga] The name to offer is longer than %zu bytes.",
                   kMaxOfferedNameBytes);
    return;
  }
  qel::FileDialog dialog(qel::FileDialog::kKindSave);
  dialog.AddFilter("TGA (.tga)", "*.tga;*.*");
  dialog.SetDefaultFileName(offered);
  // Beside the image, wherever the viewer was started.
  const std::string& source = !item->GetFilePath().empty() ? item->GetFilePath() : name;
  if (!source.empty() && source[0] == '/') dialog.SetInitialFolder(std::filesystem::path(source).parent_path().string());
  if (!ShowSaveDialog(dialog)) return;
  const std::string path = dialog.GetFileName();
  // A bitmap that let go of its pixels is written from the device's copy, read back for this save only.
  std::unique_ptr<qel::Image2D> read_back;
  if (!texture->HoldsPixels()) {
    read_back = ReadFirstLevelFromDevice(*texture);
    bitmap = read_back.get();
  }
  // An image that came over the network may have no other copy: it keeps counting as unsaved, under its
  // old name, until a file really holds it.
  if (!bitmap || !qel::SaveTGABitmapToFile(path, bitmap)) {
    qel::LogPrintf(0, "[ImageController::ExportCurrentImageAsTga] \"%s\" could not be written.",
                   ToDisplayText(path).c_str());
    ShowMessage("Cannot save the image as\n\"" + ToDisplayText(path) + "\"");
    return;
  }
  if (!item->unsaved_) return;
  item->file_name_ = path;
  item->source_name_ = path;
  item->unsaved_ = false;
  // The title, the file list and the status bar follow the new name.
  SetCurrentImage(item, false);
}

}  // namespace dravolith
