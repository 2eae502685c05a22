// The receiver view of a u-blox receiver: the base view's fields, the TDOP,
// the next time pulse (week, time, quantisation error), the protocol
// version, the signal selection buttons and the pages "PPS" (the history of
// the PPS error, the pulse rate and duty) and "RF spectrum" (one graph per RF
// block, for receivers that report it).
//
// The view never talks to the receiver: it stores values in the decoder and
// raises the decoder's requests, which the receiving thread serves.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "app/views/gnssUBXUIRules.h"
#include "app/views/gnssUI.h"
#include "engine/ubx/gnssUBX.h"
#include "gui/graph/ctrlGraphTrace.h"

class ctrlButton;
class ctrlEdit_Val;
class ctrlLabel;
class ctrlPage;

class gnssUBX::UI : public gnss::UI {
public:
  // Style bit: the pulse rate and duty may be edited (a local receiver).
  static constexpr unsigned StylePulseEditable = 0x80;
  // State bit: a signal button was clicked since the last refresh.
  static constexpr unsigned StateSelectionChanged = 0x8000;

  UI(ctrlWindow* parent, unsigned flags);
  ~UI() override;

  // Bit 0x80 makes the rate and duty editable; the other bits are the
  // window's. Hides ctrlWindow::StyleSet: the main window calls it on the view.
  void StyleSet(unsigned bits);
  // What the view shows, for its owner's tests and benchmarks.
  ctrlButton* SignalButton(unsigned button) const { return buttons_[button]; }
  ctrlEdit_Val* RateEdit() const { return rate_; }
  ctrlEdit_Val* DutyEdit() const { return duty_; }
  ctrlEdit_Val* TdopEdit() const { return tdop_; }
  ctrlEdit_Val* PpsWeekEdit() const { return ppsWeek_; }
  ctrlEdit_Val* PpsTimeEdit() const { return ppsTime_; }
  ctrlEdit_Val* PpsErrorEdit() const { return ppsError_; }
  ctrlPage* Pages() const { return pages_; }
  ctrlGraphTrace* PpsGraph() const { return ppsGraph_; }
  const std::vector<ctrlGraphSpectrum*>& SpectrumGraphs() const { return spectra_; }
  // The PPS errors in ns, oldest first. Written by the receiving thread:
  // read it only while the decoder lock is held.
  const std::vector<float>& PpsErrors() const { return history_.Values(); }
  uint16_t ProtocolVersionShown() const { return protocolVersion_; }

  // gnss::UI
  void Source(gnss* decoder) override;
  void Refresh() override;

protected:
  // ctrlWindow
  void Paint() override;
  void Layout() override;

private:
  void RFSpectrumAdd(uint64_t n);
  void ButtonsForModel(uint8_t model);
  void ButtonsShow(const gnssUBX& d);
  void PpsPageLayout();
  // Where the first row of signal buttons lies.
  static int ButtonsTop(const viewFormat::Metrics& m);
  bool PpsPagePainted();
  void RateShow(double hz);
  void DutyShow(double fraction);
  void PulseEdited(bool rateEdited);
  // Receiving thread, inside the decoder lock and the link's lock.
  void TimePulse(const gnssUBX& decoder);
  void Spectrum(uint64_t block, const float* levels, uint64_t count, double firstHz,
                double lastHz, float levelMin, float levelMax);

  gnssUBXUIRules::PpsHistory history_; // receiving thread only
  ctrlEdit_Val* tdop_ = nullptr;
  ctrlEdit_Val* ppsWeek_ = nullptr;
  ctrlEdit_Val* ppsTime_ = nullptr;
  ctrlEdit_Val* ppsError_ = nullptr;
  ctrlButton* buttons_[gnssUBXUIRules::ButtonCount] = {};
  ctrlPage* pages_ = nullptr;
  ctrlWindow* ppsPage_ = nullptr;
  ctrlGraphTrace* ppsGraph_ = nullptr;
  ctrlLabel* rateCaption_ = nullptr;
  ctrlEdit_Val* rate_ = nullptr;
  ctrlLabel* dutyCaption_ = nullptr;
  ctrlEdit_Val* duty_ = nullptr;
  // One per RF block, in block order; owned by the window tree. Changed only
  // on the GUI thread inside the decoder lock, read by the receiving thread.
  std::vector<ctrlGraphSpectrum*> spectra_;
  gnssUBXUIRules::ButtonSet shown_ = gnssUBXUIRules::DefaultShown;
  uint16_t protocolVersion_ = 0;
  gnssUBX* decoder_ = nullptr;         // the attached decoder, not owned

  // What the decoder's callbacks reach the view through. The main window
  // deletes the decoder before it detaches the view, so detaching cannot
  // empty the callbacks; it cuts this link instead, under its lock, which the
  // callbacks hold while they feed the graphs.
  struct Link {
    std::mutex mutex;
    UI* view = nullptr;
  };
  std::shared_ptr<Link> link_;
  void Unlink();
};
