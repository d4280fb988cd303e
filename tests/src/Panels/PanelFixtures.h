#pragma once
// What the panel tests share: the settings store in a scratch folder, a document controller without a
// canvas that records the commands it is given, and a main window thread on a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Documents/ImageController.h"
#include "support/RecordingImageCanvas.h"
#include "Settings/DravolithConfig.h"
#include "support/FakeClockWindow.h"
#include "support/SettingsHome.h"

namespace dravolith::test {

inline const ::testing::Environment* const panel_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// The recording canvas comes first, so that it outlives the controller that holds it.
struct RecordedCanvas {
  RecordingImageCanvas canvas;
};

// Records each command by name and still carries it out, so that the state the bars read back follows.
class RecordingController : private RecordedCanvas, public ImageController {
 public:
  RecordingController() : ImageController(&canvas) {}
  using RecordedCanvas::canvas;

  void ShowAllChannels() override { calls.push_back("ShowAllChannels"); ImageController::ShowAllChannels(); }
  void ShowRedChannel() override { calls.push_back("ShowRedChannel"); ImageController::ShowRedChannel(); }
  void ShowGreenChannel() override { calls.push_back("ShowGreenChannel"); ImageController::ShowGreenChannel(); }
  void ShowBlueChannel() override { calls.push_back("ShowBlueChannel"); ImageController::ShowBlueChannel(); }
  void ShowAlphaChannel() override { calls.push_back("ShowAlphaChannel"); ImageController::ShowAlphaChannel(); }
  void ToggleLinearFiltering() override {
    calls.push_back("ToggleLinearFiltering");
    ImageController::ToggleLinearFiltering();
  }
  void FitImageToCanvas() override { calls.push_back("FitImageToCanvas"); }
  void ShowImageActualSize() override { calls.push_back("ShowImageActualSize"); }
  void ShowPixelGrid() override { calls.push_back("ShowPixelGrid"); ImageController::ShowPixelGrid(); }
  void HidePixelGrid() override { calls.push_back("HidePixelGrid"); ImageController::HidePixelGrid(); }
  void ShowBackground() override { calls.push_back("ShowBackground"); ImageController::ShowBackground(); }
  void HideBackground() override { calls.push_back("HideBackground"); ImageController::HideBackground(); }
  // The flags of a current image, which this controller does not have.
  void EnableSrgbSampling() override { calls.push_back("EnableSrgbSampling"); srgb = true; }
  void DisableSrgbSampling() override { calls.push_back("DisableSrgbSampling"); srgb = false; }
  bool IsSrgbSamplingEnabled() const override { return srgb; }
  void EnableGammaCorrection() override { calls.push_back("EnableGammaCorrection"); gamma = true; }
  void DisableGammaCorrection() override { calls.push_back("DisableGammaCorrection"); gamma = false; }
  bool IsGammaCorrectionEnabled() const override { return gamma; }
  void RotateQuarterTurn() override { calls.push_back("RotateQuarterTurn"); }
  void RotateQuarterTurnBack() override { calls.push_back("RotateQuarterTurnBack"); }
  void OnFileListRowActivated(std::shared_ptr<ImageItem> item) override {
    calls.push_back("OnFileListRowActivated");
    chosen = item;
  }
  void SendMarkerToClient(ClientConnection connection, const ClientMarker& marker) override {
    calls.push_back("SendMarkerToClient");
    sent.push_back({connection, marker});
  }

  struct Sent {
    ClientConnection connection;
    ClientMarker marker;
  };
  std::vector<std::string> calls;
  std::vector<Sent> sent;
  std::shared_ptr<ImageItem> chosen;
  bool srgb = false;
  bool gamma = false;
};

}  // namespace dravolith::test
