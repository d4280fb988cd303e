#include "Panels/ToolsWindow.h"

#include <algorithm>

#include <sigc++/adaptors/bind.h>
#include <sigc++/connection.h>
#include <sigc++/functors/mem_fun.h>

#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Painter/PaintLayer.h"
#include "Qel/Tabs/TabView.h"
#include "Qel/TextureViews/CanvasView.h"
#include "Qel/TextureViews/MovableView.h"
#include "Qel/Views/BasicView.h"
#include "QelCore/Object.h"
#include "QelGraphics/Engine/EngineScopes.h"

namespace dravolith {

using qel::ObjectRef;

struct ToolsWindowImpl {
  qel::CanvasView* canvas = nullptr;
  ObjectRef<qel::MovableView> view;
  qel::TabView* tab_view = nullptr;
  // What the panel shrinks from and grows back to as the canvas changes size.
  int32_t wanted_width = 0;
  int32_t wanted_height = 0;
  // The canvas and the view may outlive this window.
  sigc::connection canvas_resized;
  sigc::connection grip_dragged;
};

namespace {


// The panel colour replaces what lies below it.
qel::ColorLayer PanelLayer() {
  return qel::ColorLayer(qel::ThemeColors::tools_window_background, true, {true, qel::BLEND_ONE, qel::BLEND_ZERO});
}

}  // namespace

ToolsWindow::ToolsWindow(qel::CanvasView* canvas) : impl_(std::make_unique<ToolsWindowImpl>()) {
  impl_->canvas = canvas;
}

ToolsWindow::~ToolsWindow() {
  impl_->canvas_resized.disconnect();
  impl_->grip_dragged.disconnect();
}

void ToolsWindow::Create() {
  if (impl_->view) return;
  auto* layout = new qel::VLayout();
  auto* tabs = new qel::TabView(__FILE__, __LINE__);
  layout->AppendView(tabs, 1, qel::MINOR_POSITION_CENTER, qel::MINOR_SIZE_FULL, 100.0f);
  layout->SetSpaceBetweenChildren(qel::UIScaledPixels(0));
  layout->SetHorizontalPadding(qel::UIScaledPixels(0));
  layout->SetVerticalPadding(qel::UIScaledPixels(0));

  // Held by this window from here on; the canvas takes a reference of its own.
  ObjectRef<qel::MovableView> view = ObjectRef<qel::MovableView>::Adopt(new qel::MovableView(__FILE__, __LINE__));
  view->SetLayout(layout);
  const qel::ColorLayer background = PanelLayer();
  view->SetPaintLayer(&background);
  view->EnableRenderToTexture();
  view->SetGeometryFromRect({0, 0, std::max(qel::UIScaledPixels(kWidth), 0), std::max(qel::UIScaledPixels(kHeight), 0)});
  view->SetMinimumHeight(qel::UIScaledPixels(kMinimumHeight));
  view->SetFixed(true);
  impl_->view = view;
  impl_->tab_view = tabs;
  impl_->wanted_width = view->GetWidth();
  impl_->wanted_height = view->GetHeight();
  // Connected after the view's own handler: the size the grip left is the one the user wants.
  impl_->grip_dragged =
      view->GetGrip()->mouse_drag.connect([impl = impl_.get()](int, int, int, int, unsigned long, unsigned long) {
        impl->wanted_width = impl->view->GetWidth();
        impl->wanted_height = impl->view->GetHeight();
      });

  if (qel::CanvasView* canvas = impl_->canvas) {
    view->mouse_down.connect(sigc::bind(sigc::mem_fun(*canvas, &qel::CanvasView::OnChildMouseDown), view.Get()));
    view->mouse_drag.connect(sigc::bind(sigc::mem_fun(*canvas, &qel::CanvasView::OnChildMouseDrag), view.Get()));
    canvas->AddMovableView(view.Get());
    impl_->canvas_resized =
        canvas->size_changed.connect([this](qel::Area*, int width, int height) { FitIntoCanvas(width, height); });
  }
}

int32_t ToolsWindow::AddTab(const std::string& name, qel::Layout* content) {
  return impl_->tab_view ? impl_->tab_view->AddTab(name, content) : -1;
}

qel::MovableView* ToolsWindow::GetView() const { return impl_->view.Get(); }

qel::TabView* ToolsWindow::GetTabView() const { return impl_->tab_view; }

void ToolsWindow::HideTab(int32_t index) {
  if (index >= 0 && impl_->tab_view) impl_->tab_view->HideTab(index);
}

bool ToolsWindow::IsActiveTab(int32_t index) const {
  return index >= 0 && impl_->tab_view && impl_->tab_view->IsActiveTab(index);
}

bool ToolsWindow::IsFixed() const { return impl_->view && impl_->view->IsFixed(); }

void ToolsWindow::ResetBackground() {
  if (!impl_->view) return;
  const qel::ColorLayer background = PanelLayer();
  impl_->view->SetPaintLayer(&background);
}

void ToolsWindow::FitIntoCanvas(int32_t canvas_width, int32_t canvas_height) {
  qel::MovableView* view = impl_->view.Get();
  if (!view) return;
  // The size first: the view's own limits may keep it larger than asked, and the place depends on it.
  view->SetSize(std::clamp(canvas_width, 0, impl_->wanted_width), std::clamp(canvas_height, 0, impl_->wanted_height));
  const qel::Geometry g = view->GetGeometry();
  view->SetGeometry(std::clamp(g.x, 0, std::max(canvas_width - g.width, 0)),
                    std::clamp(g.y, 0, std::max(canvas_height - g.height, 0)), g.width, g.height);
  // The content follows now: inside a layout pass the resize schedules no pass of its own.
  view->ComputeContentSize();
}

}  // namespace dravolith
