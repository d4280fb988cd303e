// The controller's side of the network receiver: what client programs send arrives here on the window
// thread, images as items, names and marker sets as signals.
#include "Documents/ImageController.h"
#include "Network/NetworkReceiver.h"
#include "Popups/MessagePopup.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/OutputDevice.h"

namespace dravolith {

void ImageController::StartLumisendServer() {
  if (receiver_ && receiver_->IsRunning()) return;
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread) {
    qel::LogPrintf(0, "[ImageController::StartLumisendServer] The network starts only on a window thread.");
    return;
  }
  if (!receiver_) {
    auto receiver = std::make_unique<LumisendReceiver>(lumisend_port_);
    if (!thread->WatchThreadEvent(receiver->GetControllerEvent())) {
      qel::LogPrintf(0, "[ImageController::StartLumisendServer] The window thread cannot watch another event.");
      return;
    }
    receiver->image_received.connect([this](ImageLoadRequest& request) { AddLoadedImage(request); });
    receiver->client_named.connect([this](const std::string& name) { network_client_named.emit(name); });
    // The receiver holds a bounded amount of received images; the one it had to drop is said in the window.
    receiver->image_dropped.connect([this](const std::string& text) {
      if (popup_) popup_->Show(text);
    });
    receiver->markers_received.connect([this](const ClientMarkerSet& set) {
      client_markers_received.emit(set.client_name, set.connection, set.markers);
    });
    receiver_ = std::move(receiver);
  }
  receiver_->Start();
}

bool ImageController::IsLumisendServerRunning() const { return receiver_ && receiver_->IsRunning(); }

void ImageController::SendMarkerToClient(ClientConnection connection, const ClientMarker& marker) {
  if (receiver_) receiver_->SendMarker(connection, marker);
}

}  // namespace dravolith
