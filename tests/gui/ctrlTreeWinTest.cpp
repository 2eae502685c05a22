// The window tree, creation flags, styles and geometry.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "gui/ctrlApp.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;
using ctrlTest::ShowAndSettle;

TEST(CtrlTree, CreationFlagsDecideNativeOrWindowless) {
  // Both flags are asked for, but only FlagAutoSize is kept; a parentless window gets a native
  // handle, as it also does with flags 0 in later tests.
  ctrlWindow top(nullptr, 0, 0, 100, 100, ctrlWindow::FlagIndependent | ctrlWindow::FlagAutoSize);
  EXPECT_TRUE(top.IsNative());
  EXPECT_EQ(top.Flags(), ctrlWindow::FlagAutoSize) << "no parent: not independent";
  EXPECT_TRUE(top.Style() & ctrlWindow::StyleFocusable);
  EXPECT_EQ(top.State(), 0x34u) << "dirty, layout pending, never shown";
  // A fresh window has no modal result yet (-1) and a default caption before any CaptionSet.
  EXPECT_EQ(top.ModalResult(), -1);
  EXPECT_EQ(top.Caption(), "Untitled");

  // The two-argument constructor makes a windowless child of default width 10; of the flag bits
  // passed, only FlagOwnStyles is kept.
  ctrlWindow control(&top, 0x82 | ctrlWindow::FlagOwnStyles);
  EXPECT_FALSE(control.IsNative());
  EXPECT_EQ(control.Handle(), nullptr);
  EXPECT_EQ(control.Flags(), unsigned(ctrlWindow::FlagOwnStyles));
  // Unlike the native top window, a windowless control does not start focusable.
  EXPECT_FALSE(control.Style() & ctrlWindow::StyleFocusable);
  EXPECT_EQ(top.FirstChild(), &control);
  EXPECT_EQ(control.TopWindow(), &top);
  EXPECT_EQ(control.Width(), 10u);

  // With a parent, FlagIndependent gives a native window owned by the parent rather than a child:
  // it goes on the owned list, is its own top window, and Windows reports the parent's handle as
  // its owner.
  ctrlWindow independent(&top, 5, 5, 40, 30, ctrlWindow::FlagIndependent);
  EXPECT_TRUE(independent.IsNative());
  EXPECT_EQ(top.FirstOwned(), &independent);
  EXPECT_EQ(top.FirstChild(), &control) << "owned windows are not children";
  EXPECT_EQ(independent.TopWindow(), &independent);
  EXPECT_EQ(GetWindow(independent.Handle(), GW_OWNER), top.Handle());

  ctrlWindow second(&top, 0);
  EXPECT_EQ(top.FirstChild(), &second) << "a new child enters at the head";
  EXPECT_EQ(second.NextSibling(), &control);
}

TEST(CtrlTree, NativeWindowTakesItsClientRectangle) {
  ctrlWindow plain(nullptr, 33, 44, 123, 77, 0);
  EXPECT_EQ(plain.X(), 33);
  EXPECT_EQ(plain.Y(), 44);
  EXPECT_EQ(plain.Width(), 123u);
  EXPECT_EQ(plain.Height(), 77u);
  // The requested 200 x 100 is the client area, not the frame, and X and Y report the client
  // origin on the screen rather than the frame's corner.
  ctrlWindow framed(nullptr, 50, 60, 200, 100, ctrlWindow::FlagFramed);
  RECT client{};
  GetClientRect(framed.Handle(), &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  EXPECT_EQ(framed.Width(), 200u);
  EXPECT_EQ(framed.Height(), 100u);
  POINT origin{0, 0};
  ClientToScreen(framed.Handle(), &origin);
  EXPECT_EQ(origin.x, framed.X());
  EXPECT_EQ(origin.y, framed.Y());
}

TEST(CtrlTree, SizesAreClampedToTheLimits) {
  struct Case {
    const char* name;
    unsigned minimum, maximum, request, result;
  };
  // A maximum of 0 means no maximum, and when the minimum exceeds the maximum the minimum wins:
  // limits 10 and 8 with a request of 5 give 10.
  const Case cases[] = {
      {"below the minimum", 10, 0, 5, 10},   {"no maximum", 10, 0, 500, 500},
      {"minimum wins over a smaller maximum", 10, 8, 5, 10},
      {"above the maximum", 0, 50, 80, 50}, {"inside", 10, 50, 30, 30},
  };
  ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrlWindow w(&top, 0, 0, 20, 20, 0);
    w.WidthLimitsSet(c.minimum, c.maximum);
    w.WidthSet(c.request);
    EXPECT_EQ(w.Width(), c.result);
    w.HeightLimitsSet(c.minimum, c.maximum);
    w.HeightSet(c.request);
    EXPECT_EQ(w.Height(), c.result);
  }
  // New limits apply to the size at once.
  ctrlWindow w(&top, 0, 0, 20, 20, 0);
  // Limits clamp the current size as soon as they are set: the height of 20 rises to 30, then
  // falls to 25; the width of 20 falls to 12.
  w.HeightLimitsSet(30, 0);
  EXPECT_EQ(w.Height(), 30u);
  w.HeightLimitsSet(0, 25);
  EXPECT_EQ(w.Height(), 25u);
  w.WidthLimitsSet(0, 12);
  EXPECT_EQ(w.Width(), 12u);
}

TEST(CtrlTree, BorderWidthIsHalfTheSmallerSideAtMost) {
  struct Case {
    const char* name;
    unsigned width, height, request, stored;
  };
  // The stored border is capped at half the smaller side, rounded down: 10 x 40 allows 5, 40 x 6
  // allows 3, and 40 x 40 keeps the full 8.
  const Case cases[] = {{"narrow", 10, 40, 8, 5},
                        {"low", 40, 6, 8, 3},
                        {"fits", 40, 40, 8, 8},
                        {"zero", 40, 40, 0, 0}};
  ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrlWindow w(&top, 0, 0, c.width, c.height, 0);
    w.BorderWidthSet(c.request);
    EXPECT_EQ(w.BorderWidth(), c.stored);
  }
}

TEST(CtrlTree, AnchoredChildrenFollowTheParent) {
  struct Case {
    const char* name;
    unsigned style;
    int x, y;
    unsigned width, height;
  };
  // The parent grows by 20 x 10; every child starts at (10, 10), 30 x 20.
  const Case cases[] = {
      {"no anchor", 0, 10, 10, 30, 20},
      {"right edge", ctrlWindow::StyleFollowRight, 30, 10, 30, 20},
      {"width", ctrlWindow::StyleFollowWidth, 10, 10, 50, 20},
      {"width wins over the right edge", ctrlWindow::StyleFollowWidth | ctrlWindow::StyleFollowRight,
       10, 10, 50, 20},
      {"bottom edge", ctrlWindow::StyleFollowBottom, 10, 20, 30, 20},
      {"height", ctrlWindow::StyleFollowHeight, 10, 10, 30, 30},
      {"all four", 0x3C, 10, 10, 50, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
    ctrlWindow parent(&top, 0, 0, 80, 60, 0);
    ctrlWindow child(&parent, 10, 10, 30, 20, 0);
    child.StyleSet(c.style);
    // From 80 x 60 to 100 x 70: StyleFollowRight moves x from 10 to 30 at width 30,
    // StyleFollowWidth keeps x at 10 and grows the width from 30 to 50; with both set, and in the
    // all-four case, the child only grows, ending 50 x 30 at (10, 10).
    parent.PositionSet(0, 0, 100, 70, false);
    EXPECT_EQ(child.X(), c.x);
    EXPECT_EQ(child.Y(), c.y);
    EXPECT_EQ(child.Width(), c.width);
    EXPECT_EQ(child.Height(), c.height);
  }
}

TEST(CtrlTree, NothingFollowsWhileMinimized) {
  Probe top(nullptr, 0, 0, 100, 100);
  ctrlWindow child(&top, 10, 10, 30, 20, 0);
  child.StyleSet(ctrlWindow::StyleFollowWidth | ctrlWindow::StyleFollowBottom);
  // Sending WM_SIZE directly marks the top window minimized.
  SendMessageW(top.Handle(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_TRUE(top.State() & ctrlWindow::StateMinimized);
  // The size is accepted while minimized, but anchored children do not follow until the restore.
  top.SizeSet(120, 130);
  EXPECT_EQ(child.Width(), 30u);
  EXPECT_EQ(child.Y(), 10);
  // The restore's lParam carries 140 x 100, which the top window adopts from the message.
  SendMessageW(top.Handle(), WM_SIZE, SIZE_RESTORED, MAKELPARAM(140, 100));
  EXPECT_FALSE(top.State() & ctrlWindow::StateMinimized);
  EXPECT_EQ(top.Width(), 140u);
  EXPECT_EQ(child.Width(), 50u) << "grown by 20 from the 120 of the minimized size";
}

TEST(CtrlTree, ResizeRaisesTheResizedEvent) {
  ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
  ctrlWindow w(&top, 0, 0, 20, 20, 0);
  int resized = 0;
  // Only EventResized is counted; the handler returns false for every code.
  w.OnEvent = [&](int code) {
    resized += code == ctrlWindow::EventResized;
    return false;
  };
  // A move at the same size raises no resize event; a width change raises exactly one.
  w.PositionSet(5, 5, 20, 20, false);
  EXPECT_EQ(resized, 0) << "moved only";
  w.PositionSet(5, 5, 30, 20, false);
  EXPECT_EQ(resized, 1);
}

TEST(CtrlTree, OwnStyleBitsInvalidateOnlyWithTheirFlag) {
  struct Case {
    const char* name;
    unsigned flags;
    bool invalidates;
  };
  // With FlagOwnStyles, setting or clearing a style bit marks the control dirty; without it the
  // bit is stored but the control stays clean.
  const Case cases[] = {{"class keeps its options in the style", ctrlWindow::FlagOwnStyles, true},
                        {"plain control", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Probe top(nullptr, 20, 20, 100, 80);
    Probe w(&top, 5, 5, 20, 20, c.flags);
    w.Show();
    // The control must be shown and fully painted first, so that a dirty state afterwards can only
    // come from the style change.
    ASSERT_TRUE(ShowAndSettle(top));
    ASSERT_FALSE(w.State() & ctrlWindow::StateDirty);
    w.StyleSet(0x80);
    EXPECT_TRUE(w.Style() & 0x80);
    EXPECT_EQ((w.State() & ctrlWindow::StateDirty) != 0, c.invalidates);
    Drain();
    w.StyleClear(0x80);
    EXPECT_FALSE(w.Style() & 0x80);
    EXPECT_EQ((w.State() & ctrlWindow::StateDirty) != 0, c.invalidates);
  }
}

TEST(CtrlTree, TopmostIsForNativeWindowsOnly) {
  ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
  ctrlWindow w(&top, 0);
  // On a native window StyleTopmost is mirrored into WS_EX_TOPMOST and cleared with it; a
  // windowless control does not keep the bit at all.
  top.StyleSet(ctrlWindow::StyleTopmost);
  EXPECT_TRUE(top.Style() & ctrlWindow::StyleTopmost);
  EXPECT_TRUE(GetWindowLongPtrW(top.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  top.StyleClear(ctrlWindow::StyleTopmost);
  EXPECT_FALSE(GetWindowLongPtrW(top.Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  w.StyleSet(ctrlWindow::StyleTopmost);
  EXPECT_FALSE(w.Style() & ctrlWindow::StyleTopmost);
}

TEST(CtrlTree, FrameOptionsChangeTheWindowStyle) {
  ctrlWindow framed(nullptr, 40, 40, 200, 100, ctrlWindow::FlagFramed);
  // The first argument holds options to set and the second options to clear; resizable brings
  // WS_THICKFRAME, the minimize box WS_MINIMIZEBOX, and without the maximizable option
  // WS_MAXIMIZEBOX stays off.
  framed.FrameOptionsSet(ctrlWindow::FrameResizable | ctrlWindow::FrameMinimizeBox |
                             ctrlWindow::FrameClosable,
                         0);
  LONG_PTR style = GetWindowLongPtrW(framed.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  RECT client{};
  GetClientRect(framed.Handle(), &client);
  EXPECT_EQ(client.right, 200) << "the client size survives the new frame";
  EXPECT_EQ(client.bottom, 100);
  // A bit in both arguments is ignored.
  framed.FrameOptionsSet(ctrlWindow::FrameMaximizable, ctrlWindow::FrameMaximizable);
  EXPECT_FALSE(GetWindowLongPtrW(framed.Handle(), GWL_STYLE) & WS_MAXIMIZEBOX);
  framed.FrameOptionsSet(0, ctrlWindow::FrameResizable);
  style = GetWindowLongPtrW(framed.Handle(), GWL_STYLE);
  EXPECT_FALSE(style & WS_THICKFRAME);
  // Only the minimize box and closable remain, so the bit given to both arguments left no trace.
  EXPECT_EQ(framed.FrameOptions(), ctrlWindow::FrameMinimizeBox | ctrlWindow::FrameClosable);
  // Unframed windows have no frame options.
  ctrlWindow plain(nullptr, 0, 0, 50, 50, 0);
  plain.FrameOptionsSet(ctrlWindow::FrameResizable, 0);
  EXPECT_EQ(plain.FrameOptions(), 0);
}

TEST(CtrlTree, ShowAndHide) {
  Probe top(nullptr, 20, 20, 100, 80);
  Probe child(&top, 5, 5, 20, 20);
  int changes = 0;
  struct Watch : Probe {
    using Probe::Probe;
    void StateChanged() override { ++*count; }
    int* count = nullptr;
  } watched(&top, 30, 5, 20, 20);
  watched.count = &changes;
  EXPECT_FALSE(watched.IsVisible());
  // The control's own state changes once, but IsVisible stays false until its top window is shown.
  watched.Show();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(watched.IsVisible()) << "its window is still hidden";
  ASSERT_TRUE(ShowAndSettle(top));
  EXPECT_TRUE(watched.IsVisible());
  EXPECT_FALSE(watched.State() & ctrlWindow::StateNeverShown);
  // A repeated Show on a visible control, and a repeated Hide on a hidden one, do not call
  // StateChanged again.
  watched.Show();
  EXPECT_EQ(changes, 1) << "already visible";
  watched.Hide();
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(watched.RenderTarget(), nullptr) << "hiding drops the bitmap";
  watched.Hide();
  EXPECT_EQ(changes, 2) << "hiding a hidden control does nothing more";
  top.Hide();
  EXPECT_FALSE(IsWindowVisible(top.Handle()));
  EXPECT_FALSE(top.State() & ctrlWindow::StateVisible);
}

TEST(CtrlTree, ShowFromAWorkerRunsOnTheGuiThread) {
  Probe top(nullptr, 20, 20, 100, 80);
  // Show called from another thread has not set StateVisible when it returns; the state changes
  // only once the GUI thread's messages are pumped.
  std::thread([&] { top.Show(); }).join();
  EXPECT_FALSE(top.State() & ctrlWindow::StateVisible);
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return (top.State() & ctrlWindow::StateVisible) != 0; }));
  std::thread([&] { top.Hide(); }).join();
  ASSERT_TRUE(ctrlTest::PumpUntil([&] { return !IsWindowVisible(top.Handle()); }));
}

TEST(CtrlTree, EnabledAndVisibleStopAtAnIndependentWindow) {
  ctrlWindow top(nullptr, 0, 0, 100, 100, 0);
  ctrlWindow panel(&top, 0);
  ctrlWindow control(&panel, 0);
  ctrlWindow owned(&panel, 0, 0, 50, 50, ctrlWindow::FlagIndependent);
  ctrlWindow inOwned(&owned, 0);
  // IsEnabled walks up the tree, so the panel's windowless child reports disabled while
  // IsEnabledSelf stays true; the walk stops at an independent window, leaving the owned window
  // and its child enabled.
  panel.Enable(false);
  EXPECT_FALSE(control.IsEnabled());
  EXPECT_TRUE(control.IsEnabledSelf());
  EXPECT_TRUE(owned.IsEnabled());
  EXPECT_TRUE(inOwned.IsEnabled());
  panel.Enable(true);
  Drain();
}

TEST(CtrlTree, CaptionReachesTheNativeWindow) {
  Probe top(nullptr, 0, 0, 100, 100);
  // Caption returns the UTF-8 bytes as given, and once pending work has been drained the native
  // title holds the same text as UTF-16.
  top.CaptionSet("Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(top.Caption(), "Gr\xC3\xBC\xC3\x9F" "e");
  Drain();
  wchar_t text[32] = {};
  GetWindowTextW(top.Handle(), text, 32);
  EXPECT_EQ(std::wstring(text), L"Gr\u00FC\u00DFe");
}

TEST(CtrlTree, CenterAndWorkArea) {
  ctrlWindow top(nullptr, 0, 0, 200, 100, 0);
  ctrlWindow child(&top, 0, 0, 50, 20, 0);
  // A child centres in its parent: (200 - 50) / 2 = 75 and (100 - 20) / 2 = 40.
  child.Center();
  EXPECT_EQ(child.X(), 75);
  EXPECT_EQ(child.Y(), 40);

  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // A top-level window centres in the work area from SPI_GETWORKAREA, not on the whole screen.
  top.Center();
  EXPECT_EQ(top.X(), work.left + (work.right - work.left - 200) / 2);
  EXPECT_EQ(top.Y(), work.top + (work.bottom - work.top - 100) / 2);

  int x = 10, y = 5;
  RECT area{};
  // x and y go from the child's coordinates to screen ones by adding the child's and the top
  // window's positions; the area's right and bottom are inclusive, one less than Windows'
  // exclusive edges, and a point far off every screen gives false.
  ASSERT_TRUE(child.ScreenWorkArea(x, y, area));
  EXPECT_EQ(x, top.X() + 75 + 10);
  EXPECT_EQ(y, top.Y() + 40 + 5);
  EXPECT_EQ(area.right, work.right - 1) << "inclusive";
  EXPECT_EQ(area.bottom, work.bottom - 1);
  int farX = -100000, farY = -100000;
  EXPECT_FALSE(top.ScreenWorkArea(farX, farY, area));
}

TEST(CtrlTree, WindowlessTreeIsDeletedWithItsParent) {
  auto top = std::make_unique<Probe>(nullptr, 0, 0, 100, 100);
  bool gone = false;
  // Created with new and handed to the parent, which deletes it; the test never deletes it itself.
  auto* child = new Probe(top.get(), 0, 0, 20, 20);
  child->destroyed = &gone;
  auto* sibling = new Probe(top.get(), 0, 0, 20, 20);
  sibling->Show();
  top->Show();
  Drain();
  // Destroy of a windowless control deletes it at once and asks the parent
  // for a layout.
  sibling->Destroy();
  // The sibling, made later, stood at the head of the list; once it is gone the first child heads
  // the list again.
  EXPECT_EQ(top->FirstChild(), child);
  EXPECT_TRUE(top->State() & ctrlWindow::StateLayoutPending);
  // Deleting the top window deletes the windowless child it still holds, which sets gone through
  // its destroyed pointer.
  top.reset();
  EXPECT_TRUE(gone);
}

} // namespace
