// The crash report's file name and the copy of a file into a report; both
// builds.
#include "foundation/exceptReport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A fixed UTC time whose stamp, 20240612093015, shows where each field lands in the name.
const exceptReportTime kJune{2024, 6, 12, 9, 30, 15};

// Loads the prefix into a full-size path buffer first, because exceptReportName appends to the
// text the buffer already holds.
std::string Name(const std::string& prefix, const char* module, const exceptReportTime& utc,
                 uint32_t counter) {
  std::vector<char> path(exceptReport::kPathSize);
  std::snprintf(path.data(), path.size(), "%s", prefix.c_str());
  exceptReportName(path.data(), path.size(), module, utc, counter);
  return path.data();
}

// Rows trace the naming rule. The name is the prefix, then the program from the last path part
// with its last extension dropped unless that dot leads. Then come a 14-digit UTC stamp, the
// counter mod 1000 in three digits, and _ExceptInfo.txt. For 4,294,967,295 the counter part is
// 295. A null or empty program name becomes Unknown.
TEST(ExceptReportName, ProgramTimeAndCounter) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* module;
    exceptReportTime utc;
    uint32_t counter;
    const char* path;
  };
  const Case cases[] = {
      {"folder, then the program of a full path", "D:\\Docs\\", "C:\\Apps\\Program.exe", kJune, 0,
       "D:\\Docs\\Program_20240612093015_000_ExceptInfo.txt"},
      {"root of the current drive", "\\", "C:\\Apps\\Program.exe", kJune, 0,
       "\\Program_20240612093015_000_ExceptInfo.txt"},
      {"fields zero-padded", "", "Program.exe", {2024, 1, 2, 3, 4, 5}, 7,
       "Program_20240102030405_007_ExceptInfo.txt"},
      {"last second of a year", "", "Program.exe", {1999, 12, 31, 23, 59, 59}, 42,
       "Program_19991231235959_042_ExceptInfo.txt"},
      {"counter 999", "", "P.exe", kJune, 999, "P_20240612093015_999_ExceptInfo.txt"},
      {"1001st report wraps", "", "P.exe", kJune, 1000, "P_20240612093015_000_ExceptInfo.txt"},
      {"1002nd report", "", "P.exe", kJune, 1001, "P_20240612093015_001_ExceptInfo.txt"},
      {"largest counter", "", "P.exe", kJune, 4294967295u, "P_20240612093015_295_ExceptInfo.txt"},
      {"no extension", "", "C:\\bin\\tool", kJune, 0, "tool_20240612093015_000_ExceptInfo.txt"},
      {"dot in a folder only", "", "C:\\a.b\\tool", kJune, 0,
       "tool_20240612093015_000_ExceptInfo.txt"},
      {"only the last extension goes", "", "C:\\x\\my.app.exe", kJune, 0,
       "my.app_20240612093015_000_ExceptInfo.txt"},
      {"leading dot only is kept", "", "C:\\x\\.hidden", kJune, 0,
       ".hidden_20240612093015_000_ExceptInfo.txt"},
      {"leading dot and extension", "", "C:\\x\\.cfg.exe", kJune, 0,
       ".cfg_20240612093015_000_ExceptInfo.txt"},
      {"no folder", "", "Program.exe", kJune, 0, "Program_20240612093015_000_ExceptInfo.txt"},
      {"unreadable module name", "C:\\D\\", nullptr, kJune, 0,
       "C:\\D\\Unknown_20240612093015_000_ExceptInfo.txt"},
      {"empty module name", "", "C:\\dir\\", kJune, 0, "Unknown_20240612093015_000_ExceptInfo.txt"},
      {"only a dot", "", "C:\\dir\\.", kJune, 0, "._20240612093015_000_ExceptInfo.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Name(c.prefix, c.module, c.utc, c.counter), c.path);
  }
}

// Buffers of the exact size, so that the sanitizer sees any write past them.
TEST(ExceptReportName, PiecesAreCutToTheBuffer) {
  const std::string full = "D:\\Docs\\Program_20240612093015_000_ExceptInfo.txt";
  struct Case {
    const char* name;
    size_t size;
    std::string path;
  };
  // Each size leaves room for size minus one characters. With 12, the 8-character folder leaves
  // three for the program name and nothing after it.
  const Case cases[] = {
      {"exact fit", full.size() + 1, full},
      {"last piece cut", full.size(), full.substr(0, full.size() - 1)},
      {"program name cut, nothing after it", 12, "D:\\Docs\\Pro"},
      {"full after the folder", 9, "D:\\Docs\\"},
      {"only the terminator", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<char> path(c.size);
    // The prefix is cut to fit as well: the 9-byte case holds all of D:\Docs\, and the 1-byte case
    // starts empty.
    const std::string prefix = std::string("D:\\Docs\\").substr(0, c.size - 1);
    std::copy(prefix.begin(), prefix.end(), path.begin());
    path[prefix.size()] = 0;
    exceptReportName(path.data(), path.size(), "C:\\Apps\\Program.exe", kJune, 0);
    EXPECT_EQ(std::string(path.data()), c.path);
  }
  // No room at all: nothing is written.
  char none = 'x';
  // A size of zero must not touch even the first byte.
  exceptReportName(&none, 0, "Program.exe", kJune, 0);
  EXPECT_EQ(none, 'x');
}

TEST(ExceptReportName, LongestFolderLeavesRoomForNothing) {
  std::vector<char> path(exceptReport::kPathSize);
  // kPathSize - 2 characters plus the backslash fill every byte but the terminator's, so nothing
  // of the name fits.
  const std::string folder(exceptReport::kPathSize - 2, 'a');
  std::copy(folder.begin(), folder.end(), path.begin());
  path[folder.size()] = '\\';
  path[folder.size() + 1] = 0;
  exceptReportName(path.data(), path.size(), "Program.exe", kJune, 0);
  EXPECT_EQ(std::string(path.data()), folder + "\\");
}

class TempFile {
public:
  // The file name includes the object's address, so two live TempFile objects in this process use
  // different files. The destructor deletes the file.
  explicit TempFile(const std::string& contents)
      : path_((std::filesystem::temp_directory_path() /
               ("exceptCopy" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".txt"))
                  .string()) {
    std::ofstream(path_, std::ios::binary) << contents;
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

private:
  std::string path_;
};

TEST(ExceptReportCopyFile, AppendsTheWholeFile) {
  // More than one read of 4,096 bytes, and a last read that is not full.
  std::string contents;
  // Numbered lines until the text reaches at least 10,000 bytes.
  for (int i = 0; contents.size() < 10000; ++i)
    contents += "line " + std::to_string(i) + "\n";
  const TempFile file(contents);
  struct Case {
    const char* name;
    size_t size;
  };
  const Case cases[] = {{"empty", 0}, {"one byte", 1}, {"one read", 4096}, {"several reads", 10000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TempFile part(contents.substr(0, c.size));
    // 20,000 bytes hold the heading plus the longest case.
    std::vector<char> buffer(20000);
    exceptReport report;
    report.BufferSet(buffer.data(), buffer.size());
    report.WriteStr("Memory map\n");
    EXPECT_TRUE(report.CopyFile(part.Path()));
    EXPECT_EQ(std::string(buffer.data(), report.BufferLength()),
              "Memory map\n" + contents.substr(0, c.size));
  }
}

// A missing file fails without writing anything. A 200-byte file copied into the same 64-byte
// buffer then fails too, yet keeps the 63 bytes that fit.
TEST(ExceptReportCopyFile, FailsForAMissingFileOrAShortWrite) {
  std::vector<char> buffer(64);
  exceptReport report;
  report.BufferSet(buffer.data(), buffer.size());
  const std::string missing =
      (std::filesystem::temp_directory_path() / "exceptCopy-does-not-exist.txt").string();
  EXPECT_FALSE(report.CopyFile(missing.c_str()));
  EXPECT_EQ(report.BufferLength(), 0u);

  const TempFile file(std::string(200, 'z'));
  EXPECT_FALSE(report.CopyFile(file.Path())) << "the buffer takes only 63 bytes";
  EXPECT_EQ(std::string(buffer.data(), report.BufferLength()), std::string(63, 'z'));
}

} // namespace
