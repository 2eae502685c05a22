/*
 * Computes, from a UI scale alone, where the receiver views put their captions and controls and
 * how each shown value reads. MetricsAt turns the scale and the grid's signal column count into
 * lengths. BaseLayout, NMEALayout and TSIPLayout turn those lengths into boxes, and CaptionBoxes
 * puts the caption tables on the same rows through RowY and KindWidth. The grid and flag functions
 * map one VisSat, or one FlagState snapshot read once from the decoder, to text and colour.
 */
#include "app/views/viewFormat.h"

#include <cmath>
#include <iterator>
#include <utility>

#include "engine/tsip/gnssTSIP.h"
#include "foundation/utf.h"

namespace viewFormat {

// At s = 1.25, 53 becomes 66.25 and ceil(66.249) gives 67, so only a product more than 1e-3 above
// an integer rounds up. A length of zero or less gives 0.
unsigned Scaled(double length, float s) {
  // Scales are DPI / 96, so a product is an integer or at least 1/96 away
  // from one; the float's representation error (1.1f x 110 = 121.0000026)
  // must not add a pixel.
  const double v = length * double(s);
  return v <= 0 ? 0u : unsigned(std::ceil(v - 1e-3));
}

// Rounding K + 1 down to a multiple of 3 before multiplying by 12 makes C a multiple of 12, so
// half, third and quarter all divide exactly. At s = 1: K = 53, C = 216, W = 224, half = 110,
// third = 72, quarter = 53.
Metrics MetricsAt(float s, uint64_t signalColumns) {
  Metrics m;
  m.K = Scaled(53, s);
  m.C = (m.K + 1) / 3 * 12;
  m.W = m.C + 8;
  m.half = (m.C + 4) / 2;
  m.third = m.C / 3;
  m.quarter = (m.C - 4) / 4;
  m.T = Scaled(14, s);
  m.R = Scaled(18, s);
  // The whole grid width is scaled at once. One signal column at s = 1 gives 63 + 142 = 205, and
  // each further column adds 63 before scaling.
  m.G = Scaled(double(signalColumns) * 63 + 142, s);
  m.headerRow = Scaled(20, s);
  m.row = Scaled(15, s);
  m.narrowColumn = Scaled(35, s);
  m.wideColumn = Scaled(36, s);
  m.L = Scaled(80, s);
  m.F = Scaled(170, s);
  return m;
}

// The pitch is one edit, one caption and 6 pixels of gaps. That is 38 at s = 1, so row 3 starts at
// y = 114.
int RowY(const Metrics& m, uint32_t r) { return int(r * (m.R + 6 + m.T)); }

// Each kind is W less the 4-pixel gaps, shared among its items, so a row of one kind fills W: at s
// = 1, 2 x 110 + 4, 3 x 72 + 8 and 4 x 53 + 12 all give 224.
unsigned KindWidth(const Metrics& m, uint32_t kind) {
  switch (kind) {
  case KindFull:
    return m.W;
  case KindHalf:
    return (m.W - 4) / 2;
  case KindThird:
    return m.C / 3;
  case KindQuarter:
    return (m.W - 12) / 4;
  default:
    return 0;
  }
}

// An item without text still moves x on by its width and gap. So NMEA row 3 puts its caption at x
// = 3 x (53 + 4) = 171 at s = 1, right above the magnetic variation edit. On false, out keeps the
// boxes placed before the bad item.
bool CaptionBoxes(const Metrics& m, const CaptionRow* rows, size_t count,
                  std::vector<CaptionBox>& out) {
  out.clear();
  for (size_t r = 0; r < count; ++r) {
    int x = 0;
    const int y = RowY(m, rows[r].row);
    for (size_t i = 0; i < rows[r].count; ++i) {
      const CaptionItem& item = rows[r].items[i];
      const unsigned width = KindWidth(m, item.kind);
      if (width == 0)
        return false;
      if (item.text)
        out.push_back({{x, y, width, m.T}, item.text});
      x += int(width) + 4;
    }
  }
  return true;
}

namespace {

const CaptionItem kBaseRow1[] = {{KindHalf, "Latitude"}, {KindHalf, "Longitude"}};
const CaptionItem kBaseRow2[] = {{KindQuarter, "Altitude"}, {KindQuarter, "Sea level"},
                                 {KindQuarter, "Speed"}, {KindQuarter, "Track"}};
const CaptionItem kBaseRow3[] = {{KindQuarter, "HDOP"}, {KindQuarter, "VDOP"},
                                 {KindQuarter, "PDOP"}};

// The null items hold the slots that the base captions of row 3 already fill.
const CaptionItem kNMEARow3[] = {{KindQuarter, nullptr}, {KindQuarter, nullptr},
                                 {KindQuarter, nullptr}, {KindQuarter, "Mag. var."}};
const CaptionItem kNMEARow4[] = {{KindThird, "Fix qual."}};

const CaptionItem kTSIPRow3[] = {{KindQuarter, nullptr}, {KindQuarter, nullptr},
                                 {KindQuarter, nullptr}, {KindQuarter, "TDOP"}};
const CaptionItem kTSIPRow4[] = {{KindThird, "Week no."}, {KindThird, "Week time"},
                                 {KindThird, "UTC offset"}};
const CaptionItem kTSIPRow5[] = {{KindThird, "Clock bias"}, {KindThird, "Bias rate"},
                                 {KindThird, "PPS error"}};

template <size_t N>
constexpr CaptionRow Row(uint32_t r, const CaptionItem (&items)[N]) {
  return {r, items, N};
}

} // namespace

const CaptionRow BaseCaptions[] = {Row(1, kBaseRow1), Row(2, kBaseRow2), Row(3, kBaseRow3)};
const size_t BaseCaptionCount = std::size(BaseCaptions);
const CaptionRow NMEACaptions[] = {Row(3, kNMEARow3), Row(4, kNMEARow4)};
const size_t NMEACaptionCount = std::size(NMEACaptions);
const CaptionRow TSIPCaptions[] = {Row(3, kTSIPRow3), Row(4, kTSIPRow4), Row(5, kTSIPRow5)};
const size_t TSIPCaptionCount = std::size(TSIPCaptions);

// At s = 1 the quarters lie at x = 0, 57, 114 and 171, with middle equal to 2 x (quarter + 4). The
// edit rows lie at y = 16, 54, 92 and 130. The grid starts 4 pixels past W, at 228, so width =
// 433.
BaseBoxes BaseLayout(const Metrics& m) {
  BaseBoxes b;
  const int h2 = int(m.half), q = int(m.quarter), T = int(m.T), R = int(m.R);
  b.dateCaption = {0, 0, m.half, m.T};
  b.timeCaption = {h2 + 4, 0, m.half, m.T};
  b.date = {0, T + 2, m.half, m.R};
  b.time = {h2 + 4, T + 2, m.half, m.R};
  b.latitude = {0, 2 * T + R + 8, m.half, m.R};
  b.longitude = {h2 + 4, 2 * T + R + 8, m.half, m.R};
  const int y3 = 3 * T + 2 * R + 14;
  const int middle = (int(m.C) - 4) / 2 + 8;
  b.altitude = {0, y3, m.quarter, m.R};
  b.seaLevel = {q + 4, y3, m.quarter, m.R};
  b.speed = {middle, y3, m.quarter, m.R};
  b.track = {3 * q + 12, y3, m.quarter, m.R};
  const int y4 = y3 + R + T + 6;
  b.hdop = {0, y4, m.quarter, m.R};
  b.vdop = {q + 4, y4, m.quarter, m.R};
  b.pdop = {middle, y4, m.quarter, m.R};
  b.grid = {int(m.C) + 12, 0, m.G, 0};
  b.minHeight = unsigned(y4 + R);
  b.width = m.C + 12 + m.G;
  return b;
}

namespace {
// Repeats BaseLayout's y4 (130 at s = 1) so the protocol fields share the HDOP row; both formulas
// must change together.
int RowLine4(const Metrics& m) { return 3 * int(m.T) + 2 * int(m.R) + 14 + int(m.R + m.T) + 6; }
} // namespace

// At s = 1 the fix quality edit spans W at y = 168, and minHeight = 208 leaves room for one more
// edit row below it.
NMEABoxes NMEALayout(const Metrics& m) {
  NMEABoxes b;
  const int q = int(m.quarter), R = int(m.R), y4 = RowLine4(m);
  b.magneticVariation = {3 * (q + 4), y4, m.quarter, m.R};
  const int y5 = y4 + R + int(m.T) + 6;
  b.fixQuality = {0, y5, m.W, m.R};
  b.minHeight = unsigned(y5 + 2 * R + 4);
  return b;
}

// At s = 1 the two rows of thirds lie at y = 168 and 206. The last three fields start one pixel
// past the 80-pixel side captions, at y = 228, 250 and 272, matching the caption loop (6 x 38 + i
// x 22). The flag lists start 4 pixels past the grid, at 437, and width = 437 + 170 = 607.
TSIPBoxes TSIPLayout(const Metrics& m) {
  TSIPBoxes b;
  const int q = int(m.quarter), t = int(m.third), R = int(m.R), T = int(m.T);
  const int W = int(m.W), y4 = RowLine4(m);
  b.tdop = {3 * (q + 4), y4, m.quarter, m.R};
  const int y5 = y4 + R + T + 6;
  b.weekNumber = {0, y5, m.third, m.R};
  b.weekTime = {t + 4, y5, m.third, m.R};
  b.utcOffset = {2 * t + 8, y5, m.third, m.R};
  const int y6 = y5 + R + T + 6;
  b.clockBias = {0, y6, m.third, m.R};
  b.biasRate = {t + 4, y6, m.third, m.R};
  b.ppsError = {2 * t + 8, y6, m.third, m.R};
  const int L = int(m.L);
  const unsigned wide = unsigned(W - L - 1);
  b.receiverMode = {L + 1, y6 + R + 4, wide, m.R};
  b.decodingStatus = {L + 1, y6 + 2 * R + 8, wide, m.R};
  b.temperature = {L + 1, y6 + 3 * R + 12, unsigned(2 * t + 4 - (L + 1)), m.R};
  // The side captions stand in front of the last three fields.
  for (int i = 0; i < 3; ++i)
    b.sideCaptions[i] = {0, 6 * (R + 6 + T) + i * (R + 4), m.L, m.R};
  b.flagsX = W + 8 + int(m.G);
  b.flagsWidth = m.F;
  b.minHeight = unsigned(y6 + 5 * R + 16);
  b.width = m.F + m.G + m.W + 8;
  return b;
}

// ---- Satellite grid ----

const char* ColumnTitle(size_t column) {
  static const char* const kTitles[GridColumns] = {"ID", "Elev.", "Az.", "SNR", "Signal"};
  return column < GridColumns ? kTitles[column] : "";
}

uint8_t CellTextFlags(size_t column) {
  // Identity and signals centred, the numbers right-aligned; all vertically
  // centred.
  return column == 0 || column == 4 ? 15 : 14;
}

const char* SystemLetter(uint8_t system) {
  static const char* const kLetters[] = {"*", "B", "E", "R", "G", "I", "N", "Q", "S"};
  return system < std::size(kLetters) ? kLetters[system] : "*";
}

// Counting stops at the first zero slot, so a signal stored after an empty slot is not listed.
size_t SignalsListed(const gnss::VisSat& sat) {
  size_t n = 0;
  while (n < std::size(sat.signals) && sat.signals[n] != 0)
    ++n;
  return n;
}

bool Finite(double value) { return std::isfinite(value); }

// Negating the conjunction refuses NaN, which fails both comparisons, and the infinities, all
// before the cast, which is undefined out of range. The cast truncates toward zero: -2.7 gives -2.
bool TruncatedToInteger(double value, int64_t& out) {
  // 2^63 itself does not fit; every double below it that is finite does.
  if (!(value > -9223372036854775808.0 && value < 9223372036854775808.0))
    return false;
  out = int64_t(value);
  return true;
}

bool HasCno(const gnss::VisSat& sat) { return sat.cno >= 0; } // false for NaN

namespace {

// Whole degrees, or nothing for a value that is not a number.
std::string Whole(double value, const char* suffix) {
  std::string s;
  if (!Finite(value))
    return s;
  s << utfFlt(0, 0, 0, 'f', value) << suffix;
  return s;
}

} // namespace

// System 4 with id 12 gives "G12 ", and ids 0 and 255 give "G? ". Signal names are joined with " ,
// ", as in "L1C/A , L5 Q".
std::string CellText(const gnss::VisSat& sat, size_t column) {
  std::string s;
  switch (column) {
  case 0:
    s << SystemLetter(sat.system);
    if (sat.id == 0 || sat.id == 255)
      s << "?";
    else
      s << utfInt(1, 0, 0, 'u', sat.id);
    s << " ";
    return s;
  case 1:
    return Whole(sat.elevation, "\xC2\xB0 ");
  case 2:
    return Whole(sat.azimuth, "\xC2\xB0 ");
  case 3:
    return HasCno(sat) ? Whole(sat.cno, " ") : s;
  case 4:
    for (size_t i = 0, n = SignalsListed(sat); i < n; ++i) {
      if (i > 0)
        s << " , ";
      s << gnss::SignalName(sat.signals[i]);
    }
    return s;
  default:
    return s;
  }
}

// The untracked test comes first, so a used satellite without a C/N0 still shows italic green.
RowLook RowLookOf(const gnss::VisSat& sat) {
  if (!HasCno(sat))
    return {0x02, 0x00FF00}; // italic green
  if (sat.used)
    return {0x01, 0xFFFFFF}; // bold white
  return {0x00, 0xFFFF00};   // regular cyan
}

// ---- Values and their units ----

int32_t SpeedResolution(double kmh) { return kmh > 50.0 ? 0 : -1; }

// The magnitude is compared, so -150000 ns also becomes -150 μs. Resolution -3 in μs still shows
// whole nanoseconds.
UnitValue ClockBias(double ns) {
  if (std::fabs(ns) >= 100000.0)
    return {ns * 0.001, "\xCE\xBCs", -3};
  return {ns, "ns", -2};
}

// 12000 ppb shows as 12 ppm. The resolution stays -2, so past the switch the last digit is worth
// 10 ppb.
UnitValue BiasRate(double ppb) {
  if (std::fabs(ppb) >= 10000.0)
    return {ppb * 0.001, "ppm", -2};
  return {ppb, "ppb", -2};
}

// ---- Status texts ----

const char* FixQualityText(uint8_t quality) {
  static const char* const kTexts[] = {"Invalid fix",
                                       "GPS fix (SPS)",
                                       "DGPS fix",
                                       "PPS fix",
                                       "Real Time Kinematic",
                                       "Float Real Time Kinematic",
                                       "Estimated (dead reckoning)",
                                       "Manual input mode",
                                       "Simulation mode"};
  return quality < std::size(kTexts) ? kTexts[quality] : "";
}

const char* ReceiverModeText(uint8_t mode) {
  static const char* const kTexts[] = {"Automatic (2D/3D)",  "Single satellite",
                                       "Unknown",            "Horizontal (2D)",
                                       "Full position (3D)", "GPS reference",
                                       "Clock hold (2D)",    "Over-determine clock",
                                       "Unknown"};
  // Mode 8 and any mode past the table share its final "Unknown" entry.
  return kTexts[mode < std::size(kTexts) ? mode : std::size(kTexts) - 1];
}

const char* DecodingStatusText(uint8_t status) {
  struct Entry {
    uint8_t code;
    const char* text;
  };
  // The last entry also answers every code not listed.
  static const Entry kEntries[] = {
      {0, "Doing Fixes"},          {1, "No GPS time"},         {2, "Need initialization"},
      {3, "PDOP too high"},        {8, "No usable sats"},      {9, "Only 1 usable sat"},
      {10, "Only 2 usable sats"},  {11, "Only 3 usable sats"}, {12, "Chosen sat unusable"},
      {16, "T-RAIM rejected fix"}, {255, "Unknown"}};
  // Entries are tried in order with 255 last, so a listed code meets its own text before the
  // catch-all. Code 5 gets "Unknown".
  for (const Entry& e : kEntries)
    if (e.code == status || e.code == 255)
      return e.text;
  return "Unknown";
}

// Bit 0x01 has no line here; DateCaption and TimeCaption read it.
const char* TimingFlagText(size_t line, uint8_t flags) {
  struct Line {
    uint8_t bit;
    const char* set;
    const char* clear;
  };
  static const Line kLines[TimingFlagLines] = {
      {0x02, "UTC aligned PPS", "GPS aligned PPS"},
      {0x04, "Time not yet set from GPS", "Time set from GPS"},
      {0x08, "No UTC offset information", "UTC offset information received"},
      {0x10, "Time from test mode generator", "Time from GPS"}};
  if (line >= TimingFlagLines)
    return "";
  return (flags & kLines[line].bit) ? kLines[line].set : kLines[line].clear;
}

const char* DateCaption(uint8_t timingFlags) {
  return (timingFlags & 0x01) ? "Date UTC" : "Date GPS";
}

const char* TimeCaption(uint8_t timingFlags) {
  return (timingFlags & 0x01) ? "Time UTC" : "Time GPS";
}

namespace {

struct StatusLine {
  uint16_t bit;
  const char* text;
};
// Bits 0x0001 and 0x0010 have no line. StatusFlagLine builds the text of the null-text line from
// the survey progress.
const StatusLine kStatusLines[StatusFlagLines] = {
    {0x0002, "Antenna open"},       {0x0004, "Antenna short"},
    {0x0008, "Satellite tracking"}, {0x0020, nullptr}, // self-survey, below
    {0x0040, "Stored position"},    {0x0080, "Leap second pending"},
    {0x0100, "Test mode"},          {0x0200, "Position questionable"},
    {0x0400, "EEPROM is corrupted"}, {0x0800, "Almanac"},
    {0x1000, "PPS generated"}};

} // namespace

uint16_t StatusFlagBit(size_t line) { return line < StatusFlagLines ? kStatusLines[line].bit : 0; }

// The self-survey line, when set with progress 40, gives "Self-survey - 40%" in yellow, and when
// clear gives "Self-survey inactive" in green. A line past the last gives empty text in green.
FlagLine StatusFlagLine(size_t line, uint16_t alarms, uint8_t surveyProgress) {
  if (line >= StatusFlagLines)
    return {std::string(), 0x00FF00};
  const bool set = (alarms & kStatusLines[line].bit) != 0;
  FlagLine out{std::string(), set ? COLORREF(0x00FFFF) : COLORREF(0x00FF00)};
  if (kStatusLines[line].text)
    out.text = kStatusLines[line].text;
  else if (set)
    out.text << "Self-survey - " << utfInt(1, 0, 0, 'u', surveyProgress) << "%";
  else
    out.text = "Self-survey inactive";
  return out;
}

// Each reported field is loaded before the value it covers. Since the receiving thread stores each
// value before its report, a report seen here already has its value stored. Separate loads may
// still mix fields from different packets.
FlagState FlagStateOf(const gnssTSIP& decoder) {
  FlagState s;
  s.timingReported = decoder.sends8FAB.load();
  s.alarmsReported = decoder.alarmsReported.load();
  s.timing = decoder.timingFlags.load();
  s.alarms = decoder.minorAlarms.load();
  s.surveyProgress = decoder.surveyProgress.load();
  return s;
}

// Both headings always appear. Timing lines come all four or none. With alarmsReported = 0x0006
// the status lines are "Antenna open" and "Antenna short".
std::vector<FlagListLine> FlagLists(const FlagState& state) {
  std::vector<FlagListLine> out;
  out.push_back({FlagListLine::Heading, "Time flags:", 0});
  if (state.timingReported)
    for (size_t i = 0; i < TimingFlagLines; ++i)
      out.push_back({FlagListLine::Timing, TimingFlagText(i, state.timing), 0});
  out.push_back({FlagListLine::Heading, "Status flags:", 0});
  for (size_t i = 0; i < StatusFlagLines; ++i) {
    if (!(state.alarmsReported & StatusFlagBit(i)))
      continue;
    FlagLine l = StatusFlagLine(i, state.alarms, state.surveyProgress);
    out.push_back({FlagListLine::Status, std::move(l.text), l.colour});
  }
  return out;
}

} // namespace viewFormat
