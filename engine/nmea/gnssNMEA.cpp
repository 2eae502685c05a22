#include "engine/nmea/gnssNMEA.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "foundation/num.h"

namespace {

constexpr uint8_t kUbxSync = 0xB5;
// Header of a UBX MON-VER reply: a u-blox receiver answering our probe.
constexpr std::string_view kMonVerHeader("\xB5\x62\x0A\x04", 4);
constexpr std::string_view kStartBytes("$\xB5", 2);
constexpr size_t kMonVerHeaderSize = kMonVerHeader.size();

// UBX CFG-RST: clear navigation data, hardware reset.
constexpr uint8_t kUbxColdStart[] = {0xB5, 0x62, 0x06, 0x04, 0x04, 0x00,
                                     0xFF, 0xFF, 0x00, 0x00, 0x0C, 0x5D};

struct Talker {
  std::string_view prefix;
  uint8_t system;
};

// Searched in order; the first matching prefix wins.
constexpr Talker kTalkers[] = {
    {"$BD", gnss::BeiDou}, {"$GA", gnss::Galileo}, {"$GB", gnss::BeiDou},
    {"$GI", gnss::NavIC},  {"$GL", gnss::GLONASS}, {"$GN", gnss::Combined},
    {"$GP", gnss::GPS},    {"$GQ", gnss::QZSS},
};

struct NumberRange {
  uint32_t first, last;
  int32_t idOffset;
  uint8_t system;
};

// NMEA satellite numbers that name another system than the talker's.
// The first row (SBAS 33-64) does not apply to BeiDou and Galileo, which
// number their own satellites in that range.
constexpr NumberRange kNumbering[] = {
    {33, 64, 87, gnss::SBAS},       {65, 96, -64, gnss::GLONASS},
    {152, 158, 0, gnss::SBAS},      {173, 182, -172, gnss::IMES},
    {193, 202, -192, gnss::QZSS},   {247, 253, -246, gnss::NavIC},
    {301, 336, -300, gnss::Galileo}, {401, 437, -400, gnss::BeiDou},
};

struct SatelliteNumber {
  uint8_t id;
  uint8_t system;
};

SatelliteNumber Number(uint32_t n, uint8_t current) {
  const bool ownLowNumbers = current == gnss::BeiDou || current == gnss::Galileo;
  for (const NumberRange& range : kNumbering) {
    if (&range == &kNumbering[0] && ownLowNumbers)
      continue;
    if (n >= range.first && n <= range.last)
      return {static_cast<uint8_t>(static_cast<int32_t>(n) + range.idOffset), range.system};
  }
  return {static_cast<uint8_t>(n & 0xFF), current};
}

struct SignalId {
  uint8_t system;
  char id;
  gnss::Signal signal;
};

// NMEA 4.11 GSV signal ids.
constexpr SignalId kSignalIds[] = {
    {gnss::BeiDou, '1', 4},   {gnss::BeiDou, '3', 1},   {gnss::BeiDou, '5', 7},
    {gnss::BeiDou, '8', 13},  {gnss::BeiDou, 'B', 10},
    {gnss::Galileo, '1', 19}, {gnss::Galileo, '2', 22}, {gnss::Galileo, '4', 25},
    {gnss::Galileo, '5', 27}, {gnss::Galileo, '7', 16},
    {gnss::GLONASS, '1', 29}, {gnss::GLONASS, '3', 30},
    {gnss::GPS, '1', 31},     {gnss::GPS, '5', 33},     {gnss::GPS, '6', 32},
    {gnss::GPS, '7', 34},     {gnss::GPS, '8', 35},
    {gnss::NavIC, '1', 36},
    {gnss::QZSS, '1', 37},    {gnss::QZSS, '4', 38},    {gnss::QZSS, '5', 40},
    {gnss::QZSS, '6', 39},    {gnss::QZSS, '7', 41},    {gnss::QZSS, '8', 42},
    {gnss::SBAS, '1', 43},
};

gnss::Signal SignalOf(uint8_t system, char id) {
  for (const SignalId& s : kSignalIds)
    if (s.system == system && s.id == id)
      return s.signal;
  return 0;
}

struct CharCode {
  char c;
  uint8_t value;
};

// NMEA 4.11 GSA system ids; anything else is GPS.
constexpr CharCode kGsaSystems[] = {
    {'0', gnss::QZSS},    {'1', gnss::GPS},    {'2', gnss::GLONASS}, {'3', gnss::Galileo},
    {'4', gnss::BeiDou},  {'5', gnss::QZSS},   {'6', gnss::NavIC},
};

// Mode indicators to GGA fix quality.
constexpr CharCode kGllModes[] = {{'A', 1}, {'D', 2}, {'E', 6}};
constexpr CharCode kRmcModes[] = {{'A', 1}, {'D', 2}, {'E', 6}, {'F', 5}, {'R', 4}};

template <size_t N>
uint8_t Lookup(const CharCode (&table)[N], char c, uint8_t otherwise) {
  for (const CharCode& entry : table)
    if (entry.c == c)
      return entry.value;
  return otherwise;
}

struct ColdStart {
  uint8_t model;
  const char* body;
};

constexpr ColdStart kNmeaColdStarts[] = {
    {gnss::ModelGenericNMEA, "PSRF104,0,0,0,96000,237759,1946,12,4"},
    {gnss::ModelNVS, "PORST,F"},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Every field is followed by a zero byte, so the number is read in place.
// Fields are views into the sentence, so the number ends at the next ","
// or at the sentence's end. An empty field is a value the receiver does not
// give (a receiver without a fix leaves them so): it reads as unreported.
double ReadReal(std::string_view field) {
  if (field.empty())
    return gnss::Unreported;
  // Most fields are small whole numbers (elevation, azimuth, C/N0): those
  // are exact without the general reader.
  if (field.size() <= 9) {
    uint32_t value = 0;
    size_t i = 0;
    for (; i < field.size() && IsDigit(field[i]); ++i)
      value = value * 10 + static_cast<uint32_t>(field[i] - '0');
    if (i == field.size())
      return value;
  }
  return numStrToF64(field.data(), nullptr, true);
}

// Digits after optional blanks and "+"; saturates like the C library's
// 32-bit conversion. A field that does not parse reads 0.
uint32_t ReadUnsigned(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || field[i] == '\t'))
    ++i;
  if (i < field.size() && field[i] == '+')
    ++i;
  uint64_t value = 0;
  for (; i < field.size() && IsDigit(field[i]); ++i) {
    value = value * 10 + static_cast<uint64_t>(field[i] - '0');
    if (value > std::numeric_limits<uint32_t>::max())
      return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

// ddmm.mmmm (or dddmm.mmmm) to degrees; unreported stays so.
double Degrees(double v) {
  return std::isnan(v) ? v : std::floor(v / 100) + std::fmod(v, 100) / 60;
}

} // namespace

bool gnssNMEA::Fields::Skip(size_t n) {
  if (left < n)
    return false;
  next += n;
  left -= n;
  return true;
}

bool gnssNMEA::Fields::Text(std::string_view& out) {
  if (left == 0)
    return false;
  out = *next;
  return Skip();
}

bool gnssNMEA::Fields::Real(double& out) {
  if (left == 0)
    return false;
  out = ReadReal(*next);
  return Skip();
}

bool gnssNMEA::Fields::Real(float& out) {
  if (left == 0)
    return false;
  out = numF64ToF32(ReadReal(*next));
  return Skip();
}

bool gnssNMEA::Fields::Unsigned(uint32_t& out) {
  if (left == 0)
    return false;
  out = ReadUnsigned(*next);
  return Skip();
}

gnssNMEA::gnssNMEA() = default;
gnssNMEA::~gnssNMEA() = default;

int64_t gnssNMEA::SteadyNs() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void gnssNMEA::Parse(const uint8_t* data, size_t length) {
  if (data == nullptr)
    return;
  size_t i = 0;
  while (i < length) {
    if (!sentence.empty() && sentence[0] == '$' && sentence.size() < SentenceMax) {
      // Inside a text sentence every byte but a line end or "$" is simply
      // appended: take the whole run at once.
      const size_t end = i + std::min(SentenceMax - sentence.size(), length - i);
      size_t j = i;
      while (j < end && data[j] != '\r' && data[j] != '\n' && data[j] != '$')
        ++j;
      if (j > i) {
        sentence.append(reinterpret_cast<const char*>(data + i), j - i);
        i = j;
        continue;
      }
    }
    Step(data[i++]);
  }
}

void gnssNMEA::Probe() {
  gnss::Probe();
  sentence.clear();
  pendingSatellites.clear();
  used_.Clear();
  dateCurrent_ = false;
  versionQueried_ = false;
  versionAnswered_ = false;
}

void gnssNMEA::Forget() {
  gnss::Forget();
  pendingSatellites.clear();
  magneticVariation = dgpsAge = UnreportedF;
  dgpsStation = DgpsStationUnreported;
  fixQuality = 0;
  fixQualityReported = false;
  // A GGA after the silence has no date to be valid with until an RMC.
  dateCurrent_ = false;
  dateTime_ = 0;
}

void gnssNMEA::Reset() {
  for (const ColdStart& entry : kNmeaColdStarts)
    if (entry.model == model)
      Send(entry.body);
  if (model == ModelGenericUblox && OnSend)
    OnSend(kUbxColdStart, sizeof kUbxColdStart);
  Probe();
}

void gnssNMEA::Send(const char* body) {
  if (!OnSend)
    return;
  static const char kHex[] = "0123456789ABCDEF";
  const std::string_view text(body ? body : "");
  uint8_t sum = 0;
  for (char c : text)
    sum ^= static_cast<uint8_t>(c);
  std::string frame;
  frame.reserve(text.size() + 6);
  frame += '$';
  frame += text;
  frame += '*';
  frame += kHex[sum >> 4];
  frame += kHex[sum & 0x0F];
  frame += "\r\n";
  OnSend(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
}

void gnssNMEA::Step(uint8_t byte) {
  if (sentence.empty()) {
    // Between sentences only a start byte matters; CR, LF and noise are dropped.
    if (byte == '$' || byte == kUbxSync)
      sentence.push_back(static_cast<char>(byte));
    return;
  }
  if (static_cast<uint8_t>(sentence[0]) == kUbxSync) {
    StepProbe(byte);
    return;
  }
  if (byte == '\r' || byte == '\n') {
    EndSentence();
    return;
  }
  if (byte == '$') {
    // "$" is reserved as the start delimiter: a sentence cut short by noise
    // or a lost line end must not swallow the good one that follows.
    sentence.assign(1, '$');
    return;
  }
  if (sentence.size() >= SentenceMax) {
    Abandon();
    Step(byte);
    return;
  }
  sentence.push_back(static_cast<char>(byte));
}

void gnssNMEA::StepProbe(uint8_t byte) {
  if (sentence.size() >= kMonVerHeaderSize) {
    // Only a matching header is ever kept this long; the byte after it is dropped.
    model = ModelGenericUblox;
    sentence.clear();
    return;
  }
  sentence.push_back(static_cast<char>(byte));
  if (sentence.size() == kMonVerHeaderSize && sentence != kMonVerHeader)
    Abandon();
}

// The stored start byte turned out to be noise (an over-long sentence, a
// 0xB5 that is not a UBX reply). Frame what followed it again, so a "$" or
// 0xB5 inside the abandoned stretch still starts a sentence or probe.
void gnssNMEA::Abandon() {
  const size_t restart = sentence.find_first_of(kStartBytes, 1);
  if (restart == std::string::npos) {
    sentence.clear();
    return;
  }
  const std::string rest = sentence.substr(restart);
  sentence.clear();
  for (char c : rest)
    Step(static_cast<uint8_t>(c));
}

void gnssNMEA::EndSentence() {
  // Decode from line_ so the framer is between sentences before any callback.
  line_.swap(sentence);
  sentence.clear();
  const size_t n = line_.size();
  const bool checked = n > 4 && line_[n - 3] == '*';
  // Half of a receiver's output can be sentences that are not decoded; they
  // are dropped before the split, and without a checksum before that too.
  // With one, they still tell that the receiver is there.
  const std::string_view body(line_.data(), checked ? n - 3 : n);
  const bool decodes = Decodes(body.substr(0, body.find(',')));
  if (!decodes && !checked)
    return;
  if (checked) {
    if (!gnssSentenceChecksumMatches(std::string_view(line_).substr(1)))
      return;
    line_.resize(n - 3);
  }
  ++messages;
  if (!decodes)
    return;

  // Split in place: each comma becomes the zero byte that ends its field.
  std::string_view* fields = fields_;
  size_t count = 0;
  char* text = line_.data();
  const size_t size = line_.size();
  size_t start = 0;
  while (count < std::size(fields_)) {
    size_t i = start; // fields are short: a plain scan beats a call per field
    while (i < size && text[i] != ',')
      ++i;
    // A trailing comma ends a field left empty (a GSA's VDOP, a GGA's
    // station): it is counted so that it empties what it would carry.
    fields[count++] = std::string_view(text + start, i - start);
    if (i == size)
      break;
    text[i] = '\0';
    start = i + 1;
  }
  DecodeSentence(fields, count);
}

// The handler of a talker's sentence id, with the talker's system.
const gnssNMEA::Handler* gnssNMEA::HandlerFind(std::string_view id, uint8_t& talker) {
  static constexpr Handler kHandlers[] = {
      {"GGA", &gnssNMEA::DecodeGGA, true, false, true},
      {"GLL", &gnssNMEA::DecodeGLL, true, false, true},
      {"GSA", &gnssNMEA::DecodeGSA, true, false, false},
      {"GSV", &gnssNMEA::DecodeGSV, false, false, false},
      {"RMC", &gnssNMEA::DecodeRMC, true, true, true},
  };
  if (id.size() != 6)
    return nullptr;
  const Talker* found = nullptr;
  for (const Talker& t : kTalkers) {
    if (id.starts_with(t.prefix)) {
      found = &t;
      break;
    }
  }
  if (found == nullptr)
    return nullptr;
  const std::string_view type = id.substr(3);
  for (const Handler& h : kHandlers) {
    if (type == h.type) {
      talker = found->system;
      return &h;
    }
  }
  return nullptr;
}

bool gnssNMEA::Decodes(std::string_view id) {
  uint8_t talker;
  return id == "$ALVER" || id == "$PORZD" || HandlerFind(id, talker) != nullptr;
}

void gnssNMEA::DecodeSentence(const std::string_view* fields, size_t count) {
  if (count == 0)
    return;
  const std::string_view id = fields[0];
  Fields f{fields + 1, count - 1, None};
  bool decoded = false;

  if (id == "$ALVER") {
    // $ALVER,NVS,CSM54,5.1.2,...: an NVS NV08C; switch on its GSA and GSV output.
    versionAnswered_ = true; // whichever receiver it names
    if (f.left >= 3 && f[0] == "NVS" && f[1] == "CSM54") {
      model = ModelNVS;
      Send("PORZB,GSA,2,GSV,3");
    }
  } else if (id == "$PORZD") {
    // Only NVS receivers send $PORZD; ask for the version to tell which one,
    // every few seconds until one answers: every $PORZD would be up to ten a
    // second, for good, from a receiver that does not.
    if (model == ModelGenericNMEA && OnSend && !versionAnswered_) {
      const int64_t now = SteadyNs();
      if (!versionQueried_ || now - lastVersionQuery_ >= VersionQueryIntervalNs) {
        versionQueried_ = true;
        lastVersionQuery_ = now;
        Send("POVER");
      }
    }
  } else {
    const Handler* handler = HandlerFind(id, f.talker);
    if (handler == nullptr)
      return;
    if (handler->endsEpoch)
      EpochEnd();
    if (handler->commits)
      CommitPending();
    (this->*handler->decode)(f);
    decoded = handler->decoded;
  }

  if (model == ModelUnknown)
    model = ModelGenericNMEA;
  if (decoded && OnDecoded)
    OnDecoded(); // last: the owner may react by tearing us down
}

// $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47
void gnssNMEA::DecodeGGA(Fields& f) {
  const bool timeHeld = f.Holds(0);
  if (!DecodeTime(f))
    return;
  const bool positionHeld = f.Holds(0) && f.Holds(2);
  if (!DecodeLatitude(f) || !DecodeLongitude(f))
    return;
  uint32_t quality = 0;
  const bool qualityHeld = f.Holds(0);
  if (!f.Unsigned(quality))
    return;
  if (!qualityHeld) {
    fixQuality = 0;
    fixQualityReported = false;
  } else if (quality < 9) {
    fixQuality = static_cast<uint8_t>(quality);
    fixQualityReported = true;
  }
  const bool fix = fixQuality != 0;
  TimeOfDayCheck(timeHeld);
  if (!f.Skip() || !f.Real(hdop)) // satellites in use, HDOP
    return;
  float metres = 0;
  if (!f.Real(metres))
    return;
  altitude = metres;
  ValiditySet(PositionValid, fix && positionHeld);
  // Without a fix the unit is left empty with the value.
  const auto metresOrEmpty = [&f] { return f.left >= 2 && (f[0] == "M" || f[0].empty()); };
  if (!metresOrEmpty() || !f.Skip() || !f.Real(geoidSeparation))
    return;
  if (!metresOrEmpty() || !f.Skip() || !f.Real(dgpsAge))
    return;
  const bool stationHeld = f.Holds(0);
  if (f.Unsigned(dgpsStation) && !stationHeld)
    dgpsStation = DgpsStationUnreported;
}

// $GPGLL,4916.45,N,12311.12,W,225444,A,A*5C
void gnssNMEA::DecodeGLL(Fields& f) {
  const bool positionHeld = f.Holds(0) && f.Holds(2);
  if (!DecodeLatitude(f) || !DecodeLongitude(f))
    return;
  // A GLL never makes a position valid, but one it leaves empty or calls
  // void is no longer the GGA's or RMC's.
  if (!positionHeld)
    ValiditySet(PositionValid, false);
  const bool timeHeld = f.Holds(0);
  if (!DecodeTime(f))
    return;
  TimeOfDayCheck(timeHeld);
  if (f.left > 0 && f[0] != "A")
    ValiditySet(PositionValid, false);
  std::string_view status, mode;
  if (f.left < 2 || !f.Text(status) || !f.Text(mode))
    return;
  if (status != "A")
    fixQuality = 0;
  else if (fixQuality == 0)
    fixQuality = Lookup(kGllModes, mode.empty() ? '\0' : mode[0], 0);
  fixQualityReported = true;
}

// $GNGSA,A,3,80,71,73,79,69,,,,,,,,1.83,1.09,1.47,2*0B
void gnssNMEA::DecodeGSA(Fields& f) {
  std::string_view mode, fixType;
  if (!f.Text(mode) || !f.Text(fixType))
    return;
  uint32_t numbers[gnssNMEAUsed::ListMax];
  size_t count = 0;
  for (size_t i = 0; i < std::size(numbers) && f.left > 0; ++i) {
    std::string_view field;
    f.Text(field);
    if (!field.empty())
      numbers[count++] = ReadUnsigned(field);
  }
  f.Real(pdop);
  f.Real(hdop);
  f.Real(vdop);

  // Receivers before NMEA 4.10 have no system id: a talker of one system
  // names it; the combined talker leaves it to the numbers.
  const uint8_t id = Lookup(kGsaSystems, f.First(), uint8_t{None});
  const uint8_t system = id != None ? id : f.talker != Combined ? f.talker : uint8_t{GPS};
  // Each number is read in the sentence's own system: an SBAS number in a
  // GPS list does not make the GPS numbers after it SBAS numbers.
  gnssNMEAUsed::Sat sats[std::size(numbers)];
  for (size_t i = 0; i < count; ++i) {
    const SatelliteNumber sat = Number(numbers[i], system);
    sats[i] = {sat.system, sat.id};
  }
  used_.Gsa(id, f.talker, sats, count, fixType == "1");
  // Shown at once when the GSA follows the RMC.
  UsedShow();
}

// In place: only this thread replaces the list.
void gnssNMEA::UsedShow() {
  for (VisSat& s : satellites)
    s.used = used_.Get(s.system, s.id);
}

// A sentence with a time of fix: the GSAs before it, if any came, were all
// of one epoch. Receivers send an epoch's GSAs together, between its
// time sentences or after them; comparing times instead would split an
// epoch whose sentences write one time with different decimals.
void gnssNMEA::EpochEnd() {
  if (used_.EpochEnd())
    UsedShow();
}

// $GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00,1*6B
void gnssNMEA::DecodeGSV(Fields& f) {
  if (!f.Skip(3)) // sentence count, sentence number, satellites in view
    return;
  const size_t first = pendingSatellites.size();
  // A last group cut short ("47,," with the C/N0 missing) is still a
  // satellite in view: two or three fields left are such a group; one field
  // left is the signal id.
  while (f.left >= 2) {
    const size_t take = f.left < 4 ? f.left : 4;
    const std::string_view number = f[0], elevation = f[1];
    const std::string_view azimuth = take > 2 ? f[2] : std::string_view();
    const std::string_view cno = take > 3 ? f[3] : std::string_view();
    f.Skip(take);
    // Receivers pad the last sentence with empty groups; they are no satellite.
    if (number.empty() || pendingSatellites.size() >= PendingMax)
      continue;
    const uint32_t n = !number.empty() && IsDigit(number[0]) ? ReadUnsigned(number) : 255;
    const SatelliteNumber id = Number(n, f.talker);
    VisSat sat;
    sat.id = id.id;
    sat.system = id.system;
    // A satellite not yet placed in the sky has empty elevation and azimuth.
    sat.elevation = numF64ToF32(ReadReal(elevation));
    sat.azimuth = numF64ToF32(ReadReal(azimuth));
    sat.cno = !cno.empty() && IsDigit(cno[0]) ? numF64ToF32(ReadReal(cno)) : -1.0f;
    pendingSatellites.push_back(sat);
  }
  if (f.left == 0)
    return;
  const Signal signal = SignalOf(f.talker, f.First());
  if (signal == 0)
    return;
  for (size_t i = first; i < pendingSatellites.size(); ++i)
    pendingSatellites[i].signals[0] = signal;
}

// $GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A
void gnssNMEA::DecodeRMC(Fields& f) {
  std::string_view status;
  const bool timeHeld = f.Holds(0);
  if (!DecodeTime(f) || !f.Text(status))
    return;
  const bool fix = status == "A";
  if (fix) {
    if (fixQuality == 0)
      fixQuality = 1;
    fixQualityReported = true;
  } else if (status == "V") {
    fixQuality = 0;
    fixQualityReported = true;
  }
  const bool positionHeld = f.Holds(0) && f.Holds(2);
  if (!DecodeLatitude(f) || !DecodeLongitude(f))
    return;
  ValiditySet(PositionValid, fix && positionHeld);

  double knots = 0;
  if (!f.Real(knots))
    return;
  double kmh = knots;
  if (f.left > 0) {
    const char unit = f.First();
    if (unit != 'K')
      kmh *= 1.852;
    if (unit == 'N' || unit == 'K')
      f.Skip();
  }
  speed = numF64ToF32(kmh);

  if (!f.Real(track))
    return;
  if (f.First() == 'T')
    f.Skip();

  uint32_t date = 0;
  const bool dateHeld = f.Holds(0);
  if (!f.Unsigned(date))
    return;
  if (dateHeld) {
    day = static_cast<uint8_t>(date / 10000);
    month = static_cast<uint8_t>(date % 10000 / 100);
    const uint32_t yy = date % 100;
    year = static_cast<uint16_t>(yy < 70 ? 2000 + yy : 1900 + yy);
  } else {
    year = month = day = 0;
  }
  // A receiver without a fix still sends its clock, and it is right once
  // set; the unset clock of a cold start is not.
  dateCurrent_ = dateHeld && DateCurrent(year, month, day);
  dateTime_ = timeOfDay;
  ValiditySet(TimeValid, timeHeld && dateCurrent_);

  // Most receivers leave the variation empty: it was not reported.
  magneticVariation = UnreportedF;
  const bool variationHeld = f.Holds(0);
  double variation = 0;
  if (!f.Real(variation))
    return;
  if (f.left > 0) {
    // An empty direction is still the direction field ("...,230394,,,A"); taking
    // it for the mode would report every such fix as invalid.
    const char direction = f.First();
    if (direction == 'W')
      variation = -variation;
    if (direction == 'W' || direction == 'E' || f[0].empty())
      f.Skip();
  }
  if (variationHeld)
    magneticVariation = numF64ToF32(variation);

  // An empty mode field gives no mode.
  if (fixQuality != 0 && f.Holds(0))
    fixQuality = Lookup(kRmcModes, f.First(), 0);
}

// 123519.00: hhmmss.ss to seconds of day.
bool gnssNMEA::DecodeTime(Fields& f) {
  double t = 0;
  if (!f.Real(t))
    return false;
  timeOfDay = std::floor(t / 10000) * 3600 + std::floor(std::fmod(t, 10000) / 100) * 60 +
              std::fmod(t, 100);
  return true;
}

// GGA and GLL have no date of their own: their time is valid with the last
// RMC's date, but not once the day has rolled over before the RMC brings
// the new one. Far earlier is the next day; a little earlier is the same
// instant written differently, or a clock stepped back a leap second.
void gnssNMEA::TimeOfDayCheck(bool held) {
  const bool nextDay = timeOfDay + 43200 < dateTime_;
  ValiditySet(TimeValid, held && dateCurrent_ && !nextDay);
}

// Receivers start with an unset clock (a MediaTek with 1980-01-05) and
// report it as they would a set one; none in use can be set before 2000.
bool gnssNMEA::DateCurrent(uint16_t year, uint8_t month, uint8_t day) {
  return year >= 2000 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// 4807.038,N
bool gnssNMEA::DecodeLatitude(Fields& f) {
  if (f.left < 2)
    return false;
  const double degrees = Degrees(ReadReal(f[0]));
  latitude = f[1] == "S" ? -degrees : degrees;
  return f.Skip(2);
}

// 01131.000,E
bool gnssNMEA::DecodeLongitude(Fields& f) {
  if (f.left < 2)
    return false;
  const double degrees = Degrees(ReadReal(f[0]));
  longitude = f[1] == "W" ? -degrees : degrees;
  return f.Skip(2);
}

// Published at RMC, once per fix: several GSV of one satellite (one per
// signal) become one record carrying all its signals.
void gnssNMEA::CommitPending() {
  if (pendingSatellites.empty())
    return;
  std::stable_sort(pendingSatellites.begin(), pendingSatellites.end(),
                   [](const VisSat& a, const VisSat& b) {
                     return a.system != b.system ? a.system < b.system : a.id < b.id;
                   });
  size_t kept = 0;
  for (size_t i = 0; i < pendingSatellites.size(); ++i) {
    const VisSat& sat = pendingSatellites[i];
    if (kept > 0) {
      VisSat& head = pendingSatellites[kept - 1];
      if (head.system == sat.system && head.id == sat.id) {
        for (Signal& slot : head.signals) {
          if (slot == 0) {
            slot = sat.signals[0];
            break;
          }
        }
        continue;
      }
    }
    VisSat& head = pendingSatellites[kept++];
    head = sat;
    head.used = used_.Get(head.system, head.id); // the GSA may have come before or after the GSV
  }
  pendingSatellites.resize(kept);
  SatellitesSwap(pendingSatellites);
  pendingSatellites.clear(); // the old list, freed outside the data lock
}
