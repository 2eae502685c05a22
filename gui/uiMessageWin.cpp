#include "gui/uiMessage.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "foundation/utf.h"

namespace {

using Buttons = uiMessage::Buttons;

bool Has(const std::vector<Buttons>& list, Buttons b) {
  return std::find(list.begin(), list.end(), b) != list.end();
}

// The system box offers fixed button sets; take the one that holds the
// requested buttons.
UINT Style(const std::vector<Buttons>& list) {
  if (Has(list, uiMessage::Abort) || Has(list, uiMessage::Ignore))
    return MB_ABORTRETRYIGNORE;
  if (Has(list, uiMessage::Yes) || Has(list, uiMessage::No))
    return Has(list, uiMessage::Cancel) ? MB_YESNOCANCEL : MB_YESNO;
  if (Has(list, uiMessage::Retry))
    return MB_RETRYCANCEL;
  if (Has(list, uiMessage::Cancel))
    return MB_OKCANCEL;
  return MB_OK;
}

Buttons Answer(int id, const std::vector<Buttons>& list) {
  switch (id) {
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

Buttons Show(const std::wstring& caption, const std::wstring& text,
             const std::vector<Buttons>& list) {
  return Answer(MessageBoxW(nullptr, text.c_str(), caption.c_str(), Style(list) | MB_SETFOREGROUND),
                list);
}

} // namespace

template <class Parent>
uiMessage::Buttons uiMessage::Execute(Parent*, const std::string& caption, const std::string& text,
                                      std::vector<Buttons>& buttons, bool wait) {
  if (buttons.empty())
    buttons.push_back(OK);
  std::wstring caption16, text16;
  utf8To16(caption16, caption.c_str(), caption.size());
  utf8To16(text16, text.c_str(), text.size());
  if (wait)
    return Show(caption16, text16, buttons);
  std::thread([caption16, text16, list = buttons] { Show(caption16, text16, list); }).detach();
  return Closed;
}

template uiMessage::Buttons uiMessage::Execute<ctrlWindow>(ctrlWindow*, const std::string&,
                                                           const std::string&,
                                                           std::vector<Buttons>&, bool);
template uiMessage::Buttons uiMessage::Execute<ctrlForm>(ctrlForm*, const std::string&,
                                                         const std::string&, std::vector<Buttons>&,
                                                         bool);
