// A top-level window for the u-blox view's tests, with the user's hand:
// clicks, focus and typing sent as window messages to the real controls.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/views/gnssUBXUI.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/graph/ctrlGraphTrace.h"
#include "tests/gui/ctrlTestUtil.h"

namespace ubxViewTest {

class Host : public ctrlTest::Probe {
public:
  Host(int x, int y, unsigned width, unsigned height) : Probe(nullptr, x, y, width, height) {
    ctrlTest::IgnoreForeignFocus(*this);
    Show();
    ctrlTest::PumpUntil([&] { return wmPaints > 0; });
  }

  // A view filling the window, shown.
  gnssUBX::UI* ViewCreate() {
    auto* view = new gnssUBX::UI(this, 0);
    view->PositionSet(0, 0, Width(), Height(), true);
    view->Show();
    return view;
  }

  bool Settled() const {
    return !GetUpdateRect(Handle(), nullptr, FALSE) &&
           !(State() & (StateRepaintRequested | StateDirty | StateChildDirty | StateLayoutPending));
  }
  // Pumps until every pending repaint and layout is done.
  bool Settle() {
    const bool done = ctrlTest::PumpUntil([&] { return Settled(); });
    ctrlTest::Drain();
    return done;
  }

  // The control's origin in this window's client coordinates.
  static POINT Origin(const ctrlWindow* control) {
    POINT p{0, 0};
    for (const ctrlWindow* w = control; w && !w->IsNative(); w = w->Parent()) {
      p.x += w->X();
      p.y += w->Y();
    }
    return p;
  }

  // Pointer to the middle of the control, press, release.
  bool Click(const ctrlWindow* control) {
    if (!Settle())
      return false;
    const POINT o = Origin(control);
    const int x = o.x + int(control->Width()) / 2, y = o.y + int(control->Height()) / 2;
    SendMessageW(Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x - 1, y));
    SendMessageW(Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    SendMessageW(Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(Handle(), WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    // Away again, so the next click starts from outside.
    SendMessageW(Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(int(Width()) - 2, int(Height()) - 2));
    return Settle();
  }

  // Gives the control the keyboard focus by clicking it.
  bool Focus(ctrlWindow* control) {
    if (!Click(control))
      return false;
    return ctrlFocus == control || !(control->Style() & StyleFocusable);
  }

  void Key(unsigned vk) {
    SendMessageW(Handle(), WM_KEYDOWN, vk, 1);
    SendMessageW(Handle(), WM_KEYUP, vk, 0xC0000001);
  }
  // Shift held around a key (a selection with Home or End).
  void ShiftKey(unsigned vk) {
    SendMessageW(Handle(), WM_KEYDOWN, VK_SHIFT, 1);
    Key(vk);
    SendMessageW(Handle(), WM_KEYUP, VK_SHIFT, 0xC0000001);
  }
  // Keys as a user types them into the focused control: characters, and
  // '\n' Enter, '\b' Backspace, '\x7F' Delete, '\x02' Home, '\x03' End,
  // '\x01' Shift+Home, '\x04' Left.
  bool Keys(const std::string& keys) {
    for (char c : keys) {
      switch (c) {
      case '\n': Key(VK_RETURN); break;
      case '\b': Key(VK_BACK); break;
      case '\x7F': Key(VK_DELETE); break;
      case '\x02': Key(VK_HOME); break;
      case '\x03': Key(VK_END); break;
      case '\x01': ShiftKey(VK_HOME); break;
      case '\x04': Key(VK_LEFT); break;
      default: SendMessageW(Handle(), WM_CHAR, WPARAM(uint8_t(c)), 1); break;
      }
      if (!Settle())
        return false;
    }
    return true;
  }
  void Chars(const std::string& text) {
    for (char c : text)
      SendMessageW(Handle(), WM_CHAR, WPARAM(c), 1);
  }

  // Focus, replace the whole text, but no Enter.
  bool TypeNoCommit(ctrlEdit_Val* edit, const std::string& text) {
    if (!Focus(edit))
      return false;
    Key(VK_END);
    for (size_t i = edit->Caption().size() + 8; i > 0; --i)
      Key(VK_BACK);
    Chars(text);
    return Settle();
  }
  bool Commit(ctrlEdit_Val* edit) {
    if (ctrlFocus != edit)
      return false;
    Key(VK_RETURN);
    return Settle();
  }
  // Typing as the user does: the text, then Enter.
  bool Type(ctrlEdit_Val* edit, const std::string& text) {
    return TypeNoCommit(edit, text) && Commit(edit);
  }
};

// The signal buttons for which `holds` is true.
template <class Pred>
gnssUBXUIRules::ButtonSet ButtonsWhere(const gnssUBX::UI& view, Pred holds) {
  gnssUBXUIRules::ButtonSet set = 0;
  for (unsigned b = 0; b < gnssUBXUIRules::ButtonCount; ++b)
    if (holds(*view.SignalButton(b)))
      set |= gnssUBXUIRules::ButtonSet(1) << b;
  return set;
}

// Samples stored in the graph's first trace.
inline size_t TraceCount(ctrlGraphTrace* graph) {
  syncLock::Guard guard(graph->Lock);
  const ctrlGraphTrace::Trace* trace = graph->TraceFind(0);
  return trace ? size_t(trace->Count) : 0;
}

} // namespace ubxViewTest
