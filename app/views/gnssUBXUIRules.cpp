#include "app/views/gnssUBXUIRules.h"

#include <algorithm>
#include <cmath>

#include "foundation/num.h"
#include "foundation/utf.h"
#include "foundation/utfLocale.h"
#include "foundation/vec.h"

namespace gnssUBXUIRules {

const char* const Caption[ButtonCount] = {
    "GPS L1C/A",  "GPS L2C",    "GPS L5",     "Galileo E1", "Galileo E5a",
    "Galileo E5b", "GLONASS L1", "GLONASS L2", "BeiDou B1I", "BeiDou B1C",
    "BeiDou B2a", "BeiDou B2I", "NavIC L5",   "SBAS",       "QZSS L1C/A",
    "QZSS L1S",   "QZSS L2C",   "QZSS L5",    "IMES",
};

// The decoder keeps its bits in alphabetical order of the signal names.
const uint8_t SelectionBitOf[ButtonCount] = {
    9,  // GPS L1C/A
    10, // GPS L2C
    11, // GPS L5
    4,  // Galileo E1
    5,  // Galileo E5a
    6,  // Galileo E5b
    7,  // GLONASS L1
    8,  // GLONASS L2
    1,  // BeiDou B1I
    0,  // BeiDou B1C
    2,  // BeiDou B2a
    3,  // BeiDou B2I
    13, // NavIC L5
    18, // SBAS
    14, // QZSS L1C/A
    15, // QZSS L1S
    16, // QZSS L2C
    17, // QZSS L5
    12, // IMES
};

namespace {

struct ModelRow {
  uint8_t model;
  ButtonSet shown;
  ButtonSet hidden;
  ButtonSet disabled;
  unsigned spectrumGraphs;
};

// What each receiver generation can track beyond the default L1 signals,
// and how many RF blocks its MON-SPAN reports.
const ModelRow kModels[] = {
    {7, 0, Bit(GalileoE1) | Bit(BeiDouB1I), 0, 0},
    {8, Bit(Imes), 0, Bit(QzssL1CA), 0},
    {10, 0, 0, 0, 1},
    {11, Bit(BeiDouB2I) | Bit(GalileoE5b) | Bit(GlonassL2) | Bit(GpsL2C) | Bit(QzssL2C), 0,
     Bit(QzssL1CA) | Bit(QzssL2C), 2},
    {12, Bit(BeiDouB1C) | Bit(QzssL1S), 0, 0, 1},
    {13, Bit(BeiDouB1C) | Bit(QzssL1S), 0, 0, 1},
    {14,
     Bit(BeiDouB1C) | Bit(BeiDouB2a) | Bit(GalileoE5a) | Bit(GpsL5) | Bit(NavicL5) | Bit(QzssL1S) |
         Bit(QzssL5),
     Bit(BeiDouB1I) | Bit(GlonassL1), 0, 2},
};

bool Has(ButtonSet set, Button b) {
  return (set & Bit(b)) != 0;
}

} // namespace

ModelSetup ForModel(uint8_t model) {
  ModelSetup setup;
  for (const ModelRow& row : kModels) {
    if (row.model != model)
      continue;
    setup.shown = (DefaultShown | row.shown) & ~row.hidden;
    setup.disabled = row.disabled;
    setup.spectrumGraphs = row.spectrumGraphs;
  }
  return setup;
}

ButtonSet CheckedFromSelection(uint32_t selectionBits) {
  ButtonSet checked = 0;
  for (unsigned b = 0; b < ButtonCount; ++b)
    if (selectionBits >> SelectionBitOf[b] & 1)
      checked |= ButtonSet(1) << b;
  return checked;
}

uint32_t SelectionFromChecked(ButtonSet checked) {
  uint32_t bits = 0;
  for (unsigned b = 0; b < ButtonCount; ++b)
    if (checked >> b & 1)
      bits |= uint32_t(1) << SelectionBitOf[b];
  return bits;
}

Enabling EnablingFor(uint8_t model, ButtonSet checked) {
  Enabling e;
  const bool gps = Has(checked, GpsL1CA);
  const bool galileo = Has(checked, GalileoE1);
  if (model == 11) {
    // SBAS corrections need GPS or Galileo on the ZED-F9R.
    e.ruled = Bit(Sbas);
    if (gps || galileo)
      e.enabled = Bit(Sbas);
  } else if (model == 14) {
    const ButtonSet qzss = Bit(QzssL1CA) | Bit(QzssL1S) | Bit(QzssL5);
    e.ruled = Bit(NavicL5) | qzss;
    if (gps || galileo || Has(checked, BeiDouB1C))
      e.enabled |= Bit(NavicL5);
    if (gps)
      e.enabled |= qzss;
  }
  return e;
}

ButtonSet EnabledFor(uint8_t model, bool selectionRead, ButtonSet checked) {
  if (!selectionRead)
    return 0;
  const Enabling e = EnablingFor(model, checked);
  const ButtonSet all = (ButtonSet(1) << ButtonCount) - 1;
  return all & ~ForModel(model).disabled & (~e.ruled | e.enabled);
}

unsigned ButtonRows(ButtonSet shown) {
  unsigned first = 0, second = 0;
  for (unsigned b = 0; b < ButtonCount; ++b)
    if (shown >> b & 1)
      ++(b < FirstGroupCount ? first : second);
  return (first + 2) / 3 + (second + 2) / 3;
}

std::string ProtocolVersionText(uint16_t version) {
  std::string text = "Protocol version ";
  text << utfInt(1, 0, 0, 'u', version / 256) << "." << utfInt(2, 0, 0, 'u', version % 256);
  return text;
}

bool PulseFromEdits(double rateHz, double dutyPercent, Pulse& out) {
  if (std::isnan(rateHz) || std::isnan(dutyPercent))
    return false;
  out.duty = static_cast<float>(std::clamp(dutyPercent * 0.01, 0.0, 1.0));
  out.rateHz = static_cast<float>(std::clamp(rateHz, RateMinHz, RateMaxHz));
  return true;
}

bool PulseTyped(const std::string& text, double multiplier, double minimum, double maximum,
                double& value) {
  // The regional separator may take several bytes (U+066B); the number
  // reader knows '.' only.
  const std::string& regional = utfLocaleTable()[utfLocale::Decimal];
  std::string number;
  size_t digits = 0, points = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      ++digits;
      number += c;
    } else if (c == '.' || (!regional.empty() && text.compare(i, regional.size(), regional) == 0)) {
      ++points;
      number += '.';
      if (c != '.')
        i += regional.size() - 1;
    } else {
      return false;
    }
  }
  if (digits == 0 || points > 1)
    return false;
  const double v = numStrToF64(number.c_str(), nullptr, true) * multiplier;
  if (!(v >= minimum && v <= maximum))
    return false;
  value = v;
  return true;
}

bool PpsHistory::Add(float errorNs, float& low, float& high) {
  if (values_.size() >= Capacity)
    values_.erase(values_.begin(), values_.begin() + (values_.size() - Capacity + 1));
  values_.push_back(errorNs);
  if (values_.size() < 2)
    return false;
  float minMax[2];
  vecMinMax(values_.data(), minMax, values_.size());
  // A flat history still gets a visible band around its value.
  const float margin = std::max(0.05f * (minMax[1] - minMax[0]), 0.1f);
  low = minMax[0] - margin;
  high = minMax[1] + margin;
  return true;
}

} // namespace gnssUBXUIRules
