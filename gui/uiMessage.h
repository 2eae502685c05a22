// The toolkit's modal message box: a caption, a text and a row of buttons
// chosen from seven standard ones, laid out to fit and kept on the screen.
// Execute may be called from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/ctrlForm.h"

class ctrlButton;

class uiMessage : public ctrlForm {
public:
  enum Buttons : uint8_t { OK, Yes, No, Cancel, Abort, Retry, Ignore, Closed };

  // Shows the box modally over `parent` (a form also lends its icon) and
  // returns the chosen button, Closed when the box was closed (close box,
  // Alt+F4, Esc) or its parent went away first. An empty list means OK.
  // With wait false the box is queued to the GUI thread and the call
  // returns Closed at once, on any thread: such boxes show one at a time,
  // and one identical to a box already shown or queued is dropped.
  template <class Owner>
  static Buttons Execute(Owner* parent, const std::string& caption, const std::string& text,
                         std::vector<Buttons>& buttons, bool wait);

  // Layout constants (pixels; the button sizes scale with the DPI).
  static constexpr int Margin = 8;
  static constexpr int ButtonGap = 4;
  static constexpr int TextGap = 16;
  static constexpr int MinButtonWidth = 42;
  static constexpr int ButtonHeight = 18;

  // One box asked for, copied so that it can travel to the GUI thread.
  struct Request;

  const std::vector<ctrlButton*>& ButtonList() const { return buttons_; }
  const std::string& Text() const { return text_; }
  // The text as drawn: wrapped to fit the work area.
  const std::string& ShownText() const { return shown_; }

  // ---- ctrlWindow ----
  ~uiMessage() override;
  void Close() override;
  void Paint() override;
  void Layout() override;
  bool KeyEvent(KeyEv kind, unsigned code) override;
  void Focused(bool gained) override;
  LRESULT WindowProc(unsigned message, WPARAM wParam, LPARAM lParam) override;

protected:
  uiMessage(ctrlWindow* parent, const std::string& caption, const std::string& text,
            const std::vector<Buttons>& buttons);

private:
  static Buttons Run(const Request& request, bool wait);
  static void Queue(std::shared_ptr<Request> request);
  // The widest the text may be so that the box fits the work area.
  unsigned TextLimit();

  ctrlButton* KeysButton() const;

  std::vector<ctrlButton*> buttons_;
  ctrlButton* keysButton_ = nullptr; // the button that had the keys last
  std::string text_;
  std::string shown_;
  std::weak_ptr<const void> parentLife_;
  int buttonsTop_ = 0; // where the row of buttons lies after the layout
  unsigned failedPaints_ = 0;
  bool* targetFailed_ = nullptr; // told when this box cannot paint
};
