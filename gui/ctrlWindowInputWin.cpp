// The window procedure and input dispatch: mouse with hit testing and
// capture, keys and characters, cursors, gestures, sizing limits, DPI.
#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "gui/ctrlApp.h"
#include "gui/ctrlWindow.h"
#include "gui/ctrlWindowInternal.h"

#ifndef WM_GETDPISCALEDSIZE
#define WM_GETDPISCALEDSIZE 0x02E4
#endif

namespace {

// The last WM_MOUSEMOVE dispatched: the system repeats moves that moved
// nothing.
struct LastMove {
  HWND window = nullptr;
  int x = 0, y = 0;
} lastMove;

// A high surrogate waiting for its low half, and the window it came to.
struct PendingSurrogate {
  HWND window = nullptr;
  unsigned high = 0;
} surrogate;

bool IsHigh(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The cursor kind of a framed window's non-client area, by hit-test code;
// `current` over the client area.
uint8_t FrameCursorKind(WPARAM hit, uint8_t current) {
  switch (hit) {
  case HTTOPLEFT:
  case HTBOTTOMRIGHT:
    return 12;
  case HTTOPRIGHT:
  case HTBOTTOMLEFT:
    return 13;
  case HTTOP:
  case HTBOTTOM:
    return 8;
  case HTLEFT:
  case HTRIGHT:
    return 9;
  case HTCLIENT:
    return current;
  default:
    return 10;
  }
}

// Sets the kind's cursor even when ctrlCursorKind already names it: the
// pointer may come from another program with that program's cursor.
void CursorShow(uint8_t kind) {
  ctrlCursorKind = kind;
  SetCursor(ctrlAppObj.Cursor(kind));
}

bool ButtonPress(ctrlWindow::MouseEv kind) {
  using M = ctrlWindow::MouseEv;
  return kind == M::LeftDown || kind == M::LeftDouble || kind == M::MiddleDown ||
         kind == M::MiddleDouble || kind == M::RightDown || kind == M::RightDouble;
}

} // namespace

LRESULT ctrlWindow::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  ctrlWindowProcScope scope(procDepth_, state_);
  const auto fallback = [&] { return DefWindowProcW(hwnd_, message, wParam, lParam); };
  const bool framed = (flags_ & FlagFramed) != 0;
  switch (message) {
  case WM_MOVE:
    x_ = GET_X_LPARAM(lParam);
    y_ = GET_Y_LPARAM(lParam);
    Moved();
    return fallback();
  case WM_SIZE:
    switch (wParam) {
    case SIZE_RESTORED:
      state_.fetch_and(~(StateMaximized | StateMinimized));
      SizeSet(LOWORD(lParam), HIWORD(lParam));
      state_.fetch_or(StateLayoutPending);
      StateChanged();
      break;
    case SIZE_MINIMIZED:
      state_.fetch_or(StateMinimized);
      StateChanged();
      break;
    case SIZE_MAXIMIZED:
      if (!(state_.fetch_or(StateMaximized) & StateMaximized)) {
        state_.fetch_and(~StateMinimized);
        restoreWidth_ = width_;
        restoreHeight_ = height_;
      }
      SizeSet(LOWORD(lParam), HIWORD(lParam));
      state_.fetch_or(StateLayoutPending);
      StateChanged();
      break;
    default:
      break;
    }
    return 0;
  case WM_ACTIVATE: {
    const bool active = LOWORD(wParam) != 0;
    if (active != active_)
      Activated(active);
    return fallback();
  }
  case WM_SETFOCUS: {
    if (ctrlFocus && ctrlFocus->TopWindow() == this) {
      FocusKeep(nullptr);
      ctrlFocus->Focused(true);
      return 0;
    }
    // Taken from a window that has not heard of its loss yet: that window
    // keeps its control for when it comes back.
    if (ctrlFocus)
      ctrlFocus->TopWindow()->FocusKeep(ctrlFocus);
    // Back from another window: the keys go where the user left them.
    if (ctrlWindow* kept = FocusKept())
      kept->Focused(true);
    else
      Focused(true);
    return 0;
  }
  case WM_KILLFOCUS:
    // Only a focus of ours is lost: FocusSet may already have handed
    // ctrlFocus to a control of the window that gains the focus (and kept
    // ours).
    if (ctrlFocus && ctrlFocus->TopWindow() == this) {
      FocusKeep(ctrlFocus);
      ctrlFocus->Focused(false);
    }
    return 0;
  case WM_PAINT:
    WindowPaint();
    return 0;
  case WM_TIMER:
    if (wParam != ctrlRetryTimer)
      return fallback();
    KillTimer(hwnd_, ctrlRetryTimer);
    InvalidateRect(hwnd_, nullptr, FALSE);
    return 0;
  case WM_SHOWWINDOW:
    if (wParam)
      state_.fetch_or(StateVisible);
    else
      state_.fetch_and(~StateVisible);
    StateChanged();
    return fallback();
  case WM_CANCELMODE:
    MouseRelease();
    return 0;
  case WM_GETMINMAXINFO: {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    if (maxWidth_ && info->ptMaxSize.x > LONG(maxWidth_))
      info->ptMaxSize.x = LONG(maxWidth_);
    if (maxHeight_ && info->ptMaxSize.y > LONG(maxHeight_))
      info->ptMaxSize.y = LONG(maxHeight_);
    return 0;
  }
  case WM_WINDOWPOSCHANGING:
    if (ctrlPendingRect.For(hwnd_)) {
      auto* pos = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!(pos->flags & SWP_NOMOVE)) {
        pos->x = ctrlPendingRect.left;
        pos->y = ctrlPendingRect.top;
      }
      if (!(pos->flags & SWP_NOSIZE)) {
        pos->cx = ctrlPendingRect.width;
        pos->cy = ctrlPendingRect.height;
      }
    }
    return fallback();
  case WM_NCCALCSIZE:
  case WM_NCPAINT:
  case WM_NCLBUTTONDOWN:
    return framed ? fallback() : 0; // unframed windows have no non-client area
  case WM_NCHITTEST:
    return framed ? fallback() : HTCLIENT;
  case WM_NCMOUSEMOVE:
    if (!framed)
      return 0;
    CursorSet(FrameCursorKind(wParam, ctrlCursorKind));
    return fallback();
  case WM_SETCURSOR: {
    // Sent before every pointer move over the window: the class has no
    // cursor, and the program's kind must replace whatever is showing.
    const WORD hit = LOWORD(lParam);
    if (hit == HTCLIENT)
      CursorShow(ctrlCursorKind ? ctrlCursorKind : 10);
    else if (framed)
      CursorShow(FrameCursorKind(hit, ctrlCursorKind));
    return 1;
  }
  case WM_KEYDOWN:
  case WM_KEYUP:
    return KeyOffer(message == WM_KEYDOWN ? KeyEv::KeyDown : KeyEv::KeyUp, unsigned(wParam))
               ? 0
               : fallback();
  case WM_CHAR:
    return CharReceived(wParam, lParam);
  case WM_SYSCOMMAND: {
    const WPARAM command = wParam & 0xFFF0;
    if (command == SC_CLOSE) {
      Close();
      return 0;
    }
    if ((command == SC_MINIMIZE || command == SC_MAXIMIZE) && !(state_.load() & StateMaximized)) {
      restoreX_ = x_;
      restoreY_ = y_;
    }
    return fallback();
  }
  case WM_GESTURE: {
    GESTUREINFO info{};
    info.cbSize = sizeof info;
    const auto handle = reinterpret_cast<HGESTUREINFO>(lParam);
    if (!GetGestureInfo(handle, &info))
      return fallback();
    if (!GestureDispatch(info))
      return fallback();
    CloseGestureInfoHandle(handle);
    return 0;
  }
  case WM_MOUSEMOVE: {
    const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    if (lastMove.window == hwnd_ && lastMove.x == x && lastMove.y == y)
      return 0;
    lastMove = {hwnd_, x, y};
    MouseDispatch(MouseEv::Move, LOWORD(wParam), x, y, 0);
    return 0;
  }
  case WM_LBUTTONDOWN:
  case WM_LBUTTONUP:
  case WM_LBUTTONDBLCLK:
  case WM_RBUTTONDOWN:
  case WM_RBUTTONUP:
  case WM_RBUTTONDBLCLK:
  case WM_MBUTTONDOWN:
  case WM_MBUTTONUP:
  case WM_MBUTTONDBLCLK: {
    if (message == WM_LBUTTONDBLCLK && (state_.load() & StateMinimized)) {
      Restore();
      return 0;
    }
    MouseEv kind = MouseEv::LeftDown;
    switch (message) {
    case WM_LBUTTONUP:
      kind = MouseEv::LeftUp;
      break;
    case WM_LBUTTONDBLCLK:
      kind = MouseEv::LeftDouble;
      break;
    case WM_RBUTTONDOWN:
      kind = MouseEv::RightDown;
      break;
    case WM_RBUTTONUP:
      kind = MouseEv::RightUp;
      break;
    case WM_RBUTTONDBLCLK:
      kind = MouseEv::RightDouble;
      break;
    case WM_MBUTTONDOWN:
      kind = MouseEv::MiddleDown;
      break;
    case WM_MBUTTONUP:
      kind = MouseEv::MiddleUp;
      break;
    case WM_MBUTTONDBLCLK:
      kind = MouseEv::MiddleDouble;
      break;
    default:
      break;
    }
    MouseDispatch(kind, LOWORD(wParam), GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), 0);
    return 0;
  }
  case WM_MOUSEWHEEL:
    // A screen point: made a client point.
    MouseDispatch(MouseEv::Wheel, LOWORD(wParam), GET_X_LPARAM(lParam) - x_,
                  GET_Y_LPARAM(lParam) - y_, GET_WHEEL_DELTA_WPARAM(wParam));
    return 0;
  case WM_SIZING:
    OnSizing(wParam, reinterpret_cast<RECT*>(lParam));
    return fallback();
  case WM_CAPTURECHANGED:
    captureOwner_ = nullptr;
    // The mouse has left us: a move to the same point now has another
    // control to tell (the system sends one after a release for that).
    if (lastMove.window == hwnd_ && HWND(lParam) != hwnd_)
      lastMove = {};
    return 0;
  case WM_MOVING:
    return 1;
  case WM_ENABLE:
  case WM_CHILDACTIVATE:
  case WM_STYLECHANGING:
  case WM_STYLECHANGED:
  case WM_SYNCPAINT:
  case WM_ENTERSIZEMOVE:
  case WM_EXITSIZEMOVE:
    return 0;
  case WM_DPICHANGED:
    DpiChanged(reinterpret_cast<const RECT*>(lParam));
    return 0;
  case WM_QUERYOPEN:
  case WM_ERASEBKGND:
  case WM_MOUSEACTIVATE: // a click activates
    return 1;
  case WM_GETDPISCALEDSIZE:
    ScaledSize(UINT(wParam), reinterpret_cast<SIZE*>(lParam));
    return 1;
  default:
    return fallback();
  }
}

// ---- Keys and characters ----

void ctrlWindow::FocusKeep(ctrlWindow* control) {
  focusKept_ = control;
  focusKeptLife_ = control ? control->Life() : std::weak_ptr<const void>();
}

ctrlWindow* ctrlWindow::FocusKept() {
  ctrlWindow* kept = focusKept_;
  const bool alive = kept && !focusKeptLife_.expired();
  FocusKeep(nullptr);
  // Hidden, disabled or moved elsewhere meanwhile: the window takes the
  // keys itself.
  if (!alive || kept == this || kept->TopWindow() != this || !kept->IsVisible() ||
      !kept->IsEnabled())
    return nullptr;
  return kept;
}

ctrlWindow* ctrlWindow::FocusIn() {
  return ctrlFocus && ctrlFocus->TopWindow() == this ? ctrlFocus : nullptr;
}

bool ctrlWindow::KeyOffer(KeyEv kind, unsigned code) {
  ctrlWindow* focus = FocusIn();
  if (focus && focus->KeyEvent(kind, code))
    return true;
  return focus != this && KeyEvent(kind, code);
}

LRESULT ctrlWindow::CharReceived(WPARAM wParam, LPARAM lParam) {
  const unsigned unit = unsigned(wParam);
  if (surrogate.window == hwnd_ && surrogate.high) {
    const unsigned high = surrogate.high;
    if (IsLow(unit)) {
      surrogate = {};
      const unsigned codePoint = 0x10000 + (high - 0xD800) * 0x400 + (unit - 0xDC00);
      return KeyOffer(KeyEv::Char, codePoint) ? 0 : DefWindowProcW(hwnd_, WM_CHAR, high, lParam);
    }
    if (IsHigh(unit)) {
      surrogate.high = unit;
      return 0;
    }
    // A high half without its low half goes on by itself, and the unit
    // that broke the pair is handled as usual: keeping the half would
    // swallow every later character.
    surrogate = {};
    DefWindowProcW(hwnd_, WM_CHAR, high, lParam);
  }
  if (IsHigh(unit)) {
    surrogate = {hwnd_, unit};
    return 0;
  }
  if (IsLow(unit))
    return DefWindowProcW(hwnd_, WM_CHAR, wParam, lParam); // a lone low half
  return KeyOffer(KeyEv::Char, unit) ? 0 : DefWindowProcW(hwnd_, WM_CHAR, wParam, lParam);
}

bool ctrlWindow::KeyEvent(KeyEv kind, unsigned code) {
  if (kind != KeyEv::KeyDown || code != VK_TAB)
    return false;
  // The handler may destroy this control.
  const std::weak_ptr<const void> life = Life();
  if (!DoOnEvent(EventTab) && !life.expired())
    FocusNext();
  return true;
}

// ---- Mouse ----

ctrlWindow* ctrlWindow::HitTarget(int& x, int& y) {
  ctrlWindow* target = this;
  for (;;) {
    ctrlWindow* hit = nullptr; // the last match in list order lies on top
    for (ctrlWindow* c = target->firstChild_; c; c = c->nextSibling_)
      if ((c->state_.load() & StateVisible) && c->enabled_.load() && x >= c->x_ &&
          x < c->x_ + int64_t(c->width_) && y >= c->y_ && y < c->y_ + int64_t(c->height_))
        hit = c;
    if (!hit)
      return target;
    x -= hit->x_;
    y -= hit->y_;
    target = hit;
  }
}

void ctrlWindow::MouseDispatch(MouseEv kind, unsigned keys, int x, int y, int wheel) {
  if (!enabled_.load())
    return;
  const int windowX = x, windowY = y;
  ctrlWindow* target;
  if (captureOwner_ == this) {
    target = this;
  } else if (captureOwner_) {
    target = captureOwner_;
    for (ctrlWindow* w = target; w && w != this; w = w->parent_) {
      x -= w->x_;
      y -= w->y_;
    }
  } else {
    target = HitTarget(x, y);
  }
  if (ButtonPress(kind)) {
    // The edit that loses the focus commits, and its handler may destroy
    // the target or one of its parents: then the press goes nowhere.
    const std::weak_ptr<const void> life = target->Life();
    if (!(target->style_.load() & StyleFocusable))
      FocusSet();
    else if (target != ctrlFocus)
      target->FocusSet();
    if (life.expired())
      return;
  }
  ctrlMousePos = {x, y};
  if (target == this || target != captureOwner_) {
    target->MouseEvent(kind, int(keys), wheel);
    return;
  }
  // The control that held the mouse may let it go here (the pointer left
  // it for a neighbour in one step): the control now under the pointer
  // hears of it at once, or it would take a press there for one that came
  // from nowhere. The system's own move after the release repeats this one
  // and would be dropped as a repeat.
  const std::weak_ptr<const void> life = Life();
  const std::weak_ptr<const void> held = target->Life();
  target->MouseEvent(kind, int(keys), wheel);
  if (life.expired() || captureOwner_ || GetCapture() || kind == MouseEv::Wheel)
    return;
  // Where the pointer is now, not where the message found it: the handler
  // may have moved the window, and the pointer may have moved on, perhaps
  // onto another window, where none of ours lies under it.
  int hx = windowX, hy = windowY;
  if (POINT now; GetCursorPos(&now)) {
    if (WindowFromPoint(now) != hwnd_ || !ScreenToClient(hwnd_, &now))
      return;
    hx = now.x;
    hy = now.y;
  }
  ctrlWindow* under = HitTarget(hx, hy);
  if (under == this || (!held.expired() && under == target))
    return;
  ctrlMousePos = {hx, hy};
  under->MouseEvent(MouseEv::Move, int(keys), 0);
}

void ctrlWindow::MouseEvent(MouseEv kind, int /*keys*/, int /*wheel*/) {
  switch (kind) {
  case MouseEv::LeftDown:
    DoOnEvent(EventLeftPress);
    break;
  case MouseEv::RightDown:
    DoOnEvent(EventRightPress);
    break;
  case MouseEv::LeftDouble:
    if (OnDoubleClick) {
      const std::function<void()> handler = OnDoubleClick;
      handler();
    }
    break;
  case MouseEv::Move:
    CursorSet(10);
    if (MouseCaptured())
      MouseRelease();
    break;
  default:
    break;
  }
}

void ctrlWindow::MouseCapture() {
  if (!IsVisible() || !IsEnabled())
    return;
  ctrlWindow* top = TopWindow();
  if (top->captureOwner_ == this)
    return;
  // The old owner hears of the change first, and its handler (a drop-down
  // closing) may destroy this control: then nobody keeps the mouse.
  const std::weak_ptr<const void> life = Life();
  SetCapture(top->hwnd_);
  if (life.expired()) {
    if (!top->captureOwner_ && GetCapture() == top->hwnd_)
      ReleaseCapture();
    return;
  }
  top->captureOwner_ = this;
}

bool ctrlWindow::MouseCaptured() { return TopWindow()->captureOwner_ == this; }

void ctrlWindow::MouseRelease() {
  ctrlWindow* keeper = nullptr;
  if (!(state_.load() & StateClosing)) {
    for (ctrlWindow* w = this; w; w = w->parent_) {
      if (!(w->state_.load() & StateVisible))
        break;
      if (w->flags_ & FlagKeepsCapture) {
        keeper = w;
        break;
      }
      if (w->flags_ & FlagIndependent)
        break;
    }
  }
  if (keeper) {
    // The capture passes to the container that keeps it.
    ctrlWindow* top = keeper->TopWindow();
    if (keeper->IsVisible() && keeper->IsEnabled() && top->captureOwner_ != keeper)
      keeper->MouseCapture();
    return;
  }
  ctrlWindow* release = native_ && captureOwner_ ? captureOwner_ : this;
  ctrlWindow* top = release->TopWindow();
  if (top->captureOwner_ == release) {
    top->captureOwner_ = nullptr;
    ReleaseCapture();
    return;
  }
  // The owner left during a render pass and the system capture waits for
  // the pass's end: a release asked for meanwhile (a cancel mode, a modal
  // loop disabling the window) must not find it still held.
  top->CaptureReleaseDue();
}

void ctrlWindow::CaptureReleaseDue() {
  // Unless someone took the mouse since.
  if (std::exchange(captureReleaseDue_, false) && !captureOwner_ && GetCapture() == hwnd_)
    ReleaseCapture();
}

void ctrlWindow::CursorSet(uint8_t kind) {
  if (ctrlCursorKind != kind)
    CursorShow(kind);
}

// ---- Gestures ----

bool ctrlWindow::GestureDispatch(const GESTUREINFO& info) {
  if (info.dwID == GID_BEGIN) {
    int x = info.ptsLocation.x - x_;
    int y = info.ptsLocation.y - y_;
    if (x >= 0 && y >= 0 && x < int64_t(width_) && y < int64_t(height_)) {
      gestureTarget_ = HitTarget(x, y);
      gestureTarget_->GestureBegin();
    }
    return false;
  }
  ctrlWindow* target = gestureTarget_;
  if (!target)
    return false;
  if (info.dwID == GID_END) {
    gestureTarget_ = nullptr;
    target->GestureEnd();
    return false;
  }
  int x = info.ptsLocation.x - x_;
  int y = info.ptsLocation.y - y_;
  for (ctrlWindow* w = target; w && w != this; w = w->parent_) {
    x -= w->x_;
    y -= w->y_;
  }
  ctrlMousePos = {x, y};
  if (info.dwID != GID_PAN)
    return false; // zoom, rotate, two-finger tap, press and tap
  target->GesturePan(info.dwFlags == GF_BEGIN);
  return true;
}

// ---- DPI ----

void ctrlWindow::ScaledSize(UINT dpi, SIZE* size) {
  if (!size)
    return;
  if (ctrlPendingRect.For(hwnd_)) {
    // Being placed: PositionSet places it again at the new DPI.
    size->cx = ctrlPendingRect.width;
    size->cy = ctrlPendingRect.height;
    return;
  }
  // The content of a DPI-aware window grows with the scale, and so does
  // its client area; another keeps its size in pixels. Either way the frame
  // is the one of the new DPI. The limits are pixels of the old DPI as
  // well and scale alike: a width they fix grows with the content.
  const UINT now = GetDpiForWindow(hwnd_);
  const bool scaled = (flags_ & FlagDPIAware) && now && dpi;
  const auto scale = [&](unsigned pixels) {
    return scaled ? unsigned(std::max(MulDiv(int(pixels), int(dpi), int(now)), 0)) : pixels;
  };
  const int width = int(ctrlSizeClamp(scale(width_), scale(minWidth_), scale(maxWidth_)));
  const int height = int(ctrlSizeClamp(scale(height_), scale(minHeight_), scale(maxHeight_)));
  RECT rect{0, 0, width, height};
  ClientToWindowRect(rect, dpi ? dpi : 96);
  size->cx = rect.right - rect.left;
  size->cy = rect.bottom - rect.top;
}

void ctrlWindow::DpiChanged(const RECT* suggested) {
  // The suggestion's size is our answer to WM_GETDPISCALEDSIZE. While
  // PositionSet places the window it places it itself.
  if (suggested && !ctrlPendingRect.For(hwnd_))
    SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                 suggested->right - suggested->left, suggested->bottom - suggested->top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  if (!(flags_ & FlagDPIAware))
    return; // painted at scale 1 wherever it is
  // Fonts and brushes were made at the old scale.
  ReleaseResources();
  LayoutRequest();
  InvalidateTree(true);
}

// ---- Sizing ----

void ctrlWindow::OnSizing(WPARAM edge, RECT* rect) {
  if (!rect)
    return;
  RECT frame{0, 0, LONG(width_), LONG(height_)};
  AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                     DWORD(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  const int extraW = int(frame.right - frame.left) - int(width_);
  const int extraH = int(frame.bottom - frame.top) - int(height_);
  // The dragged edge gives way; the opposite edge stays where it is, below
  // the minimum and above the maximum alike.
  int w = rect->right - extraW - rect->left;
  w = std::max(maxWidth_ ? std::min(w, int(maxWidth_)) : w, int(minWidth_));
  if (edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT)
    rect->left = rect->right - extraW - w;
  else
    rect->right = rect->left + extraW + w;
  int h = rect->bottom - extraH - rect->top;
  h = std::max(maxHeight_ ? std::min(h, int(maxHeight_)) : h, int(minHeight_));
  if (edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT)
    rect->top = rect->bottom - extraH - h;
  else
    rect->bottom = rect->top + extraH + h;
}
