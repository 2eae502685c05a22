// Helpers of the edit tests: a window with a neutral focus target, key
// scripts sent as window messages, and a clipboard that stays in the test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "gui/controls/ctrlEdit_Base.h"
#include "foundation/utf.h"
#include "gui/controls/ctrlEdit_Rules.h"
#include "tests/gui/ctrlTestUtil.h"

namespace editTest {

// A clipboard of the test's own (the system one is shared by every test
// process).
class FakeClipboard : public ctrlEdit_Clipboard {
public:
  FakeClipboard() { Use(this); }
  ~FakeClipboard() override { Use(nullptr); }
  bool Put(ctrlWindow& /*owner*/, const std::string& text) override {
    Text = text;
    Has = true;
    ++puts;
    return true;
  }
  bool Get(ctrlWindow& /*owner*/, std::string& text, size_t /*maxBytes*/) override {
    if (!Has)
      return false;
    text = Text;
    return true;
  }
  std::string Text;
  bool Has = false;
  int puts = 0;
};

// A top window with a focusable neutral control to leave edits for.
struct Scene {
  Scene() : top(nullptr, 30, 30, 420, 200), other(&top, 0, 180, 20, 20) {
    // Without a window manager the windows of test programs running beside
    // this one take the X focus at random; the tests move the focus
    // through the program's own state only.
    ctrlTest::IgnoreForeignFocus(top);
    other.StyleSet(ctrlWindow::StyleFocusable);
    other.Show();
    top.Show();
    ctrlTest::Drain();
  }
  // Shows and places a control of the scene.
  void Place(ctrlWindow& control, int x, int y, unsigned width, unsigned height) {
    control.PositionSet(x, y, width, height, true);
    control.Show();
    ctrlTest::Drain();
  }
  ctrlTest::Probe top;
  ctrlTest::Probe other;
};

inline void Down(HWND window, unsigned vk) { SendMessageW(window, WM_KEYDOWN, vk, 0); }
inline void Up(HWND window, unsigned vk) { SendMessageW(window, WM_KEYUP, vk, 0); }

// Sends a key script to the focused control of the scene. Characters go as
// WM_CHAR (UTF-8 in the script); braces name keys: {Enter} {Esc} {Back}
// {Del} {Left} {Right} {Home} {End} {Ins}, {Shift+} {Shift-} {Ctrl+}
// {Ctrl-} to press and release a modifier, {Leave} to give the focus to the
// neutral control and {Focus} to give it to `edit`.
inline void Script(Scene& scene, ctrlWindow& edit, const std::string& script) {
  const HWND w = scene.top.Handle();
  size_t i = 0;
  while (i < script.size()) {
    if (script[i] == '{') {
      const size_t end = script.find('}', i);
      const std::string key = script.substr(i + 1, end - i - 1);
      i = end + 1;
      struct Named {
        const char* name;
        unsigned vk;
      } static const keys[] = {{"Enter", VK_RETURN}, {"Esc", VK_ESCAPE}, {"Back", VK_BACK},
                               {"Del", VK_DELETE},   {"Left", VK_LEFT},  {"Right", VK_RIGHT},
                               {"Home", VK_HOME},    {"End", VK_END},    {"Ins", VK_INSERT}};
      bool done = false;
      for (const Named& k : keys)
        if (key == k.name) {
          Down(w, k.vk);
          Up(w, k.vk);
          done = true;
        }
      if (done)
        continue;
      if (key == "Shift+")
        Down(w, VK_SHIFT);
      else if (key == "Shift-")
        Up(w, VK_SHIFT);
      else if (key == "Ctrl+")
        Down(w, VK_CONTROL);
      else if (key == "Ctrl-")
        Up(w, VK_CONTROL);
      else if (key == "Leave")
        scene.other.FocusSet();
      else if (key == "Focus")
        edit.FocusSet();
      else
        ADD_FAILURE() << "unknown key " << key;
      continue;
    }
    // One code point, as UTF-16 units.
    size_t n = 1;
    const unsigned char lead = static_cast<unsigned char>(script[i]);
    if (lead >= 0xF0)
      n = 4;
    else if (lead >= 0xE0)
      n = 3;
    else if (lead >= 0xC0)
      n = 2;
    const std::u32string cp = ctrlEditRules::Decode(script.substr(i, n));
    i += n;
    std::wstring units;
    utf8To16(units, ctrlEditRules::Encode(cp).c_str(), utfAll);
    for (wchar_t u : units)
      SendMessageW(w, WM_CHAR, u, 1);
  }
  ctrlTest::Drain();
}

} // namespace editTest
