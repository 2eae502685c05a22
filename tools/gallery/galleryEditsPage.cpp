// `gallery --page edits`: one edit of each kind, editable and read-only,
// with the last committed value beside it.
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "foundation/timeDate.h"
#include "foundation/utf.h"
#include "gui/controls/ctrlEdit_Base.h"
#include "gui/controls/ctrlEdit_Coord.h"
#include "gui/controls/ctrlEdit_Date.h"
#include "gui/controls/ctrlEdit_Time.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlLabel.h"
#include "tools/gallery/galleryPages.h"

namespace {

// The window height is kTop plus nine rows of kRowHeight plus 12, that is 34 + 252 + 12 = 298 px.
// Rows 0 to 8 match the nine entries of committed_.
constexpr int kRowHeight = 28;
constexpr int kTop = 34;
constexpr int kEditWidth = 170;
constexpr unsigned kLeading = Canvas::TextLeading; // vertically centred

class EditsPage : public ctrlWindow {
public:
  // Each row pairs an editable edit with a read-only twin, and Watch then ties a commit in the
  // first to both the twin and the committed label. Watch must come after Row for the same row,
  // because it looks the row up in rows_.
  EditsPage(int x, int y) : ctrlWindow(nullptr, x, y, 700, kTop + 9 * kRowHeight + 12, FlagFramed) {
    CaptionSet("Gallery - edits");
    FrameOptionsSet(FrameClosable | FrameMinimizeBox, 0);
    BackColourSet(0x282018);
    Heading("kind", 8);
    Heading("editable", 110);
    Heading("read-only", 290);
    Heading("committed", 470);

    auto text = Row<ctrlEdit_Text>(0, "text", 0);
    text.first->TextSet("Orbilux");
    text.second->TextSet("Orbilux");
    Watch(text, [](ctrlEdit_Text& e) { return e.Caption(); },
          [](ctrlEdit_Text& from, ctrlEdit_Text& to) { to.TextSet(from.Caption().c_str()); });

    auto password = Row<ctrlEdit_Text>(1, "password", 0);
    for (ctrlEdit_Text* e : {password.first, password.second}) {
      e->StyleSet(ctrlEdit_Text::StylePassword);
      e->TextSet("secret");
    }
    // Only the byte count is shown, so the committed column never shows the password text.
    Watch(password, [](ctrlEdit_Text& e) { return std::to_string(e.Caption().size()) + " bytes"; },
          [](ctrlEdit_Text& from, ctrlEdit_Text& to) { to.TextSet(from.Caption().c_str()); });

    auto port = Row<ctrlEdit_Val>(2, "integer 1..65535", ctrlEdit_Val::FlagInteger);
    for (ctrlEdit_Val* e : {port.first, port.second}) {
      e->RangeSet(int64_t(1), int64_t(65535));
      e->ValueSet(int64_t(2947));
    }
    // Only the editable member of the pair gets spin buttons. The twin keeps the same range and
    // value without them.
    port.first->StyleSet(ctrlEdit_Spin::StyleSpinButtons);
    Watch(port, [](ctrlEdit_Val& e) { return std::to_string(e.ValueGetInt()); },
          [](ctrlEdit_Val& from, ctrlEdit_Val& to) { to.ValueSet(from.ValueGetInt()); });

    auto rate = Row<ctrlEdit_Val>(3, "float, unit, prefix", 0);
    for (ctrlEdit_Val* e : {rate.first, rate.second}) {
      e->RangeSet(0.0, 1e9);
      e->UnitSet("Hz");
      e->ResolutionSet(3);
      e->ValueSet(10e6);
    }
    // The presets are set on the editable edit only, which is also the only one given the
    // drop-down style.
    rate.first->Presets() = {1e3, 1e6, 10e6, 24e6};
    rate.first->StyleSet(ctrlEdit_Spin::StyleDropDown);
    Watch(rate, [](ctrlEdit_Val& e) { return Number(e.ValueGet()) + " Hz"; },
          [](ctrlEdit_Val& from, ctrlEdit_Val& to) { to.ValueSet(from.ValueGet()); });

    auto duty = Row<ctrlEdit_Val>(4, "presets", 0);
    for (ctrlEdit_Val* e : {duty.first, duty.second}) {
      e->RangeSet(0.0, 100.0);
      e->UnitSet("%");
      e->ResolutionSet(-3);
      e->Presets() = {10, 25, 33.333, 50, 75, 90};
      e->ValueSet(33.333);
    }
    duty.first->StyleSet(ctrlEdit_Spin::StyleDropDown);
    Watch(duty, [](ctrlEdit_Val& e) { return Number(e.ValueGet()) + " %"; },
          [](ctrlEdit_Val& from, ctrlEdit_Val& to) { to.ValueSet(from.ValueGet()); });

    auto date = Row<ctrlEdit_Date>(5, "date", 0);
    for (ctrlEdit_Date* e : {date.first, date.second})
      e->DateSet(2026, 12, 13);
    date.second->StyleSet(ctrlEdit_Date::StyleMonth);
    // The date is copied through its Julian day number instead of field by field. Copy rebuilds
    // year, month and day from it.
    Watch(date, [](ctrlEdit_Date& e) { return "JDN " + std::to_string(e.Jdn()); },
          [](ctrlEdit_Date& from, ctrlEdit_Date& to) { Copy(from, to); });

    auto lat = Row<ctrlEdit_Coord>(6, "latitude", ctrlEdit_Coord::FlagLatitude);
    auto lon = Row<ctrlEdit_Coord>(7, "longitude", 0);
    // Both coordinate rows are set up the same way, so the loops walk the two pairs and then each
    // edit inside them.
    for (auto* pair : {&lat, &lon})
      for (ctrlEdit_Coord* e : {pair->first, pair->second})
        e->DecimalsSet(2);
    lat.first->ValueSet(51.4778);
    lat.second->ValueSet(51.4778);
    lon.first->ValueSet(-0.0014);
    lon.second->ValueSet(-0.0014);
    for (auto* pair : {&lat, &lon})
      Watch(*pair, [](ctrlEdit_Coord& e) { return Number(e.ValueGet()) + " deg"; },
            [](ctrlEdit_Coord& from, ctrlEdit_Coord& to) { to.ValueSet(from.ValueGet()); });

    auto time = Row<ctrlEdit_Time>(8, "time of day", 0);
    for (ctrlEdit_Time* e : {time.first, time.second}) {
      e->DecimalsSet(1);
      // 45296.7 s after midnight is 12:34:56.7, because 12 * 3600 + 34 * 60 + 56 = 45296.
      e->ValueSet(45296.7);
    }
    Watch(time, [](ctrlEdit_Time& e) { return Number(e.ValueGet()) + " s"; },
          [](ctrlEdit_Time& from, ctrlEdit_Time& to) { to.ValueSet(from.ValueGet()); });
  }

private:
  template <typename Edit>
  using Pair = std::pair<Edit*, Edit*>;

  // Formats with a dot as the decimal point in 'g' style, so values such as 10e6 and 33.333 come
  // out compactly.
  static std::string Number(double v) {
    std::string s;
    s << utfFlt(utfFmt::DotPoint, utfFmt::None, 'g', v, 0, 10);
    return s;
  }

  // Goes through timeDate because ctrlEdit_Date is set from year, month and day, while the source
  // is read as a Julian day.
  static void Copy(ctrlEdit_Date& from, ctrlEdit_Date& to) {
    timeDate d;
    d.FromJulianDay(from.Jdn());
    to.DateSet(d.year, d.month, d.day);
  }

  ctrlLabel* Label(const char* text, int x, int y, unsigned width, int32_t colour) {
    auto* label = new ctrlLabel(this, text, kLeading, 0);
    label->PositionSet(x, y, width, 22, true);
    label->TextColourSet(colour);
    label->Show();
    return label;
  }

  void Heading(const char* text, int x) { Label(text, x, 8, 100, ctrlLabel::TextColourCaption); }

  // Row 3 gives y = 34 + 3 * 28 = 118. The tab index row + 1 makes Tab follow the rows in order,
  // while the twin loses StyleFocusable and drops out of the order. The row must be below 9 to fit
  // committed_.
  template <typename Edit>
  Pair<Edit> Row(int row, const char* kind, unsigned flags) {
    const int y = kTop + row * kRowHeight;
    Label(kind, 8, y, 100, ctrlLabel::TextColourCaption);
    auto* editable = new Edit(this, flags);
    editable->PositionSet(110, y, kEditWidth, 22, true);
    editable->TabIndexSet(unsigned(row + 1));
    editable->Show();
    auto* shown = new Edit(this, flags);
    shown->PositionSet(290, y, kEditWidth, 22, true);
    shown->StyleClear(StyleFocusable);
    shown->Show();
    committed_[row] = Label("-", 470, y, 220, ctrlLabel::TextColourHighlight);
    rows_[editable] = row;
    return {editable, shown};
  }

  // Each commit shows the value in the read-only twin and in the label.
  template <typename Edit, typename Describe, typename Mirror>
  void Watch(Pair<Edit> pair, Describe describe, Mirror mirror) {
    // The label starts out with the current value. The OnChange lambda then holds copies of the
    // pointers and of both callables, so it does not depend on this call's arguments.
    Edit* from = pair.first;
    Edit* to = pair.second;
    ctrlLabel* label = committed_[rows_[from]];
    label->CaptionSet(describe(*from).c_str());
    from->OnChange = [from, to, label, describe, mirror] {
      mirror(*from, *to);
      label->CaptionSet(describe(*from).c_str());
    };
  }

  // One committed-value label per row, filled in by Row.
  ctrlLabel* committed_[9] = {};
  // Maps each editable edit to its row, so that Watch can find that row's label from the pair
  // alone.
  std::map<const ctrlWindow*, int> rows_;
};

// Runs during static initialisation and records the factory under the name "edits", which PageMake
// later looks up.
[[maybe_unused]] const bool registered =
    gallery::PageRegister("edits", [](int x, int y) -> ctrlWindow* { return new EditsPage(x, y); });

} // namespace
