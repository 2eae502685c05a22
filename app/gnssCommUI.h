// The program's main window: the connection type, the serial port with the
// remote-control server, the remote address with its connect toggle, the
// detected protocol, a status line and the receiver view of the detected
// protocol. It owns the connection to the receiver, the server with its
// links and the client link, and keeps five settings in the registry.
//
// Threads: construction, destruction, layout and every control change run
// on the GUI thread. Handlers that run on the receiving, detection, accept
// or link threads post their control work there through the window's
// liveness token, so work still queued when the window goes is dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/remoteMsg.h"
#include "app/remoteServerLinks.h"
#include "app/views/gnssUI.h"
#include "engine/gnssComm.h"
#include "engine/gnssSilence.h"
#include "engine/net/netTCPCli.h"
#include "engine/net/netTCPSrv.h"
#include "engine/net/pktComm.h"
#include "foundation/settingsItem.h"
#include "foundation/settingsReg.h"
#include "gui/ctrlForm.h"

class ctrlButton;
class ctrlComboBox;
class ctrlComboBox_Port;
class ctrlEdit_Text;
class ctrlEdit_Val;
class ctrlLabel;

class gnssComm::UI : public ctrlForm {
public:
  // Options, in the creation flags.
  static constexpr unsigned OptionAbout = 0x100;
  static constexpr unsigned OptionHelp = 0x200;
  static constexpr unsigned OptionEmbedded = 0x400;
  // State bit: the "Embedded" type is selected.
  static constexpr unsigned StateEmbedded = 0x8000;

  // Events raised to the owner through OnEvent.
  static constexpr int EventAbout = 5;
  static constexpr int EventViewCreated = 6;
  static constexpr int EventEmbeddedSelected = 7;
  static constexpr int EventEmbeddedLeft = 8;
  static constexpr int EventHelp = 9;
  static constexpr int EventNewData = 10;

  // How long a reset waits for the receiving thread to take the request,
  // and then for the serial output to drain, before the restart.
  static constexpr uint32_t ResetTakeWaitMs = 5000;
  static constexpr uint32_t ResetSentWaitMs = 2000;

  // Settings live under HKEY_CURRENT_USER\root\group\name. Does not
  // connect: the owner calls Start.
  UI(ctrlWindow* parent, const char* root, const char* group, const char* name, unsigned flags);
  // Saves the settings and the geometry, then stops everything.
  ~UI() override;

  // Applies the selected connection type. False only when, in serial mode,
  // the port could not be opened (the status line then keeps its text).
  bool Start();

  // ---- ctrlWindow ----
  void Layout() override;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
  // The keys a focused button or combo box leaves: Space and Return click
  // the button, the arrows, Home and End step the box's selection.
  bool KeyEvent(KeyEv kind, unsigned code) override;

  // ---- Remote control ----
  // A message from a server-side link whose peer greeted as a client.
  virtual void TCPServerComm_OnMessage(const pktComm::msgHead* message);
  // A message from the server, on the client link's thread.
  virtual void TCPClientComm_OnMessage(const pktComm::msgHead* message);

  // The status line's text each time it changes (tests follow the order of
  // the texts through it); GUI thread.
  std::function<void(const std::string& text)> OnStatus;
  // How long the receiver in view may at least send nothing before the
  // status line says so and the view empties; a slower receiver's own pace
  // lengthens it (tests that stream a recording once and then look at the
  // window raise it).
  uint64_t silenceMs = gnss::UI::SilenceMs;
  // Shows a "Connection failure" box without waiting for it; any thread.
  // Tests replace it.
  std::function<void(const std::string& text)> FailureShow;

  // For the owner and for tests.
  gnssComm& Connection() { return connection_; }
  netTCPSrv& Server() { return server_; }
  netTCPCli& ClientLink() { return client_; }
  size_t ServerLinkCount() const { return links_.Count(); }
  const remoteServerLinks& ServerLinks() const { return links_; }
  // The receiver view; null when none.
  gnss::UI* View() const { return view_; }
  ctrlButton* ResetButton() const { return resetButton_; }
  ctrlComboBox* ConnectionType() const { return connectionType_; }
  ctrlComboBox_Port* SerialPort() const { return serialPort_; }
  ctrlButton* ServerButton() const { return serverButton_; }
  ctrlButton* ConnectButton() const { return connectButton_; }
  ctrlButton* AboutButton() const { return aboutButton_; }
  ctrlButton* HelpButton() const { return helpButton_; }
  ctrlEdit_Val* PortEdit() const { return portEdit_; }
  ctrlEdit_Text* AddressEdit() const { return addressEdit_; }
  ctrlLabel* ProtocolLabel() const { return protocolLabel_; }
  ctrlLabel* StatusLabel() const { return statusLabel_; }
  ctrlLabel* ClientsLabel() const { return clientsLabel_; }
  bool ResetPending() const { return resetBusy_.load(); }
  // A refresh waits for the receiver's epoch to be in, and the window's
  // paints wait with it for now: a WM_PAINT paints nothing. Not once the
  // user's input has changed something: that is painted at once.
  bool PaintsHeld() const;
  // The stored geometry moved the window from the centre.
  bool PositionLoaded() const { return positionLoaded_; }
  // Whether the receiving thread took the last reset request before the
  // restart (else the receiver found next gets it, when it speaks the same
  // protocol).
  bool LastResetTaken() const { return resetTaken_.load(); }

  // Tab order: the window's controls carry tab indices in reading order,
  // the view follows them with its own. The stops in order: the visible,
  // enabled controls with a tab index that take the focus.
  std::vector<ctrlWindow*> TabStops();
  // Moves the focus from `from` to the next stop (back: the previous one),
  // round from the last to the first; from a control that is no stop, to
  // the first (back: the last). False when there is none.
  bool TabMove(ctrlWindow* from, bool back);
  // With the focus inside `leaving`, the stop the keys go on from once it
  // has gone: the nearest before it in the order, else the first outside
  // it. Null when the focus is elsewhere or there is no such stop.
  ctrlWindow* FocusLanding(const ctrlWindow* leaving);

  // The user's actions, as the controls' handlers run them.
  void ConnectionType_OnChange();
  void SerialPort_OnChange();
  void Server_OnClick();
  void Connect_OnClick();
  void Reset_OnClick();

private:
  void ControlsCreate();
  // The Tab key: Shift+Tab goes back.
  void TabKey();
  void HandlersInstall();
  // Raises an event to the owner; last in every handler that raises one.
  void Raise(int code);
  void StatusSet(const std::string& text);
  void ClientsUpdate();
  // Stops the connection; the view goes first, since its model goes with
  // the decoders.
  void ConnectionStop();
  void ViewRemove();
  void RemoteSendSet(std::function<void(const uint8_t*, size_t)> send);
  void ShowFailure(const std::string& text);

  // GUI thread.
  void GNSS_OnDetectedGNSS();
  void GNSS_OnNewData();
  void RefreshWhenQuiet();
  void RefreshWaitEnd();
  // The view from the decoder, the model name, event 10.
  void RefreshNow();
  // silentMs: how long the receiver has been silent; 0 while it is not.
  std::string ModelStatus(uint64_t silentMs) const;
  void WatchTick();
  void BytesSeen();
  void MessageSeen();
  // How long since the receiver's bytes last came.
  uint64_t QuietMs(uint64_t now) const;
  void EpochSee();
  // Paints held back while a refresh waited.
  void PaintRelease();
  void GNSS_OnLostGNSS();
  void UnsupportedServer();
  void ServerStartFailed();
  void ServerListening(uint16_t port);
  void ClientStateChanged(uint32_t state);
  void SessionStop();
  void UbxOnlyRestart(uint32_t generation);
  void ResetFinish();
  void ResetAbandon();
  // Placement: the stored geometry, the height with a view, the screen.
  void GeometryLoad();
  void GeometrySave();
  void ViewHeightKeep();
  unsigned HeightOnScreen(unsigned height);
  void KeepOnScreen(int oldRight, int oldBottom);

  // Other threads.
  void GNSS_OnRawData(const std::vector<uint8_t>& data);
  void Server_OnStartFailure();
  void TCPClientComm_OnState(uint32_t state);
  // A decoder's command in network mode, to the server.
  void RemoteSend(const uint8_t* data, size_t n);
  void ResetWait(std::stop_token stop);

  bool IsClosing() const { return (State() & StateClosing) != 0; }
  uint64_t TypeIndex() const;

  std::vector<settingsItem*> settings_;
  settingsItemStr connectionSetting_{&settings_, "Connection", ""};
  settingsItemStr serialPortSetting_{&settings_, "Serial port", ""};
  settingsItemInt serverPortSetting_{&settings_, "Server port", 4003};
  settingsItemBool serverEnabledSetting_{&settings_, "Server enabled", false};
  settingsItemStr tcpAddressSetting_{&settings_, "TCP address", ""};

  gnssComm connection_;
  netTCPSrv server_;
  // After the server: destroyed first, once the server's links are joined.
  remoteServerLinks links_{server_};
  settingsReg store_;
  netTCPCli client_{0};
  pktComm clientComm_{&client_, remoteClientIdent};

  ctrlLabel* connectionLabel_ = nullptr;
  ctrlComboBox* connectionType_ = nullptr;
  ctrlLabel* protocolCaption_ = nullptr;
  ctrlLabel* protocolLabel_ = nullptr;
  ctrlButton* aboutButton_ = nullptr;
  ctrlButton* helpButton_ = nullptr;
  ctrlComboBox_Port* serialPort_ = nullptr;
  ctrlButton* serverButton_ = nullptr;
  ctrlLabel* portLabel_ = nullptr;
  ctrlEdit_Val* portEdit_ = nullptr;
  ctrlLabel* clientsLabel_ = nullptr;
  ctrlLabel* addressLabel_ = nullptr;
  ctrlEdit_Text* addressEdit_ = nullptr;
  ctrlButton* connectButton_ = nullptr;
  ctrlLabel* statusLabel_ = nullptr;
  ctrlWindow* separator_ = nullptr;
  gnss::UI* view_ = nullptr;
  ctrlButton* resetButton_ = nullptr;

  // One refresh in flight at a time: a fast receiver would otherwise queue
  // work faster than the GUI thread paints.
  std::atomic<bool> newDataPosted_{false};
  // When the receiver's bytes last arrived (steady ms); any thread.
  std::atomic<uint64_t> bytesAtMs_{0};
  // The receiver's pace, which sets how long it may send nothing.
  gnssSilence silence_;
  // When a message of the receiver's protocol last passed its checks
  // (steady ms). Decoder lock.
  std::atomic<uint64_t> messageAtMs_{0};
  // The status line says the receiver is silent; GUI thread.
  bool statusSilent_ = false;
  // Since a silence the receiver on the port is not known: since when, and
  // when it was asked who it is (0: not yet). GUI thread.
  bool receiverUnknown_ = false;
  uint64_t lostSinceMs_ = 0;
  uint64_t probedAtMs_ = 0;
  // A u-blox asked for its version since the receiver talked again after a
  // silence: since when (0: not asked, or named since), and its decoder's
  // poll count then. GUI thread.
  uint64_t versionAskedMs_ = 0;
  uint8_t versionPollsAsked_ = 0;
  // Version polls still to send behind NMEA after identifying it again, one
  // a tick. GUI thread.
  uint8_t ubloxAsksLeft_ = 0;
  // A refresh waits for the line to go quiet; GUI thread.
  bool refreshWaiting_ = false;
  uint64_t refreshSinceMs_ = 0;
  RECT paintHeld_{};
  // The user's input changed something since the last paint: the next
  // WM_PAINT paints, held or not.
  bool userPaint_ = false;
  // Epochs begun (a new time of fix), counted by the receiving thread;
  // epochTime_ is its alone.
  std::atomic<uint32_t> epochs_{0};
  uint64_t epochTime_ = 0;
  uint32_t refreshEpoch_ = 0; // GUI thread
  std::atomic<bool> restartPosted_{false};
  // Counts the stops of the connection, so that a restart posted for one
  // is dropped after it. GUI thread.
  uint32_t connectionGeneration_ = 0;
  // How often this client session has started its detection again for a
  // u-blox it found through NMEA. GUI thread.
  uint8_t sessionRedetects_ = 0;
  bool positionLoaded_ = false;
  // The port the system chose for a server on port 0, kept for this run's
  // restarts; 0: none. GUI thread.
  uint16_t chosenPort_ = 0;
  // The height the window is to have with a view: the stored one, then the
  // user's. Without a view the window is only its top rows high; the next
  // view gives it back (due until then), and closing saves it. 0: none.
  unsigned viewHeight_ = 0;
  bool viewHeightDue_ = true;
  // The height given for viewHeight_, limited to the screen; 0 once the
  // user has set another.
  unsigned viewHeightLimited_ = 0;
  // The button a Space or Return went down on, and that key: it clicks
  // when the key comes up on it. GUI thread.
  ctrlButton* keyButton_ = nullptr;
  std::weak_ptr<const void> keyButtonLife_;
  unsigned keyButtonCode_ = 0;
  std::atomic<bool> resetBusy_{false};
  std::atomic<bool> resetTaken_{false};
  std::jthread resetWaiter_;
};
