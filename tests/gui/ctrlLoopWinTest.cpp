// Posted work, the message loop, closing, deferred deletion and modal loops.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "gui/ctrlApp.h"
#include "gui/ctrlTimer.h"
#include "gui/ctrlWindowInternal.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using ctrlTest::ShowAndSettle;

bool NoNativeWindow() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return ctrlAppObj.Windows.empty();
}

TEST(CtrlLoop, ClassNameIsTheStartTickInSixteenHexDigits) {
  const std::wstring& name = ctrlAppObj.ClassName;
  const std::wstring prefix = L"VX_Window_ClassName_";
  ASSERT_EQ(name.size(), prefix.size() + 16);
  EXPECT_EQ(name.substr(0, prefix.size()), prefix);
  for (wchar_t c : name.substr(prefix.size()))
    EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << char(c);
  ctrlWindow w(nullptr, 0, 0, 10, 10, 0);
  wchar_t cls[64] = {};
  GetClassNameW(w.Handle(), cls, 64);
  EXPECT_EQ(std::wstring(cls), name);
}

TEST(CtrlLoop, RunInUIThreadOnTheGuiThread) {
  Probe top(nullptr, 0, 0, 50, 50);
  int ran = 0;
  ctrlWindow::RunInUIThread([&] { ++ran; }, false);
  EXPECT_EQ(ran, 1) << "wait: at once";
  ctrlWindow::RunInUIThread([&] { ++ran; }, true);
  EXPECT_EQ(ran, 1) << "post: not before a later loop step";
  ASSERT_TRUE(PumpUntil([&] { return ran == 2; }));
  // An empty callback does nothing, posted or not.
  ctrlWindow::RunInUIThread(std::function<void()>(), false);
  ctrlWindow::RunInUIThread(std::function<void()>(), true);
  Drain();
  EXPECT_EQ(ctrlWindow::PostedPending(), 0u);
}

TEST(CtrlLoop, WorkPostedFromItselfRunsInALaterStep) {
  Probe top(nullptr, 0, 0, 50, 50);
  std::vector<int> order;
  ctrlWindow::RunInUIThread(
      [&] {
        order.push_back(1);
        ctrlWindow::RunInUIThread([&] { order.push_back(3); }, true);
        ctrlWindow::MessagesProcess(); // a nested loop inside the work
        order.push_back(2);
      },
      true);
  ASSERT_TRUE(PumpUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2})) << "the nested loop is a later turn";
}

TEST(CtrlLoop, RunInUIThreadFromAWorkerPostsAndWaits) {
  Probe top(nullptr, 0, 0, 50, 50);
  const DWORD gui = GetCurrentThreadId();
  std::atomic<DWORD> waitedOn{0}, postedOn{0};
  std::atomic<bool> returned{false}, ranBeforeReturn{false};
  std::thread worker([&] {
    EXPECT_FALSE(ctrlWindow::IsUIThread());
    ctrlWindow::RunInUIThread([&] { postedOn = GetCurrentThreadId(); }, true);
    ctrlWindow::RunInUIThread([&] { waitedOn = GetCurrentThreadId(); }, false);
    ranBeforeReturn = waitedOn.load() != 0;
    returned = true;
  });
  const bool done = PumpUntil([&] { return returned.load(); });
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(ranBeforeReturn.load());
  EXPECT_EQ(waitedOn.load(), gui);
  EXPECT_EQ(postedOn.load(), gui) << "the post was older, so it ran first";
}

// Work that a thread sends and waits for goes by a number that the GUI
// thread looks up in its own record. Any program on the desktop can send a
// window a WM_APP message: one that carries an address (laid out as the
// sender's work would be) or a number of no waiting work runs nothing.
TEST(CtrlLoop, SentWorkMessageFromElsewhereRunsNothing) {
  Probe top(nullptr, 0, 0, 50, 50);
  struct Forged {
    std::function<void()> callback;
    std::weak_ptr<const void> life;
    bool checked;
  };
  bool called = false;
  Forged forged{[&] { called = true; }, {}, false};
  const LPARAM messages[] = {reinterpret_cast<LPARAM>(&forged), 0x1234, 0, 1, 2, 3, -1};
  std::vector<LRESULT> results;
  std::atomic<bool> done{false};
  std::thread outsider([&] {
    for (const LPARAM lParam : messages)
      results.push_back(SendMessageW(top.Handle(), WM_APP, ctrlSentWork, lParam));
    done = true;
  });
  const bool finished = PumpUntil([&] { return done.load(); });
  outsider.join();
  ASSERT_TRUE(finished);
  EXPECT_FALSE(called);
  for (const LRESULT result : results)
    EXPECT_NE(result, ctrlSentWorkDone);
}

// Messages from elsewhere that guess the number of waiting work neither
// run it twice nor lose it: it runs once, and its sender returns.
TEST(CtrlLoop, GuessedSentWorkRunsOnceAndItsSenderReturns) {
  Probe top(nullptr, 0, 0, 50, 50);
  const HWND handle = top.Handle();
  std::atomic<int> runs{0};
  std::atomic<bool> senderDone{false}, outsiderDone{false};
  std::thread outsider([&] {
    while (!senderDone.load())
      for (LPARAM guess = 0; guess < 64; ++guess)
        SendMessageW(handle, WM_APP, ctrlSentWork, guess);
    outsiderDone = true;
  });
  std::thread sender([&] {
    for (int i = 0; i < 20; ++i)
      ctrlWindow::RunInUIThread([&] { ++runs; }, false);
    senderDone = true;
  });
  const bool finished = PumpUntil([&] { return senderDone.load() && outsiderDone.load(); });
  sender.join();
  outsider.join();
  ASSERT_TRUE(finished);
  EXPECT_EQ(runs.load(), 20);
}

TEST(CtrlLoop, PostsFromFourThreadsRunOnceAndInOrderPerThread) {
  Probe top(nullptr, 0, 0, 50, 50);
  constexpr int kThreads = 4;
  constexpr int kPosts = 10000;
  std::vector<std::vector<int>> seen(kThreads); // touched on the GUI thread only
  std::atomic<int> total{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kPosts; ++i)
        ctrlWindow::RunInUIThread(
            [&, t, i] {
              seen[size_t(t)].push_back(i);
              ++total;
            },
            true);
    });
  const bool done = PumpUntil([&] { return total.load() == kThreads * kPosts; },
                              std::chrono::milliseconds(120000));
  for (std::thread& w : workers)
    w.join();
  ASSERT_TRUE(done) << total.load();
  PumpFor(std::chrono::milliseconds(50));
  EXPECT_EQ(total.load(), kThreads * kPosts);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(seen[size_t(t)].size(), size_t(kPosts));
    for (int i = 0; i < kPosts; ++i)
      ASSERT_EQ(seen[size_t(t)][size_t(i)], i);
  }
}

// Without a native window there is no mailbox: the work waits and runs at
// the next loop step instead of being lost.
TEST(CtrlLoop, WorkPostedWithoutAWindowRunsAtTheNextStep) {
  ASSERT_TRUE(NoNativeWindow());
  Drain();
  ASSERT_EQ(ctrlWindow::PostedPending(), 0u);
  int ran = 0;
  ctrlWindow::RunInUIThread([&] { ++ran; }, true);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(ctrlWindow::PostedPending(), 1u);
  EXPECT_TRUE(ctrlWindow::MessageLoopStep(true)) << "the step ran work";
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(ctrlWindow::PostedPending(), 0u);
  EXPECT_FALSE(ctrlWindow::MessageLoopStep(true)) << "nothing left, no window";

  // From a worker the same; waiting for it runs it on the worker itself.
  std::thread([&] {
    ctrlWindow::RunInUIThread([&] { ++ran; }, true);
    ctrlWindow::RunInUIThread([&] { ran += 10; }, false);
  }).join();
  EXPECT_EQ(ran, 11);
  Drain();
  EXPECT_EQ(ran, 12);
}

// The window that was rung may go before the ring is handled: the work
// survives it.
TEST(CtrlLoop, WorkSurvivesTheWindowItWasPostedTo) {
  int ran = 0;
  {
    Probe first(nullptr, 0, 0, 50, 50);
    ctrlWindow::RunInUIThread([&] { ++ran; }, true);
  }
  ASSERT_TRUE(NoNativeWindow());
  EXPECT_EQ(ran, 0);
  Drain();
  EXPECT_EQ(ran, 1);
}

TEST(CtrlLoop, WorkForADestroyedControlIsDropped) {
  Probe top(nullptr, 0, 0, 50, 50);
  auto* control = new Probe(&top, 0, 0, 10, 10);
  int ran = 0;
  ctrlWindow::RunInUIThread(control, [&] { ++ran; }, true);
  ctrlWindow::RunInUIThread(&top, [&] { ++ran; }, true);
  // The same from a worker, waiting: the control goes before the GUI thread
  // gets to the work.
  std::atomic<bool> posted{false};
  auto* doomed = new Probe(&top, 0, 0, 10, 10);
  std::thread worker([&] {
    ctrlWindow::RunInUIThread(doomed, [&] { ran += 100; }, true);
    posted = true;
  });
  while (!posted.load())
    std::this_thread::yield();
  worker.join();
  control->Delete();
  doomed->Destroy();
  Drain();
  EXPECT_EQ(ran, 1) << "only the work for the live window ran";
  EXPECT_EQ(ctrlWindow::PostedPending(), 0u);
}

TEST(CtrlLoop, QueuedWorkIsFreedWithItsApplicationObject) {
  auto token = std::make_shared<int>(7);
  {
    ctrlApp app;
    app.Posted.push_back({[token] {}, {}, false, 0});
    app.PostedCount = 1;
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
}

TEST(CtrlLoop, TimerStopsWhenTheControlThatStartedItIsDestroyed) {
  Probe top(nullptr, 0, 0, 50, 50);
  auto* first = new Probe(&top, 0, 0, 10, 10);
  auto* second = new Probe(&top, 0, 0, 10, 10);
  std::atomic<int> firstTicks{0}, secondTicks{0};
  ctrlTimer.Start(first, first->Life(), [&] { ++firstTicks; }, 2);
  ASSERT_TRUE(PumpUntil([&] { return firstTicks.load() >= 2; }));
  // The second takes the timer over; the first going does not stop it.
  ctrlTimer.Start(second, second->Life(), [&] { ++secondTicks; }, 2);
  first->Delete();
  EXPECT_TRUE(ctrlTimer.IsRunning());
  ASSERT_TRUE(PumpUntil([&] { return secondTicks.load() >= 2; }));
  const int before = firstTicks.load();
  // The owner going stops it, before any tick can reach a dead control.
  delete second;
  EXPECT_FALSE(ctrlTimer.IsRunning());
  EXPECT_EQ(ctrlTimer.Owner(), nullptr);
  const int after = secondTicks.load();
  PumpFor(std::chrono::milliseconds(60));
  EXPECT_EQ(secondTicks.load(), after);
  EXPECT_EQ(firstTicks.load(), before);
}

TEST(CtrlLoop, LastNativeWindowStopsTheTimer) {
  auto* top = new Probe(nullptr, 0, 0, 50, 50);
  int owner = 0;
  auto life = std::make_shared<int>(0);
  ctrlTimer.Start(&owner, life, [] {}, 5);
  ASSERT_TRUE(ctrlTimer.IsRunning());
  delete top;
  EXPECT_FALSE(ctrlTimer.IsRunning());
}

TEST(CtrlLoop, WindowClosedInsideItsOwnHandlerIsDeletedAfterIt) {
  bool destroyed = false;
  bool aliveAfterClose = false, listed = false;
  auto* w = new Probe(nullptr, 0, 0, 50, 50);
  w->destroyed = &destroyed;
  const HWND handle = w->Handle();
  w->OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT& result) {
    if (message != WM_USER + 1)
      return false;
    SendMessageW(handle, WM_CLOSE, 0, 0);
    aliveAfterClose = !destroyed;
    listed = std::find(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), w) !=
             ctrlDeferredClose.end();
    result = 5;
    return true;
  };
  EXPECT_EQ(SendMessageW(handle, WM_USER + 1, 0, 0), 5);
  EXPECT_TRUE(aliveAfterClose);
  EXPECT_TRUE(listed);
  EXPECT_TRUE(destroyed) << "the sweep after the handler deleted it";
  EXPECT_TRUE(ctrlDeferredClose.empty());
  EXPECT_FALSE(IsWindow(handle));
}

TEST(CtrlLoop, NestedWindowProcedureKeepsTheWindowBusy) {
  bool destroyed = false, aliveAfterInner = false;
  auto* w = new Probe(nullptr, 0, 0, 50, 50);
  w->destroyed = &destroyed;
  const HWND handle = w->Handle();
  w->OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT&) {
    if (message == WM_USER + 2) {
      SendMessageW(handle, WM_USER + 3, 0, 0); // returns: the outer call still runs
      SendMessageW(handle, WM_CLOSE, 0, 0);
      aliveAfterInner = !destroyed;
      return true;
    }
    return message == WM_USER + 3;
  };
  SendMessageW(handle, WM_USER + 2, 0, 0);
  EXPECT_TRUE(aliveAfterInner);
  EXPECT_TRUE(destroyed);
}

TEST(CtrlLoop, DestroyTwicePostsOneClose) {
  auto* w = new Probe(nullptr, 0, 0, 50, 50);
  const HWND handle = w->Handle();
  w->Destroy();
  w->Destroy();
  EXPECT_TRUE(w->State() & ctrlWindow::StateClosing);
  int closes = 0;
  MSG msg;
  while (PeekMessageW(&msg, handle, WM_CLOSE, WM_CLOSE, PM_REMOVE))
    ++closes;
  EXPECT_EQ(closes, 1);
  w->Delete();
}

TEST(CtrlLoop, DestroyFromAWorkerClosesOnTheGuiThread) {
  bool destroyed = false;
  auto* w = new Probe(nullptr, 0, 0, 50, 50);
  w->destroyed = &destroyed;
  std::thread([w] { w->Destroy(); }).join();
  EXPECT_FALSE(destroyed);
  ASSERT_TRUE(PumpUntil([&] { return destroyed; }));
}

TEST(CtrlLoop, LoopStepHandlesQueuedMessagesThenEnds) {
  ASSERT_TRUE(NoNativeWindow());
  Drain();
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 0, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 7, 0, 0);
  EXPECT_TRUE(ctrlWindow::MessageLoopStep(true));
  EXPECT_TRUE(ctrlWindow::MessageLoopStep(true));
  EXPECT_FALSE(ctrlWindow::MessageLoopStep(true));
}

// A window whose repaint request has waited long enough is painted before
// the next message is taken; a recent request waits for WM_PAINT.
TEST(CtrlLoop, LongPendingRepaintIsForcedBeforeTheNextMessage) {
  struct Case {
    const char* name;
    int64_t age; // of the repaint request, ns
    bool forced;
  };
  const Case cases[] = {{"a second old", 1'000'000'000, true},
                        {"just requested", -3'600'000'000'000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe top(nullptr, 20, 20, 80, 60);
    Probe child(&top, 5, 5, 20, 20);
    child.Show();
    ASSERT_TRUE(ShowAndSettle(top));
    child.ResetCounts();
    bool handled = false;
    top.OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT&) {
      if (message == WM_USER + 9)
        handled = true;
      return false;
    };
    child.Invalidate(true);
    top.RepaintTimeSet(ctrlSteadyNowNs() - c.age);
    PostMessageW(top.Handle(), WM_USER + 9, 0, 0);
    ASSERT_TRUE(ctrlWindow::MessageLoopStep(false));
    EXPECT_TRUE(handled);
    EXPECT_EQ(child.paints, c.forced ? 1 : 0);
    Drain();
  }
}

// A box opened from a box: each loop ends with its own result, the windows
// beneath stay disabled until the outer box ends, and both boxes are gone.
TEST(CtrlLoop, ModalLoopInsideModalLoop) {
  auto main = std::make_unique<Probe>(nullptr, 20, 20, 200, 150);
  main->Show();
  auto* outer = new Probe(main.get(), 40, 40, 120, 80, ctrlWindow::FlagIndependent);
  Probe* inner = nullptr;
  std::weak_ptr<const void> outerLife = outer->Life(), innerLife;
  bool mainDuringInner = true, outerDuringInner = true, mainAfterInner = true,
       outerAfterInner = false;
  int innerResult = 0;
  ctrlWindow::RunInUIThread(
      [&] {
        inner = new Probe(outer, 60, 60, 80, 40, ctrlWindow::FlagIndependent);
        innerLife = inner->Life();
        ctrlWindow::RunInUIThread(
            [&] {
              mainDuringInner = main->IsEnabledSelf();
              outerDuringInner = outer->IsEnabledSelf();
              EXPECT_TRUE(inner->State() & ctrlWindow::StateModal);
              inner->ModalResultSet(2);
            },
            true);
        innerResult = inner->ShowModal(true);
        mainAfterInner = main->IsEnabledSelf();
        outerAfterInner = outer->IsEnabledSelf();
        outer->ModalResultSet(3);
      },
      true);
  const int outerResult = outer->ShowModal(true);
  EXPECT_EQ(innerResult, 2);
  EXPECT_EQ(outerResult, 3);
  EXPECT_FALSE(mainDuringInner);
  EXPECT_FALSE(outerDuringInner);
  EXPECT_FALSE(mainAfterInner) << "the outer box still runs";
  EXPECT_TRUE(outerAfterInner);
  EXPECT_TRUE(main->IsEnabledSelf());
  EXPECT_TRUE(outerLife.expired());
  EXPECT_TRUE(innerLife.expired());
  EXPECT_EQ(main->FirstOwned(), nullptr);
}

TEST(CtrlLoop, ModalWindowThatHidesOnCloseSurvivesItsLoop) {
  Probe main(nullptr, 20, 20, 200, 150);
  main.Show();
  Probe box(&main, 40, 40, 100, 60, ctrlWindow::FlagIndependent | ctrlWindow::FlagHideOnClose);
  ctrlWindow::RunInUIThread([&] { box.ModalResultSet(4); }, true);
  EXPECT_EQ(box.ShowModal(true), 4);
  EXPECT_FALSE(box.State() & ctrlWindow::StateVisible);
  EXPECT_FALSE(box.State() & ctrlWindow::StateModal);
  // Close on a window without a modal loop running and without the closable
  // frame option does nothing.
  box.Close();
  EXPECT_FALSE(box.State() & ctrlWindow::StateClosing);
}

TEST(CtrlLoop, DestroyingTheOwnerOfARunningBoxEndsTheBoxFirst) {
  auto* owner = new Probe(nullptr, 20, 20, 200, 150);
  owner->Show();
  std::weak_ptr<const void> ownerLife = owner->Life();
  auto* box = new Probe(owner, 40, 40, 100, 60, ctrlWindow::FlagIndependent);
  bool ownerAliveAfterBox = false;
  ctrlWindow::RunInUIThread([&] { owner->Destroy(); }, true);
  const int result = box->ShowModal(true);
  ownerAliveAfterBox = !ownerLife.expired();
  EXPECT_EQ(result, -1);
  EXPECT_TRUE(ownerAliveAfterBox);
  ASSERT_TRUE(PumpUntil([&] { return ownerLife.expired(); }));
}

// A box closed while its modal loop runs (another program closing it sends
// WM_CLOSE; its owner may go): the loop ends with -1 and the box is deleted
// once, after ShowModal is done with it.
TEST(CtrlLoop, ModalBoxClosedWhileItsLoopRuns) {
  // Ends a loop that the close left running, some turns later: a posted
  // close may wait behind the ring of work posted after it.
  struct Later {
    static void Post(std::weak_ptr<const void> life, Probe* box, int hops) {
      ctrlWindow::RunInUIThread(
          [life, box, hops] {
            if (life.expired() || box->ModalResult() != 0)
              return;
            if (hops > 0)
              Post(life, box, hops - 1);
            else
              box->ModalResultSet(7);
          },
          true);
    }
  };
  const auto later = [](Probe* box) { Later::Post(box->Life(), box, 5); };
  struct Case {
    const char* name;
    std::function<void(Probe* owner, Probe* box)> close;
    bool ownerGoes;
    unsigned flags;
  };
  const Case cases[] = {
      {"WM_CLOSE sent to the box",
       [&](Probe*, Probe* box) {
         SendMessageW(box->Handle(), WM_CLOSE, 0, 0);
         later(box);
       },
       false, 0},
      {"WM_CLOSE posted to the box",
       [&](Probe*, Probe* box) {
         PostMessageW(box->Handle(), WM_CLOSE, 0, 0);
         later(box);
       },
       false, 0},
      {"WM_CLOSE sent from another thread",
       [&](Probe*, Probe* box) {
         const HWND handle = box->Handle();
         std::thread([handle, box, later] {
           SendMessageW(handle, WM_CLOSE, 0, 0);
           later(box);
         }).detach();
       },
       false, 0},
      {"WM_CLOSE to a box that hides on close",
       [&](Probe*, Probe* box) {
         SendMessageW(box->Handle(), WM_CLOSE, 0, 0);
         later(box);
       },
       false, ctrlWindow::FlagHideOnClose},
      {"the owner deleted",
       [&](Probe* owner, Probe* box) {
         owner->Delete();
         later(box);
       },
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* owner = new Probe(nullptr, 20, 20, 200, 150);
    owner->Show();
    bool ownerGone = false;
    owner->destroyed = &ownerGone;
    auto* box = new Probe(owner, 40, 40, 100, 60, ctrlWindow::FlagIndependent | c.flags);
    int deletions = 0;
    box->deletions = &deletions;
    const std::weak_ptr<const void> boxLife = box->Life();
    ctrlWindow::RunInUIThread([&] { c.close(owner, box); }, true);
    const int result = box->ShowModal(true);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(deletions, 1) << "deleted by its loop's end";
    Drain();
    EXPECT_EQ(deletions, 1);
    EXPECT_TRUE(boxLife.expired());
    EXPECT_EQ(ownerGone, c.ownerGoes);
    EXPECT_TRUE(ctrlDeferredClose.empty());
    if (!ownerGone) {
      EXPECT_TRUE(owner->IsEnabledSelf());
      EXPECT_EQ(owner->FirstOwned(), nullptr);
      owner->Delete();
    }
    EXPECT_TRUE(NoNativeWindow());
  }
}

// The owner goes while its owned window is still inside its own handler:
// the owned window cannot go at once, and goes when the handler is done.
TEST(CtrlLoop, OwnerDeletedFromItsOwnedWindowsHandler) {
  bool ownerGone = false, ownedGone = false, ownedAliveInHandler = false;
  auto* owner = new Probe(nullptr, 0, 0, 100, 100);
  auto* owned = new Probe(owner, 0, 0, 50, 50, ctrlWindow::FlagIndependent);
  owner->destroyed = &ownerGone;
  owned->destroyed = &ownedGone;
  owned->OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT&) {
    if (message != WM_USER + 4)
      return false;
    owner->Delete();
    ownedAliveInHandler = !ownedGone;
    return true;
  };
  SendMessageW(owned->Handle(), WM_USER + 4, 0, 0);
  EXPECT_TRUE(ownerGone);
  EXPECT_TRUE(ownedAliveInHandler);
  EXPECT_TRUE(ownedGone);
  EXPECT_TRUE(NoNativeWindow());
  EXPECT_TRUE(ctrlDeferredClose.empty());
}

// Work or a close waiting in the queue may delete the owner: creating an
// owned window must not run it, so that the window is linked into a live
// owner, and the owner's going later takes the window with it.
TEST(CtrlLoop, OwnerGoingWhileAnOwnedWindowIsCreated) {
  struct Case {
    const char* name;
    void (*go)(Probe* owner);
  };
  const Case cases[] = {
      {"posted work deletes the owner",
       [](Probe* owner) { ctrlWindow::RunInUIThread([owner] { owner->Delete(); }, true); }},
      {"posted work destroys the owner",
       [](Probe* owner) { ctrlWindow::RunInUIThread([owner] { owner->Destroy(); }, true); }},
      {"a close waits for the owner",
       [](Probe* owner) { PostMessageW(owner->Handle(), WM_CLOSE, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ownerGone = false, ownedGone = false;
    auto* owner = new Probe(nullptr, 0, 0, 100, 100);
    owner->destroyed = &ownerGone;
    c.go(owner);
    auto* owned = new Probe(owner, 10, 10, 50, 50, ctrlWindow::FlagIndependent);
    owned->destroyed = &ownedGone;
    ASSERT_FALSE(ownerGone) << "the owner went while the window was being created";
    EXPECT_EQ(owner->FirstOwned(), owned);
    EXPECT_EQ(owned->Parent(), owner);
    EXPECT_EQ(owned->Width(), 50u);
    ASSERT_TRUE(PumpUntil([&] { return ownerGone && ownedGone; }));
    EXPECT_TRUE(NoNativeWindow());
    EXPECT_TRUE(ctrlDeferredClose.empty());
  }
}

// The rectangle a window is being placed at holds that window only: another
// window moved meanwhile goes where it was sent.
TEST(CtrlLoop, OtherWindowsMovedWhileAWindowIsPlacedGoWhereTheyWereSent) {
  struct Case {
    const char* name;
    bool fromHandler; // else from posted work waiting while a window is created
  };
  const Case cases[] = {{"posted work during a creation", false},
                        {"the placed window's size handler", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe other(nullptr, 10, 10, 100, 80);
    const auto moveOther = [&] {
      SetWindowPos(other.Handle(), nullptr, 300, 200, 140, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    std::unique_ptr<Probe> placed;
    if (c.fromHandler) {
      placed = std::make_unique<Probe>(nullptr, 20, 30, 60, 50);
      bool moved = false;
      placed->OnMessage = [&](unsigned message, WPARAM, LPARAM, LRESULT&) {
        if (message == WM_SIZE && !moved) {
          moved = true;
          moveOther();
        }
        return false;
      };
      placed->PositionSet(40, 50, 70, 60, false);
      EXPECT_TRUE(moved);
      EXPECT_EQ(placed->X(), 40);
      EXPECT_EQ(placed->Width(), 70u);
    } else {
      ctrlWindow::RunInUIThread(moveOther, true);
      placed = std::make_unique<Probe>(nullptr, 20, 30, 60, 50);
      EXPECT_EQ(placed->X(), 20);
      EXPECT_EQ(placed->Width(), 60u);
    }
    Drain();
    RECT rect{};
    GetWindowRect(other.Handle(), &rect);
    EXPECT_EQ(rect.left, 300);
    EXPECT_EQ(rect.top, 200);
    EXPECT_EQ(rect.right - rect.left, 140);
    EXPECT_EQ(rect.bottom - rect.top, 90);
  }
}

TEST(CtrlLoop, DeletingAWindowDeletesItsOwnedWindowsAndChildren) {
  bool ownedGone = false, childGone = false, grandGone = false;
  auto* top = new Probe(nullptr, 0, 0, 100, 100);
  auto* owned = new Probe(top, 0, 0, 50, 50, ctrlWindow::FlagIndependent);
  auto* child = new Probe(top, 0, 0, 50, 50);
  auto* grand = new Probe(child, 0, 0, 10, 10);
  owned->destroyed = &ownedGone;
  child->destroyed = &childGone;
  grand->destroyed = &grandGone;
  EXPECT_EQ(top->FirstOwned(), owned);
  EXPECT_EQ(top->FirstChild(), child);
  top->Delete();
  EXPECT_TRUE(ownedGone);
  EXPECT_TRUE(childGone);
  EXPECT_TRUE(grandGone);
  EXPECT_TRUE(NoNativeWindow());
}

} // namespace
