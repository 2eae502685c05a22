#include "foundation/fileIO.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "fileTestUtil.h"

namespace {

using testfs::TempDir;
using testfs::Units;
using testfs::WriteAll;

// Whether another handle with the given sharing can open the file now.
bool OthersCanOpen(const std::wstring& path, DWORD access, DWORD share) {
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  CloseHandle(h);
  return true;
}

TEST(FileIOWindows, ExclusiveSharesNothingAndTheOthersShareEverything) {
  TempDir dir;
  const std::wstring path = Units(dir / "share.txt");
  WriteAll(dir / "share.txt", "x");
  const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE;
  {
    fileIO file(path, fileIO::Exclusive);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_FALSE(OthersCanOpen(path, GENERIC_READ, shareAll));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    // A non-exclusive fileIO is refused as well.
    fileIO other(path, fileIO::ReadOnly);
    EXPECT_FALSE(other.IsOpen());
  }
  {
    fileIO file(path, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ | GENERIC_WRITE, shareAll));
  }
  {
    fileIO file(path, fileIO::ReadOnly);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ | GENERIC_WRITE, shareAll));
    EXPECT_EQ(file.Write("y", 1), 0u);
  }
  // Closing released the lock: the file is whole and free again.
  EXPECT_EQ(testfs::ReadAll(dir / "share.txt"), "x");
  EXPECT_TRUE(OthersCanOpen(path, GENERIC_READ | GENERIC_WRITE, 0));
}

// A replacement that another program keeps from happening (it looks at the
// file: no file open in any way can be replaced here) removes the new file
// before it lets go of the lock: the next opener may write a new file of
// that name as soon as it has the lock.
TEST(FileIOWindows, AFailedReplaceRemovesTheNewFileBeforeTheNextOpenerIsLetIn) {
  TempDir dir;
  const std::wstring path = Units(dir / "settings.ini");
  const auto fresh = dir / "settings.ini.new";
  WriteAll(dir / "settings.ini", "old");
  auto holder = std::make_unique<fileIO>(path, fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder->IsOpen());
  WriteAll(fresh, "new");
  const HANDLE looker =
      CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(looker, INVALID_HANDLE_VALUE);

  std::atomic<int> seen{0}; // 1 opened with the new file gone, 2 still there, 3 not opened
  std::thread next([&] {
    fileIO second(path, fileIO::Exclusive | fileIO::Wait | fileIO::ReadOnly, 60'000);
    seen = !second.IsOpen() ? 3 : std::filesystem::exists(fresh) ? 2 : 1;
  });
  EXPECT_FALSE(holder->ReplaceWith(Units(fresh), 100));
  next.join();
  CloseHandle(looker);
  EXPECT_EQ(seen.load(), 1);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(testfs::ReadAll(dir / "settings.ini"), "old");
}

// A lock file that another program keeps past the bound: a reader reads
// the file without it (failing would leave defaults to be saved over the
// file), a writer gives up.
TEST(FileIOWindows, ALockHeldPastTheBoundLetsAReaderInAndKeepsAWriterOut) {
  TempDir dir;
  const std::wstring path = Units(dir / "settings.ini");
  WriteAll(dir / "settings.ini", "old");
  const HANDLE held = CreateFileW((path + L".lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                  nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  {
    fileIO reader(path, fileIO::Exclusive | fileIO::Wait | fileIO::ReadOnly, 100);
    ASSERT_TRUE(reader.IsOpen());
    char text[8] = {};
    EXPECT_EQ(reader.Read(text, sizeof text), 3u);
    EXPECT_STREQ(text, "old");
  }
  const fileIO writer(path, fileIO::Exclusive | fileIO::Wait, 100);
  EXPECT_FALSE(writer.IsOpen());
  CloseHandle(held);
}

TEST(FileIOWindows, CreatesFoldersAlongBackslashesAndForwardSlashes) {
  TempDir dir;
  const std::wstring base = Units(dir.Path());
  const std::wstring paths[] = {
      base + L"\\one\\two\\three.txt",
      base + L"/four/five/six.txt",
      base + L"\\mixed/seven\\eight.txt",
  };
  for (const std::wstring& path : paths) {
    fileIO file(path, fileIO::Create | fileIO::Exclusive);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.State() & fileIO::Existed, 0u);
  }
  EXPECT_TRUE(fileIO::PathExists(base + L"\\one\\two"));
  EXPECT_TRUE(fileIO::PathExists(base + L"\\mixed\\seven\\eight.txt"));
}

TEST(FileIOWindows, PathsBeyondTheBasicPlane) {
  TempDir dir;
  const std::wstring folder = Units(dir.Path()) + L"\\d\u00E9j\u00E0";
  const std::wstring path = folder + L"\\\U0001F600.ini";
  {
    fileIO file(path, fileIO::Create);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.WriteString("smile"), 5u);
  }
  uint64_t size = 0;
  EXPECT_TRUE(fileIO::PathSize(path, size));
  EXPECT_EQ(size, 5u);
  EXPECT_TRUE(fileIO::PathCopy(path, path + L".1"));
  EXPECT_TRUE(fileIO::PathDelete(path));
  EXPECT_TRUE(fileIO::PathRename(path + L".1", path));
  fileIO again(path, fileIO::ReadOnly);
  char buffer[8] = {};
  EXPECT_EQ(again.Read(buffer, sizeof buffer), 5u);
  EXPECT_EQ(std::string(buffer), "smile");
}

} // namespace
