/*
 * Checks dataUnpack against hand-built inputs in its three formats, chosen by the header: three
 * escape bytes, a 00 00 control-byte header, or a 01 01 bit-stream header. Every input goes
 * through Unpack. Unpack copies the input to a heap block of exactly its size and checks the
 * output contract: on failure the out pointer and length stay as they were, and on success a null
 * buffer comes back exactly when the length is zero. The same case table then feeds sweeps over
 * every truncation and every flipped bit. Separate tests cover buffer growth, the output bound,
 * hostile counts and the bit reader on its own.
 */
#include "foundation/dataUnpack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds n copies of one byte, for expected runs and long literal blocks.
Bytes Repeat(uint8_t value, size_t n) {
  return Bytes(n, value);
}

// Joins byte vectors in order, so a header can be glued to a generated body.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts)
    all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A bit-stream input: the 01 01 header and the bits given as '0' and '1'
// (other characters are spacing), padded with zero bits to whole bytes.
Bytes BitStream(const char* bits) {
  // Starts with the bit-stream header. used = 8 marks the last byte as full, so the first bit
  // appends a fresh zero byte. Bits fill each byte from the top: "1 1" gives 0xC0, and nine bits
  // give two bytes, the second with only 0x80 possibly set.
  Bytes out{0x01, 0x01};
  int used = 8;
  for (const char* p = bits; *p; ++p) {
    if (*p != '0' && *p != '1')
      continue;
    if (used == 8) {
      out.push_back(0);
      used = 0;
    }
    if (*p == '1')
      out.back() |= uint8_t(0x80 >> used);
    ++used;
  }
  return out;
}

// Outcome of one unpack. nullForEmpty stays true on failure, so checks on it only matter for
// successes.
struct Result {
  bool ok = false;
  Bytes data;
  bool nullForEmpty = true; // a null buffer exactly when nothing came out
};

// Unpacks from a heap copy of exactly the input's size, so that the
// sanitizer sees any read past its end.
Result Unpack(const Bytes& input) {
  // new[] of size zero still yields a non-null pointer, so an empty input is passed as a real
  // pointer with length zero. memcpy is skipped then because data() may be null.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size()]);
  if (!input.empty())
    std::memcpy(exact.get(), input.data(), input.size());
  // Sentinel values that the failure branch checks, to show that the outputs are left alone when
  // decoding fails.
  uint8_t* out = reinterpret_cast<uint8_t*>(uintptr_t(0x1234));
  size_t outLength = 77;
  Result r;
  r.ok = dataUnpack(exact.get(), input.size(), &out, &outLength);
  if (!r.ok) {
    // Untouched on failure.
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(uintptr_t(0x1234)));
    EXPECT_EQ(outLength, 77u);
    return r;
  }
  // Holds when the buffer is null and the length zero, or the buffer is non-null and the length
  // nonzero; a mix of the two makes it false.
  r.nullForEmpty = (out == nullptr) == (outLength == 0);
  if (out)
    r.data.assign(out, out + outLength);
  // The caller owns the output buffer and releases it with memFree after copying it.
  memFree(out);
  return r;
}

// One table row. expected is only compared when both the row and the call succeed.
struct UnpackCase {
  const char* name;
  Bytes input;
  bool ok;
  Bytes expected;
};

// Worked rows. Escape 1 takes a one-byte count, then the value: 10 05 42 gives five 0x42. Escape 2
// takes a two-byte little-endian count: 01 02 is 0x0201. Escape 3 takes a four-byte count. In the
// control format, a byte with the top bit clear is a run of its low seven bits plus two: 03 gives
// five, 7F gives 129. A byte with the top bit set starts a literal block of its low bits plus one:
// 81 gives two, FF gives 128.
const UnpackCase kCases[] = {
    // Escape-byte format: the header's three bytes are the escapes.
    {"escape 1 run", {0x10, 0x20, 0x30, 0x41, 0x10, 0x05, 0x42}, true,
     {0x41, 0x42, 0x42, 0x42, 0x42, 0x42}},
    {"escape 2 run", {0x10, 0x20, 0x30, 0x20, 0x03, 0x00, 0x43}, true, {0x43, 0x43, 0x43}},
    {"escape 3 run", {0x10, 0x20, 0x30, 0x30, 0x04, 0x01, 0x00, 0x00, 0x44}, true,
     Repeat(0x44, 0x104)},
    {"escape 2 count is little-endian", {0xA0, 0xA1, 0xA2, 0xA1, 0x01, 0x02, 0x45}, true,
     Repeat(0x45, 0x0201)},
    {"count 0 produces nothing", {0x10, 0x20, 0x30, 0x10, 0x00, 0x55, 0x41}, true, {0x41}},
    {"run of an escape value", {0x10, 0x20, 0x30, 0x10, 0x02, 0x30}, true, {0x30, 0x30}},
    {"plain bytes", {0x10, 0x20, 0x30, 0x00, 0xFF, 0x7F}, true, {0x00, 0xFF, 0x7F}},
    {"escape header only", {0x10, 0x20, 0x30}, true, {}},
    {"lone escape at the end", {0x10, 0x20, 0x30, 0x41, 0x10}, false, {}},
    {"escape 1 without value", {0x10, 0x20, 0x30, 0x10, 0x05}, false, {}},
    {"escape 2 cut in its count", {0x10, 0x20, 0x30, 0x20, 0x03}, false, {}},
    {"escape 2 without value", {0x10, 0x20, 0x30, 0x20, 0x03, 0x00}, false, {}},
    {"escape 3 without value", {0x10, 0x20, 0x30, 0x30, 0x01, 0x00, 0x00, 0x00}, false, {}},

    // Control-byte format.
    {"two literals", {0x00, 0x00, 0x81, 0xAA, 0xBB}, true, {0xAA, 0xBB}},
    {"run of five", {0x00, 0x00, 0x03, 0xCC}, true, Repeat(0xCC, 5)},
    {"shortest run", {0x00, 0x00, 0x00, 0xCD}, true, {0xCD, 0xCD}},
    {"longest run", {0x00, 0x00, 0x7F, 0x11}, true, Repeat(0x11, 129)},
    {"longest literal block", Concat({{0x00, 0x00, 0xFF}, Repeat(0x5A, 128)}), true,
     Repeat(0x5A, 128)},
    {"literal then run", {0x00, 0x00, 0x80, 0x01, 0x00, 0x02}, true, {0x01, 0x02, 0x02}},
    {"control header only", {0x00, 0x00}, true, {}},
    {"literals cut short", {0x00, 0x00, 0x82, 0xAA}, false, {}},
    {"run without its byte", {0x00, 0x00, 0x03}, false, {}},
    {"literal block one byte short", Concat({{0x00, 0x00, 0xFF}, Repeat(0x5A, 127)}), false, {}},

    // Headers that name no format.
    {"empty input", {}, false, {}},
    {"single byte", {0x00}, false, {}},
    {"two different bytes", {0x00, 0x01}, false, {}},
    {"equal pair of another value", {0x02, 0x02}, false, {}},
    {"first and third equal", {0x05, 0x06, 0x05}, false, {}},
    {"three equal bytes", {0x05, 0x05, 0x05, 0x01}, false, {}},
    {"three zeros is a control run cut short", {0x00, 0x00, 0x00}, false, {}},

    // Bit-stream format.
    {"bit stream header only", {0x01, 0x01}, true, {}},
    {"one literal then end", BitStream("11 0 0000000 01000001 00"), true, {0x41}},
    {"run then back-reference", BitStream("01 0 0000100 01011010  10 0 0000001 0 0000000  00"),
     true, Repeat(0x5A, 7)},
    {"end ignores what follows", Concat({BitStream("01 0 0000000 00000111 00"), {0xFF, 0xFF}}),
     true, {0x07}},
    {"zero padding ends the stream", BitStream("11 0 0000000 01000001"), true, {0x41}},
    {"input ends between operations",
     BitStream("01 0 0000000 00000001  01 0 0000000 00000010  01 0 0000000 00000011"
               "  01 0 0000000 00000100"),
     true, {0x01, 0x02, 0x03, 0x04}},
    {"14-bit number", BitStream("01 10 00000100000000 10101010 00"), true, Repeat(0xAA, 257)},
    {"21-bit number", BitStream("01 110 000001111111111111111 10111011 00"), true,
     Repeat(0xBB, 0x10000)},
    {"28-bit number", BitStream("01 1110 0000000000000000000000000010 11001100 00"), true,
     Repeat(0xCC, 3)},
    {"32-bit number", BitStream("01 11110 00000000000000000000000000000100 11011101 00"), true,
     Repeat(0xDD, 5)},
    {"run of zero still reads its value",
     BitStream("01 11111 11111111  11 0 0000000 01000001  00"), true, {0x41}},
    {"back-reference of zero still reads its distance",
     BitStream("10 11111 0 0000101  11 0 0000000 01000010  00"), true, {0x42}},
    {"literals of zero read nothing more", BitStream("11 11111  11 0 0000000 01000011  00"),
     true, {0x43}},
    {"back-reference from the very start",
     BitStream("11 0 0000001 10101011 11001101  10 0 0000011 0 0000001  00"), true,
     {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
    {"back-reference longer than the output repeats",
     BitStream("11 0 0000001 00000001 00000010  10 0 0000100 0 0000000  00"), true,
     {0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02}},
    {"back-reference before the start", BitStream("11 0 0000000 00000001  10 0 0000000 0 0000001  00"),
     false, {}},
    {"back-reference with distance zero",
     BitStream("11 0 0000000 00000001  10 0 0000000 11111  00"), false, {}},
    {"back-reference into empty output", BitStream("10 0 0000000 0 0000000 00"), false, {}},
    {"stream ends inside a number", {0x01, 0x01, 0x40}, false, {}},
    {"stream ends inside a run value", BitStream("01 0 0000011 0101"), false, {}},
    {"stream ends inside the literals", BitStream("11 0 0000010 01000001 01000010"), false, {}},
    {"stream ends inside a wide number", BitStream("01 11110 0000000000000000"), false, {}},
};

// Bit-stream rows read as a two-bit operation (11 literals, 01 run, 10 back-reference, 00 end),
// then numbers. A number is a prefix 0, 10, 110, 1110 or 11110, followed by 7, 14, 21, 28 or 32
// bits, and stands for that value plus one; 11111 stands for zero. So "01 0 0000100 01011010" is a
// run of five 0x5A. A back-reference reads its length first, then its distance.
TEST(dataUnpack, DecodesHandMadeInputs) {
  for (const UnpackCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const Result r = Unpack(c.input);
    EXPECT_EQ(r.ok, c.ok);
    // Data is compared only when both sides expect success, so a wrong success or failure is
    // reported once.
    if (c.ok && r.ok) {
      EXPECT_EQ(r.data, c.expected);
      EXPECT_TRUE(r.nullForEmpty);
    }
  }
}

// A cut-off input either fails or yields a beginning of the full output;
// the sanitizer sees every read past the cut.
TEST(dataUnpack, EveryTruncationIsSafe) {
  // Only decodable rows are cut, to every proper prefix from empty up to one byte short. ASSERT_LE
  // makes sure expected is long enough before std::equal reads r.data.size() bytes of it.
  for (const UnpackCase& c : kCases) {
    if (!c.ok)
      continue;
    for (size_t cut = 0; cut < c.input.size(); ++cut) {
      SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
      const Result r = Unpack(Bytes(c.input.begin(), c.input.begin() + cut));
      if (!r.ok)
        continue;
      ASSERT_LE(r.data.size(), c.expected.size());
      EXPECT_TRUE(std::equal(r.data.begin(), r.data.end(), c.expected.begin()));
    }
  }
}

// Single-bit damage anywhere must be handled without stepping outside the
// buffers (the sanitizer watches); whatever comes out stays within bounds.
TEST(dataUnpack, EveryFlippedBitIsSafe) {
  // Failing rows are damaged too. Bits count from the top of each byte, as BitStream writes them,
  // so bit 3 toggles 0x10 of the first byte.
  for (const UnpackCase& c : kCases) {
    for (size_t bit = 0; bit < 8 * c.input.size(); ++bit) {
      Bytes damaged = c.input;
      damaged[bit / 8] ^= uint8_t(0x80 >> (bit % 8));
      SCOPED_TRACE(std::string(c.name) + " bit " + std::to_string(bit));
      const Result r = Unpack(damaged);
      if (r.ok) {
        EXPECT_LE(r.data.size(), dataUnpackMaxOutput);
        EXPECT_TRUE(r.nullForEmpty);
      }
    }
  }
}

// Seven 7F runs give 903 bytes valued 0 to 6. Then 0x80|121 opens a block of 122 literals, for
// 1,025 bytes in all: one past 1,024, so the buffer must grow to 2,048. Index 902 is the last byte
// of the seventh run, and index 1023 is literal number 120 counting from zero.
TEST(dataUnpack, ControlRunsAcrossBufferGrowth) {
  // 1,025 bytes out: 7 runs of 129 and one literal block of 122.
  Bytes input{0x00, 0x00};
  for (int i = 0; i < 7; ++i) {
    input.push_back(0x7F);
    input.push_back(uint8_t(i));
  }
  input.push_back(0x80 | 121);
  for (int i = 0; i < 122; ++i)
    input.push_back(uint8_t(0x80 + i));
  const Result r = Unpack(input);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.data.size(), 1025u);
  EXPECT_EQ(r.data[0], 0);
  EXPECT_EQ(r.data[129 * 7 - 1], 6);
  EXPECT_EQ(r.data[1023], 0x80 + 120);
  EXPECT_EQ(r.data[1024], 0x80 + 121);
  EXPECT_EQ(dataUnpackBufferSize(r.data.size()), 2048u);
}

// Rows trace the sizing rule: a length of zero needs no buffer, anything up to 1,024 gets 1,024,
// and each step past a power of two doubles the size. dataUnpackMaxOutput maps to itself.
TEST(dataUnpack, BufferStartsAtOneKiBAndDoubles) {
  struct Row {
    size_t length, size;
  };
  const Row rows[] = {{0, 0},       {1, 1024},    {1024, 1024}, {1025, 2048},
                      {2048, 2048}, {2049, 4096}, {dataUnpackMaxOutput, dataUnpackMaxOutput}};
  for (const Row& r : rows)
    EXPECT_EQ(dataUnpackBufferSize(r.length), r.size) << r.length;
}

// The 14-bit field 00001111100111 is 999, so 1,000 literals follow, each (i * 7) cut to a byte.
// Then a back-reference with length field 2,999 and distance field 999 copies 3,000 bytes from
// 1,000 back. It reads bytes it has just written and crosses the 1,024 and 2,048 buffer sizes.
TEST(dataUnpack, BackReferenceCopiesAcrossBufferGrowth) {
  // 1,000 literals of a counting pattern, then 3,000 copied from 1,000 back.
  std::string bits = "11 10 00001111100111"; // 999 + 1 literals
  for (int i = 0; i < 1000; ++i) {
    for (int b = 7; b >= 0; --b)
      bits += ((i * 7) >> b) & 1 ? '1' : '0';
  }
  bits += " 10 10 00101110110111  10 00001111100111  00"; // length 3,000, distance 1,000
  const Result r = Unpack(BitStream(bits.c_str()));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.data.size(), 4000u);
  for (size_t i = 0; i < 4000; ++i)
    ASSERT_EQ(r.data[i], uint8_t((i % 1000) * 7)) << i;
}

// ---- Output bound ----------------------------------------------------------

Bytes EscapeRun(uint32_t count, uint8_t value) {
  // An escape-3 record whose four count bytes are little-endian, lowest first, as in the escape 3
  // row.
  return {0x10, 0x20, 0x30, 0x30, uint8_t(count), uint8_t(count >> 8), uint8_t(count >> 16),
          uint8_t(count >> 24), value};
}

// Exactly dataUnpackMaxOutput bytes must still decode; the first and last byte confirm the value.
TEST(dataUnpack, OutputUpToTheBound) {
  const Result r = Unpack(EscapeRun(uint32_t(dataUnpackMaxOutput), 0x77));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.data.size(), dataUnpackMaxOutput);
  EXPECT_EQ(r.data.front(), 0x77);
  EXPECT_EQ(r.data.back(), 0x77);
}

struct HostileCase {
  const char* name;
  Bytes input;
};

// Counts at or past the bound, from each format, all of which must be refused. They cover one past
// the limit, the largest 32-bit fields, two records whose sum passes the limit, and literal counts
// or distances far beyond what the input or output holds.
const HostileCase kHostile[] = {
    {"escape run one past the bound", EscapeRun(uint32_t(dataUnpackMaxOutput) + 1, 0x77)},
    {"largest escape run", EscapeRun(0xFFFFFFFF, 0x77)},
    {"runs that together pass the bound",
     Concat({EscapeRun(uint32_t(dataUnpackMaxOutput), 1), {0x42}})},
    {"largest bit-stream run",
     BitStream("01 11110 11111111111111111111111111111111 00000001 00")},
    {"largest back-reference",
     BitStream("11 0 0000000 00000001  10 11110 11111111111111111111111111111111 0 0000000 00")},
    {"literal count far beyond the input", BitStream("11 11110 11111111111111111111111111111111 "
                                                     "01000001")},
    {"distance far beyond the output",
     BitStream("11 0 0000000 00000001  10 0 0000001 11110 11111111111111111111111111111111 00")},
};

TEST(dataUnpack, RefusesHostileCounts) {
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Unpack(c.input).ok);
  }
}

// ---- Bit reader ------------------------------------------------------------

struct ReadStep {
  // Number of bits to read, and the value expected back.
  unsigned n;
  uint32_t value;
};

struct ReaderCase {
  const char* name;
  Bytes input;
  std::vector<ReadStep> steps;
};

// Worked case for the end: after three bits of A5 3C, thirteen bits remain (0 0101 0011 1100). A
// request for twenty therefore returns 0x53C, just those bits with nothing padded below. Once
// nothing is left, every read gives zero.
const ReaderCase kReaders[] = {
    {"within one byte", {0xA5}, {{3, 0x5}, {1, 0}, {4, 0x5}}},
    {"across a byte boundary", {0xA5, 0x3C}, {{3, 0x5}, {7, 0x14}, {6, 0x3C}}},
    {"whole bytes at a boundary", {0x12, 0x34, 0x56}, {{16, 0x1234}, {8, 0x56}}},
    {"32 bits spanning five bytes", {0x12, 0x34, 0x56, 0x78, 0x9A}, {{4, 0x1}, {32, 0x23456789}, {4, 0xA}}},
    {"32 bits from a boundary", {0xDE, 0xAD, 0xBE, 0xEF}, {{32, 0xDEADBEEF}}},
    {"the end returns what was read", {0xA5, 0x3C}, {{3, 0x5}, {20, 0x53C}}},
    {"nothing left reads zero", {0xFF}, {{8, 0xFF}, {1, 0}, {32, 0}}},
    {"empty input", {}, {{5, 0}}},
};

// The reader is set up by hand over an exact-size heap copy. After each case's steps, left must be
// zero, even when a read asked for more bits than remained.
TEST(dataUnpack_ReadBits, ReadsMostSignificantFirst) {
  for (const ReaderCase& c : kReaders) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.input.size()]);
    if (!c.input.empty())
      std::memcpy(exact.get(), c.input.data(), c.input.size());
    dataUnpackBits reader;
    reader.next = exact.get();
    reader.left = c.input.size();
    for (size_t i = 0; i < c.steps.size(); ++i)
      EXPECT_EQ(dataUnpack_ReadBits(reader, c.steps[i].n), c.steps[i].value) << "step " << i;
    EXPECT_EQ(reader.left, 0u);
  }
}

} // namespace
