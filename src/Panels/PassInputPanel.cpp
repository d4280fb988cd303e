/*
 * Builds and runs the page on which a shader pass's inputs and parameters are edited. A row of
 * thumbnail slots shows what feeds each input, three buttons act on the selected slot, and a list
 * holds one cell per declared parameter. Slot actions change the pass's input records first and
 * the thumbnail with them, while parameter cells write straight into the linked program. The
 * signal modified reports a texture set or an input reset; picture_changed reports a new uniform
 * value or a switch to the keyboard. The selection in selected_input_ links the slots to the
 * buttons.
 */
#include "Panels/PassInputPanel.h"

#include <GL/glew.h>

#include <sigc++/functors/mem_fun.h>

#include <algorithm>
#include <functional>

#include "Composition/DravContext.h"
#include "Composition/ShaderParameter.h"
#include "Documents/ProceduralImageItem.h"
#include "Qel/Controls/Button.h"
#include "Qel/Controls/TextInputLineFramed.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ColorCell.h"
#include "Qel/Lists/CurveCell.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Lists/SliderCells.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Text/TextBlock.h"
#include "Qel/TextureViews/TextureArea.h"
#include "Qel/Threads/WindowThread.h"
#include "QelCore/FileDialogs.h"
#include "QelCore/OutputDevice.h"
#include "QelGraphics/Bitmap/ImageInterface.h"
#include "QelGraphics/Device/IOpenGLBaseTexture.h"
#include "QelGraphics/Device/OpenGL/IOpenGLShader.h"
#include "QelGraphics/Display/GraphicsDisplay.h"
#include "QelGraphics/Resources/GLTextureResourceManager.h"

namespace dravolith {

// The page's views and textures. The views are kept as plain pointers for later updates and are
// placed in the layout; nothing here deletes them. Slots and frames share one index, which is also
// the index of the pass's input.
struct PassInputPanelImpl {
  qel::ObjectRef<qel::VLayout> layout;
  std::array<qel::MultiLayerTextureArea*, PassInputPanel::kSlots> slots{};
  std::array<qel::TextContainerUI*, PassInputPanel::kSlots> frames{};
  std::array<qel::StyledButton*, 3> buttons{};
  qel::ListView* parameters = nullptr;
  std::vector<qel::ListEntry*> cells;
  // The checkerboard behind an input with nothing bound. It may be null if the texture could not
  // be made, so its user checks first.
  qel::ObjectRef<qel::IOpenGLBaseTexture> empty_texture;
  // The icons of 2D, volume and cube-map inputs.
  std::array<qel::ObjectRef<qel::IOpenGLBaseTexture>, 3> icons;
  // Null until the keyboard is first chosen for an input, then reused for each later choice.
  qel::ObjectRef<qel::IOpenGLBaseTexture> key_map_label;
};

namespace {

// The values index the icon array, which the constructor fills in this order. kNoIcon must be
// tested before the cast to size_t, as -1 would turn into a huge index.
enum IconKind { kIcon2D = 0, kIconVolume = 1, kIconCube = 2, kNoIcon = -1 };


// An RGBA8 picture of width x height, texel(x, y) giving 0xAABBGGRR.
qel::ObjectRef<qel::IOpenGLBaseTexture> MakePicture(int32_t width, int32_t height,
                                                    const std::function<uint32_t(int32_t, int32_t)>& texel) {
  auto bitmap = std::make_unique<qel::Image2D>(qel::RGBA8_UNORM, width, height, 1);
  qel::ImageSurface& surface = bitmap->GetSurface(0);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) surface.WritePixel32(x, y, texel(x, y));
  }
  qel::ObjectRef<qel::BaseTexture> texture = qel::CreateTextureFromBitmapData(std::move(bitmap), __FILE__, __LINE__);
  // A failed creation gives a null reference instead of an error, which is why the places that
  // draw these pictures test them.
  return texture ? qel::BaseTexture::GetDeviceTexture(texture.Get()) : qel::ObjectRef<qel::IOpenGLBaseTexture>();
}

// White strokes on transparency: a square for 2D, two offset squares for a volume, an unfolded cross for
// a cube map.
uint32_t IconTexel(int32_t kind, int32_t x, int32_t y) {
  constexpr uint32_t kInk = 0xffffffffu;
  // True on the one-pixel edge of the rectangle, corners included, and false within and outside
  // it. For the 2D square from 3 to 17, (3, 10) lies on the left edge and is inked, while (10, 10)
  // is inside but on no edge and stays clear.
  const auto outline = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const bool inside = x >= x0 && x <= x1 && y >= y0 && y <= y1;
    return inside && (x == x0 || x == x1 || y == y0 || y == y1);
  };
  switch (kind) {
    case kIcon2D: return outline(3, 3, 17, 17) ? kInk : 0u;
    case kIconVolume: return outline(2, 6, 14, 18) || outline(6, 2, 18, 14) ? kInk : 0u;
    // A tall and a wide rectangle crossing at the middle: 7 to 13 by 1 to 19 and 1 to 19 by 7 to
    // 13. Their edges together draw the cross, including the small square where they overlap.
    default: return outline(7, 1, 13, 19) || outline(1, 7, 19, 13) ? kInk : 0u;
  }
}

int32_t IconOfDeclared(TextureKind kind) {
  switch (kind) {
    case TextureKind::k2D: return kIcon2D;
    case TextureKind::k3D: return kIconVolume;
    case TextureKind::kCube: return kIconCube;
    default: return kNoIcon;
  }
}

// Works from the loaded texture's class, where IconOfDeclared() works from what the shader
// declares. Arrays, sparse and rectangle textures count as 2D, and cube arrays as cubes; a null
// pointer fails each cast and gives kNoIcon.
int32_t IconOfTexture(const qel::BaseTexture* texture) {
  if (dynamic_cast<const qel::Texture2D*>(texture) || dynamic_cast<const qel::Texture2DArray*>(texture) ||
      dynamic_cast<const qel::Texture2DSparse*>(texture) || dynamic_cast<const qel::TextureRectangle*>(texture)) {
    return kIcon2D;
  }
  if (dynamic_cast<const qel::TextureVolume*>(texture)) return kIconVolume;
  if (dynamic_cast<const qel::TextureCube*>(texture) || dynamic_cast<const qel::TextureCubeArray*>(texture)) {
    return kIconCube;
  }
  return kNoIcon;
}

// The blend adds the source and keeps the background by one minus the source alpha, which suits
// colours already multiplied by alpha. An icon texel of 0 leaves the thumbnail as it was, and
// 0xffffffff covers it with white.
qel::TextureLayer Layer(const qel::ObjectRef<qel::IOpenGLBaseTexture>& texture, qel::TexCoordMode mode) {
  qel::TexCoordTransform coordinates;
  coordinates.SetMode(mode);
  return qel::TextureLayer(texture, coordinates, qel::Color(0xffffffffu), false,
                           {true, qel::BLEND_ONE, qel::BLEND_ONE_MINUS_SRC_ALPHA});
}

// Runs the program's update of one uniform; a parameter the program lost keeps its cell without effect.
// The value goes into the program; `changed` tells the canvas that the passes' pictures are out of date.
void SetUniform(ShaderPass* pass, int32_t location, sigc::signal<void>* changed,
                const std::function<void(qel::IOpenGLShaderProgram&)>& set) {
  // OpenGL reports -1 for a name that is no active uniform, so a declared parameter the shader
  // doesn't use ends here, and no signal is sent for it.
  if (!pass || !pass->program_ || location < 0) return;
  // The setter runs between Begin() and End(), and the signal goes out only after End(), so
  // listeners that draw don't do so in the middle of the update.
  pass->program_->Begin(false);
  set(*pass->program_);
  pass->program_->End(false);
  changed->emit();
}

}  // namespace

// The pass must not be null, as building reads it at once; Of() checks that. The textures are made
// before BuildSlots(), which already paints them into the slots. BuildSlots() and
// BuildParameters() append to the same layout, so their order is the order on screen.
PassInputPanel::PassInputPanel(ShaderPass* pass) : pass_(pass), impl_(std::make_unique<PassInputPanelImpl>()) {
  impl_->layout = qel::ObjectRef<qel::VLayout>::Adopt(new qel::VLayout());
  impl_->empty_texture = MakePicture(kEmptySide, kEmptySide, [](int32_t x, int32_t y) {
    // Squares of 8 texels: (0, 0) gives 0 + 0, even, the lighter grey; (8, 0) gives 1, the darker;
    // (8, 8) gives 2, the lighter again. The colours are greys, so the order of red and blue
    // doesn't matter.
    return ((x / 8 + y / 8) % 2 == 0) ? 0xff535353u : 0xff323232u;
  });
  for (int32_t kind = 0; kind < 3; ++kind) {
    impl_->icons[static_cast<size_t>(kind)] =
        MakePicture(kIconSide, kIconSide, [kind](int32_t x, int32_t y) { return IconTexel(kind, x, y); });
  }
  BuildSlots();
  BuildParameters();
  qel::VLayout& layout = *impl_->layout;
  layout.SetSpaceBetweenChildren(qel::UIScaledPixels(kSpacing));
  layout.SetHorizontalPadding(qel::UIScaledPixels(kSpacing));
  layout.SetVerticalPadding(qel::UIScaledPixels(kSpacing));
}

PassInputPanel::~PassInputPanel() = default;

// Creates the page on first request and keeps it in the pass, so later calls answer the same page
// with its selection. The cast back is unchecked, so nothing but a PassInputPanel may be stored in
// input_page_.
std::shared_ptr<PassInputPanel> PassInputPanel::Of(ShaderPass* pass) {
  if (!pass) return nullptr;
  if (!pass->input_page_) pass->input_page_ = std::make_shared<PassInputPanel>(pass);
  return std::static_pointer_cast<PassInputPanel>(pass->input_page_);
}

qel::VLayout* PassInputPanel::GetLayout() const { return impl_->layout.Get(); }

void PassInputPanel::BuildSlots() {
  auto* row = new qel::HLayout();
  row->SetContentStacking(qel::STACK_CENTER);
  row->SetSpaceBetweenChildren(qel::UIScaledPixels(kSpacing));
  row->SetHorizontalPadding(0);
  row->SetVerticalPadding(0);
  for (int32_t i = 0; i < kSlots; ++i) {
    auto* slot = new qel::MultiLayerTextureArea(4, __FILE__, __LINE__);
    slot->SetColor(qel::Color(kThumbnailBackground), true, {false, qel::BLEND_ONE, qel::BLEND_ZERO});
    // Equal minimum and maximum sizes pin the thumbnail, whatever the size of the picture shown in
    // it.
    slot->SetMinimumSize(qel::UIScaledPixels(kThumbnailSide), qel::UIScaledPixels(kThumbnailSide));
    slot->SetMaximumSize(qel::UIScaledPixels(kThumbnailSide), qel::UIScaledPixels(kThumbnailSide));
    slot->EnableDoubleClick();
    impl_->slots[static_cast<size_t>(i)] = slot;
    ShowEmpty(i);
    // Must follow ShowEmpty(), which clears the numbered layers and would wipe the icon.
    ShowDeclaredIcon(i);

    auto* padding = new qel::VLayout();
    const int32_t pad = qel::UIScaledPixels(kThumbnailPadding);
    padding->SetHorizontalPadding(pad);
    padding->SetVerticalPadding(pad);
    padding->AppendView(slot, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
    auto* frame = new qel::TextContainerUI(__FILE__, __LINE__);
    frame->SetBorderColor(qel::Color(kFrameNormal));
    frame->SetLayout(padding);
    impl_->frames[static_cast<size_t>(i)] = frame;
    auto* column = new qel::VLayout();
    column->AppendView(frame, 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
    row->AppendLayout(column, 0, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);

    // The double click and the Delete key below act on selected_input_, not on the slot that
    // received the event; it is the mouse-down handler that makes this slot the selected one.
    slot->mouse_double_click_notify.connect(sigc::mem_fun(*this, &PassInputPanel::ChooseSelectedInputTexture));
    slot->mouse_down.connect([this, i](int, int, unsigned long, unsigned long) { SelectInput(i); });
    slot->key_down.connect([this](unsigned long, unsigned long key, unsigned long, const char*, unsigned short) {
      if (key == kDeleteKey) ResetSelectedInput();
    });
  }
  impl_->layout->AppendLayout(row, 0);

  auto* buttons = new qel::HLayout();
  buttons->SetContentStacking(qel::STACK_START);
  buttons->SetSpaceBetweenChildren(qel::UIScaledPixels(kSpacing));
  buttons->SetHorizontalPadding(0);
  buttons->SetVerticalPadding(0);
  // The order is fixed by the connections below and by GetButton(): 0 sets a texture, 1 uses the
  // keyboard, 2 resets.
  const char* labels[] = {"Set Texture", "Use Keyboard", "Reset"};
  for (size_t b = 0; b < 3; ++b) {
    impl_->buttons[b] = new qel::StyledButton(labels[b], __FILE__, __LINE__);
    buttons->AppendView(impl_->buttons[b], 0, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_OWN);
  }
  impl_->buttons[0]->clicked_notify.connect(sigc::mem_fun(*this, &PassInputPanel::ChooseSelectedInputTexture));
  impl_->buttons[1]->clicked_notify.connect(sigc::mem_fun(*this, &PassInputPanel::UseKeyboardForSelectedInput));
  impl_->buttons[2]->clicked_notify.connect(sigc::mem_fun(*this, &PassInputPanel::ResetSelectedInput));
  // No input is selected yet, so the buttons would have nothing to act on; SelectInput() enables
  // them.
  DisableInputButtons();
  impl_->layout->AppendLayout(buttons, 0);
}

// The list view is made even for a pass that isn't linked or has no context, so GetParameterList()
// has a view to answer and the page keeps its shape; it then has no cells.
void PassInputPanel::BuildParameters() {
  impl_->parameters = new qel::ListView(__FILE__, __LINE__);
  impl_->parameters->EnableVerticalScrollBar();
  impl_->parameters->EnableHorizontalScrollBar();
  if (pass_->linked_ && pass_->context_) {
    // The handlers below capture these two pointers and the location by value. The pass and this
    // page's signal must therefore outlive the cells that call them.
    ShaderPass* pass = pass_;
    sigc::signal<void>* changed = &picture_changed;
    for (const std::unique_ptr<ShaderParameter>& declared : pass_->context_->GetParameters()) {
      const std::string& name = declared->GetName();
      // Looked up once, while the page is built, and -1 without a program. The cell is still made
      // in that case, but SetUniform() ignores its changes.
      const int32_t at = pass_->program_ ? pass_->program_->GetUniformLocation(name) : -1;
      qel::ListEntry* cell = nullptr;
      switch (declared->GetType()) {
        case ShaderParameterType::kBool: {
          const auto& p = static_cast<const ShaderParameterBool&>(*declared);
          auto* box = new qel::CellCheckBox(name, true, __FILE__, __LINE__);
          // As in the other cases, the declared value is put into the cell before the handler is
          // connected, so filling the list writes no uniform and emits no picture_changed.
          if (p.GetValue()) box->Activate();
          box->value_changed.connect([pass, at, changed](bool on) {
            SetUniform(pass, at, changed, [&](qel::IOpenGLShaderProgram& program) { program.SetUniform1i(at, on ? 1 : 0); });
          });
          cell = box;
          break;
        }
        case ShaderParameterType::kFloat: {
          const auto& p = static_cast<const ShaderParameterFloat&>(*declared);
          // Takes a double so that one handler fits both the slider and the spin box; the value is
          // narrowed to float only when it is written.
          const auto set = [pass, at, changed](double value) {
            SetUniform(pass, at, changed, [&](qel::IOpenGLShaderProgram& program) {
              program.SetUniform1f(at, static_cast<float>(value));
            });
          };
          // A declared range selects a slider, which needs two ends; without one the value is
          // typed or stepped in a spin box.
          if (p.HasRange()) {
            auto* slider = new qel::CellFloatSlider(name, true, __FILE__, __LINE__);
            slider->SetRange(static_cast<float>(p.GetMinimum()), static_cast<float>(p.GetMaximum()));
            slider->SetValue(static_cast<float>(p.GetValue()));
            slider->value_changed.connect(set);
            cell = slider;
          } else {
            auto* spin = new qel::CellSpinBoxDouble(name, true, __FILE__, __LINE__);
            spin->SetValue(p.GetValue());
            spin->value_changed.connect(set);
            cell = spin;
          }
          break;
        }
        case ShaderParameterType::kInt: {
          const auto& p = static_cast<const ShaderParameterInt&>(*declared);
          // The cast drops the fraction towards zero: a slider position of 2.9 writes 2, and -2.9
          // writes -2.
          const auto set = [pass, at, changed](double value) {
            SetUniform(pass, at, changed, [&](qel::IOpenGLShaderProgram& program) {
              program.SetUniform1i(at, static_cast<int32_t>(value));
            });
          };
          if (p.HasRange()) {
            auto* slider = new qel::CellIntegerSlider(name, true, __FILE__, __LINE__);
            slider->SetRange(static_cast<float>(p.GetMinimum()), static_cast<float>(p.GetMaximum()));
            slider->SetValue(static_cast<float>(p.GetValue()));
            slider->value_changed.connect(set);
            cell = slider;
          } else {
            auto* spin = new qel::CellSpinBox(name, true, __FILE__, __LINE__);
            spin->SetValue(p.GetValue());
            // The spin box's whole number passes through the shared handler as a double. A double
            // holds each 32-bit integer exactly, so it comes back unchanged.
            spin->value_changed.connect([set](int32_t value) { set(value); });
            cell = spin;
          }
          break;
        }
        case ShaderParameterType::kRGB:
        case ShaderParameterType::kRGBA: {
          // One kind of cell serves both colour types. For RGB the alpha is shown as a fixed 1.0
          // and the handler drops the fourth channel, writing three floats; RGBA writes four. The
          // count has to match the uniform's type, or OpenGL rejects the write.
          auto* colour = new qel::CellRGB(name, true, __FILE__, __LINE__);
          if (declared->GetType() == ShaderParameterType::kRGB) {
            const auto& p = static_cast<const ShaderParameterRGB&>(*declared);
            colour->SetChannels(p.GetRed(), p.GetGreen(), p.GetBlue(), 1.0);
            colour->value_changed.connect([pass, at, changed](double r, double g, double b, double) {
              SetUniform(pass, at, changed, [&](qel::IOpenGLShaderProgram& program) {
                program.SetUniform3f(at, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b));
              });
            });
          } else {
            const auto& p = static_cast<const ShaderParameterRGBA&>(*declared);
            colour->SetChannels(p.GetRed(), p.GetGreen(), p.GetBlue(), p.GetAlpha());
            colour->value_changed.connect([pass, at, changed](double r, double g, double b, double a) {
              SetUniform(pass, at, changed, [&](qel::IOpenGLShaderProgram& program) {
                program.SetUniform4f(at, static_cast<float>(r), static_cast<float>(g), static_cast<float>(b),
                                     static_cast<float>(a));
              });
            });
          }
          cell = colour;
          break;
        }
        case ShaderParameterType::kSplineCurve:
          // Shown, bound to nothing.
          cell = new qel::CellCurvePreview(name, true, __FILE__, __LINE__);
          break;
      }
      // Still null only for a type that no case above handles; such a parameter gets no row.
      if (!cell) continue;
      // The vector and the list are filled together, so a cell's index here is its row's place in
      // the list.
      impl_->cells.push_back(cell);
      impl_->parameters->AddEntry(cell);
    }
  }
  impl_->layout->AppendView(impl_->parameters, 1, qel::MINOR_POSITION_START, qel::MINOR_SIZE_FULL, 100.0f);
}

// Puts the checkerboard in as the base picture and clears the numbered layers drawn with it, which
// removes an old icon. It asks for no redraw, so a caller changing a visible slot must do that, as
// ResetInput() does.
void PassInputPanel::ShowEmpty(int32_t slot) {
  qel::MultiLayerTextureArea* view = impl_->slots[static_cast<size_t>(slot)];
  if (impl_->empty_texture) {
    qel::TexCoordTransform coordinates;
    coordinates.SetMode(qel::TexCoordMode::Normalized);
    coordinates.SetTexCoords(0.0f, 0.0f, 1.0f, 1.0f);
    const qel::TextureLayer layer(impl_->empty_texture, coordinates, qel::Color(0xffffffffu), true,
                                  {false, qel::BLEND_ONE, qel::BLEND_ZERO});
    view->SetPaintLayer(&layer);
  }
  for (int32_t i = 0; i < view->GetLayerCount(); ++i) view->SetPaintLayer(i, nullptr);
}

// Finds the sampler declared for this input by its index and puts the icon of its kind in layer 0.
// The search ends at the first match, even when that kind has no icon. An input the shader doesn't
// declare gets none.
void PassInputPanel::ShowDeclaredIcon(int32_t slot) {
  if (!pass_->context_) return;
  for (const auto& [sampler, definition] : pass_->context_->GetTextures()) {
    if (definition.index != slot) continue;
    const int32_t icon = IconOfDeclared(definition.kind);
    if (icon != kNoIcon && impl_->icons[static_cast<size_t>(icon)]) {
      const qel::TextureLayer layer = Layer(impl_->icons[static_cast<size_t>(icon)], qel::TexCoordMode::AlignU0V0);
      impl_->slots[static_cast<size_t>(slot)]->SetPaintLayer(0, &layer);
    }
    return;
  }
}

void PassInputPanel::SelectInput(int32_t slot) {
  // The old frame is reset before the new one is coloured. In this order, choosing the selected
  // slot again still leaves it highlighted.
  if (selected_input_ >= 0 && selected_input_ < kSlots) SetFrameColour(selected_input_, kFrameNormal);
  if (slot < 0 || slot >= kSlots) return;
  selected_input_ = slot;
  SetFrameColour(slot, kFrameSelected);
  EnableInputButtons();
}

void PassInputPanel::ClearInputSelection() {
  if (selected_input_ >= 0 && selected_input_ < kSlots) SetFrameColour(selected_input_, kFrameNormal);
  // -1 stands for no selection; the methods that act on the selected input test for it and do
  // nothing.
  selected_input_ = -1;
  DisableInputButtons();
}

void PassInputPanel::ChooseSelectedInputTexture() {
  if (selected_input_ < 0) return;
  qel::WindowThread* thread = qel::GetCurrentWindowThread();
  if (!thread || !thread->HasGraphicsDisplay()) return;
  qel::FileDialog dialog(0);
  dialog.AddFilter("All files", "*");
  dialog.SetMultiSelect(false);
  // A dialog that isn't confirmed, or one that names no file, leaves the input as it was.
  if (!thread->GetGraphicsDisplay()->ShowOpenFileDialog(dialog) || dialog.GetFileNames().empty()) return;
  SetSelectedInputTexture(dialog.GetFileNames().front());
}

// Loads the file first and touches the slot and the pass only once a device texture exists, so a
// failed load keeps the previous input and picture. Answers whether the texture was set.
bool PassInputPanel::SetSelectedInputTexture(const std::string& path) {
  if (selected_input_ < 0 || selected_input_ >= kSlots || path.empty()) return false;
  qel::ObjectRef<qel::BaseTexture> texture = qel::CreateTextureFromFile(path, 0, __FILE__, __LINE__);
  qel::ObjectRef<qel::IOpenGLBaseTexture> device =
      texture ? qel::BaseTexture::GetDeviceTexture(texture.Get()) : qel::ObjectRef<qel::IOpenGLBaseTexture>();
  if (!device) {
    qel::LogPrintf(1, "[PassInputPanel::SetSelectedInputTexture] No texture from %s.", path.c_str());
    return false;
  }
  const size_t slot = static_cast<size_t>(selected_input_);
  qel::MultiLayerTextureArea* view = impl_->slots[slot];
  qel::TexCoordTransform coordinates;
  coordinates.SetMode(qel::TexCoordMode::Normalized);
  coordinates.SetTexCoords(0.0f, 0.0f, 1.0f, 1.0f);
  coordinates.wrap_u = coordinates.wrap_v = qel::WRAP_CLAMP_TO_BORDER;
  const qel::TextureLayer picture(device, coordinates, qel::Color(0xffffffffu), true,
                                  {false, qel::BLEND_ONE, qel::BLEND_ZERO});
  view->SetPaintLayer(&picture);
  // The base picture and the numbered layers are set separately: clearing these removes the
  // previous icon and leaves the picture just set. The new icon must come after the loop.
  for (int32_t i = 0; i < view->GetLayerCount(); ++i) view->SetPaintLayer(i, nullptr);
  // The icon follows the texture actually loaded, which may differ in kind from the one the shader
  // declares.
  const int32_t icon = IconOfTexture(texture.Get());
  if (icon != kNoIcon && impl_->icons[static_cast<size_t>(icon)]) {
    const qel::TextureLayer layer = Layer(impl_->icons[static_cast<size_t>(icon)], qel::TexCoordMode::AlignU0V0);
    view->SetPaintLayer(0, &layer);
  }
  // Plain linear filtering in both directions reads only the base level, so the texture needs no
  // mipmaps.
  device->SetFiltering(GL_LINEAR, GL_LINEAR);
  // The texture and its path are stored as a pair, and ResetInput() clears them as a pair.
  pass_->inputs_[slot].texture_ = texture;
  pass_->inputs_[slot].file_name_ = path;
  view->RequestRedraw();
  modified.emit();
  return true;
}

// Drops whatever feeds the input, be it another pass, a texture or the keyboard, and returns the
// thumbnail to its empty look. Answers false, with no signal, for a slot out of range or an input
// that had nothing bound.
bool PassInputPanel::ResetInput(int32_t slot) {
  if (slot < 0 || slot >= kSlots) return false;
  const size_t i = static_cast<size_t>(slot);
  if (!pass_->input_passes_[i] && !pass_->inputs_[i].texture_ && !pass_->keymap_inputs_[i]) return false;
  pass_->input_passes_[i].reset();
  pass_->inputs_[i].texture_.Release();
  pass_->inputs_[i].file_name_.clear();
  pass_->keymap_inputs_[i] = false;
  // Back to the state BuildSlots() gives a new slot: first the checkerboard, then the icon of the
  // declared kind on top.
  ShowEmpty(slot);
  ShowDeclaredIcon(slot);
  impl_->slots[i]->RequestRedraw();
  modified.emit();
  return true;
}

// Needs no test of its own: with nothing selected the index is -1, which ResetInput() refuses.
void PassInputPanel::ResetSelectedInput() { ResetInput(selected_input_); }

void PassInputPanel::UseKeyboardForSelectedInput() {
  if (selected_input_ < 0 || selected_input_ >= kSlots) return;
  const size_t i = static_cast<size_t>(selected_input_);
  // A pass or texture is removed first so that the keyboard is the input's only source. The flag
  // has to be set afterwards, because ResetInput() clears it. In this case modified is emitted
  // too, ahead of picture_changed.
  if (pass_->input_passes_[i] || pass_->inputs_[i].texture_) ResetInput(selected_input_);
  pass_->keymap_inputs_[i] = true;
  // The label text is the same for each input, so it is rendered once. If that fails the reference
  // stays null, the next call tries again, and the input still uses the keyboard with its
  // thumbnail unchanged.
  if (!impl_->key_map_label) {
    qel::TextBlock* block = nullptr;
    if (qel::TextBlock::Create(block)) {
      qel::TextBlock::SetBackgroundColor(block, qel::Color(0xff000000u));
      qel::TextBlock::SetTextColor(block, qel::Color(0xffffffffu));
      qel::TextBlock::SetFontStyleItalic(block);
      qel::TextBlock::SetFontWeight(block, 700);
      qel::TextBlock::SetText(block, kKeyMapText);
      impl_->key_map_label = qel::TextBlock::RenderToDeviceTexture(block);
      qel::TextBlock::Destroy(block);
    }
  }
  if (impl_->key_map_label) {
    const qel::TextureLayer label = Layer(impl_->key_map_label, qel::TexCoordMode::Centered);
    impl_->slots[i]->SetPaintLayer(&label);
  }
  impl_->slots[i]->RequestRedraw();
  picture_changed.emit();
}

// Changes only the thumbnail: the name of the feeding pass as the base picture, with the 2D icon
// on it. It neither binds the pass nor emits a signal, so the caller has to see to both.
void PassInputPanel::ShowInputPass(int32_t slot, const std::string& name) {
  if (slot < 0 || slot >= kSlots) return;
  qel::MultiLayerTextureArea* view = impl_->slots[static_cast<size_t>(slot)];
  qel::TextBlock* block = nullptr;
  // The label is rendered anew at each call, since the name differs. If no block or label can be
  // made, the earlier base picture stays, but the numbered layers are still replaced.
  if (qel::TextBlock::Create(block)) {
    qel::TextBlock::SetBackgroundColor(block, qel::Color(0xff000000u));
    qel::TextBlock::SetTextColor(block, qel::Color(0xffffffffu));
    qel::TextBlock::SetText(block, name);
    const qel::ObjectRef<qel::IOpenGLBaseTexture> label = qel::TextBlock::RenderToDeviceTexture(block);
    qel::TextBlock::Destroy(block);
    if (label) {
      const qel::TextureLayer layer = Layer(label, qel::TexCoordMode::Centered);
      view->SetPaintLayer(&layer);
    }
  }
  for (int32_t i = 0; i < view->GetLayerCount(); ++i) view->SetPaintLayer(i, nullptr);
  if (impl_->icons[kIcon2D]) {
    const qel::TextureLayer icon = Layer(impl_->icons[kIcon2D], qel::TexCoordMode::AlignU0V0);
    view->SetPaintLayer(0, &icon);
  }
  view->RequestRedraw();
}

void PassInputPanel::EnableInputButtons() {
  for (qel::StyledButton* button : impl_->buttons) button->Enable();
}

void PassInputPanel::DisableInputButtons() {
  for (qel::StyledButton* button : impl_->buttons) button->Disable();
}

void PassInputPanel::SetFrameColour(int32_t slot, uint32_t argb) {
  if (slot < 0 || slot >= kSlots) return;
  impl_->frames[static_cast<size_t>(slot)]->SetBorderColor(qel::Color(argb));
  impl_->frames[static_cast<size_t>(slot)]->RequestRedraw();
}

// Answers 0 for a slot out of range. That is also the value of a fully transparent black, so it
// does not prove a bad index by itself.
uint32_t PassInputPanel::GetFrameColour(int32_t slot) const {
  if (slot < 0 || slot >= kSlots) return 0;
  return impl_->frames[static_cast<size_t>(slot)]->GetBorderColor().ToARGB();
}

qel::MultiLayerTextureArea* PassInputPanel::GetSlotView(int32_t slot) const {
  return slot >= 0 && slot < kSlots ? impl_->slots[static_cast<size_t>(slot)] : nullptr;
}

// The index follows the label order in BuildSlots(); an index outside 0 to 2 gives null.
qel::StyledButton* PassInputPanel::GetButton(int32_t index) const {
  return index >= 0 && index < 3 ? impl_->buttons[static_cast<size_t>(index)] : nullptr;
}

qel::ListView* PassInputPanel::GetParameterList() const { return impl_->parameters; }

// A reference into this page, valid only as long as the page lives; parameters whose type has no
// cell are absent, so an index need not match the context's list.
const std::vector<qel::ListEntry*>& PassInputPanel::GetParameterCells() const { return impl_->cells; }

}  // namespace dravolith
