#include "foundation/dataUnpack.h"

#include <cstring>

#include "foundation/mem.h"

namespace {

constexpr size_t kFirstBuffer = 1024;

// The growing output. Every write is preceded by Reserve, which refuses
// output past the bound.
class Output {
public:
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;
  ~Output() { memFree(buffer_); }

  // Room for n more bytes.
  bool Reserve(uint64_t n) {
    if (n > dataUnpackMaxOutput - size_)
      return false;
    const size_t need = size_ + size_t(n);
    if (need <= capacity_)
      return true;
    const size_t capacity = dataUnpackBufferSize(need);
    void* grown = memRealloc(buffer_, capacity, size_);
    if (!grown)
      return false; // the destructor releases the old buffer
    buffer_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return true;
  }

  bool Fill(uint8_t value, uint64_t n) {
    if (n == 0)
      return true;
    if (!Reserve(n))
      return false;
    std::memset(buffer_ + size_, value, size_t(n));
    size_ += size_t(n);
    return true;
  }

  bool Append(const uint8_t* p, size_t n) {
    if (!Reserve(n))
      return false;
    if (n)
      std::memcpy(buffer_ + size_, p, n);
    size_ += n;
    return true;
  }

  // n bytes from distance bytes back, one at a time, so that a distance
  // shorter than n repeats the last distance bytes.
  bool CopyBack(uint64_t distance, uint64_t n) {
    if (distance == 0 || distance > size_)
      return false;
    if (!Reserve(n))
      return false;
    for (uint64_t i = 0; i < n; ++i, ++size_)
      buffer_[size_] = buffer_[size_ - size_t(distance)];
    return true;
  }

  void HandOver(uint8_t** out, size_t* outLength) {
    if (size_ == 0) {
      memFree(buffer_);
      *out = nullptr;
    } else {
      *out = buffer_;
    }
    *outLength = size_;
    buffer_ = nullptr;
    size_ = capacity_ = 0;
  }

private:
  uint8_t* buffer_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

uint32_t LittleEndian(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

// Escape-byte run lengths: E1 n8 v, E2 n16 v, E3 n32 v; other bytes literal.
// The three escapes are the header's bytes.
bool UnpackEscapes(const uint8_t* header, const uint8_t* end, Output& out) {
  const uint8_t e1 = header[0], e2 = header[1], e3 = header[2];
  const uint8_t* p = header + 3;
  while (p < end) {
    const uint8_t b = *p++;
    const int countBytes = b == e1 ? 1 : b == e2 ? 2 : b == e3 ? 4 : 0;
    if (countBytes == 0) {
      if (!out.Fill(b, 1))
        return false;
      continue;
    }
    if (end - p < countBytes + 1)
      return false;
    const uint32_t n = LittleEndian(p, countBytes);
    const uint8_t value = p[countBytes];
    p += countBytes + 1;
    if (!out.Fill(value, n))
      return false;
  }
  return true;
}

// Control bytes: 1xxxxxxx copies x + 1 literals, 0xxxxxxx repeats the next
// byte x + 2 times.
bool UnpackControls(const uint8_t* p, const uint8_t* end, Output& out) {
  while (p < end) {
    const uint8_t c = *p++;
    if (c & 0x80) {
      const size_t n = size_t(c & 0x7F) + 1;
      if (size_t(end - p) < n || !out.Append(p, n))
        return false;
      p += n;
    } else {
      if (p == end || !out.Fill(*p++, uint64_t(c) + 2))
        return false;
    }
  }
  return true;
}

bool HasBits(const dataUnpackBits& r, uint64_t n) {
  if (n <= r.bits)
    return true;
  return r.left >= (n - r.bits + 7) / 8;
}

// A number: a prefix of up to five one-bits tells the field's width; the
// value is the field plus one, or 0 after five ones.
bool ReadNumber(dataUnpackBits& r, uint64_t& value) {
  static constexpr unsigned kWidths[] = {7, 14, 21, 28, 32};
  unsigned ones = 0;
  for (; ones < 5; ++ones) {
    if (!HasBits(r, 1))
      return false;
    if (dataUnpack_ReadBits(r, 1) == 0)
      break;
  }
  if (ones == 5) {
    value = 0;
    return true;
  }
  const unsigned width = kWidths[ones];
  if (!HasBits(r, width))
    return false;
  value = uint64_t(dataUnpack_ReadBits(r, width)) + 1;
  return true;
}

bool ReadByte(dataUnpackBits& r, uint8_t& value) {
  if (!HasBits(r, 8))
    return false;
  value = uint8_t(dataUnpack_ReadBits(r, 8));
  return true;
}

// Bit stream of 2-bit operations: 0 end, 1 run (n, value), 2 back-reference
// (n, distance), 3 literals (n, n bytes). An operation cut short by the end
// of the input fails; the end of the input between operations ends it, and
// so do zero bits left over in the last byte.
bool UnpackBitStream(const uint8_t* p, const uint8_t* end, Output& out) {
  dataUnpackBits r;
  r.next = p;
  r.left = size_t(end - p);
  while (r.left != 0 || r.bits != 0) {
    uint64_t n = 0;
    switch (dataUnpack_ReadBits(r, 2)) {
    case 0:
      return true;
    case 1: {
      uint8_t value;
      if (!ReadNumber(r, n) || !ReadByte(r, value) || !out.Fill(value, n))
        return false;
      break;
    }
    case 2: {
      uint64_t distance;
      if (!ReadNumber(r, n) || !ReadNumber(r, distance))
        return false;
      if (n != 0 && !out.CopyBack(distance, n))
        return false;
      break;
    }
    default: {
      if (!ReadNumber(r, n) || !HasBits(r, 8 * n) || !out.Reserve(n))
        return false;
      for (uint64_t i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(dataUnpack_ReadBits(r, 8));
        out.Append(&b, 1);
      }
      break;
    }
    }
  }
  return true;
}

} // namespace

uint32_t dataUnpack_ReadBits(dataUnpackBits& r, unsigned n) {
  uint32_t result = 0;
  unsigned need = n;
  if (r.bits != 0 && need != 0) {
    const unsigned take = need < r.bits ? need : r.bits;
    result = uint32_t(r.current) >> (8 - take);
    r.current = uint8_t(r.current << take);
    r.bits = uint8_t(r.bits - take);
    need -= take;
  }
  for (; need >= 8 && r.left != 0; need -= 8, --r.left)
    result = (result << 8) | *r.next++;
  if (need != 0 && r.left != 0) {
    const uint8_t byte = *r.next++;
    --r.left;
    result = (result << need) | (uint32_t(byte) >> (8 - need));
    r.current = uint8_t(byte << need);
    r.bits = uint8_t(8 - need);
  }
  return result;
}

size_t dataUnpackBufferSize(size_t length) {
  if (length == 0)
    return 0;
  size_t size = kFirstBuffer;
  while (size < length)
    size *= 2;
  return size;
}

bool dataUnpack(const uint8_t* src, size_t length, uint8_t** out, size_t* outLength) {
  const uint8_t* end = src + length;
  Output output;
  bool ok;
  if (length >= 3 && src[0] != src[1] && src[0] != src[2] && src[1] != src[2]) {
    ok = UnpackEscapes(src, end, output);
  } else if (length < 2 || src[0] != src[1]) {
    return false;
  } else if (src[0] == 0x00) {
    ok = UnpackControls(src + 2, end, output);
  } else if (src[0] == 0x01) {
    ok = UnpackBitStream(src + 2, end, output);
  } else {
    return false;
  }
  if (!ok)
    return false;
  output.HandOver(out, outLength);
  return true;
}
