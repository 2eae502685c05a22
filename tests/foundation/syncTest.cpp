#include "foundation/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: these machines are shared and Wine adds latency.
constexpr auto kPatience = 10s;
constexpr uint32_t kHour = 3'600'000;

// Counts timer ticks and lets the test wait for them.
class TickLog {
public:
  void Tick() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    cond_.notify_all();
  }
  bool WaitFor(int count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cond_.wait_for(lock, patience, [&] { return count_ >= count; });
  }
  int Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
  }

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  int count_ = 0;
};

// A one-shot gate. (Not std::latch: GCC 12's atomic wait can miss a wake-up
// on Windows, where it has no futex to sleep on.)
class Gate {
public:
  void Open() {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    cond_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    cond_.wait(lock, [&] { return open_; });
  }

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool open_ = false;
};

TEST(SyncLock, LockAndUnlockChangeTheWord) {
  static syncLock zeroInitialised; // static storage: a free lock without construction code
  EXPECT_FALSE(zeroInitialised.IsHeld());
  zeroInitialised.Lock();
  EXPECT_TRUE(zeroInitialised.IsHeld());
  zeroInitialised.Unlock();
  EXPECT_FALSE(zeroInitialised.IsHeld());
}

TEST(SyncLock, GuardHoldsForItsScope) {
  syncLock lock;
  {
    syncLock::Guard guard(lock);
    EXPECT_TRUE(lock.IsHeld());
  }
  EXPECT_FALSE(lock.IsHeld());
}

TEST(SyncLock, ExcludesOtherThreads) {
  syncLock lock;
  long long plain = 0; // deliberately not atomic
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        syncLock::Guard guard(lock);
        const int now = ++inside;
        if (now > mostInside.load())
          mostInside.store(now);
        ++plain;
        --inside;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(plain, static_cast<long long>(kThreads) * kRounds);
  EXPECT_EQ(mostInside.load(), 1);
  EXPECT_FALSE(lock.IsHeld());
}

TEST(SyncLock, AnyThreadMayUnlockAndWakesTheWaiter) {
  syncLock lock;
  lock.Lock();
  std::atomic<bool> acquired{false};
  std::thread waiter([&] {
    lock.Lock();
    acquired = true;
  });
  std::thread([&] { lock.Unlock(); }).join(); // not the thread that locked it
  waiter.join();
  EXPECT_TRUE(acquired.load());
  EXPECT_TRUE(lock.IsHeld()); // now held on behalf of the finished waiter
  lock.Unlock();
  EXPECT_FALSE(lock.IsHeld());
}

TEST(SyncFlag, SetBeforeWaitReturnsAtOnceAndClears) {
  syncFlag flag;
  flag.Set();
  EXPECT_EQ(flag.Peek(), 1u);
  EXPECT_EQ(flag.Wait(), 1u);
  EXPECT_EQ(flag.Peek(), 0u);
}

TEST(SyncFlag, TwoSetsCountAsOne) {
  syncFlag flag;
  flag.Set();
  flag.Set();
  EXPECT_EQ(flag.Wait(), 1u);
  EXPECT_EQ(flag.Peek(), 0u);
}

TEST(SyncFlag, WaitSleepsUntilAnotherThreadSets) {
  syncFlag flag;
  uint32_t got = 0;
  Gate waiting;
  std::thread sleeper([&] {
    waiting.Open();
    got = flag.Wait();
  });
  waiting.Wait();
  std::this_thread::sleep_for(20ms); // most likely asleep by now; correct either way
  flag.Set();
  sleeper.join();
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(flag.Peek(), 0u);
}

TEST(SyncEvent, ZeroWaitOnlyTestsAndClears) {
  struct Case {
    const char* name;
    bool signalled;
  };
  const Case cases[] = {{"signalled", true}, {"clear", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syncEvent event;
    if (c.signalled)
      event.Signal();
    EXPECT_EQ(event.Wait(0), c.signalled);
    EXPECT_FALSE(event.Wait(0)); // cleared by the first wait
  }
}

TEST(SyncEvent, TimedWaitExpiresWithoutSignal) {
  syncEvent event;
  const auto t0 = Clock::now();
  EXPECT_FALSE(event.Wait(50));
  EXPECT_GE(Clock::now() - t0, 50ms);
}

TEST(SyncEvent, SignalFromAnotherThreadEndsALongWait) {
  syncEvent event;
  std::thread signaller([&] {
    std::this_thread::sleep_for(20ms);
    event.Signal();
  });
  const auto t0 = Clock::now();
  EXPECT_TRUE(event.Wait(kHour));
  EXPECT_LT(Clock::now() - t0, 60s);
  signaller.join();
  EXPECT_FALSE(event.Wait(0));
}

TEST(SyncTimer, FirstTickComesOnePeriodAfterStart) {
  TickLog log;
  syncTimer timer;
  timer.Period = 200;
  timer.Callback = [&] { log.Tick(); };
  const auto t0 = Clock::now();
  timer.Start();
  ASSERT_TRUE(log.WaitFor(1));
  EXPECT_GE(Clock::now() - t0, 200ms);
  timer.Stop();
}

TEST(SyncTimer, PeriodZeroTicksEveryMillisecond) {
  TickLog log;
  syncTimer timer;
  timer.Period = 0;
  timer.Callback = [&] { log.Tick(); };
  timer.Start();
  // At the default period of a second this would take fifty seconds.
  EXPECT_TRUE(log.WaitFor(50));
  timer.Stop();
}

TEST(SyncTimer, SignalGivesAnImmediateTick) {
  TickLog log;
  syncTimer timer;
  timer.Period = kHour;
  timer.Callback = [&] { log.Tick(); };
  timer.Start();
  timer.Signal();
  EXPECT_TRUE(log.WaitFor(1));
  timer.Stop();
  EXPECT_EQ(log.Count(), 1);
}

TEST(SyncTimer, PeriodIsReadBeforeEveryWait) {
  TickLog log;
  syncTimer timer;
  timer.Period = kHour;
  timer.Callback = [&] { log.Tick(); };
  timer.Start();
  timer.Period = 1;
  timer.Signal(); // ends the hour-long wait; the next ones use 1 ms
  EXPECT_TRUE(log.WaitFor(20));
  timer.Stop();
}

TEST(SyncTimer, CallbackRunsOnItsOwnFullyStartedThread) {
  // The loop must not run before Start has stored the thread object, even
  // when a tick is due at once.
  syncTimer timer;
  timer.Period = 0;
  std::atomic<int> notRunning{0};
  std::atomic<int> onTestThread{0};
  const auto testThread = std::this_thread::get_id();
  TickLog log;
  timer.Callback = [&] {
    if (!timer.IsRunning())
      ++notRunning;
    if (std::this_thread::get_id() == testThread)
      ++onTestThread;
    log.Tick();
  };
  // Signals from another thread make ticks due the moment a thread starts.
  std::atomic<bool> done{false};
  std::thread signaller([&] {
    while (!done)
      timer.Signal();
  });
  for (int round = 1; round <= 200; ++round) {
    timer.Start();
    ASSERT_TRUE(log.WaitFor(round));
    timer.Stop();
  }
  done = true;
  signaller.join();
  EXPECT_EQ(notRunning.load(), 0);
  EXPECT_EQ(onTestThread.load(), 0);
}

TEST(SyncTimer, RestartLeavesExactlyOneThread) {
  syncTimer timer;
  timer.Period = 0;
  TickLog log;
  std::mutex idsMutex;
  std::set<std::thread::id> idsAfterRestart;
  std::atomic<bool> restarted{false};
  std::atomic<int> inside{0};
  std::atomic<int> mostInside{0};
  timer.Callback = [&] {
    const int now = ++inside;
    if (now > mostInside.load())
      mostInside.store(now);
    if (restarted) {
      std::lock_guard<std::mutex> lock(idsMutex);
      idsAfterRestart.insert(std::this_thread::get_id());
    }
    --inside;
    log.Tick();
  };
  timer.Start();
  ASSERT_TRUE(log.WaitFor(5));
  timer.Start();
  EXPECT_TRUE(timer.IsRunning());
  restarted = true;
  const int before = log.Count();
  ASSERT_TRUE(log.WaitFor(before + 10));
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(idsAfterRestart.size(), 1u);
  EXPECT_EQ(mostInside.load(), 1);
}

TEST(SyncTimer, StopWaitsForARunningCallback) {
  syncTimer timer;
  timer.Period = kHour;
  Gate entered;
  Gate release;
  std::atomic<bool> finished{false};
  timer.Callback = [&] {
    entered.Open();
    release.Wait();
    finished = true;
  };
  timer.Start();
  timer.Signal();
  entered.Wait();
  bool finishedWhenStopReturned = false;
  std::thread stopper([&] {
    timer.Stop();
    finishedWhenStopReturned = finished.load();
  });
  std::this_thread::sleep_for(50ms); // let Stop begin waiting; correct either way
  release.Open();
  stopper.join();
  EXPECT_TRUE(finishedWhenStopReturned);
  EXPECT_FALSE(timer.IsRunning());
}

// A stop leaves the wake-up request set when no loop consumed it. The next
// Start must still wait a whole period for its first tick.
TEST(SyncTimer, StaleStopRequestGivesNoTickAfterStart) {
  struct Case {
    const char* name;
    bool stopDuringCallback; // else: stop while no thread runs
  };
  const Case cases[] = {{"stop while idle", false}, {"stop during callback", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    syncTimer timer;
    timer.Period = kHour;
    TickLog log;
    if (c.stopDuringCallback) {
      Gate entered;
      Gate release;
      timer.Callback = [&] {
        entered.Open();
        release.Wait();
      };
      timer.Start();
      timer.Signal();
      entered.Wait();
      std::thread stopper([&] { timer.Stop(); });
      std::this_thread::sleep_for(100ms); // Stop's signal lands while the callback runs
      release.Open();
      stopper.join();
    } else {
      timer.Stop();
    }
    timer.Callback = [&] { log.Tick(); };
    timer.Start();
    EXPECT_FALSE(log.WaitFor(1, 1s)) << "ticked without a period or a signal";
    timer.Signal();
    EXPECT_TRUE(log.WaitFor(1));
    timer.Stop();
    EXPECT_EQ(log.Count(), 1);
  }
}

TEST(SyncTimer, DestructionWakesAndJoinsTheThread) {
  TickLog log;
  const auto t0 = Clock::now();
  {
    syncTimer timer;
    timer.Period = kHour;
    timer.Callback = [&] { log.Tick(); };
    timer.Start();
  } // must not sit out the hour
  EXPECT_LT(Clock::now() - t0, 60s);
  EXPECT_EQ(log.Count(), 0);
}

TEST(SyncTimer, EmptyCallbackIsSkipped) {
  syncTimer timer;
  timer.Period = 0;
  timer.Start();
  timer.Signal();
  std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(timer.IsRunning());
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
}

} // namespace
