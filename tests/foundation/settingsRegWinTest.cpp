/*
 * Tests settingsReg, the registry-backed settings store, against the real registry below
 * HKEY_CURRENT_USER. Each RegStore test gets a fresh key path in SetUp and points store.Root at
 * it. Results are checked through the store's own readers or by reading raw values back with
 * GetRaw. SetRaw plants values of a chosen type and byte content, so the readers can be tried on
 * inputs the store's writers never produce. TearDown removes the whole tree again, including any
 * Group and Name subkeys a test used.
 */
#include "foundation/settingsReg.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/settingsItem.h"
#include "foundation/utf.h"
#include "settingsTestUtil.h"

namespace {

// Relative to HKEY_CURRENT_USER; SetUp joins each test's own key onto it with a backslash.
const wchar_t kParent[] = L"Software\\OrbiluxTest";

// Passes the explicit length to utf16To8, so an embedded NUL is kept. store.Root and SCOPED_TRACE
// take UTF-8, while the registry helpers here work in UTF-16.
std::string Utf8(const std::wstring& text) {
  std::string out;
  utf16To8(out, text.c_str(), text.size());
  return out;
}

// Copies raw memory into the byte-vector form that RegSetValueExW takes and GetRaw returns, so
// expected contents compare with ==.
std::vector<BYTE> Bytes(const void* data, size_t size) {
  const auto* p = static_cast<const BYTE*>(data);
  return std::vector<BYTE>(p, p + size);
}

// The object's bytes as stored in memory; on little-endian Windows, DWORD{1} gives {1,0,0,0},
// which is exactly a REG_DWORD's data.
template <typename T>
std::vector<BYTE> BytesOf(const T& value) {
  return Bytes(&value, sizeof value);
}

// UTF-16 code units plus the terminating NUL by default; L"12" gives 6 bytes. With withNul false
// the NUL is dropped, to test readers that tolerate its absence. An embedded NUL counts because
// size() covers it.
std::vector<BYTE> TextBytes(const std::wstring& text, bool withNul = true) {
  return Bytes(text.c_str(), (text.size() + (withNul ? 1 : 0)) * sizeof(wchar_t));
}

// Each test works under its own key below HKCU\Software\OrbiluxTest, so that
// test programs may run in parallel; the key goes again afterwards. The
// shared parent stays: Wine creates a path one key at a time, so deleting
// the parent while it is empty fails another program's create in between
// (ERROR_KEY_DELETED).
class RegStore : public ::testing::Test {
protected:
  // The process id, the tick count and a per-process atomic counter keep names apart, both across
  // parallel test programs and across tests in one program. Only the path is set here; nothing is
  // created, so tests can check that reading creates no key.
  void SetUp() override {
    static std::atomic<unsigned> counter{0};
    key = std::wstring(kParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(counter++);
    store.Root = Utf8(key);
  }
  // Removes the key with all its subkeys. The result is ignored because some tests never create
  // the key, or have already deleted it.
  void TearDown() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
  }

  // Any failure to open for reading counts as absent.
  static bool KeyExists(const std::wstring& path) {
    HKEY k = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS)
      return false;
    RegCloseKey(k);
    return true;
  }
  // Creates the key, and sub below it, if needed, then writes exactly the given type and bytes. An
  // ASSERT failure here returns only from this helper, not from the test.
  void SetRaw(const wchar_t* name, DWORD type, const std::vector<BYTE>& data,
              const std::wstring& sub = L"") {
    HKEY k = nullptr;
    const std::wstring path = sub.empty() ? key : key + L"\\" + sub;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                              &k, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(k, name, 0, type, data.data(), static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // The raw value: false when it is missing.
  bool GetRaw(const wchar_t* name, DWORD& type, std::vector<BYTE>& data,
              const std::wstring& sub = L"") {
    const std::wstring path = sub.empty() ? key : key + L"\\" + sub;
    // The first call passes no buffer and only learns the type and size. RRF_RT_ANY accepts every
    // type, and RRF_NOEXPAND leaves the data unexpanded.
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                     nullptr, &size) != ERROR_SUCCESS)
      return false;
    // The second call fills a buffer of the reported size; a missing value has already returned
    // false above.
    data.resize(size);
    return RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type,
                        data.data(), &size) == ERROR_SUCCESS;
  }

  // The test's key, relative to HKEY_CURRENT_USER, in UTF-16; store.Root holds the same path in
  // UTF-8.
  std::wstring key;
  settingsReg store;
};

// ---- Locations and opening --------------------------------------------------

TEST(SettingsRegPath, JoinsRootGroupAndName) {
  struct Case {
    const char* root;
    const char* group;
    const char* name;
    const wchar_t* path;
  };
  // Cases cover a trailing backslash on the root and leading backslashes on group and name, which
  // collapse into one separator each. Empty parts are skipped, an all-empty store gives an empty
  // path, and a UTF-8 root comes out as the matching UTF-16.
  const Case cases[] = {
      {"Software\\Veltamar\\Orbilux", "", "", L"Software\\Veltamar\\Orbilux"},
      {"Software\\A", "G", "", L"Software\\A\\G"},
      {"Software\\A", "", "N", L"Software\\A\\N"},
      {"Software\\A", "G", "N", L"Software\\A\\G\\N"},
      {"Software\\A\\", "G", "", L"Software\\A\\G"},
      {"Software\\A", "\\G", "\\N", L"Software\\A\\G\\N"},
      {"", "G", "N", L"G\\N"},
      {"", "", "", L""},
      {"Software\\\xC3\xA9t\xC3\xA9", "", "", L"Software\\\u00E9t\u00E9"},
  };
  for (const Case& c : cases) {
    settingsReg store;
    store.Root = c.root;
    store.Group = c.group;
    store.Name = c.name;
    // Streaming the three inputs, separated by |, tells the failing case apart.
    EXPECT_EQ(store.KeyPath(), c.path) << c.root << "|" << c.group << "|" << c.name;
  }
}

// A missing key leaves the target as it was. A failed Open(false) is not counted, and reading
// never creates the key.
TEST_F(RegStore, ReadOfAMissingKeyChangesNothingAndCreatesNothing) {
  int32_t value = 4003;
  store.ReadI32("Server port", &value, 1);
  EXPECT_EQ(value, 4003);
  EXPECT_FALSE(store.Open(false));
  EXPECT_EQ(store.OpenCount(), 0u);
  EXPECT_FALSE(KeyExists(key));
}

TEST_F(RegStore, GroupAndNameAreSubkeys) {
  store.Group = "G";
  store.Name = "N";
  const int32_t v = 12;
  // With Group "G" and Name "N", the value lands two subkeys down, at key\G\N, and a single int32
  // is stored as REG_DWORD.
  store.Write32("v", &v, 1);
  DWORD type = 0;
  std::vector<BYTE> data;
  ASSERT_TRUE(GetRaw(L"v", type, data, L"G\\N"));
  EXPECT_EQ(type, DWORD{REG_DWORD});
  int32_t back = 0;
  store.ReadI32("v", &back, 1);
  EXPECT_EQ(back, 12);
}

TEST_F(RegStore, NestedOpensUseTheFirstOpensKey) {
  SetRaw(L"k", REG_DWORD, BytesOf(DWORD{1}));
  ASSERT_TRUE(store.Open(false));
  // The second Open finds the key already open, so it only raises the count to 2 and reuses that
  // key; the write below still succeeds through it.
  ASSERT_TRUE(store.Open(true));
  EXPECT_EQ(store.OpenCount(), 2u);
  const int32_t v = 2;
  store.Write32("k", &v, 1); // through the key opened for reading
  // Closing the inner open drops the count by one. The later read sees the new value, 2.
  store.Close(true);
  EXPECT_EQ(store.OpenCount(), 1u);
  int32_t back = 0;
  store.ReadI32("k", &back, 1);
  EXPECT_EQ(back, 2);
  store.Close(false);
  EXPECT_EQ(store.OpenCount(), 0u);
  store.Close(false); // one too many does nothing
  EXPECT_EQ(store.OpenCount(), 0u);
}

// ---- Types written ----------------------------------------------------------

TEST_F(RegStore, WritersChooseTheRegistryType) {
  const int32_t i32[] = {1, -2, 3};
  const int64_t i64[] = {-5, 0x0102030405060708};
  const bool bools[] = {true, false, true};
  const double doubles[] = {1.5, -2};
  const float floats[] = {0.25f};
  // The literal is split so that the hex escape \x9F does not swallow the following e, which is
  // itself a hex digit.
  const std::string text = "Gr\xC3\xB6\xC3\x9F" "e";
  store.Write32("i32 one", i32, 1);
  store.Write32("i32 three", i32, 3);
  store.Write64("i64 one", i64, 1);
  store.Write64("i64 two", i64, 2);
  store.WriteBool("bool one", bools, 1);
  store.WriteBool("bool three", bools, 3);
  store.WriteDouble("double two", doubles, 2);
  store.WriteDouble("double none", doubles, 0);
  store.WriteFloat("float one", floats, 1);
  store.WriteString("text", &text, 1);

  struct Case {
    const wchar_t* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // A count of one picks REG_DWORD or REG_QWORD; more elements go as REG_BINARY raw bytes, so
  // three int32 make 12 bytes. Bools take one byte each in binary form but a whole DWORD when
  // single. Doubles and floats become REG_SZ text with six decimals, separated by spaces, and a
  // count of zero gives an empty string.
  const Case cases[] = {
      {L"i32 one", REG_DWORD, BytesOf(i32[0])},
      {L"i32 three", REG_BINARY, Bytes(i32, 12)},
      {L"i64 one", REG_QWORD, BytesOf(i64[0])},
      {L"i64 two", REG_BINARY, Bytes(i64, 16)},
      {L"bool one", REG_DWORD, BytesOf(DWORD{1})},
      {L"bool three", REG_BINARY, {1, 0, 1}},
      {L"double two", REG_SZ, TextBytes(L"1.500000 -2.000000")},
      {L"double none", REG_SZ, TextBytes(L"")},
      {L"float one", REG_SZ, TextBytes(L"0.250000")},
      {L"text", REG_SZ, TextBytes(L"Gr\u00F6\u00DFe")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name));
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(GetRaw(c.name, type, data));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(RegStore, CountsTooLargeForAValueWriteNothing) {
  const int64_t one = 1;
  // The byte size of such a count cannot be a registry value, so each writer refuses it before
  // touching the source; only 8 bytes exist behind the pointer.
  const size_t absurd = size_t{1} << 62; // never read: refused before
  store.Write64("big", &one, absurd);
  // The casts only give each writer a pointer of its type; nothing is read through them.
  store.Write32("big", reinterpret_cast<const int32_t*>(&one), absurd);
  store.WriteBool("big", reinterpret_cast<const bool*>(&one), absurd);
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_FALSE(GetRaw(L"big", type, data));
}

// ---- Types read -------------------------------------------------------------

TEST_F(RegStore, ArraysReadBackIntoAsManyTargetsAsTheyHold) {
  const int32_t three[] = {1, -2, 3};
  store.Write32("a", three, 3);
  int32_t five[] = {9, 9, 9, 9, 9};
  // Only as many targets as the value holds are filled: three of five, so the last two keep 9.
  store.ReadI32("a", five, 5);
  EXPECT_EQ(std::vector<int32_t>(five, five + 5), (std::vector<int32_t>{1, -2, 3, 9, 9}));

  // Six bytes hold one whole int32 and half of another. The half is dropped, so two[1] keeps 7.
  SetRaw(L"odd", REG_BINARY, {1, 0, 0, 0, 2, 0}); // one whole element and a half
  int32_t two[] = {7, 7};
  store.ReadI32("odd", two, 2);
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 7);

  const double d[] = {0.1, -7e300};
  // Doubles stored as REG_BINARY are read back bit for bit; backD[2] has no element and keeps 5.
  SetRaw(L"doubles", REG_BINARY, Bytes(d, sizeof d));
  double backD[3] = {0, 0, 5};
  store.ReadDouble("doubles", backD, 3);
  EXPECT_EQ(backD[0], 0.1);
  EXPECT_EQ(backD[1], -7e300);
  EXPECT_EQ(backD[2], 5);

  SetRaw(L"bools", REG_BINARY, {0, 5, 1});
  bool b[4] = {true, false, false, false};
  store.ReadBool("bools", b, 4);
  EXPECT_FALSE(b[0]);
  EXPECT_TRUE(b[1]); // any byte but 0
  EXPECT_TRUE(b[2]);
  EXPECT_FALSE(b[3]);
}

TEST_F(RegStore, NarrowReadsClamp) {
  struct Case {
    const char* name;
    DWORD raw;
    int expectU8, expectU16, expectI16;
  };
  // Unsigned targets take the DWORD as unsigned and clamp at their maximum, while int16 takes it
  // as signed int32 and clamps to [-32768, 32767]. So 0xFFFF8000 gives 255, 65535 and -32768, and
  // 40000 gives 255, 40000 and 32767.
  const Case cases[] = {
      {"300", 300, 255, 300, 300},
      {"70000", 70000, 255, 65535, 32767},
      {"40000", 40000, 255, 40000, 32767},
      {"0xFFFF8000", 0xFFFF8000, 255, 65535, -32768},
      {"0xFFFFFFFF", 0xFFFFFFFF, 255, 65535, -1},
      {"7", 7, 7, 7, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw(L"n", REG_DWORD, BytesOf(c.raw));
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    store.ReadU8("n", &u8, 1);
    store.ReadU16("n", &u16, 1);
    store.ReadI16("n", &i16, 1);
    EXPECT_EQ(u8, c.expectU8);
    EXPECT_EQ(u16, c.expectU16);
    EXPECT_EQ(i16, c.expectI16);
  }
  // Arrays clamp element by element.
  const int32_t elements[] = {-40000, 100, 300};
  store.Write32("arr", elements, 3);
  int16_t i16[3] = {};
  uint8_t u8[3] = {};
  store.ReadI16("arr", i16, 3);
  store.ReadU8("arr", u8, 3);
  EXPECT_EQ(i16[0], -32768);
  EXPECT_EQ(i16[2], 300);
  // As unsigned, -40000 is 4294927296, which clamps to 255.
  EXPECT_EQ(u8[0], 255); // -40000 taken unsigned
  EXPECT_EQ(u8[1], 100);
  EXPECT_EQ(u8[2], 255);
}

TEST_F(RegStore, WideReadsOfADword) {
  // One DWORD of all ones: signed wide targets sign-extend it to -1, uint64 zero-extends it to
  // 4294967295, and double and float convert from the signed value. A bool is true for any nonzero
  // value.
  SetRaw(L"n", REG_DWORD, BytesOf(DWORD{0xFFFFFFFF}));
  int64_t i64 = 0;
  uint64_t u64 = 0;
  double d = 0;
  float f = 0;
  bool b = false;
  store.ReadI64("n", &i64, 1);
  store.ReadU64("n", &u64, 1);
  store.ReadDouble("n", &d, 1);
  store.ReadFloat("n", &f, 1);
  store.ReadBool("n", &b, 1);
  EXPECT_EQ(i64, -1);
  EXPECT_EQ(u64, 4294967295u);
  EXPECT_EQ(d, -1.0);
  EXPECT_EQ(f, -1.0f);
  EXPECT_TRUE(b);

  SetRaw(L"m3", REG_DWORD, BytesOf(static_cast<DWORD>(-3)));
  store.ReadDouble("m3", &d, 1);
  EXPECT_EQ(d, -3.0);
  SetRaw(L"seven", REG_DWORD, BytesOf(DWORD{7}));
  b = false;
  store.ReadBool("seven", &b, 1);
  EXPECT_TRUE(b);
}

TEST_F(RegStore, ValuesOfAnotherTypeOrTooShortAreIgnored) {
  // Each reader accepts only its own types. A QWORD is not narrowed into an int32, a DWORD shorter
  // than 4 bytes and a QWORD shorter than 8 are skipped, integers are not parsed from REG_SZ text,
  // and REG_MULTI_SZ feeds neither numbers nor strings.
  SetRaw(L"q", REG_QWORD, BytesOf(uint64_t{5}));
  SetRaw(L"short dword", REG_DWORD, {1, 2});
  SetRaw(L"short qword", REG_QWORD, {1, 2, 3, 4});
  SetRaw(L"text", REG_SZ, TextBytes(L"12"));
  SetRaw(L"multi", REG_MULTI_SZ, TextBytes(L"a"));
  int32_t i32 = 77;
  store.ReadI32("q", &i32, 1);
  store.ReadI32("short dword", &i32, 1);
  store.ReadI32("text", &i32, 1);
  EXPECT_EQ(i32, 77);
  uint64_t u64 = 77;
  store.ReadU64("short qword", &u64, 1);
  store.ReadU64("multi", &u64, 1);
  EXPECT_EQ(u64, 77u);
  store.ReadU64("q", &u64, 1);
  EXPECT_EQ(u64, 5u);
  std::string s = "unchanged";
  store.ReadString("q", &s, 1);
  store.ReadString("multi", &s, 1);
  EXPECT_EQ(s, "unchanged");
  int32_t none[1] = {77};
  // A count of zero writes no target even though the value exists.
  store.ReadI32("q", none, 0); // no targets, nothing written
  EXPECT_EQ(none[0], 77);
}

TEST_F(RegStore, FloatingPointText) {
  const double d[] = {1.5, -2};
  store.WriteDouble("d", d, 2);
  double back[3] = {0, 0, 9};
  // Two numbers in the text fill two targets, and back[2] keeps 9.
  store.ReadDouble("d", back, 3);
  // The decimal reader scales by repeated tenths: equal but for the last bits.
  EXPECT_DOUBLE_EQ(back[0], 1.5);
  EXPECT_DOUBLE_EQ(back[1], -2.0);
  EXPECT_EQ(back[2], 9.0);
  float f[2] = {};
  // The same text also feeds float targets, where 1.5 and -2 come out exact.
  store.ReadFloat("d", f, 2);
  EXPECT_EQ(f[0], 1.5f);
  EXPECT_EQ(f[1], -2.0f);

  // Something that begins no number reads 0 for it and every later target.
  SetRaw(L"junk", REG_SZ, TextBytes(L"4 x 5"));
  double three[3] = {9, 9, 9};
  store.ReadDouble("junk", three, 3);
  EXPECT_EQ(three[0], 4.0);
  EXPECT_EQ(three[1], 0.0);
  EXPECT_EQ(three[2], 0.0);

  // 1e300 is beyond float's range, so the conversion gives positive infinity.
  SetRaw(L"huge", REG_SZ, TextBytes(L"1e300"));
  float inf = 0;
  store.ReadFloat("huge", &inf, 1);
  EXPECT_TRUE(std::isinf(inf) && inf > 0);
}

TEST_F(RegStore, HexBytesText) {
  struct Case {
    const char* name;
    const wchar_t* text;
    bool set;
    uint64_t value;
  };
  // After the lowercase prefix "hex(b):", comma-separated hex fields are ORed in little-endian
  // byte order, so 01..08 gives 0x0807060504030201. In "1ff,01", 0x1FF lands at byte 0 and 0x01<<8
  // adds a bit that is already set, so the result stays 0x1FF. Fields past the eighth are ignored,
  // parsing stops at a non-comma, and text without the prefix leaves both targets at 42.
  const Case cases[] = {
      {"eight bytes", L"hex(b):01,02,03,04,05,06,07,08", true, 0x0807060504030201},
      {"prefix in capitals", L"HEX(B):01,02,03,04,05,06,07,08", false, 0},
      {"one byte", L"hex(b):ff", true, 0xFF},
      {"nothing after the prefix", L"hex(b):", true, 0},
      {"ninth byte ignored", L"hex(b):01,00,00,00,00,00,00,00,09", true, 1},
      {"wide field is ORed in place", L"hex(b):1ff,01", true, 0x1FF},
      {"stops at a bad separator", L"hex(b):01;02", true, 1},
      {"other text", L"12", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw(L"h", REG_SZ, TextBytes(c.text));
    uint64_t u = 42;
    int64_t i = 42;
    store.ReadU64("h", &u, 1);
    store.ReadI64("h", &i, 1);
    EXPECT_EQ(u, c.set ? c.value : 42u);
    EXPECT_EQ(i, c.set ? static_cast<int64_t>(c.value) : 42);
  }
}

TEST_F(RegStore, Strings) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    const char* expected;
  };
  // A string can be read from REG_SZ or from REG_BINARY holding UTF-16. A missing NUL is
  // tolerated, an odd trailing byte is dropped, and reading stops at the first NUL. No data gives
  // "", a surrogate pair becomes four UTF-8 bytes, and a DWORD leaves the target unchanged.
  const Case cases[] = {
      {"text", REG_SZ, TextBytes(L"COM3"), "COM3"},
      {"binary holding UTF-16", REG_BINARY, TextBytes(L"COM4"), "COM4"},
      {"no terminating NUL", REG_SZ, TextBytes(L"COM5", false), "COM5"},
      {"odd size", REG_BINARY, {'A', 0, 'B', 0, 'C'}, "AB"},
      {"up to the first NUL", REG_SZ, TextBytes(std::wstring(L"ab\0cd", 5)), "ab"},
      {"empty", REG_SZ, {}, ""},
      {"non-ASCII", REG_SZ, TextBytes(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80"},
      {"dword", REG_DWORD, BytesOf(DWORD{5}), "unchanged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetRaw(L"s", c.type, c.data);
    std::string s = "unchanged";
    store.ReadString("s", &s, 1);
    EXPECT_EQ(s, c.expected);
  }
  // Euro sign in UTF-8, to check a non-ASCII round trip through UTF-16.
  const std::string written = "Port \xE2\x82\xAC";
  store.WriteString("w", &written, 1);
  std::string back;
  store.ReadString("w", &back, 1);
  EXPECT_EQ(back, written);
}

TEST_F(RegStore, QueryBufferGrowsToTheLargestValueOnly) {
  const std::vector<BYTE> small(100, 1);
  const std::vector<BYTE> large(10000, 2);
  SetRaw(L"small", REG_BINARY, small);
  SetRaw(L"large", REG_BINARY, large);
  bool b[1] = {};
  store.ReadBool("small", b, 1);
  // The shared query buffer grows to exactly the largest value read so far.
  EXPECT_EQ(store.QueryCapacity(), 100u);
  std::vector<uint8_t> u8(2500);
  // 2500 targets of 4 bytes need all 10000 bytes. Each element, 0x02020202, clamps to 255.
  store.ReadU8("large", u8.data(), u8.size()); // 4-byte elements 0x02020202
  EXPECT_EQ(store.QueryCapacity(), 10000u);
  EXPECT_EQ(u8.back(), 255);
  b[0] = false;
  // Reading a smaller value afterwards keeps the larger buffer; it never shrinks.
  store.ReadBool("small", b, 1);
  EXPECT_TRUE(b[0]);
  EXPECT_EQ(store.QueryCapacity(), 10000u);
}

TEST_F(RegStore, ValueLargerThanTheBoundReadsAsMissing) {
  // Four bytes past the store's bound.
  std::vector<BYTE> huge(settingsReg::kMaxValueBytes + 4, 1);
  SetRaw(L"huge", REG_BINARY, huge);
  int32_t v = 77;
  // Too large means treated as missing: the target is untouched and the buffer is not grown, so
  // capacity stays 0.
  store.ReadI32("huge", &v, 1);
  EXPECT_EQ(v, 77);
  EXPECT_EQ(store.QueryCapacity(), 0u);
  // Removed first so that only the value exactly at the bound is left; that one is read, and its
  // first 4 bytes give 0x01010101.
  RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"huge");
  huge.resize(settingsReg::kMaxValueBytes);
  SetRaw(L"bound", REG_BINARY, huge);
  store.ReadI32("bound", &v, 1);
  EXPECT_EQ(v, 0x01010101);
}

// ---- Deleting ---------------------------------------------------------------

TEST_F(RegStore, DeleteValueAndDeleteAll) {
  SetRaw(L"a", REG_DWORD, BytesOf(DWORD{1}));
  SetRaw(L"b", REG_DWORD, BytesOf(DWORD{2}));
  SetRaw(L"c", REG_DWORD, BytesOf(DWORD{3}), L"sub\\deeper");
  store.DeleteValue("a");
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_FALSE(GetRaw(L"a", type, data));
  EXPECT_TRUE(GetRaw(L"b", type, data));
  // DeleteAll removes the root key together with its nested subkeys sub\deeper, and leaves no open
  // counted.
  store.DeleteAll();
  EXPECT_FALSE(KeyExists(key));
  EXPECT_EQ(store.OpenCount(), 0u);
}

// A store without a root must never take HKEY_CURRENT_USER, or a key right
// below it, with it. HKEY_CURRENT_USER is mapped onto the test's own key
// first, and the test runs only when that mapping demonstrably holds.
TEST_F(RegStore, DeleteAllWithoutARootDeletesNothing) {
  HKEY mapped = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &mapped, nullptr),
            ERROR_SUCCESS);
  // Markers 1 to 4 sit at the key itself, G, G\N and N, so a deletion anywhere among them would
  // show.
  SetRaw(L"marker", REG_DWORD, BytesOf(DWORD{1}));
  SetRaw(L"marker", REG_DWORD, BytesOf(DWORD{2}), L"G");
  SetRaw(L"marker", REG_DWORD, BytesOf(DWORD{3}), L"G\\N");
  SetRaw(L"marker", REG_DWORD, BytesOf(DWORD{4}), L"N");
  // RegOverridePredefKey redirects HKEY_CURRENT_USER to the test key for this process only.
  if (RegOverridePredefKey(HKEY_CURRENT_USER, mapped) != ERROR_SUCCESS) {
    RegCloseKey(mapped);
    GTEST_SKIP() << "HKEY_CURRENT_USER cannot be mapped here";
  }
  DWORD marker = 0;
  DWORD size = sizeof marker;
  // The marker at the mapped root reads 1 only if the redirection is really in effect.
  const bool holds = RegGetValueW(HKEY_CURRENT_USER, nullptr, L"marker", RRF_RT_REG_DWORD,
                                  nullptr, &marker, &size) == ERROR_SUCCESS &&
                     marker == 1;
  if (holds) {
    // Each of the 27 combinations of a root made only of backslashes with an empty, G or N group
    // and name must delete nothing, even where group or name alone would name one of the marked
    // subkeys.
    const char* const roots[] = {"", "\\", "\\\\"};
    const char* const parts[] = {"", "G", "N"};
    for (const char* root : roots) {
      for (const char* group : parts) {
        for (const char* name : parts) {
          settingsReg empty;
          empty.Root = root;
          empty.Group = group;
          empty.Name = name;
          empty.DeleteAll();
        }
      }
    }
    const wchar_t* const subkeys[] = {nullptr, L"G", L"G\\N", L"N"};
    for (DWORD i = 0; i < 4; ++i) {
      marker = 0;
      size = sizeof marker;
      EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, subkeys[i], L"marker", RRF_RT_REG_DWORD, nullptr,
                             &marker, &size),
                ERROR_SUCCESS)
          << i;
      EXPECT_EQ(marker, i + 1);
    }
  }
  // Passing null restores the real HKEY_CURRENT_USER. This must come before the skip and before
  // KeyExists, which would otherwise look inside the mapped key.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(mapped);
  if (!holds)
    GTEST_SKIP() << "HKEY_CURRENT_USER was not mapped";
  EXPECT_TRUE(KeyExists(key));
}

// ---- With the settings items ------------------------------------------------

TEST_F(RegStore, TheMainWindowsItemsRoundTrip) {
  struct Items {
    std::vector<settingsItem*> list;
    settingsItemStr connection{&list, "Connection", ""};
    settingsItemStr port{&list, "Serial port", ""};
    settingsItemInt serverPort{&list, "Server port", 4003};
    settingsItemBool serverEnabled{&list, "Server enabled", false};
    settingsItemStr address{&list, "TCP address", ""};
  };
  Items first;
  // Loading from an absent key gives every default and must not create the key.
  settingsLoadAll(&store, &first.list);
  EXPECT_EQ(first.serverPort.Value, 4003);
  EXPECT_FALSE(KeyExists(key));

  std::vector<settingsItem*> none;
  settingsSaveAll(&store, &none);
  EXPECT_FALSE(KeyExists(key)); // an empty list creates no key

  first.connection.Value = "Network";
  first.port.Value = "COM7";
  first.serverPort.Value = 5001;
  first.serverEnabled.Value = true;
  first.address.Value = "gnss.local:4003";
  settingsSaveAll(&store, &first.list);
  // SaveAll closes every open it makes, leaving the count at zero.
  EXPECT_EQ(store.OpenCount(), 0u);

  Items second;
  settingsLoadAll(&store, &second.list);
  EXPECT_EQ(second.connection.Value, "Network");
  EXPECT_EQ(second.port.Value, "COM7");
  EXPECT_EQ(second.serverPort.Value, 5001);
  EXPECT_TRUE(second.serverEnabled.Value);
  EXPECT_EQ(second.address.Value, "gnss.local:4003");
  DWORD type = 0;
  std::vector<BYTE> data;
  // The bool item goes through WriteBool, which stores one value as REG_DWORD.
  ASSERT_TRUE(GetRaw(L"Server enabled", type, data));
  EXPECT_EQ(type, DWORD{REG_DWORD});
}

// ---- Programming errors -----------------------------------------------------

TEST(SettingsRegDeathTest, StringCountOtherThanOneIsFatal) {
  if (!settingstest::FatalTrapTestable())
    GTEST_SKIP() << "Wine would start its debugger for the breakpoint";
  // The threadsafe style runs each death statement in a freshly started copy of the test program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  settingsReg store;
  store.Root = "Software\\OrbiluxTest\\never";
  std::string values[2];
  // String reads and writes accept exactly one value, so counts 2 and 0 must both end the process.
  EXPECT_DEATH(store.ReadString("k", values, 2), "");
  EXPECT_DEATH(store.WriteString("k", values, 0), "");
}

} // namespace
