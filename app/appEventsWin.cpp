#include "app/appEvents.h"

#include "app/helpShow.h"
#include "app/uiAbout.h"

bool appOnEvent(gnssComm::UI& window, int code) {
  switch (code) {
  case gnssComm::UI::EventAbout: {
    auto* about = new uiAbout(static_cast<ctrlForm*>(&window), window.Caption().c_str(),
                              appVersionText, appWebAddress, appWebAddress, appMailAddress,
                              appNotice);
    // The modal loop deletes the box when it closes.
    about->ShowModal(true);
    return true;
  }
  case gnssComm::UI::EventViewCreated: {
    gnssComm& connection = window.Connection();
    syncLock::Guard guard(connection.decoderLock);
    // Only the TSIP decoder acts on it.
    if (gnss* decoder = connection.Detected())
      decoder->DynamicsSet(3);
    return true;
  }
  case gnssComm::UI::EventHelp:
    helpShow("Orbilux.chm", nullptr);
    return true;
  default:
    return false;
  }
}
