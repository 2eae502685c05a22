// The main window's Tab order. Each container orders its own children by
// their tab indices (the main window its rows, a receiver view its fields,
// a page its edits); Tab and Shift+Tab walk the whole tree in that order,
// into the view and out of it again, which the toolkit's own step among
// one parent's children cannot.
#include "app/gnssCommUI.h"

#include <algorithm>

namespace {

// Depth first: a control with a tab index is a stop when it can take the
// keyboard, and its children with tab indices follow it.
void StopsCollect(ctrlWindow* parent, std::vector<ctrlWindow*>& stops) {
  std::vector<ctrlWindow*> indexed;
  for (ctrlWindow* c = parent->FirstChild(); c; c = c->NextSibling())
    if (c->TabIndex() != 0 && (c->State() & ctrlWindow::StateVisible) && c->IsEnabled())
      indexed.push_back(c);
  std::stable_sort(indexed.begin(), indexed.end(), [](const ctrlWindow* a, const ctrlWindow* b) {
    return a->TabIndex() < b->TabIndex();
  });
  for (ctrlWindow* c : indexed) {
    if (c->Style() & ctrlWindow::StyleFocusable)
      stops.push_back(c);
    StopsCollect(c, stops);
  }
}

} // namespace

std::vector<ctrlWindow*> gnssComm::UI::TabStops() {
  std::vector<ctrlWindow*> stops;
  StopsCollect(this, stops);
  return stops;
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
    if (from->DoOnEvent(EventTab) || life.expired())
      return;
  }
  TabMove(from, GetKeyState(VK_SHIFT) < 0);
}
