// The gallery's buttons page: every button kind, every glyph at two sizes,
// wrapped and auto-sized labels, and a message box from a worker thread.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlGlyph.h"
#include "gui/controls/ctrlLabel.h"
#include "gui/ctrlForm.h"
#include "gui/uiMessage.h"

namespace gallery {

// A fixed-size form that shows every ctrlButton kind, the valid glyphs and two label styles.
// Clicks on the Push and Repeat buttons update a shared counter label.
class ButtonsPage : public ctrlForm {
public:
  static constexpr unsigned kWidth = 840;
  static constexpr unsigned kHeight = 360;

  // The kind lambda captures x0 by reference, so each call moves the next button 96 px to the
  // right: Push lands at x 8, Repeat at 104, Radio 1 at 200, and so on along the row at y 24.
  ButtonsPage(int x, int y) : ctrlForm(nullptr, x, y, kWidth, kHeight, 0) {
    CaptionSet("Gallery - buttons");
    BackColourSet(0x402020);
    Label(8, 6, "Kinds");
    int x0 = 8;
    const auto kind = [&](const char* caption, uint8_t k) {
      auto* b = new ctrlButton(this, caption, FlagAutoSize);
      b->KindSet(k);
      b->PositionSet(x0, 24, 90, 24, true);
      b->Show();
      x0 += 96;
      return b;
    };
    kind("Push", ctrlButton::Push)->OnClick = [this] { Count("push"); };
    auto* repeat = kind("Repeat", ctrlButton::Repeat);
    repeat->RepeatDelay = 500;
    repeat->RepeatPeriod = 100;
    repeat->OnClick = [this] { Count("repeat"); };
    ctrlButton* first = nullptr;
    // The first radio button becomes the ring anchor and the later ones join its ring. The loop
    // always runs three times, so first is non-null when it is checked below.
    for (const char* caption : {"Radio 1", "Radio 2", "Radio 3"}) {
      auto* r = kind(caption, ctrlButton::Radio);
      if (first)
        r->RingJoin(*first);
      else
        first = r;
    }
    first->CheckedSet(true);
    kind("Toggle", ctrlButton::Toggle)->CheckedSet(true);
    kind("Hold", ctrlButton::ToggleHold);
    auto* off = kind("Disabled", ctrlButton::Push);
    off->Enable(false);

    Label(8, 56, "Glyphs at 17 and 32 px");
    int i = 0;
    // Glyph codes 1 to 255 that ctrlGlyphValid rejects are skipped without advancing i, so the
    // grid has no gaps. With 23 columns of 36 px, i = 25 gives column 2 and row 1: the small
    // button goes at (80, 98) and the large one at (80, 160).
    for (int g = 1; g < 256; ++g) {
      if (!ctrlGlyphValid(uint8_t(g)))
        continue;
      const int col = i % 23, row = i / 23;
      ++i;
      auto* small = new ctrlButton(this, 8 + col * 36, 76 + row * 22, 19, 19, uint8_t(g), 0);
      small->Show();
      auto* large = new ctrlButton(this, 8 + col * 36, 122 + row * 38, 34, 34, uint8_t(g), 0);
      large->Show();
    }
    auto* disabledGlyph = new ctrlButton(this, 560, 240, 34, 34, ctrlButton::ZoomIn, 0);
    disabledGlyph->Enable(false);
    disabledGlyph->Show();
    auto* disabledHelp = new ctrlButton(this, 600, 240, 34, 34, ctrlButton::Help, 0);
    disabledHelp->Enable(false);
    disabledHelp->Show();

    Label(8, 200, "Labels");
    auto* wrapped = new ctrlLabel(this,
                                  "A wrapped label breaks its text at blanks to its width; a "
                                  "word wider than the label stays whole: Supercalifragilistic.",
                                  0x05, 0);
    wrapped->StyleSet(ctrlLabel::StyleWrap);
    wrapped->BorderStyleSet(1);
    wrapped->PositionSet(8, 220, 220, 80, true);
    wrapped->Show();
    auto* sized = new ctrlLabel(this, "Auto-sized label", 0x05, FlagAutoSize);
    sized->BorderStyleSet(1);
    sized->TextColourSet(-6);
    sized->PositionSet(240, 220, 300, 24, true);
    sized->Show();
    sizedLabel_ = sized;
    counter_ = new ctrlLabel(this, "Clicks: none yet", 0x05, 0);
    counter_->TextColourSet(-4);
    counter_->PositionSet(240, 256, 300, 20, true);
    counter_->Show();

    auto* box = new ctrlButton(this, "Message box from a worker", FlagAutoSize);
    box->PositionSet(8, 312, 220, 26, true);
    box->Show();
    // The worker thread is detached, so the click handler returns at once and nothing joins the
    // thread later.
    box->OnClick = [] {
      std::thread([] {
        std::vector<uiMessage::Buttons> buttons{uiMessage::Yes, uiMessage::No, uiMessage::Cancel};
        uiMessage::Execute<ctrlWindow>(nullptr, "Gallery",
                                       "Opened from a worker thread, which waits for the answer.",
                                       buttons, true);
      }).detach();
    };
  }

  // Counts every paint before the form paints itself, so the count already includes the paint in
  // progress.
  void Paint() override {
    ++Paints;
    ctrlForm::Paint();
  }
  // A ContentWidth of zero means the text has not been measured yet, and the label keeps the 300 x
  // 24 it was given.
  void Layout() override {
    // The auto-sized label takes the size its text measured.
    if (sizedLabel_ && sizedLabel_->ContentWidth())
      sizedLabel_->PositionSet(sizedLabel_->X(), sizedLabel_->Y(), sizedLabel_->ContentWidth(),
                               sizedLabel_->ContentHeight(), false);
  }

  unsigned Paints = 0;

private:
  void Label(int x, int y, const char* text) {
    auto* l = new ctrlLabel(this, text, 0x05, 0);
    l->TextColourSet(-4);
    l->PositionSet(x, y, 400, 18, true);
    l->Show();
  }
  // For example, the second click, made on Push, sets the caption to "Clicks: 2 (last: push)".
  void Count(const char* what) {
    ++clicks_;
    counter_->CaptionSet((std::string("Clicks: ") + std::to_string(clicks_) + " (last: " + what + ")").c_str());
  }

  // Both labels are children of this form. They are kept so that Layout and Count can reach them
  // after the constructor.
  ctrlLabel* sizedLabel_ = nullptr;
  ctrlLabel* counter_ = nullptr;
  unsigned clicks_ = 0;
};

} // namespace gallery
