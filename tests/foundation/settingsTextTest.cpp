/*
 * Tests for the settings text format and the file store built on it. Free tests check the pure
 * parts: how one line splits into key and value, how a value is quoted so it reads back, how lines
 * become sections, and how sections compose back to text. The TextStore fixture points a
 * settingsText at a file in a scratch folder. Each Read or Write call there opens, reads or saves,
 * and closes by itself, unless an explicit Open is outstanding; then changes stay in memory until
 * the outermost Close. Later groups cover failed saves, floating-point text, malformed and
 * oversized files, waiting between stores that share one file, rotating backups, and fatal misuse.
 */
#include "foundation/settingsText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include "fileTestUtil.h"
#include "settingsTestUtil.h"

namespace {

using Row = settingsText::KeyValueRow;
using Sections = std::vector<settingsText::Section>;
using testfs::ReadAll;
using testfs::TempDir;
using testfs::WriteAll;
namespace fs = std::filesystem;

// The row keeps the raw line next to the parsed key and value, so the tests can check that parsing
// never alters the line itself.
Row ParseRow(const std::string& line) { return Row(line.data(), line.size()); }

// A failed parse is recorded as a test failure, but whatever Parse left in the vector is still
// returned, so the caller's own checks go on and report more.
Sections ParseText(const std::string& text) {
  Sections sections;
  EXPECT_TRUE(settingsText::Parse(text.data(), text.size(), sections));
  return sections;
}

// Every line of the parsed text, headers included, in file order.
std::vector<std::string> Lines(const Sections& sections) {
  std::vector<std::string> lines;
  for (const auto& section : sections) {
    // Only the leading nameless section has an empty header; any later section starts with its
    // whole raw header line, even "[]", so no line is lost or added.
    if (!section.header.empty())
      lines.push_back(section.header);
    for (const Row& row : section.rows)
      lines.push_back(row.line);
  }
  return lines;
}

// A store on a file in a scratch folder.
class TextStore : public ::testing::Test {
protected:
  // The TempDir member already exists here, so the file lies inside it; Root takes a UTF-8 string,
  // hence the conversion through testfs::Utf8.
  void SetUp() override {
    path = dir / "settings.ini";
    store.Root = testfs::Utf8(path);
  }
  void Put(const std::string& text) { WriteAll(path, text); }
  std::string File() const { return ReadAll(path); }
  // The "<unset>" default tells a key that was not found, which leaves the value as it was, apart
  // from a key whose value is empty. The count is always 1 because strings accept no other count
  // (see the death test).
  std::string ReadString(const char* name, const std::string& initial = "<unset>") {
    std::string value = initial;
    store.ReadString(name, &value, 1);
    return value;
  }

  // Members are destroyed in reverse order, so the store goes before the scratch folder is
  // removed.
  TempDir dir;
  fs::path path;
  settingsText store;
};

// ---- One line ---------------------------------------------------------------

TEST(SettingsTextRow, ParsesKeysAndValues) {
  struct Case {
    const char* name;
    std::string line;
    std::string key;
    std::string value;
  };
  // As the cases show, quoting needs a value that begins and ends with a quote and is at least two
  // bytes long. Inside quotes, backslash turns n, t and r into control characters and keeps a
  // backslash, quote or equals sign. Any other escaped byte stands for itself, so \q gives q. A
  // backslash just before the closing quote stays.
  const Case cases[] = {
      {"plain", "Port=COM3", "Port", "COM3"},
      {"leading blanks before the key", " \t Port=COM3", "Port", "COM3"},
      {"blanks before the equals sign belong to the key", "Key = 5", "Key ", "5"},
      {"leading blanks of the value dropped, trailing kept", "k=  abc  ", "k", "abc  "},
      {"empty value", "k=", "k", ""},
      {"blank value", "k=  \t ", "k", ""},
      {"second equals sign is value", "k==v=", "k", "=v="},
      {"quoted keeps blanks", "k=\"  abc  \"", "k", "  abc  "},
      {"escapes", R"(k="a\nb\tc\rd\\e\"f\=g\qh")", "k", "a\nb\tc\rd\\e\"f=gqh"},
      {"backslash at the very end stays", R"(k="ab\")", "k", "ab\\"},
      {"two quotes are the empty text", "k=\"\"", "k", ""},
      {"one quote is no quoting", "k=\"", "k", "\""},
      {"unterminated quote is literal", "k=\"abc", "k", "\"abc"},
      {"unquoted backslashes are literal", R"(k=a\nb\)", "k", R"(a\nb\)"},
      {"quote inside quotes", "k=\"a\"b\"", "k", "a\"b"},
      {"nothing before the equals sign", "=v", "", "v"},
      {"comment by semicolon", "; k=v", "", ""},
      {"comment by number sign", "\t#k=v", "", ""},
      {"blank line", "   ", "", ""},
      {"empty line", "", "", ""},
      {"text without equals sign", "just words", "", ""},
      {"utf-8 passes through", "Größe=\xE2\x82\xAC 5", "Größe", "\xE2\x82\xAC 5"},
  };
  // Each case also checks that the line field is the input unchanged; for example "Key = 5" keeps
  // the blank in the key "Key ", and only the value loses its leading blanks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Row row = ParseRow(c.line);
    EXPECT_EQ(row.key, c.key);
    EXPECT_EQ(row.value, c.value);
    EXPECT_EQ(row.line, c.line);
  }
}

// Value() sets the value and rebuilds the line from key and value. It quotes only when a plain
// line would read back differently or is listed below: leading or trailing blanks, an equals sign,
// control characters, quotes or backslashes. Semicolon and number sign stay plain because a
// comment is only recognised at the start of a line.
TEST(SettingsTextRow, ValueQuotesOnlyWhenNeededAndReadsBack) {
  struct Case {
    const char* name;
    std::string value;
    std::string line;
  };
  const Case cases[] = {
      {"plain", "COM3", "k=COM3"},
      {"empty", "", "k="},
      {"inner blanks", "a b", "k=a b"},
      {"blanks around", "  abc  ", "k=\"  abc  \""},
      {"leading blank", " x", "k=\" x\""},
      {"trailing blank", "x ", "k=\"x \""},
      {"equals sign", "a=b", R"(k="a\=b")"},
      {"line feed", "a\nb", R"(k="a\nb")"},
      {"carriage return and tab", "\r\t", R"(k="\r\t")"},
      {"quotes", "\"x\"", R"(k="\"x\"")"},
      {"backslash", "C:\\dir\\", R"(k="C:\\dir\\")"},
      {"semicolon and number sign are plain", ";#", "k=;#"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Row row;
    row.key = "k";
    row.Value(c.value);
    EXPECT_EQ(row.value, c.value);
    EXPECT_EQ(row.line, c.line);
    // Reading the composed line back must give the same key and value, which ties the writer to
    // the parser.
    const Row back = ParseRow(row.line);
    EXPECT_EQ(back.key, "k");
    EXPECT_EQ(back.value, c.value);
  }
}

// ---- The file's structure -----------------------------------------------------

TEST(SettingsTextFormat, SectionHeaders) {
  // As the cases show, a line is a header when it has exactly one "[" followed later by one "]",
  // with no equals sign before the "[". Text around the brackets is ignored and the name is
  // exactly what lies between them, blanks included. "k=[v]" and "; a=[b]" fail on the equals
  // sign, "[a] [b]" and "[[a]]" on the bracket count.
  struct Case {
    const char* name;
    std::string line;
    bool header;
    std::string section;
  };
  const Case cases[] = {
      {"plain", "[Main]", true, "Main"},
      {"text around the brackets", "x [Main] y", true, "Main"},
      {"blanks inside belong to the name", "[ a b ]", true, " a b "},
      {"empty name", "[]", true, ""},
      {"comment with one bracketed word", "; see [Other]", true, "Other"},
      {"equals sign only after the bracket", "[v]=1", true, "v"},
      {"equals sign inside the brackets", "x [a=b] y", true, "a=b"},
      {"key=value with one bracketed word", "k=[v]", false, ""},
      {"value with a bracketed word after text", "Device=GPS [USB]", false, ""},
      {"empty key before the bracket", "=[v]", false, ""},
      {"comment with an equals sign before the bracket", "; a=[b]", false, ""},
      {"two bracketed words", "[a] [b]", false, ""},
      {"nested", "[[a]]", false, ""},
      {"closing before opening", "]a[", false, ""},
      {"opening only", "[a", false, ""},
      {"closing only", "a]", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line under test sits between two rows. A header must split them into two sections with
    // "after" moved into the new one; any other line must stay the middle of three rows in the
    // nameless section.
    const Sections sections = ParseText("before=1\r\n" + c.line + "\r\nafter=2\r\n");
    if (c.header) {
      ASSERT_EQ(sections.size(), 2u);
      EXPECT_EQ(sections[1].header, c.line);
      EXPECT_EQ(sections[1].name, c.section);
      ASSERT_EQ(sections[1].rows.size(), 1u); // the lines after it belong to it
      EXPECT_EQ(sections[1].rows[0].key, "after");
    } else {
      ASSERT_EQ(sections.size(), 1u);
      EXPECT_EQ(sections[0].header, "");
      ASSERT_EQ(sections[0].rows.size(), 3u);
      EXPECT_EQ(sections[0].rows[1].line, c.line);
    }
  }
}

// CR, LF, CR LF and LF CR each end one line. "a\r\r\nb" is therefore CR, then CR LF: "a", an empty
// line, "b". A NUL also ends a line, NULs at a line start are skipped, and a final end adds no
// empty line.
TEST(SettingsTextFormat, LineEnds) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"LF CR is one end", "a\n\rb", {"a", "b"}},
      {"CR CR LF is two", "a\r\r\nb", {"a", "", "b"}},
      {"LF LF is two", "a\n\nb", {"a", "", "b"}},
      {"last line without an end", "a\r\nb", {"a", "b"}},
      {"blank lines kept", "\r\n\r\na", {"", "", "a"}},
      {"NUL ends a line", std::string("a\0b", 3), {"a", "b"}},
      {"NULs at a line start are skipped", std::string("\0\0a\r\n\0b", 7), {"a", "b"}},
      {"byte-order mark skipped", "\xEF\xBB\xBF" "a\nb", {"a", "b"}},
      {"byte-order mark only at the start", "a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
      {"lone byte-order mark", "\xEF\xBB\xBF", {}},
      {"truncated byte-order mark is text", "\xEF\xBB", {"\xEF\xBB"}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Lines(ParseText(c.text)), c.lines);
  }
}

// Compose ends every line with CR LF, the last one included, drops the leading byte-order mark and
// keeps every other byte of each line, such as the trailing blank of "k = v ".
TEST(SettingsTextFormat, ComposeWritesEveryLineWithCrLf) {
  const std::string text =
      "\xEF\xBB\xBF; top comment\n\nloose=1\n[Main]\r\nPort=COM3\n  # note\n"
      "x [Other] y\rk = v \r\n";
  const Sections sections = ParseText(text);
  ASSERT_EQ(sections.size(), 3u);
  // The comment, the blank line and "loose=1" come before any header, so they form the nameless
  // first section.
  EXPECT_EQ(sections[0].rows.size(), 3u); // the nameless section
  EXPECT_EQ(sections[1].name, "Main");
  EXPECT_EQ(sections[2].name, "Other");
  EXPECT_EQ(settingsText::Compose(sections),
            "; top comment\r\n\r\nloose=1\r\n[Main]\r\nPort=COM3\r\n  # note\r\n"
            "x [Other] y\r\nk = v \r\n");
}

// Exactly kMaxLines lines still parse. The header line added afterwards makes one too many, and
// the failed parse leaves the output empty rather than a partial result.
TEST(SettingsTextFormat, LineLimit) {
  std::string text;
  for (size_t i = 0; i < settingsText::kMaxLines; ++i)
    text += "k=v\n";
  Sections sections;
  EXPECT_TRUE(settingsText::Parse(text.data(), text.size(), sections));
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].rows.size(), settingsText::kMaxLines);

  text += "[Main]";
  Sections over;
  EXPECT_FALSE(settingsText::Parse(text.data(), text.size(), over));
  EXPECT_TRUE(over.empty());
}

// Group and name are joined with " - ", either one alone is used as it is, and both empty give
// "Main", the section the fixture reads by default.
TEST(SettingsTextFormat, SectionNames) {
  struct Case {
    const char* group;
    const char* name;
    const char* section;
  };
  const Case cases[] = {
      {"uiMessage", "Left", "uiMessage - Left"},
      {"uiMessage", "", "uiMessage"},
      {"", "Left", "Left"},
      {"", "", "Main"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(settingsText::SectionName(c.group, c.name), c.section) << c.group << "/" << c.name;
}

// The number follows the separator, formatted by the utfInt given: as checked here, 3 comes out as
// "3" in the first case and 7 as "007" in the second.
TEST(SettingsTextFormat, BackupNames) {
  EXPECT_EQ(settingsText::BackupName("C:\\x\\a.ini", '.', utfInt(1, 0, 0, 'd', 3)),
            "C:\\x\\a.ini.3");
  EXPECT_EQ(settingsText::BackupName("a", '-', utfInt(3, 0, 0, 'd', 7)), "a-007");
}

// Bytes an attacker or a crash could leave in a settings file. Parsing must
// stay inside the buffer, and the composed text must parse to itself.
TEST(SettingsTextFormat, HostileTextParsesAndComposesStably) {
  // Every input must parse, however malformed. Composing, parsing that text again and composing
  // once more must reproduce the first composed text and the same lines.
  std::vector<std::string> inputs = {
      std::string(200000, '['),
      std::string(200000, 'x') + "=" + std::string(200000, '"'),
      "k=\"" + std::string(100000, '\\'),
      "k=\"\\",
      "\xF0\x9F\x98",                       // truncated UTF-8
      "k=\xC3\r\n[\xE2\x82]\r\nv=\xFF\xFE", // broken sequences everywhere
      std::string(1000, '\0'),
      std::string("[a\0b]\r\n", 7),
      "\r\n\n\r\r\r\n\n\n\r",
  };
  // A fixed seed makes the generated inputs the same on every run, so a failure can be reproduced.
  std::mt19937 random(20240612);
  // Subtracting one drops only the literal's terminating NUL; the NUL written inside the literal
  // stays a choice, so generated text holds line ends, brackets, quotes, escapes and
  // byte-order-mark bytes.
  const char alphabet[] = "[]=\"\\;# \t\r\n\0abc\xC3\xA9\xEF\xBB\xBF";
  for (size_t size : {1, 2, 3, 7, 64, 1000, 70000}) {
    std::string junk(size, '\0');
    for (char& c : junk)
      c = (random() & 1) ? static_cast<char>(random())
                         : alphabet[random() % (sizeof alphabet - 1)];
    inputs.push_back(junk);
  }
  for (size_t i = 0; i < inputs.size(); ++i) {
    SCOPED_TRACE(i);
    // A heap copy of exactly the input's length, so that ASan sees any
    // read past its end.
    std::vector<char> exact(inputs[i].begin(), inputs[i].end());
    Sections first;
    ASSERT_TRUE(settingsText::Parse(exact.data(), exact.size(), first));
    const std::string once = settingsText::Compose(first);
    Sections second;
    ASSERT_TRUE(settingsText::Parse(once.data(), once.size(), second));
    EXPECT_EQ(settingsText::Compose(second), once);
    // Equal line lists prove that composing lost or merged no line, beyond line ends and the
    // byte-order mark.
    EXPECT_EQ(Lines(second), Lines(first));
  }
}

// ---- Reading through the store ---------------------------------------------

TEST_F(TextStore, ReadsTheSelectedSection) {
  // With Group and Name empty the store uses the "Main" section.
  Put("[Main]\r\nPort=COM3\r\n");
  EXPECT_EQ(ReadString("Port"), "COM3");
  EXPECT_EQ(ReadString("port"), "<unset>"); // keys match exactly

  Put("[uiMessage]\nOK=plain\n[uiMessage - Left]\nOK=left\n");
  store.Group = "uiMessage";
  EXPECT_EQ(ReadString("OK"), "plain");
  store.Name = "Left";
  EXPECT_EQ(ReadString("OK"), "left");
  store.Name = "Right";
  // A section that does not exist makes the read open fail, and the value stays as it was.
  EXPECT_EQ(ReadString("OK"), "<unset>"); // a missing section fails the open
  // Each ReadString opened and closed by itself, so no open is left behind.
  EXPECT_EQ(store.OpenCount(), 0u);
  EXPECT_FALSE(store.Open(false));
}

// Key matching includes the blanks before the equals sign, since those blanks are part of the
// parsed key.
TEST_F(TextStore, KeysWithBlanksBeforeTheEqualsSign) {
  Put("[Main]\nKey = 5\n");
  EXPECT_EQ(ReadString("Key"), "<unset>");
  EXPECT_EQ(ReadString("Key "), "5");
}

// Reads and writes both use the first section of a name. The second one is kept as it is, and the
// save rewrites every line with CR LF.
TEST_F(TextStore, FirstOfTwoSectionsOfOneNameIsUsed) {
  Put("[Main]\nk=first\n[Main]\nk=second\nonly=second\n");
  EXPECT_EQ(ReadString("k"), "first");
  EXPECT_EQ(ReadString("only"), "<unset>");
  const std::string v = "new";
  store.WriteString("k", &v, 1);
  EXPECT_EQ(File(), "[Main]\r\nk=new\r\n[Main]\r\nk=second\r\nonly=second\r\n");
}

// With the file missing, the read leaves its default and creates no file.
TEST_F(TextStore, MissingFileAndEmptyPathReadNothingAndCreateNothing) {
  std::string value = "default";
  store.ReadString("Port", &value, 1);
  EXPECT_EQ(value, "default");
  EXPECT_FALSE(fs::exists(path));

  // A store with an empty Root fails every open, and its write does nothing at all.
  settingsText empty;
  int32_t number = 4003;
  empty.ReadI32("Port", &number, 1);
  EXPECT_EQ(number, 4003);
  EXPECT_FALSE(empty.Open(false));
  EXPECT_FALSE(empty.Open(true)); // nothing to write to is a failure
  EXPECT_EQ(empty.OpenCount(), 0u);
  const std::string v = "x";
  empty.WriteString("k", &v, 1);
  EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// List elements are separated by ";" and blanks around a number are ignored. An element that is
// not a number reads as 0, and reading stops there: "1;x;3" with count 3 gives 1, 0, and an
// untouched third. Elements missing from the text leave their targets unchanged.
TEST_F(TextStore, NumberLists) {
  Put("[Main]\n"
      "spaced= 1 ; -2 ;3\n"
      "broken=1;x;3\n"
      "bools=true;0;7;false\n"
      "big=300\n"
      "small=-40000\n"
      "huge=5000000000\n"
      "minus=-1\n"
      "trailing=4;\n"
      "floats=1.5;-2e3; .25\n"
      "comma=1,5\n"
      "inf=1e300\n"
      "word=True\n"
      "plus=+2.5;+7\n");
  struct I32Case {
    const char* name;
    size_t count;
    std::vector<int32_t> expected; // starting from all 77
  };
  const I32Case i32[] = {
      {"spaced", 2, {1, -2}},
      {"spaced", 4, {1, -2, 3, 77}},
      {"broken", 3, {1, 0, 77}},
      {"huge", 1, {2147483647}},
      {"minus", 1, {-1}},
      {"trailing", 3, {4, 0, 77}},
      {"missing", 2, {77, 77}},
      {"spaced", 0, {}},
  };
  for (const I32Case& c : i32) {
    SCOPED_TRACE(c.name);
    // The buffer has the size of the expected result, filled with 77, so targets past the count or
    // past the end of the list show as unchanged.
    std::vector<int32_t> values(c.expected.size(), 77);
    store.ReadI32(c.name, values.data(), c.count);
    EXPECT_EQ(values, c.expected);
  }

  bool bools[5] = {false, true, false, true, true};
  // "true" and any nonzero number read as true, and "0" and "false" as false; with four elements
  // in the text, the fifth target is not touched.
  store.ReadBool("bools", bools, 5);
  EXPECT_TRUE(bools[0]);
  EXPECT_FALSE(bools[1]);
  EXPECT_TRUE(bools[2]);
  EXPECT_FALSE(bools[3]);
  EXPECT_TRUE(bools[4]); // beyond the last element: unchanged
  bool word = true;
  store.ReadBool("word", &word, 1); // "true" is case-sensitive
  EXPECT_FALSE(word);

  uint8_t u8 = 0;
  // Out-of-range integers clamp into the target: 300 gives 255 for an 8-bit unsigned, and -40000
  // gives -32768 for a 16-bit signed.
  store.ReadU8("big", &u8, 1);
  EXPECT_EQ(u8, 255);
  int16_t i16 = 0;
  store.ReadI16("small", &i16, 1);
  EXPECT_EQ(i16, -32768);
  uint16_t u16 = 0;
  store.ReadU16("huge", &u16, 1);
  EXPECT_EQ(u16, 65535);
  store.ReadU16("minus", &u16, 1); // read like strtoul: wraps, then clamps
  EXPECT_EQ(u16, 65535);
  uint64_t u64 = 0;
  store.ReadU64("minus", &u64, 1);
  EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
  int64_t i64 = 0;
  store.ReadI64("huge", &i64, 1);
  EXPECT_EQ(i64, 5000000000);

  double d[3] = {9, 9, 9};
  // Leading blanks are skipped before a number, so " .25" reads as 0.25.
  store.ReadDouble("floats", d, 3);
  EXPECT_EQ(d[0], 1.5);
  EXPECT_EQ(d[1], -2000.0);
  EXPECT_EQ(d[2], 0.25);
  double comma[2] = {9, 9};
  store.ReadDouble("comma", comma, 2); // only "." is a decimal point here
  // Only the leading "1" of "1,5" is taken, and the list holds a single element, so the second
  // target keeps 9.
  EXPECT_EQ(comma[0], 1.0);
  EXPECT_EQ(comma[1], 9.0);
  float f = 0;
  store.ReadFloat("inf", &f, 1);
  EXPECT_TRUE(std::isinf(f) && f > 0);
  double plus[2] = {0, 0};
  store.ReadDouble("plus", plus, 2); // a hand-written "+" is accepted
  EXPECT_EQ(plus[0], 2.5);
  EXPECT_EQ(plus[1], 7.0);
}

// Integers are read as 64-bit and clamped into the target, whatever the
// width of long: these texts read differently through a 32-bit strtol or
// strtoul, or through a 64-bit one without clamping.
TEST_F(TextStore, IntegersClampTheSameInBothBuilds) {
  // Each text is beyond 32 or 64 bits. For example, 4294967297 read into 32 bits must clamp to the
  // maximum, not wrap to 1, and -3000000000 must clamp to the minimum.
  Put("[Main]\n"
      "i32over=2147483648;-2147483649;-3000000000;4294967297\n"
      "i64over=99999999999999999999;-99999999999999999999;9223372036854775807\n"
      "negwrap=-4294967295\n"
      "u64over=18446744073709551616\n");
  int32_t i32[4] = {};
  store.ReadI32("i32over", i32, 4);
  EXPECT_EQ(i32[0], std::numeric_limits<int32_t>::max());
  EXPECT_EQ(i32[1], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(i32[2], std::numeric_limits<int32_t>::min());
  EXPECT_EQ(i32[3], std::numeric_limits<int32_t>::max());
  int16_t i16[2] = {};
  // The 16-bit read takes the first two elements of the same row: 2147483648 clamps to 32767 and
  // -2147483649 to -32768.
  store.ReadI16("i32over", i16, 2);
  EXPECT_EQ(i16[0], 32767);
  EXPECT_EQ(i16[1], -32768);
  int64_t i64[3] = {};
  store.ReadI64("i64over", i64, 3);
  EXPECT_EQ(i64[0], std::numeric_limits<int64_t>::max());
  EXPECT_EQ(i64[1], std::numeric_limits<int64_t>::min());
  EXPECT_EQ(i64[2], std::numeric_limits<int64_t>::max());
  // A 32-bit strtoul would give 1 here (the negation of 4294967295).
  uint16_t u16 = 0;
  // Read as unsigned 64-bit, -4294967295 wraps to 2^64 - 4294967295, far above 65535, so it clamps
  // to 65535; the 8-bit read below clamps to 255 the same way.
  store.ReadU16("negwrap", &u16, 1);
  EXPECT_EQ(u16, 65535);
  uint8_t u8 = 0;
  store.ReadU8("negwrap", &u8, 1);
  EXPECT_EQ(u8, 255);
  uint64_t u64 = 0;
  // The text is 2^64, one above the largest 64-bit unsigned, so it clamps to that largest value.
  store.ReadU64("u64over", &u64, 1);
  EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
}

// ---- Writing through the store ---------------------------------------------

TEST_F(TextStore, WritesCreateFileAndSection) {
  // The first write creates both the file and the default "[Main]" header.
  const std::string port = "COM3";
  store.WriteString("Port", &port, 1);
  EXPECT_EQ(File(), "[Main]\r\nPort=COM3\r\n");
  store.Group = "G";
  const int32_t n = 5;
  // A section not yet in the file is added at the end, after "Main".
  store.Write32("Count", &n, 1);
  EXPECT_EQ(File(), "[Main]\r\nPort=COM3\r\n[G]\r\nCount=5\r\n");
  // Each write opened, saved and closed by itself.
  EXPECT_EQ(store.OpenCount(), 0u);
}

TEST_F(TextStore, ValuesRoundTrip) {
  const std::string values[] = {"  abc  ", "a=b", "line\nfeed", "tab\there", "\"quoted\"",
                                "back\\slash\\", "", "Größe \xE2\x82\xAC"};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    store.WriteString("k", &v, 1);
    EXPECT_EQ(ReadString("k"), v);
  }
  const std::string eq = "a=b";
  store.WriteString("k", &eq, 1);
  // An equals sign in a value is escaped inside quotes when written.
  EXPECT_EQ(File(), "[Main]\r\nk=\"a\\=b\"\r\n");
  const std::string lf = "a\nb";
  store.WriteString("k", &lf, 1);
  EXPECT_EQ(File(), "[Main]\r\nk=\"a\\nb\"\r\n");

  // A hand-written unquoted value loses its leading blanks and keeps its trailing ones, which is
  // why the writer quotes such values.
  Put("[Main]\nk=  abc  \n");
  EXPECT_EQ(ReadString("k"), "abc  ");
}

TEST_F(TextStore, NumbersRoundTrip) {
  const int32_t i32[] = {1, -2, 3};
  store.Write32("i32", i32, 3);
  // Numbers are joined with ";" and no blanks.
  EXPECT_EQ(File(), "[Main]\r\ni32=1;-2;3\r\n");
  int32_t back32[3] = {};
  store.ReadI32("i32", back32, 3);
  EXPECT_EQ(std::vector<int32_t>(back32, back32 + 3), std::vector<int32_t>(i32, i32 + 3));

  const int64_t i64[] = {std::numeric_limits<int64_t>::min(), -1, 1234567890123};
  store.Write64("i64", i64, 3);
  int64_t back64[3] = {};
  store.ReadI64("i64", back64, 3);
  EXPECT_EQ(std::vector<int64_t>(back64, back64 + 3), std::vector<int64_t>(i64, i64 + 3));
  uint64_t u64 = 0;
  // The text "-9223372036854775808" read as unsigned wraps to 2^63.
  store.ReadU64("i64", &u64, 1); // read unsigned, the negative text wraps back
  EXPECT_EQ(u64, 0x8000000000000000u);


  const bool bools[] = {true, false, true};
  // Bools are written as the words "true" and "false".
  store.WriteBool("b", bools, 3);
  bool backB[3] = {false, true, false};
  store.ReadBool("b", backB, 3);
  EXPECT_TRUE(backB[0] && !backB[1] && backB[2]);

  // A count of zero writes the key with an empty value, which reads back as the empty string.
  store.Write32("none", i32, 0);
  std::string text = "<unset>";
  store.ReadString("none", &text, 1);
  EXPECT_EQ(text, "");
  EXPECT_NE(File().find("\r\nb=true;false;true\r\nnone=\r\n"), std::string::npos);
}

// The writer replaces "=", tab, CR and LF in a key with "_". A read cleans the name it is given
// the same way, so the raw name finds the row. DeleteValue compares the name as given, so only the
// cleaned name removes the row, and the section header stays.
TEST_F(TextStore, KeyNamesAreSanitisedButDeleteComparesAsGiven) {
  const std::string v = "1";
  store.WriteString("a=b\tc\r\nd", &v, 1);
  EXPECT_EQ(File(), "[Main]\r\na_b_c__d=1\r\n");
  EXPECT_EQ(ReadString("a=b\tc\r\nd"), "1");
  store.DeleteValue("a=b\tc\r\nd");
  EXPECT_EQ(File(), "[Main]\r\na_b_c__d=1\r\n");
  store.DeleteValue("a_b_c__d");
  EXPECT_EQ(File(), "[Main]\r\n");
}

// The byte-order mark goes and line ends become CR LF. Everything else stays: comments, lines
// without an equals sign and blank lines. Port is replaced in place, New is added after "key
// only", the last line of "Main", and Other's Port is not touched.
TEST_F(TextStore, EverythingElseSurvivesASave) {
  Put("\xEF\xBB\xBF; settings\nloose line\n\n[Main]\n# comment\nPort=COM1\n\nkey only\n"
      "[Other]\nPort=keep\n");
  const std::string v = "COM2";
  store.WriteString("Port", &v, 1);
  store.WriteString("New", &v, 1);
  EXPECT_EQ(File(), "; settings\r\nloose line\r\n\r\n[Main]\r\n# comment\r\nPort=COM2\r\n\r\n"
                    "key only\r\nNew=COM2\r\n[Other]\r\nPort=keep\r\n");
}

// DeleteAll removes the section's header and all its lines, the comment included.
TEST_F(TextStore, DeleteAllRemovesOnlyTheSelectedSection) {
  Put("top=1\n[A]\nk=1\n[Main]\nk=2\n; note\n[B]\nk=3\n");
  store.DeleteAll();
  EXPECT_EQ(File(), "top=1\r\n[A]\r\nk=1\r\n[B]\r\nk=3\r\n");
  // DeleteValue on a section that no longer exists rewrites the file and appends an empty "[Main]"
  // header.
  store.DeleteValue("k"); // rewrites the file, with a new empty section
  EXPECT_EQ(File(), "top=1\r\n[A]\r\nk=1\r\n[B]\r\nk=3\r\n[Main]\r\n");
}

// Within one write open, a write after DeleteAll starts the section again at the end of the file.
TEST_F(TextStore, WritesAfterDeleteAllInOneOpenStartTheSectionAgain) {
  Put("[Main]\nold=1\n[B]\nk=3\n");
  ASSERT_TRUE(store.Open(true));
  store.DeleteAll();
  const std::string v = "2";
  store.WriteString("new", &v, 1);
  store.Close(true);
  EXPECT_EQ(File(), "[B]\r\nk=3\r\n[Main]\r\nnew=2\r\n");
}

// The first Open sets the mode, and a nested Open only adds to the count. Writes go to memory and
// reads see them, but the outermost close of a read-mode open does not save.
TEST_F(TextStore, NestedOpensKeepTheFirstMode) {
  Put("[Main]\nk=1\n");
  ASSERT_TRUE(store.Open(false));
  ASSERT_TRUE(store.Open(true)); // only counts
  EXPECT_EQ(store.OpenCount(), 2u);
  const std::string v = "2";
  store.WriteString("k", &v, 1);
  EXPECT_EQ(ReadString("k"), "2"); // in memory
  store.Close(true);
  store.Close(false);
  EXPECT_EQ(File(), "[Main]\nk=1\n"); // the read open never writes

  // In a write open, changes stay in memory and the outermost Close(true) saves them in one
  // rewrite.
  ASSERT_TRUE(store.Open(true));
  store.WriteString("k", &v, 1);
  store.WriteString("j", &v, 1);
  store.Close(true);
  EXPECT_EQ(File(), "[Main]\r\nk=2\r\nj=2\r\n");
  // With the count already at zero, the extra close is ignored.
  store.Close(true); // one close too many does nothing
  EXPECT_EQ(store.OpenCount(), 0u);
}

// Closing a read open with true saves what was written during it, rewriting the whole file.
TEST_F(TextStore, ReadOpenSavedOnCloseWritesTheFileAnew) {
  Put("[Main]\nk=1\n");
  ASSERT_TRUE(store.Open(false));
  const std::string v = "2";
  store.WriteString("k", &v, 1);
  store.Close(true);
  EXPECT_EQ(File(), "[Main]\r\nk=2\r\n");
}

// ---- Saving -------------------------------------------------------------------

// A file of 2,800 bytes or so, in two sections.
std::string TwoSections() {
  // Rows are about 50 bytes each: "Main" fills to at least 2000 bytes and "Other" to at least
  // 2800, so the file is larger than the 1,024-byte cap used below.
  std::string text = "[Main]\r\n";
  for (int i = 0; text.size() < 2000; ++i)
    text += "key" + std::to_string(i) + "=" + std::string(40, 'v') + "\r\n";
  text += "[Other]\r\n";
  for (int i = 0; text.size() < 2800; ++i)
    text += "more" + std::to_string(i) + "=" + std::string(40, 'w') + "\r\n";
  return text;
}

#ifndef _WIN32
// Keeps the process from writing files past `bytes` (a full disk, as far
// as the writer can tell) for a scope.
class FileSizeLimit {
public:
  // SIGXFSZ is ignored so that writing past the cap fails with an error instead of ending the
  // process. The previous limit is kept for the destructor.
  explicit FileSizeLimit(rlim_t bytes) {
    signalBefore_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit is lifted first and only then the previous signal action is restored.
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signalBefore_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
  rlimit before_{};
  void (*signalBefore_)(int) = nullptr;
};

// A save that the disk cuts short (a file that cannot grow past 1,024
// bytes) leaves the old file whole, and the store says so.
TEST_F(TextStore, ASaveCutShortLeavesTheOldFileWhole) {
  // The save writes a ".new" file beside the old one; under the cap that file cannot be completed,
  // so the old file must stay as it was.
  const std::string text = TwoSections();
  Put(text);
  ASSERT_GT(text.size(), 2048u);
  {
    const FileSizeLimit limit(1024);
    const std::string v = "changed";
    store.WriteString("key0", &v, 1);
  }
  EXPECT_TRUE(File() == text) << File().size() << " bytes left of " << text.size();
  EXPECT_TRUE(store.SaveFailed());
  EXPECT_FALSE(fs::exists(path.string() + ".new")) << "the cut-short new file is removed";
  // With room again the same save succeeds.
  const std::string v = "changed";
  store.WriteString("key0", &v, 1);
  EXPECT_FALSE(store.SaveFailed());
  std::string changed = text;
  // The only change is the 40 "v" bytes after "key0=", now "changed"; the file already used CR LF,
  // so every other byte matches.
  changed.replace(changed.find("key0=") + 5, 40, v);
  EXPECT_TRUE(File() == changed);
}
#endif

// The new file is written beside the old one and takes its place only
// once it is whole: when it cannot be made, the old file stays as it was.
TEST_F(TextStore, ASaveThatCannotWriteItsNewFileLeavesTheOldOne) {
  // A folder at the ".new" path makes creating the new file fail.
  const std::string text = TwoSections();
  Put(text);
  const fs::path fresh = path.string() + ".new";
  fs::create_directory(fresh); // a folder where the new file would go
  const std::string v = "changed";
  store.WriteString("key0", &v, 1);
  EXPECT_TRUE(File() == text) << File().size() << " bytes left of " << text.size();
  EXPECT_TRUE(store.SaveFailed());
  fs::remove(fresh);
  store.WriteString("key0", &v, 1);
  EXPECT_FALSE(store.SaveFailed());
  std::string changed = text;
  changed.replace(changed.find("key0=") + 5, 40, v);
  EXPECT_TRUE(File() == changed);
  EXPECT_FALSE(fs::exists(fresh)) << "nothing is left beside the file";
  // After the successful save only the settings file remains in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

// ---- Floating-point values ---------------------------------------------------

// Every value is written as the shortest text that reads back as exactly
// that value.
TEST_F(TextStore, DoublesAreWrittenShortestAndReadBackExactly) {
  // Each value must be written as exactly the given shortest text and read back with the same
  // bits.
  struct Case {
    const char* name;
    double value;
    const char* text;
  };
  const Case cases[] = {
      {"three tenths", 0.3, "0.3"},
      {"one tenth", 0.1, "0.1"},
      {"a third", 1.0 / 3.0, "0.3333333333333333"},
      {"whole", 1.5, "1.5"},
      {"negative", -2.0, "-2"},
      {"large", -1e300, "-1e+300"},
      {"smallest normal", std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {"subnormal", std::numeric_limits<double>::denorm_min(), "5e-324"},
      {"largest", std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {"decimal", 123456.789, "123456.789"},
      {"next after one", std::nextafter(1.0, 2.0), "1.0000000000000002"},
      {"infinity", std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.WriteDouble("d", &c.value, 1);
    EXPECT_EQ(File(), std::string("[Main]\r\nd=") + c.text + "\r\n");
    double back = 0;
    store.ReadDouble("d", &back, 1);
    // memcmp compares the bits, which is stricter than numeric equality.
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << back;
  }
  std::vector<double> all;
  for (const Case& c : cases)
    all.push_back(c.value);
  // The whole list, infinity included, goes through one row and must read back equal.
  store.WriteDouble("all", all.data(), all.size());
  std::vector<double> back(all.size(), 0.0);
  store.ReadDouble("all", back.data(), back.size());
  EXPECT_EQ(back, all);
}

// Floats use their own shortest text, so 0.1f is written as "0.1" and not as the longer decimal of
// its widening to double.
TEST_F(TextStore, FloatsAreWrittenShortestAndReadBackExactly) {
  struct Case {
    const char* name;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {"three tenths", 0.3f, "0.3"},
      {"one tenth", 0.1f, "0.1"},
      {"largest", std::numeric_limits<float>::max(), "3.4028235e+38"},
      {"smallest normal", std::numeric_limits<float>::min(), "1.1754944e-38"},
      {"subnormal", std::numeric_limits<float>::denorm_min(), "1e-45"},
      {"next after one", std::nextafter(1.0f, 2.0f), "1.0000001"},
      {"needs nine digits", 0.100000024f, "0.100000024"},
      {"whole above two to the 24", 25165824.0f, "25165824"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.WriteFloat("f", &c.value, 1);
    EXPECT_EQ(File(), std::string("[Main]\r\nf=") + c.text + "\r\n");
    float back = 0;
    store.ReadFloat("f", &back, 1);
    EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << back;
  }
  // Every float of a wide sweep reads back bit for bit.
  std::vector<float> sweep;
  // Multiplying by about 1.618 from 1e-38 to 1e38 gives about 364 steps, since ln(1e76)/ln(1.618)
  // is about 364. nextafter toward zero picks the float just below each step, whose shortest text
  // needs many digits.
  for (float x = 1e-38f; x < 1e38f; x *= 1.618034f)
    sweep.push_back(std::nextafter(x, 0.0f));
  store.WriteFloat("sweep", sweep.data(), sweep.size());
  std::vector<float> back(sweep.size(), 0.0f);
  store.ReadFloat("sweep", back.data(), back.size());
  EXPECT_EQ(back, sweep);
}

// A value saved and loaded again and again stays what it was, down to the
// text in the file.
TEST_F(TextStore, ValuesDoNotDriftOverSaveAndLoadCycles) {
  // Each cycle writes the value read by the previous one, so any drift in text or value would grow
  // and show.
  double d = 0.3;
  float f = 0.3f;
  for (int cycle = 0; cycle < 10; ++cycle) {
    SCOPED_TRACE(cycle);
    store.WriteDouble("d", &d, 1);
    store.WriteFloat("f", &f, 1);
    EXPECT_EQ(File(), "[Main]\r\nd=0.3\r\nf=0.3\r\n");
    store.ReadDouble("d", &d, 1);
    store.ReadFloat("f", &f, 1);
    EXPECT_EQ(d, 0.3);
    EXPECT_EQ(f, 0.3f);
  }
}

// 1e400 and -1e400 read as positive and negative infinity and 1e-400 as 0, for double and float
// alike. "nan" and "-inf" are accepted as text.
TEST_F(TextStore, FloatingTextBeyondTheRange) {
  Put("[Main]\n"
      "big=1e400;-1e400;1e-400\n"
      "nan=nan;-inf\n");
  double d[3] = {9, 9, 9};
  store.ReadDouble("big", d, 3);
  EXPECT_TRUE(std::isinf(d[0]) && d[0] > 0);
  EXPECT_TRUE(std::isinf(d[1]) && d[1] < 0);
  EXPECT_EQ(d[2], 0.0);
  float f[3] = {9, 9, 9};
  store.ReadFloat("big", f, 3);
  EXPECT_TRUE(std::isinf(f[0]) && f[0] > 0);
  EXPECT_TRUE(std::isinf(f[1]) && f[1] < 0);
  EXPECT_EQ(f[2], 0.0f);
  double n[2] = {0, 0};
  store.ReadDouble("nan", n, 2);
  EXPECT_TRUE(std::isnan(n[0]));
  EXPECT_TRUE(std::isinf(n[1]) && n[1] < 0);
}

// ---- Brackets and comment signs in rows ------------------------------------

// A value with a bracketed word ("GPS [USB]") used to make its line a
// section header on the next read, moving every later row into it.
TEST_F(TextStore, ValuesWithBracketsStayRowsOverSaves) {
  // Each written row begins with its key and "=". Since an equals sign before the "[" keeps a line
  // from being a header, none of these values can turn its row into a section.
  const std::string values[] = {"GPS [USB]", "[fe80::1]:4003", "[x]", "[a][b]", "]x[", "[open",
                                "; [note]", "  [padded]  "};
  for (const std::string& v : values) {
    SCOPED_TRACE(v);
    // The file is reset for each value, so every value starts from the same two sections.
    Put("[Main]\nDevice=old\nafter=1\n[Other]\nafter=2\n");
    store.WriteString("Device", &v, 1);
    for (int cycle = 0; cycle < 3; ++cycle) {
      const std::string again = ReadString("Device");
      EXPECT_EQ(again, v);
      store.WriteString("Device", &again, 1);
    }
    EXPECT_EQ(ReadString("after"), "1"); // still in its section
    store.Group = "Other";
    EXPECT_EQ(ReadString("after"), "2");
    EXPECT_EQ(ReadString("Device"), "<unset>");
    store.Group = "";
    // Still two sections after three saves: no value line became a header.
    EXPECT_EQ(ParseText(File()).size(), 2u);
  }
  // A file written by hand reads the same way.
  Put("[Main]\r\nDevice=GPS [USB]\r\nPort=COM3\r\n");
  EXPECT_EQ(ReadString("Device"), "GPS [USB]");
  EXPECT_EQ(ReadString("Port"), "COM3");
}

// Brackets become "_". A ";" or "#" at the start is cleaned, and so is each blank before it. Only
// the first such byte counts as leading: " ;k" gives "_;k", because once the blank is replaced the
// ";" is no longer first.
TEST_F(TextStore, KeysAreCleanedSoThatTheirRowsReadBack) {
  struct Case {
    const char* name;
    const char* key;
    const char* stored;
  };
  const Case cases[] = {
      {"brackets", "Window[1]", "Window_1_"},
      {"bracketed word", "[x]", "_x_"},
      {"leading semicolon", ";k", "_k"},
      {"leading number sign", "#k", "_k"},
      {"semicolon inside stays", "a;b#c", "a;b#c"},
      {"leading blanks", "  lead", "__lead"},
      {"blanks then a comment sign", " ;k", "_;k"},
      {"tab then a comment sign", "\t#k", "_#k"},
      {"line breaks and equals sign", "a=b\r\n", "a_b__"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("[Main]\nbefore=1\n[Other]\nafter=2\n");
    const std::string v = "value";
    store.WriteString(c.key, &v, 1);
    // The read side cleans the key the same way, so the second write finds the row written by the
    // first.
    store.WriteString(c.key, &v, 1); // the same row again, not a second one
    EXPECT_EQ(File(), "[Main]\r\nbefore=1\r\n" + std::string(c.stored) +
                          "=value\r\n[Other]\r\nafter=2\r\n");
    EXPECT_EQ(ReadString(c.key), "value");
    EXPECT_EQ(ReadString(c.stored), "value");
    // Deleting by the cleaned name also removes the row and leaves both sections as before.
    store.DeleteValue(c.stored);
    EXPECT_EQ(File(), "[Main]\r\nbefore=1\r\n[Other]\r\nafter=2\r\n");
  }
}

// The format has no escape for a NUL, which would end the line on reading.
TEST_F(TextStore, ValuesHoldingANulAreNotWritten) {
  // The value contains a NUL, so nothing is written: the old value and the following row remain.
  Put("[Main]\nAddress=old\nafter=1\n");
  const std::string v("a\0[x]", 5);
  store.WriteString("Address", &v, 1);
  EXPECT_EQ(ReadString("Address"), "old");
  EXPECT_EQ(ReadString("after"), "1");
}

// An empty key is not matched to the "=v" row. Write, delete and read all do nothing, and the file
// keeps its LF line ends because it was never saved.
TEST_F(TextStore, EmptyNamesTouchNothing) {
  Put("[Main]\n; comment\n=v\n");
  const std::string v = "x";
  store.WriteString("", &v, 1);
  store.DeleteValue("");
  EXPECT_EQ(ReadString(""), "<unset>");
  EXPECT_EQ(File(), "[Main]\n; comment\n=v\n");
}

// A group containing a bracket or a line break cannot form a header line, so the write open fails
// and the write does nothing.
TEST_F(TextStore, SectionNamesThatCannotBeAHeaderAreNotCreated) {
  const char* groups[] = {"a]b", "a[b", "line\nbreak"};
  for (const char* group : groups) {
    SCOPED_TRACE(group);
    store.Group = group;
    EXPECT_FALSE(store.Open(true));
    const std::string v = "1";
    store.WriteString("k", &v, 1);
  }
  EXPECT_FALSE(fs::exists(path));
}

// ---- Hostile and oversized files ---------------------------------------------

TEST_F(TextStore, HostileFilesReadWithoutHarm) {
  // The inputs are long runs of backslashes, digits and minus signs, a malformed exponent, a
  // truncated multibyte sequence, NULs and 200,000 random bytes. Every typed read must return
  // without harm.
  std::mt19937 random(7);
  std::vector<std::string> files = {
      "[Main]\nk=\"" + std::string(300000, '\\') + "\n",
      "[Main]\nk=" + std::string(500000, '9') + "\n",
      "[Main]\nk=" + std::string(100000, '-') + "\n",
      "[Main]\nk=1e1e1e1e1e1e1e1e1e1e1e999\n",
      "[Main]\nk=\xF0\x9F\n",
      std::string("[Main]\0k=5\0", 11),
  };
  std::string junk = "[Main]\n";
  for (int i = 0; i < 200000; ++i)
    junk += static_cast<char>(random());
  files.push_back(junk);

  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(i);
    Put(files[i]);
    std::string s;
    store.ReadString("k", &s, 1);
    double d[4] = {};
    store.ReadDouble("k", d, 4);
    float f[4] = {};
    store.ReadFloat("k", f, 4);
    uint64_t u64[4] = {};
    store.ReadU64("k", u64, 4);
    int64_t i64[4] = {};
    store.ReadI64("k", i64, 4);
    int32_t i32[4] = {};
    store.ReadI32("k", i32, 4);
    uint16_t u16[4] = {};
    store.ReadU16("k", u16, 4);
    int16_t i16[4] = {};
    store.ReadI16("k", i16, 4);
    uint8_t u8[4] = {};
    store.ReadU8("k", u8, 4);
    bool b[4] = {};
    store.ReadBool("k", b, 4);
    // A save keeps every line and adds one.
    const std::string v = "1";
    store.WriteString("added", &v, 1);
    // The save must keep every line parsed from the original and add exactly one "added=1" line.
    std::vector<std::string> after = Lines(ParseText(File()));
    const auto added = std::find(after.begin(), after.end(), "added=1");
    ASSERT_NE(added, after.end());
    after.erase(added);
    EXPECT_EQ(after, Lines(ParseText(files[i])));
  }
}

// A file that was not read whole fails every open, so that no save can
// replace it with the part that was read.
TEST_F(TextStore, OversizedFilesAreNeitherReadNorOverwritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  // Each added LF is one more empty line, so the text ends up with far more than kMaxLines lines.
  std::string manyLines = "[Main]\r\nk=1\r\n";
  while (manyLines.size() < 2 * (settingsText::kMaxLines + 1))
    manyLines += "\n";
  std::string huge = "[Main]\r\nk=1\r\n";
  // Padding with blanks makes the file one byte larger than kMaxFileBytes.
  huge.resize(settingsText::kMaxFileBytes + 1, ' ');
  const Case cases[] = {{"too many lines", manyLines}, {"too large", huge}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.text);
    EXPECT_EQ(ReadString("k"), "<unset>");
    EXPECT_FALSE(store.Open(false));
    EXPECT_FALSE(store.Open(true));
    EXPECT_EQ(store.OpenCount(), 0u);
    const std::string v = "2";
    store.WriteString("k", &v, 1);
    store.DeleteAll();
    // Neither the write nor DeleteAll touched the file.
    EXPECT_EQ(File(), c.text);
  }
  // One byte less is read.
  huge.resize(settingsText::kMaxFileBytes);
  Put(huge);
  EXPECT_EQ(ReadString("k"), "1");
}

// ---- Exclusive access between stores ----------------------------------------

TEST_F(TextStore, AReaderWaitsForAnOpenWriter) {
  // The store holds a write open with an unsaved change. The reader thread's ReadString must wait
  // for the Close and then see the saved value.
  Put("[Main]\nk=old\n");
  ASSERT_TRUE(store.Open(true));
  const std::string v = "new";
  store.WriteString("k", &v, 1);

  std::atomic<bool> closed{false};
  // Outcome 1 needs both that the close had begun and that the saved value was read, so a read
  // done before the close fails the check.
  std::atomic<int> outcome{0}; // 1: read "new" after the close; 2: anything else
  std::thread reader([&] {
    settingsText other;
    other.Root = store.Root;
    std::string value;
    other.ReadString("k", &value, 1);
    outcome = closed && value == "new" ? 1 : 2;
  });
  // After 200 ms the reader still has no outcome, which shows that it is waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(outcome.load(), 0);
  // The flag is set before Close, so a reader that finishes only after the save sees it true.
  closed = true;
  store.Close(true);
  reader.join();
  EXPECT_EQ(outcome.load(), 1);
}

// A writer that waited for another must read what that one saved, not the
// file as it was when the wait began.
TEST_F(TextStore, AWaitingWriterReadsTheWholeSaveItWaitedFor) {
  Put("[Main]\nk=old\n");
  ASSERT_TRUE(store.Open(true));
  // Kept in memory until the close, the long value makes the first save much larger than the file
  // the second writer first found, so the final text shows whether it read the whole save.
  const std::string longer(5000, 'x');
  store.WriteString("long", &longer, 1); // kept in memory until the close

  std::atomic<bool> secondFailed{true};
  std::thread writer([&] {
    settingsText other;
    other.Root = store.Root;
    const std::string v = "2";
    other.WriteString("second", &v, 1);
    secondFailed = other.SaveFailed();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  store.Close(true);
  writer.join();
  // The second writer's row follows "long", so it was applied to the saved file.
  EXPECT_EQ(File(), "[Main]\r\nk=old\r\nlong=" + longer + "\r\nsecond=2\r\n");
  // Each save is told what became of it.
  EXPECT_FALSE(store.SaveFailed());
  EXPECT_FALSE(secondFailed.load());
}

// A file that cannot be opened for writing fails the open, and nothing is
// written anywhere.
TEST_F(TextStore, AFileThatCannotBeOpenedFailsTheWriteOpen) {
  // A regular file, so that a path below it cannot exist.
  WriteAll(dir / "plain", "not a folder");
  struct Case {
    const char* name;
    fs::path root;
  };
  // Root names a folder in the first case and a path below a regular file in the second; neither
  // can be opened as the settings file.
  const Case cases[] = {
      {"a folder", dir.Path()},
      {"below a file", dir / "plain" / "settings.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    settingsText other;
    other.Root = testfs::Utf8(c.root);
    EXPECT_FALSE(other.Open(true));
    EXPECT_EQ(other.OpenCount(), 0u);
    const std::string v = "1";
    other.WriteString("k", &v, 1);
    other.DeleteAll();
  }
  // Nothing was written anywhere: the plain file keeps its text and no settings file appeared.
  EXPECT_EQ(ReadAll(dir / "plain"), "not a folder");
  EXPECT_FALSE(fs::exists(dir / "settings.ini"));
}

TEST_F(TextStore, AFileHeldTooLongFailsTheOpenAfterTheLimit) {
  Put("[Main]\nk=held\n");
  ASSERT_TRUE(store.Open(true));
  settingsText other;
  other.Root = store.Root;
  // The other store gives up after waiting 100 ms for the holder.
  other.OpenWaitMs = 100;
  EXPECT_FALSE(other.Open(false));
  EXPECT_FALSE(other.Open(true));
  EXPECT_EQ(other.OpenCount(), 0u);
  std::string value = "default";
  // The failed open leaves the default, and the write below is lost.
  other.ReadString("k", &value, 1);
  EXPECT_EQ(value, "default");
  const std::string v = "lost";
  other.WriteString("k", &v, 1);
  // The holder's close without saving leaves the file as it was.
  store.Close(false);
  EXPECT_EQ(File(), "[Main]\nk=held\n");
  // Once the holder is gone the same store works.
  other.WriteString("k", &v, 1);
  EXPECT_EQ(File(), "[Main]\r\nk=lost\r\n");
}

// Every write that could not reach the disk says so, whatever made the open
// fail: the file held by another past the wait, or too large to read.
TEST_F(TextStore, AWriteThatCannotOpenTheFileIsAFailedSave) {
  // Each case writes or deletes through a store that cannot open the file, and SaveFailed must
  // then report it.
  struct Case {
    const char* name;
    std::function<void(settingsText&)> write;
    bool readOpen = false; // holds the file itself once read
  };
  const std::string v = "lost";
  const double d = 1.5;
  const int32_t n = 7;
  const Case cases[] = {
      {"WriteString", [&](settingsText& s) { s.WriteString("k", &v, 1); }},
      {"WriteDouble", [&](settingsText& s) { s.WriteDouble("d", &d, 1); }},
      {"Write32", [&](settingsText& s) { s.Write32("n", &n, 1); }},
      {"DeleteValue", [](settingsText& s) { s.DeleteValue("k"); }},
      {"DeleteAll", [](settingsText& s) { s.DeleteAll(); }},
      // Written into a read open: the saving close opens the file itself.
      {"saving close after a read open",
       [&](settingsText& s) {
         // The holder's write open succeeds while s has its read open, so the read open does not
         // keep the file locked; s's saving close must then wait for the holder and give up.
         settingsText holder;
         holder.Root = s.Root;
         ASSERT_TRUE(s.Open(false));
         s.WriteString("k", &v, 1);
         ASSERT_TRUE(holder.Open(true));
         s.Close(true);
         holder.Close(false);
       },
       true},
  };
  const std::string held = "[Main]\nk=held\n";
  const std::string large = "[Main]\nk=large\n" + std::string(settingsText::kMaxFileBytes, ';');
  for (const Case& c : cases) {
    for (const bool tooLarge : {false, true}) {
      if (tooLarge && c.readOpen)
        continue; // a file too large fails the read open already
      // Each case runs twice, once against a file held by another store and once against an
      // oversized file.
      SCOPED_TRACE(std::string(c.name) + (tooLarge ? ", file too large" : ", file held"));
      Put(held);
      settingsText other;
      other.Root = store.Root;
      other.OpenWaitMs = 100;
      // A first successful write clears SaveFailed, so the later true can only come from the
      // failed write.
      other.WriteString("before", &v, 1);
      ASSERT_FALSE(other.SaveFailed());
      // The held file has the same text again; the large one has kMaxFileBytes semicolons after
      // its rows, so it is too large to read.
      Put(tooLarge ? large : held);
      const bool hold = !tooLarge && !c.readOpen;
      if (hold) {
        ASSERT_TRUE(store.Open(true));
      }
      c.write(other);
      if (hold)
        store.Close(false);
      EXPECT_TRUE(other.SaveFailed());
      EXPECT_TRUE(File() == (tooLarge ? large : held)) << "the file was changed";
    }
  }
}

// ---- Backups ----------------------------------------------------------------

class TextBackup : public TextStore {
protected:
  // Backups sit beside the file, with a dot and the backup number added to its name.
  fs::path BackupFile(int n) const { return path.string() + "." + std::to_string(n); }
};

TEST_F(TextBackup, RotatesNineBackups) {
  Put("current");
  for (int n = 1; n <= 9; ++n)
    WriteAll(BackupFile(n), "backup " + std::to_string(n));
  // Every backup moves up one number, the ninth is dropped, and the current file is copied to ".1"
  // and kept.
  store.Backup();
  EXPECT_EQ(File(), "current");
  EXPECT_EQ(ReadAll(BackupFile(1)), "current");
  for (int n = 2; n <= 9; ++n)
    EXPECT_EQ(ReadAll(BackupFile(n)), "backup " + std::to_string(n - 1)) << n;
  EXPECT_FALSE(fs::exists(BackupFile(10)));
}

TEST_F(TextBackup, FillsTheGapsOfAnIncompleteRotation) {
  Put("v3");
  WriteAll(BackupFile(1), "v2");
  WriteAll(BackupFile(3), "v0");
  // Each existing backup moves up one number and missing ones stay missing: ".1" becomes ".2",
  // ".3" becomes ".4" and the current file becomes ".1".
  store.Backup();
  EXPECT_EQ(ReadAll(BackupFile(1)), "v3");
  EXPECT_EQ(ReadAll(BackupFile(2)), "v2");
  EXPECT_FALSE(fs::exists(BackupFile(3)));
  EXPECT_EQ(ReadAll(BackupFile(4)), "v0");

  // Without a Root, Backup and Recover do nothing and must not fail.
  settingsText nothing;
  nothing.Backup(); // no path: nothing to do
  nothing.Recover();
}

TEST_F(TextBackup, RecoverTakesTheNewestNonEmptyBackup) {
  Put("");
  WriteAll(BackupFile(1), "");
  WriteAll(BackupFile(2), "second");
  WriteAll(BackupFile(3), "third");
  // The current file is empty. ".1" is empty too, so the lowest-numbered backup with content,
  // ".2", is moved into place; the others stay.
  store.Recover();
  EXPECT_EQ(File(), "second");
  EXPECT_FALSE(fs::exists(BackupFile(2)));
  EXPECT_TRUE(fs::exists(BackupFile(1)));
  EXPECT_EQ(ReadAll(BackupFile(3)), "third");
}

TEST_F(TextBackup, RecoverLeavesAFileWithContentOrNoBackupAlone) {
  Put("content");
  WriteAll(BackupFile(1), "older");
  // A file with content is never replaced.
  store.Recover();
  EXPECT_EQ(File(), "content");

  Put("");
  fs::remove(BackupFile(1));
  WriteAll(BackupFile(1), "");
  // When every backup is empty, nothing is recovered and the empty backup stays.
  store.Recover();
  EXPECT_EQ(File(), "");
  EXPECT_TRUE(fs::exists(BackupFile(1)));

  WriteAll(BackupFile(5), "fifth");
  ASSERT_TRUE(store.Open(true));
  // Recover does nothing while the store is open; after the close it finds ".5", the only backup
  // with content.
  store.Recover(); // not while open
  store.Close(false);
  EXPECT_EQ(File(), "");
  store.Recover();
  EXPECT_EQ(File(), "fifth");
}

// ---- Programming errors -----------------------------------------------------

TEST(SettingsTextDeathTest, StringCountOtherThanOneIsFatal) {
  // The check in settingsTestUtil.h tells whether a death test can run here.
  if (!settingstest::FatalTrapTestable())
    GTEST_SKIP() << "Wine would start its debugger for the breakpoint";
  // The "threadsafe" style starts the death test's child by running the test binary anew.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  settingsText store;
  std::string values[2];
  // An empty pattern accepts any output; only the abnormal end is required, for counts of 2 and 0
  // on a read and 2 on a write.
  EXPECT_DEATH(store.ReadString("k", values, 2), "");
  EXPECT_DEATH(store.ReadString("k", values, 0), "");
  EXPECT_DEATH(store.WriteString("k", values, 2), "");
}

} // namespace
