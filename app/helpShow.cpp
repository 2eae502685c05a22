#include "app/helpShow.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool HasDrive(const std::wstring& path) {
  return path.size() >= 2 && path[1] == L':' &&
         ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'));
}

bool IsAbsolute(const std::wstring& path) {
  return HasDrive(path) || (!path.empty() && IsSeparator(path[0]));
}

// Where the last element of a path starts.
size_t LastElement(const std::wstring& path) {
  size_t start = HasDrive(path) ? 2 : 0;
  for (size_t i = start; i < path.size(); ++i)
    if (IsSeparator(path[i]))
      start = i + 1;
  return start;
}

// The path without its last element and trailing separators; a root ("C:\",
// "\") keeps its separator, or the file would land in the drive's current
// directory instead of beside the program.
std::wstring Directory(const std::wstring& path) {
  std::wstring dir = path.substr(0, LastElement(path));
  const size_t root = HasDrive(dir) ? 2 : 0;
  while (dir.size() > root + 1 && IsSeparator(dir.back()))
    dir.pop_back();
  return dir;
}

std::wstring Join(const std::wstring& dir, const std::wstring& file) {
  if (IsAbsolute(file) || dir.empty())
    return file;
  if (IsSeparator(dir.back()) || (dir.size() == 2 && HasDrive(dir)))
    return dir + file;
  return dir + L'\\' + file;
}

std::wstring ExtensionReplaced(const std::wstring& path, const wchar_t* extension) {
  const size_t name = LastElement(path);
  const size_t dot = path.rfind(L'.');
  // A leading dot names a file, it starts no extension.
  if (dot != std::wstring::npos && dot > name)
    return path.substr(0, dot) + extension;
  return path + extension;
}

} // namespace

std::wstring helpPath(const std::wstring& program, const wchar_t* file, const wchar_t* topic) {
  std::wstring path = file ? Join(Directory(program), file) : ExtensionReplaced(program, L".chm");
  if (topic) {
    path += L"::";
    path += topic;
  }
  return path;
}
