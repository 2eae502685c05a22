#include "engine/net/pktAssembler.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kHead = sizeof(pktMsgHead);
// A buffer grown by one large message is given back before the next one, so
// that a link which once carried 1 MiB does not hold it for ever.
constexpr size_t kKeptCapacity = 64 * 1024;
// The buffer grows with the bytes that came, by at most this much ahead of
// them: a header alone, announcing a large body that never follows, claims
// no more than this.
constexpr size_t kGrowStep = 64 * 1024;

} // namespace

uint32_t pktAssembler::BodyLength() const {
  uint32_t length;
  std::memcpy(&length, buffer_.data() + offsetof(pktMsgHead, length), sizeof length);
  return length;
}

bool pktAssembler::Room(uint8_t*& into, size_t& most) {
  size_t want = kHead;
  if (have_ >= kHead) {
    const uint32_t length = BodyLength();
    if (length > maxBody)
      return false;
    want = kHead + length;
  } else if (have_ == 0 && buffer_.size() > kKeptCapacity) {
    std::vector<uint8_t>().swap(buffer_);
  }
  const size_t room = std::min(want, have_ + kGrowStep);
  if (buffer_.size() < room)
    buffer_.resize(room);
  into = buffer_.data() + have_;
  most = std::min(want, buffer_.size()) - have_;
  return true;
}

pktAssembler::Step pktAssembler::Commit(size_t count) {
  have_ += count;
  if (have_ < kHead)
    return Step::Partial;
  const uint32_t length = BodyLength();
  if (length > maxBody)
    return Step::Oversize;
  return have_ < kHead + length ? Step::Partial : Step::Complete;
}
