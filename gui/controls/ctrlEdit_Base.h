// The toolkit's one-line edit: a windowless window whose caption is the
// edited UTF-8 text, with caret, selection, horizontal scrolling, keyboard
// and mouse editing, the clipboard and the blinking caret; and the plain
// text edit built on it.
//
// Caret and selection are code-point indices; the length limit is in bytes.
// Every kind commits through Apply and shows its value again through
// Revert. A commit happens only when the user edited the text since the
// edit took the focus (or was last reverted): leaving an edit without
// typing must not turn its rounded display into a new value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "gui/ctrlWindow.h"

// Where the edits put and get clipboard text. The system clipboard by
// default; tests put their own in place.
class ctrlEdit_Clipboard {
public:
  virtual ~ctrlEdit_Clipboard() = default;
  // False when nothing was put (the clipboard could not be opened, or no
  // memory).
  virtual bool Put(ctrlWindow& owner, const std::string& text);
  // False when there is no text to get.
  virtual bool Get(ctrlWindow& owner, std::string& text, size_t maxBytes);

  // The one in use; Use(null) puts the system clipboard back.
  static ctrlEdit_Clipboard& Current();
  static void Use(ctrlEdit_Clipboard* clipboard);
};

class ctrlEdit_Base : public ctrlWindow {
public:
  // Style bits.
  static constexpr unsigned StyleCopy = 0x80;
  static constexpr unsigned StylePaste = 0x100;
  // Creation flag: an in-place editor, destroyed when it loses the focus.
  static constexpr unsigned FlagInPlace = 0x100;
  // State bits.
  static constexpr unsigned StateCaretPending = 0x8000;
  static constexpr unsigned StateDragPending = 0x10000;
  static constexpr unsigned StateShift = 0x20000;
  static constexpr unsigned StateCtrl = 0x40000;
  static constexpr unsigned StateCaretVisible = 0x80000;
  static constexpr unsigned StateFirstClick = 0x100000;
  static constexpr unsigned StateBlockCaret = 0x200000;

  static constexpr uint32_t CaretPeriodMs = 500;

  ctrlEdit_Base(ctrlWindow* parent, int x, int y, unsigned width, unsigned height, unsigned flags);
  ~ctrlEdit_Base() override;

  // ---- Added virtual operations ----
  virtual void SelectionDelete();
  virtual void CaretSet(size_t position);
  virtual void Apply() = 0;
  virtual void Revert() = 0;

  COLORREF TextColour();
  void MaxLengthSet(size_t bytes);
  size_t MaxLength() const { return maxLength_; }
  void CaretMove(size_t position);
  void SelectTo(size_t position);
  void Copy();
  void Paste();
  void FocusLeave();
  void TextPaint(const std::string& text);
  // The copy and paste bits atomically; other bits go to the window.
  void StyleSet(unsigned bits);
  void StyleClear(unsigned bits);

  size_t Caret() const { return caret_; }
  size_t SelectionStart() const { return selStart_; }
  size_t SelectionEnd() const { return selEnd_; }
  int32_t Scroll() const { return scroll_; }
  // Typed since the focus came or the text was last reverted.
  bool Edited() const { return edited_; }
  // Focused and edited: a value the program sets now must not overwrite
  // what the user is typing.
  bool Typing() const { return edited_ && ctrlFocus == this; }
  // Commits when the text was edited.
  void Commit();
  // Between a gain of the focus and its loss.
  bool HasFocus() const { return hasFocus_; }

  // Bits 0-1 alignment (1 left, 2 right, 3 centred); 0x10 ellipsis when
  // not focused.
  uint32_t TextFlags = 1;
  // -7 the theme's text colour, -1 the field text colour, else a colour.
  int32_t TextColourCode = -1;
  int32_t SelectionColourCode = -1;
  int32_t SelectionTextColourCode = -1;
  std::function<void()> OnChange;
  std::function<void()> OnEnter;

  // The last press or drag position, shared by every edit.
  static ctrlPoint PressPos;

  // ctrlWindow
  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  COLORREF BackColour() override;
  void Focused(bool gained) override;
  COLORREF FrameColour() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;

protected:
  // Sets the caption from a kind's own formatting: the caret and selection
  // stay inside the new text, and a focused edit not typed in whose text
  // was all selected has all of the new text selected.
  void TextReplace(const std::string& text);
  // Types one code point at the caret, within the byte limit.
  void InsertAtCaret(char32_t code);
  // The user changed the text.
  void MarkEdited() { edited_ = true; }
  // The text shows the value again: nothing to commit.
  void MarkReverted() { edited_ = false; }
  size_t Count() const;
  // The hit test of the remembered press position against `text`.
  size_t CaretFromX(const std::string& text, int& rest);
  int CaretX(const std::string& text);
  int TextWidth(const std::string& text, size_t bytes);
  void ClampPositions();
  // Calls OnChange when set; the last thing a handler does.
  void Changed();
  // A read-only edit's caret neither shows nor blinks.
  void BlinkStop();
  void CaretHide();

  size_t caret_ = 0;
  int32_t scroll_ = 0;
  size_t selStart_ = 0;
  size_t selEnd_ = 0;
  size_t maxLength_ = SIZE_MAX;

private:
  bool edited_ = false;
  bool hasFocus_ = false; // between a gain and its loss
};

class ctrlEdit_Text : public ctrlEdit_Base {
public:
  static constexpr unsigned StylePassword = 0x200;

  ctrlEdit_Text(ctrlWindow* parent, unsigned flags);

  // Cut to the maximum length. While the user types in the edit, the text
  // becomes the one Escape goes back to and the typed text stays.
  void TextSet(const char* text);
  const std::string& SavedText() const { return saved_; }
  // A password edit never copies nor pastes.
  void StyleSet(unsigned bits);
  void StyleClear(unsigned bits);

  void Apply() override;
  void Revert() override;
  void Focused(bool gained) override;
  bool KeyEvent(KeyEv kind, unsigned code) override;
  void Paint() override;

private:
  std::string saved_;
};
