// What the window layer's source files share among themselves.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>

// The timer of a native window whose paint could not get its target.
inline constexpr UINT_PTR ctrlRetryTimer = 0x7652;

// Posted work: wParam ctrlPostedWorkRing rings the GUI thread to run the
// queue; ctrlSentWork carries, in lParam, the number of sent work whose
// sender waits for it.
inline constexpr WPARAM ctrlPostedWorkRing = 0;
inline constexpr WPARAM ctrlSentWork = 1;
// What the window procedure answers once it has run sent work.
inline constexpr LRESULT ctrlSentWorkDone = 0x600D;

inline int64_t ctrlSteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs the posted work that is older than this call (GUI thread); true when
// any ran.
bool ctrlPostedRun();

// A size within a window's limits; a maximum of 0 is none, and the minimum
// wins over a smaller maximum.
inline unsigned ctrlSizeClamp(unsigned value, unsigned minimum, unsigned maximum) {
  if (maximum && value > maximum)
    value = maximum;
  return value < minimum ? minimum : value;
}

// Keeps state 0x40 (inside the window procedure) while any call of a
// window's procedure runs, nested calls included: a nested call that
// returns must not make the window deletable while an outer one still runs.
class ctrlWindowProcScope {
public:
  ctrlWindowProcScope(unsigned& depth, std::atomic<uint32_t>& state) : depth_(depth), state_(state) {
    if (depth_++ == 0)
      state_.fetch_or(kInProc);
  }
  ~ctrlWindowProcScope() {
    if (--depth_ == 0)
      state_.fetch_and(~kInProc);
  }
  ctrlWindowProcScope(const ctrlWindowProcScope&) = delete;
  ctrlWindowProcScope& operator=(const ctrlWindowProcScope&) = delete;

private:
  static constexpr uint32_t kInProc = 0x40;
  unsigned& depth_;
  std::atomic<uint32_t>& state_;
};
