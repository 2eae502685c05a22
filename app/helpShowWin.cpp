#include "app/helpShow.h"

#include <windows.h>
#include <htmlhelp.h>

#include <cstring>

#include "app/cmdLine.h"
#include "foundation/utf.h"

namespace {

std::wstring FromAnsi(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (n <= 1)
    return {};
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), n);
  out.resize(size_t(n - 1));
  return out;
}

// The program's own path, from the system: the command line's first
// element holds no folder when the program was started by name through
// PATH.
std::wstring ProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n == 0)
      break;
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    if (path.size() >= 32768) // the longest path there is
      break;
    path.resize(path.size() * 2);
  }
  std::wstring program;
  if (!cmdLineArgs.empty())
    utf8To16(program, cmdLineArgs[0].c_str(), cmdLineArgs[0].size());
  return program;
}

} // namespace

std::wstring helpShowPath(const char* file, const char* topic) {
  const std::wstring program = ProgramPath();
  std::wstring fileName, topicName;
  if (file)
    fileName = FromAnsi(file);
  if (topic)
    utf8To16(topicName, topic, std::strlen(topic));
  return helpPath(program, file ? fileName.c_str() : nullptr, topic ? topicName.c_str() : nullptr);
}

void helpShow(const char* file, const char* topic) {
  const std::wstring path = helpShowPath(file, topic);
  HtmlHelpW(nullptr, path.c_str(), HH_DISPLAY_TOPIC, 0);
}
