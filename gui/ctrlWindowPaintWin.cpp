// Invalidation, layout requests, the render pass, render targets, colours,
// borders and the drawing helpers controls use on top of Canvas.
#include "gui/ctrlWindow.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "foundation/utf.h"
#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"
#include "gui/ctrlWindowInternal.h"
#include "gui/uiMessage.h"

namespace {

// A paint that could not get its target tries again this much later.
constexpr UINT kRetryMs = 50;

uint32_t uiInvalidations = 0; // written on the GUI thread only

} // namespace


// ---- Invalidation and layout requests ----

void ctrlWindow::Invalidate(bool self) {
  if (GetCurrentThreadId() == ctrlAppObj.UIThreadId.load(std::memory_order_relaxed))
    ++uiInvalidations;
  if (state_.load() & StateClosing)
    return;
  if (self && (state_.fetch_or(StateDirty) & StateDirty))
    return; // a repaint is already on its way
  ctrlWindow* w = this;
  while (!w->native_) {
    ctrlWindow* parent = w->parent_;
    if (!parent || (parent->state_.load() & StateClosing))
      return;
    if (parent->state_.fetch_or(StateChildDirty) & StateChildDirty)
      return;
    w = parent;
  }
  if (!(w->state_.load() & StateVisible))
    return; // the marks stay and are painted when it is shown
  if (w->state_.fetch_or(StateRepaintRequested) & StateRepaintRequested)
    return;
  w->repaintTime_.store(ctrlSteadyNowNs());
  InvalidateRect(w->hwnd_, nullptr, FALSE);
}

uint32_t ctrlWindow::UIInvalidations() { return uiInvalidations; }

void ctrlWindow::InvalidateTree(bool self) {
  Invalidate(self);
  for (ctrlWindow* child = firstChild_; child; child = child->nextSibling_)
    child->InvalidateTree(self);
}

ctrlWindow* ctrlWindow::LayoutRequest() {
  for (ctrlWindow* w = this;;) {
    const uint32_t s1 = w->state_.fetch_or(StateChildrenChanged);
    const uint32_t s2 = w->state_.fetch_or(StateLayoutPending);
    if (!((s2 & StateLayoutPending) && (s1 & (StateChildrenChanged | StatePainting))))
      w->Invalidate(true); // the layout runs at the end of the next paint
    ctrlWindow* top = w->TopWindow();
    if (top != w && (top->flags_ & FlagDPIAware)) {
      w = top; // a DPI-aware top window lays itself out again as well
      continue;
    }
    return top;
  }
}

// Keeps the marks of a paint that could not be done and asks for another
// attempt a little later: asking at once would repaint in a busy loop
// while the target cannot be made, and not asking would leave the window
// unpainted for good (its dirty marks stop every later request).
void ctrlWindow::RetryLater() {
  state_.fetch_or(StateDirty);
  ctrlWindow* w = this;
  while (!w->native_ && w->parent_) {
    w->parent_->state_.fetch_or(StateChildDirty);
    w = w->parent_;
  }
  if (!w->native_ || !w->hwnd_ || !(w->state_.load() & StateVisible))
    return;
  if (!(w->state_.fetch_or(StateRepaintRequested) & StateRepaintRequested))
    w->repaintTime_.store(ctrlSteadyNowNs());
  SetTimer(w->hwnd_, ctrlRetryTimer, kRetryMs, nullptr);
}

// ---- The render pass ----

void ctrlWindow::WindowPaint() {
  ValidateRect(hwnd_, nullptr);
  uiScale = (flags_ & FlagDPIAware) ? float(GetDpiForWindow(hwnd_)) * 0.010416667f : 1.0f;
  Render();
}

void ctrlWindow::Render(bool whole) {
  damage_.count = 0;
  if (state_.load() & StateClosing)
    return;
  // Controls destroyed during a native window's pass are deleted once it
  // is over.
  struct Pass {
    explicit Pass(ctrlWindow& w) : window(w.native_ ? &w : nullptr) {
      if (window)
        ++window->renderDepth_;
    }
    ~Pass() {
      if (!window || --window->renderDepth_)
        return;
      window->CaptureReleaseDue();
      DeferredSweep();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ctrlWindow* window;
  } pass(*this);
  PaintBegin();
  if (!renderTarget_) {
    RetryLater();
    return;
  }
  if (native_)
    state_.fetch_and(~StateRepaintRequested);
  const uint32_t s = state_.fetch_and(~StateDirty);
  const RECT bounds{0, 0, LONG(width_), LONG(height_)};
  const auto inside = [this](const ctrlWindow* c) {
    return (c->state_.load() & StateVisible) && c->width_ && c->height_ &&
           c->x_ < int64_t(width_) && int64_t(c->x_) + c->width_ >= 1 &&
           c->y_ < int64_t(height_) && int64_t(c->y_) + c->height_ >= 1;
  };
  if (s & (StateDirty | StateNewTarget)) {
    state_.fetch_or(StatePainting);
    client_ = {0, 0, LONG(width_), LONG(height_)};
    Paint();
    // A handler run from the paint may have destroyed it: nothing more of
    // it is painted or shown.
    if (!(state_.load() & StateClosing))
      DoOnEvent(EventPainted);
    while (clipDepth_ > 0)
      ClipPop();
    state_.fetch_and(~StatePainting);
    whole = true;
    if (renderTarget_ && !(state_.load() & StateClosing)) {
      state_.fetch_and(~(StateChildrenChanged | StateChildDirty));
      for (ctrlWindow* child = firstChild_; child; child = child->nextSibling_)
        if (inside(child))
          child->Render(true);
    }
  } else if (state_.fetch_and(~(StateChildrenChanged | StateChildDirty)) &
             (StateChildrenChanged | StateChildDirty)) {
    // Our own bitmap still holds everything: repaint the dirty children and
    // composite again whatever lies above them. Children before the first
    // dirty one lie beneath it and stay as they are.
    ctrlWindow* first = firstChild_;
    while (first && !(inside(first) && (first->state_.load() & (StateDirty | StateChildDirty))))
      first = first->nextSibling_;
    // Only what the children changed goes on up: the rest of our bitmap
    // is already on the parent's surface.
    for (ctrlWindow* child = first; child; child = child->nextSibling_) {
      if (!inside(child))
        continue;
      const RECT box{child->x_, child->y_, LONG(child->x_ + int64_t(child->width_)),
                     LONG(child->y_ + int64_t(child->height_))};
      const bool dirty = child->state_.load() & (StateDirty | StateChildDirty);
      // What went up beneath it in this pass covers part of it: all of it
      // goes up again, not only what its own children changed.
      const bool beneathChanged = damage_.Overlaps(box);
      if (!dirty && !beneathChanged)
        continue;
      child->Render(beneathChanged);
      for (unsigned i = 0; i < child->damage_.count; ++i) {
        RECT changed = child->damage_.box[i];
        OffsetRect(&changed, child->x_, child->y_);
        damage_.Add(changed, bounds);
      }
    }
  }
  if (!renderTarget_) {
    RetryLater(); // the target was lost during the pass
    return;
  }
  const bool gone = state_.load() & StateClosing;
  if (!gone && (state_.fetch_and(~StateLayoutPending) & StateLayoutPending))
    Layout();
  DrawEnd();
  if (gone) {
    damage_.count = 0; // nothing of it goes up
    return;
  }
  if (whole) {
    damage_.count = 0;
    damage_.Add(bounds, bounds);
  }
  if (!native_ && renderTarget_ && parent_)
    for (unsigned i = 0; i < damage_.count; ++i) {
      const RECT& d = damage_.box[i];
      parent_->CanvasDraw(x_ + d.left, y_ + d.top, *this, d.left, d.top, unsigned(d.right - d.left),
                          unsigned(d.bottom - d.top), 0.0f);
    }
  if (!renderTarget_)
    RetryLater();
}

bool ctrlWindow::Damage::Overlaps(const RECT& r) const {
  RECT common;
  for (unsigned i = 0; i < count; ++i)
    if (IntersectRect(&common, &box[i], &r))
      return true;
  return false;
}

// Boxes that overlap are merged: each pixel is composited once.
void ctrlWindow::Damage::Add(const RECT& r, const RECT& bounds) {
  RECT b;
  if (!IntersectRect(&b, &r, &bounds))
    return;
  for (unsigned i = 0; i < count;) {
    RECT common;
    if (IntersectRect(&common, &box[i], &b)) {
      UnionRect(&b, &b, &box[i]);
      box[i] = box[--count];
      i = 0;
    } else {
      ++i;
    }
  }
  if (count == Max) {
    for (unsigned i = 0; i < count; ++i)
      UnionRect(&b, &b, &box[i]);
    count = 0;
  }
  box[count++] = b;
}

void ctrlWindow::PaintBegin() {
  if (kind_ != KindWic)
    state_.fetch_and(~StateNewTarget);
  if (!renderTarget_) {
    if (native_)
      NativePaintTarget();
    else
      RenderTargetCreate(parent_);
    state_.fetch_or(StateNewTarget); // the first paint on a new target repaints everything
  }
  if (renderTarget_)
    DrawBegin();
}

bool ctrlWindow::NativePaintTarget() {
  kind_ = KindWindow;
  HRESULT hr = E_POINTER;
  Microsoft::WRL::ComPtr<ID2D1HwndRenderTarget> target;
  if (gfx.Direct2D && hwnd_) {
    D2D1_RENDER_TARGET_PROPERTIES properties = D2D1::RenderTargetProperties(
        D2D1_RENDER_TARGET_TYPE_HARDWARE, D2D1::PixelFormat(), 0.0f, 0.0f,
        D2D1_RENDER_TARGET_USAGE_NONE, D2D1_FEATURE_LEVEL_DEFAULT);
    const D2D1_HWND_RENDER_TARGET_PROPERTIES window = D2D1::HwndRenderTargetProperties(
        hwnd_, D2D1::SizeU(width_, height_), D2D1_PRESENT_OPTIONS_RETAIN_CONTENTS);
    hr = gfx.Direct2D->CreateHwndRenderTarget(&properties, &window, &target);
    if (FAILED(hr) || !target) {
      properties.type = D2D1_RENDER_TARGET_TYPE_DEFAULT;
      hr = gfx.Direct2D->CreateHwndRenderTarget(&properties, &window, &target);
    }
  }
  if (FAILED(hr) || !target) {
    ReportTargetFailure(FAILED(hr) ? hr : E_FAIL);
    return false;
  }
  target->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
  renderTarget_ = target;
  return true;
}

void ctrlWindow::ReportTargetFailure(HRESULT hr) {
  // Told once, and not from inside the paint: a modal box there would run
  // a message loop in the middle of painting, and a box per paint would
  // never let the user back into the program.
  if (targetReported_)
    return;
  targetReported_ = true;
  std::string text = "Can't create compatible render target bitmap for painting!\nImage size: ";
  text << utfInt(1, 0, 0, 'u', width_) << "x" << utfInt(1, 0, 0, 'u', height_)
       << " (with handle)\nControl name: " << caption_ << "\nError code: 0x"
       << utfInt(8, 0, 0, 'X', int64_t(uint32_t(hr)));
  RunInUIThread(
      [text] {
        std::vector<uiMessage::Buttons> buttons{uiMessage::OK};
        uiMessage::Execute<ctrlWindow>(nullptr, "ctrlWindow Fatal Error", text, buttons, false);
      },
      true);
}

void ctrlWindow::ReleaseResources() {
  for (ctrlWindow* child = firstChild_; child; child = child->nextSibling_)
    child->ReleaseResources();
  Canvas::ReleaseResources();
}

// ---- Base paint and colours ----

void ctrlWindow::Paint() {
  OpacitySet(1.0f);
  BorderDraw(borderStyle_, borderWidth_, FrameColour(), &client_);
  ColourSet(BackColour());
  if (client_.left <= client_.right && client_.top <= client_.bottom)
    Canvas::RectFill(float(client_.left), float(client_.top), float(client_.right),
                     float(client_.bottom));
}

COLORREF ctrlWindow::BackColour() {
  int32_t colour = backColour_;
  if (colour == -2 || colour == -3)
    colour = parent_ ? int32_t(parent_->ChildBackColour(-1)) : int32_t(ctrlTheme::DefaultColour);
  if (colour == -5)
    return ctrlTheme::BackgroundColour;
  if (colour == -1)
    return ctrlTheme::DefaultColour;
  return COLORREF(colour);
}

COLORREF ctrlWindow::ChildBackColour(int /*code*/) { return BackColour(); }

COLORREF ctrlWindow::FrameColour() {
  int32_t colour = frameColour_;
  if (colour == -2)
    colour = parent_ ? int32_t(parent_->FrameColour()) : int32_t(ctrlTheme::DefaultColour);
  if (colour == -1)
    return ctrlTheme::DefaultColour;
  return COLORREF(colour);
}

void ctrlWindow::ColourSet(COLORREF colour) { Canvas::ColourSet(colour); }

void ctrlWindow::ColourSet(COLORREF colour, bool dimIfDisabled) {
  if (dimIfDisabled && !IsEnabled())
    colour = colourBlend(BackColour(), colour, 2, 1);
  ColourSet(colour);
}

// ---- Shared drawing resources ----

void ctrlWindow::Brush(ID2D1Brush* shared) {
  if (brush_)
    return;
  if (shared) {
    brush_ = shared;
    return;
  }
  // Brushes made on an ancestor's target are valid on ours: our bitmap
  // target is compatible with it. Another native window's target is not.
  for (ctrlWindow* w = native_ ? nullptr : parent_; w; w = w->native_ ? nullptr : w->parent_) {
    if (w->brush_ && w->colour_ == colour_ && w->opacity_ == opacity_) {
      brush_ = w->brush_;
      return;
    }
  }
  Canvas::Brush(nullptr);
}

void ctrlWindow::TextFormat(IDWriteTextFormat* shared) {
  if (textFormat_)
    return;
  if (!shared) {
    const char* name = FontName();
    for (ctrlWindow* w = parent_; w; w = w->parent_) {
      if (w->textFormat_) {
        if (w->fontStyle_ == fontStyle_ && w->fontSize_ == fontSize_ &&
            std::strcmp(w->FontName(), name) == 0) {
          shared = w->textFormat_.Get();
          break;
        }
      } else if (w->flags_ & FlagIndependent) {
        break;
      }
    }
  }
  // The format is made at the scale of the window being painted; the font
  // size kept is the unscaled one.
  const float size = fontSize_;
  fontSize_ = size * uiScale;
  Canvas::TextFormat(shared);
  fontSize_ = size;
}

const char* ctrlWindow::FontName() const {
  if (fontName_)
    return fontName_.get();
  if (parent_)
    return parent_->FontName();
  return Canvas::FontName();
}

void ctrlWindow::TextDraw(const RECT* box, const char* text, uint8_t flags, size_t len,
                          const RECT* clip) {
  if (!text || (len == 0 && text[0] == 0))
    return;
  Canvas::TextDraw(box, text, flags, len, clip ? clip : &client_);
}

// ---- Borders and helpers ----

void ctrlWindow::RectFill(const RECT& rect) {
  RectFill(float(rect.left), float(rect.top), float(rect.right), float(rect.bottom));
}

void ctrlWindow::RectFill(float left, float top, float right, float bottom) {
  if (left > float(client_.right) || right < float(client_.left) || top > float(client_.bottom) ||
      bottom < float(client_.top))
    return;
  Canvas::RectFill(std::max(left, float(client_.left)), std::max(top, float(client_.top)),
                   std::min(right, float(client_.right)), std::min(bottom, float(client_.bottom)));
}

void ctrlWindow::BorderDraw(uint8_t style, unsigned width, COLORREF colour, RECT* rect) {
  if (!width || !style || !rect)
    return;
  RECT& r = *rect;
  const float w = float(width);
  switch (style) {
  case 1:
    ColourSet(colour);
    RectFill(float(r.left), float(r.top), float(r.left) + w, float(r.bottom));
    r.left += LONG(width);
    RectFill(float(r.left), float(r.top), float(r.right), float(r.top) + w);
    r.top += LONG(width);
    RectFill(float(r.left), float(r.bottom) - w, float(r.right), float(r.bottom));
    r.bottom -= LONG(width);
    RectFill(float(r.right) - w, float(r.top), float(r.right), float(r.bottom));
    r.right -= LONG(width);
    return;
  case 4:
    BorderDraw(2, width, colour, rect);
    BorderDraw(3, width, colour, rect);
    return;
  case 5:
    BorderDraw(3, width, colour, rect);
    BorderDraw(2, width, colour, rect);
    return;
  case 2:
  case 3:
    break;
  default:
    return;
  }
  // Shaded rings: the far edges of a sunken frame lighter, the near ones
  // darker (the other way round when raised), fading toward the colour
  // itself on the inner rings.
  const unsigned d = width > 1 ? width * width : 2;
  const int span = int(2 * width - 1);
  int a = style == 2 ? int(d) + span : int(d) - span;
  int b = style == 2 ? int(d) - span : int(d) + span;
  const int step = style == 2 ? 2 : -2;
  for (unsigned ring = 0; ring < width; ++ring) {
    ColourSet(colourScale(colour, unsigned(std::max(a, 0)), d));
    RectFill(float(r.right - 1), float(r.top), float(r.right), float(r.bottom));
    r.right -= 1;
    RectFill(float(r.left), float(r.bottom - 1), float(r.right), float(r.bottom));
    r.bottom -= 1;
    ColourSet(colourScale(colour, unsigned(std::max(b, 0)), d));
    RectFill(float(r.left), float(r.top), float(r.left + 1), float(r.bottom));
    r.left += 1;
    RectFill(float(r.left), float(r.top), float(r.right), float(r.top + 1));
    r.top += 1;
    a -= step;
    b += step;
  }
}

void ctrlWindow::DropArrowDraw() {
  const int h = client_.bottom - client_.top;
  client_.right -= h;
  LineWidth = 2.0f;
  const float s = 0.25f * float(h) + 0.75f;
  const float x = float(client_.right) + 0.5f * float(h) + 0.5f;
  const float y = (float(client_.top) + float(client_.bottom) + s + 1.0f) * 0.5f;
  const D2D1_POINT_2F points[] = {{x - s, y - s}, {x, y}, {x + s, y - s}};
  PolylineDraw(points, 3, false);
}
