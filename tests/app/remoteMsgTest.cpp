/*
 * Checks the remote-control message helpers on buffers built in memory. Message lays a header and
 * a body side by side, as the framing passes them on, and Head reads the buffer's start as that
 * header. Each test feeds such buffers, or raw byte blocks, to one helper and compares what comes
 * back.
 */
#include "app/remoteMsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A message as the framing hands it over: the header, then its body.
std::vector<uint8_t> Message(uint32_t id, const std::string& body, uint32_t length) {
  // The buffer always holds the whole body; the header's length is a separate argument, though
  // every call here passes body.size().
  std::vector<uint8_t> m(sizeof(pktMsgHead) + body.size());
  const pktMsgHead head{id, length};
  std::memcpy(m.data(), &head, sizeof head);
  std::memcpy(m.data() + sizeof head, body.data(), body.size());
  return m;
}
const pktMsgHead* Head(const std::vector<uint8_t>& m) {
  return reinterpret_cast<const pktMsgHead*>(m.data());
}

TEST(RemoteMsg, StreamBytes) {
  struct Case {
    const char* name;
    uint32_t id;
    std::string body;
    bool stream;
    std::string bytes;
  };
  // A stream body starts with the four-byte subtype "STRM". "STR" is too short to hold it and is
  // refused, while "STRM" alone is a stream of zero bytes.
  const Case cases[] = {
      {"receiver bytes", remoteIdGNSS, "STRM$GPGSV", true, "$GPGSV"},
      {"no bytes", remoteIdGNSS, "STRM", true, ""},
      {"too short for the subtype", remoteIdGNSS, "STR", false, ""},
      {"other subtype", remoteIdGNSS, "CONF1234", false, ""},
      {"other id", pktId("NOOP"), "STRM1234", false, ""},
  };
  for (const Case& c : cases) {
    const auto m = Message(c.id, c.body, uint32_t(c.body.size()));
    const uint8_t* data = nullptr;
    size_t n = 0;
    EXPECT_EQ(remoteStreamBytes(Head(m), &data, &n), c.stream) << c.name;
    if (c.stream) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), n), c.bytes) << c.name;
    }
  }
}

TEST(RemoteMsg, StreamHeadCountsTheSubtype) {
  const remoteStreamHead head = remoteStreamHeadMake(10);
  EXPECT_EQ(head.head.id, 0x53534E47u);
  // The length counts the subtype as well as the bytes: 10 + 4 = 14.
  EXPECT_EQ(head.head.length, 14u);
  EXPECT_EQ(head.sub, 0x4D525453u);
}

TEST(RemoteMsg, GreetingIsAPrefixMatch) {
  struct Case {
    const char* name;
    uint32_t id;
    std::string text;
    bool accepted;
  };
  // Acceptance needs the greeting id and a text that starts with the whole ident; more text may
  // follow, but a shorter or empty text fails.
  const Case cases[] = {
      {"exact", pktIdGreeting, remoteServerIdent, true},
      {"continues", pktIdGreeting, std::string(remoteServerIdent) + " (test build)", true},
      {"shorter", pktIdGreeting, "Orbilux Server", false},
      {"differs", pktIdGreeting, "Orbilux Server v20240613", false},
      {"empty", pktIdGreeting, "", false},
      {"not a greeting", remoteIdGNSS, remoteServerIdent, false},
  };
  for (const Case& c : cases) {
    const auto m = Message(c.id, c.text, uint32_t(c.text.size()));
    EXPECT_EQ(remoteGreetingFrom(Head(m), remoteServerIdent), c.accepted) << c.name;
  }
}

TEST(RemoteMsg, StreamSendSplitsLargeBlocks) {
  // A block of 2 × max + 5 bytes gives pieces of max, max and 5, each with a header length of n +
  // 4.
  std::vector<uint8_t> block(remoteStreamMaxBytes * 2 + 5, 7);
  std::vector<size_t> pieces;
  remoteStreamSend(block.data(), block.size(), [&](const pktMsgHead* head, const uint8_t*, size_t n) {
    EXPECT_EQ(head->length, n + 4);
    pieces.push_back(n);
  });
  EXPECT_EQ(pieces, (std::vector<size_t>{remoteStreamMaxBytes, remoteStreamMaxBytes, 5}));
  pieces.clear();
  // Zero bytes send no message at all.
  remoteStreamSend(block.data(), 0, [&](const pktMsgHead*, const uint8_t*, size_t n) { pieces.push_back(n); });
  EXPECT_TRUE(pieces.empty());
}

} // namespace
