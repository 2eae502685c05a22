// The process command line as UTF-8 arguments. The program has no options:
// element 0 is read only to find the help file when the program's own
// module path cannot be read.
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
