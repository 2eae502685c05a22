// Window tree, flags, geometry, showing, enabling and focus.
#include "gui/ctrlWindow.h"

#include <algorithm>
#include <cstdio>

#include "foundation/dbgOut.h"
#include "foundation/utf.h"
#include "gui/ctrlApp.h"
#include "gui/ctrlTimer.h"
#include "gui/ctrlWindowInternal.h"

ctrlWindow* ctrlFocus = nullptr;
ctrlPoint ctrlMousePos;
uint8_t ctrlCursorKind = 0;
ctrlPending ctrlPendingRect;
std::vector<ctrlWindow*> ctrlDeferredClose;

namespace {

// Frame options and the window-style bits each stands for, in this order.
struct FrameRow {
  uint8_t option;
  LONG_PTR style;
};
const FrameRow kFrameRows[] = {
    {ctrlWindow::FrameClosable, 0},
    {ctrlWindow::FrameMaximizeBox, WS_MAXIMIZEBOX},
    {ctrlWindow::FrameMaximizable, WS_MAXIMIZEBOX},
    {ctrlWindow::FrameMinimizeBox, WS_MINIMIZEBOX},
    {ctrlWindow::FrameResizable, WS_THICKFRAME},
    {0x10, 0},
};

// Places a window at a window rectangle: its position-changing messages
// hold it there, whatever else they would do. A placement nested inside
// (a handler moving another window) has its own, and the outer one's comes
// back after it.
void PlaceAt(HWND window, const RECT& r, UINT flags) {
  const ctrlPending outer = ctrlPendingRect;
  ctrlPendingRect = {r.left, r.top, r.right - r.left, r.bottom - r.top, true, window};
  SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
  ctrlPendingRect = outer;
}

// Whether `control` is `root` or lies below it inside root's native window.
bool Within(const ctrlWindow* control, const ctrlWindow* root) {
  for (const ctrlWindow* w = control; w; w = w->IsNative() ? nullptr : w->Parent())
    if (w == root)
      return true;
  return false;
}

} // namespace

// ---- Construction and destruction ----

ctrlWindow::ctrlWindow(ctrlWindow* parent, unsigned flags) : ctrlWindow(parent, 0, 0, 10, 10, flags) {}

ctrlWindow::ctrlWindow(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                       unsigned flags) {
  parent_ = parent;
  if (parent && !(flags & FlagIndependent)) {
    flags_ = flags & ~(FlagFramed | FlagDPIAware);
    x_ = x;
    y_ = y;
    SurfaceSizeSet(width, height);
    syncLock::Guard guard(ctrlAppObj.Lock);
    nextSibling_ = parent->firstChild_;
    parent->firstChild_ = this;
    return;
  }
  native_ = true;
  flags_ = parent ? flags : flags & ~FlagIndependent;
  style_.fetch_or(StyleFocusable);
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    if (ctrlAppObj.Windows.empty())
      ctrlAppObj.UIThreadId.store(GetCurrentThreadId());
    ctrlAppObj.Windows.push_back(this);
  }
  // Creating the window pumps no message: posted work or a close that ran
  // here could delete the owner before the window is linked into it.
  NativeCreate(x, y, width, height);
  if (parent) {
    syncLock::Guard guard(ctrlAppObj.Lock);
    nextSibling_ = parent->firstOwned_;
    parent->firstOwned_ = this;
  }
}

void ctrlWindow::ClientToWindowRect(RECT& rect, UINT dpi) {
  const DWORD style = DWORD(GetWindowLongPtrA(hwnd_, GWL_STYLE));
  const DWORD exStyle = DWORD(GetWindowLongPtrA(hwnd_, GWL_EXSTYLE));
  if (!AdjustWindowRectExForDpi(&rect, style, FALSE, exStyle, dpi))
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

void ctrlWindow::NativeCreate(int x, int y, unsigned width, unsigned height) {
  void* const caller = __builtin_return_address(0);
  DWORD exStyle = WS_EX_NOPARENTNOTIFY;
  if (flags_ & FlagToolWindow)
    exStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  if ((flags_ & FlagFramed) && !parent_)
    exStyle |= WS_EX_APPWINDOW;
  const DWORD style = (flags_ & FlagFramed) ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU : WS_POPUP;
  ctrlWindow* ownerWindow = parent_ ? parent_->TopWindow() : nullptr;
  const HWND owner = ownerWindow ? ownerWindow->hwnd_ : nullptr;

  // Wine runs every thread per-monitor aware already and refuses both
  // contexts; then there is nothing to restore.
  DPI_AWARENESS_CONTEXT previous = nullptr;
  if (flags_ & FlagDPIAware) {
    if (IsValidDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
      previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (!previous)
      previous = SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  hwnd_ = CreateWindowExW(exStyle, ctrlAppObj.ClassName.c_str(), L"Untitled", style, 0, 0, 0, 0,
                          owner, nullptr, ctrlAppObj.Instance, nullptr);
  const DWORD error = GetLastError();
  if (previous)
    SetThreadDpiAwarenessContext(previous);

  if (!hwnd_) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "ctrlWindow::ctrlWindow - Cannot create window in call from %016llX! - Error "
                  "%lu (%08lX)",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(caller)),
                  static_cast<unsigned long>(error), static_cast<unsigned long>(error));
    dbgOut(text);
    return;
  }
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  RECT rect{x, y, x + int(width), y + int(height)};
  ClientToWindowRect(rect, (flags_ & FlagDPIAware) ? GetDpiForWindow(hwnd_) : 96);
  // WM_MOVE and WM_SIZE come inside SetWindowPos (sent, not posted).
  PlaceAt(hwnd_, rect, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (width_ != width || height_ != height) {
    rect.right += int(width) - int(width_);
    rect.bottom += int(height) - int(height_);
    PlaceAt(hwnd_, rect, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  GESTURECONFIG config{0, GC_ALLGESTURES, 0};
  SetGestureConfig(hwnd_, 0, 1, &config, sizeof config);
}

ctrlWindow::~ctrlWindow() {
  // Posted work and timer ticks that name this control stop here.
  life_.reset();
  ctrlTimer.OwnerGone(this);
  if (ctrlFocus == this)
    ctrlFocus = nullptr;
  state_.fetch_or(StateClosing);
  MouseRelease();
  ctrlDeferredClose.erase(std::remove(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), this),
                          ctrlDeferredClose.end());
  if (ctrlWindow* top = native_ ? nullptr : TopWindow()) {
    if (top->captureOwner_ == this)
      top->captureOwner_ = nullptr;
    if (top->gestureTarget_ == this)
      top->gestureTarget_ = nullptr;
  }

  if (native_) {
    bool last = false;
    {
      syncLock::Guard guard(ctrlAppObj.Lock);
      auto& list = ctrlAppObj.Windows;
      list.erase(std::remove(list.begin(), list.end(), this), list.end());
      last = list.empty();
    }
    if (last)
      ctrlTimer.Stop();
  }

  // Owned windows go through WM_CLOSE. One that is busy (its window
  // procedure or modal loop is on the stack below us) cannot be deleted
  // now: it is cut loose and deleted once it has unwound.
  while (ctrlWindow* owned = firstOwned_) {
    owned->Destroy();
    MessagesProcess();
    if (firstOwned_ != owned)
      continue;
    owned->state_.fetch_or(StateClosing);
    owned->Unlink();
    owned->parent_ = nullptr;
    if (owned->hwnd_)
      SetWindowLongPtrW(owned->hwnd_, GWLP_HWNDPARENT, 0);
    if (std::find(ctrlDeferredClose.begin(), ctrlDeferredClose.end(), owned) ==
        ctrlDeferredClose.end())
      ctrlDeferredClose.push_back(owned);
  }
  while (ctrlWindow* child = firstChild_)
    delete child;
  // Children destroyed during a render pass have left the list and wait
  // for its end: they go with us.
  for (size_t i = 0; i < ctrlDeferredClose.size();) {
    ctrlWindow* w = ctrlDeferredClose[i];
    if (w->parent_ != this || w->native_) {
      ++i;
      continue;
    }
    w->Delete(); // takes itself and its own off the list: start again
    i = 0;
  }
  Canvas::ReleaseResources();

  if (parent_) {
    if (!native_)
      parent_->ChildLeaving(this);
    Unlink();
    if (!native_)
      parent_->LayoutRequest();
  }
  if (native_ && hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
  }
}

void ctrlWindow::Unlink(bool keepNext) {
  syncLock::Guard guard(ctrlAppObj.Lock);
  if (!parent_)
    return;
  ctrlWindow** link = native_ ? &parent_->firstOwned_ : &parent_->firstChild_;
  for (; *link; link = &(*link)->nextSibling_)
    if (*link == this) {
      *link = nextSibling_;
      break;
    }
  if (keepNext)
    return;
  // Siblings that left during a pass and kept us as their next go on to
  // ours: a walk standing on one of them must not reach us freed.
  NextHandOn(parent_, this, nextSibling_);
  nextSibling_ = nullptr;
}

void ctrlWindow::NextHandOn(const ctrlWindow* parent, const ctrlWindow* from, ctrlWindow* to) {
  for (ctrlWindow* w : ctrlDeferredClose)
    if (w->parent_ == parent && !w->native_ && w->nextSibling_ == from)
      w->nextSibling_ = to;
}

void ctrlWindow::LeaveDuringPass() {
  state_.fetch_and(~StateVisible);
  life_.reset();
  // Neither it nor anything inside it keeps the keyboard or the mouse.
  ctrlWindow* top = TopWindow();
  if (ctrlFocus && Within(ctrlFocus, this))
    ctrlFocus = nullptr;
  if (top->gestureTarget_ && Within(top->gestureTarget_, this))
    top->gestureTarget_ = nullptr;
  if (top->captureOwner_ && Within(top->captureOwner_, this)) {
    top->captureOwner_ = nullptr;
    top->captureReleaseDue_ = true;
  }
  // Whatever counts or indexes the parent's children for the rest of the
  // pass no longer finds it; the memory stays for the walk and the paint
  // that may stand on it. The parent paints again where it was.
  if (parent_)
    parent_->ChildLeaving(this);
  Unlink(true);
  if (parent_)
    parent_->LayoutRequest();
  ctrlDeferredClose.push_back(this);
}

void ctrlWindow::Delete() {
  // Ticks and posted work stop before the derived parts are torn down.
  state_.fetch_or(StateClosing);
  life_.reset();
  ctrlTimer.OwnerGone(this);
  delete this;
}

// ---- Tree ----

ctrlWindow* ctrlWindow::TopWindow() {
  ctrlWindow* w = this;
  while (!w->native_ && w->parent_)
    w = w->parent_;
  return w;
}

void ctrlWindow::ChildOrderSet(ctrlWindow* child, size_t position) {
  if (!child)
    return;
  {
    syncLock::Guard guard(ctrlAppObj.Lock);
    ctrlWindow** link = &firstChild_;
    while (*link && *link != child)
      link = &(*link)->nextSibling_;
    if (*link) {
      ctrlWindow** const place = link; // the child's old place, kept by what precedes it
      *link = child->nextSibling_;
      child->nextSibling_ = nullptr;
      link = &firstChild_;
      for (size_t i = 0; i < position && *link; ++i)
        link = &(*link)->nextSibling_;
      child->nextSibling_ = *link;
      *link = child;
      // As when it is deleted: a walk standing on a control that left
      // during the pass goes on to what now follows the child's old place
      // (the child itself when it went back there), not to its new place,
      // which would skip what lies between.
      NextHandOn(this, child, *place);
    }
  }
  if ((child->state_.load() & StateVisible) &&
      ((child->flags_ & FlagIndependent) || !child->parent_ || child->parent_->IsVisible()))
    LayoutRequest();
}

bool ctrlWindow::IsVisible() const {
  for (const ctrlWindow* w = this; w; w = w->parent_) {
    if (!(w->state_.load() & StateVisible))
      return false;
    if (w->flags_ & FlagIndependent)
      break;
  }
  return true;
}

bool ctrlWindow::IsEnabled() const {
  for (const ctrlWindow* w = this; w; w = w->parent_) {
    if (!w->enabled_.load())
      return false;
    if (w->flags_ & FlagIndependent)
      break;
  }
  return true;
}

bool ctrlWindow::IsDPIAware() { return (TopWindow()->flags_ & FlagDPIAware) != 0; }

bool ctrlWindow::DoOnEvent(int code) {
  const std::function<bool(int)> handler = OnEvent; // the handler may replace OnEvent
  return handler ? handler(code) : false;
}

void ctrlWindow::Activated(bool active) { active_ = active; }

// ---- Geometry ----

void ctrlWindow::PositionSet(int x, int y, unsigned width, unsigned height, bool force) {
  width = ctrlSizeClamp(width, minWidth_, maxWidth_);
  height = ctrlSizeClamp(height, minHeight_, maxHeight_);
  if (!force && x == x_ && y == y_ && width == width_ && height == height_)
    return;
  if (native_) {
    if (!hwnd_)
      return;
    const RECT client{x, y, x + int(width), y + int(height)};
    if (flags_ & FlagDPIAware) {
      // Placing the window may move it onto a monitor of another DPI,
      // whose frame differs: place it again until the DPI holds (a few
      // rounds at most; monitors cannot keep handing it back and forth).
      // A resize handler that runs a loop may have it deleted meanwhile.
      const std::weak_ptr<const void> life = Life();
      UINT dpi = GetDpiForWindow(hwnd_);
      for (int round = 0; round < 4; ++round) {
        RECT rect = client;
        ClientToWindowRect(rect, dpi);
        PlaceAt(hwnd_, rect, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
        if (life.expired())
          return;
        const UINT now = GetDpiForWindow(hwnd_);
        if (now == dpi)
          break;
        dpi = now;
      }
    } else {
      RECT rect = client;
      AdjustWindowRectEx(&rect, DWORD(GetWindowLongPtrA(hwnd_, GWL_STYLE)), FALSE,
                         DWORD(GetWindowLongPtrA(hwnd_, GWL_EXSTYLE)));
      PlaceAt(hwnd_, rect, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return;
  }
  x_ = x;
  y_ = y;
  Moved();
  if (width != width_ || height != height_) {
    // The resize handler may destroy this window or its parent; the
    // parent that stays has heard of it then.
    const std::weak_ptr<const void> life = Life();
    SizeSet(width, height);
    if (life.expired())
      return;
  } else {
    Invalidate(true);
  }
  if (parent_)
    parent_->LayoutRequest();
}

void ctrlWindow::SizeSet(unsigned width, unsigned height) {
  if (width == width_ && height == height_)
    return;
  if (!(state_.load() & StateMinimized)) {
    const int dw = int(width) - int(width_);
    const int dh = int(height) - int(height_);
    // Each child's resize handler may destroy it, a sibling or this window:
    // the anchored children are taken first, and each is placed while it
    // lives.
    constexpr unsigned follows =
        StyleFollowWidth | StyleFollowHeight | StyleFollowRight | StyleFollowBottom;
    std::vector<std::pair<ctrlWindow*, std::weak_ptr<const void>>> anchored;
    for (ctrlWindow* child = firstChild_; child; child = child->nextSibling_)
      if (child->style_.load() & follows)
        anchored.emplace_back(child, child->Life());
    const std::weak_ptr<const void> life = Life();
    for (const auto& [child, alive] : anchored) {
      if (alive.expired())
        continue;
      const unsigned style = child->style_.load();
      int x = child->x_, y = child->y_;
      int w = int(child->width_), h = int(child->height_);
      if (dw) {
        if (style & StyleFollowWidth)
          w = std::max(0, w + dw);
        else if (style & StyleFollowRight)
          x += dw;
      }
      if (dh) {
        if (style & StyleFollowHeight)
          h = std::max(0, h + dh);
        else if (style & StyleFollowBottom)
          y += dh;
      }
      if (x == child->x_ && y == child->y_ && unsigned(w) == child->width_ &&
          unsigned(h) == child->height_)
        continue;
      child->PositionSet(x, y, unsigned(w), unsigned(h), false);
      if (life.expired())
        return;
    }
  }
  width_ = width;
  height_ = height;
  ReleaseResources(); // the bitmap is made anew, at the new size, at the next paint
  Invalidate(true);
  DoOnEvent(EventResized);
}

void ctrlWindow::WidthSet(unsigned width) {
  width = ctrlSizeClamp(width, minWidth_, maxWidth_);
  if (width != width_)
    PositionSet(x_, y_, width, height_, false);
}

void ctrlWindow::HeightSet(unsigned height) {
  height = ctrlSizeClamp(height, minHeight_, maxHeight_);
  if (height != height_)
    PositionSet(x_, y_, width_, height, false);
}

void ctrlWindow::WidthLimitsSet(unsigned minimum, unsigned maximum) {
  if (minimum == minWidth_ && maximum == maxWidth_)
    return;
  minWidth_ = minimum;
  maxWidth_ = maximum;
  WidthSet(width_);
}

void ctrlWindow::HeightLimitsSet(unsigned minimum, unsigned maximum) {
  if (minimum == minHeight_ && maximum == maxHeight_)
    return;
  minHeight_ = minimum;
  maxHeight_ = maximum;
  if (height_ < minimum)
    PositionSet(x_, y_, width_, minimum, false);
  else if (maximum && height_ > maximum)
    PositionSet(x_, y_, width_, maximum, false);
}

void ctrlWindow::BorderWidthSet(unsigned width) {
  if (uint64_t(width) * 2 > width_)
    width = width_ / 2;
  if (uint64_t(width) * 2 > height_)
    width = height_ / 2;
  if (width == borderWidth_)
    return;
  borderWidth_ = width;
  Invalidate(true);
}

unsigned ctrlWindow::BorderSize(uint8_t style, unsigned width) {
  switch (style) {
  case 1:
  case 2:
  case 3:
    return width;
  case 4:
  case 5:
    return 2 * width;
  default:
    return 0;
  }
}

void ctrlWindow::Center() {
  int left = 0, top = 0, width = 0, height = 0;
  if (native_) {
    const HWND nearWindow = parent_ && parent_->TopWindow()->hwnd_ ? parent_->TopWindow()->hwnd_ : hwnd_;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor = MonitorFromWindow(nearWindow, MONITOR_DEFAULTTONEAREST);
    if (monitor && GetMonitorInfoW(monitor, &info)) {
      left = info.rcWork.left;
      top = info.rcWork.top;
      width = info.rcWork.right - info.rcWork.left;
      height = info.rcWork.bottom - info.rcWork.top;
    } else {
      width = int(ctrlAppObj.WorkWidth);
      height = int(ctrlAppObj.WorkHeight);
    }
  } else if (parent_) {
    width = int(parent_->width_);
    height = int(parent_->height_);
  }
  PositionSet(left + (width - int(width_)) / 2, top + (height - int(height_)) / 2, width_,
              height_, false);
}

bool ctrlWindow::ScreenWorkArea(int& x, int& y, RECT& area) {
  for (ctrlWindow* w = this; w; w = w->native_ ? nullptr : w->parent_) {
    x += w->x_;
    y += w->y_;
  }
  const HMONITOR monitor = MonitorFromPoint(POINT{x, y}, MONITOR_DEFAULTTONULL);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor && GetMonitorInfoW(monitor, &info)) {
    area = {info.rcWork.left, info.rcWork.top, info.rcWork.right - 1, info.rcWork.bottom - 1};
    return true;
  }
  if (x >= 0 && y >= 0 && x < int(ctrlAppObj.WorkWidth) && y < int(ctrlAppObj.WorkHeight)) {
    area = {0, 0, LONG(ctrlAppObj.WorkWidth) - 1, LONG(ctrlAppObj.WorkHeight) - 1};
    return true;
  }
  return false;
}

// ---- Appearance and state ----

void ctrlWindow::CaptionSet(const char* text) {
  if (!text)
    text = "";
  if (caption_ == text)
    return;
  caption_ = text;
  if (native_)
    RunInUIThread(
        this,
        [this] {
          std::wstring wide;
          utf8To16(wide, caption_.c_str(), caption_.size());
          SendMessageW(hwnd_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        },
        true);
  Invalidate(true);
  if (parent_)
    parent_->ChildChanged(this);
}

void ctrlWindow::StyleSet(unsigned bits) {
  if ((flags_ & FlagOwnStyles) && bits > 0x40) {
    style_.fetch_or(bits & ~0x7Fu);
    bits &= 0x7Fu;
    Invalidate(true);
  }
  if (native_ && (bits & StyleTopmost) && !(style_.fetch_or(StyleTopmost) & StyleTopmost))
    SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  style_.fetch_or(bits & ~StyleTopmost);
}

void ctrlWindow::StyleClear(unsigned bits) {
  if ((flags_ & FlagOwnStyles) && bits > 0x40) {
    style_.fetch_and(~(bits & ~0x7Fu));
    bits &= 0x7Fu;
    Invalidate(true);
  }
  if (native_ && (bits & StyleTopmost) && (style_.fetch_and(~StyleTopmost) & StyleTopmost))
    SetWindowPos(hwnd_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  style_.fetch_and(~(bits & ~StyleTopmost));
}

void ctrlWindow::FrameOptionsSet(uint8_t set, uint8_t clear) {
  if (!native_ || !(flags_ & FlagFramed))
    return;
  const uint8_t both = set & clear;
  set &= uint8_t(~both);
  clear &= uint8_t(~both);
  if (!set && !clear)
    return;
  const uint8_t before = frameOptions_;
  // The new frame changes the client area at once (WM_SIZE arrives inside
  // SetWindowPos): keep the placement from before to restore it.
  const int x = x_, y = y_;
  const unsigned width = width_, height = height_;
  frameOptions_ = uint8_t((frameOptions_ | set) & ~clear);
  LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_STYLE);
  for (const FrameRow& row : kFrameRows) {
    if (set & row.option)
      style |= row.style;
    if (clear & row.option)
      style &= ~row.style;
  }
  SetWindowLongPtrW(hwnd_, GWL_STYLE, style);
  SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  if ((before ^ frameOptions_) & FrameResizable)
    PositionSet(x, y, width, height, true); // the client area survives the new frame
}

void ctrlWindow::BackColourSet(int32_t colour) {
  if (colour == backColour_)
    return;
  backColour_ = colour;
  Invalidate(true);
}

void ctrlWindow::FrameColourSet(int32_t colour) {
  if (colour == frameColour_)
    return;
  frameColour_ = colour;
  Invalidate(true);
}

void ctrlWindow::BorderStyleSet(uint8_t style) {
  if (style == borderStyle_)
    return;
  borderStyle_ = style;
  Invalidate(true);
}

// ---- Showing ----

void ctrlWindow::Show() {
  if (state_.load() & StateClosing)
    return; // destroyed: never seen again
  if (!IsUIThread()) {
    RunInUIThread(this, [this] { Show(); }, true);
    return;
  }
  Invalidate(true);
  if (native_) {
    if (state_.load() & StateVisible) {
      if (state_.load() & StateMinimized)
        ShowWindow(hwnd_, SW_RESTORE);
      else
        BringWindowToTop(hwnd_);
    } else {
      ShowWindow(hwnd_, (flags_ & FlagFramed) ? SW_SHOW : SW_SHOWNA);
    }
    if (hwnd_ && !MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL))
      Center(); // off every screen
  } else if (!(state_.fetch_or(StateVisible) & StateVisible)) {
    if (parent_)
      parent_->LayoutRequest();
    StateChanged();
  }
  if ((state_.fetch_and(~StateNeverShown) & StateNeverShown) &&
      (style_.load() & StyleMaximizeAtShow) && native_) {
    MessagesProcess();
    if (!(state_.load() & StateMaximized)) {
      restoreX_ = x_;
      restoreY_ = y_;
      ShowWindow(hwnd_, SW_MAXIMIZE);
    }
    MessagesProcess();
  }
}

void ctrlWindow::Hide() {
  if (!IsUIThread()) {
    RunInUIThread(this, [this] { Hide(); }, true);
    return;
  }
  if (state_.load() & StateMinimized)
    Restore();
  if (!(state_.fetch_and(~StateVisible) & StateVisible))
    return;
  MouseRelease();
  // Only a focus inside what is hidden goes; hiding a neighbour of the
  // focused control leaves it alone. An edit that loses it commits, and
  // its handler may destroy this window.
  if (ctrlFocus && Within(ctrlFocus, this)) {
    const std::weak_ptr<const void> life = Life();
    ctrlFocus->Focused(false);
    if (life.expired())
      return;
  }
  ReleaseResources();
  if (native_) {
    ShowWindow(hwnd_, SW_HIDE);
  } else {
    if (parent_)
      parent_->LayoutRequest();
    StateChanged();
  }
}

void ctrlWindow::Restore() {
  if (!(state_.load() & (StateMaximized | StateMinimized)))
    return;
  if (native_)
    ShowWindow(hwnd_, SW_RESTORE);
  else
    state_.fetch_and(~(StateMaximized | StateMinimized));
}

void ctrlWindow::Maximize() {
  if (state_.load() & StateNeverShown) {
    StyleSet(StyleMaximizeAtShow);
    return;
  }
  if (state_.load() & StateMaximized)
    return;
  restoreX_ = x_;
  restoreY_ = y_;
  if (native_)
    ShowWindow(hwnd_, SW_MAXIMIZE);
}

// ---- Enabling and focus ----

void ctrlWindow::Enable(bool enable) {
  if (enabled_.exchange(enable ? 1 : 0) == (enable ? 1 : 0))
    return;
  if (!enable) {
    MouseRelease();
    if (ctrlFocus == this) {
      // An edit that loses the focus commits, and its handler may destroy
      // this control.
      const std::weak_ptr<const void> life = Life();
      for (ctrlWindow* w = parent_; w; w = w->parent_) {
        if ((w->state_.load() & StateVisible) &&
            ((w->flags_ & FlagIndependent) || !w->parent_ || w->parent_->IsVisible())) {
          w->FocusSet();
          break;
        }
      }
      if (life.expired())
        return;
    }
  }
  if (!native_) {
    InvalidateTree(true);
    if (parent_)
      parent_->ChildChanged(this);
    return;
  }
  if (IsUIThread()) {
    // At once: enabled by a later post, the owner of a box that has just
    // closed would let the system activate another program in between.
    EnableWindow(hwnd_, enable);
    InvalidateTree(true);
    return;
  }
  // Whatever holds when the post runs: posts of opposite calls may meet.
  RunInUIThread(
      this,
      [this] {
        EnableWindow(hwnd_, enabled_.load() != 0);
        InvalidateTree(true);
      },
      true);
}

void ctrlWindow::Focused(bool gained) {
  if (!gained) {
    if (ctrlFocus == this)
      ctrlFocus = nullptr;
    return;
  }
  if (!parent_ || (style_.load() & StyleFocusable) || (flags_ & FlagIndependent)) {
    ctrlFocus = this;
    return;
  }
  ctrlWindow* top = TopWindow();
  if (top != this)
    top->FocusSet();
}

void ctrlWindow::FocusSet() {
  ctrlWindow* top = TopWindow();
  const HWND handle = top->hwnd_;
  // An edit that loses the focus commits, and its handler may destroy this
  // control: then nothing takes the focus.
  const std::weak_ptr<const void> life = Life();
  if (GetFocus() != handle) {
    // The old control hears of its loss here: the system's WM_KILLFOCUS
    // goes to the other native window, which no longer holds ctrlFocus.
    // That window keeps it for when it is activated again.
    if (ctrlFocus && ctrlFocus != this) {
      if (ctrlWindow* old = ctrlFocus->TopWindow(); old != top)
        old->FocusKeep(ctrlFocus);
      ctrlFocus->Focused(false);
    }
    if (life.expired())
      return;
    ctrlFocus = this;
    BringWindowToTop(handle);
    SetFocus(handle);
    return;
  }
  if (ctrlFocus == this)
    return;
  if (ctrlFocus)
    ctrlFocus->Focused(false);
  if (!life.expired())
    Focused(true);
}

void ctrlWindow::FocusBack() {
  ctrlWindow* top = TopWindow();
  if (top != this) {
    FocusSet();
    return;
  }
  if (ctrlFocus && ctrlFocus != this && ctrlFocus->TopWindow() == this) {
    ctrlFocus->FocusSet(); // given back already, maybe without the system's keys
    return;
  }
  if (ctrlWindow* kept = FocusKept())
    kept->FocusSet();
  else
    FocusSet();
}

void ctrlWindow::FocusNext() {
  if ((flags_ & FlagIndependent) || !parent_)
    return;
  ctrlWindow* above = nullptr; // smallest index above ours
  ctrlWindow* below = nullptr; // smallest index overall, for the wrap
  for (ctrlWindow* c = parent_->firstChild_; c; c = c->nextSibling_) {
    // A hidden or disabled control cannot take the keyboard.
    if (c == this || c->tabIndex_ == 0 || c->tabIndex_ == tabIndex_ || !c->IsVisible() ||
        !c->IsEnabled())
      continue;
    if (c->tabIndex_ > tabIndex_ && (!above || c->tabIndex_ < above->tabIndex_))
      above = c;
    if (c->tabIndex_ < tabIndex_ && (!below || c->tabIndex_ < below->tabIndex_))
      below = c;
  }
  if (ctrlWindow* next = above ? above : below)
    next->FocusSet();
}
