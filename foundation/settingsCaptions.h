// The message box's button captions: the settings group "uiMessage", one
// string setting per button, each named after its default caption.
#pragma once

#include <string>

#include "foundation/settingsItem.h"

// Indexed by the message box's button value: OK, Yes, No, Cancel, Abort,
// Retry, Ignore.
constexpr unsigned uiMessageCaptionCount = 7;

// The captions file; the program leaves it empty, so no file is read and
// every caption keeps its default.
extern std::wstring uiMessageCaptionPath;

extern settingsGroup uiMessageCaptions;
extern settingsItemStr uiMessageCaptionItems[uiMessageCaptionCount];

// The caption of one button, loading every group first while the captions
// have not been loaded ("Abort" still empty). Empty for another value.
const std::string& uiMessageCaption(unsigned button);
