/*
 * Carries an export request to the canvas: SetExportSettings stores it under the mutex,
 * RequestExport signals the event, and the event's slot runs ExportView. Store the settings before
 * signalling, or the export may use the previous ones.
 */
#include "Documents/ExportChannel.h"

#include "Documents/ImageCanvasInterface.h"
#include "Qel/Threads/ThreadEvent.h"
#include "Qel/Threads/WindowThread.h"

namespace dravolith {

// Defined here because delete needs the event's complete class, which the header only
// forward-declares.
ImageController::ExportChannel::~ExportChannel() { delete event; }

// Made on the controller's thread; the event is watched by that thread when it is a window thread.
std::unique_ptr<ImageController::ExportChannel> ImageController::MakeExportChannel(ImageController* controller) {
  auto channel = std::make_unique<ImageController::ExportChannel>();
  channel->event = qel::CreateThreadEvent(controller, true, "{ImageController Export Image}");
  channel->event->fired.connect([controller](void*) { controller->ExportView(); });
  if (qel::WindowThread* thread = qel::GetCurrentWindowThread()) thread->WatchThreadEvent(channel->event);
  return channel;
}

void ImageController::SetExportSettings(const ExportSettings& settings) {
  std::lock_guard lock(export_->mutex);
  export_->settings = settings;
}

ExportSettings ImageController::GetExportSettings() const {
  std::lock_guard lock(export_->mutex);
  // Copied while the lock is held, so a later store cannot change the caller's path midway.
  return export_->settings;
}

void ImageController::RequestExport() { export_->event->SignalEvent(); }

void ImageController::ExportView() {
  if (canvas_) canvas_->ExportView();
}

}  // namespace dravolith
