// The receiver view of an NMEA 0183 receiver: the base view with the
// magnetic variation and the fix quality.
#pragma once

#include "app/views/gnssUI.h"
#include "engine/nmea/gnssNMEA.h"

class gnssNMEA::UI : public gnss::UI {
public:
  UI(ctrlWindow* parent, unsigned flags);
  ~UI() override;

  // ctrlWindow
  void Paint() override;
  void Layout() override;
  // gnss::UI
  void Refresh() override;

  ctrlEdit_Val* magneticVariation = nullptr;
  ctrlEdit_Text* fixQuality = nullptr;
};
