// The application messages two copies of the program exchange over the
// framing: greetings with the program's idents, and receiver streams
// ("GNSS" messages whose body begins with "STRM").
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/net/pktAssembler.h"

constexpr uint32_t remoteIdGNSS = pktId("GNSS");
constexpr uint32_t remoteIdSTRM = pktId("STRM");

inline constexpr char remoteClientIdent[] = "Orbilux Client v20240612";
inline constexpr char remoteServerIdent[] = "Orbilux Server v20240612";

// The header of a receiver stream message: "GNSS", length n + 4, "STRM";
// the n receiver bytes follow it.
struct remoteStreamHead {
  pktMsgHead head;
  uint32_t sub;
};
static_assert(sizeof(remoteStreamHead) == 12);

// Receiver bytes per stream message: far below what a peer's assembler
// accepts, so that a large block never gets a peer cut off.
constexpr size_t remoteStreamMaxBytes = 64 * 1024;

// n must not exceed remoteStreamMaxBytes.
remoteStreamHead remoteStreamHeadMake(size_t n);

// The receiver bytes of a "GNSS"/"STRM" message (the body follows the
// header in memory, as the framing hands it over); false for any other
// message, and for a "GNSS" message too short to hold "STRM".
bool remoteStreamBytes(const pktMsgHead* message, const uint8_t** data, size_t* n);

// A greeting whose text begins with ident (a longer text is accepted: a
// later version may add to it).
bool remoteGreetingFrom(const pktMsgHead* message, const char* ident);

// Calls send(head, bytes, count) once per piece of at most
// remoteStreamMaxBytes.
template <class Send> void remoteStreamSend(const uint8_t* data, size_t n, Send&& send) {
  while (n > 0) {
    const size_t piece = n < remoteStreamMaxBytes ? n : remoteStreamMaxBytes;
    const remoteStreamHead head = remoteStreamHeadMake(piece);
    send(&head.head, data, piece);
    data += piece;
    n -= piece;
  }
}
