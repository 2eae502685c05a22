#include "app/remoteServerLinks.h"

#include <algorithm>
#include <string>

#include "app/remoteMsg.h"
#include "foundation/dbgOut.h"
#include "foundation/timeSteady.h"

remoteServerLinks::remoteServerLinks(netTCPSrv& server, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(timeSteadyMs)) {
  budgetMs_ = clock_();
  server.ClientLimitSet(linkLimit);
  server.OnAccepted = [this](netTCPCli* link) { Accepted(link); };
  server.MakeRoom = [this] { return MakeRoom(); };
  server.OnAcceptRound = [this] { GreetingsDue(); };
}

remoteServerLinks::~remoteServerLinks() {
  syncLock::Guard guard(lock_);
  links_.clear();
}

void remoteServerLinks::Accepted(netTCPCli* netLink) {
  auto owned = std::make_unique<Link>();
  Link* link = owned.get();
  link->net = netLink;
  link->acceptedMs = clock_();
  link->comm = std::make_unique<pktComm>(nullptr, remoteServerIdent);
  link->comm->OnMessage = [this, link](const pktComm::msgHead* m) { Message(link, m); };
  // The server accepts IPv4 alone.
  const sockaddr* address = netLink->Address();
  const uint32_t host = address->sa_family == AF_INET
                            ? reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr
                            : 0;
  {
    syncLock::Guard guard(lock_);
    for (const auto& peer : peers_)
      if (peer->address == host)
        link->peer = peer.get();
    if (!link->peer) {
      peers_.push_back(std::make_unique<Peer>());
      link->peer = peers_.back().get();
      link->peer->address = host;
    }
    ++link->peer->links;
    links_.push_back(std::move(owned));
  }
  if (OnCountChanged)
    OnCountChanged();
  netLink->PendingLimitSet(linkBacklog);
  link->comm->Stream(netLink);
  // The framing's own state handler must return before the framing goes:
  // the link calls this wrapper, which deletes it only afterwards. An
  // adopted link's thread ends with its first disconnection.
  auto framing = std::move(netLink->OnState);
  netLink->OnState = [this, link, framing = std::move(framing)](uint32_t state) {
    framing(state);
    if (state == netTCPCli::stateDisconnected)
      Ended(link);
  };
}

void remoteServerLinks::Message(Link* link, const pktComm::msgHead* message) {
  if (message->id == pktIdGreeting) {
    if (!remoteGreetingFrom(message, remoteClientIdent))
      return;
    {
      // Under the list's lock: a link is either named for closing or
      // greeted, never closed after it greeted.
      syncLock::Guard guard(lock_);
      if (link->closeAsked || link->clientGreeted.exchange(true))
        return;
      greeted_.fetch_add(1);
    }
    if (OnCountChanged)
      OnCountChanged();
    return;
  }
  // Anyone who reaches the port may greet as a client; only a client may
  // reset or reconfigure the receiver.
  if (!link->clientGreeted.load() || !OnCommand)
    return;
  link->handling.store(message);
  OnCommand(message);
  link->handling.store(nullptr);
}

namespace {

// Sent a command at or before t, and lately: one of those the clients' part
// is shared among.
template <class Peer> bool Sends(const Peer& peer, uint64_t t) {
  return peer.sent && t - peer.sentMs < remoteServerLinks::senderWindowMs;
}

// No part above an equal part of the burst among the peers that send or
// are owed, also one kept by a peer gone quiet: the budget fills up to
// what the parts hold and nothing more enters, so a part kept whole would
// shut out every newcomer for good. Returns that equal part.
template <class Peers> int64_t CapParts(Peers& peers, uint64_t t, int64_t burst) {
  int64_t holders = 0;
  for (const auto& peer : peers)
    holders += Sends(*peer, t) || peer->share > 0;
  const int64_t most = burst / std::max<int64_t>(holders, 1);
  for (const auto& peer : peers)
    peer->share = std::min(peer->share, most);
  return most;
}

} // namespace

void remoteServerLinks::Refill(uint64_t now) {
  const int64_t perMs = int64_t(lineRate_.load()) * clientsLinePercent;
  const int64_t burst = int64_t(commandBurst) * unitsPerByte;
  // After an hour the budget is full and no one has sent for long.
  uint64_t t = std::max(budgetMs_, now - std::min<uint64_t>(now, 3600 * 1000));
  budgetMs_ = now;
  // Only what enters the budget is handed out, to those sending at the
  // time: a part that time brought at the cap, or while its peer was quiet,
  // would be owed beyond what the budget holds, and spent from another's.
  // The senders change only as their windows close, between calls.
  while (t < now) {
    uint64_t next = now;
    int64_t senders = 0;
    for (const auto& peer : peers_)
      if (Sends(*peer, t)) {
        ++senders;
        next = std::min(next, peer->sentMs + senderWindowMs);
      }
    const int64_t in = std::min(burst - budget_, perMs * int64_t(next - t));
    budget_ += in;
    const int64_t most = CapParts(peers_, t, burst);
    if (senders != 0)
      for (const auto& peer : peers_)
        if (Sends(*peer, t))
          peer->share = std::min(most, peer->share + in / senders);
    t = next;
  }
}

bool remoteServerLinks::WithinShare(Link* link, size_t n, uint64_t now) {
  Refill(now);
  Peer& peer = *link->peer;
  peer.sent = true;
  peer.sentMs = now;
  // The one asking counts among the holders already.
  const int64_t burst = int64_t(commandBurst) * unitsPerByte;
  CapParts(peers_, now, burst);
  const int64_t cost = int64_t(n) * unitsPerByte;
  int64_t owed = 0;
  for (const auto& other : peers_)
    if (other.get() != &peer)
      owed += other->share;
  // Its own part first, then what no other peer is owed: a flood cannot
  // crowd out the commands of the others.
  if (budget_ - cost >= owed) {
    budget_ -= cost;
    peer.share = std::max<int64_t>(0, peer.share - cost);
    return true;
  }
  // At the cap nothing more enters: with many peers, each part of the
  // burst may be smaller than their commands, and the line would stand
  // idle while every peer waits for a part that cannot grow. The peer that
  // is owed the most then goes first, the others' parts shrinking in
  // proportion.
  if (budget_ < burst || cost > budget_)
    return false;
  for (const auto& other : peers_)
    if (other->share > peer.share)
      return false;
  budget_ -= cost;
  peer.share = 0;
  for (const auto& other : peers_)
    if (other.get() != &peer)
      other->share = other->share * (budget_ / unitsPerByte) / (owed / unitsPerByte + 1);
  return true;
}

bool remoteServerLinks::Take(const pktComm::msgHead* message) {
  const uint8_t* data;
  size_t n;
  if (!remoteStreamBytes(message, &data, &n))
    return true;
  Link* link = nullptr;
  bool taken = false;
  {
    // One budget for every link: a peer that reconnects, or opens many
    // links, finds it as its other links left it.
    syncLock::Guard guard(lock_);
    for (const auto& each : links_)
      if (each->handling.load() == message)
        link = each.get();
    if (!link)
      return false;
    taken = WithinShare(link, n, clock_());
  }
  if (taken)
    return true;
  // Whole or not at all: a cut command would reach the receiver as
  // another one.
  if (link->drops++ == 0)
    dbgOut("remote control: a client sends more commands than its share of the serial "
           "line carries; dropping the excess");
  link->dropBytes += n;
  commandDrops_.fetch_add(1);
  commandDropBytes_.fetch_add(n);
  return false;
}

void remoteServerLinks::CommandHeldBack() {
  detectionDrops_.fetch_add(1);
  if (!detectionDropSaid_.exchange(true))
    dbgOut("remote control: no receiver is detected; clients' commands are dropped until one "
           "is");
}

void remoteServerLinks::Ended(Link* link) {
  if (closing_.load())
    return;
  std::unique_ptr<Link> gone;
  {
    syncLock::Guard guard(lock_);
    for (auto it = links_.begin(); it != links_.end(); ++it)
      if (it->get() == link) {
        gone = std::move(*it);
        links_.erase(it);
        if (gone->clientGreeted.load())
          greeted_.fetch_sub(1);
        // With the list: whoever sees the peer's last link gone sees its
        // share free. A peer that reconnects starts owed nothing.
        if (--gone->peer->links == 0)
          peers_.erase(std::find_if(peers_.begin(), peers_.end(),
                                    [&](const auto& p) { return p.get() == gone->peer; }));
        gone->peer = nullptr;
        break;
      }
  }
  if (gone && gone->drops != 0) {
    const std::string text = "remote control: " + std::to_string(gone->drops) + " commands (" +
                             std::to_string(gone->dropBytes) +
                             " bytes) of a client dropped, beyond its share of the line";
    dbgOut(text.c_str());
  }
  gone.reset();
  if (OnCountChanged)
    OnCountChanged();
}

netTCPCli* remoteServerLinks::MakeRoom() {
  syncLock::Guard guard(lock_);
  // The oldest that has not greeted, be it already closing: its place is
  // freed sooner then. Named under the lock, so that it cannot greet now.
  for (const auto& link : links_)
    if (!link->clientGreeted.load()) {
      link->closeAsked = true;
      return link->net;
    }
  return nullptr;
}

void remoteServerLinks::GreetingsDue() {
  const uint64_t now = clock_();
  syncLock::Guard guard(lock_);
  for (const auto& link : links_)
    if (!link->closeAsked && !link->clientGreeted.load() &&
        now - link->acceptedMs >= greetingDeadlineMs) {
      link->closeAsked = true;
      link->net->Abort();
    }
}

void remoteServerLinks::Broadcast(const uint8_t* data, size_t n) {
  syncLock::Guard guard(lock_);
  if (links_.empty())
    return;
  for (const auto& link : links_)
    remoteStreamSend(data, n, [&](const pktComm::msgHead* head, const uint8_t* bytes, size_t count) {
      link->comm->Send(head, bytes, count);
    });
}

size_t remoteServerLinks::Count() const {
  syncLock::Guard guard(lock_);
  return links_.size();
}
