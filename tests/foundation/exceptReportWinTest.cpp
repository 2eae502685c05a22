/*
 * Checks the Windows side of exceptReport: handed a file HANDLE cast to intptr_t through FileSet,
 * it writes its text into the file. It returns false for a handle opened without write access and
 * for INVALID_HANDLE_VALUE. TempFile makes a uniquely named temporary file, holds its handle, and
 * closes and deletes it when it goes out of scope.
 */
#include "foundation/exceptReport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

struct TempFile {
  std::wstring path;
  HANDLE handle = INVALID_HANDLE_VALUE;

  explicit TempFile(DWORD access) {
    wchar_t folder[MAX_PATH];
    wchar_t name[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // A unique number of 0 makes GetTempFileNameW create an empty file with a unique name;
    // CREATE_ALWAYS then reopens it with the access asked for.
    GetTempFileNameW(folder, L"exr", 0, name);
    path = name;
    handle = CreateFileW(name, access, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~TempFile() {
    if (handle != INVALID_HANDLE_VALUE)
      CloseHandle(handle);
    // The handle is closed first, because a file opened with no sharing cannot be deleted while it
    // is still open.
    DeleteFileW(path.c_str());
  }

  std::string Contents() const {
    // Rewinds because the report's writes moved the shared file pointer to the end.
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    std::string text;
    char chunk[256];
    DWORD read = 0;
    while (ReadFile(handle, chunk, sizeof chunk, &read, nullptr) && read > 0)
      text.append(chunk, read);
    return text;
  }
};

TEST(ExceptReportWindows, WritesToAFileHandle) {
  TempFile file(GENERIC_READ | GENERIC_WRITE);
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  exceptReport report;
  report.FileSet(reinterpret_cast<intptr_t>(file.handle));
  EXPECT_TRUE(report.IsOpen());
  EXPECT_TRUE(report.WriteStr("Memory management:\r\n"));
  EXPECT_TRUE(report.WriteHex(0xABCDEF));
  EXPECT_TRUE(report.WriteNum(42, 10, 4));
  EXPECT_EQ(file.Contents(), "Memory management:\r\n0000000000ABCDEF0042");
}

TEST(ExceptReportWindows, FailedWriteReturnsFalse) {
  TempFile file(GENERIC_READ);
  ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
  exceptReport report;
  report.FileSet(reinterpret_cast<intptr_t>(file.handle));
  EXPECT_FALSE(report.WriteStr("x"));
  report.FileSet(reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
  EXPECT_FALSE(report.IsOpen()) << "INVALID_HANDLE_VALUE is no file";
  EXPECT_FALSE(report.WriteStr("x"));
}

} // namespace
