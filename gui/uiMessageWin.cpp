#include "gui/uiMessage.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <thread>
#include <type_traits>

#include "foundation/settingsCaptions.h"
#include "foundation/utf.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlLabelWrap.h"

namespace {

using Buttons = uiMessage::Buttons;

bool Has(const std::vector<Buttons>& list, Buttons b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

// A button of a box: it never reports a failed target itself, since that
// report would be another box.
class BoxButton : public ctrlButton {
public:
  BoxButton(ctrlWindow* box, const std::string& caption) : ctrlButton(box, caption, FlagAutoSize) {
    targetFailureReported_ = true;
    StyleSet(StyleFocusable);
  }
  // The box works every key, Tab included, so that Shift+Tab steps back
  // along its own row.
  bool KeyEvent(KeyEv, unsigned) override { return false; }
  void Focused(bool gained) override {
    ctrlButton::Focused(gained);
    if (gained && OnKeys)
      OnKeys(this);
  }
  std::function<void(ctrlButton*)> OnKeys;
};

// The system's box, for a box that cannot paint: the nearest fixed button
// set that holds the requested buttons.
Buttons PlatformBox(const std::string& caption, const std::string& text,
                    const std::vector<Buttons>& list) {
  UINT style = MB_OK;
  if (Has(list, uiMessage::Abort) || Has(list, uiMessage::Ignore))
    style = MB_ABORTRETRYIGNORE;
  else if (Has(list, uiMessage::Yes) || Has(list, uiMessage::No))
    style = Has(list, uiMessage::Cancel) ? MB_YESNOCANCEL : MB_YESNO;
  else if (Has(list, uiMessage::Retry))
    style = MB_RETRYCANCEL;
  else if (Has(list, uiMessage::Cancel))
    style = MB_OKCANCEL;
  std::wstring caption16, text16;
  utf8To16(caption16, caption.c_str(), caption.size());
  utf8To16(text16, text.c_str(), text.size());
  switch (MessageBoxW(nullptr, text16.c_str(), caption16.c_str(), style | MB_SETFOREGROUND)) {
  case IDOK:
    return uiMessage::OK;
  case IDYES:
    return uiMessage::Yes;
  case IDNO:
    return uiMessage::No;
  case IDCANCEL:
    return Has(list, uiMessage::Cancel) ? uiMessage::Cancel : uiMessage::Closed;
  case IDABORT:
    return uiMessage::Abort;
  case IDRETRY:
    return uiMessage::Retry;
  case IDIGNORE:
    return uiMessage::Ignore;
  default:
    return uiMessage::Closed;
  }
}

} // namespace

// Everything a box needs, copied, so that it can travel to the GUI thread.
struct uiMessage::Request {
  ctrlWindow* parent = nullptr;
  std::weak_ptr<const void> parentLife;
  bool form = false;
  std::string caption;
  std::string text;
  std::vector<Buttons> buttons;

  bool SameBox(const Request& other) const {
    return caption == other.caption && text == other.text && buttons == other.buttons;
  }
};

namespace {

// Boxes that do not wait, GUI thread only: the one on screen and those
// after it.
struct NoWaitQueue {
  std::deque<std::shared_ptr<uiMessage::Request>> waiting;
  std::shared_ptr<uiMessage::Request> shown;
};
NoWaitQueue noWait;

} // namespace

// ---- Execute ----

template <class Owner>
uiMessage::Buttons uiMessage::Execute(Owner* parent, const std::string& caption,
                                      const std::string& text, std::vector<Buttons>& buttons,
                                      bool wait) {
  auto request = std::make_shared<Request>();
  request->parent = parent;
  if (parent)
    request->parentLife = parent->Life();
  request->form = std::is_same_v<Owner, ctrlForm>;
  request->caption = caption;
  request->text = text;
  request->buttons = buttons;
  if (request->buttons.empty())
    request->buttons.push_back(OK);
  if (!wait) {
    if (IsUIThread() && buttons.empty())
      buttons.push_back(OK);
    RunInUIThread([request] { Queue(request); }, true);
    return Closed;
  }
  if (IsUIThread()) {
    if (buttons.empty())
      buttons.push_back(OK);
    return Run(*request, true);
  }
  Buttons answer = Closed;
  RunInUIThread([&answer, request] { answer = Run(*request, true); }, false);
  return answer;
}

template uiMessage::Buttons uiMessage::Execute<ctrlWindow>(ctrlWindow*, const std::string&,
                                                           const std::string&,
                                                           std::vector<Buttons>&, bool);
template uiMessage::Buttons uiMessage::Execute<ctrlForm>(ctrlForm*, const std::string&,
                                                         const std::string&, std::vector<Buttons>&,
                                                         bool);

void uiMessage::Queue(std::shared_ptr<Request> request) {
  if (noWait.shown && noWait.shown->SameBox(*request))
    return; // the same box is on screen already
  for (const auto& r : noWait.waiting)
    if (r->SameBox(*request))
      return;
  noWait.waiting.push_back(std::move(request));
  if (noWait.shown)
    return; // the box on screen shows the next when it ends
  while (!noWait.waiting.empty()) {
    noWait.shown = std::move(noWait.waiting.front());
    noWait.waiting.pop_front();
    Run(*noWait.shown, false);
    noWait.shown.reset();
  }
}

uiMessage::Buttons uiMessage::Run(const Request& request, bool wait) {
  ctrlWindow* parent = request.parent;
  const auto parentUsable = [&] {
    return parent && !request.parentLife.expired() && !(parent->State() & StateClosing);
  };
  if (parent && request.parentLife.expired())
    return Closed; // its window went away while the box waited
  if (parentUsable())
    parent->Restore();
  bool failed = false;
  auto* box = new uiMessage(parentUsable() ? parent : nullptr, request.caption, request.text,
                            request.buttons);
  box->targetFailed_ = &failed;
  if (request.form && parentUsable())
    box->IconSet(static_cast<ctrlForm*>(parent)->Icon());
  // The default button takes the keys once the box is shown: the system
  // may have focused the box while it was being built, before its buttons
  // existed, and then showing it focuses nothing more.
  box->Show();
  if (!box->buttons_.empty())
    box->buttons_.front()->FocusSet();
  const int result = box->ShowModal(true); // deletes the box
  Buttons answer = Closed;
  if (failed && wait) {
    answer = PlatformBox(request.caption, request.text, request.buttons);
  } else if (failed) {
    // Nobody waits for it: the system's box runs by itself, so that the GUI
    // thread goes on (and retries its paints) meanwhile.
    std::thread([request] { PlatformBox(request.caption, request.text, request.buttons); })
        .detach();
  }
  else if (result > 0 && size_t(result) <= request.buttons.size())
    answer = request.buttons[size_t(result) - 1];
  if (parentUsable())
    parent->FocusBack();
  return answer;
}

// ---- The box ----

uiMessage::uiMessage(ctrlWindow* parent, const std::string& caption, const std::string& text,
                     const std::vector<Buttons>& buttons)
    : ctrlForm(parent, 0, 0, 10, 10, FlagIndependent | FlagDPIAware), text_(text) {
  // Its own failure is never reported: the report would be another box.
  targetReported_ = true;
  if (parent)
    parentLife_ = parent->Life();
  CaptionSet(caption.c_str());
  Center();
  FrameOptionsSet(0, FrameMaximizeBox | FrameMaximizable | FrameMinimizeBox);
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* button = new BoxButton(this, uiMessageCaption(buttons[i]));
    const int result = int(i) + 1;
    button->OnClick = [this, result] {
      modalResult_.store(result);
      Invalidate(true); // wakes the modal loop
    };
    button->OnKeys = [this](ctrlButton* b) { keysButton_ = b; };
    button->Show();
    buttons_.push_back(button);
  }
  // An owner nobody can see: its root is brought back, but only a root that
  // is hidden or minimized (a hidden page of a maximized window leaves the
  // window as it is).
  if (parent && !parent->IsVisible()) {
    ctrlWindow* root = parent;
    while (root->Parent())
      root = root->Parent();
    if (!(root->State() & StateVisible) || (root->State() & StateMinimized)) {
      root->Show();
      root->Restore();
    }
  }
}

uiMessage::~uiMessage() {
  state_.fetch_or(StateClosing);
  if (ctrlWindow* p = Parent(); p && !parentLife_.expired() && !(p->State() & StateClosing))
    p->FocusBack();
}

void uiMessage::Close() { ModalResultSet(-1); }

// As the system's box: Return and Space press the focused button, which
// clicks when the key comes up, so that a held key clicks once and a move of
// the focus meanwhile ends it unclicked; Tab and Shift+Tab go round the row.
bool uiMessage::KeyEvent(KeyEv kind, unsigned code) {
  if (kind == KeyEv::KeyDown && code == VK_ESCAPE) {
    ModalResultSet(-1);
    return true;
  }
  if (buttons_.empty() || kind == KeyEv::Char)
    return ctrlForm::KeyEvent(kind, code);
  const auto at = std::find(buttons_.begin(), buttons_.end(), ctrlFocus);
  ctrlButton* focused = at != buttons_.end() ? *at : nullptr;
  const size_t n = buttons_.size();
  switch (code) {
  case VK_TAB: {
    if (kind != KeyEv::KeyDown)
      return true;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    const size_t i = size_t(at - buttons_.begin());
    const size_t next = !focused ? (back ? n - 1 : 0) : back ? (i + n - 1) % n : (i + 1) % n;
    buttons_[next]->FocusSet();
    return true;
  }
  case VK_RETURN:
  case VK_SPACE:
    // Keys that reach the box while no button has them (a click on its
    // body, another program that took the focus and gave it back) go to the
    // button that had them last.
    if (kind == KeyEv::KeyDown) {
      if (!focused) {
        focused = KeysButton();
        focused->FocusSet();
      }
      focused->KeyPressBegin();
    } else if (focused && focused->KeyPressEnd()) {
      focused->DoOnClick();
    }
    return true;
  default:
    return ctrlForm::KeyEvent(kind, code);
  }
}

// The button that had the keys last: the first until another took them.
ctrlButton* uiMessage::KeysButton() const {
  return std::find(buttons_.begin(), buttons_.end(), keysButton_) != buttons_.end()
             ? keysButton_
             : buttons_.front();
}

// The keys never rest on the box itself: the button that had them last
// takes them back, and shows the mark.
void uiMessage::Focused(bool gained) {
  ctrlForm::Focused(gained);
  if (gained && ctrlFocus == this && !buttons_.empty() && !(state_.load() & StateClosing))
    KeysButton()->FocusSet();
}

LRESULT uiMessage::WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = ctrlForm::WindowProc(message, wParam, lParam);
  if (message == WM_PAINT && !(state_.load() & StateClosing)) {
    // A box that cannot paint hands its question to the system's box.
    failedPaints_ = RenderTarget() ? 0 : failedPaints_ + 1;
    if (failedPaints_ >= 2 && targetFailed_ && !*targetFailed_) {
      *targetFailed_ = true;
      ModalResultSet(-1);
    }
  }
  return result;
}

unsigned uiMessage::TextLimit() {
  RECT window{};
  int frameWidth = 0;
  if (hwnd_ && GetWindowRect(hwnd_, &window))
    frameWidth = int(window.right - window.left) - int(width_);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  int work = 1024;
  if (hwnd_ && GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info))
    work = int(info.rcWork.right - info.rcWork.left);
  return unsigned(std::max(100, work - frameWidth - 2 * Margin));
}

void uiMessage::Paint() {
  ctrlWindow::Paint();
  shown_ = ctrlLabelWrap(text_, TextLimit(),
                         [this](const char* s, size_t n) { return n ? TextSize(s, n).Width : 0u; });
  const TextExtent size = shown_.empty() ? TextExtent{} : TextSize(shown_.c_str(), shown_.size());
  if (size.Height != contentHeight_ || size.Width != contentWidth_) {
    contentHeight_ = size.Height;
    contentWidth_ = size.Width;
    LayoutRequest();
  }
  ColourSet(ctrlTheme::TextColour, true);
  const LONG bottom = buttons_.empty() || buttonsTop_ <= 0
                          ? LONG(size.Height) + Margin
                          : std::min<LONG>(LONG(size.Height) + Margin, buttonsTop_ - Margin);
  const RECT box{Margin, Margin, LONG(width_) - Margin, bottom};
  const RECT clip{0, 0, LONG(width_), bottom};
  TextDraw(&box, shown_.c_str(), Canvas::TextLeading | Canvas::TextTop, shown_.size(), &clip);
}

void uiMessage::Layout() {
  unsigned widest = 0;
  for (ctrlButton* b : buttons_)
    widest = std::max(widest, b->ContentWidth());
  const unsigned bw = std::max(widest, unsigned(std::ceil(MinButtonWidth * uiScale))) + 8;
  const unsigned bh = unsigned(std::ceil(ButtonHeight * uiScale));
  const unsigned pitch = bw + ButtonGap;
  const unsigned row = pitch * unsigned(buttons_.size());
  const unsigned textWidth = contentWidth_, textHeight = contentHeight_;
  int W = int(std::max(textWidth, row)) + 2 * Margin;
  int H = int(textHeight) + TextGap + Margin + int(bh);

  // Kept inside the work area of its monitor: a long text is cut rather
  // than pushing the buttons off the screen.
  RECT window{};
  int frameLeft = 0, frameTop = 0, frameWidth = 0, frameHeight = 0;
  if (hwnd_ && GetWindowRect(hwnd_, &window)) {
    frameLeft = x_ - window.left;
    frameTop = y_ - window.top;
    frameWidth = int(window.right - window.left) - int(width_);
    frameHeight = int(window.bottom - window.top) - int(height_);
  }
  MONITORINFO info{};
  info.cbSize = sizeof info;
  const bool haveWork =
      hwnd_ && GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &info);
  if (haveWork) {
    W = std::min(W, int(info.rcWork.right - info.rcWork.left) - frameWidth);
    H = std::min(H, int(info.rcWork.bottom - info.rcWork.top) - frameHeight);
  }
  W = std::max(W, 1);
  H = std::max(H, int(bh) + 2 * Margin);
  buttonsTop_ = std::min(int(textHeight) + TextGap, H - Margin - int(bh));
  const int x0 = (W - int(row) + ButtonGap) / 2;
  for (size_t k = 0; k < buttons_.size(); ++k)
    buttons_[k]->PositionSet(x0 + int(k * pitch), buttonsTop_, bw, bh, false);

  int x = x_ - (W - int(width_)) / 2;
  int y = y_ - (H - int(height_)) / 2;
  if (haveWork) {
    x = std::clamp(x, int(info.rcWork.left) + frameLeft,
                   std::max(int(info.rcWork.left) + frameLeft,
                            int(info.rcWork.right) - (frameWidth - frameLeft) - W));
    y = std::clamp(y, int(info.rcWork.top) + frameTop,
                   std::max(int(info.rcWork.top) + frameTop,
                            int(info.rcWork.bottom) - (frameHeight - frameTop) - H));
  }
  PositionSet(x, y, unsigned(W), unsigned(H), false);
}
