// The framed top-level window: caption bar, system menu, close, maximize
// and minimize boxes, an icon, and a disable counter so that nested modal
// loops can each disable it. With a parent and without the independent
// flag it is a windowless panel instead (the frame options do nothing).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>

#include "gui/ctrlWindow.h"

class ctrlForm : public ctrlWindow {
public:
  ctrlForm(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags);
  ctrlForm(ctrlWindow* parent, unsigned flags);

  // Not owned: the form never destroys it.
  void IconSet(HICON icon);
  HICON Icon() const { return icon_; }
  // Enable(false) calls not yet matched by an Enable(true).
  uint32_t DisableCount() const { return disableCount_.load(); }

  // ---- ctrlWindow ----
  ~ctrlForm() override;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;
  void Enable(bool enable) override;
  // Brings a form that lies off every screen (or outside its parent) back
  // first, centred.
  void Show() override;

protected:
  // Tells the native window its icon; nothing for a windowless form.
  void IconSend(HICON icon);

private:
  std::atomic<uint32_t> disableCount_{0};
  HICON icon_ = nullptr;
};
