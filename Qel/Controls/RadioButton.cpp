/*
 * Keeps one button of a group active and tells listeners about it. A click or Activate on a
 * grouped button goes to the group, which calls SetState back on its members; that stores the
 * flag, emits changed when asked and requests a redraw. Joining and leaving use SetActiveFlag
 * instead, which emits nothing. A button counts as grouped only while its index is not -1 and its
 * weak group pointer is live, so the group renumbers its members whenever one leaves. Slots may
 * delete buttons or drop the group, so the switching loops walk a copy of the list.
 */
#include "Qel/Controls/RadioButton.h"

#include <algorithm>

#include "Qel/Controls/ControlPictures.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Text/StaticText.h"
#include "QelGraphics/Engine/GraphicsEngine.h"
#include "QelGraphics/Resources/RawDataTextures.h"

namespace qel {
namespace {

// Keeps a group alive while its members' slots run. A group still floating is left alone: taking and
// dropping a reference on it would destroy it.
class GroupHold {
 public:
  // Null is stored for a floating group, which turns both ends into no-ops. The choice is made
  // once, so the two calls match even if the group stops floating in between.
  explicit GroupHold(RadioButtonGroup* group) : group_(group->OwnsInitialReference() ? group : nullptr) {
    if (group_) group_->AddReference();
  }
  ~GroupHold() {
    if (group_) group_->RemoveReference();
  }
  // A copy would drop the same reference twice.
  GroupHold(const GroupHold&) = delete;
  GroupHold& operator=(const GroupHold&) = delete;

 private:
  RadioButtonGroup* group_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// RadioButtonImages

RadioButtonImages::RadioButtonImages(RadioButton* owner_button)
    : disc(CreateDeviceTextureFromRawData(kRadioDiscPicture.block, kRadioDiscPicture.size)),
      dot(CreateDeviceTextureFromRawData(kRadioDotPicture.block, kRadioDotPicture.size)),
      owner(owner_button) {}

RadioButtonImages::~RadioButtonImages() {
  chosen = nullptr;
  for (auto& layer : layers) layer.reset();
  dot.Release();
  disc.Release();
}

// ---------------------------------------------------------------------------------------------------------
// RadioButtonGroup

RadioButtonGroup::~RadioButtonGroup() {
  // Members can outlive the group. Index -1 sends their later clicks and Activate calls down the
  // ungrouped path; their active flags stay as they are.
  for (ObjectWeakRef<RadioButton>& member : members_) {
    if (RadioButton* button = member.Get()) {
      button->group_ = nullptr;
      button->index_ = -1;
    }
  }
}

void RadioButtonGroup::AddButton(RadioButton* button) {
  if (!button || !button->IsA(RadioButton::kTypeInfo)) return;
  for (const ObjectWeakRef<RadioButton>& member : members_) {
    if (member.Get() == button) return;
  }
  // Must come before SetGroup: the old group is reached through group_, and its RemoveButton
  // resets the index and flag that are set below.
  if (button->IsInGroup()) button->group_->RemoveButton(button);
  button->SetGroup(this);
  const bool first = members_.empty();
  // The index is the button's place in the list: with two members present, the newcomer gets 2 and
  // starts inactive.
  button->index_ = first ? 0 : static_cast<int32_t>(members_.size());
  button->SetActiveFlag(first);
  members_.emplace_back(button);
  AddReference();  // the member's
}

void RadioButtonGroup::RemoveButton(RadioButton* button) {
  if (!button) return;
  auto it = std::find_if(members_.begin(), members_.end(), [button](const auto& m) { return m.Get() == button; });
  if (it == members_.end()) return;
  // Read before the flag is cleared; it decides whether another member has to take over.
  const bool was_active = button->IsActive();
  size_t place = static_cast<size_t>(it - members_.begin());
  button->index_ = -1;
  button->SetActiveFlag(false);
  members_.erase(it);
  if (was_active && !members_.empty()) {
    // With A, B, C and B active, B leaves from place 1 and A at 0 takes over. When A leaves from
    // place 0, the new first member does.
    const size_t next = place > 0 ? place - 1 : 0;
    if (RadioButton* heir = members_[next].Get()) heir->SetActiveFlag(true);
  }
  // The erase moved later members down one place, so C goes from index 2 to 1.
  for (size_t i = 0; i < members_.size(); ++i) {
    if (RadioButton* member = members_[i].Get()) member->index_ = static_cast<int32_t>(i);
  }
  // Last: this may be the reference that keeps the group.
  RemoveReference();
}

void RadioButtonGroup::SetActiveButton(RadioButton* button, bool emit) {
  auto it = std::find_if(members_.begin(), members_.end(), [button](const auto& m) { return m.Get() == button; });
  if (it == members_.end()) return;
  if (!button) {
    members_.erase(it);
    return;
  }
  // Slots may change the group or delete members: walk a copy, and keep the group meanwhile.
  GroupHold keep(this);
  const std::vector<ObjectWeakRef<RadioButton>> members = members_;
  // The others are cleared first, so with emit set their slots run before the chosen button turns
  // active.
  for (const ObjectWeakRef<RadioButton>& member : members) {
    if (RadioButton* other = member.Get(); other && other != button) other->SetState(false, emit);
  }
  ObjectWeakRef<RadioButton> chosen(button);
  if (chosen) chosen->SetState(true, emit);
}

void RadioButtonGroup::ActivateButton(RadioButton* button) {
  GroupHold keep(this);
  const std::vector<ObjectWeakRef<RadioButton>> members = members_;
  for (const ObjectWeakRef<RadioButton>& member : members) {
    // During a click switching_ mutes the clicked button here; OnMouseClick emits its changed once
    // the whole group has been switched.
    if (RadioButton* each = member.Get()) each->SetState(each == button, true);
  }
}

int32_t RadioButtonGroup::GetButtonCount() const {
  return static_cast<int32_t>(std::count_if(members_.begin(), members_.end(), [](const auto& m) { return !m.IsNull(); }));
}

// ---------------------------------------------------------------------------------------------------------
// RadioButton

RadioButton::RadioButton(const std::string& label, int32_t active, const char* file, int line)
    : CheckLogic(label, 1, file, line), images_(std::make_unique<RadioButtonImages>(this)) {
  // Leave while still whole, before the group's pointer to this button reads null: connected first, this
  // slot runs before the group's.
  destroyed.connect([this](Object*) { LeaveGroupForGood(); });
  SetChecked(active);
}

RadioButton::~RadioButton() { LeaveGroupForGood(); }

void RadioButton::LeaveGroupForGood() {
  // Set first, because RemoveButton calls SetActiveFlag, which must not request a redraw for a
  // button being destroyed.
  dying_ = true;
  // Leaving may drop the group's last reference.
  if (IsInGroup()) group_->RemoveButton(this);
}

void RadioButton::SetGroup(RadioButtonGroup* group) {
  if (group == group_.Get()) return;
  group_ = group;
}

void RadioButton::SetState(bool active, bool emit) {
  active_ = active;
  if (emit && !switching_) {
    ObjectWeakRef<RadioButton> self(this);
    changed.emit(this);
    if (!self) return;
  }
  RequestRedraw();
}

void RadioButton::SetActiveFlag(bool active) {
  active_ = active;
  if (!dying_) RequestRedraw();
}

void RadioButton::Activate() {
  if (IsInGroup()) {
    group_->SetActiveButton(this, true);
    return;
  }
  active_ = true;
  RequestRedraw();
}

void RadioButton::Deactivate() {
  if (IsInGroup()) return;
  active_ = false;
  RequestRedraw();
}

void RadioButton::OnMouseClick(int, int, unsigned long, unsigned long) {
  // A slot may delete the button: nothing of it is touched after that.
  ObjectWeakRef<RadioButton> self(this);
  if (IsInGroup()) {
    switching_ = true;
    group_->ActivateButton(this);
    if (!self) return;
    switching_ = false;
    changed.emit(this);
    if (!self) return;
  } else {
    // Alone, a click toggles the flag and emits clicked but not changed.
    active_ = !active_;
  }
  clicked.emit(this);
  if (!self) return;
  RequestRedraw();
}

void RadioButton::Draw(GraphicsEngine& engine, bool) {
  DrawControl(engine, [&](const Geometry& box) {
    const size_t state = StateIndex();
    const bool enabled = IsEnabled();
    // Disabled buttons use fixed greys; the others take the ring colour of their state from one of
    // two tables.
    const Color ring = !enabled ? Color(0xff666666u)
                       : active_ ? ThemeColors::radio_ring[state]
                                 : ThemeColors::radio_ring_inactive[state];
    DrawCentred(engine, box, images_->disc, ring);
    if (active_) DrawCentred(engine, box, images_->dot, enabled ? ThemeColors::radio_dot : Color(0xffb2b2b2u));
  });
}

}  // namespace qel
