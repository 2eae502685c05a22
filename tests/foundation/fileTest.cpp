/*
 * Exercises fileIO, a file object opened from a path given as wide units plus a set of flags,
 * whose state word holds both the options kept after normalising and status bits such as Opened,
 * Existed and WriteFailed. The tests cover opening and folder creation, separate read and write
 * positions, clamped seeks, append, truncate, writes at an offset, and failures reported through
 * the state word and OnError. They also cover a writer thread that keeps queued writes in order,
 * exclusive opens that refuse or wait up to a limit, ReplaceWith, and the static path helpers.
 * Most tests work in their own TempDir and check the result by reading the file back with ReadAll.
 */
#include "foundation/fileIO.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "fileTestUtil.h"

namespace {

using testfs::ReadAll;
using testfs::TempDir;
using testfs::Units;
using testfs::WriteAll;

// All the status bits together, so that masking them off the state word leaves only the option
// bits; the options test also passes them all as flags to show that none is kept as an option.
constexpr uint32_t kStatusBits = fileIO::StopRequested | fileIO::WriterRunning | fileIO::Opened |
                                 fileIO::ShortWrite | fileIO::WriteFailed | fileIO::Existed;

// Sizes the string for length bytes, then shrinks it to what Read returned, so a short read near
// the end of the file yields just the bytes that were there.
std::string ReadText(fileIO& file, uint32_t length) {
  std::string out(length, '\0');
  out.resize(file.Read(out.data(), length));
  return out;
}

// ---- Opening ----------------------------------------------------------------

TEST(FileIO, MissingFileReadOnlyFailsAndCreatesNothing) {
  TempDir dir;
  // The file sits in a folder that does not exist either, so the test also sees that a read-only
  // open makes no folders.
  const auto path = dir / "sub" / "missing.txt";
  fileIO file(Units(path), fileIO::ReadOnly | fileIO::Create);
  EXPECT_FALSE(file.IsOpen());
  // Read-only drops the create option.
  EXPECT_EQ(file.State(), uint32_t{fileIO::ReadOnly});
  EXPECT_FALSE(std::filesystem::exists(dir / "sub"));
}

TEST(FileIO, CreateMakesTheFileAndItsMissingFolders) {
  TempDir dir;
  // Three missing folder levels, all made by the Create open before the file itself.
  const auto path = dir / "a" / "b" / "c" / "new.txt";
  {
    fileIO file(Units(path), fileIO::Create);
    ASSERT_TRUE(file.IsOpen());
    // Existed stays clear for a file this open made, and is set on the second open of the same
    // path, which also sees the three bytes written.
    EXPECT_EQ(file.State() & fileIO::Existed, 0u);
    EXPECT_EQ(file.Size(), 0u);
    EXPECT_EQ(file.Write("abc", 3), 3u);
  }
  EXPECT_EQ(ReadAll(path), "abc");
  fileIO again(Units(path), fileIO::Create);
  ASSERT_TRUE(again.IsOpen());
  EXPECT_NE(again.State() & fileIO::Existed, 0u);
  EXPECT_EQ(again.Size(), 3u);
}

TEST(FileIO, OptionsAreNormalised) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t options; // the option bits in the state word afterwards
  };
  const Case cases[] = {
      {"plain", 0, 0},
      {"wait counts only with exclusive", fileIO::Wait, 0},
      {"exclusive and wait", fileIO::Exclusive | fileIO::Wait, fileIO::Exclusive | fileIO::Wait},
      {"read-only drops create", fileIO::ReadOnly | fileIO::Create, fileIO::ReadOnly},
      {"append kept", fileIO::Append, fileIO::Append},
      {"status bits are not options", kStatusBits, 0},
  };
  TempDir dir;
  const auto path = dir / "options.txt";
  WriteAll(path, "x");
  // Each case reopens the same existing file, so every open succeeds whatever its flags and only
  // the option bits of the state word differ.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileIO file(Units(path), c.flags);
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.State() & ~kStatusBits, c.options);
  }
}

TEST(FileIO, UnopenedObjectDoesNothing) {
  // An empty path opens nothing even with Create; every later call then returns 0 or false, and
  // none of them counts as a failed write.
  fileIO file(L"", fileIO::Create);
  char buffer[4] = {};
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 4), 0u);
  EXPECT_EQ(file.Write("abcd", 4), 0u);
  EXPECT_EQ(file.WriteAt(0, "abcd", 4, false), 0u);
  EXPECT_FALSE(file.Truncate());
  EXPECT_FALSE(file.Seek(0, 0));
  EXPECT_EQ(file.State() & fileIO::WriteFailed, 0u);
}

TEST(FileIO, AFolderIsNotAFile) {
  TempDir dir;
  // The TempDir folder exists, yet both a create open and a read-only open refuse it.
  fileIO file(Units(dir.Path()), fileIO::Create);
  EXPECT_FALSE(file.IsOpen());
  fileIO readOnly(Units(dir.Path()), fileIO::ReadOnly);
  EXPECT_FALSE(readOnly.IsOpen());
}

TEST(FileIO, EmbeddedNulInPathOpensNothing) {
  TempDir dir;
  const auto path = dir / "real.txt";
  WriteAll(path, "x");
  std::wstring units = Units(path);
  // Everything after the added NUL would be lost if the name were cut at the NUL; the test expects
  // the open to fail rather than open real.txt.
  units += L'\0';
  units += L"more";
  fileIO file(units, 0);
  EXPECT_FALSE(file.IsOpen());
}

// ---- Reading, writing and positions ----------------------------------------

TEST(FileIO, ReadAndWritePositionsAreSeparate) {
  TempDir dir;
  fileIO file(Units(dir / "rw.txt"), fileIO::Create);
  ASSERT_TRUE(file.IsOpen());
  // Writing moves only the write position and reading only the read position, so the text just
  // written can be read from its start without a seek.
  EXPECT_EQ(file.WriteString("hello world"), 11u);
  EXPECT_EQ(file.WritePosition(), 11u);
  EXPECT_EQ(file.ReadPosition(), 0u);
  EXPECT_EQ(ReadText(file, 5), "hello");
  EXPECT_EQ(file.ReadPosition(), 5u);
  EXPECT_EQ(ReadText(file, 100), " world");
  EXPECT_EQ(ReadText(file, 100), ""); // end of file
  // Zero-length calls return 0 and leave the size at 11.
  EXPECT_EQ(file.Read(nullptr, 0), 0u);
  EXPECT_EQ(file.Write("x", 0), 0u);
  EXPECT_EQ(file.Size(), 11u);
}

TEST(FileIO, SeekIsClampedIntoTheFile) {
  struct Case {
    const char* name;
    uint64_t start; // write position before
    int64_t offset;
    int origin;
    uint64_t expected;
  };
  // The file is 20 bytes long. Origin 0 counts from the start, 1 from the write position, 2 from
  // the end, and any other value from the start. Results are held between 0 and the size: 7 + 3
  // gives 10, 20 - 4 gives 16, while 20 + 10 and 7 + kMax both stop at 20, and 7 - 100 or 20 +
  // kMin stop at 0.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  const Case cases[] = {
      {"before the start", 7, -5, 0, 0},
      {"from the start", 7, 5, 0, 5},
      {"past the end from the end", 7, 10, 2, 20},
      {"back from the end", 7, -4, 2, 16},
      {"forward from the write position", 7, 3, 1, 10},
      {"back from the write position", 7, -3, 1, 4},
      {"far back", 7, -100, 1, 0},
      {"largest offset", 7, kMax, 1, 20},
      {"smallest offset", 7, kMin, 2, 0},
      {"another origin counts from the start", 7, 3, 9, 3},
  };
  TempDir dir;
  fileIO file(Units(dir / "seek.txt"), fileIO::Create);
  ASSERT_EQ(file.WriteString("0123456789abcdefghij"), 20u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case first puts the write position back at its start value.
    ASSERT_TRUE(file.Seek(static_cast<int64_t>(c.start), 0));
    EXPECT_TRUE(file.Seek(c.offset, c.origin));
    EXPECT_EQ(file.WritePosition(), c.expected);
    // Seek moves the write position only; no read happens, so the read position stays at 0.
    EXPECT_EQ(file.ReadPosition(), 0u); // reads keep their own position
  }
}

TEST(FileIO, AppendWritesAfterTheOldEndAndTruncateCutsThere) {
  TempDir dir;
  const auto path = dir / "append.txt";
  WriteAll(path, "0123456789");
  {
    // An Append open starts with the write position at the old end, 10, so the new text follows
    // the old.
    fileIO file(Units(path), fileIO::Append);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(file.WritePosition(), 10u);
    EXPECT_EQ(file.WriteString("abc"), 3u);
    EXPECT_EQ(file.Size(), 13u);
    EXPECT_EQ(ReadText(file, 13), "0123456789abc");
    // Back 5 from the write position 13 gives 8, where Truncate cuts the file; the read position,
    // at 13 after reading everything, cannot stay past the new end.
    ASSERT_TRUE(file.Seek(-5, 1));
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 8u);
    EXPECT_EQ(file.ReadPosition(), 8u); // lowered to the new end
  }
  EXPECT_EQ(ReadAll(path), "01234567");
}

TEST(FileIO, WriteOnReadOnlyFileLeavesEverythingAlone) {
  TempDir dir;
  const auto path = dir / "ro.txt";
  WriteAll(path, "keep");
  fileIO file(Units(path), fileIO::ReadOnly);
  ASSERT_TRUE(file.IsOpen());
  int errors = 0;
  // Counts calls to the error handler: writes refused because the file is read-only neither call
  // it nor change the state word.
  file.OnError = [&] { ++errors; };
  const uint32_t before = file.State();
  EXPECT_EQ(file.Write("xx", 2), 0u);
  EXPECT_EQ(file.WriteAt(0, "xx", 2, true), 0u);
  EXPECT_EQ(file.State(), before);
  EXPECT_EQ(errors, 0);
  EXPECT_FALSE(file.Truncate());
  EXPECT_EQ(ReadText(file, 10), "keep");
  EXPECT_EQ(ReadAll(path), "keep");
}

TEST(FileIO, WriteAtAnOffsetKeepsTheWritePosition) {
  TempDir dir;
  const auto path = dir / "at.txt";
  fileIO file(Units(path), fileIO::Create);
  ASSERT_EQ(file.WriteString("abcdef"), 6u);
  // With false the write goes to the given offset and the write position stays at 6; with true the
  // offset 99 is ignored, the write goes to the write position, and that moves to 7.
  EXPECT_EQ(file.WriteAt(1, "XY", 2, false), 2u);
  EXPECT_EQ(file.WritePosition(), 6u);
  EXPECT_EQ(file.WriteAt(99, "Z", 1, true), 1u); // at the write position
  EXPECT_EQ(file.WritePosition(), 7u);
  EXPECT_EQ(ReadText(file, 10), "aXYdefZ");
}

// A write far beyond any file system's largest file fails on every platform.
TEST(FileIO, FailedWriteSetsTheBitAndCallsTheOwner) {
  TempDir dir;
  fileIO file(Units(dir / "fail.txt"), fileIO::Create);
  ASSERT_TRUE(file.IsOpen());
  int errors = 0;
  file.OnError = [&] { ++errors; };
  // The failure sets WriteFailed, calls OnError exactly once, and leaves the write position where
  // it was.
  EXPECT_EQ(file.WriteAt(uint64_t{1} << 62, "x", 1, false), 0u);
  EXPECT_NE(file.State() & fileIO::WriteFailed, 0u);
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(file.WritePosition(), 0u);
}

TEST(FileIO, LargeTransfersComeBackWhole) {
  TempDir dir;
  // Three mebibytes of bytes that vary with their offset, large enough that Write64 and Read64
  // carry the data in more than one piece.
  std::string data(3 << 20, '\0');
  for (size_t i = 0; i < data.size(); ++i)
    data[i] = static_cast<char>(i * 131 + (i >> 12));
  fileIO file(Units(dir / "large.bin"), fileIO::Create);
  EXPECT_EQ(file.Write64(data.data(), data.size()), data.size());
  // The buffer is 10 bytes larger than the data, so Read64 has to stop at the end of the file and
  // return only the bytes there.
  std::string back(data.size() + 10, '\0');
  EXPECT_EQ(file.Read64(back.data(), back.size()), data.size());
  back.resize(data.size());
  EXPECT_EQ(back, data);
}

// ---- The writer thread -------------------------------------------------------

TEST(FileIO, WriterThreadKeepsOrderAndReadsSeeQueuedWrites) {
  TempDir dir;
  const auto path = dir / "queue.txt";
  std::string expected;
  {
    // UseWriter starts the writer thread, seen as WriterRunning in the state; each queued write
    // still returns its full length.
    fileIO file(Units(path), fileIO::Create | fileIO::UseWriter);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_NE(file.State() & fileIO::WriterRunning, 0u);
    for (int i = 0; i < 500; ++i) {
      const std::string piece = std::to_string(i) + ",";
      EXPECT_EQ(file.WriteString(piece), piece.size());
      expected += piece;
    }
    // The size already counts every write handed to the writer thread.
    EXPECT_EQ(file.Size(), expected.size());
    // A read waits for the queue.
    EXPECT_EQ(ReadText(file, 5), expected.substr(0, 5));
    // Writes handed over after the read still land after the earlier ones, in the order given.
    for (int i = 0; i < 100; ++i) {
      file.WriteString("tail");
      expected += "tail";
    }
  } // the destructor drains the queue
  EXPECT_EQ(ReadAll(path), expected);
}

TEST(FileIO, WriterThreadTruncateComesAfterQueuedWrites) {
  TempDir dir;
  const auto path = dir / "queue-truncate.txt";
  {
    fileIO file(Units(path), fileIO::Create | fileIO::UseWriter);
    for (int i = 0; i < 200; ++i)
      file.WriteString("0123456789");
    // The seek and the truncate act after the 2000 queued bytes, so the file ends up 15 bytes
    // long, not 2000.
    ASSERT_TRUE(file.Seek(15, 0));
    EXPECT_TRUE(file.Truncate());
    EXPECT_EQ(file.Size(), 15u);
  }
  EXPECT_EQ(ReadAll(path), "012345678901234");
}

// ---- Exclusive access -------------------------------------------------------

TEST(FileIO, ExclusiveWithoutWaitIsRefusedWhileHeld) {
  TempDir dir;
  const auto path = dir / "locked.txt";
  WriteAll(path, "x");
  // Held through a unique_ptr so the test can close it part way through with reset.
  auto first = std::make_unique<fileIO>(Units(path), fileIO::Exclusive);
  ASSERT_TRUE(first->IsOpen());
  // Without Wait a second exclusive open fails at once while the first is held; once the first is
  // closed, a third open succeeds.
  fileIO second(Units(path), fileIO::Exclusive);
  EXPECT_FALSE(second.IsOpen());
  first.reset();
  fileIO third(Units(path), fileIO::Exclusive);
  EXPECT_TRUE(third.IsOpen());
}

TEST(FileIO, ExclusiveWithWaitOpensOnlyAfterTheHolderIsGone) {
  TempDir dir;
  const auto path = dir / "wait.txt";
  WriteAll(path, "x");
  auto holder = std::make_unique<fileIO>(Units(path), fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder->IsOpen());

  std::atomic<bool> released{false};
  std::atomic<int> outcome{0}; // 1 opened after the release, 2 before, 3 not opened
  std::thread waiter([&] {
    fileIO second(Units(path), fileIO::Exclusive | fileIO::Wait);
    // released is set before the holder is reset, so an open that still sees it false happened
    // while the file was held.
    outcome = !second.IsOpen() ? 3 : released ? 1 : 2;
  });
  // Give the waiter time to meet the held file; the outcome does not
  // depend on how long this takes.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Still 0 after 200 ms: the waiter is expected to be blocked inside its constructor, neither
  // opened nor failed.
  EXPECT_EQ(outcome.load(), 0);
  released = true;
  holder.reset();
  waiter.join();
  EXPECT_EQ(outcome.load(), 1);
}

// A holder that saves by putting a new file in place of the one it holds:
// an opener that waited for it reads a whole file (the new one where the
// held file can be replaced while held), and nothing is left beside it.
TEST(FileIO, ReplaceWithHandsTheNewFileToAWaitingOpener) {
  TempDir dir;
  const auto path = dir / "settings.ini";
  const auto fresh = dir / "settings.ini.new";
  WriteAll(path, "old");
  auto holder = std::make_unique<fileIO>(Units(path), fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder->IsOpen());
  WriteAll(fresh, "new text");
  // Flush succeeds on the open holder; after ReplaceWith the holder is closed and Flush returns
  // false.
  EXPECT_TRUE(holder->Flush());

  std::atomic<bool> replaced{false};
  std::string seen;
  std::thread waiter([&] {
    fileIO second(Units(path), fileIO::Exclusive | fileIO::Wait | fileIO::ReadOnly);
    // Reads only once replaced is set, so an open that got in before the replacement shows as too
    // early instead of reading the old text.
    seen = !second.IsOpen() ? "<not opened>" : replaced ? ReadText(second, 100) : "<too early>";
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  replaced = true;
  // ReplaceWith puts settings.ini.new in place of the held file and closes the holder, which lets
  // the waiting opener in; afterwards the path reads "new text" and no .new file is left.
  EXPECT_TRUE(holder->ReplaceWith(Units(fresh)));
  EXPECT_FALSE(holder->IsOpen());
  waiter.join();
  EXPECT_EQ(seen, "new text");
  EXPECT_EQ(ReadAll(path), "new text");
  EXPECT_FALSE(std::filesystem::exists(fresh));
}

TEST(FileIO, ReplaceWithAMissingFileLeavesTheHeldOne) {
  TempDir dir;
  const auto path = dir / "settings.ini";
  WriteAll(path, "old");
  fileIO holder(Units(path), fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder.IsOpen());
  // With the new file missing the replace fails, yet the holder is closed all the same and
  // settings.ini keeps its old text.
  EXPECT_FALSE(holder.ReplaceWith(Units(dir / "missing.new"), 100));
  EXPECT_FALSE(holder.IsOpen());
  EXPECT_EQ(ReadAll(path), "old");
  EXPECT_FALSE(holder.Flush()) << "closed";
}

#ifndef _WIN32
// The path has become a folder that takes no file in its place: the new
// file is removed while the old one is still held.
TEST(FileIO, AFailedReplaceRemovesTheNewFile) {
  TempDir dir;
  const auto path = dir / "settings.ini";
  const auto fresh = dir / "settings.ini.new";
  WriteAll(path, "old");
  fileIO holder(Units(path), fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder.IsOpen());
  WriteAll(fresh, "new");
  // The held file's name is removed and a folder with a file inside is put in its place, so
  // settings.ini.new cannot take that place; the new file must still be removed and the folder's
  // content left alone.
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  WriteAll(path / "inside", "x");
  EXPECT_FALSE(holder.ReplaceWith(Units(fresh), 100));
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(ReadAll(path / "inside"), "x");
}
#endif

// A holder that never lets go must not keep a waiting opener for ever.
TEST(FileIO, ExclusiveWithWaitGivesUpAfterTheLimit) {
  TempDir dir;
  const auto path = dir / "held.txt";
  WriteAll(path, "x");
  auto holder = std::make_unique<fileIO>(Units(path), fileIO::Exclusive | fileIO::Wait);
  ASSERT_TRUE(holder->IsOpen());
  struct Case {
    const char* name;
    uint32_t flags;
    uint32_t limitMs;
  };
  // A limit of 0 gives up at once; the other two are expected to wait about 300 ms each before
  // failing.
  const Case cases[] = {
      {"read-only", fileIO::Exclusive | fileIO::Wait | fileIO::ReadOnly, 300},
      {"for writing", fileIO::Exclusive | fileIO::Wait | fileIO::Create, 300},
      {"no wait at all", fileIO::Exclusive | fileIO::Wait, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    fileIO waiter(Units(path), c.flags, c.limitMs);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(waiter.IsOpen());
    // It did wait, give or take the clock's tick.
    EXPECT_GE(waited, std::chrono::milliseconds(c.limitMs / 2));
    // A waiter that gave up writes nothing, so the held file keeps its "x".
    EXPECT_EQ(waiter.Write("y", 1), 0u);
  }
  holder.reset();
  EXPECT_EQ(ReadAll(path), "x");
}

// The bound is only a bound: a holder that lets go within it is waited for.
TEST(FileIO, ExclusiveWithWaitOpensWhenTheHolderLetsGoWithinTheLimit) {
  TempDir dir;
  const auto path = dir / "brief.txt";
  WriteAll(path, "x");
  // Held without Wait and let go after 100 ms by another thread; the 60-second limit on the waiter
  // is only an upper bound.
  auto holder = std::make_unique<fileIO>(Units(path), fileIO::Exclusive);
  ASSERT_TRUE(holder->IsOpen());
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
  });
  fileIO waiter(Units(path), fileIO::Exclusive | fileIO::Wait, 60'000);
  release.join();
  EXPECT_TRUE(waiter.IsOpen());
}

// ---- Path services ----------------------------------------------------------

TEST(FileIO, PathServices) {
  TempDir dir;
  const auto a = dir / "a.txt";
  const auto b = dir / "b.txt";
  const auto c = dir / "c.txt";
  WriteAll(a, "alpha");
  WriteAll(c, "gamma!");
  // Set to 99 beforehand so the check after PathSize shows that the call stored 5.
  uint64_t size = 99;

  EXPECT_TRUE(fileIO::PathExists(Units(a)));
  EXPECT_TRUE(fileIO::PathExists(Units(dir.Path()))); // a folder exists too
  EXPECT_FALSE(fileIO::PathExists(Units(b)));
  // An empty path counts as not existing.
  EXPECT_FALSE(fileIO::PathExists(L""));
  EXPECT_TRUE(fileIO::PathSize(Units(a), size));
  EXPECT_EQ(size, 5u);
  EXPECT_FALSE(fileIO::PathSize(Units(b), size));

  EXPECT_TRUE(fileIO::PathCopy(Units(a), Units(b)));
  EXPECT_EQ(ReadAll(b), "alpha");
  EXPECT_TRUE(fileIO::PathCopy(Units(c), Units(b))); // a copy replaces
  EXPECT_EQ(ReadAll(b), "gamma!");
  EXPECT_FALSE(fileIO::PathCopy(Units(dir / "none"), Units(b)));

  // Unlike PathCopy, PathRename fails when the target exists and leaves it untouched; once c is
  // deleted the same rename succeeds and a is gone.
  EXPECT_FALSE(fileIO::PathRename(Units(a), Units(c))); // a rename does not
  EXPECT_EQ(ReadAll(c), "gamma!");
  EXPECT_TRUE(fileIO::PathDelete(Units(c)));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(fileIO::PathDelete(Units(c)));
  EXPECT_TRUE(fileIO::PathRename(Units(a), Units(c)));
  EXPECT_FALSE(fileIO::PathExists(Units(a)));
  EXPECT_EQ(ReadAll(c), "alpha");
}

} // namespace
