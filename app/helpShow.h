// Opens the program's compiled HTML help file, which lies beside the
// program's own module, however the program was started.
#pragma once

#include <string>

// file: a name relative to the program's directory, or an absolute one;
// null: the program's own path with the extension ".chm". topic (may be
// null) names a page inside the file. Failures are the viewer's to show.
void helpShow(const char* file, const char* topic);
// The path helpShow gives the viewer.
std::wstring helpShowPath(const char* file, const char* topic);

// The path HTML Help is given: program is the program's path, file as
// above (null for none), topic appended after "::" when not null.
std::wstring helpPath(const std::wstring& program, const wchar_t* file, const wchar_t* topic);
