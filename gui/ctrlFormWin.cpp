/*
 * Adds the framed flag and frame options at construction, keeps the unowned icon and pushes it to
 * the native window, counts disables so only the last matching Enable(true) re-enables, and
 * recentres a form lying out of view before showing it.
 */
#include "gui/ctrlForm.h"

ctrlForm::ctrlForm(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                   unsigned flags)
    : ctrlWindow(parent, x, y, width, height, flags | FlagFramed) {
  FrameOptionsSet(0x1F, 0);
}

ctrlForm::ctrlForm(ctrlWindow* parent, unsigned flags) : ctrlForm(parent, 0, 0, 100, 100, flags) {}

ctrlForm::~ctrlForm() {
  state_.fetch_or(StateClosing);
  if (icon_) {
    icon_ = nullptr;
    IconSend(nullptr);
  }
}

void ctrlForm::IconSet(HICON icon) {
  if (icon == icon_)
    return;
  icon_ = icon;
  IconSend(icon);
}

void ctrlForm::IconSend(HICON icon) {
  if (IsNative() && hwnd_)
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
}

LRESULT ctrlForm::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETICON && icon_)
    return reinterpret_cast<LRESULT>(icon_); // every size asked for
  return ctrlWindow::WindowProc(message, wParam, lParam);
}

void ctrlForm::Enable(bool enable) {
  if (!enable) {
    disableCount_.fetch_add(1);
    ctrlWindow::Enable(false);
    return;
  }
  // Down by one unless already 0; enabled only when the last is gone.
  uint32_t count = disableCount_.load();
  while (count > 0 && !disableCount_.compare_exchange_weak(count, count - 1)) {
  }
  if (count > 1)
    return;
  ctrlWindow::Enable(true);
}

void ctrlForm::Show() {
  if (State() & StateClosing)
    return; // on its way out: neither moved nor shown
  if (!IsUIThread()) {
    RunInUIThread(this, [this] { Show(); }, true);
    return;
  }
  if (!IsNative()) {
    const ctrlWindow* p = Parent();
    const bool meets = !p || (x_ <= int64_t(p->Width()) && y_ <= int64_t(p->Height()) &&
                              int64_t(x_) + width_ >= 0 && int64_t(y_) + height_ >= 0);
    if (!meets)
      Center();
  } else if (hwnd_ && !MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONULL)) {
    Center();
  }
  ctrlWindow::Show();
}
