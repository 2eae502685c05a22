// The process command line as UTF-8 arguments. The program has no options,
// and finds its help file from its own module, not from element 0.
#pragma once

#include <string>
#include <vector>

extern std::vector<std::string> cmdLineArgs;

// Clears the vector and fills it from the process command line, one pair of
// surrounding double quotes removed from each argument.
void cmdLineParse(std::vector<std::string>& args);
// Removes one pair of surrounding double quotes from every element; a lone
// quote becomes empty, a quote at one end only stays.
void cmdLineUnquote(std::vector<std::string>& args);
