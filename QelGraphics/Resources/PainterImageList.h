#pragma once
// The painter's decoration images (rounded frames, arrows, check marks, the close button), described by
// "Painter.xml" on the resource search paths: one record per image, keyed by style, with the borders that
// tell the painter how to stretch it. A record's texture is read from its file on first use.
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "QelCore/Object.h"
#include "QelGraphics/Device/GpuRenderStates.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace qel {

enum PainterImageStyle : int32_t {
  eIMAGE_STYLE_NONE = 0,
  eSTROKE_CORNER_SQUARE = 1,
  eSTROKE_CORNER_ROUND1 = 2,
  eSTROKE_CORNER_ROUND2 = 3,
  eSTROKE_CORNER_ROUND4 = 4,
  eSTROKE_CORNER_ROUND10 = 5,
  eSHAPE_CORNER_ROUND1 = 7,
  eSHAPE_CORNER_ROUND2 = 8,
  eSHAPE_CORNER_ROUND4 = 9,
  eSHAPE_CORNER_ROUND5 = 10,
  eSHAPE_CORNER_ROUND6 = 11,
  eSHAPE_CORNER_ROUND10 = 12,
  eSHAPE_CORNER_ROUND10_SHADOW = 13,
  eSHAPE_CORNER_ROUND4_SHADOW = 14,
  eSHAPE_CORNER_SHADOW = 15,
  eTRIANGLE_UP = 16,
  eTRIANGLE_DOWN = 17,
  eTRIANGLE_LEFT = 18,
  eTRIANGLE_RIGHT = 19,
  eWINDOW_SIZEGRIP = 20,
  eSHAPE_CHECK_MARK = 21,
  eSHAPE_CHECK_BOX = 24,
  eCHECKBOX_NORMAL_ON = 25,
  eCHECKBOX_NORMAL_OFF = 26,
  eCHECKBOX_FOCUS_ON = 27,
  eCHECKBOX_FOCUS_OFF = 28,
  eCHECKBOX_PRELIGHT_ON = 29,
  eCHECKBOX_PRELIGHT_OFF = 30,
  eRADIO_NORMAL_ON = 31,
  eRADIO_NORMAL_OFF = 32,
  eRADIO_FOCUS_ON = 33,
  eRADIO_FOCUS_OFF = 34,
  eRADIO_PRELIGHT_ON = 35,
  eRADIO_PRELIGHT_OFF = 36,
  eBUTTON_NORMAL = 37,
  eBUTTON_FOCUS = 38,
  eBUTTON_PRELIGHT = 39,
  eSPINNERUP = 40,
  eSPINNERDOWN = 41,
  eCOMBOBOX_OPEN_BUTTON = 42,
  eTAB_LEFT = 43,
  eTAB_RIGHT = 44,
  eSPINER_UP = 45,
  eSPINER_DOWN = 46,
  eTREE_NODE_OPEN = 47,
  eTREE_NODE_CLOSE = 48,
  eSCROLLBAR_TRIANGLE_UP = 49,
  eSCROLLBAR_TRIANGLE_DOWN = 50,
  eSCROLLBAR_TRIANGLE_LEFT = 51,
  eSCROLLBAR_TRIANGLE_RIGHT = 52,
  eVECTORXLABEL = 53,
  eVECTORYLABEL = 54,
  eVECTORZLABEL = 55,
  eVECTORWLABEL = 56,
  eVALUATORVERTICALMOVE = 57,
  eVALUATORHORIZONTALMOVE = 58,
  eVALUATORMOVE = 59,
  eHSCROLLBAR = 60,
  eVSCROLLBAR = 61,
  eMATRIX3PREVIEW = 62,
  eMATRIX4PREVIEW = 63,
  eDOT6x6 = 64,
  eGraphIcon = 65,
  eGraphBarIcon = 66,
  eWindowCloseButton = 67,
};

// The style named exactly (case counts), else eIMAGE_STYLE_NONE.
PainterImageStyle GetPainterImageStyleFromName(const std::string& name);
// The enumerator's name, or null for a value without one (6, 22, 23 and anything outside the table).
const char* GetPainterImageStyleName(int32_t style);

struct PainterImage {
  ObjectRef<Texture2D> texture;  // null until first asked for
  PainterImageStyle style = eIMAGE_STYLE_NONE;
  int32_t border_left = 0;
  int32_t border_right = 0;
  int32_t border_top = 0;
  int32_t border_bottom = 0;
  bool border_only = true;
  std::string file;  // as found on the search paths; empty when it was not
};

class PainterImageList {
 public:
  struct Empty {};
  // Filled at once from "Painter.xml" (GraphicsEngine::LoadPainterImages).
  PainterImageList();
  // Left empty, for callers that fill it themselves.
  explicit PainterImageList(Empty) {}
  PainterImageList(const PainterImageList&) = delete;
  PainterImageList& operator=(const PainterImageList&) = delete;

  // The first record of the style, its texture loaded on the way; null when no record has it.
  PainterImage* GetImage(int32_t style);
  // (0, 0, width, height) of the first record of the style's texture, (0, 0, 0, 0) without one. Every
  // record passed on the way gets its texture loaded too.
  GpuRect GetImageSize(int32_t style);

  void Append(PainterImage image) { images_.push_back(std::move(image)); }
  const std::list<PainterImage>& GetImages() const { return images_; }

 private:
  static void LoadTexture(PainterImage& image);

  std::list<PainterImage> images_;
};

// A texture filled from the image file, or left empty when the file cannot be read; never null. Each call
// makes a new texture; the file is decoded once per process while its bytes stay the same.
ObjectRef<Texture2D> LoadPainterTexture(const std::string& path);
// The decoded image file, shared by every caller in the process; null when it cannot be read or decoded.
std::shared_ptr<const ImageInterface> DecodePainterImage(const std::string& path);
// Painter image files decoded so far in the process.
int64_t GetPainterImageDecodeCount();

// Appends an "Image" record of the text's "PaintData" root for every one that has a "style" and a "Name";
// the names are looked up on the resource search paths. False, with one log line, when the text is not
// XML (nothing is appended then); a document with another root appends nothing and says nothing.
bool ParsePainterXml(const std::string& text, PainterImageList& list);

}  // namespace qel
