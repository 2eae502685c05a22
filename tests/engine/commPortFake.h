// A serial line with a scripted receiver on the far end, for the connection
// manager's tests. It records every line setting opened and every byte
// written. The receiver's answers reach OnData on the fake's own thread, as
// a port's reader thread would deliver them, and only while the line is
// still open in the session they were answered in: bytes sent at one rate
// never arrive after the line was reopened at another. Its device can be
// pulled out and plugged in again (Vanish, Return).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/commPort.h"

class commPortFake : public commPort {
public:
  using Bytes = std::vector<uint8_t>;

  struct Line {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;
    uint8_t parity = ParityNone;
    uint8_t stopBits = StopOne;
    bool operator==(const Line&) const = default;
  };

  // A block written while the line was open at `line`, after `opens`
  // successful opens (the session it went out in).
  struct Written {
    Line line;
    Bytes bytes;
    size_t opens = 0;
  };

  // What the tests read, copied under the fake's lock.
  struct State {
    std::vector<Line> opens; // every successful Open, in order
    std::vector<Written> writes;
    bool open = false;
    size_t refused = 0; // opens that failed while the device was gone
  };

  // The receiver, called on the fake's thread: what it sends when the line
  // opens at `line`, and what it answers to a block written there.
  std::function<Bytes(const Line& line)> talk;
  std::function<Bytes(const Line& line, const Bytes& written)> answer;

  commPortFake() : thread_([this](std::stop_token stop) { Run(stop); }) {}
  ~commPortFake() override {
    {
      // Under the lock, or the thread could miss it between its test and
      // its wait.
      std::lock_guard<std::mutex> lock(mutex_);
      thread_.request_stop();
    }
    changed_.notify_all();
    thread_.join();
  }

  bool Open() override {
    Close();
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) {
      ++state_.refused;
      changed_.notify_all();
      return false;
    }
    ++session_;
    state_.open = true;
    state_.opens.push_back(line_);
    jobs_.push_back({session_, line_, {}, true});
    changed_.notify_all();
    return true;
  }

  void Close() override {
    // Waits for a block being delivered, as a port joins its reader.
    std::lock_guard<std::mutex> delivering(deliver_);
    std::lock_guard<std::mutex> lock(mutex_);
    state_.open = false;
    changed_.notify_all();
  }

  bool IsOpen() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_.open;
  }

  bool BaudRateSet(uint32_t baud) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.baud = baud;
    return true;
  }
  void DataBitsSet(uint8_t bits) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.dataBits = bits;
  }
  void ParitySet(uint8_t parity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.parity = parity;
  }
  void StopBitsSet(uint8_t stop) override {
    std::lock_guard<std::mutex> lock(mutex_);
    line_.stopBits = stop;
  }

  void Write(const uint8_t* data, size_t length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!state_.open || length == 0)
      return;
    Bytes bytes(data, data + length);
    state_.writes.push_back({line_, bytes, state_.opens.size()});
    jobs_.push_back({session_, line_, std::move(bytes), false});
    changed_.notify_all();
  }

  // Bytes from the receiver, delivered on the caller's thread as the reader
  // thread would; false when the line is closed.
  bool Feed(Bytes bytes) {
    std::lock_guard<std::mutex> delivering(deliver_);
    if (!IsOpen() || Gone())
      return false;
    if (OnData)
      OnData(bytes);
    return true;
  }

  // Bytes the receiver sends on its own at `line`: delivered only while the
  // line is open there (at another format they would be noise); false when
  // they were not.
  // *session: the opens so far, read with the line, so that it is the
  // session the bytes went to.
  bool FeedAt(const Line& line, Bytes bytes, size_t* session = nullptr) {
    std::lock_guard<std::mutex> delivering(deliver_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!state_.open || gone_ || !(line_ == line))
        return false;
      if (session)
        *session = state_.opens.size();
    }
    if (OnData)
      OnData(bytes);
    return true;
  }

  // The device goes: nothing more is delivered, OnLost is called (on the
  // caller's thread, as a port's reader would on its own) when the line is
  // open, and every open fails until Return.
  void Vanish() {
    // As a port's reader, which Close joins: no report once Close returned.
    std::lock_guard<std::mutex> delivering(deliver_);
    bool open;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      gone_ = true;
      open = state_.open;
    }
    if (open && OnLost)
      OnLost();
  }
  void Return() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = false;
  }

  State Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return state_;
  }

  // Waits until `done` holds for the fake's state, at most `bound`.
  bool WaitFor(const std::function<bool(const State&)>& done,
               std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [&] { return done(state_); });
  }

private:
  struct Job {
    uint64_t session;
    Line line;
    Bytes written;
    bool opened;
  };

  void Run(std::stop_token stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop.stop_requested() || !jobs_.empty(); });
      if (stop.stop_requested())
        return;
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      Bytes reply;
      if (job.opened && talk)
        reply = talk(job.line);
      else if (!job.opened && answer)
        reply = answer(job.line, job.written);
      if (!reply.empty()) {
        std::lock_guard<std::mutex> delivering(deliver_);
        bool current;
        {
          std::lock_guard<std::mutex> check(mutex_);
          current = state_.open && !gone_ && session_ == job.session;
        }
        if (current && OnData)
          OnData(reply);
      }
      lock.lock();
    }
  }

  bool Gone() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return gone_;
  }

  // Held while a block is delivered; taken before mutex_.
  std::mutex deliver_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  State state_;
  Line line_;
  uint64_t session_ = 0;
  bool gone_ = false;
  std::deque<Job> jobs_;
  std::jthread thread_; // last: starts once the rest is built
};
