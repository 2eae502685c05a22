#include "foundation/settingsCaptions.h"

std::wstring uiMessageCaptionPath;

// The group first: its captions register into it as they are built, and
// leave it again, in reverse order, at exit.
settingsGroup uiMessageCaptions("uiMessage");
settingsItemStr uiMessageCaptionItems[uiMessageCaptionCount] = {
    {&uiMessageCaptions.Items, "OK", "OK"},         {&uiMessageCaptions.Items, "Yes", "Yes"},
    {&uiMessageCaptions.Items, "No", "No"},         {&uiMessageCaptions.Items, "Cancel", "Cancel"},
    {&uiMessageCaptions.Items, "Abort", "Abort"},   {&uiMessageCaptions.Items, "Retry", "Retry"},
    {&uiMessageCaptions.Items, "Ignore", "Ignore"},
};

const std::string& uiMessageCaption(unsigned button) {
  static const std::string none;
  if (button >= uiMessageCaptionCount)
    return none;
  if (uiMessageCaptionItems[4].Value.empty())
    settingsGroup::LoadAll(uiMessageCaptionPath);
  return uiMessageCaptionItems[button].Value;
}
