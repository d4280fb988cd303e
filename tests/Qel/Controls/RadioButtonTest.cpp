// Radio buttons and their groups: the first member is active, a click switches the group with one changed
// signal per member, buttons move between groups, the active one's leaving hands the flag on; each member
// holds one reference on its group, so an unowned group goes with its last member, an owned one survives
// it, and a destroyed group leaves its members ungrouped. Also the disc and dot pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Controls/ControlWindowFixture.h"
#include "Qel/Controls/RadioButton.h"
#include "Qel/Layouts/UIMetrics.h"
#include "Qel/Views/BasicView.h"
#include "support/DrawTarget.h"

namespace qel {
namespace {

class RadioFixture : public test::ControlWindow {
 protected:
  // A radio button in the window whose signals are logged under its name.
  RadioButton* Radio(const std::string& name) {
    auto* radio = new RadioButton(name, 0, __FILE__, __LINE__);
    test::Append(main_.Get(), radio);
    radio->changed.connect([this, name](RadioButton* r) { log_.push_back(name + (r->IsActive() ? ".changed+" : ".changed-")); });
    radio->clicked.connect([this, name](RadioButton*) { log_.push_back(name + ".clicked"); });
    return radio;
  }
  std::vector<std::string> Take() { return std::exchange(log_, {}); }
  // Whether the group has been destroyed, told by its destroyed signal.
  void WatchDestruction(RadioButtonGroup* group) {
    group->destroyed.connect([this](Object*) { group_destroyed_ = true; });
  }

  std::vector<std::string> log_;
  bool group_destroyed_ = false;
};

using Log = std::vector<std::string>;

TEST_F(RadioFixture, GroupOfTwo) {
  RadioButton* a = Radio("a");
  RadioButton* b = Radio("b");
  EXPECT_EQ(a->GetIndex(), -1) << "in no group until added";
  ObjectRef<RadioButtonGroup> group = ObjectRef<RadioButtonGroup>::Adopt(new RadioButtonGroup(__FILE__, __LINE__));
  group->AddButton(a);
  group->AddButton(b);
  group->AddButton(b);  // already here
  group->AddButton(nullptr);
  EXPECT_EQ(group->GetButtonCount(), 2);
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(b->IsActive());
  EXPECT_EQ(a->GetIndex(), 0);
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_TRUE(Take().empty()) << "joining is silent";

  b->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(Take(), (Log{"a.changed-", "b.changed+", "b.clicked"}));
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(b->IsActive());
  b->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(Take(), (Log{"a.changed-", "b.changed+", "b.clicked"})) << "clicking the active one still tells";

  a->Deactivate();  // a group keeps one member active: nothing happens
  b->Deactivate();
  EXPECT_TRUE(b->IsActive());
  EXPECT_TRUE(Take().empty());
  a->Activate();
  EXPECT_EQ(Take(), (Log{"b.changed-", "a.changed+"}));
  group->SetActiveButton(b, false);
  EXPECT_TRUE(b->IsActive());
  EXPECT_FALSE(a->IsActive());
  EXPECT_TRUE(Take().empty());
}

TEST_F(RadioFixture, LeavingAndMovingBetweenGroups) {
  RadioButton* a = Radio("a");
  RadioButton* b = Radio("b");
  RadioButton* c = Radio("c");
  ObjectRef<RadioButtonGroup> first = ObjectRef<RadioButtonGroup>::Adopt(new RadioButtonGroup);
  ObjectRef<RadioButtonGroup> second = ObjectRef<RadioButtonGroup>::Adopt(new RadioButtonGroup);
  for (RadioButton* r : {a, b, c}) first->AddButton(r);
  c->Activate();
  Take();
  // The active member leaves: the one before it takes over; the indexes close up.
  first->RemoveButton(c);
  EXPECT_TRUE(b->IsActive());
  EXPECT_FALSE(c->IsActive());
  EXPECT_EQ(c->GetIndex(), -1);
  EXPECT_FALSE(c->IsInGroup());
  // Out of the group, a click toggles it like a check box.
  c->EmitMouseClick(1, 1, 1, 0);
  EXPECT_TRUE(c->IsActive());
  EXPECT_EQ(Take(), Log{"c.clicked"});
  c->Deactivate();
  EXPECT_FALSE(c->IsActive());
  c->Activate();
  EXPECT_TRUE(c->IsActive());

  // A member of another group moves: the first group's remaining member is active again, the mover joins
  // inactive behind the second group's first member.
  second->AddButton(c);
  EXPECT_TRUE(c->IsActive()) << "first in its new group";
  second->AddButton(b);
  EXPECT_EQ(first->GetButtonCount(), 1);
  EXPECT_EQ(second->GetButtonCount(), 2);
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(a->GetIndex(), 0);
  EXPECT_FALSE(b->IsActive());
  EXPECT_EQ(b->GetIndex(), 1);
  EXPECT_EQ(b->GetGroup().Get(), second.Get());
  first->RemoveButton(b);  // not a member: nothing
  EXPECT_EQ(b->GetGroup().Get(), second.Get());
  EXPECT_TRUE(Take().empty());
}

TEST_F(RadioFixture, GroupLifetime) {
  // Unowned: the group goes with its last member.
  {
    RadioButton* a = Radio("a");
    RadioButton* b = Radio("b");
    auto* group = new RadioButtonGroup(__FILE__, __LINE__);
    WatchDestruction(group);
    group->AddButton(a);
    group->AddButton(b);
    main_->RemoveChild(a);
    EXPECT_FALSE(group_destroyed_);
    EXPECT_TRUE(b->IsActive()) << "the one left is active";
    main_->RemoveChild(b);
    EXPECT_TRUE(group_destroyed_);
  }
  // Owned: it survives its last member, and its owner's release is the last one (the sanitizers see a
  // double release).
  {
    group_destroyed_ = false;
    RadioButton* a = Radio("a");
    ObjectRef<RadioButtonGroup> group = ObjectRef<RadioButtonGroup>::Adopt(new RadioButtonGroup);
    WatchDestruction(group.Get());
    group->AddButton(a);
    main_->RemoveChild(a);
    EXPECT_FALSE(group_destroyed_);
    EXPECT_EQ(group->GetButtonCount(), 0);
    EXPECT_EQ(group->GetReferenceCount(), 1);
    group.Release();
    EXPECT_TRUE(group_destroyed_);
  }
  // Destroyed first: the members are ungrouped, and clicks toggle them.
  {
    RadioButton* a = Radio("a");
    RadioButton* b = Radio("b");
    {
      RadioButtonGroup group;
      group.AddButton(a);
      group.AddButton(b);
    }
    for (RadioButton* r : {a, b}) {
      EXPECT_EQ(r->GetIndex(), -1);
      EXPECT_TRUE(r->GetGroup().IsNull());
    }
    EXPECT_TRUE(a->IsActive()) << "the flags stay";
    Take();
    b->EmitMouseClick(1, 1, 1, 0);
    a->EmitMouseClick(1, 1, 1, 0);
    EXPECT_FALSE(a->IsActive());
    EXPECT_TRUE(b->IsActive());
    EXPECT_EQ(Take(), (Log{"b.clicked", "a.clicked"}));
  }
}

TEST_F(RadioFixture, MembersDeletedByClickSlots) {
  RadioButton* a = Radio("a");
  RadioButton* b = Radio("b");
  RadioButton* c = Radio("c");
  auto* group = new RadioButtonGroup;
  WatchDestruction(group);
  for (RadioButton* r : {a, b, c}) group->AddButton(r);
  // a's change deletes c while the group is being switched; c's own click deletes c.
  a->changed.connect([this, c](RadioButton*) { main_->RemoveChild(c); });
  b->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(Take(), (Log{"a.changed-", "b.changed+", "b.clicked"}));
  EXPECT_EQ(group->GetButtonCount(), 2);
  b->clicked.connect([this](RadioButton* r) { main_->RemoveChild(r); });
  b->EmitMouseClick(1, 1, 1, 0);
  EXPECT_EQ(group->GetButtonCount(), 1);
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(group_destroyed_);
  main_->RemoveChild(a);
  EXPECT_TRUE(group_destroyed_);
}

TEST_F(RadioFixture, DiscAndDotPixels) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  test::DrawTarget target(engine, 120, 40);
  ASSERT_TRUE(target.ok());
  const Color saved_dot = ThemeColors::radio_dot;
  ThemeColors::radio_dot = Color(0xffff0000u);
  RadioButton* radio = Radio("Option");
  radio->SetGeometry(0, 0, 100, 30);
  radio->ComputeContentSize();
  const RadioButtonImages& images = radio->GetImages();
  ASSERT_TRUE(images.disc);
  ASSERT_TRUE(images.dot);
  EXPECT_EQ(images.owner, radio);
  EXPECT_EQ(images.disc->GetWidth(), 16);
  const Geometry box = radio->GetBoxView()->GetGeometryInAncestor(radio);
  const int32_t cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  const int32_t left = box.x + (box.width - 16) / 2;
  const test::Rgba ring{0x38 / 255.0f, 0x38 / 255.0f, 0x38 / 255.0f, 1};
  // A disabled view draws its textures at 80 %.
  const struct {
    const char* name;
    bool active, enabled;
    test::Rgba centre, ring_pixel;
  } cases[] = {
      {"inactive: the ring's tint", false, true, ring, ring},
      {"active: the dot in the theme's tint", true, true, {1, 0, 0, 1}, ring},
      {"disabled", true, false, {0xb2 / 255.0f * 0.8f, 0xb2 / 255.0f * 0.8f, 0xb2 / 255.0f * 0.8f, 1},
       {0x66 / 255.0f * 0.8f, 0x66 / 255.0f * 0.8f, 0x66 / 255.0f * 0.8f, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    radio->SetActive(c.active);
    if (c.enabled) {
      radio->Enable();
    } else {
      radio->Disable();
    }
    target.Clear(Color(0.0f, 0.0f, 0.0f, 1.0f));
    radio->DrawIfNeeded(engine, true);
    EXPECT_TRUE(test::Near(target.Pixel(cx, cy), c.centre, 0.006f));
    EXPECT_TRUE(test::Near(target.Pixel(left + 2, cy), c.ring_pixel, 0.006f)) << "inside the disc, outside the dot";
    EXPECT_TRUE(test::Near(target.Pixel(left, box.y + (box.height - 16) / 2), {0, 0, 0, 1}, 0.006f)) << "the corner";
  }
  ThemeColors::radio_dot = saved_dot;
}

}  // namespace
}  // namespace qel
