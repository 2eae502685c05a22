// The gallery: one native window showing what the drawing layer and the
// window core can do (every border style and colour code, nested windowless
// panels, text in every alignment, the primitives, a pixmap of each depth,
// anchored children and a counter fed from another thread). The tool and
// the screenshot test build the same window from here.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "gui/ctrlWindow.h"
#include "gui/pixmap.h"

namespace gallery {

// A panel that writes its caption along its bottom edge.
class Panel : public ctrlWindow {
public:
  Panel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h, const char* caption)
      : ctrlWindow(parent, x, y, w, h, 0) {
    CaptionSet(caption);
    Show();
  }
  void Paint() override {
    // Paints counts every call to Paint; it is public and never reset here.
    ++Paints;
    ctrlWindow::Paint();
    ColourSet(ctrlTheme::CaptionColour);
    // Drawn after the base paint, so the caption lies over the background, bottom-aligned and
    // trimmed within client_.
    TextDraw(&client_, caption_.c_str(), TextBottom | TextTrim, 0, nullptr);
  }
  int Paints = 0;
};

// Draws a number; any thread hands it new values through RunInUIThread.
class Counter : public ctrlWindow {
public:
  Counter(ctrlWindow* parent, int x, int y, unsigned w, unsigned h)
      : ctrlWindow(parent, x, y, w, h, 0) {
    BackColourSet(0x202020);
    BorderStyleSet(1);
    FrameColourSet(0x00C0FF);
    FontSizeSet(22.0f);
    Show();
  }
  // An equal value returns early and causes no Invalidate; only a change is stored and repainted.
  void ValueSet(uint64_t value) {
    if (value == value_)
      return;
    value_ = value;
    Invalidate(true);
  }
  uint64_t Value() const { return value_; }
  void Paint() override {
    ctrlWindow::Paint();
    // 24 bytes hold the 20 digits of the largest uint64_t plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value_));
    ColourSet(ctrlTheme::HighlightTextColour);
    TextDraw(&client_, text, 0, 0, nullptr);
  }

private:
  uint64_t value_ = 0;
};

// The nine alignments, a trimmed path and thick text.
class TextPanel : public ctrlWindow {
public:
  TextPanel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h)
      : ctrlWindow(parent, x, y, w, h, 0) {
    // -5 is the theme background, by the colour codes listed in BordersMake.
    BackColourSet(-5);
    BorderStyleSet(1);
    FrameColourSet(ctrlTheme::FieldFrameColour);
    Show();
  }
  void Paint() override {
    ctrlWindow::Paint();
    // The zero entries give the middle column and row no alignment bit, so the centre cell "C" is
    // drawn with flags 0.
    static constexpr uint8_t kH[] = {TextLeading, 0, TextTrailing};
    static constexpr uint8_t kV[] = {TextTop, 0, TextBottom};
    static const char* const kNames[3][3] = {{"TL", "T", "TR"}, {"L", "C", "R"}, {"BL", "B", "BR"}};
    const int cw = (client_.right - client_.left) / 3;
    // 34 pixels are kept below the grid for the two 16-pixel lines drawn after it; a client 146
    // pixels high gives ch = (146 - 34) / 3 = 37.
    const int ch = (client_.bottom - client_.top - 34) / 3;
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        // Each box is its cell inset by 2 pixels on every side.
        RECT box{client_.left + col * cw + 2, client_.top + row * ch + 2,
                 client_.left + (col + 1) * cw - 2, client_.top + (row + 1) * ch - 2};
        ColourSet(0x404040);
        // The outline runs half a pixel inside the box's edges.
        RectDraw(float(box.left) + 0.5f, float(box.top) + 0.5f, float(box.right) - 0.5f,
                 float(box.bottom) - 0.5f);
        ColourSet(ctrlTheme::TextColour);
        // The flags join the column's horizontal bit and the row's vertical bit: row 2, column 0
        // gives TextBottom | TextLeading for "BL".
        TextDraw(&box, kNames[row][col], uint8_t(kH[col] | kV[row]), 0, nullptr);
      }
    // The two extra lines start right below the third row, in the space held back above.
    const int y = client_.top + 3 * ch;
    RECT trim{client_.left + 4, y, client_.right - 4, y + 16};
    ColourSet(ctrlTheme::FieldTextColour);
    TextDraw(&trim, "C:\\Users\\someone\\Documents\\captures\\long\\path\\receiver.ubx",
             TextLeading | TextTrim, 0, nullptr);
    RECT thick{client_.left + 4, y + 16, client_.right - 4, y + 32};
    // The same text goes twice into one rect: first in 0x000080 with TextThick, then in white
    // without it on top.
    ColourSet(0x000080);
    TextDraw(&thick, "Thick text", TextLeading | TextThick, 0, nullptr);
    ColourSet(0xFFFFFF);
    TextDraw(&thick, "Thick text", TextLeading, 0, nullptr);
  }
};

// Every primitive of the canvas.
class ShapesPanel : public ctrlWindow {
public:
  ShapesPanel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h)
      : ctrlWindow(parent, x, y, w, h, 0) {
    BackColourSet(0x101010);
    // Style 2, which BordersMake labels "sunken".
    BorderStyleSet(2);
    BorderWidthSet(2);
    FrameColourSet(0x808080);
    Show();
  }
  void Paint() override {
    ctrlWindow::Paint();
    const float l = float(client_.left), t = float(client_.top);
    // Four diagonal lines of width 1 to 4, 9 pixels apart, each dropping 12 pixels over 54; i = 2
    // runs from (l+6, t+26) to (l+60, t+38).
    for (int i = 0; i < 4; ++i) {
      LineWidth = float(i + 1);
      ColourSet(colourOf(i));
      LineDraw(l + 6, t + 8 + float(i) * 9, l + 60, t + 8 + float(i) * 9 + 12);
    }
    // LineWidth and Dashed are members that later draws read, so each is put back once its shape
    // is drawn.
    LineWidth = 1.0f;
    Dashed = true;
    ColourSet(0xFFFFFF);
    LineDraw(l + 6, t + 52, l + 60, t + 52);
    Dashed = false;
    ColourSet(0x00FF00);
    // Half-pixel corners place the 1-pixel outline inside whole pixels.
    RectDraw(l + 70.5f, t + 6.5f, l + 110.5f, t + 36.5f);
    ColourSet(0x0080FF);
    RectFill(l + 76, t + 42, l + 110, t + 60);
    ColourSet(0xFF00FF);
    EllipseFill(l + 132, t + 22, 16, 12);
    // Half opacity applies to the second ellipse only and is reset to 1 right after it.
    OpacitySet(0.5f);
    ColourSet(0x00FFFF);
    EllipseFill(l + 142, t + 48, 14, 10);
    OpacitySet(1.0f);
    LineWidth = 2.0f;
    ColourSet(0xFFFF00);
    ArcDraw(l + 185, t + 30, 20, 0, 90);
    ColourSet(0x00FFFF);
    ArcDraw(l + 185, t + 30, 14, 90, 270);
    ColourSet(0xFF8080);
    ArcDraw(l + 230, t + 30, 16, 0, 180); // a full circle takes two calls
    ArcDraw(l + 230, t + 30, 16, 180, 360);
    LineWidth = 1.0f;
    const D2D1_POINT_2F zigzag[] = {{l + 6, t + 100}, {l + 20, t + 70}, {l + 34, t + 100},
                                    {l + 48, t + 70}, {l + 62, t + 100}};
    ColourSet(0x80FF80);
    // The third argument is false for the open zigzag and true for the four-sided box.
    PolylineDraw(zigzag, 5, false);
    const D2D1_POINT_2F box[] = {{l + 74, t + 72}, {l + 110, t + 76}, {l + 104, t + 104},
                                 {l + 80, t + 100}};
    ColourSet(0x8080FF);
    PolylineDraw(box, 4, true);
    const D2D1_POINT_2F star[] = {{l + 140, t + 66}, {l + 148, t + 84}, {l + 166, t + 86},
                                  {l + 152, t + 96}, {l + 158, t + 112}, {l + 140, t + 102},
                                  {l + 122, t + 112}, {l + 128, t + 96}, {l + 114, t + 86},
                                  {l + 132, t + 84}};
    ColourSet(0x40C0FF);
    PolygonFill(star, 10, 0xFFFFFFFF);
    const D2D1_POINT_2F triangle[] = {{l + 190, t + 110}, {l + 230, t + 66}, {l + 260, t + 110}};
    ColourSet(0xFFFFFF); // the outline
    PolygonFill(triangle, 3, 0x2040C0);
  }

private:
  static COLORREF colourOf(int i) {
    static constexpr COLORREF kColours[] = {0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF};
    // i & 3 keeps the index inside the four colours for any i.
    return kColours[i & 3];
  }
};

// One small image of each depth the pixmaps hold, drawn enlarged.
class PixmapPanel : public ctrlWindow {
public:
  PixmapPanel(ctrlWindow* parent, int x, int y, unsigned w, unsigned h)
      : ctrlWindow(parent, x, y, w, h, 0) {
    BackColourSet(0x303030);
    BorderStyleSet(3);
    BorderWidthSet(2);
    FrameColourSet(0x808080);
    // All six images are built once, here, and kept in images_ for every Paint.
    for (int depth : {1, 4, 8, 16, 24, 32})
      ImageMake(depth);
    Show();
  }
  void Paint() override {
    ctrlWindow::Paint();
    int x = client_.left + 6;
    // Each 16x16 image is drawn at three times its size, 48 by 48, with its depth written below,
    // and x moves on 60 pixels; six images end at 6 + 360 within the 420-pixel panel.
    for (const Image& image : images_) {
      PixmapDraw(image.map, x, client_.top + 4, kSide * 3, kSide * 3, 0, 0, kSide, kSide,
                 image.map.BitsPerPixel == 32);
      RECT label{x, client_.top + 4 + int(kSide) * 3, x + int(kSide) * 3, client_.bottom};
      ColourSet(ctrlTheme::CaptionColour);
      char text[8];
      std::snprintf(text, sizeof text, "%d", int(image.map.BitsPerPixel));
      TextDraw(&label, text, TextTop, 0, nullptr);
      x += int(kSide) * 3 + 12;
    }
  }

private:
  static constexpr uint32_t kSide = 16;
  // map's Palette and Pixels are pointed at this Image's own vectors at the end of ImageMake.
  struct Image {
    pixmap map;
    std::vector<uint8_t> pixels;
    std::vector<uint32_t> palette;
  };

  void ImageMake(int depth) {
    Image& image = images_.emplace_back();
    const size_t stride = pixmapStride(depth, kSide);
    // Zero-filled, because the 1- and 4-bit cases only OR bits into the row.
    image.pixels.assign(stride * kSide, 0);
    // Depths up to 8 get 2^depth palette entries: depth 1 two fixed colours, the others a ramp
    // where v runs from 0 to 255; depth 4, i = 5 gives v = 5 * 255 / 15 = 85.
    if (depth <= 8) {
      const uint32_t n = 1u << depth;
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t v = n > 1 ? i * 255 / (n - 1) : 0;
        image.palette.push_back(depth == 1 ? (i ? 0xFFD040 : 0x2040A0)
                                           : (v << 16) | ((255 - v) << 8) | (v / 2));
      }
    }
    for (uint32_t y = 0; y < kSide; ++y) {
      uint8_t* row = image.pixels.data() + y * stride;
      for (uint32_t x = 0; x < kSide; ++x) {
        // r rises from 0 to 255 across, g from 0 to 255 downwards, and b mirrors r; x = 15 gives r
        // = 255, b = 0.
        const uint32_t r = x * 255 / (kSide - 1), g = y * 255 / (kSide - 1), b = 255 - r;
        switch (depth) {
        case 1:
          // A checker of 4x4 squares, with the most significant bit as the leftmost pixel: x = 9
          // sets mask 0x40 in byte 1.
          if (((x / 4) + (y / 4)) & 1)
            row[x / 8] |= uint8_t(0x80 >> (x % 8));
          break;
        case 4:
          // Two pixels per byte, the even x in the high nibble; the index (x + y) & 15 runs along
          // the diagonals, so x = 3, y = 0 puts 3 in the low nibble of byte 1.
          row[x / 2] |= uint8_t(((x + y) & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = uint8_t((x * 16 + y * 8) & 255);
          break;
        case 16: {
          // 5-6-5 packing, stored low byte first: r = 255, g = 0, b = 0 gives p = 0xF800, stored
          // as 0x00 then 0xF8.
          const uint16_t p = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          row[x * 2] = uint8_t(p);
          row[x * 2 + 1] = uint8_t(p >> 8);
          break;
        }
        case 24:
          row[x * 3] = uint8_t(b);
          row[x * 3 + 1] = uint8_t(g);
          row[x * 3 + 2] = uint8_t(r);
          break;
        default: // 32: alpha fades to the right
          // Bytes are written g, r, b, then alpha, which falls from 255 at x = 0 to 75 at x = 15.
          row[x * 4] = uint8_t(g);
          row[x * 4 + 1] = uint8_t(r);
          row[x * 4 + 2] = uint8_t(b);
          row[x * 4 + 3] = uint8_t(255 - x * 12);
          break;
        }
      }
    }
    image.map.Width = kSide;
    image.map.Height = kSide;
    image.map.BitsPerPixel = depth;
    image.map.PaletteCount = uint32_t(image.palette.size());
    // The 16-, 24- and 32-bit images have no palette and pass null.
    image.map.Palette = image.palette.empty() ? nullptr : image.palette.data();
    image.map.Pixels = image.pixels.data();
    image.map.PixelBytes = uint32_t(image.pixels.size());
  }

  std::vector<Image> images_;
};

// The window. Children belong to the window tree, which deletes them.
class Window : public ctrlWindow {
public:
  static constexpr unsigned kWidth = 740;
  static constexpr unsigned kHeight = 420;

  Window(int x, int y, unsigned flags = FlagFramed)
      : ctrlWindow(nullptr, x, y, kWidth, kHeight, flags) {
    CaptionSet("Gallery");
    FrameOptionsSet(FrameClosable | FrameResizable | FrameMaximizeBox | FrameMinimizeBox, 0);
    BackColourSet(0x282018);
    BordersMake();
    // The row of border panels ends at y = 100, so the second row starts at 108.
    Text = new TextPanel(this, 8, 108, 300, 150);
    Shapes = new ShapesPanel(this, 316, 108, 272, 150);
    Pixmaps = new PixmapPanel(this, 8, 266, 420, 100);
    Count = new Counter(this, 596, 108, 136, 44);
    Count->StyleSet(StyleFollowRight);
    // Anchored: the stretch panel grows with the window, the corner box
    // keeps its distance to the bottom right, the status bar spans the
    // bottom.
    Stretch = new Panel(this, 440, 266, 240, 120, "follows width and height");
    Stretch->BackColourSet(0x204020);
    Stretch->BorderStyleSet(1);
    Stretch->FrameColourSet(0x40FF40);
    Stretch->StyleSet(StyleFollowWidth | StyleFollowHeight);
    Corner = new Panel(this, 690, 346, 42, 42, "BR");
    Corner->BackColourSet(0x0000A0);
    Corner->StyleSet(StyleFollowRight | StyleFollowBottom);
    // Full width along the bottom 24 pixels.
    Status = new Panel(this, 0, int(kHeight) - 24, kWidth, 24, "status bar: follows width and bottom");
    Status->BackColourSet(0x503030);
    Status->StyleSet(StyleFollowWidth | StyleFollowBottom);
  }

  // The ticker is stopped and joined in the destructor body, so its thread has ended before the
  // ctrlWindow base is destroyed.
  ~Window() override { TickerStop(); }

  // About 50 updates a second from a thread of its own. The work is posted
  // (never waited for) and names the counter, so it is dropped once the
  // counter is gone and stopping never waits on the GUI thread.
  void TickerStart() {
    // A running ticker makes a second start do nothing.
    if (ticker_.joinable())
      return;
    // Count is captured by value when the thread starts.
    ticker_ = std::jthread([counter = Count](std::stop_token stop) {
      uint64_t n = 0;
      while (!stop.stop_requested()) {
        const uint64_t value = ++n;
        // value is copied into each posted job, so each job carries its own number.
        RunInUIThread(counter, [counter, value] { counter->ValueSet(value); }, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
  }
  // request_stop ends the loop at its next check, so join waits out at most the current 20 ms
  // sleep and the post in progress.
  void TickerStop() {
    if (!ticker_.joinable())
      return;
    ticker_.request_stop();
    ticker_.join();
  }

  // Borders and Nested are filled together by BordersMake, so index i of Nested is the panel
  // inside Borders[i].
  std::vector<Panel*> Borders; // border style 0..5, each with a nested panel
  std::vector<Panel*> Nested;
  TextPanel* Text = nullptr;
  ShapesPanel* Shapes = nullptr;
  PixmapPanel* Pixmaps = nullptr;
  Counter* Count = nullptr;
  Panel* Stretch = nullptr;
  Panel* Corner = nullptr;
  Panel* Status = nullptr;

private:
  void BordersMake() {
    // Colour codes: -1 the default, -2 and -3 the parent's, -5 the theme
    // background, others literal.
    static constexpr int32_t kBack[] = {-1, -2, -3, -5, 0x805030, 0x308040};
    static constexpr int32_t kFrame[] = {-1, 0x00C0FF, -2, 0xC0C0C0, 0xFF8040, 0x4040FF};
    static constexpr int32_t kInnerBack[] = {-5, 0x604020, -2, 0x2060A0, -3, -1};
    static const char* const kNames[] = {"none", "flat", "sunken", "raised", "etched", "bump"};
    for (int i = 0; i < 6; ++i) {
      // Panels sit 122 pixels apart: i = 5 starts at 618 and ends at 732, inside the 740-pixel
      // window.
      Panel* outer = new Panel(this, 8 + i * 122, 8, 114, 92, kNames[i]);
      outer->BorderStyleSet(uint8_t(i));
      // Style 1 gets width 2, all others width 3.
      outer->BorderWidthSet(i == 1 ? 2 : 3);
      outer->BackColourSet(kBack[i]);
      outer->FrameColourSet(kFrame[i]);
      Panel* inner = new Panel(outer, 12, 10, 90, 56, "");
      // (i + 2) % 6 gives every inner panel a style other than its outer one's: i = 4 gives 0, i =
      // 5 gives 1.
      inner->BorderStyleSet(uint8_t((i + 2) % 6));
      inner->BorderWidthSet(2);
      inner->BackColourSet(kInnerBack[i]);
      inner->FrameColourSet(-2);
      // A third level, inheriting its parent's colour.
      Panel* leaf = new Panel(inner, 20, 12, 48, 26, "");
      leaf->BorderStyleSet(1);
      leaf->FrameColourSet(0xFFFFFF);
      // Odd i inherit the parent's colour (-2); even i get a literal one.
      leaf->BackColourSet(i % 2 ? -2 : 0x0040C0);
      Borders.push_back(outer);
      Nested.push_back(inner);
    }
  }

  std::jthread ticker_;
};

} // namespace gallery
