// Lock and flag words, a timed event and the periodic timer thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>

// A 32-bit lock word: 0 free, 1 held. Not recursive, no owner: any thread
// may unlock it. Zero-initialised storage is a free lock.
class syncLock {
public:
  void Lock();
  // Takes the lock only when it is free; true when taken.
  bool TryLock() { return word_.exchange(1) == 0; }
  // Takes the lock before any thread whose Lock comes after this call: they
  // wait until this one has had it, so a busy lock is still handed over.
  // Waits at most ms milliseconds for the holder to let go (false: not
  // taken). Sleeps through the platform alone, allocating nothing: a crash
  // report calls it.
  bool LockFirst(uint32_t ms);
  void Unlock();
  bool IsHeld() const { return word_.load() != 0; }

  // Holds the lock for a scope.
  class Guard {
  public:
    explicit Guard(syncLock& lock) : lock_(lock) { lock_.Lock(); }
    ~Guard() { lock_.Unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

  private:
    syncLock& lock_;
  };

private:
  std::atomic<uint32_t> word_{0};
  std::atomic<uint32_t> claims_{0}; // LockFirst calls waiting for the lock
};

// A 32-bit auto-reset flag for one sleeping thread.
class syncFlag {
public:
  void Set();
  // Sleeps until the flag is set, then clears it; returns the value it had.
  uint32_t Wait();
  uint32_t Peek() const { return word_.load(); }

private:
  std::atomic<uint32_t> word_{0};
};

// Signal flag with a timed wait.
class syncEvent {
public:
  syncEvent() = default;
  void Signal();
  // Waits up to ms milliseconds for the flag; returns and clears it.
  // ms = 0 only tests and clears.
  bool Wait(uint32_t ms);

private:
  friend class syncTimer;
  std::condition_variable cond_;
  std::mutex mutex_;
  std::atomic<uint8_t> flag_{0};
};

// A thread that calls Callback every Period milliseconds (measured from the
// end of the previous call), or at once when its event is signalled.
class syncTimer {
public:
  syncTimer() = default;
  ~syncTimer();
  syncTimer(const syncTimer&) = delete;
  syncTimer& operator=(const syncTimer&) = delete;

  void Start();
  void Stop();
  void Signal() { event_.Signal(); }
  bool IsRunning() const { return thread_.joinable(); }

  std::function<void()> Callback;
  std::atomic<uint32_t> Period{1000};

private:
  void Loop(std::stop_token stop);

  syncEvent event_;
  std::jthread thread_;
  // Set by Start once thread_ holds the new thread, so the loop never runs
  // before its owner has finished starting it.
  std::atomic<uint32_t> started_{0};
};

// Platform seam: sleep while the word still equals compare / wake one
// sleeper / wake them all; sleep for ms milliseconds. None of them allocates
// or takes a library lock.
void syncWaitWord(std::atomic<uint32_t>& word, uint32_t compare);
void syncWakeWord(std::atomic<uint32_t>& word);
void syncWakeWordAll(std::atomic<uint32_t>& word);
void syncSleepMs(uint32_t ms);
