#include "tools/replay/replay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/nmea/gnssNMEA.h"
#include "engine/tsip/gnssTSIP.h"
#include "engine/ubx/gnssUBX.h"

namespace {

const char kUsage[] =
    "usage: replay (--nmea | --tsip | --ubx) FILE [--block N] [--last] [--stats] [--show-sent]\n"
    "  --block N    bytes per Parse call (default 4096; 1 feeds byte by byte)\n"
    "  --last       print only the final model\n"
    "  --stats      print bytes, updates and seconds on stderr at the end\n"
    "  --show-sent  print every frame the decoder would send to the receiver\n";

enum class Kind { None, Nmea, Tsip, Ubx };

struct Options {
  Kind kind = Kind::None;
  const char* file = nullptr;
  size_t block = 4096;
  bool last = false;
  bool stats = false;
  bool showSent = false;
};

// Output is collected and written in large pieces: printing must not be the
// bottleneck of a throughput run.
class JsonOut {
public:
  explicit JsonOut(std::FILE* f) : file_(f) { text_.reserve(1 << 17); }
  ~JsonOut() { Flush(); }

  JsonOut& Raw(std::string_view s) {
    text_.append(s);
    return *this;
  }
  JsonOut& Key(const char* key) {
    if (!text_.empty() && text_.back() != '{' && text_.back() != '[')
      text_ += ',';
    text_ += '"';
    text_ += key;
    text_ += "\":";
    return *this;
  }
  // Shortest text that reads back to the same value; JSON has no NaN.
  template <typename T> JsonOut& Num(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      if (!std::isfinite(value))
        return Raw("null");
    }
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    text_.append(buf, r.ptr);
    return *this;
  }
  JsonOut& Comma() {
    text_ += ',';
    return *this;
  }
  void EndLine() {
    text_ += '\n';
    if (text_.size() >= (1 << 16))
      Flush();
  }
  void Flush() {
    if (!text_.empty())
      std::fwrite(text_.data(), 1, text_.size(), file_);
    text_.clear();
  }

private:
  std::FILE* file_;
  std::string text_;
};

void PutDate(JsonOut& j, const gnss& g) {
  if (g.month == 0) {
    j.Raw("null"); // no date reported
    return;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "\"%04u-%02u-%02u\"", g.year, g.month, g.day);
  j.Raw(buf);
}

void PutModel(JsonOut& j, gnss& g) {
  j.Raw("{");
  j.Key("tod").Num(g.timeOfDay);
  j.Key("date");
  PutDate(j, g);
  j.Key("lat").Num(g.latitude);
  j.Key("lon").Num(g.longitude);
  j.Key("alt").Num(g.altitude);
  j.Key("geoid").Num(g.geoidSeparation);
  j.Key("speed").Num(g.speed);
  j.Key("track").Num(g.track);
  j.Key("hdop").Num(g.hdop);
  j.Key("vdop").Num(g.vdop);
  j.Key("pdop").Num(g.pdop);
  j.Key("valid").Num(unsigned{g.validity});
  j.Key("model").Num(unsigned{g.model});
  j.Key("sats").Raw("[");
  const std::vector<gnss::VisSat> sats = g.SatellitesCopy();
  for (size_t i = 0; i < sats.size(); ++i) {
    const gnss::VisSat& s = sats[i];
    if (i)
      j.Comma();
    j.Raw("{");
    j.Key("sys").Num(unsigned{s.system});
    j.Key("id").Num(unsigned{s.id});
    j.Key("el").Num(s.elevation);
    j.Key("az").Num(s.azimuth);
    j.Key("cno").Num(s.cno);
    j.Key("used").Num(unsigned{s.used});
    j.Key("sig").Raw("[").Num(unsigned{s.signals[0]}).Comma().Num(unsigned{s.signals[1]});
    j.Comma().Num(unsigned{s.signals[2]}).Raw("]}");
  }
  j.Raw("]");
}

bool ParseOptions(int argc, const char* const* argv, Options& o, std::FILE* err) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((a == "--nmea" || a == "--tsip" || a == "--ubx") && hasValue) {
      if (o.kind != Kind::None) {
        std::fprintf(err, "replay: choose one decoder\n");
        return false;
      }
      o.kind = a == "--nmea" ? Kind::Nmea : a == "--tsip" ? Kind::Tsip : Kind::Ubx;
      o.file = argv[++i];
    } else if (a == "--block" && hasValue) {
      const std::string_view v = argv[++i];
      unsigned long long n = 0;
      const auto r = std::from_chars(v.data(), v.data() + v.size(), n);
      if (r.ec != std::errc() || r.ptr != v.data() + v.size() || n == 0 || n > (1u << 30)) {
        std::fprintf(err, "replay: --block needs a number from 1 to 1073741824\n");
        return false;
      }
      o.block = static_cast<size_t>(n);
    } else if (a == "--last") {
      o.last = true;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--show-sent") {
      o.showSent = true;
    } else {
      std::fprintf(err, "replay: unknown option or missing value: %s\n", argv[i]);
      return false;
    }
  }
  if (o.kind == Kind::None) {
    std::fprintf(err, "replay: no input: give --nmea FILE, --tsip FILE or --ubx FILE\n");
    return false;
  }
  return true;
}

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FilePtr OpenFile(const char* path, std::FILE* err) {
  FilePtr f(std::fopen(path, "rb"), std::fclose);
  if (!f)
    std::fprintf(err, "replay: cannot open %s: %s\n", path, std::strerror(errno));
  return f;
}

// Drops a recorder's header, the leading lines that begin with "#", from a
// stream that arrives in pieces.
class HeaderSkip {
public:
  // The part of [data, data + size) after the header; empty while in it.
  size_t Skip(const uint8_t* data, size_t size) {
    size_t pos = 0;
    while (!done_ && pos < size) {
      if (inLine_) {
        const void* nl = std::memchr(data + pos, '\n', size - pos);
        if (!nl)
          return size;
        pos = static_cast<size_t>(static_cast<const uint8_t*>(nl) - data) + 1;
        inLine_ = false;
      } else if (data[pos] == '#') {
        inLine_ = true;
      } else {
        done_ = true;
      }
    }
    return pos;
  }

private:
  bool inLine_ = false;
  bool done_ = false;
};

// Reads the file in large pieces and hands the decoder `block` bytes per
// Parse call, as a port would; the file is never held whole. Counts the
// bytes fed; false on a read error.
template <typename Decoder>
bool Feed(Decoder& d, std::FILE* f, const char* path, size_t block, uint64_t& fed,
          std::FILE* err) {
  constexpr size_t kRead = 1 << 16;
  const size_t capacity = block >= kRead ? block : kRead / block * block;
  std::unique_ptr<uint8_t[]> buf(new uint8_t[capacity]);
  HeaderSkip header;
  size_t held = 0; // bytes at the front of buf not yet given to the decoder
  for (;;) {
    const size_t n = std::fread(buf.get() + held, 1, capacity - held, f);
    if (n == 0)
      break;
    const size_t skipped = header.Skip(buf.get() + held, n);
    if (skipped > 0)
      std::memmove(buf.get() + held, buf.get() + held + skipped, n - skipped);
    const size_t size = held + n - skipped;
    size_t pos = 0;
    for (; size - pos >= block; pos += block)
      d.Parse(buf.get() + pos, block);
    held = size - pos;
    if (held > 0 && pos > 0)
      std::memmove(buf.get(), buf.get() + pos, held);
    fed += pos;
  }
  if (std::ferror(f)) {
    std::fprintf(err, "replay: cannot read %s\n", path);
    return false;
  }
  if (held > 0)
    d.Parse(buf.get(), held);
  fed += held;
  return true;
}

void PutExtra(JsonOut& j, gnssNMEA& d) {
  j.Key("nmea").Raw("{");
  if (d.fixQualityReported)
    j.Key("fix").Num(unsigned{d.fixQuality});
  else
    j.Key("fix").Raw("null");
  j.Key("dgps_age").Num(d.dgpsAge);
  if (d.dgpsStation != gnssNMEA::DgpsStationUnreported)
    j.Key("dgps_station").Num(d.dgpsStation);
  else
    j.Key("dgps_station").Raw("null");
  j.Key("magvar").Num(d.magneticVariation);
  j.Raw("}");
}

// The minor alarm bit of the self-survey, whose progress 8F-AC reports.
constexpr uint16_t kSurveyAlarm = 0x0020;

void PutExtra(JsonOut& j, gnssTSIP& d) {
  j.Key("tsip").Raw("{");
  j.Key("pps_offset").Num(d.ppsOffset);
  j.Key("clock_offset").Num(d.clockOffset);
  j.Key("quantisation").Num(d.quantisation);
  j.Key("tdop").Num(d.tdop);
  j.Key("temperature").Num(d.temperature);
  j.Key("week_time").Num(d.weekTime);
  j.Key("utc_offset").Num(d.utcOffset);
  // Only the bits a packet reported are known.
  const uint16_t alarmsReported = d.alarmsReported.load();
  if (alarmsReported != 0)
    j.Key("minor_alarms").Num(unsigned{d.minorAlarms.load()});
  else
    j.Key("minor_alarms").Raw("null");
  if (d.weekReported)
    j.Key("full_week").Num(unsigned{d.fullWeek});
  else
    j.Key("full_week").Raw("null");
  if (d.decodingStatus != 0xFF)
    j.Key("decoding_status").Num(unsigned{d.decodingStatus});
  else
    j.Key("decoding_status").Raw("null");
  if (d.receiverMode != gnssTSIP::ReceiverModeUnreported)
    j.Key("receiver_mode").Num(unsigned{d.receiverMode});
  else
    j.Key("receiver_mode").Raw("null");
  // The survey's progress comes with its alarm bit.
  if (alarmsReported & kSurveyAlarm)
    j.Key("survey_progress").Num(unsigned{d.surveyProgress.load()});
  else
    j.Key("survey_progress").Raw("null");
  // The flags come with 8F-AB; a receiver without it (the Lassen-SK8) gives
  // only the scale bit, with its times.
  if (d.sends8FAB.load() || d.timeScaleShown)
    j.Key("timing_flags").Num(unsigned{d.timingFlags.load()});
  else
    j.Key("timing_flags").Raw("null");
  j.Raw("}");
}

// The pulse's week comes with its time of week.
void PutPulseWeek(JsonOut& j, const gnssUBX& d) {
  if (std::isnan(d.ppsTime))
    j.Raw("null");
  else
    j.Num(unsigned{d.ppsWeek});
}

void PutExtra(JsonOut& j, gnssUBX& d) {
  j.Key("ubx").Raw("{");
  j.Key("tdop").Num(d.tdop);
  j.Key("pps_error").Num(d.ppsError);
  j.Key("pps_time").Num(d.ppsTime);
  PutPulseWeek(j.Key("pps_week"), d);
  j.Raw("}");
}

template <typename Decoder> void PutUpdate(JsonOut& j, Decoder& d) {
  PutModel(j, d);
  PutExtra(j, d);
  j.Raw("}");
  j.EndLine();
}

void PutSent(JsonOut& j, const uint8_t* data, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    hex += kHex[data[i] >> 4];
    hex += kHex[data[i] & 15];
  }
  j.Raw("{\"sent\":\"").Raw(hex).Raw("\"}");
  j.EndLine();
}

void InstallUbx(gnssUBX& d, const Options& o, JsonOut& j) {
  if (o.last)
    return;
  d.OnTimePulse = [&j, &d] {
    j.Raw("{\"timepulse\":{");
    j.Key("error").Num(d.ppsError);
    j.Key("time").Num(d.ppsTime);
    PutPulseWeek(j.Key("week"), d);
    j.Raw("}}");
    j.EndLine();
  };
  d.OnRFSpectrum = [&j](uint64_t block, const float* levels, uint64_t count, double first,
                        double last, float min, float max) {
    j.Raw("{\"spectrum\":{");
    j.Key("block").Num(block);
    j.Key("first").Num(first);
    j.Key("last").Num(last);
    j.Key("min").Num(min);
    j.Key("max").Num(max);
    j.Key("levels").Raw("[");
    for (uint64_t i = 0; i < count; ++i) {
      if (i)
        j.Comma();
      j.Num(levels[i]);
    }
    j.Raw("]}}");
    j.EndLine();
  };
}

// A recording never answers, and how fast it is read says nothing of the
// receiver's time: the decoder's clock stands still, so that no step runs
// out of time and what --show-sent prints is the same on every machine.
class ReplayUBX : public gnssUBX {
  int64_t SteadyNs() const override { return 0; }
};

// Without --show-sent no OnSend is installed, so the decoder sends nothing;
// with it, a recording cannot answer, so any exchange stops at the first
// frame the recording has no reply to.
template <typename Decoder>
bool Replay(Decoder& d, const Options& o, std::FILE* f, JsonOut& j, uint64_t& updates,
            uint64_t& fed, std::FILE* err) {
  d.OnDecoded = [&] {
    ++updates;
    if (!o.last)
      PutUpdate(j, d);
  };
  if (o.showSent && !o.last)
    d.OnSend = [&j](const uint8_t* bytes, size_t length) { PutSent(j, bytes, length); };
  if (!Feed(d, f, o.file, o.block, fed, err))
    return false;
  if (o.last)
    PutUpdate(j, d);
  return true;
}

} // namespace

int replayMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options o;
  if (!ParseOptions(argc, argv, o, err)) {
    std::fputs(kUsage, err);
    return 2;
  }
  FilePtr f = OpenFile(o.file, err);
  if (!f)
    return 2;

  JsonOut j(out);
  uint64_t updates = 0;
  uint64_t fed = 0;
  bool ok;
  const auto t0 = std::chrono::steady_clock::now();
  if (o.kind == Kind::Nmea) {
    gnssNMEA d;
    ok = Replay(d, o, f.get(), j, updates, fed, err);
  } else if (o.kind == Kind::Tsip) {
    gnssTSIP d;
    ok = Replay(d, o, f.get(), j, updates, fed, err);
  } else {
    ReplayUBX d;
    InstallUbx(d, o, j);
    ok = Replay(d, o, f.get(), j, updates, fed, err);
  }
  j.Flush();
  std::fflush(out);
  if (!ok)
    return 2;
  if (o.stats) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(err, "{\"bytes\":%llu,\"updates\":%llu,\"seconds\":%.6f}\n",
                 static_cast<unsigned long long>(fed), static_cast<unsigned long long>(updates),
                 seconds);
  }
  return 0;
}
