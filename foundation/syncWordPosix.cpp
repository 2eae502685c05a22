#include "foundation/sync.h"

// The host stands in for WaitOnAddress / WakeByAddressSingle with the
// standard atomic wait, which sleeps on a futex for 32-bit words.

void syncWaitWord(std::atomic<uint32_t>& word, uint32_t compare) {
  word.wait(compare);
}

void syncWakeWord(std::atomic<uint32_t>& word) {
  word.notify_one();
}
