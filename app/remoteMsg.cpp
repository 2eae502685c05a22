/*
 * Builds the header of a receiver stream message and picks receiver bytes or a client greeting out
 * of a received message, whose body follows its header in memory.
 */
#include "app/remoteMsg.h"

#include <cstring>

remoteStreamHead remoteStreamHeadMake(size_t n) {
  // The length counts the four-byte "STRM" tag too: 100 receiver bytes give length 104.
  return remoteStreamHead{{remoteIdGNSS, static_cast<uint32_t>(n + 4)}, remoteIdSTRM};
}

bool remoteStreamBytes(const pktMsgHead* message, const uint8_t** data, size_t* n) {
  if (message->id != remoteIdGNSS || message->length < 4)
    return false;
  const auto* body = reinterpret_cast<const uint8_t*>(message + 1);
  uint32_t sub;
  // Copied rather than read in place, since the body need not be aligned for a uint32_t.
  std::memcpy(&sub, body, sizeof sub);
  if (sub != remoteIdSTRM)
    return false;
  *data = body + 4;
  *n = message->length - 4;
  return true;
}

bool remoteGreetingFrom(const pktMsgHead* message, const char* ident) {
  const size_t identLength = std::strlen(ident);
  if (message->id != pktIdGreeting || message->length < identLength)
    return false;
  return std::memcmp(message + 1, ident, identLength) == 0;
}
