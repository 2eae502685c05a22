/*
 * Holds the program's argument list and strips one pair of enclosing double quotes from each
 * argument.
 */
#include "app/cmdLine.h"

std::vector<std::string> cmdLineArgs;

void cmdLineUnquote(std::vector<std::string>& args) {
  for (std::string& arg : args) {
    if (arg.empty() || arg.front() != '"' || arg.back() != '"')
      continue;
    arg.erase(0, 1);
    if (!arg.empty())
      arg.pop_back();
  }
}
