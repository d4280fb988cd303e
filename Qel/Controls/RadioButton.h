#pragma once
// Radio buttons and the group that keeps one of its members active. Each member holds one reference on its
// group, taken when it joins and dropped when it leaves, so a group nobody else holds goes with its last
// member and a group its owner holds survives it. A destroyed group leaves its members ungrouped.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <sigc++/signal.h>

#include "Qel/Controls/CheckBox.h"
#include "Qel/Painter/PaintLayer.h"

namespace qel {

class RadioButton;

// What a radio button draws with: the disc and dot pictures as device textures. The eight layer slots (active
// and inactive, by prelight, pressed, normal, disabled) have no setter: the button draws from the textures.
struct RadioButtonImages {
  explicit RadioButtonImages(RadioButton* owner);
  ~RadioButtonImages();
  RadioButtonImages(const RadioButtonImages&) = delete;
  RadioButtonImages& operator=(const RadioButtonImages&) = delete;

  std::array<std::unique_ptr<AbstractPaintLayer>, 8> layers;
  AbstractPaintLayer* chosen = nullptr;
  DeviceTextureRef disc;
  DeviceTextureRef dot;
  RadioButton* owner;
};

class RadioButtonGroup : public InitiallyUnownedObject {
  QEL_OBJECT_TYPE(RadioButtonGroup, InitiallyUnownedObject)

 public:
  explicit RadioButtonGroup(const char* file = nullptr, int line = 0) {}
  // Leaves every member ungrouped.
  ~RadioButtonGroup() override;

  // Null and buttons already here are ignored; a button of another group leaves it first. The first member
  // becomes active, later ones inactive, without signals.
  void AddButton(RadioButton* button);
  // The member before the one that leaves becomes active when the active one leaves. May destroy the group
  // when that member held its last reference.
  void RemoveButton(RadioButton* button);
  // Every other member inactive, then the button active; each emits changed when emit is set.
  void SetActiveButton(RadioButton* button, bool emit);
  void ActivateButton(RadioButton* button);
  int32_t GetButtonCount() const;

 private:
  std::vector<ObjectWeakRef<RadioButton>> members_;
};

class RadioButton : public CheckLogic {
  QEL_OBJECT_TYPE(RadioButton, CheckLogic)

 public:
  // Active only for active 1; in no group.
  RadioButton(const std::string& label, int32_t active, const char* file = nullptr, int line = 0);
  ~RadioButton() override;

  void Draw(GraphicsEngine& engine, bool force) override;
  // In a group: through the group, with signals. Alone: only the flag.
  void Activate() override;
  // Alone only: a group keeps one member active.
  void Deactivate() override;
  void OnMouseClick(int x, int y, unsigned long buttons, unsigned long keys) override;

  void SetGroup(RadioButtonGroup* group);
  ObjectWeakRef<RadioButtonGroup> GetGroup() const { return group_; }
  // Index in the group, -1 when in none.
  int32_t GetIndex() const { return index_; }
  bool IsInGroup() const { return index_ != -1 && group_; }
  // changed is emitted when emit is set, also for an unchanged state, except while this button's click
  // switches the group.
  void SetState(bool active, bool emit);
  void SetActiveFlag(bool active);
  const RadioButtonImages& GetImages() const { return *images_; }

  sigc::signal<void, RadioButton*> clicked;
  sigc::signal<void, RadioButton*> changed;

 private:
  friend class RadioButtonGroup;

  void LeaveGroupForGood();

  bool switching_ = false;
  bool dying_ = false;
  ObjectWeakRef<RadioButtonGroup> group_;
  int32_t index_ = -1;
  std::unique_ptr<RadioButtonImages> images_;
};

}  // namespace qel
