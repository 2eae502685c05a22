// Helpers of the Windows GUI tests: a WIC canvas whose pixels are read back,
// ink boxes, and the system message boxes the tests answer.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "foundation/utf.h"
#include "gui/Canvas.h"
#include "gui/uiMessage.h"

namespace guiTest {

struct Box {
  int left = 0, top = 0, right = -1, bottom = -1; // inclusive; empty when right < left
  bool Empty() const { return right < left; }
  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
};

// A canvas without window or parent: a WIC bitmap, cleared at Begin and read
// back at End.
class Surface {
public:
  Surface(uint32_t width, uint32_t height) : width_(width), height_(height) {
    canvas.SurfaceSizeSet(width, height);
    created_ = canvas.RenderTargetCreate(nullptr);
  }

  bool Created() const { return created_; }

  void Begin(COLORREF background = 0) {
    canvas.DrawBegin();
    canvas.ColourSet(background);
    canvas.RectFill(0, 0, float(width_), float(height_));
  }

  void End() {
    canvas.DrawEnd();
    Read();
  }

  // The pixel as a COLORREF (0x00BBGGRR).
  COLORREF At(int x, int y) const {
    const uint32_t p = pixels_.at(size_t(y) * width_ + size_t(x)); // 0xAARRGGBB
    return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
  }

  // Pixels that differ from the background by more than `threshold` in any
  // channel, within the rectangle (whole surface by default).
  Box Ink(COLORREF background = 0, int threshold = 0) const {
    return InkIn(0, 0, int(width_), int(height_), background, threshold);
  }
  Box InkIn(int left, int top, int right, int bottom, COLORREF background = 0,
            int threshold = 0) const {
    Box box{int(width_), int(height_), -1, -1};
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        if (Differs(At(x, y), background, threshold)) {
          box.left = std::min(box.left, x);
          box.top = std::min(box.top, y);
          box.right = std::max(box.right, x);
          box.bottom = std::max(box.bottom, y);
        }
    if (box.right < 0)
      return Box{};
    return box;
  }

  size_t Count(COLORREF colour) const {
    size_t n = 0;
    for (uint32_t y = 0; y < height_; ++y)
      for (uint32_t x = 0; x < width_; ++x)
        n += At(int(x), int(y)) == colour;
    return n;
  }

  const std::vector<uint32_t>& Raw() const { return pixels_; }

  static bool Differs(COLORREF a, COLORREF b, int threshold) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
      if (d > threshold || -d > threshold)
        return true;
    }
    return false;
  }

  Canvas canvas;

private:
  void Read() {
    pixels_.assign(size_t(width_) * height_, 0);
    IWICBitmap* bitmap = canvas.WicBitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_HRESULT_SUCCEEDED(bitmap->CopyPixels(nullptr, width_ * 4, UINT(pixels_.size() * 4),
                                                reinterpret_cast<BYTE*>(pixels_.data())));
  }

  uint32_t width_, height_;
  bool created_ = false;
  std::vector<uint32_t> pixels_;
};

// Whether two colours are within `tolerance` in every channel.
inline bool Near(COLORREF a, COLORREF b, int tolerance) {
  return !Surface::Differs(a, b, tolerance);
}

// ---- System message boxes (the stand-in box and its users) ----

inline std::wstring WindowText(HWND window) {
  wchar_t text[1024] = {};
  GetWindowTextW(window, text, 1024);
  return text;
}

// Visible top-level windows with this caption.
inline std::vector<HWND> BoxesTitled(const std::wstring& caption) {
  struct Search {
    const std::wstring* caption;
    std::vector<HWND> found;
  } search{&caption, {}};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        if (IsWindowVisible(window) && WindowText(window) == *s->caption)
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// The toolkit's own message box behind a window, or null.
inline uiMessage* ToolkitBox(HWND window) {
  if (GetWindowLongPtrW(window, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&ctrlWindow::WndProcStatic))
    return nullptr;
  return dynamic_cast<uiMessage*>(reinterpret_cast<ctrlWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)));
}

// The box's message: the texts of its static controls (the toolkit's box:
// its text).
inline std::wstring BoxText(HWND box) {
  std::wstring text;
  if (const uiMessage* own = ToolkitBox(box)) {
    utf8To16(text, own->Text().c_str(), own->Text().size());
    return text;
  }
  EnumChildWindows(
      box,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, L"Static") == 0)
          *reinterpret_cast<std::wstring*>(param) += WindowText(child);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&text));
  return text;
}

// The first box with this caption to appear within the time-out, or null.
inline HWND WaitForBox(const std::wstring& caption,
                       std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<HWND> boxes = BoxesTitled(caption);
    if (!boxes.empty())
      return boxes.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// Sends the message and waits until the box is gone. The toolkit's box is
// closed through its close box (a modal window defers WM_CLOSE).
inline bool CloseBox(HWND box, UINT message = WM_CLOSE, WPARAM wParam = 0) {
  if (message == WM_CLOSE && ToolkitBox(box)) {
    message = WM_SYSCOMMAND;
    wParam = SC_CLOSE;
  }
  PostMessageW(box, message, wParam, 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (!IsWindow(box))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

inline std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

} // namespace guiTest
