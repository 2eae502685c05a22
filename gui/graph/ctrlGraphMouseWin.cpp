// The mouse over a graph: hovering and dragging cursors, cursors that
// follow the pointer, wheel zoom over the y labels and right clicks on x
// cursors. The pointer is ctrlMousePos in this control's coordinates.
#include <cmath>
#include <memory>
#include <vector>

#include "gui/graph/ctrlGraph.h"
#include "gui/graph/graphPlot.h"

namespace {

constexpr uint8_t kPointerVertical = 4;
constexpr uint8_t kPointerHorizontal = 5;
constexpr uint8_t kPointerArrow = 10;
constexpr int kHitDistance = 2;

} // namespace

// Panel k starts trunc(k x (panel height + 2)) below the client top, as the
// paint draws the panels and their cursors.
double ctrlGraph::PointerInPanel(bool exact) const {
  const double panel = PanelPitch() * ctrlGraphHovered.Panel;
  return double(ctrlMousePos.y - client_.top) - (exact ? panel : std::trunc(panel));
}

void ctrlGraph::MouseEvent(MouseEv kind, int keys, int wheel) {
  const bool press =
      kind == MouseEv::LeftDown || kind == MouseEv::LeftDouble || kind == MouseEv::RightDown;
  const bool rightDrag = Style() & StyleRightDrag;
  const bool release = kind == MouseEv::LeftUp || (kind == MouseEv::RightUp && rightDrag);
  if (kind != MouseEv::Move && kind != MouseEv::Wheel && !press && !release) {
    ctrlWindow::MouseEvent(kind, keys, wheel);
    return;
  }
  // Taken before any owner handler runs: one of them may delete the graph.
  const std::weak_ptr<const void> life = Life();
  ctrlGraphHover& hover = ctrlGraphHovered;
  if (hover.Graph != this) {
    // The pointer state refers to another graph: it starts afresh here.
    hover = {};
    hover.Graph = this;
  }
  const bool held = (keys & 0x01) || ((keys & 0x02) && rightDrag);
  const Ranges r = RangesRead();
  const double s = double(PanelHeight) / (r.yMax - r.yMin);
  const int px = ctrlMousePos.x;
  // Owner callbacks run after this graph is done with its own state; one of
  // them may delete the graph.
  std::vector<std::function<void()>> after;
  const auto finish = [&] {
    for (auto& callback : after) {
      if (life.expired())
        return;
      callback();
    }
  };
  const auto moved = [&](Cursor* c) {
    if (c->OnMoved)
      after.push_back([cb = c->OnMoved, this] { cb(this); });
  };
  const auto dragEnd = [&](Cursor* c) {
    if (c->OnDragEnd)
      after.push_back(c->OnDragEnd);
  };
  const auto hasCursors = [](const CursorGroup* g) { return g && !g->Cursors.empty(); };

  bool hitTest = true;
  if (kind == MouseEv::Move) {
    if (hover.Kind == 2 && hover.Cursor && hasCursors(CursorGroupY)) {
      Cursor* c = hover.Cursor;
      if (held) {
        c->PositionSet(r.yMax - PointerInPanel(false) / s, true);
        CursorSet(kPointerVertical);
        hover.Dragging = true;
        moved(c);
        finish();
        return;
      }
      if (hover.Dragging)
        dragEnd(c);
      const double y = PointerInPanel(false);
      if (r.yMin <= c->Position && c->Position <= r.yMax &&
          std::fabs((r.yMax - c->Position) * s - y) <= kHitDistance) {
        CursorSet(kPointerVertical);
        finish();
        return;
      }
    } else if (hover.Kind == 1 && hover.Cursor && hasCursors(CursorGroupX)) {
      Cursor* c = hover.Cursor;
      if (held && XScale != 0) {
        c->PositionSet((px - client_.left) / XScale + r.xMin, true);
        CursorSet(kPointerHorizontal);
        hover.Dragging = true;
        moved(c);
        finish();
        return;
      }
      if (hover.Dragging)
        dragEnd(c);
      if (r.xMin <= c->Position && c->Position <= r.xMax &&
          std::abs(graphPixel((c->Position - r.xMin) * XScale) + client_.left - px) <=
              kHitDistance) {
        CursorSet(kPointerHorizontal);
        finish();
        return;
      }
    } else if (XScale != 0) {
      CursorsFollow();
      if (CursorGroupX)
        for (Cursor* c : CursorGroupX->Cursors)
          if (c->Flags & Cursor::FlagFollows)
            moved(c);
      if (CursorGroupY)
        for (Cursor* c : CursorGroupY->Cursors)
          if (c->Flags & Cursor::FlagFollows)
            moved(c);
    }
  }
  // A release ends a drag.
  if (release && hover.Dragging && hover.Cursor &&
      ((hover.Kind == 2 && hasCursors(CursorGroupY)) ||
       (hover.Kind == 1 && hasCursors(CursorGroupX)))) {
    dragEnd(hover.Cursor);
    hover.Dragging = false;
  }
  if (kind == MouseEv::Wheel) {
    WheelRemainder += wheel;
    const int steps = WheelRemainder / 120;
    WheelRemainder -= steps * 120;
    if (hover.Kind == 3 || hover.Kind == 4) {
      WheelZoom(steps, hover.Kind, life);
      if (life.expired())
        return;
      CursorSet(kPointerVertical);
      hitTest = false;
    }
  }
  if (hitTest && !HitTest(kind, life)) {
    hover.Kind = 0;
    hover.Cursor = nullptr;
    hover.Dragging = false;
    if (MouseCaptured())
      MouseRelease();
    CursorSet(kPointerArrow);
    after.push_back([this, kind, keys, wheel] { ctrlWindow::MouseEvent(kind, keys, wheel); });
  }
  finish();
}

void ctrlGraph::CursorsFollow() {
  const Ranges r = RangesRead();
  if (CursorGroupX) {
    const double x = (ctrlMousePos.x - client_.left) / XScale + r.xMin;
    bool any = false;
    for (Cursor* c : CursorGroupX->Cursors)
      if (c->Flags & Cursor::FlagFollows)
        any |= c->PositionClamp(x);
    if (any) {
      CursorGroupX->Sort();
      CursorGroupX->GraphsInvalidate();
    }
  }
  if (CursorGroupY) {
    const double s = double(PanelHeight) / (r.yMax - r.yMin);
    const double y = r.yMax - PointerInPanel(true) / s;
    bool any = false;
    for (Cursor* c : CursorGroupY->Cursors)
      if (c->Flags & Cursor::FlagFollows)
        any |= c->PositionClamp(y);
    if (any) {
      CursorGroupY->Sort();
      CursorGroupY->GraphsInvalidate();
    }
  }
}

// Finds what lies under the pointer; false when nothing does.
bool ctrlGraph::HitTest(MouseEv kind, const std::weak_ptr<const void>& life) {
  ctrlGraphHover& hover = ctrlGraphHovered;
  const Ranges r = RangesRead();
  const double s = double(PanelHeight) / (r.yMax - r.yMin);
  const int px = ctrlMousePos.x, py = ctrlMousePos.y;
  const auto hittable = [](const Cursor* c, double lo, double hi) {
    return (c->Flags & Cursor::FlagDraggable) && !(c->Flags & Cursor::FlagFollows) &&
           lo <= c->Position && c->Position <= hi;
  };
  if (py > client_.top && PanelPitch() > 0) {
    const double panel = std::floor((py - client_.top) / PanelPitch());
    hover.Panel = panel < double(UINT32_MAX) ? uint32_t(panel) : UINT32_MAX;
    if (hover.Panel < PanelCount) {
      const double y = PointerInPanel(false);
      if (client_.left <= px && px < client_.right && CursorGroupY) {
        for (Cursor* c : CursorGroupY->Cursors) {
          if (hittable(c, r.yMin, r.yMax) &&
              std::fabs((r.yMax - c->Position) * s - y) <= kHitDistance) {
            hover.Cursor = c;
            hover.Kind = 2;
            CursorSet(kPointerVertical);
            MouseCapture();
            return true;
          }
        }
      }
      if ((AxisY.Flags & Axis::FlagLabels) && (Style() & StyleWheelZones) &&
          int(BorderSize(borderStyle_, borderWidth_)) <= px && px < client_.left) {
        const uint8_t zone = y < PanelHeight * 0.25 ? 3 : y >= PanelHeight * 0.75 ? 4 : 0;
        if (zone) {
          hover.Kind = zone;
          hover.Cursor = nullptr;
          CursorSet(kPointerVertical);
          MouseCapture();
          return true;
        }
      }
    }
  }
  if (client_.top <= py && py < client_.bottom && CursorGroupX) {
    for (Cursor* c : CursorGroupX->Cursors) {
      if (!hittable(c, r.xMin, r.xMax) ||
          std::abs(graphPixel((c->Position - r.xMin) * XScale) + client_.left - px) >
              kHitDistance)
        continue;
      hover.Cursor = c;
      hover.Kind = 1;
      if (kind == MouseEv::RightDown && CursorGroupX->OnRightClick) {
        const auto handler = CursorGroupX->OnRightClick;
        if (handler(this, c) || life.expired())
          return true; // handled: pointer and capture stay as they are
      }
      CursorSet(kPointerHorizontal);
      MouseCapture();
      return true;
    }
  }
  return false;
}

// The wheel over the upper or lower zone of the y labels moves the top or
// the bottom of the y range. The whole proposal, the owner's answer and the
// store run under the data lock: the receiving thread sets ranges too.
void ctrlGraph::WheelZoom(int steps, unsigned kind, const std::weak_ptr<const void>& life) {
  {
    DataGuard guard(*this);
    const double d = steps * AxisY.Span;
    double min = AxisY.Min, max = AxisY.Max;
    if (kind == 4)
      min = std::min(AxisY.Min + d, AxisY.Max - AxisY.Span);
    else
      max = std::max(AxisY.Max + d, AxisY.Min + AxisY.Span);
    if (OnEvent) {
      const double oldMin = AxisY.Min, oldMax = AxisY.Max;
      AxisY.Min = min;
      AxisY.Max = max;
      DoOnEvent(EventWheelZoom);
      if (life.expired()) {
        guard.Abandon();
        return;
      }
      min = AxisY.Min;
      max = AxisY.Max;
      AxisY.Min = oldMin;
      AxisY.Max = oldMax;
    }
    // Stored as RangeYSet stores (the guard inside is the one held here).
    if (!RangeStore(AxisY, min, max))
      return;
  }
  StateAdd(StateDataChanged | ((AxisY.Flags & 0x03) ? StateLayout : 0));
}
