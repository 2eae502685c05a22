#include "app/remoteServerLinks.h"

#include "app/remoteMsg.h"

remoteServerLinks::remoteServerLinks(netTCPSrv& server) {
  server.ClientLimitSet(linkLimit);
  server.OnAccepted = [this](netTCPCli* link) { Accepted(link); };
}

remoteServerLinks::~remoteServerLinks() {
  syncLock::Guard guard(lock_);
  links_.clear();
}

void remoteServerLinks::Accepted(netTCPCli* netLink) {
  auto owned = std::make_unique<Link>();
  Link* link = owned.get();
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
    if (remoteGreetingFrom(message, remoteClientIdent))
      link->clientGreeted.store(true);
    return;
  }
  // Anyone who reaches the port may listen; only our own clients may
  // reset or reconfigure the receiver.
  if (link->clientGreeted.load() && OnCommand)
    OnCommand(message);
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
        break;
      }
  }
  gone.reset();
  if (OnCountChanged)
    OnCountChanged();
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
