// Feeds a file of receiver bytes to one decoder and prints the data model as
// JSON lines. Tests call replayMain in-process; main.cpp wraps it.
#pragma once

#include <cstdio>

// Returns the process exit code: 0, or 2 for bad options and unreadable files.
int replayMain(int argc, const char* const* argv, std::FILE* out, std::FILE* err);
