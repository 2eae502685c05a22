// The remote-control message header and the assembly of whole messages from
// a byte stream that arrives in pieces of any size. Platform-neutral: the
// bytes come from a read function, so the same code serves a socket and a
// test's buffer.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Owners build headers in memory and send them as they are.
static_assert(std::endian::native == std::endian::little,
              "the message header is sent and read in memory order");

// The 8-byte header of every message; the body follows it.
struct pktMsgHead {
  uint32_t id;     // four-character code, first character in the low byte
  uint32_t length; // bytes of body after the header
};
static_assert(sizeof(pktMsgHead) == 8);

// The id of a four-character code: its four bytes in order on the wire.
constexpr uint32_t pktId(const char (&code)[5]) {
  return uint32_t(uint8_t(code[0])) | uint32_t(uint8_t(code[1])) << 8 |
         uint32_t(uint8_t(code[2])) << 16 | uint32_t(uint8_t(code[3])) << 24;
}

constexpr uint32_t pktIdGreeting = 0xFFFF0001;
constexpr uint32_t pktIdNoop = pktId("NOOP");

class pktAssembler {
public:
  // The largest body a peer may announce. The server forwards serial reads
  // (a few KiB at most); anything near this is a broken or hostile peer,
  // and the length field would otherwise let it claim 4 GiB of our memory.
  static constexpr uint32_t maxBody = 1u << 20;

  enum class Step : uint8_t {
    Partial,  // more bytes needed
    Complete, // Message() holds a whole message
    Oversize, // the header announced more than maxBody; nothing more is read
  };

  // One read of at most the bytes the current part still needs: the header
  // first, then the body. read(into, most) stores up to most bytes at into
  // and returns how many (0: none now). Not called once a message is
  // complete or oversize; Clear starts the next one.
  template <typename Read> Step Receive(Read&& read) {
    uint8_t* into = nullptr;
    size_t most = 0;
    if (!Room(into, most))
      return Step::Oversize;
    const size_t got = most ? read(into, most) : 0;
    return Commit(std::min(got, most));
  }

  // The message after Receive returned Complete; header first, body after.
  // Stays valid after Clear until the next Receive, so an owner can clear
  // first and hand the message on last.
  const pktMsgHead* Message() const { return reinterpret_cast<const pktMsgHead*>(buffer_.data()); }
  // Bytes of the current message received so far.
  size_t Size() const { return have_; }
  // Bytes of memory the buffer holds.
  size_t Capacity() const { return buffer_.capacity(); }
  void Clear() { have_ = 0; }

private:
  // Where the next read goes and how much it may take; false when the
  // header announced an oversize body.
  bool Room(uint8_t*& into, size_t& most);
  Step Commit(size_t count);
  uint32_t BodyLength() const;

  // Only grows while a message is assembled, and only as its bytes come.
  std::vector<uint8_t> buffer_;
  size_t have_ = 0;
};
