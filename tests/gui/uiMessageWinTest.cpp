#include "gui/uiMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "tests/gui/guiTestUtil.h"

namespace {

TEST(UiMessageStandIn, WithoutWaitReturnsAtOnceAndShowsTheBox) {
  std::vector<uiMessage::Buttons> buttons;
  EXPECT_EQ(uiMessage::Execute<ctrlWindow>(nullptr, "Stand-in \xC3\xBC", "Line one\nline two",
                                           buttons, false),
            uiMessage::Closed);
  // An empty list means OK.
  EXPECT_EQ(buttons, std::vector<uiMessage::Buttons>{uiMessage::OK});
  const HWND box = guiTest::WaitForBox(L"Stand-in \u00FC");
  ASSERT_NE(box, nullptr);
  std::wstring text = guiTest::BoxText(box);
  EXPECT_NE(text.find(L"Line one"), std::wstring::npos);
  EXPECT_TRUE(guiTest::CloseBox(box));
}

TEST(UiMessageStandIn, WaitsForTheAnswer) {
  struct Case {
    const char* name;
    std::vector<uiMessage::Buttons> buttons;
    WPARAM pressed;
    uiMessage::Buttons answer;
  };
  const Case cases[] = {
      {"yes or no, no", {uiMessage::Yes, uiMessage::No}, IDNO, uiMessage::No},
      {"yes, no, cancel: cancel",
       {uiMessage::Yes, uiMessage::No, uiMessage::Cancel},
       IDCANCEL,
       uiMessage::Cancel},
      {"retry", {uiMessage::Retry, uiMessage::Cancel}, IDRETRY, uiMessage::Retry},
      {"OK", {uiMessage::OK}, IDOK, uiMessage::OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uiMessage::Buttons> buttons = c.buttons;
    auto answer = std::async(std::launch::async, [&] {
      return uiMessage::Execute<ctrlForm>(nullptr, "Answer me", c.name, buttons, true);
    });
    const HWND box = guiTest::WaitForBox(L"Answer me");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    ASSERT_TRUE(guiTest::CloseBox(box, WM_COMMAND, c.pressed));
    EXPECT_EQ(answer.get(), c.answer);
  }
}

} // namespace
