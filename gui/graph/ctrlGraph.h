// The base of the graph controls: two axes with ranges, steps and labels,
// stacked panels, cursor groups and band sets that graphs may share, the
// mouse handling of cursors and wheel zoom, and the data lock that lets the
// receiving thread feed a graph while the GUI thread paints it.
//
// Threads: RangeXSet, RangeYSet, SpanXSet, DataChanged, StateSet and the
// trace graph's SamplesAdd may be called from any thread; everything else,
// cursors and bands included, belongs to the GUI thread. The paint holds
// the data lock from start to end, also while it raises events 5 and 6 and
// calls the callbacks of traces, bands and cursors.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/sync.h"
#include "gui/ctrlWindow.h"
#include "gui/graph/graphAxis.h"
#include "gui/graph/graphSamples.h"

class ctrlGraph : public ctrlWindow {
public:
  using Axis = graphAxis;
  struct Cursor;
  struct CursorGroup;
  struct Band;
  struct BandSet;

  // Style bits.
  static constexpr unsigned StyleShortXCursors = 0x80;
  static constexpr unsigned StyleDashedXCursors = 0x100;
  static constexpr unsigned StyleFreeCursors = 0x200; // ranges do not bound the cursors
  static constexpr unsigned StyleRightDrag = 0x400;
  static constexpr unsigned StyleSmooth = 0x800;
  static constexpr unsigned StyleInRangeOnly = 0x1000;
  static constexpr unsigned StyleWheelZones = 0x2000;
  static constexpr unsigned StyleDecibels = 0x4000;
  static constexpr unsigned StyleFromDecibels = 0x8000;
  static constexpr unsigned StyleGridLines = 0x10000;
  static constexpr unsigned StyleGraticule = 0x20000;
  static constexpr unsigned StylePanelPerTrace = 0x40000;
  static constexpr unsigned StyleDifference = 0x80000;
  static constexpr unsigned StylePanelNumbers = 0x100000;

  // State bits.
  static constexpr unsigned StateLayout = 0x8000;
  static constexpr unsigned StateDataChanged = 0x10000;
  static constexpr unsigned StateWasEnabled = 0x20000;
  static constexpr unsigned StateNoTraces = 0x40000;

  // Creation flag: stored samples span the y range.
  static constexpr unsigned FlagSpanY = 0x100;

  // Events raised to the owner.
  static constexpr int EventStepX = 5;
  static constexpr int EventStepY = 6;
  static constexpr int EventWheelZoom = 7;

  ctrlGraph(ctrlWindow* parent, int x, int y, int width, int height, unsigned creationFlags);
  ~ctrlGraph() override;

  // ---- Added virtual operations ----
  virtual void DataChanged();
  virtual graphTraceData* TraceFind(unsigned id);
  virtual void RangeXSet(double min, double max);

  void RangeYSet(double min, double max);
  void SpanXSet(double span, bool follow);
  void StyleSet(unsigned bits);
  void StateSet(unsigned bits);
  void AxisFlagsSet(Axis& axis, bool labels, bool siPrefix, bool autoStep);
  void AxisUnitSet(Axis& axis, const char* unit);
  static bool IsMultiple(double v, double step) { return graphIsMultiple(v, step); }
  // The power of ten one pixel of the y axis resolves.
  double LabelStepY() const;

  void BandSetAttach(BandSet* set);
  void CursorGroupXSet(CursorGroup* group);
  void CursorGroupYSet(CursorGroup* group);

  // Drawing pieces of the trace graph's paint, under the data lock.
  void AxisXDraw();
  void AxisYDraw(Axis& axis, int eventCode, unsigned panels);
  void BandsDraw(float top);
  void CursorsXDraw();
  void CursorsYDraw(unsigned panels);
  void TextHaloDraw(const RECT& box, const std::string& text, COLORREF colour, uint8_t flags);

  // The recording seam: a paint draws into this sink instead of the canvas
  // (null: the canvas). GUI thread.
  void SinkSet(graphSink* sink) { recorder_ = sink; }

  // ---- ctrlWindow ----
  void MouseEvent(MouseEv kind, int keys, int wheel) override;
  COLORREF BackColour() override;

  // Fields, in the order of the toolkit's other graphs. Owners may write
  // XOffset from another thread while holding Lock.
  double XScale = 0; // pixels per x unit, from the last paint
  double Baseline = 0;
  CursorGroup* CursorGroupX = nullptr;
  CursorGroup* CursorGroupY = nullptr;
  int32_t PlotLeft = 0;
  int32_t PlotBottom = 0;
  float PanelHeight = 1.0f;
  // From the top of one panel to the next: the panel and its 2-pixel gap.
  double PanelPitch() const { return double(PanelHeight) + 2; }
  uint32_t PanelCount = 1;
  int32_t WheelRemainder = 0;
  Axis AxisX;
  double XOffset = 0;
  Axis AxisY;
  BandSet* Bands = nullptr;
  syncLock Lock;
  int32_t LabelColour = -1;
  float DBFactor = 20.0f;
  int32_t CursorColour = -1;
  float SmoothingConstant = 1000.0f;

protected:
  // Holds the data lock for a scope. On the GUI thread a graph whose lock
  // the GUI thread already holds (a handler of events 5 to 7, a trace or
  // band callback) is not locked again: the lock is not re-entrant.
  class DataGuard {
  public:
    explicit DataGuard(ctrlGraph& graph);
    ~DataGuard();
    DataGuard(const DataGuard&) = delete;
    DataGuard& operator=(const DataGuard&) = delete;
    // The graph was deleted while the guard held its lock (by a handler it
    // called): there is nothing left to give back.
    void Abandon() { took_ = false; }

  private:
    ctrlGraph& graph_;
    bool took_ = false;
  };

  struct Ranges {
    double xMin, xMax, yMin, yMax;
  };
  Ranges RangesRead();
  bool OnGuiThread() const { return GetCurrentThreadId() == guiThread_; }
  // Adds state bits and invalidates when any was newly set.
  void StateAdd(unsigned bits);
  // The cursors of the x group back into the ranges, after a range change
  // from another thread; GUI thread, no data lock held.
  void CursorsReclamp();
  COLORREF LabelColourGet();
  graphSink& Sink() { return recorder_ ? *recorder_ : *canvasSink_; }

  // Set by the paint for its length: the sink drawing on this canvas.
  graphSink* canvasSink_ = nullptr;
  graphSink* recorder_ = nullptr;
  std::atomic<bool> reclamp_{false};
  // Counts what a handler run from the paint may change under the drawing
  // of a trace: traces deleted, samples stored, bands added or removed, the
  // band set replaced. A trace or band made where a deleted one was has its
  // address, not its count.
  std::atomic<uint64_t> changes_{0};

private:
  friend struct Cursor;
  friend struct BandSet;
  bool RangeStore(Axis& axis, double min, double max);
  void GroupLeave(CursorGroup*& slot);
  void GroupJoin(CursorGroup*& slot, CursorGroup* group, bool y);
  // `life`, taken before any handler ran: the owner's handler of event 7
  // may delete the graph.
  void WheelZoom(int steps, unsigned kind, const std::weak_ptr<const void>& life);
  // y' of the pointer: its height within the hovered panel.
  double PointerInPanel(bool exact) const;
  void CursorsFollow();
  // The x group's right-click handler may delete the graph.
  bool HitTest(MouseEv kind, const std::weak_ptr<const void>& life);

  DWORD guiThread_ = 0;
  bool guiHolds_ = false; // the GUI thread holds Lock (read on the GUI thread only)
};

struct ctrlGraph::Cursor {
  static constexpr uint8_t FlagDraggable = 0x01;
  static constexpr uint8_t FlagFollows = 0x02;
  static constexpr uint8_t FlagShowsPosition = 0x04;
  static constexpr uint8_t FlagShowsNumber = 0x08;

  ~Cursor();
  void PositionSet(double position, bool invalidate);
  bool PositionClamp(double position);
  COLORREF ColourGet() const;

  uint64_t Index = 0;
  CursorGroup* Group = nullptr;
  int32_t DrawnColour = -1;
  uint32_t LabelAlign = 0;
  RECT LabelBox{};
  double Position = 0;
  std::string Label;
  std::function<void(ctrlGraph*)> OnMoved;
  std::function<COLORREF()> OnColour;
  std::function<void()> OnDragEnd;
  std::function<bool(ctrlGraph*)> OnLabel;
  int32_t Colour = -1;
  bool Dashed = false;
  uint8_t Flags = 0x0D;
};

struct ctrlGraph::CursorGroup {
  static constexpr uint8_t FlagY = 0x01;
  static constexpr uint8_t FlagKeep = 0x02;

  explicit CursorGroup(uint8_t flags = 0) : Flags(flags) {}
  ~CursorGroup();
  CursorGroup(const CursorGroup&) = delete;
  CursorGroup& operator=(const CursorGroup&) = delete;

  Cursor* CursorAdd(bool invalidate);
  void GraphsInvalidate();
  // Stable: cursors at one position keep their order.
  void Sort();

  std::vector<Cursor*> Cursors; // owned, sorted by position
  Cursor* A = nullptr;
  Cursor* B = nullptr;
  std::vector<ctrlGraph*> Graphs;
  uint8_t Flags = 0;
  std::function<bool(ctrlGraph*, Cursor*)> OnRightClick;
};

struct ctrlGraph::Band {
  BandSet* Set = nullptr;
  float Left = 0;
  float Right = 0;
  double Start = 0;
  double End = 0;
  // The colour of a trace (and pass) inside the band; -1 keeps its own.
  std::function<COLORREF(graphTraceData*, uint8_t)> OnTraceColour;
  int32_t Colour = -1;
  float Opacity = 0.25f;
  COLORREF TraceColour = 0;
  bool Visible = false;
};

struct ctrlGraph::BandSet {
  explicit BandSet(bool keep = false) : Keep(keep) {}
  ~BandSet();
  BandSet(const BandSet&) = delete;
  BandSet& operator=(const BandSet&) = delete;

  // Takes the band; both lock every graph of the set, in address order.
  void BandAdd(Band* band);
  void BandRemove(Band* band);

  std::vector<Band*> Bands; // owned
  std::vector<ctrlGraph*> Graphs;
  bool Keep = false;

private:
  template <class F> void Locked(F change);
};

// The pointer's state over the graphs: one set for the program, GUI thread.
struct ctrlGraphHover {
  uint8_t Kind = 0; // 0 none, 1 x cursor, 2 y cursor, 3 upper zone, 4 lower zone
  ctrlGraph::Cursor* Cursor = nullptr;
  uint32_t Panel = 0;
  bool Dragging = false;
  ctrlGraph* Graph = nullptr; // the graph the kind refers to
};
extern ctrlGraphHover ctrlGraphHovered;
