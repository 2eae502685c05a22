#include "foundation/sync.h"

#include <cerrno>
#include <ctime>

// The host stands in for WaitOnAddress / WakeByAddressSingle with the
// standard atomic wait, which sleeps on a futex for 32-bit words.

void syncWaitWord(std::atomic<uint32_t>& word, uint32_t compare) {
  word.wait(compare);
}

void syncWakeWord(std::atomic<uint32_t>& word) {
  word.notify_one();
}

void syncWakeWordAll(std::atomic<uint32_t>& word) {
  word.notify_all();
}

void syncSleepMs(uint32_t ms) {
  timespec wait{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}
