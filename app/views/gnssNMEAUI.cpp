/*
 * Extends the base receiver view with a magnetic-variation number and a fix-quality text. Layout
 * places the base controls first, then the two boxes from NMEALayout, and fixes the width to the
 * base's width. Refresh fills the two boxes only when the model really is an NMEA decoder.
 */
#include "app/views/gnssNMEAUI.h"

gnssNMEA::UI::UI(ctrlWindow* parent, unsigned flags) : gnss::UI(parent, flags) {
  magneticVariation = NumberMake("\xC2\xB0", -1);
  fixQuality = TextMake();
  for (ctrlWindow* c : std::initializer_list<ctrlWindow*>{magneticVariation, fixQuality})
    c->Show();
}

gnssNMEA::UI::~UI() = default;

void gnssNMEA::UI::Paint() {
  gnss::UI::Paint();
  CaptionRowsPaint(viewFormat::NMEACaptions, viewFormat::NMEACaptionCount);
}

void gnssNMEA::UI::Layout() {
  const viewFormat::BaseBoxes base = BaseControlsPlace();
  const viewFormat::NMEABoxes b = viewFormat::NMEALayout(MetricsNow());
  Place(magneticVariation, b.magneticVariation);
  Place(fixQuality, b.fixQuality);
  HeightLimitsSet(b.minHeight, MaxHeight());
  WidthLimitsSet(base.width, base.width);
}

void gnssNMEA::UI::Refresh() {
  gnss::UI::Refresh();
  // Another decoder attached by mistake shows only the common fields.
  const auto* nmea = dynamic_cast<const gnssNMEA*>(Model());
  if (!nmea)
    return;
  ValueShow(magneticVariation, nmea->magneticVariation);
  // The fix quality stays blank until the decoder reports one, rather than showing a looked-up
  // text for an unset value.
  fixQuality->TextSet(nmea->fixQualityReported ? viewFormat::FixQualityText(nmea->fixQuality) : "");
}
