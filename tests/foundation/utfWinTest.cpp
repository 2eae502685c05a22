/*
 * Checks the Windows-only helpers. winErrorText formats a system error as "Error <code> - <text>"
 * without a trailing line break, and gives a fixed text for codes the system cannot describe.
 * utf8To16 yields the same UTF-16 pair as the compiler.
 */
#include "foundation/utf.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(WinErrorText, KnownCodeHasTheSystemText) {
  const std::string text = winErrorText(ERROR_FILE_NOT_FOUND);
  const std::string prefix = "Error 2 - ";
  ASSERT_GT(text.size(), prefix.size());
  EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0);
  EXPECT_NE(text.back(), '\n');
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(text.find("Unknown error"), std::string::npos);
}

TEST(WinErrorText, UnknownCode) {
  EXPECT_EQ(winErrorText(0x2FFFFFFF), "Error 805306367 - Unknown error !!!");
}

TEST(Utf16, WcharIsOneUtf16Unit) {
  std::wstring wide;
  utf8To16(wide, "\xF0\x9F\x98\x80", utfAll);
  EXPECT_EQ(wide, L"\U0001F600"); // the compiler's own UTF-16 pair
}

} // namespace
