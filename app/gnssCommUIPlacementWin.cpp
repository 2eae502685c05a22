// The main window's placement: the stored position and size, the height it
// has with a receiver view, and its place on the screen.
#include "app/gnssCommUI.h"

#include <algorithm>

#include "gui/ctrlWindowSettings.h"

// The stored position and size, over the centred placement.
void gnssComm::UI::GeometryLoad() {
  const int centredX = X(), centredY = Y();
  const unsigned formHeight = Height();
  SettingsLoad(store_);
  positionLoaded_ = X() != centredX || Y() != centredY;
  if (Height() != formHeight)
    viewHeight_ = Height();
}

void gnssComm::UI::GeometrySave() {
  SettingsSave(store_);
  if (viewHeightDue_ && viewHeight_ != 0) {
    // Only the top rows high without a view: the next start gets the
    // height the view is to have.
    const int32_t height = int32_t(viewHeight_);
    store_.Write32(ctrlWindowSettings::KeyHeight, &height, 1);
  }
}

// With a view: gives the window back the height it is to have with one,
// once its placement is its own (not minimized, not maximized), and then
// keeps the height the user gives it.
void gnssComm::UI::ViewHeightKeep() {
  const unsigned state = State();
  const bool normal = !(state & (StateMinimized | StateMaximized));
  if (viewHeightDue_) {
    if (!normal)
      return;
    viewHeightDue_ = false;
    if (viewHeight_ != 0)
      PositionSet(X(), Y(), Width(), viewHeight_, false);
  }
  if (normal)
    viewHeight_ = Height();
  else if (state & StateMaximized)
    viewHeight_ = RestoreHeight();
}

// Grown for the view from a place chosen for the smaller window (centred
// at first start), the window is kept on its screen; a window the user
// has put partly off the screen stays where it is.
void gnssComm::UI::KeepOnScreen(int oldRight, int oldBottom) {
  int x = X(), y = Y();
  int left = 0, top = 0;
  RECT area{};
  if (IsNative() && ScreenWorkArea(left, top, area)) {
    const int right = x + int(Width()), bottom = y + int(Height());
    if (right > oldRight && right > area.right + 1 && oldRight <= area.right + 1)
      x = std::max(int(area.left), int(area.right) + 1 - int(Width()));
    if (bottom > oldBottom && bottom > area.bottom + 1 && oldBottom <= area.bottom + 1)
      y = std::max(int(area.top), int(area.bottom) + 1 - int(Height()));
  }
  PositionSet(x, y, Width(), Height(), false);
}
