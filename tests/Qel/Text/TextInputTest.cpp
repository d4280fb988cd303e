// The text field on a window thread whose loop never runs, its events routed through the compositor by hand:
// the order of its signals on Enter and on the loss of the key focus, Escape, validation with prefix and
// suffix, the keys it leaves to the compositor, typing, the mouse, and the caret blink on a clock the test
// moves.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Qel/Compositor/RoutingFixtures.h"
#include "Qel/Layouts/LinearLayout.h"
#include "Qel/Text/EditorKeys.h"
#include "Qel/Text/TextEditor.h"
#include "Qel/Text/TextInput.h"
#include "Qel/Text/Validators.h"
#include "QelPlatform/WindowKeys.h"
#include "support/DrawTarget.h"
#include "support/FakeClockWindow.h"

namespace qel {
namespace {

using test::KeyEvent;
using test::Log;
using test::LeftButtonEvent;
using test::MakeEvent;
using namespace platform;

// Every signal of the field into the log by name, in the order they come.
void RecordFieldSignals(TextInput* field, Log* log) {
  // Three makers for three signal signatures: no argument, the field, and a text that is logged in
  // brackets. The returned lambdas hold the two pointers by value, so they outlive this function,
  // but the log itself must last as long as the field sends signals.
  auto note = [log](const char* name) { return [log, name] { log->push_back(name); }; };
  auto note_field = [log](const char* name) { return [log, name](TextInput*) { log->push_back(name); }; };
  auto note_text = [log](const char* name) {
    return [log, name](const std::string& text) { log->push_back(std::string(name) + "(" + text + ")"); };
  };
  field->char_typed.connect(note_field("char_typed"));
  field->text_edited.connect(note("text_edited"));
  // Takes two arguments and so fits none of the makers; the committed value is logged without the
  // field.
  field->text_committed.connect([log](TextInput*, const std::string& value) {
    log->push_back("text_committed(" + value + ")");
  });
  field->changed_notify.connect(note("changed_notify"));
  field->text_set.connect(note_field("text_set"));
  field->editing_started.connect(note_field("editing_started"));
  field->editing_started_notify.connect(note("editing_started_notify"));
  field->editing_finished.connect(note_field("editing_finished"));
  field->enter_pressed.connect(note("enter_pressed"));
  field->user_changed.connect(note("user_changed"));
  field->changed.connect(note_field("changed"));
  field->validation_failed.connect(note_text("validation_failed"));
  field->window_focus_lost.connect(note("focus_lost"));
}

// The cast is unchecked and holds only while the field's engine is a TextEditor. It gives the
// tests the caret position, the anchor and the selected text.
TextEditor& EditorOf(TextInput* field) { return *static_cast<TextEditor*>(field->GetTextEngine()); }

// What an accepted commit of 12 sends, in order. Enter adds enter_pressed after it; the loss of
// the focus adds editing_finished and focus_lost.
const Log kCommitted12 = {"text_committed(12)", "changed", "changed_notify", "user_changed"};

class TextInputField : public test::CompositorFixture {
 protected:
  // A field 200 x 30 at (x, y) in the main layout, its signals logged.
  template <class Field>
  Field* Add(Field* field, int32_t x = 0, int32_t y = 0) {
    test::Append(main_.Get(), field);
    // Placed in the layout and sized before the signals are connected, so nothing sent during this
    // setup reaches the log.
    field->SetGeometry(x, y, 200, 30);
    RecordFieldSignals(field, &log_);
    return field;
  }
  // Null takes the key focus away, which is how the tests make a field lose it.
  void Focus(Area* area) { compositor_->SetKeyFocusArea(area, KEY_NAV_NONE); }
  void Type(const std::string& text) {
    Event event = KeyEvent(QEL_CHARACTER_EVENT, 0);
    // Copies at most one byte less than the buffer holds, so a longer text is cut and the last
    // byte stays as KeyEvent left it.
    std::strncpy(event.text, text.c_str(), sizeof event.text - 1);
    Route(event);
  }
  // Sends only the key going down, and to the compositor, so it reaches a field only if that field
  // has the key focus.
  void Press(uint32_t key, uint32_t modifiers = 0) { Route(KeyEvent(QEL_KEYDOWN, key, modifiers)); }
  // Left-button events with the bits the display gives them.
  void Mouse(uint32_t type, int32_t x, int32_t y) {
    Route(LeftButtonEvent(type, x, y));
  }
};

TEST_F(TextInputField, EnterCommitsAndTheFocusLossCommitsAgain) {
  auto* field = Add(new TextInputLine("2"));
  field->SetIntegerValidator(0, 100);
  Focus(field);
  EXPECT_TRUE(field->IsEditing());
  // Take hands over the log and leaves it empty, so the next check sees only what came after this
  // one.
  EXPECT_EQ(Take(), (Log{"editing_started", "editing_started_notify"}));

  // The focus leaves the caret at the start, so the 1 goes in front of the 2 and makes 12.
  Type("1");
  EXPECT_EQ(field->GetText(), "12");
  EXPECT_EQ(Take(), (Log{"char_typed", "text_edited"}));
  // Enter commits without ending the edit: no editing_finished is logged, the field keeps the
  // focus and its text is selected.
  Press(VK_RETURN);
  Log expected = kCommitted12;
  expected.push_back("enter_pressed");
  EXPECT_EQ(Take(), expected);
  EXPECT_EQ(EditorOf(field).GetSelectedText(), "12");

  // The text is the same as at Enter, yet the loss of the focus commits it once more before
  // editing_finished.
  Focus(nullptr);
  expected = kCommitted12;
  expected.insert(expected.end(), {"editing_finished", "focus_lost"});
  EXPECT_EQ(Take(), expected);
  EXPECT_FALSE(field->IsEditing());
  // A single-line field leaves with its caret at the start.
  EXPECT_EQ(EditorOf(field).GetCaretPosition(), 0u);
  EXPECT_FALSE(field->GetTextEngine()->HasSelection());
}

TEST_F(TextInputField, EnterInAFieldByKind) {
  struct Case {
    const char* name;
    bool multi_line;
    uint32_t key;
    std::string typed;
    Log log;
    std::string after;
  };
  // The character typed lands before the 2. So x gives x2, which the integer validator refuses,
  // and the 2 returns. In the multi-line field the break goes in at the caret, after the 1, and
  // gives 1, CR LF, 2; neither a commit nor a refusal is logged.
  const Case cases[] = {
      {"accepted", false, VK_RETURN, "1",
       {"text_committed(12)", "changed", "changed_notify", "user_changed", "enter_pressed"}, "12"},
      {"the second Enter code", false, TextInput::kEnterCode, "1",
       {"text_committed(12)", "changed", "changed_notify", "user_changed", "enter_pressed"}, "12"},
      {"refused: the last value comes back", false, VK_RETURN, "x", {"validation_failed(x2)"}, "2"},
      // A multi-line field takes Enter as a line break, reports the edit and never commits.
      {"multi-line", true, VK_RETURN, "1", {"text_edited"}, "1\r\n2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = Add(new TextInput("2", c.multi_line));
    field->SetIntegerValidator(0, 100);
    Focus(field);
    Type(c.typed);
    // Drops the signals of focusing and typing, and with them those the previous case left when
    // its field lost the focus.
    Take();
    Press(c.key);
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(field->GetText(), c.after);
    // The focus is taken away first, so the field is no longer being edited when it leaves the
    // layout.
    Focus(nullptr);
    main_->RemoveChild(field);
  }
}

TEST_F(TextInputField, TheFocusLossRestoresARefusedText) {
  auto* field = Add(new TextInputLine("7"));
  field->SetIntegerValidator(0, 100);
  Focus(field);
  Type("q");
  Take();
  // The refused q7 sends validation_failed in place of the four commit signals, and the last
  // accepted 7 comes back. The edit still ends as usual.
  Focus(nullptr);
  EXPECT_EQ(Take(), (Log{"validation_failed(q7)", "editing_finished", "focus_lost"}));
  EXPECT_EQ(field->GetText(), "7");
}

TEST_F(TextInputField, EscapeRestoresTheLastValueAndGivesUpTheFocus) {
  auto* field = Add(new TextInputLine);
  field->SetPrefix("0x");
  field->SetHexValidator(0, 255);
  field->SetText("1F");
  EXPECT_EQ(field->GetText(), "0x1F");
  EXPECT_EQ(field->GetValueText(), "1F");
  Focus(field);
  // Without End the A would go in at the start, in front of the prefix.
  Press(VK_END);
  Type("A");
  // Typing is not held to the range: hex 1FA is 506, above the limit of 255, and it stays in the
  // field until the edit is concluded.
  EXPECT_EQ(field->GetText(), "0x1FA");
  Take();
  Press(VK_ESCAPE);
  EXPECT_EQ(field->GetText(), "0x1F");
  EXPECT_EQ(compositor_->GetKeyFocusArea(), nullptr);
  EXPECT_FALSE(field->IsEditing());
  // Escape commits the restored value and not the typed one, and gives up the focus itself. The
  // loss that follows adds no second commit, so text_committed stands here once.
  EXPECT_EQ(Take(), (Log{"text_committed(1F)", "changed", "changed_notify", "user_changed", "editing_finished",
                         "focus_lost"}));
}

TEST_F(TextInputField, ClearAndSetTextGoThroughTheValidator) {
  struct Case {
    const char* name;
    bool validator, strict;
    std::string value;
    Log log;
    std::string after;
  };
  // A value set by code sends text_set where a commit sends text_committed, and user_changed is
  // missing because no user made the change.
  const Log accepted = {"text_set", "changed", "changed_notify"};
  const Case cases[] = {
      {"no validator accepts the empty text", false, true, "", accepted, ""},
      {"no validator accepts anything", false, true, "\xF0\x9F\x98\x80 x/y", accepted, "\xF0\x9F\x98\x80 x/y"},
      {"a strict field refuses the empty text", true, true, "", {"validation_failed()"}, "7"},
      {"a lenient field accepts it", true, false, "", accepted, ""},
      {"a refused value leaves the text", true, false, "1.5", {"validation_failed(1.5)"}, "7"},
      {"an accepted value", true, true, "-3", accepted, "-3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = Add(new TextInputLine("7"));
    // The starting 7 lies within -10 to 10, so setting the validator does not empty the field.
    if (c.validator) field->SetIntegerValidator(-10, 10);
    field->SetStrictValidation(c.strict);
    Take();
    // The empty values go through ClearText and the others through SetText, so both ways in are
    // held to the same validator and the same signals.
    if (c.value.empty()) {
      field->ClearText();
    } else {
      field->SetText(c.value);
    }
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(field->GetText(), c.after);
    EXPECT_EQ(field->IsEmpty(), c.after.empty());
    main_->RemoveChild(field);
  }
}

TEST_F(TextInputField, PrefixAndSuffixFrameTheValue) {
  struct Case {
    std::string prefix, suffix, shown, value;
  };
  // The prefix is taken off before the suffix, and each at most once. With ab as both, the text ab
  // loses its prefix, nothing is left for the suffix, and the value is empty.
  const Case cases[] = {
      {"0x", "", "0x1F", "1F"},
      {"0x", "", "x0x1F", "x0x1F"},      // the prefix only counts at the start
      {"", " px", "12 px", "12"},
      {"", " px", "1 px2", "1 px2"},     // nor the suffix anywhere but at the end
      {"", " px", "a px px", "a px"},    // its last occurrence
      {"<", ">", "<a>b>", "a>b"},
      {"ab", "ab", "ab", ""},            // the prefix first, then nothing is left for the suffix
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    auto* field = Add(new TextInputLine);
    field->SetPrefix(c.prefix);
    field->SetSuffix(c.suffix);
    // Written straight into the engine, because the field's own SetText would add the prefix and
    // suffix to it.
    field->GetTextEngine()->SetText(c.shown);
    EXPECT_EQ(field->GetValueText(), c.value);
    // An accepted text is shown framed again.
    EXPECT_TRUE(field->ApplyText(c.shown));
    // ApplyText strips the text as shown and frames the value again. So 12 px stays 12 px, but
    // x0x1F, whose prefix was not at the start, becomes 0xx0x1F, and ab becomes abab.
    EXPECT_EQ(field->GetText(), c.prefix + c.value + c.suffix);
    main_->RemoveChild(field);
  }
}

TEST_F(TextInputField, ANewValidatorEmptiesAFieldWhoseValueItRefuses) {
  struct Case {
    const char* name;
    std::string suffix, text;
    Log log;
    std::string after;
  };
  // A value that passes causes no signal at all. A refused one empties the field, suffix included,
  // and reports it as a user's change. The third case sends the same signals although its text was
  // empty before; the field is strict without being told to be.
  const Case cases[] = {
      // The value is tested without its suffix: "12 px" would empty every framed field.
      {"a framed value that passes", " px", "12", {}, "12 px"},
      {"a value that does not", " px", "abc",
       {"validation_failed(abc)", "changed", "changed_notify", "user_changed"}, ""},
      {"the empty text of a strict field", "", "", {"validation_failed()", "changed", "changed_notify",
                                                    "user_changed"}, ""},
  };
  const IntegerValidator integers(0, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* field = Add(new TextInputLine);
    field->SetSuffix(c.suffix);
    field->SetText(c.text);
    Take();
    // The pointer is to a local validator. The field copies it, so the caller keeps its own and
    // may destroy it while the field lives on.
    field->SetValidator(&integers);
    EXPECT_EQ(Take(), c.log);
    EXPECT_EQ(field->GetText(), c.after);
    ASSERT_NE(field->GetValidator(), nullptr);
    EXPECT_NE(field->GetValidator(), &integers) << "the field keeps a copy";
    // The copy carries the range with it, and the upper bound of 100 belongs to the range.
    EXPECT_EQ(field->GetValidator()->Validate("100"), Validator::kAccepted);
    // Null is ignored.
    field->SetValidator(nullptr);
    EXPECT_NE(field->GetValidator(), nullptr);
    main_->RemoveChild(field);
  }
}

TEST_F(TextInputField, SetTextPutsTheCaretAtTheStartOrSelectsAll) {
  auto* field = Add(new TextInputLine("abc"));
  TextEditor& editor = EditorOf(field);
  // Moves the caret off the start without selecting, so that the 0 checked below is the work of
  // SetText.
  editor.MoveCaret(CaretMove::TextEnd, 0, false, true);
  field->SetText("defg");
  EXPECT_EQ(editor.GetCaretPosition(), 0u);
  EXPECT_FALSE(editor.HasSelection());
  // Now the first character is selected. With a selection standing, SetText selects the whole new
  // text and does not send the caret to the start.
  editor.MoveCaret(CaretMove::AbsoluteLeading, 1, true, true);
  field->SetText("hijkl");
  EXPECT_EQ(editor.GetSelectedText(), "hijkl");
}

TEST_F(TextInputField, KeysLeftToTheCompositor) {
  struct Case {
    bool multi_line, editing;
    uint32_t type, key;
    bool wanted;
  };
  // Key releases and characters are wanted even without the focus, but a key press only while
  // editing. Tab and back-tab are left to the compositor in both kinds of field, Up and Down only
  // by the single-line one, which has no other line to go to.
  const Case cases[] = {
      {false, false, QEL_KEYUP, 'A', true},
      {false, false, QEL_CHARACTER_EVENT, 0, true},
      {false, false, QEL_KEYDOWN, 'A', false},
      {false, false, QEL_KEYDOWN, VK_RETURN, false},
      {false, true, QEL_KEYDOWN, VK_TAB, false},
      {false, true, QEL_KEYDOWN, TextInput::kBackTabCode, false},
      {false, true, QEL_KEYDOWN, VK_UP, false},
      {false, true, QEL_KEYDOWN, VK_DOWN, false},
      {false, true, QEL_KEYDOWN, VK_RETURN, true},
      {false, true, QEL_KEYDOWN, VK_ESCAPE, true},
      {false, true, QEL_KEYDOWN, VK_LEFT, true},
      {false, true, QEL_KEYDOWN, 'A', true},
      {true, true, QEL_KEYDOWN, VK_TAB, false},
      {true, true, QEL_KEYDOWN, TextInput::kBackTabCode, false},
      {true, true, QEL_KEYDOWN, VK_UP, true},
      {true, true, QEL_KEYDOWN, VK_DOWN, true},
      {true, false, QEL_KEYDOWN, VK_UP, false},
  };
  auto* line = Add(new TextInput("", false));
  auto* lines = Add(new TextInput("", true), 0, 40);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.multi_line) + " " + std::to_string(c.editing) + " " + std::to_string(c.type) +
                 " " + std::to_string(c.key));
    TextInput* field = c.multi_line ? lines : line;
    // A case without editing takes the focus from whichever field the case before gave it to.
    Focus(c.editing ? field : nullptr);
    EXPECT_EQ(field->WantsKeyEvent(c.type, c.key, ""), c.wanted);
  }

  // Routed: Up and Down move the caret of a multi-line field only.
  for (TextInput* field : {line, lines}) {
    field->GetTextEngine()->SetText("ab\r\ncd");
    Focus(field);
    // The caret is placed after focusing, because gaining the focus may move it. The text has six
    // units, CR and LF included, so its end is 6; Up goes from the end of cd to the end of ab,
    // position 2, in the multi-line field and nowhere in the other.
    EditorOf(field).MoveCaret(CaretMove::TextEnd, 0, false, true);
    Press(VK_UP);
    EXPECT_EQ(EditorOf(field).GetCaretPosition(), field == lines ? 2u : 6u);
  }
}

TEST_F(TextInputField, TypedCharactersInsertEveryUnit) {
  auto* field = Add(new TextInput("", true));
  Focus(field);
  Take();
  Type("\xF0\x9F\x98\x80");  // one character, two units
  EXPECT_EQ(field->GetText(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(EditorOf(field).GetTextLength(), 2u);
  EXPECT_EQ(EditorOf(field).GetCaretPosition(), 2u);
  EXPECT_EQ(Take(), (Log{"char_typed", "text_edited"}));
  // A malformed byte becomes a replacement character; a held key's flood of repeats types them all.
  Type("\xFF");
  for (int i = 0; i < 300; ++i) Type("a");
  // Two units for the emoji, one for the replacement character and 300 letters make 303, so no
  // repeat was dropped.
  EXPECT_EQ(EditorOf(field).GetTextLength(), 303u);
  // The offset counts UTF-8 bytes: the emoji takes the first four, the replacement character the
  // next three, and then the letters start.
  EXPECT_EQ(field->GetText().substr(4, 4), "\xEF\xBF\xBD" "a");
  // Editing keys report only what changed the text.
  Take();
  // From the end, Left steps before the last letter, Back removes the one in front of the caret
  // and Delete the one after it. The final Delete has nothing behind the caret, so five keys
  // report two edits.
  Press(VK_LEFT);
  Press(VK_BACK);
  Press(VK_DELETE, 0);
  Press(VK_END);
  Press(VK_DELETE);
  EXPECT_EQ(Take(), (Log{"text_edited", "text_edited"}));
}

TEST_F(TextInputField, AClickThatGivesTheFocusSelectsAllOnReleaseUnlessDragged) {
  auto* field = Add(new TextInputLine("abcdefgh"), 10, 10);
  Mouse(QEL_MOUSE_MOVE, 60, 20);
  Mouse(QEL_MOUSE_PRESSED, 60, 20);
  EXPECT_TRUE(field->IsEditing());
  // The caret shows still: the release is about to select everything.
  EXPECT_TRUE(field->IsCaretVisible());
  EXPECT_FALSE(field->IsCaretBlinking());
  // With no movement since the press that gave the focus, the release selects the whole text.
  Mouse(QEL_MOUSE_RELEASED, 60, 20);
  EXPECT_EQ(EditorOf(field).GetSelectedText(), "abcdefgh");

  // Focused already: a press places the caret and blinks it; a drag selects from there.
  Mouse(QEL_MOUSE_PRESSED, 40, 20);
  EXPECT_TRUE(field->IsCaretBlinking());
  EXPECT_FALSE(field->GetTextEngine()->HasSelection());
  // Kept for the drag below, which starts at the same point and so must have its anchor here.
  const uint32_t pressed_at = EditorOf(field).GetCaretPosition();
  EXPECT_GT(pressed_at, 0u);
  Mouse(QEL_MOUSE_RELEASED, 40, 20);
  EXPECT_FALSE(field->GetTextEngine()->HasSelection());

  // A fresh focus with a drag keeps the drag's selection.
  Focus(nullptr);
  Mouse(QEL_MOUSE_PRESSED, 40, 20);
  // Ends past the last letter, so the caret stops at 8, the length of the text. The anchor staying
  // at the press shows that the release did not select all.
  Mouse(QEL_MOUSE_MOVE, 190, 20);
  Mouse(QEL_MOUSE_RELEASED, 190, 20);
  EXPECT_EQ(EditorOf(field).GetSelectionAnchor(), pressed_at);
  EXPECT_EQ(EditorOf(field).GetCaretPosition(), 8u);

  // A double click selects the line of a single-line field.
  Focus(nullptr);
  Focus(field);
  Route(MakeEvent(QEL_MOUSE_DOUBLECLICK_EVENT, 40, 20));
  EXPECT_EQ(EditorOf(field).GetSelectedText(), "abcdefgh");
}

TEST_F(TextInputField, AnEmptyFieldBlinksFromTheFirstClick) {
  auto* field = Add(new TextInputLine);
  // There is no text for the release to select, so the caret need not hold still and blinks from
  // the press on, unlike in a field with text.
  Mouse(QEL_MOUSE_PRESSED, 20, 10);
  EXPECT_TRUE(field->IsCaretVisible());
  EXPECT_TRUE(field->IsCaretBlinking());
  Mouse(QEL_MOUSE_RELEASED, 20, 10);
  Focus(nullptr);
  EXPECT_FALSE(field->IsCaretVisible());
  EXPECT_FALSE(field->IsCaretBlinking());
}

TEST_F(TextInputField, TheFieldIsSizedFromItsFont) {
  auto* field = Add(new TextInputLine("x"));
  EXPECT_EQ(field->GetMinimumWidth(), 63);
  EXPECT_EQ(field->GetMinimumHeight(), 15);
  EXPECT_EQ(field->GetTextEngine()->GetFontSize(), 15.0f);
  EXPECT_EQ(field->GetTextEngine()->GetCaretColor(), Color(0xFFFF0000u));
  EXPECT_EQ(field->GetTextEngine()->GetSelectionColor(), Color(0xFF1A8DFFu));
  // The size goes through the same factor as the engine's default: 24 * 0.0138888 * 96 = 31.9998.
  // The minimum width then comes out as 31, not 32.
  field->SetFontSize(24);
  EXPECT_FLOAT_EQ(field->GetTextEngine()->GetFontSize(), 24 * 0.0138888f * 96);
  EXPECT_EQ(field->GetMinimumWidth(), 31);
  // Zero and a negative pixel size are refused, so the size set just before stays.
  field->SetFontSize(0);
  field->SetFontPixelSize(-1);
  EXPECT_FLOAT_EQ(field->GetTextEngine()->GetFontSize(), 24 * 0.0138888f * 96);
  // A single-line field takes the height of its text.
  field->ComputeContentSize();
  EXPECT_EQ(field->GetHeight(), field->GetTextEngine()->GetTextHeight());
}

TEST_F(TextInputField, AMultiLineFieldFitsItsTextOnlyInALinearLayout) {
  enum Parent { kColumn, kRow, kPlain };
  struct Case {
    const char* name;
    Parent parent;
    int32_t policy, stretch;
    // These flags pick the expected size: the text's own or the minimum of 63 x 15. Where neither
    // flag of a direction is set, the 200 or 100 given to the field must remain.
    bool text_width, minimum_height, text_height, minimum_width;
    int32_t bits;
  };
  // Along the direction of the layout a stretch of 0 shrinks the field to its minimum; across it
  // the fit policy shrinks it to its text. A column therefore fits the width and a row the height,
  // and a plain layout changes neither.
  const Case cases[] = {
      {"column, fit", kColumn, MINOR_SIZE_FIT, 1, true, false, false, false,
       SIZE_WIDTH_SMALLER | SIZE_HEIGHT_UNCHANGED},
      {"column, no stretch", kColumn, MINOR_SIZE_FULL, 0, false, true, false, false,
       SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_SMALLER},
      {"row, fit", kRow, MINOR_SIZE_FIT, 1, false, false, true, false, SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_SMALLER},
      {"row, no stretch", kRow, MINOR_SIZE_FULL, 0, false, false, false, true,
       SIZE_WIDTH_SMALLER | SIZE_HEIGHT_UNCHANGED},
      {"any other parent", kPlain, MINOR_SIZE_FIT, 0, false, false, false, false,
       SIZE_WIDTH_UNCHANGED | SIZE_HEIGHT_UNCHANGED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout* parent = c.parent == kColumn ? new VLayout : c.parent == kRow ? static_cast<Layout*>(new HLayout)
                                                                          : new Layout;
    test::Append(main_.Get(), parent);
    auto* field = new TextInput("some text", true);
    parent->AddChild(static_cast<size_t>(-1), field, c.stretch, 0, c.policy, 100.0f);
    // The size is set before the content size is computed, since the returned bits say how the new
    // size compares with it.
    field->SetGeometry(0, 0, 200, 100);
    EXPECT_EQ(field->ComputeContentSize(), c.bits);
    const TextEngine* engine = field->GetTextEngine();
    EXPECT_EQ(field->GetWidth(), c.text_width ? engine->GetTextWidth() : c.minimum_width ? 63 : 200);
    EXPECT_EQ(field->GetHeight(), c.text_height ? engine->GetTextHeight() : c.minimum_height ? 15 : 100);
    main_->RemoveChild(parent);
  }
}

// The blink on the window thread's timers, on a clock the test moves.
class TextInputBlink : public test::FakeClockWindow {
 protected:
  void SetUp() override {
    // The base goes first because it provides the window thread that takes the layout.
    FakeClockWindow::SetUp();
    main_ = test::Make(new Layout);
    thread_->SetLayout(main_.Get());
    field_ = new TextInputLine;
    test::Append(main_.Get(), field_);
    field_->SetGeometry(0, 0, 200, 30);
  }
  void TearDown() override {
    // The field leaves the layout while the window thread is still there, because its blink runs
    // on that thread's timers.
    main_->Clear();
    FakeClockWindow::TearDown();
  }
  void RouteToWindow(const Event& event) { thread_->GetWindowCompositor()->RouteEvent(event); }

  ObjectRef<Layout> main_;
  TextInputLine* field_ = nullptr;
};

TEST_F(TextInputBlink, TheCaretShowsAtOnceAfterTypingAndChangesPhaseEvery500Ms) {
  thread_->GetWindowCompositor()->SetKeyFocusArea(field_, KEY_NAV_NONE);
  Event typed = KeyEvent(QEL_CHARACTER_EVENT, 0);
  typed.text[0] = 'a';
  RouteToWindow(typed);
  struct Step {
    double at;
    bool visible;
  };
  // Both sides of a change are tested: at 499 the caret still shows, at 500 it is hidden, at 1000
  // it is back. The last step leaves it hidden, which the key press below needs.
  const Step steps[] = {{0, true}, {499, true}, {500, false}, {999, false}, {1000, true}, {1500, false}};
  for (const Step& step : steps) {
    RunAt(step.at);
    EXPECT_EQ(field_->IsCaretVisible(), step.visible) << step.at;
  }
  // A key in the hidden phase shows the caret again and starts the period anew.
  RunAt(1600);
  RouteToWindow(KeyEvent(QEL_KEYDOWN, VK_LEFT));
  EXPECT_TRUE(field_->IsCaretVisible());
  // The key at 1600 starts a new period, so the caret hides at 1600 + 500 = 2100. Had the old
  // period gone on, it would have come back at 2000 and still be showing at 2100.
  RunAt(2099);
  EXPECT_TRUE(field_->IsCaretVisible());
  RunAt(2100);
  EXPECT_FALSE(field_->IsCaretVisible());
  // Without the focus: hidden, and nothing left to blink it.
  thread_->GetWindowCompositor()->SetKeyFocusArea(nullptr, KEY_NAV_NONE);
  EXPECT_FALSE(field_->IsCaretBlinking());
  // A timer left running would show the caret again as the clock moves on.
  RunEvery(250, 5000);
  EXPECT_FALSE(field_->IsCaretVisible());
}

// The text is rendered into the field's texture again only when the text or its look changed: a draw alone,
// forced or asked for (the caret's blink, the slider or frame around the field), shows the texture it has.
TEST_F(TextInputBlink, TheTextIsRenderedAgainOnlyWhenItOrItsLookChanged) {
  GraphicsEngine& engine = *thread_->GetGraphicsEngine();
  test::DrawTarget target(engine, 240, 40);
  ASSERT_TRUE(target.ok());
  WindowCompositor* compositor = thread_->GetWindowCompositor();
  // The first draw renders the text in any case, so it is done before the counting starts.
  field_->DrawIfNeeded(engine, true);
  struct Case {
    const char* name;
    std::function<void()> change;
    uint32_t renders;
  };
  // The cases run in order on one field and build on each other: the typed character and the
  // blinks need the focus given before them, and the new size keeps the position the move set, so
  // only the width changes.
  const Case cases[] = {
      {"nothing", [] {}, 0},
      {"a redraw request", [&] { field_->RequestRedraw(); }, 0},
      {"a new text", [&] { field_->SetText("12"); }, 1},
      {"a text colour", [&] { field_->SetTextColor(Color(0xff00ff00u)); }, 1},
      {"a background colour", [&] { field_->SetBackgroundColor(Color(0xff202020u)); }, 1},
      {"a font size", [&] { field_->SetFontSize(14); }, 1},
      {"a validator aligning right", [&] { field_->SetIntegerValidator(0, 100); }, 1},
      {"the key focus", [&] { compositor->SetKeyFocusArea(field_, KEY_NAV_NONE); }, 1},
      {"a typed character",
       [&] {
         Event typed = KeyEvent(QEL_CHARACTER_EVENT, 0);
         typed.text[0] = '3';
         RouteToWindow(typed);
       },
       1},
      {"the caret's blink", [&] { RunAt(now_ + 500); }, 0},
      {"another blink", [&] { RunAt(now_ + 500); }, 0},
      {"a move", [&] { field_->SetGeometry(10, 0, 200, 30); }, 0},
      {"a new size", [&] { field_->SetGeometry(10, 0, 150, 30); }, 1},
      {"the focus leaving", [&] { compositor->SetKeyFocusArea(nullptr, KEY_NAV_NONE); }, 1},
  };
  for (const Case& c : cases) {
    const uint32_t before = field_->GetRenderCount();
    c.change();
    // The draw is forced, so it happens in the cases with 0 renders too; there the count proves
    // that the existing texture was used.
    field_->DrawIfNeeded(engine, true);
    EXPECT_EQ(field_->GetRenderCount() - before, c.renders) << c.name;
  }
}

}  // namespace
}  // namespace qel
