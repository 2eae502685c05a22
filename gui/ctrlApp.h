// The toolkit's process-wide machinery: the window class every native
// window is made in, the list of native windows, the GUI thread's id and the
// cursor cache.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/sync.h"

class ctrlWindow;

// Work posted to the GUI thread: one callback.
struct ctrlPostedWork {
  std::function<void()> Callback;
  std::weak_ptr<const void> Life; // of the control it refers to, when Checked
  bool Checked = false;
  uint64_t Sequence = 0;
};

// Work that a thread sends to the GUI thread and waits for. Its message
// carries only its number, looked up in Sent: any program can send a
// window a message, and none may make the program call an address of its
// choosing.
struct ctrlWaitingWork {
  std::function<void()> Callback;
  std::weak_ptr<const void> Life;
  bool Checked = false;
  uint64_t Id = 0;
  bool Taken = false;            // under PostedLock: running or ran
  std::atomic<bool> Done{false}; // ran; its sender may return
};

class ctrlApp {
public:
  // Registers the window class under a name new at every start.
  ctrlApp();
  // Deletes the native windows still alive, destroys the cursors made and
  // unregisters the class.
  ~ctrlApp();
  ctrlApp(const ctrlApp&) = delete;
  ctrlApp& operator=(const ctrlApp&) = delete;

  // Cursor kinds 1 to 13; null for any other. Loaded or built at first use.
  HCURSOR Cursor(uint8_t kind);

  // Guards the window tree's lists and Windows. Innermost of the toolkit's
  // locks: held for list operations only, never while calling out.
  syncLock Lock;
  // "VX_Window_ClassName_" and the tick count at start-up in 16 hex digits.
  std::wstring ClassName;
  HINSTANCE Instance = nullptr;
  // The primary work area, the fallback when no monitor can be asked.
  uint32_t WorkHeight = 0;
  int32_t WorkLeft = 0;
  int32_t WorkTop = 0;
  uint32_t WorkWidth = 0;
  // Recorded when the first native window (of a period with at least one)
  // is made.
  std::atomic<uint32_t> UIThreadId{0};
  // Native windows in creation order; the first receives posted work.
  std::vector<ctrlWindow*> Windows;

  // Work posted to the GUI thread, oldest first. It waits here, not inside
  // a message: a message dies with the window it was posted to, and the
  // queue keeps the order of every poster whatever windows come and go.
  // A message to the first native window rings the GUI thread; each loop
  // step also looks here first, so work posted while no native window
  // exists runs at the next step.
  std::mutex PostedLock;
  std::deque<ctrlPostedWork> Posted;
  uint64_t PostedSequence = 0; // of the next post
  bool DoorbellPending = false;
  std::atomic<size_t> PostedCount{0};
  // Sent work whose senders wait, under PostedLock.
  std::vector<ctrlWaitingWork*> Sent;
  uint64_t SentSequence = 0; // of the last sent

private:
  HCURSOR cursors_[13] = {};
  bool ownCursor_[13] = {}; // made by CreateCursor, so ours to destroy
};

extern ctrlApp ctrlAppObj;
