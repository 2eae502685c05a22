// The server side of remote control: one framing object per accepted link,
// guarded by the client-list lock. Every link receives the receiver's
// bytes; only a link whose peer greeted as an Orbilux client may send
// commands for the receiver.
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

  // Installs itself as the server's OnAccepted and sets its limit.
  explicit remoteServerLinks(netTCPSrv& server);
  // Stop the server hard first: its link threads call into this object.
  ~remoteServerLinks();
  remoteServerLinks(const remoteServerLinks&) = delete;
  remoteServerLinks& operator=(const remoteServerLinks&) = delete;

  // Receiver bytes to every link as stream messages; any thread.
  void Broadcast(const uint8_t* data, size_t n);
  // Links accepted and not yet ended.
  size_t Count() const;
  // From here ended links stay listed: the owner is going away and frees
  // them after stopping the server.
  void Closing() { closing_.store(true); }

  // A link was added or removed; on the accept or a link thread.
  std::function<void()> OnCountChanged;
  // A message other than a greeting from a link whose peer greeted as a
  // client; on that link's thread.
  std::function<void(const pktComm::msgHead*)> OnCommand;

private:
  struct Link {
    std::unique_ptr<pktComm> comm;
    std::atomic<bool> clientGreeted{false};
  };

  void Accepted(netTCPCli* link);
  void Message(Link* link, const pktComm::msgHead* message);
  // The link's last state: unlist and delete its framing, which has
  // returned from its own handler by then.
  void Ended(Link* link);

  mutable syncLock lock_; // the client-list lock; before a pktComm's lock
  std::vector<std::unique_ptr<Link>> links_;
  std::atomic<bool> closing_{false};
};
