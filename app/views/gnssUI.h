// The base of the receiver views: a windowless panel attached to one data
// model that shows date, time, position, altitude, speed, track, the DOPs
// and the satellites in view with their signals. The protocol views derive
// from it and add their own fields.
//
// Threads: everything runs on the GUI thread. Source and Refresh are called
// with the connection's decoder lock held, which keeps the receiving thread
// out while the model is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "app/views/viewControls.h"
#include "app/views/viewFormat.h"
#include "engine/gnss.h"
#include "gui/ctrlWindow.h"

class gnss::UI : public ctrlWindow {
public:
  UI(ctrlWindow* parent, unsigned flags);
  ~UI() override;

  // ctrlWindow
  void Paint() override;
  void Layout() override;

  // Attaches the model (null detaches) and refreshes from it at once.
  virtual void Source(gnss* model);
  // Copies the model into the controls; nothing without a model.
  virtual void Refresh();
  // How long any receiver may send nothing before what it last reported is
  // no longer current; a slower one's pace lengthens it.
  static constexpr uint64_t SilenceMs = 3000;
  // The receiver has sent nothing for quietMs. From silenceMs on the model
  // forgets what it reported and the fields empty, once per silence; the
  // next data fills them again. Returns whether the receiver is silent.
  // With the decoder lock held, as Refresh.
  bool Quiet(uint64_t quietMs, uint64_t silenceMs = SilenceMs);

  // Paints a caption table at the current UI scale.
  void CaptionRowsPaint(const viewFormat::CaptionRow* table, size_t count);
  // 0: the caption column's width; 1: the satellite grid's width.
  unsigned ColumnWidth(unsigned kind);
  // One cell of the satellite grid, inside the grid's paint.
  void VisSats_OnCellDraw(uint64_t row, uint64_t column, RECT* cell);

  gnss* Model() const { return model_; }
  // The largest number of signals one grid row has listed; only grows.
  uint64_t SignalColumns() const { return signalColumns_; }
  // What the grid shows: the satellite list as the last Refresh copied it.
  const std::vector<gnss::VisSat>& Shown() const { return shown_; }

  ctrlLabel* dateCaption = nullptr;
  ctrlLabel* timeCaption = nullptr;
  ctrlEdit_Date* date = nullptr;
  ctrlEdit_Time* time = nullptr;
  ctrlEdit_Coord* latitude = nullptr;
  ctrlEdit_Coord* longitude = nullptr;
  ctrlEdit_Val* altitude = nullptr;
  ctrlEdit_Val* seaLevel = nullptr;
  ctrlEdit_Val* speed = nullptr;
  ctrlEdit_Val* track = nullptr;
  ctrlEdit_Val* hdop = nullptr;
  ctrlEdit_Val* vdop = nullptr;
  ctrlEdit_Val* pdop = nullptr;
  ctrlGrid* satellites = nullptr;

protected:
  viewFormat::Metrics MetricsNow() const;
  // Places the controls every view shows and leaves the size limits alone:
  // a view that is wider sets its own once, since setting the base width
  // first would resize it twice per layout, and every resize asks for
  // another layout.
  viewFormat::BaseBoxes BaseControlsPlace();
  static void Place(ctrlWindow* control, const viewFormat::Box& box);

  // A read-only, right-aligned, unclamped number edit; `integer` makes it
  // hold whole numbers. A unit also drops the SI prefix.
  ctrlEdit_Val* NumberMake(const char* unit, int32_t resolution, bool integer = false);
  ctrlEdit_Text* TextMake();

  // Values from the model. A value the receiver has not reported (NaN), or
  // one that is not a finite number, shows as an empty field.
  static void ValueShow(ctrlEdit_Val* edit, double value);
  static void IntegerShow(ctrlEdit_Val* edit, double value);
  static void TimeShow(ctrlEdit_Time* edit, double seconds);
  static void CoordShow(ctrlEdit_Coord* edit, double degrees);
  void DateShow(const gnss& m);

private:
  gnss* model_ = nullptr;
  uint64_t signalColumns_ = 1;
  bool silent_ = false;
  // Copied under the model's lock at Refresh: the paint reads only this, so
  // a row never mixes two satellites and never lies past the list.
  std::vector<gnss::VisSat> shown_;
};
