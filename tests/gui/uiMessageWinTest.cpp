// The message box: answered by clicks sent to it from posted work inside its
// modal loop, from workers with and without waiting, and with parents that
// go away.
#include "gui/uiMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "gui/controls/ctrlButton.h"
#include "gui/ctrlApp.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using B = uiMessage::Buttons;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using namespace std::chrono_literals;

std::vector<uiMessage*> Boxes() {
  std::vector<uiMessage*> out;
  syncLock::Guard guard(ctrlAppObj.Lock);
  for (ctrlWindow* w : ctrlAppObj.Windows)
    if (auto* box = dynamic_cast<uiMessage*>(w); box && !(box->State() & ctrlWindow::StateClosing))
      out.push_back(box);
  return out;
}

// The box on screen once it has been laid out around its measured buttons.
uiMessage* ReadyBox() {
  const auto boxes = Boxes();
  if (boxes.size() != 1 || !boxes[0]->IsVisible())
    return nullptr;
  uiMessage* box = boxes[0];
  if (box->ModalResult() != 0 ||
      (box->State() & (ctrlWindow::StateLayoutPending | ctrlWindow::StateNeverShown)))
    return nullptr;
  for (ctrlButton* b : box->ButtonList())
    if (b->Width() <= 10 || b->ContentWidth() == 0)
      return nullptr;
  return box;
}

// Runs `step` from a timer of this thread until it reports done: the
// test's hands inside a modal loop. A timer, not posted work: reposting at
// once would keep the queue busy and starve the paints the step waits for.
std::function<bool()> scriptStep;
void CALLBACK ScriptTick(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  if (scriptStep && !scriptStep())
    SetTimer(nullptr, 0, 10, ScriptTick);
}
void Script(std::function<bool()> step) {
  scriptStep = std::move(step);
  SetTimer(nullptr, 0, 10, ScriptTick);
}

// Closes a box still open when the time runs out, and fails the test: a
// box that a fault leaves unanswered must not keep the modal loop, and the
// test, waiting for ever. Generous: the loop is slow on a loaded machine.
class UnansweredGuard {
public:
  explicit UnansweredGuard(UINT ms = 30000) : id_(SetTimer(nullptr, 0, ms, Tick)) {}
  ~UnansweredGuard() {
    KillTimer(nullptr, id_);
    scriptStep = nullptr; // a step still waiting for a box ends here
  }
  UnansweredGuard(const UnansweredGuard&) = delete;
  UnansweredGuard& operator=(const UnansweredGuard&) = delete;

private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    for (uiMessage* box : Boxes()) {
      ADD_FAILURE() << "the box was left unanswered: closed by the guard";
      box->Close();
    }
  }
  UINT_PTR id_;
};

LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

// Mouse steps on the box: the centre of button `k`, or a point off it.
void ButtonPress(uiMessage& box, size_t k, bool dragOff) {
  ctrlButton* b = box.ButtonList().at(k);
  const int x = b->X() + int(b->Width()) / 2, y = b->Y() + int(b->Height()) / 2;
  const HWND h = box.Handle();
  SendMessageW(h, WM_MOUSEMOVE, 0, Point(x, y));
  SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, Point(x, y));
  if (dragOff) {
    SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON, Point(2, 2));
    SendMessageW(h, WM_LBUTTONUP, 0, Point(2, 2));
  } else {
    SendMessageW(h, WM_LBUTTONUP, 0, Point(x, y));
  }
}

std::vector<std::string> Captions(const uiMessage& box) {
  std::vector<std::string> out;
  for (ctrlButton* b : box.ButtonList())
    out.push_back(b->Caption());
  return out;
}

TEST(UiMessage, ScriptedAnswersInsideTheModalLoop) {
  struct Case {
    const char* name;
    std::vector<B> buttons;
    std::vector<std::string> captions;
    std::function<void(uiMessage&)> act;
    B answer;
  };
  const Case cases[] = {
      {"no buttons: one OK", {}, {"OK"}, [](uiMessage& b) { ButtonPress(b, 0, false); }, B::OK},
      {"three buttons, the third clicked",
       {B::Yes, B::No, B::Cancel},
       {"Yes", "No", "Cancel"},
       [](uiMessage& b) { ButtonPress(b, 2, false); },
       B::Cancel},
      {"custom order kept",
       {B::Ignore, B::Abort, B::Retry},
       {"Ignore", "Abort", "Retry"},
       [](uiMessage& b) { ButtonPress(b, 1, false); },
       B::Abort},
      {"close box", {B::Yes, B::No}, {"Yes", "No"},
       [](uiMessage& b) { SendMessageW(b.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }, B::Closed},
      {"Esc", {B::OK, B::Cancel}, {"OK", "Cancel"},
       [](uiMessage& b) { SendMessageW(b.Handle(), WM_KEYDOWN, VK_ESCAPE, 0); }, B::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> captions;
    Script([&] {
      uiMessage* box = ReadyBox();
      if (!box)
        return false;
      captions = Captions(*box);
      c.act(*box);
      return true;
    });
    std::vector<B> buttons = c.buttons;
    EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Scripted", c.name, buttons, true), c.answer);
    EXPECT_EQ(captions, c.captions);
    EXPECT_FALSE(buttons.empty()) << "an empty list gets OK appended";
    EXPECT_TRUE(Boxes().empty());
  }
}

// A key sent to the box as the system sends it: down, then up.
void Key(uiMessage& box, unsigned vk) {
  SendMessageW(box.Handle(), WM_KEYDOWN, vk, 1);
  SendMessageW(box.Handle(), WM_KEYUP, vk, LPARAM(0xC0000001));
}

// Shift held for the keys sent while `act` runs (the box reads it from the
// thread's key state, as for a real key).
void WithShift(const std::function<void()>& act) {
  BYTE keys[256]{};
  GetKeyboardState(keys);
  const BYTE was = keys[VK_SHIFT];
  keys[VK_SHIFT] = 0x80;
  SetKeyboardState(keys);
  act();
  keys[VK_SHIFT] = was;
  SetKeyboardState(keys);
}

// The box answers the keyboard: the default (first) button has the keys and
// the mark when it opens, Return presses it, Space the focused one, Tab and
// Shift+Tab go round the row, Esc closes.
TEST(UiMessage, TheKeyboardAnswersTheBox) {
  struct Case {
    const char* name;
    std::function<void(uiMessage&)> act;
    B answer;
  };
  const Case cases[] = {
      {"Return", [](uiMessage& b) { Key(b, VK_RETURN); }, B::Yes},
      {"Space", [](uiMessage& b) { Key(b, VK_SPACE); }, B::Yes},
      {"Tab then Space",
       [](uiMessage& b) {
         Key(b, VK_TAB);
         Key(b, VK_SPACE);
       },
       B::No},
      {"Tab twice then Return",
       [](uiMessage& b) {
         Key(b, VK_TAB);
         Key(b, VK_TAB);
         Key(b, VK_RETURN);
       },
       B::Cancel},
      {"Shift+Tab wraps to the last, Space",
       [](uiMessage& b) {
         WithShift([&] { Key(b, VK_TAB); });
         Key(b, VK_SPACE);
       },
       B::Cancel},
      {"Space down, Tab, Space up: a press moved off clicks nothing, then Return",
       [](uiMessage& b) {
         SendMessageW(b.Handle(), WM_KEYDOWN, VK_SPACE, 1);
         Key(b, VK_TAB);
         SendMessageW(b.Handle(), WM_KEYUP, VK_SPACE, LPARAM(0xC0000001));
         Key(b, VK_RETURN);
       },
       B::No},
      {"Tab, a click on the box's body, Return: the keys stay with the tabbed button",
       [](uiMessage& b) {
         Key(b, VK_TAB);
         SendMessageW(b.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(3, 3));
         SendMessageW(b.Handle(), WM_LBUTTONUP, 0, Point(3, 3));
         Key(b, VK_RETURN);
       },
       B::No},
      // Return held since before the box opened: its repeats reach the box,
      // its down did not.
      {"A held Return's repeat answers nothing, then Esc",
       [](uiMessage& b) {
         SendMessageW(b.Handle(), WM_KEYDOWN, VK_RETURN, LPARAM(0x40000001));
         EXPECT_EQ(b.ModalResult(), 0) << "answered by the repeat";
         Key(b, VK_ESCAPE);
       },
       B::Closed},
      {"Esc", [](uiMessage& b) { Key(b, VK_ESCAPE); }, B::Closed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnansweredGuard guard;
    ctrlWindow* focusAtOpen = nullptr;
    ctrlWindow* firstButton = nullptr;
    Script([&] {
      uiMessage* box = ReadyBox();
      if (!box)
        return false;
      focusAtOpen = ctrlFocus;
      firstButton = box->ButtonList().front();
      c.act(*box);
      return true;
    });
    std::vector<B> buttons = {B::Yes, B::No, B::Cancel};
    EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Keys", c.name, buttons, true), c.answer);
    EXPECT_EQ(focusAtOpen, firstButton) << "the default button has the keys and the mark";
    EXPECT_TRUE(Boxes().empty());
  }
  ctrlFocus = nullptr;
}

TEST(UiMessage, PressDraggedOffKeepsTheBoxOpen) {
  int stage = 0;
  Script([&] {
    uiMessage* box = ReadyBox();
    if (!box)
      return false;
    if (stage++ == 0) {
      ButtonPress(*box, 0, true); // pressed, dragged off, released outside
      return false;
    }
    ButtonPress(*box, 1, false);
    return true;
  });
  std::vector<B> buttons{B::Retry, B::Cancel};
  EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Drag", "Dragged off", buttons, true), B::Cancel);
  EXPECT_EQ(stage, 2) << "the box was still open for the second press";
}

TEST(UiMessage, LayoutFitsTextAndButtons) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"short", "Hi"},
      {"long line", std::string(60, 'W') + " wide"},
      {"very long text", [] {
         std::string t;
         for (int i = 0; i < 400; ++i)
           t += "word ";
         return t;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RECT window{}, work{};
    std::vector<RECT> rows;
    unsigned textWidth = 0;
    std::string shown;
    Script([&] {
      uiMessage* box = ReadyBox();
      if (!box)
        return false;
      GetWindowRect(box->Handle(), &window);
      MONITORINFO info{};
      info.cbSize = sizeof info;
      GetMonitorInfoW(MonitorFromWindow(box->Handle(), MONITOR_DEFAULTTONEAREST), &info);
      work = info.rcWork;
      for (ctrlButton* b : box->ButtonList())
        rows.push_back({b->X(), b->Y(), b->X() + LONG(b->Width()), b->Y() + LONG(b->Height())});
      textWidth = box->ContentWidth();
      shown = box->ShownText();
      const int W = int(box->Width());
      // Centred under the text: equal space left and right of the row.
      EXPECT_LE(std::abs(rows.front().left - (W - rows.back().right)), 1);
      EXPECT_LE(rows.back().bottom, LONG(box->Height()));
      EXPECT_GE(W, int(textWidth) + 16 - 1);
      ButtonPress(*box, 0, false);
      return true;
    });
    std::vector<B> buttons{B::Yes, B::No};
    EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Layout", c.text, buttons, true), B::Yes);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].left - rows[0].right, 4) << "4 px between the buttons";
    EXPECT_GE(rows[0].right - rows[0].left, 50) << "42 + 8 at least";
    EXPECT_GE(window.left, work.left);
    EXPECT_GE(window.top, work.top);
    EXPECT_LE(window.right, work.right);
    EXPECT_LE(window.bottom, work.bottom);
    if (c.text.size() > 1000) {
      EXPECT_NE(shown.find('\n'), std::string::npos) << "wrapped";
    }
  }
}

TEST(UiMessage, FormParentLendsItsIcon) {
  ctrlForm parent(nullptr, 50, 50, 200, 100, 0);
  const HICON icon = LoadIconW(nullptr, IDI_INFORMATION);
  parent.IconSet(icon);
  LRESULT boxIcon = 0;
  Script([&] {
    uiMessage* box = ReadyBox();
    if (!box)
      return false;
    boxIcon = SendMessageW(box->Handle(), WM_GETICON, ICON_SMALL, 0);
    ButtonPress(*box, 0, false);
    return true;
  });
  std::vector<B> buttons;
  EXPECT_EQ(uiMessage::Execute<ctrlForm>(&parent, "Icon", "With the parent's icon", buttons, true),
            B::OK);
  EXPECT_EQ(boxIcon, reinterpret_cast<LRESULT>(icon));
  EXPECT_TRUE(parent.IsVisible()) << "a hidden owner is shown first";
}

// The owner is a hidden page of a root window: the box brings back a root
// that is hidden or minimized, and leaves a shown one as it is.
TEST(UiMessage, OwnerRootIsShownOnlyWhenHiddenOrMinimized) {
  enum class Root { Hidden, Minimized, Maximized, Normal };
  struct Case {
    const char* name;
    Root root;
    bool maximized; // while the box is open
  };
  const Case cases[] = {
      {"hidden", Root::Hidden, false},
      {"minimized", Root::Minimized, false},
      {"maximized", Root::Maximized, true},
      {"normal", Root::Normal, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrlForm root(nullptr, 60, 60, 300, 200, 0);
    root.FrameOptionsSet(0x1F, uint8_t(~0x1F)); // maximizable
    ctrlWindow page(&root, 0, 0, 100, 100, 0);  // never shown
    if (c.root != Root::Hidden) {
      root.Show();
      ctrlTest::Drain();
    }
    if (c.root == Root::Minimized)
      SendMessageW(root.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (c.root == Root::Maximized)
      root.Maximize();
    ctrlTest::Drain();
    if (c.root == Root::Minimized) {
      ASSERT_TRUE(root.State() & ctrlWindow::StateMinimized) << "the window did not minimize";
    }
    if (c.root == Root::Maximized) {
      ASSERT_TRUE(root.State() & ctrlWindow::StateMaximized) << "the window did not maximize";
    }
    unsigned during = 0;
    Script([&] {
      uiMessage* box = ReadyBox();
      if (!box)
        return false;
      during = root.State() | 0x80000000u;
      ButtonPress(*box, 0, false);
      return true;
    });
    std::vector<B> buttons;
    EXPECT_EQ(uiMessage::Execute<ctrlWindow>(&page, "Owner", "A hidden page's box", buttons, true),
              B::OK);
    ASSERT_TRUE(during & 0x80000000u) << "the box never showed";
    EXPECT_TRUE(during & ctrlWindow::StateVisible);
    EXPECT_FALSE(during & ctrlWindow::StateMinimized);
    EXPECT_EQ((during & ctrlWindow::StateMaximized) != 0, c.maximized);
  }
}

// Boxes of workers run inside posted work, so the test answers them from
// its script inside their modal loops too.
TEST(UiMessage, WorkerWaitsForTheAnswer) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50); // the GUI thread's first window
  std::vector<B> buttons{B::Yes, B::No};
  std::future<B> answer;
  bool blocked = false, clicked = false;
  Script([&] {
    uiMessage* box = ReadyBox();
    if (!box)
      return false;
    blocked = answer.wait_for(0ms) == std::future_status::timeout;
    ButtonPress(*box, 1, false);
    clicked = true;
    return true;
  });
  answer = std::async(std::launch::async, [&] {
    return uiMessage::Execute<ctrlWindow>(nullptr, "Worker", "Waits", buttons, true);
  });
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(blocked) << "blocked until the click";
  EXPECT_EQ(answer.get(), B::No);
}

TEST(UiMessage, WorkerWithoutWaitReturnsAtOnce) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50);
  std::vector<B> buttons;
  const B answer = std::async(std::launch::async, [&] {
                     return uiMessage::Execute<ctrlWindow>(nullptr, "No wait", "Later", buttons, false);
                   }).get();
  EXPECT_EQ(answer, B::Closed);
  EXPECT_TRUE(buttons.empty()) << "the caller's list is not touched off the GUI thread";
  std::vector<std::string> captions;
  Script([&] {
    uiMessage* box = ReadyBox();
    if (!box)
      return false;
    captions = Captions(*box);
    ButtonPress(*box, 0, false);
    return true;
  });
  ASSERT_TRUE(PumpUntil([&] { return !captions.empty() && Boxes().empty(); }));
  EXPECT_EQ(captions, std::vector<std::string>{"OK"});
}

TEST(UiMessage, ParentDestroyedWhileTheBoxIsPending) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50);
  auto* parent = new ctrlForm(nullptr, 60, 60, 200, 100, 0);
  std::vector<B> buttons;
  std::thread([&] {
    uiMessage::Execute<ctrlForm>(parent, "Orphan", "Parent gone", buttons, false);
  }).join();
  parent->Delete();
  PumpFor(300ms);
  EXPECT_TRUE(Boxes().empty()) << "no box for a parent that is gone";
  EXPECT_EQ(ctrlWindow::PostedPending(), 0u);

  // Waiting, the worker gets Closed. The parent goes only once the worker's
  // request waits for the GUI thread: the worker reads the parent while it
  // lives, and the parent is gone before the request runs.
  auto* second = new ctrlForm(nullptr, 60, 60, 200, 100, 0);
  const auto life = second->Life();
  std::vector<B> more;
  auto answer = std::async(std::launch::async, [&] {
    return uiMessage::Execute<ctrlForm>(second, "Orphan", "Parent gone", more, true);
  });
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) &&
         std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) << "the request never came";
  second->Delete();
  ASSERT_TRUE(PumpUntil([&] { return answer.wait_for(0ms) == std::future_status::ready; }));
  EXPECT_TRUE(life.expired());
  EXPECT_EQ(answer.get(), B::Closed);
}

TEST(UiMessage, ParentDestroyedWhileTheBoxIsOpen) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50);
  auto* parent = new ctrlForm(nullptr, 60, 60, 200, 100, 0);
  parent->Show();
  Script([&] {
    if (!ReadyBox())
      return false;
    parent->Destroy();
    return true;
  });
  std::vector<B> buttons{B::Yes, B::No};
  EXPECT_EQ(uiMessage::Execute<ctrlForm>(parent, "Owner", "Owner closes", buttons, true), B::Closed);
  ASSERT_TRUE(PumpUntil([] { return Boxes().empty(); }));
}

TEST(UiMessage, TwentyIdenticalPostsOpenOneBox) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50);
  for (int i = 0; i < 20; ++i) {
    std::vector<B> buttons;
    EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Same", "Twenty times", buttons, false),
              B::Closed);
  }
  size_t shown = 0;
  bool done = false;
  Script([&] {
    // Everything posted has run inside the box's loop by now.
    uiMessage* box = ReadyBox();
    if (!box || ctrlWindow::PostedPending() != 0)
      return false;
    shown = Boxes().size();
    ButtonPress(*box, 0, false);
    done = true;
    return true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done && Boxes().empty(); }));
  EXPECT_EQ(shown, 1u);
  PumpFor(200ms);
  EXPECT_TRUE(Boxes().empty()) << "none of the other nineteen follows";
}

// Boxes that do not wait come one after the other, not nested.
TEST(UiMessage, DifferentPostsShowOneAtATime) {
  ctrlTest::Probe anchor(nullptr, 0, 0, 50, 50);
  for (const char* text : {"first", "second"}) {
    std::vector<B> buttons;
    uiMessage::Execute<ctrlWindow>(nullptr, "Queue", text, buttons, false);
  }
  std::vector<std::string> seen;
  size_t most = 0;
  Script([&] {
    most = std::max(most, Boxes().size());
    uiMessage* box = ReadyBox();
    if (!box)
      return false;
    seen.push_back(box->ShownText());
    ButtonPress(*box, 0, false);
    return seen.size() == 2;
  });
  ASSERT_TRUE(PumpUntil([&] { return seen.size() == 2 && Boxes().empty(); }));
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(most, 1u);
}

// The user's control had the keys when the box came (a button clicked, an
// edit committed): once the box is answered they are back on it, so that
// the next key does what the mark shows, whether the box waited or came
// from posted work, and however it was answered.
TEST(UiMessage, TheKeysGoBackToTheControlThatHadThem) {
  struct Case {
    const char* name;
    bool wait;
    std::function<void(uiMessage&)> answer;
  };
  const Case cases[] = {
      {"waiting, OK clicked", true, [](uiMessage& b) { ButtonPress(b, 0, false); }},
      {"posted, OK clicked", false, [](uiMessage& b) { ButtonPress(b, 0, false); }},
      {"posted, Esc", false,
       [](uiMessage& b) { SendMessageW(b.Handle(), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"posted, close box", false,
       [](uiMessage& b) { SendMessageW(b.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
      {"waiting, Return", true, [](uiMessage& b) { Key(b, VK_RETURN); }},
      {"posted, Space", false, [](uiMessage& b) { Key(b, VK_SPACE); }},
  };
  ctrlForm parent(nullptr, 60, 60, 300, 120, 0);
  ctrlButton first(&parent, "First", 0), second(&parent, "Second", 0);
  first.PositionSet(10, 10, 80, 30, false);
  second.PositionSet(100, 10, 80, 30, false);
  for (ctrlButton* b : {&first, &second}) {
    b->StyleSet(ctrlWindow::StyleFocusable);
    b->Show();
  }
  parent.Show();
  ctrlTest::Drain();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnansweredGuard guard;
    second.FocusSet();
    ctrlTest::Drain();
    ASSERT_EQ(ctrlFocus, &second);
    bool answered = false;
    Script([&] {
      uiMessage* box = ReadyBox();
      if (!box)
        return false;
      c.answer(*box);
      answered = true;
      return true;
    });
    std::vector<B> buttons;
    uiMessage::Execute<ctrlForm>(&parent, "Focus", c.name, buttons, c.wait);
    ASSERT_TRUE(PumpUntil([&] { return answered && Boxes().empty(); }));
    ctrlTest::Drain();
    EXPECT_EQ(ctrlFocus, &second);
    EXPECT_EQ(GetFocus(), parent.Handle());
  }
  ctrlFocus = nullptr;
}

} // namespace
