#include "engine/gnssComm.h"

gnssComm::gnssComm() : gnssCommCore(this) {
  FlowControlSet(FlowNone);
}

// The core stops and closes the port here, before any part of this object
// is destroyed.
gnssComm::~gnssComm() {
  Shutdown();
}

void gnssComm::PortSet(const std::string& portName) {
  if (!Running()) {
    name = portName;
    return;
  }
  Stop();
  name = portName;
  Start();
}
