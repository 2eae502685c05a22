// The line a connection talks over: what the connection manager needs of a
// serial port. The Windows COM port is one; tests use a scripted one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class commPort {
public:
  // Parity, in the DCB's order.
  static constexpr uint8_t ParityNone = 0;
  static constexpr uint8_t ParityOdd = 1;
  static constexpr uint8_t ParityEven = 2;
  static constexpr uint8_t ParityMark = 3;
  static constexpr uint8_t ParitySpace = 4;

  // Stop bits: 0 one, 1 two.
  static constexpr uint8_t StopOne = 0;
  static constexpr uint8_t StopTwo = 1;

  virtual ~commPort() = default;

  // Opens the line with the stored settings; an open line is closed first.
  virtual bool Open() = 0;
  // Returns only once OnData can no longer be called.
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;

  // Each setter ignores an unchanged value; on an open line it is applied at
  // once, otherwise at the next Open.
  virtual bool BaudRateSet(uint32_t baud) = 0;
  virtual void DataBitsSet(uint8_t bits) = 0;
  virtual void ParitySet(uint8_t parity) = 0;
  virtual void StopBitsSet(uint8_t stop) = 0;

  // Any thread; dropped when the line is closed.
  virtual void Write(const uint8_t* data, size_t length) = 0;

  // Every block received, on the line's receiving thread; the vector may be
  // reused for the next block.
  std::function<void(std::vector<uint8_t>& data)> OnData;
  // The line's device has gone (a USB adapter pulled out): reads fail for
  // good. Once per open, on the receiving thread, which then reads no more;
  // the line stays open until closed.
  std::function<void()> OnLost;
};
