// One Windows COM port with a reader thread that hands every received block
// to a callback at once and a writer thread that drains a queue of blocks,
// and the list of COM ports present on the machine.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/commPort.h"
#include "foundation/sync.h"

class serPort : public commPort {
public:
  // Flow control modes.
  static constexpr uint8_t FlowNone = 0;
  static constexpr uint8_t FlowRtsCts = 1;
  static constexpr uint8_t FlowDtrDsr = 2;
  static constexpr uint8_t FlowXonXoff = 3;
  static constexpr uint8_t FlowKeep = 4; // keep the driver's setting

  serPort();
  ~serPort() override;
  serPort(const serPort&) = delete;
  serPort& operator=(const serPort&) = delete;

  // Opens the port named by `name` with the stored line settings and starts
  // both threads; an open port is closed first. False for an empty name or
  // when the port cannot be opened.
  bool Open() override;
  // Returns only after both threads have ended; queued output is dropped.
  void Close() override;
  bool IsOpen() const override { return handle_.load() != INVALID_HANDLE_VALUE; }

  // Each setter ignores an unchanged value; on an open port it is applied at
  // once, otherwise at the next Open.
  // False (and the old rate kept) when the driver refuses the rate.
  bool BaudRateSet(uint32_t baud) override;
  void DataBitsSet(uint8_t bits) override;
  void ParitySet(uint8_t parity) override;
  void StopBitsSet(uint8_t stop) override;
  void FlowControlSet(uint8_t mode);

  uint32_t BaudRate() const { return baudRate_; }
  uint8_t DataBits() const { return dataBits_; }
  uint8_t Parity() const { return parity_; }
  uint8_t StopBits() const { return stopBits_; }
  uint8_t FlowControl() const { return flowControl_; }
  uint32_t ModemStatus() const { return modemStatus_.load(); }

  // Bytes that may wait for the port: far more than anything writes in one
  // go (a receiver's commands are a few hundred bytes; at 9600 baud this is
  // over four minutes of output), and nothing beside the memory that a
  // sender without a bound (a remote peer, say) could otherwise take.
  static constexpr size_t writeQueueLimit = 256 * 1024;

  // Queues a copy of the bytes for the writer thread; any thread. Dropped
  // when the port is closed or length is 0, and dropped whole (counted and
  // reported on the debug output) when the bytes do not fit beside those
  // already waiting.
  void Write(const uint8_t* data, size_t length) override;
  // Bytes that others than the program send the receiver (remote peers):
  // as Write, but only while the queue holds at most SharedQueueLimit()
  // bytes. The queue is one line, so the program's own commands then always
  // find room and never wait behind more than a few seconds of others'.
  void WriteShared(const uint8_t* data, size_t length);
  // Others' bytes may fill the queue up to this much of the line's time,
  static constexpr uint32_t sharedQueueMs = 2000;
  // but no less than this many bytes, so that their largest command fits
  // at a slow rate (at 9600 baud, 2.1 s).
  static constexpr size_t sharedQueueLeast = 2048;
  // The queue's bound for WriteShared at the line's settings.
  size_t SharedQueueLimit() const;
  // Bytes per second the line carries with its settings (start, data,
  // parity and stop bits per byte).
  uint32_t LineBytesPerSecond() const;
  // Bytes waiting for the port, those being written included.
  size_t WriteQueued();
  // Blocks dropped because the queue was full, since construction.
  uint64_t WriteDrops() const { return writeDrops_.load(); }
  // True when the queue and the driver's output queue are empty (at once
  // when closed). With wait, re-checks every 50 ms until that is so.
  bool WaitSent(bool wait);

  // OnData (commPort) runs on the reader thread; the vector is reused for
  // the next block.
  // Port name such as "COM3", without the "\\.\" prefix.
  std::string name;

private:
  // A queued block, allocated with its bytes from the memory manager.
  struct Node {
    Node* next;
    uint64_t length;
    uint64_t count; // bytes actually written
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
  };

  // Write, into the queue while it holds at most limit bytes.
  void WriteWithin(const uint8_t* data, size_t length, size_t limit);
  void ReaderThread();
  void WriterThread();
  // Writes one node in pieces of at most writeChunk_ bytes.
  void WriteNode(HANDLE h, Node* node);
  // Unlinks and frees every queued node.
  void DrainQueue();
  // Takes the head block off the queue; queueLock_ held, the queue not empty.
  void UnlinkHeadLocked();
  // Drops not yet reported, to the debug output.
  void DropsReport();
  bool QueueEmpty();
  // The line settings into lineState_, flow bits included unless FlowKeep.
  void ApplyFlow();
  void ApplySettings();
  void StopThreads();

  DCB lineState_{};
  // The threads' stop signal: invalidated first by Close, then joined.
  std::atomic<HANDLE> handle_{INVALID_HANDLE_VALUE};
  std::thread reader_;
  std::thread writer_;
  uint32_t writeChunk_ = 4096;
  // The queue and its counts, under queueLock_.
  Node* queueHead_ = nullptr;
  Node* queueTail_ = nullptr;
  size_t queuedBytes_ = 0;
  uint64_t dropsUnreported_ = 0;
  uint64_t dropBytesUnreported_ = 0;
  syncLock queueLock_;
  std::atomic<uint64_t> writeDrops_{0};
  syncFlag writerWake_;
  // The line settings are also read by the links' threads (the clients'
  // part of the queue is a few seconds of the line).
  std::atomic<uint32_t> baudRate_{9600};
  std::atomic<uint32_t> modemStatus_{0}; // written by the reader, read by the writer
  uint8_t dsrSensitivity_ = 0;
  uint8_t dtrOn_ = 0;
  std::atomic<uint8_t> flowControl_{FlowKeep}; // also read by the writer
  std::atomic<uint8_t> parity_{ParityNone};
  uint8_t rtsOn_ = 0;
  std::atomic<uint8_t> stopBits_{StopOne};
  std::atomic<uint8_t> dataBits_{8};
};

struct serPortInfo {
  std::string name;         // "COM..."
  std::string description;  // as the bus reports the device
  std::string friendlyName;
};

class serPortList : public std::vector<serPortInfo> {
public:
  serPortList();
  // Lists the ports again, sorted by name (bytewise: COM10 before COM2).
  void Enumerate();

  // One device's entry; names that do not begin with "COM" are refused.
  // Missing texts are filled from the others, down to the name itself.
  bool Add(std::string name, std::string description, std::string friendlyName);
  // A port that is not listed yet, with its name in all three fields.
  bool AddIfMissing(const std::string& name);
  void Sort();
};
