// Helpers of the control tests: a control painted on a WIC bitmap (its
// pixels read back without a screen), a scene with a native window for
// mouse input, and a delete that poisons the memory it frees.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "gui/ctrlWindow.h"
#include "tests/gui/ctrlTestUtil.h"

namespace controlsTest {

inline LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

// Paints a control the way a window pass does, but on a WIC bitmap of the
// control's size, and reads the pixels back (COLORREF, row by row).
template <class Control>
class OnWic : public Control {
public:
  using Control::Control;

  std::vector<COLORREF> Snapshot() {
    const uint32_t w = this->Width(), h = this->Height();
    this->ReleaseResources();
    this->SurfaceSizeSet(w, h);
    std::vector<COLORREF> out;
    if (!this->RenderTargetCreate(nullptr))
      return out;
    this->DrawBegin();
    this->client_ = {0, 0, LONG(w), LONG(h)};
    this->Paint();
    this->DrawEnd();
    std::vector<uint32_t> raw(size_t(w) * h);
    if (IWICBitmap* bitmap = this->WicBitmap())
      if (SUCCEEDED(bitmap->CopyPixels(nullptr, w * 4, UINT(raw.size() * 4),
                                       reinterpret_cast<BYTE*>(raw.data())))) {
        out.reserve(raw.size());
        for (uint32_t p : raw)
          out.push_back(((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16));
      }
    this->ReleaseResources();
    snapWidth_ = w;
    return out;
  }
  COLORREF At(const std::vector<COLORREF>& pixels, int x, int y) const {
    return pixels.at(size_t(y) * snapWidth_ + size_t(x));
  }
  // Rows that hold a pixel other than `back` inside the client columns.
  std::vector<int> InkRows(const std::vector<COLORREF>& pixels, COLORREF back, int tolerance) const {
    std::vector<int> rows;
    const size_t h = snapWidth_ ? pixels.size() / snapWidth_ : 0;
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < snapWidth_; ++x) {
        const COLORREF c = pixels[y * snapWidth_ + x];
        bool differs = false;
        for (int shift = 0; shift < 24; shift += 8) {
          const int d = int((c >> shift) & 0xFF) - int((back >> shift) & 0xFF);
          differs = differs || d > tolerance || -d > tolerance;
        }
        if (differs) {
          rows.push_back(int(y));
          break;
        }
      }
    return rows;
  }

private:
  uint32_t snapWidth_ = 0;
};

// Counts the bands of consecutive rows.
inline int Bands(const std::vector<int>& rows) {
  int bands = 0;
  for (size_t i = 0; i < rows.size(); ++i)
    bands += i == 0 || rows[i] != rows[i - 1] + 1;
  return bands;
}

// Memory given back by the poisoned delete: filled with 0xDD (or another
// byte) and never reused, so that a write after the delete shows. Zeros
// make a deleted window read as a windowless one without a parent, which
// a stale caller goes on to change instead of giving up on.
struct Poison {
  struct Block {
    unsigned char* p;
    size_t n;
    unsigned char fill;
  };
  static std::vector<Block>& Blocks() {
    static std::vector<Block> blocks;
    return blocks;
  }
  static void Free(void* p, size_t n, unsigned char fill = 0xDD) {
    std::memset(p, fill, n);
    Blocks().push_back({static_cast<unsigned char*>(p), n, fill});
  }
  // Whether every poisoned byte still holds its fill.
  static bool Intact() {
    for (const Block& b : Blocks())
      for (size_t i = 0; i < b.n; ++i)
        if (b.p[i] != b.fill)
          return false;
    return true;
  }
};

// A control that counts its deletions and poisons the memory they free
// (with zeros: see Poison). Tells `OnGone` as it goes.
template <class Control>
class Counted : public Control {
public:
  using Control::Control;
  ~Counted() override {
    if (deletions)
      ++*deletions;
    if (OnGone)
      OnGone();
  }
  static void operator delete(void* p, size_t n) { Poison::Free(p, n, 0); }
  int* deletions = nullptr;
  std::function<void()> OnGone;
};

// A handler that destroys `victim` at its first resize event, run from the
// victim's own paint, and notes whether the victim was closing and hidden
// as the call returned.
struct DestroyOnResize {
  std::function<bool(int)> For(ctrlWindow* victim) {
    return [this, victim](int code) {
      if (code == ctrlWindow::EventResized && !called) {
        called = true;
        victim->Destroy();
        const unsigned state = victim->State();
        goneAtOnce = (state & ctrlWindow::StateClosing) && !(state & ctrlWindow::StateVisible);
      }
      return false;
    };
  }
  bool called = false;
  bool goneAtOnce = false;
};

// After the paint that ran the handler: the victim was never used after its
// delete, is deleted once, and the window beneath repaints after it.
template <class Top>
void ExpectDeletedOnceAfterThePass(const DestroyOnResize& destroy, Top& top, const int& deletions,
                                   const int& paintsAtDelete) {
  ASSERT_TRUE(destroy.called);
  EXPECT_TRUE(destroy.goneAtOnce) << "hidden and closing as the handler returns";
  EXPECT_TRUE(Poison::Intact()) << "used after its delete";
  EXPECT_TRUE(ctrlTest::PumpUntil([&] { return deletions > 0 && top.paints > paintsAtDelete; }))
      << "deleted, and the window repainted after it";
  ctrlTest::PumpFor(std::chrono::milliseconds(100));
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(top.FirstChild(), nullptr);
}

} // namespace controlsTest
