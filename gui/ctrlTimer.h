// The one periodic timer that every control shares: a held auto-repeat
// button, a held slider, the caret of the focused edit. One user at a time;
// the last to start it owns the ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/sync.h"

class ctrlTimerShared {
public:
  ctrlTimerShared() = default;
  ctrlTimerShared(const ctrlTimerShared&) = delete;
  ctrlTimerShared& operator=(const ctrlTimerShared&) = delete;

  // Takes the timer for `owner`: ends the previous user's ticks (joining
  // the thread), then calls `tick` on the timer thread every `periodMs`.
  // A tick never runs once `ownerLife` has expired, and the window layer
  // stops the timer when its owner is destroyed (OwnerGone). Ticks only set
  // state bits, invalidate or post work: waiting for the GUI thread from a
  // tick can deadlock with a Stop there.
  void Start(const void* owner, std::weak_ptr<const void> ownerLife, std::function<void()> tick,
             uint32_t periodMs);
  // Stops the ticks, whoever started them. GUI thread only.
  void Stop();
  // Stops the ticks when `control` holds the timer; called as it dies.
  void OwnerGone(const void* control);

  // Safe from a tick (an auto-repeat button speeds up from its first tick).
  void PeriodSet(uint32_t ms) { timer_.Period.store(ms); }
  uint32_t Period() const { return timer_.Period.load(); }
  // A tick at once.
  void Signal() { timer_.Signal(); }
  bool IsRunning() const { return timer_.IsRunning(); }
  const void* Owner() const { return owner_; }

private:
  syncTimer timer_;
  const void* owner_ = nullptr; // GUI thread only
};

extern ctrlTimerShared ctrlTimer;
