#pragma once
// What the canvas tests share: the settings store in a scratch folder, textures and items made from small
// bitmaps, and the canvas's redraw requests taken one at a time.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Canvas/ImageCanvas.h"
#include "Canvas/ImageCanvasImpl.h"
#include "Documents/ImageController.h"
#include "Documents/ImageItem.h"
#include "Panels/CanvasTools.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Bitmap/PixelFormat.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "Settings/DravolithConfig.h"
#include "support/SettingsHome.h"

namespace dravolith::test {

inline const ::testing::Environment* const canvas_settings_home =
    ::testing::AddGlobalTestEnvironment(new qel::test::SettingsHome);

// The Tools window of a test's canvas. Whether a new one shows is the process's setting, which an earlier
// test's canvas may have left on: a test's window starts hidden, as on a first run.
inline CanvasTools* AttachHiddenCanvasTools(ImageCanvas* canvas) {
  DravolithConfig::GetInstance()->SetBool("application", "tools_view_active", false);
  return AttachCanvasTools(canvas);
}

// Texel colour of the block pattern: each 8 x 8 block of texels has its own colour, so that filtering
// inside a block changes nothing.
inline uint32_t BlockTexel(int32_t x, int32_t y) {
  const uint32_t r = 40u + 20u * static_cast<uint32_t>(x / 8), g = 40u + 20u * static_cast<uint32_t>(y / 8);
  return 0xff000000u | (0x80u << 16) | (g << 8) | r;  // RGBA8 bytes R, G, B, A in memory
}

// A 2D texture of the block pattern (RGBA8), or of zeros in another format.
inline qel::ObjectRef<qel::BaseTexture> CanvasTexture(int32_t width, int32_t height, int32_t levels = 1,
                                                      qel::PixelFormatId format = qel::RGBA8_UNORM) {
  auto bitmap = std::make_unique<qel::Image2D>(format, width, height, levels);
  if (format == qel::RGBA8_UNORM) {
    qel::ImageSurface& surface = bitmap->GetSurface(0);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) surface.WritePixel32(x, y, BlockTexel(x, y));
    }
  }
  return qel::CreateTextureFromBitmapData(std::move(bitmap), "<test>", 0);
}

inline std::shared_ptr<ImageItem> CanvasItem(int32_t width, int32_t height, int32_t levels = 1,
                                             qel::PixelFormatId format = qel::RGBA8_UNORM) {
  return std::make_shared<ImageItem>(CanvasTexture(width, height, levels, format), nullptr, nullptr);
}

// Whether the canvas asked for a redraw since the last call.
inline bool TakeRedrawRequest(ImageCanvas& canvas) {
  const bool queued = canvas.IsDrawQueued();
  canvas.ResetDrawQueued();
  return queued;
}

}  // namespace dravolith::test
