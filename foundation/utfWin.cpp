/*
 * Builds an error line from a Windows system error code, with a fixed text when the system has no
 * message for it.
 */
#include "foundation/utf.h"

#include <windows.h>

std::string winErrorText(uint32_t code) {
  std::string text = "Error ";
  // Unsigned decimal with no padding: code 5 gives "Error 5 - ".
  text << utfInt(1, 0, 0, 'u', code) << " - ";
  wchar_t* message = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_FROM_SYSTEM,
                                 nullptr, code, 0x0400, reinterpret_cast<wchar_t*>(&message), 0,
                                 nullptr);
  if (n > 0 && message)
    utf16To8(text, message, n);
  else
    text += "Unknown error !!!";
  if (message)
    LocalFree(message);
  // Strips any trailing CR and LF from the message.
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n'))
    text.pop_back();
  return text;
}
