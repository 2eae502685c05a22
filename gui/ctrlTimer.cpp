#include "gui/ctrlTimer.h"

#include <utility>

// Made before the application object and destroyed after it: the
// application object deletes the windows still alive at exit, and the last
// of them stops this timer.
ctrlTimerShared ctrlTimer __attribute__((init_priority(1000)));

void ctrlTimerShared::Start(const void* owner, std::weak_ptr<const void> ownerLife,
                            std::function<void()> tick, uint32_t periodMs) {
  // The old thread must be gone before its callback is replaced: it reads
  // the callback without a lock.
  timer_.Stop();
  owner_ = owner;
  timer_.Period.store(periodMs);
  timer_.Callback = [life = std::move(ownerLife), tick = std::move(tick)] {
    if (!life.expired() && tick)
      tick();
  };
  timer_.Start();
}

void ctrlTimerShared::Stop() {
  timer_.Stop();
  owner_ = nullptr;
}

void ctrlTimerShared::OwnerGone(const void* control) {
  if (control && control == owner_)
    Stop();
}
