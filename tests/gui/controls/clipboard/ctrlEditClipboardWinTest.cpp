// One round trip through the system clipboard, run alone: every test
// process shares it.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/ctrlEdit_Base.h"
#include "tests/gui/controls/ctrlEditWinUtil.h"

namespace {

using editTest::Scene;
using editTest::Script;

TEST(CtrlEditClipboard, CopyAndPasteThroughTheSystem) {
  Scene scene;
  ctrlEdit_Text from(&scene.top, 0);
  scene.Place(from, 10, 10, 200, 22);
  from.TextSet("t\xC3\xA9st \xF0\x9F\x98\x80");
  ctrlEdit_Text to(&scene.top, 0);
  scene.Place(to, 10, 40, 200, 22);
  to.TextSet("<>");

  Script(scene, from, "{Focus}{Ctrl+}\x03{Ctrl-}");
  // What other programs read: UTF-16 with its terminating zero.
  ASSERT_TRUE(OpenClipboard(scene.top.Handle()));
  HANDLE block = GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(block, nullptr);
  const auto* text = static_cast<const wchar_t*>(GlobalLock(block));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::wstring(text), L"t\u00E9st \U0001F600");
  GlobalUnlock(block);
  CloseClipboard();

  Script(scene, to, "{Focus}{Home}{Right}{Ctrl+}\x16{Ctrl-}{Leave}");
  EXPECT_EQ(to.Caption(), "<t\xC3\xA9st \xF0\x9F\x98\x80>");

  // An empty clipboard leaves the text and its selection alone.
  ASSERT_TRUE(OpenClipboard(scene.top.Handle()));
  EmptyClipboard();
  CloseClipboard();
  Script(scene, to, "{Focus}{Ctrl+}\x16{Ctrl-}");
  EXPECT_EQ(to.SelectionEnd() - to.SelectionStart(), 8u);
  Script(scene, to, "{Leave}");
  EXPECT_EQ(to.Caption(), "<t\xC3\xA9st \xF0\x9F\x98\x80>");
}

// A block without a terminating zero is read no further than its size.
TEST(CtrlEditClipboard, UnterminatedBlock) {
  Scene scene;
  ctrlEdit_Text edit(&scene.top, 0);
  scene.Place(edit, 10, 10, 200, 22);
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 3 * sizeof(wchar_t));
  ASSERT_NE(block, nullptr);
  auto* p = static_cast<wchar_t*>(GlobalLock(block));
  p[0] = L'a';
  p[1] = L'b';
  p[2] = L'c';
  GlobalUnlock(block);
  ASSERT_TRUE(OpenClipboard(scene.top.Handle()));
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, block))
    GlobalFree(block);
  CloseClipboard();
  Script(scene, edit, "{Focus}{Ctrl+}\x16{Ctrl-}{Leave}");
  // Nothing past the block's end is read (the system may take its last
  // unit for the terminator).
  const std::string got = edit.Caption();
  EXPECT_TRUE(got == "abc" || got == "ab") << got;
}

} // namespace
