/*
 * Builds one-line text fields out of a coloured box, a transparent field inside it and a frame
 * around both. The box fills itself in Draw, while PaintContent draws the field first and the
 * frame last, so the frame lies on top. The field underlays its selection with a generated image
 * stretched as a nine-slice. TextInputLineFramed joins the two, picks the validator and turns the
 * field's focus signals into redraws of the box, which the frame's colour depends on.
 */
#include "Qel/Controls/TextInputLineFramed.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Painter/BasePainter.h"
#include "Qel/Threads/WindowThread.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/ImageIO/RawReader.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

void PutLittleEndian(std::vector<uint8_t>& block, uint32_t value) {
  // The lowest byte goes first on any machine: 64 is written as 40 00 00 00 in hexadecimal.
  for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<uint8_t>(value >> shift));
}

// How opaque the image is at (x, y): the three pixels of each corner fade out.
uint8_t SelectionImageAlpha(int32_t x, int32_t y) {
  // dx and dy are the distances to the nearest vertical and horizontal edge, so one test serves
  // all four corners. The corner pixel (0, 0) gets 0x40, its neighbours (1, 0) and (0, 1) get
  // 0xA0, and (2, 0) is already opaque, as is the rest of each edge.
  const int32_t last = CustomTextInputLine::kSelectionImageSize - 1;
  const int32_t dx = std::min(x, last - x);
  const int32_t dy = std::min(y, last - y);
  if (dx == 0 && dy == 0) return 0x40;
  if (dx + dy == 1) return 0xA0;
  return 0xFF;
}

}  // namespace

const std::vector<uint8_t>& SelectionImageBlock() {
  // Built at the first call and kept until the program ends, so callers may hold the reference.
  // The language makes this initialisation safe when several threads call at once.
  static const std::vector<uint8_t> block = [] {
    const int32_t size = CustomTextInputLine::kSelectionImageSize;
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(kRawDataHeaderSize) + size * size * 4);
    // The header's order is fixed: magic number, a zero, width, height. The pixels follow row by
    // row from y = 0, four bytes each, 16384 bytes in all for the 64 x 64 image.
    PutLittleEndian(bytes, kRawDataMagic);
    PutLittleEndian(bytes, 0);
    PutLittleEndian(bytes, static_cast<uint32_t>(size));
    PutLittleEndian(bytes, static_cast<uint32_t>(size));
    for (int32_t y = 0; y < size; ++y) {
      for (int32_t x = 0; x < size; ++x) {
        // Premultiplied: the painter blends the image with one and one minus its alpha.
        const uint8_t alpha = SelectionImageAlpha(x, y);
        bytes.insert(bytes.end(), {alpha, alpha, alpha, alpha});
      }
    }
    return bytes;
  }();
  return block;
}

// ---------------------------------------------------------------------------------------------------------
// CustomTextContainer

CustomTextContainer::CustomTextContainer(const char* file, int line) : ColorView(Color(kBoxColor), file, line) {
  // The box takes no key focus itself; the focus belongs to the field inside, where HasFocusInside
  // looks for it.
  SetKeyFocusOnMouseDown(false);
  DisableKeyFocus();
}

CustomTextContainer::~CustomTextContainer() = default;

void CustomTextContainer::SetBorderColor(const Color& colour) {
  border_colour_ = colour;
  // The new colour shows only in a full paint, as PaintContent draws the plain frame in no other
  // case.
  RequestRedraw();
}

void CustomTextContainer::Draw(GraphicsEngine& engine, bool) {
  const Geometry local = GetLocalGeometry();
  // A negative width or height is raised to 0 for the clipping rectangle. Only the box is filled
  // here; the frame has to wait for PaintContent or the field would be drawn over it.
  engine.PushClippingRectangle(GpuRect{0, 0, std::max(local.width, 0), std::max(local.height, 0)});
  engine.DrawColorQuad(0, 0, local.width, local.height, GetColor());
  engine.PopClippingRectangle();
}

void CustomTextContainer::PaintContent(GraphicsEngine& engine, bool force) {
  const Geometry local = GetLocalGeometry();
  const bool full = force || IsFullRedraw();
  BasePainter* painter = GetCurrentPainter();
  // Remembered so that the pop below matches the push, even if the painter or the layer is absent.
  const bool pushed = painter && GetPaintLayer();
  if (pushed) painter->PushLayer(engine, local, GetPaintLayer(), false);
  if (Layout* layout = GetLayout()) layout->DrawIfNeeded(engine, full);
  if (pushed) painter->PopLayers(1);

  // The focus frame follows the focus chain at every paint; the plain frame needs a full paint, since a
  // field drawing alone does not cover it.
  const auto width = static_cast<float>(local.width), height = static_cast<float>(local.height);
  if (HasFocusInside()) {
    engine.DrawQuadOutline(0.0f, 0.0f, width, height, Color(kFocusColor));
  } else if (full) {
    engine.DrawQuadOutline(0.0f, 0.0f, width, height, border_colour_);
  }
}

// ---------------------------------------------------------------------------------------------------------
// CustomTextInputLine

CustomTextInputLine::CustomTextInputLine(const std::string& text, const char* file, int line) : TextInputLine(text) {
  truncate_caret_ = true;
  const std::vector<uint8_t>& block = SelectionImageBlock();
  selection_image_ = CreateTexture2DFromRawData(block.data(), block.size());
  // Both colours have zero alpha, so the box behind the field stays visible.
  SetClearColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
  SetBackgroundColor(Color(0.0f, 0.0f, 0.0f, 0.0f));
}

CustomTextInputLine::~CustomTextInputLine() { selection_image_.Release(); }

void CustomTextInputLine::DrawUnderText(GraphicsEngine& engine, int32_t texture_y) {
  const TextBox selection = engine_->GetSelectionRect();
  // Written as a negated comparison so that a width that is not a number is turned away together
  // with zero and negative ones.
  if (!(selection.width > 0.0f) || !selection_image_) return;
  BasePainter* painter = GetCurrentPainter();
  DeviceTextureRef texture = BaseTexture::GetDeviceTexture(selection_image_.Get());
  if (!painter || !texture) return;
  const TextMatrix3 transform = engine_->GetTransform();
  // The third column of the matrix holds the shift of the text. A shift of 5 and a selection
  // starting at 20 put the image at 25; vertically texture_y is added as well.
  painter->DrawNineSliceTexture(engine, transform.m[0][2] + selection.left,
                                transform.m[1][2] + selection.top + static_cast<float>(texture_y), selection.width,
                                selection.height, texture, 0.0f, 0.0f, 0.0f, 0.0f, false, true,
                                Color(kSelectionTint));
}

// ---------------------------------------------------------------------------------------------------------
// TextInputLineFramed

TextInputLineFramed::TextInputLineFramed(const std::string& text, int32_t kind, const std::string& hint,
                                         const char* file, int line)
    : CustomTextContainer(file, line) {
  field_ = new CustomTextInputLine(text, file, line);
  switch (kind) {
    case kInteger:
      field_->SetIntegerValidator(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      break;
    case kDouble:
      // Just inside the range of a double, whose largest value is about 1.797e308.
      field_->SetDoubleValidator(-1.7e308, 1.7e308);
      break;
    case kHexadecimal:
      field_->SetHexValidator(std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
      break;
    default:
      field_->ClearValidator();
      break;
  }
  // The field is cleared to transparent so the box shows through.
  field_->GetTextEngine()->SetBackgroundEnabled(false);
  field_->SetHintText(hint, Color(kHintColor));
  field_->SetFontSize(static_cast<int>(kDefaultFontPoints));

  auto* layout = new HLayout;
  // The layout places the field in the box, and field_ stays as a plain pointer for the accessors.
  layout->AddChild(static_cast<size_t>(-1), field_, 1, MINOR_POSITION_CENTER, MINOR_SIZE_FIT, 100.0f);
  SetLayout(layout);

  // The frame belongs to the box, so a repaint of the field alone is not enough. When the focus
  // leaves, the plain frame returns only with a full paint of the box.
  field_->editing_started_notify.connect([this] { RequestRedraw(); });
  field_->window_focus_lost.connect([this] { RequestRedraw(); });
  field_->changed_notify.connect([this] { changed_notify.emit(); });
}

TextInputLineFramed::~TextInputLineFramed() = default;

// ---------------------------------------------------------------------------------------------------------
// UI variants

TextContainerUI::TextContainerUI(const char* file, int line) : CustomTextContainer(file, line) {
  // These names mean this class's own constants, which hide those of the base. The base
  // constructor has already applied its colours, so they are replaced here.
  SetBackgroundColor(Color(kBoxColor));
  SetBorderColor(Color(kBorderColor));
}

TextInputLineUI::TextInputLineUI(const std::string& text, int32_t kind, const std::string& hint, const char* file,
                                 int line)
    : TextInputLineFramed(text, kind, hint, file, line) {
  SetBackgroundColor(Color(kBoxColor));
  SetBorderColor(Color(kBorderColor));
  // The base constructor set the hint in its own colour; constants are not virtual, so it has to
  // be set again with this class's colour.
  GetTextInput()->SetHintText(hint, Color(kHintColor));
}

}  // namespace qel
