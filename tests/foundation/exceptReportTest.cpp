/*
 * Checks how exceptReport formats text when it writes into a caller's memory buffer: strings
 * without a terminator, sixteen-digit uppercase hex, numbers in radix 2 to 36 with zero padding,
 * and dumps of 64-bit words four to a line. Each case runs through Written, which points a fresh
 * report at one shared static buffer and turns the bytes counted by BufferLength into a string.
 * The last tests use buffers too small for the text to show that a write that does not fit keeps
 * what fits and returns false. They also show that a report with nothing open, or with an empty
 * buffer or kNoFile, fails its writes.
 */
#include "foundation/exceptReport.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// Builds the expected dump text for one word in the same sixteen-digit uppercase form that
// WriteHex is checked to produce.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIX64, value);
  return text;
}

// Runs write against a report backed by a large buffer; returns the text.
template <typename Write>
std::string Written(Write write, bool* result = nullptr) {
  // Static, so the 4096 bytes live outside the stack; every call reuses it, and since only
  // BufferLength bytes are returned, leftovers from an earlier case beyond that length are not
  // part of the result.
  static char buffer[4096];
  exceptReport report;
  report.BufferSet(buffer, sizeof buffer);
  const bool ok = write(report);
  if (result)
    *result = ok;
  return std::string(buffer, report.BufferLength());
}

TEST(ExceptReport, WriteStrWritesTextWithoutTerminator) {
  EXPECT_EQ(Written([](exceptReport& r) { return r.WriteStr("Memory management:"); }),
            "Memory management:");
  bool ok = false;
  EXPECT_EQ(Written([](exceptReport& r) { return r.WriteStr(""); }, &ok), "");
  EXPECT_TRUE(ok);
  // A null string is treated like an empty one: nothing is written and the write succeeds.
  EXPECT_EQ(Written([](exceptReport& r) { return r.WriteStr(nullptr); }, &ok), "");
  EXPECT_TRUE(ok);
}

TEST(ExceptReport, WriteHexWritesSixteenUppercaseDigits) {
  struct Case {
    const char* name;
    uint64_t value;
    const char* text;
  };
  const Case cases[] = {
      {"zero", 0, "0000000000000000"},
      {"small", 0xDEADBEEF, "00000000DEADBEEF"},
      {"code address", 0x00007FF6A1B2C3D4, "00007FF6A1B2C3D4"},
      {"all ones", UINT64_MAX, "FFFFFFFFFFFFFFFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Written([&](exceptReport& r) { return r.WriteHex(c.value); }), c.text);
  }
}

TEST(ExceptReport, WriteNumWritesRadixAndMinimumDigits) {
  struct Case {
    const char* name;
    uint64_t value;
    int radix;
    unsigned minDigits;
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {"zero", 0, 10, 1, "0", true},
      {"decimal", 1048576, 10, 1, "1048576", true},
      {"zero-padded zone size", 128, 10, 20, "00000000000000000128", true},
      {"largest", UINT64_MAX, 10, 1, "18446744073709551615", true},
      {"hexadecimal, 8 digits", 0xFF, 16, 8, "000000FF", true},
      {"thread id, at least 10", 4242, 10, 10, "0000004242", true},
      {"binary", 5, 2, 1, "101", true},
      {"radix 36", 35, 36, 1, "Z", true},
      {"minimum digits capped at 64", 1, 10, 100, nullptr, true},
      {"radix 1 writes nothing", 5, 1, 1, "", false},
      {"radix 37 writes nothing", 5, 37, 1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected result, so the check can pass only if Written stores
    // what the write returned.
    bool ok = !c.ok;
    const std::string text =
        Written([&](exceptReport& r) { return r.WriteNum(c.value, c.radix, c.minDigits); }, &ok);
    EXPECT_EQ(ok, c.ok);
    // A null expected text stands for the capped case: a minimum of 100 digits is cut to 64, which
    // gives 63 zeros followed by 1.
    EXPECT_EQ(text, c.text ? std::string(c.text) : std::string(63, '0') + "1");
  }
}

TEST(ExceptReport, WriteMemDumpsWordsFourToALine) {
  // Aligned to 8 so that base is a word boundary; the misaligned cases add a few bytes to it to
  // see how WriteMem rounds.
  alignas(8) static const uint64_t words[6] = {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666};
  const uintptr_t base = reinterpret_cast<uintptr_t>(words);
  const auto word = [](uint64_t v) { return "  " + Hex(v); };
  struct Case {
    const char* name;
    uintptr_t address;
    uint32_t count;
    std::string text;
  };
  // Each dump is the label and start address on one line, then lines of at most four words, each
  // line led by four spaces and each word by two. A misaligned start is rounded down to its word
  // and one more word is shown: base + 11 with count 2 starts at base + 8 and shows 0x2222 to
  // 0x4444, and base + 1 with count 0 still shows one word.
  const Case cases[] = {
      {"no words", base, 0, "L " + Hex(base) + "\r\n"},
      {"one word", base, 1, "L " + Hex(base) + "\r\n    " + word(0x1111) + "\r\n"},
      {"five words wrap after four", base, 5,
       "L " + Hex(base) + "\r\n    " + word(0x1111) + word(0x2222) + word(0x3333) + word(0x4444) +
           "\r\n    " + word(0x5555) + "\r\n"},
      {"misaligned: aligned down, one word more", base + 8 + 3, 2,
       "L " + Hex(base + 8) + "\r\n    " + word(0x2222) + word(0x3333) + word(0x4444) + "\r\n"},
      {"misaligned, no words", base + 1, 0,
       "L " + Hex(base) + "\r\n    " + word(0x1111) + "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ok = false;
    EXPECT_EQ(Written(
                  [&](exceptReport& r) {
                    return r.WriteMem("L ", reinterpret_cast<const void*>(c.address), c.count);
                  },
                  &ok),
              c.text);
    EXPECT_TRUE(ok);
  }
}

TEST(ExceptReport, FullBufferKeepsWhatFitsAndFails) {
  char buffer[8];
  exceptReport report;
  report.BufferSet(buffer, sizeof buffer);
  EXPECT_TRUE(report.IsOpen());
  EXPECT_TRUE(report.WriteStr("abc"));
  EXPECT_FALSE(report.WriteStr("defghij"));
  // Eight bytes hold seven characters plus a terminator, so "defghij" is cut to "defg", the write
  // fails, and the buffer is still a terminated string.
  EXPECT_STREQ(buffer, "abcdefg");
  EXPECT_EQ(report.BufferLength(), 7u);
  // Once the buffer is full, further writes fail and leave the text as it was, while an empty
  // write still succeeds because nothing it asked for was lost.
  EXPECT_FALSE(report.WriteHex(1));
  EXPECT_TRUE(report.WriteStr("")) << "nothing asked, nothing missing";
  EXPECT_STREQ(buffer, "abcdefg");

  // A dump stops at the first write that fails.
  char small[40];
  report.BufferSet(small, sizeof small);
  static const uint64_t words[4] = {1, 2, 3, 4};
  EXPECT_FALSE(report.WriteMem("L ", words, 4));
  // The header line takes 20 bytes and the line's indent 4, so the first 18-byte word is cut after
  // 15 characters; that fills 39 of the 40 bytes, with the last one kept for the terminator as in
  // the eight-byte case.
  EXPECT_EQ(report.BufferLength(), 39u);
}

TEST(ExceptReport, NothingOpenFailsEveryWrite) {
  exceptReport report;
  EXPECT_FALSE(report.IsOpen());
  EXPECT_FALSE(report.WriteStr("x"));
  EXPECT_FALSE(report.WriteHex(1));
  char empty[1];
  // A buffer of zero bytes leaves no room to write into, so the write fails.
  report.BufferSet(empty, 0);
  EXPECT_FALSE(report.WriteStr("x"));
  report.FileSet(exceptReport::kNoFile);
  EXPECT_FALSE(report.IsOpen());
  EXPECT_FALSE(report.WriteNum(1));
}

} // namespace
