// The serial-port combo box against the prefix's port list; a port added
// to and removed from the registry's serial map while it runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/serPort.h"
#include "gui/controls/ctrlComboBox.h"
#include "gui/controls/ctrlListSel.h"
#include "tests/gui/ctrlTestUtil.h"

namespace {

using ctrlTest::Drain;
using ctrlTest::Probe;

constexpr wchar_t kMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr wchar_t kValue[] = L"\\Device\\OrbiluxComboTest";

// Adds COM97 to the serial map for the scope; Remove takes it away early.
class FakePort {
public:
  FakePort() {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMap, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_,
                        nullptr) != ERROR_SUCCESS)
      return;
    const wchar_t name[] = L"COM97";
    ok_ = RegSetValueExW(key_, kValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                         sizeof name) == ERROR_SUCCESS;
  }
  ~FakePort() {
    Remove();
    if (key_)
      RegCloseKey(key_);
  }
  void Remove() {
    if (key_)
      RegDeleteValueW(key_, kValue);
  }
  bool Ok() const { return ok_; }

private:
  HKEY key_ = nullptr;
  bool ok_ = false;
};

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const serPortInfo& p : serPortList())
    names.push_back(p.name);
  return names;
}

TEST(CtrlComboBoxPort, ListsThePortsAndKeepsAVanishedOne) {
  Probe top(nullptr, 40, 40, 300, 200);
  auto* combo = new ctrlComboBox_Port(&top, 0);
  combo->PositionSet(10, 10, 120, 22, false);
  combo->Show();
  top.Show();
  Drain();
  EXPECT_EQ(combo->Items(), Names());
  int changes = 0;
  combo->OnChange = [&] { ++changes; };
  {
    FakePort port;
    ASSERT_TRUE(port.Ok());
    combo->Opened(true);
    ASSERT_NE(combo->Popup(), nullptr);
    EXPECT_EQ(combo->Items(), Names());
    EXPECT_LT(combo->IndexOf("COM97"), combo->Count());
    combo->Opened(false);
    combo->SelectText("COM97", UINT64_MAX);
    EXPECT_EQ(combo->Caption(), "COM97");
    port.Remove();
    // At the next opening the port is gone; the box still shows it.
    combo->Opened(true);
    EXPECT_EQ(combo->IndexOf("COM97"), combo->Count());
    EXPECT_EQ(combo->Selection, combo->Count());
    EXPECT_EQ(combo->Caption(), "COM97");
    combo->Opened(false);
  }
  EXPECT_EQ(changes, 0);
  Drain();
}

} // namespace
