#include "Qel/Controls/MenuPage.h"

#include "Qel/Compositor/WindowCompositor.h"

namespace qel {

void MenuPage::Close() {
  stay_open_ = false;
  if (WindowCompositor* compositor = OwnCompositor()) compositor->RemoveMenu(this);
}

}  // namespace qel
