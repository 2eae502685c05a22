// The modal About box: the logo on the left; the product, the version, a
// notice line and two link buttons (web and e-mail) on the right. Opening
// either link closes the box.
#pragma once

#include <string>

#include "gui/ctrlForm.h"
#include "gui/pixmap.h"

class ctrlButton;
class ctrlLabel;

// The logo: 142 x 104, 24 bits, packed (app/res/artwork.py, tools/pixpack).
extern const pixmap appLogo;

class uiAbout : public ctrlForm {
public:
  uiAbout(ctrlWindow* parent, const char* product, const char* version, const char* linkText,
          const char* linkURL, const char* email, const char* notice);
  // The same, with the parent form's icon.
  uiAbout(ctrlForm* parent, const char* product, const char* version, const char* linkText,
          const char* linkURL, const char* email, const char* notice);
  ~uiAbout() override;

  // ---- ctrlWindow ----
  void Paint() override;
  void Layout() override;

  // Opens a link the way the buttons do; tests replace it.
  static void (*LinkOpen)(const std::wstring& target);

  const pixmapDyn& Logo() const { return image1_; }
  ctrlLabel* ProductLabel() const { return product_; }
  ctrlLabel* VersionLabel() const { return version_; }
  ctrlLabel* NoticeLabel() const { return notice_; }
  ctrlButton* WebButton() const { return web_; }
  ctrlButton* MailButton() const { return mail_; }
  const std::string& LinkURL() const { return linkURL_; }

private:
  void Opened(const std::string& target);

  pixmapDyn image1_;
  pixmapDyn image2_; // a second image slot; stays empty
  std::string linkURL_;
  ctrlLabel* product_ = nullptr;
  ctrlLabel* version_ = nullptr;
  ctrlLabel* notice_ = nullptr;
  ctrlButton* web_ = nullptr;
  ctrlButton* mail_ = nullptr;
};
