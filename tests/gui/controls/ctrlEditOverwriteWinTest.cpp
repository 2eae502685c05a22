// The date, coordinate and time edits under real window messages: overwrite
// scripts, refused digits, carries, hemisphere keys and the 24-hour rule.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/utfLocale.h"
#include "gui/controls/ctrlEdit_Coord.h"
#include "gui/controls/ctrlEdit_Date.h"
#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Time.h"
#include "tests/gui/controls/ctrlEditRegional.h"
#include "tests/gui/controls/ctrlEditWinUtil.h"

namespace {

using editTest::Scene;
using editTest::Script;

// These are the UTF-8 encodings of º, ′ and ″ in the field texts. Dms joins the parts with them so
// expectations read like the captions.
const char* const kDeg = "\xC2\xBA";
const char* const kMin = "\xE2\x80\xB2";
const char* const kSec = "\xE2\x80\xB3";

std::string Dms(const char* d, const char* m, const char* s, const char* letter) {
  return std::string(d) + kDeg + m + kMin + s + kSec + letter;
}

// The script holds the keys Script sends, and changes is the expected number of OnChange calls.
struct DateRow {
  const char* name;
  int y, m, d;
  const char* script;
  const char* caption; // afterwards, unfocused
  int changes;
};

// After each script, focusing scene.other takes focus from the edit, so Caption returns the
// unfocused text. {Focus} alone selects all, and a refused digit over the selection changes
// nothing. From {End}, two Backspaces move the caret from index 9 to 7, so the 7 lands on the year
// hundreds (2724). Esc drops the typed 1 and fires no OnChange.
TEST(CtrlEditDate, Scripts) {
  ctrlEditRegional separator(utfLocale::DateSeparator, "/");
  const DateRow rows[] = {
      {"select-all then a refused digit changes nothing", 2024, 12, 25, "{Focus}5{Leave}",
       "25/12/2024", 0},
      {"3 over the day tens", 2024, 12, 25, "{Focus}{Home}3{Enter}", "30/12/2024", 1},
      {"2 after a 3 is refused", 2024, 12, 25, "{Focus}{Home}32{Enter}", "30/12/2024", 1},
      {"1 over the month tens", 2024, 7, 15, "{Focus}{Home}{Right}{Right}1{Enter}", "15/10/2024", 1},
      {"31 February is kept in its month", 2024, 1, 31, "{Focus}{Home}{Right}{Right}02{Enter}",
       "29/02/2024", 1},
      {"Backspace moves left and deletes nothing", 2024, 12, 25, "{Focus}{End}{Back}{Back}7{Enter}",
       "25/12/2724", 1},
      {"typed and Esc", 2024, 12, 25, "{Focus}{Home}1{Esc}", "25/12/2024", 0},
      {"caret skips the separator", 2024, 12, 25, "{Focus}{Home}{Right}{Right}{Left}0{Enter}",
       "20/12/2024", 1},
  };
  Scene scene;
  // Each row builds a fresh edit so no caret, selection or value carries over to the next row.
  for (const DateRow& r : rows) {
    SCOPED_TRACE(r.name);
    ctrlEdit_Date edit(&scene.top, 0);
    scene.Place(edit, 10, 10, 140, 22);
    edit.DateSet(int16_t(r.y), uint8_t(r.m), uint8_t(r.d));
    int changes = 0;
    // OnChange is attached after DateSet, so only the script's changes are counted.
    edit.OnChange = [&] { ++changes; };
    Script(scene, edit, r.script);
    scene.other.FocusSet();
    EXPECT_EQ(edit.Caption(), r.caption);
    EXPECT_EQ(changes, r.changes);
  }
}

TEST(CtrlEditDate, MonthByNameWhenReadOnly) {
  ctrlEditRegional separator(utfLocale::DateSeparator, "/");
  // Entry Month + n holds the name of month n + 1, so +2 is March and +11 is December.
  ctrlEditRegional march(utfLocale::Month + 2, "March");
  ctrlEditRegional december(utfLocale::Month + 11, "December");
  Scene scene;
  ctrlEdit_Date edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 140, 22);
  edit.DateSet(2024, 3, 5);
  // The month name appears only once StyleFocusable is cleared. A focusable edit keeps digits.
  edit.StyleSet(ctrlEdit_Date::StyleMonthName);
  EXPECT_EQ(edit.Caption(), "05/03/2024") << "an editable edit shows digits";
  edit.StyleClear(ctrlWindow::StyleFocusable);
  EXPECT_EQ(edit.Caption(), "05/March/2024");
  // Year 0 shows as 0000, month 13 becomes December, and day 0 becomes 01.
  edit.DateSet(0, 13, 0); // garbage
  EXPECT_EQ(edit.Caption(), "01/December/0000");
}

struct CoordRow {
  const char* name;
  bool latitude;
  double start;
  unsigned decimals;
  const char* script;
  double value;
  int changes;
};

// Here value is the expected ValueGet after the script. S then N returns to the start value, and
// no OnChange fires. A 9 over the tens gives 95.5, which is clamped to 90 and re-formatted.
// Lowercase s and w are accepted. Focus and leave without typing must not replace 51.47781234 with
// the rounded text.
TEST(CtrlEditCoord, Scripts) {
  ctrlEditRegional decimal(utfLocale::Decimal, ".");
  const CoordRow rows[] = {
      {"select-all then a refused digit", false, 12.5, 0, "{Focus}5{Leave}", 12.5, 0},
      {"9 over the tens re-formats after the clamp", true, 45.5, 0, "{Focus}{Home}9{Enter}", 90, 1},
      {"S makes it southern", true, 45.5, 0, "{Focus}S{Enter}", -45.5, 1},
      {"S then N restores it", true, 45.5, 0, "{Focus}sn{Enter}", 45.5, 0},
      {"minute tens refuse 6", true, 45.5, 0, "{Focus}{Home}{Right}{Right}6{Enter}", 45.5, 0},
      {"W on a longitude", false, 7.25, 0, "{Focus}w{Leave}", -7.25, 1},
      {"focus only keeps the unrounded value", true, 51.47781234, 0, "{Focus}{Leave}", 51.47781234,
       0},
  };
  Scene scene;
  for (const CoordRow& r : rows) {
    SCOPED_TRACE(r.name);
    ctrlEdit_Coord edit(&scene.top, r.latitude ? ctrlEdit_Coord::FlagLatitude : 0);
    scene.Place(edit, 10, 10, 160, 22);
    edit.DecimalsSet(r.decimals);
    edit.ValueSet(r.start);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    Script(scene, edit, r.script);
    scene.other.FocusSet();
    EXPECT_NEAR(edit.ValueGet(), r.value, 1e-9);
    EXPECT_EQ(changes, r.changes);
  }
}

TEST(CtrlEditCoord, TextsAndGarbage) {
  ctrlEditRegional decimal(utfLocale::Decimal, ".");
  Scene scene;
  ctrlEdit_Coord lat(&scene.top, ctrlEdit_Coord::FlagLatitude);
  scene.Place(lat, 10, 10, 160, 22);
  lat.ValueSet(51.4778);
  EXPECT_EQ(lat.Caption(), Dms("51", "28", "40", "N"));
  ctrlEdit_Coord lon(&scene.top, 0);
  scene.Place(lon, 10, 40, 160, 22);
  lon.DecimalsSet(1);
  lon.ValueSet(-0.0014);
  // 0.0014 degrees is 5.04 seconds, which shows as 05.0 at one decimal. Focus then widens the
  // degrees to 000.
  EXPECT_EQ(lon.Caption(), Dms("0", "00", "05.0", "W"));
  Script(scene, lon, "{Focus}");
  EXPECT_EQ(lon.Caption(), Dms("000", "00", "05.0", "W"));
  // A typed N on a northern latitude is passed on unhandled.
  Script(scene, lat, "{Focus}");
  // KeyEvent returns false, so the key is left for others.
  EXPECT_FALSE(lat.KeyEvent(ctrlWindow::KeyEv::Char, 'N'));
  scene.other.FocusSet();
  lat.ValueSet(166);
  // For a latitude, ValueSet clamps 166 to 90.
  EXPECT_EQ(lat.ValueGet(), 90);
  lat.ValueSet(std::nan(""));
  EXPECT_EQ(lat.Caption(), "");
  // With NaN the text is empty, so typed 12N and leaving still give NaN and an empty caption.
  Script(scene, lat, "{Focus}12N{Leave}");
  EXPECT_TRUE(std::isnan(lat.ValueGet()));
  EXPECT_EQ(lat.Caption(), "");
  lon.DecimalsSet(4000000000u);
  EXPECT_EQ(lon.Decimals(), ctrlEditFields::MaxDecimals);
}

// MouseEvent is called directly, so the pointer is placed through ctrlMousePos first. right - 2
// lies over the hemisphere letter at the end of the text, and the double click flips it without
// taking focus.
TEST(CtrlEditCoord, DoubleClickOnTheLetterFlipsTheHemisphere) {
  Scene scene;
  ctrlEdit_Coord lat(&scene.top, ctrlEdit_Coord::FlagLatitude);
  scene.Place(lat, 10, 10, 160, 22);
  lat.ValueSet(45.5);
  ctrlTest::Drain();
  int changes = 0;
  lat.OnChange = [&] { ++changes; };
  ctrlMousePos = {lat.Client().right - 2, 10};
  lat.MouseEvent(ctrlWindow::MouseEv::LeftDouble, MK_LBUTTON, 0);
  EXPECT_EQ(lat.ValueGet(), -45.5);
  EXPECT_EQ(changes, 1);
  EXPECT_NE(ctrlFocus, &lat);
  // Over the degrees a double click only selects.
  ctrlTest::Drain();
  ctrlMousePos = {lat.Client().left + 2, 10};
  lat.MouseEvent(ctrlWindow::MouseEv::LeftDouble, MK_LBUTTON, 0);
  EXPECT_EQ(lat.ValueGet(), -45.5);
  EXPECT_EQ(changes, 1);
}

// CoordProbe makes DoOnMouseWheelSteps callable from the test, without a wheel message.
struct CoordProbe : ctrlEdit_Coord {
  using ctrlEdit_Coord::ctrlEdit_Coord;
  using ctrlEdit_Coord::DoOnMouseWheelSteps;
};

TEST(CtrlEditCoord, WheelWeightsAfterACarry) {
  ctrlEditRegional decimal(utfLocale::Decimal, ".");
  Scene scene;
  CoordProbe lon(&scene.top, 0);
  scene.Place(lon, 10, 10, 160, 22);
  int changes = 0;
  lon.OnChange = [&] { ++changes; };
  lon.ValueSet(10 + 5.0 / 60);
  // With 10º05′00″E shown, index 4 is the minute units, so one step adds 1/60 degree.
  lon.CaretMove(4); // the minute units
  lon.DoOnMouseWheelSteps(1);
  EXPECT_EQ(lon.Caption(), Dms("10", "06", "00", "E"));
  lon.ValueSet(9.99999); // shows 10º: the first digit is the tens
  lon.CaretMove(0);
  // The tens weigh 10, and the step is added to the unrounded 9.99999, giving 19.99999.
  lon.DoOnMouseWheelSteps(1);
  EXPECT_NEAR(lon.ValueGet(), 19.99999, 1e-9);
  lon.ValueSet(179.9);
  lon.CaretMove(2);
  // 179.9 plus 1 at the degree units is 180.9, which is clamped to 180.
  lon.DoOnMouseWheelSteps(1);
  EXPECT_EQ(lon.ValueGet(), 180);
  EXPECT_EQ(changes, 3);
}

struct TimeProbe : ctrlEdit_Time {
  using ctrlEdit_Time::ctrlEdit_Time;
  using ctrlEdit_Time::DoOnMouseWheelSteps;
  using ctrlEdit_Time::DoOnSpinSteps;
};

// 55800 s is 15:30:00, and 2 over the hour tens gives 20:30:00 (73800). In 24, the 2 is accepted
// and the 4 refused, so one change remains. In the M:SS row, Home and three Rights skip the colon
// to index 4. There the 7 is refused and the 5 is accepted, giving 100:55 (6055). The last row
// keeps 3725.44 while the zero-decimal caption shows 1:02:05.
TEST(CtrlEditTime, Scripts) {
  ctrlEditRegional separator(utfLocale::TimeSeparator, ":");
  ctrlEditRegional decimal(utfLocale::Decimal, ".");
  struct Row {
    const char* name;
    unsigned flags;
    double start;
    const char* script;
    double value;
    const char* caption;
    int changes;
  } rows[] = {
      {"select-all then a refused digit", 0, 55800, "{Focus}7{Leave}", 55800, "15:30:00", 0},
      {"2 over the hour tens", 0, 55800, "{Focus}{Home}2{Enter}", 73800, "20:30:00", 1},
      {"24 is refused", 0, 55800, "{Focus}{Home}24{Enter}", 73800, "20:30:00", 1},
      {"M:SS at 100 minutes", ctrlEdit_Time::FlagMinutes, 6005,
       "{Focus}{Home}{Right}{Right}{Right}75{Enter}", 6055, "100:55", 1},
      {"focus only keeps the unrounded value", 0, 3725.44, "{Focus}{Leave}", 3725.44, "1:02:05", 0},
  };
  Scene scene;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ctrlEdit_Time edit(&scene.top, r.flags);
    scene.Place(edit, 10, 10, 140, 22);
    edit.ValueSet(r.start);
    int changes = 0;
    edit.OnChange = [&] { ++changes; };
    Script(scene, edit, r.script);
    scene.other.FocusSet();
    EXPECT_DOUBLE_EQ(edit.ValueGet(), r.value);
    EXPECT_EQ(edit.Caption(), r.caption);
    EXPECT_EQ(changes, r.changes);
  }
}

TEST(CtrlEditTime, DayRuleSpinAndWheel) {
  ctrlEditRegional separator(utfLocale::TimeSeparator, ":");
  ctrlEditRegional decimal(utfLocale::Decimal, ".");
  Scene scene;
  TimeProbe edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 140, 22);
  // An editable time stores 86400 as 86399. The non-focusable edit below keeps 86400 and shows
  // 24:00:00.
  edit.ValueSet(86400);
  EXPECT_EQ(edit.ValueGet(), 86399);
  edit.DecimalsSet(1);
  edit.ValueSet(3725.4);
  EXPECT_EQ(edit.Caption(), "1:02:05.4");
  edit.ValueSet(59.96);
  EXPECT_EQ(edit.Caption(), "0:01:00.0");
  edit.ValueSet(0);
  // A spin down from 0 stays at 0.
  edit.DoOnSpinSteps(-1);
  EXPECT_EQ(edit.ValueGet(), 0);
  edit.ValueSet(9 * 3600 + 15 * 60 + 0.5);
  EXPECT_EQ(edit.Caption(), "9:15:00.5");
  // Index 3 is the minute units (+60 s) and index 8 the tenths (+0.1 s).
  edit.CaretMove(3);
  edit.DoOnMouseWheelSteps(1);
  EXPECT_EQ(edit.Caption(), "9:16:00.5");
  edit.CaretMove(8);
  edit.DoOnMouseWheelSteps(1);
  EXPECT_EQ(edit.Caption(), "9:16:00.6");
  edit.ValueSet(HUGE_VAL);
  EXPECT_EQ(edit.Caption(), "");
  // A spin on a non-finite value leaves it NaN.
  edit.DoOnSpinSteps(1);
  EXPECT_TRUE(std::isnan(edit.ValueGet()));

  TimeProbe shown(&scene.top, 0);
  shown.StyleClear(ctrlWindow::StyleFocusable);
  shown.ValueSet(86400);
  EXPECT_EQ(shown.ValueGet(), 86400);
  EXPECT_EQ(shown.Caption(), "24:00:00");
}

} // namespace
