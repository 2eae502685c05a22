// The text edit under real window messages: typing, selection, commit and
// revert, the clipboard (through the test's own), password and read-only
// edits, and the caret timer's lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/controls/ctrlEdit_Base.h"
#include "gui/ctrlTimer.h"
#include "tests/gui/controls/ctrlEditWinUtil.h"

namespace {

using editTest::FakeClipboard;
using editTest::Scene;
using editTest::Script;

// Each row runs on a new edit with its own FakeClipboard; a null clipOut means the clipboard must
// end as clipIn left it, or empty when clipIn is null too.
struct Row {
  const char* name;
  const char* start;    // text before the focus came
  const char* clipIn;   // null: nothing on the clipboard
  size_t maxLength;     // 0: none
  unsigned style;       // extra style bits
  const char* script;
  const char* text;     // afterwards
  const char* clipOut;  // null: not written
  // The number of OnChange calls the script must cause. Rows whose script leaves the text as it
  // was, or ends with {Esc}, expect 0, so a commit with no net change does not count.
  int changes;
};

TEST(CtrlEditText, ScriptTable) {
  const Row rows[] = {
      {"typing replaces the selection", "abc", nullptr, 0, 0, "{Focus}xy{Leave}", "xy", nullptr, 1},
      {"Escape restores", "abc", nullptr, 0, 0, "{Focus}xy{Esc}", "abc", nullptr, 0},
      {"Enter without change", "abc", nullptr, 0, 0, "{Focus}{Enter}", "abc", nullptr, 0},
      {"Backspace at 0", "abc", nullptr, 0, 0, "{Focus}{Home}{Back}{Leave}", "abc", nullptr, 0},
      {"Delete at the end", "abc", nullptr, 0, 0, "{Focus}{End}{Del}{Leave}", "abc", nullptr, 0},
      {"Backspace and Delete", "abcd", nullptr, 0, 0, "{Focus}{Home}{Right}{Right}{Back}{Del}{Leave}",
       "ad", nullptr, 1},
      {"multi-byte caret", "\xC3\xA9\xC3\xA9", nullptr, 0, 0, "{Focus}{Home}{Right}x{Leave}",
       "\xC3\xA9x\xC3\xA9", nullptr, 1},
      {"shift selection", "abcdef", nullptr, 0, 0,
       "{Focus}{Home}{Right}{Right}{Shift+}{Right}{Left}{Left}{Shift-}X{Leave}", "aXcdef", nullptr, 1},
      {"copy", "hello", nullptr, 0, 0, "{Focus}{Ctrl+}\x03{Ctrl-}", "hello", "hello", 0},
      {"Ctrl+Insert copies", "hello", nullptr, 0, 0, "{Focus}{Ctrl+}{Ins}{Ctrl-}", "hello", "hello", 0},
      {"cut", "hello", nullptr, 0, 0, "{Focus}{Ctrl+}\x18{Ctrl-}{Leave}", "", "hello", 1},
      {"Shift+Delete cuts", "hello", nullptr, 0, 0, "{Focus}{Shift+}{Del}{Shift-}{Leave}", "",
       "hello", 1},
      {"paste at the end", "hello", "ab", 0, 0, "{Focus}{End}{Ctrl+}\x16{Ctrl-}{Leave}", "helloab",
       nullptr, 1},
      {"Shift+Insert pastes", "hello", "ab", 0, 0, "{Focus}{Home}{Shift+}{Ins}{Shift-}{Leave}",
       "abhello", nullptr, 1},
      {"paste with an empty clipboard keeps the selection", "hello", nullptr, 0, 0,
       "{Focus}{Ctrl+}\x16{Ctrl-}{Leave}", "hello", nullptr, 0},
      {"a pasted tab is dropped", "", "a\tb", 0, 0, "{Focus}{Ctrl+}\x16{Ctrl-}c{Leave}", "abc",
       nullptr, 1},
      {"paste cut to the limit", "xy", "12345", 5, 0, "{Focus}{End}{Ctrl+}\x16{Ctrl-}{Leave}",
       "xy123", nullptr, 1},
      {"a character at the limit", "abcd", nullptr, 5, 0, "{Focus}{End}\xC3\xA9" "e{Leave}", "abcde",
       nullptr, 1},
      {"Ctrl+Backspace inserts nothing", "ab", nullptr, 0, 0, "{Focus}{End}\x7F{Leave}", "ab",
       nullptr, 0},
      {"password never copies", "secret", "keep", 0, ctrlEdit_Text::StylePassword,
       "{Focus}{Ctrl+}\x03{Ins}{Ctrl-}", "secret", "keep", 0},
      {"password cut deletes without copying", "secret", "keep", 0, ctrlEdit_Text::StylePassword,
       "{Focus}{Ctrl+}\x18{Ctrl-}{Leave}", "", "keep", 1},
      {"modifiers do not survive a focus change", "hello", nullptr, 0, 0,
       "{Focus}{Shift+}{Ctrl+}{Leave}{Focus}{Del}{Leave}", "", nullptr, 1},
  };
  // One scene serves every row, while each row's edit lives only for its own iteration.
  Scene scene;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    FakeClipboard clipboard;
    if (r.clipIn) {
      clipboard.Text = r.clipIn;
      clipboard.Has = true;
    }
    ctrlEdit_Text edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 200, 22);
    // A zero limit skips the call, so the edit keeps its own default limit.
    if (r.maxLength)
      edit.MaxLengthSet(r.maxLength);
    if (r.style)
      edit.StyleSet(r.style);
    // The start text is set before OnChange is attached, so setting it is never counted among the
    // row's changes.
    edit.TextSet(r.start);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    Script(scene, edit, r.script);
    EXPECT_EQ(edit.Caption(), r.text);
    // For the "copy" row clipOut "hello" is expected; for "paste at the end" clipOut is null, so
    // the untouched "ab" is expected; for "Escape restores" both are null, so Has must still be
    // false.
    const char* clipExpected = r.clipOut ? r.clipOut : r.clipIn ? r.clipIn : "<none>";
    EXPECT_EQ(clipboard.Has ? clipboard.Text : std::string("<none>"), clipExpected);
    EXPECT_EQ(changes, r.changes);
    // Moves the focus off this row's edit before it goes out of scope, so the next row's {Focus}
    // starts from the other window.
    scene.other.FocusSet();
  }
}

// Enter commits, calls OnEnter after the commit and keeps the focus, so the
// next Tab goes on from the edit; what it took is selected, and Escape
// goes back no further than that, with a change handler or without.
TEST(CtrlEditText, EnterCallsOnEnterAfterTheCommit) {
  Scene scene;
  // The same script runs with and without a change handler, since Enter must behave the same
  // either way.
  for (const bool handler : {true, false}) {
    SCOPED_TRACE(handler ? "with OnChange" : "without OnChange");
    ctrlEdit_Text edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 200, 22);
    edit.TextSet("old");
    std::string order;
    if (handler)
      edit.OnChange = [&] { order += "change "; };
    edit.OnEnter = [&] { order += "enter"; };
    Script(scene, edit, "{Focus}xy{Enter}");
    // With a handler, "change" comes before "enter", so OnEnter sees the committed text.
    EXPECT_EQ(order, handler ? "change enter" : "enter");
    EXPECT_EQ(ctrlFocus, &edit);
    // The two typed bytes "xy" are selected as the span from 0 to 2.
    EXPECT_EQ(edit.SelectionStart(), 0u);
    EXPECT_EQ(edit.SelectionEnd(), 2u);
    // "z" replaces the selection, and Escape then returns to "xy", the text Enter committed, not
    // to "old".
    Script(scene, edit, "z{Esc}");
    EXPECT_EQ(edit.Caption(), "xy");
    scene.other.FocusSet();
  }
}

TEST(CtrlEditText, DoubleClickSelectsAllAndDeleteEmpties) {
  Scene scene;
  ctrlEdit_Text edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 200, 22);
  edit.TextSet("some words");
  Script(scene, edit, "{Focus}{End}");
  // {End} leaves an empty selection, so the full selection checked below can only come from the
  // double click.
  EXPECT_EQ(edit.SelectionEnd() - edit.SelectionStart(), 0u);
  edit.MouseEvent(ctrlWindow::MouseEv::LeftDouble, MK_LBUTTON, 0);
  EXPECT_EQ(edit.SelectionStart(), 0u);
  // "some words" is 10 bytes, so selecting all ends at 10.
  EXPECT_EQ(edit.SelectionEnd(), 10u);
  Script(scene, edit, "{Del}");
  EXPECT_EQ(edit.Caption(), "");
}

TEST(CtrlEditText, TextSetWhileTypingKeepsTheTypedText) {
  Scene scene;
  ctrlEdit_Text edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 200, 22);
  edit.TextSet("old");
  Script(scene, edit, "{Focus}ne");
  // The refresh arrives while the user has uncommitted typing, and it must not overwrite what is
  // shown.
  edit.TextSet("refreshed");
  EXPECT_EQ(edit.Caption(), "ne");
  Script(scene, edit, "{Esc}");
  // Escape goes back to the text TextSet gave, so TextSet replaced the value that revert restores.
  EXPECT_EQ(edit.Caption(), "refreshed");
}

TEST(CtrlEditText, ReadOnlyTakesNoFocusAndNoKeys) {
  Scene scene;
  ctrlEdit_Text edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 200, 22);
  edit.TextSet("fixed");
  // Clearing StyleFocusable is what makes the edit read-only here: {Focus} does not take, the keys
  // change nothing and the caret timer never goes to it.
  edit.StyleClear(ctrlWindow::StyleFocusable);
  Script(scene, edit, "{Focus}x{Back}");
  EXPECT_NE(ctrlFocus, &edit);
  EXPECT_EQ(edit.Caption(), "fixed");
  EXPECT_FALSE(ctrlTimer.Owner() == &edit);
}

TEST(CtrlEditText, MaxLengthCutsWithoutSplittingACharacter) {
  Scene scene;
  ctrlEdit_Text edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 200, 22);
  // Five bytes: 'a', 'b', a two-byte character, then 'z'.
  edit.TextSet("ab\xC3\xA9z");
  Script(scene, edit, "{Focus}{End}");
  // A limit of 3 would cut inside the two-byte character at byte 3, so the text drops to the 2
  // bytes "ab"; the caret and selection end, left at 5 by {End}, are pulled in to at most 2.
  edit.MaxLengthSet(3);
  EXPECT_EQ(edit.Caption(), "ab");
  EXPECT_LE(edit.Caret(), 2u);
  EXPECT_LE(edit.SelectionEnd(), 2u);
  // One byte is free under the limit, so "c" fits.
  Script(scene, edit, "c");
  EXPECT_EQ(edit.Caption(), "abc");
}

// The caret blinks on the shared timer only while its edit has the focus;
// its ticks flip that edit's own bit, and nothing ticks once it is gone.
TEST(CtrlEditText, CaretTimerFollowsTheFocusAcrossWindows) {
  // Two scenes give two separate top windows, so the focus and the shared timer move across
  // windows.
  Scene sceneA;
  Scene sceneB;
  ctrlEdit_Text b(&sceneB.top, 0);
  sceneB.Place(b, 10, 10, 100, 22);
  // Held in a unique_ptr so it can be destroyed while focused.
  auto a = std::make_unique<ctrlEdit_Text>(&sceneA.top, 0);
  sceneA.Place(*a, 10, 10, 100, 22);

  a->FocusSet();
  EXPECT_EQ(ctrlTimer.Owner(), a.get());
  b.FocusSet();
  EXPECT_EQ(ctrlTimer.Owner(), &b);
  // Losing the focus clears the caret bit as well as handing over the timer.
  EXPECT_EQ(a->State() & ctrlEdit_Base::StateCaretVisible, 0u);
  a->FocusSet();
  EXPECT_EQ(ctrlTimer.Owner(), a.get());
  EXPECT_EQ(b.State() & ctrlEdit_Base::StateCaretVisible, 0u);

  const unsigned before = a->State() & ctrlEdit_Base::StateCaretVisible;
  // Signal triggers one tick, and PumpUntil pumps messages until a's caret bit differs from its
  // value before.
  ctrlTimer.Signal();
  EXPECT_TRUE(ctrlTest::PumpUntil(
      [&] { return (a->State() & ctrlEdit_Base::StateCaretVisible) != before; }));
  // Only the timer's owner flips; b, unfocused, stays hidden.
  EXPECT_EQ(b.State() & ctrlEdit_Base::StateCaretVisible, 0u);

  int changes = 0;
  a->OnChange = [&] { ++changes; };
  Script(sceneA, *a, "typed");
  a.reset(); // destroyed while focused and edited
  EXPECT_EQ(changes, 0) << "destroying commits nothing";
  EXPECT_EQ(ctrlFocus, nullptr);
  // Destroying the focused owner must both stop the timer and clear its owner.
  EXPECT_FALSE(ctrlTimer.IsRunning());
  EXPECT_EQ(ctrlTimer.Owner(), nullptr);
  // B losing a focus it does not hold leaves the timer alone.
  b.FocusSet();
  EXPECT_EQ(ctrlTimer.Owner(), &b);
  sceneB.other.FocusSet();
  EXPECT_FALSE(ctrlTimer.IsRunning());
}

// An edit made read-only while it has the focus stops blinking: at once
// through the edit's StyleClear, at the next tick through the window's.
TEST(CtrlEditText, ReadOnlyWhileFocusedStopsTheCaret) {
  struct Case {
    const char* name;
    std::function<void(ctrlEdit_Text&)> readOnly;
  };
  const Case cases[] = {
      {"the edit's style", [](ctrlEdit_Text& e) { e.StyleClear(ctrlWindow::StyleFocusable); }},
      {"the window's style",
       [](ctrlEdit_Text& e) {
         // The cast calls the window's StyleClear rather than the edit's, so the edit learns of
         // the change only when the next tick arrives, which Signal forces.
         static_cast<ctrlWindow&>(e).StyleClear(ctrlWindow::StyleFocusable);
         ctrlTimer.Signal();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    ctrlEdit_Text edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 100, 22);
    edit.TextSet("abc");
    Script(scene, edit, "{Focus}");
    ASSERT_EQ(ctrlTimer.Owner(), &edit);
    ASSERT_TRUE(ctrlTimer.IsRunning());
    c.readOnly(edit);
    // The timer may stop only once messages are pumped, so the check waits for it.
    EXPECT_TRUE(ctrlTest::PumpUntil([] { return !ctrlTimer.IsRunning(); }));
    EXPECT_EQ(edit.State() & ctrlEdit_Base::StateCaretVisible, 0u);
    // Editable again, a new focus blinks again.
    edit.StyleSet(ctrlWindow::StyleFocusable);
    // The focus goes away and then comes back, so the check below sees a new focus start the
    // blinking.
    scene.other.FocusSet();
    Script(scene, edit, "{Focus}");
    EXPECT_TRUE(ctrlTimer.IsRunning());
    scene.other.FocusSet();
  }
}

// A password edit draws stars only, also unfocused with the ellipsis flag,
// which draws the text without the caret and selection.
TEST(CtrlEditText, PasswordNeverDrawsItsText) {
  struct Drawn : ctrlEdit_Text {
    using ctrlEdit_Text::ctrlEdit_Text;
    // Records each string handed to drawing before drawing it; a len of 0 means the text is
    // null-terminated, so strlen measures it.
    void TextDraw(const RECT* box, const char* text, uint8_t flags, size_t len,
                  const RECT* clip) override {
      texts.emplace_back(text, len ? len : std::strlen(text));
      ctrlEdit_Text::TextDraw(box, text, flags, len, clip);
    }
    std::vector<std::string> texts;
  };
  struct Case {
    const char* name;
    uint32_t textFlags;
    bool focused;
  };
  const Case cases[] = {
      {"unfocused with ellipsis", 0x11, false},
      {"unfocused, right aligned with ellipsis", 0x12, false},
      {"unfocused", 0x01, false},
      {"focused with ellipsis", 0x11, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene;
    Drawn edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 100, 22);
    edit.StyleSet(ctrlEdit_Text::StylePassword);
    edit.TextSet("secret");
    edit.TextFlags = c.textFlags;
    if (c.focused)
      Script(scene, edit, "{Focus}");
    // Cleared so that only strings from the repaint below are checked.
    edit.texts.clear();
    // The whole tree is invalidated and drained so the edit really paints with its current flags
    // and focus.
    scene.top.InvalidateTree();
    ctrlTest::Drain();
    ASSERT_FALSE(edit.texts.empty());
    // Every drawn string must consist only of stars, whether it is the full text or a piece of it.
    for (const std::string& t : edit.texts)
      EXPECT_EQ(t.find_first_not_of('*'), std::string::npos) << t;
    // At least one string is six stars, one for each byte of "secret".
    EXPECT_NE(std::find(edit.texts.begin(), edit.texts.end(), "******"), edit.texts.end());
    scene.other.FocusSet();
  }
}

TEST(CtrlEditText, InPlaceEditorDestroysItselfOnFocusLoss) {
  Scene scene;
  bool destroyed = false;
  struct Probe : ctrlEdit_Text {
    using ctrlEdit_Text::ctrlEdit_Text;
    // Records the destruction through a pointer, since the edit deletes itself and the test never
    // holds it afterwards.
    ~Probe() override { *gone = true; }
    bool* gone = nullptr;
  };
  // Allocated with new and never deleted by the test: FlagInPlace makes the edit destroy itself.
  auto* edit = new Probe(&scene.top, ctrlEdit_Base::FlagInPlace);
  edit->gone = &destroyed;
  scene.Place(*edit, 10, 10, 100, 22);
  int enters = 0;
  edit->OnEnter = [&] { ++enters; };
  Script(scene, *edit, "{Focus}x{Enter}");
  // The destruction may come only after messages are pumped, so the test waits for it.
  EXPECT_TRUE(ctrlTest::PumpUntil([&] { return destroyed; }));
  // Enter does not call OnEnter for this in-place edit.
  EXPECT_EQ(enters, 0);
}

} // namespace
