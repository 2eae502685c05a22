#include "foundation/settingsText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/dbgOut.h"
#include "foundation/fileIO.h"
#include "foundation/mem.h"
#include "foundation/num.h"

namespace {

constexpr uint32_t kReadFlags = fileIO::Exclusive | fileIO::Wait | fileIO::ReadOnly;
constexpr uint32_t kWriteFlags = fileIO::Exclusive | fileIO::Wait | fileIO::Create;
constexpr size_t kNone = static_cast<size_t>(-1);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p) {
  while (IsBlank(*p))
    ++p;
  return p;
}

// Exactly one "[" and, after it, exactly one "]"; name receives the text
// between them. An "=" before the "[" makes the line a row: a value such as
// "GPS [USB]" must not turn its line into a header and carry every row after
// it into another section.
bool IsHeader(const char* text, size_t len, std::string* name) {
  size_t open = kNone;
  size_t close = kNone;
  for (size_t i = 0; i < len; ++i) {
    if (text[i] == '=' && open == kNone)
      return false;
    if (text[i] == '[') {
      if (open != kNone)
        return false;
      open = i;
    } else if (text[i] == ']') {
      if (close != kNone)
        return false;
      close = i;
    }
  }
  if (open == kNone || close == kNone || close < open)
    return false;
  if (name)
    name->assign(text + open + 1, close - open - 1);
  return true;
}

std::string Unquote(const char* text, size_t len) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == len) {
      out += c; // a backslash at the very end stays
      continue;
    }
    const char next = text[++i];
    out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return out;
}

bool NeedsQuotes(const std::string& text) {
  return !text.empty() && (text.find_first_of("\t\r\n=\"\\") != std::string::npos ||
                           text.front() == ' ' || text.back() == ' ');
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '"':
    case '=':
    case '\\':
      out += '\\';
      out += c;
      break;
    default: out += c;
    }
  }
  out += '"';
  return out;
}

// The key under which a name is stored, so that its line reads back as the
// same row: line breaks, tabs and "=" would break the line apart, brackets
// could make it a header, and a leading ";" or "#" a comment. Leading blanks
// would be dropped on reading, and every save would then add the row again.
std::string SanitisedKey(const char* name) {
  std::string key = name ? name : "";
  for (const char32_t c : {U'\r', U'\n', U'\t', U'=', U'[', U']'})
    utfReplace(key, c, U'_');
  for (size_t i = 0; i < key.size() && key[i] == ' '; ++i)
    key[i] = '_';
  if (!key.empty() && (key[0] == ';' || key[0] == '#'))
    key[0] = '_';
  return key;
}

// Array elements: each conversion reads one element at p and returns where
// it ended (p itself when no number starts there, the element then being 0).
template <typename T, typename Convert>
void ReadList(settingsText& store, const char* name, T* values, size_t count, Convert convert) {
  std::string text;
  store.ReadString(name, &text, 1);
  const char* p = text.c_str();
  const char* const end = p + text.size();
  for (size_t i = 0; i < count && p < end; ++i) {
    p = SkipBlanks(p);
    if (i > 0) {
      if (*p != ';')
        break;
      p = SkipBlanks(p + 1);
    }
    p = convert(p, end, values[i]);
  }
}

// from_chars takes no "+", which hand-edited files may hold.
const char* SkipPlus(const char* p, const char* end) {
  return p + 1 < end && p[0] == '+' && (IsDigit(p[1]) || p[1] == '.') ? p + 1 : p;
}

// The exact reading of what ToText wrote. Numbers beyond the range read as
// an infinity or zero, as the decimal reader gives them.
const char* ToDouble(const char* p, const char* end, double& value) {
  const char* start = SkipPlus(p, end);
  const std::from_chars_result r = std::from_chars(start, end, value);
  if (r.ec == std::errc::invalid_argument) {
    value = 0;
    return p;
  }
  if (r.ec == std::errc::result_out_of_range)
    value = numStrToF64(start, nullptr, true);
  return r.ptr;
}

// Integers are read as 64-bit and clamped to the target, so that both
// builds agree (long is 32 bits on Windows). Unsigned elements read like
// strtoull ("-1" wraps to the largest value).
template <typename T>
const char* ToUnsigned(const char* p, const char*, T& value) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(p, &end, 10);
  value = static_cast<T>(std::min<unsigned long long>(v, std::numeric_limits<T>::max()));
  return end;
}

template <typename T>
const char* ToSigned(const char* p, const char*, T& value) {
  char* end = nullptr;
  const long long v = std::strtoll(p, &end, 10);
  value = static_cast<T>(std::clamp<long long>(v, std::numeric_limits<T>::min(),
                                               std::numeric_limits<T>::max()));
  return end;
}

const char* ToBool(const char* p, const char*, bool& value) {
  if (std::strncmp(p, "true", 4) == 0) {
    value = true;
    return p + 4;
  }
  if (std::strncmp(p, "false", 5) == 0) {
    value = false;
    return p + 5;
  }
  char* end = nullptr;
  value = std::strtoull(p, &end, 10) != 0;
  return end;
}

// The shortest text that reads back as exactly this value: a fixed count of
// digits would turn 0.3 into 0.30000000000000004 and drift on every save.
template <typename F>
void ToText(std::string& text, F value) {
  char digits[64];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, r.ptr);
}

// Formats count values joined by ";" and stores the text as one value.
template <typename T, typename Format>
void WriteList(settingsText& store, const char* name, const T* values, size_t count,
               Format format) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    if (i > 0)
      text += ';';
    format(text, values[i]);
  }
  store.WriteString(name, &text, 1);
}

} // namespace

// ---- One line ---------------------------------------------------------------

settingsText::KeyValueRow::KeyValueRow(const char* text, size_t len) : line(text, len) {
  size_t p = 0;
  while (p < len && IsBlank(text[p]))
    ++p;
  if (p == len || text[p] == ';' || text[p] == '#')
    return;
  const auto* equals = static_cast<const char*>(std::memchr(text + p, '=', len - p));
  if (!equals)
    return;
  const size_t e = static_cast<size_t>(equals - text);
  key.assign(text + p, e - p);
  size_t v = e + 1;
  while (v < len && IsBlank(text[v]))
    ++v;
  const size_t n = len - v;
  if (n >= 2 && text[v] == '"' && text[len - 1] == '"')
    value = Unquote(text + v + 1, n - 2);
  else
    value.assign(text + v, n);
}

void settingsText::KeyValueRow::Value(const std::string& text) {
  value = text;
  line = key;
  line += '=';
  line += NeedsQuotes(text) ? Quote(text) : text;
}

// ---- The format -------------------------------------------------------------

bool settingsText::Parse(const char* text, size_t length, std::vector<Section>& sections) {
  std::vector<Section> parsed;
  size_t lines = 0;
  size_t i = 0;
  if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0)
    i = 3;
  while (i < length) {
    if (text[i] == 0) {
      ++i; // a NUL at the start of a line
      continue;
    }
    const size_t start = i;
    while (i < length && text[i] != '\r' && text[i] != '\n' && text[i] != 0)
      ++i;
    if (++lines > kMaxLines)
      return false;
    const char* line = text + start;
    const size_t len = i - start;
    std::string name;
    if (IsHeader(line, len, &name)) {
      parsed.push_back(Section{std::string(line, len), {}, std::move(name)});
    } else {
      if (parsed.empty())
        parsed.emplace_back();
      parsed.back().rows.emplace_back(line, len);
    }
    if (i < length) {
      const char end = text[i++];
      // CR LF and LF CR each end one line.
      if (i < length && ((end == '\r' && text[i] == '\n') || (end == '\n' && text[i] == '\r')))
        ++i;
    }
  }
  for (Section& section : parsed)
    sections.push_back(std::move(section));
  return true;
}

std::string settingsText::Compose(const std::vector<Section>& sections) {
  std::string text;
  for (const Section& section : sections) {
    if (!section.header.empty()) {
      text += section.header;
      text += "\r\n";
    }
    for (const KeyValueRow& row : section.rows) {
      text += row.line;
      text += "\r\n";
    }
  }
  return text;
}

std::string settingsText::SectionName(const std::string& group, const std::string& name) {
  if (!group.empty() && !name.empty())
    return group + " - " + name;
  if (!group.empty())
    return group;
  if (!name.empty())
    return name;
  return "Main";
}

std::string settingsText::BackupName(const std::string& path, char separator, utfInt number) {
  std::string out = path;
  out += separator;
  out << number;
  return out;
}

// ---- Opening and closing ----------------------------------------------------

settingsText::settingsText() = default;

settingsText::~settingsText() {
  if (openCount_ > 0) {
    openCount_ = 1;
    Close(false);
  }
}

bool settingsText::FilePath(std::wstring& path) const {
  path.clear();
  if (Root.empty())
    return false;
  utf8To16(path, Root.data(), Root.size());
  std::string back;
  utf16To8(back, path.data(), path.size());
  return back == Root;
}

std::wstring settingsText::BackupPath(int number) const {
  std::wstring path;
  const std::string name = BackupName(Root, '.', utfInt(1, 0, 0, 'd', number));
  utf8To16(path, name.data(), name.size());
  return path;
}

settingsText::Section* settingsText::Current() {
  return current_ < sections_.size() ? &sections_[current_] : nullptr;
}

// After DeleteAll inside an outer open, the next write starts the section
// anew at the end, as a write open would.
settingsText::Section& settingsText::WritableSection() {
  if (!Current()) {
    sections_.push_back(Section{"[" + sectionName_ + "]", {}, sectionName_});
    current_ = sections_.size() - 1;
  }
  return sections_[current_];
}

bool settingsText::ReadWhole(fileIO& file) {
  const uint64_t size = file.Size();
  if (size > kMaxFileBytes)
    return false;
  auto* buffer = static_cast<char*>(memAlloc(static_cast<size_t>(size) + 1, true));
  if (!buffer)
    return false;
  buffer[size] = 0;
  const bool whole = file.Read64(buffer, size) == size && Parse(buffer, size, sections_);
  memFree(buffer);
  return whole;
}

bool settingsText::Open(bool write) {
  if (openCount_ > 0) {
    ++openCount_;
    return true;
  }
  sections_.clear();
  current_ = kNone;
  sectionName_ = SectionName(Group, Name);
  // A header made of this name would not read back as this section, and
  // each save would add another one.
  if (write && sectionName_.find_first_of(std::string("[]\r\n\0", 5)) != std::string::npos)
    return false;

  std::wstring path;
  if (!FilePath(path) || (!write && !fileIO::PathExists(path)))
    return false;
  auto file = std::make_unique<fileIO>(path, write ? kWriteFlags : kReadFlags, OpenWaitMs);
  // A file that was not read whole must not be replaced by the part that
  // was: the saving close would drop everything else in it.
  if (!file->IsOpen() || !ReadWhole(*file)) {
    sections_.clear();
    return false;
  }
  if (write)
    file_ = std::move(file);
  else
    file.reset();

  for (size_t i = 0; i < sections_.size() && current_ == kNone; ++i) {
    if (!sections_[i].header.empty() && sections_[i].name == sectionName_)
      current_ = i;
  }
  if (current_ == kNone) {
    if (!write) {
      sections_.clear();
      return false;
    }
    WritableSection();
  }
  openCount_ = 1;
  return true;
}

void settingsText::Close(bool save) {
  if (openCount_ == 0 || --openCount_ > 0)
    return;
  std::unique_ptr<fileIO> file = std::move(file_);
  if (save) {
    if (!file) {
      std::wstring path;
      if (FilePath(path))
        file = std::make_unique<fileIO>(path, kWriteFlags, OpenWaitMs);
    }
    saveFailed_ = !file || !file->IsOpen() || !Save(*file, Compose(sections_));
    if (saveFailed_)
      dbgOut(("settingsText::Close - Could not save " + Root + "; the file is left as it was")
                 .c_str());
  }
  file.reset();
  sections_.clear();
  current_ = kNone;
}

bool settingsText::OpenToWrite() {
  if (Open(true))
    return true;
  saveFailed_ = true;
  dbgOut(("settingsText - Could not open " + Root + " to save in it").c_str());
  return false;
}

// The text goes to a new file beside the old one, which takes the old one's
// place only once all of it is written and on the disk: a full disk or a
// process that ends mid-save leaves the old file whole.
bool settingsText::Save(fileIO& held, const std::string& text) {
  std::wstring path;
  if (!FilePath(path))
    return false;
  const std::wstring fresh = path + L".new";
  bool written = false;
  {
    fileIO out(fresh, kWriteFlags, OpenWaitMs);
    // Failures of queued writes show only once flushed.
    written = out.IsOpen() && out.Truncate() && out.WriteString(text) == text.size() &&
              out.Flush() && !(out.State() & (fileIO::ShortWrite | fileIO::WriteFailed));
  }
  if (written && held.IsOpen())
    return held.ReplaceWith(fresh, OpenWaitMs); // removes it itself when it fails
  // While the old file, and with it the path, is still held.
  fileIO::PathDelete(fresh);
  return false;
}

// ---- Values -----------------------------------------------------------------

settingsText::KeyValueRow* settingsText::FindRow(const std::string& key) {
  Section* section = Current();
  if (!section || key.empty())
    return nullptr;
  for (KeyValueRow& row : section->rows) {
    if (row.key == key)
      return &row;
  }
  return nullptr;
}

void settingsText::ReadString(const char* name, std::string* values, size_t count) {
  if (count != 1)
    fatalInternal(nullptr);
  // An empty name would match the first comment or blank line.
  const std::string key = SanitisedKey(name);
  if (key.empty() || !Open(false))
    return;
  if (const KeyValueRow* row = FindRow(key))
    *values = row->value;
  Close(false);
}

void settingsText::WriteString(const char* name, const std::string* values, size_t count) {
  if (count != 1)
    fatalInternal(nullptr);
  const std::string key = SanitisedKey(name);
  if (key.empty() || !OpenToWrite())
    return;
  // A NUL would end the line on reading, and what follows it could become
  // a header; the format has no escape for it, so such a value is refused.
  if (values->find('\0') == std::string::npos) {
    KeyValueRow* row = FindRow(key);
    if (!row) {
      row = &WritableSection().rows.emplace_back();
      row->key = key;
    }
    row->Value(*values);
  }
  Close(true);
}

void settingsText::DeleteValue(const char* name) {
  if (!name || !*name || !OpenToWrite())
    return;
  if (Section* section = Current()) {
    std::vector<KeyValueRow>& rows = section->rows;
    const auto found = std::find_if(rows.begin(), rows.end(),
                                    [&](const KeyValueRow& row) { return row.key == name; });
    if (found != rows.end())
      rows.erase(found);
  }
  Close(true);
}

void settingsText::DeleteAll() {
  if (!OpenToWrite())
    return;
  if (Current())
    sections_.erase(sections_.begin() + static_cast<ptrdiff_t>(current_));
  current_ = kNone;
  Close(true);
}

void settingsText::ReadDouble(const char* name, double* values, size_t count) {
  ReadList(*this, name, values, count, ToDouble);
}

void settingsText::ReadFloat(const char* name, float* values, size_t count) {
  ReadList(*this, name, values, count, [](const char* p, const char* end, float& value) {
    // Read as a float itself: through a double, a value half-way between
    // two floats could round twice.
    const char* start = SkipPlus(p, end);
    const std::from_chars_result r = std::from_chars(start, end, value);
    if (r.ec == std::errc())
      return r.ptr;
    double d = 0;
    const char* stop = ToDouble(p, end, d);
    value = numF64ToF32(d);
    return stop;
  });
}

void settingsText::ReadU64(const char* name, uint64_t* values, size_t count) {
  ReadList(*this, name, values, count, ToUnsigned<uint64_t>);
}

void settingsText::ReadI64(const char* name, int64_t* values, size_t count) {
  ReadList(*this, name, values, count, ToSigned<int64_t>);
}

void settingsText::ReadI32(const char* name, int32_t* values, size_t count) {
  ReadList(*this, name, values, count, ToSigned<int32_t>);
}

void settingsText::ReadU16(const char* name, uint16_t* values, size_t count) {
  ReadList(*this, name, values, count, ToUnsigned<uint16_t>);
}

void settingsText::ReadI16(const char* name, int16_t* values, size_t count) {
  ReadList(*this, name, values, count, ToSigned<int16_t>);
}

void settingsText::ReadU8(const char* name, uint8_t* values, size_t count) {
  ReadList(*this, name, values, count, ToUnsigned<uint8_t>);
}

void settingsText::ReadBool(const char* name, bool* values, size_t count) {
  ReadList(*this, name, values, count, ToBool);
}

void settingsText::WriteDouble(const char* name, const double* values, size_t count) {
  WriteList(*this, name, values, count, [](std::string& text, double v) { ToText(text, v); });
}

void settingsText::WriteFloat(const char* name, const float* values, size_t count) {
  WriteList(*this, name, values, count, [](std::string& text, float v) { ToText(text, v); });
}

void settingsText::Write64(const char* name, const int64_t* values, size_t count) {
  WriteList(*this, name, values, count,
            [](std::string& text, int64_t v) { text << utfInt(1, 0, 0, 'd', v); });
}

void settingsText::Write32(const char* name, const int32_t* values, size_t count) {
  WriteList(*this, name, values, count,
            [](std::string& text, int32_t v) { text << utfInt(1, 0, 0, 'd', v); });
}

void settingsText::WriteBool(const char* name, const bool* values, size_t count) {
  WriteList(*this, name, values, count,
            [](std::string& text, bool v) { text += v ? "true" : "false"; });
}

// ---- Backups ----------------------------------------------------------------

void settingsText::Recover() {
  std::wstring path;
  uint64_t size = 0;
  if (openCount_ > 0 || !FilePath(path) || !fileIO::PathSize(path, size) || size != 0)
    return;
  for (int n = 1; n <= 9; ++n) {
    const std::wstring backup = BackupPath(n);
    uint64_t backupSize = 0;
    if (!fileIO::PathExists(backup) || (fileIO::PathSize(backup, backupSize) && backupSize == 0))
      continue;
    fileIO::PathDelete(path);
    fileIO::PathRename(backup, path);
    return;
  }
}

void settingsText::Backup() {
  std::wstring path;
  if (!FilePath(path))
    return;
  for (int n = 9; n >= 1; --n) {
    const std::wstring source = n == 1 ? path : BackupPath(n - 1);
    if (!fileIO::PathExists(source))
      continue;
    const std::wstring target = BackupPath(n);
    if (fileIO::PathExists(target) && !fileIO::PathDelete(target))
      continue;
    if (n == 1)
      fileIO::PathCopy(source, target);
    else
      fileIO::PathRename(source, target);
  }
}
