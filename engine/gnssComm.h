// The connection to one GNSS receiver: a Windows COM port driven by the
// connection manager (gnssCommCore), which owns the three decoders, finds
// the receiver's serial format and protocol on a detection thread and feeds
// every received byte to the decoders under one lock.
#pragma once

#include <string>

#include "engine/gnssCommCore.h"
#include "engine/serPort.h"

// serPort comes first: it is built before the core installs its data
// handler.
class gnssComm : public serPort, public gnssCommCore {
public:
  class UI; // the main window, defined with the application

  gnssComm();
  ~gnssComm();

  // A running serial connection restarts on the new port; otherwise only
  // the name is stored.
  void PortSet(const std::string& portName);
};
