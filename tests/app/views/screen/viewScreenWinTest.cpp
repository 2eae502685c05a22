// The viewer on a recording, as the screen shows it: every caption and
// field of the view lies inside the window, and the grid shows rows.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "tests/engine/tsip/tsipPackets.h"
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

// What the flag lists beside the grid show, line slot by line slot: how
// many slots carry text, and how many of those a green mark.
struct FlagInk {
  int lines = 0;
  int green = 0;
  bool operator==(const FlagInk&) const = default;
};

std::ostream& operator<<(std::ostream& os, const FlagInk& f) {
  return os << f.lines << " lines, " << f.green << " green";
}

bool Green(COLORREF c) {
  return ((c >> 8) & 0xFF) > 0xA0 && (c & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60;
}

FlagInk FlagInkOf(const Pixels& p, const gnss::UI& view) {
  const viewFormat::Metrics m = viewFormat::MetricsAt(1.0f, view.SignalColumns());
  const viewFormat::TSIPBoxes t = viewFormat::TSIPLayout(m);
  const int left = view.X() + t.flagsX, right = left + int(t.flagsWidth);
  FlagInk ink;
  for (size_t slot = 0; slot < 2 + viewFormat::TimingFlagLines + viewFormat::StatusFlagLines;
       ++slot) {
    const int top = view.Y() + int(slot * (m.T + 2));
    bool text = false, green = false;
    for (int y = top; y < top + int(m.T); ++y)
      for (int x = left; x < right; ++x) {
        text = text || Bright(p.At(x, y));
        green = green || Green(p.At(x, y));
      }
    ink.lines += text;
    ink.green += green;
  }
  return ink;
}

// A flag line claims no state its receiver has not reported. A Lassen-SK8
// sends no 8F-AB and no 8F-AC: beside the two headings only the almanac's
// line, from its 0x4B. A timing receiver's lines come with its packets, and
// a new detection starts over.
TEST(ViewerScreenFlags, LinesComeWithTheirPackets) {
  using namespace tsiptest;
  AcFields ac;
  ac.minorAlarms = 0x0020; // self-survey running: the one yellow line
  ac.surveyProgress = 37;
  const struct {
    const char* name;
    Bytes packets;
    bool probeFirst;
    FlagInk shown;
  } steps[] = {
      {"nothing reported", {}, false, {2, 0}},
      {"Lassen-SK8",
       Cat({Packet(0x4B, {0x5A, 0x00, 0x00}), Packet(0x41, Data41(100000, 2369 - 2048, 18)),
            Packet(0x84, Data84(44, -121, 1100, 99982))}),
       false, {3, 1}},
      {"timing receiver, first 8F-AB",
       Packet(0x8F, Data8FAB(100000, 2369 - 2048, 18, 0x03, 3, 46, 40, 1, 6, 2025)), true,
       {6, 0}},
      {"and its 8F-AC", Packet(0x8F, Data8FAC(ac)), false, {17, 10}},
      {"new detection", {}, true, {2, 0}},
  };
  viewer::Source source(viewer::Protocol::TSIP);
  std::unique_ptr<viewer::Window, Deleter> window(new viewer::Window(source, kLeft, kTop, 0));
  window->Show();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    {
      syncLock::Guard guard(source.decoderLock);
      if (s.probeFirst)
        source.TSIP()->Probe();
      source.Parse(s.packets.data(), s.packets.size());
      window->View->Refresh();
    }
    const Pixels p = ctrlTest::ReadBack(*window, [&](const Pixels& px) {
      return Quiet(*window) && FlagInkOf(px, *window->View) == s.shown;
    });
    ASSERT_TRUE(p.Ok());
    EXPECT_EQ(FlagInkOf(p, *window->View), s.shown);
  }
}

} // namespace
