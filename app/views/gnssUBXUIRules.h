// What the u-blox view decides without drawing anything: which signal
// buttons a receiver model gets, how they map to the decoder's selection
// bits, which of them the current selection enables, the PPS error history
// with its y range, the protocol version text and the time-pulse values
// taken from the edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gnssUBXUIRules {

// The signal buttons in the order they are created and laid out.
enum Button : uint8_t {
  GpsL1CA, GpsL2C, GpsL5, GalileoE1, GalileoE5a, GalileoE5b, GlonassL1, GlonassL2,
  BeiDouB1I, BeiDouB1C, BeiDouB2a, BeiDouB2I, NavicL5, Sbas, QzssL1CA, QzssL1S, QzssL2C,
  QzssL5, Imes,
  ButtonCount,
};
// Buttons below this one form the first group (one per signal of a system);
// the augmentation and regional ones start a new row.
constexpr unsigned FirstGroupCount = Sbas;

// A set of buttons: bit n stands for Button n.
using ButtonSet = uint32_t;
constexpr ButtonSet Bit(Button b) { return ButtonSet(1) << b; }

extern const char* const Caption[ButtonCount];
// The decoder's selection bit (gnssUBX::SelectionBit) of each button.
extern const uint8_t SelectionBitOf[ButtonCount];
// Shown whatever the model.
constexpr ButtonSet DefaultShown =
    Bit(GpsL1CA) | Bit(GalileoE1) | Bit(GlonassL1) | Bit(BeiDouB1I) | Bit(Sbas) | Bit(QzssL1CA);

// What a receiver model changes on the view.
struct ModelSetup {
  ButtonSet shown = DefaultShown;
  ButtonSet disabled = 0;
  unsigned spectrumGraphs = 0; // one per RF block the receiver reports
};
ModelSetup ForModel(uint8_t model);

// Selection bits (bit n = gnssUBX::SelectionBit n) to checked buttons and back.
ButtonSet CheckedFromSelection(uint32_t selectionBits);
uint32_t SelectionFromChecked(ButtonSet checked);

// Buttons whose enabled state follows the selection on this model, and which
// of those are enabled with `checked` checked.
struct Enabling {
  ButtonSet ruled = 0;
  ButtonSet enabled = 0;
};
Enabling EnablingFor(uint8_t model, ButtonSet checked);
// The buttons that take clicks: none while the receiver's selection is
// unread, whose buttons then claim nothing; else all but those the model
// disables and those its rules switch off with `checked` checked.
ButtonSet EnabledFor(uint8_t model, bool selectionRead, ButtonSet checked);

// Rows of the three-column button grid: the shown buttons of the first group,
// then, from a new row, those of the second.
unsigned ButtonRows(ButtonSet shown);

// "Protocol version 23.01" for 0x1701.
std::string ProtocolVersionText(uint16_t version);

// Time-pulse values of the decoder from what the edits show: the rate in Hz,
// the duty as a fraction. False when either is not a number.
struct Pulse {
  float rateHz = 1;
  float duty = 0;
};
constexpr double RateMinHz = 0.25;
constexpr double RateMaxHz = 10000000;
bool PulseFromEdits(double rateHz, double dutyPercent, Pulse& out);
// The value of a rate or duty box's text: digits with at most one decimal
// separator ('.' or the regional one), times the multiplier of its prefix,
// from `minimum` to `maximum`. False for any other text (a sign, an
// exponent) and a value outside: the box refuses it rather than send
// something else.
bool PulseTyped(const std::string& text, double multiplier, double minimum, double maximum,
                double& value);

// The last PPS errors in ns, oldest first.
class PpsHistory {
public:
  static constexpr size_t Capacity = 300;

  // Appends, dropping the oldest when full. True when there is something to
  // draw (two values or more); then low and high are the y range to show.
  bool Add(float errorNs, float& low, float& high);
  const std::vector<float>& Values() const { return values_; }

private:
  std::vector<float> values_;
};

} // namespace gnssUBXUIRules
