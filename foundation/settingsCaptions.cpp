#include "foundation/settingsCaptions.h"

#include "foundation/startupOrder.h"

std::wstring uiMessageCaptionPath;

// The group first: its captions register into it as they are built, and
// leave it again, in reverse order, at exit. After the toolkit's application
// object and before the graphics objects (see startupOrder.h).
settingsGroup uiMessageCaptions __attribute__((init_priority(1002)))("uiMessage");
settingsItemStr uiMessageCaptionItems[uiMessageCaptionCount] __attribute__((init_priority(1002))) = {
    {&uiMessageCaptions.Items, "OK", "OK"},         {&uiMessageCaptions.Items, "Yes", "Yes"},
    {&uiMessageCaptions.Items, "No", "No"},         {&uiMessageCaptions.Items, "Cancel", "Cancel"},
    {&uiMessageCaptions.Items, "Abort", "Abort"},   {&uiMessageCaptions.Items, "Retry", "Retry"},
    {&uiMessageCaptions.Items, "Ignore", "Ignore"},
};

namespace {
struct CaptionsStep {
  CaptionsStep() { startupRecord("message-box captions"); }
};
CaptionsStep captionsStep __attribute__((init_priority(1002)));
} // namespace

const std::string& uiMessageCaption(unsigned button) {
  static const std::string none;
  if (button >= uiMessageCaptionCount)
    return none;
  if (uiMessageCaptionItems[4].Value.empty())
    settingsGroup::LoadAll(uiMessageCaptionPath);
  return uiMessageCaptionItems[button].Value;
}
