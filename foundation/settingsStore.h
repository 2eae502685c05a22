// The one interface through which settings are read and written: named
// values of a few scalar types, each an array with a count, kept under a
// root, an optional group and an optional name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class settingsStore {
public:
  // Opens the location, or only counts when it is open already (the first
  // open's mode stays in force). False leaves the store closed.
  virtual bool Open(bool write) = 0;
  // Counts down; the last close releases the location (a text store writes
  // its file when save is true).
  virtual void Close(bool save) = 0;
  virtual void DeleteValue(const char* name) = 0;
  virtual void DeleteAll() = 0;

  // Reads leave every target they do not set unchanged; a missing value or
  // one of an unusable type sets none. ReadString takes count 1 only.
  virtual void ReadString(const char* name, std::string* values, size_t count) = 0;
  virtual void ReadDouble(const char* name, double* values, size_t count) = 0;
  virtual void ReadFloat(const char* name, float* values, size_t count) = 0;
  virtual void ReadU64(const char* name, uint64_t* values, size_t count) = 0;
  virtual void ReadI64(const char* name, int64_t* values, size_t count) = 0;
  virtual void ReadI32(const char* name, int32_t* values, size_t count) = 0;
  virtual void ReadU16(const char* name, uint16_t* values, size_t count) = 0;
  virtual void ReadI16(const char* name, int16_t* values, size_t count) = 0;
  virtual void ReadU8(const char* name, uint8_t* values, size_t count) = 0;
  virtual void ReadBool(const char* name, bool* values, size_t count) = 0;

  virtual void Recover() = 0;
  virtual void Backup() = 0;

  // 16- and 8-bit values are written with Write32 and read back with the
  // narrowing reads, which clamp. WriteString takes count 1 only.
  virtual void WriteString(const char* name, const std::string* values, size_t count) = 0;
  virtual void WriteDouble(const char* name, const double* values, size_t count) = 0;
  virtual void WriteFloat(const char* name, const float* values, size_t count) = 0;
  // One writer for both signednesses.
  virtual void Write64(const char* name, const int64_t* values, size_t count) = 0;
  virtual void Write32(const char* name, const int32_t* values, size_t count) = 0;
  virtual void WriteBool(const char* name, const bool* values, size_t count) = 0;

  uint32_t OpenCount() const { return openCount_; }

protected:
  settingsStore() = default;
  // Stores are members or locals, destroyed as their own class.
  ~settingsStore() = default;
  settingsStore(const settingsStore&) = delete;
  settingsStore& operator=(const settingsStore&) = delete;

  uint32_t openCount_ = 0;

public:
  // Assigned by the owner before the first open.
  std::string Name;  // innermost part of the location; may be empty
  std::string Root;  // registry key below HKEY_CURRENT_USER, or the file's path
  std::string Group; // middle part; may be empty
};
