// Forms: the nesting disable counter, icons, and bringing a form back on
// screen at its first Show.
#include "gui/ctrlForm.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/gui/ctrlTestUtil.h"

namespace {

TEST(CtrlForm, DisablingNests) {
  ctrlForm form(nullptr, 40, 40, 200, 100, 0);
  form.Enable(false);
  form.Enable(false);
  EXPECT_EQ(form.DisableCount(), 2u);
  EXPECT_FALSE(IsWindowEnabled(form.Handle())) << "at once, not by a later post";
  form.Enable(true);
  EXPECT_FALSE(form.IsEnabledSelf()) << "one disable is still open";
  EXPECT_FALSE(IsWindowEnabled(form.Handle()));
  form.Enable(true);
  EXPECT_TRUE(form.IsEnabledSelf());
  EXPECT_TRUE(IsWindowEnabled(form.Handle())) << "at once, on the GUI thread";
  form.Enable(true); // counter already 0: stays enabled
  EXPECT_EQ(form.DisableCount(), 0u);
  EXPECT_TRUE(form.IsEnabledSelf());
  ctrlTest::Drain(); // nothing posted undoes it
  EXPECT_TRUE(IsWindowEnabled(form.Handle()));
}

TEST(CtrlForm, FrameOptionsOfANewForm) {
  ctrlForm form(nullptr, 40, 40, 200, 100, 0);
  EXPECT_EQ(form.FrameOptions(), 0x1F);
  EXPECT_TRUE(form.Flags() & ctrlWindow::FlagFramed);
  const LONG_PTR style = GetWindowLongPtrW(form.Handle(), GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_FALSE(style & WS_THICKFRAME) << "not resizable until asked";
  ctrlForm panel(&form, 0);
  EXPECT_FALSE(panel.IsNative());
  EXPECT_FALSE(panel.Flags() & ctrlWindow::FlagFramed);
}

// Records the WM_SETICON messages sent to windows of this thread.
std::vector<std::pair<HWND, LPARAM>> iconMessages;
LRESULT CALLBACK IconHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code >= 0 && message->message == WM_SETICON)
    iconMessages.emplace_back(message->hwnd, message->lParam);
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(CtrlForm, IconForEverySizeAndClearedWhenDestroyed) {
  const HICON icon = LoadIconW(nullptr, IDI_WARNING);
  auto* form = new ctrlForm(nullptr, 40, 40, 200, 100, 0);
  const HWND handle = form->Handle();
  const LRESULT before = SendMessageW(handle, WM_GETICON, ICON_BIG, 0);
  EXPECT_NE(before, reinterpret_cast<LRESULT>(icon)) << "the default answer without an icon";
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, IconHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(hook, nullptr);
  iconMessages.clear();
  form->IconSet(icon);
  form->IconSet(icon); // the same: nothing sent
  EXPECT_EQ(iconMessages.size(), 1u);
  for (WPARAM size : {WPARAM(ICON_BIG), WPARAM(ICON_SMALL), WPARAM(ICON_SMALL2)})
    EXPECT_EQ(SendMessageW(handle, WM_GETICON, size, 0), reinterpret_cast<LRESULT>(icon)) << size;
  iconMessages.clear();
  form->Delete();
  UnhookWindowsHookEx(hook);
  ASSERT_FALSE(iconMessages.empty());
  EXPECT_EQ(iconMessages.front().first, handle);
  EXPECT_EQ(iconMessages.front().second, 0) << "a null icon before the window goes";
}

TEST(CtrlForm, FirstShowCentresAFormOffScreen) {
  ctrlForm form(nullptr, -5000, 40, 200, 100, 0);
  form.Show();
  ctrlTest::Drain();
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(form.Handle(), MONITOR_DEFAULTTONEAREST), &info));
  const int workCentre = (info.rcWork.left + info.rcWork.right) / 2;
  EXPECT_NEAR(form.X() + 100, workCentre, 20);
  EXPECT_NE(MonitorFromWindow(form.Handle(), MONITOR_DEFAULTTONULL), nullptr);

  // A windowless form outside its parent is centred in it.
  ctrlForm panel(&form, 500, 500, 60, 40, 0);
  panel.Show();
  EXPECT_EQ(panel.X(), (200 - 60) / 2);
  EXPECT_EQ(panel.Y(), (100 - 40) / 2);
  ctrlForm inside(&form, 10, 10, 60, 40, 0);
  inside.Show();
  EXPECT_EQ(inside.X(), 10) << "inside: left where it is";
}

// A form on its way out stays where it is and hidden when shown: a native
// one whose close is still queued, a windowless one destroyed during its
// window's render pass.
TEST(CtrlForm, ClosingFormIsNeitherMovedNorShown) {
  auto* form = new ctrlForm(nullptr, -5000, 40, 200, 100, 0);
  const HWND handle = form->Handle();
  form->Destroy(); // the close waits in the queue
  form->Show();
  EXPECT_EQ(form->X(), -5000) << "centred";
  EXPECT_FALSE(IsWindowVisible(handle));
  ctrlTest::Drain();
  EXPECT_FALSE(IsWindow(handle)) << "not deleted by its close";

  ctrlTest::Probe top(nullptr, 40, 40, 200, 100);
  auto* panel = new ctrlForm(&top, 500, 500, 60, 40, 0);
  int x = 0;
  bool visible = true;
  top.OnEvent = [&](int code) {
    if (code == ctrlWindow::EventPainted && panel) {
      panel->Destroy(); // deleted as the pass ends
      panel->Show();
      x = panel->X();
      visible = panel->State() & ctrlWindow::StateVisible;
      panel = nullptr;
    }
    return false;
  };
  top.Show();
  top.Render();
  EXPECT_EQ(panel, nullptr);
  EXPECT_EQ(x, 500) << "centred";
  EXPECT_FALSE(visible);
  EXPECT_EQ(top.FirstChild(), nullptr);
}

} // namespace
