// Remote-control throughput on 127.0.0.1: one server streams 1 KiB
// "GNSS"/"STRM" messages to 1, 10 and 50 clients in the same process, as
// fast as the slowest link takes them. Prints messages/s and bytes/s per
// client and the server's memory. Run by hand (under Wine):
//   net-bench.exe [--seconds N] [--clients 1,10,50]
#include <winsock2.h>
// After the Windows headers that winsock2.h brings in.
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/net/netTCPCli.h"
#include "engine/net/netTCPSrv.h"
#include "engine/net/pktComm.h"
#include "foundation/memInternal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A message on the wire is the header, the 4-byte sub id, then these 1,024 bytes.
constexpr size_t kPayload = 1024;
// The streamer waits while any link holds more than this; without it the
// slowest client would be cut off at the link's bound instead of measured.
constexpr uint32_t kBackPressure = 1u << 20;

// Bytes in use as the memory manager counts them; Run subtracts its starting value to get the
// growth.
uint64_t MemInUse() {
  syncLock::Guard guard(memLock);
  return memStats.zoneBytes;
}

// The memory manager's heap: every block it holds, used or not.
uint64_t MemHeld() {
  syncLock::Guard guard(memLock);
  return memStats.blockBytes;
}

// If the query fails the counters stay zero and 0 is returned.
uint64_t WorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.WorkingSetSize;
}

// Laid out as it goes on the wire; the payload starts with a sequence
// number so that clients can see a lost or repeated message.
struct Message {
  // The length counts the sub id and payload, i.e. 1,028 bytes.
  pktMsgHead head{pktId("GNSS"), kPayload + 4};
  uint32_t sub = pktId("STRM");
  char payload[kPayload] = {};

  // Writes eight bytes in host order at the payload's start, where the client reads them after the
  // sub id.
  void SequenceSet(uint64_t n) { std::memcpy(payload, &n, sizeof n); }
};
// Guarantees there is no padding, so the struct can be sent as it lies.
static_assert(sizeof(Message) == sizeof(pktMsgHead) + 4 + kPayload);

class Server {
public:
  // Listens on loopback on port 0, so the system picks the port; the constructor blocks until the
  // listening state is reported.
  Server() {
    reinterpret_cast<sockaddr_in*>(srv.ListenAddress())->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    srv.OnState = [this](uint32_t s) {
      if (s == netTCPSrv::stateListening)
        listening_.store(true);
    };
    // Each accepted link gets its own pktComm streaming on it; greeted_ counts the links that
    // reach the connected state.
    srv.OnAccepted = [this](netTCPCli* link) {
      auto comm = std::make_unique<pktComm>(nullptr, "Orbilux Server v20240612");
      pktComm* self = comm.get();
      comm->OnState = [this](uint32_t s) {
        if (s == netTCPCli::stateConnected)
          greeted_.fetch_add(1);
      };
      // The lists are shared with Broadcast and MostPending, so they are only changed under
      // mutex_.
      std::lock_guard<std::mutex> lock(mutex_);
      links_.push_back(link);
      comms_.push_back(std::move(comm));
      self->Stream(link);
    };
    srv.PortSet(0);
    srv.Start();
    while (!listening_.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~Server() { srv.Stop(true); }

  uint16_t Port() const { return srv.ListenPort(); }
  uint32_t Greeted() const { return greeted_.load(); }

  void Broadcast(const Message& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& comm : comms_)
      comm->SendMsg(&m.head);
  }
  // The largest backlog of any link, which Run compares with kBackPressure.
  uint32_t MostPending() {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t most = 0;
    for (netTCPCli* link : links_)
      most = std::max(most, link->BytesPending());
    return most;
  }

private:
  std::mutex mutex_;
  std::vector<netTCPCli*> links_;
  std::vector<std::unique_ptr<pktComm>> comms_;
  std::atomic<bool> listening_{false};
  std::atomic<uint32_t> greeted_{0};

public:
  // Declared last, so it is built after, and stopped and destroyed before, the members its
  // callbacks use.
  netTCPSrv srv;
};

class Client {
public:
  explicit Client(uint16_t port) : comm(nullptr, "Orbilux Client v20240612") {
    comm.OnMessage = [this](const pktMsgHead* m) {
      // Any other message, or one of another length, is ignored and counts neither as a message
      // nor a gap.
      if (m->id != pktId("GNSS") || m->length != kPayload + 4)
        return;
      uint64_t sequence;
      std::memcpy(&sequence, reinterpret_cast<const char*>(m + 1) + 4, sizeof sequence);
      // The first message only sets the expected number; afterwards, e.g. 43 arriving after 41
      // counts one gap and expects 44 next.
      if (started_ && sequence != next_)
        gaps_.fetch_add(1);
      started_ = true;
      next_ = sequence + 1;
      messages_.fetch_add(1);
    };
    comm.Stream(&link);
    link.AddressSet(("127.0.0.1:" + std::to_string(port)).c_str());
    link.Connect();
  }
  uint64_t Messages() const { return messages_.load(); }
  uint64_t Gaps() const { return gaps_.load(); }

private:
  bool started_ = false; // link thread only
  uint64_t next_ = 0;
  std::atomic<uint64_t> messages_{0};
  std::atomic<uint64_t> gaps_{0};

public:
  pktComm comm;
  netTCPCli link;
};

void Run(size_t clientCount, double seconds) {
  // Taken before the server exists, so the peak covers the server's and the clients' buffers.
  const uint64_t memStart = MemInUse();
  Server server;
  std::vector<std::unique_ptr<Client>> clients;
  for (size_t i = 0; i < clientCount; ++i)
    clients.push_back(std::make_unique<Client>(server.Port()));
  // Measuring starts only after every client has connected.
  while (server.Greeted() < clientCount)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  Message m;
  uint64_t sequence = 0;
  uint64_t memPeak = 0;
  uint64_t heldPeak = 0;
  uint64_t workingSet = 0;
  std::vector<uint64_t> before(clientCount);
  for (size_t i = 0; i < clientCount; ++i)
    before[i] = clients[i]->Messages();
  const Clock::time_point start = Clock::now();
  const Clock::time_point end =
      start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  uint64_t waits = 0;
  while (Clock::now() < end) {
    // Sends in bursts of 64, then samples memory and checks the back-pressure bound.
    for (int burst = 0; burst < 64; ++burst) {
      m.SequenceSet(sequence++);
      server.Broadcast(m);
    }
    memPeak = std::max(memPeak, MemInUse() - memStart);
    heldPeak = std::max(heldPeak, MemHeld());
    // Sleeps in 1 ms steps while any link holds over 1 MiB, but never past the end of the window.
    while (server.MostPending() > kBackPressure && Clock::now() < end) {
      ++waits;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  workingSet = WorkingSet();

  std::vector<double> rates;
  uint64_t gaps = 0;
  for (size_t i = 0; i < clientCount; ++i) {
    // Each client's rate over the measured window, e.g. 50,000 messages in 5 s give 10,000 msg/s.
    rates.push_back(double(clients[i]->Messages() - before[i]) / elapsed);
    gaps += clients[i]->Gaps();
  }
  std::sort(rates.begin(), rates.end());
  double sum = 0;
  for (double r : rates)
    sum += r;
  const double mean = sum / double(rates.size());
  // Bytes per message on the wire: header plus 1,028.
  const double bytesPerMessage = double(sizeof(pktMsgHead) + kPayload + 4);
  std::printf("%3zu clients  msg/s per client: min %7.0f mean %7.0f max %7.0f  "
              "MB/s per client: %5.2f (all %5.2f)  "
              "send buffers in use: peak %5.2f MiB, heap %5.1f MiB  "
              "working set %5.1f MiB  gaps %llu  back-pressure waits %llu\n",
              clientCount, rates.front(), mean, rates.back(), mean * bytesPerMessage / 1e6,
              sum * bytesPerMessage / 1e6, double(memPeak) / 1048576.0,
              double(heldPeak) / 1048576.0, double(workingSet) / 1048576.0,
              static_cast<unsigned long long>(gaps), static_cast<unsigned long long>(waits));
  std::fflush(stdout);
}

} // namespace

// Arguments are read in pairs; an unknown flag is skipped with its value, and a lone last argument
// is ignored.
int main(int argc, char** argv) {
  double seconds = 5;
  std::vector<size_t> counts = {1, 10, 50};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) {
      seconds = std::atof(argv[i + 1]);
    } else if (std::strcmp(argv[i], "--clients") == 0) {
      counts.clear();
      // A comma-separated list, e.g. "1,10,50" gives three runs in that order.
      for (const char* p = argv[i + 1]; *p;) {
        counts.push_back(std::strtoul(p, nullptr, 10));
        p = std::strchr(p, ',');
        if (!p)
          break;
        ++p;
      }
    }
  }
  std::printf("1 KiB receiver blocks (%zu bytes a message on the wire), %.0f s each\n",
              sizeof(pktMsgHead) + kPayload + 4, seconds);
  for (size_t n : counts)
    Run(n, seconds);
  return 0;
}
