// The program's start-up objects and resources: the order of the static
// initializers, the icon and version resource, and the packed About logo.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/appStartup.h"
#include "foundation/cpuInfo.h"
#include "foundation/dataUnpack.h"
#include "foundation/mem.h"
#include "foundation/settingsCaptions.h"
#include "foundation/startupOrder.h"
#include "foundation/utfLocale.h"
#include "gui/ctrlApp.h"
#include "gui/gfxFactories.h"
#include "gui/pixmap.h"

extern const pixmap appLogo;
extern const uint32_t appLogoChecksum;

namespace {

TEST(AppStartup, StaticObjectsRunInTheirPinnedOrder) {
  // The processor description's file is linked in the program by the
  // vector kernels; here by this reference.
  EXPECT_NE(cpuInfoGet().vendor[0], 0);
  // The recorded start-up names are compared as one vector, so a missing, extra or reordered entry
  // fails the test.
  const std::vector<std::string> order(startupOrder, startupOrder + startupOrderCount);
  EXPECT_EQ(order, (std::vector<std::string>{"exception handler", "icon", "grey palette",
                                             "message-box captions", "graphics objects",
                                             "processor description"}));
  // Only the first entry, the second and the last of the grey palette are checked.
  EXPECT_EQ(appGreyPalette[0], 0x000000u);
  EXPECT_EQ(appGreyPalette[1], 0x101010u);
  EXPECT_EQ(appGreyPalette[15], 0xF0F0F0u);
}

TEST(AppStartup, EverythingIsReadyBeforeTheEntryPoint) {
  // What the toolkit and the foundation build before main.
  EXPECT_EQ(ctrlAppObj.ClassName.rfind(L"VX_Window_ClassName_", 0), 0u);
  EXPECT_NE(gfx.Direct2D, nullptr);
  EXPECT_NE(gfx.DirectWrite, nullptr);
  EXPECT_NE(gfx.Imaging, nullptr);
  EXPECT_EQ(uiMessageCaptions.Name(), "uiMessage");
  EXPECT_EQ(uiMessageCaptions.Items.size(), 7u);
  // appStartupFinish is called before the locale table is read, so the Decimal entry is expected
  // to be filled by then.
  appStartupFinish();
  EXPECT_FALSE(utfLocaleTable()[utfLocale::Decimal].empty());
}

TEST(AppResources, IconAndVersion) {
  ASSERT_NE(appIcon, nullptr) << "no MAINICON resource";
  ICONINFO info{};
  // GetIconInfo hands back bitmaps that the caller must delete, which is why both are deleted
  // below.
  ASSERT_TRUE(GetIconInfo(appIcon, &info));
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(bitmap.bmWidth, GetSystemMetrics(SM_CXICON));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);

  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, data.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The root block "\\" yields the fixed-size version structure.
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00050005u);
  wchar_t* text = nullptr;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &length));
  EXPECT_EQ(std::wstring(text), L"1.0.5.5");
}

// Each byte is XORed in and the hash then multiplied, so both the bytes and their order change the
// result.
uint32_t Fnv1a(const uint8_t* data, size_t n) {
  uint32_t h = 0x811C9DC5;
  for (size_t i = 0; i < n; ++i)
    h = (h ^ data[i]) * 0x01000193;
  return h;
}

TEST(AppResources, LogoUnpacksToTheDrawnPixels) {
  EXPECT_EQ(appLogo.Width, 142u);
  EXPECT_EQ(appLogo.Height, 104u);
  EXPECT_EQ(appLogo.BitsPerPixel, -24);
  uint8_t* raw = nullptr;
  size_t length = 0;
  ASSERT_TRUE(dataUnpack(appLogo.Pixels, appLogo.PixelBytes, &raw, &length));
  // 4 x ceil(24 x 142 / 32) = 4 x 107 = 428 bytes a row: 426 of pixels and 2 of padding.
  const size_t stride = pixmapStride(24, 142);
  ASSERT_EQ(length, stride * 104);
  EXPECT_EQ(Fnv1a(raw, length), appLogoChecksum);

  pixmapDyn logo;
  logo.BitsPerPixel = 32;
  // Assigning converts the compressed 24-bit data into this buffer's 32 bits.
  logo = appLogo;
  ASSERT_EQ(logo.Width, 142u);
  ASSERT_EQ(logo.Height, 104u);
  size_t differing = 0;
  // Every 7th row and 5th column: 15 x 29 = 435 samples.
  for (uint32_t y = 0; y < 104; y += 7)
    for (uint32_t x = 0; x < 142; x += 5) {
      const uint8_t* bgr = raw + y * stride + x * 3;
      uint32_t p;
      std::memcpy(&p, logo.Pixels + y * logo.Stride + x * 4, 4);
      // The bytes B, G, R become 0x00RRGGBB; the alpha byte is masked off and not compared.
      EXPECT_EQ(p & 0xFFFFFF, uint32_t(bgr[0]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[2]) << 16);
      // The whole pixel, alpha included, counts as differing whenever it is not zero.
      differing += p != 0;
    }
  EXPECT_GT(differing, 0u); // a picture, not a black box
  memFree(raw);
}

} // namespace
