/*
 * Runs the replay tool on the process's standard output and error streams.
 */
#include "tools/replay/replay.h"

int main(int argc, char** argv) { return replayMain(argc, argv, stdout, stderr); }
