// The watch over the receiver in view: what it was found to be, its
// silence, what comes back after it, and its loss.
#include "app/gnssCommUI.h"

#include "app/gnssCommUIShared.h"
#include "app/views/gnssNMEAUI.h"
#include "app/views/gnssTSIPUI.h"
#include "app/views/gnssUI.h"
// The u-blox view plugs in when it is there; until then a u-blox receiver
// gets the base view.
#if __has_include("app/views/gnssUBXUI.h")
#include "app/views/gnssUBXUI.h"
#define ORB_UBX_VIEW 1
#endif
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlLabel.h"

using namespace gnssCommUIShared;

namespace {

// Fresh detections of a client session for a u-blox seen through NMEA: its
// server switches the NMEA off within a few of them.
constexpr uint8_t kClientRedetectsMax = 5;
// Tab indices: the receiver view follows the window's own controls, and
// its "Reset" button the view's own controls.
constexpr unsigned kTabView = 100;
constexpr unsigned kTabReset = 1000;
constexpr UINT kWatchMs = 1000;
// MON-VER polls a u-blox leaves unanswered after a silence, while messages
// come, before whatever talks is taken for another receiver: one lost reply
// is asked again.
constexpr uint8_t kVersionPollsUnanswered = 3;
// Version polls sent again, one a tick, behind NMEA identified again: a
// u-blox put on the port answers one of them.
constexpr uint8_t kUbloxAsksAgain = 2;

} // namespace

void gnssComm::UI::GNSS_OnDetectedGNSS() {
  // A new detection replaces whatever view a previous start left.
  ViewRemove();
  silence_.Reset();
  messageAtMs_.store(timeSteadyMs());
  statusSilent_ = receiverUnknown_ = false;
  versionAskedMs_ = 0;
  ubloxAsksLeft_ = 0;
  {
    syncLock::Guard guard(connection_.decoderLock);
    StatusSet("Waiting for device model...");
    gnss* decoder = nullptr;
    switch (connection_.protocol.load()) {
    case ProtocolNMEA:
      if (connection_.nmea) {
        protocolLabel_->CaptionSet("NMEA");
        view_ = new gnssNMEA::UI(this, 0);
        decoder = connection_.nmea.get();
      }
      break;
    case ProtocolTSIP:
      if (connection_.tsip) {
        protocolLabel_->CaptionSet("TSIP");
        view_ = new gnssTSIP::UI(this, 0);
        decoder = connection_.tsip.get();
      }
      break;
    case ProtocolUBX:
      if (connection_.ubx) {
        protocolLabel_->CaptionSet("UBX");
#ifdef ORB_UBX_VIEW
        auto* ubxView = new gnssUBX::UI(this, 0);
        // The pulse rate and duty are editable only with a local receiver.
        if (!connection_.networkMode.load())
          ubxView->StyleSet(gnssUBX::UI::StylePulseEditable);
        view_ = ubxView;
#else
        view_ = new gnss::UI(this, 0);
#endif
        decoder = connection_.ubx.get();
      }
      break;
    default:
      break;
    }
    if (!view_) {
      protocolLabel_->CaptionSet("Unknown");
      return;
    }
    view_->Source(decoder);
  }
  view_->TabIndexSet(kTabView);
  view_->Show();
  resetButton_ = new ctrlButton(view_, "Reset", FlagAutoSize);
  resetButton_->StyleSet(StyleFollowBottom | StyleFocusable);
  resetButton_->TabIndexSet(kTabReset);
  resetButton_->OnClick = [this] { RunInUIThread(this, [this] { Reset_OnClick(); }, true); };
  resetButton_->Show();
  LayoutRequest();
  if (Handle())
    SetTimer(Handle(), kWatchTimer, kWatchMs, nullptr);
  Raise(EventViewCreated);
  if (TypeIndex() == kTypeSerial && !IsClosing())
    Server_OnClick();
}

// Decoder lock held. The model, and what keeps its data from the view.
std::string gnssComm::UI::ModelStatus(uint64_t silentMs) const {
  const gnss* decoder = connection_.Detected();
  std::string text = "Model: " + std::string(decoder ? decoder->ModelName() : "");
  if (silentMs != 0)
    return text + " - no data for " + std::to_string(silentMs / 1000) + " s";
  if (connection_.ubx && decoder == connection_.ubx.get() && connection_.ubx->PortAwaited())
    return text + " - its port is not known: not configured";
  return text;
}

uint64_t gnssComm::UI::QuietMs(uint64_t now) const {
  return now - std::min(bytesAtMs_.load(), now);
}

// Any thread, before the bytes are parsed.
void gnssComm::UI::BytesSeen() { bytesAtMs_.store(timeSteadyMs()); }

// Receiving thread, inside the decoder lock: messages of the receiver's
// protocol passed their checks, whether they bring data or not. Only these say that it is there: bytes that
// make none (a wrong baud, a noisy line, another format) are silence.
void gnssComm::UI::MessageSeen() {
  const uint64_t now = timeSteadyMs();
  messageAtMs_.store(now);
  silence_.Bytes(now);
}

// A receiver gone quiet is told on the status line, and the view stops
// showing its last values as current; the u-blox decoder's set-up waits
// for it, and the view's wishes are given up at their bounds. After a
// silence the receiver on the port is not known: once it talks again it is
// identified and configured afresh, and one that makes no message of its
// protocol for as long is looked for again over every format.
void gnssComm::UI::WatchTick() {
  if (!view_)
    return;
  std::string status;
  bool redetect = false;
  {
    syncLock::Guard guard(connection_.decoderLock);
    gnss* const decoder = connection_.Detected();
    if (!decoder || view_->Model() != decoder)
      return;
    gnssUBX* const ubx = connection_.ubx && decoder == connection_.ubx.get() ? connection_.ubx.get()
                                                                              : nullptr;
    if (ubx)
      ubx->Tick();
    // Taken under the lock: messages are stamped as they are decoded, so
    // data decoded since is never taken for silence and wiped.
    const uint64_t now = timeSteadyMs();
    const uint64_t quiet = now - std::min(messageAtMs_.load(), now);
    const uint64_t limit = silence_.LimitMs(silenceMs);
    const bool silent = view_->Quiet(quiet, limit);
    const bool serial = connection_.networkMode.load() == 0;
    if (silent && !statusSilent_) {
      lostSinceMs_ = now;
      receiverUnknown_ = serial; // a client follows its server's receiver
      probedAtMs_ = 0;
      versionAskedMs_ = 0; // its polls in a silence go unheard
      ubloxAsksLeft_ = 0;
    }
    // A receiver resetting or going is not asked or looked for: the reset
    // or the stop starts what follows.
    const bool leaving = connection_.leaving.load() != 0 || resetBusy_.load();
    if (receiverUnknown_ && probedAtMs_ == 0 && bytesAtMs_.load() > lostSinceMs_ && !leaving) {
      // Bytes again: whatever receiver sent them is asked who it is; what
      // the last one said is not shown as this one's. A u-blox still asked
      // for its version by the last Probe is asked again by its decoder:
      // another Probe would only start that over.
      // Its pace stays: the same receiver's until it is shown to be another.
      if (!(ubx && ubx->state == gnssUBX::WaitVersion)) {
        connection_.IdentifyAgainLocked();
        view_->Refresh();
        ubloxAsksLeft_ = kUbloxAsksAgain;
      }
      probedAtMs_ = now;
      if (ubx) {
        versionAskedMs_ = now;
        versionPollsAsked_ = ubx->VersionPolls();
      }
    } else if (ubloxAsksLeft_ != 0) {
      // Behind NMEA, a u-blox's answer can be lost as at detection.
      const bool asked = !silent && !leaving && connection_.UbloxAskLocked();
      ubloxAsksLeft_ = asked ? uint8_t(ubloxAsksLeft_ - 1) : 0;
    }
    // A u-blox names itself within a few polls; whatever talks without
    // answering them (an NMEA receiver put on the port, whose sentences the
    // u-blox decoder counts as its own) is another receiver.
    bool unnamed = false;
    if (ubx && versionAskedMs_ != 0) {
      if (ubx->state != gnssUBX::WaitVersion) {
        versionAskedMs_ = 0;
      } else if (silent) {
        // Bytes that were no message asked it: the polls count from when
        // the receiver talks.
        versionAskedMs_ = now;
        versionPollsAsked_ = ubx->VersionPolls();
      } else {
        unnamed = !leaving && now - versionAskedMs_ >= limit &&
                  (ubx->VersionPolls() == UINT8_MAX ||
                   uint8_t(ubx->VersionPolls() - versionPollsAsked_) >= kVersionPollsUnanswered);
      }
    }
    if (unnamed) {
      receiverUnknown_ = false;
      versionAskedMs_ = 0;
      redetect = true;
    } else if (receiverUnknown_ && !silent) {
      receiverUnknown_ = false;
    } else if (receiverUnknown_ && probedAtMs_ != 0 && now - probedAtMs_ >= limit &&
               QuietMs(now) < limit && !leaving) {
      // Bytes all along, and not one message: another format or protocol.
      receiverUnknown_ = false;
      redetect = true;
    }
    // Bytes that decode to nothing bring no refresh to say they came.
    if (!redetect && !silent && !statusSilent_ && !(ubx && ubx->PortAwaited()))
      return; // the data's own refresh says the rest
    statusSilent_ = silent;
    status = ModelStatus(silent ? std::max<uint64_t>(quiet, 1) : 0);
  }
  if (redetect) {
    ConnectionStop();
    connection_.ubxOnly = 0;
    connection_.Redetect();
    StatusSet("Waiting for device reply...");
    return;
  }
  StatusSet(status);
}

// The port's device has gone (an adapter pulled out): the view would only
// keep showing the last values. The receiver is looked for again on the same
// port, so that it is found when it comes back.
void gnssComm::UI::GNSS_OnLostGNSS() {
  if (IsClosing() || connection_.networkMode.load() != 0 || !connection_.Lost())
    return; // a report that a restart has overtaken
  ConnectionStop();
  // UBX-only mode was for the receiver that has gone; whatever comes back
  // on the port gets every probe.
  connection_.ubxOnly = 0;
  connection_.Redetect();
  StatusSet("Receiver lost");
}

void gnssComm::UI::UbxOnlyRestart(uint32_t generation) {
  restartPosted_.store(false);
  // Posted before the user switched the type or port, or before a session
  // ended: the u-blox it was for is no longer the one detected.
  if (generation != connectionGeneration_)
    return;
  if (connection_.networkMode.load()) {
    // A client never runs UBX-only: the server detects and configures its
    // u-blox, which soon talks UBX alone. The client detects again, for
    // every protocol, so that it follows; a few times per session, so that
    // a u-blox whose NMEA goes on keeps its NMEA view.
    if (sessionRedetects_ >= kClientRedetectsMax || connection_.protocol.load() != ProtocolNMEA)
      return;
    ++sessionRedetects_;
    ConnectionStop();
    connection_.Start();
    StatusSet("Waiting for device reply...");
    return;
  }
  // The embedded type opens its port as a serial one, but is not the user's
  // serial port to restart.
  if (TypeIndex() != kTypeSerial)
    return;
  connection_.ubxOnly = 1;
  SerialPort_OnChange();
}
