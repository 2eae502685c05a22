/*
 * Tests the process-wide gfx factories and the gfxFactories constructor. The global set exists at
 * start-up, its dashed stroke has the expected properties, and its Direct2D factory answers for
 * the third factory interface. A gfxFactories built from counting makers either gets all four
 * objects or none. Recorder wraps the system makers, fails one on request and keeps its own
 * reference on the Direct2D factory, so a test can count the references left once the instance is
 * gone. Its state is static, so each test resets it before constructing.
 */
#include "gui/gfxFactories.h"

#include <gtest/gtest.h>

namespace {

TEST(GfxFactories, MadeAtStartUp) {
  EXPECT_NE(gfx.Direct2D, nullptr);
  EXPECT_NE(gfx.DashedStroke, nullptr);
  EXPECT_NE(gfx.DirectWrite, nullptr);
  EXPECT_NE(gfx.Imaging, nullptr);
}

TEST(GfxFactories, DashedStrokeProperties) {
  ID2D1StrokeStyle1* s = gfx.DashedStroke;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetStartCap(), D2D1_CAP_STYLE_FLAT);
  EXPECT_EQ(s->GetEndCap(), D2D1_CAP_STYLE_FLAT);
  EXPECT_EQ(s->GetDashCap(), D2D1_CAP_STYLE_ROUND);
  EXPECT_EQ(s->GetLineJoin(), D2D1_LINE_JOIN_MITER);
  EXPECT_EQ(s->GetMiterLimit(), 10.0f);
  EXPECT_EQ(s->GetDashStyle(), D2D1_DASH_STYLE_DASH);
  EXPECT_EQ(s->GetDashOffset(), 0.0f);
}

TEST(GfxFactories, Direct2DFactoryIsTheThirdVersion) {
  IUnknown* third = nullptr;
  ASSERT_HRESULT_SUCCEEDED(
      gfx.Direct2D->QueryInterface(gfxIID_ID2D1Factory3, reinterpret_cast<void**>(&third)));
  // The query added a reference; releasing it leaves the global factory's count as it was.
  third->Release();
}

// Makers that count their calls, make the real objects (the Direct2D
// factory with one reference kept by the test) or fail on request.
struct Recorder {
  static inline int calls[4];
  static inline bool fail[4];
  static inline ID2D1Factory1* direct2D;

  // A failing index of -1 makes no maker fail; index i stands for maker i in the order Direct2D,
  // DirectWrite, stroke style, imaging.
  static void Reset(int failing) {
    for (int i = 0; i < 4; ++i) {
      calls[i] = 0;
      fail[i] = i == failing;
    }
    direct2D = nullptr;
  }

  static HRESULT Direct2D(ID2D1Factory1** out) {
    ++calls[0];
    if (fail[0])
      return E_FAIL;
    const HRESULT hr = gfxFactories::Makers::System.Direct2D(out);
    if (SUCCEEDED(hr)) {
      // The extra reference keeps the factory alive after gfxFactories releases its own, so
      // OthersOnDirect2D can still count what remains.
      direct2D = *out;
      direct2D->AddRef();
    }
    return hr;
  }
  static HRESULT DirectWrite(IDWriteFactory** out) {
    ++calls[1];
    return fail[1] ? E_FAIL : gfxFactories::Makers::System.DirectWrite(out);
  }
  static HRESULT StrokeStyle(ID2D1Factory1* factory, ID2D1StrokeStyle1** out) {
    ++calls[2];
    return fail[2] ? E_FAIL : gfxFactories::Makers::System.StrokeStyle(factory, out);
  }
  static HRESULT Imaging(IWICImagingFactory2** out) {
    ++calls[3];
    return fail[3] ? E_FAIL : gfxFactories::Makers::System.Imaging(out);
  }

  // References left on the Direct2D factory besides the test's own.
  static ULONG OthersOnDirect2D() {
    direct2D->AddRef();
    // Release returns the count left after it; minus the test's own reference this gives the
    // others. Example: the test's reference plus one held by f gives Release() == 2, result 1.
    return direct2D->Release() - 1;
  }
};

const gfxFactories::Makers kRecording = {Recorder::Direct2D, Recorder::DirectWrite,
                                         Recorder::StrokeStyle, Recorder::Imaging};

void ExpectNone(const gfxFactories& f) {
  EXPECT_EQ(f.Direct2D, nullptr);
  EXPECT_EQ(f.DashedStroke, nullptr);
  EXPECT_EQ(f.DirectWrite, nullptr);
  EXPECT_EQ(f.Imaging, nullptr);
}

TEST(GfxFactories, AllOrNothing) {
  struct Case {
    const char* name;
    int failing;    // maker that fails
    int lastCalled; // makers after it are not called
  };
  const Case cases[] = {{"Direct2D factory", 0, 0},
                        {"DirectWrite factory", 1, 1},
                        {"stroke style", 2, 2},
                        {"imaging factory", 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder::Reset(c.failing);
    {
      gfxFactories f(kRecording);
      ExpectNone(f);
      for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Recorder::calls[i], i <= c.lastCalled ? 1 : 0) << i;
      if (Recorder::direct2D) {
        EXPECT_EQ(Recorder::OthersOnDirect2D(), 0u); // released again
      }
    }
    // Dropped outside the scope, after f has released its own, so the factory goes away only here.
    if (Recorder::direct2D)
      Recorder::direct2D->Release();
  }
}

TEST(GfxFactories, ReleasedWhenDestroyed) {
  Recorder::Reset(-1);
  {
    gfxFactories f(kRecording);
    ASSERT_NE(f.Direct2D, nullptr);
    EXPECT_NE(f.DashedStroke, nullptr);
    EXPECT_NE(f.DirectWrite, nullptr);
    EXPECT_NE(f.Imaging, nullptr);
    // Besides the test's own reference, f holds at least one while it lives.
    EXPECT_GE(Recorder::OthersOnDirect2D(), 1u);
  }
  EXPECT_EQ(Recorder::OthersOnDirect2D(), 0u);
  Recorder::direct2D->Release();
}

} // namespace
