/*
 * Keeps a list of texts in items_, with Selection as the index of the shown item; any index past
 * the end means nothing is selected and the caption is left empty or as it was. Opening raises
 * EventOpening, then builds a ctrlListSel popup sized from the row height and item count, and its
 * click or dismiss comes back through ListBox_OnClick or a posted Opened(false). Every close goes
 * through PopupClose. Handlers can destroy the box, so steps after them check a weak_ptr taken
 * from Life(). The port subclass rebuilds its items on construction and on each opening.
 */
#include "gui/controls/ctrlComboBox.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/serPort.h"
#include "gui/controls/ctrlListSel.h"

ctrlComboBox::ctrlComboBox(ctrlWindow* parent, unsigned flags) : ctrlComboBox(parent, 20, 10, flags) {}

ctrlComboBox::ctrlComboBox(ctrlWindow* parent, unsigned width, unsigned height, unsigned flags)
    : ctrlListBase(parent, 0, 0, width, height, flags) {
  CaptionSet("");
}

// StateClosing is set first so that PopupClose skips the repaint of a box being torn down.
ctrlComboBox::~ctrlComboBox() {
  state_.fetch_or(StateClosing);
  OnChange = nullptr;
  PopupClose();
}

void ctrlComboBox::CaptionFromSelection() {
  CaptionSet(Selection < items_.size() ? items_[Selection].c_str() : "");
}

void ctrlComboBox::PopupClose() {
  // Both bits are cleared even when there is no popup, so a press in progress is dropped too.
  state_.fetch_and(~(StateOpen | StatePressed));
  ctrlListSel* popup = popup_;
  // popup_ is cleared before the popup is hidden, so ListBox_OnClick and the posted dismiss, which
  // both compare against popup_, ignore this list from now on.
  popup_ = nullptr;
  if (!popup)
    return;
  // The popup may be inside its own handler: hidden now, destroyed by
  // posted work that dies with it.
  popup->OnClick = nullptr;
  popup->OnEvent = nullptr;
  popup->Hide();
  ctrlWindow::RunInUIThread(popup, [popup] { popup->Destroy(); }, true);
  if (!(State() & StateClosing))
    Invalidate(true);
}

void ctrlComboBox::ItemAdd(const char* text) {
  // An open list is closed and the focus handed back first; if that destroyed the box, nothing
  // more is done.
  if (IsOpen() && !FocusBack())
    return;
  const bool none = Selection >= items_.size();
  if (none)
    Selection = items_.size() + 1;
  items_.emplace_back(text ? text : "");
  const bool sorted = (Style() & StyleSorted) != 0;
  if (sorted)
    std::sort(items_.begin(), items_.end());
  // After sorting, the selected text may sit at a new index, so it is found again from the
  // caption; with nothing selected before, a new item equal to the caption becomes the selection.
  if (sorted || none)
    Selection = IndexOf(Caption());
}

void ctrlComboBox::SelectText(const char* text, uint64_t fallback) {
  const uint64_t index = IndexOf(text ? text : "");
  // The fallback is not range-checked: an out-of-range fallback leaves no selection and an empty
  // caption.
  Selection = index < items_.size() ? index : fallback;
  CaptionFromSelection();
}

void ctrlComboBox::SelectIndex(uint64_t index) {
  Selection = index;
  CaptionFromSelection();
}

void ctrlComboBox::Clear() {
  if (IsOpen() && !FocusBack())
    return;
  items_.clear();
  // UINT64_MAX marks no selection; the caption is untouched, so a later ItemAdd can reselect the
  // same text.
  Selection = UINT64_MAX;
}

bool ctrlComboBox::FocusBack() {
  PopupClose();
  // An edit that loses the focus commits, and its handler may destroy this
  // box.
  const std::weak_ptr<const void> life = Life();
  if (Parent())
    Parent()->FocusSet();
  return !life.expired();
}

void ctrlComboBox::Enable(bool enable) {
  if (!enable)
    PopupClose();
  ctrlListBase::Enable(enable);
}

void ctrlComboBox::StateChanged() {
  if (!(State() & StateVisible))
    PopupClose();
  ctrlListBase::StateChanged();
}

void ctrlComboBox::Focused(bool gained) {
  ctrlListBase::Focused(gained);
  Invalidate(true); // the mark comes or goes
}

void ctrlComboBox::Opened(bool open) {
  if (open == IsOpen())
    return;
  if (!open) {
    PopupClose();
    if (Parent())
      Parent()->FocusSet();
    return;
  }
  const std::weak_ptr<const void> life = Life();
  // Lets a subclass refill the items before the list is sized; the handler may destroy the box,
  // empty it or open it re-entrantly, each checked next.
  DoOnEvent(EventOpening);
  if (life.expired() || items_.empty() || IsOpen())
    return;
  state_.fetch_or(StateOpen);
  // E.g. RowHeight 16 at UIScale 1.5 gives 24-pixel rows; with MaxRows 8 and 20 items the list is
  // 8 × 24 plus two field borders high.
  const unsigned row = unsigned(std::ceil(float(RowHeight) * UIScale));
  const uint64_t rows = std::min<uint64_t>(MaxRows, items_.size());
  const unsigned height =
      unsigned(rows) * row +
      2 * BorderSize(ctrlTheme::FieldBorderStyle, ctrlTheme::FieldBorderWidth);
  int x = 0, y = 0;
  ctrlListSel::DropDownPlace(*this, height, x, y);
  auto* list = new ctrlListSel(this, x, y, Width(), height, ctrlListSel::DropDownFlags(*this));
  popup_ = list;
  list->OnClick = [this, list] { ListBox_OnClick(list); };
  // Losing the capture to another window or the program losing the
  // activation closes the drop-down.
  list->OnEvent = [this, list](int code) {
    // The dismiss runs inside the list's own handler, so closing is posted; popup_ is checked
    // again on arrival so that a newer popup is left alone.
    if (code == ctrlListSel::EventDismiss && popup_ == list)
      RunInUIThread(this, [this, list] {
        if (popup_ == list)
          Opened(false);
      }, true);
    return false;
  };
  list->OnItemDraw = OnItemDraw;
  list->StyleClear(StyleFocusable);
  list->ItemsAdd(items_);
  list->RowHeight = row;
  list->Selection = Selection;
  if (list->TextFlags != TextFlags) {
    list->TextFlags = TextFlags;
    list->Invalidate(true);
  }
  list->Show();
}

void ctrlComboBox::ListBox_OnClick(ctrlListSel* list) {
  if (list != popup_)
    return;
  // Read before PopupClose, since the list is hidden and queued for destruction there.
  const uint64_t picked = list->Selection;
  PopupClose();
  // The press gave the list's window the focus, and it goes with the list:
  // the keys come back to the box, as when a key closes the list.
  const std::weak_ptr<const void> life = Life();
  if ((Style() & StyleFocusable) && IsVisible() && IsEnabled())
    FocusSet();
  else if (Parent())
    Parent()->FocusSet();
  // An out-of-range pick, as from a press outside the items, closes the list without changing the
  // selection.
  if (life.expired() || picked >= items_.size())
    return; // a press outside: no change
  const uint64_t before = Selection;
  Selection = picked;
  CaptionFromSelection();
  // Last: the handler may destroy the combo.
  if (picked != before && OnChange) {
    const auto handler = OnChange;
    handler();
  }
}

void ctrlComboBox::MouseEvent(MouseEv kind, int keys, int wheel) {
  const bool left = (keys & MK_LBUTTON) != 0;
  if (MouseCaptured()) {
    if (kind == MouseEv::LeftDown || kind == MouseEv::LeftDouble) {
      state_.fetch_or(StatePressed);
      return;
    }
    if (kind == MouseEv::Wheel && !left) {
      // Wheel deltas add up across events; e.g. 200 gives one step and keeps 80, and the next 40
      // makes another 120.
      wheelRemainder_ += wheel;
      const int32_t n = wheelRemainder_ / 120;
      wheelRemainder_ -= 120 * n;
      if (n == 0)
        return;
      const uint64_t count = items_.size();
      const uint64_t sel = Selection;
      uint64_t next = sel;
      // Positive notches move toward index 0, stopping there: from 5, two notches give 3.
      if (n > 0) {
        if (sel != 0)
          next = sel - std::min<uint64_t>(sel, uint64_t(n));
      } else {
        // Negative notches move toward the last item; with no selection they land on item k − 1,
        // e.g. two notches with 10 items select index 1.
        const uint64_t k = uint64_t(-int64_t(n));
        if (count && sel == count - 1)
          next = sel;
        else if (sel >= count)
          next = std::min(count, k) - 1;
        else
          next = sel + std::min(count - sel - 1, k);
      }
      if (next == sel)
        return;
      Selection = next;
      CaptionFromSelection();
      // OnChange runs only when the new selection is a real item, and from a copy since the
      // handler may replace it.
      if (next < count && OnChange) {
        const auto handler = OnChange;
        handler();
      }
      return;
    }
  }
  // A release after a captured press opens the drop-down.
  if (kind == MouseEv::LeftUp && (State() & StatePressed)) {
    MouseRelease();
    state_.fetch_and(~StatePressed);
    Opened(true);
    return;
  }
  if (!left)
    state_.fetch_and(~StatePressed);
  // The unsigned cast counts negative coordinates as outside too.
  const bool outside = unsigned(ctrlMousePos.x) >= Width() || unsigned(ctrlMousePos.y) >= Height();
  if (outside && !(State() & StatePressed)) {
    if (MouseCaptured()) {
      CursorSet(10);
      MouseRelease();
      Invalidate(true);
    }
    ctrlListBase::MouseEvent(kind, keys, wheel);
    return;
  }
  CursorSet(6);
  // The capture is taken while the pointer is over the box so that it hears when the pointer
  // leaves.
  if (!MouseCaptured()) {
    MouseCapture();
    Invalidate(true);
  }
}

void ctrlComboBox::Paint() {
  ctrlListBase::Paint();
  // The scale is taken here and used by Opened to size the rows.
  UIScale = uiScale;
  ColourSet(TextColour(), true);
  DropArrowDraw();
  // The keyboard's mark, only while the keys come here: a ring in the
  // pixel between the border and the text, left of the arrow.
  RECT mark = client_;
  if (ctrlFocus == this && mark.right - mark.left > 2 && mark.bottom - mark.top > 2)
    BorderDraw(1, 1, TextColour(), &mark);
  client_ = {client_.left + 1, client_.top + 1, client_.right - 1, client_.bottom - 1};
  bool drawn = false;
  if (Selection < items_.size() && OnItemDraw) {
    const std::weak_ptr<const void> life = Life();
    const auto handler = OnItemDraw;
    RECT box = client_;
    // The item-draw handler returns true when it drew the item; false falls back to the caption
    // text.
    drawn = handler(Selection, &box, false);
    if (life.expired())
      return;
  }
  if (!drawn) {
    ColourSet(TextColour(), true);
    TextDraw(&client_, Caption().c_str(), uint8_t(TextFlags), Caption().size(), nullptr);
  }
  contentWidth_ = 0;
  contentHeight_ = 0;
  if (Flags() & FlagAutoSize) {
    uint32_t w = 0, h = 0;
    const auto measure = [&](const std::string& s) {
      const TextExtent e = TextSize(s.c_str(), s.size());
      w = std::max(w, e.Width);
      h = std::max(h, e.Height);
    };
    for (const std::string& item : items_)
      measure(item);
    measure(Caption());
    const int64_t cw = std::max<int64_t>(int64_t(client_.right) - client_.left, 0);
    const int64_t ch = std::max<int64_t>(int64_t(client_.bottom) - client_.top, 0);
    // Content size is the outer size less the client area plus the largest text of items and
    // caption, e.g. width 100, client 70, text 50 gives 82 with the two mark pixels.
    contentHeight_ = uint32_t(std::max<int64_t>(int64_t(Height()) - ch + h, 0));
    contentWidth_ = uint32_t(std::max<int64_t>(int64_t(Width()) - cw + w + 2, 0));
  }
}

// ---- Serial ports ----

ctrlComboBox_Port::ctrlComboBox_Port(ctrlWindow* parent, unsigned flags)
    : ctrlComboBox(parent, 50, 20, flags) {
  Refill();
}

void ctrlComboBox_Port::Refill() {
  const serPortList ports;
  // Clear leaves the caption, so each ItemAdd reselects the previously shown port if it is still
  // listed.
  Clear();
  for (const serPortInfo& port : ports)
    ItemAdd(port.name.c_str());
}

bool ctrlComboBox_Port::DoOnEvent(int code) {
  if (code == EventOpening)
    Refill();
  return ctrlComboBox::DoOnEvent(code);
}
