#include "app/views/gnssUBXUI.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/sync.h"
#include "foundation/utfLocale.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlEdit_Fields.h"
#include "gui/controls/ctrlEdit_Val.h"
#include "gui/controls/ctrlPage.h"
#include "gui/controls/ctrlSplitter.h"
#include "gui/ctrlTheme.h"
#include "gui/graph/ctrlGraphTrace.h"

using namespace gnssUBXUIRules;

namespace {

unsigned Scaled(double length) {
  return viewFormat::Scaled(length, uiScale);
}

// A time-pulse value the receiver has not reported: an empty box, and no
// value behind it, so that whatever is typed next is a change.
void UnreadShow(ctrlEdit_Val* edit) {
  if (std::isnan(edit->ValueGet()) && edit->Caption().empty())
    return;
  edit->ValueSet(std::nan(""));
  edit->CaptionSet("");
}

// A time-pulse box. Committed with no digit in it (a digit typed and
// erased, a prefix or a point alone) it holds no value rather than 0, a
// stopped pulse or the slowest rate: no edit. Text that is not a plain
// number (a key the box dropped, such as a sign or an exponent, or pasted
// text), text not read as typed, or a value outside the box's range, is
// refused rather than read as another value: nothing is sent. Either way
// the box shows again what it showed before, the receiver's value or
// nothing.
//
// What is read as typed: the number, then a blank, a prefix and the unit,
// each optional, in that order ("10 kHz", "4kHz", "5 hz"). The box draws
// them after the number, and that is where they stand: a digit put inside
// the number belongs to it ("15 Hz", Left, "2" is 125 Hz), one put after
// them does not ("5k3"). A key out of that order, or one the box drops,
// marks the place where it was typed; the mark goes with the text around
// it: an edit that erases or replaces that text, or all of it, takes it
// away, as does an Enter that commits nothing (the box then shows what it
// showed before). A refresh that replaces all of the selected text a key
// was dropped over keeps the mark on the new text ("-", a refresh, "5"
// is still "-5").
class PulseEdit : public ctrlEdit_Val {
public:
  PulseEdit(ctrlWindow* parent, double minimum, double maximum)
      : ctrlEdit_Val(parent, 0), minimum_(minimum), maximum_(maximum) {
    RangeSet(minimum, maximum);
  }
  // After a refusal, once the box shows its old text: the owner shows the
  // receiver's value again, which the text alone may not hold ("off").
  std::function<void()> OnRefused;

  void Apply() override {
    const std::string& text = Caption();
    const bool dropped = !marks_.empty();
    Afresh();
    const bool digits =
        std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    double value = 0;
    if (digits && !dropped && PulseTyped(text, Multiplier(), minimum_, maximum_, value)) {
      const double shown = ValueGet();
      ctrlEdit_Val::Apply();
      // The value shown, typed again, is the owner's to judge: the
      // receiver's may differ from it.
      if (ValueGet() == shown)
        Changed();
      return;
    }
    if (!std::isnan(ValueGet())) {
      Revert();
    } else {
      TextReplace("");
      MarkReverted();
    }
    if (OnRefused)
      OnRefused();
  }

  bool KeyEvent(KeyEv kind, unsigned code) override {
    // Text the program put in since the last key is not what was typed.
    if (Caption() != seen_) {
      Refreshed();
      See();
    }
    if (kind == KeyEv::KeyDown && code == VK_RETURN) {
      const std::weak_ptr<const void> life = Life();
      const bool taken = ctrlEdit_Val::KeyEvent(kind, code);
      if (!life.expired()) {
        Afresh(); // committed, or nothing to commit: the mark is spent
        See();
      }
      return taken;
    }
    const bool typed = kind == KeyEv::Char && code >= 0x20 && (Style() & StyleFocusable);
    const size_t count = Count(), caret = caret_, from = selStart_, to = selEnd_;
    const bool taken = ctrlEdit_Val::KeyEvent(kind, code);
    if (Caption() != seen_)
      Edited(count, caret, from, to);
    if (typed)
      Typed(code, taken);
    See();
    return taken;
  }

  void Focused(bool gained) override {
    // A window activated again reports a gain without a loss: the typing
    // goes on, and so does the mark.
    if (gained && !HasFocus())
      Afresh();
    ctrlEdit_Val::Focused(gained);
  }

private:
  enum class Part : uint8_t { Number, Blank, Prefix, Unit };

  void Afresh() {
    marks_.clear();
    selectionDropped_ = {0, 0};
    part_ = Part::Number;
    unitTyped_ = 0;
  }
  void See() {
    seen_ = Caption();
    seenCount_ = Count();
  }
  // The program replaced the text. A key dropped over all of the old text
  // stands for what replaces all of the new one, as it did for the old.
  void Refreshed() {
    const bool allDropped = selectionDropped_.first == 0 && selectionDropped_.second > 0 &&
                            selectionDropped_.second >= seenCount_;
    const size_t count = Count();
    if (allDropped && count > 0 && selStart_ == 0 && selEnd_ >= count) {
      marks_.assign(1, 0);
      selectionDropped_ = {0, count};
      return;
    }
    Afresh();
  }
  void Mark(size_t at) { marks_.push_back(at); }
  // A key dropped over a selection stands for what replaces it: typing over
  // that same selection next goes on from the key ("-5" over a shown "2").
  void Dropped() {
    if (selStart_ < selEnd_) {
      Mark(selStart_);
      selectionDropped_ = {selStart_, selEnd_};
    } else {
      Mark(caret_);
    }
  }

  // The text changed under the key: from [from, to) of `count` code points,
  // with the caret at `caret`, to what it is now. A mark next to or inside
  // what was erased or replaced goes; the others move with their text.
  void Edited(size_t count, size_t caret, size_t from, size_t to) {
    const size_t now = Count();
    if (now == 0) {
      Afresh();
      return;
    }
    size_t a = from, b = to;
    if (a == b) {
      if (now > count) {
        a = b = caret;
      } else if (caret_ < caret) {
        a = caret_, b = caret; // Backspace
      } else {
        a = caret, b = caret + (count - now); // Delete
      }
    }
    const size_t inserted = now + (b - a) - count;
    const bool replacedDropped =
        b > a && a == selectionDropped_.first && b == selectionDropped_.second;
    selectionDropped_ = {0, 0};
    std::vector<size_t> kept;
    for (size_t at : marks_) {
      if (b > a && at >= a && at <= b && !(replacedDropped && at == a))
        continue;
      if (at > b)
        at -= b - a;
      if (at > a)
        at += inserted;
      kept.push_back(at);
    }
    marks_ = std::move(kept);
    // Erased or replaced up to the end of the number: what follows it is
    // typed again.
    if (b > a && b >= count) {
      part_ = Part::Number;
      unitTyped_ = 0;
    }
  }

  // Where the key belongs in "number, blank, prefix, unit".
  void Typed(unsigned code, bool taken) {
    const std::string& unit = Unit();
    const auto folded = [](unsigned c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const char32_t regional = ctrlEditFields::RegionalChar(utfLocale::Decimal, 0);
    const bool point = code == '.' || (regional && code == regional);
    if (point && taken && Caption() == seen_ && !(selStart_ < selEnd_)) {
      Dropped(); // a second separator the box dropped: "1.2.3"
      return;
    }
    const bool digit = (code >= '0' && code <= '9') || point;
    if (digit && taken) {
      // After what ends the number: "5k3" is not 5.3 k nor 53 k. Put
      // inside the number, it belongs to it.
      if (part_ != Part::Number && caret_ >= Count())
        Mark(caret_ ? caret_ - 1 : 0);
      return;
    }
    // What ends the number, typed inside it, splits it ("1k5").
    if (Count() > 0 && caret_ < Count() && !(selStart_ < selEnd_)) {
      Dropped();
      return;
    }
    if (code == ' ') {
      if (part_ == Part::Number && Count() > 0)
        part_ = Part::Blank;
      return;
    }
    const size_t next = part_ == Part::Unit ? unitTyped_ : 0;
    if (code < 0x80 && next < unit.size() && folded(code) == folded(unsigned(uint8_t(unit[next])))) {
      part_ = Part::Unit;
      unitTyped_ = next + 1;
      return;
    }
    // A prefix the box took: one, before the unit, after a number. A
    // lower-case m before the unit of a box that takes no milli is
    // ambiguous (mHz or MHz).
    const bool prefix = taken && !digit;
    if (prefix && (part_ == Part::Number || part_ == Part::Blank) && Count() > 0 &&
        !(code == 'm' && Multiplier() > 1)) {
      part_ = Part::Prefix;
      return;
    }
    Dropped();
  }

  double minimum_, maximum_;
  // Where keys not read as typed were, as code-point positions between
  // the characters of the text.
  std::vector<size_t> marks_;
  std::pair<size_t, size_t> selectionDropped_{0, 0};
  Part part_ = Part::Number;
  size_t unitTyped_ = 0; // letters of the unit typed, in order
  std::string seen_;     // the text after the last key
  size_t seenCount_ = 0; // its code points
};

// Caption rows of this view, below the base's three.
using viewFormat::KindFull, viewFormat::KindQuarter, viewFormat::KindThird;
const viewFormat::CaptionItem kRow3[] = {
    {KindQuarter, nullptr}, {KindQuarter, nullptr}, {KindQuarter, nullptr}, {KindQuarter, "TDOP"}};
const viewFormat::CaptionItem kRow4[] = {
    {KindThird, "PPS week"}, {KindThird, "PPS time"}, {KindThird, "PPS error"}};
const viewFormat::CaptionItem kRow5[] = {{KindFull, "Constellations"}};
const viewFormat::CaptionRow kCaptionRows[] = {
    {3, kRow3, std::size(kRow3)},
    {4, kRow4, std::size(kRow4)},
    {5, kRow5, std::size(kRow5)},
};

constexpr unsigned TextFlagsRight = 2;       // number edits of the views
constexpr uint8_t TextLeftCentred = 13;      // left-aligned, vertically centred
constexpr unsigned EditEditable = 0x02;
constexpr unsigned ValGeneralFormat = 0x10000;
constexpr unsigned ValNoPrefix = 0x40000;
constexpr unsigned ValUnbounded = 0x20000;
constexpr const char* PulseOffText = "off";
constexpr unsigned ButtonKindToggle = 4;
constexpr COLORREF SpectrumCursorColour = 0x00C0FF;

} // namespace

gnssUBX::UI::UI(ctrlWindow* parent, unsigned flags) : gnss::UI(parent, flags) {
  // Timing receivers: the position to 0.1 mm, the time to the millisecond.
  latitude->DecimalsSet(4);
  longitude->DecimalsSet(4);
  time->DecimalsSet(3);

  tdop_ = NumberMake(nullptr, -2);
  ppsWeek_ = NumberMake(nullptr, 0, true);
  ppsTime_ = NumberMake("s", -1);
  ppsError_ = NumberMake("ps", 0);
  // The window's Show, by name: the number edit has an operation of that
  // name of its own.
  for (ctrlWindow* c : {tdop_, ppsWeek_, ppsTime_, ppsError_})
    c->ctrlWindow::Show();

  for (unsigned b = 0; b < ButtonCount; ++b) {
    auto* button = new ctrlButton(this, gnssUBXUIRules::Caption[b], 0);
    button->KindSet(ButtonKindToggle);
    // Sent with the next refresh, which runs under the decoder lock.
    button->OnClick = [this] { state_.fetch_or(StateSelectionChanged); };
    if (DefaultShown & Bit(Button(b)))
      button->Show();
    buttons_[b] = button;
  }

  pages_ = new ctrlPage(this, 0, 0);
  pages_->Show();
  ppsPage_ = pages_->PageInsert(0, nullptr);
  ppsPage_->CaptionSet("PPS");
  ppsPage_->OnEvent = [this](int code) {
    if (code == EventResized) {
      PpsPageLayout();
      return false;
    }
    return code == EventPainted && PpsPagePainted();
  };

  ppsGraph_ = new ctrlGraphTrace(ppsPage_, 0);
  ppsGraph_->PointSizeSet(1.5f);
  ppsGraph_->TraceFind(0)->ModeSet(0); // points
  ppsGraph_->RangeXSet(0, gnssUBXUIRules::PpsHistory::Capacity);
  ppsGraph_->GridDivXSet(2);
  ppsGraph_->AxisFlagsSet(ppsGraph_->AxisX, true, false, true);
  ppsGraph_->AxisUnitSet(ppsGraph_->AxisX, "s");
  ppsGraph_->GridDivYSet(2);
  ppsGraph_->AxisFlagsSet(ppsGraph_->AxisY, true, false, true);
  ppsGraph_->Show();

  rateCaption_ = new ctrlLabel(ppsPage_, "PPS rate", 14, FlagAutoSize);
  rateCaption_->Show();
  auto* rate = new PulseEdit(ppsPage_, RateMinHz, RateMaxHz);
  rate->OnRefused = [this] {
    if (decoder_)
      RateShow(double(decoder_->rate.load()));
  };
  rate_ = rate;
  rate_->StyleClear(EditEditable);
  rate_->StyleSet(ValGeneralFormat);
  rate_->TextFlags = TextFlagsRight;
  rate_->UnitSet("Hz");
  rate_->OnChange = [this] { PulseEdited(true); };
  rate_->ctrlWindow::Show();
  dutyCaption_ = new ctrlLabel(ppsPage_, "duty", 15, FlagAutoSize);
  dutyCaption_->Show();
  auto* duty = new PulseEdit(ppsPage_, 0.0, 100.0);
  duty->OnRefused = [this] {
    if (decoder_)
      DutyShow(double(decoder_->duty.load()));
  };
  duty_ = duty;
  duty_->StyleClear(EditEditable);
  duty_->StyleSet(ValNoPrefix);
  duty_->TextFlags = TextFlagsRight;
  duty_->UnitSet("%");
  duty_->ResolutionSet(-2);
  duty_->OnChange = [this] { PulseEdited(false); };
  duty_->ctrlWindow::Show();

  // Tab order: the signal buttons, the tab strip (the arrows choose the
  // page), then the pulse edits of the "PPS" page (which take the keys
  // only while editable).
  for (unsigned b = 0; b < ButtonCount; ++b) {
    buttons_[b]->TabIndexSet(b + 1);
    buttons_[b]->StyleSet(StyleFocusable);
  }
  pages_->TabIndexSet(ButtonCount + 1);
  pages_->StyleSet(StyleFocusable);
  ppsPage_->TabIndexSet(1);
  rate_->TabIndexSet(1);
  duty_->TabIndexSet(2);
}

gnssUBX::UI::~UI() {
  state_.fetch_or(StateClosing);
  // From here on no callback of a decoder reaches the graphs, which go with
  // the window tree after this.
  Unlink();
}

void gnssUBX::UI::Unlink() {
  if (!link_)
    return;
  {
    std::lock_guard<std::mutex> guard(link_->mutex);
    link_->view = nullptr;
  }
  link_.reset();
}

void gnssUBX::UI::StyleSet(unsigned bits) {
  if (bits & StylePulseEditable) {
    if (!(style_.fetch_or(StylePulseEditable) & StylePulseEditable)) {
      rate_->StyleSet(EditEditable);
      duty_->StyleSet(EditEditable);
    }
  }
  if (const unsigned rest = bits & ~StylePulseEditable)
    ctrlWindow::StyleSet(rest);
}

// Caller holds the decoder lock.
void gnssUBX::UI::Source(gnss* decoder) {
  // A decoder that outlives the view, or is replaced, never calls into it.
  Unlink();
  decoder_ = static_cast<gnssUBX*>(decoder);
  gnss::UI::Source(decoder);
  if (!decoder_)
    return;
  link_ = std::make_shared<Link>();
  link_->view = this;
  const std::shared_ptr<Link> link = link_;
  gnssUBX* const d = decoder_;
  d->OnTimePulse = [link, d] {
    std::lock_guard<std::mutex> guard(link->mutex);
    if (link->view)
      link->view->TimePulse(*d);
  };
  d->OnRFSpectrum = [link](uint64_t block, const float* levels, uint64_t count, double firstHz,
                           double lastHz, float levelMin, float levelMax) {
    std::lock_guard<std::mutex> guard(link->mutex);
    if (link->view)
      link->view->Spectrum(block, levels, count, firstHz, lastHz, levelMin, levelMax);
  };
  ButtonsForModel(d->model);
}

void gnssUBX::UI::ButtonsForModel(uint8_t model) {
  const ModelSetup setup = ForModel(model);
  shown_ = setup.shown;
  for (unsigned b = 0; b < ButtonCount; ++b) {
    const ButtonSet bit = ButtonSet(1) << b;
    if (setup.shown & bit)
      buttons_[b]->Show();
    else
      buttons_[b]->Hide();
  }
  if (decoder_)
    ButtonsShow(*decoder_);
  if (setup.spectrumGraphs && spectra_.empty())
    RFSpectrumAdd(setup.spectrumGraphs);
  LayoutRequest();
  Invalidate();
}

void gnssUBX::UI::RFSpectrumAdd(uint64_t n) {
  auto* splitter = new ctrlSplitter(pages_, 0, 0, 100, 100, 0);
  pages_->PageInsert(SIZE_MAX, splitter);
  splitter->StyleSet(ctrlSplitter::StyleEqual); // the graphs share the page
  splitter->CaptionSet("RF spectrum");
  for (uint64_t i = 0; i < n; ++i) {
    auto* graph = new ctrlGraphSpectrum(splitter, 0, 0, 100, 100, 0);
    splitter->PaneInsert(SIZE_MAX, graph);
    spectra_.push_back(graph);
    graph->OnEvent = [this](int code) {
      if (code != EventPainted)
        return false;
      // Each spectrum shown asks for the next one.
      if (decoder_)
        decoder_->SpectrumRequest();
      return true;
    };
    // The receiver reports decibels: shown as they come, in "dB".
    graph->StyleSet(ctrlGraph::StyleFromDecibels);
    graph->TraceCountSet(1);
    graph->GridDivXSet(2);
    graph->AxisFlagsSet(graph->AxisX, true, true, true);
    graph->GridDivYSet(2);
    graph->AxisFlagsSet(graph->AxisY, true, false, true);
    ctrlGraph::Cursor* cursor = graph->CursorGroupX->CursorAdd(false);
    cursor->Colour = SpectrumCursorColour;
    // Follows the pointer and shows its frequency.
    cursor->Flags = ctrlGraph::Cursor::FlagDraggable | ctrlGraph::Cursor::FlagFollows |
                    ctrlGraph::Cursor::FlagShowsPosition;
    graph->CursorGroupX->GraphsInvalidate();
  }
}

// GUI thread, decoder lock held by the caller.
void gnssUBX::UI::Refresh() {
  gnss::UI::Refresh();
  gnssUBX* d = decoder_;
  if (!d)
    return;
  if (d->protocolVersion != protocolVersion_) {
    protocolVersion_ = d->protocolVersion;
    Invalidate();
  }
  // A value being typed is not replaced under the user's fingers.
  if (!duty_->Typing())
    DutyShow(double(d->duty.load()));
  ValueShow(ppsError_, d->ppsError * 1e12);
  if (!rate_->Typing())
    RateShow(double(d->rate.load()));
  ValueShow(ppsTime_, d->ppsTime);
  IntegerShow(ppsWeek_, std::isnan(d->ppsTime) ? d->ppsTime : d->ppsWeek);
  ValueShow(tdop_, d->tdop);

  // A click counts only on a selection read from the receiver: made on
  // buttons that claimed nothing, it would switch off what they did not show.
  const bool clicked = state_.fetch_and(~StateSelectionChanged) & StateSelectionChanged;
  if (clicked && d->selectionKnown) {
    // The user's choice goes to the decoder; the buttons keep it until the
    // next refresh shows what the decoder made of it.
    bool on[SelectionBitCount] = {};
    for (unsigned b = 0; b < ButtonCount; ++b)
      on[SelectionBitOf[b]] = buttons_[b]->Checked();
    d->GNSSSelect(on[0], on[1], on[2], on[3], on[4], on[5], on[6], on[7], on[8], on[9], on[10],
                  on[11], on[12], on[13], on[14], on[15], on[16], on[17], on[18]);
    return;
  }
  ButtonsShow(*d);
}

// The receiver's selection, or, while it is unread, no claim: every button
// unchecked and disabled.
void gnssUBX::UI::ButtonsShow(const gnssUBX& d) {
  const ButtonSet checked = d.selectionKnown ? CheckedFromSelection(d.SelectionBits()) : 0;
  const ButtonSet enabled = EnabledFor(d.model, d.selectionKnown, checked);
  for (unsigned b = 0; b < ButtonCount; ++b) {
    buttons_[b]->CheckedSet((checked >> b & 1) != 0);
    const bool on = (enabled >> b & 1) != 0;
    if (buttons_[b]->IsEnabledSelf() != on)
      buttons_[b]->Enable(on);
  }
}

// The receiver's rate, also one the edit does not take (a 10 s period), or
// that it puts out no pulse; nothing while the receiver's is unread.
void gnssUBX::UI::RateShow(double hz) {
  if (std::isnan(hz)) {
    UnreadShow(rate_);
    return;
  }
  // A bounded edit draws a value outside its range as nothing while it is
  // not focused; a typed rate is clamped when it is stored.
  const bool outside = !(hz >= RateMinHz && hz <= RateMaxHz);
  if (outside != ((rate_->Style() & ValUnbounded) != 0)) {
    if (outside)
      rate_->StyleSet(ValUnbounded);
    else
      rate_->StyleClear(ValUnbounded);
  }
  if (!(hz > 0)) {
    if (rate_->Caption() != PulseOffText) {
      rate_->ValueSet(std::nan("")); // whatever is typed next is a change
      rate_->CaptionSet(PulseOffText);
    }
    return;
  }
  ValueShow(rate_, hz);
}

void gnssUBX::UI::DutyShow(double fraction) {
  if (std::isnan(fraction))
    UnreadShow(duty_);
  else
    ValueShow(duty_, fraction * 100);
}

void gnssUBX::UI::PulseEdited(bool rateEdited) {
  gnssUBX* d = decoder_;
  // Only the edited value goes: the other stays the receiver's, which its
  // edit may not hold (no pulse, a rate below the edit's range).
  const double value = (rateEdited ? rate_ : duty_)->ValueGet();
  Pulse p;
  if (!d || !PulseFromEdits(rateEdited ? value : RateMinHz, rateEdited ? 0 : value, p))
    return;
  // The receiving thread reads it only after it has taken the request. The
  // value shown goes again while the receiver's pulse is in doubt: the
  // receiver may have another, and is read before anything is written.
  const bool known = d->PulseKnown();
  if (rateEdited) {
    if (known && p.rateHz == d->rate.load())
      return;
    d->rate.store(p.rateHz);
    d->TimePulseRequest(gnssUBX::PulseRate);
  } else {
    if (known && p.duty == d->duty.load())
      return;
    d->duty.store(p.duty);
    d->TimePulseRequest(gnssUBX::PulseDuty);
  }
}

void gnssUBX::UI::TimePulse(const gnssUBX& decoder) {
  float low = 0, high = 0;
  if (!history_.Add(static_cast<float>(decoder.ppsError * 1e9), low, high))
    return;
  const std::vector<float>& values = history_.Values();
  ppsGraph_->RangeYSet(low, high);
  ppsGraph_->SpanXSet(double(values.size()), false);
  ppsGraph_->SamplesAdd(values.data(), values.size(), 1);
}

void gnssUBX::UI::Spectrum(uint64_t block, const float* levels, uint64_t count, double firstHz,
                           double lastHz, float levelMin, float levelMax) {
  if (block >= spectra_.size())
    return;
  ctrlGraphSpectrum* graph = spectra_[block];
  graph->RangeXSet(firstHz, lastHz);
  graph->SpanXSet(lastHz - firstHz, true);
  {
    syncLock::Guard guard(graph->Lock);
    graph->XOffset = firstHz;
  }
  graph->RangeYSet(levelMin, levelMax);
  graph->SamplesAdd(levels, count, 1);
}

void gnssUBX::UI::Paint() {
  gnss::UI::Paint(); // leaves the text colour selected
  CaptionRowsPaint(kCaptionRows, std::size(kCaptionRows));
  const viewFormat::Metrics m = MetricsNow();
  const int T = int(m.T), R = int(m.R);
  // Under the last row of buttons.
  const int y = ButtonsTop(m) + int(ButtonRows(shown_)) * (R + 4);
  const std::string text = ProtocolVersionText(protocolVersion_);
  const RECT box{0, y, LONG(m.W), y + T};
  TextDraw(&box, text.c_str(), TextLeftCentred, text.size(), nullptr);
}

int gnssUBX::UI::ButtonsTop(const viewFormat::Metrics& m) {
  return viewFormat::RowY(m, 5) + int(m.T) + 2;
}

void gnssUBX::UI::Layout() {
  const viewFormat::BaseBoxes base = BaseControlsPlace();
  const viewFormat::Metrics m = MetricsNow();
  const int T = int(m.T), R = int(m.R);
  const int quarter = int(m.quarter), third = int(m.third);
  const int rowEdits3 = viewFormat::RowY(m, 3) + T + 2;
  Place(tdop_, {3 * (quarter + 4), rowEdits3, m.quarter, m.R});
  const int rowEdits4 = viewFormat::RowY(m, 4) + T + 2;
  ctrlEdit_Val* const row4[] = {ppsWeek_, ppsTime_, ppsError_};
  for (int i = 0; i < 3; ++i)
    Place(row4[i], {i * (third + 4), rowEdits4, m.third, m.R});

  // The buttons of each group fill a three-column grid; the second group
  // starts a new row.
  int y = ButtonsTop(m);
  int column = 0;
  for (unsigned b = 0; b < ButtonCount; ++b) {
    if (b == FirstGroupCount && column != 0) {
      y += R + 4;
      column = 0;
    }
    if (!(shown_ >> b & 1))
      continue;
    Place(buttons_[b], {column * (third + 4), y, m.third, m.R});
    if (++column == 3) {
      column = 0;
      y += R + 4;
    }
  }
  if (column)
    y += R + 4;
  // The version line lies under the last row, and the main window's
  // "Reset" button gets a row of its own under that.
  const unsigned contentHeight = unsigned(y + T);
  contentHeight_ = contentHeight;
  HeightLimitsSet(std::max(base.minHeight, contentHeight) + unsigned(R) + 4, MaxHeight());

  const int pagesX = int(m.W) + 8 + int(m.G);
  const unsigned pagesWidth = Scaled(300);
  pages_->PositionSet(pagesX, 0, pagesWidth, Height(), false);
  const unsigned width = unsigned(pagesX) + pagesWidth;
  WidthLimitsSet(width, width);
  PpsPageLayout();
}

void gnssUBX::UI::PpsPageLayout() {
  const viewFormat::Metrics m = MetricsNow();
  const int T = int(m.T), R = int(m.R);
  const int pageWidth = int(ppsPage_->Width()), pageHeight = int(ppsPage_->Height());
  const int y = pageHeight - R - 4;
  // A label measures itself only when it paints, and one of no width never
  // paints: the first layout measures the caption itself.
  const auto captionWidth = [](ctrlLabel* label) {
    const std::string& text = label->Caption();
    return std::max(label->ContentWidth(), label->TextSize(text.c_str(), text.size()).Width);
  };
  int x = 4;
  const unsigned rateCaptionWidth = captionWidth(rateCaption_);
  rateCaption_->PositionSet(x, y, rateCaptionWidth, unsigned(R), false);
  x += int(rateCaptionWidth) + 5;
  rate_->PositionSet(x, y, Scaled(75), unsigned(R), false);
  x += int(Scaled(75)) + 1;
  const unsigned dutyCaptionWidth = captionWidth(dutyCaption_);
  dutyCaption_->PositionSet(x, y, dutyCaptionWidth, unsigned(R), false);
  x += int(dutyCaptionWidth) + 1;
  duty_->PositionSet(x, y, Scaled(55), unsigned(R), false);
  const int graphTop = T + 8;
  const int graphHeight = std::max(y - 4 - graphTop, 40);
  ppsGraph_->PositionSet(0, graphTop, unsigned(std::max(pageWidth, 0)), unsigned(graphHeight),
                         false);
}

bool gnssUBX::UI::PpsPagePainted() {
  ppsPage_->ColourSet(ctrlTheme::TextColour, true);
  const RECT box{4, 4, 4 + int(Scaled(300)), 4 + int(Scaled(14))};
  static const char kTitle[] = "PPS error history [ns]";
  ppsPage_->TextDraw(&box, kTitle, TextLeftCentred, sizeof kTitle - 1, nullptr);
  return true;
}
