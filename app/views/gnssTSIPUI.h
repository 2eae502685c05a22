// The receiver view of a Trimble receiver speaking TSIP: the base view with
// the timing values, and the timing and status flag lists beside the
// satellite grid.
#pragma once

#include <cstdint>

#include "app/views/gnssUI.h"
#include "engine/tsip/gnssTSIP.h"

class gnssTSIP::UI : public gnss::UI {
public:
  UI(ctrlWindow* parent, unsigned flags);
  ~UI() override;

  // ctrlWindow
  void Paint() override;
  void Layout() override;
  // gnss::UI
  void Refresh() override;

  ctrlEdit_Val* tdop = nullptr;
  ctrlEdit_Val* utcOffset = nullptr;
  ctrlEdit_Val* weekNumber = nullptr;
  ctrlEdit_Val* weekTime = nullptr;
  ctrlEdit_Val* clockBias = nullptr;  // ns, or μs from 100000 ns
  ctrlEdit_Val* biasRate = nullptr;   // ppb, or ppm from 10000 ppb
  ctrlEdit_Val* ppsError = nullptr;   // ps
  ctrlEdit_Text* receiverMode = nullptr;
  ctrlEdit_Text* decodingStatus = nullptr;
  ctrlEdit_Val* temperature = nullptr;

private:
  // What the decoder reports for the flag lists now.
  viewFormat::FlagState FlagsNow() const;
  // The flags the flag lists were last invalidated for; the lists are
  // painted again only when one of them changes.
  viewFormat::FlagState painted_{0xFF, true, 0xFFFF, 0xFFFF, 0xFF};
};
