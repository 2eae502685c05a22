// The settings store over a UTF-8 text file of sections and key=value lines.
// The whole file is read on open, edited in memory and written back on the
// saving close, keeping comments, blank lines and the order of everything
// it did not change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/fileIO.h"
#include "foundation/settingsStore.h"
#include "foundation/utf.h"

class settingsText : public settingsStore {
public:
  // One line of the file.
  struct KeyValueRow {
    KeyValueRow() = default;
    // Parses one line (without its line end).
    KeyValueRow(const char* text, size_t len);
    // Sets the value and rebuilds the line, quoting the value when needed.
    void Value(const std::string& value);

    std::string key;   // empty for comments, blank lines and lines without "="
    std::string line;  // the whole line as it is written back
    std::string value; // decoded
  };

  struct Section {
    std::string header; // as read, text around the brackets included; empty
                        // for the nameless section before the first header
    std::vector<KeyValueRow> rows;
    std::string name;   // the text between the brackets
  };

  // Bounds of a file this store will read. A larger file is left alone:
  // every open of it fails, so nothing overwrites it.
  static constexpr uint64_t kMaxFileBytes = 4u << 20;
  static constexpr size_t kMaxLines = 65536;

  settingsText();
  ~settingsText();

  bool Open(bool write) override;
  void Close(bool save) override;
  void DeleteValue(const char* name) override;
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

  // Replaces an emptied file by its newest non-empty backup (closed store
  // only).
  void Recover() override;
  // Rotates up to nine numbered backups, path.1 the newest copy.
  void Backup() override;

  void WriteString(const char* name, const std::string* values, size_t count) override;
  void WriteDouble(const char* name, const double* values, size_t count) override;
  void WriteFloat(const char* name, const float* values, size_t count) override;
  void Write64(const char* name, const int64_t* values, size_t count) override;
  void Write32(const char* name, const int32_t* values, size_t count) override;
  void WriteBool(const char* name, const bool* values, size_t count) override;

  // path, separator, number: "settings.ini" '.' 3 -> "settings.ini.3".
  static std::string BackupName(const std::string& path, char separator, utfInt number);

  // The file format as pure functions over buffers. Parse appends the
  // sections of text (a leading byte-order mark is skipped) and returns
  // false, with nothing appended, for more than kMaxLines lines. Compose
  // writes every line back with CR LF.
  static bool Parse(const char* text, size_t length, std::vector<Section>& sections);
  static std::string Compose(const std::vector<Section>& sections);
  // "group - name", "group", "name", or "Main" when both are empty.
  static std::string SectionName(const std::string& group, const std::string& name);

  // How long an open waits while another store or process holds the file;
  // the open fails after it.
  uint32_t OpenWaitMs = fileIO::kWaitLimitMs;

  // The last write or saving close could not write the file (nor open it);
  // the file was left as it was.
  bool SaveFailed() const { return saveFailed_; }

private:
  // The path in UTF-16; false when the root is empty or does not convert
  // whole (another file would be opened).
  bool FilePath(std::wstring& path) const;
  std::wstring BackupPath(int number) const;
  // Parses all of the file into the sections; false when it is too large
  // or could not be read whole.
  bool ReadWhole(fileIO& file);
  // Writes the text in place of the held file; false when the file is left
  // as it was.
  bool Save(fileIO& held, const std::string& text);
  // Open(true) for a write of its own; a failed open is a failed save.
  bool OpenToWrite();
  Section* Current();
  Section& WritableSection();
  KeyValueRow* FindRow(const std::string& key);

  size_t current_ = static_cast<size_t>(-1); // index into sections_
  std::unique_ptr<fileIO> file_;             // held from a write open to the last close
  std::string sectionName_;
  std::vector<Section> sections_;
  bool saveFailed_ = false;
};
