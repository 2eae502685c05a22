/*
 * Draws with Direct2D and measures text with DirectWrite, using the shared factories in gfx. A
 * pass runs RenderTargetCreate, then DrawBegin, then the drawing calls, then DrawEnd. The setters
 * for colour, opacity and font only clear the current brush or text format when the value changes,
 * and the next drawing call makes or borrows a new one through Brush or TextFormat. Brushes made
 * during a pass stay in brushCache_ until DrawEnd. Pushed clips are counted so that
 * ReleaseResources can pop them before it drops the target. A compatible target that cannot be
 * made is handed to FailureReports, whose own thread shows the messages.
 */
#include "gui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/dbgOut.h"
#include "foundation/utf.h"
#include "gui/canvasArc.h"
#include "gui/gfxFactories.h"
#include "gui/uiMessage.h"

using Microsoft::WRL::ComPtr;

namespace {

// Reports of targets that could not be made, shown one after another by a
// thread of their own: the paint that failed goes on at once, and no modal
// loop runs inside it. The queue lives for the whole process (a box may
// still be open at exit).
class FailureReports {
public:
  static void Post(std::string text) {
    // Made on the first Post and never deleted, so the detached thread's this stays valid; C++
    // makes the initialisation of a function-local static thread-safe.
    static FailureReports* reports = new FailureReports;
    reports->Add(std::move(text));
  }

private:
  void Add(std::string text) {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(text));
    // A running drain thread takes the new text: it tests for an empty queue under this same mutex
    // before it clears running_, so no text is left waiting.
    if (running_)
      return;
    running_ = true;
    std::thread([this] { Drain(); }).detach();
  }

  void Drain() {
    for (;;) {
      std::string text;
      {
        std::lock_guard lock(mutex_);
        // running_ is cleared in the same locked block that finds the queue empty, so a later Add
        // sees false and starts a new thread.
        if (pending_.empty()) {
          running_ = false;
          return;
        }
        text = std::move(pending_.front());
        pending_.pop_front();
      }
      // The box is shown with the lock released, so Post can queue more text while a box is open;
      // each message waits for the one before it.
      std::vector<uiMessage::Buttons> buttons;
      uiMessage::Execute<ctrlWindow>(nullptr, "Canvas Fatal Error", text, buttons, true);
    }
  }

  std::mutex mutex_;
  std::deque<std::string> pending_;
  bool running_ = false;
};

D2D1_RECT_F RectF(float left, float top, float right, float bottom) {
  return D2D1::RectF(left, top, right, bottom);
}

D2D1_RECT_F RectF(const RECT& r) {
  return D2D1::RectF(float(r.left), float(r.top), float(r.right), float(r.bottom));
}

// The comparisons are strict, so a box that only touches the clip's edge (box.left == clip.right)
// does not count as outside.
bool Outside(const RECT& box, const RECT& clip) {
  return box.left > clip.right || box.right < clip.left || box.top > clip.bottom ||
         box.bottom < clip.top;
}

// TextDraw calls this only after Outside has returned false, so the result is not inverted there.
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

DWRITE_TEXT_ALIGNMENT Horizontal(uint8_t flags) {
  // Both bits set (3) falls to the default, as does neither: centred.
  switch (flags & 0x03) {
  case Canvas::TextLeading:
    return DWRITE_TEXT_ALIGNMENT_LEADING;
  case Canvas::TextTrailing:
    return DWRITE_TEXT_ALIGNMENT_TRAILING;
  default:
    return DWRITE_TEXT_ALIGNMENT_CENTER;
  }
}

DWRITE_PARAGRAPH_ALIGNMENT Vertical(uint8_t flags) {
  switch (flags & 0x0C) {
  case Canvas::TextTop:
    return DWRITE_PARAGRAPH_ALIGNMENT_NEAR;
  case Canvas::TextBottom:
    return DWRITE_PARAGRAPH_ALIGNMENT_FAR;
  default:
    return DWRITE_PARAGRAPH_ALIGNMENT_CENTER;
  }
}

// Null text gives 0 whatever len says; len 0 means up to the terminating zero.
size_t TextLength(const char* text, size_t len) {
  if (!text)
    return 0;
  return len ? len : std::strlen(text);
}

// Returns an empty pointer when there is no DirectWrite factory, no format, or creation fails;
// every caller tests it.
ComPtr<IDWriteTextLayout> Layout(const char* text, size_t len, IDWriteTextFormat* format,
                                 float maxWidth, float maxHeight) {
  ComPtr<IDWriteTextLayout> layout;
  if (!gfx.DirectWrite || !format)
    return layout;
  std::wstring wide;
  utf8To16(wide, text, len);
  if (FAILED(gfx.DirectWrite->CreateTextLayout(wide.c_str(), UINT32(wide.size()), format, maxWidth,
                                               maxHeight, &layout)))
    layout.Reset();
  return layout;
}

} // namespace

wchar_t canvasTrimDelimiter(const char* text, size_t len) {
  // Only the first len bytes are searched; null text gives a slash.
  return text && std::memchr(text, '\\', len) ? L'\\' : L'/';
}

Canvas::Canvas() = default;

// The qualified call runs this class's body directly: a derived override is already destroyed by
// the time this destructor runs.
Canvas::~Canvas() { Canvas::ReleaseResources(); }

// ---- Target and passes ----

bool Canvas::RenderTargetCreate(Canvas* parent) {
  // An existing target is kept as it is, so a size given to SurfaceSizeSet only applies once
  // ReleaseResources has dropped the target.
  if (renderTarget_)
    return true;
  if (parent ? !CompatibleTargetCreate(*parent) : !WicTargetCreate())
    return false;
  // The transform and grayscale text antialiasing are set once, on each new target.
  renderTarget_->SetTransform(D2D1::Matrix3x2F::Identity());
  renderTarget_->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  return true;
}

bool Canvas::CompatibleTargetCreate(Canvas& parent) {
  // Nothing to be compatible with yet: the parent's paint makes its target
  // first, and this is tried again then.
  if (!parent.renderTarget_)
    return false;
  const D2D1_SIZE_F size{float(width_), float(height_)};
  ComPtr<ID2D1BitmapRenderTarget> target;
  const HRESULT hr = parent.renderTarget_->CreateCompatibleRenderTarget(
      &size, nullptr, nullptr, D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, &target);
  if (SUCCEEDED(hr) && target) {
    renderTarget_ = target;
    kind_ = KindCompatible;
    return true;
  }
  // Told once: the window layer tries again at every paint, and a box per
  // paint would never let the user get back to the program.
  if (!targetFailureReported_) {
    targetFailureReported_ = true;
    std::string text = "Can't create compatible render target!\nImage size: ";
    text << utfInt(1, 0, 0, 'u', width_) << "x" << utfInt(1, 0, 0, 'u', height_)
         << "\nError code: " << utfInt(8, 0, 0, 'X', int64_t(int32_t(hr)));
    FailureReports::Post(std::move(text));
  }
  return false;
}

bool Canvas::WicTargetCreate() {
  // Without the imaging or Direct2D factory no target is made and kind_ keeps its value.
  if (!gfx.Imaging || !gfx.Direct2D)
    return false;
  if (FAILED(gfx.Imaging->CreateBitmap(width_, height_, GUID_WICPixelFormat32bppBGR,
                                       WICBitmapCacheOnLoad, &wicBitmap_))) {
    // Reset on each failure, so wicBitmap_ holds a bitmap only when a kind 2 target draws into it.
    wicBitmap_.Reset();
    return false;
  }
  const D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties();
  ComPtr<ID2D1RenderTarget> target;
  if (FAILED(gfx.Direct2D->CreateWicBitmapRenderTarget(wicBitmap_.Get(), &properties, &target)) ||
      !target) {
    wicBitmap_.Reset();
    return false;
  }
  renderTarget_ = target;
  kind_ = KindWic;
  return true;
}

void Canvas::DrawBegin() {
  if (!renderTarget_)
    return;
  // DPI and transform are set again at each pass so that one unit is one pixel whatever the target
  // was given before.
  renderTarget_->SetDpi(96.0f, 96.0f);
  renderTarget_->SetTransform(D2D1::Matrix3x2F::Identity());
  renderTarget_->BeginDraw();
}

void Canvas::DrawEnd() {
  // brush_ points at a cache entry or at a lent brush, so it is cleared before the cache drops its
  // references.
  brush_ = nullptr;
  brushCache_.clear();
  textFormat_.Reset();
  if (renderTarget_)
    AfterEndDraw(renderTarget_->EndDraw());
}

void Canvas::AfterEndDraw(HRESULT result) {
  // Other EndDraw failures are ignored; after a lost device the next RenderTargetCreate makes a
  // new target.
  if (result == HRESULT(D2DERR_RECREATE_TARGET))
    ReleaseResources();
}

void Canvas::ReleaseResources() {
  if (!renderTarget_)
    return;
  // Every outstanding clip is popped before the target goes, leaving clipDepth_ at 0.
  for (; clipDepth_ > 0; --clipDepth_)
    renderTarget_->PopAxisAlignedClip();
  brush_ = nullptr;
  textFormat_.Reset();
  renderTarget_.Reset();
  wicBitmap_.Reset();
}

// ---- State ----

void Canvas::Brush(ID2D1Brush* shared) {
  // A current brush still matches colour_ and opacity_, since ColourSet and OpacitySet clear
  // brush_ whenever either changes.
  if (brush_)
    return;
  if (shared) {
    brush_ = shared;
    return;
  }
  // A linear search; during a pass the cache gains one entry for each colour and opacity pair that
  // has no brush yet.
  for (const BrushCacheEntry& entry : brushCache_) {
    if (entry.Colour == colour_ && entry.Opacity == opacity_ && entry.Brush) {
      brush_ = entry.Brush.Get();
      return;
    }
  }
  if (!renderTarget_)
    return;
  constexpr float kByte = 0.003921569f; // 1/255
  // COLORREF keeps red in the low byte, then green, then blue: 0x0000FF gives red 1.0, green 0,
  // blue 0.
  const D2D1_COLOR_F colour{float(colour_ & 0xFF) * kByte, float((colour_ >> 8) & 0xFF) * kByte,
                            float((colour_ >> 16) & 0xFF) * kByte, opacity_};
  ComPtr<ID2D1SolidColorBrush> brush;
  if (FAILED(renderTarget_->CreateSolidColorBrush(&colour, nullptr, &brush)) || !brush)
    return;
  // The cache holds the reference, so the raw brush_ stays valid until DrawEnd clears it.
  brushCache_.push_back({brush, colour_, opacity_});
  brush_ = brush.Get();
}

void Canvas::ColourSet(COLORREF colour) {
  if (colour == colour_)
    return;
  colour_ = colour;
  brush_ = nullptr;
}

void Canvas::OpacitySet(float opacity) {
  // Out-of-range values are clamped: -0.5 gives 0, 1.7 gives 1.
  if (!(opacity > 0.0f))
    opacity = 0.0f;
  else if (opacity > 1.0f)
    opacity = 1.0f;
  if (opacity == opacity_)
    return;
  opacity_ = opacity;
  brush_ = nullptr;
}

void Canvas::FontSizeSet(float size) {
  if (size == fontSize_)
    return;
  fontSize_ = size;
  textFormat_.Reset();
}

void Canvas::FontStyleSet(uint8_t style) {
  if (style == fontStyle_)
    return;
  fontStyle_ = style;
  textFormat_.Reset();
}

void Canvas::FontNameSet(const char* name) {
  const char* own = fontName_.get();
  // The same pointer, or two equal strings, keeps the current text format.
  if (own == name || (own && name && std::strcmp(own, name) == 0))
    return;
  fontName_.reset();
  if (name) {
    // The name is copied with its terminating zero, so the caller's buffer may go away afterwards.
    const size_t n = std::strlen(name) + 1;
    fontName_ = std::make_unique<char[]>(n);
    std::memcpy(fontName_.get(), name, n);
  }
  textFormat_.Reset();
}

void Canvas::FontCopy(const Canvas& other) {
  if (&other == this)
    return;
  FontNameSet(other.fontName_.get());
  FontSizeSet(other.fontSize_);
  FontStyleSet(other.fontStyle_);
}

void Canvas::SurfaceSizeSet(uint32_t width, uint32_t height) {
  width_ = width;
  height_ = height;
}

void Canvas::ClipPush(const RECT& rect) {
  if (!renderTarget_)
    return;
  // The clip uses the target's current antialias mode.
  renderTarget_->PushAxisAlignedClip(RectF(rect), renderTarget_->GetAntialiasMode());
  ++clipDepth_;
}

void Canvas::ClipPop() {
  if (clipDepth_ == 0)
    fatalInternal("Canvas::ClipPop - no clip pushed");
  --clipDepth_;
  if (renderTarget_)
    renderTarget_->PopAxisAlignedClip();
}

// ---- Shapes ----

ID2D1Brush* Canvas::DrawingBrush() {
  if (!renderTarget_)
    return nullptr;
  Brush(nullptr);
  return brush_;
}

// A null stroke style draws solid lines.
ID2D1StrokeStyle* Canvas::Stroke() const { return Dashed ? gfx.DashedStroke : nullptr; }

void Canvas::LineDraw(float x1, float y1, float x2, float y2) {
  if (ID2D1Brush* brush = DrawingBrush())
    renderTarget_->DrawLine({x1, y1}, {x2, y2}, brush, LineWidth, Stroke());
}

void Canvas::RectDraw(float left, float top, float right, float bottom) {
  if (ID2D1Brush* brush = DrawingBrush()) {
    const D2D1_RECT_F rect = RectF(left, top, right, bottom);
    renderTarget_->DrawRectangle(&rect, brush, LineWidth, Stroke());
  }
}

void Canvas::RectFill(float left, float top, float right, float bottom) {
  if (ID2D1Brush* brush = DrawingBrush()) {
    const D2D1_RECT_F rect = RectF(left, top, right, bottom);
    renderTarget_->FillRectangle(&rect, brush);
  }
}

void Canvas::EllipseFill(float cx, float cy, float rx, float ry) {
  if (ID2D1Brush* brush = DrawingBrush()) {
    const D2D1_ELLIPSE ellipse = D2D1::Ellipse(D2D1::Point2F(cx, cy), rx, ry);
    renderTarget_->FillEllipse(&ellipse, brush);
  }
}

void Canvas::ArcDraw(float cx, float cy, float r, float startDeg, float endDeg) {
  ID2D1Brush* brush = DrawingBrush();
  if (!brush || !gfx.Direct2D)
    return;
  // segments below has room for four Beziers, so arc.Segments must not exceed four; each segment
  // takes three points: two control points and its end.
  const canvasArcPath arc = canvasArcBeziers(cx, cy, r, startDeg, endDeg);
  if (arc.Segments == 0)
    return;
  ComPtr<ID2D1PathGeometry> geometry;
  ComPtr<ID2D1GeometrySink> sink;
  if (FAILED(gfx.Direct2D->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink)))
    return;
  // A hollow figure is only stroked, never filled.
  sink->BeginFigure({arc.Start.x, arc.Start.y}, D2D1_FIGURE_BEGIN_HOLLOW);
  D2D1_BEZIER_SEGMENT segments[4];
  for (unsigned i = 0; i < arc.Segments; ++i) {
    const canvasPoint* p = &arc.Points[3 * i];
    segments[i] = {{p[0].x, p[0].y}, {p[1].x, p[1].y}, {p[2].x, p[2].y}};
  }
  sink->AddBeziers(segments, arc.Segments);
  sink->EndFigure(D2D1_FIGURE_END_OPEN);
  if (FAILED(sink->Close()))
    return;
  renderTarget_->DrawGeometry(geometry.Get(), brush, LineWidth, Stroke());
}

void Canvas::PolylineDraw(const D2D1_POINT_2F* points, size_t n, bool closed) {
  if (n < 2 || !points)
    return;
  // Two points always draw one plain line, so closed makes no difference here.
  if (n == 2) {
    if (ID2D1Brush* brush = DrawingBrush())
      renderTarget_->DrawLine(points[0], points[1], brush, LineWidth, Stroke());
    return;
  }
  PathDraw(points, n, closed, false, 0xFFFFFFFF);
}

void Canvas::PolygonFill(const D2D1_POINT_2F* points, size_t n, COLORREF outline) {
  // A single point still goes to PathDraw as a one-point filled figure.
  if (n < 1 || !points)
    return;
  PathDraw(points, n, true, true, outline);
}

void Canvas::PathDraw(const D2D1_POINT_2F* points, size_t n, bool closed, bool fill,
                      COLORREF outline) {
  ID2D1Brush* brush = DrawingBrush();
  // AddLines takes a UINT32 count, so longer point lists draw nothing.
  if (!brush || !gfx.Direct2D || n > UINT32_MAX)
    return;
  ComPtr<ID2D1PathGeometry> geometry;
  ComPtr<ID2D1GeometrySink> sink;
  if (FAILED(gfx.Direct2D->CreatePathGeometry(&geometry)) || FAILED(geometry->Open(&sink)))
    return;
  sink->BeginFigure(points[0], D2D1_FIGURE_BEGIN_FILLED);
  if (n > 1)
    sink->AddLines(points + 1, UINT32(n - 1));
  sink->EndFigure(closed ? D2D1_FIGURE_END_CLOSED : D2D1_FIGURE_END_OPEN);
  if (FAILED(sink->Close()))
    return;
  if (!fill) {
    renderTarget_->DrawGeometry(geometry.Get(), brush, LineWidth, Stroke());
    return;
  }
  // The fill uses the current colour's brush; the outline that follows needs its own brush.
  renderTarget_->FillGeometry(geometry.Get(), brush, nullptr);
  if (outline == 0xFFFFFFFF)
    return;
  // ColourSet changes the canvas's colour for every later drawing call and clears brush_, so
  // DrawingBrush fetches the outline colour's brush.
  ColourSet(outline);
  if (ID2D1Brush* edge = DrawingBrush())
    renderTarget_->DrawGeometry(geometry.Get(), edge, LineWidth, Stroke());
}

// ---- Surfaces and images ----

void Canvas::CanvasDraw(int x, int y, Canvas& child, int srcX, int srcY, unsigned w, unsigned h,
                        float transparency) {
  if (!renderTarget_)
    return;
  ComPtr<ID2D1Bitmap> bitmap;
  // A compatible child's bitmap is used directly; a WIC child's bitmap is copied into a bitmap of
  // this target at every call. A child of the window kind draws nothing.
  if (child.kind_ == KindCompatible && child.renderTarget_) {
    ComPtr<ID2D1BitmapRenderTarget> target;
    if (FAILED(child.renderTarget_.As(&target)) || FAILED(target->GetBitmap(&bitmap)))
      return;
  } else if (child.kind_ == KindWic && child.wicBitmap_) {
    if (FAILED(renderTarget_->CreateBitmapFromWicBitmap(child.wicBitmap_.Get(), nullptr, &bitmap)))
      return;
  }
  if (!bitmap)
    return;
  const D2D1_RECT_F destination =
      RectF(float(x), float(y), float(x) + float(w), float(y) + float(h));
  const D2D1_RECT_F source =
      RectF(float(srcX), float(srcY), float(srcX) + float(w), float(srcY) + float(h));
  // Transparency becomes opacity: 0.25 draws at 0.75, 0 draws fully.
  renderTarget_->DrawBitmap(bitmap.Get(), &destination, 1.0f - transparency,
                            D2D1_BITMAP_INTERPOLATION_MODE_LINEAR, &source);
}

void Canvas::PixmapDraw(const pixmap& image, int x, int y, unsigned w, unsigned h, int srcX,
                        int srcY, unsigned srcW, unsigned srcH, bool alpha) {
  if (!renderTarget_ || image.Width == 0 || image.Height == 0)
    return;
  // The pitch is computed in 64 bits so that a huge width cannot wrap before the UINT32 check.
  const uint64_t pitch = uint64_t(image.Width) * 4;
  if (pitch > UINT32_MAX)
    return;
  // Direct2D reads pitch x height bytes: an image that holds fewer (or
  // another depth) goes through a converted copy, whose missing rows are
  // black.
  const pixmap* pixels = &image;
  pixmapDyn converted;
  if (image.BitsPerPixel != 32 || !image.Pixels || image.PixelBytes < pitch * image.Height) {
    // The 32-bit depth is set on the copy before the image is assigned to it.
    converted.BitsPerPixel = 32;
    converted = image;
    pixels = &converted;
  }
  // With alpha the bytes are read as premultiplied; without it they are ignored.
  const D2D1_BITMAP_PROPERTIES properties{
      {DXGI_FORMAT_B8G8R8A8_UNORM, alpha ? D2D1_ALPHA_MODE_PREMULTIPLIED : D2D1_ALPHA_MODE_IGNORE},
      96.0f,
      96.0f};
  ComPtr<ID2D1Bitmap> bitmap;
  // The bitmap covers the whole image; the source rectangle below picks the part that is drawn.
  if (FAILED(renderTarget_->CreateBitmap(D2D1::SizeU(image.Width, image.Height), pixels->Pixels,
                                         UINT32(pitch), &properties, &bitmap)))
    return;
  const D2D1_RECT_F destination =
      RectF(float(x), float(y), float(x) + float(w), float(y) + float(h));
  const D2D1_RECT_F source =
      RectF(float(srcX), float(srcY), float(srcX) + float(srcW), float(srcY) + float(srcH));
  renderTarget_->DrawBitmap(bitmap.Get(), &destination, 1.0f, D2D1_BITMAP_INTERPOLATION_MODE_LINEAR,
                            &source);
}

// ---- Text ----

void Canvas::TextFormat(IDWriteTextFormat* shared) {
  // A format already made is kept until the font changes or DrawEnd releases it.
  if (textFormat_)
    return;
  if (shared) {
    textFormat_ = shared;
    return;
  }
  if (!gfx.DirectWrite)
    return;
  std::wstring name;
  utf8To16(name, FontName(), utfAll);
  const DWRITE_FONT_WEIGHT weight =
      (fontStyle_ & 0x01) ? DWRITE_FONT_WEIGHT_BOLD : DWRITE_FONT_WEIGHT_NORMAL;
  const DWRITE_FONT_STYLE style =
      (fontStyle_ & 0x02) ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
  // The empty locale name is passed straight to DirectWrite; weight and style come from bits 0x01
  // and 0x02 of fontStyle_.
  if (FAILED(gfx.DirectWrite->CreateTextFormat(name.c_str(), nullptr, weight, style,
                                               DWRITE_FONT_STRETCH_NORMAL, fontSize_, L"",
                                               &textFormat_)))
    textFormat_.Reset();
}

const char* Canvas::FontName() const {
  return fontName_ ? fontName_.get() : ctrlTheme::FontName.c_str();
}

void Canvas::TextDraw(const RECT* box, const char* text, uint8_t flags, size_t len,
                      const RECT* clip) {
  len = TextLength(text, len);
  if (len == 0 || !box || !renderTarget_)
    return;
  bool clipped = false;
  // Unless TextNoClip is set, the text is clipped to the box, or to its overlap with clip; a box
  // wholly outside clip returns before anything is pushed.
  if (!(flags & TextNoClip)) {
    if (clip && Outside(*box, *clip))
      return;
    ClipPush(clip ? Intersect(*box, *clip) : *box);
    clipped = true;
  }
  TextFormat(nullptr);
  Brush(nullptr);
  // The subtraction is done in 64 bits so that extreme LONG coordinates cannot overflow.
  const float width = float(int64_t(box->right) - box->left);
  const float height = float(int64_t(box->bottom) - box->top);
  ComPtr<IDWriteTextLayout> layout = Layout(text, len, textFormat_.Get(), width, height);
  // When the layout, the brush or any alignment step fails, nothing is drawn, but a clip pushed
  // above is still popped.
  if (layout && brush_ && SUCCEEDED(layout->SetTextAlignment(Horizontal(flags))) &&
      SUCCEEDED(layout->SetParagraphAlignment(Vertical(flags))) &&
      SUCCEEDED(layout->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP))) {
    ComPtr<IDWriteInlineObject> ellipsis;
    if ((flags & TextTrim) &&
        SUCCEEDED(gfx.DirectWrite->CreateEllipsisTrimmingSign(layout.Get(), &ellipsis))) {
      const DWRITE_TRIMMING trimming{DWRITE_TRIMMING_GRANULARITY_CHARACTER,
                                     UINT32(canvasTrimDelimiter(text, len)), 1};
      layout->SetTrimming(&trimming, ellipsis.Get());
    }
    const float left = float(box->left);
    const float top = float(box->top);
    if (flags & TextThick) {
      // Four copies offset by one pixel left, right, up and down; none is drawn at the exact
      // origin.
      const D2D1_POINT_2F origins[] = {
          {left - 1, top}, {left + 1, top}, {left, top - 1}, {left, top + 1}};
      for (const D2D1_POINT_2F& origin : origins)
        renderTarget_->DrawTextLayout(origin, layout.Get(), brush_, D2D1_DRAW_TEXT_OPTIONS_NONE);
    } else {
      renderTarget_->DrawTextLayout({left, top}, layout.Get(), brush_, D2D1_DRAW_TEXT_OPTIONS_NONE);
    }
  }
  // Pops only the clip pushed by this call, so the clip depth is the same as on entry.
  if (clipped)
    ClipPop();
}

Canvas::TextExtent Canvas::TextSize(const char* text, size_t len) {
  len = TextLength(text, len);
  // Null or empty text measures {0, 0} without making a text format.
  if (len == 0)
    return {};
  TextFormat(nullptr);
  // Only DirectWrite is used here, so no render target is needed; the huge bounds keep the layout
  // from breaking lines.
  ComPtr<IDWriteTextLayout> layout = Layout(text, len, textFormat_.Get(), 1000000.0f, 1000000.0f);
  DWRITE_TEXT_METRICS metrics{};
  if (!layout || FAILED(layout->GetMetrics(&metrics)))
    return {};
  // Each value is rounded up, so a height of 13.2 gives 14; height comes first, as TextExtent
  // declares.
  return {uint32_t(std::ceil(metrics.height)),
          uint32_t(std::ceil(metrics.widthIncludingTrailingWhitespace))};
}
