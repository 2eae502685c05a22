// The settings store in the current user's registry (Windows only): the
// key HKEY_CURRENT_USER\<root>\<group>\<name>, 32-bit and boolean values
// as REG_DWORD, 64-bit as REG_QWORD, arrays as REG_BINARY, strings and
// floating-point values as REG_SZ.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/settingsStore.h"

struct settingsRegData;

class settingsReg : public settingsStore {
public:
  // Largest value a read accepts; a larger one reads as missing.
  static constexpr uint32_t kMaxValueBytes = 16u << 20;

  settingsReg() = default;
  ~settingsReg();

  bool Open(bool write) override;
  void Close(bool save) override;
  void DeleteValue(const char* name) override;
  // Removes the whole key with its values and subkeys. Refused when the
  // root is empty or only backslashes.
  void DeleteAll() override;

  void ReadString(const char* name, std::string* values, size_t count) override;
  void ReadDouble(const char* name, double* values, size_t count) override;
  void ReadFloat(const char* name, float* values, size_t count) override;
  void ReadU64(const char* name, uint64_t* values, size_t count) override;
  void ReadI64(const char* name, int64_t* values, size_t count) override;
  void ReadI32(const char* name, int32_t* values, size_t count) override;
  void ReadU16(const char* name, uint16_t* values, size_t count) override;
  void ReadI16(const char* name, int16_t* values, size_t count) override;
  void ReadU8(const char* name, uint8_t* values, size_t count) override;
  void ReadBool(const char* name, bool* values, size_t count) override;

  // Nothing to do in the registry.
  void Recover() override {}
  void Backup() override {}

  void WriteString(const char* name, const std::string* values, size_t count) override;
  void WriteDouble(const char* name, const double* values, size_t count) override;
  void WriteFloat(const char* name, const float* values, size_t count) override;
  void Write64(const char* name, const int64_t* values, size_t count) override;
  void Write32(const char* name, const int32_t* values, size_t count) override;
  void WriteBool(const char* name, const bool* values, size_t count) override;

  // root, "\" group, "\" name, without doubled separators.
  std::wstring KeyPath() const;
  uint32_t QueryCapacity() const { return capacity_; }

private:
  // Reads the value into the query buffer; false when it is missing.
  bool Query(const char* name, uint32_t& type, uint32_t& size);
  // Query, with a view of the data in the buffer.
  bool Fetch(const char* name, settingsRegData& data);
  // The one body of every number read.
  template <typename T> void ReadNumbers(const char* name, T* values, size_t count);
  // One RegSetValueExW inside a write open; nothing for more than 4 GiB.
  void Set(const char* name, uint32_t type, const void* data, size_t size);

  void* key_ = nullptr;     // HKEY while the open count is above 0
  void* buffer_ = nullptr;  // from the memory manager; only grows
  uint32_t capacity_ = 0;
};
