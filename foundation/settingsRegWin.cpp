#include "foundation/settingsReg.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "foundation/dbgOut.h"
#include "foundation/mem.h"
#include "foundation/num.h"
#include "foundation/utf.h"

namespace {

std::wstring Wide(const char* text) {
  std::wstring out;
  if (text)
    utf8To16(out, text, utfAll);
  return out;
}

void AppendPart(std::wstring& path, const std::string& part) {
  if (part.empty())
    return;
  if (!path.empty() && path.back() != L'\\' && part.front() != '\\')
    path += L'\\';
  utf8To16(path, part.data(), part.size());
}

} // namespace

// The value the last query left in the store's buffer.
struct settingsRegData {
  uint32_t type = REG_NONE;
  const unsigned char* bytes = nullptr;
  uint32_t size = 0;

  // A REG_DWORD or REG_QWORD shorter than its type is ignored.
  bool IsDword() const { return type == REG_DWORD && size >= 4; }
  bool IsQword() const { return type == REG_QWORD && size >= 8; }
  uint32_t Dword() const { return Element<uint32_t>(0); }
  uint64_t Qword() const { return Element<uint64_t>(0); }

  // How many of count REG_BINARY elements the data holds whole.
  size_t Elements(size_t elementSize, size_t count) const {
    return type == REG_BINARY ? std::min<size_t>(count, size / elementSize) : 0;
  }
  template <typename E>
  E Element(size_t i) const {
    E v;
    std::memcpy(&v, bytes + i * sizeof(E), sizeof(E));
    return v;
  }

  // The data as UTF-16 text up to its first NUL, in UTF-8.
  std::string Text() const {
    std::string out;
    if (!bytes)
      return out;
    const auto* text = reinterpret_cast<const wchar_t*>(bytes);
    const size_t units = size / sizeof(wchar_t);
    const size_t len = static_cast<size_t>(std::find(text, text + units, L'\0') - text);
    if (len > 0)
      utf16To8(out, text, len);
    return out;
  }
};

namespace {

// "hex(b):01,02,...": up to eight byte fields, least significant first.
bool HexBytes(const std::string& text, uint64_t& value) {
  if (text.compare(0, 7, "hex(b):") != 0)
    return false;
  const char* p = text.c_str() + 7;
  uint64_t result = 0;
  for (int k = 0; k < 8; ++k) {
    char* end = nullptr;
    const unsigned long long field = std::strtoull(p, &end, 16);
    result |= static_cast<uint64_t>(field) << (8 * k);
    if (*end != ',')
      break;
    p = end + 1;
  }
  value = result;
  return true;
}

} // namespace

settingsReg::~settingsReg() {
  // The key is closed whatever the nesting, so that no handle outlives us.
  if (openCount_ > 0) {
    openCount_ = 1;
    Close(false);
  }
  memFree(buffer_);
}

std::wstring settingsReg::KeyPath() const {
  std::wstring path;
  utf8To16(path, Root.data(), Root.size());
  AppendPart(path, Group);
  AppendPart(path, Name);
  return path;
}

bool settingsReg::Open(bool write) {
  if (openCount_ > 0) {
    ++openCount_;
    return true;
  }
  const std::wstring path = KeyPath();
  HKEY key = nullptr;
  const LSTATUS status =
      write ? RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key, nullptr)
            : RegOpenKeyW(HKEY_CURRENT_USER, path.c_str(), &key);
  if (status != ERROR_SUCCESS)
    return false;
  key_ = key;
  openCount_ = 1;
  return true;
}

void settingsReg::Close(bool /*save*/) {
  if (openCount_ == 0 || --openCount_ > 0)
    return;
  RegCloseKey(static_cast<HKEY>(key_));
  key_ = nullptr;
}

bool settingsReg::Query(const char* name, uint32_t& type, uint32_t& size) {
  if (!Open(false))
    return false;
  const std::wstring wide = Wide(name);
  HKEY key = static_cast<HKEY>(key_);
  DWORD kind = REG_NONE;
  DWORD bytes = capacity_;
  LSTATUS status =
      RegQueryValueExW(key, wide.c_str(), nullptr, &kind, static_cast<BYTE*>(buffer_), &bytes);
  if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && !buffer_ && bytes > 0)) {
    if (bytes > kMaxValueBytes) {
      status = ERROR_MORE_DATA;
    } else {
      // The old contents are of no use: the value is read again whole.
      buffer_ = buffer_ ? memRealloc(buffer_, bytes, 0) : memAlloc(bytes);
      capacity_ = bytes;
      status = RegQueryValueExW(key, wide.c_str(), nullptr, &kind, static_cast<BYTE*>(buffer_),
                                &bytes);
    }
  }
  Close(false);
  type = kind;
  size = bytes;
  return status == ERROR_SUCCESS && bytes <= capacity_;
}

// Every read queries first and leaves its targets alone when the value is
// missing or of a type the read does not take.
bool settingsReg::Fetch(const char* name, settingsRegData& data) {
  if (!Query(name, data.type, data.size))
    return false;
  data.bytes = static_cast<const unsigned char*>(buffer_);
  return true;
}

void settingsReg::ReadString(const char* name, std::string* values, size_t count) {
  if (count != 1)
    fatalInternal(nullptr);
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.type != REG_SZ && data.type != REG_BINARY)
    return;
  *values = data.Text();
}

namespace {

// A REG_DWORD into a target: narrow integers clamp it (unsigned ones take it
// unsigned, signed ones as signed 32-bit), 64-bit unsigned ones take it
// unsigned, every other number as signed 32-bit.
template <typename T>
T FromDword(uint32_t raw) {
  if constexpr (std::is_same_v<T, bool>) {
    return raw != 0;
  } else if constexpr (std::is_integral_v<T> && sizeof(T) < 4) {
    if constexpr (std::is_signed_v<T>)
      return static_cast<T>(std::clamp<int32_t>(static_cast<int32_t>(raw),
                                                std::numeric_limits<T>::min(),
                                                std::numeric_limits<T>::max()));
    else
      return static_cast<T>(std::min<uint32_t>(raw, std::numeric_limits<T>::max()));
  } else if constexpr (std::is_unsigned_v<T>) {
    return static_cast<T>(raw);
  } else {
    return static_cast<T>(static_cast<int32_t>(raw));
  }
}

// How a REG_BINARY array stores one element of a target: bools as a byte,
// narrow integers as 32 bits, the rest as they are.
template <typename T>
constexpr size_t StoredSize() {
  if constexpr (std::is_same_v<T, bool>)
    return 1;
  else if constexpr (sizeof(T) < 4)
    return 4;
  else
    return sizeof(T);
}

template <typename T>
T FromElement(const settingsRegData& data, size_t i) {
  if constexpr (std::is_same_v<T, bool>)
    return data.bytes[i] != 0;  // another byte in a bool is undefined
  else if constexpr (sizeof(T) < 4)
    return FromDword<T>(data.Element<uint32_t>(i));
  else
    return data.Element<T>(i);
}

} // namespace

// Every number read: a REG_DWORD sets the first target; a REG_QWORD or a
// "hex(b):" REG_SZ sets the first 64-bit integer; floating-point targets
// read REG_SZ numbers as the writers leave them, one after the other, each
// with its own leading blanks; REG_BINARY fills the targets it holds whole.
template <typename T>
void settingsReg::ReadNumbers(const char* name, T* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword()) {
    values[0] = FromDword<T>(data.Dword());
    return;
  }
  if constexpr (std::is_integral_v<T> && sizeof(T) == 8) {
    uint64_t hex = 0;
    if (data.IsQword())
      values[0] = static_cast<T>(data.Qword());
    else if (data.type == REG_SZ && HexBytes(data.Text(), hex))
      values[0] = static_cast<T>(hex);
    if (data.type != REG_BINARY)
      return;
  }
  if constexpr (std::is_floating_point_v<T>) {
    if (data.type == REG_SZ) {
      const std::string text = data.Text();
      const char* p = text.c_str();
      for (size_t i = 0; i < count && *p; ++i) {
        const char* end = p;
        const double v = numStrToF64(p, &end, false);
        if constexpr (std::is_same_v<T, float>)
          values[i] = numF64ToF32(v);
        else
          values[i] = v;
        p = end;
      }
      return;
    }
  }
  const size_t n = data.Elements(StoredSize<T>(), count);
  for (size_t i = 0; i < n; ++i)
    values[i] = FromElement<T>(data, i);
}

void settingsReg::ReadDouble(const char* name, double* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadFloat(const char* name, float* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadU64(const char* name, uint64_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadI64(const char* name, int64_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadI32(const char* name, int32_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadU16(const char* name, uint16_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadI16(const char* name, int16_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadU8(const char* name, uint8_t* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::ReadBool(const char* name, bool* values, size_t count) {
  ReadNumbers(name, values, count);
}

void settingsReg::Set(const char* name, uint32_t type, const void* data, size_t size) {
  if (size > std::numeric_limits<DWORD>::max())
    return;
  const std::wstring wide = Wide(name);
  if (!Open(true))
    return;
  RegSetValueExW(static_cast<HKEY>(key_), wide.c_str(), 0, type,
                 static_cast<const BYTE*>(data), static_cast<DWORD>(size));
  Close(true);
}

void settingsReg::WriteString(const char* name, const std::string* values, size_t count) {
  if (count != 1)
    fatalInternal(nullptr);
  std::wstring text;
  utf8To16(text, values->data(), values->size());
  Set(name, REG_SZ, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
}

namespace {

// "1.500000 -2.000000": six decimals, "." whatever the region.
template <typename T>
std::string NumberText(const T* values, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0)
      text += ' ';
    text << utfFlt(6, 0, utfFlags(utfFmt::DotPoint), 'f', static_cast<double>(values[i]));
  }
  return text;
}

// Counts whose byte size does not fit a DWORD are written as nothing.
bool SizeFits(size_t count, size_t elementSize) {
  return count <= std::numeric_limits<DWORD>::max() / elementSize;
}

} // namespace

void settingsReg::WriteDouble(const char* name, const double* values, size_t count) {
  const std::string text = NumberText(values, count);
  WriteString(name, &text, 1);
}

void settingsReg::WriteFloat(const char* name, const float* values, size_t count) {
  const std::string text = NumberText(values, count);
  WriteString(name, &text, 1);
}

void settingsReg::Write64(const char* name, const int64_t* values, size_t count) {
  if (!SizeFits(count, 8))
    return;
  Set(name, count == 1 ? REG_QWORD : REG_BINARY, values, count * 8);
}

void settingsReg::Write32(const char* name, const int32_t* values, size_t count) {
  if (!SizeFits(count, 4))
    return;
  Set(name, count == 1 ? REG_DWORD : REG_BINARY, values, count * 4);
}

void settingsReg::WriteBool(const char* name, const bool* values, size_t count) {
  if (count == 1) {
    const DWORD v = values[0] ? 1 : 0;
    Set(name, REG_DWORD, &v, sizeof v);
    return;
  }
  if (!SizeFits(count, 1))
    return;
  Set(name, REG_BINARY, values, count);
}

void settingsReg::DeleteValue(const char* name) {
  const std::wstring wide = Wide(name);
  if (!Open(true))
    return;
  RegDeleteValueW(static_cast<HKEY>(key_), wide.c_str());
  Close(true);
}

void settingsReg::DeleteAll() {
  // Without a root the path names HKEY_CURRENT_USER itself, or a key right
  // below it that is not ours; neither may go.
  if (Root.find_first_not_of('\\') == std::string::npos)
    return;
  const std::wstring path = KeyPath();
  RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
}
