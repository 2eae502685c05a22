// The main window's keyboard. Each container orders its own children by
// their tab indices (the main window its rows, a receiver view its fields,
// a page its edits); Tab and Shift+Tab walk the whole tree in that order,
// into the view and out of it again, which the toolkit's own step among
// one parent's children cannot. The buttons, combo boxes and page tabs Tab
// reaches take no keys of their own: the window works them, as the mouse
// does.
#include "app/gnssCommUI.h"

#include <algorithm>
#include <memory>

#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlPage.h"

namespace {

// The click a mouse press and release over the button make: a toggle
// changes its state, an unchecked radio button checks itself, and the
// handler runs through the button's guard.
void ButtonClick(ctrlButton& button) {
  const std::weak_ptr<const void> life = button.Life();
  switch (button.KindGet()) {
  case ctrlButton::Radio:
    if (button.Checked())
      return;
    button.CheckedSet(true);
    break;
  case ctrlButton::Toggle:
  case ctrlButton::ToggleHold:
    button.CheckedSet(!button.Checked());
    break;
  default:
    break;
  }
  // Unchecking the rest of a ring runs their handlers, which may destroy
  // this button.
  if (!life.expired())
    button.DoOnClick();
}

// Up and Down step the closed box's selection by one, Home and End go to
// the ends; with none selected, Up takes the last item and Down the first,
// as the wheel does. A change is the user's, and its handler runs.
bool ComboStep(ctrlComboBox& combo, unsigned code) {
  const uint64_t count = combo.Count();
  if (combo.IsOpen() || count == 0)
    return false;
  const uint64_t selection = combo.Selection;
  const bool none = selection >= count;
  uint64_t next;
  switch (code) {
  case VK_UP:
    next = none ? count - 1 : selection - (selection > 0);
    break;
  case VK_DOWN:
    next = none ? 0 : std::min(selection + 1, count - 1);
    break;
  case VK_HOME:
    next = 0;
    break;
  case VK_END:
    next = count - 1;
    break;
  default:
    return false;
  }
  if (next != selection) {
    combo.SelectIndex(next);
    if (combo.OnChange) {
      const auto handler = combo.OnChange; // it may destroy the box
      handler();
    }
  }
  return true;
}

// Left and Right (Up and Down in a list down the side) go to the
// neighbouring tab, Home and End to the ends, past disabled pages, which a
// click cannot choose either; no wrap. A change is the user's, and its
// handler runs.
bool PageStep(ctrlPage& pages, unsigned code) {
  const size_t count = pages.PageCount();
  const size_t active = pages.Active();
  if ((pages.Style() & ctrlPage::StyleNoStrip) || active >= count)
    return false;
  const bool vertical = (pages.Style() & ctrlPage::StyleVertical) != 0;
  // The search starts next to `from` and goes by `step`, modulo 2^64: it
  // ends past either end.
  size_t from, step;
  if (code == (vertical ? VK_UP : VK_LEFT))
    from = active, step = SIZE_MAX;
  else if (code == (vertical ? VK_DOWN : VK_RIGHT))
    from = active, step = 1;
  else if (code == VK_HOME)
    from = SIZE_MAX, step = 1;
  else if (code == VK_END)
    from = count, step = SIZE_MAX;
  else
    return false;
  size_t next = active;
  for (size_t i = from + step; i < count; i += step)
    if (pages.Page(i)->IsEnabled()) {
      next = i;
      break;
    }
  if (next == active)
    return true;
  const std::weak_ptr<const void> life = pages.Life();
  pages.PageSelect(next); // hiding a page may run a handler
  if (!life.expired() && pages.Active() == next && pages.OnChange) {
    const auto handler = pages.OnChange; // it may destroy the pages
    handler();
  }
  return true;
}

// Depth first: every visible, enabled control with a tab index, with its
// children with tab indices after it. Those that take the keyboard are
// the stops; the others keep their places in the order.
void PlacesCollect(ctrlWindow* parent, std::vector<ctrlWindow*>& places) {
  std::vector<ctrlWindow*> indexed;
  for (ctrlWindow* c = parent->FirstChild(); c; c = c->NextSibling())
    if (c->TabIndex() != 0 && (c->State() & ctrlWindow::StateVisible) && c->IsEnabled())
      indexed.push_back(c);
  std::stable_sort(indexed.begin(), indexed.end(), [](const ctrlWindow* a, const ctrlWindow* b) {
    return a->TabIndex() < b->TabIndex();
  });
  for (ctrlWindow* c : indexed) {
    places.push_back(c);
    PlacesCollect(c, places);
  }
}

bool IsStop(const ctrlWindow* c) { return (c->Style() & ctrlWindow::StyleFocusable) != 0; }

bool Inside(const ctrlWindow* c, const ctrlWindow* container) {
  for (; c; c = c->Parent())
    if (c == container)
      return true;
  return false;
}

// The combo box under the parent whose drop-down is open, if any.
ctrlComboBox* OpenCombo(ctrlWindow* parent) {
  for (ctrlWindow* c = parent->FirstChild(); c; c = c->NextSibling()) {
    if (auto* combo = dynamic_cast<ctrlComboBox*>(c); combo && combo->IsOpen())
      return combo;
    if (ctrlComboBox* inner = OpenCombo(c))
      return inner;
  }
  return nullptr;
}

// A key while a drop-down is open goes to the list first, as on Windows:
// the list closes through the box's own path, which gives the mouse back
// and the focus to the box's parent; the focus then goes back to the
// control that had it. False when nothing was open.
bool DropDownClose(ctrlWindow* window, ctrlWindow* focus) {
  ctrlComboBox* combo = OpenCombo(window);
  if (!combo)
    return false;
  const std::weak_ptr<const void> life = focus ? focus->Life() : std::weak_ptr<const void>();
  combo->Opened(false); // an edit losing the focus may destroy a control
  // Its commit may also have hidden or disabled it: then the keys stay
  // with the window.
  if (focus && !life.expired() && ctrlFocus != focus && focus->IsVisible() && focus->IsEnabled() &&
      IsStop(focus))
    focus->FocusSet();
  return true;
}

} // namespace

std::vector<ctrlWindow*> gnssComm::UI::TabStops() {
  std::vector<ctrlWindow*> stops;
  PlacesCollect(this, stops);
  std::erase_if(stops, [](const ctrlWindow* c) { return !IsStop(c); });
  return stops;
}

ctrlWindow* gnssComm::UI::FocusLanding(const ctrlWindow* leaving) {
  if (!ctrlFocus || !Inside(ctrlFocus, leaving))
    return nullptr;
  std::vector<ctrlWindow*> places;
  PlacesCollect(this, places);
  // What lies before it in the order is outside it.
  const auto at = std::find(places.begin(), places.end(), leaving);
  for (auto i = at; i != places.begin();)
    if (IsStop(*--i) && !Inside(*i, leaving))
      return *i;
  for (ctrlWindow* c : places)
    if (IsStop(c) && !Inside(c, leaving))
      return c;
  return nullptr;
}

bool gnssComm::UI::TabMove(ctrlWindow* from, bool back) {
  const std::vector<ctrlWindow*> stops = TabStops();
  if (stops.empty())
    return false;
  const auto at = std::find(stops.begin(), stops.end(), from);
  size_t next;
  if (at == stops.end())
    next = back ? stops.size() - 1 : 0; // from nowhere: the first or the last
  else if (back)
    next = at == stops.begin() ? stops.size() - 1 : size_t(at - stops.begin()) - 1;
  else
    next = size_t(at - stops.begin() + 1) % stops.size();
  stops[next]->FocusSet();
  return true;
}

// As the toolkit's Tab: the focused control's Tab event first, which may
// keep the key; then the step, which goes by the whole window's order.
void gnssComm::UI::TabKey() {
  ctrlWindow* from = ctrlFocus && ctrlFocus->TopWindow() == this ? ctrlFocus : nullptr;
  if (from && from != this) {
    const std::weak_ptr<const void> life = from->Life();
    DropDownClose(this, from);
    if (life.expired() || from->DoOnEvent(EventTab) || life.expired())
      return;
  } else {
    DropDownClose(this, nullptr);
  }
  TabMove(from, GetKeyState(VK_SHIFT) < 0);
}

// A button clicks when the key comes up, so that a held key clicks once;
// an up whose down went elsewhere (a box closed by the down) clicks nothing.
bool gnssComm::UI::KeyEvent(KeyEv kind, unsigned code) {
  ctrlWindow* focus = ctrlFocus && ctrlFocus != this && ctrlFocus->TopWindow() == this &&
                              ctrlFocus->IsEnabled() && ctrlFocus->IsVisible()
                          ? ctrlFocus
                          : nullptr;
  if (kind == KeyEv::KeyDown && DropDownClose(this, focus)) {
    keyButton_ = nullptr; // its up clicks nothing
    keyButtonLife_.reset();
    return true;
  }
  auto* button = dynamic_cast<ctrlButton*>(focus);
  if (button && (code == VK_SPACE || code == VK_RETURN) && kind != KeyEv::Char) {
    if (kind == KeyEv::KeyDown) {
      keyButton_ = button;
      keyButtonLife_ = button->Life();
      keyButtonCode_ = code;
      button->KeyPressBegin(); // a move of the focus ends it
      return true;
    }
    const bool pressed = keyButton_ == button && keyButtonCode_ == code &&
                         !keyButtonLife_.expired() && button->KeyPressEnd();
    keyButton_ = nullptr;
    keyButtonLife_.reset();
    if (pressed)
      ButtonClick(*button);
    return true;
  }
  if (kind == KeyEv::KeyDown) {
    keyButton_ = nullptr; // another key between the down and the up
    keyButtonLife_.reset();
    if (auto* combo = dynamic_cast<ctrlComboBox*>(focus); combo && ComboStep(*combo, code))
      return true;
    if (auto* pages = dynamic_cast<ctrlPage*>(focus); pages && PageStep(*pages, code))
      return true;
  }
  return ctrlForm::KeyEvent(kind, code);
}
