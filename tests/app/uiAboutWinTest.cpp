// The About box: its texts, a layout that follows the text column and stays
// centred, and link buttons that open their target and close the box.
#include "app/uiAbout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/appInfo.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlLabel.h"
#include "tests/app/appTestUtil.h"

namespace {

std::vector<std::wstring> opened;
void RecordOpen(const std::wstring& target) { opened.push_back(target); }

uiAbout* Make() {
  return new uiAbout(static_cast<ctrlWindow*>(nullptr), "Orbilux", appVersionText, appWebAddress,
                     appWebAddress, appMailAddress, appNotice);
}

TEST(AboutBox, TextsLogoAndLayout) {
  uiAbout* about = Make();
  EXPECT_EQ(about->Caption(), "About");
  EXPECT_EQ(about->ProductLabel()->Caption(), "Orbilux");
  EXPECT_EQ(about->VersionLabel()->Caption(), "Version 1.0.5.5");
  EXPECT_EQ(about->NoticeLabel()->Caption(), appNotice);
  EXPECT_EQ(about->WebButton()->Caption(), "https://orbilux.example");
  EXPECT_EQ(about->MailButton()->Caption(), "support@orbilux.example");
  EXPECT_EQ(about->Logo().Width, 142u);
  EXPECT_EQ(about->Logo().Height, 104u);
  EXPECT_EQ(about->Logo().BitsPerPixel, 32);
  const int centreX = about->X() + int(about->Width()) / 2;
  const int centreY = about->Y() + int(about->Height()) / 2;
  about->Show();
  ASSERT_TRUE(apptest::Pump([&] { return about->MailButton()->Y() > 0; }));
  // The column's widest item and the logo scaled to the column's height.
  const unsigned R = 18;
  const unsigned H = about->ProductLabel()->ContentHeight() + about->VersionLabel()->ContentHeight() +
                     about->NoticeLabel()->ContentHeight() + 2 * R + 16;
  const int x0 = int(142 * H / 104 + 16);
  EXPECT_EQ(about->ProductLabel()->X(), x0);
  EXPECT_EQ(about->MailButton()->Y() + int(R) + 8, int(about->Height()));
  EXPECT_NEAR(about->X() + int(about->Width()) / 2, centreX, 2);
  EXPECT_NEAR(about->Y() + int(about->Height()) / 2, centreY, 2);
  about->Delete();
}

TEST(AboutBox, EachLinkOpensAndCloses) {
  uiAbout::LinkOpen = RecordOpen;
  struct Case {
    bool web;
    const wchar_t* target;
  };
  for (const Case& c : {Case{true, L"https://orbilux.example"},
                        Case{false, L"mailto:support@orbilux.example"}}) {
    opened.clear();
    uiAbout* about = Make();
    ctrlWindow::RunInUIThread(
        [about, web = c.web] { (web ? about->WebButton() : about->MailButton())->DoOnClick(); },
        true);
    // The modal loop ends with the click and deletes the box.
    EXPECT_EQ(about->ShowModal(true), -1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], c.target);
  }
}

} // namespace
