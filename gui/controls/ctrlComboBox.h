// A box showing one selected item of a list of texts; the user changes it
// with a drop-down list or the mouse wheel. The drop-down is a popup list
// box in a topmost window of its own, made when it opens and destroyed
// when it closes. ctrlComboBox_Port lists the serial ports and refills
// itself every time its drop-down opens.
#pragma once

#include <cstdint>
#include <functional>

#include "gui/controls/ctrlListBase.h"

class ctrlListSel;

class ctrlComboBox : public ctrlListBase {
public:
  // Style bit: the items stay in ascending byte order.
  static constexpr unsigned StyleSorted = 0x80;
  // State bits.
  static constexpr unsigned StatePressed = 0x8000;
  static constexpr unsigned StateOpen = 0x10000;
  // OnEvent code raised just before the drop-down opens.
  static constexpr int EventOpening = 5;

  ctrlComboBox(ctrlWindow* parent, unsigned flags);
  ~ctrlComboBox() override;

  // Closes the drop-down; the selection follows the caption when sorted or
  // when nothing was selected. No OnChange.
  void ItemAdd(const char* text);
  // The first item equal to the text (exactly), else the fallback.
  void SelectText(const char* text, uint64_t fallback);
  void SelectIndex(uint64_t index);
  // Closes the drop-down and removes every item; the caption stays.
  void Clear();

  bool IsOpen() const { return (State() & StateOpen) != 0; }
  ctrlListSel* Popup() const { return popup_; }

  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  void Paint() override;
  // Hiding or disabling closes the drop-down.
  void Enable(bool enable) override;
  void StateChanged() override;
  // Focused, the box shows a mark round its text.
  void Focused(bool gained) override;

  float UIScale = 1.0f;
  uint64_t MaxRows = 8;
  std::function<void()> OnChange;

  // Opens or closes the drop-down (public for the owner's tests and for
  // programs that open it from a key).
  void Opened(bool open);

protected:
  ctrlComboBox(ctrlWindow* parent, unsigned width, unsigned height, unsigned flags);
  void ListBox_OnClick(ctrlListSel* list);

private:
  // The one way the drop-down closes: its window goes, the open bit too.
  void PopupClose();
  // Closes the drop-down and gives the focus back to the parent; false
  // when that destroyed this box.
  bool FocusBack();
  void CaptionFromSelection();

  int32_t wheelRemainder_ = 0;
  ctrlListSel* popup_ = nullptr;
};

class ctrlComboBox_Port : public ctrlComboBox {
public:
  ctrlComboBox_Port(ctrlWindow* parent, unsigned flags);
  bool DoOnEvent(int code) override;
  // The system's serial ports, by name.
  void Refill();
};
