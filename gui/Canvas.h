// The drawing surface: one Direct2D render target with a current colour,
// opacity, line width, dash flag and font. Every window is one (a native
// window draws into its window target, a windowless control into a bitmap
// compatible with its parent's); a canvas with neither draws into a WIC
// bitmap.
//
// Coordinates are pixels, origin top left, y down: the target's DPI is
// forced to 96 at the start of every pass. Shapes take floats; text boxes
// and clips take integer rectangles.
#pragma once

#include <d2d1_1.h>
#include <dwrite.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "gui/colour.h"
#include "gui/ctrlTheme.h"
#include "gui/pixmap.h"

class Canvas {
public:
  struct BrushCacheEntry {
    Microsoft::WRL::ComPtr<ID2D1SolidColorBrush> Brush;
    COLORREF Colour = 0;
    float Opacity = 1.0f;
  };

  // Note the order: height first.
  struct TextExtent {
    uint32_t Height = 0;
    uint32_t Width = 0;
  };

  // Render-target kinds.
  static constexpr uint8_t KindWindow = 0;     // made by the window layer
  static constexpr uint8_t KindCompatible = 1; // bitmap compatible with a parent's
  static constexpr uint8_t KindWic = 2;        // WIC bitmap; also "none yet"

  // TextDraw flags.
  static constexpr uint8_t TextLeading = 0x01;
  static constexpr uint8_t TextTrailing = 0x02; // neither or both: centred
  static constexpr uint8_t TextTop = 0x04;
  static constexpr uint8_t TextBottom = 0x08; // neither or both: centred
  static constexpr uint8_t TextTrim = 0x10;   // ellipsis, keeping the last path part
  static constexpr uint8_t TextNoClip = 0x20;
  static constexpr uint8_t TextThick = 0x40; // drawn shifted by one pixel four ways

  Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // The virtual operations, in this order. The window layer overrides them
  // to lend brushes and text formats along the window tree and then calls
  // these bodies.

  // Makes sure of a current brush: the one lent, else one of the pass's
  // cache with the current colour and opacity, else a new one.
  virtual void Brush(ID2D1Brush* shared);
  // Makes sure of a text format: the one lent (referenced), else a new one
  // for the current font.
  virtual void TextFormat(IDWriteTextFormat* shared);
  virtual ~Canvas();
  virtual void ColourSet(COLORREF colour);
  // Pops every clip and drops the render target, the WIC bitmap, the brush
  // and the text format; the next paint makes them anew.
  virtual void ReleaseResources();
  // len 0: up to the terminating zero. clip may be null.
  virtual void TextDraw(const RECT* box, const char* text, uint8_t flags, size_t len,
                        const RECT* clip);
  // The own font family, else the theme's.
  virtual const char* FontName() const;

  // A compatible bitmap target with a parent, a WIC bitmap target without;
  // true when a target exists afterwards. A compatible target that cannot
  // be made is reported to the user once per canvas, after the call has
  // returned, and tried again at every later call.
  bool RenderTargetCreate(Canvas* parent);
  void DrawBegin();
  // Releases the pass's brushes and text format and ends drawing; a lost
  // device releases everything (ReleaseResources).
  void DrawEnd();

  void OpacitySet(float opacity); // clamped to 0..1, NaN gives 0
  void FontSizeSet(float size);
  void FontStyleSet(uint8_t style);   // 0x01 bold, 0x02 italic
  void FontNameSet(const char* name); // null: the theme's
  void FontCopy(const Canvas& other);
  // The size of the next target made; an existing target keeps its size.
  void SurfaceSizeSet(uint32_t width, uint32_t height);

  void ClipPush(const RECT& rect);
  // Popping with nothing pushed is a programming error (fatal).
  void ClipPop();

  // Line-type drawing uses LineWidth and, when Dashed, the shared dashed
  // stroke style.
  void LineDraw(float x1, float y1, float x2, float y2);
  void RectDraw(float left, float top, float right, float bottom);
  void RectFill(float left, float top, float right, float bottom);
  void EllipseFill(float cx, float cy, float rx, float ry);
  // Counter-clockwise from startDeg to endDeg, 0 degrees to the right. Equal
  // angles draw nothing, so a full circle takes two calls.
  void ArcDraw(float cx, float cy, float r, float startDeg, float endDeg);
  // 0 or 1 point: nothing; 2 points: one line, closed or not.
  void PolylineDraw(const D2D1_POINT_2F* points, size_t n, bool closed);
  // outline 0xFFFFFFFF: none; otherwise it stays the current colour.
  void PolygonFill(const D2D1_POINT_2F* points, size_t n, COLORREF outline);
  // Composites part of another canvas's surface at 1 - transparency.
  void CanvasDraw(int x, int y, Canvas& child, int srcX, int srcY, unsigned w, unsigned h,
                  float transparency);
  // Part of an image scaled into (x, y, w, h), at full opacity whatever the
  // canvas's; images of other depths are converted to 32 bits first. alpha
  // false ignores the image's alpha bytes.
  void PixmapDraw(const pixmap& image, int x, int y, unsigned w, unsigned h, int srcX, int srcY,
                  unsigned srcW, unsigned srcH, bool alpha);

  // Needs no render target. Rounded up to whole pixels; trailing blanks
  // count.
  TextExtent TextSize(const char* text, size_t len);

  float LineWidth = 1.0f;
  bool Dashed = false;

  COLORREF Colour() const { return colour_; }
  float Opacity() const { return opacity_; }
  float FontSize() const { return fontSize_; }
  uint8_t FontStyle() const { return fontStyle_; }
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint64_t ClipDepth() const { return clipDepth_; }
  uint8_t TargetKind() const { return kind_; }
  ID2D1RenderTarget* RenderTarget() const { return renderTarget_.Get(); }
  IWICBitmap* WicBitmap() const { return wicBitmap_.Get(); }
  ID2D1Brush* BrushCurrent() const { return brush_; }
  IDWriteTextFormat* TextFormatCurrent() const { return textFormat_.Get(); }

protected:
  // What DrawEnd does with EndDraw's result.
  void AfterEndDraw(HRESULT result);

  // Lent by an ancestor or an entry of the cache; never released here.
  ID2D1Brush* brush_ = nullptr;
  // Filled during one pass, emptied by DrawEnd.
  std::vector<BrushCacheEntry> brushCache_;
  uint64_t clipDepth_ = 0; // clips pushed and not yet popped
  Microsoft::WRL::ComPtr<ID2D1RenderTarget> renderTarget_;
  // Released when the font changes and at the end of every pass.
  Microsoft::WRL::ComPtr<IDWriteTextFormat> textFormat_;
  Microsoft::WRL::ComPtr<IWICBitmap> wicBitmap_; // behind a target of kind 2
  uint8_t kind_ = KindWic;
  uint8_t fontStyle_ = ctrlTheme::FontStyle;
  COLORREF colour_ = 0;
  float opacity_ = 1.0f;
  float fontSize_ = ctrlTheme::FontSize; // pixels
  uint32_t height_ = 0;
  uint32_t width_ = 0;
  std::unique_ptr<char[]> fontName_; // null: the theme's

  // Set once a failed target has been told to the user; a canvas that
  // must never tell (a message box's own parts) sets it beforehand.
  bool targetFailureReported_ = false;

private:
  bool CompatibleTargetCreate(Canvas& parent);
  bool WicTargetCreate();
  // The current brush after Brush(null); null when none could be made.
  ID2D1Brush* DrawingBrush();
  ID2D1StrokeStyle* Stroke() const;
  // Draws (and, with fill, fills) a path of points; nothing when the
  // geometry cannot be made.
  void PathDraw(const D2D1_POINT_2F* points, size_t n, bool closed, bool fill, COLORREF outline);
};

// The delimiter that ellipsis trimming keeps the text after: a backslash
// when the text holds one (a Windows path), else a slash.
wchar_t canvasTrimDelimiter(const char* text, size_t len);
