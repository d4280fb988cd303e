#include "QelGraphics/Resources/PainterImageList.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

#include "QelCore/FileManager/NFileManagerWindows.h"
#include "QelCore/OutputDevice.h"
#include "QelCore/SourceSites.h"
#include "QelGraphics/Display/QelGraphicsResources.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/ImageIO/ImageDataSource.h"
#include "QelGraphics/ImageIO/ImageLoader.h"

namespace qel {
namespace {

struct StyleName {
  PainterImageStyle style;
  const char* name;
};

// In the order of the file format's table, where 53 to 56 follow 59.
constexpr StyleName kStyleNames[] = {
    {eIMAGE_STYLE_NONE, "eIMAGE_STYLE_NONE"},
    {eSTROKE_CORNER_SQUARE, "eSTROKE_CORNER_SQUARE"},
    {eSTROKE_CORNER_ROUND1, "eSTROKE_CORNER_ROUND1"},
    {eSTROKE_CORNER_ROUND2, "eSTROKE_CORNER_ROUND2"},
    {eSTROKE_CORNER_ROUND4, "eSTROKE_CORNER_ROUND4"},
    {eSTROKE_CORNER_ROUND10, "eSTROKE_CORNER_ROUND10"},
    {eSHAPE_CORNER_ROUND1, "eSHAPE_CORNER_ROUND1"},
    {eSHAPE_CORNER_ROUND2, "eSHAPE_CORNER_ROUND2"},
    {eSHAPE_CORNER_ROUND4, "eSHAPE_CORNER_ROUND4"},
    {eSHAPE_CORNER_ROUND5, "eSHAPE_CORNER_ROUND5"},
    {eSHAPE_CORNER_ROUND6, "eSHAPE_CORNER_ROUND6"},
    {eSHAPE_CORNER_ROUND10, "eSHAPE_CORNER_ROUND10"},
    {eSHAPE_CORNER_ROUND10_SHADOW, "eSHAPE_CORNER_ROUND10_SHADOW"},
    {eSHAPE_CORNER_ROUND4_SHADOW, "eSHAPE_CORNER_ROUND4_SHADOW"},
    {eSHAPE_CORNER_SHADOW, "eSHAPE_CORNER_SHADOW"},
    {eTRIANGLE_UP, "eTRIANGLE_UP"},
    {eTRIANGLE_DOWN, "eTRIANGLE_DOWN"},
    {eTRIANGLE_LEFT, "eTRIANGLE_LEFT"},
    {eTRIANGLE_RIGHT, "eTRIANGLE_RIGHT"},
    {eWINDOW_SIZEGRIP, "eWINDOW_SIZEGRIP"},
    {eSHAPE_CHECK_MARK, "eSHAPE_CHECK_MARK"},
    {eSHAPE_CHECK_BOX, "eSHAPE_CHECK_BOX"},
    {eCHECKBOX_NORMAL_ON, "eCHECKBOX_NORMAL_ON"},
    {eCHECKBOX_NORMAL_OFF, "eCHECKBOX_NORMAL_OFF"},
    {eCHECKBOX_FOCUS_ON, "eCHECKBOX_FOCUS_ON"},
    {eCHECKBOX_FOCUS_OFF, "eCHECKBOX_FOCUS_OFF"},
    {eCHECKBOX_PRELIGHT_ON, "eCHECKBOX_PRELIGHT_ON"},
    {eCHECKBOX_PRELIGHT_OFF, "eCHECKBOX_PRELIGHT_OFF"},
    {eRADIO_NORMAL_ON, "eRADIO_NORMAL_ON"},
    {eRADIO_NORMAL_OFF, "eRADIO_NORMAL_OFF"},
    {eRADIO_FOCUS_ON, "eRADIO_FOCUS_ON"},
    {eRADIO_FOCUS_OFF, "eRADIO_FOCUS_OFF"},
    {eRADIO_PRELIGHT_ON, "eRADIO_PRELIGHT_ON"},
    {eRADIO_PRELIGHT_OFF, "eRADIO_PRELIGHT_OFF"},
    {eBUTTON_NORMAL, "eBUTTON_NORMAL"},
    {eBUTTON_FOCUS, "eBUTTON_FOCUS"},
    {eBUTTON_PRELIGHT, "eBUTTON_PRELIGHT"},
    {eSPINNERUP, "eSPINNERUP"},
    {eSPINNERDOWN, "eSPINNERDOWN"},
    {eCOMBOBOX_OPEN_BUTTON, "eCOMBOBOX_OPEN_BUTTON"},
    {eTAB_LEFT, "eTAB_LEFT"},
    {eTAB_RIGHT, "eTAB_RIGHT"},
    {eSPINER_UP, "eSPINER_UP"},
    {eSPINER_DOWN, "eSPINER_DOWN"},
    {eTREE_NODE_OPEN, "eTREE_NODE_OPEN"},
    {eTREE_NODE_CLOSE, "eTREE_NODE_CLOSE"},
    {eSCROLLBAR_TRIANGLE_UP, "eSCROLLBAR_TRIANGLE_UP"},
    {eSCROLLBAR_TRIANGLE_DOWN, "eSCROLLBAR_TRIANGLE_DOWN"},
    {eSCROLLBAR_TRIANGLE_LEFT, "eSCROLLBAR_TRIANGLE_LEFT"},
    {eSCROLLBAR_TRIANGLE_RIGHT, "eSCROLLBAR_TRIANGLE_RIGHT"},
    {eVALUATORVERTICALMOVE, "eVALUATORVERTICALMOVE"},
    {eVALUATORHORIZONTALMOVE, "eVALUATORHORIZONTALMOVE"},
    {eVALUATORMOVE, "eVALUATORMOVE"},
    {eVECTORXLABEL, "eVECTORXLABEL"},
    {eVECTORYLABEL, "eVECTORYLABEL"},
    {eVECTORZLABEL, "eVECTORZLABEL"},
    {eVECTORWLABEL, "eVECTORWLABEL"},
    {eHSCROLLBAR, "eHSCROLLBAR"},
    {eVSCROLLBAR, "eVSCROLLBAR"},
    {eMATRIX3PREVIEW, "eMATRIX3PREVIEW"},
    {eMATRIX4PREVIEW, "eMATRIX4PREVIEW"},
    {eDOT6x6, "eDOT6x6"},
    {eGraphIcon, "eGraphIcon"},
    {eGraphBarIcon, "eGraphBarIcon"},
    {eWindowCloseButton, "eWindowCloseButton"},
};
static_assert(std::size(kStyleNames) == 65);

// The file is ours and a few kilobytes; anything this large is not it.
constexpr int64_t kMaxPainterXmlBytes = 1 << 20;
// The XML parser descends once per open element; far deeper nesting than any painter file has would
// only exhaust the stack.
constexpr int kMaxNesting = 256;

// An upper bound of the element nesting: every "<" that is not a closing tag, a declaration or a
// processing instruction opens one, every "</" and "/>" closes one. Text that looks like markup inside
// comments can only make the count larger.
bool NestingWithinLimit(const std::string& text) {
  int depth = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '<') {
      const char next = text[i + 1];
      if (next == '/') {
        depth = std::max(depth - 1, 0);
      } else if (next != '!' && next != '?') {
        if (++depth > kMaxNesting) return false;
      }
    } else if (text[i] == '/' && text[i + 1] == '>') {
      depth = std::max(depth - 1, 0);
    }
  }
  return true;
}

// A border: a whole decimal number of the int range that is not negative; anything else counts as 0.
int32_t ReadBorder(const TiXmlElement& element, const char* name) {
  const char* text = element.Attribute(name);
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > INT32_MAX) return 0;
  return static_cast<int32_t>(value);
}

// Painter images are decoded once per process: every window thread makes its own texture from the same
// pixels. An entry serves only while its file holds the bytes it was decoded from, so an image rewritten
// in place is decoded again (file times are too coarse to tell two writes apart).
constexpr int64_t kMaxSharedPainterImageBytes = 16 << 20;

struct SharedPainterImage {
  std::string bytes;
  std::shared_ptr<const ImageInterface> bitmap;  // null when the bytes are no image
};

struct SharedPainterImages {
  std::mutex mutex;
  std::map<std::string, SharedPainterImage> files;
};

// Never destroyed: window threads may still load images while the process ends.
SharedPainterImages& GetSharedPainterImages() {
  static auto* shared = new SharedPainterImages;
  return *shared;
}

std::atomic<int64_t> g_painter_image_decodes{0};

}  // namespace

PainterImageStyle GetPainterImageStyleFromName(const std::string& name) {
  for (const StyleName& row : kStyleNames) {
    if (name == row.name) return row.style;
  }
  return eIMAGE_STYLE_NONE;
}

const char* GetPainterImageStyleName(int32_t style) {
  for (const StyleName& row : kStyleNames) {
    if (row.style == style) return row.name;
  }
  return nullptr;
}

PainterImageList::PainterImageList() { GraphicsEngine::LoadPainterImages(*this); }

void PainterImageList::LoadTexture(PainterImage& image) {
  if (!image.texture) image.texture = LoadPainterTexture(image.file);
}

PainterImage* PainterImageList::GetImage(int32_t style) {
  for (PainterImage& image : images_) {
    if (image.style != style) continue;
    LoadTexture(image);
    return &image;
  }
  return nullptr;
}

GpuRect PainterImageList::GetImageSize(int32_t style) {
  for (PainterImage& image : images_) {
    LoadTexture(image);
    if (image.style == style) {
      return {0, 0, std::max(image.texture->GetWidth(), 0), std::max(image.texture->GetHeight(), 0)};
    }
  }
  return {};
}

std::shared_ptr<const ImageInterface> DecodePainterImage(const std::string& path) {
  if (path.empty() || !GetFileManager().FileExists(path)) return nullptr;
  const std::unique_ptr<FileDataSource> file = FileDataSource::Open(path);
  if (!file) return nullptr;
  const int64_t size = file->Size();
  std::string bytes;
  if (size >= 0 && size <= kMaxSharedPainterImageBytes) {
    bytes.resize(static_cast<size_t>(size));
    if (!file->ReadAt(0, bytes.data(), size)) return nullptr;
  } else {
    // Too large to keep a copy of (no painter image is): decoded for this caller alone.
    g_painter_image_decodes.fetch_add(1, std::memory_order_relaxed);
    return LoadBitmap(*file, 0);
  }
  SharedPainterImages& shared = GetSharedPainterImages();
  {
    std::lock_guard lock(shared.mutex);
    auto it = shared.files.find(path);
    if (it != shared.files.end() && it->second.bytes == bytes) return it->second.bitmap;
  }
  // Decoded outside the lock: two windows meeting a new file at once may both decode it, neither waits.
  MemoryDataSource source(bytes.data(), bytes.size(), path);
  std::shared_ptr<const ImageInterface> bitmap = LoadBitmap(source, 0);
  g_painter_image_decodes.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard lock(shared.mutex);
  shared.files[path] = SharedPainterImage{std::move(bytes), bitmap};
  return bitmap;
}

int64_t GetPainterImageDecodeCount() { return g_painter_image_decodes.load(std::memory_order_relaxed); }

ObjectRef<Texture2D> LoadPainterTexture(const std::string& path) {
  auto texture = ObjectRef<Texture2D>::Adopt(new Texture2D(sites::kUndefined.file, sites::kUndefined.line));
  // The texture takes its own copy of the pixels: its device texture belongs to the caller's context.
  if (std::shared_ptr<const ImageInterface> bitmap = DecodePainterImage(path)) texture->Update(bitmap.get(), true);
  return texture;
}

bool ParsePainterXml(const std::string& text, PainterImageList& list) {
  if (!NestingWithinLimit(text)) {
    LogPrintf(0, "[GraphicsEngine::LoadPainterImages] Painter.xml nests deeper than %d elements.", kMaxNesting);
    return false;
  }
  // TinyXML 2.6 compares entity names a few bytes past the end of a text that stops inside one; zeros
  // after the terminator keep those reads inside the buffer.
  std::string padded = text;
  padded.append(16, '\0');
  TiXmlDocument document;
  document.Parse(padded.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    LogPrintf(0, "[GraphicsEngine::LoadPainterImages] Painter.xml is not valid XML: %s (line %d).",
              document.ErrorDesc(), document.ErrorRow());
    return false;
  }
  const TiXmlElement* root = document.FirstChildElement("PaintData");
  if (!root) return true;
  for (const TiXmlElement* element = root->FirstChildElement("Image"); element;
       element = element->NextSiblingElement("Image")) {
    const char* style = element->Attribute("style");
    const char* name = element->Attribute("Name");
    // The format requires both; a record without one could never be drawn as meant.
    if (!style || !name) continue;
    PainterImage image;
    image.style = GetPainterImageStyleFromName(style);
    image.border_left = ReadBorder(*element, "border_left");
    image.border_right = ReadBorder(*element, "border_right");
    image.border_top = ReadBorder(*element, "border_top");
    image.border_bottom = ReadBorder(*element, "border_bottom");
    const char* border_only = element->Attribute("border_only");
    image.border_only = !border_only || std::strcmp(border_only, "false") != 0;
    image.file = GetQelGraphicsResources().FindResourceLocation(name, true);
    list.Append(std::move(image));
  }
  return true;
}

void GraphicsEngine::LoadPainterImages(PainterImageList& list) {
  const std::string path = GetQelGraphicsResources().FindResourceLocation("Painter.xml", true);
  if (path.empty()) {
    LogPrintf(0, "[GraphicsEngine::LoadPainterImages] Can't find Painter.xml file.");
    return;
  }
  // Only a regular file is opened: a FIFO or a device in its place would hold start-up for good.
  const std::unique_ptr<FileDataSource> file = FileDataSource::Open(path);
  const int64_t size = file ? file->Size() : -1;
  if (size < 0 || size > kMaxPainterXmlBytes) {
    LogPrintf(0, "[GraphicsEngine::LoadPainterImages] Can't read Painter.xml file: %s.", path.c_str());
    return;
  }
  std::string text(static_cast<size_t>(size), '\0');
  if (!file->ReadAt(0, text.data(), size)) {
    LogPrintf(0, "[GraphicsEngine::LoadPainterImages] Can't read Painter.xml file: %s.", path.c_str());
    return;
  }
  ParsePainterXml(text, list);
}

}  // namespace qel
