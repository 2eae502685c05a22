// Framed messages over one TCP link: greets the peer when the link
// connects, assembles incoming bytes into whole messages, echoes "NOOP",
// hands every other message to its owner, and sends the owner's messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/net/pktAssembler.h"
#include "foundation/sync.h"

class netTCPCli;

class pktComm {
public:
  using msgHead = pktMsgHead;

  // A null link attaches nothing.
  pktComm(netTCPCli* link, const char* ident);
  // Does not detach from the link: destroy a pktComm only once its link has
  // stopped reporting states (its thread has ended), or from a state
  // handler that touches nothing of it afterwards.
  ~pktComm() = default;
  pktComm(const pktComm&) = delete;
  pktComm& operator=(const pktComm&) = delete;

  // Attaches a link (null detaches), replacing the link's OnState. Call
  // before the link runs.
  void Stream(netTCPCli* link);

  // Any thread. Sends the header and the length bytes that follow it in
  // memory. Dropped until the link has connected and greeted, so that the
  // greeting is always the first message of a connection.
  void SendMsg(const msgHead* message);
  // Any thread. Sends 8 + length - n bytes from the header, then the n body
  // bytes, with nothing between them; n = 0 is SendMsg. n above the
  // header's length is a programming error.
  void Send(const msgHead* head, const uint8_t* body, size_t n);

  // Every state of the link, on the link's thread.
  void OnLinkState(uint32_t state);

  // Link states passed on: 0 connected (after the greeting went out),
  // 1 connect failed, 2 disconnected; never 3.
  std::function<void(uint32_t)> OnState;
  // A complete message other than "NOOP"; the body follows the header. On
  // the link's thread; the pointer is valid during the call.
  std::function<void(const msgHead*)> OnMessage;

private:
  netTCPCli* LinkLocked();
  void Greet();
  void ReceiveAvailable();

  void SendLocked(const msgHead* message);

  pktAssembler receive_; // touched only on the link's thread
  syncLock lock_;        // guards link_ and greeted_, keeps a message's parts together
  std::string ident_;
  netTCPCli* link_ = nullptr;
  // The current connection's greeting has gone out. A server's owner may
  // send to a link it was just handed, before the link's thread has run.
  bool greeted_ = false;
};
