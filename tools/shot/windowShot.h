// A toolkit window's pixels as the screen shows them, written to a PNG file:
// the screenshots of the gallery and the view viewer.
#pragma once

#include "gui/ctrlWindow.h"
#include "gui/gfxFactories.h"
#include "tools/shot/screenShot.h"

namespace shot {

// The client area as read back from the screen, rows of B, G, R.
inline bool ReadBack(const ctrlWindow& window, std::vector<uint8_t>& rows, UINT& width, UINT& height) {
  width = window.Width();
  height = window.Height();
  return ReadBack(window.Handle(), width, height, rows);
}

// Through the toolkit's imaging factory.
inline HRESULT PngWrite(const std::wstring& path, const std::vector<uint8_t>& rows, UINT width,
                        UINT height) {
  return PngWrite(gfx.Imaging, path, rows, width, height);
}

} // namespace shot
