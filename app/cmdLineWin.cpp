/*
 * Splits the process's wide command line with the shell's parser, converts each argument to UTF-8,
 * then strips quotes.
 */
#include "app/cmdLine.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

#include "foundation/utf.h"

void cmdLineParse(std::vector<std::string>& args) {
  args.clear();
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  // If parsing fails, the vector stays empty.
  if (!argv)
    return;
  for (int i = 0; i < count; ++i) {
    std::string arg;
    if (argv[i])
      utf16To8(arg, argv[i], wcslen(argv[i]));
    args.push_back(std::move(arg));
  }
  LocalFree(argv);
  cmdLineUnquote(args);
}
