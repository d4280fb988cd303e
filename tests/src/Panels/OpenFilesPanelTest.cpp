// The open-files panel against a controller that records what it is asked: file rows that carry their
// item and tell it when pressed, names of any bytes and length, the marker rows with their edits and
// "sync", markers arriving again, and the place the frame answers and its slide.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PanelFixtures.h"
#include "Panels/MarkerView.h"
#include "Panels/OpenFilesPanel.h"
#include "Qel/Areas/Frame.h"
#include "Qel/Compositor/WindowCompositor.h"
#include "Qel/Controls/Button.h"
#include "Qel/Lists/Cells.h"
#include "Qel/Lists/ListLayout.h"
#include "Qel/Lists/ListView.h"
#include "Qel/Scrolling/ScrollView.h"
#include "Qel/Text/StaticTextLine.h"
#include "Qel/Text/TextInput.h"
#include "QelGraphics/Display/Event.h"
#include "support/ResidentMemory.h"

namespace dravolith {
namespace {

constexpr uint32_t kEnterKey = 13;

class OpenFilesPanelTest : public qel::test::FakeClockWindow {
 protected:
  void SetUp() override {
    qel::test::FakeClockWindow::SetUp();
    panel_ = std::make_unique<OpenFilesPanel>(&controller_);
    panel_->item_selected.connect([this](std::shared_ptr<void> item) { chosen_.push_back(item); });
  }
  void TearDown() override {
    panel_.reset();
    qel::test::FakeClockWindow::TearDown();
  }
  size_t RowCount() const { return panel_->GetListView()->GetListLayout()->GetChildren().size(); }
  // Lays the list out as a column 250 x 300 and presses at (10, y) inside it.
  void PressList(int32_t y) {
    qel::ListView* list = panel_->GetListView();
    list->SetGeometry(0, 0, 250, 300);
    list->ComputeContentSize();
    const qel::Geometry at = list->GetAbsoluteGeometry();
    list->FindInputAreaAt({at.x + 10, at.y + y}, qel::QEL_MOUSE_PRESSED);
  }
  // Gives the row's value field the key focus, replaces its text by typing and ends with Enter.
  void TypeValue(MarkerView* row, const std::string& text) {
    qel::WindowCompositor* compositor = qel::GetWindowCompositor();
    ASSERT_TRUE(compositor->SetKeyFocusArea(row->GetValueField(), qel::KEY_NAV_NONE));
    row->GetValueField()->GetTextEngine()->SelectAll();
    for (char c : text) {
      qel::Event event = Key(qel::QEL_CHARACTER_EVENT, 0);
      event.text[0] = c;
      compositor->RouteEvent(event);
    }
    compositor->RouteEvent(Key(qel::QEL_KEYDOWN, kEnterKey));
  }
  static qel::Event Key(uint32_t type, uint32_t key) {
    qel::Event event;
    std::memset(&event, 0, sizeof event);
    event.type = type;
    event.x = event.y = -1;
    event.key_symbol = key;
    return event;
  }
  static std::vector<ClientMarker> Markers(std::initializer_list<std::pair<int32_t, const char*>> values) {
    std::vector<ClientMarker> markers;
    int32_t id = 100;
    for (const auto& [value, name] : values) markers.push_back({id++, value, static_cast<int32_t>(0xFF20A040u), name});
    return markers;
  }

  test::RecordingController controller_;
  std::unique_ptr<OpenFilesPanel> panel_;
  std::vector<std::shared_ptr<void>> chosen_;
};

TEST_F(OpenFilesPanelTest, RowsCarryTheirItemAndAPressedRowTellsIt) {
  auto a = std::make_shared<int>(1), b = std::make_shared<int>(2), c = std::make_shared<int>(3);
  qel::ListEntry* row_a = panel_->AddFileEntry("a.png", a, 0);
  qel::ListEntry* row_b = panel_->AddFileEntry("b.dds", b, 0);
  qel::ListEntry* row_c = panel_->AddFileEntry("c.exr", c, 0);
  EXPECT_EQ(RowCount(), 3u);
  EXPECT_EQ(row_b->GetUserData(), b);
  EXPECT_EQ(static_cast<qel::CellStaticText*>(row_a)->GetLabel()->GetText(), "a.png");

  PressList(30);  // the second row of 25 pixels
  PressList(5);
  EXPECT_EQ(chosen_, (std::vector<std::shared_ptr<void>>{b, a}));

  panel_->SelectEntry(row_c, nullptr);
  EXPECT_TRUE(row_c->IsSelected());
  EXPECT_FALSE(row_a->IsSelected());
  EXPECT_EQ(qel::GetWindowCompositor()->GetKeyFocusArea(), row_c);
  panel_->SelectEntry(nullptr, nullptr);
  EXPECT_TRUE(row_c->IsSelected());

  panel_->RemoveEntry(row_b);
  panel_->RemoveEntry(nullptr);
  EXPECT_EQ(RowCount(), 2u);
  panel_->ClearEntries();
  EXPECT_EQ(RowCount(), 0u);
  chosen_.clear();
  EXPECT_EQ(b.use_count(), 1) << "a removed row lets go of its item";
  EXPECT_EQ(c.use_count(), 1) << "so do cleared rows";
}

TEST_F(OpenFilesPanelTest, NamesOfAnyBytesAndLengthAndTenThousandRows) {
  const std::string invalid = "bad\xFF\xFEname.png";
  const std::string long_name(4096, 'x');
  auto* bad = static_cast<qel::CellStaticText*>(panel_->AddFileEntry(invalid, nullptr, 0));
  auto* long_row = static_cast<qel::CellStaticText*>(panel_->AddFileEntry(long_name, nullptr, 1));
  EXPECT_EQ(bad->GetLabel()->GetText(), "bad\\xFF\\xFEname.png");  // escaped, never cut or replaced
  EXPECT_EQ(long_row->GetLabel()->GetText(), long_name);
  for (int i = 0; i < 10000; ++i) panel_->AddFileEntry("row " + std::to_string(i), std::make_shared<int>(i), 0);
  EXPECT_EQ(RowCount(), 10002u);
  PressList(60);
  ASSERT_EQ(chosen_.size(), 1u);
  panel_->ClearEntries();
  EXPECT_EQ(RowCount(), 0u);
}

TEST_F(OpenFilesPanelTest, OneRowPerMarkerAndSyncSendsTheCommittedValue) {
  panel_->SetClientMarkers("renderer", ClientConnection{7}, Markers({{10, "exposure"}, {-3, "bias"}, {5, "steps"}}));
  std::vector<MarkerView*> rows = panel_->GetMarkerViews();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(panel_->GetClientNameLabel()->GetText(), "renderer");
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i]->GetRow(), static_cast<int32_t>(i));
    EXPECT_EQ(rows[i]->GetNameLabel()->GetText(), panel_->GetMarkers()[i].name);
    EXPECT_EQ(rows[i]->GetValueField()->GetText(), std::to_string(panel_->GetMarkers()[i].value));
  }

  TypeValue(rows[1], "42");
  EXPECT_EQ(panel_->GetMarkers()[1].value, 42);
  EXPECT_EQ(rows[1]->GetValue(), -3) << "the row keeps the value it was made with";
  rows[1]->GetSyncButton()->EmitMouseClick(5, 5, 1, 0);
  rows[2]->GetSyncButton()->EmitMouseClick(5, 5, 1, 0);
  ASSERT_EQ(controller_.sent.size(), 2u);
  EXPECT_EQ(controller_.sent[0].connection, ClientConnection{7});
  EXPECT_EQ(controller_.sent[0].marker, (ClientMarker{101, 42, static_cast<int32_t>(0xFF20A040u), "bias"}));
  EXPECT_EQ(controller_.sent[1].marker, (ClientMarker{102, 5, static_cast<int32_t>(0xFF20A040u), "steps"}));

  // Not an integer: nothing is stored or sent, and the field shows its last value again.
  TypeValue(rows[0], "4x");
  EXPECT_EQ(panel_->GetMarkers()[0].value, 10);
  EXPECT_EQ(rows[0]->GetValueField()->GetText(), "10");
  // Thirty digits saturate.
  TypeValue(rows[0], std::string(30, '9'));
  EXPECT_EQ(panel_->GetMarkers()[0].value, 2147483647);
}

TEST_F(OpenFilesPanelTest, MarkersArrivingAgainReplaceEveryRow) {
  panel_->SetClientMarkers("first", ClientConnection{1}, Markers({{1, "a"}, {2, "b"}, {3, "c"}}));
  std::vector<MarkerView*> rows = panel_->GetMarkerViews();
  TypeValue(rows[0], "9");
  panel_->SetClientMarkers("first", ClientConnection{2}, Markers({{4, "d"}, {5, "e"}}));
  rows = panel_->GetMarkerViews();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->GetNameLabel()->GetText(), "d");
  EXPECT_EQ(panel_->GetMarkers()[0].value, 4) << "the edit of the first arrival is gone";
  rows[0]->GetSyncButton()->EmitMouseClick(5, 5, 1, 0);
  ASSERT_EQ(controller_.sent.size(), 1u);
  EXPECT_EQ(controller_.sent[0].connection, ClientConnection{2});
  EXPECT_EQ(controller_.sent[0].marker.value, 4);

  panel_->SetClientMarkers("first", ClientConnection{2}, {});
  EXPECT_TRUE(panel_->GetMarkerViews().empty());
}

// The largest set a client may send, 4096 markers of 4000-byte names (16 MB): rows exist only for the
// markers in view, scrolling makes the others' rows and drops the hidden ones, an edit outlives its
// row, and memory grows with the names' bytes, not with rows for all of them.
TEST_F(OpenFilesPanelTest, RowsAreMadeOnlyForTheMarkersInView) {
  constexpr int32_t kCount = 4096, kNameBytes = 4000, kHeight = 320;
  std::vector<ClientMarker> markers;
  for (int32_t i = 0; i < kCount; ++i) {
    const std::string name = i == 2 ? "\xC3\x28" : std::string(kNameBytes, static_cast<char>('a' + i % 26));
    markers.push_back({i, i * 3, static_cast<int32_t>(i % 2 ? 0x00FF0000u : 0x80FFFFFFu), name});
  }
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer shadows every byte written with several of its own (107 MB measured here); a row for every
  // marker (1.2 GB) still exceeds this bound many times over.
  constexpr int64_t kShadow = 3;
#else
  constexpr int64_t kShadow = 1;
#endif
  const int64_t before = qel::test::SettledResidentBytes();
  panel_->SetClientMarkers(std::string(300, 'c'), ClientConnection{3}, markers);
  qel::ScrollView* section = panel_->GetMarkerSection();
  section->SetGeometry(0, 0, 250, kHeight);
  section->Relayout();
  EXPECT_LT(qel::test::SettledResidentBytes() - before, kShadow * 4 * kCount * kNameBytes);
  EXPECT_GE(section->GetContentGeometry().height, kCount * MarkerView::kRowHeight);

  // The rows shown: consecutive markers from `first`, each where a row for every marker would put it, no
  // more than fill the section and one either side, and covering what is in view.
  std::optional<int32_t> rows_top;
  auto expect_rows = [&](int32_t first) {
    const std::vector<MarkerView*> rows = panel_->GetMarkerViews();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.size(), size_t{kHeight / MarkerView::kRowHeight + 3});
    EXPECT_EQ(rows.front()->GetRow(), first);
    for (size_t i = 0; i < rows.size(); ++i) {
      const int32_t index = rows[i]->GetRow();
      EXPECT_EQ(index, rows.front()->GetRow() + int32_t(i));
      EXPECT_EQ(rows[i]->GetValueField()->GetText(), std::to_string(panel_->GetMarkers()[index].value)) << index;
      const int32_t top = rows[i]->GetGeometryInAncestor(section).y - index * MarkerView::kRowHeight;
      if (!rows_top) rows_top = top;
      EXPECT_EQ(top, *rows_top) << index;
    }
    const int32_t seen_top = -section->GetOffsetY();
    EXPECT_LE(rows.front()->GetGeometryInAncestor(section).y, std::max(seen_top, *rows_top));
    const qel::Geometry bottom = rows.back()->GetGeometryInAncestor(section);
    const int32_t last_marker = static_cast<int32_t>(panel_->GetMarkers().size()) - 1;
    EXPECT_TRUE(rows.back()->GetRow() == last_marker || bottom.y + bottom.height >= seen_top + kHeight);
  };
  expect_rows(0);
  EXPECT_EQ(panel_->GetMarkerViews()[2]->GetNameLabel()->GetText(), "\\xC3(");
  TypeValue(panel_->GetMarkerViews()[1], "77");
  EXPECT_EQ(panel_->GetMarkers()[1].value, 77);

  // Scrolled to the end by the bar's steps: the last marker's row is there, and its sync sends it.
  section->ScrollDown(1.0f, kCount * MarkerView::kRowHeight);
  expect_rows(panel_->GetMarkerViews().front()->GetRow());
  MarkerView* last = panel_->GetMarkerViews().back();
  ASSERT_EQ(last->GetRow(), kCount - 1);
  last->GetSyncButton()->EmitMouseClick(5, 5, 1, 0);
  ASSERT_EQ(controller_.sent.size(), 1u);
  EXPECT_EQ(controller_.sent[0].marker.id, kCount - 1);

  // Halfway back, then to the top, where the edit is shown again.
  section->ScrollUp(1.0f, kCount * MarkerView::kRowHeight / 2);
  const int32_t middle = panel_->GetMarkerViews().front()->GetRow();
  EXPECT_GT(middle, kCount / 2 - 20);
  EXPECT_LT(middle, kCount / 2 + 20);
  expect_rows(middle);
  section->ScrollUp(1.0f, kCount * MarkerView::kRowHeight);
  expect_rows(0);
  EXPECT_EQ(panel_->GetMarkerViews()[1]->GetValueField()->GetText(), "77");

  // Fewer markers than the scrolled offset reaches: the rows shown are theirs.
  section->ScrollDown(1.0f, kCount * MarkerView::kRowHeight);
  panel_->SetClientMarkers("c", ClientConnection{3}, Markers({{1, "a"}, {2, "b"}}));
  expect_rows(0);
  EXPECT_EQ(panel_->GetMarkerViews().size(), 2u);
}

TEST_F(OpenFilesPanelTest, AnswersItsPlaceAlongTheLeftEdgeAndSlidesThere) {
  qel::Frame* frame = panel_->GetFrame();
  EXPECT_FALSE(panel_->IsRevealed());
  const struct {
    bool revealed;
    qel::Geometry place;
  } cases[] = {
      // Without an application: no tool bar or status bar, the title row of a window in its normal state.
      {false, {-250, 30, 250, 240 - 6 - 30}},
      {true, {6, 30, 250, 240 - 6 - 30}},
  };
  for (const auto& c : cases) {
    c.revealed ? panel_->Reveal() : panel_->Hide();
    qel::Geometry answer{1, 2, 3, 4};
    panel_->ComputeGeometry(320, 240, answer, nullptr);
    EXPECT_EQ(answer, c.place) << c.revealed;
  }

  panel_->Hide();
  panel_->AnimateToPlace(nullptr);
  EXPECT_FALSE(panel_->IsAnimating()) << "never placed: it goes there at once";
  EXPECT_EQ(frame->GetGeometry(), (qel::Geometry{-250, 30, 250, 204}));
  panel_->Reveal();
  panel_->AnimateToPlace(nullptr);
  EXPECT_TRUE(panel_->IsAnimating());
  qel::Geometry untouched{1, 2, 3, 4};
  panel_->ComputeGeometry(320, 240, untouched, nullptr);
  EXPECT_EQ(untouched, (qel::Geometry{1, 2, 3, 4}));
  RunAt(128);
  EXPECT_NEAR(frame->GetX(), -250 + 256 * 128 / 250, 1);
  EXPECT_EQ(frame->GetHeight(), 204);
  RunEvery(16, 256);
  EXPECT_FALSE(panel_->IsAnimating());
  EXPECT_EQ(frame->GetGeometry(), (qel::Geometry{6, 30, 250, 204}));

  panel_->Hide();
  panel_->PlaceAtOnce(320, 240, nullptr);
  EXPECT_EQ(frame->GetX(), -250);
  EXPECT_EQ(frame->GetHeight(), 204);
}

}  // namespace
}  // namespace dravolith
