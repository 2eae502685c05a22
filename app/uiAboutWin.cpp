/*
 * Builds and runs the About box on Windows. The constructor creates the three labels and two
 * buttons from the given texts. Layout sizes the form around them and around the scaled logo, and
 * Paint draws the logo on the left. Each button goes through Opened, which converts the target to
 * UTF-16, hands it to LinkOpen and sets a modal result. The form-parent constructor delegates to
 * the window-parent one, then copies the parent's icon.
 */
#include "app/uiAbout.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cmath>

#include "foundation/utf.h"
#include "gui/controls/ctrlButton.h"
#include "gui/controls/ctrlLabel.h"
#include "gui/ctrlTheme.h"

namespace {

// Centred horizontally, top-aligned.
constexpr unsigned kCentredTop = 7;

void ShellOpen(const std::wstring& target) {
  // The result of ShellExecuteW is not checked; Opened sets the modal result whether or not the
  // link opened.
  ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOW);
}

} // namespace

void (*uiAbout::LinkOpen)(const std::wstring& target) = ShellOpen;

uiAbout::uiAbout(ctrlWindow* parent, const char* product, const char* version,
                 const char* linkText, const char* linkURL, const char* email, const char* notice)
    : ctrlForm(parent, 0, 0, 500, 120, 0x22) {
  CaptionSet("About");
  Center();
  image1_.BitsPerPixel = 32;
  image1_ = appLogo;
  // A null argument becomes an empty string here and in the label and button texts below, so no
  // control is given a null pointer.
  linkURL_ = linkURL ? linkURL : "";
  FrameOptionsSet(0, FrameMaximizeBox | FrameMaximizable | FrameMinimizeBox);

  product_ = new ctrlLabel(this, product ? product : "", kCentredTop, FlagAutoSize);
  product_->TextColourSet(0x2040FF);
  product_->FontSizeSet(18);
  product_->Show();
  version_ = new ctrlLabel(this, std::string("Version ") + (version ? version : ""), kCentredTop,
                           FlagAutoSize);
  version_->TextColourSet(0xFFFF00);
  version_->FontSizeSet(14);
  version_->Show();
  notice_ = new ctrlLabel(this, notice ? notice : "", kCentredTop, FlagAutoSize);
  notice_->Show();
  web_ = new ctrlButton(this, linkText ? linkText : "", FlagAutoSize);
  web_->OnClick = [this] { Opened(linkURL_); };
  web_->Show();
  mail_ = new ctrlButton(this, email ? email : "", FlagAutoSize);
  // The address is built from the button's caption at click time, so the e-mail text is both the
  // visible label and the mailto target.
  mail_->OnClick = [this] { Opened("mailto:" + mail_->Caption()); };
  mail_->Show();
}

uiAbout::uiAbout(ctrlForm* parent, const char* product, const char* version, const char* linkText,
                 const char* linkURL, const char* email, const char* notice)
    : uiAbout(static_cast<ctrlWindow*>(parent), product, version, linkText, linkURL, email,
              notice) {
  // A null form parent still gets the full window-parent construction; only the icon copy is
  // skipped.
  if (parent)
    IconSet(parent->Icon());
}

uiAbout::~uiAbout() = default;

void uiAbout::Opened(const std::string& target) {
  std::wstring wide;
  // LinkOpen takes a wide string, so the UTF-8 target is converted first; ModalResultSet(-1) then
  // ends the modal box.
  utf8To16(wide, target.c_str(), target.size());
  LinkOpen(wide);
  ModalResultSet(-1);
  Invalidate();
}

void uiAbout::Layout() {
  // Button height follows the UI scale: at uiScale 1.25, 18 * 1.25 = 22.5, which rounds up to 23.
  const unsigned R = unsigned(std::ceil(18 * uiScale));
  const unsigned H = product_->ContentHeight() + version_->ContentHeight() +
                     notice_->ContentHeight() + 2 * R + 16;
  // The logo column is the logo scaled to height H with its aspect ratio kept, plus 16. For the
  // 142 x 104 logo and H = 104 that is 142 + 16 = 158. A zero logo height leaves only the 16 and
  // avoids dividing by zero.
  unsigned x0 = (image1_.Height ? image1_.Width * H / image1_.Height : 0) + 16;
  if (image2_.Width)
    x0 += 8 + image2_.Width * H / image2_.Height;
  const unsigned Wc = std::max({product_->ContentWidth(), version_->ContentWidth(),
                                notice_->ContentWidth(), web_->ContentWidth(),
                                mail_->ContentWidth()}) +
                      8;
  int y = 8;
  product_->PositionSet(int(x0), y, Wc, product_->ContentHeight(), false);
  y += int(product_->ContentHeight()) + 4;
  version_->PositionSet(int(x0), y, Wc, version_->ContentHeight(), false);
  y += int(version_->ContentHeight()) + 4;
  notice_->PositionSet(int(x0), y, Wc, notice_->ContentHeight(), false);
  y += int(notice_->ContentHeight()) + 4;
  web_->PositionSet(int(x0), y, Wc, R, false);
  y += int(R) + 4;
  mail_->PositionSet(int(x0), y, Wc, R, false);

  // Grow or shrink about the centre.
  const int width = int(Wc + 8 + x0);
  const int height = y + int(R) + 8;
  // Moving by half the size change keeps the centre fixed: growing from 500 to 560 wide moves X
  // left by 30.
  const int oldWidth = int(Width());
  const int oldHeight = int(Height());
  PositionSet(X() - (width - oldWidth) / 2, Y() - (height - oldHeight) / 2, unsigned(width),
              unsigned(height), false);
}

void uiAbout::Paint() {
  ctrlWindow::Paint();
  // The logo fills the height minus 8-pixel margins at top and bottom, scaled to keep its aspect
  // ratio.
  const int h = int(Height()) - 16;
  // A window too small for the margins, or an empty logo, draws nothing; this also avoids dividing
  // by a zero height.
  if (h <= 0 || !image1_.Height)
    return;
  const unsigned w1 = image1_.Width * unsigned(h) / image1_.Height;
  PixmapDraw(image1_, 8, 8, w1, unsigned(h), 0, 0, image1_.Width, image1_.Height, true);
  if (image2_.Width && image2_.Height) {
    const unsigned w2 = image2_.Width * unsigned(h) / image2_.Height;
    PixmapDraw(image2_, int(w1) + 16, 8, w2, unsigned(h), 0, 0, image2_.Width, image2_.Height,
               true);
  }
}
