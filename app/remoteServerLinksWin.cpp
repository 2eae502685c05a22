#include "app/remoteServerLinks.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "app/remoteMsg.h"
#include "foundation/dbgOut.h"

namespace {

uint64_t SteadyMs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

} // namespace

remoteServerLinks::remoteServerLinks(netTCPSrv& server, Clock clock)
    : clock_(clock ? std::move(clock) : Clock(SteadyMs)) {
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
  {
    syncLock::Guard guard(lock_);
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
  const uint8_t* data;
  size_t n;
  if (remoteStreamBytes(message, &data, &n) && !WithinShare(link, n))
    return;
  OnCommand(message);
}

namespace {

// Sent a command lately: one of those the clients' part is shared among.
template <class Link> bool Sends(const Link& link, uint64_t now) {
  return link.sent && now - link.sentMs < remoteServerLinks::senderWindowMs;
}

} // namespace

void remoteServerLinks::Refill(const Link* link, uint64_t now) {
  const int64_t perMs = int64_t(lineRate_.load()) * clientsLinePercent;
  const int64_t elapsed = int64_t(std::min<uint64_t>(now - budgetMs_, 3600 * 1000));
  budgetMs_ = now;
  const int64_t burst = int64_t(commandBurst) * unitsPerByte;
  budget_ = std::min(burst, budget_ + perMs * elapsed);
  int64_t senders = 0;
  for (const auto& each : links_)
    senders += each.get() == link || Sends(*each, now);
  senders = std::max<int64_t>(senders, 1);
  // Each sender is owed an equal part of what the time brought.
  const int64_t part = perMs * elapsed / senders;
  for (const auto& each : links_)
    if (each.get() == link || Sends(*each, now))
      each->share = std::min(burst, each->share + part);
}

bool remoteServerLinks::WithinShare(Link* link, size_t n) {
  const int64_t cost = int64_t(n) * unitsPerByte;
  bool taken = false;
  {
    // One budget for every link: a peer that reconnects, or opens many
    // links, finds it as its other links left it.
    syncLock::Guard guard(lock_);
    const uint64_t now = clock_();
    Refill(link, now);
    if (cost <= link->share && cost <= budget_) {
      link->share -= cost;
      budget_ -= cost;
      taken = true;
    } else {
      // Beyond its own part, a peer may take only what no other is owed,
      // also one that sends now and then: a flood cannot crowd out the
      // commands of the others.
      int64_t owed = 0;
      for (const auto& other : links_)
        if (other.get() != link)
          owed += other->share;
      if (budget_ - cost >= owed) {
        link->share = 0;
        budget_ -= cost;
        taken = true;
      }
    }
    link->sent = true;
    link->sentMs = now;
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
        // With the list: whoever sees the link gone sees its share free.
        if (gone->clientGreeted.load())
          greeted_.fetch_sub(1);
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
