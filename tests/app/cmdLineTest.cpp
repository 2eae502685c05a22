#include "app/cmdLine.h"
#include "app/helpShow.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CmdLine, UnquoteRemovesOnePairOfSurroundingQuotes) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {R"("C:\Program Files\Orbilux\Orbilux.exe")", R"(C:\Program Files\Orbilux\Orbilux.exe)"},
      {R"("")", ""},                 // an empty argument
      {R"(")", ""},                  // a lone quote
      {R"("one side)", R"("one side)"},
      {R"(other side")", R"(other side")"},
      {R"(""twice"")", R"("twice")"}, // only one pair goes
      {"plain", "plain"},
      {"", ""},
  };
  std::vector<std::string> args;
  for (const Case& c : cases)
    args.emplace_back(c.in);
  cmdLineUnquote(args);
  ASSERT_EQ(args.size(), std::size(cases));
  for (size_t i = 0; i < args.size(); ++i)
    EXPECT_EQ(args[i], cases[i].out) << "input " << cases[i].in;
}

TEST(CmdLine, ParseFillsFromTheProcessCommandLine) {
  std::vector<std::string> args{"left over"};
  cmdLineParse(args);
  ASSERT_FALSE(args.empty());
  // The test program's own path, whatever quoting started it.
  EXPECT_NE(args[0].find("app_tests"), std::string::npos) << args[0];
  EXPECT_NE(args[0].front(), '"');
  for (const std::string& arg : args)
    EXPECT_NE(arg, "left over");
}

TEST(HelpPath, JoinsTheFileWithTheProgramsDirectory) {
  struct Case {
    const wchar_t* program;
    const wchar_t* file; // null: the program's own name with ".chm"
    const wchar_t* topic;
    const wchar_t* expected;
  };
  const Case cases[] = {
      {LR"(C:\Apps\Orbilux\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(C:\Apps\Orbilux\Orbilux.chm)"},
      {LR"(C:\Apps\Orbilux\Orbilux.exe)", nullptr, nullptr, LR"(C:\Apps\Orbilux\Orbilux.chm)"},
      {LR"(C:\Apps.d\Orbilux)", nullptr, nullptr, LR"(C:\Apps.d\Orbilux.chm)"},
      {LR"(C:\Apps\Orbilux\Orbilux.exe)", L"Orbilux.chm", L"remote.html",
       LR"(C:\Apps\Orbilux\Orbilux.chm::remote.html)"},
      {LR"(C:\Apps\Orbilux\Orbilux.exe)", nullptr, L"/index.html",
       LR"(C:\Apps\Orbilux\Orbilux.chm::/index.html)"},
      // Relative program paths stay relative.
      {LR"(bin\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(bin\Orbilux.chm)"},
      {L"Orbilux.exe", L"Orbilux.chm", nullptr, L"Orbilux.chm"},
      {L"Orbilux.exe", nullptr, nullptr, L"Orbilux.chm"},
      // Separators of either kind, doubled ones too.
      {L"C:/Apps/Orbilux.exe", L"Orbilux.chm", nullptr, LR"(C:/Apps\Orbilux.chm)"},
      {LR"(C:\Apps\\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(C:\Apps\Orbilux.chm)"},
      // At a drive's root, beside the program, not in the drive's current
      // directory.
      {LR"(C:\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(C:\Orbilux.chm)"},
      {LR"(\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(\Orbilux.chm)"},
      {LR"(C:Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(C:Orbilux.chm)"},
      // A file with a directory of its own, and absolute files.
      {LR"(C:\Apps\Orbilux.exe)", LR"(help\Orbilux.chm)", nullptr, LR"(C:\Apps\help\Orbilux.chm)"},
      {LR"(C:\Apps\Orbilux.exe)", LR"(D:\Docs\Other.chm)", nullptr, LR"(D:\Docs\Other.chm)"},
      {LR"(C:\Apps\Orbilux.exe)", LR"(\Docs\Other.chm)", nullptr, LR"(\Docs\Other.chm)"},
      {LR"(C:\Apps\Orbilux.exe)", L"/Docs/Other.chm", nullptr, L"/Docs/Other.chm"},
      // UNC paths keep their server and share.
      {LR"(\\server\share\Orbilux.exe)", L"Orbilux.chm", nullptr, LR"(\\server\share\Orbilux.chm)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(helpPath(c.program, c.file, c.topic), c.expected)
        << "program " << testing::PrintToString(std::wstring(c.program));
}

// The program's own folder, from the system rather than the command line.
std::wstring ProgramFolder() {
  wchar_t image[4096];
  DWORD size = DWORD(std::size(image));
  if (!QueryFullProcessImageNameW(GetCurrentProcess(), 0, image, &size))
    return L"?";
  std::wstring path(image, size);
  return path.substr(0, path.find_last_of(L"\\/"));
}

// However the program was started (by name through PATH, from another
// folder, through a link), the help file is the one beside it.
TEST(HelpShow, OpensTheFileBesideTheProgramHoweverItWasStarted) {
  const std::vector<std::string> saved = cmdLineArgs;
  const std::wstring folder = ProgramFolder();
  ASSERT_NE(folder, L"?");
  for (const char* argument : {"Orbilux", "Orbilux.exe", R"(bin\Orbilux.exe)",
                               R"(C:\Elsewhere\Orbilux.exe)", ""}) {
    SCOPED_TRACE(argument);
    cmdLineArgs = {argument};
    EXPECT_EQ(helpShowPath("Orbilux.chm", nullptr), folder + LR"(\Orbilux.chm)");
    EXPECT_EQ(helpShowPath("Orbilux.chm", "remote.html"), folder + LR"(\Orbilux.chm::remote.html)");
  }
  cmdLineArgs = saved;
}

} // namespace
