// gnssUBX: the signal selection as the view asks for it, with the rules of
// each receiver family for what it can track together.
#include <cstdint>
#include <initializer_list>

#include "engine/ubx/gnssUBX.h"

namespace {

using Sel = gnssUBX;

// The model's rules for a requested selection against the stored one.
uint32_t SelectionRules(uint8_t model, uint32_t stored, uint32_t want) {
  uint32_t out = want;
  auto on = [&](int b) { return (want >> b & 1) != 0; };
  auto was = [&](int b) { return (stored >> b & 1) != 0; };
  auto changed = [&](int b) { return on(b) != was(b); };
  auto newlyOn = [&](int b) { return on(b) && !was(b); };
  auto set = [&](int b, bool v) { out = v ? out | 1u << b : out & ~(1u << b); };
  auto off = [&](std::initializer_list<int> bits) {
    for (int b : bits) set(b, false);
  };

  switch (model) {
  case gnss::ModelUblox7:
    off({Sel::SelBeiDouB1I, Sel::SelBeiDouB2a, Sel::SelGalileoE1, Sel::SelGalileoE5a,
         Sel::SelGalileoE5b, Sel::SelGpsL2C, Sel::SelGpsL5, Sel::SelIMES, Sel::SelNavicL5,
         Sel::SelQzssL1S, Sel::SelQzssL5});
    break;
  case gnss::ModelUblox8:
    // QZSS rides on GPS; BeiDou and GLONASS share one band and exclude each
    // other, the newly ticked one wins.
    set(Sel::SelQzssL1CA, on(Sel::SelGpsL1CA));
    if (newlyOn(Sel::SelBeiDouB1I)) {
      set(Sel::SelGlonassL1, false);
    } else if (newlyOn(Sel::SelGlonassL1)) {
      set(Sel::SelBeiDouB1I, false);
    }
    break;
  case gnss::ModelUblox9:
  case gnss::ModelNeoM9N:
    off({Sel::SelBeiDouB2a, Sel::SelGalileoE5a, Sel::SelGpsL2C, Sel::SelGpsL5, Sel::SelIMES,
         Sel::SelNavicL5, Sel::SelQzssL1S, Sel::SelQzssL5});
    break;
  case gnss::ModelZedF9R: {
    // The second band is one switch for all systems. A click on none of
    // its buttons keeps it as it was: a second-band button shows off also
    // while its system is off, which says nothing about the band.
    bool s;
    if (changed(Sel::SelGalileoE5b)) {
      s = on(Sel::SelGalileoE5b);
    } else if (changed(Sel::SelGlonassL2)) {
      s = on(Sel::SelGlonassL2);
    } else if (changed(Sel::SelBeiDouB2I)) {
      s = on(Sel::SelBeiDouB2I);
    } else if (changed(Sel::SelGpsL2C)) {
      s = on(Sel::SelGpsL2C);
    } else {
      s = was(Sel::SelGalileoE5b) || was(Sel::SelGlonassL2) || was(Sel::SelBeiDouB2I) ||
          was(Sel::SelGpsL2C) || was(Sel::SelQzssL2C);
    }
    const bool gps = on(Sel::SelGpsL1CA);
    set(Sel::SelGalileoE5b, on(Sel::SelGalileoE1) && s);
    set(Sel::SelGpsL2C, gps && s);
    set(Sel::SelQzssL2C, gps && s);
    set(Sel::SelGlonassL2, on(Sel::SelGlonassL1) && s);
    set(Sel::SelBeiDouB2I, on(Sel::SelBeiDouB1I) && s);
    set(Sel::SelQzssL1CA, gps);
    if (!gps) set(Sel::SelSBAS, on(Sel::SelSBAS) && on(Sel::SelGalileoE1));
    break;
  }
  case gnss::ModelUblox10:
  case gnss::ModelMaxM10S:
    if (newlyOn(Sel::SelBeiDouB1C) || newlyOn(Sel::SelGlonassL1)) {
      set(Sel::SelBeiDouB1I, false);
    } else if (newlyOn(Sel::SelBeiDouB1I)) {
      off({Sel::SelBeiDouB1C, Sel::SelGlonassL1});
    }
    break;
  case gnss::ModelNeoF10N: {
    // Both bands of a system go together; the band the user touched decides.
    const bool g = changed(Sel::SelGpsL5) ? on(Sel::SelGpsL5) : on(Sel::SelGpsL1CA);
    set(Sel::SelGpsL1CA, g);
    set(Sel::SelGpsL5, g);
    const bool a = changed(Sel::SelGalileoE5a) ? on(Sel::SelGalileoE5a) : on(Sel::SelGalileoE1);
    set(Sel::SelGalileoE1, a);
    set(Sel::SelGalileoE5a, a);
    const bool d = changed(Sel::SelBeiDouB2a) ? on(Sel::SelBeiDouB2a) : on(Sel::SelBeiDouB1C);
    set(Sel::SelBeiDouB1C, d);
    set(Sel::SelBeiDouB2a, d);
    bool q;
    if ((on(Sel::SelQzssL1S) && g) != was(Sel::SelQzssL1S)) {
      q = on(Sel::SelQzssL1S) && g;
    } else if ((on(Sel::SelQzssL5) && g) != was(Sel::SelQzssL5)) {
      q = on(Sel::SelQzssL5) && g;
    } else {
      q = on(Sel::SelQzssL1CA) && g;
    }
    set(Sel::SelQzssL1CA, q);
    set(Sel::SelQzssL1S, q);
    set(Sel::SelQzssL5, q);
    if (!g && !a) set(Sel::SelNavicL5, on(Sel::SelNavicL5) && d);
    break;
  }
  default: break; // unknown and generic receivers: as requested
  }
  return out;
}

} // namespace

uint32_t gnssUBX::SelectionBits() const {
  return uint32_t(selection[0]) | uint32_t(selection[1]) << 8 |
         uint32_t(selection[2] & 0x07) << 16;
}

void gnssUBX::SelectionStore(uint32_t bits) {
  const uint32_t was = SelectionBits();
  selection[0] = static_cast<uint8_t>(bits);
  selection[1] = static_cast<uint8_t>(bits >> 8);
  selection[2] = static_cast<uint8_t>((selection[2] & 0xF8) | ((bits >> 16) & 0x07));
  // A refused or given-up wish goes back on the buttons at once.
  if (SelectionBits() != was && OnDecoded) OnDecoded();
}

void gnssUBX::GNSSSelect(bool beidouB1C, bool beidouB1I, bool beidouB2a, bool beidouB2I,
                         bool galileoE1, bool galileoE5a, bool galileoE5b, bool glonassL1,
                         bool glonassL2, bool gpsL1CA, bool gpsL2C, bool gpsL5, bool imes,
                         bool navicL5, bool qzssL1CA, bool qzssL1S, bool qzssL2C, bool qzssL5,
                         bool sbas) {
  const bool wish[SelectionBitCount] = {
      beidouB1C, beidouB1I, beidouB2a, beidouB2I, galileoE1, galileoE5a, galileoE5b,
      glonassL1, glonassL2, gpsL1CA,   gpsL2C,    gpsL5,     imes,       navicL5,
      qzssL1CA,  qzssL1S,   qzssL2C,   qzssL5,    sbas};
  uint32_t want = 0;
  for (int b = 0; b < SelectionBitCount; ++b)
    if (wish[b]) want |= 1u << b;
  // Raised first as well, so that a CFG-GNSS reply read meanwhile cannot
  // overwrite the wish with the receiver's old configuration.
  if (!KeyPath()) selectionRequest.store(1);
  SelectionStore(SelectionRules(model, SelectionBits(), want));
  selectionRequest.store(1);
}
