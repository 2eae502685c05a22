// The u-blox view in two main windows on one receiver: the one on the
// serial port (the server) may change the time pulse, the one in network
// mode (its client) may not. Runs under tests/engine/serial_peer.py with its
// own simulator (tests/app/ubxview/CMakeLists.txt); without it it skips.
#include <gtest/gtest.h>

#include <string>

#include "app/gnssCommUI.h"
#include "app/views/gnssUBXUI.h"
#include "engine/net/netTCPSrv.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlLabel.h"
#include "tests/app/appTestUtil.h"
#include "tests/app/ubxview/ubxViewTestUtil.h"

namespace {

using apptest::Pump;
using apptest::RegKey;

std::string Key(const char* role) {
  return std::string("Software\\Veltamar\\OrbiluxTest\\UbxViewRemote.") + role;
}

// A main window on its own settings key, deleted through the toolkit.
struct MainWindow {
  explicit MainWindow(const std::string& root) {
    ui = new gnssComm::UI(nullptr, root.c_str(), "", "", 0x300);
    ui->Show();
  }
  ~MainWindow() { ui->Delete(); }
  gnssUBX::UI* View() const { return dynamic_cast<gnssUBX::UI*>(ui->View()); }
  gnssComm::UI* ui;
};

bool Editable(const ctrlWindow* edit) {
  return (edit->Style() & ctrlWindow::StyleFocusable) != 0;
}

TEST(UbxViewRemote, PulseIsEditableOnlyOnTheSerialPort) {
  SERTEST_NEED_PEERS(1);
  const int com = sertest::PeerComs()[0];
  RegKey serverKey(Key("server"));
  serverKey.SetString("Serial port", sertest::PortName(com));
  serverKey.SetDword("Server port", 0);
  serverKey.SetDword("Server enabled", 1);
  MainWindow server(serverKey.Path());
  ASSERT_TRUE(server.ui->Start());
  ASSERT_TRUE(Pump([&] { return server.View() && server.ui->Server().ListenPort() != 0; }, 150));
  EXPECT_TRUE(Editable(server.View()->RateEdit()));
  EXPECT_TRUE(Editable(server.View()->DutyEdit()));

  RegKey clientKey(Key("client"));
  clientKey.SetString("Connection", "Network");
  clientKey.SetString("TCP address",
                      "127.0.0.1:" + std::to_string(server.ui->Server().ListenPort()));
  MainWindow client(clientKey.Path());
  client.ui->Start();
  ASSERT_TRUE(Pump([&] { return client.View() != nullptr; }, 90));
  gnssUBX::UI* view = client.View();
  EXPECT_FALSE(Editable(view->RateEdit()));
  EXPECT_FALSE(Editable(view->DutyEdit()));
  // It still shows the receiver's pulse, which it reads through the server.
  ASSERT_TRUE(Pump([&] { return view->RateEdit()->ValueGet() > 0; }, 30));
  EXPECT_FALSE(Editable(client.View()->RateEdit()));
}

} // namespace
