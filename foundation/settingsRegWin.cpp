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

// A 32-bit registry number into a narrower target: unsigned targets take it
// unsigned, signed ones as signed 32-bit; both clamp.
template <typename T>
T Clamp32(uint32_t raw) {
  if constexpr (std::is_signed_v<T>) {
    const auto v = static_cast<int32_t>(raw);
    return static_cast<T>(std::clamp<int32_t>(v, std::numeric_limits<T>::min(),
                                              std::numeric_limits<T>::max()));
  } else {
    return static_cast<T>(std::min<uint32_t>(raw, std::numeric_limits<T>::max()));
  }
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

// REG_BINARY elements of 4 bytes clamped into a narrow target; a REG_DWORD
// sets the first target.
template <typename T>
void ReadNarrow(const settingsRegData& data, T* values, size_t count) {
  if (data.IsDword()) {
    values[0] = Clamp32<T>(data.Dword());
    return;
  }
  const size_t n = data.Elements(4, count);
  for (size_t i = 0; i < n; ++i)
    values[i] = Clamp32<T>(data.Element<uint32_t>(i));
}

// REG_BINARY elements copied as they are.
template <typename T>
void CopyElements(const settingsRegData& data, T* values, size_t count) {
  const size_t n = data.Elements(sizeof(T), count);
  for (size_t i = 0; i < n; ++i)
    values[i] = data.Element<T>(i);
}

// REG_SZ numbers as the floating-point writers leave them: one after the
// other, each with its own leading blanks.
template <typename T, typename Convert>
void ReadNumberText(const settingsRegData& data, T* values, size_t count, Convert convert) {
  const std::string text = data.Text();
  const char* p = text.c_str();
  for (size_t i = 0; i < count && *p; ++i) {
    const char* end = p;
    values[i] = convert(numStrToF64(p, &end, false));
    p = end;
  }
}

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

void settingsReg::ReadDouble(const char* name, double* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword())
    values[0] = static_cast<int32_t>(data.Dword());
  else if (data.type == REG_SZ)
    ReadNumberText(data, values, count, [](double v) { return v; });
  else
    CopyElements(data, values, count);
}

void settingsReg::ReadFloat(const char* name, float* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword())
    values[0] = static_cast<float>(static_cast<int32_t>(data.Dword()));
  else if (data.type == REG_SZ)
    ReadNumberText(data, values, count, numF64ToF32);
  else
    CopyElements(data, values, count);
}

void settingsReg::ReadU64(const char* name, uint64_t* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword())
    values[0] = data.Dword();
  else if (data.IsQword())
    values[0] = data.Qword();
  else if (data.type == REG_SZ)
    HexBytes(data.Text(), values[0]);
  else
    CopyElements(data, values, count);
}

void settingsReg::ReadI64(const char* name, int64_t* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  uint64_t hex = 0;
  if (data.IsDword())
    values[0] = static_cast<int32_t>(data.Dword());
  else if (data.IsQword())
    values[0] = static_cast<int64_t>(data.Qword());
  else if (data.type == REG_SZ && HexBytes(data.Text(), hex))
    values[0] = static_cast<int64_t>(hex);
  else
    CopyElements(data, values, count);
}

void settingsReg::ReadI32(const char* name, int32_t* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword())
    values[0] = static_cast<int32_t>(data.Dword());
  else
    CopyElements(data, values, count);
}

template <typename T>
void settingsReg::FetchNarrow(const char* name, T* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  ReadNarrow(data, values, count);
}

void settingsReg::ReadU16(const char* name, uint16_t* values, size_t count) {
  FetchNarrow(name, values, count);
}

void settingsReg::ReadI16(const char* name, int16_t* values, size_t count) {
  FetchNarrow(name, values, count);
}

void settingsReg::ReadU8(const char* name, uint8_t* values, size_t count) {
  FetchNarrow(name, values, count);
}

void settingsReg::ReadBool(const char* name, bool* values, size_t count) {
  if (count == 0)
    return;
  settingsRegData data;
  if (!Fetch(name, data))
    return;
  if (data.IsDword()) {
    values[0] = data.Dword() != 0;
    return;
  }
  // Any byte but 0 is true; storing another byte in a bool is undefined.
  const size_t n = data.Elements(1, count);
  for (size_t i = 0; i < n; ++i)
    values[i] = data.bytes[i] != 0;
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
