/*
 * Builds the base receiver view: captions, edits for the date, time, position, heights, speed,
 * track and dilution values, and a grid of visible satellites. Refresh copies the attached
 * decoder's values into the edits and blanks any edit whose value is missing. It copies the
 * satellite list into shown_ only when the list differs, while holding the decoder's data lock,
 * and the grid cells draw from that copy. Layout places every control from viewFormat metrics,
 * which depend on the UI scale and on the widest signal list seen so far. Quiet blanks the view
 * once when the receiver falls silent.
 */
#include "app/views/gnssUI.h"

#include <algorithm>
#include <string>

#include "foundation/dbgOut.h"

namespace {

// Refresh uses this to decide whether to copy the list and redraw the grid. With plain == on the
// floats, a satellite that has no elevation would count as changed on every refresh.
bool SameSatellite(const gnss::VisSat& a, const gnss::VisSat& b) {
  // Bitwise on the floats: a NaN that stays NaN is no change.
  const auto same = [](float x, float y) { return x == y || (x != x && y != y); };
  return same(a.elevation, b.elevation) && same(a.azimuth, b.azimuth) && same(a.cno, b.cno) &&
         a.id == b.id && a.system == b.system && a.signals[0] == b.signals[0] &&
         a.signals[1] == b.signals[1] && a.signals[2] == b.signals[2] && a.used == b.used;
}

} // namespace

gnss::UI::UI(ctrlWindow* parent, unsigned flags) : ctrlWindow(parent, flags) {
  dateCaption = new ctrlLabel(this, "Date UTC", 13, 0);
  timeCaption = new ctrlLabel(this, "Time UTC", 13, 0);
  date = new ctrlEdit_Date(this, 0);
  date->StyleClear(0x02);
  date->StyleSet(0x4000); // month by name
  time = new ctrlEdit_Time(this, 0);
  time->StyleClear(0x02);
  time->DecimalsSet(2);
  latitude = new ctrlEdit_Coord(this, 0x200);
  latitude->StyleClear(0x02);
  latitude->DecimalsSet(2);
  longitude = new ctrlEdit_Coord(this, 0);
  longitude->StyleClear(0x02);
  longitude->DecimalsSet(2);
  // The resolution given to speed here is replaced on each Refresh by viewFormat::SpeedResolution
  // of the current speed.
  altitude = NumberMake("m", -1);
  seaLevel = NumberMake("m", -1);
  speed = NumberMake("km/h", -1);
  track = NumberMake("\xC2\xB0", -1);
  hdop = NumberMake(nullptr, -2);
  vdop = NumberMake(nullptr, -2);
  pdop = NumberMake(nullptr, -2);

  // The one row created here is the fixed header row. The column widths set below are replaced in
  // BaseControlsPlace by widths taken from the current metrics.
  satellites = new ctrlGrid(this, viewFormat::GridColumns, 1);
  satellites->StyleSet(0x8600); // grid lines both ways, vertical bar always
  satellites->OnCellDraw = [this](size_t row, size_t column, RECT* cell) {
    VisSats_OnCellDraw(row, column, cell);
  };
  satellites->RowsFixedSet(1);
  satellites->DefaultRowHeight = 15;
  satellites->ColumnWidthSet(0, 35);
  satellites->ColumnWidthSet(1, 36);
  satellites->ColumnWidthSet(2, 36);
  satellites->ColumnWidthSet(3, 35);
  satellites->ColumnStretchSet(4);
  // The grid spans the panel's height, also when the owner resizes it
  // without a layout.
  static_cast<ctrlWindow*>(satellites)->StyleSet(StyleFollowHeight);

  // No control is visible until this loop shows it.
  for (ctrlWindow* c : std::initializer_list<ctrlWindow*>{
           dateCaption, timeCaption, date, time, latitude, longitude, altitude, seaLevel, speed,
           track, hdop, vdop, pdop, satellites})
    c->Show();
}

gnss::UI::~UI() = default;

ctrlEdit_Val* gnss::UI::NumberMake(const char* unit, int32_t resolution, bool integer) {
  auto* edit = new ctrlEdit_Val(this, integer ? 0x200 : 0);
  edit->StyleClear(0x02);
  edit->TextFlags = 2; // right-aligned
  edit->StyleSet(unit ? 0x60000 : 0x20000);
  if (unit)
    edit->UnitSet(unit);
  edit->ResolutionSet(resolution);
  return edit;
}

ctrlEdit_Text* gnss::UI::TextMake() {
  auto* edit = new ctrlEdit_Text(this, 0);
  edit->StyleClear(0x02);
  return edit;
}

// A non-finite value blanks the edit. The caption test stops it from blanking an empty caption
// again on every refresh. When a finite value returns, an edit still blank after ValueSet is
// refilled by Revert.
void gnss::UI::ValueShow(ctrlEdit_Val* edit, double value) {
  if (!viewFormat::Finite(value)) {
    if (!edit->Caption().empty())
      edit->CaptionSet("");
    return;
  }
  edit->ValueSet(value);
  if (edit->Caption().empty()) // emptied before, and the value did not change
    edit->Revert();
}

// Shows the whole number that viewFormat::TruncatedToInteger gives. When that fails, the edit
// blanks, as it does for a non-finite value in ValueShow.
void gnss::UI::IntegerShow(ctrlEdit_Val* edit, double value) {
  int64_t whole = 0;
  if (!viewFormat::TruncatedToInteger(value, whole)) {
    if (!edit->Caption().empty())
      edit->CaptionSet("");
    return;
  }
  edit->ValueSet(whole);
  if (edit->Caption().empty())
    edit->Revert();
}

void gnss::UI::TimeShow(ctrlEdit_Time* edit, double seconds) {
  if (!viewFormat::Finite(seconds)) {
    if (!edit->Caption().empty())
      edit->CaptionSet("");
    return;
  }
  edit->ValueSet(seconds);
  if (edit->Caption().empty())
    edit->Revert();
}

void gnss::UI::CoordShow(ctrlEdit_Coord* edit, double degrees) {
  if (!viewFormat::Finite(degrees)) {
    if (!edit->Caption().empty())
      edit->CaptionSet("");
    return;
  }
  edit->ValueSet(degrees);
  if (edit->Caption().empty())
    edit->Revert();
}

void gnss::UI::DateShow(const gnss& m) {
  // No month: the receiver has sent no date.
  if (m.month == 0) {
    if (!date->Caption().empty())
      date->CaptionSet("");
    return;
  }
  // The year is clamped before it is narrowed to int16_t, so a year of 40000 shows as 9999 instead
  // of wrapping.
  date->DateSet(int16_t(std::min<unsigned>(m.year, 9999)), m.month, m.day);
  if (date->Caption().empty())
    date->Revert();
}

// Attaching a decoder refreshes the view at once. Detaching with null clears nothing, so the edits
// keep their last text.
void gnss::UI::Source(gnss* model) {
  model_ = model;
  if (model_)
    Refresh();
}

// Below silenceMs the view counts as live again. At the first call at or past the threshold, the
// decoder forgets its values and the view refreshes; later calls return true without forgetting
// again. For example, with silenceMs 3000: 2500 returns false, 3000 forgets and returns true, 4000
// only returns true.
bool gnss::UI::Quiet(uint64_t quietMs, uint64_t silenceMs) {
  if (quietMs < silenceMs) {
    silent_ = false;
    return false;
  }
  if (!silent_ && model_) {
    model_->Forget();
    Refresh();
  }
  silent_ = true;
  return true;
}

void gnss::UI::Refresh() {
  if (!model_)
    return;
  gnss& m = *model_;
  DateShow(m);
  TimeShow(time, m.timeOfDay);
  CoordShow(latitude, m.latitude);
  CoordShow(longitude, m.longitude);
  ValueShow(altitude, m.altitude);
  ValueShow(seaLevel, m.geoidSeparation);
  // The resolution is set before the value, so the value is formatted for the current speed.
  speed->ResolutionSet(viewFormat::SpeedResolution(m.speed));
  ValueShow(speed, m.speed);
  ValueShow(track, m.track);
  ValueShow(hdop, m.hdop);
  ValueShow(vdop, m.vdop);
  ValueShow(pdop, m.pdop);

  // The receiving thread edits records of the list in place under the
  // decoder lock, which our caller holds; the model's lock covers a swap.
  bool changed = false;
  {
    syncLock::Guard guard(m.dataLock);
    // The sizes are compared first because std::equal with three iterators walks shown_ as far as
    // m.satellites. A shorter shown_ would be read past its end.
    changed = m.satellites.size() != shown_.size() ||
              !std::equal(m.satellites.begin(), m.satellites.end(), shown_.begin(),
                          SameSatellite);
    if (changed)
      shown_.assign(m.satellites.begin(), m.satellites.end());
  }
  // The count is one more than the satellites because row 0 is the header.
  satellites->RowCountSet(shown_.size() + 1);
  // signalColumns_ only grows here. Satellites with fewer signals never narrow the grid.
  uint64_t listed = signalColumns_;
  for (const gnss::VisSat& sat : shown_)
    listed = std::max<uint64_t>(listed, viewFormat::SignalsListed(sat));
  if (listed > signalColumns_) {
    signalColumns_ = listed;
    LayoutRequest(); // the grid widens, and the window with it
  }
  // The grid is repainted only when the copied list changed.
  if (changed)
    satellites->Invalidate(true);
}

viewFormat::Metrics gnss::UI::MetricsNow() const {
  return viewFormat::MetricsAt(uiScale, signalColumns_);
}

void gnss::UI::Place(ctrlWindow* control, const viewFormat::Box& box) {
  control->PositionSet(box.x, box.y, box.width, box.height, false);
}

// Kind 0 gives the metric W and kind 1 gives G. Any other kind stops the program.
unsigned gnss::UI::ColumnWidth(unsigned kind) {
  const viewFormat::Metrics m = MetricsNow();
  if (kind == 0)
    return m.W;
  if (kind == 1)
    return m.G;
  fatalInternal("gnss::UI::ColumnWidth: unknown kind");
}

// CaptionBoxes fails only when a table row names a width kind it does not know. That is treated as
// fatal.
void gnss::UI::CaptionRowsPaint(const viewFormat::CaptionRow* table, size_t count) {
  std::vector<viewFormat::CaptionBox> boxes;
  if (!viewFormat::CaptionBoxes(MetricsNow(), table, count, boxes))
    fatalInternal("gnss::UI::CaptionRowsPaint: unknown width kind");
  for (const viewFormat::CaptionBox& c : boxes) {
    // Converts a box's position and size into RECT edges: x 10 with width 50 gives a right edge of
    // 60.
    const RECT box{c.box.x, c.box.y, c.box.x + LONG(c.box.width), c.box.y + LONG(c.box.height)};
    TextDraw(&box, c.text, 13, 0, nullptr);
  }
}

void gnss::UI::Paint() {
  ctrlWindow::Paint();
  ColourSet(ctrlTheme::TextColour, true);
  CaptionRowsPaint(viewFormat::BaseCaptions, viewFormat::BaseCaptionCount);
}

// The minimum and maximum widths are equal, so the view's width is fixed to the layout's width.
void gnss::UI::Layout() {
  const viewFormat::BaseBoxes b = BaseControlsPlace();
  HeightLimitsSet(b.minHeight, MaxHeight());
  WidthLimitsSet(b.width, b.width);
}

viewFormat::BaseBoxes gnss::UI::BaseControlsPlace() {
  const viewFormat::Metrics m = MetricsNow();
  const viewFormat::BaseBoxes b = viewFormat::BaseLayout(m);
  Place(dateCaption, b.dateCaption);
  Place(timeCaption, b.timeCaption);
  Place(date, b.date);
  Place(time, b.time);
  Place(latitude, b.latitude);
  Place(longitude, b.longitude);
  Place(altitude, b.altitude);
  Place(seaLevel, b.seaLevel);
  Place(speed, b.speed);
  Place(track, b.track);
  Place(hdop, b.hdop);
  Place(vdop, b.vdop);
  Place(pdop, b.pdop);
  // The grid starts at y 0 and takes the view's full height, whatever y the layout gave it.
  satellites->PositionSet(b.grid.x, 0, b.grid.width, Height(), false);
  satellites->RowHeightSet(0, m.headerRow);
  satellites->DefaultRowHeight = m.row;
  // Only rows 1 to shown_.size() are sized here. Row 0 takes the header height.
  for (size_t r = 1; r <= shown_.size(); ++r)
    satellites->RowHeightSet(r, m.row);
  satellites->ColumnWidthSet(0, m.narrowColumn);
  satellites->ColumnWidthSet(1, m.wideColumn);
  satellites->ColumnWidthSet(2, m.wideColumn);
  satellites->ColumnWidthSet(3, m.narrowColumn);
  return b;
}

// Row 0 draws the column titles and row n draws shown_[n-1]. Rows beyond the copy, and cells with
// empty text, draw nothing.
void gnss::UI::VisSats_OnCellDraw(uint64_t row, uint64_t column, RECT* cell) {
  ctrlGrid& grid = *satellites;
  if (row == 0) {
    grid.FontStyleSet(0x01);
    grid.ColourSet(ctrlTheme::CaptionColour, true);
    grid.TextDraw(cell, viewFormat::ColumnTitle(column), 15, 0, nullptr);
    return;
  }
  if (row - 1 >= shown_.size())
    return;
  const gnss::VisSat& sat = shown_[row - 1];
  const std::string text = viewFormat::CellText(sat, column);
  if (text.empty())
    return;
  const viewFormat::RowLook look = viewFormat::RowLookOf(sat);
  grid.FontStyleSet(look.fontStyle);
  grid.ColourSet(look.colour, true);
  grid.TextDraw(cell, text.c_str(), viewFormat::CellTextFlags(column), text.size(), nullptr);
}
