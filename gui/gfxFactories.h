// The process-wide graphics objects every canvas and window is made from:
// the Direct2D factory, the dashed stroke style, the DirectWrite factory and
// the WIC imaging factory.
#pragma once

#include <d2d1_1.h>
#include <dwrite.h>
#include <wincodec.h>

class gfxFactories {
public:
  // How each object is made; tests replace single steps to make them fail.
  struct Makers {
    HRESULT (*Direct2D)(ID2D1Factory1** out);
    HRESULT (*DirectWrite)(IDWriteFactory** out);
    HRESULT (*StrokeStyle)(ID2D1Factory1* factory, ID2D1StrokeStyle1** out);
    HRESULT (*Imaging)(IWICImagingFactory2** out);
    static const Makers System;
  };

  // Initialises COM (apartment-threaded) on the calling thread and creates
  // all four objects, or none: when one fails, those made are released and
  // COM is uninitialised again.
  gfxFactories() : gfxFactories(Makers::System) {}
  explicit gfxFactories(const Makers& makers);
  // Releases the objects and uninitialises COM; nothing when none exist.
  ~gfxFactories();
  gfxFactories(const gfxFactories&) = delete;
  gfxFactories& operator=(const gfxFactories&) = delete;

  // Multi-threaded; asked for as ID2D1Factory3, whose interface mingw-w64
  // does not declare, and used through the ID2D1Factory1 part of it.
  ID2D1Factory1* Direct2D = nullptr;
  ID2D1StrokeStyle1* DashedStroke = nullptr;
  IDWriteFactory* DirectWrite = nullptr; // shared
  IWICImagingFactory2* Imaging = nullptr;

private:
  void ReleaseAll();
};

// Made during static initialisation, released at exit. The pointers are read
// without locks: they never change while the program runs.
extern gfxFactories gfx;

// Published interface ID of ID2D1Factory3.
extern const GUID gfxIID_ID2D1Factory3;
