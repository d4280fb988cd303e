// The text engine's textures on a display with an OpenGL device: the device texture is kept while the size
// stays, made again for a new size or when forced, and holds the rendered pixels; the CPU texture holds them at
// format 87's pitch; the target never outgrows what the device can make.
#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Qel/Text/TextEditor.h"
#include "QelGraphics/Bitmap/ImageSurface.h"
#include "QelGraphics/Device/IOpenGLTexture.h"
#include "QelPlatform/Text/TextBitmap.h"
#include "support/ResourceDisplay.h"
#include "support/TestWindow.h"

namespace qel {
namespace {

DRAV_USE_PRIVATE_X_SERVER();

std::vector<uint8_t> Copied(TextEditor& editor, uint32_t stride) {
  const SizeU size = editor.GetTargetSize();
  std::vector<uint8_t> pixels(size_t{stride} * size.height, 0xCD);
  editor.CopyPixels(stride, static_cast<uint32_t>(pixels.size()), pixels.data());
  return pixels;
}

// Level 0 as OpenGL holds it, B, G, R, A rows packed.
std::vector<uint8_t> DeviceTexels(const IOpenGLBaseTexture& texture) {
  std::vector<uint8_t> texels(size_t(texture.GetWidth()) * texture.GetHeight() * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTextureSubImage(texture.GetOpenGLID(), 0, 0, 0, 0, texture.GetWidth(), texture.GetHeight(), 1, GL_BGRA,
                       GL_UNSIGNED_BYTE, static_cast<GLsizei>(texels.size()), texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return texels;
}

bool HasInk(const std::vector<uint8_t>& pixels) {
  for (size_t i = 3; i < pixels.size(); i += 4) {
    if (pixels[i] != 0) return true;
  }
  return false;
}

// A shown display with its OpenGL device on this thread, and an editor with a text on it; the editor goes first.
struct OnDisplay {
  test::ResourceDisplay display{"TextEditor", 32, 32};
  std::unique_ptr<TextEditor> editor;

  OnDisplay() {
    if (!display.ok()) return;
    editor = std::make_unique<TextEditor>();
    editor->SetBackgroundEnabled(false);
    editor->SetLayoutSize(301, 22);  // an odd width: rows of 1204 bytes
    editor->SetText("Wave \xF0\x9F\x98\x80 texture");
  }
  ~OnDisplay() {
    editor.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
};

TEST(TextEditor, DeviceTextureIsKeptAtOneSizeAndHoldsTheRenderedPixels) {
  OnDisplay on;
  ASSERT_NE(on.editor, nullptr);
  TextEditor* editor = on.editor.get();
  ObjectRef<IOpenGLBaseTexture> first = editor->RenderToDeviceTexture(false);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsA(IOpenGLTexture2D::kTypeInfo));
  EXPECT_EQ(first->GetWidth(), 301);
  EXPECT_EQ(first->GetHeight(), 22);
  EXPECT_EQ(first->GetPixelFormat(), BGRA8_UNORM);
  EXPECT_EQ(first->GetNumMipLevel(), 1);
  const std::vector<uint8_t> texels = DeviceTexels(*first);
  EXPECT_TRUE(HasInk(texels));
  EXPECT_EQ(texels, Copied(*editor, 301 * 4));

  // A new text at the same size: the same texture, holding the new pixels.
  editor->SetText("Other words");
  ObjectRef<IOpenGLBaseTexture> second = editor->RenderToDeviceTexture(false);
  EXPECT_EQ(second.Get(), first.Get());
  EXPECT_NE(DeviceTexels(*second), texels);
  EXPECT_EQ(DeviceTexels(*second), Copied(*editor, 301 * 4));

  ObjectRef<IOpenGLBaseTexture> forced = editor->RenderToDeviceTexture(true);
  EXPECT_NE(forced.Get(), first.Get());

  editor->SetLayoutSize(120, 40);
  ObjectRef<IOpenGLBaseTexture> resized = editor->RenderToDeviceTexture(false);
  ASSERT_NE(resized, nullptr);
  EXPECT_NE(resized.Get(), forced.Get());
  EXPECT_EQ(resized->GetWidth(), 120);
  EXPECT_EQ(resized->GetHeight(), 40);
  EXPECT_EQ(DeviceTexels(*resized), Copied(*editor, 120 * 4));
}

TEST(TextEditor, CpuTextureHoldsThePixelsAtTheFormatsPitch) {
  OnDisplay on;
  ASSERT_NE(on.editor, nullptr);
  TextEditor* editor = on.editor.get();
  ObjectRef<Texture2D> texture = editor->CreateTexture();
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetFormat(), BGRA8_UNORM);
  EXPECT_EQ(texture->GetNumMipmap(), 1);
  const ImageSurface& surface = texture->GetBitmap().GetSurface(0);
  const int32_t pitch = GetLevelPitch(BGRA8_UNORM, 301, 22, 0);
  EXPECT_EQ(surface.GetPitch(), pitch);
  std::vector<uint8_t> held(surface.GetData(), surface.GetData() + size_t(pitch) * 22);
  EXPECT_TRUE(HasInk(held));
  EXPECT_EQ(held, Copied(*editor, static_cast<uint32_t>(pitch)));
  // The caller owns it: another call makes another.
  EXPECT_NE(editor->CreateTexture().Get(), texture.Get());
}

TEST(TextEditor, TargetStaysWithinTheDevicesLargestTexture) {
  OnDisplay on;
  ASSERT_NE(on.editor, nullptr);
  TextEditor* editor = on.editor.get();
  GLint largest = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
  std::vector<SizeI> resized;
  editor->layout_resized.connect([&](int width, int height) { resized.push_back({width, height}); });
  editor->SetLayoutSize(100000, 22);
  ASSERT_EQ(resized.size(), 1u);
  EXPECT_EQ(resized[0].width, std::min<int>(largest, platform::kMaxTextBitmapSide));
  EXPECT_EQ(resized[0].height, 22);
  ObjectRef<IOpenGLBaseTexture> texture = editor->RenderToDeviceTexture(false);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->GetWidth(), resized[0].width);
  EXPECT_TRUE(HasInk(DeviceTexels(*texture)));  // the visible part of the box
}

}  // namespace
}  // namespace qel
