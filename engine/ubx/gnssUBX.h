// The u-blox UBX decoder: frame assembly with the Fletcher check, message
// building, receiver identification and configuration, the requests of the
// receiver view, and the navigation, timing and spectrum messages.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "engine/gnss.h"

class gnssUBX : public gnss {
public:
  class UI; // the receiver view, defined with the views

  // The configuration step that waits for its answer.
  enum State : uint8_t {
    Idle = 0,              // requests from the view are served
    WaitVersion = 1,       // MON-VER reply
    WaitCommsFirst = 2,    // first MON-COMMS reply
    WaitCommsChange = 3,   // MON-COMMS reply with a changed port counter
    WaitPortConfig = 4,    // CFG-PRT reply and its acknowledgement
    WaitOutputProtocol = 5,
    WaitSignalConfig = 6,
    WaitMsgDOP = 7,        // 7..12: acknowledgement of that CFG-MSG step
    WaitMsgPosLLH = 8,
    WaitMsgSat = 9,
    WaitMsgSig = 10,
    WaitMsgTimeUTC = 11,
    WaitMsgVelNED = 12,
    WaitMsgOutput = 13,    // TIM-TP CFG-MSG or the message-output CFG-VALSET
    WaitTimePulse = 14,
    WaitTimePulseSet = 15,
    WaitSelectionGNSS = 16,
    WaitSelectionSet = 17,
    WaitSignalReread = 18,
  };

  // Signal selection bits, in the order of GNSSSelect's arguments.
  enum SelectionBit : uint8_t {
    SelBeiDouB1C = 0, SelBeiDouB1I, SelBeiDouB2a, SelBeiDouB2I,
    SelGalileoE1, SelGalileoE5a, SelGalileoE5b,
    SelGlonassL1, SelGlonassL2,
    SelGpsL1CA, SelGpsL2C, SelGpsL5,
    SelIMES, SelNavicL5,
    SelQzssL1CA, SelQzssL1S, SelQzssL2C, SelQzssL5,
    SelSBAS,
    SelectionBitCount,
  };

  // Receiver ports; PortUnknown until the receiver tells which one we use.
  static constexpr uint8_t PortUnknown = 5;
  // The longest payload taken as a frame. The longest u-blox messages are
  // lists counted by one byte: RXM-RAWX with 255 measurements has 8176
  // bytes, NAV-SIG 4088, NAV-SAT 3068, a MON-SPAN of two RF blocks 548. A
  // longer length is a corrupted one: the frame is broken at once instead
  // of holding back up to 64 KiB of the stream after it.
  static constexpr size_t PayloadMax = 8192;
  // Class byte to CK_B of the longest frame taken.
  static constexpr size_t FrameMax = 4 + PayloadMax + 2;
  // How long a configuration step waits for its answer before it counts as
  // refused: a few navigation epochs, also for a reply that queues behind a
  // second of output on a slow line.
  static constexpr int64_t StepBoundNs = 4000000000;
  // MON-VER unanswered is asked again sooner: detection tries each serial
  // format for 2 s, and a first poll lost there (the receiver's input still
  // out of step after the other formats' bytes) must be repeated within it.
  static constexpr int64_t VersionRepeatNs = 1000000000;
  // The first repeat goes out sooner, with the first bytes that come this
  // long after the poll between frames, so that its reply still fits in
  // that try: bytes sent before the receiver could have read the poll
  // carry no reply.
  static constexpr int64_t VersionFirstRepeatNs = 250000000;
  // A CFG-GNSS reply of the most blocks its count byte can announce.
  static constexpr size_t ConfigCopySize = 4 + 8 * 255;
  // The receiver updates its spectrum about once a second: polled more
  // often, its answers crowd out its navigation output, and each one shown
  // asks for the next. One poll at a time; one still unanswered after the
  // step bound is given up.
  static constexpr int64_t SpectrumPeriodNs = 1000000000;
  // A read the set-up could not do while the receiver talked (its reply
  // lost) is asked again this long after the last try, as the port is.
  static constexpr int64_t ReadRepeatNs = StepBoundNs;

  gnssUBX();
  ~gnssUBX() override;

  // Receiver bytes, in any split; frames complete across calls.
  void Parse(const uint8_t* data, size_t length);
  // One frame to the receiver through OnSend in a single call; nothing
  // without OnSend. A payload longer than 65535 bytes is a program error.
  void Send(uint8_t cls, uint8_t id, const void* payload, size_t length);
  // The MON-VER poll as it goes on the line: a u-blox that talks NMEA is
  // named by its answer, also when another decoder's send path asks it.
  static std::vector<uint8_t> VersionPollFrame();
  // MON-VER polls of the current identification (saturating).
  uint8_t VersionPolls() const { return versionPolls; }
  // Cold start through CFG-RST, then identification again.
  void Reset();
  // The owner's clock, inside the decoder lock, about once a second also
  // while nothing arrives. A receiver gone quiet answers no step: a set-up
  // step whose bound passes meanwhile waits, and goes again with the next
  // bytes; the view's requests are given up at their bounds. A frame cut
  // off by the silence is dropped.
  void Tick();
  // The receiver has not told through which port we reach it, after the
  // polls that should have: nothing is configured until it does.
  bool PortAwaited() const;

  // Configuration payloads, built in the frame buffer, little-endian.
  void PayloadValHeader(uint8_t layers);
  void PayloadU32(uint32_t key);
  void PayloadKeyU8(uint32_t key, uint8_t value);
  void PayloadKeyU32(uint32_t key, uint32_t value);
  void PayloadKeyF64(uint32_t key, double value);

  // The view's signal check buttons, one per selection bit in bit order.
  // Applies the rules of the receiver's model, stores the result and raises
  // the selection request. GUI thread, inside the decoder lock.
  void GNSSSelect(bool beidouB1C, bool beidouB1I, bool beidouB2a, bool beidouB2I,
                  bool galileoE1, bool galileoE5a, bool galileoE5b, bool glonassL1,
                  bool glonassL2, bool gpsL1CA, bool gpsL2C, bool gpsL5, bool imes,
                  bool navicL5, bool qzssL1CA, bool qzssL1S, bool qzssL2C, bool qzssL5,
                  bool sbas);
  // What a time-pulse request writes: rate and duty, or only the one the
  // user changed, the other left as the receiver has it.
  static constexpr uint8_t PulseBoth = 1, PulseRate = 2, PulseDuty = 4;
  // Store rate and duty first; served between frames once the decoder is idle.
  void TimePulseRequest(uint8_t what = PulseBoth) { timePulseRequest.fetch_or(what); }
  void SpectrumRequest() { spectrumRequest.store(1); }
  // The rate and duty shown are the receiver's as read: not after a write
  // neither acknowledged nor read back. Any thread.
  bool PulseKnown() const { return pulseRead.load(); }
  // The selection bits 0..18 as one word, bit n = SelectionBit n.
  uint32_t SelectionBits() const;

  // gnss
  void Probe() override;
  void Forget() override;

  uint8_t framingState = 0; // 0 hunting 0xB5 (between frames), 1 after 0xB5, 2 in a frame
  uint32_t frames = 0;      // frames that passed their check, of any class
  // Raised by the view. The decoder takes the time pulse's with an exchange;
  // the spectrum's is read, then cleared when its poll goes (a raise in
  // between asks for that same poll).
  std::atomic<uint8_t> selectionRequest{0};
  std::atomic<uint8_t> timePulseRequest{0};
  std::atomic<uint8_t> spectrumRequest{0};
  State state = Idle;
  // NaN until a TIM-TP reports them; the week with them.
  double ppsError = Unreported; // seconds, quantisation error of the next time pulse
  double ppsTime = Unreported;  // seconds of the GPS week of the next time pulse
  // After each TIM-TP, after OnDecoded.
  std::function<void()> OnTimePulse;
  // Once per RF block of a MON-SPAN: 'count' levels in dB from 'firstHz' to
  // 'lastHz', to be shown between levelMin and levelMax.
  std::function<void(uint64_t block, const float* levels, uint64_t count, double firstHz,
                     double lastHz, float levelMin, float levelMax)>
      OnRFSpectrum;
  // The receiver's time pulse as read, in the set it uses once locked to
  // GNSS time; written by the view before it raises the time-pulse request.
  // NaN while unread: nothing is shown as the receiver's. A rate of 0: the
  // receiver puts out no pulse.
  std::atomic<float> duty{std::numeric_limits<float>::quiet_NaN()}; // fraction 0..1
  std::atomic<float> rate{std::numeric_limits<float>::quiet_NaN()}; // Hz
  float tdop = UnreportedF;
  uint16_t ppsWeek = 0;          // GPS week of the next time pulse
  uint16_t protocolVersion = 0;  // major * 256 + minor; 0 until known
  // Signal selection, bit 0 (BeiDou B1C) to bit 18 (SBAS); the five top bits
  // of the last byte are never changed.
  uint8_t selection[3] = {0, 0, 0};
  // A signal read (CFG-GNSS or CFG-VALGET) was answered since the last
  // Probe: until then the selection bits say nothing of the receiver.
  bool selectionKnown = false;
  uint8_t port = PortUnknown;    // 0 I2C, 1 UART1, 2 UART2, 3 USB, 4 SPI

protected:
  // A received payload. Every read past its end yields 0, so a handler cannot
  // overrun the frame even where its length check is wrong.
  struct Payload {
    const uint8_t* data = nullptr;
    size_t size = 0;

    bool Has(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint8_t U8(size_t at) const { return Has(at, 1) ? data[at] : 0; }
    int8_t I8(size_t at) const { return static_cast<int8_t>(U8(at)); }
    uint16_t U16(size_t at) const {
      return Has(at, 2) ? static_cast<uint16_t>(data[at] | data[at + 1] << 8) : 0;
    }
    int16_t I16(size_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(size_t at) const {
      return Has(at, 4) ? uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 |
                              uint32_t(data[at + 2]) << 16 | uint32_t(data[at + 3]) << 24
                        : 0;
    }
    int32_t I32(size_t at) const { return static_cast<int32_t>(U32(at)); }
  };
  // The payload of a handler's frame (id byte, two length bytes, payload).
  static Payload PayloadOf(const uint8_t* msg, size_t size);

  // Steady-clock nanoseconds; tests run their own clock.
  virtual int64_t SteadyNs() const;

  // Drops a frame half received.
  void HeldDrop();
  // The stream bytes from 'heldAt' on are a frame not yet complete, and
  // what came after it while it was; appends bytes with their running sums.
  void Hold(const uint8_t* data, size_t length);
  // The held frame at 'heldAt' is none: on to the next sync byte held.
  void NextSync();
  // Handles the checked frame in 'received', then takes the next
  // configuration step.
  void Decode();
  // Each handler gets the message from its id byte on: id, the two length
  // bytes and the payload, length + 3 bytes.
  void Decode_Navig(const uint8_t* msg, size_t size);
  void Decode_Ack(const uint8_t* msg, size_t size);
  void Decode_Config(const uint8_t* msg, size_t size);
  void Decode_Monitor(const uint8_t* msg, size_t size);
  void Decode_TimePulse(const uint8_t* msg, size_t size);
  // Serves one pending request from the view while idle.
  void ServeRequest();
  // Serves a request while idle, and gives up a step whose bound has passed.
  void StepsOn();
  // The view's selection and time-pulse wishes, which cannot be served now.
  void RequestsGiveUp();
  // A MON-SPAN poll may go now.
  bool SpectrumPollDue();
  // MON-VER poll: the receiver's answer names it.
  void VersionPoll();
  // A step of the set-up, not one of the view's wishes.
  bool SetupStep() const;
  // The step that waited through a silence goes again.
  void StepResend();
  // A signal read the set-up lost is asked again now.
  bool SignalRereadDue() const;

  // Configuration steps.
  // An acknowledgement (or, with ack false, a refusal) of the CFG message
  // 'acked' moves the sequence on.
  void Acknowledge(uint8_t acked, bool ack);
  // The step has waited StepBoundNs for its answer.
  void StepBoundPassed();
  void ConfigForState(State s);   // CFG-MSG of steps 7..13
  void SignalConfigPoll();        // CFG-GNSS or CFG-VALGET of the signals
  bool KeyPath() const;           // configured by keys rather than messages
  void OutputProtocolSet();       // UBX only on the detected port
  void MessageOutputSet();        // the messages we decode, on that port (keys)
  void OutputProtocolStep();      // UBX only, once messages are on; then the time pulse
  void TimePulseStep();
  void TimePulsePoll();
  void SelectionServe();
  void TimePulseServe(uint8_t what);
  void TimePulseReadEnd();               // the time-pulse poll answered or given up
  void TimePulseForget();                // another receiver, or the same anew
  void TimePulseSetAnswered(bool taken); // our time-pulse write answered
  void SelectionStore(uint32_t bits);

  // MON and CFG handlers; each checks its own length, version and counts.
  void Mon_Ver(const Payload& p);
  void Mon_Comms(const Payload& p);
  void Cfg_Prt(const Payload& p);
  void Cfg_TP5(const Payload& p);
  void Cfg_GNSS(const Payload& p);
  void Cfg_ValGet(const Payload& p);
  // The items of a CFG-VALGET reply as (key, raw little-endian value).
  using KeyValues = std::vector<std::pair<uint32_t, uint64_t>>;
  void TimePulseKeys(const KeyValues& items);
  // The time pulse the receiver was last read to have, or nothing, to the
  // rate and duty, but for a value whose edit waits or is on its way.
  void PulseShowKept();
  void PulseShow(float hz, float fraction);

  // NAV handlers; each returns whether the message passed its checks.
  bool Nav_PosLLH(const Payload& p);
  bool Nav_DOP(const Payload& p);
  bool Nav_VelNED(const Payload& p);
  bool Nav_TimeUTC(const Payload& p);
  bool Nav_SVInfo(const Payload& p);
  bool Nav_Sat(const Payload& p);
  bool Nav_Sig(const Payload& p);
  void Mon_Span(const Payload& p);

  // Where the payload builders put an outgoing configuration payload.
  std::vector<uint8_t> frame;
  // Received bytes not yet settled: from the sync byte of a frame still
  // incomplete on. A frame that fails its check may owe that to a corrupted
  // length and have swallowed the frames after it, so the search resumes
  // inside it. 'heldSums' holds the running Fletcher sums (CK_A in the low
  // byte) before each held byte and after the last, so that any frame held
  // is checked without reading it again: recovery is linear in the bytes
  // received. Bounded by two of the longest frames.
  std::vector<uint8_t> held;
  std::vector<uint16_t> heldSums{0};
  size_t heldAt = 0;
  // When the last frame went to the receiver: the step waits from then on.
  int64_t sentNs = 0;
  // When the last bytes came from the receiver.
  int64_t bytesNs = 0;
  // Bytes came since the last frame went: the receiver talks.
  bool bytesSinceSent = false;
  // A u-blox talks NMEA too, and only NMEA while its UBX output is off
  // (refused, or its port not known): its checked sentences are its
  // messages as well.
  gnssSentenceCount sentences_;
  // The set-up step's bound passed while the receiver sent nothing: the
  // step goes again as is once it talks.
  bool stepStalled = false;
  // The set-up runs: from a Probe until the decoder is first idle.
  bool configuring = false;
  std::vector<uint8_t> lastSent; // the last frame sent, whole
  // The last signal read, and whether the receiver refused one (it has
  // no signal configuration to read).
  int64_t signalPolledNs = 0;
  bool signalPolled = false;
  bool signalReadRefused = false;
  uint8_t versionPolls = 0; // MON-VER polls of the current identification
  uint8_t commsPolls = 0; // MON-COMMS polls of the current identification
  // The last MON-SPAN poll: when it went, and whether it waits for its answer.
  int64_t spectrumPolledNs = 0;
  bool spectrumPolled = false;
  bool spectrumAwaited = false;
  std::vector<uint32_t> portCounters; // rxBytes per port of the first MON-COMMS
  // A configuration payload kept for a later set (CFG-PRT, CFG-GNSS, CFG-TP5).
  std::array<uint8_t, ConfigCopySize> configCopy{};
  // Bytes of configCopy that hold a payload fit to send back; 0 while it
  // holds nothing usable, so an acknowledgement without its reply never
  // sends a stale or empty configuration.
  size_t copyLength = 0;
  // The receiver's time pulse as last read, or as our acknowledged write
  // left it: its CFG-TP5 (message path) or its CFG-TP keys (key path).
  // Kept, it is what the view shows; read, it is also known to be what the
  // receiver has, and an edit may be written over it: not after a write
  // whose answer was lost, until it is read again.
  bool pulseKept = false;
  std::atomic<bool> pulseRead{false}; // also read by the view: PulseKnown
  std::array<uint8_t, 32> pulseTP5{};
  KeyValues pulseKeys, pulseKeysSent; // and the keys of our write until it is answered
  // The values of our time-pulse write on its way (PulseRate, PulseDuty).
  uint8_t pulseWriting = 0;
  // The time pulse is being read for an edit: unread, the edit is given up.
  bool pulseReadForEdit = false;
  // A time-pulse reply came since our last time-pulse poll.
  bool pulseReplied = false;
  // The receiver took at least one of the output messages of the sequence.
  bool messagesOn = false;
  // The selection as last read from the receiver: a wish it refuses goes
  // back to it.
  uint32_t selectionRead = 0;
  // The frame being handled, class byte to CK_B, apart from 'frame' so the
  // builders can fill that buffer while a handler still reads it.
  std::vector<uint8_t> received;
};
