// The main window in this process, on a registry key of the test's own:
// construction from stored settings, detection of simulated receivers with
// the status texts in order, switching the connection type, reset, closing
// and saving, and remote control between two windows or against raw peers.
// The simulator suites run under tests/engine/serial_peer.py with the ports
// of app/CMakeLists.txt; without it they skip.
#include "app/gnssCommUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/appEvents.h"
#include "app/remoteMsg.h"
#include "app/views/gnssNMEAUI.h"
#include "app/views/gnssTSIPUI.h"
#include "app/views/gnssUBXUI.h"
#include "app/views/gnssUI.h"
#include "foundation/mem.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlLabel.h"
#include "gui/controls/ctrlPage.h"
#include "gui/ctrlApp.h"
#include "gui/ctrlTheme.h"
#include "tests/app/appTestUtil.h"
#include "tests/engine/net/netTestPeer.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using apptest::Pump;
using apptest::RegKey;
using namespace sertest;

std::string TestKey() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("Software\\Veltamar\\OrbiluxTest\\") + info->test_suite_name() + "." +
         info->name();
}

// One main window with everything it reports recorded.
template <class UI = gnssComm::UI>
struct Window {
  explicit Window(const std::string& root, unsigned flags = 0x300) {
    ui = new UI(nullptr, root.c_str(), "", "", flags);
    // A recording streamed once ends in silence: its last values stay shown.
    ui->silenceMs = UINT64_MAX;
    ui->OnStatus = [this](const std::string& text) { statuses.push_back(text); };
    // Boxes come from worker threads too.
    ui->FailureShow = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      failures.push_back(text);
    };
    ui->OnEvent = [this](int code) {
      events.push_back(code);
      return code == gnssComm::UI::EventViewCreated ? appOnEvent(*ui, code) : false;
    };
    ui->Show();
  }
  ~Window() { Close(); }
  void Close() {
    if (ui) {
      ui->Delete();
      ui = nullptr;
    }
  }
  std::string Protocol() const { return ui->ProtocolLabel()->Caption(); }
  std::string Status() const { return ui->StatusLabel()->Caption(); }
  bool Shows(const char* protocol, const char* modelStatus) const {
    return Protocol() == protocol && ui->View() && Status() == modelStatus;
  }
  size_t Count(const std::string& status) const {
    return size_t(std::count(statuses.begin(), statuses.end(), status));
  }
  // Index of the first status at or after `from` that starts with text.
  long Find(const std::string& text, size_t from = 0) const {
    for (size_t i = from; i < statuses.size(); ++i)
      if (statuses[i].rfind(text, 0) == 0)
        return long(i);
    return -1;
  }

  std::vector<std::string> Failures() {
    std::lock_guard<std::mutex> lock(mutex);
    return failures;
  }

  UI* ui = nullptr;
  std::vector<std::string> statuses;
  std::mutex mutex;
  std::vector<std::string> failures; // guarded by mutex
  std::vector<int> events;
};

// ---- Without a receiver ----

TEST(MainWindow, FirstStartTakesTheDefaultsAndClosingSavesThem) {
  RegKey key(TestKey());
  {
    Window w(key.Path());
    EXPECT_EQ(w.ui->ConnectionType()->Caption(), "Serial port");
    EXPECT_EQ(w.ui->SerialPort()->Caption(), "");
    EXPECT_EQ(w.ui->PortEdit()->ValueGetInt(), 4003);
    EXPECT_FALSE(w.ui->ServerButton()->Checked());
    EXPECT_EQ(w.ui->AddressEdit()->Caption(), "");
    EXPECT_EQ(w.Protocol(), "---");
    EXPECT_NE(w.ui->AboutButton(), nullptr);
    EXPECT_NE(w.ui->HelpButton(), nullptr);
    // No port chosen: nothing starts and the status line keeps its text.
    EXPECT_FALSE(w.ui->Start());
    EXPECT_EQ(w.Status(), "");
    EXPECT_TRUE(w.statuses.empty());
    // Without a view the window cannot be resized.
    ASSERT_TRUE(Pump([&] { return w.ui->MinHeight() != 0; }));
    EXPECT_EQ(w.ui->MinHeight(), w.ui->MaxHeight());
    EXPECT_EQ(w.ui->MinWidth(), w.ui->MaxWidth());
    // What the edits hold at closing is what is saved.
    w.ui->PortEdit()->ValueSet(int64_t(4100));
    w.ui->AddressEdit()->TextSet("receiver-host:4100");
  }
  EXPECT_EQ(key.String("Connection"), "Serial port");
  EXPECT_EQ(key.Dword("Server port"), 4100u);
  EXPECT_EQ(key.String("TCP address"), "receiver-host:4100");
  EXPECT_EQ(key.Dword("Server enabled"), 0u);
  EXPECT_TRUE(key.Has("Window - Position - Horizontal"));
  Window again(key.Path());
  EXPECT_EQ(again.ui->PortEdit()->ValueGetInt(), 4100);
  EXPECT_EQ(again.ui->AddressEdit()->Caption(), "receiver-host:4100");
}

TEST(MainWindow, StoredValuesThatNoLongerFit) {
  RegKey key(TestKey());
  key.SetString("Connection", "Embedded"); // only with option 0x400
  key.SetString("Serial port", kAbsentPort);
  Window w(key.Path());
  EXPECT_EQ(w.ui->ConnectionType()->Caption(), "Serial port");
  EXPECT_EQ(w.ui->SerialPort()->Caption(), "");
  Window embedded(key.Path(), 0x700);
  EXPECT_EQ(embedded.ui->ConnectionType()->Caption(), "Embedded");
}

TEST(MainWindow, EventHandlerAnswers) {
  RegKey key(TestKey());
  Window w(key.Path());
  // Nothing detected: the dynamics setting has no decoder to go to.
  EXPECT_TRUE(appOnEvent(*w.ui, gnssComm::UI::EventViewCreated));
  for (int code : {0, 1, 2, 3, 4, 7, 8, 10, 11})
    EXPECT_FALSE(appOnEvent(*w.ui, code)) << code;
}

TEST(MainWindow, NetworkModeWithoutAddressSpringsBack) {
  RegKey key(TestKey());
  Window w(key.Path());
  w.ui->ConnectionType()->SelectIndex(1);
  w.ui->ConnectionType_OnChange();
  EXPECT_FALSE(w.ui->SerialPort()->IsVisible());
  EXPECT_FALSE(w.ui->ServerButton()->IsVisible());
  EXPECT_TRUE(w.ui->AddressEdit()->IsVisible());
  EXPECT_FALSE(w.ui->ConnectButton()->Checked());
  EXPECT_EQ(w.ui->ConnectButton()->Caption(), "Connect");
  EXPECT_TRUE(w.ui->AddressEdit()->IsEnabled());
  EXPECT_EQ(w.Status(), "Waiting for device reply...");
  w.ui->ConnectionType()->SelectIndex(0);
  w.ui->ConnectionType_OnChange();
  EXPECT_TRUE(w.ui->SerialPort()->IsVisible());
  EXPECT_FALSE(w.ui->AddressEdit()->IsVisible());
  EXPECT_EQ(w.Protocol(), "---");
}

// ---- Remote control against raw peers ----

// Network mode on a raw peer of the test's.
// A copy on the receiver at COMcom that serves it on a port the system picks.
void ServingOn(RegKey& key, int com) {
  key.SetString("Serial port", PortName(com));
  key.SetDword("Server port", 0);
  key.SetDword("Server enabled", 1);
}

void NetworkModeTo(RegKey& key, uint16_t port) {
  key.SetString("Connection", "Network");
  key.SetString("TCP address", "127.0.0.1:" + std::to_string(port));
}

std::string Frame(uint32_t id, const std::string& body) {
  const pktMsgHead head{id, uint32_t(body.size())};
  return std::string(reinterpret_cast<const char*>(&head), sizeof head) + body;
}

// The main window in network mode, its client led to a scripted server.
template <class UI = gnssComm::UI>
struct NetworkWindow {
  NetworkWindow() { NetworkModeTo(key, server.Port()); }
  // Starts the window; true once its client has connected and the window
  // has taken the connection. It starts fresh decoders for each connection:
  // what a server sent before that (the whole of a short recording, on a
  // busy machine) went to the old ones.
  bool Connected() {
    window = std::make_unique<Window<UI>>(key.Path());
    window->ui->Start();
    return Accepted();
  }
  // True once the window's client has connected (again) and the window has
  // taken the connection.
  bool Accepted() {
    return Pump([&] {
      if (!link.Valid())
        link = server.Accept(nettest::Ms(10));
      return link.Valid() && window->ui->ConnectButton()->Caption() == "Disconnect";
    });
  }
  // The server, gone, listens again: true once the client is back.
  bool ServerBack() {
    if (!server.Listen())
      return false;
    link = nettest::RawSocket();
    return Accepted();
  }
  // Greets the client as our own server would and sends the stream: true
  // when the view of `protocol` shows.
  bool Streamed(const std::string& stream, const std::string& protocol) {
    UI* ui = window->ui;
    return link.SendAll(Frame(pktIdGreeting, remoteServerIdent)) && link.SendAll(stream) &&
           Pump([&] { return ui->View() && ui->ProtocolLabel()->Caption() == protocol; });
  }
  RegKey key{TestKey()};
  nettest::RawListener server;
  std::unique_ptr<Window<UI>> window;
  nettest::RawSocket link;
};

TEST(MainWindowRemote, ForeignServerIsRefusedAndTriedAgain) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  ASSERT_TRUE(n.link.SendAll(Frame(pktIdGreeting, "Other Server v1")));
  ASSERT_TRUE(Pump([&] { return !n.window->Failures().empty(); }));
  EXPECT_EQ(n.window->Failures()[0], "Unsupported server type!");
  // Closed gracefully from the client's side, and connected again later.
  EXPECT_EQ(n.link.ReadToEnd(), nettest::RawSocket::End::Closed);
  n.link.Close();
  nettest::RawSocket second;
  ASSERT_TRUE(Pump([&] {
    second = n.server.Accept(nettest::Ms(10));
    return second.Valid();
  }));
  EXPECT_TRUE(n.window->ui->ConnectButton()->Checked());
}

TEST(MainWindowRemote, LostServerIsReconnected) {
  RegKey key(TestKey());
  nettest::RawListener server;
  NetworkModeTo(key, server.Port());
  Window w(key.Path());
  w.ui->Start();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    nettest::RawSocket link;
    ASSERT_TRUE(Pump([&] {
      link = server.Accept(nettest::Ms(10));
      return link.Valid();
    }));
    ASSERT_TRUE(link.SendAll(Frame(pktIdGreeting, remoteServerIdent)));
    // The client greets as a client.
    const std::string greeting = Frame(pktIdGreeting, remoteClientIdent);
    ASSERT_EQ(link.ReadExactly(greeting.size()), greeting);
    ASSERT_TRUE(Pump([&] { return w.ui->ConnectButton()->Caption() == "Disconnect"; }));
    // Turned away until the window has shown the loss: a reconnect that
    // completed meanwhile would replace "Connecting" before a loaded test
    // thread looked.
    link.CloseReset();
    ASSERT_TRUE(server.Refuse());
    ASSERT_TRUE(Pump([&] { return w.ui->ConnectButton()->Caption() == "Connecting"; }));
    ASSERT_TRUE(server.Listen());
  }
  EXPECT_TRUE(w.Failures().empty());
}

TEST(MainWindowRemote, ServerPortInUse) {
  RegKey key(TestKey());
  nettest::RawListener taken;
  key.SetString("Serial port", kAbsentPort);
  key.SetDword("Server port", taken.Port());
  key.SetDword("Server enabled", 1);
  Window w(key.Path());
  EXPECT_TRUE(w.ui->ServerButton()->Checked());
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return !w.ui->ServerButton()->Checked(); }));
  ASSERT_EQ(w.Failures().size(), 1u);
  EXPECT_EQ(w.Failures()[0], "Cannot start the server for allowing remote control!");
  EXPECT_TRUE(w.ui->SerialPort()->IsEnabled());
  EXPECT_TRUE(w.ui->PortEdit()->IsEnabled());
  EXPECT_EQ(w.ui->ClientsLabel()->Caption(), "");
  w.Close();
  // Released without its handler: still enabled for the next start.
  EXPECT_EQ(key.Dword("Server enabled"), 1u);
}

TEST(MainWindowRemote, ClientCountAndCommandsOnlyFromClients) {
  RegKey key(TestKey());
  key.SetString("Serial port", kAbsentPort);
  key.SetDword("Server port", 0);
  key.SetDword("Server enabled", 1);
  Window w(key.Path());
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return w.ui->Server().ListenPort() != 0; }));
  EXPECT_EQ(w.ui->ClientsLabel()->Caption(), "No clients");
  const uint16_t port = w.ui->Server().ListenPort();
  const std::string greeting = Frame(pktIdGreeting, remoteServerIdent);
  // Clients greet (a peer that does not is closed within seconds).
  const std::string clientGreeting = Frame(pktIdGreeting, remoteClientIdent);
  nettest::RawSocket a = nettest::RawSocket::ConnectTo(port);
  ASSERT_EQ(a.ReadExactly(greeting.size()), greeting);
  ASSERT_TRUE(a.SendAll(clientGreeting));
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "1 client"; }));
  nettest::RawSocket b = nettest::RawSocket::ConnectTo(port);
  ASSERT_EQ(b.ReadExactly(greeting.size()), greeting);
  ASSERT_TRUE(b.SendAll(clientGreeting));
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "2 clients"; }));
  b.Close();
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "1 client"; }));
  // A peer that has not greeted is no client; when it greets, it is.
  nettest::RawSocket stranger = nettest::RawSocket::ConnectTo(port);
  ASSERT_EQ(stranger.ReadExactly(greeting.size()), greeting);
  const std::string noop = Frame(pktIdNoop, "sync");
  ASSERT_TRUE(stranger.SendAll(noop));
  ASSERT_EQ(stranger.ReadExactly(noop.size()), noop);
  ASSERT_TRUE(Pump([&] { return w.ui->ServerLinkCount() == 2; }));
  ASSERT_TRUE(a.SendAll(noop)); // the client's messages are handled too
  ASSERT_EQ(a.ReadExactly(noop.size()), noop);
  // Both links' changes are posted to the window by now: let it handle them.
  Pump([] { return false; }, 1);
  EXPECT_EQ(w.ui->ClientsLabel()->Caption(), "1 client");
  ASSERT_TRUE(stranger.SendAll(clientGreeting));
  EXPECT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "2 clients"; }))
      << w.ui->ClientsLabel()->Caption();
  stranger.Close();
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "1 client"; }));
  a.Close();
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "No clients"; }));
  w.ui->ServerButton()->CheckedSet(false);
  w.ui->Server_OnClick();
  EXPECT_EQ(w.ui->ClientsLabel()->Caption(), "");
}

// A lookup that fails must not leave the link on the previous address.
TEST(MainWindowRemote, AddressThatDoesNotResolveConnectsNowhere) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  n.window->ui->ConnectButton()->CheckedSet(false);
  n.window->ui->Connect_OnClick();
  n.link.Close();
  ASSERT_TRUE(Pump([&] { return n.window->ui->ConnectButton()->Caption() == "Connect"; }));

  // No service of that name: the lookup fails without asking a name server.
  const std::string address = "127.0.0.1:no-such-service";
  n.window->ui->AddressEdit()->TextSet(address.c_str());
  n.window->ui->ConnectButton()->CheckedSet(true);
  n.window->ui->Connect_OnClick();
  ASSERT_EQ(n.window->Failures().size(), 1u);
  EXPECT_NE(n.window->Failures()[0].find(address), std::string::npos) << n.window->Failures()[0];
  EXPECT_FALSE(n.window->ui->ConnectButton()->Checked());
  EXPECT_EQ(n.window->ui->ConnectButton()->Caption(), "Connect");
  EXPECT_TRUE(n.window->ui->AddressEdit()->IsEnabled());
  EXPECT_FALSE(n.server.Accept(nettest::Ms(2500)).Valid());
}

// Released while an attempt is under way, which then fails: the caption
// follows the button.
TEST(MainWindowRemote, ReleasedDuringAnAttemptReadsConnect) {
  RegKey key(TestKey());
  nettest::RawListener server;
  NetworkModeTo(key, server.Port());
  Window w(key.Path());
  std::atomic<bool> attempting{false}, released{false};
  w.ui->ClientLink().ConnectHook = [&] {
    attempting = true;
    while (!released)
      Sleep(5);
    return true; // the attempt fails
  };
  w.ui->Start();
  ASSERT_TRUE(Pump([&] { return attempting.load(); }));
  EXPECT_EQ(w.ui->ConnectButton()->Caption(), "Connecting");
  w.ui->ConnectButton()->CheckedSet(false);
  w.ui->Connect_OnClick();
  // The link reports the failed attempt on its own; the "disconnected" that
  // follows at once is often handled in the same pass, which hid this.
  w.ui->ClientLink().OnState(netTCPCli::stateConnectFailed);
  Pump([] { return false; }, 1);
  EXPECT_FALSE(w.ui->ConnectButton()->Checked());
  EXPECT_EQ(w.ui->ConnectButton()->Caption(), "Connect");
  released = true;
  Pump([] { return false; }, 1);
  EXPECT_EQ(w.ui->ConnectButton()->Caption(), "Connect");
  EXPECT_TRUE(w.Failures().empty());
}

// ---- The receiver views as the main window hosts them ----

// A recording without its "#" header lines.
std::string Recording(const char* name) {
  const std::string whole = sertest::ReadWhole(std::string(ORB_TEST_DATA) + "/" + name);
  size_t at = 0;
  while (at < whole.size() && whole[at] == '#') {
    const size_t end = whole.find('\n', at);
    at = end == std::string::npos ? whole.size() : end + 1;
  }
  return whole.substr(at);
}

std::string Stream(const std::string& bytes) {
  std::string out;
  remoteStreamSend(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                   [&](const pktMsgHead* head, const uint8_t* data, size_t n) {
                     out.append(reinterpret_cast<const char*>(head), sizeof(remoteStreamHead));
                     out.append(reinterpret_cast<const char*>(data), n);
                   });
  return out;
}

// Counts the main window's layouts.
class CountingUI : public gnssComm::UI {
public:
  using gnssComm::UI::UI;
  void Layout() override {
    ++layouts;
    gnssComm::UI::Layout();
  }
  int layouts = 0;
};

bool WindowQuiet(const ctrlWindow& w) {
  return !GetUpdateRect(w.Handle(), nullptr, FALSE) &&
         !(w.State() & (ctrlWindow::StateRepaintRequested | ctrlWindow::StateDirty |
                        ctrlWindow::StateChildDirty | ctrlWindow::StateLayoutPending));
}

// Quiet for a while: what was sent has been decoded and shown, and no
// refresh of it is still to come.
bool QuietAWhile(const ctrlWindow& w) {
  auto quietSince = std::chrono::steady_clock::now();
  return Pump([&] {
    const auto now = std::chrono::steady_clock::now();
    if (!WindowQuiet(w))
      quietSince = now;
    return now - quietSince >= std::chrono::milliseconds(600);
  });
}

// The main window deaf to what the desktop sends it while other test
// programs come and go (the focus, the real pointer's moves): its input
// here is the test's own.
class ScriptedInputUI : public gnssComm::UI {
public:
  using gnssComm::UI::UI;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
    if (ctrlTest::ForeignMessage(*this, message, &scripting))
      return 0;
    return gnssComm::UI::WindowProc(message, wParam, lParam);
  }
  bool scripting = false;
};

// While the receiver's epoch is still arriving, the window's paints wait
// for its refresh: what the data alone asks for waits, and so does a
// pointer move that changes nothing, but a key typed into an edit is
// painted at once, also when the wait began after the key and before its
// paint.
TEST(MainWindow, TypedKeyIsPaintedWhilePaintsWaitForTheEpoch) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start(); // no port: the serial row with the port edit shows
  ctrlEdit_Val* edit = ui->PortEdit();
  ASSERT_TRUE(edit->IsVisible());
  const std::string text = edit->Caption();
  ASSERT_FALSE(text.empty());
  edit->CaretSet(text.size());
  int editPaints = 0, paintsWhileHeld = 0;
  edit->OnEvent = [&](int code) {
    if (code == ctrlWindow::EventPainted) {
      ++editPaints;
      paintsWhileHeld += ui->PaintsHeld();
    }
    return false;
  };
  gnssComm& comm = ui->Connection();
  const std::vector<uint8_t> byte{'$'};
  const HWND window = ui->Handle();
  const auto send = [&](UINT message, WPARAM wParam, LPARAM lParam) {
    ui->scripting = true;
    SendMessageW(window, message, wParam, lParam);
    ui->scripting = false;
  };
  // Bytes keep coming and an epoch has decoded something: the refresh
  // waits for the line to go quiet.
  const auto busy = [&](const std::function<bool()>& done) {
    return Pump([&] {
      comm.OnRawData(byte);
      return done();
    }, 5);
  };
  const auto epoch = [&] {
    comm.OnRawData(byte);
    comm.OnNewData();
  };
  // Backspace takes the last digit away, and the digit comes back.
  const std::string shorter = text.substr(0, text.size() - 1);
  const struct {
    const char* name;
    bool keyFirst; // typed before the epoch's data arrives, painted after
    UINT message;
    WPARAM code;
    std::string from, to;
  } rows[] = {
      {"typed while the paints wait", false, WM_KEYDOWN, VK_BACK, text, shorter},
      {"typed as the wait begins", true, WM_CHAR, WPARAM(text.back()), shorter, text},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The paints wait at most 150 ms: a loaded machine may let that pass
    // before the key's paint, and the scene is set again.
    bool shown = false;
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
      // The typed text is not the edit's value until committed: unfocused,
      // the value changes twice, so that the text shows it again.
      ctrlFocus = nullptr;
      const int64_t from = std::stoll(row.from);
      edit->ValueSet(from + 1);
      edit->ValueSet(from);
      edit->CaretSet(row.from.size());
      ASSERT_EQ(edit->Caption(), row.from);
      ASSERT_TRUE(QuietAWhile(*ui));
      editPaints = paintsWhileHeld = 0;
      const auto type = [&] {
        ctrlFocus = edit;
        send(row.message, row.code, 1);
        ASSERT_EQ(edit->Caption(), row.to);
      };
      if (row.keyFirst) {
        type();
        epoch();
      } else {
        epoch();
        if (!busy([&] { return ui->PaintsHeld(); }))
          continue;
        // As the data would: the status line asks for a paint, which waits.
        ui->StatusLabel()->Invalidate();
        busy([&] {
          return !ui->PaintsHeld() || (!GetUpdateRect(window, nullptr, FALSE) &&
                                       (ui->State() & ctrlWindow::StateRepaintRequested));
        });
        if (!ui->PaintsHeld())
          continue; // its time ran out
        ASSERT_TRUE(ui->StatusLabel()->State() & ctrlWindow::StateDirty);
        send(WM_MOUSEMOVE, 0, MAKELPARAM(ui->Width() - 3, ui->Height() - 3));
        if (!ui->PaintsHeld())
          continue;
        EXPECT_FALSE(GetUpdateRect(window, nullptr, FALSE)) << "a move that changes nothing waits";
        type();
        EXPECT_TRUE(GetUpdateRect(window, nullptr, FALSE)) << "the key is painted at once";
        EXPECT_FALSE(ui->PaintsHeld());
      }
      ASSERT_TRUE(busy([&] { return editPaints > 0; }));
      shown = paintsWhileHeld > 0;
    }
    EXPECT_TRUE(shown) << "the key was not painted while the data's paints waited";
  }
  edit->OnEvent = nullptr;
}

// The status line is set after every decoded message, nearly always to the
// text it already has: that repaints nothing of it.
TEST(MainWindowViews, UnchangedStatusLineIsNotRepainted) {
  NetworkWindow<CountingUI> w;
  const std::string stream = Stream(Recording("mon_span.ubx"));
  ASSERT_TRUE(w.Connected());
  ASSERT_TRUE(w.Streamed(stream, "UBX"));
  CountingUI* ui = w.window->ui;
  ASSERT_TRUE(QuietAWhile(*ui));
  const std::string status = ui->StatusLabel()->Caption();
  ASSERT_EQ(status.rfind("Model: ", 0), 0u) << status;

  int labelPaints = 0;
  ui->StatusLabel()->OnEvent = [&](int code) {
    labelPaints += code == ctrlWindow::EventPainted;
    return false;
  };
  const std::vector<int>& events = w.window->events;
  const size_t seen = events.size();
  ASSERT_TRUE(w.link.SendAll(stream));
  ASSERT_TRUE(Pump([&] {
    return std::count(events.begin() + long(seen), events.end(), gnssComm::UI::EventNewData) > 0;
  }));
  ASSERT_TRUE(QuietAWhile(*ui));
  EXPECT_EQ(ui->StatusLabel()->Caption(), status);
  EXPECT_EQ(labelPaints, 0);
  ui->StatusLabel()->OnEvent = nullptr;
}

// Each view is fed a recording through a scripted server, so the main
// window creates and hosts it as for a receiver. Laying the window out
// again must leave the view as it is: every resize of the view asks for
// another layout, and a layout that resizes it on the way kept the window
// busy for ever. The view's minimum holds one row for "Reset" under its
// last row of fields, and the window adds nothing to it.
TEST(MainWindowViews, LayingOutAgainChangesNothingAndResetHasOneRow) {
  struct Case {
    const char* file;
    const char* protocol;
    bool versionLine; // the u-blox view paints one text line under its fields
  };
  const Case cases[] = {
      {"quectelLC79D.log", "NMEA", false},
      {"thunderbolt.tsip", "TSIP", false},
      {"mon_span.ubx", "UBX", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    NetworkWindow<CountingUI> w;
    ASSERT_TRUE(w.Connected());
    ASSERT_TRUE(w.Streamed(Stream(Recording(c.file)), c.protocol));
    CountingUI* ui = w.window->ui;
    gnss::UI* view = ui->View();
    ASSERT_TRUE(QuietAWhile(*ui));

    int resized = 0;
    view->OnEvent = [&](int code) {
      resized += code == ctrlWindow::EventResized;
      return false;
    };
    ui->layouts = 0;
    ui->LayoutRequest();
    ASSERT_TRUE(Pump([&] { return ui->layouts > 0 && WindowQuiet(*ui); }));
    // A layout that asked for another would show now.
    Pump([] { return false; }, 0.3);
    EXPECT_TRUE(WindowQuiet(*ui));
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(ui->layouts, 1);
    view->OnEvent = nullptr;

    // At the window's minimum height the view is at its own.
    ASSERT_NE(ui->ResetButton(), nullptr);
    EXPECT_EQ(ui->MinHeight(), unsigned(view->Y()) + view->MinHeight() + 4);
    const int R = int(ui->ResetButton()->Height());
    const int resetTop = int(view->MinHeight()) - R;
    int fieldsBottom = 0;
    for (const ctrlWindow* w = view->FirstChild(); w; w = w->NextSibling())
      if (w != ui->ResetButton() && w->IsVisible() && w->Height() < view->MinHeight() / 2)
        fieldsBottom = std::max(fieldsBottom, w->Y() + int(w->Height()));
    if (c.versionLine)
      fieldsBottom += 4 + int(std::ceil(14 * uiScale));
    EXPECT_EQ(resetTop, fieldsBottom + 4);
  }
}

// The stored height is what the window has once a receiver view allows it,
// although the window is only its top rows high while there is none; so is
// the height the user gave it, when one view goes and the next comes; and
// it is what is saved, view or not.
TEST(MainWindowViews, StoredHeightComesBackWithTheView) {
  constexpr unsigned kStored = 700, kUsers = 760;
  NetworkWindow<> n;
  n.key.SetDword("Window - Size - Vertical", kStored);
  const std::string stream = Stream(Recording("mon_span.ubx"));
  ASSERT_TRUE(n.Connected());
  gnssComm::UI* ui = n.window->ui;
  ASSERT_TRUE(QuietAWhile(*ui));
  // Without a view, the limits hold the window to its top rows.
  ASSERT_NE(ui->MinHeight(), 0u);
  EXPECT_EQ(ui->MaxHeight(), ui->MinHeight());
  EXPECT_EQ(ui->Height(), ui->MinHeight());

  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  ASSERT_TRUE(QuietAWhile(*ui));
  ASSERT_LT(ui->MinHeight(), kStored);
  EXPECT_EQ(ui->Height(), kStored);

  // The user's own height, then the server goes and comes back.
  ui->PositionSet(ui->X(), ui->Y(), ui->Width(), kUsers, false);
  ASSERT_TRUE(QuietAWhile(*ui));
  ASSERT_EQ(ui->Height(), kUsers);
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return !ui->View() && ui->Height() == ui->MaxHeight(); }));
  ASSERT_TRUE(n.ServerBack());
  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  ASSERT_TRUE(QuietAWhile(*ui));
  EXPECT_EQ(ui->Height(), kUsers);

  // Closed while no view is there.
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return !ui->View() && ui->Height() == ui->MaxHeight(); }));
  n.window->Close();
  EXPECT_EQ(n.key.Dword("Window - Size - Vertical"), DWORD(kUsers));
}

// UBX-only mode was set for a u-blox on the serial port; the receiver of a
// server reached after a switch to network mode is another one, and is
// probed for every protocol.
TEST(MainWindowRemote, ServerReachedAfterAUbloxIsProbedForEveryProtocol) {
  NetworkWindow<> n;
  n.key.SetString("Connection", "Serial port");
  n.window = std::make_unique<Window<>>(n.key.Path());
  gnssComm::UI* ui = n.window->ui;
  EXPECT_FALSE(ui->Start()); // no port chosen
  ui->Connection().ubxOnly = 1; // as the restart of a u-blox found through NMEA leaves it
  ui->ConnectionType()->SelectIndex(1);
  ui->ConnectionType_OnChange();
  EXPECT_EQ(ui->Connection().ubxOnly.load(), 0);
  ASSERT_TRUE(n.Accepted());
  EXPECT_TRUE(n.Streamed(Stream(Recording("thunderbolt.tsip")), "TSIP"));
}

// A main window that records the receiver commands its server passes on.
class RecordingUI : public gnssComm::UI {
public:
  using gnssComm::UI::UI;
  // The links call in on their own threads until the server has stopped.
  ~RecordingUI() override { Server().Stop(true); }
  void TCPServerComm_OnMessage(const pktComm::msgHead* message) override {
    const uint8_t* data;
    size_t n;
    if (remoteStreamBytes(message, &data, &n)) {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.emplace_back(reinterpret_cast<const char*>(data), n);
    }
    gnssComm::UI::TCPServerComm_OnMessage(message);
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  bool Received(const std::string& command) {
    const std::vector<std::string> all = Commands();
    return std::find(all.begin(), all.end(), command) != all.end();
  }

private:
  std::mutex mutex_;
  std::vector<std::string> commands_;
};

std::string StreamMsg(const std::string& bytes) { return Frame(remoteIdGNSS, "STRM" + bytes); }

// A greeted client of the window's server, its greeting read.
nettest::RawSocket GreetedClient(uint16_t port) {
  nettest::RawSocket peer = nettest::RawSocket::ConnectTo(port);
  const std::string greeting = Frame(pktIdGreeting, remoteServerIdent);
  EXPECT_EQ(peer.ReadExactly(greeting.size()), greeting);
  EXPECT_TRUE(peer.SendAll(Frame(pktIdGreeting, remoteClientIdent)));
  return peer;
}

// A server window with "Server" pressed, listening on a port of its own.
void ServerListening(Window<RecordingUI>& w) {
  w.ui->ServerButton()->CheckedSet(true);
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return w.ui->Server().ListenPort() != 0; }));
}

TEST(MainWindowRemote, StoppedServerPassesNoCommandOn) {
  struct Case {
    const char* name;
    bool release; // else the server restarts, as a new detection makes it
  };
  for (const Case c : {Case{"Server released", true}, Case{"server restarted", false}}) {
    SCOPED_TRACE(c.name);
    RegKey key(TestKey());
    key.SetString("Serial port", kAbsentPort);
    key.SetDword("Server port", 0);
    Window<RecordingUI> w(key.Path());
    ServerListening(w);
    nettest::RawSocket peer = GreetedClient(w.ui->Server().ListenPort());
    ASSERT_TRUE(peer.SendAll(StreamMsg("before")));
    ASSERT_TRUE(Pump([&] { return w.ui->Received("before"); }));

    if (c.release)
      w.ui->ServerButton()->CheckedSet(false);
    w.ui->Server_OnClick();
    // The peer ignores the close and goes on sending: its link is gone, so
    // its sends soon fail, and none of them reaches the receiver.
    int sent = 0;
    EXPECT_TRUE(nettest::Eventually([&] {
      return !peer.SendAll(StreamMsg("after " + std::to_string(sent++)));
    })) << "the server still reads the link after " << sent << " commands";
    const std::vector<std::string> got = w.ui->Commands();
    EXPECT_EQ(got, std::vector<std::string>{"before"});
    EXPECT_TRUE(Pump([&] {
      return w.ui->ClientsLabel()->Caption() == (c.release ? "" : "No clients");
    }));
  }
}

// A server whose port is 0 listens where the system lets it. The window
// shows that port and keeps it: every detection restarts the server, and
// its clients reconnect to the port they knew; it is also what is saved.
TEST(MainWindowRemote, ServerOnPortZeroShowsAndKeepsThePortInUse) {
  RegKey key(TestKey());
  key.SetString("Serial port", kAbsentPort);
  key.SetDword("Server port", 0);
  key.SetDword("Server enabled", 1);
  Window w(key.Path());
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return w.ui->Server().ListenPort() != 0; }));
  const uint16_t port = w.ui->Server().ListenPort();
  EXPECT_TRUE(Pump([&] { return w.ui->PortEdit()->ValueGetInt() == port; }, 5))
      << "listening on " << port << ", the window shows " << w.ui->PortEdit()->ValueGetInt();
  // A client of that port, then the restart a new detection makes.
  nettest::RawSocket client = GreetedClient(port);
  ASSERT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "1 client"; }));
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return w.ui->Server().ListenPort() != 0 || !w.Failures().empty(); }));
  EXPECT_EQ(w.ui->Server().ListenPort(), port);
  EXPECT_TRUE(w.Failures().empty());
  nettest::RawSocket again = GreetedClient(port);
  EXPECT_TRUE(Pump([&] { return w.ui->ClientsLabel()->Caption() == "1 client"; }));
  EXPECT_EQ(w.ui->PortEdit()->ValueGetInt(), port);
  w.Close();
  EXPECT_EQ(key.Dword("Server port"), 0u) << "the system's pick of " << port << " was saved";
}

// Two copies on one settings key, both with port 0: each listens where the
// system lets it, at every start. A port the user types is saved.
TEST(MainWindowRemote, TwoCopiesOnPortZeroServeAtEveryStart) {
  RegKey key(TestKey());
  key.SetString("Serial port", kAbsentPort);
  key.SetDword("Server port", 0);
  key.SetDword("Server enabled", 1);
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Window a(key.Path()), b(key.Path());
    for (Window<>* w : {&a, &b}) {
      w->ui->Server_OnClick();
      ASSERT_TRUE(Pump([&] { return w->ui->Server().ListenPort() != 0 || !w->Failures().empty(); }));
      EXPECT_TRUE(w->Failures().empty()) << w->Failures()[0];
      const uint16_t port = w->ui->Server().ListenPort();
      EXPECT_TRUE(Pump([&] { return w->ui->PortEdit()->ValueGetInt() == port; }, 5));
    }
    a.Close();
    b.Close();
    EXPECT_EQ(key.Dword("Server port"), 0u);
  }
  Window w(key.Path());
  w.ui->Server_OnClick();
  ASSERT_TRUE(Pump([&] { return w.ui->PortEdit()->ValueGetInt() != 0; }));
  w.ui->ServerButton()->CheckedSet(false);
  w.ui->Server_OnClick();
  w.ui->PortEdit()->ValueSet(int64_t(4711));
  w.Close();
  EXPECT_EQ(key.Dword("Server port"), 4711u);
}

// A session that ends takes the model with it: while the client connects
// again it waits for the stream, and once the user has disconnected no
// model is named.
TEST(MainWindowRemote, StatusLineAfterTheSessionEnds) {
  NetworkWindow<> n;
  const std::string stream = Stream(Recording("mon_span.ubx"));
  ASSERT_TRUE(n.Connected());
  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  gnssComm::UI* ui = n.window->ui;
  // "Waiting for device model..." comes first, until the model is decoded.
  ASSERT_TRUE(Pump([&] {
    const std::string status = n.window->Status();
    return status.size() > 7 && status.rfind("Model: ", 0) == 0;
  })) << n.window->Status();

  // The server goes (a Reset there restarts it): the client reconnects.
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return ui->ConnectButton()->Caption() == "Connecting" && !ui->View(); }));
  EXPECT_EQ(n.window->Protocol(), "---");
  EXPECT_EQ(n.window->Status(), "Waiting for device reply...");
  ASSERT_TRUE(n.ServerBack());
  EXPECT_EQ(n.window->Status(), "Waiting for device reply...");
  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  ASSERT_TRUE(Pump([&] { return n.window->Status().rfind("Model: ", 0) == 0; }));

  // The user disconnects.
  ui->ConnectButton()->CheckedSet(false);
  ui->Connect_OnClick();
  n.link.Close();
  ASSERT_TRUE(Pump([&] { return !ui->View(); }));
  EXPECT_EQ(n.window->Protocol(), "---");
  EXPECT_EQ(n.window->Status(), "Model: ");
  EXPECT_EQ(ui->ConnectButton()->Caption(), "Connect");

  // And connects again: the new session waits for the stream.
  n.link = nettest::RawSocket();
  ui->ConnectButton()->CheckedSet(true);
  ui->Connect_OnClick();
  ASSERT_TRUE(n.Accepted());
  ASSERT_TRUE(QuietAWhile(*ui));
  EXPECT_EQ(n.window->Status(), "Waiting for device reply...");
}

// Released while the link waits to connect again, the link ends without a
// report: the status follows the button.
TEST(MainWindowRemote, ReleasedWhileReconnectingTheStatusNamesNoModel) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  ASSERT_TRUE(n.Streamed(Stream(Recording("mon_span.ubx")), "UBX"));
  gnssComm::UI* ui = n.window->ui;
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return ui->ConnectButton()->Caption() == "Connecting" && !ui->View(); }));
  ASSERT_EQ(n.window->Status(), "Waiting for device reply...");
  ui->ConnectButton()->CheckedSet(false);
  ui->Connect_OnClick();
  EXPECT_TRUE(Pump([&] { return n.window->Status() == "Model: "; }, 5)) << n.window->Status();
  EXPECT_EQ(ui->ConnectButton()->Caption(), "Connect");
}

// A client whose server streams NMEA with a u-blox's MON-VER reply in it
// is never put into UBX-only mode: the server detects and configures its
// u-blox. The client detects again, for every protocol, a few times per
// session.
// When the server's receiver changes (the server restarts and its clients
// connect again), the client's fresh detection probes every protocol and
// finds the TSIP receiver now behind it at once.
TEST(MainWindowRemote, ClientIsNeverPutIntoUbxOnlyMode) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  gnssComm::UI* ui = n.window->ui;
  gnssComm& connection = ui->Connection();
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  ASSERT_TRUE(n.Streamed(Stream(gga + gga), "NMEA"));
  bool everUbxOnly = false;
  const auto watch = [&] { everUbxOnly = everUbxOnly || connection.ubxOnly.load() != 0; };
  const auto views = [&] {
    return std::count(n.window->events.begin(), n.window->events.end(),
                      int(gnssComm::UI::EventViewCreated));
  };
  // The reply of the u-blox to someone's MON-VER poll, then its NMEA again:
  // a fresh detection each time, a few times, and then no more.
  for (long round = 1; round <= 7; ++round) {
    const long expected = 1 + std::min(round, 5L);
    const size_t statusesBefore = n.window->statuses.size();
    ASSERT_TRUE(n.link.SendAll(Stream(std::string("\xB5\x62\x0A\x04\x00", 5))));
    // One GGA per short pump until a refresh has named the u-blox, and so
    // posted its redetection, and the view that one brings has come: as
    // late as a loaded machine makes it.
    const auto arrived = [&] {
      watch();
      return n.window->Find("Model: Generic u-blox", statusesBefore) >= 0 && views() >= expected;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!arrived() && std::chrono::steady_clock::now() < end) {
      ASSERT_TRUE(n.link.SendAll(Stream(gga)));
      Pump(arrived, 0.3);
    }
    ASSERT_TRUE(arrived()) << "round " << round << ": " << views() << " views";
    // And no more: the posted redetection has run by the end of a quiet
    // while, and the NMEA that follows shows on the view it leaves.
    ASSERT_TRUE(QuietAWhile(*ui));
    for (int epoch = 0; epoch < 3; ++epoch) {
      ASSERT_TRUE(n.link.SendAll(Stream(gga)));
      ASSERT_TRUE(Pump([&] { watch(); return n.window->Protocol() == "NMEA" && ui->View(); }));
      Pump([&] { watch(); return false; }, 0.3);
    }
    ASSERT_TRUE(QuietAWhile(*ui));
    EXPECT_EQ(views(), expected) << "round " << round;
  }
  EXPECT_FALSE(everUbxOnly);
  EXPECT_EQ(connection.ubxOnly.load(), 0);
  EXPECT_EQ(n.window->Protocol(), "NMEA");
  EXPECT_EQ(n.window->Status(), "Model: Generic u-blox");

  // The server restarts with a TSIP receiver: the client connects again.
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return ui->ConnectButton()->Caption() == "Connecting" && !ui->View(); }));
  ASSERT_TRUE(n.server.Listen());
  n.link = nettest::RawSocket();
  ASSERT_TRUE(Pump([&] {
    if (!n.link.Valid())
      n.link = n.server.Accept(nettest::Ms(10));
    everUbxOnly = everUbxOnly || connection.ubxOnly.load() != 0;
    return n.link.Valid() && ui->ConnectButton()->Caption() == "Disconnect";
  }));
  {
    syncLock::Guard guard(connection.decoderLock);
    EXPECT_TRUE(connection.nmea && connection.tsip && connection.ubx);
  }
  EXPECT_TRUE(n.Streamed(Stream(Recording("thunderbolt.tsip")), "TSIP"));
  EXPECT_FALSE(everUbxOnly);
}

// A client's redetection for a u-blox seen through NMEA is still waiting
// when the user switches to "Serial port": the receiver there is another
// one and gets every probe.
TEST(MainWindowRemote, RedetectPostedBeforeASwitchToSerialLeavesTheSerialPortAlone) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  gnssComm::UI* ui = n.window->ui;
  gnssComm& connection = ui->Connection();
  const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
  ASSERT_TRUE(n.Streamed(Stream(gga + gga), "NMEA"));
  // A refresh that names the u-blox has its redetection posted (or still
  // waiting): the switch comes before it runs.
  bool switched = false;
  const auto recorded = ui->OnEvent;
  ui->OnEvent = [&](int code) {
    const bool result = recorded(code);
    if (!switched && code == gnssComm::UI::EventNewData && n.window->Protocol() == "NMEA" &&
        n.window->Status() == "Model: Generic u-blox") {
      switched = true;
      ui->ConnectionType()->SelectIndex(0);
      ui->ConnectionType_OnChange();
    }
    return result;
  };
  ASSERT_TRUE(n.link.SendAll(Stream(std::string("\xB5\x62\x0A\x04\x00", 5))));
  // One GGA per short pump, until a refresh names the u-blox.
  for (int epoch = 0; epoch < 100 && !switched; ++epoch) {
    ASSERT_TRUE(n.link.SendAll(Stream(gga)));
    Pump([&] { return switched; }, 0.2);
  }
  ASSERT_TRUE(switched);
  ASSERT_EQ(ui->ConnectionType()->Caption(), "Serial port");
  ASSERT_TRUE(QuietAWhile(*ui));
  ui->OnEvent = recorded;
  EXPECT_EQ(connection.ubxOnly.load(), 0);
  EXPECT_EQ(connection.networkMode.load(), 0);
  EXPECT_EQ(n.window->Status(), "Model: ");
}

// A client switched back to "Serial port" with no port to open: the
// session's model goes with the session.
TEST(MainWindowRemote, BackToASerialPortThatDoesNotOpenNamesNoModel) {
  NetworkWindow<> n;
  ASSERT_TRUE(n.Connected());
  ASSERT_TRUE(n.Streamed(Stream(Recording("mon_span.ubx")), "UBX"));
  gnssComm::UI* ui = n.window->ui;
  // The model is named once the view has been refreshed.
  ASSERT_TRUE(Pump([&] {
    const std::string status = n.window->Status();
    return status.rfind("Model: ", 0) == 0 && status.size() > 7;
  })) << n.window->Status();
  ASSERT_EQ(ui->SerialPort()->Caption(), ""); // no port chosen
  ui->ConnectionType()->SelectIndex(0);
  ui->ConnectionType_OnChange();
  EXPECT_EQ(ui->View(), nullptr);
  EXPECT_EQ(n.window->Protocol(), "---");
  EXPECT_EQ(n.window->Status(), "Model: ");
  ASSERT_TRUE(QuietAWhile(*ui));
  EXPECT_EQ(n.window->Status(), "Model: ");
}

// ---- With the receiver simulator ----

// Each test meets the u-blox as at power-up: a window closed by the test
// before leaves it configured half way, or another receiver on the port.
class MainWindowSimUblox : public ::testing::Test {
protected:
  void SetUp() override {
    if (PeerComs().empty())
      return;
    const int com = PeerComs()[0];
    ASSERT_TRUE(sertest::SimKill(com));
    ASSERT_TRUE(sertest::SimRevive(com));
  }
};

TEST_F(MainWindowSimUblox, NmeaAtPowerUpEndsAsUbx) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  EXPECT_EQ(w.ui->SerialPort()->Caption(), PortName(com));
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  // In order: waiting, the formats, the detection, the model. A u-blox that
  // answers the UBX poll before its next NMEA epoch is found as UBX at
  // once; otherwise NMEA comes first and the UBX-only start follows
  // through the formats again.
  ASSERT_FALSE(w.statuses.empty());
  EXPECT_EQ(w.statuses.front(), "Waiting for device reply...");
  const long progress = w.Find("Waiting for device reply (");
  const long firstModel = w.Find("Waiting for device model...", size_t(std::max(progress, 0L)));
  EXPECT_GE(progress, 1);
  EXPECT_GT(firstModel, progress);
  const size_t views = size_t(std::count(w.events.begin(), w.events.end(), 6));
  const long restart = w.Find("Waiting for device reply...", size_t(std::max(firstModel, 0L)));
  if (restart < 0) {
    EXPECT_EQ(views, 1u);
  } else {
    // The NMEA path.
    const long ubxModel = w.Find("Waiting for device model...", size_t(restart));
    EXPECT_GT(ubxModel, restart);
    EXPECT_GT(w.Find("Model: u-blox Neo-M9N", size_t(std::max(ubxModel, 0L))), ubxModel);
    EXPECT_EQ(views, 2u);
    EXPECT_EQ(w.ui->Connection().ubxOnly, 1);
  }
  EXPECT_NE(w.ui->ResetButton(), nullptr);
  // With a view only the height may change.
  ASSERT_TRUE(Pump([&] { return w.ui->MaxHeight() == 0; }));
  EXPECT_EQ(w.ui->MinWidth(), w.ui->MaxWidth());
}

TEST_F(MainWindowSimUblox, ResetRestartsTheReceiverAndTheView) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  const size_t resets = apptest::SimEvents(com, "reset");
  const size_t views = size_t(std::count(w.events.begin(), w.events.end(), 6));
  w.ui->ResetButton()->DoOnClick();
  // The receiving thread takes the request before the restart; the
  // simulator restarts, the view goes and comes back.
  ASSERT_TRUE(Pump([&] { return w.ui->View() == nullptr; }, 20));
  EXPECT_TRUE(w.ui->LastResetTaken());
  EXPECT_TRUE(Pump([&] { return apptest::SimEvents(com, "reset") > resets; }, 30));
  EXPECT_TRUE(Pump([&] {
    return w.Shows("UBX", "Model: u-blox Neo-M9N") &&
           size_t(std::count(w.events.begin(), w.events.end(), 6)) > views;
  }, 150));
  EXPECT_FALSE(w.ui->ResetPending());
}

// The suite's u-blox back on its port once the windows are gone, also
// after a failed assertion; `taken` is set when a test took it off.
struct UbloxBack {
  int com;
  bool taken = false;
  ~UbloxBack() {
    if (!taken)
      return;
    EXPECT_TRUE(sertest::SimKill(com)); // at once when it is already gone
    EXPECT_TRUE(sertest::SimRevive(com));
  }
};

// The u-blox, run UBX-only after it was found through NMEA, is taken off
// the port and a Resolution T put on it: once the u-blox is lost, every
// protocol is probed again and the TSIP receiver is found.
TEST_F(MainWindowSimUblox, ReceiverPutOnThePortAfterTheUbloxIsFound) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  if (w.ui->Connection().ubxOnly.load() == 0) {
    // Its UBX answer came before its NMEA: restarted as after the NMEA path.
    w.ui->Connection().ubxOnly = 1;
    w.ui->SerialPort_OnChange();
    ASSERT_TRUE(Pump([&] { return w.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  }
  const size_t before = w.statuses.size();
  ASSERT_TRUE(sertest::SimKill(com));
  ASSERT_TRUE(Pump([&] { return w.Find("Receiver lost", before) >= 0; }, 30));
  EXPECT_EQ(w.ui->Connection().ubxOnly.load(), 0);
  ASSERT_TRUE(sertest::SimReviveAs(com, "--kind tsip --model resolution --format 9600O1"));
  EXPECT_TRUE(Pump([&] { return w.Protocol() == "TSIP" && w.ui->View(); }, 90))
      << "protocol " << w.Protocol() << ", status \"" << w.Status() << "\"";
  EXPECT_NE(dynamic_cast<gnssTSIP::UI*>(w.ui->View()), nullptr);
  // Found by its own packets, which may come before the probe has gone out
  // (or before the detection thread probes at all: then its decoder's own
  // hardware query follows a packet later); named only through its answer
  // to that query, so once named it has had it.
  EXPECT_TRUE(Pump([&] { return w.Status() == "Model: Trimble\u00AE Resolution T\u00AE"; }, 30))
      << "status \"" << w.Status() << "\"";
  EXPECT_GT(apptest::SimCount(com, "TSIP-1C-03"), 0u); // the TSIP hardware query
  w.Close();
}

TEST(MainWindowSimTsip, ResolutionTAt9600Odd) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Protocol() == "TSIP" && w.ui->View(); }, 90));
  EXPECT_NE(dynamic_cast<gnssTSIP::UI*>(w.ui->View()), nullptr);
  EXPECT_TRUE(Pump([&] { return w.Status().rfind("Model: ", 0) == 0; }, 30));
}

TEST(MainWindowSimNmea, GenericNmeaAndBackFromNetworkMode) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  // Close to the screen's right and bottom edges: the window that grows for
  // the view is kept on the screen.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(w.ui->Handle(), MONITOR_DEFAULTTOPRIMARY), &monitor));
  const RECT area = monitor.rcWork;
  const unsigned startWidth = w.ui->Width(), startHeight = w.ui->Height();
  w.ui->PositionSet(int(area.right) - int(startWidth) - 10, int(area.bottom) - int(startHeight) - 10,
                    startWidth, startHeight, false);
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Protocol() == "NMEA" && w.ui->View(); }, 90));
  EXPECT_NE(dynamic_cast<gnssNMEA::UI*>(w.ui->View()), nullptr);
  ASSERT_TRUE(Pump([&] { return w.ui->Width() > startWidth + 10 && w.ui->Height() > startHeight + 10; }));
  EXPECT_LE(w.ui->X() + int(w.ui->Width()), int(area.right));
  EXPECT_LE(w.ui->Y() + int(w.ui->Height()), int(area.bottom));
  EXPECT_GE(w.ui->X(), int(area.left));
  EXPECT_GE(w.ui->Y(), int(area.top));
  // To network mode: the view and the serial row go.
  w.ui->ConnectionType()->SelectIndex(1);
  w.ui->ConnectionType_OnChange();
  EXPECT_EQ(w.ui->View(), nullptr);
  EXPECT_EQ(w.Protocol(), "---");
  EXPECT_FALSE(w.ui->Connection().IsOpen());
  // And back: the port opens again and the receiver is found again.
  w.ui->ConnectionType()->SelectIndex(0);
  w.ui->ConnectionType_OnChange();
  EXPECT_TRUE(Pump([&] { return w.Protocol() == "NMEA" && w.ui->View(); }, 90));
}

// Leaving network mode releases "Connect"; the link's last states and a
// server that goes on sending arrive after the serial port has started, and
// must leave it alone.
TEST(MainWindowSimNmea, LeavingNetworkModeFindsTheSerialReceiver) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  const std::string tsip = Stream(Recording("thunderbolt.tsip"));
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "connecting");
    RegKey key(TestKey());
    nettest::RawListener server;
    key.SetString("Serial port", PortName(com));
    NetworkModeTo(key, server.Port());
    if (!connected) {
      ASSERT_TRUE(server.Refuse());
    }
    Window w(key.Path());
    w.ui->Start();
    nettest::RawSocket link;
    if (connected) {
      link = server.Accept();
      ASSERT_TRUE(link.Valid());
      ASSERT_TRUE(link.SendAll(Frame(pktIdGreeting, remoteServerIdent)));
      ASSERT_TRUE(Pump([&] { return w.ui->ConnectButton()->Caption() == "Disconnect"; }));
    } else {
      ASSERT_TRUE(Pump([&] { return w.ui->ConnectButton()->Caption() == "Connecting"; }));
    }
    w.ui->ConnectionType()->SelectIndex(0);
    w.ui->ConnectionType_OnChange();
    if (connected) {
      // A server that ignores the graceful close keeps sending another
      // receiver's bytes, then closes.
      ASSERT_TRUE(link.SendAll(tsip));
      link.Close();
    } else {
      ASSERT_TRUE(server.Listen()); // no attempt may follow the release
    }
    EXPECT_TRUE(Pump([&] { return w.Protocol() == "NMEA" && w.ui->View(); }, 90))
        << "protocol " << w.Protocol() << ", status \"" << w.Status() << "\"";
    Pump([] { return false; }, 2);
    EXPECT_EQ(w.Protocol(), "NMEA");
    EXPECT_NE(w.ui->View(), nullptr);
    EXPECT_FALSE(w.ui->ConnectButton()->Checked());
    EXPECT_EQ(w.ui->ConnectButton()->Caption(), "Connect");
    if (!connected) {
      EXPECT_FALSE(server.Accept(nettest::Ms(10)).Valid());
    }
    EXPECT_TRUE(w.Failures().empty());
  }
}

TEST(MainWindowSimNmea, ReceiverVanishingMidRun) {
  SERTEST_NEED_PEERS(2);
  const int com = PeerComs()[1];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  Window w(key.Path());
  ASSERT_TRUE(w.ui->Start());
  ASSERT_TRUE(Pump([&] { return w.Protocol() == "NMEA" && w.ui->View(); }, 90));
  const size_t before = w.statuses.size();
  ASSERT_TRUE(sertest::SimKill(com));
  // The frozen view goes, the status says why, and the port is watched for
  // the receiver's return.
  ASSERT_TRUE(Pump([&] { return w.Find("Receiver lost", before) >= 0; }, 30));
  EXPECT_EQ(w.ui->View(), nullptr);
  EXPECT_EQ(w.Protocol(), "---");
  const long lost = w.Find("Receiver lost", before);
  ASSERT_TRUE(sertest::SimRevive(com));
  ASSERT_TRUE(Pump([&] { return w.Protocol() == "NMEA" && w.ui->View(); }, 90));
  EXPECT_GT(w.Find("Waiting for device model...", size_t(lost)), lost);
  EXPECT_EQ(w.Count("Receiver lost"), 1u);
  EXPECT_TRUE(Pump([&] { return w.Find("Model: ", size_t(lost)) > lost; }, 30));
  w.Close();
}

TEST(MainWindowSimNmea, PortThatDoesNotOpen) {
  SERTEST_NEED_PEERS(1);
  // A stored port that is gone: no selection, and a start that fails.
  // (Wine opens any COM number, falling back to its /dev/ttyS device, so a
  // refused open cannot be staged here.)
  RegKey key(TestKey());
  key.SetString("Serial port", kAbsentPort);
  Window w(key.Path());
  EXPECT_EQ(w.ui->SerialPort()->Caption(), "");
  EXPECT_FALSE(w.ui->Start());
  EXPECT_EQ(w.Status(), "");
  EXPECT_EQ(w.ui->View(), nullptr);
  // A port chosen afterwards starts the connection.
  w.ui->SerialPort()->SelectIndex(w.ui->SerialPort()->IndexOf(PortName(PeerComs()[0])));
  w.ui->SerialPort_OnChange();
  EXPECT_EQ(w.Status(), "Waiting for device reply...");
  EXPECT_TRUE(Pump([&] { return w.Protocol() == "NMEA"; }, 90));
}

TEST(MainWindowSimRemote, ServerAndClientsShareOneReceiver) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey serverKey(TestKey() + ".server");
  ServingOn(serverKey, com);
  Window server(serverKey.Path());
  ASSERT_TRUE(server.ui->Start());
  ASSERT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  // The receiver's NMEA goes off during the server's configuration; a client
  // connected before that rightly takes the stream for NMEA.
  ASSERT_TRUE(Pump([&] {
    gnssComm& connection = server.ui->Connection();
    syncLock::Guard guard(connection.decoderLock);
    return connection.ubx && connection.ubx->protocolVersion != 0 &&
           connection.ubx->state == gnssUBX::Idle;
  }));
  ASSERT_TRUE(Pump([&] { return server.ui->Server().ListenPort() != 0; }));
  EXPECT_EQ(server.ui->ClientsLabel()->Caption(), "No clients");
  const uint16_t port = server.ui->Server().ListenPort();

  RegKey clientKey(TestKey() + ".client");
  clientKey.SetString("Connection", "Network");
  clientKey.SetString("TCP address", "127.0.0.1:" + std::to_string(port));
  const size_t polls = apptest::SimCount(com, "UBX-MON-VER");
  auto client = std::make_unique<Window<>>(clientKey.Path());
  client->ui->Start();
  ASSERT_TRUE(Pump([&] { return server.ui->ClientsLabel()->Caption() == "1 client"; }));
  // The client identifies the receiver through the server: its own polls
  // reach the simulator.
  ASSERT_TRUE(Pump([&] { return client->Shows("UBX", "Model: u-blox Neo-M9N"); }, 90))
      << "the client shows \"" << client->Protocol() << "\", \"" << client->Status() << "\"";
  EXPECT_GT(apptest::SimCount(com, "UBX-MON-VER"), polls);
  // The time pulse can be changed only where the receiver is on the port.
  const auto pulseEditable = [](const Window<>& w) {
    const auto* view = dynamic_cast<gnssUBX::UI*>(w.ui->View());
    return view && (view->RateEdit()->Style() & ctrlWindow::StyleFocusable) &&
           (view->DutyEdit()->Style() & ctrlWindow::StyleFocusable);
  };
  ASSERT_NE(dynamic_cast<gnssUBX::UI*>(client->ui->View()), nullptr);
  EXPECT_TRUE(pulseEditable(server));
  EXPECT_FALSE(pulseEditable(*client));
  // Both windows keep up with the receiver: a view that never settles
  // would starve this pump.
  struct Ticks {
    double last = -1;
    int changes = 0;
    void See(const Window<>& w) {
      const double t = w.ui->View()->time->ValueGet();
      changes += t != last;
      last = t;
    }
  } serverTicks, clientTicks;
  EXPECT_TRUE(Pump([&] {
    serverTicks.See(server);
    clientTicks.See(*client);
    return serverTicks.changes > 3 && clientTicks.changes > 3;
  }, 30));
  auto second = std::make_unique<Window<>>(clientKey.Path());
  second->ui->Start();
  ASSERT_TRUE(Pump([&] { return server.ui->ClientsLabel()->Caption() == "2 clients"; }));
  second.reset();
  ASSERT_TRUE(Pump([&] { return server.ui->ClientsLabel()->Caption() == "1 client"; }));
  client.reset();
  ASSERT_TRUE(Pump([&] { return server.ui->ClientsLabel()->Caption() == "No clients"; }));
}

// The serving copy and a client that connects as soon as the server
// listens, while the server still configures the receiver (as the second
// copy of scripts/run --remote does): the answers to each one's commands
// reach both. Both show the receiver's one time pulse: the factory's locked
// 1 Hz at 10 %, and after the serving copy's user sets another, that one.
TEST(MainWindowSimRemote, ServerAndClientShowOneTimePulse) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey serverKey(TestKey() + ".server");
  ServingOn(serverKey, com);
  Window server(serverKey.Path());
  ASSERT_TRUE(server.ui->Start());
  ASSERT_TRUE(Pump([&] { return server.ui->Server().ListenPort() != 0; }, 150));
  RegKey clientKey(TestKey() + ".client");
  NetworkModeTo(clientKey, server.ui->Server().ListenPort());
  Window client(clientKey.Path());
  client.ui->Start();

  const auto idle = [](Window<>& w) {
    gnssComm& connection = w.ui->Connection();
    syncLock::Guard guard(connection.decoderLock);
    return connection.ubx && connection.ubx->protocolVersion != 0 &&
           connection.ubx->state == gnssUBX::Idle && !connection.ubx->timePulseRequest.load();
  };
  const auto view = [](Window<>& w) { return dynamic_cast<gnssUBX::UI*>(w.ui->View()); };
  const auto shows = [&](Window<>& w, double hz, double percent) {
    const gnssUBX::UI* v = view(w);
    return v && std::fabs(v->RateEdit()->ValueGet() - hz) < 1e-4 &&
           std::fabs(v->DutyEdit()->ValueGet() - percent) < 1e-4;
  };
  const auto both = [&](double hz, double percent) {
    return idle(server) && idle(client) && shows(server, hz, percent) &&
           shows(client, hz, percent);
  };
  const auto pulses = [&] {
    std::string s;
    for (Window<>* w : {&server, &client}) {
      const gnssUBX::UI* v = view(*w);
      s += v ? std::to_string(v->RateEdit()->ValueGet()) + " Hz " +
                   std::to_string(v->DutyEdit()->ValueGet()) + " %; "
             : "no view; ";
    }
    return s;
  };

  ASSERT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  // A client that took the stream for NMEA before the server switched NMEA
  // off stays there until it connects again (a known limit of the client).
  if (!Pump([&] { return client.Shows("UBX", "Model: u-blox Neo-M9N"); }, 60)) {
    ASSERT_EQ(client.Protocol(), "NMEA");
    client.ui->ConnectButton()->CheckedSet(false);
    client.ui->Connect_OnClick();
    client.ui->ConnectButton()->CheckedSet(true);
    client.ui->Connect_OnClick();
    ASSERT_TRUE(Pump([&] { return client.Shows("UBX", "Model: u-blox Neo-M9N"); }, 90));
  }
  EXPECT_TRUE(Pump([&] { return both(1, 10); }, 60)) << pulses();

  // The serving copy's user sets 5 Hz at 25 %; the client reads it too.
  // Afterwards the factory's pulse again, for the tests after this one.
  const double settings[2][2] = {{5, 25}, {1, 10}};
  for (const auto& setting : settings) {
    gnssUBX::UI* v = view(server);
    ASSERT_NE(v, nullptr);
    // Each edit committed, as the user's Enter in each does.
    v->RateEdit()->ValueSet(setting[0]);
    v->RateEdit()->OnChange();
    v->DutyEdit()->ValueSet(setting[1]);
    v->DutyEdit()->OnChange();
    EXPECT_TRUE(Pump([&] { return both(setting[0], setting[1]); }, 60)) << pulses();
  }
}

// A UBX frame with an empty payload.
std::string UbxFrame(uint8_t cls, uint8_t id) {
  std::string f = {char(0xB5), char(0x62), char(cls), char(id), 0, 0};
  uint8_t a = 0, b = 0;
  for (size_t i = 2; i < f.size(); ++i) {
    a = uint8_t(a + uint8_t(f[i]));
    b = uint8_t(b + a);
  }
  return f + char(a) + char(b);
}

// Reads the peer's stream until the echo of a "NOOP": the link's thread has
// handled everything the peer sent before it.
bool SyncThroughStream(nettest::RawSocket& peer) {
  const std::string noop = Frame(pktIdNoop, "sync");
  if (!peer.SendAll(noop))
    return false;
  for (;;) {
    const nettest::Msg m = nettest::ReadFrame(peer);
    if (m.id == 0)
      return false;
    if (m.id == pktIdNoop)
      return m.body == "sync";
  }
}

// The server's window finds its u-blox and listens; `peer` is then a client
// it greeted, in step with its stream.
void ServeAGreetedClient(Window<>& server, nettest::RawSocket& peer) {
  ASSERT_TRUE(server.ui->Start());
  ASSERT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  ASSERT_TRUE(Pump([&] { return server.ui->Server().ListenPort() != 0; }));
  peer = GreetedClient(server.ui->Server().ListenPort());
  ASSERT_TRUE(SyncThroughStream(peer));
}

// Copies what the process sends to the debugger while it lives: without a
// debugger, OutputDebugString raises an exception for one, which a vectored
// handler sees first.
class DebugOutput {
public:
  DebugOutput() {
    std::lock_guard<std::mutex> lock(Mutex());
    Texts().clear();
    handler_ = AddVectoredExceptionHandler(1, &DebugOutput::Seen);
  }
  ~DebugOutput() { RemoveVectoredExceptionHandler(handler_); }
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> lock(Mutex());
    for (const std::string& text : Texts())
      if (text.find(part) != std::string::npos)
        return true;
    return false;
  }

private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Texts() {
    static std::vector<std::string> t;
    return t;
  }
  static LONG CALLBACK Seen(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* r = info->ExceptionRecord;
    if (r->NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    if (r->ExceptionCode == 0x40010006) { // DBG_PRINTEXCEPTION_C
      std::lock_guard<std::mutex> lock(Mutex());
      Texts().emplace_back(reinterpret_cast<const char*>(r->ExceptionInformation[1]));
    } else if (r->ExceptionCode == 0x4001000A) { // DBG_PRINTEXCEPTION_WIDE_C
      const auto* wide = reinterpret_cast<const wchar_t*>(r->ExceptionInformation[1]);
      std::lock_guard<std::mutex> lock(Mutex());
      Texts().emplace_back(wide, wide + wcslen(wide)); // the texts are ASCII
    }
    return EXCEPTION_CONTINUE_SEARCH;
  }
  void* handler_;
};

TEST(MainWindowSimRemote, FloodOfCommandsKeepsTheWriteQueueBounded) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  key.SetString("Serial port", PortName(com));
  key.SetDword("Server port", 0);
  key.SetDword("Server enabled", 1);
  Window server(key.Path());
  ASSERT_TRUE(server.ui->Start());
  ASSERT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  gnssComm& receiver = server.ui->Connection();
  // Configured: no restart of the port or the server comes any more.
  ASSERT_TRUE(Pump([&] {
    syncLock::Guard guard(receiver.decoderLock);
    return receiver.ubx && receiver.ubx->protocolVersion != 0 &&
           receiver.ubx->state == gnssUBX::Idle;
  }));
  ASSERT_TRUE(Pump([&] { return server.ui->Server().ListenPort() != 0; }));
  ASSERT_TRUE(receiver.WaitSent(true));
  // The line holds every byte back while the flood lasts, as a slow one
  // would: a pseudo-terminal has no modem lines, so CTS stays off.
  receiver.FlowControlSet(serPort::FlowRtsCts);
  Sleep(100); // a few reader rounds read the modem status
  if (receiver.ModemStatus() & MS_CTS_ON)
    GTEST_SKIP() << "this port reports CTS on";

  // Each command is whole only with its two frames: one first, one last.
  const auto command = [](size_t size) {
    const std::string first = UbxFrame(0x66, 0x01), last = UbxFrame(0x66, 0x02);
    return first + std::string(size - first.size() - last.size(), '\0') + last;
  };
  const size_t sizes[] = {(1u << 20) - 4, 24 * 1024, 100};
  constexpr int kRounds = 64;
  nettest::RawSocket peer = GreetedClient(server.ui->Server().ListenPort());
  DebugOutput debug;
  const uint64_t dropsBefore = receiver.WriteDrops();
  const size_t memBefore = memInUse();
  std::atomic<bool> flooding{true};
  size_t memMost = memBefore, queuedMost = 0;
  std::thread sampler([&] {
    while (flooding.load()) {
      memMost = std::max(memMost, memInUse());
      queuedMost = std::max(queuedMost, receiver.WriteQueued());
      Sleep(1);
    }
  });
  for (int round = 0; round < kRounds; ++round)
    for (size_t size : sizes)
      ASSERT_TRUE(peer.SendAll(StreamMsg(command(size))));
  EXPECT_TRUE(SyncThroughStream(peer));
  flooding.store(false);
  sampler.join();
  // A client's commands fill no more of the queue than the few seconds of
  // the line that others may take: the program's own wait no longer.
  EXPECT_LE(queuedMost, receiver.SharedQueueLimit()) << receiver.BaudRate() << " baud";
  EXPECT_LT(memMost - memBefore, serPort::writeQueueLimit + (2 << 20));
  // At least every command larger than the client's share of the line was
  // dropped, and said so.
  const uint64_t drops =
      receiver.WriteDrops() - dropsBefore + server.ui->ServerLinks().CommandDrops();
  EXPECT_GE(drops, uint64_t(2 * kRounds));
  EXPECT_TRUE(debug.Has("dropping the excess"));

  // The line runs again: what was kept reaches the receiver, then a
  // command sent after the queue drained.
  receiver.FlowControlSet(serPort::FlowNone);
  ASSERT_TRUE(Pump([&] { return receiver.WaitSent(false); }));
  const size_t polls = apptest::SimCount(com, "UBX-MON-VER");
  ASSERT_TRUE(peer.SendAll(StreamMsg(UbxFrame(0x0A, 0x04))));
  EXPECT_TRUE(Pump([&] { return apptest::SimCount(com, "UBX-MON-VER") > polls; }, 30));
  std::vector<std::string> halves;
  for (const std::string& name : apptest::SimReceived(com))
    if (name.rfind("UBX-66-", 0) == 0)
      halves.push_back(name);
  ASSERT_FALSE(halves.empty());
  ASSERT_EQ(halves.size() % 2, 0u);
  for (size_t i = 0; i < halves.size(); ++i)
    ASSERT_EQ(halves[i], i % 2 ? "UBX-66-02" : "UBX-66-01") << "a command was cut at " << i;
  // Still running and decoding.
  EXPECT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }));
  // The client's drops are reported in full when it leaves.
  peer.Close();
  EXPECT_TRUE(Pump([&] { return debug.Has("beyond its share"); }));
}


// While the server looks for a receiver its port runs at the formats it
// tries: a client still polling the receiver it showed gets nothing
// written, each command counted, until one is found. The u-blox that comes
// is at 115200 baud, the last format tried, so five others come first; the
// client polls throughout.
TEST(MainWindowSimRemote, ClientCommandsWaitForADetectedReceiver) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  UbloxBack ubloxBack{com};
  RegKey key(TestKey());
  ServingOn(key, com);
  Window server(key.Path());
  nettest::RawSocket peer;
  ASSERT_NO_FATAL_FAILURE(ServeAGreetedClient(server, peer));
  DebugOutput debug;

  const size_t before = server.statuses.size();
  ubloxBack.taken = true;
  ASSERT_TRUE(sertest::SimKill(com));
  ASSERT_TRUE(Pump([&] { return server.Find("Receiver lost", before) >= 0; }, 30));
  const uint64_t dropsBefore = server.ui->ServerLinks().DetectionDrops();
  ASSERT_TRUE(
      sertest::SimReviveAs(com, "--kind ublox --model neo-m9n --protver 32.01 --format 115200N1"));
  // The found receiver restarts the server, which ends the link.
  const std::string poll = UbxFrame(0x66, 0x03);
  std::atomic<bool> polling{true};
  std::atomic<int> polls{0};
  std::thread client([&] {
    while (polling.load() && peer.SendAll(StreamMsg(poll))) {
      polls.fetch_add(1);
      Sleep(50);
    }
  });
  const bool found = Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150);
  polling.store(false);
  client.join();
  ASSERT_TRUE(found);
  // The simulator logs what comes at other line settings than its own with
  // the bytes as they came: none of them is a poll.
  const std::string log = sertest::ReadWhole(sertest::PeerFile(com, ".simlog"));
  size_t garbled = 0, tried = 0;
  for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = log.substr(at, end - at);
    if (line.find(" ignored-line-mismatch") == std::string::npos)
      continue;
    ++tried;
    garbled += line.find("b5626603") != std::string::npos;
  }
  EXPECT_GT(tried, 0u); // the detection's own probes
  EXPECT_EQ(garbled, 0u) << polls.load() << " polls sent";
  EXPECT_GT(server.ui->ServerLinks().DetectionDrops(), dropsBefore);
  EXPECT_TRUE(debug.Has("no receiver is detected"));

  // Found, its clients' commands go to it again.
  ASSERT_TRUE(Pump([&] { return server.ui->Server().ListenPort() != 0; }));
  nettest::RawSocket again = GreetedClient(server.ui->Server().ListenPort());
  ASSERT_TRUE(again.SendAll(StreamMsg(UbxFrame(0x66, 0x04))));
  EXPECT_TRUE(Pump([&] { return apptest::SimCount(com, "UBX-66-04") > 0; }, 30));
}

// From the moment "Reset" is pressed the receiver is going: a client's
// commands are held back and counted, and none lands in the receiver's
// reset (it would be lost there) nor reaches the formats tried after it.
TEST(MainWindowSimRemote, ClientCommandsAreHeldBackFromTheReset) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  RegKey key(TestKey());
  ServingOn(key, com);
  Window server(key.Path());
  nettest::RawSocket peer;
  ASSERT_NO_FATAL_FAILURE(ServeAGreetedClient(server, peer));
  // 8 bytes every 20 ms: well within the clients' half of the line.
  const std::string poll = UbxFrame(0x66, 0x03);
  std::atomic<bool> polling{true};
  std::thread client([&] {
    while (polling.load() && peer.SendAll(StreamMsg(poll)))
      Sleep(20);
  });
  const bool reaching = Pump([&] { return apptest::SimCount(com, "UBX-66-03") > 0; }, 30);
  const uint64_t heldBefore = server.ui->ServerLinks().DetectionDrops();
  const size_t resets = apptest::SimCount(com, "UBX-CFG-RST");
  if (reaching)
    server.ui->ResetButton()->DoOnClick();
  // Polling on until the receiver is stopped for the restart: then no
  // receiver is identified before the next detection finds one.
  const bool stopped = reaching && Pump([&] { return server.ui->View() == nullptr; }, 30);
  polling.store(false);
  client.join();
  ASSERT_TRUE(reaching);
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(Pump([&] { return server.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  const std::vector<std::string> names = apptest::SimReceived(com);
  size_t seen = 0, after = 0;
  bool reset = false;
  for (const std::string& name : names) {
    if (name == "UBX-CFG-RST" && ++seen > resets)
      reset = true;
    after += reset && name == "UBX-66-03";
  }
  EXPECT_TRUE(reset);
  EXPECT_EQ(after, 0u) << "polls that reached the receiver after its reset";
  EXPECT_GT(server.ui->ServerLinks().DetectionDrops(), heldBefore);
}

// The server's u-blox is taken off its port and a Resolution T put on it:
// the server finds it, its clients connect again and find it as well, one
// reconnect later; none of them ever runs UBX-only.
TEST(MainWindowSimRemote, ClientFollowsAReceiverSwappedAtTheServer) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  UbloxBack ubloxBack{com};
  RegKey serverKey(TestKey() + ".server");
  ServingOn(serverKey, com);
  auto server = std::make_unique<Window<>>(serverKey.Path());
  ASSERT_TRUE(server->ui->Start());
  ASSERT_TRUE(Pump([&] { return server->ui->Server().ListenPort() != 0; }, 150));
  // Connected at once, as the second copy of scripts/run --remote is: it
  // may see the u-blox's NMEA before the server switches it off.
  RegKey clientKey(TestKey() + ".client");
  NetworkModeTo(clientKey, server->ui->Server().ListenPort());
  auto client = std::make_unique<Window<>>(clientKey.Path());
  client->ui->Start();
  bool clientUbxOnly = false;
  const auto watch = [&] {
    clientUbxOnly = clientUbxOnly || client->ui->Connection().ubxOnly.load() != 0;
  };
  ASSERT_TRUE(Pump([&] { return server->Shows("UBX", "Model: u-blox Neo-M9N"); }, 150));
  ASSERT_TRUE(Pump([&] {
    watch();
    return client->ui->View() && client->Status().rfind("Model: ", 0) == 0;
  }, 90)) << "the client shows \"" << client->Protocol() << "\", \"" << client->Status() << "\"";
  Pump([&] { watch(); return false; }, 3);

  const size_t before = server->statuses.size();
  ubloxBack.taken = true;
  ASSERT_TRUE(sertest::SimKill(com));
  ASSERT_TRUE(Pump([&] {
    watch();
    return server->Find("Receiver lost", before) >= 0;
  }, 30));
  ASSERT_TRUE(sertest::SimReviveAs(com, "--kind tsip --model resolution --format 9600O1"));
  const auto revived = std::chrono::steady_clock::now();
  const auto tsip = [](const Window<>& w) {
    return w.Protocol() == "TSIP" && dynamic_cast<gnssTSIP::UI*>(w.ui->View()) != nullptr;
  };
  ASSERT_TRUE(Pump([&] { watch(); return tsip(*server); }, 90))
      << "the server shows \"" << server->Protocol() << "\", \"" << server->Status() << "\"";
  const auto serverFound = std::chrono::steady_clock::now();
  // Dropped by the server's restart, the client connects again within its
  // reconnect interval and probes every protocol: a bound well short of the
  // many probe rounds a UBX-only start waits before it tries the others.
  EXPECT_TRUE(Pump([&] { watch(); return tsip(*client); }, 20))
      << "the client shows \"" << client->Protocol() << "\", \"" << client->Status() << "\"";
  const auto clientFound = std::chrono::steady_clock::now();
  EXPECT_FALSE(clientUbxOnly);
  using std::chrono::duration;
  std::printf("TSIP receiver found %.1f s after it came by the server, %.1f s by the client\n",
              duration<double>(serverFound - revived).count(),
              duration<double>(clientFound - revived).count());
  client.reset();
  server.reset();
}

// ---- Keyboard and screen ----

// Tab and Shift+Tab as the window gets them, Shift held in the thread's
// key state as a user holds it.
void TabPress(ctrlWindow& ui, bool shift) {
  BYTE keys[256];
  GetKeyboardState(keys);
  const BYTE before = keys[VK_SHIFT];
  keys[VK_SHIFT] = shift ? 0x80 : 0;
  SetKeyboardState(keys);
  SendMessageW(ui.Handle(), WM_KEYDOWN, VK_TAB, 0);
  SendMessageW(ui.Handle(), WM_CHAR, '\t', 0);
  SendMessageW(ui.Handle(), WM_KEYUP, VK_TAB, 0);
  keys[VK_SHIFT] = before;
  SetKeyboardState(keys);
}

// Where the focus goes from order[0] with n presses, one after the other:
// the places in the order, -1 for a control outside it.
template <class Order>
std::vector<long> TabWalk(ctrlWindow& ui, const Order& order, size_t n, bool shift) {
  ctrlWindow* start = const_cast<ctrlWindow*>(order[0]);
  start->FocusSet();
  std::vector<long> seen;
  for (size_t i = 0; i < n; ++i) {
    TabPress(ui, shift);
    long at = -1;
    for (size_t k = 0; k < n; ++k)
      if (order[k] == ctrlFocus)
        at = long(k);
    seen.push_back(at);
  }
  return seen;
}

// A user clicks the port edit, presses Tab twice and types 7: the 7 goes to
// the control two stops on, not into the port. Tab and Shift+Tab walk the
// window's rows in reading order, wrap round, and skip what is hidden.
TEST(MainWindowTab, TabAndShiftTabWalkTheRowsInReadingOrder) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start(); // no port: the serial row shows
  ASSERT_TRUE(QuietAWhile(*ui));
  ctrlEdit_Val* port = ui->PortEdit();
  ASSERT_TRUE(port->IsVisible());
  port->FocusSet();
  ASSERT_EQ(ctrlFocus, port);
  TabPress(*ui, false);
  TabPress(*ui, false);
  SendMessageW(ui->Handle(), WM_CHAR, '7', 0);
  EXPECT_NE(ctrlFocus, port);
  EXPECT_EQ(port->Caption(), "4003");
  EXPECT_EQ(port->ValueGetInt(), 4003);
  // Return takes a typed port and leaves the keys in the edit: the next
  // Tab goes on from there, not from the first stop.
  port->FocusSet();
  for (const char c : std::string("4004"))
    SendMessageW(ui->Handle(), WM_CHAR, WPARAM(c), 0);
  SendMessageW(ui->Handle(), WM_KEYDOWN, VK_RETURN, 1);
  SendMessageW(ui->Handle(), WM_CHAR, '\r', 1);
  SendMessageW(ui->Handle(), WM_KEYUP, VK_RETURN, LPARAM(1) | (LPARAM(3) << 30));
  EXPECT_EQ(port->ValueGetInt(), 4004);
  EXPECT_EQ(ctrlFocus, port);
  TabPress(*ui, false);
  EXPECT_EQ(ctrlFocus, ui->AboutButton());

  ctrlWindow* const serialOrder[] = {ui->ConnectionType(), ui->SerialPort(), ui->ServerButton(),
                                     port, ui->AboutButton(), ui->HelpButton()};
  ctrlWindow* const networkOrder[] = {ui->ConnectionType(), ui->AddressEdit(),
                                      ui->ConnectButton(), ui->AboutButton(), ui->HelpButton()};
  const struct {
    const char* name;
    uint64_t type;
    const ctrlWindow* const* order;
    size_t count;
  } rows[] = {
      {"serial port", 0, serialOrder, std::size(serialOrder)},
      {"network", 1, networkOrder, std::size(networkOrder)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (ui->ConnectionType()->Selection != row.type) {
      ui->ConnectionType()->SelectIndex(row.type);
      ui->ConnectionType_OnChange();
      ASSERT_TRUE(QuietAWhile(*ui));
    }
    const size_t n = row.count;
    // Forward from the first, round to it again.
    const std::vector<long> forward = TabWalk(*ui, row.order, n, false);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(forward[i], long((i + 1) % n)) << "Tab " << i + 1;
    // Backward from the first: the last, and so on round.
    const std::vector<long> backward = TabWalk(*ui, row.order, n, true);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(backward[i], long((2 * n - 1 - i) % n)) << "Shift+Tab " << i + 1;
  }
}

// With a receiver view, Tab goes on from the window's buttons into the view
// (its buttons, its page tabs, its editable fields, then "Reset") and back
// out to the connection type; Shift+Tab walks the same way back.
TEST(MainWindowTab, TabWalksIntoTheViewAndOutAgain) {
  struct Case {
    const char* file;
    const char* protocol;
  };
  const Case cases[] = {
      {"quectelLC79D.log", "NMEA"},
      {"thunderbolt.tsip", "TSIP"},
      {"mon_span.ubx", "UBX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    NetworkWindow<ScriptedInputUI> w;
    ASSERT_TRUE(w.Connected());
    ASSERT_TRUE(w.Streamed(Stream(Recording(c.file)), c.protocol));
    ScriptedInputUI* ui = w.window->ui;
    ASSERT_TRUE(QuietAWhile(*ui));
    // Connected: the address cannot be edited, and Tab passes it by.
    ASSERT_FALSE(ui->AddressEdit()->IsEnabled());
    std::vector<ctrlWindow*> order = {ui->ConnectionType(), ui->ConnectButton(),
                                      ui->AboutButton(), ui->HelpButton()};
    if (auto* ubx = dynamic_cast<gnssUBX::UI*>(ui->View())) {
      // As with a local receiver, so that the pulse edits take the keys.
      ubx->StyleSet(gnssUBX::UI::StylePulseEditable);
      size_t shown = 0;
      for (unsigned b = 0; b < gnssUBXUIRules::ButtonCount; ++b)
        if (ubx->SignalButton(b)->IsVisible()) {
          order.push_back(ubx->SignalButton(b));
          ++shown;
        }
      ASSERT_GT(shown, 0u);
      order.push_back(ubx->Pages()); // the tab strip
      order.push_back(ubx->RateEdit());
      order.push_back(ubx->DutyEdit());
    }
    ASSERT_NE(ui->ResetButton(), nullptr);
    order.push_back(ui->ResetButton());
    const size_t n = order.size();
    const std::vector<long> forward = TabWalk(*ui, order, n, false);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(forward[i], long((i + 1) % n)) << "Tab " << i + 1;
    const std::vector<long> backward = TabWalk(*ui, order, n, true);
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(backward[i], long((2 * n - 1 - i) % n)) << "Shift+Tab " << i + 1;
    ctrlFocus = nullptr;
  }
}

// A view that goes while the keys are in it (Reset, a lost server) leaves
// them on the window's stop nearest it, the last before the view, so that
// the user goes on from there.
TEST(MainWindowTab, AViewGoneFromUnderTheFocusLeavesItOnTheNearestStop) {
  const struct {
    const char* name;
    const char* file;
    const char* protocol;
    bool reset; // else the server's link is lost
  } rows[] = {
      {"NMEA, Space on \"Reset\"", "quectelLC79D.log", "NMEA", true},
      {"UBX, the server lost while typing a rate", "mon_span.ubx", "UBX", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    NetworkWindow<ScriptedInputUI> w;
    ASSERT_TRUE(w.Connected());
    ASSERT_TRUE(w.Streamed(Stream(Recording(row.file)), row.protocol));
    ScriptedInputUI* ui = w.window->ui;
    ASSERT_TRUE(QuietAWhile(*ui));
    if (row.reset) {
      ui->ResetButton()->FocusSet();
      SendMessageW(ui->Handle(), WM_KEYDOWN, VK_SPACE, 1);
      SendMessageW(ui->Handle(), WM_KEYUP, VK_SPACE, LPARAM(1) | (LPARAM(3) << 30));
    } else {
      auto* ubx = dynamic_cast<gnssUBX::UI*>(ui->View());
      ASSERT_NE(ubx, nullptr);
      ubx->StyleSet(gnssUBX::UI::StylePulseEditable);
      ubx->RateEdit()->FocusSet();
      SendMessageW(ui->Handle(), WM_CHAR, '5', 0);
      w.link.Close();
    }
    ASSERT_TRUE(Pump([&] { return ui->View() == nullptr; }, 60));
    EXPECT_EQ(ctrlFocus, ui->HelpButton());
    ctrlFocus = nullptr;
  }
}

// A key as the window gets it: its downs (more than one when held, as the
// keyboard repeats them), its character, its up.
void KeyPress(ctrlWindow& ui, WPARAM key, int downs = 1, bool up = true) {
  for (int i = 0; i < downs; ++i) {
    SendMessageW(ui.Handle(), WM_KEYDOWN, key, i == 0 ? 1 : LPARAM(1) | (LPARAM(1) << 30));
    if (key == VK_SPACE || key == VK_RETURN)
      SendMessageW(ui.Handle(), WM_CHAR, key == VK_SPACE ? ' ' : '\r', 1);
  }
  if (up)
    SendMessageW(ui.Handle(), WM_KEYUP, key, LPARAM(1) | (LPARAM(3) << 30));
}

// A button of the window, reached with Tab, works from the keyboard as with
// the mouse: Space or Return clicks it once, when the key comes up, also
// when the key is held; a toggle changes its state, a ring's member
// unchecks the others (and a toggle member's handler runs), a checked radio
// button does nothing. An up whose down the button never had clicks
// nothing.
TEST(MainWindowKeys, SpaceAndReturnClickTheFocusedButtonOnce) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start();
  ASSERT_TRUE(QuietAWhile(*ui));
  std::vector<std::string> clicks;
  const auto counted = [&](ctrlButton* b, const char* name) {
    b->OnClick = [&clicks, b, name] { clicks.push_back(std::string(name) + (b->Checked() ? "+" : "-")); };
  };
  counted(ui->AboutButton(), "About");
  counted(ui->ServerButton(), "Server");
  // Rings of the toolkit's kinds, as a view would make them.
  const auto member = [&](const char* name, uint8_t kind) {
    auto* b = new ctrlButton(ui, name, 0);
    b->KindSet(kind);
    b->StyleSet(ctrlWindow::StyleFocusable);
    b->Show();
    counted(b, name);
    return b;
  };
  ctrlButton* toggleA = member("A", ctrlButton::Toggle);
  ctrlButton* toggleB = member("B", ctrlButton::Toggle);
  toggleB->RingJoin(*toggleA);
  ctrlButton* radioA = member("RA", ctrlButton::Radio);
  ctrlButton* radioB = member("RB", ctrlButton::Radio);
  radioB->RingJoin(*radioA);
  ASSERT_TRUE(QuietAWhile(*ui));

  // Between a key's down and its up: the focus goes away and comes back.
  const auto tabRound = [&] {
    for (size_t i = ui->TabStops().size(); i > 0; --i)
      TabPress(*ui, false);
  };
  const auto awayAndBack = [&] {
    ui->HelpButton()->FocusSet();
    ui->AboutButton()->FocusSet();
  };
  const struct {
    const char* name;
    ctrlButton* button;
    std::function<void()> before;
    WPARAM key;
    int downs;
    bool up;
    std::vector<std::string> clicked;
    std::function<void()> between = nullptr;
  } rows[] = {
      {"push, Space", ui->AboutButton(), nullptr, VK_SPACE, 1, true, {"About-"}},
      {"push, Return", ui->AboutButton(), nullptr, VK_RETURN, 1, true, {"About-"}},
      {"push, Space held", ui->AboutButton(), nullptr, VK_SPACE, 5, true, {"About-"}},
      {"push, only the up", ui->AboutButton(), nullptr, VK_SPACE, 0, true, {}},
      {"push, only the down", ui->AboutButton(), nullptr, VK_SPACE, 1, false, {}},
      {"toggle, Space", ui->ServerButton(), nullptr, VK_SPACE, 1, true, {"Server+"}},
      {"toggle, Return", ui->ServerButton(), nullptr, VK_RETURN, 1, true, {"Server-"}},
      {"toggle ring, the unchecked member",
       toggleB,
       [&] { toggleA->CheckedSet(true); },
       VK_SPACE,
       1,
       true,
       {"A-", "B+"}},
      {"radio ring, the unchecked member",
       radioB,
       [&] { radioA->CheckedSet(true); },
       VK_SPACE,
       1,
       true,
       {"RB+"}},
      {"radio ring, the checked member", radioB, nullptr, VK_SPACE, 1, true, {}},
      {"push, Space held across a Tab round", ui->AboutButton(), nullptr, VK_SPACE, 1, true, {},
       tabRound},
      {"push, Return held while the focus goes and comes back", ui->AboutButton(), nullptr,
       VK_RETURN, 2, true, {}, awayAndBack},
      {"push, Space held while nothing moves", ui->AboutButton(), nullptr, VK_SPACE, 1, true,
       {"About-"}, [&] { ui->AboutButton()->FocusSet(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.before)
      row.before();
    row.button->FocusSet();
    ASSERT_EQ(ctrlFocus, row.button);
    clicks.clear();
    KeyPress(*ui, row.key, row.downs, row.up && !row.between);
    if (row.between) {
      row.between();
      ASSERT_EQ(ctrlFocus, row.button);
      KeyPress(*ui, row.key, 0, row.up);
    }
    EXPECT_EQ(clicks, row.clicked);
    EXPECT_EQ(ctrlFocus, row.button);
  }
  EXPECT_TRUE(radioB->Checked());
  EXPECT_FALSE(radioA->Checked());
  EXPECT_FALSE(toggleA->Checked());
  EXPECT_TRUE(toggleB->Checked());
  ctrlFocus = nullptr;
}

// The connection type, reached with Tab, changes from the keyboard as with
// the mouse: Up and Down step to the neighbour, Home and End go to the
// ends, and every change runs the box's handler (the other row shows); at
// an end, nothing changes and nothing runs.
TEST(MainWindowKeys, ArrowsStepTheFocusedComboBoxAndNotify) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start(); // no port: the serial row shows
  ASSERT_TRUE(QuietAWhile(*ui));
  ctrlComboBox* type = ui->ConnectionType();
  ASSERT_EQ(type->Selection, 0u);
  const uint64_t last = type->Count() - 1;
  ASSERT_GE(last, 1u);
  int changes = 0;
  const auto handler = type->OnChange;
  ASSERT_TRUE(handler);
  type->OnChange = [&] {
    ++changes;
    handler();
  };
  const struct {
    const char* name;
    WPARAM key;
    uint64_t selection;
    int changes;
  } rows[] = {
      {"Up at the first", VK_UP, 0, 0},
      {"End", VK_END, last, 1},
      {"Down at the last", VK_DOWN, last, 0},
      {"Home", VK_HOME, 0, 1},
      {"Down", VK_DOWN, 1, 1},
      {"Up", VK_UP, 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    type->FocusSet();
    ASSERT_EQ(ctrlFocus, type);
    const uint64_t before = type->Selection;
    changes = 0;
    KeyPress(*ui, row.key);
    EXPECT_EQ(type->Selection, row.selection) << "from " << before;
    EXPECT_EQ(type->Caption(), type->Items().at(row.selection));
    EXPECT_EQ(changes, row.changes);
    // The handler ran: the row of the type shows.
    ASSERT_TRUE(QuietAWhile(*ui));
    EXPECT_EQ(ui->SerialPort()->IsVisible(), row.selection == 0);
    EXPECT_EQ(ui->AddressEdit()->IsVisible(), row.selection == 1);
  }
  ctrlFocus = nullptr;
}

// Page tabs reached with Tab change from the keyboard as with the mouse:
// Left and Right go to the neighbouring enabled page, Home and End to the
// first and last, and every change runs the handler; at an end, or with a
// key the strip does not take, nothing changes. The keys stay on the tabs.
TEST(MainWindowKeys, ArrowsChooseThePageOfTheFocusedTabStrip) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start();
  ASSERT_TRUE(QuietAWhile(*ui));
  // As the u-blox view has them, with a disabled page between two others.
  auto* pages = new ctrlPage(ui, 3, 0);
  pages->StyleSet(ctrlWindow::StyleFocusable);
  pages->Page(1)->Enable(false);
  pages->Show();
  int changes = 0;
  pages->OnChange = [&] { ++changes; };
  ASSERT_TRUE(QuietAWhile(*ui));
  ASSERT_EQ(pages->Active(), 0u);
  const struct {
    const char* name;
    WPARAM key;
    size_t active;
    int changes;
  } rows[] = {
      {"Left at the first", VK_LEFT, 0, 0},
      {"Right past the disabled page", VK_RIGHT, 2, 1},
      {"Right at the last", VK_RIGHT, 2, 0},
      {"Left past the disabled page", VK_LEFT, 0, 1},
      {"End", VK_END, 2, 1},
      {"Home", VK_HOME, 0, 1},
      {"Down, no key of a strip along the top", VK_DOWN, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    pages->FocusSet();
    ASSERT_EQ(ctrlFocus, pages);
    changes = 0;
    KeyPress(*ui, row.key);
    EXPECT_EQ(pages->Active(), row.active);
    EXPECT_EQ(changes, row.changes);
    for (size_t i = 0; i < pages->PageCount(); ++i)
      EXPECT_EQ(pages->Page(i)->IsVisible(), i == row.active) << "page " << i;
    EXPECT_EQ(ctrlFocus, pages);
  }
  ctrlFocus = nullptr;
}

// A key while a drop-down is open goes to the list first, as on Windows:
// the list closes and gives the mouse back; Tab then moves on from the box,
// any other key does nothing more and the focus stays where it was.
TEST(MainWindowKeys, AKeyWithADropDownOpenClosesIt) {
  RegKey key(TestKey());
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start();
  ASSERT_TRUE(QuietAWhile(*ui));
  ctrlComboBox* type = ui->ConnectionType();
  const std::vector<ctrlWindow*> stops = ui->TabStops();
  const auto at = std::find(stops.begin(), stops.end(), type);
  ASSERT_NE(at, stops.end());
  ctrlWindow* afterType = stops[size_t(at - stops.begin() + 1) % stops.size()];
  int clicks = 0, changes = 0;
  ui->AboutButton()->OnClick = [&] { ++clicks; };
  const auto handler = type->OnChange;
  type->OnChange = [&] {
    ++changes;
    handler();
  };
  // An edit with a typed port whose commit, as the list closes, disables
  // it: the keys cannot go back to it and stay with the window.
  ctrlEdit_Val* port = ui->PortEdit();
  const auto disabledByItsCommit = [&] {
    SendMessageW(ui->Handle(), WM_CHAR, '5', 0);
    port->OnChange = [port] { port->Enable(false); };
  };
  const struct {
    const char* name;
    ctrlWindow* focused;
    WPARAM key;
    ctrlWindow* focusAfter;
    std::function<void()> arm = nullptr;
  } rows[] = {
      {"Tab in the box", type, VK_TAB, afterType},
      {"Down in the box", type, VK_DOWN, type},
      {"Space on a button", ui->AboutButton(), VK_SPACE, ui->AboutButton()},
      {"Return on a button", ui->AboutButton(), VK_RETURN, ui->AboutButton()},
      {"Down in an edit its commit disables", port, VK_DOWN, ui, disabledByItsCommit},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.focused->FocusSet();
    ASSERT_TRUE(QuietAWhile(*ui));
    if (row.arm)
      row.arm();
    // Opened just before the key: another program's window that takes the
    // activation (tests run side by side on one display) rightly closes an
    // open drop-down, and must not do so before the key comes.
    type->Opened(true);
    ASSERT_TRUE(type->IsOpen());
    ASSERT_EQ(ctrlFocus, row.focused);
    const uint64_t selection = type->Selection;
    clicks = changes = 0;
    if (row.key == VK_TAB)
      TabPress(*ui, false);
    else
      KeyPress(*ui, row.key);
    ASSERT_TRUE(QuietAWhile(*ui));
    EXPECT_FALSE(type->IsOpen());
    EXPECT_EQ(type->Popup(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_EQ(ui->CaptureOwner(), nullptr);
    EXPECT_EQ(ctrlFocus, row.focusAfter);
    EXPECT_EQ(type->Selection, selection);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(clicks, 0);
    if (type->IsOpen())
      type->Opened(false);
    port->OnChange = nullptr;
    port->Enable(true);
  }
  ctrlFocus = nullptr;
}

// The centre of a control in its native window's client coordinates.
POINT CentreIn(const ctrlWindow& c) {
  POINT p{LONG(c.Width() / 2), LONG(c.Height() / 2)};
  for (const ctrlWindow* w = &c; w && !w->IsNative(); w = w->Parent()) {
    p.x += w->X();
    p.y += w->Y();
  }
  return p;
}

// A click with the mouse as the system delivers it: the pointer comes to
// the control in one move, goes down and up there. The tests that click
// so move the display's pointer: they run alone.
void MouseClick(ScriptedInputUI& ui, const ctrlWindow& c, int presses = 1) {
  const POINT p = CentreIn(c);
  const LPARAM at = MAKELPARAM(uint16_t(int16_t(p.x)), uint16_t(int16_t(p.y)));
  ASSERT_TRUE(ctrlTest::PointerAt(ui, int(p.x), int(p.y)));
  ui.scripting = true;
  SendMessageW(ui.Handle(), WM_MOUSEMOVE, 0, at);
  for (int i = 0; i < presses; ++i) {
    SendMessageW(ui.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(ui.Handle(), WM_LBUTTONUP, 0, at);
  }
  ui.scripting = false;
}

// "Server" clicked with the mouse keeps the mouse while the pointer is on
// it; the pointer then jumps onto another button: that button's click is a
// click, whatever was clicked before, and the server runs meanwhile.
TEST(MainWindowMouse, AButtonClickedRightAfterServerIsClicked) {
  const ctrlTest::PointerKept pointer;
  RegKey key(TestKey());
  key.SetDword("Server port", 0); // a free port of the system's choice
  Window<ScriptedInputUI> w(key.Path());
  ScriptedInputUI* ui = w.ui;
  ui->Start(); // no port: the serial row with "Server" shows
  ASSERT_TRUE(QuietAWhile(*ui));
  ctrlButton* server = ui->ServerButton();
  ASSERT_TRUE(server->IsVisible());
  ASSERT_FALSE(server->Checked());
  std::vector<std::string> clicks;
  ui->AboutButton()->OnClick = [&] { clicks.push_back("About"); };
  ui->HelpButton()->OnClick = [&] { clicks.push_back("?"); };
  const struct {
    const char* name;
    ctrlButton* next;
    int presses;
    bool serverOn; // after the click on "Server"
    std::vector<std::string> clicked;
  } rows[] = {
      {"Server on, then About", ui->AboutButton(), 1, true, {"About"}},
      {"Server off, then ?", ui->HelpButton(), 1, false, {"?"}},
      {"Server on, then About twice", ui->AboutButton(), 2, true, {"About", "About"}},
      {"Server off, then ? twice", ui->HelpButton(), 2, false, {"?", "?"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    clicks.clear();
    MouseClick(*ui, *server);
    EXPECT_EQ(server->Checked(), row.serverOn);
    EXPECT_EQ(ctrlFocus, server);
    MouseClick(*ui, *row.next, row.presses);
    EXPECT_EQ(clicks, row.clicked);
    EXPECT_EQ(ctrlFocus, row.next);
    EXPECT_TRUE(row.next->IsHover());
    EXPECT_FALSE(server->IsHover());
    ASSERT_TRUE(QuietAWhile(*ui));
  }
  EXPECT_TRUE(w.Failures().empty());
  ctrlFocus = nullptr;
}

// The main window that also hears the focus and activation messages the
// test sends while `focusScripted` holds (the desktop's stay foreign).
class FocusScriptedUI : public ScriptedInputUI {
public:
  using ScriptedInputUI::ScriptedInputUI;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
    if (focusScripted &&
        (message == WM_SETFOCUS || message == WM_KILLFOCUS || message == WM_ACTIVATE))
      return gnssComm::UI::WindowProc(message, wParam, lParam);
    return ScriptedInputUI::WindowProc(message, wParam, lParam);
  }
  // What the system sends as another window takes the keys, and as the
  // user comes back.
  void Leave(HWND other) {
    focusScripted = true;
    SendMessageW(Handle(), WM_ACTIVATE, WA_INACTIVE, LPARAM(other));
    SendMessageW(Handle(), WM_KILLFOCUS, WPARAM(other), 0);
    focusScripted = false;
  }
  void Return() {
    focusScripted = true;
    SendMessageW(Handle(), WM_ACTIVATE, WA_ACTIVE, 0);
    SendMessageW(Handle(), WM_SETFOCUS, 0, 0);
    focusScripted = false;
  }
  bool focusScripted = false;
};

// The user leaves the main window from a control (the About box opened
// from "About", the help viewer, another program) and comes back: the
// control has the keys again, so Shift+Tab goes to the stop before it
// and Space clicks what the mark shows.
TEST(MainWindowFocus, BackFromAnotherWindowTheKeysGoWhereTheyWere) {
  RegKey key(TestKey());
  Window<FocusScriptedUI> w(key.Path());
  FocusScriptedUI* ui = w.ui;
  ui->Start();
  ASSERT_TRUE(QuietAWhile(*ui));
  ctrlEdit_Val* port = ui->PortEdit();
  const std::vector<ctrlWindow*> stops = ui->TabStops();
  const auto before = [&](ctrlWindow* c) -> ctrlWindow* {
    const auto at = std::find(stops.begin(), stops.end(), c);
    return at == stops.end() ? nullptr : stops[size_t(at - stops.begin() + stops.size() - 1) % stops.size()];
  };
  // The real About box, closed as Alt+F4 closes it.
  std::function<void()> closeTheBox = [&] {
    std::vector<ctrlWindow*> windows;
    {
      syncLock::Guard guard(ctrlAppObj.Lock);
      windows = ctrlAppObj.Windows;
    }
    for (ctrlWindow* box : windows)
      if (box != ui && box->Parent() == ui && (box->State() & ctrlWindow::StateModal)) {
        ui->Leave(box->Handle());
        box->FocusSet();
        SendMessageW(box->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
      }
    ctrlWindow::RunInUIThread(closeTheBox, true); // not open yet
  };
  const auto aboutBox = [&] {
    ctrlWindow::RunInUIThread(closeTheBox, true);
    appOnEvent(*ui, gnssComm::UI::EventAbout);
  };
  const auto otherProgram = [&] { ui->Leave(nullptr); };
  const struct {
    const char* name;
    ctrlWindow* focused;
    std::function<void()> away;
    ctrlWindow* back; // where the keys are on return
    std::function<void()> meanwhile = nullptr;
  } rows[] = {
      {"About, the About box", ui->AboutButton(), aboutBox, ui->AboutButton()},
      {"?, another program", ui->HelpButton(), otherProgram, ui->HelpButton()},
      {"the port edit, another program", port, otherProgram, port},
      {"Server, another program", ui->ServerButton(), otherProgram, ui->ServerButton()},
      {"the port edit disabled meanwhile", port, otherProgram, ui, [&] { port->Enable(false); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.focused->FocusSet();
    ASSERT_EQ(ctrlFocus, row.focused);
    row.away();
    EXPECT_NE(ctrlFocus, row.focused);
    if (row.meanwhile)
      row.meanwhile();
    ui->Return();
    EXPECT_EQ(ctrlFocus, row.back);
    if (row.back != ui) {
      TabPress(*ui, true);
      EXPECT_EQ(ctrlFocus, before(row.back));
    }
    port->Enable(true);
    ASSERT_TRUE(QuietAWhile(*ui));
  }
  ctrlFocus = nullptr;
}

// The window's own rectangle, frame and all.
RECT Frame(const ctrlWindow& w) {
  RECT r{};
  GetWindowRect(w.Handle(), &r);
  return r;
}

// A height stored on a taller monitor: the window with a view is no taller
// than the work area of its monitor, at the start and when the next view
// comes, and lies wholly on it; the stored height is kept for the taller
// monitor, since the user did not set another.
TEST(MainWindowViews, StoredHeightTallerThanTheScreenIsLimited) {
  NetworkWindow<> n;
  // The window opens centred on the primary monitor.
  MONITORINFO primary{};
  primary.cbSize = sizeof primary;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  const RECT area = primary.rcWork;
  const DWORD stored = DWORD(area.bottom - area.top) + 12;
  n.key.SetDword("Window - Size - Vertical", stored);
  n.key.SetDword("Window - Position - Vertical", DWORD(area.top + 30));
  const std::string stream = Stream(Recording("mon_span.ubx"));
  ASSERT_TRUE(n.Connected());
  gnssComm::UI* ui = n.window->ui;
  const auto onTheScreen = [&](const char* when) {
    SCOPED_TRACE(when);
    const RECT frame = Frame(*ui);
    EXPECT_LE(frame.bottom - frame.top, area.bottom - area.top)
        << "client height " << ui->Height() << ", stored " << stored;
    EXPECT_GE(frame.top, area.top);
    EXPECT_LE(frame.bottom, area.bottom);
    EXPECT_GE(ui->Height(), ui->MinHeight());
  };
  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  ASSERT_TRUE(QuietAWhile(*ui));
  onTheScreen("at the start");

  // The server goes and comes back: the next view.
  n.link.CloseReset();
  ASSERT_TRUE(n.server.Refuse());
  ASSERT_TRUE(Pump([&] { return !ui->View() && ui->Height() == ui->MaxHeight(); }));
  ASSERT_TRUE(n.ServerBack());
  ASSERT_TRUE(n.Streamed(stream, "UBX"));
  ASSERT_TRUE(QuietAWhile(*ui));
  onTheScreen("with the next view");
  n.window->Close();
  EXPECT_EQ(n.key.Dword("Window - Size - Vertical"), stored);
}

// Maximized and restored, the window is back at the height limited to the
// screen, and that is not the user's: the taller stored height is kept.
TEST(MainWindowViews, StoredHeightTallerThanTheScreenSurvivesMaximizeAndRestore) {
  NetworkWindow<> n;
  MONITORINFO primary{};
  primary.cbSize = sizeof primary;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  const RECT area = primary.rcWork;
  const DWORD stored = DWORD(area.bottom - area.top) + 12;
  n.key.SetDword("Window - Size - Vertical", stored);
  n.key.SetDword("Window - Position - Vertical", DWORD(area.top + 30));
  ASSERT_TRUE(n.Connected());
  gnssComm::UI* ui = n.window->ui;
  ASSERT_TRUE(n.Streamed(Stream(Recording("mon_span.ubx")), "UBX"));
  ASSERT_TRUE(QuietAWhile(*ui));
  const unsigned limited = ui->Height();
  ASSERT_LT(limited, stored);
  ui->Maximize();
  ASSERT_TRUE(Pump([&] { return (ui->State() & ctrlWindow::StateMaximized) != 0; }));
  ASSERT_TRUE(QuietAWhile(*ui));
  ui->Restore();
  ASSERT_TRUE(Pump([&] { return !(ui->State() & ctrlWindow::StateMaximized); }));
  ASSERT_TRUE(QuietAWhile(*ui));
  EXPECT_EQ(ui->Height(), limited);
  n.window->Close();
  EXPECT_EQ(n.key.Dword("Window - Size - Vertical"), stored);
}


// ---- Another receiver on the open port after a pause ----

// The receiver of each test is put on the port by the test itself: it
// pauses, or garbles the line, when the test asks (SIGUSR1), once the one
// before is found and its pace is known, and may come back as another.
class MainWindowSimSwap : public ::testing::Test {
protected:
  void SetUp() override {
    if (PeerComs().empty())
      return;
    com_ = PeerComs()[0];
  }
  // The scenario's receiver on the port, and a window on it that counts
  // silence as the program does.
  void Open(const std::string& simArguments) {
    ASSERT_TRUE(sertest::SimKill(com_));
    ASSERT_TRUE(sertest::SimReviveAs(com_, simArguments));
    key_ = std::make_unique<RegKey>(TestKey());
    key_->SetString("Serial port", PortName(com_));
    w_ = std::make_unique<Window<>>(key_->Path());
    w_->ui->silenceMs = gnss::UI::SilenceMs;
    ASSERT_TRUE(w_->ui->Start());
  }
  // Some epochs of data first, so that the window knows the receiver's
  // pace; then the pause or the noise starts.
  void Interrupt(const char* event) {
    Pump([] { return false; }, 8);
    before_ = w_->statuses.size();
    ASSERT_TRUE(sertest::PeerAsk(com_, ".usr1"));
    ASSERT_TRUE(Pump([&] { return apptest::SimEvents(com_, event) > 0; }, 20));
  }
  // "no data" shown since the interruption.
  bool NoDataShown(const std::string& model) const {
    return w_->Find(model + " - no data for ", before_) >= 0;
  }
  // The scenario's first receiver found as `protocol` and `model`, then
  // interrupted (`event`, the simulator's own word): "no data" shown.
  void FoundThenInterrupted(const std::string& simArguments, const std::string& protocol,
                            const std::string& model, const char* event) {
    ASSERT_NO_FATAL_FAILURE(Open(simArguments));
    ASSERT_TRUE(Pump([&] { return w_->Shows(protocol.c_str(), model.c_str()); }, 150)) << Seen();
    ASSERT_NO_FATAL_FAILURE(Interrupt(event));
    ASSERT_TRUE(Pump([&] { return NoDataShown(model); }, 60)) << Seen();
  }
  std::string Seen() const {
    return "protocol " + w_->Protocol() + ", status \"" + w_->Status() + "\"";
  }
  void TearDown() override { w_.reset(); }

  int com_ = 0;
  std::unique_ptr<RegKey> key_;
  std::unique_ptr<Window<>> w_;
  size_t before_ = 0;
};

// A u-blox's decoder counts the NMEA sentences of the receiver that took
// its place as messages: the version poll it leaves unanswered tells it.
TEST_F(MainWindowSimSwap, UbloxThenAnNmeaOnlyReceiver) {
  SERTEST_NEED_PEERS(1);
  ASSERT_NO_FATAL_FAILURE(FoundThenInterrupted(
      "--kind ublox --model neo-m9n --protver 32.01 --format 9600N1 --pause usr1:12 "
      "--after-pause nmea",
      "UBX", "Model: u-blox Neo-M9N", "pause asked"));
  Window<>& w = *w_;
  EXPECT_TRUE(Pump([&] {
    return w.Protocol() == "NMEA" && dynamic_cast<gnssNMEA::UI*>(w.ui->View()) &&
           w.Status() == "Model: Generic NMEA";
  }, 150)) << Seen();
  // Found again over every format, not through the u-blox's UBX-only port.
  EXPECT_GE(w.Find("Waiting for device reply...", before_), 0);
  EXPECT_EQ(w.ui->Connection().ubxOnly.load(), 0);
}

// The NMEA receiver's decoder is asked, as at detection, with the u-blox
// version poll too: the u-blox that took its place talks NMEA at its
// factory settings, answers, and is set up as a u-blox.
TEST_F(MainWindowSimSwap, NmeaOnlyReceiverThenAUblox) {
  SERTEST_NEED_PEERS(1);
  ASSERT_NO_FATAL_FAILURE(
      FoundThenInterrupted("--kind nmea --format 9600N1 --pause usr1:12 --after-pause ublox:neo-m9n",
                           "NMEA", "Model: Generic NMEA", "pause asked"));
  Window<>& w = *w_;
  EXPECT_TRUE(Pump([&] { return w.Shows("UBX", "Model: u-blox Neo-M9N"); }, 150)) << Seen();
  EXPECT_NE(dynamic_cast<gnssUBX::UI*>(w.ui->View()), nullptr);
  EXPECT_EQ(w.ui->Connection().ubxOnly.load(), 1);
  EXPECT_GT(apptest::SimCount(com_, "UBX-MON-VER"), 0u);
}

// TSIP makes no message of the u-blox's: bytes without one for a silence
// limit are another format.
TEST_F(MainWindowSimSwap, UbloxThenATsipReceiver) {
  SERTEST_NEED_PEERS(1);
  ASSERT_NO_FATAL_FAILURE(FoundThenInterrupted(
      "--kind ublox --model neo-m9n --protver 32.01 --format 9600O1 --pause usr1:12 "
      "--after-pause tsip:resolution",
      "UBX", "Model: u-blox Neo-M9N", "pause asked"));
  Window<>& w = *w_;
  EXPECT_TRUE(Pump([&] {
    return w.Protocol() == "TSIP" && dynamic_cast<gnssTSIP::UI*>(w.ui->View());
  }, 150)) << Seen();
  EXPECT_GT(apptest::SimCount(com_, "TSIP-1C-03"), 0u);
}

// Noise after a pause is silence: "no data", then the receiver is looked
// for again over every format, and found once the noise ends.
TEST_F(MainWindowSimSwap, GarbledBytesAreNoDataThenDetectedAgain) {
  SERTEST_NEED_PEERS(1);
  ASSERT_NO_FATAL_FAILURE(FoundThenInterrupted("--kind nmea --format 9600N1 --garble usr1:25",
                                               "NMEA", "Model: Generic NMEA", "garbling asked"));
  Window<>& w = *w_;
  const long noData = w.Find("Model: Generic NMEA - no data for ", before_);
  EXPECT_TRUE(Pump([&] { return w.Find("Waiting for device reply...", size_t(noData)) > noData; },
                   60))
      << Seen();
  EXPECT_TRUE(Pump([&] { return w.Shows("NMEA", "Model: Generic NMEA"); }, 150)) << Seen();
}

} // namespace
