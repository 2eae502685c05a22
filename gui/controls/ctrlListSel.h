// The list box: rows with a selection, a hover highlight, optional check
// marks and a vertical scroll bar while the rows do not fit. As a popup
// (the drop-down of a combo box) it is its own topmost window that keeps
// the mouse capture, so that a press outside it closes it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "gui/controls/ctrlListBase.h"

class ctrlSlider;

class ctrlListSel : public ctrlListBase {
public:
  // Creation flags: popup; the popup's capture and outside-press rules only.
  static constexpr unsigned FlagPopup = 0x100;
  static constexpr unsigned FlagCaptureRules = 0x200;
  // Style bit: check list.
  static constexpr unsigned StyleCheckList = 0x80;
  // State bit: a left press on the rows waits for its release.
  static constexpr unsigned StatePressed = 0x8000;
  // OnEvent code of a popup that lost the capture to another window or
  // whose program lost the activation.
  static constexpr int EventDismiss = 6;
  // The scroll bar's width outside a popup.
  static constexpr unsigned BarWidth = 14;

  ctrlListSel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, unsigned flags);
  ~ctrlListSel() override;

  // Where a drop-down `height` tall opens for `owner`, in screen
  // coordinates: below it, above it when it would pass the bottom of the
  // work area, and inside the work area either way.
  static void DropDownPlace(ctrlWindow& owner, unsigned height, int& x, int& y);
  // The creation flags of an owner's drop-down.
  static unsigned DropDownFlags(ctrlWindow& owner);

  void ItemAdd(const char* text);
  void ItemsAdd(const std::vector<std::string>& texts);

  // The check marks (one byte per item, 0 or 1) and how many are set.
  bool Checked(uint64_t item) const { return item < checks_.size() && checks_[item]; }
  int64_t CheckedCount() const { return checkedCount_.load(); }
  // Sets a mark and keeps the count in step.
  void CheckedSet(uint64_t item, bool checked);
  uint64_t HoverRow() const { return hover_; }
  uint64_t FirstRow() const;
  ctrlSlider* ScrollBar() const { return bar_; }

  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

  std::function<void()> OnClick;
  int32_t SelectionColour = -1;

private:
  bool PopupRules() const { return (Flags() & (FlagPopup | FlagCaptureRules)) != 0; }
  // Whether this list or one of its descendants holds the capture.
  bool CaptureInside();

  ctrlSlider* bar_ = nullptr;
  uint64_t hover_ = UINT64_MAX;
  uint64_t pressed_ = UINT64_MAX; // the row under the press
  std::vector<uint8_t> checks_;
  std::atomic<int64_t> checkedCount_{0};
};
