#include "app/gnssCommUI.h"

#include <cmath>
#include <cstring>

#include "app/gnssCommUIShared.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlLabel.h"
#include "gui/ctrlTheme.h"
#include "gui/uiMessage.h"

using namespace gnssCommUIShared;

namespace {

constexpr const char* kTypes[] = {"Serial port", "Network", "Embedded"};

constexpr uint16_t kDefaultServerPort = 4003;
constexpr uint32_t kReconnectMs = 2000;
constexpr uint32_t kKeepAliveS = 15;
// An epoch's bytes arrive in several bursts, each of which decodes
// something: the view is refreshed once the line has been quiet this long,
// and at least this often while bytes of one epoch keep coming.
constexpr uint64_t kRefreshQuietMs = 15;
constexpr uint64_t kRefreshMaxDelayMs = 250;
// Paints asked for meanwhile (a graph's new sample, the user's click) wait
// with the refresh, but never longer than this.
constexpr uint64_t kPaintHoldMaxMs = 150;
constexpr UINT_PTR kRefreshTimer = 0x4F52;
constexpr UINT_PTR kPaintHoldTimer = 0x4F53;

// Keys, the pointer and the focus: the user's own doing.
bool UserInput(unsigned message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) || message == WM_GESTURE ||
         message == WM_SETFOCUS || message == WM_KILLFOCUS;
}

// Text formats: right- and left-aligned, both centred vertically.
constexpr unsigned kRight = 14;
constexpr unsigned kLeft = 13;

unsigned Scaled(double length) { return unsigned(std::ceil(length * uiScale)); }

} // namespace

gnssComm::UI::UI(ctrlWindow* parent, const char* root, const char* group, const char* name,
                 unsigned flags)
    : ctrlForm(parent, flags | 0x22) {
  CaptionSet("Orbilux");
  Center();
  HandlersInstall();
  store_.Root = root ? root : "";
  store_.Group = group ? group : "";
  store_.Name = name ? name : "";
  FrameOptionsSet(FrameResizable, FrameMaximizeBox | FrameMaximizable | FrameMinimizeBox);
  settingsLoadAll(&store_, &settings_);
  GeometryLoad();
  ControlsCreate();
}

gnssComm::UI::~UI() {
  state_.fetch_or(StateClosing);
  // The accept thread first: it evicts and times out links, whose ends the
  // list no longer takes once closing.
  server_.StopAccepting();
  links_.Closing();
  // The port the system chose for 0 is this run's alone: another copy on
  // the same settings, or any outgoing connection, may hold it next time.
  const int64_t port = portEdit_->ValueGetInt();
  serverPortSetting_.Value = chosenPort_ != 0 && port == chosenPort_ ? 0 : int32_t(port);
  tcpAddressSetting_.Value = addressEdit_->Caption();
  settingsSaveAll(&store_, &settings_);
  GeometrySave();
  if (resetWaiter_.joinable()) {
    resetWaiter_.request_stop();
    resetWaiter_.join();
  }
  ConnectionStop();
  client_.Disconnect(true);
  server_.Stop(true);
}

void gnssComm::UI::HandlersInstall() {
  connection_.OnDetectedGNSS = [this] {
    RunInUIThread(this, [this] { GNSS_OnDetectedGNSS(); }, true);
  };
  connection_.OnChecked = [this] { MessageSeen(); };
  connection_.OnNewData = [this] {
    EpochSee();
    if (!newDataPosted_.exchange(true))
      RunInUIThread(this, [this] { GNSS_OnNewData(); }, true);
  };
  connection_.OnRawData = [this](const std::vector<uint8_t>& data) {
    BytesSeen();
    GNSS_OnRawData(data);
  };
  connection_.OnLostGNSS = [this] { RunInUIThread(this, [this] { GNSS_OnLostGNSS(); }, true); };
  connection_.OnProgress = [this](const char* text) {
    RunInUIThread(this,
                  [this, status = "Waiting for device reply (" + std::string(text) + ")..."] {
                    StatusSet(status);
                  },
                  true);
  };
  server_.OnState = [this](uint32_t state) {
    if (state == netTCPSrv::stateListenFailed)
      Server_OnStartFailure();
    else if (state == netTCPSrv::stateListening)
      RunInUIThread(this, [this, port = server_.ListenPort()] { ServerListening(port); }, true);
  };
  links_.OnCountChanged = [this] { RunInUIThread(this, [this] { ClientsUpdate(); }, true); };
  links_.OnCommand = [this](const pktComm::msgHead* m) { TCPServerComm_OnMessage(m); };
  clientComm_.OnState = [this](uint32_t state) { TCPClientComm_OnState(state); };
  clientComm_.OnMessage = [this](const pktComm::msgHead* m) { TCPClientComm_OnMessage(m); };
  FailureShow = [this](const std::string& text) {
    std::vector<uiMessage::Buttons> none;
    uiMessage::Execute(static_cast<ctrlForm*>(this), "Connection failure", text, none, false);
  };
}

void gnssComm::UI::ControlsCreate() {
  connectionLabel_ = new ctrlLabel(this, "Connection", kRight, FlagAutoSize);
  connectionType_ = new ctrlComboBox(this, FlagAutoSize);
  const size_t types = (Flags() & OptionEmbedded) ? 3 : 2;
  for (size_t i = 0; i < types; ++i)
    connectionType_->ItemAdd(kTypes[i]);
  connectionType_->SelectText(connectionSetting_.Value.c_str(), kTypeSerial);
  connectionType_->OnChange = [this] { ConnectionType_OnChange(); };
  protocolCaption_ = new ctrlLabel(this, "GNSS receiver protocol:", kRight, FlagAutoSize);
  protocolLabel_ = new ctrlLabel(this, "---", kLeft, 0);
  if (Flags() & OptionAbout) {
    aboutButton_ = new ctrlButton(this, "About", FlagAutoSize);
    aboutButton_->OnClick = [this] { Raise(EventAbout); };
  }
  if (Flags() & OptionHelp) {
    helpButton_ = new ctrlButton(this, uint8_t(ctrlButton::Help), 0);
    helpButton_->OnClick = [this] { Raise(EventHelp); };
  }
  serialPort_ = new ctrlComboBox_Port(this, FlagAutoSize);
  serialPort_->SelectIndex(serialPort_->IndexOf(serialPortSetting_.Value));
  serialPort_->OnChange = [this] {
    connection_.ubxOnly = 0;
    SerialPort_OnChange();
  };
  serverButton_ = new ctrlButton(this, "Server", FlagAutoSize);
  serverButton_->KindSet(4);
  serverButton_->CheckedSet(serverEnabledSetting_.Value);
  serverButton_->OnClick = [this] { Server_OnClick(); };
  portLabel_ = new ctrlLabel(this, "Port", kRight, FlagAutoSize);
  portEdit_ = new ctrlEdit_Val(this, ctrlEdit_Val::FlagInteger);
  portEdit_->TextFlags = (portEdit_->TextFlags & ~3u) | 2; // right-aligned
  portEdit_->RangeSet(int64_t(0), int64_t(65535));
  portEdit_->ValueSet(int64_t(serverPortSetting_.Value));
  clientsLabel_ = new ctrlLabel(this, "", kRight, FlagAutoSize);
  addressLabel_ = new ctrlLabel(this, "Address", kRight, FlagAutoSize);
  addressEdit_ = new ctrlEdit_Text(this, 0);
  addressEdit_->MaxLengthSet(255);
  addressEdit_->TextSet(tcpAddressSetting_.Value.c_str());
  connectButton_ = new ctrlButton(this, "Connect", 0);
  connectButton_->KindSet(4);
  connectButton_->OnClick = [this] { Connect_OnClick(); };
  statusLabel_ = new ctrlLabel(this, "", kLeft, 0);
  separator_ = new ctrlWindow(this, 0);
  separator_->BorderStyleSet(3);
  separator_->BorderWidthSet(1);
  for (ctrlWindow* c : {static_cast<ctrlWindow*>(connectionLabel_), static_cast<ctrlWindow*>(connectionType_),
                        static_cast<ctrlWindow*>(protocolCaption_), static_cast<ctrlWindow*>(protocolLabel_),
                        static_cast<ctrlWindow*>(aboutButton_), static_cast<ctrlWindow*>(helpButton_),
                        static_cast<ctrlWindow*>(serialPort_), static_cast<ctrlWindow*>(serverButton_),
                        static_cast<ctrlWindow*>(portLabel_), static_cast<ctrlWindow*>(portEdit_),
                        static_cast<ctrlWindow*>(clientsLabel_), static_cast<ctrlWindow*>(addressLabel_),
                        static_cast<ctrlWindow*>(addressEdit_), static_cast<ctrlWindow*>(connectButton_),
                        static_cast<ctrlWindow*>(statusLabel_), separator_})
    if (c)
      c->Show();
  // Tab order: reading order, the rows first, then the buttons of the
  // first row. The boxes and buttons take the focus, so that Tab reaches
  // them.
  unsigned tabIndex = 0;
  for (ctrlWindow* c : {static_cast<ctrlWindow*>(connectionType_), static_cast<ctrlWindow*>(serialPort_),
                        static_cast<ctrlWindow*>(serverButton_), static_cast<ctrlWindow*>(portEdit_),
                        static_cast<ctrlWindow*>(addressEdit_), static_cast<ctrlWindow*>(connectButton_),
                        static_cast<ctrlWindow*>(aboutButton_), static_cast<ctrlWindow*>(helpButton_)})
    if (c) {
      c->TabIndexSet(++tabIndex);
      if (!(c->Style() & StyleFocusable))
        c->StyleSet(StyleFocusable);
    }
}

void gnssComm::UI::Raise(int code) {
  if (OnEvent)
    OnEvent(code);
}

void gnssComm::UI::StatusSet(const std::string& text) {
  statusLabel_->CaptionSet(text.c_str());
  // Set after every decoded message, mostly to the text it has: showing it
  // again would repaint it each time.
  if (!(statusLabel_->State() & StateVisible))
    statusLabel_->Show();
  if (OnStatus)
    OnStatus(text);
}

void gnssComm::UI::ShowFailure(const std::string& text) {
  if (FailureShow)
    FailureShow(text);
}

uint64_t gnssComm::UI::TypeIndex() const { return connectionType_->Selection; }

// ---- Connection type, port and start ----

bool gnssComm::UI::Start() {
  const uint64_t type = TypeIndex();
  if (type != kTypeSerial) {
    for (ctrlWindow* c : {static_cast<ctrlWindow*>(serialPort_), static_cast<ctrlWindow*>(serverButton_),
                          static_cast<ctrlWindow*>(portLabel_), static_cast<ctrlWindow*>(portEdit_),
                          static_cast<ctrlWindow*>(clientsLabel_)})
      c->Hide();
    if (serverEnabledSetting_.Value) {
      // The server stops, but stays enabled for the next serial start.
      serverButton_->CheckedSet(false);
      Server_OnClick();
      serverButton_->CheckedSet(true);
      serverEnabledSetting_.Value = true;
    }
  }
  if (type != kTypeNetwork) {
    for (ctrlWindow* c : {static_cast<ctrlWindow*>(addressLabel_), static_cast<ctrlWindow*>(addressEdit_),
                          static_cast<ctrlWindow*>(connectButton_)})
      c->Hide();
    if (connectButton_->Checked()) {
      connectButton_->CheckedSet(false);
      Connect_OnClick();
    }
  }
  if (type != kTypeEmbedded && (Flags() & OptionEmbedded)) {
    if (state_.fetch_and(~StateEmbedded) & StateEmbedded)
      Raise(EventEmbeddedLeft);
  }
  connectionSetting_.Value = connectionType_->Caption();
  if (type == kTypeSerial) {
    for (ctrlWindow* c : {static_cast<ctrlWindow*>(serialPort_), static_cast<ctrlWindow*>(serverButton_),
                          static_cast<ctrlWindow*>(portLabel_), static_cast<ctrlWindow*>(portEdit_),
                          static_cast<ctrlWindow*>(clientsLabel_)})
      c->Show();
    if (connection_.networkMode.load()) {
      ConnectionStop();
      connection_.networkMode.store(0);
      // The session's model goes with it, also when no serial port opens.
      StatusSet("Model: ");
      connection_.Start();
    }
    RemoteSendSet(nullptr);
    connection_.PortSet(serialPort_->Caption());
  } else if (type == kTypeNetwork) {
    for (ctrlWindow* c : {static_cast<ctrlWindow*>(addressLabel_), static_cast<ctrlWindow*>(addressEdit_),
                          static_cast<ctrlWindow*>(connectButton_)})
      c->Show();
    // Installed before the detection thread starts: it sends through it.
    RemoteSendSet([this](const uint8_t* data, size_t n) { RemoteSend(data, n); });
    if (!connection_.networkMode.load()) {
      ConnectionStop();
      connection_.networkMode.store(1);
      connection_.Start();
    }
    if (!connectButton_->Checked()) {
      connectButton_->CheckedSet(true);
      Connect_OnClick();
    }
  } else if (Flags() & OptionEmbedded) {
    if (!(state_.fetch_or(StateEmbedded) & StateEmbedded))
      Raise(EventEmbeddedSelected);
  }
  LayoutRequest();
  if (!connection_.Start() && !connection_.networkMode.load())
    return false;
  StatusSet("Waiting for device reply...");
  return true;
}

// The decoders send through it under the decoder lock, from the client
// link's thread as well as the detection thread.
void gnssComm::UI::RemoteSendSet(std::function<void(const uint8_t*, size_t)> send) {
  syncLock::Guard guard(connection_.decoderLock);
  connection_.RemoteSend = std::move(send);
}

void gnssComm::UI::ConnectionType_OnChange() {
  ResetAbandon();
  ConnectionStop();
  // The receiver of the other type is another one (and one found on the
  // serial port again is detected afresh, as at the program's start).
  connection_.ubxOnly = 0;
  Start();
}

void gnssComm::UI::SerialPort_OnChange() {
  ResetAbandon();
  ConnectionStop();
  serialPortSetting_.Value = serialPort_->Caption();
  connection_.PortSet(serialPortSetting_.Value);
  Start();
}

void gnssComm::UI::ConnectionStop() {
  // A refresh still waiting belongs to the decoders that go now, and so
  // does a restart posted for what they found.
  ++connectionGeneration_;
  RefreshWaitEnd();
  ViewRemove();
  connection_.Stop();
  protocolLabel_->CaptionSet("---");
}

void gnssComm::UI::ViewRemove() {
  if (!view_)
    return;
  gnss::UI* view = view_;
  // The keys go on from the window's stop nearest the view, not from
  // nowhere.
  ctrlWindow* const landing = IsClosing() ? nullptr : FocusLanding(view);
  view_ = nullptr;
  resetButton_ = nullptr; // a child of the view
  {
    syncLock::Guard guard(connection_.decoderLock);
    view->Source(nullptr);
  }
  view->Destroy();
  if (landing)
    landing->FocusSet();
  LayoutRequest();
}

// ---- Detection display ----

void gnssComm::UI::GNSS_OnNewData() {
  newDataPosted_.store(false);
  if (!refreshWaiting_) {
    refreshWaiting_ = true;
    refreshSinceMs_ = timeSteadyMs();
    refreshEpoch_ = epochs_.load();
  }
  RefreshWhenQuiet();
}

// Receiving thread, inside the decoder lock: a new time of fix starts
// another epoch.
void gnssComm::UI::EpochSee() {
  const gnss* decoder = connection_.Detected();
  if (!decoder)
    return;
  // Bitwise, so that no fix (NaN) is no new epoch.
  uint64_t time = 0;
  const double t = decoder->timeOfDay;
  std::memcpy(&time, &t, sizeof time);
  if (time != epochTime_) {
    epochTime_ = time;
    epochs_.fetch_add(1);
  }
}

// One refresh, and so one repaint, per epoch: deferred while the epoch's
// bytes are still arriving, until the line is quiet or the next epoch has
// begun (a line too slow to be quiet between epochs). A window without a
// handle of its own cannot time it and refreshes at once.
void gnssComm::UI::RefreshWhenQuiet() {
  const uint64_t now = timeSteadyMs();
  const uint64_t quietFor = QuietMs(now);
  if (IsNative() && Handle() && quietFor < kRefreshQuietMs &&
      epochs_.load() == refreshEpoch_ && now - refreshSinceMs_ < kRefreshMaxDelayMs) {
    SetTimer(Handle(), kRefreshTimer, UINT(kRefreshQuietMs - quietFor), nullptr);
    return;
  }
  RefreshWaitEnd();
  RefreshNow();
}

// Paints held meanwhile are asked for again.
void gnssComm::UI::RefreshWaitEnd() {
  refreshWaiting_ = false;
  if (!Handle())
    return;
  KillTimer(Handle(), kRefreshTimer);
  KillTimer(Handle(), kPaintHoldTimer);
  PaintRelease();
}

void gnssComm::UI::RefreshNow() {
  std::string status;
  bool ublox = false;
  {
    syncLock::Guard guard(connection_.decoderLock);
    if (view_)
      view_->Refresh();
    ublox = connection_.protocol.load() == ProtocolNMEA && connection_.nmea &&
            connection_.nmea->model == gnss::ModelGenericUblox;
    status = ModelStatus(0);
  }
  if (ublox && !restartPosted_.exchange(true)) {
    const uint32_t generation = connectionGeneration_;
    RunInUIThread(this, [this, generation] { UbxOnlyRestart(generation); }, true);
  }
  StatusSet(status);
  Raise(EventNewData);
}

// ---- Server ----

void gnssComm::UI::Server_OnClick() {
  const bool pressed = serverButton_->Checked();
  serverEnabledSetting_.Value = pressed;
  if (pressed) {
    links_.LineRateSet(connection_.LineBytesPerSecond());
    links_.DetectionEnded();
    server_.PortSet(uint16_t(portEdit_->ValueGetInt()));
    server_.Start();
  } else {
    // Hard: a peer that ignored a graceful close would keep its link, and
    // with it the receiver, though the server is off.
    server_.Stop(true);
  }
  ClientsUpdate();
  serialPort_->Enable(!pressed);
  portEdit_->Enable(!pressed);
}

void gnssComm::UI::ClientsUpdate() {
  if (!serverButton_->Checked()) {
    clientsLabel_->CaptionSet("");
    return;
  }
  // Peers that have not greeted yet are not clients: most are gone within
  // seconds.
  const size_t n = links_.GreetedCount();
  const std::string text =
      n == 0 ? "No clients" : n == 1 ? "1 client" : std::to_string(n) + " clients";
  clientsLabel_->CaptionSet(text.c_str());
}

void gnssComm::UI::Server_OnStartFailure() {
  ShowFailure("Cannot start the server for allowing remote control!");
  RunInUIThread(this, [this] { ServerStartFailed(); }, true);
}

// Port 0 lets the system choose one. The edit shows the port chosen, so that
// the restart that each detection makes listens there again, where the
// clients reconnect; closing saves 0 again. A report that a restart has
// overtaken is left to the restart's own.
void gnssComm::UI::ServerListening(uint16_t port) {
  if (port == 0 || port != server_.ListenPort() || !serverButton_->Checked() ||
      portEdit_->ValueGetInt() != 0)
    return;
  chosenPort_ = port;
  portEdit_->ValueSet(int64_t(port));
}

void gnssComm::UI::ServerStartFailed() {
  // Released without its handler: "Server enabled" stays as it was.
  auto handler = std::move(serverButton_->OnClick);
  serverButton_->CheckedSet(false);
  serverButton_->OnClick = std::move(handler);
  serialPort_->Enable(true);
  portEdit_->Enable(true);
  ClientsUpdate();
}

void gnssComm::UI::GNSS_OnRawData(const std::vector<uint8_t>& data) {
  links_.Broadcast(data.data(), data.size());
}

void gnssComm::UI::TCPServerComm_OnMessage(const pktComm::msgHead* message) {
  const uint8_t* data;
  size_t n;
  if (!remoteStreamBytes(message, &data, &n) || n == 0)
    return;
  if (connection_.networkMode.load()) {
    if (links_.Take(message))
      RemoteSend(data, n);
    return;
  }
  // Checked under the decoder lock, which a restart takes before detection
  // begins: while the program looks for a receiver the port runs at the
  // formats it tries, and a client's command (for a receiver it still shows)
  // would go out garbled, or run into the probes; once a reset or a stop is
  // asked it would be lost in the receiver's reset. Held back, it costs the
  // client nothing.
  syncLock::Guard guard(connection_.decoderLock);
  if (!connection_.ReceiverKnown() || !connection_.IsOpen())
    links_.CommandHeldBack();
  else if (links_.Take(message))
    connection_.WriteShared(data, n);
}

// ---- Client ----

void gnssComm::UI::RemoteSend(const uint8_t* data, size_t n) {
  remoteStreamSend(data, n, [this](const pktComm::msgHead* head, const uint8_t* bytes, size_t count) {
    clientComm_.Send(head, bytes, count);
  });
}

void gnssComm::UI::Connect_OnClick() {
  if (addressEdit_->Caption().empty()) {
    connectButton_->CheckedSet(false);
    connectButton_->CaptionSet("Connect");
    addressEdit_->Enable(true);
    return;
  }
  const bool pressed = connectButton_->Checked();
  if (pressed) {
    sockaddr* address = client_.Address();
    if (address->sa_family == AF_INET || address->sa_family == AF_INET6)
      reinterpret_cast<sockaddr_in*>(address)->sin_port = htons(kDefaultServerPort);
    // A failed lookup leaves the previous address: connect nowhere.
    if (!client_.AddressSet(addressEdit_->Caption().c_str())) {
      ShowFailure("Cannot find the server \"" + addressEdit_->Caption() + "\"!");
      connectButton_->CheckedSet(false);
      connectButton_->CaptionSet("Connect");
      addressEdit_->Enable(true);
      return;
    }
    connectButton_->CaptionSet("Connecting");
    StatusSet("Waiting for device reply...");
    client_.ReconnectIntervalSet(kReconnectMs);
    client_.Connect();
  } else {
    client_.ReconnectIntervalSet(0);
    client_.Disconnect(false);
    connectButton_->CaptionSet("Connect");
    // Released in the reconnect pause, the link ends without a report.
    // Leaving network mode keeps the status as it was.
    if (TypeIndex() == kTypeNetwork)
      StatusSet("Model: ");
  }
  addressEdit_->Enable(!pressed);
}

void gnssComm::UI::TCPClientComm_OnState(uint32_t state) {
  if (state == netTCPCli::stateConnected) {
    // Off until the server's greeting shows it is one of ours.
    client_.KeepAliveSet(false, 0);
  } else if (state != netTCPCli::stateConnectFailed && state != netTCPCli::stateDisconnected) {
    return;
  }
  if (IsClosing())
    return;
  RunInUIThread(this, [this, state] { ClientStateChanged(state); }, true);
}

void gnssComm::UI::ClientStateChanged(uint32_t state) {
  // Left over from a session the user ended by leaving network mode: the
  // connection is another one's by now.
  if (TypeIndex() != kTypeNetwork)
    return;
  const bool pressed = connectButton_->Checked();
  if (!pressed) {
    // Released while the link was still connecting or closing.
    addressEdit_->Enable(true);
    connectButton_->CaptionSet("Connect");
    SessionStop();
    return;
  }
  if (state == netTCPCli::stateConnected) {
    connectButton_->CaptionSet("Disconnect");
    // Fresh decoders and detection for this connection, for every
    // protocol; the view goes first, its model goes with the old decoders.
    ConnectionStop();
    connection_.ubxOnly = 0;
    sessionRedetects_ = 0;
    connection_.Start();
    return;
  }
  const uint32_t interval = client_.ReconnectInterval();
  if (state == netTCPCli::stateConnectFailed && interval == 0) {
    ShowFailure("Failed while trying to connect to the server");
    connectButton_->CheckedSet(false);
    addressEdit_->Enable(true);
    connectButton_->CaptionSet("Connect");
  } else if (state == netTCPCli::stateDisconnected && interval == 0) {
    connectButton_->CheckedSet(false);
    addressEdit_->Enable(true);
    connectButton_->CaptionSet("Connect");
  } else {
    connectButton_->CaptionSet("Connecting");
  }
  SessionStop();
}

// The decoders go with the session, and the model with them: a client that
// connects again waits for the stream.
void gnssComm::UI::SessionStop() {
  ConnectionStop();
  // The server's next receiver may be of any protocol.
  connection_.ubxOnly = 0;
  StatusSet(connectButton_->Checked() ? "Waiting for device reply..." : "Model: ");
}

void gnssComm::UI::TCPClientComm_OnMessage(const pktComm::msgHead* message) {
  const uint8_t* data;
  size_t n;
  if (remoteStreamBytes(message, &data, &n)) {
    BytesSeen();
    // A server still sending after the user left network mode must not
    // feed the serial receiver's decoders.
    connection_.ParseRemote(data, n);
    return;
  }
  if (message->id != pktIdGreeting)
    return;
  if (remoteGreetingFrom(message, remoteServerIdent))
    client_.KeepAliveSet(true, kKeepAliveS);
  else
    RunInUIThread(this, [this] { UnsupportedServer(); }, true);
}

void gnssComm::UI::UnsupportedServer() {
  if (TypeIndex() != kTypeNetwork)
    return;
  ShowFailure("Unsupported server type!");
  // Graceful, and the reconnect interval stays: the link tries again later.
  client_.Disconnect(false);
}

LRESULT gnssComm::UI::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  if (UserInput(message)) {
    // Only what the receiver's data changes waits for its epoch: what the
    // user's input changes (a typed character, a pressed button) is
    // painted at once, with whatever waited, even when the wait begins
    // before its paint comes.
    const uint32_t before = UIInvalidations();
    LRESULT result = 0;
    if (message == WM_KEYDOWN && wParam == VK_TAB)
      TabKey();
    else
      result = ctrlForm::WindowProc(message, wParam, lParam);
    if (UIInvalidations() != before) {
      userPaint_ = true;
      PaintRelease();
    }
    return result;
  }
  if (message == WM_PAINT && PaintsHeld()) {
    // The epoch is still arriving, and what its first messages changed
    // (a graph's new sample) is painted with the rest of it.
    RECT dirty{};
    if (GetUpdateRect(Handle(), &dirty, FALSE)) {
      UnionRect(&paintHeld_, &paintHeld_, &dirty);
      ValidateRect(Handle(), &dirty);
      // Nothing else asks again before the refresh: the window's repaint
      // request stays marked until it has painted.
      const uint64_t held = timeSteadyMs() - refreshSinceMs_;
      SetTimer(Handle(), kPaintHoldTimer, UINT(kPaintHoldMaxMs - std::min(held, kPaintHoldMaxMs)),
               nullptr);
    }
    return 0;
  }
  if (message == WM_PAINT)
    userPaint_ = false;
  if (message == WM_TIMER && wParam == kWatchTimer) {
    WatchTick();
    return 0;
  }
  if (message != WM_TIMER || (wParam != kRefreshTimer && wParam != kPaintHoldTimer))
    return ctrlForm::WindowProc(message, wParam, lParam);
  KillTimer(Handle(), wParam);
  if (wParam == kPaintHoldTimer)
    PaintRelease();
  else if (refreshWaiting_)
    RefreshWhenQuiet();
  return 0;
}

bool gnssComm::UI::PaintsHeld() const {
  return refreshWaiting_ && !userPaint_ && timeSteadyMs() - refreshSinceMs_ < kPaintHoldMaxMs;
}

void gnssComm::UI::PaintRelease() {
  if (IsRectEmpty(&paintHeld_))
    return;
  InvalidateRect(Handle(), &paintHeld_, FALSE);
  paintHeld_ = RECT{};
}

// ---- Layout ----

void gnssComm::UI::Layout() {
  const unsigned R = Scaled(18);
  const unsigned W0 = Scaled(330);
  const unsigned E = Scaled(40);
  const unsigned C = Scaled(64);
  const unsigned S = Scaled(14);
  const int W = int(Client().right - Client().left);
  const int H = int(Client().bottom - Client().top);
  const int oldRight = X() + int(Width()), oldBottom = Y() + int(Height());

  // Row 1.
  const int w1 = int(connectionLabel_->ContentWidth());
  const int w2 = int(connectionType_->ContentWidth());
  const int w3 = int(protocolCaption_->ContentWidth());
  connectionLabel_->PositionSet(4, 4, unsigned(w1), R, false);
  connectionType_->PositionSet(w1 + 5, 4, unsigned(w2), R, false);
  const int captionX = w1 + 5 + w2 + 18;
  protocolCaption_->PositionSet(captionX, 4, unsigned(w3), R, false);
  int right = W - 4;
  unsigned widthExtra = 0;
  if (helpButton_) {
    helpButton_->PositionSet(right - int(R), 4, R, R, false);
    right -= int(R) + 4;
    widthExtra += R + 4;
  }
  if (aboutButton_) {
    const int about = int(aboutButton_->ContentWidth()) + 8;
    aboutButton_->PositionSet(right - about, 4, unsigned(about), R, false);
    right -= about + 4;
    widthExtra += unsigned(about) + 4;
  }
  const int protocolX = captionX + w3 + 1;
  protocolLabel_->PositionSet(protocolX, 4, unsigned(std::max(right - protocolX, 0)), R, false);

  // Row 2: the visible set.
  const int row2 = int(R) + 8;
  int statusY = row2;
  if (serialPort_->IsVisible()) {
    const int p = int(serialPort_->ContentWidth());
    serialPort_->PositionSet(4, row2, unsigned(p), R, false);
    const int v = int(serverButton_->ContentWidth()) + 8;
    serverButton_->PositionSet(p + 8, row2, unsigned(v), R, false);
    const int q = int(portLabel_->ContentWidth());
    portLabel_->PositionSet(p + v + 12, row2, unsigned(q), R, false);
    const int editX = p + v + 12 + q + 1;
    portEdit_->PositionSet(editX, row2, E, R, false);
    const int clientsX = editX + int(E) + 4;
    clientsLabel_->PositionSet(clientsX, row2, unsigned(std::max(W - 4 - clientsX, 0)), R, false);
    statusY = 2 * int(R) + 12;
  } else if (addressLabel_->IsVisible()) {
    const int a = int(addressLabel_->ContentWidth());
    addressLabel_->PositionSet(4, row2, unsigned(a), R, false);
    const int connectX = W - int(C) - 4;
    connectButton_->PositionSet(connectX, row2, C, R, false);
    const int editWidth = connectX - 4 - (a + 5);
    if (editWidth > 0)
      addressEdit_->PositionSet(a + 5, row2, unsigned(editWidth), R, false);
    statusY = 2 * int(R) + 12;
  }

  // Status line and separator.
  statusLabel_->PositionSet(4, statusY, unsigned(std::max(W - 8, 0)), S, false);
  const int separatorY = statusY + int(S) + 4;
  separator_->PositionSet(0, separatorY, unsigned(std::max(W, 0)), 2, false);

  unsigned width = W0 + widthExtra;
  if (!view_) {
    HeightLimitsSet(unsigned(separatorY), unsigned(separatorY));
    viewHeightDue_ = true;
  } else {
    view_->Layout();
    const int viewY = separatorY + 6;
    const int viewHeight = std::max(H - 4 - viewY, 0);
    view_->PositionSet(4, viewY, unsigned(std::max(W - 8, 0)), unsigned(viewHeight), false);
    if (resetButton_) {
      const unsigned resetWidth = resetButton_->ContentWidth() + 8;
      resetButton_->PositionSet(0, viewHeight - int(R), resetWidth, R, false);
    }
    // The view's minimum holds the row of its "Reset" button.
    HeightLimitsSet(unsigned(viewY) + view_->MinHeight() + 4, 0);
    ViewHeightKeep();
    width = std::max(width, view_->MinWidth() + 8);
  }
  WidthLimitsSet(width, width);
  KeepOnScreen(oldRight, oldBottom);
}
