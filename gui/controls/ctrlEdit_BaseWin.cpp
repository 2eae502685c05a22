/*
 * Implements the one-line edit on Windows: clipboard transfer through global memory blocks, the
 * base edit's focus, key, mouse and paint handling, and the plain text edit. Mouse handlers only
 * record the press position and set pending state bits; the next paint hit-tests that position
 * against the text as drawn, sets caret and selection, then scrolls the caret into view. Every
 * text change goes through TextReplace, which sets the caption and clamps positions, and typing
 * also calls MarkEdited, so Commit calls the kind's Apply only after real edits. ctrlEdit_Text
 * keeps saved_ as the committed text that Apply updates and Revert restores. OnChange and OnEnter
 * are copied before the call and the edit's Life() token is checked after, because a handler may
 * destroy the edit.
 */
#include "gui/controls/ctrlEdit_Base.h"

#include <algorithm>

#include "foundation/utf.h"
#include "gui/controls/ctrlEdit_Rules.h"
#include "gui/ctrlTimer.h"

// One position for all edits: each LeftDown and Move overwrites it, and CaretFromX reads it during
// the next paint.
ctrlPoint ctrlEdit_Base::PressPos;

// ---- Clipboard ----

namespace {

ctrlEdit_Clipboard systemClipboard;
// Never null: Use maps a null argument back to the system clipboard object.
ctrlEdit_Clipboard* currentClipboard = &systemClipboard;

// Opens the clipboard for the edit's native window (an edit is windowless:
// without an owner, setting data fails) and closes it at scope end.
class ClipboardScope {
public:
  explicit ClipboardScope(ctrlWindow& owner) {
    ctrlWindow* top = owner.TopWindow();
    // open_ is true only when the top window has a native handle and OpenClipboard succeeded, so
    // the destructor calls CloseClipboard only after a successful open.
    open_ = top && top->Handle() && OpenClipboard(top->Handle());
  }
  ~ClipboardScope() {
    if (open_)
      CloseClipboard();
  }
  // Copying is deleted so each open is closed exactly once.
  ClipboardScope(const ClipboardScope&) = delete;
  ClipboardScope& operator=(const ClipboardScope&) = delete;
  bool Open() const { return open_; }

private:
  bool open_ = false;
};

} // namespace

bool ctrlEdit_Clipboard::Put(ctrlWindow& owner, const std::string& text) {
  std::wstring wide;
  // The conversion happens before the clipboard is opened.
  utf8To16(wide, text.c_str(), text.size());
  ClipboardScope scope(owner);
  if (!scope.Open() || !EmptyClipboard())
    return false;
  // The size includes the terminating zero: "ab" gives 2 units plus 1, so 3 wchar_t, which is 6
  // bytes with the 2-byte wchar_t of Windows.
  const size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
  if (!block)
    return false;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return false;
  }
  std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, static_cast<wchar_t*>(p));
  GlobalUnlock(block);
  // Once SetClipboardData succeeds, the system owns the block, and it must not be freed here.
  if (!SetClipboardData(CF_UNICODETEXT, block)) {
    GlobalFree(block); // not handed over: still ours
    return false;
  }
  return true;
}

bool ctrlEdit_Clipboard::Get(ctrlWindow& owner, std::string& text, size_t maxBytes) {
  ClipboardScope scope(owner);
  if (!scope.Open() || !IsClipboardFormatAvailable(CF_UNICODETEXT))
    return false;
  // This handle belongs to the clipboard: it is locked and unlocked here but never freed.
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  if (!block)
    return false;
  const size_t size = GlobalSize(block);
  const auto* p = static_cast<const uint16_t*>(GlobalLock(block));
  if (!p)
    return false;
  // The block need not hold a terminating zero: read no further than its
  // size, and no more units than the text may take bytes.
  size_t units = ctrlEditRules::BlockUnits(p, size);
  // Each UTF-16 unit gives at least one UTF-8 byte, so this is only an upper bound: three units of
  // "é" still give 6 bytes against a limit of 3, and Paste passes the limit to PasteInto again.
  units = std::min(units, maxBytes);
  text.clear();
  utf16To8(text, reinterpret_cast<const wchar_t*>(p), units);
  // Unlocked only after the conversion, because p is not valid once the block is unlocked.
  GlobalUnlock(block);
  return true;
}

ctrlEdit_Clipboard& ctrlEdit_Clipboard::Current() { return *currentClipboard; }

void ctrlEdit_Clipboard::Use(ctrlEdit_Clipboard* clipboard) {
  currentClipboard = clipboard ? clipboard : &systemClipboard;
}

// ---- ctrlEdit_Base ----

ctrlEdit_Base::ctrlEdit_Base(ctrlWindow* parent, int x, int y, unsigned width, unsigned height,
                             unsigned flags)
    : ctrlWindow(parent, x, y, width, height, flags | FlagOwnStyles) {
  // The edit starts with empty text, whatever the base constructor put in the caption.
  caption_.clear();
  BorderStyleSet(ctrlTheme::FieldBorderStyle);
  BorderWidthSet(ctrlTheme::FieldBorderWidth);
  // Copy and paste are on by default and are set on style_ directly. StyleFocusable is what the
  // focus, key and mouse handlers check to tell whether the edit can be edited.
  style_.fetch_or(StyleCopy | StylePaste);
  ctrlWindow::StyleSet(StyleFocusable);
}

ctrlEdit_Base::~ctrlEdit_Base() {
  // Nothing is committed: the owner may be going away too.
  ctrlTimer.OwnerGone(this);
  if (ctrlFocus == this)
    ctrlFocus = nullptr;
}

// Counts code points, not bytes: "aé" is 3 bytes but Count is 2. Caret and selection indices use
// this count.
size_t ctrlEdit_Base::Count() const { return utfLength(caption_.c_str(), caption_.size()); }

COLORREF ctrlEdit_Base::BackColour() {
  // -2 means the parent's child background (the theme background when there is no parent), -1 the
  // theme background, other negative codes the base window's colour, and non-negative values a
  // colour.
  const int32_t c = backColour_;
  if (c == -2)
    return parent_ ? parent_->ChildBackColour(-1) : ctrlTheme::BackgroundColour;
  if (c == -1)
    return ctrlTheme::BackgroundColour;
  if (c < 0)
    return ctrlWindow::BackColour();
  return COLORREF(c);
}

COLORREF ctrlEdit_Base::FrameColour() {
  // Three cases: focused, mouse captured and otherwise. Only the captured case uses the frame
  // colour unblended.
  const COLORREF f = frameColour_ == -1 ? ctrlTheme::FieldFrameColour : ctrlWindow::FrameColour();
  if (ctrlFocus == this)
    return colourBlend(BackColour(), f, 3, 4);
  if (MouseCaptured())
    return f;
  return colourBlend(BackColour(), f, 3, 2);
}

COLORREF ctrlEdit_Base::TextColour() {
  if (TextColourCode == -7)
    return ctrlTheme::TextColour;
  if (TextColourCode < 0)
    return ctrlTheme::FieldTextColour;
  return COLORREF(TextColourCode);
}

void ctrlEdit_Base::StyleSet(unsigned bits) {
  if (bits & (StyleCopy | StylePaste))
    style_.fetch_or(bits & (StyleCopy | StylePaste));
  bits &= ~(StyleCopy | StylePaste);
  if (bits)
    ctrlWindow::StyleSet(bits);
}

void ctrlEdit_Base::StyleClear(unsigned bits) {
  if (bits & (StyleCopy | StylePaste))
    style_.fetch_and(~(bits & (StyleCopy | StylePaste)));
  bits &= ~(StyleCopy | StylePaste);
  if (bits)
    ctrlWindow::StyleClear(bits);
  // bits no longer holds copy or paste here. Clearing StyleFocusable makes the edit read-only, so
  // the caret is hidden and the blinking stopped.
  if (bits & StyleFocusable)
    BlinkStop();
}

void ctrlEdit_Base::BlinkStop() {
  if (style_.load() & StyleFocusable)
    return; // editable again
  // The timer is shared, so it is stopped only while this edit owns it.
  if (ctrlTimer.Owner() == this)
    ctrlTimer.Stop();
  CaretHide();
}

void ctrlEdit_Base::CaretHide() {
  // fetch_and returns the previous bits, so a repaint is asked for only when the caret was
  // actually shown.
  if (state_.fetch_and(~StateCaretVisible) & StateCaretVisible)
    Invalidate();
}

// The end is clamped first and the start is then bounded by the end, which keeps start <= end <=
// Count. Example: a selection 3..5 in text shrunk to 2 code points becomes 2..2, which is empty.
void ctrlEdit_Base::ClampPositions() {
  const size_t n = Count();
  caret_ = std::min(caret_, n);
  selEnd_ = std::min(selEnd_, n);
  selStart_ = std::min(selStart_, selEnd_);
}

void ctrlEdit_Base::TextReplace(const std::string& text) {
  // A focused edit with all of its text selected and nothing typed (just
  // focused, or after Return) keeps all of a new text selected: what is
  // typed next replaces the value shown, not its first digits.
  const bool all = ctrlFocus == this && !edited_ && selStart_ == 0 && selEnd_ >= Count();
  CaptionSet(text.c_str());
  if (all) {
    selEnd_ = Count();
    // A caret at 0 stays there; otherwise it goes to the new end. Example: after the focus came,
    // "12.5" replaced by "12.50" leaves 0..5 selected with the caret at 5.
    CaretSet(caret_ == 0 ? 0 : selEnd_);
  }
  ClampPositions();
}

void ctrlEdit_Base::Changed() {
  if (!OnChange)
    return;
  const std::function<void()> handler = OnChange; // may destroy the edit
  handler();
}

void ctrlEdit_Base::Commit() {
  if (!edited_)
    return;
  edited_ = false;
  Apply();
}

void ctrlEdit_Base::InsertAtCaret(char32_t code) {
  // A code point that would exceed the byte limit is dropped without any feedback.
  if (!ctrlEditRules::Fits(caption_.size(), code, maxLength_))
    return;
  std::string text = caption_;
  utfInsert(text, caret_, code);
  // Taken from the caret before TextReplace runs, since TextReplace may move the caret.
  const size_t at = caret_ + 1;
  TextReplace(text);
  CaretSet(at);
  selStart_ = selEnd_ = caret_;
  MarkEdited();
}

void ctrlEdit_Base::MaxLengthSet(size_t bytes) {
  if (bytes == maxLength_)
    return;
  maxLength_ = bytes;
  // Only text over the limit is cut, and TextReplace pulls caret and selection back inside it. A
  // program-set limit does not mark the text edited.
  if (caption_.size() > bytes) {
    std::string text = caption_;
    utfTruncate(text, bytes);
    TextReplace(text);
  }
}

void ctrlEdit_Base::CaretSet(size_t position) { caret_ = std::min(position, Count()); }

void ctrlEdit_Base::CaretMove(size_t position) {
  const size_t p = std::min(position, Count());
  selStart_ = selEnd_ = p;
  // TextPaint moves the caret and selection during a paint, so no invalidation is asked for while
  // StatePainting is set.
  if (!(state_.load() & StatePainting))
    Invalidate();
  CaretSet(p);
}

void ctrlEdit_Base::SelectTo(size_t position) {
  const size_t t = std::min(position, Count());
  // A target equal to the caret changes nothing.
  if (t == caret_)
    return;
  const ctrlEditRules::Selection s = ctrlEditRules::SelectTo({selStart_, selEnd_}, caret_, t);
  selStart_ = s.start;
  selEnd_ = s.end;
  CaretSet(t);
  if (!(state_.load() & StatePainting))
    Invalidate();
}

void ctrlEdit_Base::SelectionDelete() {
  if (selStart_ >= selEnd_)
    return;
  std::string text = caption_;
  utfErase(text, selStart_, selEnd_ - selStart_);
  const size_t start = selStart_;
  // The selection is collapsed before TextReplace, so its all-selected check does not see the old
  // selection.
  selEnd_ = start;
  TextReplace(text);
  CaretSet(start);
  MarkEdited();
}

void ctrlEdit_Base::Copy() {
  if (!(style_.load() & StyleCopy) || selStart_ >= selEnd_)
    return;
  // Code-point indices are turned into byte offsets before substr: in "aéb" the selection 1..2 is
  // bytes 1..3, which is "é".
  const size_t from = utfOffset(caption_.c_str(), selStart_);
  const size_t to = utfOffset(caption_.c_str(), selEnd_);
  ctrlEdit_Clipboard::Current().Put(*this, caption_.substr(from, to - from));
}

void ctrlEdit_Base::Paste() {
  if (!(style_.load() & StylePaste))
    return;
  // Read first: with nothing to paste, the selection stays.
  std::string clip;
  if (!ctrlEdit_Clipboard::Current().Get(*this, clip, maxLength_))
    return;
  // Pasted text replaces the selection. The caret after the paste comes from PasteInto and is
  // clamped to the new count.
  SelectionDelete();
  size_t after = 0;
  const std::string text = ctrlEditRules::PasteInto(caption_, caret_, clip, maxLength_, after);
  TextReplace(text);
  selStart_ = selEnd_ = std::min(after, Count());
  CaretSet(after);
  MarkEdited();
  Invalidate();
}

void ctrlEdit_Base::FocusLeave() {
  // With no parent to take the focus, the edit commits directly.
  if (parent_)
    parent_->FocusSet();
  else
    Commit();
}

// ---- Focus ----

void ctrlEdit_Base::Focused(bool gained) {
  const bool editable = style_.load() & StyleFocusable;
  // Read before the base Focused changes ctrlFocus; used below to tell whether this edit really
  // lost the focus.
  const bool wasFocus = ctrlFocus == this;
  // A window that is activated again reports a gain without a loss before
  // it: the selection and what was typed stay as they are.
  if (editable && gained == hasFocus_) {
    ctrlWindow::Focused(gained);
    return;
  }
  // Stays false for a read-only edit, so every later focus event of such an edit passes the guard
  // above.
  hasFocus_ = editable && gained;
  // A key released while another control had the focus is never seen.
  state_.fetch_and(~(StateShift | StateCtrl));
  if (editable && gained) {
    // Each tick toggles StateCaretVisible, so the caret shows and hides every CaretPeriodMs (500
    // ms).
    ctrlTimer.Start(
        this, Life(),
        [this] {
          // Made read-only meanwhile past StyleClear (through the window's
          // own): the caret goes and the blinking stops.
          if (!(style_.load() & StyleFocusable)) {
            CaretHide();
            // BlinkStop, which stops this very timer, runs through RunInUIThread rather than
            // inside the timer's callback.
            RunInUIThread(this, [this] { BlinkStop(); }, true);
            return;
          }
          state_.fetch_xor(StateCaretVisible);
          Invalidate();
        },
        CaretPeriodMs);
    // On a gain, all the text is selected with the caret at the end, so typing replaces the value.
    // edited_ is cleared, so leaving without typing commits nothing. The caret shows at once
    // instead of after the first tick.
    selStart_ = 0;
    selEnd_ = Count();
    CaretSet(Count());
    edited_ = false;
    state_.fetch_or(StateCaretVisible);
  } else if (editable) {
    if (ctrlTimer.Owner() == this)
      ctrlTimer.Stop();
    // On a loss, scrolling, the selection and the caret are reset. StateFirstClick makes the click
    // that brings the focus back keep the whole text selected (see LeftDown).
    scroll_ = 0;
    state_.fetch_and(~StateCaretVisible);
    selStart_ = selEnd_ = 0;
    state_.fetch_or(StateFirstClick);
  }
  Invalidate();
  ctrlWindow::Focused(editable && gained);
  // An in-place editor is destroyed only when it held the focus and has now lost it. The
  // destruction is queued, so the Commit below still runs on a live edit.
  if ((flags_ & FlagInPlace) && wasFocus && ctrlFocus != this)
    RunInUIThread(this, [this] { Destroy(); }, true);
  if (editable && !gained)
    Commit(); // last: OnChange may destroy the edit
}

// ---- Keys ----

bool ctrlEdit_Base::KeyEvent(KeyEv kind, unsigned code) {
  // Char events go to the window here; ctrlEdit_Text handles typing itself.
  if (!(style_.load() & StyleFocusable) || kind == KeyEv::Char)
    return ctrlWindow::KeyEvent(kind, code);
  if (kind == KeyEv::KeyUp) {
    // Shift and Ctrl are tracked in state bits set on KeyDown and cleared on KeyUp.
    if (code == VK_SHIFT || code == VK_CONTROL) {
      state_.fetch_and(code == VK_SHIFT ? ~StateShift : ~StateCtrl);
      return true;
    }
    return ctrlWindow::KeyEvent(kind, code);
  }
  const bool shift = state_.load() & StateShift;
  const bool ctrl = state_.load() & StateCtrl;
  size_t target = 0;
  switch (code) {
  case VK_BACK:
    if (selStart_ < selEnd_) {
      SelectionDelete();
    } else if (caret_ > 0) {
      std::string text = caption_;
      // Removes the code point before the caret: "abcd" with the caret at 3 becomes "abd" with the
      // caret at 2.
      utfErase(text, caret_ - 1, 1);
      const size_t at = caret_ - 1;
      TextReplace(text);
      CaretSet(at);
      selStart_ = selEnd_ = caret_;
      MarkEdited();
    }
    return true;
  case VK_RETURN: {
    // Taken before Commit, because Apply may call OnChange, which may destroy the edit.
    const std::weak_ptr<const void> life = Life();
    if (flags_ & FlagInPlace) {
      // An in-place editor ends with the key.
      if (parent_)
        parent_->FocusSet();
      else
        Commit();
      return true;
    }
    // The text is taken and the keys stay here: the next Tab goes on from
    // this edit, not from the window's first stop.
    Commit();
    if (life.expired())
      return true;
    // Everything is selected again, so what is typed next replaces the committed value.
    if (ctrlFocus == this) {
      selStart_ = 0;
      selEnd_ = Count();
      CaretSet(Count());
      Invalidate();
    }
    if (!OnEnter)
      return true;
    const std::function<void()> handler = OnEnter;
    handler();
    return true;
  }
  case VK_SHIFT:
    state_.fetch_or(StateShift);
    return true;
  case VK_CONTROL:
    state_.fetch_or(StateCtrl);
    return true;
  case VK_ESCAPE:
    // Revert clears edited_, so the focus loss that follows commits nothing.
    Revert();
    if (parent_)
      parent_->FocusSet();
    return true;
  case VK_END:
    target = Count();
    break;
  case VK_HOME:
    target = 0;
    break;
  case VK_LEFT:
    // Left stops at 0. Right may go past Count; CaretMove and SelectTo clamp it.
    target = caret_ ? caret_ - 1 : 0;
    break;
  case VK_RIGHT:
    target = caret_ + 1;
    break;
  case VK_INSERT:
    // Shift+Insert pastes and Ctrl+Insert copies.
    if (shift)
      Paste();
    else if (ctrl)
      Copy();
    return true;
  case VK_DELETE:
    if (selStart_ < selEnd_) {
      // Shift+Delete cuts. With no selection, the code point after the caret is removed and the
      // caret stays.
      if (shift)
        Copy();
      SelectionDelete();
    } else if (caret_ < Count()) {
      std::string text = caption_;
      utfErase(text, caret_, 1);
      TextReplace(text);
      CaretSet(caret_);
      MarkEdited();
    }
    return true;
  default:
    return ctrlWindow::KeyEvent(kind, code);
  }
  // With Shift the selection is extended; without it, the selection collapses at the target.
  if (shift)
    SelectTo(target);
  else
    CaretMove(target);
  return true;
}

// ---- Mouse ----

void ctrlEdit_Base::MouseEvent(MouseEv kind, int keys, int wheel) {
  if (!(style_.load() & StyleFocusable)) {
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
  switch (kind) {
  case MouseEv::LeftDouble:
    // A double click selects all the text.
    selStart_ = 0;
    selEnd_ = Count();
    CaretSet(Count());
    Invalidate();
    return;
  case MouseEv::LeftDown:
    // Only the position is recorded. The caret is placed at the next paint, where the hit test
    // uses the text as drawn.
    PressPos = ctrlMousePos;
    // The first click after the focus came, while all the text is selected, only clears the flag,
    // so the selection stays.
    if (selStart_ == 0 && selEnd_ == Count() && (state_.load() & StateFirstClick)) {
      state_.fetch_and(~StateFirstClick);
      return;
    }
    state_.fetch_or(StateCaretPending);
    Invalidate();
    return;
  case MouseEv::Move: {
    const bool left = keys & MK_LBUTTON;
    const bool inside = ctrlMousePos.x >= client_.left && ctrlMousePos.x < client_.right &&
                        ctrlMousePos.y >= client_.top && ctrlMousePos.y < client_.bottom;
    // Leaving with the button up ends the hover capture.
    if (!left && !inside) {
      MouseRelease();
      Invalidate();
      ctrlWindow::MouseEvent(kind, keys, wheel);
      return;
    }
    if (!MouseCaptured()) {
      CursorSet(11);
      MouseCapture();
      // Capture begins as the pointer enters. The flag is also set here, so the first move with
      // the button down never starts a drag.
      state_.fetch_or(StateFirstClick);
      Invalidate();
    }
    if (left) {
      const bool first = state_.fetch_and(~StateFirstClick) & StateFirstClick;
      // A drag starts only when the pointer moved from the last recorded position.
      if (!first && (ctrlMousePos.x != PressPos.x || ctrlMousePos.y != PressPos.y))
        state_.fetch_or(StateDragPending);
      Invalidate();
    }
    // Updated on every move, so the paint hit-tests the latest point.
    PressPos = ctrlMousePos;
    return;
  }
  default:
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
}

// ---- Painting ----

int ctrlEdit_Base::TextWidth(const std::string& text, size_t bytes) {
  // An empty prefix is 0 wide without being measured. Longer byte counts are clamped to the text.
  if (bytes == 0)
    return 0;
  return int(TextSize(text.c_str(), std::min(bytes, text.size())).Width);
}

size_t ctrlEdit_Base::CaretFromX(const std::string& text, int& rest) {
  // Turns the press into text coordinates. Example: client width 100, text width 40,
  // right-aligned: room is 60, and a press at left+70 with scroll 0 gives x = 10.
  int x = scroll_ + PressPos.x - client_.left;
  const int room = client_.right - client_.left - TextWidth(text, text.size());
  const unsigned align = TextFlags & 3;
  if (align == 2)
    x -= room;
  else if (align == 3)
    x -= room / 2;
  const size_t count = utfLength(text.c_str(), text.size());
  const ctrlEditRules::Hit hit = ctrlEditRules::CaretFromX(
      [&](size_t i) { return TextWidth(text, utfOffset(text.c_str(), i)); }, count, x);
  // caret_ is set directly from the hit, and rest is what the hit returns as rest.
  caret_ = hit.caret;
  rest = hit.rest;
  return hit.caret;
}

int ctrlEdit_Base::CaretX(const std::string& text) {
  const size_t at = utfOffset(text.c_str(), caret_);
  int x = 0;
  switch (TextFlags & 3) {
  case 0:
    return -scroll_;
  case 2:
    // Right-aligned: the caret sits left of the right edge by the width of the text after it.
    x = client_.right - TextWidth(text.substr(at), text.size() - at) - 1;
    break;
  case 3:
    // Centred: the start of the centred text, minus one, plus the width of the text before the
    // caret.
    x = ((client_.left + client_.right - TextWidth(text, text.size())) >> 1) - 1 + TextWidth(text, at);
    break;
  default:
    // Left-aligned: client left 2 plus a prefix 30 wide gives 32, before scrolling.
    x = client_.left + TextWidth(text, at);
    break;
  }
  return x - scroll_;
}

void ctrlEdit_Base::TextPaint(const std::string& text) {
  const bool focused = ctrlFocus == this;
  const uint32_t pending = state_.load() & (StateCaretPending | StateDragPending);
  // Pending presses are resolved only while the edit is focused. The flags are cleared below
  // either way, so a stale press never applies later.
  if (focused && pending) {
    // CaretFromX overwrites caret_. For a drag the old caret is restored first, so SelectTo
    // extends from it to the hit.
    const size_t c = caret_;
    int rest = 0;
    CaretFromX(text, rest);
    if (pending & StateCaretPending) {
      const size_t p = std::min(caret_, Count());
      selStart_ = selEnd_ = p;
      CaretSet(p);
    }
    if (pending & StateDragPending) {
      const size_t t = caret_;
      caret_ = c;
      SelectTo(t);
    }
  }
  state_.fetch_and(~(StateCaretPending | StateDragPending));
  ClampPositions();
  if (focused) {
    const int x = CaretX(text);
    // Scrolls just enough to show the caret: x at 105 with a right edge of 100 adds 6. This frame
    // already draws with the new scroll.
    if (x >= client_.right)
      scroll_ += x - client_.right + 1;
    else if (x < client_.left)
      scroll_ += x - client_.left;
  }
  const int width = TextWidth(text, text.size());
  int origin = client_.left;
  if ((TextFlags & 3) == 2)
    origin = client_.right - width;
  else if ((TextFlags & 3) == 3)
    origin = (client_.left + client_.right - width) / 2;
  origin -= scroll_;
  const COLORREF textColour = TextColour();
  ColourSet(textColour, true);
  const RECT box{origin, client_.top, client_.right, client_.bottom};
  TextDraw(&box, text.c_str(), 13, text.size(), nullptr);

  // A selection is drawn while the edit is focused or hovered. Its left edge is its right edge
  // minus the width of the selected text measured on its own.
  if (selStart_ < selEnd_ && (focused || MouseCaptured())) {
    const size_t from = utfOffset(text.c_str(), selStart_);
    const size_t to = utfOffset(text.c_str(), selEnd_);
    const int right = origin + TextWidth(text, to);
    const int left = right - TextWidth(text.substr(from), to - from);
    COLORREF fill, ink;
    if (focused) {
      fill = SelectionColourCode < 0 ? ctrlTheme::SelectionColour : COLORREF(SelectionColourCode);
      ink = SelectionTextColourCode < 0 ? ctrlTheme::SelectionTextColour
                                        : COLORREF(SelectionTextColourCode);
    } else {
      fill = BackColour();
      ink = colourBlend(BackColour(), textColour, 2, 3);
    }
    ColourSet(fill);
    const RECT selection{left, client_.top, right, client_.bottom};
    RectFill(selection);
    ColourSet(ink, true);
    TextDraw(&selection, text.c_str() + from, 13, to - from, nullptr);
  }

  if (focused && (state_.load() & StateCaretVisible)) {
    const int x = CaretX(text);
    ColourSet(ctrlTheme::CaretColour);
    const size_t at = utfOffset(text.c_str(), caret_);
    // A block caret is a bar under the character at the caret. At the end of the text a one-pixel
    // vertical line is drawn instead.
    if ((state_.load() & StateBlockCaret) && at < text.size()) {
      const int w = TextWidth(text.substr(at), 1);
      RectFill(float(x + 1), float(client_.bottom - 4), float(x + 1 + w), float(client_.bottom - 1));
    } else {
      RectFill(float(x), float(client_.top + 1), float(x + 1), float(client_.bottom - 1));
    }
  }
}

// ---- ctrlEdit_Text ----

ctrlEdit_Text::ctrlEdit_Text(ctrlWindow* parent, unsigned flags)
    : ctrlEdit_Base(parent, 0, 0, 10, 10, flags) {}

void ctrlEdit_Text::StyleSet(unsigned bits) {
  // Copy and paste are dropped when the password bit is being set or is already set, and cleared
  // afterwards, so neither survives on a password edit.
  if ((bits | style_.load()) & StylePassword)
    bits &= ~(StyleCopy | StylePaste);
  ctrlEdit_Base::StyleSet(bits);
  if (style_.load() & StylePassword)
    ctrlEdit_Base::StyleClear(StyleCopy | StylePaste);
}

void ctrlEdit_Text::StyleClear(unsigned bits) { ctrlEdit_Base::StyleClear(bits); }

void ctrlEdit_Text::TextSet(const char* text) {
  std::string s = text ? text : "";
  utfTruncate(s, maxLength_);
  // While the user types, only the saved value changes: Escape goes back to it and Apply compares
  // against it.
  if (Typing()) {
    saved_ = s;
    return;
  }
  TextReplace(s);
}

void ctrlEdit_Text::Apply() {
  // Without a change or a handler nothing happens, and saved_ is not updated then.
  if (caption_ == saved_ || !OnChange)
    return;
  saved_ = caption_;
  Changed();
}

void ctrlEdit_Text::Revert() {
  // Truncated again in case the limit was lowered after the text was saved.
  std::string s = saved_;
  utfTruncate(s, maxLength_);
  TextReplace(s);
  MarkReverted();
}

void ctrlEdit_Text::Focused(bool gained) {
  // Saved only on a real gain, not when the window is activated again, and before the base selects
  // all the text.
  if (gained && !HasFocus() && (style_.load() & StyleFocusable))
    saved_ = caption_;
  ctrlEdit_Base::Focused(gained);
}

bool ctrlEdit_Text::KeyEvent(KeyEv kind, unsigned code) {
  if (kind == KeyEv::KeyDown && code == VK_RETURN && (style_.load() & StyleFocusable) &&
      !(flags_ & FlagInPlace)) {
    // What Return took is what Escape goes back to, with a handler or not.
    const std::weak_ptr<const void> life = Life();
    // Commit clears edited_, so the base's Return handling that follows commits nothing more.
    Commit(); // OnChange may destroy the edit
    if (life.expired())
      return true;
    saved_ = caption_;
  }
  if (kind != KeyEv::Char || !(style_.load() & StyleFocusable))
    return ctrlEdit_Base::KeyEvent(kind, code);
  if (state_.load() & StateCtrl) {
    // The character codes of Ctrl+C, Ctrl+V and Ctrl+X.
    switch (code) {
    case 3:
      Copy();
      return false;
    case 22:
      Paste();
      return false;
    case 24:
      Copy();
      SelectionDelete();
      return false;
    default:
      break;
    }
  }
  if (ctrlEditRules::IsControl(code))
    return ctrlEdit_Base::KeyEvent(kind, code);
  // Typed text replaces the selection.
  SelectionDelete();
  InsertAtCaret(char32_t(code));
  return true;
}

void ctrlEdit_Text::Paint() {
  ctrlWindow::Paint();
  // The text is drawn one pixel inside the client area on each side.
  client_.left += 1;
  client_.right -= 1;
  // Clears copy and paste on a password edit, whichever route set them.
  if ((style_.load() & StylePassword) && (style_.load() & (StyleCopy | StylePaste)))
    ctrlEdit_Base::StyleClear(StyleCopy | StylePaste);
  // A password is never drawn, whichever way the text is shown.
  const std::string stars = (style_.load() & StylePassword) ? std::string(Count(), '*') : "";
  const std::string& shown = (style_.load() & StylePassword) ? stars : caption_;
  // Unfocused with the ellipsis bit, the whole text is drawn in one call, without scrolling,
  // selection or caret.
  if (ctrlFocus != this && (TextFlags & 0x10)) {
    ColourSet(TextColour(), true);
    TextDraw(&client_, shown.c_str(), uint8_t((TextFlags & 0x13) | 0x0C), shown.size(), nullptr);
    return;
  }
  TextPaint(shown);
}
