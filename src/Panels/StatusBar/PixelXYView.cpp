/*
 * Keeps the probed position, mip level and array layer as label texts, and shows or hides labels
 * to suit the kind of image. Setters for levels and layers store their values first and then
 * rebuild the texts from them, so count and index may arrive in either order. SetMode governs the
 * slice and face labels, whereas the mip, size and layer labels depend on their counts alone.
 */
#include "Panels/StatusBar/PixelXYView.h"

#include <string>

#include "Qel/Layouts/Layout.h"
#include "Qel/Text/StaticTextLine.h"

namespace dravolith {

namespace {

// Indexed by Label value, as is kLabelPlacements; the order on screen comes from kRowOrder
// instead.
constexpr const char* kLabelPrefixes[PixelXYView::kLabelCount] = {"x:",   "y:",    "z:",    "face:",
                                                                    "mip:", "size:", "layer:"};
constexpr int32_t kLabelPlacements[PixelXYView::kLabelCount] = {
    qel::StaticText::kPlaceLeft,   qel::StaticText::kPlaceRight,  qel::StaticText::kPlaceRight,
    qel::StaticText::kPlaceRight,  qel::StaticText::kPlaceCenter, qel::StaticText::kPlaceCenter,
    qel::StaticText::kPlaceCenter,
};
// Left to right: the layer stands with the slice and the face, before the level.
constexpr PixelXYView::Label kRowOrder[PixelXYView::kLabelCount] = {
    PixelXYView::kXLabel,     PixelXYView::kYLabel,   PixelXYView::kSliceLabel, PixelXYView::kFaceLabel,
    PixelXYView::kLayerLabel, PixelXYView::kMipLabel, PixelXYView::kSizeLabel};
constexpr const char* kFaceNames[6] = {"+x", "-x", "+y", "-y", "+z", "-z"};

}  // namespace

PixelXYView::PixelXYView(const char*, int) {
  MakeRow("PixelXYRow", qel::STACK_START, true);
  for (Label l : kRowOrder) {
    qel::StaticTextLine* label = MakePixelLabel(kLabelPrefixes[l]);
    label->SetTextPlacement(kLabelPlacements[l]);
    // Stored by Label value while the row is appended in kRowOrder, so the layer label sits fifth
    // in the row but last in labels_.
    labels_[l] = label;
    AppendLabel(label);
  }
  // These calls use labels_, so they must follow the loop that fills it. With both counts still 0,
  // the mip, size and layer labels start hidden.
  ClearPosition();
  SetMode(kMode2D);
  ShowMipLabels();
  ShowLayerLabel();
}

PixelXYView::~PixelXYView() = default;

qel::StaticTextLine* PixelXYView::GetLabel(Label label) const {
  // kLabelCount is itself a Label value, so it is turned away here along with anything out of
  // range.
  return label >= 0 && label < kLabelCount ? labels_[label] : nullptr;
}

void PixelXYView::SetPosition(int32_t x, int32_t y) {
  ShowLabelText(labels_[kXLabel], std::to_string(x));
  ShowLabelText(labels_[kYLabel], std::to_string(y));
}

void PixelXYView::SetSlice(int32_t z) { ShowLabelText(labels_[kSliceLabel], std::to_string(z)); }

void PixelXYView::SetCubeFace(int32_t face) {
  if (face < 0 || face > 5) return;
  // The number is kept apart from the label text, so ShowRememberedFace can bring the face back
  // after ClearPosition has replaced it with dashes.
  face_ = face;
  ShowLabelText(labels_[kFaceLabel], kFaceNames[face]);
}

void PixelXYView::SetMipCount(int32_t count) {
  if (count < 0) return;
  mip_count_ = count;
  ShowMipLabels();
}

void PixelXYView::SetMipLevel(int32_t level, int32_t width, int32_t height) {
  if (level < 0) return;
  mip_level_ = level;
  level_width_ = width;
  level_height_ = height;
  ShowMipLabels();
}

void PixelXYView::ShowMipLabels() {
  qel::StaticTextLine* mip = labels_[kMipLabel];
  qel::StaticTextLine* size = labels_[kSizeLabel];
  if (mip_count_ < 2) {
    ShowLabelText(mip, std::to_string(mip_level_));
    mip->Hide();
    size->Hide();
  } else {
    // The bracket holds the last level's index, not the count: level 1 of 10 at 512 by 256 reads
    // "1[9]" and "512x256".
    ShowLabelText(mip, std::to_string(mip_level_) + "[" + std::to_string(mip_count_ - 1) + "]");
    ShowLabelText(size, std::to_string(level_width_) + "x" + std::to_string(level_height_));
    mip->Show();
    size->Show();
  }
  RequestRedraw();
}

void PixelXYView::SetLayerCount(int32_t count) {
  if (count < 0) return;
  layer_count_ = count;
  ShowLayerLabel();
}

void PixelXYView::SetLayer(int32_t layer) {
  if (layer < 0) return;
  layer_ = layer;
  ShowLayerLabel();
}

void PixelXYView::ShowLayerLabel() {
  qel::StaticTextLine* label = labels_[kLayerLabel];
  if (layer_count_ < 2) {
    // The text is left as it was while hidden; layer_ still follows SetLayer, and the label is
    // rewritten from it once the count reaches two.
    label->Hide();
  } else {
    ShowLabelText(label, std::to_string(layer_) + "[" + std::to_string(layer_count_ - 1) + "]");
    label->Show();
  }
  RequestRedraw();
}

void PixelXYView::SetMode(int32_t mode) {
  qel::StaticTextLine* slice = labels_[kSliceLabel];
  qel::StaticTextLine* face = labels_[kFaceLabel];
  switch (mode) {
    case kMode2D:
    case kModeProcedural:
      slice->Hide();
      face->Hide();
      break;
    case kModeVolume:
      slice->Show();
      face->Hide();
      break;
    case kModeCubeFace:
      slice->Hide();
      face->Show();
      break;
    // Leaves before mode_ is stored, so an unknown mode keeps both the labels and GetMode as they
    // were.
    default: return;
  }
  mode_ = mode;
  RequestRedraw();
}

void PixelXYView::ClearPosition() {
  for (Label label : {kXLabel, kYLabel, kSliceLabel, kFaceLabel}) ShowLabelText(labels_[label], kAbsentValueText);
}

void PixelXYView::ClearPointerPosition() {
  ShowLabelText(labels_[kXLabel], kAbsentValueText);
  ShowLabelText(labels_[kYLabel], kAbsentValueText);
}

// Before any valid SetCubeFace call face_ is 0, which shows "+x".
void PixelXYView::ShowRememberedFace() { SetCubeFace(face_); }

void PixelXYView::SetTextColor(const qel::Color& colour) {
  for (qel::StaticTextLine* label : labels_) label->SetTextColor(colour);
}

}  // namespace dravolith
