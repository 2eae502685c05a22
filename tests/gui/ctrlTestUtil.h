// Helpers of the window-layer tests: a window that records what reaches
// it, loops that pump until something holds, and pixels read back from a
// native window.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/ctrlWindow.h"

namespace ctrlTest {

using namespace std::chrono_literals;

// Handles every waiting message, WM_PAINT included, and the posted work.
inline void Drain() {
  while (ctrlWindow::MessageLoopStep(false)) {
  }
}

// Pumps until `done` holds or the (generous) time-out passes.
inline bool PumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(20000)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Drain();
    if (done())
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

// Pumps for a while; for letting a window settle after it was shown, never
// to time anything.
inline void PumpFor(std::chrono::milliseconds span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    Drain();
    MsgWaitForMultipleObjectsEx(0, nullptr, 5, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
}

struct MouseRecord {
  ctrlWindow* target;
  ctrlWindow::MouseEv kind;
  int x, y;
};

struct KeyRecord {
  ctrlWindow::KeyEv kind;
  unsigned code;
};

// A window that counts its paints and records its input. Every event it
// receives is appended to the shared log when one is given.
class Probe : public ctrlWindow {
public:
  Probe(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags = 0,
        std::vector<MouseRecord>* mouseLog = nullptr)
      : ctrlWindow(parent, x, y, width, height, flags), mouseLog_(mouseLog) {}
  ~Probe() override {
    if (destroyed)
      *destroyed = true;
    if (deletions)
      ++*deletions;
  }

  void Paint() override {
    ++paints;
    ctrlWindow::Paint();
  }
  // What the last render pass put on the parent's surface, own coordinates.
  std::vector<RECT> Composited() const {
    return std::vector<RECT>(damage_.box, damage_.box + damage_.count);
  }
  void Layout() override {
    ++layouts;
    if (OnLayout)
      OnLayout();
  }
  void MouseEvent(MouseEv kind, int keys, int wheel) override {
    mouse.push_back({this, kind, ctrlMousePos.x, ctrlMousePos.y});
    if (mouseLog_)
      mouseLog_->push_back({this, kind, ctrlMousePos.x, ctrlMousePos.y});
    lastWheel = wheel;
    if (OnMouse && OnMouse(kind))
      return;
    ctrlWindow::MouseEvent(kind, keys, wheel);
  }
  bool KeyEvent(KeyEv kind, unsigned code) override {
    keys.push_back({kind, code});
    if (takeKeys && kind == KeyEv::Char)
      return true;
    return ctrlWindow::KeyEvent(kind, code);
  }
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_PAINT)
      ++wmPaints;
    if (OnMessage) {
      LRESULT result = 0;
      if (OnMessage(message, wParam, lParam, result))
        return result;
    }
    return ctrlWindow::WindowProc(message, wParam, lParam);
  }
  void GestureBegin() override { gestures.push_back('B'); }
  void GestureEnd() override { gestures.push_back('E'); }
  void GesturePan(bool begin) override { gestures.push_back(begin ? 'P' : 'p'); }

  void RepaintTimeSet(int64_t ns) { repaintTime_.store(ns); }
  void ResetCounts() {
    paints = wmPaints = layouts = 0;
    mouse.clear();
    keys.clear();
    gestures.clear();
  }

  int paints = 0;
  int wmPaints = 0;
  int layouts = 0;
  int lastWheel = 0;
  bool takeKeys = false;
  std::vector<MouseRecord> mouse;
  std::vector<KeyRecord> keys;
  std::vector<char> gestures;
  bool* destroyed = nullptr;
  int* deletions = nullptr; // counts destructor runs: one, never two
  std::function<void()> OnLayout;
  // True: the event is taken, the base handling is skipped.
  std::function<bool(MouseEv)> OnMouse;
  // True: the message is answered with `result`.
  std::function<bool(unsigned, WPARAM, LPARAM, LRESULT&)> OnMessage;

private:
  std::vector<MouseRecord>* mouseLog_;
};

// Without a window manager, Wine hands the X focus to whichever test program
// showed a window last: the others get WM_KILLFOCUS, WM_CANCELMODE ends
// their mouse capture, and the focus comes back later as a WM_SETFOCUS
// nobody asked for. Windows coming and going also make up pointer moves
// from the real pointer, whose button is never held. A scene whose test
// moves the focus, the capture and the pointer through the program's own
// state only lets its top window ignore all of these. A focus the program
// asks for names its control (ctrlFocus) before the system's message comes;
// with `scripting`, a move is the test's own while *scripting holds.
inline bool ForeignMessage(const ctrlWindow& top, unsigned message, const bool* scripting) {
  switch (message) {
  case WM_KILLFOCUS:
  case WM_CANCELMODE:
    return true;
  case WM_SETFOCUS:
    return !ctrlFocus || ctrlFocus->TopWindow() != &top;
  case WM_MOUSEMOVE:
    return scripting && !*scripting;
  default:
    return false;
  }
}
inline void IgnoreForeignFocus(Probe& top, const bool* scripting = nullptr) {
  top.OnMessage = [&top, scripting](unsigned message, WPARAM, LPARAM, LRESULT& result) {
    result = 0;
    return ForeignMessage(top, message, scripting);
  };
}

// Puts the system's pointer on a client point of a native window, as the
// user's hand would; false when it did not land there. The pointer is the
// display's, shared with every test program: tests that move it run alone.
inline bool PointerAt(const ctrlWindow& top, int x, int y) {
  POINT p{x, y};
  POINT now{};
  return ClientToScreen(top.Handle(), &p) && SetCursorPos(p.x, p.y) && GetCursorPos(&now) &&
         now.x == p.x && now.y == p.y;
}

// Puts the pointer back where it was, for the tests after.
class PointerKept {
public:
  PointerKept() { GetCursorPos(&at_); }
  ~PointerKept() { SetCursorPos(at_.x, at_.y); }
  PointerKept(const PointerKept&) = delete;
  PointerKept& operator=(const PointerKept&) = delete;

private:
  POINT at_{};
};

// Shows a top-level window and pumps until its first paint is done and the
// window has settled (no paint waiting). Other test programs' windows that
// come and go over this one ask for paints of their own: those are waited
// out too.
inline bool ShowAndSettle(Probe& top) {
  top.Show();
  const bool painted = PumpUntil([&] { return top.wmPaints > 0; });
  PumpFor(std::chrono::milliseconds(150));
  return painted && PumpUntil([&] { return !GetUpdateRect(top.Handle(), nullptr, FALSE); });
}

// The client area of a native window as 0x00RRGGBB pixels, row by row.
class Pixels {
public:
  explicit Pixels(const ctrlWindow& window) : width_(int(window.Width())), height_(int(window.Height())) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_; // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HDC source = GetDC(window.Handle());
    const HDC memory = CreateCompatibleDC(source);
    const HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
      const HGDIOBJ old = SelectObject(memory, bitmap);
      ok_ = BitBlt(memory, 0, 0, width_, height_, source, 0, 0, SRCCOPY) != 0;
      GdiFlush();
      const auto* p = static_cast<const uint32_t*>(bits);
      data_.assign(p, p + size_t(width_) * size_t(height_));
      SelectObject(memory, old);
      DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window.Handle(), source);
  }

  bool Ok() const { return ok_; }
  // As a COLORREF (0x00BBGGRR).
  COLORREF At(int x, int y) const {
    const uint32_t p = data_.at(size_t(y) * size_t(width_) + size_t(x)) & 0xFFFFFF;
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }
  // The number of pixels that differ from the other read-back.
  size_t Differences(const Pixels& other) const {
    if (other.data_.size() != data_.size())
      return data_.size() + other.data_.size();
    size_t n = 0;
    for (size_t i = 0; i < data_.size(); ++i)
      n += (data_[i] & 0xFFFFFF) != (other.data_[i] & 0xFFFFFF);
    return n;
  }

private:
  int width_, height_;
  bool ok_ = false;
  std::vector<uint32_t> data_;
};

// The window's pixels once `shows` holds for them. The screen can lag the
// paint, and a window of a test running beside this one can lie over ours
// for a while: read back until the picture shows, within PumpUntil's bound;
// the caller checks the last read.
inline Pixels ReadBack(const ctrlWindow& window, const std::function<bool(const Pixels&)>& shows) {
  Pixels px(window);
  PumpUntil([&] {
    px = Pixels(window);
    return px.Ok() && shows(px);
  });
  return px;
}

} // namespace ctrlTest
