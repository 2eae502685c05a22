/*
 * Creates the graphics objects the program shares, in a fixed order, through a table of maker
 * functions so that a single step can be swapped out. The constructor starts COM, then makes the
 * Direct2D factory, the DirectWrite factory, the dashed stroke from the Direct2D factory and the
 * WIC factory. The first failure stops the chain and undoes everything. The destructor takes a
 * non-null Direct2D pointer as the sign that all four exist.
 */
#include "gui/gfxFactories.h"

#include <objbase.h>

#include "foundation/startupOrder.h"

const GUID gfxIID_ID2D1Factory3 = {
    0x0869759f, 0x4f00, 0x413f, {0xb0, 0x3e, 0x2b, 0xda, 0x45, 0x40, 0x4d, 0x0f}};

namespace {

HRESULT MakeDirect2D(ID2D1Factory1** out) {
  const D2D1_FACTORY_OPTIONS options{D2D1_DEBUG_LEVEL_NONE};
  // The interface ID asked for is ID2D1Factory3, but the result is stored in an ID2D1Factory1
  // pointer; a system without that interface makes this call fail, which ends the whole chain.
  return D2D1CreateFactory(D2D1_FACTORY_TYPE_MULTI_THREADED, gfxIID_ID2D1Factory3, &options,
                           reinterpret_cast<void**>(out));
}

HRESULT MakeDirectWrite(IDWriteFactory** out) {
  return DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                             reinterpret_cast<IUnknown**>(out));
}

HRESULT MakeStrokeStyle(ID2D1Factory1* factory, ID2D1StrokeStyle1** out) {
  // Flat line caps, round dash caps, miter joins with limit 10 and the predefined dash pattern, so
  // no custom dash array is passed (null, 0).
  const D2D1_STROKE_STYLE_PROPERTIES1 properties{D2D1_CAP_STYLE_FLAT,
                                                 D2D1_CAP_STYLE_FLAT,
                                                 D2D1_CAP_STYLE_ROUND,
                                                 D2D1_LINE_JOIN_MITER,
                                                 10.0f,
                                                 D2D1_DASH_STYLE_DASH,
                                                 0.0f,
                                                 D2D1_STROKE_TRANSFORM_TYPE_NORMAL};
  return factory->CreateStrokeStyle(&properties, nullptr, 0, out);
}

HRESULT MakeImaging(IWICImagingFactory2** out) {
  return CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER,
                          IID_IWICImagingFactory2, reinterpret_cast<void**>(out));
}

// Nulls the pointer after releasing, so ReleaseAll may run on a partly made set, and running it
// twice releases nothing twice.
template <class T> void Release(T*& p) {
  if (p)
    p->Release();
  p = nullptr;
}

} // namespace

const gfxFactories::Makers gfxFactories::Makers::System = {MakeDirect2D, MakeDirectWrite,
                                                           MakeStrokeStyle, MakeImaging};

// After the message-box captions, before the processor description (see
// foundation/startupOrder.h).
gfxFactories gfx __attribute__((init_priority(1003)));

namespace {
struct GraphicsStep {
  GraphicsStep() { startupRecord("graphics objects"); }
};
GraphicsStep graphicsStep __attribute__((init_priority(1003)));
} // namespace

gfxFactories::gfxFactories(const Makers& makers) {
  // A failed COM start leaves all four pointers null, which the destructor reads as nothing to
  // undo; S_FALSE counts as success and is balanced by a later CoUninitialize.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
    return;
  // The && chain short-circuits: a failed or null result skips every later maker, so the stroke is
  // only made from a non-null Direct2D factory.
  const bool made = SUCCEEDED(makers.Direct2D(&Direct2D)) && Direct2D &&
                    SUCCEEDED(makers.DirectWrite(&DirectWrite)) && DirectWrite &&
                    SUCCEEDED(makers.StrokeStyle(Direct2D, &DashedStroke)) && DashedStroke &&
                    SUCCEEDED(makers.Imaging(&Imaging)) && Imaging;
  if (made)
    return;
  // Without all four the program runs without graphics: every canvas then
  // fails to get a render target, and that is where it shows.
  ReleaseAll();
  CoUninitialize();
}

gfxFactories::~gfxFactories() {
  // Direct2D is non-null here only when all four were made, since a failed constructor releases
  // every one of them.
  if (!Direct2D)
    return;
  ReleaseAll();
  CoUninitialize();
}

void gfxFactories::ReleaseAll() {
  Release(Imaging);
  Release(DashedStroke);
  Release(DirectWrite);
  Release(Direct2D);
}
