// What the canvas shows at its edges, read back from the X server: a status text shown instead of a picture
// fits a small canvas, wrapped between words and never cut, and a picture drawn with linear filtering keeps
// its own colour up to its border. An item whose texture the device refuses (on Direct3D 12, the item past
// the 1000 shader-resource views of its heap) shows the memory failure with one log line, and the items
// before it keep their textures; refused for want of descriptors, its memory failure shows while the heap is
// full (text keeps views of its own) and the picture once room is made.
#include <vector>

#include "DrawPathFixtures.h"
#include "Qel/Text/StaticText.h"
#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"
#include "support/LogRecorder.h"
#include "support/PrivateXServer.h"

namespace dravolith {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

using test::PatternItem;
using test::WindowPicture;

class CanvasEdges : public test::CanvasWindow {
 protected:
  // Where the canvas shows its memory failure's text.
  qel::Geometry MemoryFailureLabel() {
    qel::Geometry rect;
    On([&] { rect = canvas_->GetImpl()->memory_failure_label_->GetGeometry(); });
    return rect;
  }
  // Small items and their device textures, until the device refuses one: the heap is full from there on.
  // On the window thread.
  static void FillDescriptorHeap(std::vector<std::shared_ptr<ImageItem>>& items,
                                 std::vector<qel::ObjectRef<qel::IOpenGLBaseTexture>>& textures) {
    for (int i = 0; i < 3000; ++i) {
      std::shared_ptr<ImageItem> item = PatternItem(2, 2);
      qel::ObjectRef<qel::IOpenGLBaseTexture> texture = qel::BaseTexture::GetDeviceTexture(item->GetTexture().Get());
      if (!texture) break;
      items.push_back(std::move(item));
      textures.push_back(std::move(texture));
    }
  }
};

TEST_F(CanvasEdges, AStatusTextFitsASmallCanvasWrappedBetweenWordsAndNeverCut) {
  constexpr int32_t kWidth = 260, kHeight = 180;
  // On Vulkan too: the image passes draw nothing for such an item.
  for (const int api : {qel::kGraphicsApiOpenGL, qel::kGraphicsApiVulkan}) {
    SCOPED_TRACE(api);
    ASSERT_NO_FATAL_FAILURE(Open("status text fit", kWidth, kHeight, nullptr, api));
    const uint32_t background = Grab().At(0, 0);
    for (const int32_t status : {kStatusUnknownFormat, kStatusOutOfMemory, kStatusTooLarge}) {
      SCOPED_TRACE(status);
      std::shared_ptr<ImageItem> item = PatternItem(8, 8);
      item->SetStatus(status);
      Show(item);
      const WindowPicture picture = Grab();
      qel::Geometry rect;
      qel::SizeI text;
      std::vector<qel::platform::LineMetrics> lines;
      On([&] {
        ImageCanvasImpl& impl = *canvas_->GetImpl();
        qel::StaticText* label = status == kStatusOutOfMemory    ? impl.memory_failure_label_.Get()
                                 : status == kStatusUnknownFormat ? impl.unknown_format_label_.Get()
                                                                  : impl.too_large_label_.Get();
        rect = label->GetGeometry();
        text = label->GetTextEngine()->GetTextSize();
        lines = static_cast<qel::TextEditor*>(label->GetTextEngine())->GetLineMetrics();
      });
      // Inside the canvas, and the whole text inside the label.
      EXPECT_GE(rect.x, 0);
      EXPECT_GE(rect.y, 0);
      EXPECT_LE(rect.x + rect.width, kWidth);
      EXPECT_LE(rect.y + rect.height, kHeight);
      EXPECT_LE(text.width, rect.width);
      EXPECT_LE(text.height, rect.height);
      // Every line but the last ends between words.
      ASSERT_FALSE(lines.empty());
      for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_GT(lines[i].trailing_whitespace_length, 0u) << "line " << i;
      // Text on screen, and only within the label.
      int inside = 0, outside = 0;
      for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
          if (picture.At(x, y) == background) continue;
          const bool in_label = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
          ++(in_label ? inside : outside);
        }
      }
      EXPECT_GT(inside, 0);
      EXPECT_EQ(outside, 0);
    }
    Close();
  }
}

uint32_t WhiteTexel(int32_t, int32_t) { return 0xffffffffu; }

TEST_F(CanvasEdges, LinearFilteringKeepsThePicturesColourUpToEveryBorder) {
  ASSERT_NO_FATAL_FAILURE(Open("linear edges", 400, 300));
  const uint32_t background = Grab().At(0, 0);
  Show(PatternItem(8, 6, WhiteTexel));
  On([&] {
    canvas_->EnableLinearFiltering();
    canvas_->FitImageToCanvas();
  });
  const WindowPicture picture = Grab();
  // The picture's rectangle: every pixel that is not the background.
  int32_t left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) {
      if (picture.At(x, y) == background) continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  }
  ASSERT_GT(right - left, 200);
  ASSERT_GT(bottom - top, 150);
  // Its outermost rows and columns are as white as its middle.
  int darker = 0;
  for (int32_t x = left; x <= right; ++x) {
    for (int32_t y : {top, bottom}) darker += !test::ChannelsNear(picture.At(x, y), 0xffffff, 1);
  }
  for (int32_t y = top; y <= bottom; ++y) {
    for (int32_t x : {left, right}) darker += !test::ChannelsNear(picture.At(x, y), 0xffffff, 1);
  }
  EXPECT_EQ(darker, 0) << "left " << std::hex << picture.At(left, (top + bottom) / 2) << " right "
                       << picture.At(right, (top + bottom) / 2) << " top " << picture.At((left + right) / 2, top)
                       << " bottom " << picture.At((left + right) / 2, bottom);
}

TEST_F(CanvasEdges, TheItemPastAFullHeapShowsAMemoryFailureOnceAndTheEarlierOnesKeepTheirTextures) {
  ASSERT_NO_FATAL_FAILURE(Open("heap full", 240, 160, nullptr, qel::kGraphicsApiD3D12));
  qel::test::LogRecorder log;
  std::vector<std::shared_ptr<ImageItem>> items;
  std::vector<qel::ObjectRef<qel::IOpenGLBaseTexture>> textures;
  On([&] { FillDescriptorHeap(items, textures); });
  // The window's own textures (its labels' text among them) hold some of the 1000.
  ASSERT_GT(items.size(), 500u);
  ASSERT_LT(items.size(), 1000u);

  const char* refused = "[D3D12TextureBackend] No descriptor left for a 2 x 2 texture.";
  // Every refusal of the run, the status label's retried text among them, is told once.
  auto refusals = [&] {
    return std::count_if(log.lines().begin(), log.lines().end(), [](const qel::test::LogRecorder::Line& line) {
      return line.text.starts_with("[D3D12TextureBackend] No descriptor left");
    });
  };
  EXPECT_EQ(log.Count(refused), 1);
  std::shared_ptr<ImageItem> past = PatternItem(2, 2);
  const uint64_t texts = Counts().status_texts;
  Show(past);
  Settle();
  Settle();
  EXPECT_EQ(past->GetStatus(), kStatusOutOfMemory);
  EXPECT_EQ(refusals(), 1);
  EXPECT_GE(Counts().status_texts, texts + 3);

  // The viewer runs on: once some items are closed (the canvas's own targets need descriptors too), the
  // first and the last item made before are shown with their own textures.
  On([&] {
    for (size_t i = 1; i <= 40; ++i) {
      textures[i].Release();
      items[i].reset();
    }
  });
  Settle();
  for (const size_t i : {size_t{0}, items.size() - 1}) {
    Show(items[i]);
    const uint64_t before = Counts().status_texts;
    Settle();
    EXPECT_EQ(Counts().status_texts, before) << i;
    EXPECT_EQ(items[i]->GetStatus(), kStatusLoaded) << i;
    qel::ObjectRef<qel::IOpenGLBaseTexture> texture;
    On([&] { texture = qel::BaseTexture::GetDeviceTexture(items[i]->GetTexture().Get()); });
    EXPECT_EQ(texture.Get(), textures[i].Get()) << i;
  }
  EXPECT_EQ(refusals(), 1);
}

uint32_t MagentaTexel(int32_t, int32_t) { return 0xffff00ffu; }

// Pixels of the picture's colour in the window.
int MagentaPixels(const WindowPicture& picture) {
  int count = 0;
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) count += test::ChannelsNear(picture.At(x, y), 0xff00ff, 2);
  }
  return count;
}

TEST_F(CanvasEdges, AnItemRefusedForWantOfDescriptorsIsAskedAgainOnceRoomIsMade) {
  struct Case {
    const char* what;
    // The item's own texture is made before it is shown, so that only the canvas's targets are refused.
    bool texture_first;
  };
  for (const Case& c : {Case{"its texture refused", false}, Case{"the canvas's targets refused", true}}) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Open("heap room", 240, 160, nullptr, qel::kGraphicsApiD3D12));
    std::vector<qel::ObjectRef<qel::IOpenGLBaseTexture>> held;
    std::vector<std::shared_ptr<ImageItem>> items;
    std::shared_ptr<ImageItem> refused = PatternItem(4, 4, MagentaTexel);
    On([&] {
      FillDescriptorHeap(items, held);
      if (c.texture_first) {
        held.back().Release();
        items.pop_back();
        held.push_back(qel::BaseTexture::GetDeviceTexture(refused->GetTexture().Get()));
      }
    });
    ASSERT_GT(held.size(), 500u);
    if (c.texture_first) {
      ASSERT_TRUE(held.back().Get());
    }

    // Full: a memory failure, and however often the canvas draws, the item is not asked for again.
    Show(refused);
    EXPECT_EQ(refused->GetStatus(), kStatusOutOfMemory);
    Settle();
    Settle();
    EXPECT_EQ(refused->GetStatus(), kStatusOutOfMemory);
    EXPECT_EQ(Counts().room_retries, 0u);
    // The canvas draws the memory failure's text in place of the picture, and it shows though its own
    // texture came after the heap was full.
    const uint64_t texts = Counts().status_texts;
    const WindowPicture full = Grab();
    const qel::Geometry label = MemoryFailureLabel();
    EXPECT_EQ(MagentaPixels(full), 0);
    EXPECT_GT(Counts().status_texts, texts);

    // One descriptor back: asked for once more, refused again (the targets need more), and no more: no
    // frame follows by itself, and a frame asked for does not ask the device.
    uint64_t frames = Counts().frames;
    On([&] {
      held[0].Release();
      items[0].reset();
    });
    WaitForFrameAfter(frames);
    EXPECT_EQ(Counts().room_retries, 1u);
    EXPECT_EQ(refused->GetStatus(), kStatusOutOfMemory);
    frames = Counts().frames;
    harness_->WaitForIdle(300, 5000);
    EXPECT_EQ(Counts().frames, frames);
    Settle();
    EXPECT_EQ(Counts().room_retries, 1u);

    // Room made by items closed: the canvas draws again by itself and shows the picture.
    const DrawPathCounts before = Counts();
    On([&] {
      for (size_t i = 1; i <= 40; ++i) {
        held[i].Release();
        items[i].reset();
      }
    });
    WaitForFrameAfter(before.frames);
    EXPECT_EQ(refused->GetStatus(), kStatusLoaded);
    EXPECT_EQ(Counts().room_retries, before.room_retries + 1);
    EXPECT_GT(MagentaPixels(Grab()), 0);

    // The same text drawn with room to spare: the full heap's pixels are these.
    std::shared_ptr<ImageItem> failed = PatternItem(4, 4, MagentaTexel);
    failed->SetStatus(kStatusOutOfMemory);
    Show(failed);
    const WindowPicture room = Grab();
    ASSERT_EQ(MemoryFailureLabel(), label);
    int text = 0, differ = 0;
    for (int32_t y = label.y; y < label.y + label.height; ++y) {
      for (int32_t x = label.x; x < label.x + label.width; ++x) {
        text += room.At(x, y) != room.At(0, 0);
        differ += full.At(x, y) != room.At(x, y);
      }
    }
    EXPECT_GT(text, 50);
    EXPECT_EQ(differ, 0);
    On([&] { canvas_->SetImageItem(nullptr, false); });
    held.clear();
    Close();
  }
}

}  // namespace
}  // namespace dravolith
