// The connection manager without its serial port: it owns the three
// decoders, finds the receiver's serial format and protocol on a detection
// thread, and feeds every received byte to the decoders under one lock. It
// drives the line through commPort, so it builds and runs on any platform;
// gnssComm puts it together with the Windows COM port.
// In network mode the port stays closed: bytes arrive through Parse and the
// decoders' commands leave through RemoteSend.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/nmea/gnssNMEA.h"
#include "engine/commPort.h"
#include "engine/tsip/gnssTSIP.h"
#include "engine/ubx/gnssUBX.h"
#include "foundation/sync.h"

class gnssCommCore {
public:
  // Detected protocol.
  static constexpr uint8_t ProtocolNone = 0;
  static constexpr uint8_t ProtocolNMEA = 1;
  static constexpr uint8_t ProtocolTSIP = 2;
  static constexpr uint8_t ProtocolUBX = 3;

  // One serial format tried while detecting.
  struct Format {
    uint32_t baud;
    uint8_t dataBits;
    uint8_t parity;   // commPort::ParityNone or ParityOdd
    uint8_t stopBits; // commPort::StopOne or StopTwo
    uint8_t pad;
  };
  static constexpr size_t FormatCount = 6;
  static const Format Formats[FormatCount];
  // "9600O1 8 bits": what OnProgress reports for a format.
  static std::string FormatText(const Format& format);

  // How long the detection thread listens after each probe round: up to
  // `rounds` sleeps of `sleepMs`. Set before Start; tests shorten it.
  struct DetectTiming {
    uint32_t sleepMs = 100;
    uint32_t rounds = 20;
    // A pause of the detection thread before its first row: a thread that
    // a loaded machine starts late (tests).
    uint32_t startDelayMs = 0;
    // A pause between opening a row and probing it, cut short once a
    // receiver is identified: a thread that a loaded machine runs late,
    // after the reader has found the receiver (tests).
    uint32_t probeDelayMs = 0;
    // How long NMEA found while a u-blox may still answer its version poll
    // waits for that answer: a u-blox is then taken as one, with its
    // configuration already under way, rather than dropped and looked for
    // again after the NMEA. Held longer while a UBX frame is arriving; 0:
    // NMEA is identified at its first sentence (tests).
    uint32_t answerWaitMs = 1000;
  };

  // The port may be null: such a connection runs in network mode only.
  // Installs OnData on the port; the port must outlive this object.
  explicit gnssCommCore(commPort* port);
  ~gnssCommCore();
  gnssCommCore(const gnssCommCore&) = delete;
  gnssCommCore& operator=(const gnssCommCore&) = delete;

  // True when the connection already runs, or when the decoders and the
  // detection thread were started; false when, in serial mode, the port
  // cannot be opened (then nothing changes).
  bool Start();
  // Detection joined, port closed (serial mode), decoders deleted.
  void Stop();
  // Stop, then detect again on the same port even while it cannot be
  // opened: the detection thread tries its formats until the port is back
  // (a receiver whose adapter was pulled out and may be plugged in again).
  void Redetect();
  // The port's device has gone since detection last started: what a report
  // through OnLostGNSS still stands for once it reaches another thread.
  bool Lost() const { return portLost_.load(); }
  // Receiver bytes to every decoder that exists, in the order NMEA, TSIP,
  // UBX; a pending reset request goes to the identified receiver's decoder
  // once it is between messages.
  void Parse(const uint8_t* data, size_t length);
  // Parse for bytes from the remote server: dropped unless network mode is
  // on, which is checked under the decoder lock, so that a stream still
  // arriving after a switch to the serial port never reaches its decoders.
  void ParseRemote(const uint8_t* data, size_t length);
  // The decoder of the detected protocol; null while none is detected.
  // Under the decoder lock.
  gnss* Detected() const;
  // Under the decoder lock: the detected receiver is asked who it is, as
  // detection asks it: its decoder's probe, a TSIP receiver's PPS setting
  // (one power-cycled is back at its factory pulse), and behind NMEA the
  // u-blox version poll, whose answer names a u-blox that talks NMEA. It
  // goes where the decoders send: not for a client to call, whose server
  // owns the receiver.
  void IdentifyAgainLocked();
  // Under the decoder lock: the u-blox version poll behind NMEA, until a
  // u-blox has answered it; whether it went. Its answer may be lost, as at
  // detection: it is asked more than once.
  bool UbloxAskLocked();

  // Fired once per start when the protocol is identified, then OnNewData
  // after every decoded message. Both run on the receiving thread or the
  // detection thread inside the decoder lock: handlers must not take it.
  std::function<void()> OnDetectedGNSS;
  std::function<void()> OnNewData;
  // After bytes in which the identified receiver's decoder found a message
  // that passed its checks, with data or not (an acknowledgement, a status
  // the view does not show): what tells that the receiver is there. Inside
  // the decoder lock, on the thread that parsed them.
  std::function<void()> OnChecked;
  // Every block read from the serial port, before decoding.
  std::function<void(const std::vector<uint8_t>& data)> OnRawData;
  // The serial format being tried; detection thread, outside the lock.
  std::function<void(const char* text)> OnProgress;
  // The identified receiver's port has lost its device: nothing more will
  // be read until the owner stops and starts again (Redetect). Once per
  // loss, outside the lock, on the reader thread or the detection thread;
  // a loss while detecting is not reported (detection goes on by itself).
  std::function<void()> OnLostGNSS;
  // Network mode: the decoders' commands, to the server.
  std::function<void(const uint8_t* data, size_t length)> RemoteSend;

  // Guards the decoder pointers and everything done with a decoder. Comes
  // before a data model's lock, the write-queue lock and a link's lock.
  syncLock decoderLock;
  std::unique_ptr<gnssNMEA> nmea;
  std::unique_ptr<gnssTSIP> tsip;
  std::unique_ptr<gnssUBX> ubx;
  std::atomic<uint8_t> protocol{ProtocolNone};
  std::atomic<uint8_t> identified{0}; // OnDetectedGNSS fired since the last start
  // 1 from the moment a reset or a stop is asked until the next start clears
  // `identified` (the start after the reset's, for a reset still pending): the receiver identified is resetting or going, so that what
  // others write for it would be lost in its reset, or go out at a format
  // being tried. Stop sets it; the owner sets it when it asks a reset.
  std::atomic<uint8_t> leaving{0};
  // `leaving` set by a start for the reset still pending: the reset dropped
  // for a receiver of another protocol ends it, a stop asked meanwhile not.
  static constexpr uint8_t LeavingForReset = 2;
  // A receiver is identified and nothing has been asked that ends it: what
  // the port is written now reaches that receiver at its format. Under the
  // decoder lock, so that no start begins meanwhile.
  bool ReceiverKnown() const { return leaving.load() == 0 && identified.load() != 0; }
  // 1: the identified receiver's decoder sends its reset command once it is
  // between messages. While no receiver is identified the request waits; one
  // left at a restart goes only to a receiver of the same protocol.
  std::atomic<uint8_t> resetRequest{0};
  // Requests a decoder took and sent: a request that reads 0 again may
  // also have been dropped, for a receiver of another protocol.
  std::atomic<uint32_t> resetsTaken{0};
  // Withdraws a request not taken yet.
  void ResetCancel();
  std::atomic<uint8_t> networkMode{0};
  // The next start creates only the UBX decoder (a u-blox found through
  // NMEA). A detection in which every format was tried twice without an
  // identification and no UBX frame came clears it and probes every
  // protocol from then on; in network mode, after as many probe rounds.
  // The owner clears it when the receiver is lost or the connection
  // type changes.
  std::atomic<uint8_t> ubxOnly{0};
  DetectTiming detectTiming;

protected:
  // The port is open, or (serial mode) the detection thread runs: between
  // two formats it has the port closed for a moment.
  bool Running() const;
  // The destructor's work: stopped, the port closed and let go, callbacks
  // cleared. A class that is also the port calls it from its own
  // destructor, while the port is still whole.
  void Shutdown();

private:
  bool PortOpen() const { return port_ && port_->IsOpen(); }
  // Fresh decoders and a new detection thread.
  void StartDetection();
  void CreateDecoders();
  // Under the decoder lock.
  void CreateNmea();
  void CreateTsip();
  void ParseLocked(const uint8_t* data, size_t length);
  void ParseDecoders(const uint8_t* data, size_t length);
  // The port's reader reported its device gone.
  void PortLost();
  // Fires OnLostGNSS once the port is lost, a receiver identified and the
  // detection thread gone; once per loss.
  void ReportLost();
  // The decoded hand-over of the decoder of protocol `source`.
  void Decoded(uint8_t source);
  // Under the decoder lock: the receiver is of `p`; fires OnDetectedGNSS
  // once per start.
  void IdentifyLocked(uint8_t p);
  // Under the decoder lock: whether NMEA found during detection still waits
  // for the u-blox's answer; once the wait is over, NMEA is identified.
  bool NmeaWaitsLocked();
  void Send(const uint8_t* data, size_t length);
  // Gives a pending reset request to a decoder that is between messages.
  template <class Decoder> void TakeReset(Decoder& decoder);
  // Whether the decoder of protocol `decoder` may take a pending request;
  // drops one that was made for a receiver of another protocol.
  bool MayTakeReset(uint8_t decoder);
  // Clears the request and whose it was; under the decoder lock.
  void DropReset();

  void DetectThread(std::stop_token stop);
  void ProbeRound();
  void ProbeDelay(std::stop_token& stop);
  void ListenRound(std::stop_token& stop);
  void TsipCheck();
  // Ends UBX-only mode and adds the other decoders, unless a receiver is
  // identified or a UBX frame came; after two visits of every format.
  void UbxOnlyExpire();
  // Deletes the decoders that do not match the recorded protocol.
  void KeepDetected();
  // Sleeps up to ms, returning early on a stop request.
  void Pause(std::stop_token& stop, uint32_t ms);
  // Requests the detection thread to stop, wakes it and joins it.
  void StopDetection();

  commPort* port_;
  std::jthread detect_;
  // Cuts the detection thread's sleeps short when a stop is requested. (Not
  // a stop_callback: GCC 12's removal of one can miss its wake-up on
  // Windows and hang the join.)
  syncEvent detectWake_;
  // Set from Start until the detection thread ends; the thread closes and
  // reopens the port between formats, so the port alone does not say
  // whether the connection runs.
  std::atomic<bool> detecting_{false};
  std::atomic<bool> portLost_{false};
  // Nothing (more) to report: the loss was reported, or the connection is
  // stopped. Cleared when detection starts.
  std::atomic<bool> lostReported_{true};
  // The protocol of the receiver that a request still pending at a stop was
  // made for; none while no request is pending or none was left at a stop.
  // Under the decoder lock.
  uint8_t resetProtocol_ = ProtocolNone;
  // NMEA decoded during detection while the UBX decoder still waits for its
  // version: since when (steady ms), 0 when not. Under the decoder lock.
  uint64_t nmeaFoundMs_ = 0;
};
