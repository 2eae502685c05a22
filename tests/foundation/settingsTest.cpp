/*
 * Tests the settings items, the list helpers settingsLoadAll and settingsSaveAll, the global chain
 * of settingsGroup objects, and the message box's captions. Items append themselves to the list
 * given to their constructor. The list helpers drive a settingsStore through Open, one read or
 * write per item, and Close. LogStore stands in for a real store so that tests can compare that
 * exact call sequence. Groups are checked by walking Head and Next, and group loading and captions
 * read from ini files written into a temporary directory.
 */
#include "foundation/settingsItem.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fileTestUtil.h"
#include "foundation/settingsCaptions.h"
#include "settingsTestUtil.h"

namespace {

// A store that keeps values in maps and logs every call, so that tests can
// see what the items and lists asked of it.
class LogStore : public settingsStore {
public:
  // When false, Open fails and is not counted, as if the store could not be reached.
  bool opens = true; // whether Open succeeds
  std::vector<std::string> log;
  std::map<std::string, std::string> strings;
  std::map<std::string, int32_t> ints;
  std::map<std::string, bool> bools;

  // Only a successful open raises the inherited count that tests read through OpenCount.
  bool Open(bool write) override {
    log.push_back(write ? "Open(write)" : "Open(read)");
    if (opens)
      ++openCount_;
    return opens;
  }
  // A Close at a count of zero is logged but does not go below zero.
  void Close(bool save) override {
    log.push_back(save ? "Close(save)" : "Close");
    if (openCount_ > 0)
      --openCount_;
  }
  void DeleteValue(const char*) override { log.push_back("DeleteValue"); }
  void DeleteAll() override { log.push_back("DeleteAll"); }

  // Log entries carry the name and count. Only the first target is set, and only when the name is
  // present, so a missing value leaves the target unchanged like a real store.
  void ReadString(const char* name, std::string* values, size_t count) override {
    log.push_back(std::string("ReadString ") + name + " " + std::to_string(count));
    if (auto found = strings.find(name); found != strings.end())
      *values = found->second;
  }
  void ReadI32(const char* name, int32_t* values, size_t count) override {
    log.push_back(std::string("ReadI32 ") + name + " " + std::to_string(count));
    if (auto found = ints.find(name); found != ints.end())
      *values = found->second;
  }
  void ReadBool(const char* name, bool* values, size_t count) override {
    log.push_back(std::string("ReadBool ") + name + " " + std::to_string(count));
    if (auto found = bools.find(name); found != bools.end())
      *values = found->second;
  }
  // Stores the first value, so a later load in the same test finds it.
  void WriteString(const char* name, const std::string* values, size_t count) override {
    log.push_back(std::string("WriteString ") + name + " " + std::to_string(count));
    strings[name] = *values;
  }
  void Write32(const char* name, const int32_t* values, size_t count) override {
    log.push_back(std::string("Write32 ") + name + " " + std::to_string(count));
    ints[name] = *values;
  }
  void WriteBool(const char* name, const bool* values, size_t count) override {
    log.push_back(std::string("WriteBool ") + name + " " + std::to_string(count));
    bools[name] = *values;
  }

  // Not used by the items.
  void ReadDouble(const char*, double*, size_t) override { log.push_back("ReadDouble"); }
  void ReadFloat(const char*, float*, size_t) override { log.push_back("ReadFloat"); }
  void ReadU64(const char*, uint64_t*, size_t) override { log.push_back("ReadU64"); }
  void ReadI64(const char*, int64_t*, size_t) override { log.push_back("ReadI64"); }
  void ReadU16(const char*, uint16_t*, size_t) override { log.push_back("ReadU16"); }
  void ReadI16(const char*, int16_t*, size_t) override { log.push_back("ReadI16"); }
  void ReadU8(const char*, uint8_t*, size_t) override { log.push_back("ReadU8"); }
  // Logged only; the tests expect none of these calls.
  void Recover() override { log.push_back("Recover"); }
  void Backup() override { log.push_back("Backup"); }
  void WriteDouble(const char*, const double*, size_t) override { log.push_back("WriteDouble"); }
  void WriteFloat(const char*, const float*, size_t) override { log.push_back("WriteFloat"); }
  void Write64(const char*, const int64_t*, size_t) override { log.push_back("Write64"); }
};

// The main window's five settings, as its owner declares them.
struct FiveItems {
  // Members are constructed in declaration order, and list comes first, so it exists before each
  // item appends itself. List order therefore equals declaration order.
  std::vector<settingsItem*> list;
  settingsItemStr connection{&list, "Connection", ""};
  settingsItemStr port{&list, "Serial port", ""};
  settingsItemInt serverPort{&list, "Server port", 4003};
  settingsItemBool serverEnabled{&list, "Server enabled", false};
  // Unlike the registry test's copy, the address defaults to "localhost", so a reset is visible.
  settingsItemStr address{&list, "TCP address", "localhost"};
};

using Log = std::vector<std::string>;

// ---- Items ------------------------------------------------------------------

TEST(SettingsItem, RegistersInOrderAndStartsEmpty) {
  FiveItems items;
  ASSERT_EQ(items.list.size(), 5u);
  EXPECT_EQ(items.list[0], &items.connection);
  EXPECT_EQ(items.list[2], &items.serverPort);
  EXPECT_EQ(items.list[4], &items.address);
  EXPECT_STREQ(items.serverPort.Name(), "Server port");
  // Only the default holds the given value until Reset.
  EXPECT_EQ(items.serverPort.Value, 0);
  EXPECT_EQ(items.serverPort.Default, 4003);
  EXPECT_EQ(items.address.Value, "");
  items.address.Reset();
  items.serverPort.Reset();
  EXPECT_EQ(items.address.Value, "localhost");
  EXPECT_EQ(items.serverPort.Value, 4003);

  // An item given a null list registers nowhere.
  settingsItemInt loose(nullptr, "loose", 1);
  EXPECT_EQ(items.list.size(), 5u);
}

TEST(SettingsItem, StringValueIsACopyOfTheDefault) {
  // Value is an independent copy, so changing it leaves Default intact for the next Reset.
  settingsItemStr item(nullptr, "Name", "default");
  item.Reset();
  item.Value += " changed";
  EXPECT_EQ(item.Default, "default");
  item.Reset();
  EXPECT_EQ(item.Value, "default");
}

TEST(SettingsItem, EachKindUsesItsOwnReadAndWrite) {
  FiveItems items;
  LogStore store;
  // Load and Save called directly skip Open and Close. Each kind maps to its own store call,
  // always with a count of 1.
  for (settingsItem* item : items.list) {
    item->Load(store);
    item->Save(store);
  }
  EXPECT_EQ(store.log, (Log{"ReadString Connection 1", "WriteString Connection 1",
                            "ReadString Serial port 1", "WriteString Serial port 1",
                            "ReadI32 Server port 1", "Write32 Server port 1",
                            "ReadBool Server enabled 1", "WriteBool Server enabled 1",
                            "ReadString TCP address 1", "WriteString TCP address 1"}));
}

// ---- Lists ------------------------------------------------------------------

TEST(SettingsList, LoadFromAStoreThatDoesNotOpenGivesDefaults) {
  FiveItems items;
  items.serverPort.Value = 17;
  items.serverEnabled.Value = true;
  items.port.Value = "COM9";
  LogStore store;
  // A failed read open resets every item to its default, ignores the store's value 1, and calls
  // nothing after Open, not even Close.
  store.opens = false;
  store.ints["Server port"] = 1;
  settingsLoadAll(&store, &items.list);
  EXPECT_EQ(items.serverPort.Value, 4003);
  EXPECT_FALSE(items.serverEnabled.Value);
  EXPECT_EQ(items.port.Value, "");
  EXPECT_EQ(items.address.Value, "localhost");
  EXPECT_EQ(store.log, Log{"Open(read)"});
}

TEST(SettingsList, LoadKeepsDefaultsForMissingValuesAndTakesPresentOnes) {
  FiveItems items;
  LogStore store;
  store.strings["Serial port"] = "COM3";
  store.bools["Server enabled"] = true;
  settingsLoadAll(&store, &items.list);
  EXPECT_EQ(items.port.Value, "COM3");
  EXPECT_TRUE(items.serverEnabled.Value);
  EXPECT_EQ(items.serverPort.Value, 4003);
  EXPECT_EQ(items.address.Value, "localhost");
  EXPECT_EQ(items.connection.Value, "");
  EXPECT_EQ(store.log.front(), "Open(read)");
  EXPECT_EQ(store.log.back(), "Close");
  // Open, five reads and Close.
  EXPECT_EQ(store.log.size(), 7u); // one read per item between them
  EXPECT_EQ(store.OpenCount(), 0u);
}

TEST(SettingsList, EmptyListIsOpenedAndClosedOnLoadButNotOpenedOnSave) {
  std::vector<settingsItem*> empty;
  LogStore store;
  settingsLoadAll(&store, &empty);
  // Loading an empty list still opens and closes, but saving one skips the open entirely, so a
  // real store creates nothing.
  EXPECT_EQ(store.log, (Log{"Open(read)", "Close"}));
  store.log.clear();
  settingsSaveAll(&store, &empty);
  EXPECT_TRUE(store.log.empty());
}

TEST(SettingsList, SaveWritesEveryItemInOneWriteOpen) {
  FiveItems items;
  LogStore store;
  settingsLoadAll(&store, &items.list);
  items.port.Value = "COM4";
  items.serverPort.Value = 5000;
  store.log.clear();
  settingsSaveAll(&store, &items.list);
  // Every item is written, including unchanged defaults, all between one Open(write) and
  // Close(save).
  EXPECT_EQ(store.log,
            (Log{"Open(write)", "WriteString Connection 1", "WriteString Serial port 1",
                 "Write32 Server port 1", "WriteBool Server enabled 1",
                 "WriteString TCP address 1", "Close(save)"}));
  EXPECT_EQ(store.strings["Serial port"], "COM4");
  EXPECT_EQ(store.ints["Server port"], 5000);
  EXPECT_EQ(store.strings["TCP address"], "localhost");

  LogStore shut;
  shut.opens = false;
  // A failed write open means no writes and no Close.
  settingsSaveAll(&shut, &items.list);
  EXPECT_EQ(shut.log, Log{"Open(write)"});
}

// ---- Groups -----------------------------------------------------------------

std::vector<std::string> GroupNames() {
  std::vector<std::string> names;
  for (const settingsGroup* group = settingsGroup::Head(); group; group = group->Next())
    names.push_back(group->Name());
  return names;
}

TEST(SettingsGroup, NewestFirstAndUnlinkedFromAnywhere) {
  const std::vector<std::string> before = GroupNames();
  auto a = std::make_unique<settingsGroup>("test A");
  auto b = std::make_unique<settingsGroup>("test B");
  auto c = std::make_unique<settingsGroup>("test C");
  std::vector<std::string> expected{"test C", "test B", "test A"};
  // New groups go to the head, in front of whatever existed before.
  expected.insert(expected.end(), before.begin(), before.end());
  EXPECT_EQ(GroupNames(), expected);

  // Destroying a group unlinks it wherever it sits.
  b.reset(); // neither head nor tail
  expected.erase(expected.begin() + 1);
  EXPECT_EQ(GroupNames(), expected);
  c.reset(); // the head
  expected.erase(expected.begin());
  EXPECT_EQ(GroupNames(), expected);
  a.reset();
  EXPECT_EQ(GroupNames(), before);
}

TEST(SettingsGroupDeathTest, SecondGroupOfOneNameIsFatal) {
  if (!settingstest::FatalTrapTestable())
    GTEST_SKIP() << "Wine would start its debugger for the breakpoint";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    const char* first;  // null: none
    const char* second;
  };
  // A null first means no group of its own is made; the third case collides with the existing
  // captions group instead.
  const Case cases[] = {
      {"same name", "twice", "twice"},
      {"two nameless groups", "", ""},
      {"the captions' name", nullptr, "uiMessage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The statement runs in a child process, so groups it makes never reach this process's chain.
    EXPECT_DEATH(
        {
          std::unique_ptr<settingsGroup> first;
          if (c.first)
            first = std::make_unique<settingsGroup>(c.first);
          settingsGroup second(c.second);
        },
        "");
  }
}

TEST(SettingsGroup, NamesOfOneLengthOrOnePrefixAreDistinct) {
  // Names that share a prefix or a length must still count as different, so none of these four is
  // fatal.
  settingsGroup a("abc");
  settingsGroup b("abd");
  settingsGroup c("ab");
  settingsGroup d("");
  EXPECT_EQ(settingsGroup::Head(), &d);
  EXPECT_EQ(d.Next(), &c);
  EXPECT_EQ(c.Next(), &b);
  EXPECT_EQ(b.Next(), &a);
}

TEST(SettingsGroup, LoadAllWithAnEmptyPathResetsEveryItemAndReadsNothing) {
  settingsGroup first("test first");
  settingsGroup second("test second");
  settingsItemInt number(&first.Items, "Number", 42);
  settingsItemStr text(&second.Items, "Text", "hello");
  settingsItemBool flag(&second.Items, "Flag", true);
  number.Value = 1;
  text.Value = "junk";
  flag.Value = false;
  // An empty path resets every item of every group to its default and opens no file.
  settingsGroup::LoadAll(L"");
  EXPECT_EQ(number.Value, 42);
  EXPECT_EQ(text.Value, "hello");
  EXPECT_TRUE(flag.Value);
}

TEST(SettingsGroup, LoadAllReadsEachGroupFromItsSection) {
  testfs::TempDir dir;
  const auto path = dir / "groups.ini";
  // Both sections hold a Number, so each item must be read from its own group's section: 7 for the
  // first, 99 for the second.
  testfs::WriteAll(path, "[test first]\r\nNumber=7\r\n[test second]\r\nText=from file\r\n"
                         "Number=99\r\n");
  settingsGroup first("test first");
  settingsGroup second("test second");
  settingsItemInt number(&first.Items, "Number", 42);
  settingsItemStr text(&second.Items, "Text", "hello");
  settingsItemInt other(&second.Items, "Number", 5);
  settingsItemBool flag(&second.Items, "Flag", true);
  settingsGroup::LoadAll(testfs::Units(path));
  EXPECT_EQ(number.Value, 7);
  EXPECT_EQ(text.Value, "from file");
  EXPECT_EQ(other.Value, 99);
  EXPECT_TRUE(flag.Value); // missing: the default
  // Nothing is written back.
  EXPECT_EQ(testfs::ReadAll(path),
            "[test first]\r\nNumber=7\r\n[test second]\r\nText=from file\r\nNumber=99\r\n");
}

// ---- The message box's captions ---------------------------------------------

TEST(SettingsCaptions, SevenDefaultsInTheGroupUiMessage) {
  const char* const expected[] = {"OK", "Yes", "No", "Cancel", "Abort", "Retry", "Ignore"};
  ASSERT_EQ(uiMessageCaptions.Name(), "uiMessage");
  // Items is checked against uiMessageCaptionCount before the loop below indexes both arrays with
  // it.
  ASSERT_EQ(uiMessageCaptions.Items.size(), uiMessageCaptionCount);
  bool listed = false;
  for (const settingsGroup* group = settingsGroup::Head(); group; group = group->Next())
    listed = listed || group == &uiMessageCaptions;
  EXPECT_TRUE(listed);

  // Not loaded yet ("Abort" empty): the first use loads them.
  for (settingsItemStr& item : uiMessageCaptionItems)
    item.Value.clear();
  // Items point into uiMessageCaptionItems in order, and uiMessageCaption gives each default once
  // the values have been cleared.
  for (unsigned i = 0; i < uiMessageCaptionCount; ++i) {
    EXPECT_EQ(uiMessageCaptions.Items[i], &uiMessageCaptionItems[i]);
    EXPECT_STREQ(uiMessageCaptionItems[i].Name(), expected[i]);
    EXPECT_EQ(uiMessageCaption(i), expected[i]);
  }
  // Index 7, past the seven captions, gives an empty string.
  EXPECT_EQ(uiMessageCaption(7), "");
}

TEST(SettingsCaptions, ReadThroughATextStoreOnlyWhenAPathIsGiven) {
  testfs::TempDir dir;
  const auto path = dir / "captions.ini";
  testfs::WriteAll(path, "[uiMessage]\nCancel=Abbrechen\n");
  for (settingsItemStr& item : uiMessageCaptionItems)
    item.Value.clear();
  // With a path set, Cancel comes from the file and the others keep their defaults.
  uiMessageCaptionPath = testfs::Units(path);
  EXPECT_EQ(uiMessageCaption(3), "Abbrechen");
  EXPECT_EQ(uiMessageCaption(0), "OK");

  // Loaded once: later calls keep what they have.
  uiMessageCaptionPath.clear();
  EXPECT_EQ(uiMessageCaption(3), "Abbrechen");
  // With the program's empty path every caption is its default again, and
  // no file appears anywhere near.
  uiMessageCaptionItems[4].Value.clear();
  EXPECT_EQ(uiMessageCaption(3), "Cancel");
  // Loading only reads; the file is left byte for byte as written.
  EXPECT_EQ(testfs::ReadAll(path), "[uiMessage]\nCancel=Abbrechen\n");
}

} // namespace
