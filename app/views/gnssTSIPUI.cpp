/*
 * Extends the base receiver view with TSIP timing edits, status texts and flag lists. Layout and
 * Paint both recompute TSIPLayout from the current metrics, so placed boxes and painted captions
 * agree. Refresh copies the decoder's values. The flag lists are only painted, so Refresh compares
 * the current flags with painted_ and invalidates only on a difference.
 */
#include "app/views/gnssTSIPUI.h"

gnssTSIP::UI::UI(ctrlWindow* parent, unsigned flags) : gnss::UI(parent, flags) {
  latitude->DecimalsSet(4);
  longitude->DecimalsSet(4);
  time->DecimalsSet(3);
  tdop = NumberMake(nullptr, -2);
  weekNumber = NumberMake(nullptr, 0, true);
  weekTime = NumberMake("s", 0, true);
  utcOffset = NumberMake("s", 0, true);
  clockBias = NumberMake("ns", -2);
  biasRate = NumberMake("ppb", -2);
  ppsError = NumberMake("ps", 0);
  receiverMode = TextMake();
  decodingStatus = TextMake();
  temperature = NumberMake("\xC2\xB0" "C", -1);
  for (ctrlWindow* c : std::initializer_list<ctrlWindow*>{
           tdop, weekNumber, weekTime, utcOffset, clockBias, biasRate, ppsError, receiverMode,
           decodingStatus, temperature})
    c->Show();
}

gnssTSIP::UI::~UI() = default;

void gnssTSIP::UI::Layout() {
  BaseControlsPlace();
  const viewFormat::TSIPBoxes b = viewFormat::TSIPLayout(MetricsNow());
  Place(tdop, b.tdop);
  Place(weekNumber, b.weekNumber);
  Place(weekTime, b.weekTime);
  Place(utcOffset, b.utcOffset);
  Place(clockBias, b.clockBias);
  Place(biasRate, b.biasRate);
  Place(ppsError, b.ppsError);
  Place(receiverMode, b.receiverMode);
  Place(decodingStatus, b.decodingStatus);
  Place(temperature, b.temperature);
  HeightLimitsSet(b.minHeight, MaxHeight());
  WidthLimitsSet(b.width, b.width);
}

void gnssTSIP::UI::Paint() {
  gnss::UI::Paint(); // leaves the text colour selected
  CaptionRowsPaint(viewFormat::TSIPCaptions, viewFormat::TSIPCaptionCount);
  const viewFormat::Metrics m = MetricsNow();
  const viewFormat::TSIPBoxes b = viewFormat::TSIPLayout(m);
  // These three captions are drawn, in order, into the three side-caption boxes TSIPLayout
  // returns.
  static const char* const kSide[] = {"RX Mode", "Decode status", "Temperature"};
  for (int i = 0; i < 3; ++i) {
    const viewFormat::Box& s = b.sideCaptions[i];
    const RECT box{s.x, s.y, s.x + LONG(s.width), s.y + LONG(s.height)};
    TextDraw(&box, kSide[i], 14, 0, nullptr);
  }

  // Each flag line takes the text height plus 2; with T = 14 the lines fall at y = 0, 16, 32 and
  // so on.
  const int X = b.flagsX, right = X + int(b.flagsWidth), step = int(m.T) + 2;
  int y = 0;
  for (const viewFormat::FlagListLine& l : viewFormat::FlagLists(FlagsNow())) {
    const bool heading = l.kind == viewFormat::FlagListLine::Heading;
    // Headings start at the column's left edge; every other line is indented by 10.
    const RECT box{heading ? X : X + 10, y, right, y + LONG(m.T)};
    // Headings use the theme text colour, timing lines the caption colour, and all other lines the
    // colour carried by the line itself.
    ColourSet(heading                                        ? ctrlTheme::TextColour
              : l.kind == viewFormat::FlagListLine::Timing ? ctrlTheme::CaptionColour
                                                           : l.colour,
              true);
    TextDraw(&box, l.text.c_str(), 13, 0, nullptr);
    y += step;
  }
}

// A model of another type yields a default-constructed state, so the lists show no decoder flags.
viewFormat::FlagState gnssTSIP::UI::FlagsNow() const {
  const gnssTSIP* tsip = dynamic_cast<const gnssTSIP*>(Model());
  return tsip ? viewFormat::FlagStateOf(*tsip) : viewFormat::FlagState{};
}

void gnssTSIP::UI::Refresh() {
  gnss::UI::Refresh();
  const gnssTSIP* tsip = dynamic_cast<const gnssTSIP*>(Model());
  if (!tsip)
    return;
  ValueShow(tdop, tsip->tdop);
  const viewFormat::FlagState now = FlagsNow();
  // The date and time captions depend on the timing flags, so they are reset on each refresh along
  // with the values.
  dateCaption->CaptionSet(viewFormat::DateCaption(now.timing));
  timeCaption->CaptionSet(viewFormat::TimeCaption(now.timing));
  // The week is shown only once the decoder has reported it; before that it shows as unreported.
  IntegerShow(weekNumber, tsip->weekReported ? tsip->fullWeek : gnss::Unreported);
  IntegerShow(weekTime, tsip->weekTime);
  IntegerShow(utcOffset, tsip->utcOffset);

  const viewFormat::UnitValue bias = viewFormat::ClockBias(tsip->ppsOffset);
  // Unit and resolution are set before the value so that ValueShow formats it in the range
  // ClockBias chose; the bias rate below follows the same order.
  clockBias->UnitSet(bias.unit);
  clockBias->ResolutionSet(bias.resolution);
  ValueShow(clockBias, bias.value);
  const viewFormat::UnitValue rate = viewFormat::BiasRate(tsip->clockOffset);
  biasRate->UnitSet(rate.unit);
  biasRate->ResolutionSet(rate.resolution);
  ValueShow(biasRate, rate.value);
  // The quantisation is scaled by 1e12 to match the edit's ps unit.
  ValueShow(ppsError, double(tsip->quantisation) * 1e12);

  // Empty until the receiver reports them.
  receiverMode->TextSet(tsip->receiverMode == gnssTSIP::ReceiverModeUnreported
                            ? ""
                            : viewFormat::ReceiverModeText(tsip->receiverMode));
  // A decoding status of 0xFF shows as blank instead of being looked up.
  decodingStatus->TextSet(
      tsip->decodingStatus == 0xFF ? "" : viewFormat::DecodingStatusText(tsip->decodingStatus));
  ValueShow(temperature, tsip->temperature);

  // Only a change in the flag state repaints the whole view; unchanged flags leave the last
  // painted lists in place.
  if (!(now == painted_)) {
    painted_ = now;
    Invalidate(true); // the flag lists
  }
}
