/*
 * Loads and saves a window's client position, client size and maximized state through a settings
 * store. SettingsLoad reads each value from its older key and then its newer one, falling back to
 * the current geometry (the restore geometry while maximized), and reads sizes and the maximized
 * state only for resizable frames. It then applies them by case: never shown, maximized now, or
 * neither. SettingsSave writes the restore geometry of a maximized window and, for a minimized
 * one, a normal placement turned into client coordinates. Both close the store only when their own
 * Open returned true.
 */
#include "gui/ctrlWindowSettings.h"

#include "foundation/settingsStore.h"
#include "gui/ctrlWindow.h"

namespace S = ctrlWindowSettings;

namespace {

// Client-area geometry: the top left of the client area and its size, with the frame left out.
struct Placement {
  int x, y;
  unsigned width, height;
};

// Size keys and the maximized flag are read and written only when this returns true.
bool Resizable(uint8_t options) {
  return options & (ctrlWindow::FrameMaximizeBox | ctrlWindow::FrameMaximizable |
                    ctrlWindow::FrameResizable);
}
bool Maximizable(uint8_t options) {
  return options & (ctrlWindow::FrameMaximizeBox | ctrlWindow::FrameMaximizable);
}

// The newer value wins; an unusable one leaves the older in place.
template <class Usable>
void ReadPair(settingsStore& store, const char* older, const char* newer, int32_t& value,
              Usable usable) {
  int32_t v = value;
  store.ReadI32(older, &v, 1);
  if (usable(v))
    value = v;
  // Reset before the second read, so the newer key's check cannot see the older key's value. With
  // an older value of 100 and a newer one of INT32_MIN, value ends at 100.
  v = value;
  store.ReadI32(newer, &v, 1);
  if (usable(v))
    value = v;
}

// The normal placement of a minimized window, from the system: its own
// members hold the icon's position meanwhile.
bool NormalPlacement(HWND window, Placement& out) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!window || !GetWindowPlacement(window, &placement))
    return false;
  // Expanding an empty client rectangle gives the frame's extents as offsets. For example, left -8
  // and right 8 make the frame 16 wide.
  RECT frame{0, 0, 0, 0};
  const DWORD style = DWORD(GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD exStyle = DWORD(GetWindowLongPtrW(window, GWL_EXSTYLE));
  if (!AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, GetDpiForWindow(window)))
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
  RECT normal = placement.rcNormalPosition;
  // Workspace coordinates: shifted by whatever the work area leaves out at
  // the top left of the monitor.
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!(exStyle & WS_EX_TOOLWINDOW) &&
      GetMonitorInfoW(MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST), &info))
    OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
  // Worked example: a normal width of 816 with a 16-wide frame gives a client width of 800, and x
  // becomes normal.left + 8.
  const int width = (normal.right - normal.left) - (frame.right - frame.left);
  const int height = (normal.bottom - normal.top) - (frame.bottom - frame.top);
  if (width < 1 || height < 1)
    return false;
  out = {normal.left - frame.left, normal.top - frame.top, unsigned(width), unsigned(height)};
  return true;
}

} // namespace

void ctrlWindow::SettingsLoad(settingsStore& store) {
  const unsigned state = state_.load();
  // Taken from one snapshot of state_. While maximized, the restore fields hold the normal
  // geometry, so they are the fallback.
  const bool maximizedNow = state & StateMaximized;
  const bool opened = store.Open(false);

  int32_t x = S::NoPosition, y = S::NoPosition;
  ReadPair(store, S::OldKeyX, S::KeyX, x, S::PositionUsable);
  ReadPair(store, S::OldKeyY, S::KeyY, y, S::PositionUsable);
  if (x == S::NoPosition)
    x = maximizedNow ? restoreX_ : x_;
  if (y == S::NoPosition)
    y = maximizedNow ? restoreY_ : y_;
  unsigned width = maximizedNow ? restoreWidth_ : width_;
  unsigned height = maximizedNow ? restoreHeight_ : height_;
  bool maximized = maximizedNow;

  if (Resizable(frameOptions_)) {
    int32_t w = S::NoSize, h = S::NoSize;
    ReadPair(store, S::OldKeyWidth, S::KeyWidth, w, S::SizeUsable);
    ReadPair(store, S::OldKeyHeight, S::KeyHeight, h, S::SizeUsable);
    if (w != S::NoSize)
      width = unsigned(w);
    if (h != S::NoSize)
      height = unsigned(h);
    int32_t status = -1;
    store.ReadI32(S::OldKeyStatus, &status, 1);
    // The old status word sets maximized only when it reads other than -1. The newer boolean key
    // is read after it, so any value stored there overrides it.
    if (status != -1)
      maximized = (status & S::StatusMaximized) != 0;
    store.ReadBool(S::KeyMaximized, &maximized, 1);
  }
  if (opened)
    store.Close(false);

  const bool maximizable = Maximizable(frameOptions_);
  // Before the first show the geometry is set directly, and maximizing is left to Show through
  // StyleMaximizeAtShow.
  if (state & StateNeverShown) {
    PositionSet(x, y, width, height, false);
    if (maximizable && maximized)
      StyleSet(StyleMaximizeAtShow);
  } else if (maximizable && maximizedNow) {
    // Maximized now: the stored placement becomes the restore geometry. The window is restored and
    // placed only when the settings say it was not maximized.
    restoreX_ = x;
    restoreY_ = y;
    restoreWidth_ = width;
    restoreHeight_ = height;
    if (!maximized) {
      Restore();
      PositionSet(x, y, width, height, false);
    }
  } else {
    PositionSet(x, y, width, height, false);
    // state_ is read again because PositionSet may have changed it. The restore position is kept
    // before the system maximizes.
    if (maximizable && maximized && !(state_.load() & StateMaximized)) {
      restoreX_ = x;
      restoreY_ = y;
      if (native_ && hwnd_)
        ShowWindow(hwnd_, SW_MAXIMIZE);
    }
  }
}

void ctrlWindow::SettingsSave(settingsStore& store) {
  const unsigned state = state_.load();
  Placement p{x_, y_, width_, height_};
  if (state & StateMaximized)
    p = {restoreX_, restoreY_, restoreWidth_, restoreHeight_};
  else if (state & StateMinimized) {
    // The minimized position is the icon's, not the window's: the system's
    // normal placement when it agrees with the size, else the position
    // kept when the window was minimized.
    Placement normal{};
    // The system placement is taken only when its client size matches width_ and height_.
    // Otherwise restoreX_ and restoreY_ are used with the current size.
    if (NormalPlacement(hwnd_, normal) && normal.width == width_ && normal.height == height_)
      p = normal;
    else
      p = {restoreX_, restoreY_, width_, height_};
  }
  const bool opened = store.Open(true);
  const int32_t x = p.x, y = p.y;
  store.Write32(S::KeyX, &x, 1);
  store.Write32(S::KeyY, &y, 1);
  if (Resizable(frameOptions_)) {
    const int32_t w = int32_t(p.width), h = int32_t(p.height);
    store.Write32(S::KeyWidth, &w, 1);
    store.Write32(S::KeyHeight, &h, 1);
    // The maximized flag is saved only for maximizable frames, matching what SettingsLoad applies.
    if (Maximizable(frameOptions_)) {
      const bool maximized = state & StateMaximized;
      store.WriteBool(S::KeyMaximized, &maximized, 1);
    }
  }
  if (opened)
    store.Close(true);
}
