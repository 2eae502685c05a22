// Writes PNG screenshots of top-level windows with a given caption, for
// scripts that run the program without a display of their own (under Xvfb).
//
//   winshot --title TEXT --out FILE.png [--every SECONDS] [--wait SECONDS]
//
// The window created first goes to FILE.png, a second one with the same
// caption to FILE-2.png, and so on. Without --every it writes once, waiting
// up to --wait seconds (default 30) for the window; with --every it writes
// again every so many seconds until no such window is left. Exit code 0
// when a screenshot was written, 1 when none could be.
#include <windows.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/shot/screenShot.h"

using Microsoft::WRL::ComPtr;

namespace {

struct Options {
  std::wstring title;
  std::wstring out;
  double every = 0;
  double wait = 30;
};

std::wstring Wide(const char* text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), n);
  out.resize(wcslen(out.c_str()));
  return out;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const bool more = i + 1 < argc;
    if (!std::strcmp(argv[i], "--title") && more)
      o.title = Wide(argv[++i]);
    else if (!std::strcmp(argv[i], "--out") && more)
      o.out = Wide(argv[++i]);
    else if (!std::strcmp(argv[i], "--every") && more)
      o.every = std::atof(argv[++i]);
    else if (!std::strcmp(argv[i], "--wait") && more)
      o.wait = std::atof(argv[++i]);
    else
      return false;
  }
  return !o.title.empty() && !o.out.empty();
}

// Visible top-level windows with the caption, oldest first (Wine hands out
// increasing handles).
std::vector<HWND> WindowsTitled(const std::wstring& title) {
  struct Search {
    const std::wstring* title;
    std::vector<HWND> found;
  } search{&title, {}};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        wchar_t text[256];
        if (IsWindowVisible(window) && GetWindowTextW(window, text, 256) > 0 && *s->title == text)
          s->found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  std::sort(search.found.begin(), search.found.end());
  return search.found;
}

// The client area as on the screen, rows of B, G, R.
bool ReadBack(HWND window, std::vector<uint8_t>& rows, UINT& width, UINT& height) {
  RECT client{};
  if (!GetClientRect(window, &client) || client.right <= 0 || client.bottom <= 0)
    return false;
  width = UINT(client.right);
  height = UINT(client.bottom);
  return shot::ReadBack(window, width, height, rows);
}

std::wstring NthPath(const std::wstring& out, size_t n) {
  if (n == 0)
    return out;
  const size_t dot = out.rfind(L'.');
  const std::wstring suffix = L"-" + std::to_wstring(n + 1);
  return dot == std::wstring::npos ? out + suffix : out.substr(0, dot) + suffix + out.substr(dot);
}

// Every window once; true when at least one was written. A reader never
// sees half a file: each is written beside its place, then moved there.
bool ShootAll(IWICImagingFactory* factory, const Options& o) {
  const std::vector<HWND> windows = WindowsTitled(o.title);
  bool any = false;
  for (size_t i = 0; i < windows.size(); ++i) {
    std::vector<uint8_t> rows;
    UINT width = 0, height = 0;
    if (!ReadBack(windows[i], rows, width, height))
      continue;
    const std::wstring path = NthPath(o.out, i);
    const std::wstring part = path + L".part";
    if (SUCCEEDED(shot::PngWrite(factory, part, rows, width, height)) &&
        MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING))
      any = true;
  }
  return any;
}

} // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr, "usage: winshot --title TEXT --out FILE.png [--every S] [--wait S]\n");
    return 2;
  }
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(&factory))))
    return 1;
  const DWORD start = GetTickCount();
  while (WindowsTitled(o.title).empty()) {
    if (GetTickCount() - start > DWORD(o.wait * 1000))
      return 1;
    Sleep(200);
  }
  bool written = false;
  do {
    written |= ShootAll(factory.Get(), o);
    if (o.every <= 0)
      break;
    Sleep(DWORD(o.every * 1000));
  } while (!WindowsTitled(o.title).empty());
  factory.Reset();
  CoUninitialize();
  return written ? 0 : 1;
}
