// The main window's placement: the stored position and size, the height it
// has with a receiver view, and its place on the screen.
#include "app/gnssCommUI.h"

#include <algorithm>

#include "gui/ctrlWindowSettings.h"

// The stored position and size, over the centred placement.
void gnssComm::UI::GeometryLoad() {
  namespace S = ctrlWindowSettings;
  const int centredX = X(), centredY = Y();
  SettingsLoad(store_);
  positionLoaded_ = X() != centredX || Y() != centredY;
  // The height with a view is the stored one as it is, not the one the
  // window got: the system holds a window to about its screen's size, and
  // a height from a taller monitor is kept for it.
  int32_t height = S::NoSize;
  for (const char* key : {S::OldKeyHeight, S::KeyHeight}) {
    int32_t v = height;
    store_.ReadI32(key, &v, 1);
    if (S::SizeUsable(v))
      height = v;
  }
  if (height != S::NoSize)
    viewHeight_ = unsigned(height);
}

void gnssComm::UI::GeometrySave() {
  SettingsSave(store_);
  if (viewHeight_ != 0) {
    // Only the top rows high without a view, or limited to this screen:
    // the next start gets the height the view is to have.
    const int32_t height = int32_t(viewHeight_);
    store_.Write32(ctrlWindowSettings::KeyHeight, &height, 1);
  }
}

// With a view: gives the window back the height it is to have with one,
// once its placement is its own (not minimized, not maximized), and then
// keeps the height the user gives it. A height from a taller monitor is
// limited to this one, and kept for the next start as it is until the user
// sets another.
void gnssComm::UI::ViewHeightKeep() {
  const unsigned state = State();
  const bool normal = !(state & (StateMinimized | StateMaximized));
  if (viewHeightDue_) {
    if (!normal)
      return;
    viewHeightDue_ = false;
    if (viewHeight_ != 0) {
      viewHeightLimited_ = HeightOnScreen(viewHeight_);
      PositionSet(X(), Y(), Width(), viewHeightLimited_, false);
      // A screen lower than the window's least height: the window got that
      // height, which is the limited one and not the user's.
      if (viewHeightLimited_ != viewHeight_)
        viewHeightLimited_ = Height();
    }
  }
  if (normal) {
    if (Height() != viewHeightLimited_) {
      viewHeight_ = Height();
      viewHeightLimited_ = 0;
    }
  } else if (state & StateMaximized) {
    // Restored to the height limited to this screen, the window is still
    // at ours, and the stored one stays.
    if (RestoreHeight() != viewHeightLimited_) {
      viewHeight_ = RestoreHeight();
      viewHeightLimited_ = 0;
    }
  }
}

// The largest client height whose window, frame and all, fits the work
// area of the monitor under the client's top-left corner, the one the
// window is then kept on; the height itself when smaller.
unsigned gnssComm::UI::HeightOnScreen(unsigned height) {
  RECT frame{};
  RECT area{};
  int left = 0, top = 0;
  if (!IsNative() || !Handle() || !GetWindowRect(Handle(), &frame) ||
      !ScreenWorkArea(left, top, area))
    return height;
  const int frameHeight = int(frame.bottom - frame.top) - int(Height());
  const int most = int(area.bottom - area.top) + 1 - std::max(frameHeight, 0);
  return most > 0 ? std::min(height, unsigned(most)) : height;
}

// Grown for the view from a place chosen for the smaller window (centred
// at first start), the window is kept on its screen, frame and all; a
// window the user has put partly off the screen stays where it is.
void gnssComm::UI::KeepOnScreen(int oldRight, int oldBottom) {
  int x = X(), y = Y();
  int left = 0, top = 0;
  RECT area{};
  if (IsNative() && ScreenWorkArea(left, top, area)) {
    // The frame around the client area.
    RECT frame{x, y, x + int(Width()), y + int(Height())};
    if (Handle())
      GetWindowRect(Handle(), &frame);
    const int frameLeft = std::max(x - int(frame.left), 0);
    const int frameTop = std::max(y - int(frame.top), 0);
    const int frameRight = std::max(int(frame.right) - (x + int(Width())), 0);
    const int frameBottom = std::max(int(frame.bottom) - (y + int(Height())), 0);
    const int right = x + int(Width()) + frameRight, bottom = y + int(Height()) + frameBottom;
    oldRight += frameRight;
    oldBottom += frameBottom;
    if (right > oldRight && right > area.right + 1 && oldRight <= area.right + 1)
      x = std::max(int(area.left) + frameLeft, int(area.right) + 1 - frameRight - int(Width()));
    if (bottom > oldBottom && bottom > area.bottom + 1 && oldBottom <= area.bottom + 1)
      y = std::max(int(area.top) + frameTop, int(area.bottom) + 1 - frameBottom - int(Height()));
  }
  PositionSet(x, y, Width(), Height(), false);
}
