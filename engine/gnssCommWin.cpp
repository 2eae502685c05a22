#include "engine/gnssComm.h"

gnssComm::gnssComm() : gnssCommCore(this) {
  FlowControlSet(FlowNone);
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
