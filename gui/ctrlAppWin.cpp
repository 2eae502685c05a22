/*
 * Holds the process-wide application object. Its constructor names and registers the single window
 * class and stores the primary work area in public fields. Its destructor deletes the native
 * windows still listed, drops posted work, frees the cursors it built and unregisters the class.
 * Cursor is the cache behind every cursor request: a kind maps either to a shared system cursor
 * loaded on demand or to one of four monochrome cursors drawn here from text rows. A drawn cursor
 * is built once with CreateCursor and marked as owned, so only those are destroyed.
 */
#include "gui/ctrlApp.h"

#include <cstdio>

#include "foundation/dbgOut.h"
#include "gui/ctrlWindow.h"

// Made after the shared timer and destroyed before it (see ctrlTimer.cpp).
ctrlApp ctrlAppObj __attribute__((init_priority(1001)));

namespace {

// The four cursors of our own, 32 x 32, '#' the shape. Each shows white with
// a one-pixel black outline over whatever lies beneath.
struct OwnCursor {
  uint8_t kind;
  int hotX, hotY;
  // Exactly 32 strings, one per pixel row from the top; any character other than '#' is a clear
  // pixel, and a row shorter than 32 characters is clear to the right of its end.
  const char* rows[32];
};

// Kinds 1, 2, 4 and 5 are drawn here and kinds 3 and 6 to 13 come from SystemCursorId, so every
// kind from 1 to 13 is in exactly one of the two, and each kind appears only once in this table.
const OwnCursor kOwnCursors[] = {
    {1, 16, 27, // arch opening downward, arrowheads at both ends
     {"................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "...........##########...........",
      "..........############..........", "........####........####........",
      "........##............##........", ".......##..............##.......",
      "......###..............###......", "..#########...........#########.",
      "...#######.............#######..", "....#####...............#####...",
      ".....###.................###....", "......#...................#.....",
      "................................", "................................",
      "................................", "................................"}},
    {2, 16, 4, // the same, mirrored vertically
     {"................................", "................................",
      "................................", "................................",
      "......#...................#.....", ".....###.................###....",
      "....#####...............#####...", "...#######.............#######..",
      "..#########...........#########.", "......###..............###......",
      ".......##..............##.......", "........##............##........",
      "........####........####........", "..........############..........",
      "...........##########...........", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................"}},
    {4, 16, 15, // vertical resize: two bars, arrows up and down
     {"................................", "................................",
      "................................", "..............####..............",
      ".............######.............", "............########............",
      "...........##########...........", "..........############..........",
      "...............##...............", "...............##...............",
      "...............##...............", "...............##...............",
      "...............##...............", "......####################......",
      "................................", "................................",
      "................................", "......####################......",
      "...............##...............", "...............##...............",
      "...............##...............", "...............##...............",
      "...............##...............", "..........############..........",
      "...........##########...........", "............########............",
      ".............######.............", "..............####..............",
      "................................", "................................",
      "................................", "................................"}},
    {5, 15, 16, // horizontal resize: two bars, arrows left and right
     {"................................", "................................",
      "................................", "................................",
      "................................", "................................",
      ".............#...#..............", ".............#...#..............",
      ".............#...#..............", ".............#...#..............",
      ".......#.....#...#.....#........", "......##.....#...#.....##.......",
      ".....###.....#...#.....###......", "....####.....#...#.....####.....",
      "...#####.....#...#.....#####....", "...###########...###########....",
      "...###########...###########....", "...#####.....#...#.....#####....",
      "....####.....#...#.....####.....", ".....###.....#...#.....###......",
      "......##.....#...#.....##.......", ".......#.....#...#.....#........",
      ".............#...#..............", ".............#...#..............",
      ".............#...#..............", ".............#...#..............",
      "................................", "................................",
      "................................", "................................",
      "................................", "................................"}},
};

// Rows of 32 bits, leftmost pixel in the most significant bit.
uint32_t RowBits(const char* row) {
  uint32_t bits = 0;
  // Pixel x sets bit 31 - x: a row beginning "..#" gives 0x20000000, and a '#' at x = 31 gives
  // 0x00000001; the check on row[x] stops at the string's end.
  for (int x = 0; x < 32 && row[x]; ++x)
    if (row[x] == '#')
      bits |= 0x80000000u >> x;
  return bits;
}

// Most significant byte first, so the leftmost pixel lands in the top bit of the first byte, the
// order of CreateCursor's monochrome planes; 32 pixels fill 4 bytes per row.
void StoreRow(uint8_t* out, uint32_t bits) {
  out[0] = uint8_t(bits >> 24);
  out[1] = uint8_t(bits >> 16);
  out[2] = uint8_t(bits >> 8);
  out[3] = uint8_t(bits);
}

HCURSOR BuildCursor(const OwnCursor& c, HINSTANCE instance) {
  uint32_t shape[32], mask[32];
  for (int r = 0; r < 32; ++r) {
    shape[r] = RowBits(c.rows[r]);
    // All ones to start: an AND bit of 1 keeps the screen pixel beneath.
    mask[r] = 0xFFFFFFFFu;
  }
  // The AND plane leaves the screen visible except under the shape dilated
  // by one pixel, which becomes the black outline.
  for (int r = 0; r < 32; ++r) {
    // Clears each shape pixel and its left and right neighbours; shape << 1 marks the pixel to the
    // left because the leftmost pixel is the top bit, and bits pushed past either edge are lost
    // rather than wrapped.
    mask[r] &= ~(shape[r] | (shape[r] << 1) | (shape[r] >> 1));
    // The rows above and below lose only the pixels straight over and under the shape, so
    // diagonals stay see-through: a lone pixel at (10, 5) clears (9 to 11, 5), (10, 4) and (10,
    // 6).
    if (r > 0)
      mask[r - 1] &= ~shape[r];
    if (r < 31)
      mask[r + 1] &= ~shape[r];
  }
  // Where AND is 0, an XOR bit of 1 shows white and 0 shows black; with XOR equal to the shape,
  // the shape is white and its ring black.
  uint8_t andPlane[128], xorPlane[128];
  for (int r = 0; r < 32; ++r) {
    StoreRow(andPlane + 4 * r, mask[r]);
    StoreRow(xorPlane + 4 * r, shape[r]);
  }
  // A null result leaves the kind unbuilt; Cursor then marks it not owned and tries again at the
  // next call.
  return CreateCursor(instance, c.hotX, c.hotY, 32, 32, andPlane, xorPlane);
}

// A nullptr here sends Cursor on to the drawn table.
LPCWSTR SystemCursorId(uint8_t kind) {
  switch (kind) {
  case 3:
    return IDC_NO;
  case 6:
    return IDC_HAND;
  case 7:
    return IDC_SIZEALL;
  case 8:
    return IDC_SIZENS;
  case 9:
    return IDC_SIZEWE;
  case 10:
    return IDC_ARROW;
  case 11:
    return IDC_IBEAM;
  case 12:
    return IDC_SIZENWSE;
  case 13:
    return IDC_SIZENESW;
  default:
    return nullptr;
  }
}

} // namespace

ctrlApp::ctrlApp() {
  wchar_t name[64];
  // The 20-character prefix and 16 digits, 36 in all plus the terminator, fit the 64-character
  // buffer.
  std::swprintf(name, 64, L"VX_Window_ClassName_%016llX",
                static_cast<unsigned long long>(GetTickCount64()));
  ClassName = name;
  Instance = GetModuleHandleW(nullptr);
  RECT area{};
  // If the query fails, the four work-area fields keep their zero defaults.
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) {
    WorkHeight = uint32_t(area.bottom - area.top);
    WorkLeft = area.left;
    WorkTop = area.top;
    WorkWidth = uint32_t(area.right - area.left);
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  // CS_DBLCLKS is what lets the window receive double-click messages; the redraw styles repaint
  // the whole client area when either dimension changes.
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = ctrlWindow::WndProcStatic;
  wc.hInstance = Instance;
  wc.lpszClassName = ClassName.c_str();
  // A failure is not reported here: every window creation then fails and
  // reports itself.
  RegisterClassExW(&wc);
}

ctrlApp::~ctrlApp() {
  // Reads the front under Lock each time and deletes outside it, because Lock is never held while
  // calling out and the destructor runs window code; the loop ends only when Windows is empty.
  for (;;) {
    ctrlWindow* first = nullptr;
    {
      syncLock::Guard guard(Lock);
      if (Windows.empty())
        break;
      first = Windows.front();
    }
    delete first;
  }
  // Work still waiting has no GUI thread left to run on: dropped, and freed
  // with the queue.
  {
    std::lock_guard lock(PostedLock);
    if (!Posted.empty())
      dbgOut("ctrlApp::~ctrlApp - posted work discarded at exit");
    Posted.clear();
    // Reset with the queue so the count and the queue agree.
    PostedCount.store(0);
  }
  for (int i = 0; i < 13; ++i)
    if (cursors_[i] && ownCursor_[i])
      DestroyCursor(cursors_[i]); // shared system cursors are not ours to destroy
  // Comes after the window loop, once no window listed in Windows remains.
  UnregisterClassW(ClassName.c_str(), Instance);
}

HCURSOR ctrlApp::Cursor(uint8_t kind) {
  // Kind 0 and kinds above 13 return null without touching the cache.
  if (kind < 1 || kind > 13)
    return nullptr;
  HCURSOR& slot = cursors_[kind - 1];
  // A cursor once loaded or built is returned for every later call; a failed load leaves the slot
  // null, so it is tried again next time.
  if (slot)
    return slot;
  if (LPCWSTR id = SystemCursorId(kind)) {
    // LR_SHARED with no instance gives the system's shared cursor, which ownCursor_ leaves
    // unmarked so the destructor never destroys it.
    slot = static_cast<HCURSOR>(LoadImageW(nullptr, id, IMAGE_CURSOR, 0, 0, LR_SHARED));
    return slot;
  }
  for (const OwnCursor& c : kOwnCursors)
    if (c.kind == kind) {
      slot = BuildCursor(c, Instance);
      // Owned only when CreateCursor succeeded, so the destructor destroys exactly the cursors
      // built here.
      ownCursor_[kind - 1] = slot != nullptr;
    }
  return slot;
}
