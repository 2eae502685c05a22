// UTF-8 text: conversions, code-point editing and the number format records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Format options. Each sets one bit of a record's flag set (see utfFmtBit);
// the order of the bits is historical, not the order of the values.
enum class utfFmt : uint8_t {
  Alternate = 0, // "0x"/"0X" for x/X; floats keep separator and trailing zeros
  DotPoint = 1,  // "." instead of the regional decimal separator
  Plus = 2,      // "+" before a non-negative number
  Left = 3,      // left-justify in the field width
  Space = 6,     // blank before a non-negative number when Plus is absent
  ZeroFill = 11, // pad with zeros after the sign (ignored with Left)
  None = 255,    // any value above 11 contributes no bit
};

constexpr uint16_t utfFmtBit(utfFmt option) {
  constexpr uint16_t bits[12] = {0x001, 0x002, 0x004, 0x010, 0x020, 0x040,
                                 0x008, 0x080, 0x100, 0x200, 0x400, 0x800};
  const unsigned v = static_cast<unsigned>(option);
  return v < 12 ? bits[v] : 0;
}

// The flag set of several options: utfFlags(utfFmt::DotPoint, utfFmt::Left).
template <typename... Options>
constexpr uint16_t utfFlags(Options... options) {
  return static_cast<uint16_t>((0 | ... | utfFmtBit(options)));
}

// Integer format record. Conversions: d, i (signed), u, x, X, o, b.
struct utfInt {
  int32_t precision = 1; // minimum number of digits
  int32_t width = 0;     // minimum field width; negative means none
  uint16_t flags = 0;    // utfFmtBit set, low 12 bits
  char conversion = 'd';
  int64_t value = 0;

  utfInt() = default;
  utfInt(int32_t precision, int32_t width, uint16_t flags, char conversion, int64_t value)
      : precision(precision), width(width), flags(flags), conversion(conversion), value(value) {}
  utfInt(utfFmt a, utfFmt b, char conversion, int64_t value, unsigned width)
      : width(static_cast<int32_t>(width)), flags(utfFlags(a, b)), conversion(conversion),
        value(value) {}
};

// Floating-point format record. Conversions: e, E, f, F, g, G.
struct utfFlt {
  int32_t precision = 6;
  int32_t width = 0;
  uint16_t flags = 0;
  char conversion = 'f';
  double value = 0;

  utfFlt() = default;
  utfFlt(int32_t precision, int32_t width, uint16_t flags, char conversion, double value)
      : precision(precision), width(width), flags(flags), conversion(conversion), value(value) {}
  utfFlt(utfFmt a, utfFmt b, char conversion, double value, unsigned width)
      : width(static_cast<int32_t>(width)), flags(utfFlags(a, b)), conversion(conversion),
        value(value) {}
  utfFlt(utfFmt a, utfFmt b, char conversion, double value, unsigned width, int precision)
      : precision(precision), width(static_cast<int32_t>(width)), flags(utfFlags(a, b)),
        conversion(conversion), value(value) {}
};

// All ones: up to the terminating zero.
constexpr size_t utfAll = static_cast<size_t>(-1);

// Conversions append to out and stop at a zero, at the count, or at the
// first invalid sequence (what came before it stays). UTF-16 units travel in
// wchar_t, which is 16 bits on Windows; on other platforms each wchar_t holds
// one UTF-16 unit as well.
void utf8To16(std::wstring& out, const char* text, size_t count);
void utf16To8(std::string& out, const wchar_t* text, size_t count);
void utf32To8(std::string& out, const char32_t* text, size_t count);

// Code-point editing. Indexes and counts are in code points; a code point
// starts at every byte that is not a continuation byte (10xxxxxx).
size_t utfLength(const char* text, size_t count);
size_t utfOffset(const char* text, size_t index);
void utfErase(std::string& s, size_t index, size_t count);
void utfInsert(std::string& s, size_t index, char32_t cp);
void utfReplace(std::string& s, char32_t from, char32_t to);
// Cuts s to at most maxBytes without leaving a partial sequence at the end.
void utfTruncate(std::string& s, size_t maxBytes);

std::string& operator<<(std::string& s, const char* text); // null appends "(null)"
std::string& operator<<(std::string& s, const std::string& text);
std::string& operator<<(std::string& s, char c);
std::string& operator<<(std::string& s, const utfInt& record);
std::string& operator<<(std::string& s, const utfFlt& record);

// Applies sign and field width to the number that occupies s from start on.
void utfPad(std::string& s, size_t start, bool isSigned, bool negative, const utfInt& record);
void utfPad(std::string& s, size_t start, bool isSigned, bool negative, const utfFlt& record);

// "Error <code> - <system message>" (Windows only).
std::string winErrorText(uint32_t code);
