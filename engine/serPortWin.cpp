#include "engine/serPort.h"

#include <setupapi.h>
#include <devpropdef.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/dbgOut.h"
#include "foundation/mem.h"
#include "foundation/utf.h"

namespace {

constexpr DWORD kQueueDefault = 4096;   // when the driver reports no maximum
constexpr DWORD kReadMax = 64 * 1024;   // one read, whatever the driver claims is queued
constexpr DWORD kPollMs = 10;           // reader's idle poll, writer's pause while CTS is off
constexpr DWORD kSentPollMs = 50;
// A write returns after this long even when the line does not drain (a peer
// that stops reading, a handshake that never comes), so Close never waits on
// the driver for longer than this.
constexpr DWORD kWriteTimeoutMs = 500;
constexpr DWORD kEventMask = EV_RXCHAR | EV_RXFLAG | EV_CTS | EV_DSR | EV_RLSD | EV_BREAK |
                             EV_ERR | EV_RING; // everything but EV_TXEMPTY
// Rounds in a row whose reads fail because the device is gone before the
// reader reports it lost: an aborted read after a line error is retried.
constexpr uint32_t kLostRounds = 20;

// What reads of a port fail with once its device is gone. USB serial
// drivers, after the adapter is pulled out: access denied, bad command,
// device removed or not connected, general failure, aborted. Wine: a
// pseudo-terminal whose far end has closed gives "not ready"; a port whose
// link has gone opens, but on nothing that can be read ("invalid function").
constexpr DWORD kErrorNoSuchDevice = 433; // ERROR_NO_SUCH_DEVICE; not in mingw's headers

bool DeviceGone(DWORD error) {
  switch (error) {
  case ERROR_INVALID_FUNCTION:
  case ERROR_ACCESS_DENIED:
  case ERROR_INVALID_HANDLE:
  case ERROR_NOT_READY:
  case ERROR_BAD_COMMAND:
  case ERROR_GEN_FAILURE:
  case ERROR_DEV_NOT_EXIST:
  case kErrorNoSuchDevice:
  case ERROR_OPERATION_ABORTED:
  case ERROR_DEVICE_NOT_CONNECTED:
  case ERROR_DEVICE_REMOVED:
    return true;
  default:
    return false;
  }
}

} // namespace

serPort::serPort() = default;

serPort::~serPort() {
  Close();
  DrainQueue();
}

bool serPort::Open() {
  if (IsOpen())
    Close();
  if (name.empty())
    return false;

  std::wstring path;
  const std::string full = "\\\\.\\" + name;
  utf8To16(path, full.c_str(), full.size());
  const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;

  // Re-apply the driver's own configuration first, so that settings we do
  // not manage start from what the driver considers its default.
  COMMCONFIG config{};
  config.dwSize = sizeof config;
  DWORD configSize = sizeof config;
  if (GetCommConfig(h, &config, &configSize))
    SetCommState(h, &config.dcb);

  COMMPROP props{};
  props.wPacketLength = sizeof props;
  props.dwProvSpec1 = COMMPROP_INITIALIZED;
  DWORD rxQueue = kQueueDefault;
  DWORD txQueue = kQueueDefault;
  if (GetCommProperties(h, &props)) {
    if (props.dwMaxRxQueue != 0)
      rxQueue = props.dwMaxRxQueue;
    if (props.dwMaxTxQueue != 0)
      txQueue = props.dwMaxTxQueue;
  }
  SetupComm(h, rxQueue, txQueue);
  writeChunk_ = txQueue;

  lineState_ = DCB{};
  lineState_.DCBlength = sizeof lineState_;
  GetCommState(h, &lineState_);
  lineState_.fDsrSensitivity = dsrSensitivity_ != 0;
  lineState_.BaudRate = baudRate_;
  lineState_.ByteSize = dataBits_;
  ApplyFlow();
  lineState_.Parity = parity_;
  lineState_.fParity = parity_ != 0;
  lineState_.StopBits = stopBits_ == StopOne ? ONESTOPBIT : TWOSTOPBITS;
  SetCommState(h, &lineState_);

  // Reads return at once with what is queued (the reader only asks for that
  // much); writes give up after a while so that the writer always comes
  // back to see a close.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  SetCommTimeouts(h, &timeouts);

  SetCommMask(h, kEventMask);

  modemStatus_.store(0);
  DrainQueue(); // nothing queued for an earlier connection goes out on this one
  handle_.store(h);
  reader_ = std::thread(&serPort::ReaderThread, this);
  writer_ = std::thread(&serPort::WriterThread, this);
  return true;
}

void serPort::Close() {
  const HANDLE h = handle_.exchange(INVALID_HANDLE_VALUE);
  if (h == INVALID_HANDLE_VALUE)
    return;
  // Only the receive side is purged: output already with the driver goes out.
  PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR);
  writerWake_.Set();
  // The handle is closed only after both threads have stopped using it, so
  // neither can ever reach a handle value the system has given to someone
  // else. Neither blocks for long: reads take only what is queued, writes
  // time out.
  if (reader_.joinable())
    reader_.join();
  if (writer_.joinable())
    writer_.join();
  CloseHandle(h);
  // A Write that raced the close may have queued behind the writer's drain;
  // those bytes were meant for this connection, not the next.
  DrainQueue();
}

void serPort::ApplyFlow() {
  if (flowControl_ == FlowKeep)
    return;
  lineState_.fOutxCtsFlow = 0;
  lineState_.fOutxDsrFlow = 0;
  lineState_.fDtrControl = DTR_CONTROL_DISABLE;
  lineState_.fOutX = 0;
  lineState_.fInX = 0;
  lineState_.fRtsControl = RTS_CONTROL_DISABLE;
  if (rtsOn_)
    lineState_.fRtsControl = RTS_CONTROL_ENABLE;
  if (dtrOn_)
    lineState_.fDtrControl = DTR_CONTROL_ENABLE;
  switch (flowControl_) {
  case FlowRtsCts:
    lineState_.fRtsControl = RTS_CONTROL_HANDSHAKE;
    lineState_.fOutxCtsFlow = 1;
    break;
  case FlowDtrDsr:
    lineState_.fDtrControl = DTR_CONTROL_HANDSHAKE;
    lineState_.fOutxDsrFlow = 1;
    break;
  case FlowXonXoff:
    lineState_.fOutX = 1;
    lineState_.fInX = 1;
    break;
  default:
    break;
  }
}

bool serPort::BaudRateSet(uint32_t baud) {
  if (baud == baudRate_)
    return true;
  const uint32_t old = baudRate_;
  baudRate_ = baud;
  const HANDLE h = handle_.load();
  if (h == INVALID_HANDLE_VALUE)
    return true;
  lineState_.BaudRate = baud;
  if (SetCommState(h, &lineState_))
    return true;
  // A driver may have changed part of the line before refusing the rate;
  // put back what we still claim to use.
  baudRate_ = old;
  lineState_.BaudRate = old;
  SetCommState(h, &lineState_);
  return false;
}

void serPort::DataBitsSet(uint8_t bits) {
  if (bits == dataBits_)
    return;
  dataBits_ = bits;
  const HANDLE h = handle_.load();
  if (h == INVALID_HANDLE_VALUE)
    return;
  lineState_.ByteSize = bits;
  SetCommState(h, &lineState_);
}

void serPort::ParitySet(uint8_t parity) {
  if (parity == parity_)
    return;
  parity_ = parity;
  const HANDLE h = handle_.load();
  if (h == INVALID_HANDLE_VALUE)
    return;
  lineState_.Parity = parity;
  lineState_.fParity = parity != 0;
  SetCommState(h, &lineState_);
}

void serPort::StopBitsSet(uint8_t stop) {
  if (stop == stopBits_)
    return;
  stopBits_ = stop;
  const HANDLE h = handle_.load();
  if (h == INVALID_HANDLE_VALUE)
    return;
  lineState_.StopBits = stop == StopOne ? ONESTOPBIT : TWOSTOPBITS;
  SetCommState(h, &lineState_);
}

void serPort::FlowControlSet(uint8_t mode) {
  if (mode == flowControl_)
    return;
  flowControl_ = mode;
  const HANDLE h = handle_.load();
  if (h == INVALID_HANDLE_VALUE)
    return;
  ApplyFlow();
  SetCommState(h, &lineState_);
}

void serPort::Write(const uint8_t* data, size_t length) {
  WriteWithin(data, length, writeQueueLimit);
}

void serPort::WriteShared(const uint8_t* data, size_t length) {
  WriteWithin(data, length, SharedQueueLimit());
}

size_t serPort::SharedQueueLimit() const {
  const size_t line = size_t(uint64_t(LineBytesPerSecond()) * sharedQueueMs / 1000);
  return std::min(std::max(line, sharedQueueLeast), writeQueueLimit);
}

uint32_t serPort::LineBytesPerSecond() const {
  const uint32_t bits =
      1 + dataBits_ + (parity_ != ParityNone ? 1 : 0) + (stopBits_ == StopOne ? 1 : 2);
  return baudRate_ / bits;
}

void serPort::WriteWithin(const uint8_t* data, size_t length, size_t limit) {
  if (length == 0 || !data || !IsOpen())
    return;
  Node* node = nullptr;
  if (length <= limit) {
    node = static_cast<Node*>(memAlloc(sizeof(Node) + length));
    node->next = nullptr;
    node->length = length;
    node->count = length;
    std::memcpy(node->Bytes(), data, length);
  }
  bool queued = false;
  bool firstDrop = false;
  {
    syncLock::Guard guard(queueLock_);
    // Whole or not at all: a cut command would reach the receiver as
    // another one.
    if (node && queuedBytes_ + length <= limit) {
      if (queueTail_)
        queueTail_->next = node;
      else
        queueHead_ = node;
      queueTail_ = node;
      queuedBytes_ += length;
      queued = true;
    } else {
      firstDrop = dropsUnreported_++ == 0;
      dropBytesUnreported_ += length;
      writeDrops_.fetch_add(1);
    }
  }
  if (queued) {
    writerWake_.Set();
    return;
  }
  memFree(node);
  if (firstDrop) {
    std::string text = name;
    text << ": write queue full (" << utfInt(1, 0, 0, 'u', int64_t(limit))
         << " bytes), dropping what does not fit";
    dbgOut(text.c_str());
  }
}

size_t serPort::WriteQueued() {
  syncLock::Guard guard(queueLock_);
  return queuedBytes_;
}

void serPort::DropsReport() {
  uint64_t drops, bytes;
  {
    syncLock::Guard guard(queueLock_);
    drops = std::exchange(dropsUnreported_, 0);
    bytes = std::exchange(dropBytesUnreported_, 0);
  }
  if (drops == 0)
    return;
  std::string text = name;
  text << ": " << utfInt(1, 0, 0, 'u', int64_t(drops)) << " writes ("
       << utfInt(1, 0, 0, 'u', int64_t(bytes)) << " bytes) dropped, the write queue was full";
  dbgOut(text.c_str());
}

bool serPort::QueueEmpty() {
  syncLock::Guard guard(queueLock_);
  return queueHead_ == nullptr;
}

bool serPort::WaitSent(bool wait) {
  for (;;) {
    const HANDLE h = handle_.load();
    if (h == INVALID_HANDLE_VALUE)
      return true;
    bool sent = QueueEmpty();
    if (sent) {
      DWORD errors = 0;
      COMSTAT stat{};
      if (ClearCommError(h, &errors, &stat))
        sent = stat.cbOutQue == 0;
    }
    if (sent || !wait)
      return sent;
    Sleep(kSentPollMs);
  }
}

void serPort::ReaderThread() {
  std::vector<uint8_t> block;
  bool delivered = false;
  uint32_t goneRounds = 0;
  for (;;) {
    if (!delivered)
      Sleep(kPollMs);
    delivered = false;
    const HANDLE h = handle_.load();
    if (h == INVALID_HANDLE_VALUE)
      break;
    DWORD errors = 0;
    COMSTAT stat{};
    bool gone = false;
    if (!ClearCommError(h, &errors, &stat)) {
      gone = DeviceGone(GetLastError());
    } else if (stat.cbInQue != 0) {
      const DWORD want = std::min<DWORD>(stat.cbInQue, kReadMax);
      block.resize(want);
      DWORD got = 0;
      // More may follow at once; only an idle round sleeps (one that read
      // nothing, so a driver that misreports its queue cannot make us spin).
      if (ReadFile(h, block.data(), want, &got, nullptr)) {
        if (got != 0) {
          delivered = true;
          if (OnData) {
            block.resize(got);
            OnData(block);
          }
        }
      } else {
        gone = DeviceGone(GetLastError());
      }
    }
    goneRounds = gone ? goneRounds + 1 : 0;
    if (goneRounds >= kLostRounds) {
      // Polling a dead handle would only keep the last values on show; the
      // owner closes the port and looks for the receiver again.
      if (OnLost)
        OnLost();
      return;
    }
    DWORD status = 0;
    if (GetCommModemStatus(h, &status))
      modemStatus_.store(status);
  }
}

void serPort::WriterThread() {
  for (;;) {
    const HANDLE h = handle_.load();
    if (h == INVALID_HANDLE_VALUE)
      break;
    Node* node = nullptr;
    {
      syncLock::Guard guard(queueLock_);
      node = queueHead_;
    }
    if (!node) {
      writerWake_.Wait();
      continue;
    }
    // The gate holds output while the receiver says it cannot take more.
    // Nothing wakes us when CTS comes on (the reader only polls it), so
    // look again after a pause instead of spinning on the queue.
    if (flowControl_ == FlowRtsCts && (modemStatus_.load() & MS_CTS_ON) == 0) {
      Sleep(kPollMs);
      continue;
    }
    WriteNode(h, node);
    bool drained;
    {
      syncLock::Guard guard(queueLock_);
      UnlinkHeadLocked();
      drained = !queueHead_;
    }
    memFree(node);
    // Once the flood has passed, how much of it was lost.
    if (drained)
      DropsReport();
  }
  DrainQueue();
}

void serPort::WriteNode(HANDLE h, Node* node) {
  uint64_t done = 0;
  while (done < node->length && handle_.load() != INVALID_HANDLE_VALUE) {
    const DWORD piece =
        static_cast<DWORD>(std::min<uint64_t>(node->length - done, writeChunk_));
    DWORD wrote = 0;
    // A failed write drops the rest of the block; a timed-out one (nothing
    // or part written) is tried again until the port closes.
    if (!WriteFile(h, node->Bytes() + done, piece, &wrote, nullptr))
      break;
    done += wrote;
  }
  node->count = done;
}

void serPort::UnlinkHeadLocked() {
  Node* node = queueHead_;
  queueHead_ = node->next;
  if (!queueHead_)
    queueTail_ = nullptr;
  queuedBytes_ -= node->length;
}

void serPort::DrainQueue() {
  for (;;) {
    Node* node = nullptr;
    {
      syncLock::Guard guard(queueLock_);
      node = queueHead_;
      if (node)
        UnlinkHeadLocked();
    }
    if (!node)
      break;
    memFree(node);
  }
  // A line that never drained still tells what it lost.
  DropsReport();
}

// ---------------------------------------------------------------------------
// Port list

namespace {

// Device setup classes whose devices may carry a "PortName": the Ports
// class, and two classes that some USB modem and serial drivers use.
const GUID kPortClasses[] = {
    {0x4D36E978, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}},
    {0x28A57F37, 0x88BD, 0x4753, {0xBA, 0xA0, 0xB0, 0x13, 0xAA, 0x31, 0xC5, 0x1B}},
    {0x13B66731, 0x2122, 0x4DAC, {0x83, 0x1E, 0xC6, 0x0E, 0x71, 0x3F, 0xF3, 0x06}},
};

// DEVPKEY_Device_BusReportedDeviceDesc
const DEVPROPKEY kBusReportedDesc = {
    {0x540B947E, 0x8B40, 0x45BC, {0xA8, 0xA2, 0x6A, 0x0B, 0x89, 0x4C, 0xBD, 0xA2}}, 4};

constexpr DWORD kPropertyBytes = 512;

// UTF-16 text of at most `bytes` bytes, stopping at the first zero.
std::string TextOf(const BYTE* buffer, DWORD bytes) {
  const auto* text = reinterpret_cast<const wchar_t*>(buffer);
  const size_t units = std::min<DWORD>(bytes, kPropertyBytes) / sizeof(wchar_t);
  size_t n = 0;
  while (n < units && text[n] != 0)
    ++n;
  std::string out;
  utf16To8(out, text, n);
  return out;
}

bool StartsWithCom(const std::string& s) {
  return s.size() >= 3 && s.compare(0, 3, "COM") == 0;
}

void ListClass(const GUID& cls, serPortList& list) {
  const HDEVINFO set = SetupDiGetClassDevsW(&cls, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE)
    return;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i) {
    alignas(wchar_t) BYTE buffer[kPropertyBytes + sizeof(wchar_t)] = {};
    DWORD type = 0;
    DWORD size = 0;
    if (!SetupDiGetCustomDevicePropertyW(set, &device, L"PortName", 0, &type, buffer,
                                         kPropertyBytes, &size) ||
        type != REG_SZ || size < 3)
      continue;
    std::string name = TextOf(buffer, size);

    std::string description;
    DEVPROPTYPE propType = 0;
    std::memset(buffer, 0, sizeof buffer);
    if (SetupDiGetDevicePropertyW(set, &device, &kBusReportedDesc, &propType, buffer,
                                  kPropertyBytes, &size, 0) &&
        propType == DEVPROP_TYPE_STRING)
      description = TextOf(buffer, size);

    std::string friendlyName;
    std::memset(buffer, 0, sizeof buffer);
    if (SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_FRIENDLYNAME, &type, buffer,
                                          kPropertyBytes, &size) &&
        type == REG_SZ)
      friendlyName = TextOf(buffer, size);

    list.Add(std::move(name), std::move(description), std::move(friendlyName));
  }
  SetupDiDestroyDeviceInfoList(set);
}

// Every serial driver registers its ports here, virtual ones and those of
// systems whose device setup lists none, so ports missing from the device
// classes are taken from here, named by their port name alone.
void ListDeviceMap(serPortList& list) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                    &key) != ERROR_SUCCESS)
    return;
  for (DWORD i = 0;; ++i) {
    wchar_t valueName[256];
    DWORD nameChars = 256;
    alignas(wchar_t) BYTE data[kPropertyBytes + sizeof(wchar_t)] = {};
    DWORD dataBytes = kPropertyBytes;
    DWORD type = 0;
    const LONG result =
        RegEnumValueW(key, i, valueName, &nameChars, nullptr, &type, data, &dataBytes);
    if (result == ERROR_NO_MORE_ITEMS)
      break;
    if (result != ERROR_SUCCESS || type != REG_SZ)
      continue; // too long for us, or not a port name
    list.AddIfMissing(TextOf(data, dataBytes));
  }
  RegCloseKey(key);
}

} // namespace

serPortList::serPortList() {
  Enumerate();
}

void serPortList::Enumerate() {
  clear();
  for (const GUID& cls : kPortClasses)
    ListClass(cls, *this);
  ListDeviceMap(*this);
  Sort();
}

bool serPortList::Add(std::string name, std::string description, std::string friendlyName) {
  if (!StartsWithCom(name))
    return false;
  if (friendlyName.empty()) {
    if (description.empty())
      description = name;
    friendlyName = description;
  } else if (description.empty()) {
    description = friendlyName;
  }
  push_back({std::move(name), std::move(description), std::move(friendlyName)});
  return true;
}

bool serPortList::AddIfMissing(const std::string& name) {
  const bool listed =
      std::any_of(begin(), end(), [&](const serPortInfo& p) { return p.name == name; });
  return !listed && Add(name, name, name);
}

void serPortList::Sort() {
  // std::string compares as unsigned bytes: COM10 sorts before COM2.
  std::stable_sort(begin(), end(), [](const serPortInfo& a, const serPortInfo& b) {
    return a.name < b.name;
  });
}
