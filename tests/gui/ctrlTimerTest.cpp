// The timer the controls share: one owner at a time, and no tick for an
// owner that is gone.
#include "gui/ctrlTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Waits (generously) until the condition holds.
template <class F> bool WaitFor(F done) {
  // The 20-second deadline is only a ceiling for slow machines; the loop returns as soon as the
  // condition holds and polls once a millisecond.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// life is the lifetime handed to the timer with the owner's address; ticks is atomic because the
// test reads it while the timer's thread may be adding to it.
struct Owner {
  std::shared_ptr<int> life = std::make_shared<int>(0);
  std::atomic<int> ticks{0};
  void Start(ctrlTimerShared& timer, uint32_t periodMs = 1) {
    timer.Start(this, life, [this] { ++ticks; }, periodMs);
  }
};

TEST(CtrlTimer, TheLastToStartOwnsTheTicks) {
  ctrlTimerShared timer;
  Owner a, b;
  a.Start(timer);
  ASSERT_TRUE(WaitFor([&] { return a.ticks.load() >= 2; }));
  EXPECT_EQ(timer.Owner(), &a);
  b.Start(timer);
  // Taken right after b takes over, so the later check can demand an exact match and not merely
  // "few more".
  const int aTicks = a.ticks.load(); // a's thread has been joined
  ASSERT_TRUE(WaitFor([&] { return b.ticks.load() >= 2; }));
  EXPECT_EQ(a.ticks.load(), aTicks);
  EXPECT_EQ(timer.Owner(), &b);
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(timer.Owner(), nullptr);
}

TEST(CtrlTimer, OwnerGoneStopsOnlyItsOwnTicks) {
  ctrlTimerShared timer;
  Owner a, b;
  a.Start(timer);
  // A pointer that is not the current owner, including nullptr, must leave the timer running; only
  // the owner's own address stops it.
  timer.OwnerGone(&b);
  EXPECT_TRUE(timer.IsRunning()) << "not b's";
  timer.OwnerGone(nullptr);
  EXPECT_TRUE(timer.IsRunning());
  timer.OwnerGone(&a);
  EXPECT_FALSE(timer.IsRunning());
  const int ticks = a.ticks.load();
  // At a 1 ms period, 30 ms would bring many ticks if any were still coming.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(a.ticks.load(), ticks);
}

TEST(CtrlTimer, NoTickOnceTheOwnersLifeHasExpired) {
  ctrlTimerShared timer;
  auto owner = std::make_unique<Owner>();
  std::atomic<int> ticks{0};
  timer.Start(owner.get(), owner->life, [&] { ++ticks; }, 1);
  ASSERT_TRUE(WaitFor([&] { return ticks.load() >= 1; }));
  // The Owner object still exists and is still registered; only the shared_ptr the timer was given
  // has expired, and that alone must silence the callback.
  owner->life.reset(); // the owner's destruction begins
  std::this_thread::sleep_for(std::chrono::milliseconds(50)); // a tick in flight ends
  const int after = ticks.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ticks.load(), after);
  EXPECT_TRUE(timer.IsRunning()) << "the thread runs on until stopped";
  timer.OwnerGone(owner.get());
  EXPECT_FALSE(timer.IsRunning());
}

TEST(CtrlTimer, PeriodCanChangeWhileRunningAndSignalTicksAtOnce) {
  ctrlTimerShared timer;
  Owner a;
  // No tick can come by itself at 100000 ms within the test's deadline, so the first tick shows
  // that Signal fires one at once.
  a.Start(timer, 100000);
  EXPECT_EQ(timer.Period(), 100000u);
  timer.Signal();
  ASSERT_TRUE(WaitFor([&] { return a.ticks.load() >= 1; }));
  timer.PeriodSet(1);
  timer.Signal(); // ends the long wait now under way
  // Five ticks arrive quickly only if the 1 ms period took effect after the signalled wake-up.
  ASSERT_TRUE(WaitFor([&] { return a.ticks.load() >= 5; }));
  timer.Stop();
}

} // namespace
