// Render targets, passes, brushes and clips of the canvas, and the report
// of a target that cannot be made.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "gui/Canvas.h"
#include "gui/gfxFactories.h"
#include "tests/gui/fatalCatch.h"
#include "tests/gui/guiTestUtil.h"

namespace {

using guiTest::Surface;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kBlue = 0xFF0000;

// Reaches the handling of EndDraw's result, which a WIC target never
// produces by itself.
class LostDeviceCanvas : public Canvas {
public:
  using Canvas::AfterEndDraw;
};

TEST(CanvasTarget, FreshCanvasHasNoTarget) {
  Canvas canvas;
  EXPECT_EQ(canvas.RenderTarget(), nullptr);
  EXPECT_EQ(canvas.TargetKind(), Canvas::KindWic);
  EXPECT_EQ(canvas.Colour(), 0u);
  EXPECT_EQ(canvas.Opacity(), 1.0f);
  EXPECT_EQ(canvas.LineWidth, 1.0f);
  EXPECT_FALSE(canvas.Dashed);
  EXPECT_EQ(canvas.FontSize(), ctrlTheme::FontSize);
  EXPECT_EQ(canvas.FontStyle(), ctrlTheme::FontStyle);
  EXPECT_EQ(canvas.ClipDepth(), 0u);
}

TEST(CanvasTarget, WithoutParentAWicBitmap) {
  Canvas canvas;
  canvas.SurfaceSizeSet(16, 8);
  ASSERT_TRUE(canvas.RenderTargetCreate(nullptr));
  EXPECT_EQ(canvas.TargetKind(), Canvas::KindWic);
  ASSERT_NE(canvas.WicBitmap(), nullptr);
  UINT w = 0, h = 0;
  canvas.WicBitmap()->GetSize(&w, &h);
  EXPECT_EQ(w, 16u);
  EXPECT_EQ(h, 8u);
  ID2D1RenderTarget* target = canvas.RenderTarget();
  EXPECT_TRUE(canvas.RenderTargetCreate(nullptr)); // existing target kept
  EXPECT_EQ(canvas.RenderTarget(), target);
  EXPECT_EQ(target->GetTextAntialiasMode(), D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
}

TEST(CanvasTarget, WithParentACompatibleBitmap) {
  Surface parent(40, 30);
  Canvas child;
  child.SurfaceSizeSet(12, 10);
  ASSERT_TRUE(child.RenderTargetCreate(&parent.canvas));
  EXPECT_EQ(child.TargetKind(), Canvas::KindCompatible);
  EXPECT_EQ(child.WicBitmap(), nullptr);
  const D2D1_SIZE_F size = child.RenderTarget()->GetSize();
  EXPECT_EQ(size.width, 12.0f);
  EXPECT_EQ(size.height, 10.0f);
}

TEST(CanvasTarget, ParentWithoutTargetGivesNone) {
  Canvas parent, child;
  child.SurfaceSizeSet(12, 10);
  EXPECT_FALSE(child.RenderTargetCreate(&parent));
  EXPECT_EQ(child.RenderTarget(), nullptr);
}

TEST(CanvasTarget, ReleaseResourcesDropsTargetAndClips) {
  Surface s(20, 20);
  s.Begin();
  s.canvas.ClipPush({0, 0, 10, 10});
  s.canvas.ClipPush({2, 2, 8, 8});
  s.canvas.ColourSet(kRed);
  s.canvas.RectFill(0, 0, 20, 20);
  EXPECT_EQ(s.canvas.ClipDepth(), 2u);
  s.canvas.ReleaseResources();
  EXPECT_EQ(s.canvas.ClipDepth(), 0u);
  EXPECT_EQ(s.canvas.RenderTarget(), nullptr);
  EXPECT_EQ(s.canvas.WicBitmap(), nullptr);
  EXPECT_EQ(s.canvas.BrushCurrent(), nullptr);
  // The next paint makes a new target.
  ASSERT_TRUE(s.canvas.RenderTargetCreate(nullptr));
  s.Begin();
  s.canvas.ColourSet(kGreen);
  s.canvas.RectFill(0, 0, 5, 5);
  s.End();
  EXPECT_EQ(s.At(1, 1), kGreen);
}

TEST(CanvasTarget, LostDeviceAtEndOfPassReleasesEverything) {
  LostDeviceCanvas canvas;
  canvas.SurfaceSizeSet(20, 20);
  ASSERT_TRUE(canvas.RenderTargetCreate(nullptr));
  canvas.DrawBegin();
  canvas.ClipPush({0, 0, 10, 10});
  canvas.TextSize("text", 0);
  ASSERT_NE(canvas.TextFormatCurrent(), nullptr);
  canvas.AfterEndDraw(E_FAIL); // any other result is ignored
  EXPECT_NE(canvas.RenderTarget(), nullptr);
  EXPECT_EQ(canvas.ClipDepth(), 1u);
  canvas.AfterEndDraw(D2DERR_RECREATE_TARGET);
  EXPECT_EQ(canvas.RenderTarget(), nullptr);
  EXPECT_EQ(canvas.ClipDepth(), 0u);
  EXPECT_EQ(canvas.TextFormatCurrent(), nullptr);
  EXPECT_EQ(canvas.WicBitmap(), nullptr);
}

TEST(CanvasTarget, DrawEndReleasesThePassObjects) {
  Surface s(20, 20);
  s.Begin();
  s.canvas.ColourSet(kRed);
  s.canvas.RectFill(0, 0, 5, 5);
  s.canvas.TextSize("x", 0);
  EXPECT_NE(s.canvas.BrushCurrent(), nullptr);
  EXPECT_NE(s.canvas.TextFormatCurrent(), nullptr);
  s.End();
  EXPECT_EQ(s.canvas.BrushCurrent(), nullptr);
  EXPECT_EQ(s.canvas.TextFormatCurrent(), nullptr);
  EXPECT_NE(s.canvas.RenderTarget(), nullptr);
  EXPECT_EQ(s.At(2, 2), kRed);
}

// ---- Brushes ----

TEST(CanvasBrush, CachedPerColourAndOpacityWithinAPass) {
  Surface s(20, 20);
  s.Begin();
  s.canvas.ColourSet(kRed);
  s.canvas.RectFill(0, 0, 1, 1);
  ID2D1Brush* red = s.canvas.BrushCurrent();
  ASSERT_NE(red, nullptr);
  s.canvas.ColourSet(kRed); // unchanged: the brush stays
  EXPECT_EQ(s.canvas.BrushCurrent(), red);
  s.canvas.ColourSet(kGreen);
  EXPECT_EQ(s.canvas.BrushCurrent(), nullptr);
  s.canvas.RectFill(1, 0, 2, 1);
  ID2D1Brush* green = s.canvas.BrushCurrent();
  EXPECT_NE(green, red);
  s.canvas.ColourSet(kRed);
  s.canvas.RectFill(2, 0, 3, 1);
  EXPECT_EQ(s.canvas.BrushCurrent(), red); // from the cache
  s.canvas.OpacitySet(0.5f);
  EXPECT_EQ(s.canvas.BrushCurrent(), nullptr);
  s.canvas.RectFill(3, 0, 4, 1);
  EXPECT_NE(s.canvas.BrushCurrent(), red);
  s.canvas.OpacitySet(0.5f);
  EXPECT_NE(s.canvas.BrushCurrent(), nullptr);
  s.canvas.OpacitySet(1.0f);
  s.canvas.RectFill(4, 0, 5, 1);
  EXPECT_EQ(s.canvas.BrushCurrent(), red);
  s.End();
  EXPECT_EQ(s.At(0, 0), kRed);
  EXPECT_EQ(s.At(1, 0), kGreen);
  EXPECT_EQ(s.At(4, 0), kRed);
}

TEST(CanvasBrush, LentBrushIsUsedAndKept) {
  Surface lender(4, 4);
  lender.Begin();
  lender.canvas.ColourSet(kBlue);
  lender.canvas.Brush(nullptr);
  ID2D1Brush* blue = lender.canvas.BrushCurrent();
  ASSERT_NE(blue, nullptr);

  Surface s(10, 10);
  s.Begin();
  s.canvas.ColourSet(kRed);
  s.canvas.Brush(blue);
  EXPECT_EQ(s.canvas.BrushCurrent(), blue);
  s.canvas.Brush(nullptr); // a current brush stays
  EXPECT_EQ(s.canvas.BrushCurrent(), blue);
  s.canvas.RectFill(0, 0, 5, 5);
  s.End();
  lender.End();
  // Drawn with the lent brush: its colour, not the canvas's.
  EXPECT_EQ(s.At(2, 2), kBlue);
}

TEST(CanvasBrush, OpacityIsClamped) {
  struct Case {
    float in, stored;
  };
  const Case cases[] = {{1.5f, 1.0f},          {-0.2f, 0.0f},    {0.25f, 0.25f},
                        {std::nanf(""), 0.0f}, {INFINITY, 1.0f}, {-INFINITY, 0.0f}};
  for (const Case& c : cases) {
    Canvas canvas;
    canvas.OpacitySet(0.5f);
    canvas.OpacitySet(c.in);
    EXPECT_EQ(canvas.Opacity(), c.stored) << c.in;
  }
}

// ---- Clips ----

TEST(CanvasClip, PushedClipsIntersectAndPop) {
  Surface s(100, 80);
  s.Begin();
  s.canvas.ClipPush({20, 20, 40, 40});
  EXPECT_EQ(s.canvas.ClipDepth(), 1u);
  s.canvas.ColourSet(kRed);
  s.canvas.RectFill(0, 0, 100, 80);
  s.canvas.ClipPush({30, 0, 100, 100});
  EXPECT_EQ(s.canvas.ClipDepth(), 2u);
  s.canvas.ColourSet(kGreen);
  s.canvas.RectFill(0, 0, 100, 80);
  s.canvas.ClipPop();
  s.canvas.ClipPop();
  EXPECT_EQ(s.canvas.ClipDepth(), 0u);
  s.canvas.ColourSet(kBlue);
  s.canvas.RectFill(0, 0, 5, 5);
  s.End();
  EXPECT_EQ(s.Count(kRed), 10u * 20u);
  EXPECT_EQ(s.Count(kGreen), 10u * 20u);
  EXPECT_EQ(s.At(25, 25), kRed);
  EXPECT_EQ(s.At(35, 25), kGreen);
  EXPECT_EQ(s.At(45, 25), 0u);
  EXPECT_EQ(s.At(2, 2), kBlue); // no clip left
}

TEST(CanvasClipDeathTest, PopWithoutPushIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        guiTest::CatchBreakpoint();
        Canvas canvas;
        canvas.ClipPop();
      },
      testing::ExitedWithCode(guiTest::kBreakpointExit), "");
  EXPECT_EXIT(
      {
        guiTest::CatchBreakpoint();
        Surface s(10, 10);
        s.Begin();
        s.canvas.ClipPush({0, 0, 5, 5});
        s.canvas.ClipPop();
        s.canvas.ClipPop();
      },
      testing::ExitedWithCode(guiTest::kBreakpointExit), "");
}

// ---- A compatible target that cannot be made ----

constexpr uint32_t kHuge = 20000000; // beyond any bitmap size a device offers

std::wstring ReportText(uint32_t width, uint32_t height) {
  return L"Can't create compatible render target!\nImage size: " + std::to_wstring(width) + L"x" +
         std::to_wstring(height) + L"\nError code: FFFFFFFF";
}

// The box's text, line breaks as written (some message boxes show them as
// CR LF).
std::wstring NextReport() {
  const HWND box = guiTest::WaitForBox(L"Canvas Fatal Error");
  if (!box)
    return L"(no box)";
  std::wstring text = guiTest::BoxText(box);
  for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;)
    text.erase(at, 1);
  EXPECT_TRUE(guiTest::CloseBox(box));
  return text;
}

// Reported once per canvas, outside the call that failed (the call returns
// while the box is still to come or open), in order; later attempts try
// again without a report.
TEST(CanvasTargetFailure, ReportedOnceAfterTheCallAndRetried) {
  ASSERT_TRUE(guiTest::BoxesTitled(L"Canvas Fatal Error").empty());
  Surface parent(10, 10);
  ASSERT_TRUE(parent.Created());

  Canvas first;
  first.SurfaceSizeSet(kHuge, kHuge);
  EXPECT_FALSE(first.RenderTargetCreate(&parent.canvas));
  EXPECT_EQ(first.RenderTarget(), nullptr);
  // The call has returned; the box comes by itself.
  const HWND box = guiTest::WaitForBox(L"Canvas Fatal Error");
  ASSERT_NE(box, nullptr);

  // While it is open: the same canvas fails again (tried, not reported),
  // another one fails for the first time, and a WIC target that cannot be
  // made fails silently.
  EXPECT_FALSE(first.RenderTargetCreate(&parent.canvas));
  Canvas second;
  second.SurfaceSizeSet(kHuge + 1, 7);
  EXPECT_FALSE(second.RenderTargetCreate(&parent.canvas));
  Canvas wic;
  wic.SurfaceSizeSet(0, 0);
  EXPECT_FALSE(wic.RenderTargetCreate(nullptr));

  std::wstring text = guiTest::BoxText(box);
  for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;)
    text.erase(at, 1);
  EXPECT_EQ(text.substr(0, ReportText(kHuge, kHuge).size()), ReportText(kHuge, kHuge));
  EXPECT_EQ(text.size(), ReportText(kHuge, kHuge).size() + 8); // 16 hex digits in all
  ASSERT_TRUE(guiTest::CloseBox(box));

  const std::wstring next = NextReport();
  EXPECT_EQ(next.substr(0, ReportText(kHuge + 1, 7).size()), ReportText(kHuge + 1, 7));

  // Retried: once the size is one a device can make, the target is there.
  first.SurfaceSizeSet(8, 8);
  EXPECT_TRUE(first.RenderTargetCreate(&parent.canvas));
  EXPECT_EQ(first.TargetKind(), Canvas::KindCompatible);

  // Nothing else was queued: the next box is a third canvas's.
  Canvas third;
  third.SurfaceSizeSet(3, kHuge + 2);
  EXPECT_FALSE(third.RenderTargetCreate(&parent.canvas));
  const std::wstring last = NextReport();
  EXPECT_EQ(last.substr(0, ReportText(3, kHuge + 2).size()), ReportText(3, kHuge + 2));
  EXPECT_TRUE(guiTest::BoxesTitled(L"Canvas Fatal Error").empty());
}

} // namespace
