#include "app/helpShow.h"

#include <windows.h>
#include <htmlhelp.h>

#include <cstring>

#include "app/cmdLine.h"
#include "foundation/dbgOut.h"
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

} // namespace

void helpShow(const char* file, const char* topic) {
  if (cmdLineArgs.empty())
    fatalInternal("helpShow - no program path");
  std::wstring program;
  utf8To16(program, cmdLineArgs[0].c_str(), cmdLineArgs[0].size());
  std::wstring fileName, topicName;
  if (file)
    fileName = FromAnsi(file);
  if (topic)
    utf8To16(topicName, topic, std::strlen(topic));
  const std::wstring path =
      helpPath(program, file ? fileName.c_str() : nullptr, topic ? topicName.c_str() : nullptr);
  HtmlHelpW(nullptr, path.c_str(), HH_DISPLAY_TOPIC, 0);
}
