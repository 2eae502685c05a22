// Message assembly from a byte stream in pieces of every size, and peers
// that announce more than a message may hold.
#include "engine/net/pktAssembler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds a frame whose header states `length` independently of the body, so tests can announce
// more than they send. The header is copied raw with memcpy, so it has the host's byte order.
Bytes Frame(uint32_t id, uint32_t length, const Bytes& body) {
  Bytes out(sizeof(pktMsgHead));
  const pktMsgHead head{id, length};
  std::memcpy(out.data(), &head, sizeof head);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Bytes Frame(uint32_t id, const Bytes& body) {
  return Frame(id, static_cast<uint32_t>(body.size()), body);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Deterministic bytes that vary with index and seed, so a misplaced or dropped byte changes the
// comparison. For example, with seed 1, byte 0 is 7 and byte 1 is 131+7 = 138.
Bytes Pattern(size_t n, uint32_t seed) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A byte stream cut into pieces: each read takes at most what is left of
// the current piece, as one receive call would.
class Feed {
public:
  // Sorting lets operator() stop at the first cut past the read position. Cuts at 0, at the
  // stream's end, or repeated ones change nothing.
  Feed(const Bytes& bytes, std::vector<size_t> cuts) : bytes_(bytes), cuts_(std::move(cuts)) {
    std::sort(cuts_.begin(), cuts_.end());
  }

  // Each call records the size asked and ends at the nearest cut strictly beyond the position. For
  // a 28-byte stream cut at {3, 8}, asking 8 gives 3 bytes, then asking 5 gives 5. Once the stream
  // is used up it returns 0.
  size_t operator()(uint8_t* into, size_t most) {
    asks.push_back(most);
    size_t end = bytes_.size();
    for (size_t c : cuts_) {
      if (c > at_) {
        end = std::min(end, c);
        break;
      }
    }
    const size_t n = std::min(most, end - at_);
    std::memcpy(into, bytes_.data() + at_, n);
    at_ += n;
    return n;
  }

  bool Done() const { return at_ == bytes_.size(); }
  // Read by tests that check how much the assembler asks for on each read.
  std::vector<size_t> asks;

private:
  // Held by reference, so the bytes passed in must outlive the Feed.
  const Bytes& bytes_;
  std::vector<size_t> cuts_;
  size_t at_ = 0;
};

// The defaulted == lets whole vectors of messages be compared in one EXPECT_EQ.
struct Message {
  uint32_t id;
  Bytes body;
  bool operator==(const Message&) const = default;
};

// Runs the assembler over a feed until the stream is used up (a read that
// returns nothing ends it), collecting whole messages.
std::vector<Message> Assemble(pktAssembler& assembler, Feed& feed, bool* oversize = nullptr) {
  std::vector<Message> out;
  // The loop stops after two Partial steps in a row that neither grew the buffer nor had stream
  // left. Any completed message resets the count.
  for (int idle = 0; idle < 2;) {
    const size_t before = assembler.Size();
    const pktAssembler::Step step = assembler.Receive(feed);
    // Messages completed before the refusal are still returned; the flag alone tells the caller it
    // happened.
    if (step == pktAssembler::Step::Oversize) {
      if (oversize)
        *oversize = true;
      return out;
    }
    if (step == pktAssembler::Step::Complete) {
      const pktMsgHead* m = assembler.Message();
      // The body lies directly after the header in the assembler's buffer, and its length comes
      // from the header.
      const uint8_t* body = reinterpret_cast<const uint8_t*>(m + 1);
      out.push_back({m->id, Bytes(body, body + m->length)});
      // This must come before the next Receive. Until it is called, the assembler keeps reporting
      // the same message without reading.
      assembler.Clear();
      idle = 0;
    } else {
      // A grown buffer or bytes still waiting count as progress and reset the idle count.
      idle = assembler.Size() == before && feed.Done() ? idle + 1 : 0;
    }
  }
  return out;
}

// A receiver stream, a command back, the echo request, a greeting and an
// empty message: what two copies of the program exchange.
const Bytes kStream = Concat({
    Frame(pktIdGreeting, Text("Orbilux Server v20240612")),
    Frame(pktId("GNSS"),
          Concat({Text("STRM"),
                  Text("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n")})),
    Frame(pktId("ABCD"), {}),
    Frame(pktIdNoop, Text("ping")),
    Frame(pktId("GNSS"), Concat({Text("STRM"), Pattern(300, 1)})),
});
const std::vector<Message> kExpected = {
    {pktIdGreeting, Text("Orbilux Server v20240612")},
    {pktId("GNSS"),
     Concat({Text("STRM"),
             Text("$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n")})},
    {pktId("ABCD"), {}},
    {pktIdNoop, Text("ping")},
    {pktId("GNSS"), Concat({Text("STRM"), Pattern(300, 1)})},
};

// The expected values put the first character in the lowest byte. Copied raw, the header therefore
// shows the letters in order, followed by the length 4 low byte first.
TEST(PktAssembler, IdsAreTheFourBytesInOrder) {
  EXPECT_EQ(pktId("NOOP"), 0x504F4F4Eu);
  EXPECT_EQ(pktId("GNSS"), 0x53534E47u);
  EXPECT_EQ(pktId("STRM"), 0x4D525453u);
  const Bytes wire = Frame(pktId("GNSS"), 4, {});
  EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), (Bytes{'G', 'N', 'S', 'S', 4, 0, 0, 0}));
}

TEST(PktAssembler, WholeStreamInOnePiece) {
  pktAssembler assembler;
  Feed feed(kStream, {});
  EXPECT_EQ(Assemble(assembler, feed), kExpected);
}

// The range includes cut 0 and a cut at the end, which behave as no cut at all.
TEST(PktAssembler, EveryTwoWaySplit) {
  for (size_t cut = 0; cut <= kStream.size(); ++cut) {
    pktAssembler assembler;
    Feed feed(kStream, {cut});
    EXPECT_EQ(Assemble(assembler, feed), kExpected) << "cut at " << cut;
  }
}

TEST(PktAssembler, EveryThreeWaySplitAroundTheFirstHeaders) {
  // Both cuts in the first 60 bytes: every way to break the first header,
  // the greeting's text and the next header.
  for (size_t a = 0; a < 60; ++a) {
    // Starting b at a includes equal cuts, which amount to a single split.
    for (size_t b = a; b < 60; ++b) {
      pktAssembler assembler;
      Feed feed(kStream, {a, b});
      ASSERT_EQ(Assemble(assembler, feed), kExpected) << "cuts at " << a << " and " << b;
    }
  }
}

// Cuts at every byte from 1 on make each read return at most one byte. The 8-byte header is then
// assembled over 8 reads.
TEST(PktAssembler, ByteByByte) {
  std::vector<size_t> cuts(kStream.size());
  for (size_t i = 0; i < cuts.size(); ++i)
    cuts[i] = i + 1;
  pktAssembler assembler;
  Feed feed(kStream, cuts);
  EXPECT_EQ(Assemble(assembler, feed), kExpected);
}

TEST(PktAssembler, RandomSplitsOfManyMessages) {
  // A fixed seed makes every length and cut repeatable between runs. Every seventh message is
  // empty, and the ids cycle through three consecutive values.
  std::mt19937 random(20240612);
  std::vector<Message> expected;
  Bytes stream;
  for (uint32_t i = 0; i < 400; ++i) {
    const size_t length = (i % 7 == 0) ? 0 : random() % 2000;
    Message m{pktId("GNSS") + (i % 3), Pattern(length, i)};
    const Bytes f = Frame(m.id, m.body);
    stream.insert(stream.end(), f.begin(), f.end());
    expected.push_back(std::move(m));
  }
  for (int round = 0; round < 50; ++round) {
    std::vector<size_t> cuts;
    const size_t count = 1 + random() % 3000;
    for (size_t i = 0; i < count; ++i)
      cuts.push_back(random() % stream.size());
    pktAssembler assembler;
    Feed feed(stream, cuts);
    ASSERT_EQ(Assemble(assembler, feed), expected) << "round " << round;
  }
}

TEST(PktAssembler, HeaderInThreeAndFiveIsCompleteBeforeTheBodyIsAsked) {
  const Bytes stream = Frame(pktId("GNSS"), Pattern(20, 3));
  pktAssembler assembler;
  // The first ask of 8 gets 3 bytes. The next asks only the 5 the header still lacks, and then
  // exactly the 20-byte body is asked for.
  Feed feed(stream, {3, 8});
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
  EXPECT_EQ(assembler.Size(), 3u);
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
  EXPECT_EQ(assembler.Size(), 8u);
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Complete);
  // Header first, at most what it still needs; then exactly the body.
  EXPECT_EQ(feed.asks, (std::vector<size_t>{8, 5, 20}));
}

TEST(PktAssembler, EmptyBodyIsCompleteWithItsHeader) {
  const Bytes stream = Frame(pktId("ABCD"), {});
  pktAssembler assembler;
  Feed feed(stream, {});
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Complete);
  EXPECT_EQ(assembler.Message()->id, pktId("ABCD"));
  EXPECT_EQ(assembler.Message()->length, 0u);
  // A zero length completes the message with no read for a body.
  EXPECT_EQ(feed.asks, (std::vector<size_t>{8}));
}

TEST(PktAssembler, NothingToReadChangesNothing) {
  pktAssembler assembler;
  auto none = [](uint8_t*, size_t) -> size_t { return 0; };
  EXPECT_EQ(assembler.Receive(none), pktAssembler::Step::Partial);
  EXPECT_EQ(assembler.Size(), 0u);
}

TEST(PktAssembler, ReaderClaimingMoreThanAskedIsHeldToTheAsk) {
  pktAssembler assembler;
  auto liar = [](uint8_t* into, size_t most) -> size_t {
    // The assembler keeps only the 8 it asked for. Zeroed bytes give id 0 and length 0, so the
    // header alone is a whole message.
    std::memset(into, 0, most); // an id of 0 and a length of 0
    return most + 100;
  };
  EXPECT_EQ(assembler.Receive(liar), pktAssembler::Step::Complete);
  EXPECT_EQ(assembler.Size(), 8u);
}

TEST(PktAssembler, CompleteMessageIsNotReadPastUntilCleared) {
  const Bytes stream = Concat({Frame(pktId("AAAA"), Text("x")), Frame(pktId("BBBB"), Text("y"))});
  pktAssembler assembler;
  Feed feed(stream, {});
  // The first read asks only for the header, so the body "x" arrives on the second call.
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Complete);
  const size_t asked = feed.asks.size();
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Complete);
  // An unchanged ask count shows that the third call did not read at all.
  EXPECT_EQ(feed.asks.size(), asked);
  EXPECT_EQ(assembler.Message()->id, pktId("AAAA"));
  // Cleared, the message still reads the same until the next receive.
  assembler.Clear();
  EXPECT_EQ(assembler.Message()->id, pktId("AAAA"));
  EXPECT_EQ(reinterpret_cast<const char*>(assembler.Message() + 1)[0], 'x');
}

struct LengthCase {
  const char* name;
  uint32_t length;
  bool accepted;
};

const LengthCase kLengths[] = {
    {"largest allowed body", pktAssembler::maxBody, true},
    {"one past the bound", pktAssembler::maxBody + 1, false},
    {"sign bit set", 0x80000000u, false},
    {"length plus header wraps 32 bits", 0xFFFFFFF8u, false},
    {"all ones", 0xFFFFFFFFu, false},
};

TEST(PktAssembler, AnnouncedLengths) {
  for (const LengthCase& c : kLengths) {
    SCOPED_TRACE(c.name);
    // Only accepted lengths get a body, filled with 0x5A. Refused ones end right after the header.
    const Bytes head = Frame(pktId("GNSS"), c.length, {});
    Bytes stream = head;
    if (c.accepted)
      stream.resize(head.size() + c.length, 0x5A);
    pktAssembler assembler;
    Feed feed(stream, {});
    const pktAssembler::Step afterHead = assembler.Receive(feed);
    if (c.accepted) {
      EXPECT_EQ(afterHead, pktAssembler::Step::Partial);
      // The body comes in reads of at most the room grown for it.
      pktAssembler::Step step = pktAssembler::Step::Partial;
      // The 64-read bound makes a stalled assembler fail the test instead of hanging it.
      for (size_t reads = 0; step == pktAssembler::Step::Partial && reads < 64; ++reads)
        step = assembler.Receive(feed);
      EXPECT_EQ(step, pktAssembler::Step::Complete);
      EXPECT_EQ(assembler.Message()->length, c.length);
      continue;
    }
    // Refused the moment the header is whole: the buffer never grew for it
    // and nothing more is read until the owner starts over.
    EXPECT_EQ(afterHead, pktAssembler::Step::Oversize);
    // The second call shows the refusal holds. The asks checked below show that nothing further
    // was read.
    EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Oversize);
    EXPECT_EQ(assembler.Capacity(), sizeof(pktMsgHead));
    EXPECT_EQ(feed.asks, (std::vector<size_t>{8}));
  }
}

TEST(PktAssembler, OversizeHeaderSplitIsRefusedAtItsLastByte) {
  const Bytes stream = Frame(pktId("GNSS"), 0xFFFFFFFFu, {});
  // Cuts 1 to 7 split the header, so the first call gets only part of it. The refusal comes on the
  // call that supplies its last byte.
  for (size_t cut = 1; cut < stream.size(); ++cut) {
    pktAssembler assembler;
    Feed feed(stream, {cut});
    EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial) << cut;
    EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Oversize) << cut;
    EXPECT_LE(assembler.Capacity(), sizeof(pktMsgHead));
  }
}

TEST(PktAssembler, MessagesBeforeAnOversizeOneAreDelivered) {
  const Bytes stream = Concat(
      {Frame(pktId("GNSS"), Text("STRMab")), Frame(pktId("GNSS"), 0xFFFFFFFFu, Pattern(64, 9))});
  for (size_t cut = 0; cut <= stream.size(); ++cut) {
    pktAssembler assembler;
    Feed feed(stream, {cut});
    bool oversize = false;
    const std::vector<Message> got = Assemble(assembler, feed, &oversize);
    EXPECT_TRUE(oversize) << cut;
    EXPECT_EQ(got, (std::vector<Message>{{pktId("GNSS"), Text("STRMab")}})) << cut;
    // Starting over works as on a fresh connection.
    assembler.Clear();
    const Bytes next = Frame(pktId("ABCD"), Text("ok"));
    // A fresh feed stands in for a new connection after Clear.
    Feed again(next, {});
    EXPECT_EQ(Assemble(assembler, again), (std::vector<Message>{{pktId("ABCD"), Text("ok")}}));
  }
}

// A header announcing the largest body claims memory only as the body
// comes: a peer that announces 1 MiB and sends a little holds a little.
TEST(PktAssembler, MemoryGrowsWithTheBytesThatCame) {
  const size_t sent[] = {0, 1000, 100000, 600000};
  for (size_t n : sent) {
    SCOPED_TRACE(n);
    const Bytes stream = Frame(pktId("GNSS"), pktAssembler::maxBody, Pattern(n, 3));
    pktAssembler assembler;
    Feed feed(stream, {});
    // Each call must stay Partial, because the announced body is never completed. The loop ends
    // once every byte sent is held.
    for (int reads = 0; reads < 64 && assembler.Size() < stream.size(); ++reads)
      ASSERT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
    EXPECT_EQ(assembler.Size(), stream.size());
    // For n = 1000 the stream is 1008 bytes, so the bound is 2*(1008+65536) = 133088.
    EXPECT_LE(assembler.Capacity(), 2 * (stream.size() + 64 * 1024));
  }
}

TEST(PktAssembler, LargeBufferIsGivenBackBeforeTheNextMessage) {
  const Bytes big = Frame(pktId("GNSS"), Pattern(pktAssembler::maxBody, 4));
  const Bytes small = Frame(pktId("GNSS"), Text("STRM"));
  const Bytes stream = Concat({big, small});
  pktAssembler assembler;
  Feed feed(stream, {});
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
  pktAssembler::Step step = pktAssembler::Step::Partial;
  for (int reads = 0; step == pktAssembler::Step::Partial && reads < 64; ++reads)
    step = assembler.Receive(feed);
  EXPECT_EQ(step, pktAssembler::Step::Complete);
  // Completing the largest message requires a buffer at least as large as the whole frame.
  EXPECT_GE(assembler.Capacity(), big.size());
  assembler.Clear();
  // This read takes only the small header. The capacity check that follows shows the large buffer
  // is already released at this point.
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Partial);
  EXPECT_LT(assembler.Capacity(), 1024u);
  EXPECT_EQ(assembler.Receive(feed), pktAssembler::Step::Complete);
  EXPECT_EQ(assembler.Message()->length, 4u);
}

} // namespace
