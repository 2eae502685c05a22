#include "engine/gnssCommCore.h"

#include <algorithm>
#include <iterator>

#include "foundation/timeSteady.h"
#include "foundation/utf.h"

const gnssCommCore::Format gnssCommCore::Formats[gnssCommCore::FormatCount] = {
    {4800, 8, commPort::ParityNone, commPort::StopOne, 0},
    {9600, 8, commPort::ParityOdd, commPort::StopOne, 0}, // Trimble timing receivers
    {9600, 8, commPort::ParityNone, commPort::StopOne, 0},
    {19200, 8, commPort::ParityNone, commPort::StopOne, 0},
    {38400, 8, commPort::ParityNone, commPort::StopOne, 0},
    {115200, 8, commPort::ParityNone, commPort::StopOne, 0},
};

std::string gnssCommCore::FormatText(const Format& format) {
  std::string text;
  text << utfInt(1, 0, 0, 'u', format.baud) << (format.parity == commPort::ParityOdd ? "O" : "N")
       << (format.stopBits != 0 ? "2 " : "1 ") << utfInt(1, 0, 0, 'u', format.dataBits)
       << " bits";
  return text;
}

gnssCommCore::gnssCommCore(commPort* port) : port_(port) {
  if (!port_)
    return;
  port_->OnData = [this](std::vector<uint8_t>& block) {
    if (OnRawData)
      OnRawData(block);
    Parse(block.data(), block.size());
  };
  port_->OnLost = [this] { PortLost(); };
}

gnssCommCore::~gnssCommCore() { Shutdown(); }

void gnssCommCore::Shutdown() {
  Stop();
  // The reader thread calls into this object: it must be gone before the
  // members are (in network mode Stop leaves the port alone).
  if (port_)
    port_->Close();
  RemoteSend = nullptr;
  OnLostGNSS = nullptr;
  OnProgress = nullptr;
  OnRawData = nullptr;
  OnNewData = nullptr;
  OnChecked = nullptr;
  OnDetectedGNSS = nullptr;
  StopDetection();
  port_ = nullptr;
}

void gnssCommCore::StopDetection() {
  if (!detect_.joinable())
    return;
  detect_.request_stop();
  detectWake_.Signal();
  detect_.join();
  detectWake_.Wait(0); // a wake-up the thread did not use is not for the next one
}

bool gnssCommCore::Running() const {
  return PortOpen() || (networkMode.load() == 0 && detecting_.load());
}

bool gnssCommCore::Start() {
  if (Running())
    return true;
  if (networkMode.load() == 0) {
    // Opened only to tell the caller whether the port is there. Left open,
    // its reader would feed the new decoders bytes read at whatever format
    // the port had until the detection thread first closes it (late on a
    // loaded machine): a receiver "found" that way ends detection before
    // any probe, or leaves the port at the next row's format.
    if (!port_ || !port_->Open())
      return false;
    port_->Close();
  }
  StartDetection();
  return true;
}

void gnssCommCore::Redetect() {
  Stop();
  if (networkMode.load() == 0 && !port_)
    return;
  StartDetection();
}

void gnssCommCore::StartDetection() {
  identified.store(0);
  // In this order: ReceiverKnown reads them the other way round. A reset
  // still pending goes to the receiver this start finds: until the start
  // after it, that receiver is going.
  leaving.store(resetRequest.load() != 0 ? LeavingForReset : 0);
  StopDetection();
  portLost_.store(false);
  lostReported_.store(false);
  CreateDecoders();
  detecting_.store(true);
  detect_ = std::jthread([this](std::stop_token stop) { DetectThread(stop); });
}

void gnssCommCore::PortLost() {
  portLost_.store(true);
  ReportLost();
}

// The reader and the detection thread both call this as they end; each
// sets its own flag first, so one of them sees both.
void gnssCommCore::ReportLost() {
  if (networkMode.load() != 0 || !portLost_.load() || identified.load() == 0 ||
      detecting_.load())
    return;
  if (lostReported_.exchange(true))
    return;
  if (OnLostGNSS)
    OnLostGNSS();
}

void gnssCommCore::Stop() {
  leaving.store(1);
  lostReported_.store(true);
  StopDetection();
  if (networkMode.load() == 0 && port_)
    port_->Close();
  syncLock::Guard guard(decoderLock);
  // A request still pending belongs to the receiver it was made for.
  const uint8_t p = protocol.load();
  if (resetRequest.load() != 0 && identified.load() != 0 && p != ProtocolNone) {
    if (resetProtocol_ == ProtocolNone)
      resetProtocol_ = p;
    else if (resetProtocol_ != p)
      DropReset();
  }
  protocol.store(ProtocolNone);
  nmea.reset();
  tsip.reset();
  ubx.reset();
}

void gnssCommCore::CreateDecoders() {
  const uint8_t p = protocol.load();
  const bool only = ubxOnly.load() != 0;
  syncLock::Guard guard(decoderLock);
  nmeaFoundMs_ = 0; // the previous start's
  if (!only && (p == ProtocolNone || p == ProtocolNMEA))
    CreateNmea();
  if (!only && (p == ProtocolNone || p == ProtocolTSIP))
    CreateTsip();
  if (only || p == ProtocolNone || p == ProtocolUBX) {
    ubx.reset();
    ubx = std::make_unique<gnssUBX>();
    ubx->OnDecoded = [this] { Decoded(ProtocolUBX); };
    ubx->OnSend = [this](const uint8_t* data, size_t length) { Send(data, length); };
  }
}

void gnssCommCore::CreateNmea() {
  nmea.reset();
  nmea = std::make_unique<gnssNMEA>();
  nmea->OnDecoded = [this] { Decoded(ProtocolNMEA); };
  nmea->OnSend = [this](const uint8_t* data, size_t length) { Send(data, length); };
}

void gnssCommCore::CreateTsip() {
  tsip.reset();
  tsip = std::make_unique<gnssTSIP>();
  tsip->OnDecoded = [this] { Decoded(ProtocolTSIP); };
  tsip->OnSend = [this](const uint8_t* data, size_t length) { Send(data, length); };
}

void gnssCommCore::Send(const uint8_t* data, size_t length) {
  if (networkMode.load() != 0) {
    if (RemoteSend)
      RemoteSend(data, length);
    return;
  }
  if (port_)
    port_->Write(data, length); // drops the bytes while the port is closed
}

gnss* gnssCommCore::Detected() const {
  switch (protocol.load()) {
  case ProtocolNMEA:
    return nmea.get();
  case ProtocolTSIP:
    return tsip.get();
  case ProtocolUBX:
    return ubx.get();
  default:
    return nullptr;
  }
}

void gnssCommCore::IdentifyAgainLocked() {
  gnss* const decoder = Detected();
  if (!decoder)
    return;
  decoder->Probe();
  if (tsip && decoder == tsip.get())
    tsip->PPSEnable(tsip->ppsSwitch);
  UbloxAskLocked();
}

bool gnssCommCore::UbloxAskLocked() {
  if (!nmea || Detected() != nmea.get() || !nmea->OnSend || nmea->model == gnss::ModelGenericUblox)
    return false;
  const std::vector<uint8_t> poll = gnssUBX::VersionPollFrame();
  nmea->OnSend(poll.data(), poll.size());
  return true;
}

// Runs inside Parse or a probe round, so under the decoder lock.
void gnssCommCore::Decoded(uint8_t source) {
  if (protocol.load() != ProtocolNone && identified.load() != 0) {
    if (OnNewData)
      OnNewData();
    return;
  }
  switch (source) {
  case ProtocolNMEA:
    // A u-blox talks NMEA too, and its answer to the version poll may come
    // only behind its next sentence (a slow receiver's in seconds): taken
    // for NMEA now, it would be dropped and looked for again as a u-blox.
    // The detection thread waits a moment for that answer.
    if (detectTiming.answerWaitMs != 0 && ubx && ubx->model == gnss::ModelUnknown &&
        detecting_.load()) {
      if (nmeaFoundMs_ == 0)
        nmeaFoundMs_ = std::max<uint64_t>(timeSteadyMs(), 1);
      return;
    }
    break;
  case ProtocolTSIP:
    break;
  case ProtocolUBX:
    // Frames decoded before MON-VER names the receiver prove nothing about
    // what we can configure.
    if (!ubx || ubx->model == gnss::ModelUnknown)
      return;
    break;
  default:
    return;
  }
  IdentifyLocked(source);
  if (OnNewData)
    OnNewData();
}

void gnssCommCore::IdentifyLocked(uint8_t p) {
  nmeaFoundMs_ = 0;
  if (protocol.load() == ProtocolNone || identified.load() == 0) {
    protocol.store(p);
    if (p == ProtocolTSIP && tsip)
      tsip->PPSEnable(tsip->ppsSwitch);
  }
  if (identified.load() == 0) {
    if (OnDetectedGNSS)
      OnDetectedGNSS();
    identified.store(1);
  }
}

bool gnssCommCore::NmeaWaitsLocked() {
  if (nmeaFoundMs_ == 0)
    return false;
  if (identified.load() != 0 || !nmea) {
    nmeaFoundMs_ = 0;
    return false;
  }
  // A UBX frame arriving may be the answer; it is read whole, within
  // bounds (a full line may always be in the middle of one).
  const bool answering = ubx && ubx->model == gnss::ModelUnknown && ubx->framingState != 0;
  const uint64_t waited = timeSteadyMs() - nmeaFoundMs_;
  if (waited < detectTiming.answerWaitMs ||
      (answering && waited < 3 * uint64_t{detectTiming.answerWaitMs}))
    return true;
  IdentifyLocked(ProtocolNMEA);
  if (OnNewData)
    OnNewData();
  return false;
}

// The request is the identified receiver's: the other decoders, and those
// of a set still detecting, would send a command that receiver does not
// understand, or nothing at all.
bool gnssCommCore::MayTakeReset(uint8_t decoder) {
  if (identified.load() == 0 || protocol.load() != decoder)
    return false;
  if (resetProtocol_ == ProtocolNone || resetProtocol_ == decoder)
    return true;
  // Left at a restart by a receiver of another protocol: not for this one,
  // which is then not going either (unless a stop has been asked since).
  DropReset();
  uint8_t forReset = LeavingForReset;
  leaving.compare_exchange_strong(forReset, 0);
  return false;
}

void gnssCommCore::ResetCancel() {
  syncLock::Guard guard(decoderLock);
  DropReset();
}

void gnssCommCore::DropReset() {
  resetRequest.store(0);
  resetProtocol_ = ProtocolNone;
}

// The request is cleared only once the decoder has queued its command: a
// caller that sees it taken and then waits for the output to drain would
// otherwise close the port before the command was ever written.
template <class Decoder> void gnssCommCore::TakeReset(Decoder& decoder) {
  if (resetRequest.load() == 0)
    return;
  decoder.Reset();
  DropReset();
  resetsTaken.fetch_add(1);
}

void gnssCommCore::Parse(const uint8_t* data, size_t length) {
  if (!data || length == 0)
    return;
  syncLock::Guard guard(decoderLock);
  ParseLocked(data, length);
}

void gnssCommCore::ParseRemote(const uint8_t* data, size_t length) {
  if (!data || length == 0)
    return;
  syncLock::Guard guard(decoderLock);
  if (networkMode.load() != 0)
    ParseLocked(data, length);
}

void gnssCommCore::ParseLocked(const uint8_t* data, size_t length) {
  gnss* const found = identified.load() != 0 ? Detected() : nullptr;
  const uint32_t messages = found ? found->messages : 0;
  ParseDecoders(data, length);
  if (found && found == Detected() && found->messages != messages && OnChecked)
    OnChecked();
}

void gnssCommCore::ParseDecoders(const uint8_t* data, size_t length) {
  if (nmea) {
    nmea->Parse(data, length);
    if (nmea && nmea->sentence.empty() && MayTakeReset(ProtocolNMEA))
      TakeReset(*nmea);
  }
  if (tsip) {
    tsip->Parse(data, length);
    if (tsip && MayTakeReset(ProtocolTSIP))
      TakeReset(*tsip);
  }
  if (ubx) {
    ubx->Parse(data, length);
    if (ubx && ubx->framingState == 0 && MayTakeReset(ProtocolUBX))
      TakeReset(*ubx);
  }
}

// ---------------------------------------------------------------------------
// Detection

void gnssCommCore::Pause(std::stop_token& stop, uint32_t ms) {
  // StopDetection signals after requesting the stop, so a signal that comes
  // between this test and the wait is kept by the event.
  if (!stop.stop_requested())
    detectWake_.Wait(ms);
}

void gnssCommCore::ProbeRound() {
  syncLock::Guard guard(decoderLock);
  // The reader may have found the receiver before this thread got here. Its
  // decoder keeps what it has: a probe would wipe the model and the fix and
  // start identifying it again. The others, about to go, still ask: a
  // u-blox found through NMEA is named by its answer to the UBX poll.
  const uint8_t found = identified.load() != 0 ? protocol.load()
                        : nmeaFoundMs_ != 0   ? ProtocolNMEA
                                              : ProtocolNone;
  if (nmea && found != ProtocolNMEA)
    nmea->Probe();
  if (tsip && found != ProtocolTSIP)
    tsip->Probe();
  if (ubx && found != ProtocolUBX)
    ubx->Probe();
  // NMEA found before this probe waits for the answer to it.
  if (nmeaFoundMs_ != 0)
    nmeaFoundMs_ = std::max<uint64_t>(timeSteadyMs(), 1);
}

void gnssCommCore::ProbeDelay(std::stop_token& stop) {
  constexpr uint32_t kStepMs = 10;
  for (uint32_t waited = 0; waited < detectTiming.probeDelayMs; waited += kStepMs) {
    if (identified.load() != 0 || stop.stop_requested())
      return;
    {
      syncLock::Guard guard(decoderLock);
      if (nmeaFoundMs_ != 0)
        return; // the u-blox it may be is asked at once
    }
    Pause(stop, kStepMs);
  }
}

void gnssCommCore::ListenRound(std::stop_token& stop) {
  for (uint32_t round = 0;; ++round) {
    if (stop.stop_requested())
      return;
    {
      syncLock::Guard guard(decoderLock);
      // NMEA found waits for a u-blox's answer, also past the round.
      const bool waiting = NmeaWaitsLocked();
      // A UBX frame still arriving may be the MON-VER that names the
      // receiver; closing the port now would cut it.
      if (identified.load() != 0 && (!ubx || ubx->framingState == 0))
        return;
      if (!waiting && round >= detectTiming.rounds)
        return;
    }
    Pause(stop, detectTiming.sleepMs);
  }
}

// A TSIP receiver is known once its decoder has the model, even when none of
// its packets has been reported as decoded.
void gnssCommCore::TsipCheck() {
  syncLock::Guard guard(decoderLock);
  if (!tsip || tsip->model == gnss::ModelUnknown)
    return;
  if (protocol.load() == ProtocolNone || identified.load() == 0)
    IdentifyLocked(ProtocolTSIP);
  if (OnNewData)
    OnNewData();
}

// The u-blox that UBX-only mode was set for answers its poll at its own
// format. Its answers may be lost or late in one visit; once every format
// has had its second without an answer, and not one UBX frame came in this
// detection, another receiver, or none, is on the line.
void gnssCommCore::UbxOnlyExpire() {
  if (ubxOnly.load() == 0)
    return;
  // The reader may be identifying the u-blox right now: its decoder stays.
  syncLock::Guard guard(decoderLock);
  if (identified.load() != 0 || (ubx && ubx->frames != 0))
    return;
  ubxOnly.store(0);
  if (!nmea)
    CreateNmea();
  if (!tsip)
    CreateTsip();
}

void gnssCommCore::KeepDetected() {
  const uint8_t p = protocol.load();
  syncLock::Guard guard(decoderLock);
  if (p != ProtocolNMEA)
    nmea.reset();
  if (p != ProtocolTSIP)
    tsip.reset();
  if (p != ProtocolUBX)
    ubx.reset();
}

void gnssCommCore::DetectThread(std::stop_token stop) {
  if (detectTiming.startDelayMs != 0)
    Pause(stop, detectTiming.startDelayMs);
  // Network rounds, and each row's opens: visits without an answer.
  uint32_t rounds = 0;
  uint32_t visits[FormatCount] = {};
  while (identified.load() == 0 && !stop.stop_requested()) {
    if (networkMode.load() != 0) {
      ProbeRound();
      ListenRound(stop);
      TsipCheck();
      if (!stop.stop_requested() && ++rounds >= 2 * FormatCount)
        UbxOnlyExpire();
      continue;
    }
    bool anyOpened = false;
    for (const Format& format : Formats) {
      if (stop.stop_requested())
        break;
      if (!port_)
        break;
      port_->Close();
      portLost_.store(false); // that row's reader has ended
      // Bytes read while the row's port was closing found the receiver at
      // that row's format, whose settings the port still holds. NMEA found
      // then has no u-blox answer left to wait for.
      {
        syncLock::Guard guard(decoderLock);
        if (nmeaFoundMs_ != 0 && identified.load() == 0) {
          IdentifyLocked(ProtocolNMEA);
          if (OnNewData)
            OnNewData();
        }
      }
      if (identified.load() != 0) {
        port_->Open();
        break;
      }
      port_->BaudRateSet(format.baud);
      port_->DataBitsSet(format.dataBits);
      port_->ParitySet(format.parity);
      port_->StopBitsSet(format.stopBits);
      if (!port_->Open())
        continue;
      anyOpened = true;
      ++visits[&format - Formats];
      if (OnProgress)
        OnProgress(FormatText(format).c_str());
      ProbeDelay(stop);
      ProbeRound();
      ListenRound(stop);
      TsipCheck();
      if (protocol.load() != ProtocolNone || stop.stop_requested())
        break;
    }
    // A row that never opened (a format the port refuses, or a port gone)
    // can hold no receiver yet; one that opened once may have missed it.
    if (anyOpened && !stop.stop_requested() &&
        std::none_of(std::begin(visits), std::end(visits), [](uint32_t n) { return n == 1; }))
      UbxOnlyExpire();
    // A port that has gone away fails every open at once; without a pause
    // the thread would spin until it is stopped.
    if (!anyOpened)
      Pause(stop, detectTiming.sleepMs);
  }
  KeepDetected();
  detecting_.store(false);
  // The port of the row that found the receiver may have lost its device
  // while this thread still ran.
  ReportLost();
}
