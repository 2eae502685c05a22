/*
 * Maps the word wait, wake and sleep seam onto the Windows address-wait calls and Sleep.
 */
#include "foundation/sync.h"

#include <windows.h>

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t),
              "the lock word must be a plain 32-bit word for WaitOnAddress");

void syncWaitWord(std::atomic<uint32_t>& word, uint32_t compare) {
  // Returns at once if the word already differs from compare; callers loop to recheck.
  WaitOnAddress(&word, &compare, sizeof(compare), INFINITE);
}

void syncWakeWord(std::atomic<uint32_t>& word) {
  WakeByAddressSingle(&word);
}

void syncWakeWordAll(std::atomic<uint32_t>& word) {
  WakeByAddressAll(&word);
}

void syncSleepMs(uint32_t ms) {
  Sleep(ms);
}
