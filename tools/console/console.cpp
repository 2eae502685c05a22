// A console client of the receiver engine: connects to a receiver on a COM
// port through the connection manager and prints the detection progress, the
// protocol and model it finds, and a line per navigation update, until Ctrl-C.
//
//   console COM5 [--ubx-only] [--seconds N]
//
//   --ubx-only   start with only the UBX decoder (a u-blox known to be there)
//   --seconds N  stop by itself after N seconds (scripted runs)
//
// Exit codes: 0 after Ctrl-C or --seconds, 1 when the port cannot be opened,
// 2 for a bad command line.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/gnssComm.h"
#include "foundation/sync.h"

namespace {

// Woken by every callback and by Ctrl-C; the main thread does the printing
// and the stop, never the receiving or detection thread.
syncEvent gWake;
std::atomic<bool> gQuit{false};

BOOL WINAPI OnConsoleCtrl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT)
    return FALSE;
  gQuit.store(true);
  gWake.Signal();
  return TRUE;
}

void Print(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
void Print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

const char* ProtocolName(uint8_t protocol) {
  switch (protocol) {
  case gnssComm::ProtocolNMEA: return "NMEA";
  case gnssComm::ProtocolTSIP: return "TSIP";
  case gnssComm::ProtocolUBX: return "UBX";
  default: return "---";
  }
}

// What one line shows, read under the decoder lock.
struct Update {
  bool present = false;
  uint8_t model = gnss::ModelUnknown;
  uint8_t validity = 0;
  double timeOfDay = 0;
  uint16_t year = 0;
  uint8_t month = 0, day = 0;
  double latitude = 0, longitude = 0, altitude = 0;
  size_t satellites = 0, used = 0;
  // NMEA that turned out to come from a u-blox: restart with UBX only.
  bool ubloxOverNmea = false;

  bool SameLine(const Update& o) const {
    // A value not reported yet (NaN) that stays so is no change.
    const auto same = [](double a, double b) { return a == b || (a != a && b != b); };
    return validity == o.validity && same(timeOfDay, o.timeOfDay) && same(latitude, o.latitude) &&
           same(longitude, o.longitude) && satellites == o.satellites && used == o.used;
  }
};

Update Read(gnssComm& comm) {
  Update u;
  const uint8_t protocol = comm.protocol.load();
  syncLock::Guard guard(comm.decoderLock);
  gnss* d = nullptr;
  if (protocol == gnssComm::ProtocolNMEA)
    d = comm.nmea.get();
  else if (protocol == gnssComm::ProtocolTSIP)
    d = comm.tsip.get();
  else if (protocol == gnssComm::ProtocolUBX)
    d = comm.ubx.get();
  if (!d)
    return u;
  u.present = true;
  u.model = d->model;
  u.validity = d->validity;
  u.timeOfDay = d->timeOfDay;
  u.year = d->year;
  u.month = d->month;
  u.day = d->day;
  u.latitude = d->latitude;
  u.longitude = d->longitude;
  u.altitude = d->altitude;
  for (const gnss::VisSat& sat : d->SatellitesCopy()) {
    ++u.satellites;
    u.used += sat.used != 0;
  }
  u.ubloxOverNmea = protocol == gnssComm::ProtocolNMEA && d->model == gnss::ModelGenericUblox;
  return u;
}

void PrintUpdate(const Update& u) {
  // Only values reported are printed: a NaN or a garbage time converted to
  // an integer would be undefined.
  char when[40] = "--:--:--";
  if ((u.validity & gnss::TimeValid) && std::isfinite(u.timeOfDay)) {
    const double t = std::fmod(u.timeOfDay < 0 ? 0 : u.timeOfDay, 86400.0);
    const long ms = static_cast<long>(t * 1000 + 0.5);
    char date[16] = "----------";
    if (u.month != 0)
      std::snprintf(date, sizeof date, "%04u-%02u-%02u", u.year, u.month, u.day);
    std::snprintf(when, sizeof when, "%s %02ld:%02ld:%02ld.%03ld", date, ms / 3600000 % 24,
                  ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
  }
  char where[80] = "no position";
  if ((u.validity & gnss::PositionValid) && std::isfinite(u.latitude) &&
      std::isfinite(u.longitude))
    std::snprintf(where, sizeof where, "%.6f %c  %.6f %c", std::abs(u.latitude),
                  u.latitude < 0 ? 'S' : 'N', std::abs(u.longitude), u.longitude < 0 ? 'W' : 'E');
  // An RMC-only fix has no altitude.
  if ((u.validity & gnss::PositionValid) && std::isfinite(u.latitude) &&
      std::isfinite(u.longitude) && std::isfinite(u.altitude))
    std::snprintf(where + std::strlen(where), sizeof where - std::strlen(where), "  %.1f m",
                  u.altitude);
  Print("%s  %s  satellites %zu (used %zu)\n", when, where, u.satellites, u.used);
}

int Usage() {
  std::fprintf(stderr, "usage: console COMn [--ubx-only] [--seconds N]\n");
  return 2;
}

} // namespace

int main(int argc, char** argv) {
  std::string port;
  bool ubxOnly = false;
  long seconds = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--ubx-only") {
      ubxOnly = true;
    } else if (arg == "--seconds" && i + 1 < argc) {
      char* end = nullptr;
      seconds = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || seconds <= 0)
        return Usage();
    } else if (arg.size() > 3 && arg.compare(0, 3, "COM") == 0 && port.empty()) {
      port = arg;
    } else {
      return Usage();
    }
  }
  if (port.empty())
    return Usage();

  gnssComm comm;
  std::mutex progressMutex;
  std::vector<std::string> progress; // texts not printed yet
  std::atomic<bool> detected{false}, newData{false};
  comm.name = port;
  comm.ubxOnly = ubxOnly ? 1 : 0;
  comm.OnProgress = [&](const char* text) {
    std::lock_guard<std::mutex> lock(progressMutex);
    progress.emplace_back(text);
    gWake.Signal();
  };
  // Inside the decoder lock: only note what happened.
  comm.OnDetectedGNSS = [&] {
    detected.store(true);
    gWake.Signal();
  };
  comm.OnNewData = [&] {
    newData.store(true);
    gWake.Signal();
  };
  SetConsoleCtrlHandler(OnConsoleCtrl, TRUE);

  if (!comm.Start()) {
    std::fprintf(stderr, "Cannot open %s\n", port.c_str());
    return 1;
  }
  Print("Connecting to %s%s (Ctrl-C to stop)\n", port.c_str(), ubxOnly ? ", UBX only" : "");

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(seconds);
  // A receiver sends an epoch as a burst of messages: one line per burst,
  // once it has been quiet for a moment (or has gone on for half a second).
  constexpr auto kQuiet = std::chrono::milliseconds(80);
  constexpr auto kLongest = std::chrono::milliseconds(500);
  bool pending = false;
  Clock::time_point firstPending, lastPending;
  Update last;
  uint8_t lastModel = gnss::ModelUnknown;
  while (!gQuit.load()) {
    gWake.Wait(pending ? 20 : 250);
    const Clock::time_point now = Clock::now();
    if (seconds > 0 && now >= deadline)
      break;
    {
      std::vector<std::string> texts;
      {
        std::lock_guard<std::mutex> lock(progressMutex);
        texts.swap(progress);
      }
      for (const std::string& text : texts)
        Print("Waiting for device reply (%s)...\n", text.c_str());
    }
    if (detected.exchange(false)) {
      Print("Detected protocol %s on %s at %u baud\n", ProtocolName(comm.protocol.load()),
            port.c_str(), comm.BaudRate());
      lastModel = gnss::ModelUnknown;
      last = Update();
    }
    if (newData.exchange(false)) {
      if (!pending)
        firstPending = now;
      pending = true;
      lastPending = now;
    }
    if (!pending || (now - lastPending < kQuiet && now - firstPending < kLongest))
      continue;
    pending = false;
    const Update u = Read(comm);
    if (!u.present)
      continue;
    if (u.model != lastModel) {
      lastModel = u.model;
      Print("Model: %s\n", gnss::ModelName(u.model));
    }
    if (u.ubloxOverNmea && comm.ubxOnly == 0) {
      // A u-blox talking NMEA: only its UBX side gives the whole picture.
      Print("u-blox receiver: restarting with the UBX decoder only\n");
      comm.Stop();
      comm.ubxOnly = 1;
      if (!comm.Start()) {
        std::fprintf(stderr, "Cannot open %s\n", port.c_str());
        return 1;
      }
      continue;
    }
    if (!u.SameLine(last))
      PrintUpdate(u);
    last = u;
  }
  Print("Stopping.\n");
  comm.Stop();
  return 0;
}
