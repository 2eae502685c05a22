// Serial benchmark: connects to a u-blox receiver (the simulator, run by
// tools/bench/serial-bench) through the connection manager and, once the
// receiver is configured, records for every UBX frame that raised OnNewData
// the frame's CRC-32 and the time of that OnNewData, so the driver can match
// them with the simulator's write times. It also measures the process's CPU
// time and memory over the measuring window.
//
//   serial-bench COMn --out FILE [--messages N] [--seconds S] [--ubx-only]
//                [--host-pid-file FILE]
//
// The window ends once N messages (default 1000) were recorded and S seconds
// (default 0) have passed. FILE gets one line per message:
//   <crc32 hex> <unix time of the read> <unix time of OnNewData> <class-id> <length>
// and stdout one line of figures (key=value). Under Wine, --host-pid-file
// names a file in which the driver has put the process's host pid: the
// host's count of its CPU time is then read too, and that of the wineserver
// (the host process that answers a Wine path's "/proc/self"; shared by every
// Wine process of the prefix).
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gnssComm.h"
#include "foundation/mem.h"
#include "tools/bench/benchWin.h"

namespace {

using bench::PrivateBytes;
using bench::UnixNow;

// CRC-32 as zlib computes it (reflected, polynomial 0xEDB88320).
uint32_t Crc32(const uint8_t* data, size_t length) {
  static uint32_t table[256];
  static const bool ready = [] {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return true;
  }();
  (void)ready;
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i)
    crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

double FileTimeSeconds(const FILETIME& ft) {
  return double((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) * 1e-7;
}

struct CpuTimes {
  double user = 0, kernel = 0;         // GetProcessTimes
  double hostUser = 0, hostKernel = 0; // the host's count for the process (Wine), or 0
  double serverUser = 0, serverKernel = 0; // the wineserver's, or 0
};

// user and system seconds of a host process from its /proc/.../stat.
bool HostTimes(const std::string& path, double& user, double& kernel) {
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  char text[1024];
  DWORD got = 0;
  const BOOL ok = ReadFile(h, text, sizeof text - 1, &got, nullptr);
  CloseHandle(h);
  if (!ok)
    return false;
  text[got] = '\0';
  // Fields after the command's closing parenthesis; utime and stime are the
  // 14th and 15th fields, in clock ticks of 1/100 s.
  const char* p = std::strrchr(text, ')');
  if (!p)
    return false;
  unsigned long long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return false;
  user = utime / 100.0;
  kernel = stime / 100.0;
  return true;
}

CpuTimes Cpu(long hostPid) {
  CpuTimes t;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    t.user = FileTimeSeconds(user);
    t.kernel = FileTimeSeconds(kernel);
  }
  if (hostPid > 0) {
    HostTimes("Z:\\proc\\" + std::to_string(hostPid) + "\\stat", t.hostUser, t.hostKernel);
    HostTimes("Z:\\proc\\self\\stat", t.serverUser, t.serverKernel);
  }
  return t;
}

// The host pid the driver wrote into the file; 0 when there is none.
long ReadHostPid(const std::string& path) {
  if (path.empty())
    return 0;
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f)
    return 0;
  long pid = 0;
  if (std::fscanf(f, "%ld", &pid) != 1)
    pid = 0;
  std::fclose(f);
  return pid;
}


struct Message {
  uint32_t crc;
  uint16_t classId;
  uint16_t length;
  double read;    // when the block holding its last byte was read
  double newData; // the first OnNewData while its last byte was parsed
};

// Splits each block at the ends of UBX frames, so that every OnNewData can be
// put down to the frame whose last byte was just parsed.
class Bench {
public:
  explicit Bench(gnssComm& comm) : comm_(comm) {
    comm_.OnNewData = [this] {
      if (newDataAt_ == 0)
        newDataAt_ = UnixNow();
    };
    comm_.OnData = [this](std::vector<uint8_t>& block) { Block(block); };
  }

  // Room for every record, touched up front, so that our own list does not
  // show as growth of the process.
  void Prepare() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.resize(100000);
    messages_.clear();
  }
  void Record(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    recording_ = on;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
  }
  std::vector<Message> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

private:
  void Block(std::vector<uint8_t>& block) {
    const double read = UnixNow();
    size_t from = 0;
    for (size_t i = 0; i < block.size(); ++i) {
      if (!Step(block[i]))
        continue;
      Parse(block.data() + from, i + 1 - from, read, true);
      from = i + 1;
    }
    Parse(block.data() + from, block.size() - from, read, false);
  }

  void Parse(const uint8_t* data, size_t length, double read, bool frameEnds) {
    if (length == 0)
      return;
    newDataAt_ = 0;
    comm_.Parse(data, length);
    if (!frameEnds || newDataAt_ == 0)
      return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (recording_ && messages_.size() < messages_.capacity())
      messages_.push_back({Crc32(frame_.data(), frame_.size()),
                           uint16_t(frame_[2] << 8 | frame_[3]),
                           uint16_t(frame_.size()), read, newDataAt_});
  }

  // True when the byte completes a frame with a good checksum (in frame_).
  bool Step(uint8_t b) {
    if (done_) {
      frame_.clear();
      done_ = false;
    }
    if (frame_.empty()) {
      if (b == 0xB5)
        frame_.push_back(b);
      return false;
    }
    if (frame_.size() == 1) {
      if (b == 0x62)
        frame_.push_back(b);
      else if (b != 0xB5)
        frame_.clear();
      return false;
    }
    frame_.push_back(b);
    if (frame_.size() < 6)
      return false;
    const size_t total = 8 + size_t(frame_[4] | frame_[5] << 8);
    if (frame_.size() < total)
      return false;
    uint8_t a = 0, c = 0;
    for (size_t k = 2; k < total - 2; ++k) {
      a = uint8_t(a + frame_[k]);
      c = uint8_t(c + a);
    }
    done_ = true;
    return a == frame_[total - 2] && c == frame_[total - 1];
  }

  gnssComm& comm_;
  std::vector<uint8_t> frame_; // reader thread only
  bool done_ = false;
  double newDataAt_ = 0;       // reader thread only
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<Message> messages_;
};

bool WaitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    Sleep(50);
  }
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: serial-bench COMn --out FILE [--messages N] [--seconds S] [--ubx-only]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string port, out, pidFile;
  long messages = 1000, seconds = 0;
  bool ubxOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out" && i + 1 < argc) {
      out = argv[++i];
    } else if (arg == "--messages" && i + 1 < argc) {
      messages = std::atol(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atol(argv[++i]);
    } else if (arg == "--host-pid-file" && i + 1 < argc) {
      pidFile = argv[++i];
    } else if (arg == "--ubx-only") {
      ubxOnly = true;
    } else if (arg.compare(0, 3, "COM") == 0 && port.empty()) {
      port = arg;
    } else {
      return Usage();
    }
  }
  if (port.empty() || out.empty() || messages < 1 || seconds < 0)
    return Usage();

  gnssComm comm;
  comm.name = port;
  comm.ubxOnly = ubxOnly ? 1 : 0;
  Bench bench(comm);
  if (!comm.Start()) {
    std::fprintf(stderr, "cannot open %s\n", port.c_str());
    return 1;
  }
  const bool configured = WaitUntil([&] {
    syncLock::Guard guard(comm.decoderLock);
    return comm.protocol == gnssComm::ProtocolUBX && comm.ubx &&
           comm.ubx->model != gnss::ModelUnknown && comm.ubx->state == gnssUBX::Idle;
  }, 120);
  if (!configured) {
    std::fprintf(stderr, "no configured u-blox on %s\n", port.c_str());
    return 1;
  }
  Sleep(3000); // the first epochs of the new configuration

  const long hostPid = ReadHostPid(pidFile);
  bench.Prepare();
  const size_t memStart = memInUse(), privateStart = PrivateBytes();
  const CpuTimes cpuStart = Cpu(hostPid);
  const auto start = std::chrono::steady_clock::now();
  bench.Record(true);
  size_t memPeak = memStart, privatePeak = privateStart;
  for (;;) {
    Sleep(500);
    memPeak = std::max(memPeak, memInUse());
    privatePeak = std::max(privatePeak, PrivateBytes());
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (bench.Count() >= size_t(messages) && elapsed >= double(seconds))
      break;
  }
  bench.Record(false);
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const CpuTimes cpuEnd = Cpu(hostPid);
  const size_t memEnd = memInUse(), privateEnd = PrivateBytes();
  comm.Stop();
  const size_t memStopped = memInUse(), privateStopped = PrivateBytes();

  FILE* f = std::fopen(out.c_str(), "w");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", out.c_str());
    return 1;
  }
  const std::vector<Message> recorded = bench.Take();
  for (const Message& m : recorded)
    std::fprintf(f, "%08" PRIx32 " %.6f %.6f %04x %u\n", m.crc, m.read, m.newData, m.classId,
                 unsigned(m.length));
  std::fclose(f);

  std::printf("messages=%zu window_s=%.1f cpu_user_s=%.3f cpu_kernel_s=%.3f "
              "host_cpu_user_s=%.2f host_cpu_kernel_s=%.2f "
              "server_cpu_user_s=%.2f server_cpu_kernel_s=%.2f "
              "mem_in_use_start=%zu mem_in_use_end=%zu mem_in_use_peak=%zu "
              "mem_in_use_stopped=%zu private_start=%zu private_end=%zu private_peak=%zu "
              "private_stopped=%zu\n",
              recorded.size(), elapsed, cpuEnd.user - cpuStart.user,
              cpuEnd.kernel - cpuStart.kernel, cpuEnd.hostUser - cpuStart.hostUser,
              cpuEnd.hostKernel - cpuStart.hostKernel, cpuEnd.serverUser - cpuStart.serverUser,
              cpuEnd.serverKernel - cpuStart.serverKernel, memStart, memEnd, memPeak, memStopped,
              privateStart, privateEnd, privatePeak, privateStopped);
  return 0;
}
