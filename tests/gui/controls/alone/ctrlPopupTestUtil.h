// Helpers of the drop-down tests: mouse positions for SendMessageW, the
// native windows alive, and a click on a row of an open popup list.
#pragma once

#include <windows.h>

#include <cstdint>

#include "gui/controls/ctrlListSel.h"
#include "gui/ctrlApp.h"

namespace popupTest {

inline LPARAM Point(int x, int y) { return MAKELPARAM(uint16_t(int16_t(x)), uint16_t(int16_t(y))); }

inline size_t NativeWindows() {
  syncLock::Guard guard(ctrlAppObj.Lock);
  return ctrlAppObj.Windows.size();
}

// A click on the shown row `row` of the list (the frame is one pixel).
inline void Pick(ctrlListSel* list, int row) {
  const int y = 1 + row * int(list->RowHeight) + int(list->RowHeight) / 2;
  SendMessageW(list->Handle(), WM_MOUSEMOVE, 0, Point(20, y + 1));
  SendMessageW(list->Handle(), WM_MOUSEMOVE, 0, Point(20, y));
  SendMessageW(list->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, Point(20, y));
  SendMessageW(list->Handle(), WM_LBUTTONUP, 0, Point(20, y));
}

} // namespace popupTest
