// The canvas's side of the view export: the request becomes pending, the next frame computes the views
// whole and writes view 1, and the frame's end tells the outcome.
#include <memory>

#include "Canvas/CanvasExport.h"
#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageController.h"
#include "QelCore/OutputDevice.h"

namespace dravolith {

void ImageCanvas::ExportView() {
  ExportSettings settings = controller_ ? controller_->GetExportSettings() : ExportSettings{};
  qel::platform::WICWriteOptions options;
  std::string refusal;
  if (!item_) refusal = kNothingToExportMessage;
  else if (!MakeExportWriteOptions(settings, &options)) refusal = "no export format for container " + std::to_string(settings.container);
  else if (settings.path.empty()) refusal = "no file name";
  if (!refusal.empty()) {
    impl_->pending_export_.reset();
    impl_->export_result_ = std::make_unique<ViewExportResult>(ViewExportResult{false, settings.path, refusal});
    FinishExport();
    return;
  }
  impl_->pending_export_ = std::make_unique<ExportSettings>(std::move(settings));
  RequestCanvasRedraw();
}

void ImageCanvas::FinishExport() {
  ImageCanvasImpl& impl = *impl_;
  // A frame that could not compute the views (nothing drawn yet, a picture this interface does not draw)
  // leaves the request: nothing is written.
  if (impl.pending_export_ && !impl.export_result_) {
    impl.export_result_ = std::make_unique<ViewExportResult>(
        ViewExportResult{false, impl.pending_export_->path, kNothingToExportMessage});
  }
  impl.pending_export_.reset();
  if (!impl.export_result_) return;
  const std::unique_ptr<ViewExportResult> result = std::move(impl.export_result_);
  if (!result->ok) {
    qel::LogPrintf(0, "[ImageCanvas::ExportView] %s", ExportFailureMessage(*result).c_str());
    if (controller_) controller_->ShowMessage(ExportFailureMessage(*result));
  }
  if (view_exported) view_exported(*result);
}

void ImageCanvasImpl::WritePendingExport(qel::GraphicsEngine& engine, int32_t w, int32_t h) {
  const std::unique_ptr<ExportSettings> settings = std::move(pending_export_);
  auto result = std::make_unique<ViewExportResult>();
  result->path = settings->path;
  result->width = w;
  result->height = h;
  qel::platform::WICWriteOptions options;
  MakeExportWriteOptions(*settings, &options);
  std::vector<uint8_t> rows;
  if (ReadViewPicture(engine, *view_targets_[0], w, h, &rows, &result->reason)) {
    const size_t pitch = size_t(w) * 4;
    const int32_t written = qel::platform::WriteWICImageFile(rows.data(), uint32_t(w), uint32_t(h), pitch,
                                                             pitch * size_t(h), 28, settings->path, options,
                                                             &result->reason);
    result->ok = written >= 0;
  }
  export_result_ = std::move(result);
}

}  // namespace dravolith
