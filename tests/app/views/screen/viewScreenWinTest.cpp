// The viewer on a recording, as the screen shows it: every caption and
// field of the view lies inside the window, and the grid shows rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/gui/ctrlTestUtil.h"
#include "tools/viewer/viewerWindow.h"

namespace {

using ctrlTest::Pixels;
using ctrlTest::PumpFor;
using ctrlTest::PumpUntil;
using namespace std::chrono_literals;

// Read-back gives what is on the screen: these tests run alone, on a place
// of the 1280x1024 screen that the window never leaves.
constexpr int kLeft = 40;
constexpr int kTop = 40;

struct Deleter {
  void operator()(ctrlWindow* w) const { w->Delete(); }
};

bool Quiet(const ctrlWindow& w) {
  return !GetUpdateRect(w.Handle(), nullptr, FALSE) &&
         !(w.State() & (ctrlWindow::StateRepaintRequested | ctrlWindow::StateDirty |
                        ctrlWindow::StateChildDirty | ctrlWindow::StateLayoutPending));
}

// A pixel of drawn text or a coloured line: bright in some channel. The
// backgrounds are dark.
bool Bright(COLORREF c) {
  return (c & 0xFF) > 0xA0 || ((c >> 8) & 0xFF) > 0xA0 || ((c >> 16) & 0xFF) > 0xA0;
}

size_t BrightIn(const Pixels& p, int left, int top, int right, int bottom) {
  size_t n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      n += Bright(p.At(x, y));
  return n;
}

// Signal levels (0x47) of six satellites, as a Thunderbolt answers its
// poll; the TSIP recordings hold none, since nobody polled.
std::vector<uint8_t> SignalLevels() {
  const uint8_t ids[] = {2, 5, 12, 15, 24, 29};
  const uint8_t levels[][4] = {{0x42, 0x34, 0, 0}, {0x42, 0x1A, 0, 0}, {0x42, 0x20, 0, 0},
                               {0x41, 0xF0, 0, 0}, {0x42, 0x2C, 0, 0}, {0x42, 0x04, 0, 0}};
  std::vector<uint8_t> packet{0x10, 0x47, 6};
  for (size_t i = 0; i < 6; ++i) {
    packet.push_back(ids[i]);
    packet.insert(packet.end(), levels[i], levels[i] + 4);
  }
  packet.push_back(0x10);
  packet.push_back(0x03);
  return packet;
}

struct ScreenCase {
  const char* file;
  viewer::Protocol protocol;
};

class ViewerScreen : public testing::TestWithParam<ScreenCase> {};

TEST_P(ViewerScreen, EverythingInsideAndTheGridShowsRows) {
  const ScreenCase& c = GetParam();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(viewer::RecordingRead(std::string(ORB_TEST_DATA) + "/" + c.file, bytes));
  if (c.protocol == viewer::Protocol::TSIP) {
    const std::vector<uint8_t> levels = SignalLevels();
    bytes.insert(bytes.end(), levels.begin(), levels.end());
  }
  viewer::Source source(c.protocol);
  std::unique_ptr<viewer::Window, Deleter> window(new viewer::Window(source, kLeft, kTop, 0));
  window->Show();
  window->FeedStart(bytes, viewer::Feeder::Pace::Fast);
  ASSERT_TRUE(PumpUntil([&] {
    return window->Feeding()->Done() && !window->RefreshPending() && Quiet(*window);
  }));
  PumpFor(300ms);
  ASSERT_TRUE(Quiet(*window));

  gnss::UI& view = *window->View;
  const int vx = view.X(), vy = view.Y();
  // Inside the window, every child of the view inside the view.
  EXPECT_LE(vx + int(view.Width()), int(window->Width()));
  EXPECT_LE(vy + int(view.Height()), int(window->Height()));
  for (ctrlWindow* child = view.FirstChild(); child; child = child->NextSibling()) {
    SCOPED_TRACE(child->Caption());
    EXPECT_TRUE(child->IsVisible());
    EXPECT_GE(child->X(), 0);
    EXPECT_GE(child->Y(), 0);
    EXPECT_LE(child->X() + int(child->Width()), int(view.Width()));
    EXPECT_LE(child->Y() + int(child->Height()), int(view.Height()));
  }
  // The captions painted by the view itself, and the TSIP flag lists.
  const viewFormat::Metrics m = viewFormat::MetricsAt(1.0f, view.SignalColumns());
  std::vector<viewFormat::CaptionBox> boxes;
  ASSERT_TRUE(viewFormat::CaptionBoxes(m, viewFormat::BaseCaptions, viewFormat::BaseCaptionCount,
                                       boxes));
  if (c.protocol == viewer::Protocol::TSIP) {
    const viewFormat::TSIPBoxes t = viewFormat::TSIPLayout(m);
    EXPECT_LE(t.flagsX + int(t.flagsWidth), int(view.Width()));
    EXPECT_LE(int(16 * (m.T + 2) + m.T), int(view.Height())); // 17 flag lines
  }

  const Pixels pixels(*window);
  ASSERT_TRUE(pixels.Ok());
  for (const viewFormat::CaptionBox& b : boxes) {
    SCOPED_TRACE(b.text);
    EXPECT_LE(b.box.x + int(b.box.width), int(view.Width()));
    EXPECT_GT(BrightIn(pixels, vx + b.box.x, vy + b.box.y, vx + b.box.x + int(b.box.width),
                       vy + b.box.y + int(b.box.height)),
              0u);
  }
  // The header and the first data rows carry text.
  const ctrlGrid& grid = *view.satellites;
  ASSERT_GE(view.Shown().size(), 3u);
  const int gx = vx + grid.X(), gy = vy + grid.Y();
  const int gr = gx + int(grid.Width()) - 20; // left of the scroll bar
  int y = gy + 2;
  EXPECT_GT(BrightIn(pixels, gx + 2, y, gr, y + int(m.headerRow) - 2), 0u) << "header";
  y = gy + int(m.headerRow);
  for (size_t r = 0; r < 3; ++r, y += int(m.row)) {
    SCOPED_TRACE(r);
    EXPECT_GT(BrightIn(pixels, gx + 2, y + 2, gr, y + int(m.row) - 1), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, ViewerScreen,
                         testing::Values(ScreenCase{"quectelLC79D.log", viewer::Protocol::NMEA},
                                         ScreenCase{"thunderbolt.tsip", viewer::Protocol::TSIP}),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           return info.param.protocol == viewer::Protocol::NMEA ? "NMEA" : "TSIP";
                         });

} // namespace
