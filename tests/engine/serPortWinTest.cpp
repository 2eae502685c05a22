// The serial port against a pseudo-terminal peer (tests/engine/serial_peer.py)
// and the port list. Tests named SerPortEcho, SerPortVanish and SerPortStall
// run under the peer wrapper (see the serial block of tests/CMakeLists.txt);
// without it they skip.
#include "engine/serPort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/gnssComm.h"
#include "tests/engine/serPortTestPeer.h"

namespace {

using namespace sertest;
using Clock = std::chrono::steady_clock;

// Collects what the reader thread delivers.
struct Inbox {
  std::mutex mutex;
  std::string bytes;
  std::set<std::thread::id> threads;
  size_t emptyBlocks = 0;

  void Attach(serPort& port) {
    port.OnData = [this](std::vector<uint8_t>& block) {
      std::lock_guard<std::mutex> lock(mutex);
      bytes.append(block.begin(), block.end());
      threads.insert(std::this_thread::get_id());
      if (block.empty())
        ++emptyBlocks;
    };
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes.size();
  }
  std::string Take() {
    std::lock_guard<std::mutex> lock(mutex);
    return bytes;
  }
  // Waits until nothing has arrived for a while, then forgets it all: the
  // echo of an earlier test may still have been on its way.
  void Settle() {
    for (int i = 0; i < 50; ++i) {
      const size_t seen = Size();
      Sleep(200);
      if (Size() == seen)
        break;
    }
    std::lock_guard<std::mutex> lock(mutex);
    bytes.clear();
    threads.clear();
    emptyBlocks = 0;
  }
};

void Write(serPort& port, const std::string& bytes) {
  port.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Every byte value, CR, LF, XON and XOFF among them, repeated.
std::string AllByteValues(size_t repeats) {
  std::string s;
  for (size_t r = 0; r < repeats; ++r)
    for (int b = 0; b < 256; ++b)
      s.push_back(static_cast<char>(b ^ (r & 0xFF)));
  return s;
}

double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  auto seconds = [](const FILETIME& t) {
    return ((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1e-7;
  };
  return seconds(kernel) + seconds(user);
}

// ------------------------------------------------------------------ no port

TEST(SerPort, DefaultsBeforeAnyOpen) {
  serPort port;
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(port.BaudRate(), 9600u);
  EXPECT_EQ(port.DataBits(), 8);
  EXPECT_EQ(port.Parity(), serPort::ParityNone);
  EXPECT_EQ(port.StopBits(), serPort::StopOne);
  EXPECT_EQ(port.FlowControl(), serPort::FlowKeep);
  EXPECT_TRUE(port.name.empty());
}

TEST(SerPort, OpenWithoutNameFails) {
  serPort port;
  EXPECT_FALSE(port.Open());
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerPort, PortThatDoesNotExistNeverOpens) {
  serPort port;
  port.name = kAbsentPort;
  MustReturn("Open of a missing port", [&] { EXPECT_FALSE(port.Open()); });
  EXPECT_FALSE(port.IsOpen());
  // Everything else on a closed port is harmless.
  Write(port, "dropped");
  EXPECT_TRUE(port.WaitSent(false));
  EXPECT_TRUE(port.WaitSent(true));
  port.Close();
  EXPECT_FALSE(port.IsOpen());
}

TEST(SerPort, SettersOnClosedPortOnlyStore) {
  serPort port;
  port.name = kAbsentPort;
  EXPECT_TRUE(port.BaudRateSet(9600)); // unchanged
  EXPECT_TRUE(port.BaudRateSet(115200));
  port.DataBitsSet(7);
  port.ParitySet(serPort::ParityOdd);
  port.StopBitsSet(serPort::StopTwo);
  port.FlowControlSet(serPort::FlowRtsCts);
  EXPECT_EQ(port.BaudRate(), 115200u);
  EXPECT_EQ(port.DataBits(), 7);
  EXPECT_EQ(port.Parity(), serPort::ParityOdd);
  EXPECT_EQ(port.StopBits(), serPort::StopTwo);
  EXPECT_EQ(port.FlowControl(), serPort::FlowRtsCts);
  EXPECT_FALSE(port.IsOpen());
}

// ------------------------------------------------------------------ port list

struct ListCase {
  const char* name;
  const char* portName;
  const char* description;
  const char* friendlyName;
  bool listed;
  const char* wantDescription;
  const char* wantFriendly;
};

const ListCase kListCases[] = {
    {"all three texts", "COM3", "USB-Serial", "USB Serial Port (COM3)", true, "USB-Serial",
     "USB Serial Port (COM3)"},
    {"no texts: the name in all fields", "COM4", "", "", true, "COM4", "COM4"},
    {"friendly name only", "COM5", "", "Prolific (COM5)", true, "Prolific (COM5)",
     "Prolific (COM5)"},
    {"description only", "COM6", "u-blox GNSS receiver", "", true, "u-blox GNSS receiver",
     "u-blox GNSS receiver"},
    {"printer port refused", "LPT1", "", "Printer Port (LPT1)", false, "", ""},
    {"too short", "CO", "", "", false, "", ""},
    {"empty name", "", "", "", false, "", ""},
    {"lower case refused", "com7", "", "", false, "", ""},
};

TEST(SerPortList, AddFiltersNamesAndFillsGaps) {
  for (const ListCase& c : kListCases) {
    SCOPED_TRACE(c.name);
    serPortList list;
    list.clear();
    EXPECT_EQ(list.Add(c.portName, c.description, c.friendlyName), c.listed);
    ASSERT_EQ(list.size(), c.listed ? 1u : 0u);
    if (!c.listed)
      continue;
    EXPECT_EQ(list[0].name, c.portName);
    EXPECT_EQ(list[0].description, c.wantDescription);
    EXPECT_EQ(list[0].friendlyName, c.wantFriendly);
  }
}

TEST(SerPortList, SortsNamesBytewise) {
  serPortList list;
  list.clear();
  for (const char* name : {"COM2", "COM10", "COM1", "COM10"})
    list.Add(name, "", "");
  list.Sort();
  std::vector<std::string> names;
  for (const serPortInfo& p : list)
    names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"COM1", "COM10", "COM10", "COM2"}));
}

TEST(SerPortList, AddIfMissingKeepsTheDeviceEntry) {
  serPortList list;
  list.clear();
  list.Add("COM3", "USB-Serial", "USB Serial Port (COM3)");
  EXPECT_FALSE(list.AddIfMissing("COM3"));
  EXPECT_TRUE(list.AddIfMissing("COM9"));
  EXPECT_FALSE(list.AddIfMissing("COM9"));
  EXPECT_FALSE(list.AddIfMissing("LPT2"));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].friendlyName, "USB Serial Port (COM3)");
  EXPECT_EQ(list[1].description, "COM9");
  EXPECT_EQ(list[1].friendlyName, "COM9");
}

// The ports every serial driver registers, read here independently.
std::vector<std::string> DeviceMapPorts() {
  std::vector<std::string> ports;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD i = 0;; ++i) {
    char valueName[256], data[256];
    DWORD nameLength = sizeof valueName, dataLength = sizeof data - 1, type = 0;
    const LONG r = RegEnumValueA(key, i, valueName, &nameLength, nullptr, &type,
                                 reinterpret_cast<BYTE*>(data), &dataLength);
    if (r == ERROR_NO_MORE_ITEMS)
      break;
    if (r == ERROR_SUCCESS && type == REG_SZ) {
      data[dataLength] = 0;
      ports.emplace_back(data);
    }
  }
  RegCloseKey(key);
  return ports;
}

TEST(SerPortList, EnumerateListsEveryRegisteredPortOnceInOrder) {
  const std::vector<std::string> registered = DeviceMapPorts();
  // The project's Wine prefix registers COM5 to COM12.
  ASSERT_FALSE(registered.empty());
  const serPortList list;
  std::vector<std::string> names;
  for (const serPortInfo& p : list) {
    EXPECT_EQ(p.name.compare(0, 3, "COM"), 0) << p.name;
    EXPECT_FALSE(p.description.empty()) << p.name;
    EXPECT_FALSE(p.friendlyName.empty()) << p.name;
    names.push_back(p.name);
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  for (const std::string& port : registered)
    EXPECT_EQ(std::count(names.begin(), names.end(), port), 1) << port;
}

// ------------------------------------------------------------------ echo peer

TEST(SerPortEcho, OpenReopenAndClose) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  Inbox inbox;
  inbox.Attach(port);
  port.name = PortName(com);
  ASSERT_TRUE(port.Open());
  EXPECT_TRUE(port.IsOpen());
  // Opening an open port closes it (threads joined) and opens it again.
  ASSERT_TRUE(port.Open());
  EXPECT_TRUE(port.IsOpen());
  inbox.Settle();
  Write(port, "after reopen");
  EXPECT_TRUE(WaitFor([&] { return inbox.Size() >= 12; }));
  EXPECT_EQ(inbox.Take(), "after reopen");
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  port.Close();
  EXPECT_FALSE(port.IsOpen());
  // A closed port drops what it is given.
  const size_t before = PeerReceived(com).size();
  Write(port, "dropped");
  EXPECT_TRUE(port.WaitSent(true));
  ASSERT_TRUE(port.Open());
  Write(port, "!");
  EXPECT_TRUE(WaitFor([&] { return PeerReceived(com).size() > before; }));
  EXPECT_EQ(PeerReceived(com).substr(before), "!");
}

struct LineCase {
  const char* name;
  uint32_t baud;
  uint8_t parity;
  uint8_t stopBits;
};

// A pseudo-terminal keeps the rate, PARODD and CSTOPB; Linux clears PARENB
// and forces 8 data bits on it, so only those three can be seen.
const LineCase kLineCases[] = {
    {"4800 8N1 (NMEA default)", 4800, serPort::ParityNone, serPort::StopOne},
    {"9600 8O1 (Trimble timing)", 9600, serPort::ParityOdd, serPort::StopOne},
    {"19200 8N2", 19200, serPort::ParityNone, serPort::StopTwo},
    {"38400 even parity is not odd", 38400, serPort::ParityEven, serPort::StopOne},
    {"115200 8O2", 115200, serPort::ParityOdd, serPort::StopTwo},
    {"230400 8N1", 230400, serPort::ParityNone, serPort::StopOne},
};

bool LineMatches(int com, const LineCase& c) {
  std::map<std::string, long> line = PeerLine(com);
  return line["baud"] == long(c.baud) && line["parodd"] == (c.parity == serPort::ParityOdd) &&
         line["cstopb"] == (c.stopBits == serPort::StopTwo);
}

TEST(SerPortEcho, SettingsStoredWhileClosedApplyAtOpen) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    serPort port;
    port.name = PortName(com);
    EXPECT_TRUE(port.BaudRateSet(c.baud));
    port.ParitySet(c.parity);
    port.StopBitsSet(c.stopBits);
    ASSERT_TRUE(port.Open());
    EXPECT_TRUE(WaitFor([&] { return LineMatches(com, c); }, 5)) << "peer sees baud "
                                                                 << PeerLine(com)["baud"];
  }
}

// Parity comes last, once: a pseudo-terminal drops PARENB, and Wine then
// refuses every further line change (ERROR_INVALID_PARAMETER) while a
// parity is asked for. A real port takes them in any order.
const LineCase kOpenPortSequence[] = {
    {"4800 8N1", 4800, serPort::ParityNone, serPort::StopOne},
    {"19200 8N2", 19200, serPort::ParityNone, serPort::StopTwo},
    {"38400 8N1", 38400, serPort::ParityNone, serPort::StopOne},
    {"230400 8N1", 230400, serPort::ParityNone, serPort::StopOne},
    {"9600 8O1 (Trimble timing)", 9600, serPort::ParityOdd, serPort::StopOne},
};

TEST(SerPortEcho, SettersApplyToAnOpenPort) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  port.name = PortName(com);
  ASSERT_TRUE(port.Open());
  for (const LineCase& c : kOpenPortSequence) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(port.BaudRateSet(c.baud));
    port.StopBitsSet(c.stopBits);
    port.ParitySet(c.parity);
    EXPECT_EQ(port.BaudRate(), c.baud);
    EXPECT_TRUE(WaitFor([&] { return LineMatches(com, c); }, 5)) << "peer sees baud "
                                                                 << PeerLine(com)["baud"];
  }
  // The same value again changes nothing and reports success.
  EXPECT_TRUE(port.BaudRateSet(port.BaudRate()));
}

TEST(SerPortEcho, QueuedBlocksLeaveInOrderAndWaitSentDrains) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  port.name = PortName(com);
  ASSERT_TRUE(port.Open());
  const size_t before = PeerReceived(com).size();
  std::string sent;
  for (int i = 0; i < 200; ++i) {
    std::string block(1 + (i * 37) % 1500, '\0');
    for (size_t j = 0; j < block.size(); ++j)
      block[j] = static_cast<char>(i * 7 + j);
    Write(port, block);
    sent += block;
  }
  MustReturn("WaitSent(true)", [&] { EXPECT_TRUE(port.WaitSent(true)); });
  EXPECT_TRUE(port.WaitSent(false));
  EXPECT_TRUE(WaitFor([&] { return PeerReceived(com).size() >= before + sent.size(); }));
  EXPECT_TRUE(PeerReceived(com).substr(before) == sent) << "the peer got other bytes";
}

// Blocks from several threads arrive whole, and each thread's in order.
TEST(SerPortEcho, WritersOnManyThreadsNeverInterleaveABlock) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  port.name = PortName(com);
  ASSERT_TRUE(port.Open());
  const size_t before = PeerReceived(com).size();
  constexpr int kThreads = 4, kBlocks = 100;
  size_t total = 0;
  auto blockOf = [](int thread, int seq) {
    const size_t length = 1 + (thread * 131 + seq * 17) % 700;
    std::string b = {char(thread), char(seq >> 8), char(seq), char(length >> 8), char(length)};
    b.append(length, static_cast<char>(thread * 31 + seq));
    return b;
  };
  for (int t = 0; t < kThreads; ++t)
    for (int s = 0; s < kBlocks; ++s)
      total += blockOf(t, s).size();
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int s = 0; s < kBlocks; ++s)
        Write(port, blockOf(t, s));
    });
  for (std::thread& w : writers)
    w.join();
  MustReturn("WaitSent(true)", [&] { EXPECT_TRUE(port.WaitSent(true)); });
  ASSERT_TRUE(WaitFor([&] { return PeerReceived(com).size() >= before + total; }));
  const std::string got = PeerReceived(com).substr(before);
  ASSERT_EQ(got.size(), total);
  int next[kThreads] = {};
  for (size_t at = 0; at < got.size();) {
    const int t = static_cast<uint8_t>(got[at]);
    ASSERT_LT(t, kThreads) << "at " << at;
    const std::string want = blockOf(t, next[t]);
    ASSERT_EQ(got.compare(at, want.size(), want), 0) << "thread " << t << " block " << next[t];
    at += want.size();
    ++next[t];
  }
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(next[t], kBlocks);
}

TEST(SerPortEcho, ReaderDeliversEveryByteInOrderOnItsOwnThread) {
  SERTEST_NEED_PEERS(1);
  serPort port;
  Inbox inbox;
  inbox.Attach(port);
  port.name = PortName(PeerComs()[0]);
  ASSERT_TRUE(port.Open());
  inbox.Settle();
  const std::string sent = AllByteValues(400); // 100 KiB
  for (size_t at = 0; at < sent.size(); at += 4000)
    Write(port, sent.substr(at, 4000));
  EXPECT_TRUE(WaitFor([&] { return inbox.Size() >= sent.size(); }, 20));
  port.Close();
  EXPECT_TRUE(inbox.Take() == sent) << "got " << inbox.Size() << " of " << sent.size();
  EXPECT_EQ(inbox.emptyBlocks, 0u);
  ASSERT_EQ(inbox.threads.size(), 1u);
  EXPECT_NE(*inbox.threads.begin(), std::this_thread::get_id());
}

// With RTS/CTS flow control nothing is written while CTS is off, and the
// writer waits for it without burning a processor. A pseudo-terminal has
// no modem lines, so CTS stays off.
TEST(SerPortEcho, CtsOffHoldsOutputWithoutSpinning) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  port.name = PortName(com);
  port.FlowControlSet(serPort::FlowRtsCts);
  ASSERT_TRUE(port.Open());
  Sleep(100); // a few reader rounds read the modem status
  if (port.ModemStatus() & MS_CTS_ON)
    GTEST_SKIP() << "this port reports CTS on";
  const size_t before = PeerReceived(com).size();
  for (int i = 0; i < 10; ++i)
    Write(port, "held back until CTS comes on\n");
  const double cpuBefore = ProcessCpuSeconds();
  const Clock::time_point start = Clock::now();
  Sleep(1500);
  const double cpu = ProcessCpuSeconds() - cpuBefore;
  const double wall = SecondsSince(start);
  EXPECT_FALSE(port.WaitSent(false));
  EXPECT_EQ(PeerReceived(com).size(), before);
  // A writer that spun on the queue would use a whole processor.
  EXPECT_LT(cpu, wall / 2) << "cpu " << cpu << " s in " << wall << " s";
  MustReturn("Close with output held", [&] { port.Close(); });
  EXPECT_TRUE(port.WaitSent(false));
  // The held blocks were dropped with the connection, not sent on the next.
  port.FlowControlSet(serPort::FlowNone);
  ASSERT_TRUE(port.Open());
  Write(port, "fresh");
  MustReturn("WaitSent(true)", [&] { EXPECT_TRUE(port.WaitSent(true)); });
  EXPECT_TRUE(WaitFor([&] { return PeerReceived(com).size() >= before + 5; }));
  EXPECT_EQ(PeerReceived(com).substr(before), "fresh");
}

// ------------------------------------------------------------------ vanishing peer

TEST(SerPortVanish, PeerThatVanishesNeitherHangsNorCrashes) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  serPort port;
  Inbox inbox;
  inbox.Attach(port);
  std::atomic<int> lost{0};
  port.OnLost = [&] { ++lost; };
  port.name = PortName(com);
  ASSERT_TRUE(port.Open());
  Write(port, "ping");
  ASSERT_TRUE(WaitFor([&] { return inbox.Size() >= 4; }));
  EXPECT_EQ(lost, 0);

  PeerVanish(com);
  ASSERT_TRUE(WaitFor([&] { return !ReadWhole(PeerFile(com, ".gone")).empty(); }));
  // The reader sees the device gone and says so, once.
  ASSERT_TRUE(WaitFor([&] { return lost == 1; }));
  const std::string block(4096, 'v');
  for (int i = 0; i < 32; ++i)
    Write(port, block);
  MustReturn("WaitSent(true) after the peer vanished", [&] { port.WaitSent(true); });
  MustReturn("Close after the peer vanished", [&] { port.Close(); });
  EXPECT_FALSE(port.IsOpen());
  EXPECT_EQ(lost, 1);
  // Whether the port can be opened again depends on the system (a missing
  // device, or a port object with nothing behind it); either way it must
  // not hang and must close again. Opened, it has nothing to read from.
  bool reopened = false;
  MustReturn("Open after the peer vanished", [&] { reopened = port.Open(); });
  Write(port, "into the void");
  if (reopened) {
    EXPECT_TRUE(WaitFor([&] { return lost == 2; }));
  }
  MustReturn("Close of the reopened port", [&] { port.Close(); });
  EXPECT_EQ(lost, reopened ? 2 : 1);

  // Detection on the dead port keeps trying without hanging, and stops.
  gnssComm comm;
  comm.name = PortName(com);
  comm.detectTiming = {10, 2};
  MustReturn("gnssComm::Start on a vanished port", [&] { comm.Start(); });
  Sleep(300);
  MustReturn("gnssComm::Stop on a vanished port", [&] { comm.Stop(); });
  EXPECT_FALSE(comm.IsOpen());
  EXPECT_FALSE(comm.nmea || comm.tsip || comm.ubx);
}

// ------------------------------------------------------------------ stalled peer

TEST(SerPortStall, CloseReturnsWhileThePeerReadsNothing) {
  SERTEST_NEED_PEERS(1);
  serPort port;
  port.name = PortName(PeerComs()[0]);
  ASSERT_TRUE(port.Open());
  const std::string block(16384, 's');
  for (int i = 0; i < 64; ++i) // far more than a pseudo-terminal buffers
    Write(port, block);
  Sleep(500);
  EXPECT_FALSE(port.WaitSent(false));
  MustReturn("Close with a stalled peer", [&] { port.Close(); });
  EXPECT_FALSE(port.IsOpen());
  EXPECT_TRUE(port.WaitSent(false));
}

// A remote peer's flood fills only a few seconds of the queue: the
// program's own commands still find room while the line does not drain at
// all, and would wait behind no more than that. The stalled line takes not
// one byte, so the queue's counts are exact.
TEST(SerPortStall, SharedWritesLeaveRoomForTheProgramsOwn) {
  SERTEST_NEED_PEERS(1);
  serPort port;
  port.name = PortName(PeerComs()[0]);
  ASSERT_TRUE(port.Open());
  const size_t shared = port.SharedQueueLimit();
  // At the port's rate, the line's time for what others may queue.
  EXPECT_LE(shared * 1000 / port.LineBytesPerSecond(), 2500u) << port.BaudRate() << " baud";
  const std::string flood(1024, 'r');
  for (int i = 0; i < 1024; ++i) // four times the whole queue
    port.WriteShared(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
  const size_t fit = shared / flood.size();
  ASSERT_GE(fit, 1u);
  EXPECT_EQ(port.WriteQueued(), fit * flood.size());
  const uint64_t drops = port.WriteDrops();
  EXPECT_EQ(drops, 1024 - fit);
  const size_t queued = port.WriteQueued();
  const std::string own(1024, 'o');
  for (int i = 0; i < 64; ++i)
    Write(port, own);
  // Every one of them is waiting behind the flood's part, and nothing else.
  EXPECT_EQ(port.WriteDrops(), drops);
  EXPECT_EQ(port.WriteQueued(), queued + 64 * own.size());
  // The peer's next command is still turned away: the program's part is
  // not its to take.
  port.WriteShared(reinterpret_cast<const uint8_t*>(flood.data()), flood.size());
  EXPECT_EQ(port.WriteDrops(), drops + 1);
  EXPECT_EQ(port.WriteQueued(), queued + 64 * own.size());
  MustReturn("Close with a stalled peer", [&] { port.Close(); });
}

TEST(SerPort, LineBytesPerSecondCountsEveryBitOfAByte) {
  struct Row {
    uint32_t baud;
    uint8_t data, parity, stop;
    uint32_t bytes;
  };
  const Row rows[] = {
      {9600, 8, commPort::ParityNone, commPort::StopOne, 960},
      {9600, 8, commPort::ParityOdd, commPort::StopOne, 872},
      {115200, 8, commPort::ParityNone, commPort::StopTwo, 10472},
      {4800, 7, commPort::ParityEven, commPort::StopOne, 480},
  };
  for (const Row& r : rows) {
    serPort port;
    port.BaudRateSet(r.baud);
    port.DataBitsSet(r.data);
    port.ParitySet(r.parity);
    port.StopBitsSet(r.stop);
    EXPECT_EQ(port.LineBytesPerSecond(), r.bytes) << r.baud << " " << int(r.data);
  }
}

// Others' commands may fill the queue with two seconds of the line, no less
// than their largest command, and never more than the queue.
TEST(SerPort, SharedQueueLimitIsAFewSecondsOfTheLine) {
  struct Row {
    uint32_t baud;
    size_t bytes;
  };
  const Row rows[] = {
      {1200, 2048},      // 17 s: the largest command still fits
      {9600, 2048},      // 2.1 s
      {19200, 3840},     // 2 s
      {115200, 23040},   // 2 s
      {921600, 184320},  // 2 s
      {4000000, 262144}, // the whole queue
  };
  for (const Row& r : rows) {
    serPort port;
    port.BaudRateSet(r.baud);
    EXPECT_EQ(port.SharedQueueLimit(), r.bytes) << r.baud;
  }
}

} // namespace
