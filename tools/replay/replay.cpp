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

bool ReadFile(const char* path, std::vector<uint8_t>& data, std::FILE* err) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), std::fclose);
  if (!f) {
    std::fprintf(err, "replay: cannot open %s: %s\n", path, std::strerror(errno));
    return false;
  }
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0)
    data.insert(data.end(), buf, buf + n);
  if (std::ferror(f.get())) {
    std::fprintf(err, "replay: cannot read %s\n", path);
    return false;
  }
  return true;
}

// A recorder's header: leading lines that begin with "#".
size_t HeaderLength(const std::vector<uint8_t>& data) {
  size_t pos = 0;
  while (pos < data.size() && data[pos] == '#') {
    const void* nl = std::memchr(data.data() + pos, '\n', data.size() - pos);
    pos = nl ? static_cast<const uint8_t*>(nl) - data.data() + 1 : data.size();
  }
  return pos;
}

template <typename Decoder>
void Feed(Decoder& d, const std::vector<uint8_t>& data, size_t start, size_t block) {
  for (size_t pos = start; pos < data.size(); pos += block)
    d.Parse(data.data() + pos, std::min(block, data.size() - pos));
}


void PutExtra(JsonOut& j, gnssNMEA& d) {
  j.Key("nmea").Raw("{");
  j.Key("fix").Num(unsigned{d.fixQuality});
  j.Key("dgps_age").Num(d.dgpsAge);
  j.Key("dgps_station").Num(d.dgpsStation);
  j.Key("magvar").Num(d.magneticVariation);
  j.Raw("}");
}

void PutExtra(JsonOut& j, gnssTSIP& d) {
  j.Key("tsip").Raw("{");
  j.Key("pps_offset").Num(d.ppsOffset);
  j.Key("clock_offset").Num(d.clockOffset);
  j.Key("quantisation").Num(d.quantisation);
  j.Key("tdop").Num(d.tdop);
  j.Key("temperature").Num(d.temperature);
  j.Key("week_time").Num(d.weekTime);
  j.Key("utc_offset").Num(d.utcOffset);
  j.Key("minor_alarms").Num(unsigned{d.minorAlarms.load()});
  j.Key("full_week").Num(unsigned{d.fullWeek});
  j.Key("decoding_status").Num(unsigned{d.decodingStatus});
  j.Key("receiver_mode").Num(unsigned{d.receiverMode});
  j.Key("survey_progress").Num(unsigned{d.surveyProgress.load()});
  j.Key("timing_flags").Num(unsigned{d.timingFlags.load()});
  j.Raw("}");
}

void PutExtra(JsonOut& j, gnssUBX& d) {
  j.Key("ubx").Raw("{");
  j.Key("tdop").Num(d.tdop);
  j.Key("pps_error").Num(d.ppsError);
  j.Key("pps_time").Num(d.ppsTime);
  j.Key("pps_week").Num(unsigned{d.ppsWeek});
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
    j.Key("week").Num(unsigned{d.ppsWeek});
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

// Without --show-sent no OnSend is installed, so the decoder sends nothing;
// with it, a recording cannot answer, so any exchange stops at the first
// frame the recording has no reply to.
template <typename Decoder>
void Replay(Decoder& d, const Options& o, const std::vector<uint8_t>& data, size_t start,
            JsonOut& j, uint64_t& updates) {
  d.OnDecoded = [&] {
    ++updates;
    if (!o.last)
      PutUpdate(j, d);
  };
  if (o.showSent && !o.last)
    d.OnSend = [&j](const uint8_t* bytes, size_t length) { PutSent(j, bytes, length); };
  Feed(d, data, start, o.block);
  if (o.last)
    PutUpdate(j, d);
}

} // namespace

int replayMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err) {
  Options o;
  if (!ParseOptions(argc, argv, o, err)) {
    std::fputs(kUsage, err);
    return 2;
  }
  std::vector<uint8_t> data;
  if (!ReadFile(o.file, data, err))
    return 2;
  const size_t start = HeaderLength(data);

  JsonOut j(out);
  uint64_t updates = 0;
  const auto t0 = std::chrono::steady_clock::now();
  if (o.kind == Kind::Nmea) {
    gnssNMEA d;
    Replay(d, o, data, start, j, updates);
  } else if (o.kind == Kind::Tsip) {
    gnssTSIP d;
    Replay(d, o, data, start, j, updates);
  } else {
    gnssUBX d;
    InstallUbx(d, o, j);
    Replay(d, o, data, start, j, updates);
  }
  j.Flush();
  std::fflush(out);
  if (o.stats) {
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(err, "{\"bytes\":%llu,\"updates\":%llu,\"seconds\":%.6f}\n",
                 static_cast<unsigned long long>(data.size() - start),
                 static_cast<unsigned long long>(updates), seconds);
  }
  return 0;
}
