// The gallery window as the screen shows it: a repaint of one control
// leaves exactly the pixels a full repaint gives, and anchored children
// follow a resize.
#include <gtest/gtest.h>

#include <memory>

#include "tests/gui/ctrlTestUtil.h"
#include "tools/gallery/galleryWindow.h"

namespace {

using ctrlTest::Pixels;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;

// A screen area of its own, below the other tests' windows: read-back
// gives what is on the screen, and CTest runs programs side by side. The
// window must stay on the 1280x1024 screen even when grown: a window that
// reaches past the edge reads back black under Wine.
constexpr int kLeft = 60;
constexpr int kTop = 560;

// Deleted through the toolkit, as a WM_CLOSE would.
struct Deleter {
  void operator()(gallery::Window* w) const { w->Delete(); }
};
using WindowPtr = std::unique_ptr<gallery::Window, Deleter>;

bool Settled(gallery::Window& w) {
  return !GetUpdateRect(w.Handle(), nullptr, FALSE) &&
         !(w.State() & (ctrlWindow::StateRepaintRequested | ctrlWindow::StateDirty |
                        ctrlWindow::StateChildDirty));
}

// Pumps until the pending repaint is done and the window is quiet.
bool Settle(gallery::Window& w) {
  const bool done = PumpUntil([&] { return Settled(w); });
  PumpFor(std::chrono::milliseconds(100));
  return done && Settled(w);
}

WindowPtr ShowGallery() {
  WindowPtr w(new gallery::Window(kLeft, kTop, 0));
  w->Show();
  EXPECT_TRUE(PumpUntil([&] { return w->Status->Paints > 0; }));
  EXPECT_TRUE(Settle(*w));
  return w;
}

Pixels FullRepaint(gallery::Window& w) {
  w.InvalidateTree(true);
  EXPECT_TRUE(Settle(w));
  return Pixels(w);
}

struct PartialCase {
  const char* name;
  ctrlWindow* (*pick)(gallery::Window&);
};

const PartialCase kPartialCases[] = {
    {"shapes", [](gallery::Window& w) -> ctrlWindow* { return w.Shapes; }},
    {"text", [](gallery::Window& w) -> ctrlWindow* { return w.Text; }},
    {"pixmaps", [](gallery::Window& w) -> ctrlWindow* { return w.Pixmaps; }},
    {"nested raised panel", [](gallery::Window& w) -> ctrlWindow* { return w.Nested[3]; }},
    {"outer bump panel", [](gallery::Window& w) -> ctrlWindow* { return w.Borders[5]; }},
    {"counter", [](gallery::Window& w) -> ctrlWindow* { return w.Count; }},
    {"status bar", [](gallery::Window& w) -> ctrlWindow* { return w.Status; }},
};

TEST(GalleryWindow, RepaintOfOneControlGivesTheFullRepaintsPixels) {
  WindowPtr w = ShowGallery();
  const Pixels reference = FullRepaint(*w);
  ASSERT_TRUE(reference.Ok());
  for (const PartialCase& c : kPartialCases) {
    SCOPED_TRACE(c.name);
    const int statusPaints = w->Status->Paints;
    const int firstBorderPaints = w->Borders[0]->Paints;
    c.pick(*w)->Invalidate(true);
    ASSERT_TRUE(Settle(*w));
    const Pixels partial(*w);
    ASSERT_TRUE(partial.Ok());
    EXPECT_EQ(partial.Differences(reference), 0u);
    // Only the one control was painted again.
    if (c.pick(*w) != w->Status) {
      EXPECT_EQ(w->Status->Paints, statusPaints);
    }
    if (c.pick(*w) != w->Borders[0]) {
      EXPECT_EQ(w->Borders[0]->Paints, firstBorderPaints);
    }
    EXPECT_EQ(FullRepaint(*w).Differences(reference), 0u);
  }
}

TEST(GalleryWindow, ChangedCounterShowsOnlyInsideItsBox) {
  WindowPtr w = ShowGallery();
  const Pixels before = FullRepaint(*w);
  w->Count->ValueSet(987654);
  ASSERT_TRUE(Settle(*w));
  const Pixels changed(*w);
  ASSERT_TRUE(changed.Ok());
  EXPECT_GT(changed.Differences(before), 0u);
  const int x0 = w->Count->X(), y0 = w->Count->Y();
  const int x1 = x0 + int(w->Count->Width()), y1 = y0 + int(w->Count->Height());
  size_t outside = 0;
  for (int y = 0; y < int(w->Height()); ++y)
    for (int x = 0; x < int(w->Width()); ++x)
      if ((x < x0 || x >= x1 || y < y0 || y >= y1) && changed.At(x, y) != before.At(x, y))
        ++outside;
  EXPECT_EQ(outside, 0u);
  // The same value again by way of a full repaint: the partial one was right.
  EXPECT_EQ(FullRepaint(*w).Differences(changed), 0u);
  w->Count->ValueSet(0);
  ASSERT_TRUE(Settle(*w));
  EXPECT_EQ(Pixels(*w).Differences(before), 0u);
}

TEST(GalleryWindow, TickerUpdatesTheCounterFromItsThread) {
  WindowPtr w = ShowGallery();
  w->TickerStart();
  EXPECT_TRUE(PumpUntil([&] { return w->Count->Value() >= 10; }));
  w->TickerStop();
  // Work already posted may still land; once it has, the value holds.
  PumpFor(std::chrono::milliseconds(200));
  const uint64_t stopped = w->Count->Value();
  PumpFor(std::chrono::milliseconds(200));
  EXPECT_EQ(w->Count->Value(), stopped);
}

TEST(GalleryWindow, AnchoredChildrenFollowAResize) {
  WindowPtr w = ShowGallery();
  struct Place {
    int x, y;
    unsigned width, height;
  };
  const auto place = [](const ctrlWindow* c) {
    return Place{c->X(), c->Y(), c->Width(), c->Height()};
  };
  const Place stretch = place(w->Stretch), corner = place(w->Corner), status = place(w->Status),
              count = place(w->Count), text = place(w->Text);
  constexpr int dw = 40, dh = 24;
  w->PositionSet(kLeft, kTop, w->Width() + dw, w->Height() + dh, false);
  ASSERT_TRUE(Settle(*w));
  EXPECT_EQ(w->Stretch->Width(), stretch.width + dw);
  EXPECT_EQ(w->Stretch->Height(), stretch.height + dh);
  EXPECT_EQ(w->Stretch->X(), stretch.x);
  EXPECT_EQ(w->Corner->X(), corner.x + dw);
  EXPECT_EQ(w->Corner->Y(), corner.y + dh);
  EXPECT_EQ(w->Corner->Width(), corner.width);
  EXPECT_EQ(w->Status->Y(), status.y + dh);
  EXPECT_EQ(w->Status->Width(), status.width + dw);
  EXPECT_EQ(w->Status->Height(), status.height);
  EXPECT_EQ(w->Count->X(), count.x + dw);
  EXPECT_EQ(w->Count->Y(), count.y);
  // Not anchored: stays.
  EXPECT_EQ(w->Text->X(), text.x);
  EXPECT_EQ(w->Text->Width(), text.width);
  // The corner box's colour is on the screen where it moved to.
  // The screen can lag the paint by a moment: read it back until the box
  // shows there (a box that never moves still fails).
  COLORREF seen = 0;
  EXPECT_TRUE(PumpUntil([&] {
    const Pixels after(*w);
    seen = after.Ok() ? after.At(w->Corner->X() + 4, w->Corner->Y() + 4) : 0;
    return seen == COLORREF(0x0000A0);
  })) << std::hex << seen;
}

} // namespace
