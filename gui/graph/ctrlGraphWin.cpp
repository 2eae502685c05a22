// The graph base: construction, setters, ranges under the data lock, cursor
// groups and band sets, and the drawing of axes, bands and cursors.
#include "gui/graph/ctrlGraph.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "foundation/dbgOut.h"
#include "gui/graph/graphPlot.h"

// Hover state shared by every graph; the graph and cursor destructors clear the entries that point
// at themselves, so it never keeps a pointer to a deleted object.
ctrlGraphHover ctrlGraphHovered;

namespace {

// Removes every occurrence of the item, not only the first; when the item is absent the list is
// left unchanged.
template <class T> void Erase(std::vector<T*>& list, const T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// The conversions copy the four edges field by field, so drawing helpers can shrink a graphRect
// and the result can be written back to the RECT.
graphRect ToGraph(const RECT& r) { return {int(r.left), int(r.top), int(r.right), int(r.bottom)}; }
RECT ToRect(const graphRect& r) { return {r.left, r.top, r.right, r.bottom}; }

} // namespace

// ---- Data lock ----

ctrlGraph::DataGuard::DataGuard(ctrlGraph& graph) : graph_(graph) {
  // The guard is re-entrant on the GUI thread only: a nested guard there finds guiHolds_ set,
  // takes nothing, and leaves the release to the outermost guard. Every other thread always locks.
  const bool gui = graph.OnGuiThread();
  if (gui && graph.guiHolds_)
    return;
  graph.Lock.Lock();
  took_ = true;
  if (gui)
    graph.guiHolds_ = true;
}

// Only a guard that actually locked unlocks. It clears guiHolds_ before unlocking, so a later
// guard on the GUI thread locks again.
ctrlGraph::DataGuard::~DataGuard() {
  if (!took_)
    return;
  if (graph_.OnGuiThread())
    graph_.guiHolds_ = false;
  graph_.Lock.Unlock();
}

// All four limits are read under one lock, so the caller never sees an X pair and a Y pair from
// different updates.
ctrlGraph::Ranges ctrlGraph::RangesRead() {
  DataGuard guard(*this);
  return {AxisX.Min, AxisX.Max, AxisY.Min, AxisY.Max};
}

// ---- Life ----

ctrlGraph::ctrlGraph(ctrlWindow* parent, int x, int y, int width, int height,
                     unsigned creationFlags)
    : ctrlWindow(parent, x, y, unsigned(std::max(width, 0)), unsigned(std::max(height, 0)),
                 creationFlags | FlagOwnStyles),
      guiThread_(GetCurrentThreadId()) {
  // The Y axis starts at -1..1, and X keeps whatever Axis defaults to.
  AxisY.Max = 1;
  AxisY.Min = -1;
  AxisY.Span = 1;
  BorderStyleSet(ctrlTheme::PanelBorderStyle);
  // A new graph is marked for layout and data work, so its first paint computes both.
  state_.fetch_or(StateLayout | StateDataChanged | (IsEnabled() ? StateWasEnabled : 0));
  // The graph starts with its own band set and cursor groups. None of them is kept, so each is
  // deleted when its last graph leaves it.
  BandSetAttach(new BandSet());
  CursorGroupXSet(new CursorGroup());
  CursorGroupYSet(new CursorGroup(CursorGroup::FlagY));
}

ctrlGraph::~ctrlGraph() {
  // StateClosing is set before detaching, so code reached from the detach steps can see that the
  // graph is going away.
  state_.fetch_or(StateClosing);
  if (ctrlGraphHovered.Graph == this)
    ctrlGraphHovered = {};
  // Detaching deletes the default set and groups only if no other graph joined them.
  BandSetAttach(nullptr);
  CursorGroupXSet(nullptr);
  CursorGroupYSet(nullptr);
}

// ---- Setters ----

void ctrlGraph::StateAdd(unsigned bits) {
  if (!bits)
    return;
  // fetch_or returns the old bits, so a repaint is requested only when at least one bit is new.
  // For example, with StateLayout already set, adding StateLayout|StateDataChanged still
  // invalidates, while adding StateLayout alone does not.
  if ((state_.fetch_or(bits) & bits) != bits)
    Invalidate();
}

void ctrlGraph::DataChanged() { StateAdd(StateDataChanged); }

graphTraceData* ctrlGraph::TraceFind(unsigned /*id*/) { return nullptr; }

// Stores a range under the data lock; false when it is refused or
// unchanged.
bool ctrlGraph::RangeStore(Axis& axis, double min, double max) {
  // Non-finite limits are refused before the lock is taken, so a NaN or infinity never reaches the
  // axis.
  if (!std::isfinite(min) || !std::isfinite(max)) {
    dbgOut("graph: a non-finite range is ignored");
    return false;
  }
  // An empty range is widened by one on each side: 5..5 is stored as 4..6, which keeps later
  // divisions by Max - Min away from zero.
  if (min == max) {
    min -= 1;
    max += 1;
  }
  DataGuard guard(*this);
  // Storing the same limits again returns false, so callers skip the repaint and the cursor
  // reclamp.
  if (axis.Min == min && axis.Max == max)
    return false;
  axis.Min = min;
  axis.Max = max;
  return true;
}

void ctrlGraph::RangeXSet(double min, double max) {
  if (!RangeStore(AxisX, min, max))
    return;
  // With StyleFreeCursors set, cursors may sit outside the range and are not clamped here.
  if (!(Style() & StyleFreeCursors)) {
    // Cursors belong to the GUI thread, which may be dragging them now:
    // from elsewhere only mark them, the next paint clamps them.
    if (OnGuiThread())
      CursorsReclamp();
    else
      reclamp_.store(true);
  }
  // A layout is requested only when either of the axis's two low flag bits is set; otherwise only
  // the data is marked changed.
  StateAdd(StateDataChanged | ((AxisX.Flags & 0x03) ? StateLayout : 0));
}

void ctrlGraph::RangeYSet(double min, double max) {
  if (RangeStore(AxisY, min, max))
    StateAdd(StateDataChanged | ((AxisY.Flags & 0x03) ? StateLayout : 0));
}

void ctrlGraph::SpanXSet(double span, bool follow) {
  // The span and limits are read under one guard, then released, because RangeXSet takes the guard
  // again and on a non-GUI thread that would be a second lock.
  double min, max, old;
  {
    DataGuard guard(*this);
    old = AxisX.Span;
    min = AxisX.Min;
    max = AxisX.Max;
  }
  if (span == old)
    return;
  if (follow && max == old)
    RangeXSet(min, span);
  // The new span is stored under its own guard after any range change.
  DataGuard guard(*this);
  AxisX.Span = span;
}

void ctrlGraph::StyleSet(unsigned bits) {
  unsigned request = 0;
  // Bits that change how data is computed mark the data changed, and cursor-look bits request a
  // layout. In both cases a request is made only when a bit was newly set, found through the old
  // value that fetch_or returns.
  const unsigned data = bits & (StyleSmooth | StyleInRangeOnly);
  if (data && (style_.fetch_or(data) & data) != data)
    request |= StateDataChanged;
  const unsigned cursors = bits & (StyleShortXCursors | StyleDashedXCursors);
  if (cursors && (style_.fetch_or(cursors) & cursors) != cursors)
    request |= StateLayout;
  // These bits are stored without requesting a repaint; their effect shows at the next paint or
  // interaction.
  const unsigned quiet = StyleFreeCursors | StyleRightDrag | StyleDecibels | StyleFromDecibels;
  style_.fetch_or(bits & quiet);
  // Whatever is not a graph style bit is handed to the base window. Every graph bit is only ever
  // added here, never cleared.
  const unsigned rest = bits & ~(data | cursors | quiet | StyleSmooth | StyleInRangeOnly |
                                 StyleShortXCursors | StyleDashedXCursors);
  if (rest)
    ctrlWindow::StyleSet(rest);
  StateAdd(request);
}

void ctrlGraph::StateSet(unsigned bits) {
  // Only layout and data bits trigger an invalidation; any other state bits are stored quietly.
  const unsigned paint = bits & (StateLayout | StateDataChanged);
  if (bits & ~paint)
    state_.fetch_or(bits & ~paint);
  StateAdd(paint);
}

void ctrlGraph::AxisFlagsSet(Axis& axis, bool labels, bool siPrefix, bool autoStep) {
  unsigned request = 0;
  // Toggling labels always needs a layout and data pass, since label space changes the plot area.
  if (labels != bool(axis.Flags & Axis::FlagLabels)) {
    axis.Flags ^= Axis::FlagLabels;
    request = StateLayout | StateDataChanged;
  }
  if (autoStep != bool(axis.Flags & Axis::FlagAutoStep) ||
      siPrefix != bool(axis.Flags & Axis::FlagSIPrefix)) {
    // The step and prefix bits are rewritten together. They cause a relayout only when labels are,
    // after this call, shown, because they affect only label text.
    axis.Flags = uint8_t((axis.Flags & ~(Axis::FlagAutoStep | Axis::FlagSIPrefix)) |
                         (autoStep ? Axis::FlagAutoStep : 0) | (siPrefix ? Axis::FlagSIPrefix : 0));
    if (labels)
      request = StateLayout | StateDataChanged;
  }
  StateAdd(request);
}

void ctrlGraph::AxisUnitSet(Axis& axis, const char* unit) {
  // A null unit counts as an empty string. Setting the same text again does nothing.
  const std::string text = unit ? unit : "";
  if (axis.Unit == text)
    return;
  axis.Unit = text;
  // The unit matters only for labels or automatic steps; otherwise it is stored without a repaint.
  if (axis.Flags & (Axis::FlagAutoStep | Axis::FlagLabels))
    StateAdd(StateLayout | StateDataChanged);
}

COLORREF ctrlGraph::BackColour() {
  // Negative values select a source: -2 and -3 take the parent's child background (the graph
  // default when there is no parent), -5 the theme background, -1 the graph default. Any other
  // value is the colour itself. A parent answer is checked against -5 and -1 too.
  int32_t colour = backColour_;
  if (colour == -2 || colour == -3)
    colour = parent_ ? int32_t(parent_->ChildBackColour(-1)) : int32_t(ctrlTheme::GraphBackColour);
  if (colour == -5)
    return ctrlTheme::BackgroundColour;
  if (colour == -1)
    return ctrlTheme::GraphBackColour;
  return COLORREF(colour);
}

double ctrlGraph::LabelStepY() const {
  // One label step is the power of ten below one unit per pixel. For example, a 200-pixel panel
  // showing a range of 2 gives 100 pixels per unit, log10 2, and 10^-2 = 0.01, which
  // graphStepUsable then adjusts.
  const double r =
      graphPow10(-std::ceil(std::log10(std::trunc(PanelHeight) / (AxisY.Max - AxisY.Min))));
  return graphStepUsable(r);
}

COLORREF ctrlGraph::LabelColourGet() {
  const COLORREF c = LabelColour == -1 ? ctrlTheme::GraphLabelColour : COLORREF(LabelColour);
  // A disabled graph draws its labels blended toward the background.
  return IsEnabled() ? c : colourBlend(BackColour(), c, 2, 1);
}

// ---- Groups and band sets ----

void ctrlGraph::GroupLeave(CursorGroup*& slot) {
  // The slot is cleared before the graph is removed from the group's list, so the group is never
  // seen half-detached.
  CursorGroup* old = slot;
  if (!old)
    return;
  slot = nullptr;
  Erase(old->Graphs, this);
  // A group without FlagKeep is owned by its graphs and deleted when the last one leaves; a kept
  // group outlives them.
  if (!(old->Flags & CursorGroup::FlagKeep) && old->Graphs.empty())
    delete old;
}

void ctrlGraph::GroupJoin(CursorGroup*& slot, CursorGroup* group, bool y) {
  if (group == slot)
    return;
  // A group of the wrong axis is only logged, and is still attached.
  if (group && bool(group->Flags & CursorGroup::FlagY) != y)
    dbgOut("graph: a cursor group of the other axis attached");
  GroupLeave(slot);
  slot = group;
  if (group)
    group->Graphs.push_back(this);
  Invalidate();
}

void ctrlGraph::CursorGroupXSet(CursorGroup* group) { GroupJoin(CursorGroupX, group, false); }
void ctrlGraph::CursorGroupYSet(CursorGroup* group) { GroupJoin(CursorGroupY, group, true); }

// This follows the same ownership rule as the cursor groups: an unkept set is deleted once no
// graph uses it.
void ctrlGraph::BandSetAttach(BandSet* set) {
  if (set == Bands)
    return;
  if (BandSet* old = Bands) {
    Bands = nullptr;
    Erase(old->Graphs, this);
    if (!old->Keep && old->Graphs.empty())
      delete old;
  }
  Bands = set;
  if (set)
    set->Graphs.push_back(this);
  // The change counter is bumped as well as invalidating, so anything comparing counters sees the
  // new set.
  changes_.fetch_add(1);
  Invalidate();
}

void ctrlGraph::CursorsReclamp() {
  // Only X cursors are reclamped, since X range changes call this.
  CursorGroup* group = CursorGroupX;
  if (!group)
    return;
  bool moved = false;
  for (Cursor* c : group->Cursors)
    moved |= c->PositionClamp(c->Position);
  if (moved) {
    group->Sort();
    group->GraphsInvalidate();
  }
}

// ---- Cursors ----

ctrlGraph::Cursor::~Cursor() {
  // A deleted cursor drops out of the shared hover state, which also ends any drag of it.
  if (ctrlGraphHovered.Cursor == this) {
    ctrlGraphHovered.Cursor = nullptr;
    ctrlGraphHovered.Kind = 0;
    ctrlGraphHovered.Dragging = false;
  }
  if (!Group)
    return;
  // The cursor leaves the list first, so the index loop below sees only the remaining cursors.
  Erase(Group->Cursors, this);
  if (Group->A == this)
    Group->A = nullptr;
  if (Group->B == this)
    Group->B = nullptr;
  // Later numbers close the gap: deleting index 1 of 0, 1, 2 leaves 0 and 1.
  for (Cursor* c : Group->Cursors)
    if (c->Index >= Index)
      --c->Index;
  Group->GraphsInvalidate();
}

// The cursor is clamped to the union of the ranges of every graph in the group without
// StyleFreeCursors. If no graph counts, the position is taken as given. The return value tells
// whether the position changed.
bool ctrlGraph::Cursor::PositionClamp(double position) {
  if (!std::isfinite(position))
    return false;
  const bool y = Group && (Group->Flags & CursorGroup::FlagY);
  double lo = 0, hi = 0;
  bool counted = false;
  if (Group) {
    for (ctrlGraph* g : Group->Graphs) {
      if (g->Style() & StyleFreeCursors)
        continue;
      // RangesRead locks each graph in turn, so a graph's range is consistent even while another
      // thread changes it.
      const Ranges r = g->RangesRead();
      const double a = y ? r.yMin : r.xMin, b = y ? r.yMax : r.xMax;
      lo = counted ? std::min(lo, a) : a;
      hi = counted ? std::max(hi, b) : b;
      counted = true;
    }
  }
  // For example, graphs showing 0..10 and 5..20 give the range 0..20, so 25 is stored as 20.
  if (counted && lo <= hi)
    position = std::clamp(position, lo, hi);
  if (position == Position)
    return false;
  Position = position;
  return true;
}

void ctrlGraph::Cursor::PositionSet(double position, bool invalidate) {
  if (!std::isfinite(position)) {
    dbgOut("graph: a non-finite cursor position is ignored");
    return;
  }
  // A position that did not change leaves the sort order and the screen as they are.
  if (!PositionClamp(position) || !Group)
    return;
  Group->Sort();
  if (invalidate)
    Group->GraphsInvalidate();
}

// The handler's answer, from a copy: the handler may delete its cursor.
static COLORREF ColourAsked(const ctrlGraph::Cursor* c) {
  // COLORREF(-1) means "no answer": the cursor's own or the theme colour is used.
  if (!c->OnColour)
    return COLORREF(-1);
  // Calling a copy keeps the callable alive even if the handler deletes the cursor, and with it
  // the original std::function.
  const std::function<COLORREF()> handler = c->OnColour;
  return handler();
}

// The cursor's own colour is read after the handler, which may set it.
static COLORREF ColourResolved(const ctrlGraph::Cursor* c, COLORREF asked) {
  if (asked != COLORREF(-1))
    return asked;
  return c->Colour == -1 ? ctrlTheme::GraphCursorColour : COLORREF(c->Colour);
}

// The paints ask, check that the cursor is still listed, then resolve.
COLORREF ctrlGraph::Cursor::ColourGet() const { return ColourResolved(this, ColourAsked(this)); }

ctrlGraph::CursorGroup::~CursorGroup() {
  // Each cursor's destructor erases it from Cursors, so deleting the back item shrinks the list
  // and the loop ends. The cursors also fix each other's indexes and repaint the graphs.
  while (!Cursors.empty())
    delete Cursors.back();
  // A kept group deleted by its owner leaves no graph pointing at it.
  for (ctrlGraph* g : Graphs) {
    // The graph slots are cleared directly, since GroupLeave would reach back into this group
    // while it is being destroyed.
    if (g->CursorGroupX == this)
      g->CursorGroupX = nullptr;
    if (g->CursorGroupY == this)
      g->CursorGroupY = nullptr;
  }
}

ctrlGraph::Cursor* ctrlGraph::CursorGroup::CursorAdd(bool invalidate) {
  auto* c = new Cursor();
  // The index is the count before insertion, so it numbers cursors in creation order. It stays
  // that way after sorting, which orders the list by position.
  c->Index = Cursors.size();
  c->Group = this;
  // With no graph the cursor keeps its default position and colour. Otherwise it starts at the
  // first graph's minimum, in that graph's cursor colour.
  if (!Graphs.empty()) {
    const Ranges r = Graphs.front()->RangesRead();
    c->Position = (Flags & FlagY) ? r.yMin : r.xMin;
    c->Colour = Graphs.front()->CursorColour;
  }
  Cursors.push_back(c);
  Sort();
  if (invalidate)
    GraphsInvalidate();
  return c;
}

void ctrlGraph::CursorGroup::GraphsInvalidate() {
  for (ctrlGraph* g : Graphs)
    g->Invalidate();
}

void ctrlGraph::CursorGroup::Sort() {
  // A stable sort keeps cursors at equal positions in their earlier relative order. The draw loops
  // rely on the list being ordered by position.
  std::stable_sort(Cursors.begin(), Cursors.end(),
                   [](const Cursor* a, const Cursor* b) { return a->Position < b->Position; });
}

// ---- Bands ----

ctrlGraph::BandSet::~BandSet() {
  // Each band is removed through BandRemove, which locks every graph before changing the list, and
  // is freed only afterwards.
  while (!Bands.empty()) {
    Band* band = Bands.back();
    BandRemove(band);
    delete band;
  }
  // Graphs still pointing at this set are detached here, the case where a kept set is deleted by
  // its owner.
  for (ctrlGraph* g : Graphs)
    if (g->Bands == this)
      g->Bands = nullptr;
}

// Two sets may share graphs in different orders: one order for every
// caller (by address) keeps two such changes from deadlocking.
template <class F> void ctrlGraph::BandSet::Locked(F change) {
  // The graph list is copied, so the sorted lock order does not reorder Graphs itself.
  std::vector<ctrlGraph*> order = Graphs;
  std::sort(order.begin(), order.end());
  std::vector<std::unique_ptr<DataGuard>> guards;
  for (ctrlGraph* g : order)
    guards.push_back(std::make_unique<DataGuard>(*g));
  // The change runs with every graph's data lock held, so no paint sees a half-edited list.
  change();
  for (ctrlGraph* g : order)
    g->changes_.fetch_add(1);
  // The guards are released only when the function returns, so the counter bumps and DataChanged
  // calls also run under the locks.
  for (ctrlGraph* g : order)
    g->DataChanged();
}

void ctrlGraph::BandSet::BandAdd(Band* band) {
  if (!band)
    return;
  // The band's Set is written before the locks are taken, so only the list change itself is
  // guarded.
  band->Set = this;
  Locked([&] { Bands.push_back(band); });
}

void ctrlGraph::BandSet::BandRemove(Band* band) {
  Locked([&] { Erase(Bands, band); });
}

// ---- Drawing (inside the trace graph's paint, data lock held) ----

void ctrlGraph::AxisXDraw() {
  // The axis drawer may shrink the client rect by the space its labels take; the result is written
  // back for the plot and the cursors.
  graphRect client = ToGraph(client_);
  graphAxisFrame frame;
  frame.client = &client;
  frame.controlBottom = int(height_);
  frame.fontSize = FontSize();
  frame.labelColour = LabelColourGet();
  // The step event is wired only when an event handler exists.
  if (OnEvent)
    frame.stepEvent = [this] { DoOnEvent(EventStepX); };
  graphAxisXDraw(AxisX, frame, Sink());
  client_ = ToRect(client);
}

void ctrlGraph::AxisYDraw(Axis& axis, int eventCode, unsigned panels) {
  graphRect client = ToGraph(client_);
  graphAxisFrame frame;
  frame.client = &client;
  frame.controlBottom = int(height_);
  frame.fontSize = FontSize();
  frame.labelColour = LabelColourGet();
  if (OnEvent)
    frame.stepEvent = [this, eventCode] { DoOnEvent(eventCode); };
  graphAxisYDraw(axis, frame, Sink(), panels);
  client_ = ToRect(client);
}

// Visibility is recomputed for every band on every paint. A band is visible if it overlaps the X
// range at all.
void ctrlGraph::BandsDraw(float top) {
  if (Bands)
    for (Band* b : Bands->Bands)
      b->Visible = b->Start <= AxisX.Max && b->End >= AxisX.Min;
  // EventStepY is raised even when there is no band set.
  DoOnEvent(EventStepY);
  if (!Bands)
    return;
  graphSink& sink = Sink();
  // Offsets are clamped to ±graphPixelLimit, so far-off band edges still give drawable
  // coordinates. For example, Min 0 and XScale 10 put a band starting at 3 at 30 pixels right of
  // the client edge.
  const auto edge = [this](double x) {
    return float(std::clamp((x - AxisX.Min) * XScale, -graphPixelLimit, graphPixelLimit));
  };
  for (Band* b : Bands->Bands) {
    if (!b->Visible)
      continue;
    b->Left = edge(b->Start);
    b->Right = edge(b->End);
    const COLORREF c = b->Colour == -1 ? ctrlTheme::GraphBandColour : COLORREF(b->Colour);
    sink.Opacity(b->Opacity);
    sink.Fill(float(client_.left) + b->Left, top, float(client_.left) + b->Right,
              float(client_.bottom), IsEnabled() ? c : colourBlend(BackColour(), c, 2, 1));
  }
  // The opacity is reset, so later drawing is opaque.
  sink.Opacity(1.0f);
}

void ctrlGraph::TextHaloDraw(const RECT& box, const std::string& text, COLORREF colour,
                             uint8_t flags) {
  const bool enabled = IsEnabled();
  const COLORREF back = BackColour();
  graphSink& sink = Sink();
  // Thick text in the background colour is drawn first as a halo, so the label stays readable over
  // lines and bands.
  sink.Text(ToGraph(box), text, back, flags | graphSink::TextThick);
  sink.Text(ToGraph(box), text, enabled ? colour : colourBlend(back, colour, 2, 1), flags);
}

// A cursor taken for a paint is drawn only while it is still listed in the
// group the graph still has: the label and colour handlers may delete
// cursors (their own, earlier ones) or replace the group.
static bool Kept(const ctrlGraph::CursorGroup* now, const ctrlGraph::CursorGroup* group,
                 const ctrlGraph::Cursor* c) {
  // The group pointer is compared first, so a cursor that is still alive but belongs to a replaced
  // group is not drawn.
  return now == group && std::find(group->Cursors.begin(), group->Cursors.end(), c) !=
                             group->Cursors.end();
}

// From a copy: the handler may delete its cursor.
static bool LabelAsked(ctrlGraph::Cursor* c, ctrlGraph* graph) {
  if (!c->OnLabel)
    return false;
  const std::function<bool(ctrlGraph*)> handler = c->OnLabel;
  return handler(graph);
}

void ctrlGraph::CursorsXDraw() {
  CursorGroup* group = CursorGroupX;
  if (!group || group->Cursors.empty())
    return;
  graphSink& sink = Sink();
  // The position resolution follows the zoom: at 50 pixels per unit, log10 is about 1.7, rounded
  // up to 2, which gives 0.01.
  const double r = graphPow10(-std::ceil(std::log10(XScale)));
  const auto& list = group->Cursors;
  size_t first = 0;
  // The list is sorted by position, so the visible cursors form one run: first is the first at or
  // after Min, and end is past the last at or before Max.
  while (first < list.size() && !(list[first]->Position >= AxisX.Min))
    ++first;
  size_t end = first;
  while (end < list.size() && !(list[end]->Position > AxisX.Max))
    ++end;
  // The label and colour handlers may delete cursors, earlier ones too:
  // those in range are taken first, and each is drawn while still listed.
  const std::vector<Cursor*> shown(list.begin() + ptrdiff_t(first), list.begin() + ptrdiff_t(end));
  const bool enabled = IsEnabled();
  const COLORREF back = BackColour();
  const auto xOf = [this](double position) {
    return graphPixel((position - AxisX.Min) * XScale) + int(client_.left);
  };
  // reach is the right edge of the last label. Starting at INT32_MIN makes the first label start
  // at the top.
  int labelTop = client_.top + 2, reach = INT32_MIN;
  const auto kept = [&](const Cursor* c) { return Kept(CursorGroupX, group, c); };
  for (Cursor* c : shown) {
    if (!kept(c))
      continue;
    // The label is emptied before the handler runs, so the handler fills it or leaves the number
    // and position text to be built.
    c->Label.clear();
    const bool labelled = LabelAsked(c, this);
    if (!kept(c))
      continue;
    if (!labelled) {
      if (c->Flags & Cursor::FlagShowsNumber)
        c->Label << utfInt(1, 0, 0, 'u', int64_t(c->Index + 1));
      if (c->Flags & Cursor::FlagShowsPosition) {
        if (!c->Label.empty())
          c->Label += '\n';
        std::string text;
        AxisX.ValueText(text, c->Position, r);
        c->Label += text;
      }
    }
    const int X = xOf(c->Position);
    int lineEnd = client_.bottom;
    if (!c->Label.empty()) {
      const graphTextSize ts = sink.TextSize(c->Label);
      const int h = int(ts.height) + 2, w = int(ts.width) + 2;
      // A label starts again at the top when the previous one ends left of this cursor, or when
      // stacking would pass the bottom. For example, two close cursors at x 100 and 110 with a
      // first label 40 wide give a second label one line lower.
      if (reach < X || labelTop + h >= client_.bottom)
        labelTop = client_.top + 2;
      // A label that would pass the right edge is placed to the left of its line and
      // right-aligned.
      if (X + 2 + w >= client_.right) {
        c->LabelBox = {X - w - 1, labelTop, X - 1, labelTop + h};
        c->LabelAlign = graphSink::TextTrailing;
      } else {
        c->LabelBox = {X + 2, labelTop, X + 2 + w, labelTop + h};
        c->LabelAlign = graphSink::TextLeading;
      }
      reach = X + w;
      labelTop += h;
      // Short cursors stop at their label, or two font heights below the top when unlabelled.
      if (Style() & StyleShortXCursors)
        lineEnd = std::min<int>(c->LabelBox.bottom, client_.bottom);
    } else if (Style() & StyleShortXCursors) {
      lineEnd = std::min<int>(client_.top + int(2 * FontSize()), client_.bottom);
    }
    // The handler may set the cursor's colour and answer "its own": that
    // is read once the cursor is known to be still there.
    const COLORREF asked = ColourAsked(c);
    if (!kept(c))
      continue;
    const COLORREF colour = ColourResolved(c, asked);
    // The resolved colour is saved, so the labels drawn after the flush use the same colour as the
    // line.
    c->DrawnColour = int32_t(colour);
    sink.Dash((Style() & StyleDashedXCursors) || c->Dashed);
    sink.Line(float(X) + 0.5f, float(client_.top) + 0.5f, float(X) + 0.5f, float(lineEnd) - 0.5f,
              enabled ? colour : colourBlend(back, colour, 2, 1));
    sink.Dash(false);
  }
  // All lines are flushed before any label, so labels sit above every cursor line.
  sink.Flush();
  for (Cursor* c : shown)
    if (kept(c) && !c->Label.empty())
      TextHaloDraw(c->LabelBox, c->Label, COLORREF(c->DrawnColour), uint8_t(c->LabelAlign));
  // The difference between the selected pair.
  const auto visible = [&](const Cursor* c) {
    return c && std::find(shown.begin(), shown.end(), c) != shown.end();
  };
  // The difference marker is drawn only when both selected cursors are in the visible range and
  // the group is still attached.
  if (CursorGroupX != group || !visible(group->A) || !visible(group->B))
    return;
  const int XA = xOf(group->A->Position), XB = xOf(group->B->Position);
  COLORREF colour = CursorColour == -1 ? ctrlTheme::GraphCursorColour : COLORREF(CursorColour);
  if (!enabled)
    colour = colourBlend(back, colour, 2, 1);
  // The marker is a one-pixel bar four pixels above the client bottom.
  const int y = client_.bottom - 4;
  sink.Fill(float(std::min(XA, XB)), float(y - 1), float(std::max(XA, XB)), float(y), colour);
  const float ym = float(y) - 0.5f;
  const auto arrow = [&](float x0, float tip, float d) {
    sink.Line(x0, ym - d, tip, ym, colour);
    sink.Line(tip, ym, x0, ym + d, colour);
  };
  // With more than 40 pixels between them, the arrowheads sit inside the bar, pointing at each
  // cursor. Otherwise they sit outside, pointing inward, shrunk to the space left to the client
  // edges.
  if (XB - XA > 40) {
    arrow(float(XA + 5), float(XA + 1), 4);
    arrow(float(XB - 4), float(XB), 4);
  } else {
    const int da = std::min(XA - int(client_.left), 4);
    if (da > 0)
      arrow(float(XA - da), float(XA), float(da));
    const int db = std::min(int(client_.right) - XB - 1, 4);
    if (db > 0)
      arrow(float(XB + 1 + db), float(XB + 1), float(db));
  }
  sink.Flush();
  std::string text;
  // The text shows B minus A, so it is negative when B lies left of A.
  AxisX.ValueText(text, group->B->Position - group->A->Position, r);
  const graphTextSize ts = sink.TextSize(text);
  const int w = int(ts.width) + 2, h = int(ts.height) + 5;
  RECT box;
  uint8_t align = graphSink::TextLeading;
  // The text is centred over the bar when it fits between the cursors; otherwise it is placed at
  // the bottom, right of B if it fits before the right edge, else left of A.
  if (XA + w + 2 < XB) {
    box.left = (XA + XB - w) / 2;
    box.top = y - h - 1;
  } else {
    box.top = client_.bottom - h;
    box.left = XB + w + 4 < client_.right ? XB + 4 : XA - w - 4;
    align = graphSink::TextTrailing;
  }
  box.right = box.left + w;
  box.bottom = box.top + h;
  TextHaloDraw(box, text, colour, align);
}

void ctrlGraph::CursorsYDraw(unsigned panels) {
  CursorGroup* group = CursorGroupY;
  if (!group || group->Cursors.empty())
    return;
  graphSink& sink = Sink();
  // s is pixels per Y unit in one panel, measured down from Max.
  const double s = PanelHeight / (AxisY.Max - AxisY.Min);
  const bool enabled = IsEnabled();
  const COLORREF back = BackColour();
  const auto inRange = [this](const Cursor* c) {
    return AxisY.Min <= c->Position && c->Position <= AxisY.Max;
  };
  // The colour and label handlers may delete cursors, earlier ones too:
  // those in range are taken first, and each is drawn while still listed.
  const auto& list = group->Cursors;
  std::vector<Cursor*> shown;
  // Unlike the X list, the in-range cursors are found by testing each one, not by scanning a
  // sorted run.
  for (Cursor* c : list)
    if (inRange(c))
      shown.push_back(c);
  const auto kept = [&](const Cursor* c) { return Kept(CursorGroupY, group, c); };
  for (Cursor* c : shown) {
    if (!kept(c))
      continue;
    const COLORREF asked = ColourAsked(c);
    if (!kept(c))
      continue;
    const COLORREF colour = ColourResolved(c, asked);
    c->DrawnColour = int32_t(colour);
    sink.Dash(c->Dashed);
    const int py = graphPixel((AxisY.Max - c->Position) * s) + client_.top;
    // Each cursor line is repeated in every panel, offset by the panel pitch.
    for (unsigned k = 0; k < panels; ++k) {
      const float y = float(py + graphPixel(k * PanelPitch())) + 0.5f;
      sink.Line(float(client_.left) + 0.5f, y, float(client_.right) - 0.5f, y,
                enabled ? colour : colourBlend(back, colour, 2, 1));
    }
    sink.Dash(false);
  }
  sink.Flush();
  // The line pass is flushed before any label is drawn, so labels lie on top of every line.
  const double r = LabelStepY();
  for (Cursor* c : shown) {
    if (!kept(c))
      continue;
    const bool labelled = LabelAsked(c, this);
    if (!kept(c))
      continue;
    if (!labelled && (c->Flags & Cursor::FlagShowsPosition))
      AxisY.ValueText(c->Label, c->Position, r);
    if (c->Label.empty())
      continue;
    const int th = int(sink.TextSize(c->Label).height);
    const int p = client_.top + graphPixel((AxisY.Max - c->Position) * s);
    // A label goes below its line unless it would pass the bottom, then above. For example, p 95,
    // th 12 and bottom 100 give 95 + 16 > 100, so ly is 81.
    const int ly = p + th + 4 > client_.bottom ? p - th - 2 : p + 2;
    for (unsigned k = 0; k < panels; ++k) {
      const int top = ly + graphPixel(k * PanelPitch());
      TextHaloDraw({client_.left + 2, top, client_.right, top + th}, c->Label,
                   COLORREF(c->DrawnColour), graphSink::TextLeading);
    }
  }
}
