// The debugger channel and the internal fatal error.
#pragma once

// Sends a UTF-8 message, newline-terminated, to the debugger. Empty messages
// and messages that start with "\n" are not sent.
void dbgOut(const char* message);

// A programming error that ordinary input cannot reach: the message (if any)
// goes to the debugger, then a breakpoint exception is raised.
[[noreturn]] void fatalInternal(const char* message);
