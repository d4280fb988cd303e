// One 300 x 22 text re-rendered and uploaded after each of 1,000 text changes: the text editor's SetText and
// RenderToDeviceTexture, next to the baseline of a bare loop that lays out the same strings with the text layer
// in the editor's format, draws them into one text bitmap and uploads it with glTextureSubImage2D into a
// texture of the same storage, on the same context. Interleaved with the baseline; goal within 1.2x. Run under
// xvfb-run.
#include <GL/glew.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Qel/Text/TextEditor.h"
#include "QelPlatform/Text/TextBitmap.h"
#include "QelPlatform/Text/TextLayout.h"
#include "common/BenchMain.h"
#include "support/ResourceDisplay.h"
#include "support/TextPixels.h"

namespace {

constexpr int kChanges = 1000;
constexpr int kWidth = 300;
constexpr int kHeight = 22;

struct Texts {
  std::vector<std::string> utf8;
  std::vector<std::u16string> utf16;

  Texts() {
    const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789    .,";
    std::mt19937 random(11);
    std::uniform_int_distribution<size_t> pick(0, sizeof(letters) - 2);
    std::uniform_int_distribution<int> length(8, 32);
    while (utf8.size() < kChanges) {
      std::string text;
      for (int i = length(random); i > 0; --i) text += letters[pick(random)];
      utf8.push_back(text);
      utf16.emplace_back(text.begin(), text.end());
    }
  }
};

const Texts& GetTexts() {
  static const Texts texts;
  return texts;
}

// One shown window with its OpenGL device on the benchmark's thread.
qel::test::ResourceDisplay* Display() {
  static auto* display = new qel::test::ResourceDisplay("bench/text_engine", 64, 64);
  return display->ok() ? display : nullptr;
}

void EditorRenderAndUpload(benchmark::State& state) {
  if (!Display()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  const Texts& texts = GetTexts();
  qel::TextEditor editor;
  editor.SetBackgroundEnabled(false);
  editor.SetLayoutSize(kWidth, kHeight);
  for (auto _ : state) {
    for (const std::string& text : texts.utf8) {
      editor.SetText(text);
      benchmark::DoNotOptimize(editor.RenderToDeviceTexture(false).Get());
    }
  }
  glFinish();
  state.SetItemsProcessed(state.iterations() * kChanges);
}

void BareLayerAndTexSubImage(benchmark::State& state) {
  if (!Display()) {
    state.SkipWithError("no OpenGL display");
    return;
  }
  const Texts& texts = GetTexts();
  // The editor's format and layout settings.
  qel::platform::TextFormat format = qel::test::MakeTextFormat(qel::FontPointsToPixels(qel::kDefaultFontPoints),
                                                               qel::kInitialTextLineHeight, qel::kInitialTextBaseline);
  auto* effect = new qel::test::ColorEffect(0xFFFFFFFFu);
  std::unique_ptr<qel::platform::TextBitmap> bitmap = qel::platform::CreateTextBitmap(kWidth, kHeight);
  qel::test::BitmapRenderer renderer(*bitmap);
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, kWidth, kHeight);
  for (auto _ : state) {
    for (const std::u16string& text : texts.utf16) {
      std::unique_ptr<qel::platform::TextLayout> layout =
          qel::platform::CreateTextLayout(text, format, static_cast<float>(kWidth), static_cast<float>(kHeight));
      layout->SetWordWrapping(qel::platform::WORD_WRAPPING_NO_WRAP);
      layout->SetParagraphAlignment(qel::platform::PARAGRAPH_ALIGNMENT_CENTER);
      layout->SetDrawingEffect(effect, {0, static_cast<uint32_t>(text.size())});
      bitmap->Clear(0, 0, 0, 0);
      layout->Draw(nullptr, renderer, 0, 0);
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bitmap->GetStride() / 4));
      glTextureSubImage2D(texture, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_BYTE, bitmap->GetPixels());
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    }
  }
  glFinish();
  glDeleteTextures(1, &texture);
  effect->Release();
  state.SetItemsProcessed(state.iterations() * kChanges);
}

BENCHMARK(EditorRenderAndUpload)->Unit(benchmark::kMillisecond);
BENCHMARK(BareLayerAndTexSubImage)->Unit(benchmark::kMillisecond);

}  // namespace

DRAV_BENCHMARK_MAIN({"EditorRenderAndUpload", "BareLayerAndTexSubImage", 1.2});
