// The message loop, posted work, closing and deferred deletion, modal loops.
#include <algorithm>
#include <chrono>
#include <thread>

#include "gui/ctrlApp.h"
#include "gui/ctrlWindow.h"
#include "gui/ctrlWindowInternal.h"

namespace {

// The first native window that has a handle, or null.
HWND FirstWindow() {
  for (ctrlWindow* w : ctrlAppObj.Windows)
    if (w->Handle())
      return w->Handle();
  return nullptr;
}

void Run(const std::function<void()>& callback, const std::weak_ptr<const void>& life,
         bool checked) {
  if (checked && life.expired())
    return; // the control it was for is gone
  if (callback)
    callback();
}

// Tells the GUI thread that work waits. At most one ring is in flight;
// when it cannot be posted (no native window, a full queue) the work still
// runs at the next loop step.
void Ring() {
  {
    std::lock_guard lock(ctrlAppObj.PostedLock);
    if (ctrlAppObj.DoorbellPending)
      return;
    ctrlAppObj.DoorbellPending = true;
  }
  bool rung = false;
  {
    // Posting under the list lock: a window cannot be destroyed between
    // being chosen and receiving the ring.
    syncLock::Guard guard(ctrlAppObj.Lock);
    if (const HWND target = FirstWindow())
      rung = PostMessageW(target, WM_APP, ctrlPostedWorkRing, 0) != 0;
  }
  if (!rung) {
    std::lock_guard lock(ctrlAppObj.PostedLock);
    ctrlAppObj.DoorbellPending = false;
  }
}

void Post(std::function<void()> callback, std::weak_ptr<const void> life, bool checked) {
  {
    std::lock_guard lock(ctrlAppObj.PostedLock);
    ctrlAppObj.Posted.push_back(
        {std::move(callback), std::move(life), checked, ctrlAppObj.PostedSequence++});
    ctrlAppObj.PostedCount.fetch_add(1);
  }
  Ring();
}

// Marks sent work as taken; false when it was taken already.
bool Take(ctrlWaitingWork& work) {
  std::lock_guard lock(ctrlAppObj.PostedLock);
  if (work.Taken)
    return false;
  work.Taken = true;
  return true;
}

// The waiting sent work of that number, taken; null when there is none.
ctrlWaitingWork* TakeSent(uint64_t id) {
  std::lock_guard lock(ctrlAppObj.PostedLock);
  for (ctrlWaitingWork* work : ctrlAppObj.Sent)
    if (work->Id == id && !work->Taken) {
      work->Taken = true;
      return work;
    }
  return nullptr;
}

// Runs work that this call took. Its sender may return once Done is set:
// the work is not touched after.
void RunSent(ctrlWaitingWork& work) {
  Run(work.Callback, work.Life, work.Checked);
  work.Done.store(true);
}

// Sends work to the GUI thread and waits until it has run there (or here,
// once no native window is left).
void Send(std::function<void()> callback, std::weak_ptr<const void> life, bool checked) {
  ctrlWaitingWork work;
  work.Callback = std::move(callback);
  work.Life = std::move(life);
  work.Checked = checked;
  {
    std::lock_guard lock(ctrlAppObj.PostedLock);
    work.Id = ++ctrlAppObj.SentSequence;
    ctrlAppObj.Sent.push_back(&work);
  }
  while (!work.Done.load()) {
    HWND target;
    {
      syncLock::Guard guard(ctrlAppObj.Lock);
      target = FirstWindow();
    }
    if (!target && Take(work)) {
      RunSent(work); // no GUI thread any more
      break;
    }
    if (target)
      SendMessageW(target, WM_APP, ctrlSentWork, static_cast<LPARAM>(work.Id));
    if (work.Done.load())
      break;
    // Taken through another message that named it, and still running (a
    // nested loop inside it): wait. Else the window went away before it
    // could take the work: the next one.
    bool taken;
    {
      std::lock_guard lock(ctrlAppObj.PostedLock);
      taken = work.Taken;
    }
    if (!taken) {
      std::this_thread::yield();
      continue;
    }
    // Sending again would only run the GUI thread's sweep for nothing.
    while (!work.Done.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(ctrlAppObj.PostedLock);
  auto& sent = ctrlAppObj.Sent;
  sent.erase(std::find(sent.begin(), sent.end(), &work));
}

void Submit(std::function<void()> callback, std::weak_ptr<const void> life, bool checked,
            bool post) {
  if (post) {
    Post(std::move(callback), std::move(life), checked);
    return;
  }
  if (ctrlWindow::IsUIThread())
    Run(callback, life, checked);
  else
    Send(std::move(callback), std::move(life), checked);
}

// Paints every visible native window whose repaint has waited 50 ms or
// more: WM_PAINT comes only when the queue is otherwise empty, and a busy
// queue must not starve it.
void ForcedRepaints() {
  constexpr int64_t kForceNs = 50'000'000;
  const int64_t now = ctrlSteadyNowNs();
  HWND due[32];
  size_t n = 0;
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    for (ctrlWindow* w : ctrlAppObj.Windows) {
      const unsigned state = w->State();
      if ((state & ctrlWindow::StateVisible) && (state & ctrlWindow::StateRepaintRequested) &&
          now - w->RepaintTime() >= kForceNs && w->Handle() && n < std::size(due))
        due[n++] = w->Handle();
    }
  }
  for (size_t i = 0; i < n; ++i)
    UpdateWindow(due[i]);
}

} // namespace

bool ctrlPostedRun() {
  if (ctrlAppObj.PostedCount.load() == 0)
    return false;
  uint64_t limit;
  {
    std::lock_guard lock(ctrlAppObj.PostedLock);
    ctrlAppObj.DoorbellPending = false;
    limit = ctrlAppObj.PostedSequence;
  }
  // One at a time, so that work running a nested loop still sees the older
  // work first; what is posted meanwhile waits for a later turn.
  bool ran = false;
  for (;;) {
    ctrlPostedWork work;
    {
      std::lock_guard lock(ctrlAppObj.PostedLock);
      if (ctrlAppObj.Posted.empty() || ctrlAppObj.Posted.front().Sequence >= limit)
        break;
      work = std::move(ctrlAppObj.Posted.front());
      ctrlAppObj.Posted.pop_front();
      ctrlAppObj.PostedCount.fetch_sub(1);
    }
    ran = true;
    Run(work.Callback, work.Life, work.Checked);
  }
  return ran;
}

bool ctrlWindow::IsUIThread() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return ctrlAppObj.Windows.empty() || GetCurrentThreadId() == ctrlAppObj.UIThreadId.load();
}

void ctrlWindow::RunInUIThread(std::function<void()> callback, bool post) {
  Submit(std::move(callback), {}, false, post);
}

void ctrlWindow::RunInUIThread(const ctrlWindow* control, std::function<void()> callback,
                               bool post) {
  if (!control)
    return;
  Submit(std::move(callback), control->Life(), true, post);
}

size_t ctrlWindow::PostedPending() { return ctrlAppObj.PostedCount.load(); }

void ctrlWindow::DeferredSweep() {
  for (size_t i = 0; i < ctrlDeferredClose.size();) {
    ctrlWindow* w = ctrlDeferredClose[i];
    const bool rendering = !w->native_ && w->TopWindow()->renderDepth_;
    if ((w->State() & (StateInProc | StateModal)) || rendering) {
      ++i;
      continue;
    }
    ctrlDeferredClose.erase(ctrlDeferredClose.begin() + ptrdiff_t(i));
    w->Delete(); // may change the list: start again
    i = 0;
  }
}

LRESULT CALLBACK ctrlWindow::WndProcStatic(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
  LRESULT result = 0;
  if (message == WM_MOUSEWHEEL) {
    // The wheel goes where the mouse is captured, when that is ours.
    const HWND capture = GetCapture();
    if (capture && GetWindowLongPtrW(capture, GWLP_WNDPROC) ==
                       reinterpret_cast<LONG_PTR>(&ctrlWindow::WndProcStatic)) {
      if (auto* owner = reinterpret_cast<ctrlWindow*>(GetWindowLongPtrW(capture, GWLP_USERDATA))) {
        result = owner->WindowProc(message, wParam, lParam);
        DeferredSweep();
        return result;
      }
    }
  }
  if (message == WM_CREATE)
    return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_APP) {
    // Work needs no window object: the window is only its mailbox.
    ctrlPostedRun(); // older posts of a sender run before its sent work
    if (wParam == ctrlSentWork) {
      // Only work of our own record runs, whoever sent the message.
      if (ctrlWaitingWork* work = TakeSent(static_cast<uint64_t>(lParam))) {
        RunSent(*work);
        result = ctrlSentWorkDone;
      }
    }
    DeferredSweep();
    return result;
  }
  auto* object = reinterpret_cast<ctrlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!object)
    return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_CLOSE) {
    const unsigned state = object->State();
    if (!(state & (StateInProc | StateModal))) {
      object->Delete();
    } else {
      if (std::find(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), object) ==
          ctrlDeferredClose.end())
        ctrlDeferredClose.push_back(object);
      // A box closed by someone else (another program, the system): its
      // loop ends, and the loop's end deletes it.
      if ((state & StateModal) && object->modalResult_.load() == 0)
        object->ModalResultSet(-1);
    }
  } else {
    ctrlWindowProcScope scope(object->procDepth_, object->state_);
    result = object->WindowProc(message, wParam, lParam);
  }
  DeferredSweep();
  return result;
}

void ctrlWindow::MessagesProcess() {
  for (;;) {
    ForcedRepaints();
    MSG msg;
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool ctrlWindow::MessageLoopStep(bool wait) {
  const bool ran = ctrlPostedRun();
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    wait = wait && !ctrlAppObj.Windows.empty();
  }
  ForcedRepaints();
  MSG msg;
  if (wait) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1 || got == 0)
      return false;
  } else if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    return ran; // work that ran may have opened a window: let the caller look again
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
  return true;
}

// ---- Closing ----

void ctrlWindow::Close() {
  if (!(frameOptions_ & FrameClosable))
    return;
  if (modalResult_.load() == 0) {
    ModalResultSet(-1);
    return;
  }
  if (flags_ & FlagHideOnClose)
    Hide();
  else
    Destroy();
}

void ctrlWindow::Destroy() {
  if (!IsUIThread()) {
    RunInUIThread(this, [this] { Destroy(); }, true);
    return;
  }
  bool ownedModal = false;
  std::vector<ctrlWindow*> owned;
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    for (ctrlWindow* w = firstOwned_; w; w = w->nextSibling_)
      owned.push_back(w);
  }
  for (ctrlWindow* w : owned)
    ownedModal = w->ModalCancelTree() || ownedModal;
  if (state_.load() & StateModal) {
    ModalResultSet(-1); // the loop wakes, ends, hides and deletes it
    return;
  }
  if (ownedModal) {
    // Again once the owned loops have unwound.
    RunInUIThread(this, [this] { Destroy(); }, true);
    return;
  }
  if (state_.fetch_or(StateClosing) & StateClosing)
    return;
  if (!native_ && TopWindow()->renderDepth_) {
    // Destroyed during its window's render pass, perhaps from its own
    // paint: what is left of the pass (the rest of that paint, the walk on
    // to its next sibling) must not find it freed.
    LeaveDuringPass();
    return;
  }
  if (!native_ || !hwnd_) {
    Delete();
    return;
  }
  while (!PostMessageW(hwnd_, WM_CLOSE, 0, 0)) {
    if (!IsWindow(hwnd_)) {
      Delete();
      return;
    }
    MessagesProcess(); // a full queue
  }
}

bool ctrlWindow::ModalCancelTree() {
  std::vector<ctrlWindow*> owned;
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    for (ctrlWindow* w = firstOwned_; w; w = w->nextSibling_)
      owned.push_back(w);
  }
  bool any = false;
  for (ctrlWindow* w : owned)
    any = w->ModalCancelTree() || any;
  if (state_.load() & StateModal) {
    ModalResultSet(-1);
    return true;
  }
  return any;
}

void ctrlWindow::ModalResultSet(int result) {
  modalResult_.store(result);
  Invalidate(true);
  // Also wakes a loop whose window is hidden or already has a paint due.
  if (HWND handle = TopWindow()->hwnd_)
    PostMessageW(handle, WM_NULL, 0, 0);
}

int ctrlWindow::ShowModal(bool resetResult) {
  if (resetResult)
    modalResult_.store(0);
  const bool entered = !(state_.fetch_or(StateModal) & StateModal);
  // Only the windows this loop disabled are enabled again at its end: a
  // box opened from a box must leave the windows below the outer box
  // disabled.
  std::vector<std::pair<ctrlWindow*, std::weak_ptr<const void>>> disabled;
  const auto blocks = [this](ctrlWindow* w) {
    return w != this && (w->State() & StateVisible) &&
           ((w->flags_ & FlagIndependent) || !w->parent_ || w->parent_->IsVisible());
  };
  if (entered) {
    Enable(true);
    Show();
    if (native_)
      StyleSet(StyleTopmost);
    std::vector<ctrlWindow*> others;
    {
      syncLock::Guard guard(ctrlAppObj.Lock);
      others = ctrlAppObj.Windows;
    }
    for (ctrlWindow* w : others) {
      if (!blocks(w) || !w->IsEnabledSelf())
        continue;
      disabled.emplace_back(w, w->Life());
      w->Enable(false);
    }
    while (modalResult_.load() == 0 && MessageLoopStep(false)) {
    }
  }
  while (modalResult_.load() == 0)
    if (!MessageLoopStep(true))
      break; // WM_QUIT or no window left: nothing can end the loop any more
  if (!entered)
    return modalResult_.load(); // the outer call on this window finishes it
  // Still marked modal until ShowModal is done with the window: enabling,
  // restyling and hiding send messages, and the deferred sweep after each
  // must not delete a window closed during the loop from under us.
  for (auto& [w, life] : disabled)
    if (!life.expired())
      w->Enable(true);
  if (native_)
    StyleClear(StyleTopmost);
  if (parent_)
    if (ctrlWindow* top = parent_->TopWindow(); top->hwnd_)
      BringWindowToTop(top->hwnd_);
  Hide();
  const int result = modalResult_.load();
  // Listed when a close reached it during the loop or its owner went: it
  // goes now, whatever its flags say.
  const auto listed = std::find(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), this);
  const bool closed = listed != ctrlDeferredClose.end();
  if (closed)
    ctrlDeferredClose.erase(listed);
  state_.fetch_and(~StateModal);
  if (closed || !(flags_ & FlagHideOnClose)) {
    if (state_.load() & StateInProc) {
      // Called from inside our own window procedure: deleted once it has
      // returned.
      state_.fetch_or(StateClosing);
      ctrlDeferredClose.push_back(this);
    } else {
      Delete();
    }
  }
  return result;
}
