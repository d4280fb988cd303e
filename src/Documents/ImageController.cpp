#include "Documents/ImageController.h"

#include <filesystem>
#include <system_error>

#include "Application/Dravolith.h"
#include "Canvas/ImageCanvas.h"
#include "Documents/ImageItem.h"
#include "Popups/MessagePopup.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Device/OpenGL/GpuDeviceOpenGL.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/ImageIO/ImageLoader.h"
#include "QelGraphics/ImageIO/PathName.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "Startup/CommandLine.h"

namespace dravolith {

ImageController::ImageController(Dravolith* application) : application_(application) {
  own_canvas_ = qel::ObjectRef<ImageCanvas>::Adopt(new ImageCanvas(this, __FILE__, __LINE__));
  canvas_ = own_canvas_.Get();
  ConfigJson* config = DravolithConfig::GetInstance();
  if (!config->GetBool("application", "restore_tool_view")) config->SetBool("application", "tools_view_active", false);
  tools_window_shown_ = config->GetBool("application", "tools_view_active");
}

ImageController::ImageController(ImageCanvas* canvas) : canvas_(canvas) {}

ImageController::~ImageController() {
  // The canvas may outlive the controller in a layout: it must not draw items that point back here.
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  current_item_.reset();
  items_.clear();
}

void ImageController::LoadFiles(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) LoadImageOnCanvas(path);
}

bool ImageController::LoadImageOnCanvas(const std::string& path) {
  if (path.empty()) {
    ReportLoadFailure(path, "no file named");
    return false;
  }
  // Only regular files are opened: a FIFO or device would block the window thread on its first read.
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) {
    ReportLoadFailure(path, "the file does not exist");
    return false;
  }
  if (std::filesystem::is_directory(status)) {
    ReportLoadFailure(path, "it is a folder");
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    ReportLoadFailure(path, "it is not a regular file");
    return false;
  }
  ImageLoadRequest request;
  request.path = path;
  request.image = qel::LoadBitmapFromFile(path, kImageLoadOption);
  if (!request.image) {
    ReportLoadFailure(path, "not a readable image");
    return false;
  }
  const int32_t limit = GetMaximumTextureSize();
  if (limit > 0 && (request.image->GetWidth() > limit || request.image->GetHeight() > limit)) {
    ReportLoadFailure(path, "larger than the largest texture of this device (" + std::to_string(limit) + " pixels)");
    return false;
  }
  if (!AddLoadedImage(request)) {
    ReportLoadFailure(path, "no texture could be made of it");
    return false;
  }
  return true;
}

bool ImageController::AddLoadedImage(ImageLoadRequest& request) {
  if (!request.image) return false;
  const int32_t source_format = request.image->GetSourceFormat();
  qel::ObjectRef<qel::BaseTexture> texture =
      qel::CreateTextureFromBitmapData(std::move(request.image), "<undefined>", 0);
  if (!texture) return false;
  std::shared_ptr<ImageItem> item = MakeItem(std::move(texture));
  item->SetPixelFormat(source_format);
  if (!request.path.empty()) item->SetFilePath(request.path);
  item->source_name_ = request.source_name;
  item->unsaved_ = request.starts_unsaved;
  items_.push_back(item);
  const std::string& row_name = item->file_name_.empty() ? item->source_name_ : item->file_name_;
  item->list_cell_ = file_entry_added.emit(row_name, item, 0);
  SetCurrentImage(std::move(item), true);
  return true;
}

std::shared_ptr<ImageItem> ImageController::MakeItem(qel::ObjectRef<qel::BaseTexture> texture) {
  if (texture->IsTextureCubeArray()) return std::make_shared<TextureCubeArrayItem>(std::move(texture), this, nullptr);
  if (texture->IsTextureCube()) return std::make_shared<CubemapImageItem>(std::move(texture), this, nullptr);
  if (texture->IsTextureVolume()) return std::make_shared<VolumeImageItem>(std::move(texture), this, nullptr);
  if (texture->IsTexture2DArray()) return std::make_shared<Texture2DArrayItem>(std::move(texture), this, nullptr);
  return std::make_shared<ImageItem>(std::move(texture), this, nullptr);
}

bool ImageController::SetCurrentImage(std::shared_ptr<ImageItem> item, bool newly_loaded) {
  if (!item) return false;
  current_item_ = item;
  int32_t position = 1;
  for (const std::shared_ptr<ImageItem>& listed : items_) {
    if (listed == item) {
      current_position_ = position;
      break;
    }
    ++position;
  }
  if (canvas_) canvas_->SetImageItem(item, newly_loaded);
  if (item->list_cell_) file_entry_selected.emit(item->list_cell_, nullptr);
  image_changed.emit(item->GetImageInfo());
  return true;
}

void ImageController::SelectFileEntry(std::shared_ptr<void> chosen) {
  for (const std::shared_ptr<ImageItem>& listed : items_) {
    if (listed == chosen && listed != current_item_) {
      SetCurrentImage(listed, false);
      return;
    }
  }
}

void ImageController::SelectFirstImage() {
  if (!items_.empty()) SetCurrentImage(items_.front(), false);
}

void ImageController::SelectLastImage() {
  if (!items_.empty()) SetCurrentImage(items_.back(), false);
}

void ImageController::SelectNextImage() { SelectNeighbour(true); }

void ImageController::SelectPreviousImage() { SelectNeighbour(false); }

void ImageController::SelectNeighbour(bool next) {
  if (items_.empty()) return;
  if (!current_item_) {
    SelectFirstImage();
    return;
  }
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it != current_item_) continue;
    // Nothing past either end of the list.
    if (next && std::next(it) != items_.end()) SetCurrentImage(*std::next(it), false);
    if (!next && it != items_.begin()) SetCurrentImage(*std::prev(it), false);
    return;
  }
}

void ImageController::CloseCurrentImage() {
  if (!current_item_) return;
  std::shared_ptr<ImageItem> neighbour;
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (*it != current_item_) continue;
    if (std::next(it) != items_.end()) {
      neighbour = *std::next(it);
    } else if (it != items_.begin()) {
      neighbour = *std::prev(it);
    }
    if (qel::ListEntry* row = (*it)->list_cell_) {
      (*it)->list_cell_ = nullptr;
      file_entry_removed.emit(row);
    }
    items_.erase(it);
    break;
  }
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  current_item_.reset();
  if (neighbour) {
    SetCurrentImage(std::move(neighbour), false);
  } else {
    current_position_ = 0;
    list_emptied.emit();
  }
}

void ImageController::CloseAllImages() {
  const bool had_items = !items_.empty() || current_item_;
  if (canvas_) canvas_->SetImageItem(nullptr, false);
  all_closed.emit();
  for (const std::shared_ptr<ImageItem>& item : items_) item->list_cell_ = nullptr;
  if (had_items) file_list_cleared.emit();
  items_.clear();
  current_item_.reset();
  current_position_ = 0;
  // The window's title row follows list_emptied: without it the closed file's name would stay there.
  if (had_items) list_emptied.emit();
}

void ImageController::CancelPassInputSelection() {
  if (qel::WindowCompositor* compositor = qel::GetWindowCompositor()) {
    compositor->SetKeyFocusArea(nullptr, qel::KEY_NAV_NONE);
  }
}

void ImageController::NextMipLevel() {
  if (current_item_) current_item_->NextMipLevel();
}

void ImageController::PreviousMipLevel() {
  if (current_item_) current_item_->PreviousMipLevel();
}

void ImageController::NextLayer() { StepLayer(true); }

void ImageController::PreviousLayer() { StepLayer(false); }

void ImageController::StepLayer(bool next) {
  if (!current_item_ || current_item_->GetStatus() != kStatusLoaded) return;
  ImageItem* item = current_item_.get();
  if (auto* volume = dynamic_cast<VolumeImageItem*>(item)) {
    if (item->GetViewMode() != kViewModeVolume) return;
    next ? volume->NextSlice() : volume->PreviousSlice();
  } else if (auto* cube_array = dynamic_cast<TextureCubeArrayItem*>(item)) {
    next ? cube_array->NextLayer() : cube_array->PreviousLayer();
  } else if (auto* cube = dynamic_cast<CubemapImageItem*>(item)) {
    if (item->GetViewMode() != kViewModeCubeFace) return;
    next ? cube->NextFace() : cube->PreviousFace();
  } else if (auto* array = dynamic_cast<Texture2DArrayItem*>(item)) {
    if (item->GetViewMode() != kViewMode2D) return;
    next ? array->NextLayer() : array->PreviousLayer();
  } else {
    return;
  }
  if (canvas_) canvas_->RequestRedraw();
}

void ImageController::CycleViewMode() {
  if (current_item_) current_item_->CycleViewMode();
}

void ImageController::FitImageToCanvas() {
  if (canvas_) canvas_->FitImageToCanvas();
  fit_mode_changed.emit(true);
}

void ImageController::ShowImageActualSize() {
  if (canvas_) canvas_->ShowImageActualSize();
  fit_mode_changed.emit(false);
}

void ImageController::ToggleLinearFiltering() {
  linear_filtering_ = !linear_filtering_;
  if (canvas_) canvas_->RequestRedraw();
  filtering_changed.emit(linear_filtering_);
}

void ImageController::TogglePixelGrid() {
  pixel_grid_shown_ = !pixel_grid_shown_;
  if (canvas_) canvas_->RequestRedraw();
  pixel_grid_toggled.emit();
}

void ImageController::SetCurrentItemFlag(bool ImageItem::*flag, bool ImageItem::*lock, bool value) {
  if (!current_item_ || (*current_item_).*lock) return;
  (*current_item_).*flag = value;
  if (canvas_) canvas_->RequestRedraw();
}

void ImageController::EnableSRGBRead() {
  SetCurrentItemFlag(&ImageItem::srgb_sampling_, &ImageItem::srgb_sampling_locked_, true);
}

void ImageController::DisableSRGBRead() {
  SetCurrentItemFlag(&ImageItem::srgb_sampling_, &ImageItem::srgb_sampling_locked_, false);
}

bool ImageController::IsSRGBReadEnabled() const { return current_item_ && current_item_->srgb_sampling_; }

void ImageController::EnableGammaCorrection() {
  SetCurrentItemFlag(&ImageItem::gamma_correct_display_, &ImageItem::gamma_correct_locked_, true);
}

void ImageController::DisableGammaCorrection() {
  SetCurrentItemFlag(&ImageItem::gamma_correct_display_, &ImageItem::gamma_correct_locked_, false);
}

bool ImageController::IsGammaCorrectionEnabled() const {
  return current_item_ && current_item_->gamma_correct_display_;
}

void ImageController::RotateImageClockwise() {
  if (!current_item_) return;
  current_item_->StepOrientationForward();
  if (canvas_) canvas_->SetImageItem(current_item_, false);
}

void ImageController::RotateImageCounterClockwise() {
  if (!current_item_) return;
  current_item_->StepOrientationBackward();
  if (canvas_) canvas_->SetImageItem(current_item_, false);
}

void ImageController::ToggleToolsWindow() {
  tools_window_shown_ = !tools_window_shown_;
  DravolithConfig::GetInstance()->SetBool("application", "tools_view_active", tools_window_shown_);
}

bool ImageController::IsToolsWindowShown() const { return tools_window_shown_; }

void ImageController::ReportLoadFailure(const std::string& path, const std::string& reason) {
  const std::string name = ToDisplayText(qel::PathName(path).GetFileName());
  qel::LogPrintf(0, "[ImageController::LoadImageOnCanvas] \"%s\": %s.", ToDisplayText(path).c_str(), reason.c_str());
  if (application_) {
    if (MessagePopup* popup = application_->GetMessagePopup()) popup->Show("Cannot open \"" + name + "\":\n" + reason);
  }
}

int32_t ImageController::GetMaximumTextureSize() const {
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return 0;
  auto* device = dynamic_cast<qel::GpuDeviceOpenGL*>(thread->GetGraphicsDisplay()->GetGpuDevice());
  return device && device->GetGpuInfo() ? device->GetGpuInfo()->max_texture_size : 0;
}

}  // namespace dravolith
