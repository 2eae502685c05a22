// Helpers of the program's tests: a registry key of their own, the message
// loop pumped until something holds, and the receiver simulator's log.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "gui/ctrlWindow.h"
#include "tests/engine/serPortTestPeer.h"

namespace apptest {

// A key below HKEY_CURRENT_USER that the test owns: gone before and after.
class RegKey {
public:
  explicit RegKey(std::string path) : path_(std::move(path)) { Delete(); }
  ~RegKey() { Delete(); }
  const std::string& Path() const { return path_; }

  void SetString(const char* name, const std::string& value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   DWORD(value.size() + 1));
    RegCloseKey(key);
  }
  void SetDword(const char* name, DWORD value) {
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
  }
  bool Has(const char* name) const {
    return RegGetValueA(HKEY_CURRENT_USER, path_.c_str(), name, RRF_RT_ANY, nullptr, nullptr,
                        nullptr) == ERROR_SUCCESS;
  }
  std::string String(const char* name) const {
    char buffer[512];
    DWORD size = sizeof buffer;
    if (RegGetValueA(HKEY_CURRENT_USER, path_.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer,
                     &size) != ERROR_SUCCESS)
      return "<missing>";
    return buffer;
  }
  DWORD Dword(const char* name) const {
    DWORD value = 0xFFFFFFFF;
    DWORD size = sizeof value;
    RegGetValueA(HKEY_CURRENT_USER, path_.c_str(), name, RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value;
  }

private:
  void Delete() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }
  std::string path_;
};

// ctest kills a window test 300 s after its process started, Wine's own
// start included; a test killed so reports nothing. No wait runs past this
// much of the test's time, so that a failing one reports its assertion with
// time to spare.
constexpr std::chrono::seconds kTestWaitsEnd{240};
// What the waits of one test may forgive together for messages that held
// the thread (see Pump).
constexpr std::chrono::seconds kTestForgivenMost{60};

// The time forgiven so far in the running test.
inline std::chrono::steady_clock::duration& TestForgiven() {
  static const ::testing::TestInfo* test = nullptr;
  static std::chrono::steady_clock::duration forgiven{};
  const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
  if (now != test) {
    test = now;
    forgiven = {};
  }
  return forgiven;
}

// When kTestWaitsEnd is reached in the running test, on the steady clock.
inline std::chrono::steady_clock::time_point TestWaitsEnd() {
  using namespace std::chrono;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test)
    return steady_clock::time_point::max();
  const int64_t started = int64_t(test->result()->start_timestamp());
  const int64_t now =
      duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return steady_clock::now() + milliseconds(started - now) + kTestWaitsEnd;
}

// Runs the GUI thread's loop until done() holds or the time is up.
inline bool Pump(const std::function<bool()>& done, double seconds = 30) {
  const auto wait = std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  const auto last = TestWaitsEnd();
  auto end = std::min(std::chrono::steady_clock::now() + wait, last);
  std::chrono::steady_clock::duration& forgiven = TestForgiven();
  std::chrono::steady_clock::duration forgivenHere{};
  for (;;) {
    for (;;) {
      // The time counts what the loop had: a starved machine can keep the
      // thread in one message (a window's first paint) for half a minute,
      // which says nothing of whether the awaited state comes. At most the
      // wait again, and kTestForgivenMost in a test: a thread slow in every
      // message still fails, and within the test's time.
      const auto before = std::chrono::steady_clock::now();
      if (!ctrlWindow::MessageLoopStep(false))
        break;
      const auto took = std::chrono::steady_clock::now() - before;
      if (took > std::chrono::seconds(1) && forgivenHere + took <= wait &&
          forgiven + took <= kTestForgivenMost) {
        forgivenHere += took;
        forgiven += took;
        end = std::min(end + took, last);
      }
      if (done())
        return true;
      if (std::chrono::steady_clock::now() > end)
        break;
    }
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    Sleep(5);
  }
}

// The names of the frames the simulator received, in order.
inline std::vector<std::string> SimReceived(int com) {
  std::vector<std::string> names;
  const std::string log = sertest::ReadWhole(sertest::PeerFile(com, ".simlog"));
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos)
      break;
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#')
      continue;
    const size_t space = line.find(' ');
    if (space != std::string::npos)
      names.push_back(line.substr(space + 1));
  }
  return names;
}

inline size_t SimCount(int com, const std::string& name) {
  const std::vector<std::string> names = SimReceived(com);
  return size_t(std::count(names.begin(), names.end(), name));
}

// The simulator's own events ("# text" lines), such as its restarts.
inline size_t SimEvents(int com, const std::string& prefix) {
  const std::string log = sertest::ReadWhole(sertest::PeerFile(com, ".simlog"));
  size_t n = 0, at = 0;
  while ((at = log.find("# " + prefix, at)) != std::string::npos) {
    ++n;
    at += 2;
  }
  return n;
}

} // namespace apptest
