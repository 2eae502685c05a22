// What the receiver views show, apart from the controls that show it: the
// metrics and boxes of the layout at any UI scale, the caption tables, the
// text and colour of every satellite grid cell, and the unit switches and
// status texts of the protocol views. Platform-neutral, so the rules are
// tested on the host as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gnss.h"
#include "gui/colour.h"

class gnssTSIP;

namespace viewFormat {

// ---- Metrics ----

// A scaled layout length: ceil(length x s).
unsigned Scaled(double length, float s);

// Lengths of the base layout at scale s with the grid sized for
// `signalColumns` signals per row.
struct Metrics {
  unsigned K = 0;       // ceil(53 s)
  unsigned C = 0;       // caption column, (K + 1) / 3 x 12
  unsigned W = 0;       // C + 8: the width of a full caption row
  unsigned half = 0;    // (C + 4) / 2
  unsigned third = 0;   // C / 3
  unsigned quarter = 0; // (C - 4) / 4
  unsigned T = 0;       // caption height, ceil(14 s)
  unsigned R = 0;       // edit height, ceil(18 s)
  unsigned G = 0;       // satellite grid width
  unsigned headerRow = 0;   // grid header row height, ceil(20 s)
  unsigned row = 0;         // grid data row height, ceil(15 s)
  unsigned narrowColumn = 0; // grid columns 0 and 3, ceil(35 s)
  unsigned wideColumn = 0;   // grid columns 1 and 2, ceil(36 s)
  unsigned L = 0;            // TSIP side caption width, ceil(80 s)
  unsigned F = 0;            // TSIP flag list width, ceil(170 s)
};
Metrics MetricsAt(float s, uint64_t signalColumns);

// Caption row r lies at RowY(m, r); its edits lie T + 2 below it.
int RowY(const Metrics& m, uint32_t r);

// Width kinds of the caption tables.
enum : uint32_t { KindFull = 1, KindHalf = 2, KindThird = 3, KindQuarter = 4 };
// The width of a kind; 0 for a kind that does not exist.
unsigned KindWidth(const Metrics& m, uint32_t kind);

struct CaptionItem {
  uint32_t kind;
  const char* text; // null only takes its width
};
struct CaptionRow {
  uint32_t row;
  const CaptionItem* items;
  size_t count;
};

struct Box {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Box&) const = default;
};

struct CaptionBox {
  Box box;
  const char* text;
};
// Where each captioned item of a table is drawn. False for a table with a
// width kind that does not exist (a programming error).
bool CaptionBoxes(const Metrics& m, const CaptionRow* rows, size_t count,
                  std::vector<CaptionBox>& out);

// The caption tables of the three views.
extern const CaptionRow BaseCaptions[];
extern const size_t BaseCaptionCount;
extern const CaptionRow NMEACaptions[];
extern const size_t NMEACaptionCount;
extern const CaptionRow TSIPCaptions[];
extern const size_t TSIPCaptionCount;

// Where the base view puts its controls.
struct BaseBoxes {
  Box dateCaption, timeCaption;
  Box date, time, latitude, longitude;
  Box altitude, seaLevel, speed, track;
  Box hdop, vdop, pdop;
  Box grid;             // height: the panel's, set by the caller
  unsigned minHeight = 0;
  unsigned width = 0;   // minimum and maximum width
};
BaseBoxes BaseLayout(const Metrics& m);

struct NMEABoxes {
  Box magneticVariation, fixQuality;
  unsigned minHeight = 0;
};
NMEABoxes NMEALayout(const Metrics& m);

struct TSIPBoxes {
  Box tdop;
  Box weekNumber, weekTime, utcOffset;
  Box clockBias, biasRate, ppsError;
  Box receiverMode, decodingStatus, temperature;
  Box sideCaptions[3];  // "RX Mode", "Decode status", "Temperature"
  int flagsX = 0;       // left edge of the flag lists
  unsigned flagsWidth = 0;
  unsigned minHeight = 0;
  unsigned width = 0;   // minimum and maximum width
};
TSIPBoxes TSIPLayout(const Metrics& m);

// ---- Satellite grid ----

inline constexpr size_t GridColumns = 5;
// "ID", "Elev.", "Az.", "SNR", "Signal".
const char* ColumnTitle(size_t column);
// Canvas text flags of a data cell: centred or right-aligned.
uint8_t CellTextFlags(size_t column);

// One letter per system, "*" for none or combined.
const char* SystemLetter(uint8_t system);
// Signals listed in a row: the slots up to the first empty one.
size_t SignalsListed(const gnss::VisSat& sat);
// The text of a data cell; empty when there is nothing to show.
std::string CellText(const gnss::VisSat& sat, size_t column);

// A C/N0 that is negative or not a number: the satellite is not tracked.
bool HasCno(const gnss::VisSat& sat);
struct RowLook {
  uint8_t fontStyle; // 0x01 bold, 0x02 italic
  COLORREF colour;
};
RowLook RowLookOf(const gnss::VisSat& sat);

// ---- Values and their units ----

bool Finite(double value);
// The value truncated toward zero; false when it is not a number or lies
// outside the 64-bit range (the edit then shows nothing).
bool TruncatedToInteger(double value, int64_t& out);
// Resolution of the speed edit: whole km/h above 50, else tenths.
int32_t SpeedResolution(double kmh);

struct UnitValue {
  double value;
  const char* unit;
  int32_t resolution; // exponent of the last digit shown
};
// The PPS offset in ns below 100000 ns, else in μs.
UnitValue ClockBias(double ns);
// The clock offset in ppb below 10000 ppb, else in ppm.
UnitValue BiasRate(double ppb);

// ---- Status texts ----

const char* FixQualityText(uint8_t quality);
const char* ReceiverModeText(uint8_t mode);
const char* DecodingStatusText(uint8_t status);

inline constexpr size_t TimingFlagLines = 4;
inline constexpr size_t StatusFlagLines = 11;
const char* TimingFlagText(size_t line, uint8_t flags);
// The date and time captions: UTC when timing flag 0x01 is set, else GPS.
const char* DateCaption(uint8_t timingFlags);
const char* TimeCaption(uint8_t timingFlags);
struct FlagLine {
  std::string text;
  COLORREF colour;
};
FlagLine StatusFlagLine(size_t line, uint16_t alarms, uint8_t surveyProgress);
// The minor alarm bit of a status flag line; 0 past the last line.
uint16_t StatusFlagBit(size_t line);

// The flag lists beside the satellite grid, top to bottom: "Time flags:",
// the timing lines, "Status flags:", the status lines. A line whose packet
// has not come shows no state and is left out: the timing lines come with
// the receiver's first 8F-AB, each status line with the first packet that
// reports its alarm.
struct FlagListLine {
  enum Kind : uint8_t { Heading, Timing, Status };
  Kind kind;
  std::string text;
  COLORREF colour; // status lines: yellow when set, green when clear
};
struct FlagState {
  uint8_t timing = 0;
  bool timingReported = false;
  uint16_t alarms = 0;
  uint16_t alarmsReported = 0;
  uint8_t surveyProgress = 0;
  bool operator==(const FlagState&) const = default;
};
// What the decoder reports now. Its receiving thread stores the flags
// atomically while the paint reads them, each report after what it reports.
FlagState FlagStateOf(const gnssTSIP& decoder);
std::vector<FlagListLine> FlagLists(const FlagState& state);

} // namespace viewFormat
