/*
 * Ties framed messaging to one link: Stream replaces the link's OnState with OnLinkState, which
 * greets on connect, assembles data into messages and clears the greeting on any other state. The
 * lock keeps link_ and greeted_ consistent between the link's thread and senders, so nothing goes
 * out before the greeting.
 */
#include "engine/net/pktComm.h"

#include "engine/net/netTCPCli.h"
#include "foundation/dbgOut.h"

namespace {

// Seconds passed to KeepAliveSet each time the link connects.
constexpr uint32_t kKeepAliveS = 15;

} // namespace

pktComm::pktComm(netTCPCli* link, const char* ident) : ident_(ident ? ident : "") { Stream(link); }

void pktComm::Stream(netTCPCli* link) {
  syncLock::Guard guard(lock_);
  link_ = link;
  if (link)
    link->OnState = [this](uint32_t state) { OnLinkState(state); };
}

netTCPCli* pktComm::LinkLocked() {
  syncLock::Guard guard(lock_);
  return link_;
}

void pktComm::SendMsg(const msgHead* message) {
  syncLock::Guard guard(lock_);
  // Messages sent before the greeting are dropped, not queued.
  if (greeted_)
    SendLocked(message);
}

void pktComm::SendLocked(const msgHead* message) {
  if (link_)
    link_->Send(message, sizeof(msgHead) + message->length);
}

void pktComm::Send(const msgHead* head, const uint8_t* body, size_t n) {
  if (n == 0) {
    SendMsg(head);
    return;
  }
  if (n > head->length)
    fatalInternal("pktComm::Send - body longer than the header announces");
  syncLock::Guard guard(lock_);
  if (link_ && greeted_)
    link_->Send2(head, sizeof(msgHead) + head->length - n, body, n);
}

void pktComm::OnLinkState(uint32_t state) {
  switch (state) {
  case netTCPCli::stateConnected:
    if (netTCPCli* link = LinkLocked())
      link->KeepAliveSet(true, kKeepAliveS);
    // Cleared first so that bytes left over from an earlier connection cannot frame the new one.
    receive_.Clear();
    Greet();
    break;
  case netTCPCli::stateData:
    ReceiveAvailable();
    return;
  default: {
    syncLock::Guard guard(lock_);
    // Failure or disconnect: sends drop again until the next connection's greeting.
    greeted_ = false;
    break;
  }
  }
  // Last: the owner may delete this object from its handler.
  if (OnState)
    OnState(state);
}

void pktComm::Greet() {
  const msgHead head{pktIdGreeting, static_cast<uint32_t>(ident_.size())};
  syncLock::Guard guard(lock_);
  if (!link_)
    return;
  if (ident_.empty())
    link_->Send(&head, sizeof head);
  else
    link_->Send2(&head, sizeof head, ident_.data(), ident_.size());
  // Set under the same lock as the send, so no SendMsg can get ahead of the greeting.
  greeted_ = true;
}

void pktComm::ReceiveAvailable() {
  netTCPCli* link = LinkLocked();
  if (!link)
    return;
  const pktAssembler::Step step = receive_.Receive([link](uint8_t* into, size_t most) {
    return link->Read(reinterpret_cast<char*>(into), most);
  });
  switch (step) {
  case pktAssembler::Step::Partial:
    return;
  case pktAssembler::Step::Oversize:
    // The rest of the stream cannot be framed any more: cut the peer off.
    receive_.Clear();
    link->Abort();
    return;
  case pktAssembler::Step::Complete:
    break;
  }
  const msgHead* message = receive_.Message();
  // The message stays readable until the next receive, on this thread.
  receive_.Clear();
  if (message->id == pktIdNoop)
    SendMsg(message);
  else if (OnMessage)
    OnMessage(message);
}
