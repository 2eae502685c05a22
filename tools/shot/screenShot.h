// A native window's pixels as the screen shows them, written to a PNG file.
// Needs only the platform: tools/winshot uses it on other programs' windows.
#pragma once

#include <windows.h>

#include <wincodec.h>
#include <wrl/client.h>

#include <cstdint>
#include <string>
#include <vector>

namespace shot {

// The top-left width x height pixels of the window's client area as read
// back from the screen, rows of B, G, R.
inline bool ReadBack(HWND window, UINT width, UINT height, std::vector<uint8_t>& rows) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = LONG(width);
  info.bmiHeader.biHeight = -LONG(height); // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const HDC source = GetDC(window);
  const HDC memory = CreateCompatibleDC(source);
  const HBITMAP bitmap = CreateDIBSection(source, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap && bits) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    ok = BitBlt(memory, 0, 0, int(width), int(height), source, 0, 0, SRCCOPY) != 0;
    GdiFlush();
    const auto* p = static_cast<const uint8_t*>(bits);
    rows.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < size_t(width) * height; ++i) {
      rows[i * 3] = p[i * 4];
      rows[i * 3 + 1] = p[i * 4 + 1];
      rows[i * 3 + 2] = p[i * 4 + 2];
    }
    SelectObject(memory, old);
  }
  if (bitmap)
    DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  return ok;
}

inline HRESULT PngWrite(IWICImagingFactory* factory, const std::wstring& path,
                        const std::vector<uint8_t>& rows, UINT width, UINT height) {
  if (!factory)
    return E_POINTER;
  Microsoft::WRL::ComPtr<IWICStream> stream;
  HRESULT hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE);
  Microsoft::WRL::ComPtr<IWICBitmapEncoder> encoder;
  if (SUCCEEDED(hr))
    hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr))
    hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  Microsoft::WRL::ComPtr<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(hr))
    hr = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(hr))
    hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr))
    hr = frame->SetSize(width, height);
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr))
    hr = frame->SetPixelFormat(&format);
  if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR)
    hr = WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT; // every PNG encoder takes 24-bit BGR
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(height, width * 3, UINT(rows.size()),
                            const_cast<BYTE*>(rows.data()));
  if (SUCCEEDED(hr))
    hr = frame->Commit();
  if (SUCCEEDED(hr))
    hr = encoder->Commit();
  return hr;
}

} // namespace shot
