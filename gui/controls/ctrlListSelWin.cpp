/*
 * Runs the list box: it adds items and check marks, paints the visible rows, and turns presses and
 * moves into hover, selection and OnClick. A scroll bar is made while the rows outgrow the client
 * area and destroyed once they fit. Its value holds the negated first row, which FirstRow reads
 * back for both painting and hit testing. Under the popup rules, Paint takes the capture back so
 * that a press outside still reaches MouseEvent. A drop-down never activates, and losing the
 * capture or the activation raises EventDismiss.
 */
#include "gui/controls/ctrlListSel.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "gui/controls/ctrlLayoutMath.h"
#include "gui/controls/ctrlSlider.h"

namespace {

// The deepest visible, enabled window under (x, y) inside `w`, with the
// point made local to it.
ctrlWindow* Under(ctrlWindow* w, int& x, int& y) {
  // Children are tried in sibling order without stopping, so among overlapping hits the last one
  // wins; the descent ends at a window with no child under the point.
  for (;;) {
    ctrlWindow* hit = nullptr;
    for (ctrlWindow* c = w->FirstChild(); c; c = c->NextSibling())
      if ((c->State() & ctrlWindow::StateVisible) && c->IsEnabledSelf() && x >= c->X() &&
          x < c->X() + int64_t(c->Width()) && y >= c->Y() && y < c->Y() + int64_t(c->Height()))
        hit = c;
    if (!hit)
      return w;
    x -= hit->X();
    y -= hit->Y();
    w = hit;
  }
}

} // namespace

ctrlListSel::ctrlListSel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, unsigned flags)
    : ctrlListBase(parent, x, y, w, h, flags) {
  if ((flags & FlagPopup) && parent)
    FontCopy(*parent);
}

ctrlListSel::~ctrlListSel() {
  state_.fetch_or(StateClosing);
  OnClick = nullptr;
}

// Starts just under the owner in its coordinates. If ScreenWorkArea fails, it returns before the
// clamping. Example: y is 920 after the call, owner 20 tall, height 200, work area bottom 1039.
// 1120 passes 1040, so y becomes 700 and the list ends at the owner's top.
void ctrlListSel::DropDownPlace(ctrlWindow& owner, unsigned height, int& x, int& y) {
  x = 0;
  y = int(owner.Height());
  RECT area{};
  if (!owner.ScreenWorkArea(x, y, area))
    return;
  if (y + int64_t(height) > area.bottom + 1)
    y -= int(owner.Height() + height); // above the owner
  // The area's bottom and right are treated as the last pixel row and column, hence the + 1; the
  // drop-down is taken to be as wide as its owner.
  y = int(std::max<int64_t>(std::min<int64_t>(y, int64_t(area.bottom) + 1 - height), area.top));
  x = int(std::max<int64_t>(std::min<int64_t>(x, int64_t(area.right) + 1 - owner.Width()), area.left));
}

unsigned ctrlListSel::DropDownFlags(ctrlWindow& owner) {
  unsigned flags = FlagPopup | FlagToolWindow | FlagIndependent | FlagKeepsCapture;
  if (owner.IsDPIAware())
    flags |= FlagDPIAware;
  return flags;
}

void ctrlListSel::ItemAdd(const char* text) {
  items_.emplace_back(text ? text : "");
  const uint64_t n = items_.size();
  // The selection is remapped only when it named an existing item before this add. A selection
  // equal to the old count, such as the initial 0 on an empty list, is left alone and so now names
  // the new item.
  if (Selection < n - 1) {
    // Duplicates: the selection names the first item of its text.
    const uint64_t first = IndexOf(items_[Selection]);
    if (first < n)
      Selection = first;
  }
  checks_.resize(n, 0);
  Invalidate(true);
}

void ctrlListSel::ItemsAdd(const std::vector<std::string>& texts) {
  for (const std::string& t : texts)
    ItemAdd(t.c_str());
}

void ctrlListSel::CheckedSet(uint64_t item, bool checked) {
  if (item >= checks_.size() || bool(checks_[item]) == checked)
    return;
  checks_[item] = checked ? 1 : 0;
  checkedCount_.fetch_add(checked ? 1 : -1);
  Invalidate(true);
}

uint64_t ctrlListSel::FirstRow() const {
  // The bar runs from -S to 0, with its value holding the negated first row; rounding and the
  // floor at 0 turn any value into a row index.
  return bar_ ? uint64_t(std::max(0.0, -std::round(bar_->Value()))) : 0;
}

bool ctrlListSel::CaptureInside() {
  const ctrlWindow* owner = TopWindow()->CaptureOwner();
  // Climbs from the capture holder through its parents but stops at a native window, so only this
  // list or a non-native descendant such as its bar counts.
  for (const ctrlWindow* w = owner; w; w = w->IsNative() ? nullptr : w->Parent())
    if (w == this)
      return true;
  return false;
}

LRESULT ctrlListSel::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  // A drop-down leaves the activation where it is.
  if (Flags() & FlagPopup) {
    if (message == WM_MOUSEACTIVATE)
      return MA_NOACTIVATE;
    // For WM_CAPTURECHANGED, lParam names the window gaining the capture, so passing it to this
    // list itself is not a loss; the default handling runs before EventDismiss.
    const bool captureLost = message == WM_CAPTURECHANGED && HWND(lParam) != Handle();
    const bool deactivated = message == WM_ACTIVATEAPP && !wParam;
    if (captureLost || deactivated) {
      const LRESULT result = ctrlListBase::WindowProc(message, wParam, lParam);
      DoOnEvent(EventDismiss);
      return result;
    }
  }
  return ctrlListBase::WindowProc(message, wParam, lParam);
}

void ctrlListSel::Paint() {
  // The popup holds the capture, unless its own scroll bar holds it for a
  // drag or paging in progress.
  if (PopupRules() && !CaptureInside())
    MouseCapture();
  ctrlListBase::Paint();
  const uint32_t R = ctrlLayoutMath::ListRowHeight(RowHeight);
  const int64_t H = std::max<int64_t>(int64_t(client_.bottom) - client_.top, 0);
  const uint64_t N = items_.size();
  // Example: 10 rows of 20 pixels in 130 pixels do not fit, so V = 6 whole rows show and S = 4 is
  // the largest first row.
  if (uint64_t(R) * N <= uint64_t(H)) {
    if (bar_) {
      bar_->Destroy();
      bar_ = nullptr;
    }
  } else {
    const uint64_t V = uint64_t(H) / R;
    const uint64_t S = N - V;
    if (!bar_) {
      // A new bar opens at the first row that ListFirstRow picks for the selection; its
      // placeholder rectangle is replaced by PositionSet below.
      const uint64_t F = ctrlLayoutMath::ListFirstRow(Selection, N, V);
      bar_ = new ctrlSlider(this, 10, 10, 100, 100, ctrlSlider::FlagArrows);
      bar_->Show();
      bar_->OnChange = [this] { Invalidate(true); };
      bar_->RangeSet(-double(S), 0);
      bar_->ValueSet(-double(F));
      bar_->TrackWidthSet(0);
    } else {
      // An existing bar only follows the item count in its lower bound.
      bar_->RangeSet(-double(S), bar_->Maximum());
    }
    unsigned B = BarWidth;
    // In a drop-down, the bar is as wide as the owner's height minus its two borders, and at least
    // 1 pixel; the rows lose that width.
    if ((Flags() & FlagPopup) && Parent()) {
      const int64_t inner = int64_t(Parent()->Height()) -
                            2 * int64_t(BorderSize(Parent()->BorderStyle(), Parent()->BorderWidth()));
      B = unsigned(std::max<int64_t>(inner, 1));
    }
    client_.right = std::max<LONG>(client_.right - LONG(B), client_.left);
    bar_->PositionSet(client_.right, client_.top, B, unsigned(H), false);
  }
  const uint64_t first = FirstRow();
  const bool checkList = (Style() & StyleCheckList) != 0;
  const COLORREF back = BackColour();
  const COLORREF selection =
      SelectionColour == -1 ? ctrlTheme::SelectionColour : COLORREF(SelectionColour);
  const std::weak_ptr<const void> life = Life();
  int64_t y = client_.top;
  for (uint64_t i = first; i < N && y < client_.bottom; ++i, y += R) {
    const RECT row{client_.left, LONG(y), client_.right, LONG(y + R)};
    RECT text{client_.left + 1, LONG(y), client_.right - 1, LONG(y + R)};
    bool highlighted = false;
    // A check list highlights every checked row and ignores Selection; the hover tint goes only on
    // rows not already highlighted.
    if (checkList ? checks_[i] != 0 : i == Selection) {
      ColourSet(selection);
      RectFill(row);
      highlighted = true;
    } else if (i == hover_) {
      ColourSet(colourBlend(back, selection, 2, 1));
      RectFill(row);
      highlighted = true;
    }
    if (OnItemDraw) {
      // The handler is copied and the list's life is checked afterwards, in case the call replaced
      // OnItemDraw or destroyed this list; a true result skips the default text.
      const auto handler = OnItemDraw;
      const bool drawn = handler(i, &text, highlighted);
      if (life.expired())
        return;
      if (drawn)
        continue;
    }
    ColourSet(TextColour(), true);
    TextDraw(&text, items_[i].c_str(), uint8_t(TextFlags), items_[i].size(), nullptr);
  }
}

void ctrlListSel::MouseEvent(MouseEv kind, int keys, int wheel) {
  int x = ctrlMousePos.x, y = ctrlMousePos.y;
  const RECT c = Client();
  if (bar_ && x >= bar_->X() && x < bar_->X() + int64_t(bar_->Width()) && y >= bar_->Y() &&
      y < bar_->Y() + int64_t(bar_->Height())) {
    // Straight to the bar or its arrow: a dispatch would move the focus,
    // and a drop-down must not take it.
    x -= bar_->X();
    y -= bar_->Y();
    ctrlWindow* target = Under(bar_, x, y);
    ctrlMousePos = {x, y};
    target->MouseEvent(kind, keys, wheel);
    return;
  }
  const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
  const uint64_t N = items_.size();
  switch (kind) {
  case MouseEv::Move: {
    // This is the capture before this move. A change in it also repaints, since FrameColour lights
    // the frame only under the capture.
    const bool held = MouseCaptured();
    uint64_t row = N;
    if (inside) {
      row = ctrlLayoutMath::ListRowAt(y, c.top, RowHeight, FirstRow(), N);
      MouseCapture();
    } else {
      MouseRelease();
    }
    if (row != hover_ || held != MouseCaptured()) {
      hover_ = row;
      Invalidate(true);
    }
    return;
  }
  case MouseEv::Wheel:
    if (bar_) {
      ctrlMousePos = {x - bar_->X(), y - bar_->Y()};
      bar_->MouseEvent(kind, keys, wheel);
    }
    return;
  case MouseEv::LeftDown:
    if (inside) {
      state_.fetch_or(StatePressed);
      // The row under the press, not the hover of an earlier move: the
      // wheel may have scrolled the rows since.
      pressed_ = ctrlLayoutMath::ListRowAt(y, c.top, RowHeight, FirstRow(), N);
      hover_ = pressed_;
      if (pressed_ < N)
        Selection = pressed_;
      Invalidate(true);
      return;
    }
    // Under the popup rules, a press outside the rows sets the selection to none and still reports
    // OnClick.
    if (PopupRules()) {
      Selection = UINT64_MAX;
      if (OnClick) {
        const auto handler = OnClick;
        handler();
      }
    }
    return;
  case MouseEv::LeftUp: {
    // Clearing and testing the bit in one atomic step lets each press yield at most one release
    // action, and a release whose press began elsewhere is ignored.
    if (!(state_.fetch_and(~StatePressed) & StatePressed))
      return;
    const uint64_t row = pressed_;
    pressed_ = UINT64_MAX;
    // A check list toggles the pressed row. OnClick is reported even when the press hit no row.
    if ((Style() & StyleCheckList) && row < N)
      CheckedSet(row, !checks_[row]);
    Invalidate(true);
    if (OnClick) {
      const auto handler = OnClick;
      handler();
    }
    return;
  }
  default:
    ctrlListBase::MouseEvent(kind, keys, wheel);
  }
}
