// A deck of layers: only the active layer is drawn and hit, the active index clamps and follows removals,
// expanded layers grow the deck, and showing or hiding a layer asks for a redraw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Qel/Areas/AreaFixtures.h"
#include "Qel/Layouts/MultiLayerLayout.h"
#include "QelGraphics/Display/Event.h"

namespace qel {
namespace {

// Checks a deck of layers by changing which one is active, or which ones exist, and reading back
// the count, the active index, the active area, geometry and the redraw flag. MakeDeck replaces
// deck_ and refills layers_, so it has to run before either is used and can be called again for a
// fresh start. The pointers in layers_ stay in insertion order: layers_[i] is the layer at index i
// only until a removal shifts the deck. The sizing test builds its own deck, because it needs an
// empty one and mixed layer kinds.
class MultiLayerLayoutTest : public test::WindowThreadFixture {
 protected:
  // A deck 100 x 50 of three recording views.
  void MakeDeck() {
    deck_ = test::Make(new MultiLayerLayout());
    deck_->SetGeometry(0, 0, 100, 50);
    for (auto*& layer : layers_) {
      layer = new test::RecordingView();
      deck_->AppendView(layer);
    }
  }
  int32_t ActiveIndexOf(const test::RecordingView* layer) const {
    for (int32_t i = 0; i < 3; ++i) {
      if (layers_[i] == layer) return i;
    }
    return -1;
  }

  ObjectRef<MultiLayerLayout> deck_;
  test::RecordingView* layers_[3] = {};
};

TEST_F(MultiLayerLayoutTest, OnlyTheActiveLayerIsDrawnAndHit) {
  MakeDeck();
  EXPECT_EQ(deck_->GetLayerCount(), 3);
  EXPECT_EQ(deck_->GetActiveLayerIndex(), 0);
  EXPECT_EQ(deck_->GetActiveArea(), layers_[0]);
  // The two hidden layers are sized to the deck as well, so switching to one needs no layout
  // first.
  for (auto* layer : layers_) EXPECT_EQ(layer->GetGeometry(), (Geometry{0, 0, 100, 50}));
  deck_->DrawIfNeeded(engine(), false);
  EXPECT_FALSE(layers_[0]->calls.empty());
  EXPECT_TRUE(layers_[1]->calls.empty());
  EXPECT_TRUE(layers_[2]->calls.empty());
  EXPECT_EQ(deck_->FindInputAreaAt({10, 10}, QEL_MOUSE_PRESSED), layers_[0]);
  // y = 60 is below the deck's height of 50, so not even the active layer is returned.
  EXPECT_EQ(deck_->FindInputAreaAt({10, 60}, QEL_MOUSE_PRESSED), nullptr);
  deck_->SetActiveLayer(2);
  EXPECT_EQ(deck_->FindInputAreaAt({10, 10}, QEL_MOUSE_PRESSED), layers_[2]);
  layers_[2]->SetInsensitive();
  EXPECT_EQ(deck_->FindInputAreaAt({10, 10}, QEL_MOUSE_PRESSED), nullptr) << "no fall-through to hidden layers";
}

TEST_F(MultiLayerLayoutTest, ActiveIndexIsClampedAndTheSameIndexRequestsNoRedraw) {
  MakeDeck();
  // The cases share one deck, so the redraw expected depends on the index left by the row before.
  // -5 clamps to 0, already active, so nothing is asked; 10 clamps to 2, a change from 0;
  // INT32_MIN moves from 1 to 0.
  const struct {
    int32_t asked;
    int32_t active;
    bool redraw;
  } cases[] = {{-5, 0, false}, {10, 2, true}, {2, 2, false}, {1, 1, true}, {INT32_MIN, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    deck_->ResetDrawQueued();
    deck_->SetActiveLayer(c.asked);
    EXPECT_EQ(deck_->GetActiveLayerIndex(), c.active);
    EXPECT_EQ(deck_->GetActiveArea(), layers_[c.active]);
    EXPECT_EQ(deck_->IsDrawQueued(), c.redraw);
  }
  deck_->SetActiveArea(layers_[2]);
  EXPECT_EQ(deck_->GetActiveLayerIndex(), 2);
  ObjectRef<test::RecordingView> stranger = test::Make(new test::RecordingView());
  // An area that is not in the deck is ignored, and index 2 from the call before stays.
  deck_->SetActiveArea(stranger.Get());
  EXPECT_EQ(deck_->GetActiveLayerIndex(), 2);
}

TEST_F(MultiLayerLayoutTest, RemovalsKeepTheActiveLayerAndItsIndexTogether) {
  // With layer 2 active, removing layer 0 leaves layers 1 and 2, so layer 2 stays active while its
  // index drops to 1. Removing the active layer 2 itself activates layer 0, not its neighbour
  // layer 1.
  const struct {
    const char* name;
    int32_t active_before;
    int32_t removed;
    int32_t active_layer_after;  // which of the original three
    int32_t index_after;
  } cases[] = {
      {"active first: the former second at 0", 0, 0, 1, 0},
      {"inactive before the active one: index drops", 2, 0, 2, 1},
      {"inactive after the active one: index stays", 1, 2, 1, 1},
      {"active last: the first remaining", 2, 2, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeDeck();
    deck_->SetActiveLayer(c.active_before);
    deck_->RemoveLayer(layers_[c.removed]);
    EXPECT_EQ(deck_->GetLayerCount(), 2);
    EXPECT_EQ(deck_->GetActiveArea(), layers_[c.active_layer_after]);
    EXPECT_EQ(deck_->GetActiveLayerIndex(), c.index_after);
  }
  MakeDeck();
  deck_->RemoveChild(nullptr);
  deck_->RemoveAllLayers();
  EXPECT_EQ(deck_->GetLayerCount(), 0);
  EXPECT_EQ(deck_->GetActiveArea(), nullptr);
  // An index of 0 does not prove that a layer exists; on an empty deck only the null active area
  // tells.
  EXPECT_EQ(deck_->GetActiveLayerIndex(), 0);
  deck_->SetActiveLayer(1);  // nothing to activate
  EXPECT_EQ(deck_->GetActiveArea(), nullptr);
}

TEST_F(MultiLayerLayoutTest, AreaWithAParentIsNotTaken) {
  MakeDeck();
  ObjectRef<MultiLayerLayout> other = test::Make(new MultiLayerLayout());
  // An area that already has a parent is refused rather than moved, so both decks stay as they
  // were.
  other->AppendView(layers_[1]);
  EXPECT_EQ(other->GetLayerCount(), 0);
  EXPECT_EQ(layers_[1]->GetParent(), deck_.Get());
  deck_->AddLayer(nullptr, true, 0, 0, 0, 0);
  EXPECT_EQ(deck_->GetLayerCount(), 3);
}

TEST_F(MultiLayerLayoutTest, SizesLayersAndGrowsToTheWidestExpandedOne) {
  ObjectRef<MultiLayerLayout> deck = test::Make(new MultiLayerLayout());
  deck->SetGeometry(0, 0, 100, 50);
  EXPECT_EQ(deck->ComputeContentSize(), SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED);
  EXPECT_EQ(deck->GetGeometry(), (Geometry{0, 0, 1, 1})) << "empty: 0 x 0 clamped to its minimum";

  // The empty pass above shrank the deck to 1 x 1 even though it reported no change, so the size
  // is set again.
  deck->SetGeometry(0, 0, 100, 50);
  auto* placed = new test::RecordingView();
  deck->AddLayer(placed, false, 5, 6, 30, 20);
  auto* wide = new test::RecordingView();
  wide->SetMinimumWidth(160);
  // An expanded layer does not use the zeros as its rectangle: it gets the deck's height of 50 and
  // its own minimum width of 160, which then widens the deck from 100.
  deck->AddLayer(wide, true, 0, 0, 0, 0);
  EXPECT_EQ(deck->ComputeContentSize(), SIZE_WIDTH_LARGER | SIZE_HEIGHT_UNCHANGED);
  EXPECT_EQ(placed->GetGeometry(), (Geometry{5, 6, 30, 20}));
  EXPECT_EQ(wide->GetGeometry(), (Geometry{0, 0, 160, 50}));
  EXPECT_EQ(deck->GetWidth(), 160);
  EXPECT_EQ(deck->GetHeight(), 50);
}

TEST_F(MultiLayerLayoutTest, ShowingOrHidingALayerRequestsARedraw) {
  MakeDeck();
  // Layer 1 is not the active one, yet both changes must ask for a redraw. Hide comes first so
  // that Show has a hidden layer to bring back.
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hide" : "show");
    deck_->ResetDrawQueued();
    if (hide) {
      layers_[1]->Hide();
    } else {
      layers_[1]->Show();
    }
    EXPECT_TRUE(deck_->IsDrawQueued());
  }
}

}  // namespace
}  // namespace qel
