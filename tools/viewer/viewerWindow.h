// The view viewer: one receiver view in a window of its own, fed a
// recording through a decoder on a thread of its own. The feeding thread
// holds a decoder lock around every byte it gives the decoder and posts a
// refresh to the GUI thread after a decoded message; the refresh takes the
// same lock, as the main window does with the connection's decoders. The
// tool and the view tests build the same scene from here.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/views/gnssNMEAUI.h"
#include "app/views/gnssTSIPUI.h"
#include "app/views/gnssUI.h"
#include "engine/nmea/gnssNMEA.h"
#include "engine/tsip/gnssTSIP.h"
#include "engine/ubx/gnssUBX.h"
#include "foundation/sync.h"

namespace viewer {

enum class Protocol { NMEA, TSIP, UBX };

// Reads a recording without the recorder's header (leading lines that
// begin with "#"). False when the file cannot be read.
inline bool RecordingRead(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream file(path, std::ios::binary);
  if (!file)
    return false;
  out.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  size_t pos = 0;
  while (pos < out.size() && out[pos] == '#') {
    const void* nl = std::memchr(out.data() + pos, '\n', out.size() - pos);
    pos = nl ? size_t(static_cast<const uint8_t*>(nl) - out.data()) + 1 : out.size();
  }
  out.erase(out.begin(), out.begin() + std::ptrdiff_t(pos));
  return !file.bad();
}

// One decoder of the chosen protocol and the lock that guards it.
class Source {
public:
  explicit Source(Protocol protocol) : protocol_(protocol) {
    switch (protocol) {
    case Protocol::NMEA:
      nmea_ = std::make_unique<gnssNMEA>();
      break;
    case Protocol::TSIP:
      tsip_ = std::make_unique<gnssTSIP>();
      break;
    case Protocol::UBX:
      ubx_ = std::make_unique<gnssUBX>();
      break;
    }
  }

  Protocol protocol() const { return protocol_; }
  gnss& Model() {
    if (nmea_)
      return *nmea_;
    if (tsip_)
      return *tsip_;
    return *ubx_;
  }
  gnssNMEA* NMEA() { return nmea_.get(); }
  gnssTSIP* TSIP() { return tsip_.get(); }
  // With the decoder lock held.
  void Parse(const uint8_t* data, size_t length) {
    if (nmea_)
      nmea_->Parse(data, length);
    else if (tsip_)
      tsip_->Parse(data, length);
    else
      ubx_->Parse(data, length);
  }

  syncLock decoderLock;

private:
  Protocol protocol_;
  std::unique_ptr<gnssNMEA> nmea_;
  std::unique_ptr<gnssTSIP> tsip_;
  std::unique_ptr<gnssUBX> ubx_;
};

// The view of the protocol; UBX gets the base view.
inline gnss::UI* ViewMake(ctrlWindow* parent, Protocol protocol) {
  switch (protocol) {
  case Protocol::NMEA:
    return new gnssNMEA::UI(parent, 0);
  case Protocol::TSIP:
    return new gnssTSIP::UI(parent, 0);
  default:
    return new gnss::UI(parent, 0);
  }
}

// Feeds a recording to the source on a thread of its own, byte by byte
// under the decoder lock, and asks the window for a refresh after every
// decoded message and at the end.
class Feeder {
public:
  enum class Pace {
    Recording, // sleep as far as the receiver's time of day moved on (up to 5 s)
    Fast,      // no pause
    Interval,  // a fixed pause after each decoded message
  };

  // notify runs on the feeding thread, outside the lock, after every
  // decoded message and once more before Done.
  Feeder(Source& source, std::vector<uint8_t> bytes, std::function<void()> notify)
      : source_(source), bytes_(std::move(bytes)), notify_(std::move(notify)) {}
  ~Feeder() { Stop(); }

  // loops: times through the recording (0: until stopped).
  void Start(Pace pace, std::chrono::milliseconds interval = std::chrono::milliseconds(0),
             unsigned loops = 1) {
    source_.Model().OnDecoded = [this] { decoded_ = true; };
    thread_ = std::jthread([=, this](std::stop_token stop) { Run(stop, pace, interval, loops); });
  }
  void Stop() {
    if (!thread_.joinable())
      return;
    thread_.request_stop();
    wake_.Signal();
    thread_.join();
    syncLock::Guard guard(source_.decoderLock);
    source_.Model().OnDecoded = nullptr;
  }
  bool Done() const { return done_.load(); }
  uint64_t Decoded() const { return messages_.load(); }

  // Called on the feeding thread inside the decoder lock after every byte:
  // what tests watch the model through. Set before Start.
  std::function<void(gnss& model)> OnStep;

private:
  void Run(std::stop_token stop, Pace pace, std::chrono::milliseconds interval, unsigned loops) {
    double lastTime = -1;
    for (unsigned loop = 0; (loops == 0 || loop < loops) && !stop.stop_requested(); ++loop) {
      for (size_t i = 0; i < bytes_.size() && !stop.stop_requested(); ++i) {
        double timeOfDay = 0;
        bool decoded = false;
        {
          syncLock::Guard guard(source_.decoderLock);
          decoded_ = false;
          source_.Parse(&bytes_[i], 1);
          decoded = decoded_;
          if (decoded)
            timeOfDay = source_.Model().timeOfDay;
          if (OnStep)
            OnStep(source_.Model());
        }
        if (!decoded)
          continue;
        ++messages_;
        notify_();
        uint32_t pauseMs = 0;
        if (pace == Pace::Interval) {
          pauseMs = uint32_t(interval.count());
        } else if (pace == Pace::Recording) {
          const double dt = timeOfDay - lastTime;
          if (lastTime >= 0 && dt > 0 && dt <= 5)
            pauseMs = uint32_t(dt * 1000);
          if (timeOfDay != lastTime)
            lastTime = timeOfDay;
        }
        if (pauseMs)
          wake_.Wait(pauseMs);
      }
    }
    // Packets that decode nothing (satellite lists among them) can follow
    // the last decoded message: the end shows them.
    if (!stop.stop_requested())
      notify_();
    done_.store(true);
  }

  Source& source_;
  std::vector<uint8_t> bytes_;
  std::function<void()> notify_;
  bool decoded_ = false; // under the decoder lock
  std::atomic<bool> done_{false};
  std::atomic<uint64_t> messages_{0};
  syncEvent wake_;
  std::jthread thread_;
};

// The window: the view at a margin; the window takes the view's width.
class Window : public ctrlWindow {
public:
  static constexpr unsigned kMargin = 8;
  static constexpr unsigned kViewHeight = 360;

  Window(Source& source, int x, int y, unsigned flags = FlagFramed)
      : ctrlWindow(nullptr, x, y, 640, kViewHeight + 2 * kMargin, flags), source_(source) {
    CaptionSet("Receiver view");
    FrameOptionsSet(FrameClosable | FrameMinimizeBox, 0);
    View = ViewMake(this, source.protocol());
    View->PositionSet(int(kMargin), int(kMargin), 600, kViewHeight, false);
    {
      syncLock::Guard guard(source.decoderLock);
      View->Source(&source.Model());
    }
    View->Show();
  }
  ~Window() override {
    // The feeding thread names this window: it ends first. Then the view is
    // detached, as the main window does before it destroys a view.
    feeder_.reset();
    syncLock::Guard guard(source_.decoderLock);
    if (View)
      View->Source(nullptr);
  }

  // Starts feeding the recording; see Feeder.
  void FeedStart(std::vector<uint8_t> bytes, Feeder::Pace pace,
                 std::chrono::milliseconds interval = std::chrono::milliseconds(0),
                 unsigned loops = 1) {
    feeder_ = std::make_unique<Feeder>(source_, std::move(bytes), [this] { RefreshPost(); });
    feeder_->Start(pace, interval, loops);
  }
  // Feeds the recording over and over with a pause after every decoded
  // message; watch sees the model after every byte, inside the lock.
  void FeedStartWatched(std::vector<uint8_t> bytes, std::chrono::milliseconds interval,
                        std::function<void(gnss& model)> watch) {
    feeder_ = std::make_unique<Feeder>(source_, std::move(bytes), [this] { RefreshPost(); });
    feeder_->OnStep = std::move(watch);
    feeder_->Start(Feeder::Pace::Interval, interval, 0);
  }
  void FeedStop() {
    if (feeder_)
      feeder_->Stop();
  }
  Feeder* Feeding() const { return feeder_.get(); }

  // Any thread: one refresh is posted at a time, and it reads the model
  // under the decoder lock when it runs.
  void RefreshPost() {
    if (refreshPending_.exchange(true))
      return;
    RunInUIThread(this, [this] {
      refreshPending_.store(false);
      syncLock::Guard guard(source_.decoderLock);
      View->Refresh();
      ++Refreshes;
    }, true);
  }
  bool RefreshPending() const { return refreshPending_.load(); }

  void Layout() override {
    const unsigned w = std::max(View->MinWidth(), View->Width());
    const unsigned h = std::max(View->MinHeight(), kViewHeight);
    View->PositionSet(int(kMargin), int(kMargin), w, h, false);
    if (Width() != w + 2 * kMargin || Height() != h + 2 * kMargin)
      PositionSet(X(), Y(), w + 2 * kMargin, h + 2 * kMargin, false);
  }

  gnss::UI* View = nullptr;
  std::atomic<uint64_t> Refreshes{0};

private:
  Source& source_;
  std::atomic<bool> refreshPending_{false};
  std::unique_ptr<Feeder> feeder_;
};

} // namespace viewer
