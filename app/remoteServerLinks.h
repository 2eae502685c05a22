// The server side of remote control: one framing object per accepted link,
// guarded by the client-list lock. Every link receives the receiver's
// bytes; only a link whose peer greeted as an Orbilux client may send
// commands for the receiver, each peer within its share of the serial line.
// A peer that has not greeted in time, or that holds a place a newcomer
// needs, is closed.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/net/netTCPSrv.h"
#include "engine/net/pktComm.h"
#include "foundation/sync.h"

class remoteServerLinks {
public:
  // Links past this are closed by the server at once; each costs a thread.
  static constexpr uint64_t linkLimit = 64;
  // Stream bytes one link may hold for a peer that does not keep up: about
  // 90 s of a receiver at 115200 baud. A peer further behind is cut off;
  // with every link full that is 64 MiB, where the links' own bound would
  // allow a gigabyte.
  static constexpr uint32_t linkBacklog = 1u << 20;
  // A connection must have greeted as a client within this long, or it is
  // closed: our clients greet as soon as they connect, and a peer that
  // never does would otherwise hold a place for as long as it likes.
  static constexpr uint64_t greetingDeadlineMs = 5000;
  // The part of the line, in percent, that the greeted peers share among
  // them: the rest is kept for the program's own commands.
  static constexpr uint32_t clientsLinePercent = 50;
  // Command bytes the greeted peers together may send at once before their
  // part of the line applies: more than a client's decoders send in one go,
  // and no more than the serial port queues of others' bytes at a slow line.
  static constexpr uint32_t commandBurst = 2048;
  // A peer that sent a command this recently is one of those the clients'
  // part is shared among.
  static constexpr uint64_t senderWindowMs = 2000;
  // The line's rate until the owner sets it: 9600 baud, 8N1.
  static constexpr uint32_t defaultLineRate = 960;

  // Milliseconds from any fixed point; steady, never going back.
  using Clock = std::function<uint64_t()>;

  // Installs itself as the server's OnAccepted, MakeRoom and OnAcceptRound
  // and sets its limit. Without a clock, the system's steady clock.
  explicit remoteServerLinks(netTCPSrv& server, Clock clock = {});
  // Stop the server hard first: its link threads call into this object.
  ~remoteServerLinks();
  remoteServerLinks(const remoteServerLinks&) = delete;
  remoteServerLinks& operator=(const remoteServerLinks&) = delete;

  // Receiver bytes to every link as stream messages; any thread.
  void Broadcast(const uint8_t* data, size_t n);
  // Links accepted and not yet ended.
  size_t Count() const;
  // Links whose peer greeted as a client: the clients.
  size_t GreetedCount() const { return greeted_.load(); }
  // From here ended links stay listed: the owner is going away and frees
  // them after stopping the server.
  void Closing() { closing_.store(true); }

  // Bytes per second the receiver's line carries. The greeted peers
  // together may send clientsLinePercent of it, after one burst of
  // commandBurst, however many they are, however many links each opens and
  // however often they reconnect; what goes beyond is dropped, so the
  // server always keeps the rest. A peer is an address: its links share
  // one part. Each peer that sends is owed an equal part of what enters
  // the budget while it sends, which the others' commands cannot take; the
  // parts together never exceed the budget. What no peer is owed, any may
  // use. Any thread.
  void LineRateSet(uint32_t bytesPerSecond) { lineRate_.store(bytesPerSecond); }
  // From OnCommand, for the message it was given: whether the command's
  // bytes fit in what its peer is owed and what no other peer is owed;
  // takes them, and its peer counts as sending from now. A command beyond
  // that is counted as dropped. A handler that passes commands on must ask
  // this first; one it holds back instead costs nothing. True for a
  // message that carries no receiver bytes.
  bool Take(const pktComm::msgHead* message);
  // Commands dropped because their peer was over its share, and their
  // receiver bytes, since construction.
  uint64_t CommandDrops() const { return commandDrops_.load(); }
  uint64_t CommandDropBytes() const { return commandDropBytes_.load(); }
  // A command the owner did not write, since no receiver is detected (a
  // detection runs): counted, and said on the debug output at the first of
  // each detection. Any thread.
  void CommandHeldBack();
  // Commands the owner did not write while detecting; since construction.
  uint64_t DetectionDrops() const { return detectionDrops_.load(); }
  // A detection has ended: the next held-back command is said again.
  void DetectionEnded() { detectionDropSaid_.store(false); }

  // A link was added, its peer greeted as a client, or it was removed; on
  // the accept or a link thread.
  std::function<void()> OnCountChanged;
  // A message other than a greeting from a link whose peer greeted as a
  // client; on that link's thread. See Take.
  std::function<void(const pktComm::msgHead*)> OnCommand;

private:
  // The links of one address: what they are owed together, and when one of
  // them last sent a command. Under the client-list lock.
  struct Peer {
    uint32_t address = 0; // IPv4, network order
    size_t links = 0;
    int64_t share = 0; // budget units
    uint64_t sentMs = 0;
    bool sent = false;
  };
  struct Link {
    std::unique_ptr<pktComm> comm;
    netTCPCli* net = nullptr; // the server's; lives while this is listed
    Peer* peer = nullptr;     // under the client-list lock
    uint64_t acceptedMs = 0;
    std::atomic<bool> clientGreeted{false};
    bool closeAsked = false; // under the client-list lock
    // The message OnCommand is handling on the link's thread, if any.
    std::atomic<const pktComm::msgHead*> handling{nullptr};
    uint64_t drops = 0; // on the link's thread only
    uint64_t dropBytes = 0;
  };
  // The clients' budget counts in these parts of a byte: the line's bytes
  // per second times clientsLinePercent are exactly the units a millisecond
  // brings, so that a slow line shared by many keeps its fractions.
  static constexpr int64_t unitsPerByte = 100000;

  void Accepted(netTCPCli* link);
  void Message(Link* link, const pktComm::msgHead* message);
  // Whether n more command bytes fit in what the link's peer is owed and
  // what no other peer is; takes them. Under the client-list lock.
  bool WithinShare(Link* link, size_t n, uint64_t now);
  // Brings the budget up to now, handing what enters it to the peers that
  // were sending at the time. Under the client-list lock.
  void Refill(uint64_t now);
  // The link's last state: unlist and delete its framing, which has
  // returned from its own handler by then.
  void Ended(Link* link);
  // The oldest link that has not greeted, to give its place to a newcomer.
  netTCPCli* MakeRoom();
  // Closes the links whose greeting is overdue; on the accept thread.
  void GreetingsDue();

  Clock clock_;
  mutable syncLock lock_; // the client-list lock; before a pktComm's lock
  std::vector<std::unique_ptr<Link>> links_; // in the order accepted
  std::vector<std::unique_ptr<Peer>> peers_; // each with a link listed
  std::atomic<bool> closing_{false};
  std::atomic<uint32_t> greeted_{0};
  std::atomic<uint32_t> lineRate_{defaultLineRate};
  std::atomic<uint64_t> commandDrops_{0};
  std::atomic<uint64_t> commandDropBytes_{0};
  std::atomic<uint64_t> detectionDrops_{0};
  std::atomic<bool> detectionDropSaid_{false};
  // The clients' budget, under the client-list lock: never above one burst,
  // never below 0 nor below what the peers are owed together, so whatever
  // the links do they get no more than the burst and their part of the
  // line, and no command spends what another peer is owed.
  int64_t budget_ = int64_t(commandBurst) * unitsPerByte;
  uint64_t budgetMs_ = 0;
};
