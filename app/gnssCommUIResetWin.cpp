// The receiver's reset: the request handed to its decoder, the wait for it
// to go out, and the start that finds the receiver after it.
#include "app/gnssCommUI.h"

#include <chrono>
#include <thread>

void gnssComm::UI::Reset_OnClick() {
  if (resetBusy_.exchange(true))
    return;
  // The receiver resets: clients' commands from now on would be lost in it.
  connection_.leaving.store(1);
  connection_.resetRequest.store(1);
  if (resetWaiter_.joinable())
    resetWaiter_.join();
  // The receiving thread hands the request to a decoder between two
  // messages; at 1 Hz that can take a second, so wait for it off the GUI
  // thread, within bounds.
  resetWaiter_ = std::jthread([this](std::stop_token stop) { ResetWait(stop); });
}

void gnssComm::UI::ResetWait(std::stop_token stop) {
  using namespace std::chrono;
  const auto pause = [&](milliseconds ms) {
    const auto end = steady_clock::now() + ms;
    while (!stop.stop_requested() && steady_clock::now() < end)
      std::this_thread::sleep_for(milliseconds(10));
  };
  const auto takeEnd = steady_clock::now() + milliseconds(ResetTakeWaitMs);
  while (!stop.stop_requested() && connection_.resetRequest.load() != 0 &&
         steady_clock::now() < takeEnd)
    std::this_thread::sleep_for(milliseconds(10));
  resetTaken_.store(connection_.resetRequest.load() == 0);
  // The command is queued for the writer thread: let it go out.
  const auto sentEnd = steady_clock::now() + milliseconds(ResetSentWaitMs);
  while (!stop.stop_requested() && !connection_.WaitSent(false) && steady_clock::now() < sentEnd)
    std::this_thread::sleep_for(milliseconds(10));
  pause(milliseconds(200));
  if (!stop.stop_requested())
    RunInUIThread(this, [this] { ResetFinish(); }, true);
}

void gnssComm::UI::ResetFinish() {
  // An untaken request stays pending: the receiver found by the next start
  // gets it, when it speaks the same protocol.
  ConnectionStop();
  Start();
  if (resetTaken_.load() || connection_.resetRequest.load() == 0) {
    resetBusy_.store(false);
    return;
  }
  // Once the receiver found gets it, start again as after a reset taken at
  // once: until then the clients' commands are held back. One of another
  // protocol drops it instead, and is left as found.
  const uint32_t taken = connection_.resetsTaken.load();
  resetWaiter_ = std::jthread([this, taken](std::stop_token stop) {
    while (!stop.stop_requested() && connection_.resetRequest.load() != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (stop.stop_requested())
      return;
    if (connection_.resetsTaken.load() != taken)
      ResetWait(stop);
    else
      resetBusy_.store(false);
  });
}

// Another port or connection type: the reset was asked of the receiver on
// the old one, and goes to none.
void gnssComm::UI::ResetAbandon() {
  if (resetWaiter_.joinable()) {
    resetWaiter_.request_stop();
    resetWaiter_.join();
  }
  connection_.ResetCancel();
  resetBusy_.store(false);
}
