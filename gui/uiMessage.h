// Message boxes. For now the system's own box stands in for the toolkit's:
// same call, same answers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ctrlWindow;
class ctrlForm;

class uiMessage {
public:
  enum Buttons : uint8_t { OK, Yes, No, Cancel, Abort, Retry, Ignore, Closed };

  // Shows the box and returns the chosen button, Closed when it was closed
  // without one. An empty list means OK. With wait false the box is left
  // to run by itself and the call returns Closed at once. The parent gives
  // no owner to the system's box.
  template <class Parent>
  static Buttons Execute(Parent* parent, const std::string& caption, const std::string& text,
                         std::vector<Buttons>& buttons, bool wait);
};
