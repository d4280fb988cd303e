#pragma once
// The compositor tab's three dialogs live on the dialogs' floor, which the tab cannot reach: the
// application makes them and answers the tab's requests with them.
namespace dravolith {

class CanvasTools;
class CompositorPanel;

// Makes the dialogs on the calling window thread and gives them to the tools' compositor tab to keep, once
// that tab is built.
void AttachCompositorDialogs(CanvasTools* tools);
void AttachCompositorDialogs(CompositorPanel* tab);

}  // namespace dravolith
