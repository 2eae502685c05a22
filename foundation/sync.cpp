#include "foundation/sync.h"

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// A single condition-variable wait is capped at one day; longer waits resume
// until the deadline.
constexpr std::chrono::milliseconds kLongestWait{86'400'000};

// Waits with lock held until flag is set or the deadline passes.
void WaitFlagUntil(std::condition_variable& cond, std::unique_lock<std::mutex>& lock,
                   const std::atomic<uint8_t>& flag, Clock::time_point deadline) {
  while (flag.load() == 0) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline)
      return;
    cond.wait_until(lock, std::min(deadline, now + kLongestWait));
  }
}

} // namespace

void syncLock::Lock() {
  for (;;) {
    for (uint32_t claims = claims_.load(); claims != 0; claims = claims_.load())
      syncWaitWord(claims_, claims);
    if (TryLock())
      return;
    for (uint32_t seen = word_.load(); seen != 0; seen = word_.load()) {
      if (seen == 1)
        syncWaitWord(word_, 1);
    }
  }
}

bool syncLock::LockFirst(uint32_t ms) {
  claims_.fetch_add(1);
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  // Polled: the holder's Unlock wakes one of the threads that sleep on the
  // word, and those now wait for this claim.
  bool taken = TryLock();
  while (!taken && Clock::now() < end) {
    syncSleepMs(1);
    taken = TryLock();
  }
  if (claims_.fetch_sub(1) == 1)
    syncWakeWordAll(claims_);
  return taken;
}

void syncLock::Unlock() {
  word_.exchange(0);
  syncWakeWord(word_);
}

void syncFlag::Set() {
  word_.exchange(1);
  syncWakeWord(word_);
}

uint32_t syncFlag::Wait() {
  while (word_.load() == 0)
    syncWaitWord(word_, 0);
  return word_.exchange(0);
}

void syncEvent::Signal() {
  std::lock_guard<std::mutex> lock(mutex_);
  flag_.exchange(1);
  cond_.notify_all();
}

bool syncEvent::Wait(uint32_t ms) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
  std::unique_lock<std::mutex> lock(mutex_);
  WaitFlagUntil(cond_, lock, flag_, deadline);
  return flag_.exchange(0) != 0;
}

syncTimer::~syncTimer() {
  if (thread_.joinable())
    thread_.request_stop();
  event_.Signal();
  if (thread_.joinable())
    thread_.join();
}

void syncTimer::Start() {
  if (thread_.joinable())
    Stop();
  // A wake-up request left over from Stop (or from a signal nobody consumed)
  // must not give the new thread a tick before its first period.
  {
    std::lock_guard<std::mutex> lock(event_.mutex_);
    event_.flag_.exchange(0);
  }
  started_.store(0);
  thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
  // Only now does thread_ describe the new thread; the loop waits for this.
  started_.store(1);
  syncWakeWord(started_);
}

void syncTimer::Stop() {
  if (thread_.joinable())
    thread_.request_stop();
  event_.Signal();
  if (thread_.joinable()) {
    thread_.join();
    thread_ = std::jthread();
  }
}

void syncTimer::Loop(std::stop_token stop) {
  while (started_.load() == 0)
    syncWaitWord(started_, 0);
  while (!stop.stop_requested()) {
    const uint32_t period = std::max<uint32_t>(Period.load(), 1);
    {
      std::unique_lock<std::mutex> lock(event_.mutex_);
      WaitFlagUntil(event_.cond_, lock, event_.flag_,
                    Clock::now() + std::chrono::milliseconds(period));
      event_.flag_.exchange(0);
    }
    if (stop.stop_requested() || !Callback)
      continue;
    Callback();
  }
}
