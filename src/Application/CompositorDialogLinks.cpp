/*
 * Makes the compositor dialogs for a panel once it is built, opens them when the panel's request
 * signals fire, and passes an applied shader pass back to the panel to rename its entry.
 */
#include "Application/CompositorDialogLinks.h"

#include <memory>

#include "Dialogs/CompositorDialogs.h"
#include "Documents/ProceduralImageItem.h"
#include "Panels/CanvasTools.h"
#include "Panels/CompositorPanel.h"

namespace dravolith {

void AttachCompositorDialogs(CanvasTools* tools) {
  if (tools) tools->WhenCompositorBuilt([](CompositorPanel& tab) { AttachCompositorDialogs(&tab); });
}

void AttachCompositorDialogs(CompositorPanel* tab) {
  if (!tab) return;
  auto dialogs = std::make_shared<CompositorDialogs>(tab->GetController());
  // The tab keeps the dialogs and lets them go before itself, so the references to each other hold.
  CompositorDialogs* d = dialogs.get();
  tab->composition_info_requested.connect(
      [d](std::shared_ptr<ProceduralImageItem> item) { d->composition_info.Show(item); });
  tab->shader_pass_info_requested.connect(
      [d](std::shared_ptr<ProceduralImageItem> item) { d->shader_pass_info.Show(item); });
  tab->paste_requested.connect([d](std::shared_ptr<ProceduralImageItem> item) { d->create_layer.Show(item); });
  d->shader_pass_info.applied.connect([tab](std::shared_ptr<ShaderPass> pass) { tab->RenamePassEntry(pass); });
  // Handed over last, after all the connections are made: the handlers above hold only the raw
  // pointer, so the panel's reference is what keeps it valid.
  tab->KeepDialogs(std::move(dialogs));
}

}  // namespace dravolith
